#pragma once
// Giving the memory of finished work back to the system.

namespace velto {

// Returns the pages that the allocator holds free to the system. A write of
// many clients frees each one's large file texts and trees before building
// the next; without this the process keeps them resident after the request.
void giveBackFreeMemory();

// giveBackFreeMemory when it goes: declared first in a handler, it runs after
// everything the handler made is gone.
struct GiveBackFreeMemoryAtEnd {
  GiveBackFreeMemoryAtEnd() = default;
  GiveBackFreeMemoryAtEnd(const GiveBackFreeMemoryAtEnd&) = delete;
  GiveBackFreeMemoryAtEnd& operator=(const GiveBackFreeMemoryAtEnd&) = delete;
  ~GiveBackFreeMemoryAtEnd() { giveBackFreeMemory(); }
};

}  // namespace velto
