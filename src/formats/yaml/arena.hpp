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
  // An arena held once by its creator; release() gives that hold up.
  YamlArena() = default;
  YamlArena(const YamlArena&) = delete;
  YamlArena& operator=(const YamlArena&) = delete;

  // A node of this arena, not yet held by any pointer.
  YamlNode* node(YamlKind kind);
  // Sets a text of a node of this arena to a copy kept in the arena.
  void setText(YamlText& field, std::string_view text);

  // A node of this arena gone; the last hold gone frees the arena.
  void drop() { dropMany(1); }
  // The creator's hold given up: from here on only the nodes hold the arena.
  void release() { dropMany(creatorHold - made_); }

 private:
  struct Chunk {
    Chunk* next;
  };
  Chunk* chunks_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  size_t nextSize_ = 4096;
  // Nodes are not counted one by one as they are made: the creator holds a
  // share larger than any node count, and trades it for the number of nodes
  // made (counted by the creator's thread alone) when it lets go.
  static constexpr size_t creatorHold = size_t{1} << 62;
  size_t made_ = 0;
  std::atomic<size_t> live_{creatorHold};

  void dropMany(size_t holds) {
    if (live_.fetch_sub(holds, std::memory_order_acq_rel) == holds) delete this;
  }

  ~YamlArena();
  void* allocate(size_t bytes, size_t align);
  void* grow(size_t bytes, size_t align);
};

// An arena held by its creator while it fills it; afterwards only its nodes hold it.
struct YamlArenaHold {
  YamlArena* arena = new YamlArena();
  YamlArenaHold() = default;
  YamlArenaHold(const YamlArenaHold&) = delete;
  YamlArenaHold& operator=(const YamlArenaHold&) = delete;
  ~YamlArenaHold() { arena->release(); }
};

}  // namespace velto
