#include "ui/hud/GmOverlay.h"

#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "frames/FrApi.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"

namespace {

HHandle& MaterialOf(const FrMsgInfo* info) {
    return *reinterpret_cast<HHandle*>(info->data);
}

}  // namespace

u32 GmOverlayProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, w, l);
            FrameSetMouseFlags(info->frameId, 0, ~0u);
            const auto* colour = w ? *reinterpret_cast<const u8* const*>(w) : nullptr;
            if (!colour) {
                // The world view checks the payload; a bare overlay stays empty.
                LogPrintA(2, "GmOverlay: no colour");
                return r;
            }
            HHandle texture = FrGr().GrTextureCreateColorEx(colour, 0);
            if (!texture) return r;
            const u32 op = 7, value = 18;
            MaterialOf(info) = FrGr().GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 992, 0);
            HandleClose(texture);
            return r;
        }
        case FrMsgDetach:
            if (info->data && MaterialOf(info)) {
                HandleClose(MaterialOf(info));
                MaterialOf(info) = nullptr;
            }
            return FrameDefProc(info, w, l);
        case FrMsgPaint: {
            const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
            const HHandle material = info->data ? MaterialOf(info) : nullptr;
            if (p && material && (p->layers & (1u << kGmOverlayLayer)))
                FrameAddModel(info->frameId, {0, 0, p->clientWidth, p->clientHeight}, material, {1, 1}, {0, 0},
                              kGmOverlayLayer, nullptr);
            return FrameDefProc(info, w, l);
        }
        default: return FrameDefProc(info, w, l);
    }
}
