#pragma once
// Memory for the nodes and texts of one read: taken in growing chunks and
// given back all at once when the last node of the arena has gone.
#include <atomic>
#include <cstddef>
#include <string_view>

#include "formats/yaml/node.hpp"

namespace velto {

class YamlArena {
 public:
  // An arena held once by its creator; drop() gives that hold up.
  YamlArena() = default;
  YamlArena(const YamlArena&) = delete;
  YamlArena& operator=(const YamlArena&) = delete;

  // A node of this arena, not yet held by any pointer.
  YamlNode* node(YamlKind kind);
  // Sets a text of a node of this arena to a copy kept in the arena.
  void setText(YamlText& field, std::string_view text);

  // One hold fewer (a node gone, or the creator's); the last one frees the arena.
  void drop() {
    if (live_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  struct Chunk {
    Chunk* next;
  };
  Chunk* chunks_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  size_t nextSize_ = 4096;
  std::atomic<size_t> live_{1};

  ~YamlArena();
  void* allocate(size_t bytes, size_t align);
  void* grow(size_t bytes, size_t align);
};

}  // namespace velto
