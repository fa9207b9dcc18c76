#pragma once
// The start menu's entries: one per game window or world-view action, whether
// each is shown and usable on this map, its name and hotkey, what choosing it
// does, and the free icons the player drags out of the menu onto the screen
// (the world view's children 113 + entry, placed by preference slots). Game
// thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kGmStartMenuEntries = 17;
constexpr u32 kGmStartMenuNone = 17;
constexpr u32 kGmStartMenuChild = 109;      // the world view's child: the menu button
constexpr u32 kGmStartMenuIconFirst = 113;  // world-view child of a free icon: + entry
constexpr u32 kGmStartMenuNoKey = 117;      // key-map index of an unbound hotkey

// Notifications of the menu button (to the world view) and of a free icon.
enum : u32 {
    GM_STARTMENU_NOTIFY_ACTIVATE = 6,  // from a free icon: its entry
    GM_STARTMENU_NOTIFY_REMOVE = 9,    // from a free icon: dropped on the menu button
    GM_STARTMENU_NOTIFY_PLACE = 9,     // from the button: const GmStartMenuPlace*
    GM_STARTMENU_NOTIFY_CHOOSE = 10,   // from the button: the entry
    GM_STARTMENU_NOTIFY_HOVER = 10,    // from an icon to its parent: 1 entered, 0 left
    GM_STARTMENU_NOTIFY_MOVE = 11,     // from a free icon: const FrPointF* in the parent
};

// Drag kinds: a menu row's icon and a free icon; the data is the entry.
constexpr u32 kGmStartMenuDragRow = 9;
constexpr u32 kGmStartMenuDragIcon = 10;

// A row dragged out of the menu: the entry and the drop point in the world view.
struct GmStartMenuPlace {
    uintptr_t entry;
    FrPointF point;
};

const u16* GmStartMenuEntryName(u32 entry);
u32 GmStartMenuEntryShown(u32 entry);
u32 GmStartMenuEntryEnabled(u32 entry);
u32 GmStartMenuEntryAvailable(u32 entry);
// The entry's hotkey action, and the key-map index of the first key bound to
// it (kGmStartMenuNoKey when none) and that key's code.
u32 GmStartMenuEntryHotkey(u32 entry, u32* keyIndex, u32* key);
// The next entry, in entry order, whose hotkey is the action, after skipping
// *count matches (raised by one); kGmStartMenuNone when none is left.
u32 GmStartMenuEntryForAction(u32 action, u32* count);
// The entry's text name (its picture is its icon index).
u32 GmStartMenuEntryTextId(u32 entry);
u32 GmStartMenuIconSlot(u32 entry);
u32 GmStartMenuIconPlaced(u32 entry);
void GmStartMenuIconCreate(u32 entry, u32 view, u32 id);
void GmStartMenuIconDrop(u32 entry, u32 view, u32 id, FrPointF point);
void GmStartMenuIconRemove(u32 entry, u32 view, u32 id);

// The world view's side.
void GmViewStartMenuActivate(u32 view, u32 entry);
void GmViewStartMenuIconsCreate(u32 view);
// A notification from the menu button or from a free icon; 1 when it was one.
u32 GmViewStartMenuIconNotify(u32 view, const FrNotifyInfo* notify);
