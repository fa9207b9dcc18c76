#include "base/rtl/Heap.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Str.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace IHeap {

struct BlockInfo {
    size_t size;
    const char* file;
    int line;
};

// Block records, kept only while tracking is on. The table allocates from the C
// runtime directly, never through this layer.
struct Tracker {
    std::mutex lock;
    std::unordered_map<uintptr_t, BlockInfo> blocks;
};

// Report files: not opened yet, or opening failed.
constexpr int kReportUnopened = -2;
constexpr int kReportFailed = -1;

struct MemReport {
    int file;
    u32 showBoxes;
    const char* fileName;
};

void ReportBlock(void* context, const void* block, size_t size, const char* file, int line);
void RunReport(const char* fileName, u32 showBoxes);

// Constructed before every other module's statics and destroyed after them, so
// the exit-time leak report sees what the modules failed to free.
struct HeapHolder {
    std::atomic<u32> leakReportDisabled{0};
    std::atomic<u32> outOfMemoryEntered{0};
    std::atomic<bool> tracking{false};
    Tracker tracker;

    HeapHolder() {
        const char* env = std::getenv("KV_MEM_TRACK");
        if (env && env[0] == '1') tracking.store(true);
        // The C runtime's thresholds as it sets them itself once a block of
        // 32 MiB has been freed: blocks below that come from its heaps, and
        // free room at a heap's top is kept up to twice that. Starting there,
        // a stream of large blocks (files of a megabyte arriving from the
        // network, freed on another thread once stored) reuses its pages
        // instead of handing them back and faulting fresh zeroed ones in.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    }
    ~HeapHolder() {
        if (!leakReportDisabled.load()) RunReport("MemLeak.log", 1);
    }
};

__attribute__((init_priority(101))) HeapHolder g_heap;

void Track(uintptr_t block, size_t size, const char* file, int line) {
    std::lock_guard<std::mutex> guard(g_heap.tracker.lock);
    g_heap.tracker.blocks[block] = BlockInfo{size, file, line};
}

void Untrack(uintptr_t block) {
    std::lock_guard<std::mutex> guard(g_heap.tracker.lock);
    g_heap.tracker.blocks.erase(block);
}

void Retrack(uintptr_t oldBlock, uintptr_t block, size_t size, const char* file, int line) {
    std::lock_guard<std::mutex> guard(g_heap.tracker.lock);
    auto it = g_heap.tracker.blocks.find(oldBlock);
    if (it == g_heap.tracker.blocks.end()) return;  // allocated before tracking began
    g_heap.tracker.blocks.erase(it);
    g_heap.tracker.blocks[block] = BlockInfo{size, file, line};
}

// Pool links may sit at any alignment the block size gives.
inline void* LoadLink(const void* at) {
    void* p;
    std::memcpy(&p, at, sizeof(p));
    return p;
}
inline void StoreLink(void* at, void* p) {
    std::memcpy(at, &p, sizeof(p));
}

void RunReport(const char* fileName, u32 showBoxes) {
    MemReport report{kReportUnopened, showBoxes, fileName};
    MemWalkBlocks(ReportBlock, &report);
    if (report.file >= 0) close(report.file);
}

void ReportBlock(void* context, const void* block, size_t size, const char* file, int line) {
    MemReport* report = static_cast<MemReport*>(context);
    if (report->file == kReportUnopened) {
        // No window layer yet that could hide a topmost pop-up first.
        report->file = open(report->fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (report->file < 0) {
            report->file = kReportFailed;
            LogPrintA(2, "Unable to create file '%s' (%u)", report->fileName, u32(errno));
        }
    }
    char text[512];
    u32 length = StrPrintfA(text, sizeof(text), "offset %p size %u %s:%d\r\n", block, u32(size),
                            file ? file : "", line);
    if (report->file >= 0) {
        ssize_t written = write(report->file, text, length);
        (void)written;
    }
    if (report->showBoxes) {
        // No message boxes yet: the text goes to standard error.
        std::fprintf(stderr, "Memory error: %s", text);
    }
}

}  // namespace IHeap

using namespace IHeap;

void* MemAlloc(size_t size, u32 flags, const char* file, int line) {
    KV_ASSERT(size <= MEM_MAX_SIZE);
    void* block = (flags & MEM_ZERO) ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
    if (!block) MemOutOfMemory(file, line);
    if (g_heap.tracking.load(std::memory_order_relaxed))
        Track(reinterpret_cast<uintptr_t>(block), size, file, line);
    return block;
}

void* MemRealloc(void* block, size_t size, u32 flags, const char* file, int line) {
    KV_ASSERT(size <= MEM_MAX_SIZE);
    if (!block) return MemAlloc(size, flags, file, line);
    KV_ASSERT(size != 0);
    if (flags & MEM_INPLACE) {
        // The C runtime cannot expand a block in place beyond what it already holds.
        if (malloc_usable_size(block) < size) return nullptr;
        if (g_heap.tracking.load(std::memory_order_relaxed)) {
            uintptr_t key = reinterpret_cast<uintptr_t>(block);
            Retrack(key, key, size, file, line);
        }
        return block;
    }
    // Only the old address is kept, as a key; g++ 12 mistakes that for a use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
    uintptr_t oldKey = reinterpret_cast<uintptr_t>(block);
    void* moved = std::realloc(block, size);
#pragma GCC diagnostic pop
    if (!moved) MemOutOfMemory(file, line);
    if (g_heap.tracking.load(std::memory_order_relaxed))
        Retrack(oldKey, reinterpret_cast<uintptr_t>(moved), size, file, line);
    return moved;
}

void MemFree(void* block) {
    if (!block) return;
    if (g_heap.tracking.load(std::memory_order_relaxed)) Untrack(reinterpret_cast<uintptr_t>(block));
    std::free(block);
}

void MemDelete(void* block) {
    MemFree(block);
}

size_t MemSize(const void* block) {
    return malloc_usable_size(const_cast<void*>(block));
}

void* MemAllocCopy(const void* data, size_t size, u32 flags, const char* file, int line) {
    void* block = MemAlloc(size, flags & ~MEM_ZERO, file, line);
    MemCopy(block, data, size);
    return block;
}

void MemOutOfMemory(const char* file, int line) {
    if (g_heap.outOfMemoryEntered.exchange(1)) {
        // Another thread is writing the report; exactly one report is written.
        pthread_exit(reinterpret_cast<void*>(1));
    }
    RunReport("MemErr.log", 0);
    EdAssertFail("Out of memory", file, line);
}

void MemDisableLeakReport() {
    g_heap.leakReportDisabled.store(1);
}

void MemSetFatalExit() {
    MemDisableLeakReport();
}

void MemGetStatus(MemStatus* status) {
    MemZero(status, sizeof(*status));
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return;
    u64 unit = info.mem_unit ? info.mem_unit : 1;
    u64 totalPhys = u64(info.totalram) * unit;
    u64 availPhys = (u64(info.freeram) + u64(info.bufferram)) * unit;
    u64 totalSwap = u64(info.totalswap) * unit;
    u64 availSwap = u64(info.freeswap) * unit;

    // Address space: the limit set on the process, else the 47-bit user space.
    u64 totalVirtual = u64(1) << 47;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < totalVirtual)
        totalVirtual = limit.rlim_cur;
    u64 usedVirtual = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        unsigned long pages = 0;
        if (std::fscanf(f, "%lu", &pages) == 1) usedVirtual = u64(pages) * u64(sysconf(_SC_PAGESIZE));
        std::fclose(f);
    }
    u64 availVirtual = usedVirtual < totalVirtual ? totalVirtual - usedVirtual : 0;

    auto mib = [](u64 bytes) { return u32((bytes >> 20) > 0xFFFFFFFFu ? 0xFFFFFFFFu : (bytes >> 20)); };
    status->totalPhys = mib(totalPhys);
    status->availPhys = mib(availPhys);
    status->totalPageFile = mib(totalPhys + totalSwap);
    status->availPageFile = mib(availPhys + availSwap);
    status->totalVirtual = mib(totalVirtual);
    status->availVirtual = mib(availVirtual);
    status->memoryLoad = totalPhys ? u32((totalPhys - availPhys) * 100 / totalPhys) : 0;
}

void MemWalkBlocks(MemWalkProc proc, void* context) {
    // Snapshot first: the callback may allocate (the log does).
    std::vector<std::pair<uintptr_t, BlockInfo>> blocks;
    {
        std::lock_guard<std::mutex> guard(g_heap.tracker.lock);
        blocks.assign(g_heap.tracker.blocks.begin(), g_heap.tracker.blocks.end());
    }
    std::sort(blocks.begin(), blocks.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [block, info] : blocks)
        proc(context, reinterpret_cast<const void*>(block), info.size, info.file, info.line);
}

void MemTrackBlocks() {
    g_heap.tracking.store(true);
}

bool MemIsTrackingBlocks() {
    return g_heap.tracking.load();
}

void PoolGrow(TPool* pool, size_t blockSize, const char* name) {
    KV_ASSERT(blockSize >= sizeof(void*));
    size_t lower = 256 / blockSize;
    if (lower < 1) lower = 1;
    size_t upper = 32768 / blockSize;
    if (upper < 512) upper = 512;
    size_t count = size_t(pool->blocksPerChunk) * 2;
    if (count < lower) count = lower;
    if (count > upper) count = upper;
    pool->blocksPerChunk = u32(count);

    u8* chunk = static_cast<u8*>(MemAlloc(POOL_CHUNK_HEADER + blockSize * count, 0, name, 0));
    StoreLink(chunk, pool->chunkHead);
    pool->chunkHead = chunk;

    // Each block links the one before it, so blocks go out from the chunk's end.
    u8* block = chunk + POOL_CHUNK_HEADER;
    void* previous = pool->freeHead;
    for (size_t i = 0; i < count; ++i, block += blockSize) {
        StoreLink(block, previous);
        previous = block;
    }
    pool->freeHead = previous;
}

void* PoolAlloc(TPool* pool, size_t blockSize, const char* name) {
    if (!pool->freeHead) PoolGrow(pool, blockSize, name);
    void* block = pool->freeHead;
    pool->freeHead = LoadLink(block);
    return block;
}

void PoolFree(TPool* pool, void* block) {
    StoreLink(block, pool->freeHead);
    pool->freeHead = block;
}

void PoolFreeAll(TPool* pool) {
    void* chunk = pool->chunkHead;
    while (chunk) {
        void* previous = LoadLink(chunk);
        MemFree(chunk);
        chunk = previous;
    }
    pool->freeHead = nullptr;
    pool->chunkHead = nullptr;
    pool->blocksPerChunk = 0;
}
