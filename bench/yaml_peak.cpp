// Peak memory of one YAML read, in a process of its own so that nothing
// else the process did is counted:  yaml_peak ours|libyaml-tree BYTES
// prints "<peak resident growth> <heap held by the result>" in bytes. The
// resident high-water mark is reset just before the read, after the text
// has been generated and the allocator has given back what it could.
#include <malloc.h>
#include <yaml.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "formats/yaml/yaml.hpp"
#include "yaml_doc.hpp"

namespace {

long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::strtol(line.c_str() + std::char_traits<char>::length(field) + 1, nullptr, 10);
  return -1;
}

size_t heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string mode = argv[1];
  const std::string text = velto::bench::configDocument(std::strtoul(argv[2], nullptr, 10));
  malloc_trim(0);
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  long base = statusKiB("VmRSS:");
  size_t heapBase = heapInUse();
  long peak = 0;
  size_t held = 0;
  if (mode == "ours") {
    auto doc = velto::parseYAML(text);
    if (!doc) return 1;
    peak = statusKiB("VmHWM:");
    held = heapInUse() - heapBase;
  } else if (mode == "libyaml-tree") {
    yaml_parser_t parser;
    yaml_document_t document;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    if (!yaml_parser_load(&parser, &document) || !yaml_document_get_root_node(&document)) return 1;
    peak = statusKiB("VmHWM:");
    held = heapInUse() - heapBase;
    yaml_document_delete(&document);
    yaml_parser_delete(&parser);
  } else {
    return 2;
  }
  std::printf("%ld %zu\n", (peak - base) * 1024, held);
  return 0;
}
