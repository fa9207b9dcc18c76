#pragma once
// The message box: an optional icon, a scrolling markup text, an optional
// check box and one to three push buttons, laid out as one box that turns
// the player's answer into a notification to its parent and then closes
// itself (unless style 0x40000 keeps it open). It keeps no state of its own:
// everything lives in its children and its style word. A subclass gives it
// a look by answering the skin query (message 64).

#include "base/rtl/Handle.h"
#include "engine/controls/CtlImg.h"
#include "frames/FrTypes.h"

// Style bits of the message box.
enum : u32 {
    DLG_MSG_CANCEL = 0x400,
    DLG_MSG_CHECK = 0x800,
    DLG_MSG_YES_NO = 0x1000,
    DLG_MSG_ALT = 0x2000,
    DLG_MSG_THREE = 0x4000,
    DLG_MSG_ICON2 = 0x8000,
    DLG_MSG_ICON1 = 0x10000,
    DLG_MSG_ICON0 = 0x20000,
    DLG_MSG_STAY_OPEN = 0x40000,
    DLG_MSG_WIDE = 0x100000,
};

// Child ids.
enum : u32 {
    DLG_MSG_CHILD_ICON = 0,
    DLG_MSG_CHILD_TEXT = 1,
    DLG_MSG_CHILD_BUTTON2 = 2,
    DLG_MSG_CHILD_CHECK = 3,
    DLG_MSG_CHILD_BUTTON4 = 4,
    DLG_MSG_CHILD_BUTTON5 = 5,
    DLG_MSG_CHILD_BUTTON6 = 6,
};

// Notifications.
enum : u32 {
    DLG_MSG_NOTIFY_LINK = 6,
    DLG_MSG_NOTIFY_BUTTON2 = 7,
    DLG_MSG_NOTIFY_CHECK = 8,
    DLG_MSG_NOTIFY_BUTTON4 = 9,
    DLG_MSG_NOTIFY_BUTTON5 = 10,
    DLG_MSG_NOTIFY_BUTTON6 = 11,
};

// Message 64, sent by the box to itself once created: a subclass writes
// the procedures to push on the buttons (the check box too) and on the text
// view.
constexpr u32 DLG_MSG_QUERY_SKIN = 64;
struct DlgMsgSkin {
    FrProc button;
    FrProc textView;
};

// Creation parameter: the message text, or none.
u32 DlgMsgProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The icon sheet of every message box (cells 0 to 2), kept until quit.
void DlgMsgSetIconList(HHandle list);

u32 DlgMsgGetChecked(u32 box);
void DlgMsgSetText(u32 box, const char16_t* text);
void DlgMsgSetButton2Text(u32 box, const char16_t* text);
void DlgMsgSetChecked(u32 box, u32 checked);
void DlgMsgSetCheckText(u32 box, const char16_t* text);
void DlgMsgSetButton4Text(u32 box, const char16_t* text);
void DlgMsgSetButton5Text(u32 box, const char16_t* text);
void DlgMsgSetButton6Text(u32 box, const char16_t* text);
void DlgMsgSetIcon(u32 box, const CtlImgRecord* image);
