#pragma once
// The inputs of one of the fuzz targets' corpus folders (fuzz/<folder>), for
// tests that replay them through the target's own checks.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::testing {

std::vector<std::pair<std::filesystem::path, std::string>> fuzzCorpus(std::string_view folder);

}  // namespace velto::testing
