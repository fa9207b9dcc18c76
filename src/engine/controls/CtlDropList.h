#pragma once
// The drop list: a closed box showing the selected entry's text that opens a
// popup list of all entries below it (or above it when there is no room
// below). Entries are localised texts with a data value, optionally sorted
// by a compare procedure, chosen with the mouse, the arrow keys or by typing
// the start of an entry; some are shown but cannot be chosen.

#include "frames/FrTypes.h"

// Style bits.
enum : u32 {
    CTL_DROP_TYPE_AHEAD = 0x400,  // takes the focus; typing chooses
    CTL_DROP_SINGLE_LINE = 0x800,
};

// Control messages.
enum : u32 {
    CTL_DROP_MSG_ADD = 64,           // wparam CtlDropListItem*
    CTL_DROP_MSG_ADD_DISABLED = 65,
    CTL_DROP_MSG_CLEAR = 66,
    CTL_DROP_MSG_CLOSE = 67,
    CTL_DROP_MSG_GET_COUNT = 68,
    CTL_DROP_MSG_HINTS = 69,         // out CtlDropListHints
    CTL_DROP_MSG_GET_SELECTION = 70,
    CTL_DROP_MSG_COPY_TEXT = 71,     // wparam CtlDropListCopy*
    CTL_DROP_MSG_GET_DATA = 72,      // wparam CtlDropListData*
    CTL_DROP_MSG_OPEN = 73,
    CTL_DROP_MSG_SET_POPUP_HEIGHT = 74,
    CTL_DROP_MSG_SET_SELECTION = 75,
    CTL_DROP_MSG_SET_COMPARE = 76,
    CTL_DROP_MSG_SET_DATA = 77,      // wparam CtlDropListData*
    CTL_DROP_MSG_DRAW_TEXT = 78,     // FrTextDrawMsg
};

// Notifications: 6 the player changed the selection (wparam the index);
// 7 the popup closed; 8 the player opened it.
enum : u32 {
    CTL_DROP_NOTIFY_SELECTED = 6,
    CTL_DROP_NOTIFY_CLOSED = 7,
    CTL_DROP_NOTIFY_OPENED = 8,
};

struct CtlDropListItem {
    const char16_t* text;
    u32 value;
};
struct CtlDropListCopy {
    s32 index;
    u32 length;
    char16_t* buffer;
};
struct CtlDropListData {
    s32 index;
    u32 value;
};
struct CtlDropListHints {
    FrProc popupProc;
    float leftInset, extraWidth, downOffset, upOffset;
};
// Nonzero when A must stand after B; the texts are the decoded ones.
using CtlDropListCompare = u32 (*)(const char16_t* a, u32 valueA, const char16_t* b, u32 valueB);

u32 CtlDropListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The popup's default procedure: a list on an opaque black ground.
u32 CtlDropListPopupProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

void CtlDropListAddItem(u32 frame, const char16_t* text, u32 value);
void CtlDropListAddDisabledItem(u32 frame, const char16_t* text, u32 value);
void CtlDropListClose(u32 frame);
u32 CtlDropListGetCount(u32 frame);
s32 CtlDropListGetSelection(u32 frame);
void CtlDropListCopyItemText(u32 frame, s32 index, u32 length, char16_t* buffer);
u32 CtlDropListGetItemData(u32 frame, s32 index);
void CtlDropListOpen(u32 frame);
void CtlDropListSetPopupHeight(u32 frame, float height);
void CtlDropListSetItemData(u32 frame, s32 index, u32 value);
u32 CtlDropListIsOpen(u32 frame);
