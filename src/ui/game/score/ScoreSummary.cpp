/*
 * Shows a record of two texts and two team values as two side texts or as one white line. Creation
 * and message 64 both run the record through Checked, SetTexts and Store; an update also compares
 * the new texts with the stored copies in between, to find a side that gets a burst. SetTexts
 * queues a layout, and OnSize and OnMeasure go by the children that exist, so the two forms need
 * no flag.
 */
#include "ui/game/score/ScoreSummary.h"

#include <algorithm>
#include <string>

#include "base/rtl/Log.h"
#include "client/CharMsg.h"
#include "const/ConstColor.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/game/compass/CompassQuestEffect.h"

namespace IScoreSummary {

constexpr u32 kSideFont = 10, kLineFont = 8, kFormat = 8;
constexpr u32 kWhite = 0xFFFFFFFF;

class CScoreSummary final : public UiCtlInstance {
public:
    // Copies of the last texts; empty for a null text.
    std::u16string stored[2];

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    void Drop(u32 id) {
        if (const u32 f = Child(id)) FrameDestroy(f);
    }
    u32 Text(u32 id, u32 style, u32 font) {
        if (const u32 f = Child(id)) return f;
        const u32 f = FrameCreate(frameId, style, id, CtlTextProc, 0, nullptr);
        if (!f) return 0;
        FrameSetFont(f, font);
        CtlTextSetStyleFlags(f, kFormat);
        return f;
    }

    // The server's texts must be coded; one that is not counts as none.
    static CharMsgTwoTexts Checked(const CharMsgTwoTexts& r) {
        // Just the pointers are copied: the sender's record stays as it was, and the result is
        // good only while the sender's texts live. Store makes the lasting copies.
        CharMsgTwoTexts out = r;
        for (const char16_t** t : {&out.text1, &out.text2})
            if (*t && **t && !TextIsCodedString(*t)) {
                LogPrintA(2, "ScoreSummary: a side text that is not coded is left out");
                *t = nullptr;
            }
        return out;
    }

    // Checked lets an empty text through untested, so it is set as a literal here and does not
    // reach the coded setter.
    static void Show(u32 t, const char16_t* text) {
        if (*text)
            CtlTextSetText(t, text);
        else
            CtlTextSetLiteral(t, u"");
    }

    // One nonzero value is enough for the two-sided form: with values 3 and 0, side 1 asks for the
    // colour of team 3 and side 2 stays white. A null text leaves its frame with what it showed
    // before.
    void SetTexts(const CharMsgTwoTexts& r) {
        if (r.value1 || r.value2) {
            Drop(kScoreSummaryLine);
            const u32 teams[2] = {r.value1, r.value2};
            const char16_t* texts[2] = {r.text1, r.text2};
            for (u32 side = 0; side < 2; ++side) {
                const u32 t = Text(kScoreSummarySide1 + side, side ? 0x2A300 : 0x28B00, kSideFont);
                if (!t || !texts[side]) continue;
                u32 colour = kWhite;
                if (teams[side]) ConstColorGetTeamAlt(&colour, teams[side]);
                CtlTextSetColor(t, &colour);
                Show(t, texts[side]);
            }
        } else {
            Drop(kScoreSummarySide1);
            Drop(kScoreSummarySide2);
            const u32 t = Text(kScoreSummaryLine, 0x29300, kLineFont);
            if (t && r.text1) {
                CtlTextSetColor(t, &kWhite);
                Show(t, r.text1);
            }
        }
        FrameQueueLayout(frameId);
    }
    void Store(const CharMsgTwoTexts& r) {
        stored[0] = r.text1 ? r.text1 : u"";
        stored[1] = r.text2 ? r.text2 : u"";
    }

    // The burst 12 units inside the outer end of the side's text.
    void Pulse(u32 side) {
        const u32 text = Child(kScoreSummarySide1 + side);
        if (!text) return;
        FrPointF at{};
        FrSizeF size{};
        FrameGetGeometry(text, &at, &size, nullptr, nullptr);
        Drop(kScoreSummaryBurst1 + side);
        // A text 20 high gives 48, one 30 high gives 60. The value is passed as the address of a
        // local, so it must be read during FrameCreate.
        const float rings = 2.0f * std::max(24.0f, size.h);
        const u32 burst =
            FrameCreate(frameId, 32, kScoreSummaryBurst1 + side, CompassQuestEffectProc, uintptr_t(&rings), nullptr);
        if (!burst) return;
        // With the text at x 100 and 200 wide, side 1 bursts at 112 and side 2 at 288.
        const float x = side ? at.x + size.w - 12.0f : at.x + 12.0f;
        FrameSetRect(burst, {x, at.y + size.h / 2}, {1, 1});
    }

    void OnAttach(uintptr_t w) override {
        // On creation w points at the parameter, which is itself the record's address; in message
        // 64 w is the record's address.
        const auto* r = w ? *reinterpret_cast<const CharMsgTwoTexts* const*>(w) : nullptr;
        if (r) {
            const CharMsgTwoTexts checked = Checked(*r);
            Store(checked);
            SetTexts(checked);
        } else {
            LogPrintA(2, "ScoreSummary: made without a record");
        }
        FrameSetMouseFlags(frameId, 0, ~0u);
    }

    // SetTexts comes first because it makes the side frames that Pulse looks up, Store last
    // because the comparison needs the old copies. A side whose old copy is empty does not burst,
    // so a text that follows a null appears quietly.
    void Update(const CharMsgTwoTexts& r) {
        SetTexts(r);
        if (r.value1 || r.value2) {
            const char16_t* texts[2] = {r.text1, r.text2};
            for (u32 side = 0; side < 2; ++side)
                if (texts[side] && !stored[side].empty() && stored[side] != texts[side]) Pulse(side);
        }
        Store(r);
    }

    FrSizeF Measured(u32 id, FrSizeF available) const {
        const u32 f = Child(id);
        return f ? FrameMeasure(f, available) : FrSizeF{0, 0};
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const FrSizeF all{s->clientWidth, s->clientHeight};
        // A missing child measures 0, so without a line the sides start at 0. Both sides get the
        // taller one's height: 20 and 28 give two boxes of 28. OnMeasure must keep the same sum.
        const float h0 = Measured(kScoreSummarySide1, all).h, h1 = Measured(kScoreSummarySide2, all).h;
        const float h4 = Measured(kScoreSummaryLine, all).h;
        if (const u32 f = Child(kScoreSummaryLine)) FrameSetRect(f, {0, 0}, {all.w, h4});
        const float h = std::max(h0, h1);
        if (const u32 f = Child(kScoreSummarySide1)) FrameSetRect(f, {0, h4}, {all.w / 2, h});
        if (const u32 f = Child(kScoreSummarySide2)) FrameSetRect(f, {all.w / 2, h4}, {all.w / 2, h});
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const FrSizeF all{m->availableWidth, m->availableHeight};
        const float h4 = Measured(kScoreSummaryLine, all).h;
        *m->out = {m->availableWidth,
                   h4 + std::max(Measured(kScoreSummarySide1, all).h, Measured(kScoreSummarySide2, all).h)};
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != SCORE_SUMMARY_MSG_SET) return FrameDefProc(info, w, l);
        if (const auto* r = reinterpret_cast<const CharMsgTwoTexts*>(w))
            Update(Checked(*r));
        else
            LogPrintA(2, "ScoreSummary: an update without its record");
        return 0;
    }
};

}  // namespace IScoreSummary

u32 ScoreSummaryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IScoreSummary::CScoreSummary>::Proc(info, w, l);
}
