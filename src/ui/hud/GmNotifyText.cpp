/*
 * Shows a text notice as an item of a queue frame, its parent: hidden at first, faded in, held,
 * then faded out. GmNotifyItem holds the common course and CNotifyText supplies the text child.
 * Two events must both have come before Start runs: the text is decoded, which sets display, and
 * the parent shows the item. Each handler checks for the other event, so either order works. The
 * end timer then starts the fade-out and tells the parent that the item leaves.
 */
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
    // current starts at 1, so a parent that leaves the query unanswered counts as showing the
    // item. If it is 0, UI_QUEUE_CHILD_SHOWN starts the item later.
    u32 current = 1;
    FrameNotifyParent(frameId, UI_QUEUE_IS_SHOWN, 0, uintptr_t(&current));
    if (current) Start();
}

void GmNotifyItem::Start() {
    FrameKillTimer(frameId, kGmNotifyTimerEnd);
    FrameFade(frameId, 0, 1, 1.0f, 0);
    FrameSetTimer(frameId, kGmNotifyTimerEnd, Hold());
    OnStart();
}

u32 GmNotifyItem::Handle(u32 code, uintptr_t w) {
    switch (code) {
        case UI_QUEUE_CHILD_SHOWN:
            if (display != 0) Start();
            return 1;
        case UI_QUEUE_CHILD_MAY_HIDE:
            if (w) *reinterpret_cast<u32*>(w) = 0;
            // The hold is cut short: without the kill the end timer would fade the item a second
            // time and report UI_QUEUE_LEAVE_VISIBLE.
            FrameKillTimer(frameId, kGmNotifyTimerEnd);
            FrameFade(frameId, 1, 0, 1.0f, 1);
            return 1;
        default: return 0;
    }
}

u32 GmNotifyItem::OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return Handle(info->code, w) ? 0 : FrameDefProc(info, w, l);
}

void GmNotifyItem::Abandon(const char* why) {
    LogPrintA(2, "GmNotify: %s: the notice is dropped", why);
    // Destroyed from a timer because Attach calls this while the frame is still being attached.
    FrameSetTimer(frameId, kGmNotifyTimerAbandon, 0);
}

void GmNotifyItem::Timer(const FrTimerMsg* t) {
    if (!t) return;
    FrameKillTimer(frameId, t->id);
    if (t->id == kGmNotifyTimerAbandon) {
        FrameDestroy(frameId);
    } else if (t->id == kGmNotifyTimerEnd) {
        FrameFade(frameId, 1, 0, 1.0f, 1);
        FrameNotifyParent(frameId, UI_QUEUE_LEAVE_VISIBLE, 0, 0);
    }
}

void GmNotifyItemToFront(u32 frame) {
    if (const u32 top = FrameGetTopLevel(frame))
        if (FrFrame* f = FrFrameFromId(top)) FrTopLevelActivateFrame(f);
}

namespace {

class NotifyText : public GmNotifyItem {
public:
    float Hold() const override { return display; }
};

void Attach(NotifyText* n, const char16_t* text) {
    const u32 frame = n->frameId;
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

// Only the first decoding counts. A reading time of 2 gives a hold of 4, one of 6.5 gives 7.5; the
// result is never 0, which display uses for a text not yet there.
void Arrived(NotifyText* n) {
    const u32 t = FrameGetChild(n->frameId, kGmNotifyTextChild);
    if (!t || n->display != 0) return;
    TArray<char16_t> text;
    text.Reserve(128);
    CtlTextGetText(t, &text);
    text.Add(0);
    // The hold replaces the reading time: at least four seconds.
    n->TextArrived(std::max(4.0f, GmApiReadingTime(text.Ptr()) + 1));
}

class CNotifyText : public NotifyText {
public:
    void OnAttach(uintptr_t w) override { Attach(this, w ? *reinterpret_cast<const char16_t* const*>(w) : nullptr); }
    void OnChildNotify(uintptr_t w) override {
        if (const auto* c = reinterpret_cast<const FrNotifyInfo*>(w);
            c && c->childId == kGmNotifyTextChild && c->code == CTL_TEXT_NOTIFY_DECODED)
            Arrived(this);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrSizeMsg*>(w))
            if (const u32 t = Child(kGmNotifyTextChild)) FrameSetRect(t, {0, 0}, {m->clientWidth, m->clientHeight});
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (const u32 t = Child(kGmNotifyTextChild); t && m) {
            // The lower edge far below 0 leaves room for a text taller than the space offered, so
            // its full height is measured.
            FrRectF rect{0, -10000, m->availableWidth, m->availableHeight};
            FrSizeF size{};
            MarginsGrowSize(t, 0x14, &rect, &size, nullptr);
            FrameAnswerMeasure(w, size);
        }
    }
};

}  // namespace

u32 GmNotifyTextProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CNotifyText>::Proc(info, w, l);
}
