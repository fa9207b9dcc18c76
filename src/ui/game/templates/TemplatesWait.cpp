#include "base/rtl/EdAssert.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/game/templates/TemplatesList.h"

// A tooltip-looking cover with nothing of its own; the list fades it when
// the store has been read.
u32 TemplatesWaitProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case FrMsgAttach: {
            const u32* p = w ? *reinterpret_cast<const u32* const*>(w) : nullptr;
            KV_ASSERTM(p && p[0] <= 1 && p[1] == 0, "TemplatesWait: parameter");
            FramePushHandler(info->frameId, UiCtlTipProc, 0);
            return FrameDefProc(info, w, l);
        }
        case FrMsgSize: return 0;
        default: return FrameDefProc(info, w, l);
    }
}
