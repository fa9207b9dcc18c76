#include "ui/pregame/UiPregameStandIn.h"

#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "ui/UiPregame.h"

u32 UiChSelectStandInProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case FrMsgClassQuery: *reinterpret_cast<FrClassQuery*>(w)->outBase = CtlDefProc; return 0;
        case FrMsgAttach: {
            const u32 line = FrameCreate(info->frameId, 0, 0, CtlTextProc, 0, nullptr);
            static constexpr u32 kWhite = 0xFFFFFFFF;
            CtlTextSetColor(line, &kWhite);
            CtlTextSetLiteral(line, u"Character select");
            break;
        }
        case FrMsgSize:
            if (const auto* size = reinterpret_cast<const FrSizeMsg*>(w))
                if (const u32 line = FrameGetChild(info->frameId, 0))
                    FrameSetRect(line, {size->clientWidth * 0.1f, size->clientHeight * 0.1f},
                                 {size->clientWidth * 0.8f, size->clientHeight * 0.1f});
            break;
        case kUiChSelectGetSelected:
            if (l) *reinterpret_cast<s32*>(l) = -1;
            return u32(-1);
        default: break;
    }
    return FrameDefProc(info, w, l);
}

u32 DnStatProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return FrameDefProc(info, w, l);
}
