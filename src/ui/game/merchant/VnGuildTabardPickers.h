#pragma once
// The tabard designer's three pickers, each editing its own words of one
// tabard record: the emblem (a two-row scrolling strip of emblem cells), the
// pattern and its variant (four arrow buttons) and the three colours (radio
// buttons for the part, a hue palette and a brightness slider); and the
// arrow look of the pattern buttons and the designer's zoom button.
// Game thread only.

#include "base/rtl/Types.h"
#include "client/GuCliApi.h"
#include "frames/FrTypes.h"

// The tabard record: the guild client's seven tabard words. A colour word
// is hue << 4 | brightness, each 0..15.
struct GuildTabard {
    u32 words[kGuCliTabardWords];
};
enum : u32 {
    kTabardBackground = 0,
    kTabardPatternColor = 1,
    kTabardEmblemColor = 2,
    kTabardPattern = 3,   // 0..8
    kTabardVariant = 4,   // 0..31
    kTabardEmblem = 5,    // 0..173
    kTabardKept = 6,      // the guild's own, carried over; sent as a byte
};
// Whether tabard words from outside lie in the ranges the pickers edit.
bool VnTabardIsValid(const u32* words);
// The own guild's tabard when it has one that the pickers can edit, else
// null; a record out of range is logged once per call that asks to log.
const u32* VnOwnGuildTabard(bool log);

// What every picker answers (creation parameter: a const GuildTabard* or null).
enum : u32 {
    VN_TABARD_MSG_RANDOM = 64,
    VN_TABARD_MSG_GET = 65,  // wparam GuildTabard*: the picker writes its words
    VN_TABARD_MSG_SET = 66,  // wparam const GuildTabard*: the picker takes its words
};
// The user changed the picker's part.
constexpr u32 VN_TABARD_NOTIFY_CHANGED = 6;

// The emblem picker: child 0 the view whose content lists one cell per
// emblem, keyed by the emblem.
constexpr u32 kVnEmblemView = 0;
constexpr u32 VN_EMBLEM_CELL_MSG_SELECT = 64;  // wparam 0/1
u32 VnGuildTabardEmblemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnGuildTabardEmblemCellProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Tests: whether a cell shows itself selected.
bool VnEmblemCellIsSelected(u32 cell);

// The pattern picker.
enum : u32 {
    kVnPatternText = 1,
    kVnPatternLeftLarge = 2,
    kVnPatternLeft = 3,
    kVnPatternRight = 4,
    kVnPatternRightLarge = 5,
};
u32 VnGuildTabardPatternProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The colour picker: the radio button of each part is the part's target.
enum : u32 {
    kVnColorBackground = 0,
    kVnColorEmblem = 1,
    kVnColorPattern = 2,
    kVnColorBrightness = 3,
    kVnColorPick = 4,
};
u32 VnGuildTabardColorProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Tests: the 16 swatch colours the palette was last given.
const u32* VnGuildTabardColorPalette(u32 picker);

// The arrow look, pushed on a product button with its look as the handler's
// options: the arrow cell pair of the look, the second while pressed.
enum : u32 {
    kVnArrowLeft = 0,
    kVnArrowLeftLarge = 1,
    kVnArrowRight = 2,
    kVnArrowRightLarge = 4,
    kVnArrowZoom = 8,
};
u32 VnTabardArrowLookProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The sheet cell the look draws (pressed: the second of its pair).
u32 VnTabardArrowCell(u32 look, bool pressed);
