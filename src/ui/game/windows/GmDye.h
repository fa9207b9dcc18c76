#pragma once
// The dye window: mixes up to four dyes on a turning preview of the own
// character wearing the item to dye, explains why a mix cannot be applied,
// and sends the dye request. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The creation parameter points to it (or is null).
struct GmDyeCreate {
    u32 firstDye;
    u32 item;  // the item to dye
};

// Children.
enum : u32 {
    kGmDyeApply = 0,
    kGmDyeCancel = 1,
    kGmDyeSlot1 = 2,  // to 5
    kGmDyePreview = 6,
    kGmDyeWarning = 7,
};
constexpr u32 kGmDyeSlots = 4;
constexpr u32 kGmDyeApplySound = 91632;

// Control messages.
enum : u32 {
    GM_DYE_PREVIEW_MSG_MIX = 78,    // wparam the mix
    GM_DYE_SLOT_MSG_EMPTY = 71,     // the slot empties without telling
    GM_DYE_MSG_GET_STATE = 64,      // wparam GmDyeState* out
};
// Notifications: a slot's new dye (6, wparam the dye or 0), the preview's
// new item to dye (8, wparam the item or 0).
enum : u32 {
    GM_DYE_SLOT_NOTIFY_CHANGED = 6,
    GM_DYE_PREVIEW_NOTIFY_ITEM = 8,
};

struct GmDyeState {
    u32 mix;
    u32 dyes[kGmDyeSlots];
    u32 item;
    u32 warning;  // the warning line's text
};

// The mix of dye values in slot order (each value's colour nibbles from the
// lowest), cut to 16 bits.
u32 GmDyeMix(const u32* values, u32 count);
// The colour count of a dye value: a 2-bit counter per colour.
u32 GmDyeColourCount(u32 value);
// The warning text for a mix (text 1: none).
u32 GmDyeWarning(u32 item, const u32* values, u32 count);
// The doll's framing preset for the item's equipment slot (kGmDollNoPreset
// for 9, which has none).
u32 GmDyePreset(u32 slot);
// The preview floor's colour for a mix, 0xAARRGGBB; nibbles that name no dye
// colour are left out.
u32 GmDyeFloorColour(u32 mix);

u32 GmDyeProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Creation parameter: the item to dye (the word).
u32 GmDyePreviewProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Creation parameter: the dye (the word).
u32 GmDyeSlotProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
