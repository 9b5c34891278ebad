#pragma once
// Giving the memory of finished work back to the system.

#include <cstddef>

namespace velto {

// A block of size bytes (a multiple of align) at an address that is a multiple
// of align (a power of two); nullptr when there is no memory. Freed with alignedFree.
void* alignedAlloc(size_t align, size_t size);
void alignedFree(void* block);

// Returns the pages that the allocator holds free to the system: after each
// client of an apply, whose file texts and trees can take tens of megabytes,
// and after a large request, which the process would otherwise keep resident
// while it idles.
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
