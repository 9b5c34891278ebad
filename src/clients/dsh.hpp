#pragma once
// DeepSeek Harness: one profile patch per profile plus a credentials file, all YAML.
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/params.hpp"
#include "clients/client.hpp"
#include "formats/json.hpp"

namespace velto {

std::string dshHome(const std::string& home);  // DSH_HOME, else home/.dsh
// cordis.patch.yml of every profile directory, sorted; the desktop profile's when there is none.
std::vector<std::string> dshProfilePatches(const std::string& home);
std::string dshCredentialsPath(const std::string& home);

// The patch registers the relay under llm-pi-ai → config → providers → velto.
bool dshPatchManaged(std::string_view text);
Result<std::string> dshPatchWithProvider(std::string_view text, const Params& p);
Json dshProviderProfile(const Params& p);
Json dshEfforts(const std::vector<std::string>& efforts);
Result<std::string> dshCredentialsWithKey(std::string_view text, const std::string& key);

Result<FileMap> buildDsh(const std::string& home, const Params& p);

}  // namespace velto
