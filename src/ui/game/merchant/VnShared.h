#pragma once
// Small pieces every vendor page shares: the reward-point line (the balance,
// or an unlock's price coloured by whether it can be paid), the line of free
// unlocks the account owns, the profession filter button, the text of a
// refused transaction and the cost text of a trainer's offer. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "text/TextEncode.h"

#include <initializer_list>

// Text colours of the vendor pages.
constexpr u32 kVnColorNormal = 0xFFF0F0F0;
constexpr u32 kVnColorAmount = 0xFFFFEAB8;
constexpr u32 kVnColorShort = 0xFFFC423B;
constexpr u32 kVnColorSecondary = 0xFFA0A0A0;

// Which free-unlock kind a price may be paid with; 4 shows no price.
constexpr u32 kVnCategoryNone = 4;
// The account feature kind of a category (5 for category 4).
u32 VnUnlockFeatureKind(u32 category);

// VnRewardPoints: style bits, control messages.
enum : u32 {
    VN_POINTS_COLOR = 0x400,    // red when the balance is 0 or the price can't be paid
    VN_POINTS_BALANCE = 0x800,  // shows the balance of counter 11
};
enum : u32 {
    VN_POINTS_MSG_AFFORDABLE = 64,  // wparam u32* out
    VN_POINTS_MSG_AMOUNT = 65,      // wparam the price
    VN_POINTS_MSG_CATEGORY = 66,    // wparam the category
};
constexpr u32 kVnPointsCounter = 11;
u32 VnRewardPointsProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Whether a price of the category can be paid (free or by the balance).
u32 VnRewardPointsAffordable(u32 category, u32 amount);

// VnAccountFeaturesSummary (style 0x400 required): control messages.
constexpr u32 VN_FEATURES_STYLE = 0x400;
enum : u32 {
    VN_FEATURES_MSG_IS_EMPTY = 64,  // wparam u32* out
    VN_FEATURES_MSG_CATEGORY = 65,  // wparam the highlighted category
};
u32 VnAccountFeaturesSummaryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The line's coded text with the category's kind highlighted.
const u16* VnAccountFeaturesLine(u32 highlighted);

// VnProfessionButton: a 32 x 32 radio button of one profession.
enum : u32 {
    VN_PROF_MSG_GET = 75,  // wparam u32* out
    VN_PROF_MSG_SET = 76,  // wparam the profession 0..11
};
constexpr u32 kVnProfessionNone = 11;
u32 VnProfessionButtonProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The icon cell of a profession (pressed: the next cell).
u32 VnProfessionCell(u32 profession);

// The text id of a refused transaction of a vendor kind.
u32 VnTransactionErrorText(u32 kind, u32 code);

// Appends a trainer offer's cost (points of counter 13, then gold); the
// parts that can't be paid are wrapped in the warning markup when asked.
// -> 1 when both can be paid.
constexpr u32 kVnTrainerCounter = 13;
u32 VnCostTextAppend(TextBuffer* buffer, u32 gold, u32 points, u32 warning);

// Places a page's buttons (shown ones only) at the bottom right of a copy of
// the rectangle, right to left, each at least minWidth wide -> the tallest
// one's height, by which the caller moves its bottom edge up.
float VnPlaceButtons(u32 page, std::initializer_list<u32> ids, float minWidth, FrRectF rect);
