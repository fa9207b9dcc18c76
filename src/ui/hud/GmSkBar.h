#pragma once
// The skill bar: the eight skill slots of the own character or of a hero,
// each the skill's icon with its overlays and key; a click uses the slot's
// skill in an explorable instance, and in an outpost the bar is edited by
// drag and drop. The warm-up window shows a progress bar while the own
// character warms up a skill. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/UiMsg.h"

// Style bits of the bar (0x400, 0x800 and 0x1000 pass on to the slots).
enum : u32 {
    GM_SKBAR_STYLE_TIPS_ALWAYS = 0x400,
    GM_SKBAR_STYLE_EDIT = 0x800,
    GM_SKBAR_STYLE_USE = 0x1000,
    GM_SKBAR_STYLE_BACKGROUND = 0x2000,
    GM_SKBAR_STYLE_ONE_ROW = 0x4000,
};

// Control messages of the bar.
enum : u32 {
    GM_SKBAR_MSG_SLOT_SIZE = 64,  // FrSizeF* out
    GM_SKBAR_MSG_AGENT = 65,      // agent id
};
// Control messages of a slot.
enum : u32 {
    GM_SKBAR_SLOT_MSG_AGENT = 64,  // agent id
    GM_SKBAR_SLOT_MSG_SIDE = 65,   // const u32* {side 0..3, lock state 0..1}
};

// The slot's image child, and its dark overlay while the deck builder
// darkens the bar.
constexpr u32 kGmSkBarSlotImage = 2, kGmSkBarSlotShade = 0;

u32 GmSkBarProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmSkBarSlotProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmSkWarmupProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Uses a slot of the own character's bar on the best target.
void GmSkUseSkill(u32 agent, u32 slot);

// The grid of a bar: columns, rows and the slots' side.
struct GmSkBarGrid {
    u32 columns, rows;
    float size;
};
GmSkBarGrid GmSkBarLayout(u32 style, float width, float height);
// The side (0 bottom, 1 left, 2 right, 3 top) of a bar placed so.
u32 GmSkBarSideOf(float x, float y, float width, float height, float parentWidth, float parentHeight);

// The warm-up window's bar ids: the next after id, cycling from 0x1000001 to
// 0x1FFFFFF.
u32 GmSkWarmupNextId(u32 id);

// Tests: every control message a slot sends its image (null: none kept).
using GmSkBarImageObserver = void (*)(u32 agent, u32 slot, u32 code, uintptr_t wparam);
void GmSkBarSetImageObserverForTest(GmSkBarImageObserver observer);
