#include <cstdlib>

#include "platform/memory.hpp"

namespace velto {

void* alignedAlloc(size_t align, size_t size) { return std::aligned_alloc(align, size); }

void alignedFree(void* block) { std::free(block); }

}  // namespace velto
