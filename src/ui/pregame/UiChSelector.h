#pragma once
// Character select's selector strip ("Selector"): a band across the top of
// the screen over the card carousel (child 0), one card per character slot.
// A character's card shows a small portrait of its scene model, rendered off
// screen in front of a picture chosen by the map it was last on, with the
// character's name under it; an empty slot shows the default card picture.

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

// The background picture of a character-list entry: its summary's map
// chooses the kind.
u32 UiChSelectorBackgroundFile(const u8* entry);

// The band behind the cards, W by H frame units: eight vertices {x, y, z, u,
// v}, pairs of top and bottom from left to right (three quads).
void UiChSelectorBandVertices(float W, float H, float out[8][5]);

// What the strip holds, for tests and tools.
struct UiChSelectorState {
    u32 cards;         // slots, empty ones included
    u32 portraits;     // 1 when the ring of picture targets exists
    u32 cursor;        // the ring slot used last
    u32 background[16];  // file id of each slot's background, 0 for an empty slot
};
u32 UiChSelectorGetState(u32 frame, UiChSelectorState* out);
// The carousel's child id.
constexpr u32 kUiChSelectorCarousel = 0;
