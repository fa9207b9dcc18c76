#pragma once
// Store requests: the catalogue, orders, the cart's price and the checkout
// through the authentication server. Each operation is one request whose
// completion event carries its result block. Game thread only.
//
// Kept because the servers speak it: message 0x24 carries a short password
// text (inside RC4 only). The checkout's two private texts travel only inside
// the credential block, encrypted with the credential public key; they are
// wiped as soon as the block is made.

#include "base/rtl/Types.h"

constexpr u32 kGcStoreCatalogueBytes = 10768;
constexpr u32 kGcStorePricedBytes = 36;
constexpr u32 kGcStoreMaxEntries = 128;
constexpr u32 kGcStoreEventResult = 55;
constexpr u32 kGcStoreEventCatalogue = 56;
constexpr u32 kGcStoreEventCheckout = 59;
constexpr u32 kGcStoreEventCart = 60;
constexpr u32 kGcStoreEventRequest = 62;
constexpr u32 kGcStoreEventPhoneQuery = 190;
constexpr u32 kGcStoreEventPhoneOrder = 201;
// The checkout's block could not be made (no credential key, or the joined
// texts are too long): nothing is sent.
constexpr u32 kGcStoreResultNoCredentials = 246;

void GcStoreSendValue(u32 a);
void GcStoreReadCatalogue();
void GcStoreReadCatalogue2();
// texts: 16 texts (64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20, 64 units).
void GcStoreSendOrder(u32 a, u32 b, u32 c, u32 d, u32 e, const char16_t* const texts[16]);
void GcStoreSendText(const char16_t* text, const char16_t* shortText);
// texts: T1 to T14; T6 and T14 are private.
void GcStoreCheckout(u32 count, const u32* first, const u32* second, u32 a1, u32 a2, u32 a3, u32 a4, u32 a5,
                     const char16_t* const texts[14]);
void GcStorePhoneOrder(u32 a, u32 b, u32 c, const char16_t* text);
void GcStorePhoneQuery(u32 a, u32 b);
void GcStorePriceCart(u32 count, const u32* first, const u32* second);
void GcStoreRequest();

// The handler of the store's messages of channel 3.
int GcStoreOnAuthMessage(u32 code, const void* record);
