#pragma once
// Character select's selector strip ("Selector"): one card per character
// slot over the card carousel (child 0). A card shows the character's name,
// or the empty-slot text, until portraits can be drawn.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

class UiChModel;

// Control messages (wparam; "out" through lparam and returned).
enum : u32 {
    kUiChSelectorAdd = 64,     // const UiChSelectorSlot* (both null: empty slot)
    kUiChSelectorClear = 65,
    kUiChSelectorSelect = 66,  // name or null
    kUiChSelectorGetSelected = 67,  // s32* out
    kUiChSelectorRemove = 68,  // name
    kUiChSelectorRename = 69,  // const char16_t[40] {old name, new name}
};

struct UiChSelectorSlot {
    const u8* info;  // a character-list entry (kGcCharacterBytes), or null
    UiChModel* model;
};

// Notification 7 to the parent: wparam const UiChSelectorPick*.
constexpr u32 kUiChSelectorNotifyPick = 7;
struct UiChSelectorPick {
    const char16_t* name;  // null for an empty slot
    u32 pick;
    u32 index;
};

u32 UiChSelectorProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
