#pragma once
// The mission's score boxes on the heads-up display: a container that keeps
// one box per box index (0..5) in a row of three, a row of two and one box
// under them, turned into columns when the container is taller than wide;
// each box shows a label, a value or a running timer, and a team-tinted icon,
// and bursts when its value changes. The mission status window creates the
// container with style 768. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct MsCliScoreBox;

// Box indices the container has a slot for.
constexpr u32 kScoreBoxSlots = 6;

// Children of a box.
enum : u32 {
    kScoreBoxBurst = 0,
    kScoreBoxIcon = 1,
    kScoreBoxTimer = 2,
    kScoreBoxValue = 3,
    kScoreBoxLabel = 4,
};
// Box flags of the record.
enum : u32 {
    kScoreBoxBigFont = 0x01,
    kScoreBoxHasTimer = 0x02,
    kScoreBoxPanel = 0x04,
};
// Container placement flags.
enum : u32 {
    kScoreBoxRight = 0x01,
    kScoreBoxLower = 0x02,
    kScoreBoxVertical = 0x04,
};

// A box's creation parameter and its update message's record.
struct ScoreBoxRecord {
    u32 index;
    const MsCliScoreBox* box;
};
// Box message: wparam const ScoreBoxRecord*.
constexpr u32 SCORE_BOX_MSG_SET = 64;
// Container message: answers the placement flags.
constexpr u32 SCORE_BOX_LIST_MSG_FLAGS = 64;

constexpr u32 kScoreBoxIconArt = 332780;
constexpr u32 kScoreBoxIcons = 18;

u32 ScoreBoxListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 ScoreBoxProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Whether an icon value names a cell of the icon sheet.
bool ScoreBoxIconValid(u32 icon);
