#pragma once
// The item colours (wizard child 5, state 4): five pickers, for head, torso,
// legs, hands and feet, each with the preview item's icon and the dye
// swatches; the head picker also has "ShowHead", which shows or hides the
// head item on the character. Only the picker under the mouse is bright.
// Creation parameter: the CrContext (group), the colour slot (picker).
// Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kCrItemColorPickers = 5;  // children 0..4; labels 5..9
// A picker's children.
enum : u32 {
    kCrPickShowHead = 0,
    kCrPickIcon = 1,
    kCrPickColors = 2,
};
// Picker control messages.
enum : u32 {
    kCrPickSelectDye = FrMsgFirstControl,      // wparam the dye id
    kCrPickShowItem = FrMsgFirstControl + 1,   // wparam the item id or 0
    kCrPickRepaint = FrMsgFirstControl + 2,
};
// Picker notifications to the group.
enum : u32 {
    kCrPickNotifyShowHead = 6,  // wparam 1 shown, 0 hidden
    kCrPickNotifyDye = 7,       // wparam const u32[2] {slot, swatch index}
};

u32 CrItemColorGroupProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CrItemColorPickProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CrShowHeadProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Whether a helm takes no dye (its byte 77 is 6 or 9).
u32 CrItemColorIsUndyedHelm(u32 item);
