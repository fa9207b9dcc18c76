#include "ui/DlgNetCancel.h"

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "frames/FrTimer.h"
#include "text/TextApi.h"

namespace {
constexpr u32 kText = 0;
constexpr u32 kCancelLabel = 24;
constexpr u32 kWaitText = 342;
// Created hidden; a single Cancel button that takes the focus; stays open
// after an answer.
constexpr u32 kAddedStyle = 0x40401;
}  // namespace

u32 DlgNetCancelProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case FrMsgClassQuery: {
            auto* q = reinterpret_cast<FrClassQuery*>(w);
            *q->outBase = CtlDefProc;
            *q->style |= kAddedStyle;
            return 0;
        }
        case FrMsgAttach: {
            const u32 f = info->frameId;
            CtlTextSetText(FrameCreate(f, 0, kText, CtlTextProc, 0, nullptr),
                           reinterpret_cast<const char16_t*>(TextGet(kWaitText)));
            CtlBtnSetText(FrameCreate(f, CTL_BTN_ESCAPE | 0x400, kDlgNetCancelButton, CtlBtnProc, 0, nullptr),
                          reinterpret_cast<const char16_t*>(TextGet(kCancelLabel)));
            FrameSetTimer(f, 0, kDlgNetCancelDelay);
            break;
        }
        case FrMsgTimer: {
            const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
            KV_ASSERTM(t && t->id == 0, "DlgNetCancel: unknown timer");
            FrameShow(info->frameId, 1);
            FrameSetFocus(info->frameId);
            break;
        }
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            if (n->childId == kDlgNetCancelButton && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
                FrameNotifyParent(info->frameId, kDlgNetCancelNotify, 0, 0);
                return 1;
            }
            break;
        }
        default: break;
    }
    return FrameDefProc(info, w, l);
}
