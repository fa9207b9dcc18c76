#include "base/rtl/EdAssert.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/game/templates/TemplatesList.h"
#include "ui/game/templates/TemplatesSummary.h"

// The tooltip of a template entry: the stored template's compact summary,
// checked against the entry's character.
u32 TemplatesTipProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 f = info->frameId;
    switch (info->code) {
        case FrMsgAttach: {
            const u32* p = w ? *reinterpret_cast<const u32* const*>(w) : nullptr;
            KV_ASSERTM(p && p[0], "TemplatesTip: no template");
            const u32 id = p[0], agent = p[1];
            const u32 r = FrameDefProc(info, w, l);
            FrameSetMouseFlags(f, 0, ~0u);
            FramePushHandler(f, UiCtlTipProc, 0);
            if (const u32 s = FrameCreate(f, 0xA80, 0, TemplatesSummaryProc, 0, nullptr)) {
                FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_AGENT, agent, 0);
                FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_STORED, id, 0);
            }
            return r;
        }
        case FrMsgMeasure: {
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
            const u32 s = FrameGetChild(f, 0);
            if (m && m->out && s) *m->out = FrameMeasure(s, {m->availableWidth, m->availableHeight});
            return 0;
        }
        case FrMsgSize: {
            const auto* m = reinterpret_cast<const FrSizeMsg*>(w);
            if (const u32 s = FrameGetChild(f, 0); s && m) FrameSetRect(s, {0, 0}, {m->clientWidth, m->clientHeight});
            return 0;
        }
        default: return FrameDefProc(info, w, l);
    }
}
