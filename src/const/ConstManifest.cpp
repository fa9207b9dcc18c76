/*
 * Builds three id lists from generated content on first use and hands out pointers to them. A
 * working copy sits beside the built-in one, so a test can swap a list and later get the content
 * back; the lock makes lookups and swaps take turns.
 */
#include "const/ConstManifest.h"

#include "base/rtl/EdAssert.h"

#include <mutex>
#include <vector>

namespace {

constexpr u32 kIdLimit = 379372;

struct Manifests {
    std::vector<u32> builtIn[kConstManifestLists];
    std::vector<u32> lists[kConstManifestLists];

    Manifests() {
        [[maybe_unused]] auto add = [this](u32 list, u32 id) {
            KV_ASSERTM(list < kConstManifestLists && id < kIdLimit, "ConstManifest");
            // Ids must rise strictly within a list: after 500, neither 400 nor a second 500 is
            // accepted.
            KV_ASSERTM(builtIn[list].empty() || builtIn[list].back() < id, "ConstManifest");
            builtIn[list].push_back(id);
        };
#define KV_MANIFEST(list, id) add(list, id);
#include "gen/const/Manifests.inc"
#undef KV_MANIFEST
        for (u32 i = 0; i < kConstManifestLists; ++i) lists[i] = builtIn[i];
    }
};

std::mutex g_lock;

Manifests& TheManifests() {
    static Manifests manifests;
    return manifests;
}

}  // namespace

const u32* ConstManifestGet(u32 list, u32* count) {
    KV_ASSERTM(list < kConstManifestLists && count, "ConstManifest");
    std::lock_guard<std::mutex> hold(g_lock);
    const std::vector<u32>& l = TheManifests().lists[list];
    *count = u32(l.size());
    // The pointer leads into the stored vector and outlives the lock, so it holds until
    // ConstManifestSetForTest replaces that list.
    return l.data();
}

u32 ConstManifestGetIdLimit() {
    return kIdLimit;
}

void ConstManifestSetForTest(u32 list, const u32* ids, u32 count) {
    KV_ASSERTM(list < kConstManifestLists, "ConstManifest");
    std::lock_guard<std::mutex> hold(g_lock);
    Manifests& m = TheManifests();
    if (ids) m.lists[list].assign(ids, ids + count);
    else m.lists[list] = m.builtIn[list];
}
