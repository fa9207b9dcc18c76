#pragma once
// The showcase's two kinds of panel: the product detail panel shows one
// store entry with its picture, description, price, why it cannot be bought
// and the buttons to buy it, pay it by phone and open the skill list of a
// skill pack; the product list panel lists the products of a catalogue kind
// as tiles in the store's rank order and drops in from above when the kind
// changes. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the detail panel.
enum : u32 {
    kStoreDetailsAdd = 0,
    kStoreDetailsPhone = 1,
    kStoreDetailsPicture = 2,
    kStoreDetailsReason = 3,
    kStoreDetailsPrice = 4,
    kStoreDetailsSkillButton = 8,
    kStoreDetailsText = 7,
    kStoreDetailsSkills = 9,
};

// Message 64 (entry) shows an entry. Raises 6 to its parent with a
// StoreDetailsAdded record when a product was put into the cart.
enum : u32 {
    kStoreDetailsShow = 64,
    kStoreDetailsNotifyAdded = 6,
};
struct StoreDetailsAdded {
    u32 picture;      // the entry's first product file
    float x, y, w, h;  // the description's place in the panel
};
u32 StoreDetailsPanelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 StoreProductListPanelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The tile rank of a store entry (ascending order in the list).
u32 StoreProductRank(u32 entry);

// Tests: the entry a detail panel shows (-1 none), and a list panel's tiles
// in their order.
s32 StoreDetailsShown(u32 panel);
u32 StoreProductListItems(u32 panel);
