#pragma once
// How Pi picks the model it starts with when settings.json's enabledModels
// scopes it: the patterns are matched against the models Pi can use (those of
// providers with credentials), and unless the saved default is among the
// matches Pi starts on the first match.
#include <optional>
#include <string>
#include <vector>

#include "formats/json.hpp"

namespace velto {

struct piModel {
  std::string Provider;
  std::string ID;
  std::string Name;

  bool operator==(const piModel&) const = default;
};

// The models the patterns select, in Pi's order: a glob (* ? [) selects every
// model whose "provider/id" or id it matches, without regard to case; any
// other pattern selects one model, by exact reference or else by a part of its
// id or name (an undated id first). A trailing ":<thinking level>" is dropped.
std::vector<piModel> piScope(const std::vector<std::string>& patterns, const std::vector<piModel>& available);

// Pi's built-in models, read from the package of the `pi` found on the search
// path; nullopt when that cannot be found or read.
std::optional<std::vector<piModel>> piBuiltInModels();

// The built-in providers that have credentials for Pi: an entry in auth.json or
// their key variable (as the client sees it).
std::vector<std::string> piCredentialedProviders(const Json& auth);

// The key variables of Pi's built-in providers (for the client's Reads).
std::vector<std::string> piKeyVariables();

// A key in Pi's files: the variable of that name when it is set, else the text itself.
std::string piConfigValue(const std::string& value);

}  // namespace velto
