/*
 * Fills a tooltip with three text lines when it attaches, stacks them when sized, and answers
 * measuring with the widest line and the summed heights. The record is read only during attach;
 * afterwards the lines live in children 0 to 2, which both layout and measuring walk in that
 * order.
 */
#include "ui/hud/GmUpkeepInfo.h"

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "base/rtl/EdAssert.h"
#include "client/ChCliApi.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlTip.h"

namespace {

// The colour is passed by address, and the text is handed over as is, so the caller must supply a
// coded string.
void Line(u32 frame, u32 id, const u16* text, u32 colour) {
    const u32 c = FrameCreate(frame, 0x300, id, CtlTextProc, 0, nullptr);
    FrameSetFont(c, 0);
    FrameSetMouseFlags(c, 0, ~0u);
    CtlTextSetColor(c, &colour);
    CtlTextSetText(c, TextChars(text));
}

}  // namespace

namespace {

class CUpkeepInfo : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlTipProc, 0x20); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgMeasure) return false;
        Measure(w);
        return true;
    }
    void OnAttach(uintptr_t w) override {
        // The message holds the address of the creation parameter, which in turn holds the
        // record's address. A null at either level leaves rec null and trips the assertion.
        const auto* rec = reinterpret_cast<const GmUpkeepInfoRecord*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        KV_ASSERTM(rec, "GmUpkeepInfo");
        // The range is checked before the lookup; a skill outside the table shows text 1 instead
        // of a name.
        const ConstSkillRow* row = rec->skill < kConstSkillCount ? ConstSkillGet(rec->skill) : nullptr;
        Line(frameId, 0, row ? TextGet(row->name) : TextGet(1), 0xFFFFFF80);
        const u16* target = nullptr;
        if (AvIsAgentValid(rec->target) && AvGetType(rec->target) == kAvKindChar) target = ChCliGetAgentName(rec->target);
        // A plain name is wrapped into a coded string, the form the other two lines already have.
        if (target && !TextIsCodedString(TextChars(target))) target = TextFormat(8, {TextStr(7, TextChars(target))});
        Line(frameId, 1, target ? target : TextGet(704), 0xFFFFFFFF);
        Line(frameId, 2, TextGet(1114), 0xFFFFFFFF);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) {
            FrRectF r{0, 0, s->clientWidth, s->clientHeight};
            for (u32 id = 0; id < 3; ++id)
                if (const u32 c = Child(id)) MarginsGetContentRect(c, 276, &r, nullptr);
        }
    }
    // The lines' size; the tip below measures its own otherwise.
    void Measure(uintptr_t w) {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m) return;
        FrSizeF out{0, 0};
        for (u32 id = 0; id < 3; ++id)
            if (const u32 c = Child(id)) {
                // Lines of 80x12, 120x12 and 60x12 give 120 by 36.
                const FrSizeF s = FrameMeasure(c, {m->availableWidth, m->availableHeight});
                if (s.w > out.w) out.w = s.w;
                out.h += s.h;
            }
        FrameAnswerMeasure(w, out);
    }
};

}  // namespace

u32 GmUpkeepInfoProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CUpkeepInfo>::Proc(info, w, l);
}
