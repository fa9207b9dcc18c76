/*
 * Holds the slider's place as a fraction from 0 to 1 and derives the integer from it by rounding.
 * Presses, drags, keys and timer steps become a new fraction for SetFraction, which moves the
 * thumb and notifies the parent when the integer differs. OnPaint asks for the metrics and has the
 * thumb model built; hit tests and drags rely on the sizes it stores. Calls out to a look or the
 * parent may end the frame, hence the FrameIsValid tests after them. The free functions at the end
 * wrap the control messages.
 */
#include "engine/controls/CtlSlider.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlInstance.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrKey.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrTimer.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"

namespace ICtlSlider {

// Track and thumb have a layer each, so the thumb can be cleared and rebuilt while the track
// stays.
constexpr u32 kTrackLayer = 4, kThumbLayer = 5;
constexpr u32 kThumbMask = 1u << kThumbLayer, kTrackMask = 1u << kTrackLayer;
constexpr u32 FLAG_DRAGGING = 1;
constexpr float kWalkDelay = 0.25f;

struct CtlSlider {
    u32 flags = 0;
    // Pointer minus thumb centre at the press. Taking it off during a drag keeps the thumb from
    // jumping: centre 50, press at 53, pointer at 63 puts the centre at 60.
    float grab = 0;
    u32 frameId = 0;
    s32 minimum = 0, maximum = 0;
    // Stays within 0 to 1 through the clamp in SetFraction, and may lie between two values during
    // a drag.
    float fraction = 0;
    float target = 0;
    float thumbW = 0, thumbH = 0;
    // Client size less thumb size, written by OnPaint. Before the first thumb paint it is 0 and
    // FractionOf gives 0.
    float travelX = 0, travelY = 0;
    // Owned here: OnPaint closes the old model before asking for a new one, the destructor closes
    // the last.
    HHandle thumb = nullptr;

    ~CtlSlider() { HandleClose(thumb); }

    bool Vertical() const { return FrameTestStyle(frameId, CTL_SLIDER_VERTICAL) != 0; }
    // In 64 bits, so that a range across the whole of s32 does not overflow.
    s64 Range() const { return s64(maximum) - minimum; }
    // A slider of one value keeps its thumb at the start and takes no input.
    bool Fixed() const { return Range() <= 0; }
    double RangeStep() const { return Fixed() ? 0 : 1.0 / double(Range()); }
    // Rounds to the nearest value, adding the minimum in 64 bits: in -10 to 10, 0.26 gives 5.2,
    // then 5, then -5.
    s32 ValueOf(double f) const {
        if (Fixed()) return minimum;
        return s32(std::llround(f * double(Range())) + minimum);
    }
    s32 Value() const { return ValueOf(fraction); }

    // Asks through the frame so that a look's answer wins over the defaults in OnControl. The
    // zeros stand if nothing answers.
    CtlSliderMetrics Metrics() const {
        CtlSliderMetrics m{0, 0, 0};
        FrameSendMessage(frameId, CTL_SLIDER_MSG_GET_METRICS, 0, reinterpret_cast<uintptr_t>(&m));
        return m;
    }

    // The point stands for the thumb's centre, hence the half thumb taken off. An 8 wide thumb in
    // a 108 wide client has a travel of 100, so x = 54 gives 0.5. Points past the ends give 0 or
    // 1.
    float FractionOf(float x, float y) const {
        const float travel = Vertical() ? travelY : travelX;
        if (!(travel > 0)) return 0;
        const float f = Vertical() ? (y - thumbH / 2) / travel : (x - thumbW / 2) / travel;
        return f > 0 ? (f >= 1 ? 1.0f : f) : 0.0f;
    }

    // Works from the rounded value, so a dragged thumb moves from value to value: in 0 to 10 with
    // travel 100, fraction 0.26 is value 3 and offset 30.
    void PlaceThumb() {
        if (!thumb) return;
        const double travel = Vertical() ? travelY : travelX;
        const float offset = Fixed() ? 0.0f : float(double(s64(Value()) - minimum) * travel / double(Range()));
        const float t[3] = {Vertical() ? 0 : offset, Vertical() ? offset : 0, 0};
        GrTransIdentity(2);
        GrTransTranslate(2, t);
        GrModelSetTransform(thumb, 0);
    }

    // The parent hears of a new integer, not of a new fraction: 0.26 to 0.29 in 0 to 10 stays 3
    // and is silent. The notification comes last because the parent may act on the slider in
    // answer.
    void SetFraction(float f, bool notify) {
        f = std::clamp(f, 0.0f, 1.0f);
        if (f == fraction) return;
        const s32 old = Value();
        fraction = f;
        // With no model to move, clearing the layer has the thumb painted afresh.
        if (thumb)
            PlaceThumb();
        else
            FrameClearContentLayer(frameId, kThumbMask);
        if (notify && Value() != old) FrameNotifyParent(frameId, CTL_SLIDER_NOTIFY_CHANGED, uintptr_t(u32(Value())), 0);
    }

    // One range step toward the target, only when it brings the thumb closer.
    bool Step() {
        // In 0 to 10 from 0.2 with target 0.47 the steps reach 0.3, 0.4 and 0.5; 0.4 would then be
        // farther off, so the walk ends. The strict comparison also refuses the zero step of a
        // fixed range.
        const double next = fraction + (target > fraction ? RangeStep() : -RangeStep());
        if (!(std::fabs(next - target) < std::fabs(double(fraction) - target))) return false;
        SetFraction(float(next), true);
        return true;
    }

    void Quad(const FrUpdateMsg* u) {
        const bool thumbPart = u->a == CTL_SLIDER_DRAW_THUMB;
        const u8 grey = thumbPart && FrameIsEnabled(frameId) ? 128 : 200;
        const u8 rgba[4] = {grey, grey, grey, 255};
        HHandle material = FrGr().GrMaterialCreateColor(rgba, 0x3E0, 0);
        // For the thumb u->d is the address of the thumb member, which receives the model that
        // PlaceThumb moves; for the track it is null.
        FrameAddModel(frameId, u->rect, material, {1, 1}, {0, 0}, u->c, reinterpret_cast<HHandle*>(u->d));
        HandleClose(material);
    }

    static void OnClassQuery(FrClassQuery* q) { *q->outBase = CtlDefControlProc; }

    void OnAttach(const FrMsgInfo*, uintptr_t param) {
        if (const auto* r = reinterpret_cast<const CtlSliderRange*>(param)) minimum = r->minimum, maximum = r->maximum;
    }

    void OnPaint(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(wparam);
        const float w = p->clientWidth, h = p->clientHeight;
        const CtlSliderMetrics m = Metrics();
        if (!FrameIsValid(frameId)) return;
        if (p->layers & kThumbMask) {
            // Reset before the update, so a look that fills in no model leaves null and not a
            // closed handle.
            HandleClose(thumb);
            thumb = nullptr;
            thumbW = m.thumbWidth;
            thumbH = m.thumbHeight;
            travelX = w - thumbW;
            travelY = h - thumbH;
            // Drawn at the start of the track, as PlaceThumb adds the whole offset, and centred
            // across it: 16 high in a client 20 high runs from 2 to 18.
            const FrRectF r = Vertical() ? FrRectF{w / 2 - thumbW / 2, 0, w / 2 + thumbW / 2, thumbH}
                                         : FrRectF{0, h / 2 - thumbH / 2, thumbW, h / 2 + thumbH / 2};
            FrameSendUpdate(frameId, CTL_SLIDER_DRAW_THUMB, 0, r, kThumbLayer, reinterpret_cast<uintptr_t>(&thumb));
            if (!FrameIsValid(frameId)) return;
            PlaceThumb();
        }
        if (p->layers & kTrackMask) {
            const float t = m.trackThickness;
            const FrRectF r = Vertical() ? FrRectF{w / 2 - t / 2, 0, w / 2 + t / 2, h} : FrRectF{0, h / 2 - t / 2, w, h / 2 + t / 2};
            FrameSendUpdate(frameId, CTL_SLIDER_DRAW_TRACK, 0, r, kTrackLayer, 0);
        }
    }

    // Keys move by one range step in either orientation: 0.3 in 0 to 10 becomes 0.4. At an end the
    // clamp leaves the fraction unchanged and nothing is sent.
    void OnKeyDown(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        if (Fixed()) return;
        const u32 key = reinterpret_cast<const FrKeyMsg*>(wparam)->key;
        if (key == 28 || key == 30) SetFraction(float(fraction + RangeStep()), true);
        if (key == 29 || key == 31) SetFraction(float(fraction - RangeStep()), true);
    }

    // A press on the thumb starts a drag. One beside it takes a single step at once and leaves the
    // rest to OnTimer. The parent hears of the press even when the range is fixed.
    void OnMouseDown(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m->button != 0) return;
        FrameNotifyParent(frameId, CTL_SLIDER_NOTIFY_PRESSED, 0, 0);
        if (!FrameIsValid(frameId) || Fixed()) return;
        const float x0 = Vertical() ? 0 : fraction * travelX, y0 = Vertical() ? fraction * travelY : 0;
        if (x0 <= m->x && m->x < x0 + thumbW && y0 <= m->y && m->y < y0 + thumbH) {
            const float centre = Vertical() ? y0 + thumbH / 2 : x0 + thumbW / 2;
            grab = (Vertical() ? m->y : m->x) - centre;
            SetFraction(Vertical() ? FractionOf(0, centre) : FractionOf(centre, 0), true);
            flags |= FLAG_DRAGGING;
            return;
        }
        target = FractionOf(m->x, m->y);
        if (Step() && FrameIsValid(frameId)) FrameSetTimer(frameId, 0, kWalkDelay);
    }

    // Off the thumb a held button changes just the target, which the next timer step reads.
    void OnMouseMove(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (flags & FLAG_DRAGGING)
            SetFraction(Vertical() ? FractionOf(m->x, m->y - grab) : FractionOf(m->x - grab, m->y), true);
        else if (m->pressed & 1)
            target = FractionOf(m->x, m->y);
    }

    // A drag ends on a whole value: 0.26 in 0 to 10 becomes 0.3. This last snap sends no CHANGED;
    // RELEASED carries the final value. Without a drag, killing the timer ends the walk.
    void OnMouseUp(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m->button != 0) return;
        if (flags & FLAG_DRAGGING) {
            const float f = Vertical() ? FractionOf(m->x, m->y - grab) : FractionOf(m->x - grab, m->y);
            const s32 v = ValueOf(f);
            SetFraction(Fixed() ? 0.0f : float(double(s64(v) - minimum) / double(Range())), false);
            flags &= ~FLAG_DRAGGING;
        } else {
            FrameKillTimer(frameId, 0);
        }
        if (FrameIsValid(frameId)) FrameNotifyParent(frameId, CTL_SLIDER_NOTIFY_RELEASED, uintptr_t(u32(Value())), 0);
    }

    void OnTimer(const FrMsgInfo*, uintptr_t wparam, uintptr_t) {
        if (reinterpret_cast<const FrTimerMsg*>(wparam)->id != 0 || Fixed()) return;
        // A timer is set again only after a step that came closer. In 0 to 10 the interval is 0.1
        // s.
        if (Step() && FrameIsValid(frameId)) FrameSetTimer(frameId, 0, float(RangeStep()));
    }

    // The thicker of track and thumb sets the cross size, and half of it is allowed per value
    // along the axis. With the default metrics 0 to 10 gives 80 by 16, or 8 by 40 when vertical.
    void OnMeasure(const FrMsgInfo*, FrMeasureMsg* msg) {
        const CtlSliderMetrics m = Metrics();
        const float range = float(std::max<s64>(Range(), 0));
        if (Vertical()) {
            const float w = std::max(m.trackThickness, m.thumbWidth);
            *msg->out = {w, w * range / 2};
        } else {
            const float h = std::max(m.trackThickness, m.thumbHeight);
            *msg->out = {h * range / 2, h};
        }
    }

    void OnFont(const FrMsgInfo*, uintptr_t, uintptr_t) { FrameInvalidateLayout(frameId); }

    void OnControl(const FrMsgInfo* info, uintptr_t wparam, uintptr_t out) {
        switch (info->code) {
            case CTL_SLIDER_MSG_SET_RANGE: {
                const auto* r = reinterpret_cast<const CtlSliderRange*>(wparam);
                minimum = r->minimum;
                maximum = r->maximum;
                // The fraction is kept, so the value scales without a notification: 5 in 0 to 10
                // becomes 10 in 0 to 20. The layout depends on the range through OnMeasure.
                FrameClearContentLayer(frameId, kThumbMask);
                FrameInvalidateLayout(frameId);
                break;
            }
            case CTL_SLIDER_MSG_SET_VALUE: {
                const s32 v = s32(u32(wparam));
                KV_ASSERTM(minimum <= v && v <= maximum, "CtlSlider: value outside the range");
                // Silent, so an owner that sets the value while handling CHANGED does not trigger
                // another one.
                SetFraction(Fixed() ? 0.0f : float(double(s64(v) - minimum) / double(Range())), false);
                break;
            }
            case CTL_SLIDER_MSG_GET_VALUE:
                KV_ASSERTM(out, "CtlSlider: no out word");
                *reinterpret_cast<s32*>(out) = Value();
                break;
            // The order is track thickness, thumb height, thumb width.
            case CTL_SLIDER_MSG_GET_METRICS:
                *reinterpret_cast<CtlSliderMetrics*>(out) = {4.0f, 16.0f, 8.0f};
                break;
            default: break;
        }
    }
};

}  // namespace ICtlSlider

// Updates are caught here only once the frame has a slider object to draw with; the rest goes on
// to the handlers through CtlInstance.
u32 CtlSliderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    // The default track and thumb are drawn here and go no further.
    if (info->code == FrMsgUpdate && info->data && *info->data) {
        const auto* u = reinterpret_cast<const FrUpdateMsg*>(wparam);
        if (u->a == CTL_SLIDER_DRAW_TRACK || u->a == CTL_SLIDER_DRAW_THUMB) {
            static_cast<ICtlSlider::CtlSlider*>(CtlInstanceObject(info))->Quad(u);
            return 0;
        }
    }
    return CtlInstance<ICtlSlider::CtlSlider>::Proc(info, wparam, lparam);
}

void CtlSliderSetRange(u32 frame, s32 minimum, s32 maximum) {
    const CtlSliderRange r{minimum, maximum};
    FrameSendMessage(frame, CTL_SLIDER_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(&r), 0);
}

void CtlSliderSetValue(u32 frame, s32 value) {
    FrameSendMessage(frame, CTL_SLIDER_MSG_SET_VALUE, uintptr_t(u32(value)), 0);
}

// Gives 0 when nothing answers the message.
s32 CtlSliderGetValue(u32 frame) {
    s32 v = 0;
    FrameSendMessage(frame, CTL_SLIDER_MSG_GET_VALUE, 0, reinterpret_cast<uintptr_t>(&v));
    return v;
}

CtlSliderMetrics CtlSliderGetMetrics(u32 frame) {
    CtlSliderMetrics m{0, 0, 0};
    FrameSendMessage(frame, CTL_SLIDER_MSG_GET_METRICS, 0, reinterpret_cast<uintptr_t>(&m));
    return m;
}
