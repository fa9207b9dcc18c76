#pragma once
// A start-menu entry's 24-unit picture: in each row of the start menu, and as
// a free icon on the screen that opens the entry's window when clicked. A
// free icon can be dragged to another place, or onto the menu button to
// remove it. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Styles of the icon.
enum : u32 {
    GM_STARTMENU_ICON_NO_TIP = 0x200000,
    GM_STARTMENU_ICON_HAND = 0x400000,  // the hand cursor while the mouse is over it
};

// Control message: the menu row's highlight (wparam 1 on, 0 off).
constexpr u32 GM_STARTMENU_ICON_MSG_SELECT = 76;

// Creation value: the entry 0..16.
u32 GmStartMenuEntryIconProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The picture index of an entry (its first image cell is 4 times it).
u32 GmStartMenuIconIndex(u32 entry);
// The cell drawn for the icon's state.
u32 GmStartMenuIconCell(u32 firstCell, u32 highlighted, u32 pressed);
// A drag's cursor: allowed, or refused with the refusal picture.
void GmStartMenuDragCursor(u32 frame, u32 allowed);

// What an icon holds, and how many icons share the image list (tests).
struct GmStartMenuIconView {
    u32 entry, firstCell, selected, dragging;
};
bool GmStartMenuIconGetView(u32 icon, GmStartMenuIconView* out);
u32 GmStartMenuIconListUses();
