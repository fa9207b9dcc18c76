/*
 * Runs a progress bar frame that holds a value, a maximum and an optional label. Control messages
 * and ticks change the value through SetValue, which sends the frame an invalidate message that
 * clears the affected content layers. OnPaint formats a numbered label from the current value and
 * sends the frame the bar-drawing message; its default handler asks for a bar model and then for
 * the label text. These steps travel as messages so that a look pushed onto the frame can answer
 * them first. A caption takes another path: it is sent for decoding and becomes the label in
 * OnText.
 */
#include "engine/controls/CtlProgress.h"

#include <cmath>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlInstance.h"
#include "engine/controls/CtlText.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrText.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"

namespace ICtlProgress {

constexpr u32 kBarLayer = 4, kLabelLayer = 6;
constexpr u32 kBarMask = 1u << kBarLayer, kLabelMask = 1u << kLabelLayer;

struct CtlProgress {
    u32 frameId = 0;
    u32 value = 0;
    u32 maximum = 100;
    // Value units per unit of tick time, negative to count down. 0 means the bar stands still.
    float rate = 0;
    // Tick time not yet spent on whole steps. It is a time, not a fraction of a step, so a new
    // rate has to reset it.
    float carry = 0;
    CtlDecodedText caption;
    // Holds the terminating zero as well, so Count() is the text length plus one, or 0 without a
    // label.
    TArray<char16_t> label{128};

    bool Numbered() const { return FrameTestStyle(frameId, CTL_PROGRESS_PERCENT | CTL_PROGRESS_FRACTION) != 0; }

    // Through message 73, so that a look redraws what it built from the value.
    void Redraw(u32 what) { FrameSendMessage(frameId, CTL_PROGRESS_MSG_INVALIDATE, what | (Numbered() ? 4 : 0), 0); }

    // Stores the value without clamping it to the maximum. An unchanged value sends no message, so
    // nothing is redrawn.
    void SetValue(u32 v) {
        if (v == value) return;
        value = v;
        Redraw(1);
    }

    // A maximum of 0 shows 0% instead of dividing by zero. The percentage is cut, not rounded: 2
    // of 3 shows 66%.
    void FormatLabel() {
        char16_t text[64];
        if (FrameTestStyle(frameId, CTL_PROGRESS_PERCENT)) {
            // In 64 bits: value * 100 overflows 32 once the maximum passes about 42.9 million.
            const u64 percent = maximum ? u64(value) * 100 / maximum : 0;
            StrPrintfW(text, 64, u"%u%%", u32(percent));
        } else {
            StrPrintfW(text, 64, u"%u / %u", value, maximum);
        }
        label.SetCount(0);
        for (u32 i = 0; i <= StrLenW(text); ++i) label.Add(text[i]);
    }

    void DrawBar(const CtlProgressBarDraw* d) {
        // Kept in a local because a handler of the messages below may destroy the frame, and this
        // object with it.
        const u32 frame = frameId;
        const FrRectF& c = d->paint.client;
        const bool vertical = (c.x1 - c.x0) < (c.y1 - c.y0);
        if (d->paint.layers & kBarMask) {
            const float fraction = d->maximum ? float(d->value) / float(d->maximum) : 0.0f;
            // A vertical bar is laid out on its side and turned afterwards, so the fill runs along
            // x in both cases. A 20 by 100 client at the origin becomes {0, -20, 100, 0}; half
            // full leaves {0, -20, 50, 0}, which the turn from (x, y) to (-y, x) puts at x 0 to
            // 20, y 0 to 50.
            const FrRectF r = vertical ? FrRectF{c.y0, -c.x1, c.y1, -c.x0} : c;
            HHandle model = nullptr;
            FrameSendUpdate(frame, 1, 0, {r.x0, r.y0, r.x0 + fraction * (r.x1 - r.x0), r.y1}, kBarLayer,
                            reinterpret_cast<uintptr_t>(&model));
            if (model && vertical) {
                const float row0[4] = {0, -1, 0, 0}, row1[4] = {1, 0, 0, 0}, row2[4] = {0, 0, 1, 0};
                GrTransIdentity(2);
                GrTransMultRows(2, row0, row1, row2);
                GrModelSetTransform(model, 0);
            }
            // Closed before the validity test, so the handle is released even when the frame is
            // gone.
            HandleClose(model);
            if (!FrameIsValid(frame)) return;
        }
        // A bar too low for its text drops the label: with a text height of 20 the client must be
        // at least 17 high. OnMeasure asks for 30, so this happens only when the frame gets less.
        if ((d->paint.layers & kLabelMask) && d->label && !vertical &&
            FrameGetTextHeight(frame) * 0.85f <= c.y1 - c.y0)
            FrameSendRectMessage(frame, CTL_PROGRESS_MSG_DRAW_LABEL, d->label, ~0u, c, 21, 16, 0, nullptr, nullptr);
    }

    // The rate is cleared before the parent is told, so a new rate set from inside the
    // notification is kept.
    void Stop() {
        rate = 0;
        FrameNotifyParent(frameId, CTL_PROGRESS_NOTIFY_STOPPED, 0, 0);
    }

    void OnClassQuery(FrClassQuery* q) { *q->outBase = CtlDefControlProc; }

    void OnAttach(const FrMsgInfo*, uintptr_t) {
        FrameSetMouseFlags(frameId, 0, ~0u);
        FrameRegisterNotify(frameId, FrMsgFontsChanged);
    }

    void OnUpdate(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        // The default bar: the toolkit's colour 1.
        const auto* u = reinterpret_cast<const FrUpdateMsg*>(wparam);
        if (u->a != 1) return;
        HHandle material = FrGr().GrMaterialCreateColor(FrSolidColors[1], 0x3E0, 0);
        FrameAddModel(frameId, u->rect, material, {1, 1}, {0, 0}, u->c, reinterpret_cast<HHandle*>(u->d));
        HandleClose(material);
    }

    void OnPaint(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        if (Numbered()) FormatLabel();
        const CtlProgressBarDraw d{*reinterpret_cast<const FrPaintInfo*>(wparam),
                                   label.Count() > 2 ? label.Ptr() : nullptr, value, maximum};
        FrameSendMessage(frameId, CTL_PROGRESS_MSG_DRAW_BAR, reinterpret_cast<uintptr_t>(&d), 0);
    }

    void OnMeasure(const FrMsgInfo*, FrMeasureMsg* m) {
        *m->out = {m->availableWidth, 1.5f * FrameGetTextHeight(frameId)};
    }

    void Refont() {
        Redraw(1 | 4);
        if (!FrameIsValid(frameId)) return;
        FrameInvalidateLayout(frameId);
    }
    void OnFont(const FrMsgInfo*, uintptr_t, uintptr_t) { Refont(); }

    // Replaces the label with the decoded text, terminator included, and lays the frame out again.
    void OnText(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        const auto* r = reinterpret_cast<const FrTextReadyMsg*>(wparam);
        caption.Append(r->text);
        label.SetCount(0);
        for (u32 i = 0; i <= StrLenW(r->text); ++i) label.Add(r->text[i]);
        Refont();
    }

    void OnFontsChanged(const FrMsgInfo*, uintptr_t, uintptr_t) {
        if (caption.DropDecoded()) CtlRequestDecode(frameId, caption, 0);
    }

    // Turns elapsed time into whole steps and keeps the rest. At a rate of 4, a carry of 0.3 gives
    // 1.2, so one step is taken and 0.05 stays for the next tick.
    void OnTick(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        if (rate == 0) return;
        // A set value or a lowered maximum can leave the value above the maximum; maximum - value
        // below would then wrap.
        if (value > maximum) return Stop();
        carry += reinterpret_cast<const FrTickMsg*>(wparam)->smoothed;
        const double speed = std::fabs(double(rate));
        const double whole = std::floor(double(carry) * speed);
        if (whole < 1) return;
        // Converting a double beyond the u32 range is undefined, so a huge step count is capped
        // first.
        const u32 steps = whole >= 4294967295.0 ? 0xFFFFFFFFu : u32(whole);
        carry -= float(double(steps) / speed);
        // The step is cut to the room left, so the unsigned value cannot wrap: 10 steps from 95 of
        // 100 end at 100.
        if (rate > 0)
            SetValue(value + std::min(steps, maximum - value));
        else
            SetValue(value - std::min(steps, value));
        if (value != 0 && value != maximum) return;
        Stop();
    }

    void OnControl(const FrMsgInfo* info, uintptr_t wparam, uintptr_t out) {
        switch (info->code) {
            case CTL_PROGRESS_MSG_GET_VALUE:
                KV_ASSERTM(out, "CtlProgress: no out word");
                *reinterpret_cast<u32*>(out) = value;
                break;
            case CTL_PROGRESS_MSG_GET_MAX:
                KV_ASSERTM(out, "CtlProgress: no out word");
                *reinterpret_cast<u32*>(out) = maximum;
                break;
            case CTL_PROGRESS_MSG_SET_VALUE: SetValue(u32(wparam)); break;
            // Sending the current rate again keeps the carried time; a different one starts
            // afresh. A rate of 0 halts the bar without notifying the parent.
            case CTL_PROGRESS_MSG_SET_RATE: {
                const auto* r = reinterpret_cast<const float*>(wparam);
                KV_ASSERTM(r, "CtlProgress: no rate");
                if (*r == rate) break;
                rate = *r;
                carry = 0;
                FrameRegisterNotify(frameId, FrMsgTick);
                break;
            }
            case CTL_PROGRESS_MSG_SET_MAX:
                if (u32(wparam) == maximum) break;
                maximum = u32(wparam);
                Redraw(2);
                break;
            // Multiplied in 64 bits and cut: 50 percent of a maximum of 255 stores 127.
            case CTL_PROGRESS_MSG_SET_PERCENT: SetValue(u32(u64(u32(wparam)) * maximum / 100)); break;
            case CTL_PROGRESS_MSG_SET_CAPTION: {
                KV_ASSERTM(!Numbered(), "CtlProgress: a caption on a numbered bar");
                const auto* text = reinterpret_cast<const char16_t*>(wparam);
                if (!text) {
                    caption.Clear();
                    label.SetCount(0);
                    Refont();
                    break;
                }
                if (!caption.Empty() && StrCmpW(caption.text.Ptr(), text) == 0) break;
                caption.SetSource(text);
                CtlRequestDecode(frameId, caption, 0);
                break;
            }
            case CTL_PROGRESS_MSG_DRAW_LABEL: FrameAddTextRecord(frameId, reinterpret_cast<const FrTextDrawMsg*>(wparam)); break;
            case CTL_PROGRESS_MSG_DRAW_BAR: DrawBar(reinterpret_cast<const CtlProgressBarDraw*>(wparam)); break;
            case CTL_PROGRESS_MSG_INVALIDATE:
                if (wparam & 3) FrameClearContentLayer(frameId, kBarMask);
                if (wparam & 4) FrameClearContentLayer(frameId, kLabelMask);
                break;
            default: break;
        }
    }
};

}  // namespace ICtlProgress

// The state word is tested first because the update handler needs the object, which exists only
// while that word is set.
u32 CtlProgressProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    // The default drawings are answered here and go no further.
    if (info->code == FrMsgUpdate && reinterpret_cast<const FrUpdateMsg*>(wparam)->a == 1 && info->data &&
        *info->data) {
        static_cast<ICtlProgress::CtlProgress*>(CtlInstanceObject(info))->OnUpdate(info, wparam, lparam);
        return 0;
    }
    return CtlInstance<ICtlProgress::CtlProgress>::Proc(info, wparam, lparam);
}

u32 CtlProgressGetValue(u32 frame) {
    u32 v = 0;
    FrameSendMessage(frame, CTL_PROGRESS_MSG_GET_VALUE, 0, reinterpret_cast<uintptr_t>(&v));
    return v;
}

u32 CtlProgressGetMax(u32 frame) {
    u32 v = 0;
    FrameSendMessage(frame, CTL_PROGRESS_MSG_GET_MAX, 0, reinterpret_cast<uintptr_t>(&v));
    return v;
}

// The message carries the address of the float, since the handler reads it through wparam; the
// control keeps its own copy.
void CtlProgressSetRate(u32 frame, float rate) {
    FrameSendMessage(frame, CTL_PROGRESS_MSG_SET_RATE, reinterpret_cast<uintptr_t>(&rate), 0);
}
