#pragma once
// The mission status above the play area: up to three status lines (the
// party's, the mission's and the mission clock), each with an optional
// countdown or clock and up to three buttons, and the match's score box
// while neither of the first two lines needs the room. The world view's
// "MissionStatus" placement container holds the status frame as its child 0.
// Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the status frame.
enum : u32 {
    kGmMsnScoreBox = 0,
    kGmMsnParty = 1,    // line 1
    kGmMsnMission = 2,  // line 2
    kGmMsnClock = 3,    // line 3
};
// Children of a line.
enum : u32 {
    kGmMsnLineBtnPrimary = 0,  // text 1210
    kGmMsnLineBtnReady = 1,    // text 24
    kGmMsnLineBtnSecondary = 2,  // text 63139
    kGmMsnLineClock = 3,
    kGmMsnLineText = 4,
};
// Line flags.
enum : u32 {
    kGmMsnTint = 0x01,
    kGmMsnHasPrimary = 0x02,
    kGmMsnFlash = 0x04,
    kGmMsnHasReady = 0x08,
    kGmMsnPanel = 0x10,
    kGmMsnHasSecondary = 0x40,
};
// Clock kinds of a line.
enum : u32 {
    kGmMsnNoClock = 0,
    kGmMsnCountdown = 1,
    kGmMsnCountUp = 2,
    kGmMsnMissionClock = 3,
};

// A line's record (its message GM_STATUS_LINE_MSG_SET).
struct GmStatusLineRecord {
    float value;  // seconds of a countdown
    u32 colour;
    u32 flags;
    const char16_t* text;  // coded; null or empty: no text
    u32 clockKind;
    u32 extra;  // handed on with the primary and secondary buttons' broadcasts
};

// UI_MSG_MISSION_STATUS_TEXT's record: flags bit 0 tint and button 0, bit 1
// button 1, bit 2 button 2.
struct GmMissionStatusText {
    const char16_t* text;
    u32 flags;
    u32 extra;
    u32 seconds;
};

// The status frame's messages.
enum : u32 {
    GM_MISSION_STATUS_MSG_BATTLE_MODE = 64,  // wparam const u32* {on}: the leader-wait line
};
// A line's messages.
enum : u32 {
    GM_STATUS_LINE_MSG_SET = 64,        // wparam const GmStatusLineRecord*
    GM_STATUS_LINE_MSG_GET_FLAGS = 65,  // -> the line's flags now
};

u32 GmMissionStatusProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmMissionStatusLineProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
