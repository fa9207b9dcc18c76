#pragma once
// The album, a dialog with a grid of page slots: page items are dragged into
// their slots and removable pages out of them.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Child ids of the album.
enum : u32 {
    BK_ALBUM_BACKGROUND = 0,
    BK_ALBUM_GRID = 1,
};
// Child ids of an album slot.
enum : u32 {
    BK_ALBUM_SLOT_FRAME = 0,
    BK_ALBUM_SLOT_PICTURE = 3,
};
// Messages of the grid (no parameter: fill it anew) and of a slot (its page).
constexpr u32 BK_ALBUM_GRID_MSG_FILL = 64;
constexpr u32 BK_ALBUM_SLOT_MSG_SET = 64;
constexpr u32 kBkAlbumBackgroundFile = 332773, kBkAlbumSlotFile = 332775;

// Where slot i of a grid of slots of one size goes, in a list of height H;
// and the size the grid of a book's slot count measures.
FrPointF BkAlbumSlotPosition(u32 index, FrSizeF slot, float height);
FrSizeF BkAlbumGridSize(u32 slotCount, FrSizeF slot);

u32 BkAlbumProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkAlbumGridProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 BkAlbumSlotProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
