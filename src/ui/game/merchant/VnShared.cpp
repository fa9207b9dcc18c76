/*
 * Builds the small controls and texts that the vendor pages share. The price line and the feature
 * summary each keep their state in a control object, write it into one text child and refresh when
 * a message or a registered notification reports a change. Both rely on VnUnlockFeatureKind to
 * turn a price category into an account feature, and a feature with a nonzero count makes the
 * price payable without points. The strip buttons share one base class, and a VnStripKind record
 * supplies their pictures, value check and tooltip. The remaining functions choose error texts,
 * append a cost and lay out buttons, and keep no state.
 */
#include "ui/game/merchant/VnShared.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "client/ChCliValues.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "const/ConstChar.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "frames/FrContent.h"
#include "frames/FrRect.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrText.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiMake.h"
#include "ui/UiAccountFeatureHelpers.h"

namespace {

// The id that stands for a feature without a name: the price line asserts against it, while the
// summary line puts text 3 in its place.
constexpr u32 kNoText = 100267;
constexpr u32 kStripChecked = 152641;

// The balance of a point counter; a negative report counts as none.
u32 Balance(u32 counter) {
    const s32 b = ChCliGetPointBalance(counter);
    return b > 0 ? u32(b) : 0;
}

// Passes the measure request on to the first child, so the control is as large as its text.
// Without a child the out value stays untouched.
u32 MeasureChild0(u32 frame, uintptr_t w) {
    const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
    const u32 child = FrameGetChild(frame, 0);
    if (m && m->out && child) *m->out = FrameMeasure(child, {m->availableWidth, m->availableHeight});
    return 0;
}

class CPoints : public UiCtlInstance {
public:
    // In balance mode this holds the balance of kVnPointsCounter, otherwise the price set by
    // VN_POINTS_MSG_AMOUNT.
    u32 amount = 0;
    u32 category = kVnCategoryNone;

    // Balance mode shows the plain amount. Otherwise a matching account feature replaces the price
    // with one use of that feature by name, and the price in points appears when its count is
    // zero. Categories 0 and 1 take the texts 1074 and 1075, categories 2 and 3 take 1080 and
    // 1081.
    const u16* Text(u32 balanceMode) const {
        if (balanceMode) return TextFormat(1070, {TextNum(1, amount)});
        if (category == kVnCategoryNone) return TextGet(3);
        const bool itemUnlock = category < 2;
        const u32 kind = VnUnlockFeatureKind(category);
        if (UiAccountFeatureCount(kind)) {
            const u32 name = UiAccountFeatureGetName(kind);
            KV_ASSERTM(name != kNoText, "VnShared: a feature without a name");
            return TextFormat(itemUnlock ? 1074 : 1080, {TextNum(1, 1), TextCoded(10, TextGet(name))});
        }
        return TextFormat(itemUnlock ? 1075 : 1081, {TextNum(1, amount)});
    }

    // Always rewrites the text, but leaves the text's colour as it was when colour is 0. OnAttach
    // passes 1 so that a control without VN_POINTS_COLOR still gets kVnColorAmount once; later
    // calls pass the style bit, as that colour can't change without it.
    void Refresh(u32 colour) {
        const u32 text = Child(0);
        if (!text) return;
        const u32 balanceMode = FrameTestStyle(frameId, VN_POINTS_BALANCE);
        CtlTextSetText(text, TextChars(Text(balanceMode)));
        if (!colour) return;
        u32 c = kVnColorAmount;
        // Category 4 counts as not payable, so a price line with the colour style takes
        // kVnColorShort until a category is set.
        if (FrameTestStyle(frameId, VN_POINTS_COLOR) &&
            (balanceMode ? amount == 0 : !VnRewardPointsAffordable(category, amount)))
            c = kVnColorShort;
        CtlTextSetColor(text, &c);
    }

    void OnAttach(uintptr_t) override {
        FrameCreate(frameId, 0x380, 0, CtlTextProc, 0, nullptr);
        // The balance has to be read before the Refresh below, which shows amount.
        if (FrameTestStyle(frameId, VN_POINTS_BALANCE)) amount = Balance(kVnPointsCounter);
        Refresh(1);
        FrameRegisterNotify(frameId, UI_MSG_CHAR_STAT_CHANGED);
    }

    void OnMeasure(uintptr_t w) override { MeasureChild0(frameId, w); }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case VN_POINTS_MSG_AFFORDABLE:
            case VN_POINTS_MSG_AMOUNT:
            case VN_POINTS_MSG_CATEGORY: {
                KV_ASSERTM(!FrameTestStyle(frameId, VN_POINTS_BALANCE), "VnRewardPoints: a price message in balance mode");
                if (info->code == VN_POINTS_MSG_AFFORDABLE) {
                    KV_ASSERTM(w, "VnRewardPoints: no out pointer");
                    *reinterpret_cast<u32*>(w) = VnRewardPointsAffordable(category, amount);
                    return 0;
                }
                // Both setters share the path below; an unchanged value ends it before any text is
                // rebuilt.
                u32& field = info->code == VN_POINTS_MSG_AMOUNT ? amount : category;
                if (field == u32(w)) return 0;
                if (info->code == VN_POINTS_MSG_CATEGORY) VnUnlockFeatureKind(u32(w));  // asserts the range
                field = u32(w);
                Refresh(FrameTestStyle(frameId, VN_POINTS_COLOR));
                return 0;
            }
            case UI_MSG_CHAR_STAT_CHANGED:
                if (u32(w) != kVnPointsCounter) return 0;
                // In price mode amount is the price and must not be overwritten here; a new
                // balance can then change just the colour.
                if (FrameTestStyle(frameId, VN_POINTS_BALANCE)) amount = Balance(kVnPointsCounter);
                Refresh(FrameTestStyle(frameId, VN_POINTS_COLOR));
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CFeatures : public UiCtlInstance {
public:
    u32 highlighted = kVnCategoryNone;

    void Refresh() {
        if (const u32 text = Child(0)) CtlTextMlSetText(text, TextChars(VnAccountFeaturesLine(highlighted)));
    }

    void OnAttach(uintptr_t) override {
        KV_ASSERTM(FrameTestStyle(frameId, VN_FEATURES_STYLE), "VnAccountFeaturesSummary: style 0x400 missing");
        FrameCreate(frameId, 0x300, 0, CtlTextMlProc, 0, nullptr);
        Refresh();
        FrameRegisterNotify(frameId, UI_MSG_ACCT_FEATURE);
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        // The text child fills the whole client area.
        if (const u32 text = Child(0); text && s) FrameSetRect(text, {0, 0}, {s->clientWidth, s->clientHeight});
    }

    void OnMeasure(uintptr_t w) override { MeasureChild0(frameId, w); }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case VN_FEATURES_MSG_IS_EMPTY: {
                KV_ASSERTM(w, "VnAccountFeaturesSummary: no out pointer");
                u32 any = 0;
                // Any nonzero count leaves a bit set, so the answer is 1 only when every kind's
                // count is zero.
                for (u32 kind = 0; kind < kUiAccountFeatureKinds; ++kind) any |= UiAccountFeatureCount(kind);
                *reinterpret_cast<u32*>(w) = any ? 0 : 1;
                return 0;
            }
            case VN_FEATURES_MSG_CATEGORY:
                // Called for its range assert alone, before the value is stored; the returned kind
                // is dropped.
                VnUnlockFeatureKind(u32(w));
                if (highlighted == u32(w)) return 0;
                highlighted = u32(w);
                Refresh();
                return 0;
            case UI_MSG_ACCT_FEATURE: Refresh(); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};


HFrameImageList LoadList(u32 format, u32 blend, u32 flags, FrSizeF texture, u32 file, u32 count) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    return FrameImageListLoad(format, blend, flags, {32, 32}, texture, name, count);
}

}  // namespace

// Categories 0 and 1 prefer a kind of their own (0 and 2) and fall back to the shared kind 1. The
// result follows the account's current counts, so ask again rather than keep it: category 0 gives
// kind 0 while that count is nonzero, and kind 1 once it is used up.
u32 VnUnlockFeatureKind(u32 category) {
    switch (category) {
        case 0: return UiAccountFeatureCount(0) ? 0 : 1;
        case 1: return UiAccountFeatureCount(2) ? 2 : 1;
        case 2: return 3;
        case 3: return 4;
        case 4: return kUiAccountFeatureNone;
        default: KV_ASSERTM(false, "VnShared: unlock category"); return kUiAccountFeatureNone;
    }
}

// A feature with a nonzero count pays any amount, so the balance matters only without one. A price
// of 0 is then payable even with a balance of 0.
u32 VnRewardPointsAffordable(u32 category, u32 amount) {
    if (category == kVnCategoryNone) return 0;
    if (UiAccountFeatureCount(VnUnlockFeatureKind(category))) return 1;
    return Balance(kVnPointsCounter) >= amount ? 1 : 0;
}

u32 VnRewardPointsProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CPoints>::Proc(info, w, l); }

const u16* VnAccountFeaturesLine(u32 highlighted) {
    const u32 wanted = VnUnlockFeatureKind(highlighted);
    const u16* items[kUiAccountFeatureKinds] = {};
    u32 n = 0;
    // Walks the kinds from the highest down, so items[0] holds the highest kind the account has;
    // kinds with a zero count leave no gap.
    for (u32 kind = kUiAccountFeatureKinds; kind-- > 0;) {
        const u32 count = UiAccountFeatureCount(kind);
        if (!count) continue;
        const u32 name = UiAccountFeatureGetName(kind);
        const u16* item = TextFormat(1065, {TextNum(1, count), TextCoded(10, TextGet(name == kNoText ? 3 : name))});
        if (kind == wanted)
            item = TextConcat(TextConcat(TextFormat(8, {TextStr(7, u"<c=@Quest>")}), item),
                              TextFormat(8, {TextStr(7, u"</c>")}));
        items[n++] = item;
    }
    const u16* line = nullptr;
    if (n == 0) line = TextGet(3);
    else if (n == 1) line = items[0];
    else {
        // Joins from the back: the last two items get their own joining text, then each earlier
        // item is put in front. With three items, 1069 joins items 1 and 2, and 1068 then puts
        // item 0 before that result.
        line = TextFormat(n == 2 ? 1067 : 1069, {TextCoded(10, items[n - 2]), TextCoded(11, items[n - 1])});
        for (u32 i = n - 2; n > 2 && i-- > 0;) line = TextFormat(1068, {TextCoded(10, items[i]), TextCoded(11, line)});
    }
    return TextFormat(1066, {TextCoded(10, line)});
}

u32 VnAccountFeaturesSummaryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CFeatures>::Proc(info, w, l);
}

// Gives the first cell of a pair; the pressed picture is the next cell, so the values are even.
// Profession 3 uses cell 10, and 11 while pressed. Profession 11 shares the pair 20 and 21 with
// profession 0.
u32 VnProfessionCell(u32 profession) {
    // Icon strip order of professions 0..11.
    static constexpr u32 kCells[12] = {20, 0, 2, 10, 8, 4, 6, 12, 14, 18, 16, 20};
    KV_ASSERTM(profession <= kVnProfessionNone, "VnProfessionButton: profession");
    return kCells[profession];
}

// Names CtlBtnProc as the base, so the pressed and checked states come from the ordinary button.
void CStripButtonBase::OnClassQuery(FrClassQuery* q) {
    FrameAnswerBase(uintptr_t(q), CtlBtnProc);
}

// Loads one set of pictures for all buttons of the kind. The order strip, checked, hover is the
// one OnAnswer reads.
void CStripButtonBase::ClassInit(VnStripKind& kind) {
    kind.images[0] = LoadList(0, 7, 18, {256, 128}, kind.stripFile, kind.stripCount);
    kind.images[1] = LoadList(17, 7, 18, {32, 32}, kStripChecked, 1);
    kind.images[2] = LoadList(21, 14, 0x100000, {32, 32}, kind.hoverFile, 1);
}

void CStripButtonBase::ClassExit(VnStripKind& kind) {
    for (HHandle& list : kind.images) {
        HandleClose(list);
        list = nullptr;
    }
}

void CStripButtonBase::OnAttach(uintptr_t) {
    FrameSetTooltipPlacement(frameId, 8, 1, {0, 0});
}

void CStripButtonBase::OnEnable(uintptr_t) {
    FrameClearContent(frameId);
}

// The hover picture is chosen while painting, so the drawn content is dropped when the mouse
// enters or leaves.
void CStripButtonBase::OnMouseHover(uintptr_t) {
    FrameClearContent(frameId);
}

u32 CStripButtonBase::OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case VN_STRIP_MSG_GET:
            KV_ASSERTM(w, "VnStripButton: no out pointer");
            *reinterpret_cast<u32*>(w) = value;
            return 0;
        case VN_STRIP_MSG_SET:
            // The check must come before the store, since painting passes the stored value to cell
            // again.
            kind->cell(u32(w));  // asserts the value
            value = u32(w);
            UiSetTipCoded(frameId, kind->tip(value));
            FrameClearContent(frameId);
            return 0;
        default: return FrameDefProc(info, w, l);
    }
}

// True means the message is fully answered here; false leaves it to the base button.
bool CStripButtonBase::OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case FrMsgGetMargins:
            if (auto* m = reinterpret_cast<float*>(l)) m[0] = m[1] = m[2] = m[3] = 0;
            return true;
        case FrMsgMeasure: FrameAnswerMeasure(w, {32, 32}); return true;
        case FrMsgPaint: {
            // A blank value is the base button's to draw.
            const auto* paint = reinterpret_cast<const FrPaintInfo*>(w);
            if (!paint || value == kind->blank) return false;
            const FrRectF r = paint->client;
            const HFrameImageList strip = kind->images[0], checked = kind->images[1], hover = kind->images[2];
            // Each layer bit is handled on its own, as a paint may ask for some layers only. A
            // list that is null is skipped.
            if ((paint->layers & 1) && strip)
                FrameAddImage(frameId, r, strip, kind->cell(value) + (CtlBtnIsPressed(frameId) ? 1 : 0), 0, nullptr);
            if ((paint->layers & 2) && checked && CtlBtnIsChecked(frameId))
                FrameAddImage(frameId, r, checked, 0, 1, nullptr);
            if ((paint->layers & 4) && hover && FrameIsMouseOver(frameId)) FrameAddImage(frameId, r, hover, 0, 2, nullptr);
            return true;
        }
        default: return false;
    }
}

namespace {

const u16* ProfessionTip(u32 profession) {
    return TextGet(profession < kVnProfessionNone ? ConstCharGetProfessionName(profession) : 3);
}

// The blank value ~0u lies outside what VnProfessionCell accepts, so a profession button draws
// from the strip for each valid value, starting with profession 11.
VnStripKind s_professions{152638, 22, 152639, kVnProfessionNone, ~0u, VnProfessionCell, ProfessionTip, {}};

}  // namespace

u32 VnProfessionButtonProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CStripButton<s_professions>>::Proc(info, w, l);
}

// Only code 2 depends on the vendor kind. Codes without a case of their own, such as 0, 4 or 13,
// get the general text 1084.
u32 VnTransactionErrorText(u32 kind, u32 code) {
    switch (code) {
        case 1: return 58771;
        case 2: return kind == 0 ? 58770 : kind == 8 ? 1033 : 1084;
        case 3: return 1083;
        case 5: return 1085;
        case 6: return 1086;
        case 7: return 1088;
        case 8: return 1089;
        case 9: return 1087;
        case 10: return 1055;
        case 11: return 1064;
        case 12: return 1035;
        case 14: return 1034;
        case 15: return 1091;
        case 17: return 1090;
        case 18: return 1092;
        case 19: return 1093;
        default: return 1084;
    }
}

namespace {
// The opening and closing markup hang on the same condition, so they stay paired.
void AppendPart(TextBuffer* buffer, bool payable, u32 warning, const u16* part) {
    const bool warn = !payable && warning;
    if (warn) TextBufferAppendFormat(buffer, 8, {TextStr(7, u"<c=@Warning>")});
    TextBufferConcat(buffer, part);
    if (warn) TextBufferAppendFormat(buffer, 8, {TextStr(7, u"</c>")});
}
}  // namespace

// A zero points cost is left out together with its separator, while gold is appended even when it
// is 0. The result doesn't depend on warning: with enough gold but too few points it is 0 either
// way.
u32 VnCostTextAppend(TextBuffer* buffer, u32 gold, u32 points, u32 warning) {
    KV_ASSERTM(buffer, "VnCostTextAppend: no buffer");
    bool pointsPayable = true;
    if (points) {
        pointsPayable = Balance(kVnTrainerCounter) >= points;
        AppendPart(buffer, pointsPayable, warning, TextFormat(2507, {TextNum(1, points)}));
        TextBufferAppend(buffer, 9);
    }
    const bool goldPayable = ItCliGetGoldCharacter() >= gold;
    AppendPart(buffer, goldPayable, warning, ItCliFormatMoney(gold, 1));
    return pointsPayable && goldPayable ? 1 : 0;
}

// Each call to MarginsGetContentRect takes the button's width off rect, so the first id ends up
// rightmost and the next one to its left. Missing or hidden buttons take no room, and with none
// shown the result is 0.
float VnPlaceButtons(u32 page, std::initializer_list<u32> ids, float minWidth, FrRectF rect) {
    float tallest = 0;
    for (u32 id : ids)
        if (const u32 c = FrameGetChild(page, id); c && FrameIsVisible(c)) {
            MarginsSpec spec{MARGINS_WIDTH_MAX, minWidth, 0, 0, 0, 0, 0};
            MarginsGetContentRect(c, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, &rect, &spec);
            tallest = spec.outHeight > tallest ? spec.outHeight : tallest;
        }
    return tallest;
}
