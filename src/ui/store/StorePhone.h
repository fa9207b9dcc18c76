#pragma once
// Pay by phone (state 6): two tiles offer the two phone payment ways, the
// server tells the details of the chosen way, and a panel slides in that
// says what to call or send and takes the player's phone number. Each panel
// opens the provider's terms, privacy and support pages over https at the
// host of the "PhonePayHost" network setting (no host is built in).
// Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The phone details reply (event 190).
constexpr u32 kStorePhoneReplyBytes = 92;

enum : u32 {
    kStorePhoneTile0 = 0,
    kStorePhoneTile1 = 1,
    kStorePhonePanel0 = 2,
    kStorePhonePanel1 = 3,
    kStorePhoneWait = 4,
    // Panel children.
    kStorePhonePay = 0,
    kStorePhoneNumber = 6,
    kStorePhoneDetails = 9,
    kStorePhoneInstructions = 10,
    kStorePhonePrivacy = 13,
    kStorePhoneSupport = 14,
    kStorePhoneTerms = 15,
};

// A tile raises 7 (its way) when chosen and 6 (out u32*) to ask whether it
// is the chosen one, and takes 64 (StorePriceRecord*) for its price; a
// panel takes 64 to start again and 66 (StorePriceRecord*) for its price,
// and raises 6 with the phone number typed.
enum : u32 {
    kStorePhoneTilePrice = 64,
    kStorePhoneTileNotifyChosen = 7,
    kStorePhoneTileNotifyAskChosen = 6,
    kStorePhonePanelReset = 64,
    kStorePhonePanelPrice = 66,
    kStorePhonePanelNotifyNumber = 6,
};

u32 StorePhonePaymentProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 StorePhoneTileProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 StorePhonePanelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The provider page's address for a table (0 terms, 1 privacy, 2 support),
// group and index; false (nothing to open) for an empty entry or while the
// host setting is empty or not a host name.
bool StorePhoneAddress(u32 table, u32 group, u32 index, char* out, u32 size);
// The URL index of a product (8 for a product with none).
u32 StorePhoneUrlIndex(u32 entry);

// Tests: the chosen way (2 none), a panel's country index, and the
// addresses the panels open (in place of the browser).
u32 StorePhoneChosenWay(u32 page);
u32 StorePhonePanelCountry(u32 panel);
void StorePhoneSetOpenHooksForTest(void (*hook)(const char* address));
