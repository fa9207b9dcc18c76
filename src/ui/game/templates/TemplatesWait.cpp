#include "base/rtl/EdAssert.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/game/templates/TemplatesList.h"

namespace {

// A tooltip-looking cover with nothing of its own; the list fades it when
// the store has been read.
class CWait final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        const u32* p = w ? *reinterpret_cast<const u32* const*>(w) : nullptr;
        KV_ASSERTM(p && p[0] <= 1 && p[1] == 0, "TemplatesWait: parameter");
        FramePushHandler(frameId, UiCtlTipProc, 0);
    }
    // Sized by no one below: the cover has no children to place.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t) { return info->code == FrMsgSize; }
};

}  // namespace

u32 TemplatesWaitProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CWait>::Proc(info, w, l);
}
