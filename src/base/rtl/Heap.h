#pragma once
// The heap layer: every block is allocated, resized and freed here, naming the
// source file and line (for pools, the pooled type's name) that asked for it.

#include "base/rtl/Types.h"

// MemRealloc: resize in place only, never move (null when that is impossible).
constexpr u32 MEM_INPLACE = 1;
// MemAlloc/MemRealloc/MemAllocCopy: zero-fill a new block.
constexpr u32 MEM_ZERO = 2;

// Largest size a single block may have.
constexpr size_t MEM_MAX_SIZE = 0x7FFFFFFE;

// Never returns null: exhausted memory ends the process through MemOutOfMemory.
void* MemAlloc(size_t size, u32 flags, const char* file, int line);
// Null block: as MemAlloc. With MEM_INPLACE the result is the same block or null
// (old block valid either way). The grown part is never zeroed. size must not be 0.
void* MemRealloc(void* block, size_t size, u32 flags, const char* file, int line);
void MemFree(void* block);
// Same as MemFree, for code that hands a plain free function to others.
void MemDelete(void* block);
// Usable bytes of a live block; may exceed the requested size.
size_t MemSize(const void* block);
void* MemAllocCopy(const void* data, size_t size, u32 flags, const char* file, int line);

// Writes "MemErr.log" for the tracked live blocks, then fails the assertion
// "Out of memory". A second thread arriving here meanwhile is ended.
[[noreturn]] void MemOutOfMemory(const char* file, int line);

// No leak report at exit (used by every fatal exit path).
void MemDisableLeakReport();
void MemSetFatalExit();

// Memory figures in MiB, memory load in percent.
struct MemStatus {
    u32 totalPhys;
    u32 availPhys;
    u32 totalPageFile;
    u32 availPageFile;
    u32 totalVirtual;
    u32 availVirtual;
    u32 memoryLoad;
};
void MemGetStatus(MemStatus* status);

// Reports each live tracked block. Without block tracking it reports nothing.
using MemWalkProc = void (*)(void* context, const void* block, size_t size, const char* file,
                             int line);
void MemWalkBlocks(MemWalkProc proc, void* context);

// Switches on block tracking from now on, so that the exit-time leak report
// ("MemLeak.log" in the current folder) and the out-of-memory report list the
// blocks still live. Off by default; the environment variable KV_MEM_TRACK=1
// switches it on at start-up. Blocks allocated before are not tracked.
void MemTrackBlocks();
bool MemIsTrackingBlocks();

// Fixed-size block pool. Blocks come from chunks that grow geometrically up to
// about 32 KiB and are only returned to the heap by PoolFreeAll. No lock.
struct TPool {
    void* freeHead = nullptr;   // a free block's first word links the next
    void* chunkHead = nullptr;  // newest chunk; its first word links the previous
    u32 blocksPerChunk = 0;     // block count of the last chunk added
};

// Bytes in front of the blocks of a pool chunk (the chunk link).
constexpr size_t POOL_CHUNK_HEADER = 8;
static_assert(POOL_CHUNK_HEADER >= sizeof(void*));

// blockSize is at least pointer-sized (asserted).
void* PoolAlloc(TPool* pool, size_t blockSize, const char* name);
void PoolFree(TPool* pool, void* block);
void PoolFreeAll(TPool* pool);
void PoolGrow(TPool* pool, size_t blockSize, const char* name);
