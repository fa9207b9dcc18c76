#pragma once
// The progress tracker: the file cache's statistics turned into a smooth
// progress fraction, a download speed, a phase and the files remaining, for
// the splash and for the game's own loading screens.

#include "base/rtl/Types.h"
#include "net/fc/FcApi.h"

// Phases.
constexpr u32 kDnPhaseConnecting = 0;
constexpr u32 kDnPhaseDownloading = 2;
constexpr u32 kDnPhaseDecompressing = 3;
constexpr u32 kDnPhaseLoading = 4;
constexpr u32 kDnPhaseFailed = 5;

struct DnProgress {
    u32 signature;  // changes whenever a caller should redraw
    u32 percent;    // 0..100
    u32 fraction;   // 0..4096
    u32 phase;
    u32 bytes;      // received since tracking began
    u32 speed;      // bytes per second
    s32 remaining;  // files, -1 when unknown
};

void DnTrackBegin(u32 hold, u32 strict);
void DnTrackEnd();
// Begins tracking from the given baseline (DnTrackBegin reads it from the cache).
void DnTrackReset(const FcStats& base, u32 hold, u32 strict);
void DnTrackRead(u32 status, const FcStats& stats, DnProgress* out);
u32 DnTrackIsHeld();
u32 DnTrackIsStrict();
void DnTrackClearHold();
// The bytes received since tracking began.
u32 DnTrackBytes(const FcStats& stats);

// The tracker's millisecond clock (the process clock unless a test set one).
u32 DnTrackNow();
// Tests: the millisecond clock of the tracker and the start-up windows (null: the process clock).
void DnTrackSetClockForTest(u32 (*clock)());
