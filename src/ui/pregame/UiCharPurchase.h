#pragma once
// The purchase offer panel of character select ("Purchase"): a picture, a
// headline, a second line and a product button advertising what the
// account can still buy. The offer kind comes from a table matched against
// the account's access sets and id counts when the panel is built; the
// offer flags of the server's reply (control message 64) override texts,
// picture and layout. A left press anywhere or the button raises 6.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kUiCharPurchaseSetFlags = 64;  // wparam the offer flags
constexpr u32 kUiCharPurchaseNotifyClicked = 6;
constexpr u32 kUiCharPurchaseNoOffer = 100;

// Children.
enum : u32 {
    kUiCharPurchaseButton = 0,
    kUiCharPurchaseHeadline = 1,
    kUiCharPurchaseSecond = 2,
};

// The account as the offer table reads it.
struct UiCharPurchaseAccount {
    u64 access1, access2;
    u32 (*count)(u32 id);
};
// The offer kind of the first table row the account meets, or 100.
u32 UiCharPurchaseChooseKind(const UiCharPurchaseAccount& account);
// The two texts the offer flags set: {headline, second line}; {0, 0} when
// no flag the table knows is set (the texts stay). Text 1 is the empty text.
struct UiCharPurchaseTexts {
    u32 headline, second;
};
UiCharPurchaseTexts UiCharPurchaseFlagTexts(u32 flags, u64 access2);

// The picture the paint draws: its archive file (a picture of the content
// set), the texture's size and the region of it. Flags 0x800, 0x1000 and
// 0x2000 make the kind 87, 68 or 61 first.
struct UiCharPurchasePicture {
    u32 file;
    FrSizeF texture;
    FrPointF origin;
    FrSizeF size;
};
UiCharPurchasePicture UiCharPurchaseChoosePicture(u32 flags, s32* kind);

u32 UiCharPurchaseProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
