// The downloader's start-up, requests and per-frame step.
#include "net/dn/DnApi.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Path.h"
#include "base/rtl/Prop.h"
#include "net/dn/DnArchive.h"
#include "net/dn/DnDlg.h"
#include "net/fc/FcApi.h"
#include "platform/input/OsClipboard.h"
#include "platform/system/OsPatch.h"
#include "const/ConstManifest.h"
#include "const/ConstTxtEmb.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace IDnApi {

// Takes requests for file ids from the game and hands them to the file cache, at once in mode 0
// and gathered into a batch in the other modes. Tracked requests are remembered with their cache
// key so that they can be cancelled later. The polling functions compare the cache's counters and
// run the waiting callbacks when the work is done. All state sits in one global without a lock.
// DnStartup opens the archive, DnInitData starts the cache on it, and DnShutdown undoes both.
struct Tracked {
    std::vector<u32> ids;
    u32 flags;
    u32 key;
};

struct Downloader {
    bool enabled = false;
    bool counted = false;   // DnStartup took an archive reference
    bool cacheStarted = false;
    u32 trackBase = 0;  // the file cache's received bytes at the indicator's last reset
    u32 mode = 0;
    std::vector<u32> batch;
    // One set of flags serves the whole batch, so a request with different flags first sends what
    // is waiting.
    u32 batchFlags = 0;
    std::vector<Tracked> listA, listB;
    std::vector<DnCallback> arrived, complete;  // sorted by address
    // Set by each send and cleared once the cache's created and done counts match. While it is
    // false, DnOnComplete calls back at once.
    bool requested = false;
    bool otherCopy = false;
};

Downloader g_dn;

constexpr u32 kPolicies[5] = {1, 0x40000002, 0x40000002, 1, 0xC0000002};

// Priority 0 wins over priority 2 when both are asked for, and 1 is used when neither is.
u32 CacheFlags(u32 flags) {
    u32 priority = 1;
    if (flags & kDnPriority0) priority = 0;
    else if (flags & kDnPriority2) priority = 2;
    u32 out = priority;
    if (flags & kDnNoDependencies) out |= kFcWithoutDependencies;
    if (flags & kDnAllFiles) out |= kFcAllFiles;
    return out;
}

void Send(const u32* ids, u32 count, u32 flags) {
    // Priority 0 is reserved for tracked requests, and only while tracking is not strict.
    if (flags & kDnPriority0)
        KV_ASSERTM((flags & (kDnTrackA | kDnTrackB)) && !DnTrackIsStrict(), "DnApi");
    const u32 key = FcRequest(ids, count, CacheFlags(flags));
    g_dn.requested = true;
    // List A wins when both tracking flags are set, so a request is never in two lists.
    if (flags & kDnTrackA) g_dn.listA.push_back({std::vector<u32>(ids, ids + count), flags, key});
    else if (flags & kDnTrackB) g_dn.listB.push_back({std::vector<u32>(ids, ids + count), flags, key});
}

void Submit() {
    if (g_dn.batch.empty()) return;
    std::vector<u32> ids;
    ids.swap(g_dn.batch);
    Send(ids.data(), u32(ids.size()), g_dn.batchFlags);
}

// Cancels only what has not completed yet; the list is emptied either way.
void FreeList(std::vector<Tracked>& list, bool cancel) {
    for (const Tracked& t : list)
        if (cancel && FcGetStatus(t.key) < kFcComplete) FcCancel(t.key);
    list.clear();
}

// Keeping the set sorted makes a repeated callback easy to find: one registered twice is called
// once.
void AddSorted(std::vector<DnCallback>& set, DnCallback cb) {
    auto less = [](DnCallback a, DnCallback b) { return uintptr_t(a) < uintptr_t(b); };
    auto it = std::lower_bound(set.begin(), set.end(), cb, less);
    if (it == set.end() || *it != cb) set.insert(it, cb);
}

// From the last to the first, each removed before it is called (it may add itself again).
void RunSet(std::vector<DnCallback>& set) {
    while (!set.empty()) {
        DnCallback cb = set.back();
        set.pop_back();
        cb();
    }
}

void AfterStats(u32 status, const FcStats& s) {
    if (s.created == s.done) {
        // Cleared before the callbacks run, so a callback that requests more files sets it again
        // and the new request is not forgotten.
        g_dn.requested = false;
        RunSet(g_dn.arrived);
    }
    if (status == kFcComplete) {
        g_dn.listA.clear();
        g_dn.listB.clear();
        RunSet(g_dn.complete);
    }
}

}  // namespace IDnApi

using namespace IDnApi;

void DnSetEnabled(u32 enabled) {
    g_dn.enabled = enabled != 0;
    if (!g_dn.enabled) {
        g_dn.listA.clear();
        g_dn.listB.clear();
    }
}

u32 DnIsEnabled() {
    return g_dn.enabled ? 1 : 0;
}

u32 DnStartup() {
    KV_ASSERTM(!PropGetContextTable(), "DnApi");
    // Each way out below opens the archive, including those that stop the process, so DnShutdown
    // has one reference to give back in every case.
    g_dn.counted = true;
    if (!OsPatchApplyPending()) {
        DnArchiveOpen(0);
        return 0;
    }
    int timedOut = 0;
    if (OsSingleInstanceWait(PathGetProductName(), &timedOut)) {
        g_dn.otherCopy = true;
        DnArchiveOpen(0);
        if (timedOut) {
            const char* text = ConstTxtEmbGet(11);
            DnErrorShow(text[0] ? text : "Another copy of the program is already running.");
        }
        return 0;
    }
    return DnArchiveOpen(1);
}

u32 DnStartupFoundOtherCopy() {
    return g_dn.otherCopy ? 1 : 0;
}

u32 DnInitData(u32 installMode, u32 downloadAllThenStop, u32 installFromDisc, u32 patchArgument,
               u32 hostParameter) {
    KV_ASSERTM(PropIsInteractive(), "DnApi");
    if (!g_dn.enabled) return 1;
    FcInit(DnArchiveGet(), hostParameter);
    g_dn.cacheStarted = true;
    // A batch gathered before the cache existed can only go out after FcInit.
    Submit();
    g_dn.mode = 0;
    FcSetPolicy(1);
    return DnSplashRun(installMode, downloadAllThenStop, installFromDisc, patchArgument);
}

void DnRequestFiles(u32 count, const u32* ids, u32 flags) {
    if (!count || !g_dn.enabled) return;
    KV_ASSERT(ids);
    // In mode 1, ids with flags 0 followed by ids with kDnTrackA go out as two requests. Sending
    // must come before batchFlags is overwritten, or the older ids would get the newer flags.
    if (!g_dn.batch.empty() && (g_dn.mode == 0 || flags != g_dn.batchFlags)) Submit();
    if (g_dn.mode) {
        g_dn.batch.insert(g_dn.batch.end(), ids, ids + count);
        g_dn.batchFlags = flags;
    } else {
        Send(ids, count, flags);
    }
    if (flags & kDnReleaseHold) DnTrackClearHold();
}

u32 DnFlush() {
    KV_ASSERTM(PropIsInteractive(), "DnApi");
    Submit();
    return g_dn.cacheStarted ? FcProcessGameThread() : 0;
}

void DnSetMode(u32 mode) {
    KV_ASSERTM(mode <= 4, "DnApi");
    // The waiting batch goes out before the new policy is set.
    Submit();
    g_dn.mode = mode;
    FcSetPolicy(DnModePolicy(mode));
}

u32 DnModePolicy(u32 mode) {
    KV_ASSERTM(mode <= 4, "DnApi");
    return kPolicies[mode];
}

u32 DnTestFlag2() {
    return (kPolicies[g_dn.mode] >> 1) & 1;
}

void DnCancelAll() {
    // Sending first puts batched tracked requests into the lists, where the next two lines can
    // cancel them.
    Submit();
    FreeList(g_dn.listA, true);
    FreeList(g_dn.listB, true);
}

void DnRequestStartupSet(u32 priorityTracked) {
    FreeList(g_dn.listA, true);
    u32 count = 0;
    const u32* ids = ConstManifestGet(1, &count);
    if (!priorityTracked) {
        DnRequestFiles(count, ids, 0);
        return;
    }
    // The two sets differ in flags, so even in a batching mode they reach the cache as separate
    // requests.
    DnRequestFiles(count, ids, kDnTrackA);
    ids = ConstManifestGet(2, &count);
    DnRequestFiles(count, ids, kDnTrackA | kDnPriority0);
}

void DnOnComplete(DnCallback callback, u32 allComplete) {
    KV_ASSERT(callback);
    // Without this a batch not yet sent would leave the requested flag false, and the callback
    // would run before its files were even asked for.
    Submit();
    if (!g_dn.requested) {
        callback();
        return;
    }
    AddSorted(allComplete ? g_dn.complete : g_dn.arrived, callback);
}

void DnRemoveOnComplete(DnCallback callback) {
    for (auto* set : {&g_dn.arrived, &g_dn.complete}) set->erase(std::remove(set->begin(), set->end(), callback), set->end());
}

u32 DnPoll() {
    Submit();
    if (!g_dn.cacheStarted) return 0;
    FcProcessGameThread();
    FcStats s{};
    const u32 status = FcGetStats(&s);
    const u32 bytes = DnTrackBytes(s);
    // Comes last because the callbacks may request files or change the tracking; the byte count
    // above belongs to the state before that.
    AfterStats(status, s);
    return bytes;
}

void DnPollProgress(DnProgress* out) {
    KV_ASSERT(out);
    Submit();
    FcStats s{};
    // With no cache running, the reader gets a completed status and zero counters.
    u32 status = kFcComplete;
    if (g_dn.cacheStarted) {
        FcProcessGameThread();
        status = FcGetStats(&s);
    }
    DnTrackRead(status, s, out);
    if (g_dn.cacheStarted) AfterStats(status, s);
}

void DnGetTrackStatus(u32* bytes, u32* pending) {
    FcStats s{};
    if (g_dn.cacheStarted) FcGetStats(&s);
    if (!bytes && !pending) {
        g_dn.trackBase = s.totalReceived;
        return;
    }
    // A restarted cache counts from 0 again: so does the indicator.
    if (s.totalReceived < g_dn.trackBase) g_dn.trackBase = 0;
    // With a baseline of 300 and 500 bytes received this gives 200. If the cache restarts and has
    // received 100, the baseline drops to 0 and the answer is 100.
    if (bytes) *bytes = s.totalReceived - g_dn.trackBase;
    if (pending) *pending = s.created != s.done || s.waiting ? 1 : 0;
}

void DnCloseSplash() {
    DnSplashClose();
}

void DnShutdown() {
    KV_ASSERTM(!PropGetContextTable(), "DnApi");
    DnSplashClose();
    // The cache was started on the archive, so it is shut down before the archive reference is
    // released.
    if (g_dn.cacheStarted) {
        FcShutdown();
        g_dn.cacheStarted = false;
    }
    if (g_dn.counted) {
        g_dn.counted = false;
        DnArchiveClose();
    }
    g_dn.batch.clear();
    g_dn.listA.clear();
    g_dn.listB.clear();
    // Callbacks still waiting are dropped without being called.
    g_dn.arrived.clear();
    g_dn.complete.clear();
    g_dn.requested = false;
    g_dn.mode = 0;
}
