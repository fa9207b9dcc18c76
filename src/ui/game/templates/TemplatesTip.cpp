/*
 * Wraps one template summary in a tooltip and lets that single child decide the tip's size. On
 * attach the two-word parameter, template id then agent id, is unpacked and handed to the summary
 * as two messages. From then on the tip only forwards layout, measuring child 0 and stretching it
 * over its own client area.
 */
#include "base/rtl/EdAssert.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/game/templates/TemplatesList.h"
#include "ui/game/templates/TemplatesSummary.h"

namespace {

// The tooltip of a template entry: the stored template's compact summary,
// checked against the entry's character.
class CTip final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // The parameter is a pointer to a pointer to the words, hence the double dereference; a
        // null at either level or a zero id ends in the assert.
        const u32* p = w ? *reinterpret_cast<const u32* const*>(w) : nullptr;
        KV_ASSERTM(p && p[0], "TemplatesTip: no template");
        const u32 id = p[0], agent = p[1];
        FrameSetMouseFlags(frameId, 0, ~0u);
        FramePushHandler(frameId, UiCtlTipProc, 0);
        // 0xA80 contains TEMPLATES_SUMMARY_COMPACT (0x800) but not TEMPLATES_SUMMARY_CODE_BUTTON
        // (0x400), so no code button is requested.
        if (const u32 s = FrameCreate(frameId, 0xA80, 0, TemplatesSummaryProc, 0, nullptr)) {
            // The agent goes first, so it has been delivered before the summary is told which
            // template to show.
            FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_AGENT, agent, 0);
            FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_STORED, id, 0);
        }
    }
    // The tip is its summary's size and place alone.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const u32 s = Child(0);
        if (info->code == FrMsgMeasure) {
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
            if (m && m->out && s) *m->out = FrameMeasure(s, {m->availableWidth, m->availableHeight});
        } else if (info->code == FrMsgSize) {
            const auto* m = reinterpret_cast<const FrSizeMsg*>(w);
            if (s && m) FrameSetRect(s, {0, 0}, {m->clientWidth, m->clientHeight});
        } else {
            return false;
        }
        return true;
    }
};

}  // namespace

u32 TemplatesTipProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CTip>::Proc(info, w, l);
}
