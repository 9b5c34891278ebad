#include "support/fuzz_corpus.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace velto::testing {

std::vector<std::pair<std::filesystem::path, std::string>> fuzzCorpus(std::string_view folder) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / folder;
  std::vector<std::pair<fs::path, std::string>> inputs;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(entry.path(), std::string(std::istreambuf_iterator<char>(in), {}));
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

}  // namespace velto::testing
