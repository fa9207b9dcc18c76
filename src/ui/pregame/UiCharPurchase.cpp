/*
 * Picks what a purchase panel should offer and shows it as a picture, two lines of text and a
 * button. When the panel is built, a first-match table turns the account's access bits and id
 * counts into a kind, which sets the opening texts. Until a control message brings the offer
 * flags, the panel leaves its size to its base, places no children and paints no picture. After
 * that the flags take precedence over the kind in texts, layout, size and picture, and the kind is
 * the fallback where they choose nothing. Clicks on the panel and on its button reach the parent
 * as the same notification.
 */
#include "ui/pregame/UiCharPurchase.h"

#include <iterator>

#include "const/ConstStore.h"
#include "gen/content/ContentIds.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "net/gc/GcApi.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"

namespace IUiCharPurchase {

struct Exclusion {
    // The row is dropped once the account counts at least minimum of id. With {91, 2} a count of 1
    // still leaves the row open and a count of 2 closes it.
    u32 id, minimum;
};
struct Row {
    // The result when the row passes all of its tests; several rows may share a kind, which gives
    // that kind alternative conditions.
    u32 kind;
    // a and b ask for at least one of their bits in access1 and access2. c and d close the row
    // only when the account holds all of their bits. Zero turns a test off.
    u64 a, b, c, d;
    // An id the account must count at least once; 0 asks for nothing.
    u32 required;
    // One exclusion that applies is enough to drop the row. Unused entries stay zero, and
    // ChooseKind passes over id 0.
    Exclusion excluded[4];
};

// Order is priority, since the first row that passes wins. With access1 0x5 and access2 0, the
// rows for 31 and 14 close because bits 0x1 and 0x4 are held, and 7 is chosen because 0x2 is
// missing. With access1 0x7 and access2 0x20000 the 17 rows close as well, so 87 is chosen while
// id 91 counts below 2, and then 61 is tried.
constexpr Row kRows[] = {
    {31, 0, 0, 0x1, 0x3F80, 0, {}},
    {14, 0, 0, 0x4, 0, 0, {}},
    {7, 0, 0, 0x2, 0, 0, {}},
    {17, 0x1, 0, 0, 0x20000, 0, {}},
    {17, 0x2, 0, 0, 0x20000, 0, {}},
    {17, 0x4, 0, 0, 0x20000, 0, {}},
    {87, 0x1, 0, 0, 0, 0, {{91, 2}}},
    {87, 0x2, 0, 0, 0, 0, {{91, 2}}},
    {87, 0x4, 0, 0, 0, 0, {{91, 2}}},
    {61, 0x1, 0, 0, 0, 0, {{90, 2}}},
    {61, 0x2, 0, 0, 0, 0, {{90, 2}}},
    {61, 0x4, 0, 0, 0, 0, {{90, 2}}},
    {62, 0x1, 0, 0, 0, 0, {{93, 1}}},
    {62, 0x2, 0, 0, 0, 0, {{93, 1}}},
    {62, 0x4, 0, 0, 0, 0, {{93, 1}}},
    {19, 0x1, 0, 0, 0, 0, {{1, 5}}},
    {19, 0x2, 0, 0, 0, 0, {{1, 5}}},
    {19, 0x4, 0, 0, 0, 0, {{1, 5}}},
    {56, 0x1, 0, 0, 0x200000000ull, 0, {}},
    {56, 0x2, 0, 0, 0x200000000ull, 0, {}},
    {56, 0x4, 0, 0, 0x200000000ull, 0, {}},
    {49, 0x1, 0, 0, 0, 0, {{28, 1}, {15, 1}, {17, 1}, {18, 1}}},
    {49, 0x2, 0, 0, 0, 0, {{28, 1}, {15, 1}, {17, 1}, {18, 1}}},
    {49, 0x4, 0, 0, 0, 0, {{28, 1}, {15, 1}, {17, 1}, {18, 1}}},
    {50, 0x1, 0, 0, 0, 0, {{29, 1}, {15, 1}}},
    {50, 0, 0, 0, 0, 27, {{29, 1}, {15, 1}}},
    {51, 0x2, 0, 0, 0, 0, {{30, 1}, {17, 1}}},
    {51, 0, 0, 0, 0, 27, {{30, 1}, {17, 1}}},
    {52, 0x4, 0, 0, 0, 0, {{31, 1}, {18, 1}}},
    {52, 0, 0, 0, 0, 27, {{31, 1}, {18, 1}}},
    {53, 0, 0x20000, 0, 0, 0, {{32, 1}}},
    {53, 0, 0, 0, 0, 27, {{32, 1}}},
};

// Offer flags in the order the texts, pictures and layout test them.
struct FlagRow {
    // A mask of which one set bit is enough: 0x1C000 matches 0x4000, 0x8000 or 0x10000.
    u32 flag;
    bool needsAccess2Lacking;  // 0x100 counts first only when the second set lacks 0x20000
    u32 headline, second;
};
// The first row that applies supplies both texts, so order decides between flags. Flags 0x180 give
// 92305 while access2 lacks 0x20000; once it holds that bit the first 0x100 row is passed over and
// 0x80 gives 92301. Flag 0x100 alone reaches its second row and gives 92305 either way.
constexpr FlagRow kFlagRows[] = {
    {0x4, false, 78771, 78769},     {0x20, false, 90032, 1},    {0x8, false, 88095, 1},
    {0x40, false, 92292, 1},        {0x40000, false, 97696, 1}, {0x100, true, 92305, 1},
    {0x80, false, 92301, 1},        {0x80000, false, 97847, 1}, {0x100, false, 92305, 1},
    {0x200, false, 93070, 1},       {0x800, false, 94065, 88094}, {0x1000, false, 1, 88094},
    {0x2000, false, 88093, 88094},  {0x1C000, false, 94707, 94706}, {0x20000, false, 96311, 1},
};
// The flags whose picture is a 244 x 256 region.
constexpr u32 kPictureFlags = 0x20 | 0x8 | 0x40 | 0x40000 | 0x100 | 0x80 | 0x80000 | 0x200 | 0x20000;
// The flags with a picture of their own, in the order the paint tests them
// (the two 0x100 rows share one), and their pictures.
constexpr u32 kFlagPictureFlags[] = {0x20, 0x8, 0x40, 0x40000, 0x100, 0x80, 0x80000, 0x200, 0x4000, 0x8000,
                                     0x10000, 0x20000};
// Parallel to kFlagPictureFlags by index, so an entry added or moved in one must be added or moved
// in the other.
constexpr u32 kFlagPictures[] = {ContentIds::UiPurchaseBit5,  ContentIds::UiPurchaseBit3,  ContentIds::UiPurchaseBit6,
                                 ContentIds::UiPurchaseBit18, ContentIds::UiPurchaseBit8,  ContentIds::UiPurchaseBit7,
                                 ContentIds::UiPurchaseBit19, ContentIds::UiPurchaseBit9,  ContentIds::UiPurchaseBit14,
                                 ContentIds::UiPurchaseBit15, ContentIds::UiPurchaseBit16, ContentIds::UiPurchaseBit17};
// Catches a missing entry only; a difference in order between the two lists still compiles.
static_assert(std::size(kFlagPictures) == std::size(kFlagPictureFlags));

// The columns left out at each side of a 256 wide kind picture. The visible width is 256 - 2 *
// crop: 244 for 6, 216 for 20 and 160 for 48.
u32 Crop(u32 kind) {
    if (kind == 68 || kind == 87) return 6;
    if (kind == kUiCharPurchaseNoOffer) return 20;
    return 48;
}

// One picture per kind group; kinds 49 to 53 share one.
u32 KindPicture(u32 kind) {
    struct Group {
        u32 kind, file;
    };
    constexpr Group kGroups[] = {
        {7, ContentIds::UiPurchaseKind7},   {14, ContentIds::UiPurchaseKind14}, {17, ContentIds::UiPurchaseKind17},
        {19, ContentIds::UiPurchaseKind19}, {31, ContentIds::UiPurchaseKind31}, {49, ContentIds::UiPurchaseKind49},
        {56, ContentIds::UiPurchaseKind56}, {61, ContentIds::UiPurchaseKind61}, {62, ContentIds::UiPurchaseKind62},
        {68, ContentIds::UiPurchaseKind68}, {87, ContentIds::UiPurchaseKind87},
    };
    const u32 group = kind >= 49 && kind <= 53 ? 49 : kind;
    for (const Group& g : kGroups)
        if (g.kind == group) return g.file;
    // Kinds without a group, 100 among them, share this picture.
    return ContentIds::UiPurchaseKind100;
}

// Holds the two values that drive the panel: kind, set on attach and sometimes replaced during
// paint, and offerFlags, set by the control message. Size, layout and paint read both, so a change
// to either has to be followed by a new layout and paint.
class CPurchase : public UiCtlInstance {
public:
    // The panel's own size is set after its base has measured.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != FrMsgMeasure) return false;
        UiCtlDispatch(this, info, w, l);
        Measure(reinterpret_cast<FrMeasureMsg*>(w));
        return true;
    }
    s32 kind = kUiCharPurchaseNoOffer;
    // -1 means no flags have arrived, and OnPaint, OnSize and Measure return early on it. Flags of
    // 0 are a real value and give the layout and picture of the kind.
    s32 offerFlags = -1;

    void OnAttach(uintptr_t) override;
    void OnPaint(uintptr_t w) override;
    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (m && m->button == 0) FrameNotifyParent(frameId, kUiCharPurchaseNotifyClicked, 0, 0);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n && n->childId == kUiCharPurchaseButton && n->code == CTL_BTN_NOTIFY_ACTIVATED)
            FrameNotifyParent(frameId, kUiCharPurchaseNotifyClicked, 0, 0);
    }
    void OnSize(uintptr_t w) override;
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l);

    void Measure(FrMeasureMsg* m);

private:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
};

void CPurchase::OnAttach(uintptr_t) {
    // The count goes in as a function, so ids are looked up only for rows whose access tests have
    // already passed.
    UiCharPurchaseAccount account{GcGetAccountAccess(0), GcGetAccountAccess2(0), GcGetAccountIdCount};
    kind = s32(UiCharPurchaseChooseKind(account));
    const u16* headline = nullptr;
    u32 second = 0;
    switch (kind) {
        case 7:
        case 14: headline = TextFormat(81805, {TextCoded(10, TextGet(ConstStoreGet(u32(kind))->name))}); break;
        case 17: headline = TextGet(82399); break;
        case 19: headline = TextGet(82394), second = 82397; break;
        case 31: headline = TextGet(82398); break;
        case 56: headline = TextGet(82392), second = 82395; break;
        case 61: headline = TextGet(87712), second = 82396; break;
        case 62: headline = TextGet(87711), second = 82396; break;
        case 87: headline = TextGet(82397), second = 94065; break;
        default:
            if (kind >= 49 && kind <= 53) headline = TextGet(82393), second = 82396;
            else headline = TextGet(33141);
            break;
    }
    const u32 white = 0xFFFFFFFF;
    const u32 one = FrameCreate(frameId, 0x1300, kUiCharPurchaseHeadline, CtlTextProc, 0, nullptr);
    CtlTextSetText(one, TextChars(headline));
    const u32 two = FrameCreate(frameId, 0x1300, kUiCharPurchaseSecond, CtlTextProc, 0, nullptr);
    // Kinds without a second text leave this child unset here; the offer flags may still fill it
    // later.
    if (second) CtlTextSetText(two, TextChars(TextGet(second)));
    FrameSetFont(one, 9);
    CtlTextSetStyleFlags(one, 8);
    CtlTextSetColor(one, &white);
    // Kind 87 swaps the fonts of the two lines, so the second is the one with font 9, and it keeps
    // its own style and colour.
    if (kind == 87) {
        FrameSetFont(one, 7);
        FrameSetFont(two, 9);
    } else {
        FrameSetFont(two, 7);
        CtlTextSetStyleFlags(two, 8);
        CtlTextSetColor(two, &white);
    }
    const u32 button = FrameCreate(frameId, 0x88100, kUiCharPurchaseButton, UiCtlBtnProc, 0, nullptr);
    FramePushHandler(button, UiCtlBtnProc, UI_BTN_MIN100);
    CtlBtnSetText(button, TextChars(TextGet(60)));
}

void CPurchase::OnPaint(uintptr_t w) {
    const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
    if (!p || !(p->layers & 1) || offerFlags == -1) return;
    // Takes kind by address because flags 0x800, 0x1000 and 0x2000 can replace it; Measure and
    // OnSize then read the new value.
    const UiCharPurchasePicture picture = UiCharPurchaseChoosePicture(u32(offerFlags), &kind);
    char16_t name[16];
    FileIdToName(picture.file, name);
    FrameAddTexture(frameId, p->client, name, picture.texture, picture.origin, picture.size, 7, 0, 7, nullptr);
}

void CPurchase::OnSize(uintptr_t w) {
    const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
    if (!s || offerFlags == -1) return;
    const u32 flags = u32(offerFlags);
    FrRectF r{0, 0, s->clientWidth, s->clientHeight};
    const float h = FrameGetTextHeight(frameId) * 0.5f;
    MarginsInsetRect(0x1 | 0x10, &r, 15);
    u32 placement = 0x103;
    // The order in which the two texts are placed after the button; the branches below may reverse
    // it.
    u32 order[2] = {kUiCharPurchaseSecond, kUiCharPurchaseHeadline};
    if (flags & 0x4) {
        MarginsInsetRect(0x4, &r, 20);
        MarginsInsetRect(0x8, &r, 15);
        MarginsInsetRect(0x1, &r, 110);
        placement = 0x112;
        order[0] = kUiCharPurchaseHeadline, order[1] = kUiCharPurchaseSecond;
    } else if (flags & (0x20 | 0x8 | 0x40 | 0x40000 | 0x80 | 0x80000 | 0x200 | 0x20000) &&
               !(flags & 0x100 && !(flags & (0x20 | 0x8 | 0x40 | 0x40000)))) {
        // Flag 0x100 ranks below 0x20, 0x8, 0x40 and 0x40000 but above the other flags tested
        // here, the same ranking the pictures use. So 0x120 is laid out here, while 0x180 goes to
        // the next branch and gets an inset on 0x1 as well.
        MarginsInsetRect(0x4, &r, 15);
    } else if (flags & 0x100) {
        MarginsInsetRect(0x4 | 0x1, &r, 15);
    } else if (kind == 7 || kind == 14 || kind == 17 || kind == 19 || kind == 31 || kind == 56) {
        placement = 0x112;
    } else if (kind >= 49 && kind <= 53) {
        placement = 0x112;
        order[0] = kUiCharPurchaseHeadline, order[1] = kUiCharPurchaseSecond;
    } else {
        MarginsInsetRect(0x4, &r, 15);
    }
    // The button is placed before the half line of text height is taken off, so that gap affects
    // the two texts and not the button.
    MarginsGetContentRect(Child(kUiCharPurchaseButton), 0x103, &r, nullptr);
    MarginsInsetRect(0x1, &r, h);
    for (u32 id : order) MarginsGetContentRect(Child(id), placement, &r, nullptr);
}

void CPurchase::Measure(FrMeasureMsg* m) {
    if (!m || !m->out || offerFlags == -1) return;
    const u32 flags = u32(offerFlags);
    if (flags & 0x4) {
        m->out->w = 263, m->out->h = 392;
        return;
    }
    m->out->h = 256;
    // Without a picture flag the width follows the crop of the kind, so kind 17 measures 256 - 96
    // = 160.
    m->out->w = flags & kPictureFlags ? 244 : 256 - 2 * float(Crop(u32(kind)));
}

u32 CPurchase::OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code != kUiCharPurchaseSetFlags) return UiCtlDispatch(this, info, w, l);
    offerFlags = s32(w);
    const UiCharPurchaseTexts t = UiCharPurchaseFlagTexts(u32(w), GcGetAccountAccess2(0));
    // A zero headline means no row matched, and the texts from OnAttach stay. The 0x1000 row has
    // headline 1, so it passes this test and does replace them.
    if (t.headline) {
        CtlTextSetText(Child(kUiCharPurchaseHeadline), TextChars(TextGet(t.headline)));
        CtlTextSetText(Child(kUiCharPurchaseSecond), TextChars(TextGet(t.second)));
    }
    // Both calls are needed: the flags change the picture that was painted as well as the insets
    // and the order of the children.
    FrameClearContent(frameId);
    FrameQueueLayout(frameId);
    return 0;
}

u32 Proc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPurchase>::Proc(info, w, l);
}

}  // namespace IUiCharPurchase

using namespace IUiCharPurchase;

UiCharPurchasePicture UiCharPurchaseChoosePicture(u32 flags, s32* kind) {
    if (flags & 0x4) return {ContentIds::UiPurchaseBit2, {512, 512}, {249, 0}, {263, 392}};
    for (u32 i = 0; i < std::size(kFlagPictureFlags); ++i) {
        const u32 f = kFlagPictureFlags[i];
        if (f == 0x4000) {  // the three that pick a kind come before the last four
            if (flags & 0x800) *kind = 87;
            else if (flags & 0x1000) *kind = 68;
            else if (flags & 0x2000) *kind = 61;
            // Leaves the loop for the kind picture, so these three flags outrank 0x4000 and those
            // after it, yet lose to the flags tested before. Flags 0x4800 set kind 87 and draw its
            // picture; flags 0x820 return the 0x20 picture earlier and leave kind untouched.
            if (flags & 0x3800) break;
        }
        if (flags & f) return {kFlagPictures[i], {256, 256}, {6, 0}, {244, 256}};
    }
    // Reads kind after the loop may have changed it, so picture and crop belong to the same kind.
    const float c = float(Crop(u32(*kind)));
    return {KindPicture(u32(*kind)), {256, 256}, {c, 0}, {256 - 2 * c, 256}};
}

u32 UiCharPurchaseChooseKind(const UiCharPurchaseAccount& a) {
    for (const Row& r : kRows) {
        if (r.a && !(a.access1 & r.a)) continue;
        if (r.b && !(a.access2 & r.b)) continue;
        if (r.c && (a.access1 & r.c) == r.c) continue;
        if (r.d && (a.access2 & r.d) == r.d) continue;
        if (r.required && !a.count(r.required)) continue;
        bool skip = false;
        // The range check is what lets the zero filled entries pass: without it id 0 with minimum
        // 0 would meet count >= minimum and close every row.
        for (const Exclusion& e : r.excluded)
            if (e.id >= 1 && e.id <= 133 && a.count(e.id) >= e.minimum) skip = true;
        if (!skip) return r.kind;
    }
    return kUiCharPurchaseNoOffer;
}

UiCharPurchaseTexts UiCharPurchaseFlagTexts(u32 flags, u64 access2) {
    for (const FlagRow& r : kFlagRows) {
        if (!(flags & r.flag)) continue;
        if (r.needsAccess2Lacking && (access2 & 0x20000)) continue;
        return {r.headline, r.second};
    }
    return {0, 0};
}

u32 UiCharPurchaseProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return IUiCharPurchase::Proc(info, w, l);
}
