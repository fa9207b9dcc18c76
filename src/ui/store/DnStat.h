#pragma once
// The download status indicator ("DnStat"): a 16 x 16 frame of the pregame
// scene and the world view's HUD that shows the connection quality, a second
// icon while background downloads run, and a tooltip with the frame
// counter, the latency, the game server's address and how much has been
// downloaded. The game frame switches its download watching on and off.
// Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

u32 DnStatProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The game frame's switch (also called DnStatSetDownloadsAllowed).
void DnStatSetWatching(u32 on);
u32 DnStatIsWatching();

// The quality icon of a latency sample: 0 good (below 250 ms), 1 fair (below
// 750), 2 poor; 3 none when there is no sample.
u32 DnStatQualityOf(u32 latest, u32 average);
// The downloaded amount's text id and parameters: below 1024000 bytes text
// 47336 with the kilobytes, else 47337 with the megabytes and the tenth.
void DnStatAmount(u32 bytes, u32* text, u32* whole, u32* tenth);

// Tests: what the indicator shows, and its sources in place of the
// downloader and the game connection (null: the real ones).
u32 DnStatQuality(u32 frame);
bool DnStatDownloadShown(u32 frame);
u32 DnStatBytesShown(u32 frame);
using DnStatTrackProc = void (*)(u32* bytes, u32* pending);
using DnStatPingProc = void (*)(u32* latest, u32* average);
void DnStatSetSourcesForTest(DnStatTrackProc track, DnStatPingProc ping);
