#pragma once
// The item row every vendor list shows (icon, name, selection highlight; in
// its detail form also the description), which each page derives its own
// row from, and the quantity entry: an edit box with a spinner that keeps
// its value between a step and a maximum. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "ui/UiCtlInstance.h"

// Row styles: the detail form; the row applies its named layout.
enum : u32 { VN_ITEM_DETAIL = 0x400, VN_ITEM_LAYOUT = 0x800 };
// Row children.
enum : u32 { kVnItemIcon = 0, kVnItemSelection = 1, kVnItemDesc = 2, kVnItemName = 3 };
// Row control messages.
enum : u32 {
    VN_ITEM_MSG_UNSELECT = 64,
    VN_ITEM_MSG_SELECT = 65,
    VN_ITEM_MSG_FORGET = 66,       // item 0, not redrawn
    VN_ITEM_MSG_GET_ITEM = 67,     // wparam u32* out
    VN_ITEM_MSG_GET_ITEM_2 = 68,   // wparam u32* out
    VN_ITEM_MSG_SET_ITEM = 69,     // wparam const VnItemCreate*
    VN_ITEM_MSG_SET_SECONDARY = 70,
};
// Row notifications: a press, a double press.
enum : u32 { VN_ITEM_NOTIFY_PRESS = 7, VN_ITEM_NOTIFY_DOUBLE = 8 };
// Icon display flags the row sets.
enum : u32 { VN_ITEM_ICON_PLAIN = 2, VN_ITEM_ICON_MARKED = 0x42, VN_ITEM_ICON_FLAGGED = 0x80 };

// Creation record of a row (and the data of message 69).
struct VnItemCreate {
    u32 item;
};

// The row: a bound class. A derived row overrides VnItemUpdate and
// VnItemSetTooltip; its OnAttach makes its own children, then calls
// VnItemAttach; its OnControl passes what it does not answer to VnItem's.
class VnItem : public UiCtlInstance {
public:
    virtual void VnItemAdjustFlags(u32* flags);
    virtual void VnItemUpdate(u32 itemChanged);
    virtual void VnItemSetTooltip();

    bool Detail() const;
    // Keeps the notices, builds the base children (after a derived row's
    // own), applies the layout of its form (a derived row always, the base
    // row with style 0x800) and sets the creation record's item.
    void VnItemAttach(uintptr_t wparam, const char16_t* layout, const char16_t* detailLayout, bool alwaysLayout);

    void OnAttach(uintptr_t w) override { VnItemAttach(w, u"VnItem", u"VnItem-Detail", false); }
    void OnMouseDown(uintptr_t w) override;
    void OnMouseHover(uintptr_t w) override;
    void OnMsg42(uintptr_t) override;
    u32 OnControl(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

    u32 item = 0;       // 0: none
    u32 secondary = 0;  // the quantity the description shows, 0 none
};

// The base row.
u32 VnItemProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The quantity entry.
struct VnQuantityRecord {
    u32 step = 1;
    u32 maximum = 1;
    u32 value = 1;
};
enum : u32 { kVnQuantityEdit = 0, kVnQuantitySpinner = 1, kVnQuantityLabel = 2 };
enum : u32 {
    VN_QUANTITY_MSG_GET = 64,  // wparam u32* out
    VN_QUANTITY_MSG_STEP = 65,
    VN_QUANTITY_MSG_MAX = 66,
    VN_QUANTITY_MSG_SET = 67,
};
// To the parent: the user changed the value (wparam the value).
constexpr u32 VN_QUANTITY_NOTIFY_CHANGED = 6;
u32 VnQuantityProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The checked value of a request.
u32 VnQuantityCheck(u32 requested, u32 step, u32 maximum);
// The leading decimal digits of a text, saturated at the largest u32.
u32 VnQuantityParse(const char16_t* text);
// Little helper: the entry's value.
u32 VnQuantityGet(u32 entry);
