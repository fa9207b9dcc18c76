#pragma once
// The card carousel: a row of cards, one of which the player picks. Until
// cards can be drawn in 3-D it is a row of push buttons, one per card,
// labelled with the card's text, with the carousel's control messages and
// notifications. A card that is not selectable still reports hovering; a
// press on it raises 8 and selects nothing.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct UiCardSelectParams {
    float cardWidth;
    float cardHeight;
    float endDepth;
    float referenceDepth;
    float labelScale;
    u32 visibleCount;  // at least 2
};

// Control messages (wparam; "out" through lparam and returned).
enum : u32 {
    UiCardSelectAddCard = 64,         // const UiCardSelectCard*
    UiCardSelectClear = 65,
    UiCardSelectDisableCard = 66,     // index
    UiCardSelectEnableCard = 67,      // index
    UiCardSelectGetSelected = 68,     // s32* out
    UiCardSelectIsCardVisible = 69,   // index; u32* out
    UiCardSelectRestartIntro = 70,
    UiCardSelectSetSelected = 71,     // index
    UiCardSelectSetCardMaterial = 72, // const UiCardSelectMaterial*
    UiCardSelectSetCardText = 73,     // const UiCardSelectText*
};

struct UiCardSelectCard {
    u32 selectable;
    u32 material;
    float uv[4];
};
struct UiCardSelectMaterial {
    u32 index;
    u32 material;
};
struct UiCardSelectText {
    u32 index;
    u32 flags;  // bit 0: vertical label; kUiCardSelectTextCoded: a coded string
    u32 unused;
    const char16_t* text;
};

constexpr u32 kUiCardSelectTextCoded = 0x100;

// Notifications to the parent.
enum : u32 {
    kUiCardSelectNotifyHover = 6,     // wparam const u32[2] {hovered, index}
    kUiCardSelectNotifySelect = 7,    // wparam u32[2] {flag, index}; a nonzero flag afterwards skips the highlight
    kUiCardSelectNotifyDisabled = 8,  // wparam index
};

// Children: card i is the push button with child id i.
u32 UiCardSelectProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
