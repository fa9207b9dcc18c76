#pragma once
// The store's shared vocabulary: the navigator's states with their layouts,
// and the store-private broadcast codes by which the pages, the cart and the
// store frame tell each other about changes. A code reaches only the frames
// registered for it (FrameRegisterNotify).

#include "base/rtl/Types.h"

enum : u32 {
    STORE_STATE_CHECKOUT = 0,
    STORE_STATE_CONFIRM = 1,
    STORE_STATE_CREATE_LOGIN = 2,
    STORE_STATE_CREATE_NEW = 3,
    STORE_STATE_LINK = 4,
    STORE_STATE_LINK_LOGIN = 5,
    STORE_STATE_PHONE_PAY = 6,
    STORE_STATE_PROMO = 7,
    STORE_STATE_START = 8,
    STORE_STATE_SHOWCASE_0 = 9,
    STORE_STATE_SHOWCASE_1 = 10,
};
constexpr u32 kStoreStateCount = 11;

// The layout applied after "Store-Base" in each state; null for none.
constexpr const char16_t* kStoreStateLayouts[kStoreStateCount] = {
    u"Store-Checkout", nullptr, u"Store-CreateNew", u"Store-CreateNew", u"Store-Link", u"Store-Link",
    u"Store-PhonePay", nullptr, nullptr, nullptr, nullptr,
};

enum : u32 {
    STORE_MSG_CART_ADDED = 0x20000000,          // store entry
    STORE_MSG_SHOW_KIND = 0x20000001,           // catalogue kind
    STORE_MSG_ORDER_DONE = 0x20000002,          // 1 success, 0 failure
    STORE_MSG_RESET_CART_PANEL = 0x20000003,
    STORE_MSG_GET_CART = 0x20000004,            // out: StoreCart**
    STORE_MSG_FILE_READY = 0x20000006,          // file id
    STORE_MSG_PRODUCT_SHOWN = 0x20000007,       // store entry
    STORE_MSG_PAY_BY_PHONE = 0x20000008,        // store entry
    STORE_MSG_BUSY = 0x20000009,
    STORE_MSG_CART_REMOVED = 0x2000000a,        // store entry, or -1 after clearing
    STORE_MSG_CART_COUNT = 0x2000000b,          // const u32[2] {entry, count}
    STORE_MSG_GOTO_KIND = 0x2000000c,           // catalogue kind
    STORE_MSG_SHOW_PROMO = 0x2000000d,
    STORE_MSG_CART_VARIANT = 0x2000000e,        // const u32[2] {old entry, new entry}
    STORE_MSG_CART_VARIANTS_DONE = 0x2000000f,
    STORE_MSG_LINK_SHOWN = 0x20000010,
};

// Between the store frame and its pages: what the frame sends a page (what
// each carries is the page's own), and what a page, or a form of a page,
// raises to its parent: its action (a press, a result, or whether its form
// is complete: 1 or 0) and its second choice.
constexpr u32 STORE_PAGE_FILL = 64, STORE_PAGE_REFRESH = 65;
constexpr u32 STORE_NOTIFY_ACTION = 6, STORE_NOTIFY_CHOICE = 7;
