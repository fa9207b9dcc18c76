#include "ui/game/windows/GmAnnouncement.h"

#include "base/rtl/Log.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "text/TextApi.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/controls/UiCtlDlg.h"

namespace IGmAnnouncement {

// The markup text owns the shown text; the window keeps nothing of it.
class CAnnouncement final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t w) override {
        const auto* text = w ? *reinterpret_cast<const char16_t* const*>(w) : nullptr;
        if (!text) {
            // The world view opens none without a text.
            LogPrintA(2, "GmAnnouncement: no text");
            return;
        }
        // A plain text shows as a literal: the markup control decodes what it gets.
        const char16_t* shown = TextIsCodedString(text) ? text : TextChars(TextFormat(8, {TextStr(7, text)}));
        if (const u32 view = FrameCreate(frameId, 0x8080, kGmAnnouncementView, UiCtlViewProc, 0, nullptr))
            CtlViewCreateContent(view, 0, CtlTextMlProc, uintptr_t(shown));
    }
};

}  // namespace IGmAnnouncement

u32 GmAnnouncementProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IGmAnnouncement::CAnnouncement>::Proc(info, w, l);
}
