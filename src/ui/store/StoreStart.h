#pragma once
// The browsing pages: the start page (state 8) greets the player with a
// banner chosen from the offer flags and two product columns, one per
// catalogue kind; the showcase (states 9 and 10) shows the product list of a
// kind and one product at a time in two detail panels that take turns,
// sliding and fading when the product changes. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct StoreCart;

// Children of the showcase: the product list (0), the two detail views
// (1, 2) and the flying picture (3).
enum : u32 {
    kStoreShowcaseList = 0,
    kStoreShowcaseFirst = 1,
    kStoreShowcaseSecond = 2,
    kStoreShowcaseFlying = 3,
};
// Children of the start page: the banner (0) and the columns' view (2).
enum : u32 {
    kStoreStartBanner = 0,
    kStoreStartColumns = 2,
};

u32 StoreShowcaseProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 StoreStartPageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 StoreStartColumnProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 StoreColumnHeaderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The banner kind and the product a click on it shows (kStoreNoEntry none),
// by the cart's offer flags and the account's access.
u32 StoreBannerKind(const StoreCart* cart);
u32 StoreBannerProduct(const StoreCart* cart);

// Tests: the showcase's shown entry (-1 none), its visible panel (1 or 2)
// and the reveal target of its product list; a column's tile count.
s32 StoreShowcaseShown(u32 showcase);
u32 StoreShowcaseVisiblePanel(u32 showcase);
float StoreShowcaseRevealTarget(u32 showcase);
u32 StoreStartColumnTiles(u32 column);
