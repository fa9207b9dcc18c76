#pragma once
// The item icon of the game's windows: a slot background, the item's art
// (an inventory item, a PvP item row or a PvP unlock row), a border, a
// corner marker, a key label and the quantity in digits, with the item's
// tooltip; a placeholder polls while the art is still being downloaded.
// Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Display flags.
enum : u32 {
    GM_ITEMIMAGE_NO_BACKGROUND = 0x0003,
    GM_ITEMIMAGE_CELL3 = 0x0004,
    GM_ITEMIMAGE_DIMMED = 0x0008,
    GM_ITEMIMAGE_QUANTITY = 0x0020,
    GM_ITEMIMAGE_MARKER_A = 0x0040,
    GM_ITEMIMAGE_MARKER_B = 0x0080,
    GM_ITEMIMAGE_TIP_SIDE = 0x0100,
    GM_ITEMIMAGE_FIXED_ICON = 0x0200,
    GM_ITEMIMAGE_NO_TIP = 0x0400,
    GM_ITEMIMAGE_BORDER1 = 0x0800,
    GM_ITEMIMAGE_BACKGROUND2 = 0x1000,
};

enum : u32 { GM_ITEM_KIND_ITEM = 0, GM_ITEM_KIND_PVP = 1, GM_ITEM_KIND_UNLOCK = 2, GM_ITEM_KIND_NONE = 3 };

// Control messages.
enum : u32 {
    GM_ITEMIMAGE_MSG_GET_ITEM = 64,      // u32* out
    GM_ITEMIMAGE_MSG_GET_QUANTITY = 65,  // u32* out
    GM_ITEMIMAGE_MSG_QUANTITY = 66,      // s32 override (-1 none, at most 250)
    GM_ITEMIMAGE_MSG_FLAGS = 67,         // u32 flags
    GM_ITEMIMAGE_MSG_KEY = 68,           // u32 key index (0 none)
    GM_ITEMIMAGE_MSG_ITEM = 69,          // const GmCtlItemImageItem*
    GM_ITEMIMAGE_MSG_SIZE = 70,          // const FrSizeF*
};

// The frame's creation parameter (optional): const GmCtlItemImageCreate*.
struct GmCtlItemImageCreate {
    u32 flags;
    u32 iconParam;
    u32 item;
    u32 kind;
};
struct GmCtlItemImageItem {
    u32 iconParam;
    u32 item;
    u32 kind;
};

u32 GmCtlItemImageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The placeholder child (id 0); creation parameter const GmCtlItemImagePending*.
struct GmCtlItemImagePending {
    u32 item;
    HHandle material;
    u32 kind;
};
u32 GmCtlItemImageDownloadProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The placeholder tells the icon when the art has arrived.
constexpr u32 GM_ITEMIMAGE_NOTIFY_ART_READY = 6;

// The icon's art file of an item (0: none); outComposite is 1 when the file
// went through the composite geometry look-up.
u32 GmCtlItemImageIconFile(u32 item, u32 kind, u32* outComposite);

// What the flags draw: the background cell (-1 none), the border cell, the
// corner marker (0 none, 1 A, 2 B), the icon's alpha, whether the tooltip is
// left alone.
struct GmCtlItemImageLook {
    s32 background;
    u32 border;
    u32 marker;
    u32 alpha;
    bool tipUntouched;
};
GmCtlItemImageLook GmCtlItemImageLookOf(u32 flags);
// The digits drawn for a quantity, left-aligned; returns how many.
u32 GmCtlItemImageDigits(u32 quantity, u32 out[3]);

// What a control shows, for its owner's tests.
struct GmCtlItemImageView {
    u32 item, kind, flags;
    s32 quantityOverride;
    u32 drawnIcon;  // 1 when the last paint drew the icon
    u32 drawnDigits;
    u32 digits[3];
};
bool GmCtlItemImageGetView(u32 frame, GmCtlItemImageView* out);
