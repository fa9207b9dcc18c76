#include "ui/hud/GmNotifyText.h"

#include <algorithm>

#include "base/rtl/Array.h"
#include "base/rtl/Log.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "ui/UiFrameQueue.h"
#include "ui/hud/GmLabel.h"
#include "ui/world/GmApi.h"

void GmNotifyItem::TextArrived(float seconds) {
    if (display != 0) return;
    display = seconds;
    u32 current = 1;
    FrameNotifyParent(frame, UI_QUEUE_IS_SHOWN, 0, uintptr_t(&current));
    if (current) Start();
}

void GmNotifyItem::Start() {
    FrameKillTimer(frame, kGmNotifyTimerEnd);
    FrameFade(frame, 0, 1, 1.0f, 0);
    FrameSetTimer(frame, kGmNotifyTimerEnd, Hold());
    OnStart();
}

u32 GmNotifyItem::Handle(u32 code, uintptr_t w) {
    switch (code) {
        case UI_QUEUE_CHILD_SHOWN:
            if (display != 0) Start();
            return 1;
        case UI_QUEUE_CHILD_MAY_HIDE:
            if (w) *reinterpret_cast<u32*>(w) = 0;
            FrameKillTimer(frame, kGmNotifyTimerEnd);
            FrameFade(frame, 1, 0, 1.0f, 1);
            return 1;
        default: return 0;
    }
}

void GmNotifyItem::Abandon(const char* why) {
    LogPrintA(2, "GmNotify: %s: the notice is dropped", why);
    FrameSetTimer(frame, kGmNotifyTimerAbandon, 0);
}

void GmNotifyItem::Timer(const FrTimerMsg* t) {
    if (!t) return;
    FrameKillTimer(frame, t->id);
    if (t->id == kGmNotifyTimerAbandon) {
        FrameDestroy(frame);
    } else if (t->id == kGmNotifyTimerEnd) {
        FrameFade(frame, 1, 0, 1.0f, 1);
        FrameNotifyParent(frame, UI_QUEUE_LEAVE_VISIBLE, 0, 0);
    }
}

void GmNotifyItemToFront(u32 frame) {
    if (const u32 top = FrameGetTopLevel(frame))
        if (FrFrame* f = FrFrameFromId(top)) FrTopLevelActivateFrame(f);
}

namespace {

class NotifyText : public GmNotifyItem {
public:
    using GmNotifyItem::GmNotifyItem;
    float Hold() const override { return display; }
};

NotifyText* Of(const FrMsgInfo* info) {
    // Class messages come without a data word.
    return info->data ? reinterpret_cast<NotifyText*>(*info->data) : nullptr;
}

void Attach(NotifyText* n, const char16_t* text) {
    const u32 frame = n->frame;
    FrameSetMouseFlags(frame, 0, ~0u);
    FrameSetAlpha(frame, 0);
    if (!GmLabelCoded(text)) return n->Abandon("a notice text without a text to show");
    const u32 t = FrameCreate(frame, 0x9300, kGmNotifyTextChild, CtlTextProc, uintptr_t(text), nullptr);
    if (!t) return;
    FrameSetFont(t, 8);
    CtlTextSetStyleFlags(t, 8);
    const u32 colour = 0xFFF0F0F0u;
    CtlTextSetColor(t, &colour);
}

void Arrived(NotifyText* n) {
    const u32 t = FrameGetChild(n->frame, kGmNotifyTextChild);
    if (!t || n->display != 0) return;
    TArray<char16_t> text;
    text.Reserve(128);
    CtlTextGetText(t, &text);
    text.Add(0);
    // The hold replaces the reading time: at least four seconds.
    n->TextArrived(std::max(4.0f, GmApiReadingTime(text.Ptr()) + 1));
}

}  // namespace

u32 GmNotifyTextProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    const u32 frame = info->frameId;
    NotifyText* n = Of(info);
    switch (info->code) {
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, w, l);
            n = new NotifyText(frame);
            *info->data = reinterpret_cast<uintptr_t>(n);
            Attach(n, w ? *reinterpret_cast<const char16_t* const*>(w) : nullptr);
            return r;
        }
        case FrMsgDetach:
            delete n;
            *info->data = 0;
            return FrameDefProc(info, w, l);
        case FrMsgChildNotify:
            if (const auto* c = reinterpret_cast<const FrNotifyInfo*>(w);
                n && c && c->childId == kGmNotifyTextChild && c->code == CTL_TEXT_NOTIFY_DECODED)
                Arrived(n);
            return 0;
        case FrMsgSize:
            if (const auto* m = reinterpret_cast<const FrSizeMsg*>(w))
                if (const u32 t = FrameGetChild(frame, kGmNotifyTextChild))
                    FrameSetRect(t, {0, 0}, {m->clientWidth, m->clientHeight});
            return FrameDefProc(info, w, l);
        case FrMsgMeasure: {
            const u32 r = FrameDefProc(info, w, l);
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
            if (const u32 t = FrameGetChild(frame, kGmNotifyTextChild); t && m && m->out) {
                FrRectF rect{0, -10000, m->availableWidth, m->availableHeight};
                FrSizeF size{};
                MarginsGrowSize(t, 0x14, &rect, &size, nullptr);
                *m->out = size;
            }
            return r;
        }
        case FrMsgTimer:
            if (n) n->Timer(reinterpret_cast<const FrTimerMsg*>(w));
            return 0;
        default:
            if (n && n->Handle(info->code, w)) return 0;
            return FrameDefProc(info, w, l);
    }
}
