/*
 * Keeps one id list per index in globals, empty at start, with one mutex held while a list is read
 * or replaced.
 */
#include "text/ConstManifest.h"

#include "base/rtl/EdAssert.h"

#include <mutex>
#include <vector>

namespace {

std::mutex g_lock;
std::vector<u32> g_lists[kConstManifestLists];

}  // namespace

const u32* ConstManifest(u32 list, u32* count) {
    KV_ASSERTM(list < kConstManifestLists && count, "ConstManifest");
    std::lock_guard<std::mutex> hold(g_lock);
    *count = u32(g_lists[list].size());
    // The pointer outlives the lock: it holds until this list is next replaced.
    return g_lists[list].data();
}

u32 ConstBuildRootId() {
    return 379372;
}

void ConstManifestSetForTest(u32 list, const u32* ids, u32 count) {
    KV_ASSERTM(list < kConstManifestLists, "ConstManifest");
    std::lock_guard<std::mutex> hold(g_lock);
    g_lists[list].assign(ids, ids ? ids + count : ids);
}
