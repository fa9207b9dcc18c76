#pragma once
// The scratch-space pool: temporary buffers of up to 64 KiB are kept when
// returned and handed out again, largest first, so steady frames cause no heap
// traffic for them. Larger buffers come from and go back to the heap. Any thread
// may use it.

#include "base/rtl/Types.h"

constexpr u32 SPACE_CACHE_LIMIT = 65536;  // largest buffer the pool keeps

// A buffer of at least size (> 0) bytes; with zeroFill the first size bytes are
// cleared.
void* SpaceAlloc(u32 size, bool zeroFill);
// buffer must have come from SpaceAlloc and be handed out (else fatal).
void SpaceFree(void* buffer);

// For tests: the buffers known to the pool and those of them cached.
void SpaceGetCounts(u32* live, u32* cached);
// For tests: gives every cached buffer back to the heap.
void SpaceFreeCached();
