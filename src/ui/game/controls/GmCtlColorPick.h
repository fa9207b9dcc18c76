#pragma once
// The colour picker: a grid of tinted swatches (dye colours of items, or the
// plain colours of character creation and guild tabards); the hovered and
// checked swatch grows smoothly, and a click tells the owner its index.
// Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The frame's creation parameter (required).
struct GmCtlColorPickCreate {
    const u32* values;
    u32 mode;        // nonzero: colour table, zero: item colour table
    u32 blankFirst;  // the first swatch shows only its frame
    u32 count;
    u32 rows;
    u32 selected;    // an index at or above count checks none
};

enum : u32 {
    GM_COLORPICK_MSG_GET_SELECTED = 64,  // u32* out
    GM_COLORPICK_MSG_CLICK = 65,         // index below count
    GM_COLORPICK_MSG_RETINT = 66,        // const GmCtlColorPickTint*
    GM_COLORSWATCH_MSG_LISTS = 75,       // const GmCtlColorSwatchLists*
};
// A swatch was picked (wparam its index).
constexpr u32 GM_COLORPICK_NOTIFY_PICKED = 6;
// Where a swatch finds its frame art and its tinted colour.
struct GmCtlColorSwatchLists {
    const HHandle* shared;
    const HHandle* own;
    u32 blank;
};
struct GmCtlColorPickTint {
    const u32* values;
    u32 selected;
};

u32 GmCtlColorPickProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Creation parameter: the swatch's entry in the picker's list.
u32 GmCtlColorSwatchProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// A swatch's scale now and where it is heading, for its owner's tests.
bool GmCtlColorSwatchGetScale(u32 swatch, float* current, float* target);
