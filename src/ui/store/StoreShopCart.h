#pragma once
// The store's cart: what the player is about to buy during one visit, the
// purchase rules that say how many more units of an entry the account may
// buy (from the account's access sets and owned counts, the catalogue rows
// and what the cart already holds), and the price tables that every
// catalogue reply fills. Changes are announced with the store broadcasts.
// Also the hover highlight and the picture tile that store pages share.
// Game thread only.

#include <vector>

#include "base/rtl/Types.h"
#include "const/ConstStore.h"
#include "frames/FrTypes.h"

constexpr u32 kStoreEntryCount = 100;
constexpr u32 kStoreNoEntry = 100;
constexpr u32 kStoreCurrencyCount = 4;
constexpr u32 kStoreCartMaxUnits = 128;
// The catalogue reply the store uses: 10768 bytes, at most 78 products.
constexpr u32 kStoreCatalogueBytes = 10768;
constexpr u32 kStoreCatalogueMaxProducts = 78;
constexpr u32 kStoreOrderReplyBytes = 36;

// StoreCartCanAdd's reasons.
enum : u32 {
    kStoreAddOk = 0,
    kStoreAddNotAvailable = 1,
    kStoreAddNeedsCampaign = 2,
    kStoreAddNeedsFirstCampaign = 3,
    kStoreAddNeedsItsCampaign = 4,
    kStoreAddCartFull = 5,
};

struct StoreCartLine {
    const ConstStoreRow* row;
    u32 count;
};

struct StoreCart {
    std::vector<StoreCartLine> lines;
    u32 phoneProduct = 0;
    u32 currency = 0;   // 0..3
    u32 priceMode = 0;  // 0..3
    u32 offerFlags = 0;
    u32 featured = kStoreNoEntry;
    u32 purchased = 0;
};

// Contents. Remove and SetCount need the entry to have a line.
void StoreCartAdd(StoreCart* cart, u32 entry);
void StoreCartRemove(StoreCart* cart, u32 entry);
void StoreCartSetCount(StoreCart* cart, u32 entry, u32 count);
void StoreCartClear(StoreCart* cart);
s32 StoreCartIndexOf(const StoreCart* cart, u32 entry);
u32 StoreCartCountOf(const StoreCart* cart, u32 entry);
u32 StoreCartUnits(const StoreCart* cart);
// At least one line, and every line's count at least 1.
bool StoreCartIsReady(const StoreCart* cart);
void StoreCartSetPhoneProduct(StoreCart* cart, u32 entry);
u32 StoreCartGetPhoneProduct(const StoreCart* cart);
// The reply must be kStoreOrderReplyBytes long.
void StoreCartNotePurchase(StoreCart* cart, const u8* reply);
// True when a catalogue reply may be taken: its length, currency, price
// mode and product count are within the store's limits. why names the
// failing field for the log.
bool StoreCatalogueUsable(const u8* reply, u32 length, const char** why, u32* value);
// The reply must have passed StoreCatalogueUsable.
void StoreCartTakeCatalogue(StoreCart* cart, const u8* reply);
void StoreCartSwapLanguage(StoreCart* cart);

// Rules.
u32 StoreCartHowManyMore(const StoreCart* cart, u32 entry, bool countCart);
u32 StoreCartCanAdd(const StoreCart* cart, u32 entry);
// groups: bits 2, 4, 8, 16; -1 (all bits) for all four.
u32 StoreCartGroupInCart(const StoreCart* cart, u32 groups);
u32 StoreCartHasOffer(const StoreCart* cart, u32 mask);
bool StoreCartIsDiscounted(const StoreCart* cart, u32 entry, bool judge);
float StoreCartListPrice(const StoreCart* cart, float price);
// The shown prices of a cart line (four currencies) and its struck price.
void StoreCartLinePrice(const StoreCart* cart, u32 entry, float prices[4], float* struck);

// Prices and products.
u32 StoreGetProductCode(u32 entry);
u32 StoreLanguage();
void StorePricesOf(u32 entry, float out[4]);
void StoreHalfPricesOf(u32 entry, float out[4]);
bool StoreProductOffered(u32 entry);
bool StoreHasPhonePrice(const StoreCart* cart, u32 entry);
bool StoreProductPhoneOffered(u32 entry);
u32 StorePhoneProductCode(const StoreCart* cart);
void StorePhonePrices2(const StoreCart* cart, float out[4]);
void StorePhonePrices3(const StoreCart* cart, float out[4]);
// Table 1 regular, tables 2 and 3 the payment pages' (1..3).
float StorePriceGet(u32 table, u32 entry, u32 currency);
// Tests: every table zeroed.
void StorePricesResetForTest();
// Tests: the sale switch answers by this (null: closed for every entry, as
// it is in the program). The phone offer stays closed either way.
void StoreSetSaleSwitchForTest(bool (*open)(u32 entry));

// Pushed on a frame: the highlight under the mouse.
u32 StoreHoverHighlightProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// A 128 x 128 picture with a caption; parameter non-zero: text 80522, else 88096.
u32 StorePictureTileProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// ---- The cart view ----
// A cart line (parameter the store entry; style bit 1024 compact): picture,
// name, quantity box, price and remove button. Message 64 answers the entry
// in the word wparam points at; 65 (count) shows a count.
enum : u32 {
    kStoreCartLineGetEntry = 64,
    kStoreCartLineShowCount = 65,
};
u32 StoreCartLineProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The scrolled list of cart lines (style bit 1024 compact: no buttons, no
// notifications). Raises 64 with 1 or 0 (the cart has lines), 65 (button
// 1, checkout) and 66 (button 2, close).
enum : u32 {
    kStoreCartListNotifyFilled = 64,
    kStoreCartListNotifyCheckout = 65,
    kStoreCartListNotifyClose = 66,
};
u32 StoreCartListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The navigation bar of the browsing states: cart button (0), checkout (1),
// leave (2) and the cart list panel (3) that slides up above it. Message 65
// answers the cart button's rectangle (FrRectF*), 66 empties the leave
// button's look, 67 (value) tells the cart button. Raises 64 (checkout) and
// 65 (leave).
enum : u32 {
    kStoreNavBarCartRect = 65,
    kStoreNavBarFold = 66,
    kStoreNavBarCartFilled = 67,
    kStoreNavBarNotifyCheckout = 64,
    kStoreNavBarNotifyLeave = 65,
};
u32 StoreNavBarProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Tests: the NavBar's panel openness target.
float StoreNavBarPanelTarget(u32 navBar);
