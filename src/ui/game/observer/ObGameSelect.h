#pragma once
// The observer game selection window, game window "ObserveSelect": the games
// to watch by category, refreshed every 15 seconds, the observe request for
// the chosen one, and an automatic mode that picks a game when its countdown
// runs out, fresh games first. The picking lists outlive the window for the
// program run. Game thread only.

#include <vector>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    kObSelectText = 0,
    kObSelectList = 1,
    kObSelectEmpty = 2,
    kObSelectClose = 3,
    kObSelectObserve = 4,
    kObSelectAuto = 5,
};
enum : u32 { kObAutoToggle = 0, kObAutoText = 1 };
// The automatic toggle's messages and its report when the countdown ran out.
constexpr u32 OB_AUTO_MSG_RESTART = 64;
constexpr u32 OB_AUTO_MSG_COUNTDOWN = 65;  // lparam float* out
constexpr u32 OB_AUTO_NOTIFY_EXPIRED = 6;
constexpr float kObAutoStart = -15.0f;
constexpr float kObRefreshSeconds = 15.0f;
// The flag preference that keeps the automatic mode.
constexpr u32 kObFlagAuto = 26;

u32 ObGameSelectProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 ObGameAutoSelectProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The picking lists, as they stand (tests) and emptied (tests; a new run).
struct ObAutoLists {
    std::vector<u32> closed, fresh, visited;
    u32 visitedIndex, lastPick;
};
ObAutoLists ObAutoGetLists();
void ObAutoClear();
// The countdown's text for a whole value (the text id 1130 with minutes and
// seconds).
const u16* ObAutoCountdownText(s32 whole);
