#include <malloc.h>

#include "platform/memory.hpp"

namespace velto {

// Windows' C runtime has no aligned_alloc: its own aligned blocks need their own free.
void* alignedAlloc(size_t align, size_t size) { return ::_aligned_malloc(size, align); }

void alignedFree(void* block) { ::_aligned_free(block); }

}  // namespace velto
