#include "terrain/TrnChunkLod.h"

#include "base/rtl/Heap.h"

namespace {

TrnLodScratch* g_scratch = nullptr;

}  // namespace

TrnLodScratch* TrnChunkLodScratch() {
    if (!g_scratch) {
        g_scratch = new TrnLodScratch;
        g_scratch->indices =
            static_cast<u16*>(MemAlloc(TRN_LOD_MAX_INDICES * sizeof(u16), 0, __FILE__, __LINE__));
    }
    return g_scratch;
}

TrnLodScratch* TrnChunkLodScratchIfMade() { return g_scratch; }

void TrnChunkLodFreeScratch() {
    if (!g_scratch) return;
    MemFree(g_scratch->indices);
    delete g_scratch;
    g_scratch = nullptr;
}
