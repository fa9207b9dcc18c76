#pragma once
// The in-game store: one frame tree that the game frame opens as its child 4
// on the pregame's request. The store frame moves between eleven states with
// their pages, keeps the cart, asks the authentication server to open the
// store and send the catalogue, links or creates the payment account and
// places orders, shows waiting and error dialogs, draws a 3-D backdrop with
// music, and raises 6 to its parent when the visit ends. Game thread only.
//
// Forms that hold passwords, card numbers and addresses live in the store
// frame's record only while a request is made and are wiped right after;
// the store logs event, result and state codes only, never a field.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The creation record, read once at attach.
struct StoreOpenRecord {
    u32 storeArgument;
    u32 offerFlags;
    u32 promotion;
};

// Children of the store frame: the page table's rows 0..20, then these.
enum : u32 {
    kStoreBtnCancel = 0,
    kStoreBtnNext = 1,
    kStoreBtnPrev = 2,
    kStoreBtnShopPrev = 3,
    kStoreCategories = 4,
    kStoreCheckout = 5,
    kStoreCheckoutNext = 6,
    kStoreConfirm = 7,
    kStoreCreateLogin = 8,
    kStoreCreateNew = 9,
    kStoreNewNext = 10,
    kStoreLinkExisting = 11,
    kStoreLoginNext = 12,
    kStoreLogo = 13,
    kStorePhonePayment = 14,
    kStorePromo = 15,
    kStoreNavBar = 16,
    kStoreStartPage = 17,
    kStoreShowcase = 18,
    kStoreTopBar = 19,
    kStoreWarning = 20,
    kStorePageCount = 21,
    kStoreLeaveConfirm = 22,
    kStoreWaitOrder = 23,
    kStoreWaitAccount = 24,
    kStoreNetWait = 25,
    kStoreTimeoutNotice = 26,
    kStoreErrorAccount = 27,
    kStoreErrorCatalogue = 28,
    kStoreErrorOrder = 29,
    kStoreErrorOpen = 30,
    kStorePhoneNotice = 31,
};

// The store's notification to the game frame: it closed.
constexpr u32 kStoreNotifyClosed = 6;

// The local result of a reply the store cannot use (wrong length, a value
// past the store's tables); beside the connection's own 246.
constexpr u32 kStoreResultBadReply = 247;
// The visit's music when no product category chose one.
constexpr u32 kStoreMusicDefault = 0xf1145736;

// Link form (message 65 to LinkExisting): 52 units.
struct StoreLinkForm {
    char16_t account[36];
    char16_t password[16];
};

// New-account form (message 64 to CreateNew, then CreateLogin).
struct StoreNewAccountForm {
    u32 birthYear, birthMonth, birthDay, choice;
    char16_t account[36], password[16], longText[256], shortText[32];
    char16_t firstName[28], lastName[28], street1[32], street2[32], city[28];
    char16_t stateCode[32], otherState[32], country[28], region[28], postalCode[12], phone[20], email[64];
    u32 checkBox;
};

// Order form (message 64 to Checkout).
constexpr u32 kStoreOrderLines = 100;
struct StoreOrderForm {
    u32 lineCount;
    u32 productCodes[kStoreOrderLines];
    u32 quantities[kStoreOrderLines];
    u32 paymentKind;
    char16_t securityCode[6];
    u32 issueNumber, startMonth, startYear;
    char16_t cardholder[64], street[64], city[28], stateCode[3], otherState[28], country[3], region[28];
    char16_t cardNumber[64], postalCode[12], expiry[64], bankA[64], bankB[64], bankC[10];
};

u32 StoreFrameProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// What tests and the pages of later work read of a live store frame.
u32 StoreGetState(u32 store);
s32 StoreGetNextLink(u32 store);
s32 StoreGetBackLink(u32 store);
u32 StoreGetLinkState(u32 store);
// True when the link, new-account and order records hold only zeros.
bool StoreFormsAreZero(u32 store);
// The backdrop's target colour and the model whose weight target is 1.
void StoreGetBackdropTarget(u32 store, float colour[3], u32* model);

// Tests: a page procedure in place of a row's (null restores the row's own).
void StoreSetPageProcForTest(u32 child, FrProc proc);
// Every store request of the frame and its pages asks this first (the wire
// message code): false when a test hook took it and nothing is to be sent.
bool StoreRequestAllowed(u32 message);

// Tests: every store request goes to the hook (its message code) and is not
// sent; null sends again.
void StoreSetRequestHooksForTest(void (*hook)(u32 message));
