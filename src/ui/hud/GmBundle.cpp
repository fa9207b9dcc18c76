/*
 * Shows a text link while the own agent holds a bundle and sends a command when the link is
 * clicked. The link is created disabled and transparent, then Set applies the agent's current
 * value, and from there the held and dropped notifications drive the same method. Set fades the
 * link just when the value changes between zero and non-zero, so repeated notifications do not
 * restart the fade.
 */
#include "ui/hud/GmBundle.h"

#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliValues.h"
#include "client/CliUiMsg.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlTextBtn.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"

namespace IGmBundle {

constexpr u32 kLinkText = 762;
constexpr u32 kLinkStyle = 0x8380;
constexpr float kFadeSeconds = 0.15f;

class CGmBundle final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        FrameSetMouseFlags(f, 0, ~0u);
        if (const u32 link = FrameCreate(f, kLinkStyle, kGmBundleLink, CtlTextBtnProc, uintptr_t(TextGet(kLinkText)),
                                         u"Link")) {
            // Matches shown being 0: if the value at attach is zero too, Set returns early and the
            // link must already be hidden and unclickable.
            FrameEnable(link, 0);
            FrameSetAlpha(link, 0);
        }
        Set(ChCliGetAgentModeValue(ChCliGetOwnAgentId()));
        FrameRegisterNotify(f, UI_MSG_AGENT_BUNDLE_HELD);
        FrameRegisterNotify(f, UI_MSG_AGENT_BUNDLE_DROPPED);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n && n->childId == kGmBundleLink && n->code == CTL_TEXT_BTN_NOTIFY_CLICK) ChCliSendMsg53();
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const u32 link = FrameGetChild(frameId, kGmBundleLink);
        const FrSizeF s = link ? FrameMeasure(link, {0, 0}) : FrSizeF{0, 0};
        *m->out = {m->availableWidth > s.w ? m->availableWidth : s.w, s.h};
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        // Both records start with the agent; a record without one is dropped.
        const auto* r = reinterpret_cast<const u32*>(w);
        // Records of other agents are ignored. The second value, r[1], is read for the held
        // message alone.
        if (!r || r[0] != ChCliGetOwnAgentId()) return 0;
        if (info->code == UI_MSG_AGENT_BUNDLE_HELD) Set(r[1]);
        else if (info->code == UI_MSG_AGENT_BUNDLE_DROPPED) Set(0);
        return 0;
    }

private:
    void Set(u32 value) {
        const bool was = shown != 0;
        shown = value;
        // Going from 5 to 7 updates shown but leaves the link alone; 0 to 5 enables it and fades
        // it in.
        if (was == (value != 0)) return;
        const u32 link = FrameGetChild(frameId, kGmBundleLink);
        if (!link) return;
        FrameEnable(link, value ? 1 : 0);
        if (value) FrameFade(link, 0, 1, kFadeSeconds, 0);
        else FrameFade(link, 1, 0, kFadeSeconds, 0);
    }

    u32 shown = 0;
};

}  // namespace IGmBundle

using namespace IGmBundle;

u32 GmBundleProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmBundle>::Proc(info, w, l);
}
