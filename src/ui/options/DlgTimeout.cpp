#include "ui/options/DlgTimeout.h"

#include <cmath>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Str.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrTimer.h"
#include "text/TextApi.h"
#include "ui/controls/UiCtlDlg.h"

namespace IDlgTimeout {

constexpr u32 kCountText = 1416;

struct State {
    char16_t* message;  // the creation parameter's copy, or null
};

State* Get(const FrMsgInfo* info) {
    if (!*info->data) *info->data = reinterpret_cast<uintptr_t>(MemAlloc(sizeof(State), MEM_ZERO, "DlgTimeout", __LINE__));
    return reinterpret_cast<State*>(*info->data);
}

void OnTimer(u32 frame, State* s, const FrTimerMsg* t) {
    const u32 n = t->id;
    const float rounded = std::round(t->elapsed);
    const u32 e = rounded > 0 ? u32(rounded) : 0;
    const u32 step = e < n ? e : n;
    const u16* message = reinterpret_cast<const u16*>(s->message ? s->message : u"");
    const u16* text = s->message ? TextFormat(kCountText, {TextCoded(10, message), TextNum(1, n - step)})
                                 : TextFormat(kCountText, {TextNum(1, n - step)});
    DlgMsgSetText(frame, TextChars(text));
    if (step == n) {
        FrameNotifyParent(frame, DLG_TIMEOUT_NOTIFY_EXPIRED, 0, 0);
        if (FrameIsValid(frame)) FrameDestroy(frame);
        return;
    }
    FrameSetTimer(frame, n - step, 1.0f);
}

}  // namespace IDlgTimeout

using namespace IDlgTimeout;

u32 DlgTimeoutProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery: {
            auto* q = reinterpret_cast<FrClassQuery*>(wparam);
            *q->outBase = UiCtlMsgBoxProc;
            *q->style += 0x5000;
            return 0;
        }
        case FrMsgAttach: {
            State* s = Get(info);
            KV_ASSERTM(s != nullptr, "DlgTimeout: no state");
            const uintptr_t param = wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0;
            if (const auto* text = reinterpret_cast<const char16_t*>(param)) {
                const u32 n = StrLenW(text) + 1;
                s->message = static_cast<char16_t*>(MemAllocCopy(text, n * sizeof(char16_t), 0, "DlgTimeout", __LINE__));
            }
            break;
        }
        case FrMsgDetach: {
            FrameDefProc(info, wparam, lparam);
            if (auto* s = reinterpret_cast<State*>(*info->data)) {
                MemFree(s->message);
                MemFree(s);
            }
            *info->data = 0;
            return 0;
        }
        case FrMsgTimer:
            OnTimer(frame, Get(info), reinterpret_cast<const FrTimerMsg*>(wparam));
            return 0;
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}
