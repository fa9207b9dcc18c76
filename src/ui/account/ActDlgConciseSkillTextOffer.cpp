/*
 * Offers a choice between short and full skill descriptions, showing a sample skill in both forms.
 * Build creates the texts and buttons, while Measure and Layout share one vertical arrangement and
 * have to be changed together. A click on either button reaches Choose, which stores the
 * preference, turns the pending offer off, tells the parent and then removes the frame. The dialog
 * keeps no state of its own between messages.
 */
#include "ui/account/ActDlgConciseSkillTextOffer.h"

#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/world/GmApi.h"

namespace IActDlgConciseSkillTextOffer {

constexpr u32 kButtonStyle = 0x8300, kTextStyle = 0x300, kClassStyle = 0x30;
constexpr u32 kUseShortText = 81865, kKeepFullText = 81866, kIntroText = 81867, kShortText = 81868,
              kFullText = 81869;
constexpr u32 kButtonClicked = 6;
constexpr float kMinWidth = 400;

// Fills the skill's name and description into the given text as arguments 10 and 11. A missing
// row, name or description is replaced by an empty string, so TextFormat gets no null pointer from
// here.
const u16* Described(u32 text, u32 concise) {
    const ConstSkillRow* row = ConstSkillGet(kActOfferSampleSkill);
    const u16* name = row ? TextGet(row->name) : nullptr;
    const u16* description = GmApiSkillText(kActOfferSampleSkill, concise);
    static const u16 kEmpty[] = {0};
    return TextFormat(text, {TextCoded(10, name ? name : kEmpty), TextCoded(11, description ? description : kEmpty)});
}

// The product's push button: the engine button with the product's look.
void Button(u32 frame, u32 child, u32 text) {
    const u32 b = FrameCreate(frame, kButtonStyle, child, CtlBtnProc, 0, nullptr);
    FramePushHandler(b, UiCtlBtnProc, 0);
    CtlBtnSetText(b, TextChars(TextGet(text)));
}

void Build(u32 frame) {
    Button(frame, ACT_OFFER_USE_SHORT, kUseShortText);
    Button(frame, ACT_OFFER_KEEP_FULL, kKeepFullText);
    const u32 intro = FrameCreate(frame, kTextStyle, ACT_OFFER_INTRO, CtlTextMlProc, 0, nullptr);
    CtlTextMlSetText(intro, TextChars(TextGet(kIntroText)));
    const u32 shortText = FrameCreate(frame, kTextStyle, ACT_OFFER_SHORT_TEXT, CtlTextMlProc, 0, nullptr);
    CtlTextMlSetText(shortText, TextChars(Described(kShortText, 1)));
    const u32 fullText = FrameCreate(frame, kTextStyle, ACT_OFFER_FULL_TEXT, CtlTextMlProc, 0, nullptr);
    CtlTextMlSetText(fullText, TextChars(Described(kFullText, 0)));
}

FrSizeF MeasureChild(u32 frame, u32 child, FrSizeF available) {
    const u32 f = FrameGetChild(frame, child);
    return f ? FrameMeasure(f, available) : FrSizeF{0, 0};
}

void Measure(u32 frame, const FrMeasureMsg* m) {
    const float h = FrameGetTextHeight(frame);
    const FrSizeF use = MeasureChild(frame, ACT_OFFER_USE_SHORT, {0, 0});
    const FrSizeF keep = MeasureChild(frame, ACT_OFFER_KEEP_FULL, {0, 0});
    // The texts are wrapped at the wider button, but at no less than 400. Buttons 120 and 150 wide
    // give a wrap width of 400.
    const float width = std::max({use.w, keep.w, kMinWidth});
    const FrSizeF intro = MeasureChild(frame, ACT_OFFER_INTRO, {width, 0});
    const FrSizeF shortText = MeasureChild(frame, ACT_OFFER_SHORT_TEXT, {width, 0});
    const FrSizeF fullText = MeasureChild(frame, ACT_OFFER_FULL_TEXT, {width, 0});
    // Reports the width really used, which can be below the wrap width: if the widest text
    // measures 380 and the buttons are narrower, the result is 380.
    m->out->w = std::max({use.w, keep.w, shortText.w, fullText.w, intro.w});
    // The six text heights are the sum of the gaps in Layout, 2 + 1 + 2 + 1. A gap changed there
    // has to be changed here, or the children no longer fit the measured height.
    m->out->h = 6 * h + use.h + keep.h + intro.h + shortText.h + fullText.h;
}

// From the top: the introduction, the full form with its button, the short
// form with its button.
void Layout(u32 frame, const FrSizeMsg* s) {
    const float h = FrameGetTextHeight(frame);
    // The free room, passed from child to child; each placement and gap works on what the ones
    // before it left.
    FrRectF r{0, 0, s->clientWidth, s->clientHeight};
    const u32 stack[] = {ACT_OFFER_INTRO, ACT_OFFER_FULL_TEXT, ACT_OFFER_KEEP_FULL, ACT_OFFER_SHORT_TEXT,
                         ACT_OFFER_USE_SHORT};
    // Gap after the child at the same index. A single height ties a description to its button, a
    // double one parts the groups, and nothing follows the last button. At a text height of 16
    // they are 32, 16, 32, 16 and 0.
    const float gaps[] = {2 * h, h, 2 * h, h, 0};
    for (u32 i = 0; i < 5; ++i) {
        const u32 flags = (stack[i] == ACT_OFFER_KEEP_FULL || stack[i] == ACT_OFFER_USE_SHORT) ? 0x112u : 0x130u;
        // A missing child is skipped, but its gap is still taken.
        if (const u32 child = FrameGetChild(frame, stack[i])) MarginsGetContentRect(child, flags, &r, nullptr);
        if (gaps[i] > 0) MarginsInsetRect(MARGINS_TOP, &r, gaps[i]);
    }
}

void Choose(u32 frame, bool concise) {
    // Both preferences are written before the notice, so a parent that reads them in its handler
    // sees the new choice.
    PrSetFlag(kActPrefConciseSkills, concise ? 1 : 0);
    PrSetFlag(kActPrefSkillOffer, 0);
    FrameNotifyParent(frame, concise ? ACT_OFFER_NOTIFY_SHORT : ACT_OFFER_NOTIFY_FULL, 0, 0);
    // The parent may already have destroyed the frame while handling the notice, so the frame is
    // checked before it is destroyed here.
    if (FrameIsValid(frame) && !FrameIsDestroying(frame)) FrameDestroy(frame);
}

// The offer is the base-most entry of its frame: nothing it hears goes further.
class COffer final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { *q->style |= kClassStyle; }
    void OnAttach(uintptr_t) override { Build(frameId); }
    // Creation has no slot: the dialog's panel goes on top once the frame is made.
    // The push moves the frame's handler entries, so the message is passed on
    // here and the binding never reads its own entry again.
    std::optional<u32> OnAnswer(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
        // For anything but creation the empty answer leaves the message to the slots below.
        if (info->code != FrMsgCreate) return std::nullopt;
        FramePushHandler(frameId, UiCtlDlgProc, 0);
        return FrameDefProc(info, wparam, lparam);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // The child id is tested as well as the code, because the texts notify through the same
        // slot.
        if (n->code == kButtonClicked && (n->childId == ACT_OFFER_USE_SHORT || n->childId == ACT_OFFER_KEEP_FULL))
            Choose(frameId, n->childId == ACT_OFFER_USE_SHORT);
    }
    void OnSize(uintptr_t w) override { Layout(frameId, reinterpret_cast<const FrSizeMsg*>(w)); }
    void OnMeasure(uintptr_t w) override { Measure(frameId, reinterpret_cast<FrMeasureMsg*>(w)); }
};

}  // namespace IActDlgConciseSkillTextOffer

using namespace IActDlgConciseSkillTextOffer;

u32 ActDlgConciseSkillTextOfferProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<COffer>::Proc(info, wparam, lparam);
}
