// libFuzzer target for the YAML reader and writer: any text either is
// refused or reads into trees whose written form reads back to the same
// data, and writing that again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/yaml/yaml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto docs = velto::parseYAMLStream(text);
  if (!docs) return 0;
  for (const auto& doc : *docs) {
    std::string once = velto::writeYAML(doc);
    auto back = velto::parseYAML(once);
    if (!back) std::abort();
    if (!velto::yamlSameData(doc, *back)) std::abort();
    std::string twice = velto::writeYAML(*back);
    auto again = velto::parseYAML(twice);
    if (!again || !velto::yamlSameData(*back, *again)) std::abort();
    if (!velto::renderYAML(doc)) std::abort();
  }
  return 0;
}
