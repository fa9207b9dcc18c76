#pragma once
// The checkout (state 0) and its confirmation (state 1). The Checkout page
// asks the server to price the cart, offers the payment kinds the server
// allows, collects card or bank details and a billing address, and tells the
// store frame whether an order may be placed; it fills the order form when
// the store frame places the order. Confirm shows the order number and the
// totals. The totals control lists the amounts of a price check or order
// reply. Game thread only.
//
// The order form goes out as GcStoreCheckout's arguments, by field size and
// order:
//
//   count, first list, second list   line count, product codes, quantities
//   A1                               payment kind
//   A2                               issue number
//   A3, A4                           start month, start year
//   A5                               0 (no form field is left)
//   T1 (64), T2 (64), T3 (28)        cardholder name, street, city
//   T4 (4), T5 (4)                   state code, country code
//   T6 (32, private)                 card number
//   T7 (12)                          postal code
//   T8 (8)                           expiry ("%02d/%s")
//   T9 (32)                          other state or province
//   T10 (28)                         region
//   T11, T12, T13 (64, 64, 10)       bank fields A, B, C
//   T14 (6, private)                 security code
//
// The connection enciphers T6 and T14 into the credential block and sends
// only the card number's last four characters in the clear.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The price check reply (event 60) and its fields.
constexpr u32 kStorePriceReplyBytes = 168;
constexpr u32 kStorePriceReplyCurrency = 8;
constexpr u32 kStorePriceReplyKindCount = 36;
constexpr u32 kStorePriceReplyKinds = 40;
constexpr u32 kStorePriceReplyValues = 104;
constexpr u32 kStorePaymentKindsMax = 13;
constexpr u32 kStoreResultBusy = 34;
// Result of the reply the price check could not use (as the store frame's).
constexpr u32 kStorePriceCheckError = 6;

// Readiness bits of the Checkout page.
enum : u32 {
    kStoreReadyBilling = 1,
    kStoreReadyPayment = 2,
    kStoreReadyPriced = 4,
    kStoreReadyLines = 8,
    kStoreReadyAll = 15,
};

// Children of the Checkout page.
enum : u32 {
    kStoreCheckoutItems = 0,
    kStoreCheckoutPayment = 1,
    kStoreCheckoutBilling = 2,
    kStoreCheckoutTotals = 3,
};

// Children of the payment panel.
enum : u32 {
    kStorePayName = 0,
    kStorePayCard = 1,
    kStorePayCode = 2,
    kStorePayBankA = 3,
    kStorePayBankB = 4,
    kStorePayBankC = 5,
    kStorePayIssue = 6,
    kStorePayValue = 9,
    kStorePayExpiryMonth = 11,
    kStorePayExpiryYear = 12,
    kStorePayStartMonth = 13,
    kStorePayStartYear = 14,
    kStorePayWaiver = 15,
    kStorePayKinds = 18,
};

// Children of the billing panel.
enum : u32 {
    kStoreBillLine1 = 0,
    kStoreBillLine2 = 1,
    kStoreBillCity = 2,
    kStoreBillOtherState = 3,
    kStoreBillRegion = 4,
    kStoreBillPostal = 5,
    kStoreBillStateLabel = 8,
    kStoreBillCountry = 9,
    kStoreBillState = 10,
};

u32 StoreCheckoutProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 StoreConfirmProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 StorePaymentPanelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 StoreBillingPanelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Message 64 with a reply (event 60 or 59): fills the rows.
u32 StoreTotalsProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The order of the country and state lists: the codes "__", "CA", "FR", "DE",
// "IT", "ES", "GB", "US" first in that order, then by name without regard to
// the case of ASCII letters. Non-zero when a goes after b.
u32 StoreCountryOrder(const char16_t* nameA, const char16_t* codeA, const char16_t* nameB, const char16_t* codeB);

// The country and state drop lists of the billing panel and the new-account
// page: the value of a country entry is its table index + 1 (0 the
// placeholder "__"), of a state entry its table index.
void StoreFillCountryList(u32 list);
void StoreFillStateList(u32 list);
// The code of the list's selection ("__" when none).
const char16_t* StoreCountryListCode(u32 list);
const char16_t* StoreStateListCode(u32 list);
// Selects the entry of the code; false when the list has none.
bool StoreCountryListSelect(u32 list, const char16_t* code);
bool StoreStateListSelect(u32 list, const char16_t* code);

// Tests: the Checkout page's readiness bits.
u32 StoreCheckoutReadiness(u32 page);
