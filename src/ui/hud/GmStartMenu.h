#pragma once
// The start menu: the heads-up button "StartMenuBar" and the popup list it
// opens, one row per shown entry with its icon, name and key, in a fixed
// order with separators. Choosing a row asks the world view to perform the
// entry; dragging a row's icon out asks it to place a free icon. Press on the
// button, drag over the rows and release chooses the row under the release.
// Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kGmStartMenuPopup = 0;          // the button's child
constexpr u32 kGmStartMenuSeparatorFirst = 100;  // the popup's separators: + n
constexpr u32 kGmStartMenuRows = 20;

// Children of a row.
enum : u32 {
    kGmStartMenuRowIcon = 0,
    kGmStartMenuRowHighlight = 1,
    kGmStartMenuRowName = 2,
    kGmStartMenuRowKey = 3,
};

// Control messages of the popup (wparam const FrPointF* in the popup) and of a
// row (wparam 1 highlighted, 0 not).
enum : u32 {
    GM_STARTMENU_POPUP_MSG_CHOOSE = 64,
    GM_STARTMENU_POPUP_MSG_HIGHLIGHT = 65,
    GM_STARTMENU_ROW_MSG_HIGHLIGHT = 64,
};

// Notifications of a row to the popup and of the popup to the button.
enum : u32 {
    GM_STARTMENU_ROW_NOTIFY_DRAGGED = 6,  // const FrPointF* in the popup's parent / in the button's parent
    GM_STARTMENU_ROW_NOTIFY_CHOSEN = 7,   // the row chosen / the entry
};

// The menu's order: an entry per row, kGmStartMenuNone for a separator.
extern const u32 kGmStartMenuOrder[kGmStartMenuRows];

u32 GmStartMenuProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmStartMenuPopupProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmStartMenuItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The button's picture in its content rectangle: the cell's rectangle, and
// whether it is mirrored (anchored at the right edge).
struct GmStartMenuPicture {
    FrRectF rect;
    u32 mirrored;
};
GmStartMenuPicture GmStartMenuPictureRect(FrRectF content, u32 side);
// Where the popup opens on the button (in the button), by whether the
// button's centre lies left of and below its parent's centre.
FrPointF GmStartMenuPopupAt(FrSizeF button, FrSizeF popup, u32 left, u32 lower);
// The popup's highlighted entry (tests).
u32 GmStartMenuPopupHighlighted(u32 popup);
