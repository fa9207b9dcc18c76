#pragma once
// Small pieces every vendor page shares: the reward-point line (the balance,
// or an unlock's price coloured by whether it can be paid), the line of free
// unlocks the account owns, the profession filter button, the text of a
// refused transaction and the cost text of a trainer's offer. Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"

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

// An image-strip button (the profession and the item type buttons): a
// 32 x 32 radio button whose value picks a pair of cells in a strip, the
// second of the pair while pressed, under the checked and hover pictures.
// Each kind binds CStripButton<kind>; the kind holds the class's pictures
// while the class lives.
struct VnStripKind {
    u32 stripFile, stripCount, hoverFile;
    u32 initial;                   // the value of a new button
    u32 blank;                     // a value the base button alone draws
    u32 (*cell)(u32 value);        // the first cell of the value's pair; asserts the value
    const u16* (*tip)(u32 value);  // the value's tooltip
    HHandle images[3];             // strip, checked, hover (frame image lists)
};
enum : u32 {
    VN_STRIP_MSG_GET = 75,  // wparam u32* out
    VN_STRIP_MSG_SET = 76,  // wparam the value
};

class CStripButtonBase : public UiCtlInstance {
public:
    explicit CStripButtonBase(VnStripKind& k) : kind(&k), value(k.initial) {}
    static void OnClassQuery(FrClassQuery* q);
    static void ClassInit(VnStripKind& kind);
    static void ClassExit(VnStripKind& kind);
    void OnAttach(uintptr_t) override;
    void OnEnable(uintptr_t) override;
    void OnMouseHover(uintptr_t) override;
    u32 OnControl(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
    // The button measures, spaces and draws itself alone: the base button's
    // answers would replace its own.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

    VnStripKind* kind;
    u32 value;
};

template <VnStripKind& Kind>
class CStripButton final : public CStripButtonBase {
public:
    CStripButton() : CStripButtonBase(Kind) {}
    static void OnClassInit() { ClassInit(Kind); }
    static void OnClassExit() { ClassExit(Kind); }
};

// VnProfessionButton: the strip button of one profession.
enum : u32 {
    VN_PROF_MSG_GET = VN_STRIP_MSG_GET,  // wparam u32* out
    VN_PROF_MSG_SET = VN_STRIP_MSG_SET,  // wparam the profession 0..11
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
