// The progress tracker.
#include "net/dn/DnTrack.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Time.h"
#include "net/dn/DnApi.h"
#include "net/dn/DnArchive.h"

#include <algorithm>
#include <atomic>

namespace IDnTrack {

// Flag bits of the tracker: kHold freezes the estimate, while kStrict is merely reported by
// DnTrackIsStrict.
constexpr u32 kHold = 1, kStrict = 2;
constexpr u32 kFullBar = 4096;
constexpr u64 kDefaultFileSize = 15360;
constexpr u64 kFollowingFiles = 131072;

struct Sample {
    u32 bytes, time;
};

struct Tracker {
    u32 flags = 0;
    FcStats base{};
    u32 lastStep = 0;
    u32 lastDone = 0;
    u32 skipped = 0;
    u64 consumed = 0;
    u32 bar = 0;
    Sample ring[8]{};
    u32 samples = 0;  // valid samples, at most 8
    u32 next = 0;
    u32 lastFlush = 0;
};

Tracker g_t;
std::atomic<u32 (*)()> g_clock{nullptr};

u32 Now() {
    auto clock = g_clock.load();
    return clock ? clock() : TimeGetRealMs();
}

// Unsigned subtraction stays right when the counter or clock wraps: now 0x10 and base 0xFFFFFFF0
// give 32.
u32 Since(u32 now, u32 base) {
    return now - base;
}

void Estimate(const FcStats& s, u32 now) {
    Tracker& t = g_t;
    if ((t.flags & kHold) || s.waiting) return;
    // No entry is outstanding, so the bar is full; 4096 is set only here, as the loop below ends
    // at 4095.
    if (s.created == s.destroyed) {
        t.bar = kFullBar;
        return;
    }
    const u64 b = Since(s.totalReceived, t.base.totalReceived);
    const u32 doneNow = Since(s.done, t.base.done);
    const u32 localNow = Since(s.doneLocal, t.base.doneLocal);
    const u64 transferred = doneNow >= localNow ? doneNow - localNow : 0;
    const bool arriving = s.size != 0 && s.received < s.size;
    u64 average = kDefaultFileSize;
    if (transferred) {
        const u64 finished = b > s.received ? b - s.received : 0;
        average = finished / transferred;
    }
    // A few transfers make a poor average, so the default size fills the places up to 32: 8 files
    // averaging 100000 bytes give (800000 + 24 * 15360) / 32 = 36520.
    if (transferred < 32) average = (average * transferred + kDefaultFileSize * (32 - transferred)) / 32;
    u64 notDone = s.created > s.done ? s.created - s.done : 0;
    // The arriving file leaves the estimated ones because its exact rest is added below.
    if (arriving && notDone) --notDone;
    u64 remaining = notDone * average;
    if (notDone) remaining += kFollowingFiles;
    if (arriving) remaining += s.size - s.received;

    // Files that finish faster than one per 10 ms barely move the bar.
    const u32 finishedSince = s.done - t.lastDone;
    // With 50 files finished in 200 ms, 20 are allowed and 30 go to skipped, which takes them out
    // of both sides of the ceiling's ratio.
    const u32 allowed = Since(now, t.lastStep) / 10;
    if (finishedSince > allowed) t.skipped += finishedSince - allowed;
    t.lastDone = s.done;
    t.lastStep = now;

    const s64 destroyed = s64(s.destroyed) - t.skipped - t.base.destroyed;
    const s64 n = s64(s.created) - t.skipped - t.base.destroyed;
    u64 ceiling = kFullBar;
    // Keeps the bar from running ahead of the released files: with n = 10 and destroyed = 4 the
    // ceiling is (5 * 4096 + 5) / 10 = 2048. The extra file leaves room to move while it arrives.
    if (n > 0) ceiling = u64(std::max<s64>(0, ((destroyed + 1) * kFullBar + n / 2) / n));

    while (t.bar < kFullBar - 1 && t.bar + 1 < ceiling) {
        const u64 stepsLeft = kFullBar - t.bar;
        const u64 since = b > t.consumed ? b - t.consumed : 0;
        // A step costs an equal part of the unspent and remaining bytes. At bar 0 with since 5000
        // and remaining 8187000 the share is 8192000 / 4096 = 2000; two steps are taken and 1000
        // bytes stay unspent for the next call.
        const u64 share = std::max<u64>(1, (since + remaining) / stepsLeft);
        if (since < share) break;
        ++t.bar;
        t.consumed += share;
    }
}

u32 Speed(u32 bytes, u32 now) {
    Tracker& t = g_t;
    const Sample& newest = t.ring[(t.next + 7) % 8];
    if (!t.samples || bytes > newest.bytes) {
        t.ring[t.next] = {bytes, now};
        t.next = (t.next + 1) % 8;
        if (t.samples < 8) ++t.samples;
    }
    if (t.samples < 2) return 0;
    const Sample& last = t.ring[(t.next + 7) % 8];
    const Sample& first = t.ring[(t.next + 8 - t.samples) % 8];
    const u64 sum = last.bytes - first.bytes;
    u64 time = Since(last.time, first.time);
    const u64 mean = time / (t.samples - 1);
    const u64 quiet = Since(now, last.time);
    // A stall lowers the speed gradually: 30000 bytes over samples at 0, 100 and 200 ms give
    // 150000 per second, but at 700 ms the quiet 500 ms exceed twice the mean by 300, so time is
    // 500 and the result 60000.
    if (quiet > 2 * mean) time += quiet - 2 * mean;
    return time ? u32((sum * 1000 + time / 2) / time) : 0;
}

}  // namespace IDnTrack

using namespace IDnTrack;

void DnTrackBegin(u32 hold, u32 strict) {
    // Without the downloader's archive (the UI run on its own) there is nothing to defer.
    if (DnArchiveIsOpen()) DnArchiveSetDeferredWrite(0);
    // Runs the store's game-thread work before the baseline is read; once a game context is known,
    // the call must come from it.
    FcProcessGameThread();
    FcStats base{};
    FcGetStats(&base);
    DnTrackReset(base, hold, strict);
}

void DnTrackReset(const FcStats& base, u32 hold, u32 strict) {
    Tracker fresh;
    fresh.flags = (hold ? kHold : 0) | (strict ? kStrict : 0);
    fresh.base = base;
    const u32 now = Now();
    fresh.lastStep = fresh.lastFlush = now;
    fresh.lastDone = fresh.base.done;
    g_t = fresh;
}

void DnTrackEnd() {
    if (DnArchiveIsOpen()) DnArchiveSetDeferredWrite(1);
    // Baseline and bar stay, so DnTrackBytes keeps counting from the same point.
    g_t.flags = 0;
}

u32 DnTrackIsHeld() {
    return (g_t.flags & kHold) ? 1 : 0;
}

u32 DnTrackIsStrict() {
    return (g_t.flags & kStrict) ? 1 : 0;
}

void DnTrackClearHold() {
    g_t.flags &= ~kHold;
}

u32 DnTrackBytes(const FcStats& stats) {
    return stats.totalReceived - g_t.base.totalReceived;
}

void DnTrackRead(u32 status, const FcStats& s, DnProgress* out) {
    KV_ASSERT(out);
    DnProgress p{};
    p.remaining = -1;
    if (!DnIsEnabled()) {
        const bool held = g_t.flags & kHold;
        p.percent = held ? 0 : 100;
        p.fraction = held ? 0 : kFullBar;
        p.phase = kDnPhaseLoading;
        p.signature = p.percent;
        *out = p;
        return;
    }
    KV_ASSERTM(status <= kFcNotFound, "DnTrack");
    const u32 now = Now();
    if (Since(now, g_t.lastFlush) >= 5000) {
        g_t.lastFlush = now;
        if (DnArchiveIsOpen()) DnArchiveSetDeferredWrite(0);
    }
    Estimate(s, now);
    p.fraction = g_t.bar;
    p.percent = p.fraction * 100 / kFullBar;
    p.speed = Speed(DnTrackBytes(s), now);
    if (status == kFcConnected || status == kFcComplete) {
        p.bytes = DnTrackBytes(s);
        if (s.created != s.done) p.phase = kDnPhaseDownloading;
        else if (s.created != s.destroyed) p.phase = kDnPhaseDecompressing;
        else if (p.fraction == kFullBar) p.phase = kDnPhaseLoading;
        else p.phase = kDnPhaseConnecting;
        // Counts files not yet released, received ones included; while requests are unexpanded the
        // total is unknown and -1 stays.
        if (!(g_t.flags & kHold) && !s.waiting) p.remaining = s32(s.created - s.destroyed);
    } else if (status == kFcNotFound) {
        p.phase = kDnPhaseFailed;
    } else {
        p.phase = kDnPhaseConnecting;
    }
    // The masked part is the percentage in the top seven bits: 2048 * 819200 is 50 * 0x2000000.
    // The phase starts at bit 22, and the other values are added on top and may carry.
    p.signature = ((p.fraction * 819200u) & ~0x1FFFFFFu) + p.phase * 0x400000u + p.bytes + p.speed + u32(p.remaining);
    *out = p;
}

u32 DnTrackNow() {
    return Now();
}

void DnTrackSetClockForTest(u32 (*clock)()) {
    g_clock = clock;
}
