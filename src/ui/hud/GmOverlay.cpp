/*
 * Builds one material from the creation colour when the frame attaches and lays it over the whole
 * client rectangle at each paint of its layer. The material is the only state: attach makes it,
 * paint reads it, detach closes it, and while it is null nothing is drawn.
 */
#include "ui/hud/GmOverlay.h"

#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "frames/FrApi.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "ui/UiCtlInstance.h"

namespace {

class COverlay : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        FrameSetMouseFlags(frameId, 0, ~0u);
        // w holds the address of the creation value, which is itself a pointer to the colour
        // bytes, hence the two levels.
        const auto* colour = w ? *reinterpret_cast<const u8* const*>(w) : nullptr;
        if (!colour) {
            // The world view checks the payload; a bare overlay stays empty.
            LogPrintA(2, "GmOverlay: no colour");
            return;
        }
        HHandle texture = FrGr().GrTextureCreateColorEx(colour, 0);
        if (!texture) return;
        const u32 op = 7, value = 18;
        material = FrGr().GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 992, 0);
        // The texture handle is needed only to create the material, so it is closed here whether
        // or not that succeeded.
        HandleClose(texture);
    }
    void OnDetach() override {
        if (material) HandleClose(material);
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (p && material && (p->layers & (1u << kGmOverlayLayer)))
            FrameAddModel(frameId, {0, 0, p->clientWidth, p->clientHeight}, material, {1, 1}, {0, 0}, kGmOverlayLayer,
                          nullptr);
    }

private:
    HHandle material = nullptr;
};

}  // namespace

u32 GmOverlayProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<COverlay>::Proc(info, w, l);
}
