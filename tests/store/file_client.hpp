#pragma once
// A client whose files are whatever the test says; writes go through the real store.
#include <string>
#include <vector>

#include "clients/client.hpp"

namespace velto::testing {

inline Client fileClient(const std::vector<std::string>& paths, FileMap files) {
  return {"claude-code", "Test", "CLI", [paths](const std::string&) { return paths; },
          [](const std::string&) { return std::vector<std::string>{}; },
          [](const std::string&) { return false; },
          [files](const std::string&, const Params&) -> Result<FileMap> { return files; }};
}

inline Params params() { return Params{"https://relay.example", "sk-test", "m1", {"m1"}, {}, {}}; }

}  // namespace velto::testing
