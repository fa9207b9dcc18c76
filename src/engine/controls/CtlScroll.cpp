/*
 * Implements a scroll bar frame for either axis: it draws a track, a thumb and two buttons, and
 * turns mouse, key, timer and tick input into notifications to the parent. The bar does not scroll
 * itself: a drag or a smooth scroll sends the parent a wanted position, and the stored one changes
 * only when a position, page or range message sets it. Painting, hit testing and dragging share
 * the geometry from Measure, which uses the size stored by the last paint, so hit tests mean
 * something only after a first paint. Virtual methods hide the axis behind a back and a forward
 * end.
 */
#include "engine/controls/CtlScroll.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "engine/controls/CtlDef.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrTimer.h"

namespace ICtlScroll {

constexpr float kRepeatDelay = 0.5f;
constexpr float kRepeatInterval = 0.1f;
// Tied to the factor 4 in Tick, whose curve reaches its end at exactly 1/4; change both together.
constexpr float kSmoothSeconds = 0.25f;
// Bit 5 and bit 4, matching the layer numbers 5 and 4 that Paint passes when it draws the parts.
constexpr u32 kThumbLayerMask = 0x20;
constexpr u32 kBarLayerMask = 0x10;

// A running smooth scroll: the whole distance in positions, and the time already spent on it.
struct SmoothScroll {
    s32 amount;
    float elapsed;
};

struct ThumbMetrics {
    float thumb, step;
};

// The base class is the vertical bar: its forward end is at coordinate 0 and its back end at
// size.h. The horizontal class turns this round, with back at 0 and forward at size.w. Shared code
// must compare coordinates through IsBehind and FromBack, since the larger coordinate is the back
// one here and the forward one there.
class CScrollBar {
public:
    explicit CScrollBar(u32 axisValue) : axis(axisValue) {}
    virtual ~CScrollBar() { MemFree(smooth); }

    virtual FrRectF ForwardButtonRect(float edge) const { return {0, 0, size.w, edge}; }
    virtual FrRectF BackButtonRect(float edge) const { return {0, edge, size.w, size.h}; }
    // Takes the forward edge first and the back edge second, so that either class returns a
    // rectangle with ordered corners.
    virtual FrRectF Span(float a, float b) const { return {0, a, size.w, b}; }
    virtual bool IsBehind(float a, float b) const { return a > b; }
    // Without a button length from the look the button is as long as the bar is thick. Half the
    // bar is the limit, so the two buttons meet at most and never overlap. A bar of 12 by 100 has
    // its forward edge at 12 and its back edge at 88.
    virtual float ForwardEdge(float length) const {
        return std::min(length > 0 ? length : size.w, size.h / 2);
    }
    virtual float BackEdge(float edge) const { return size.h - edge; }
    virtual float ThumbEnd(float start, float length) const { return start - length; }
    // The start is the thumb's back edge. While the thumb is held it follows the pointer, kept
    // within the track, and not the stored position; otherwise it would jump from one whole
    // position to the next.
    virtual float ThumbStart(float back, float forward, float step, float length) const {
        if (pressed == CTL_SCROLL_PART_THUMB) return std::min(back, std::max(mouse + grab, forward + length));
        return back - step * float(Offset());
    }
    // Coordinate along the axis of a frame-local point.
    float Along(float x, float y) const { return axis ? y : x; }
    // Distance of c from the back edge toward the forward end.
    virtual float FromBack(float back, float c) const { return back - c; }

    // In 64 bits, as a range spanning most of s32 has more positions than 32 signed bits can
    // count.
    s64 Positions() const { return s64(range.maximum) - range.minimum + 1; }
    // A reversed bar mirrors the position: with range 0 to 99 and page 20, position 0 gives 80 and
    // 80 gives 0. DragPosition applies the same mirror on the way back, so the two must change
    // together.
    s64 Offset() const {
        if (FrameTestStyle(frameId, CTL_SCROLL_REVERSED))
            return s64(range.maximum) + range.minimum - page + 1 - position;
        return position;
    }
    // The last position still shows a full page: range 0 to 99 with page 20 allows 0 to 80. When
    // the page covers the whole range only the minimum is left.
    s32 Clamp(s64 v) const {
        if (s64(page) >= Positions()) return range.minimum;
        v = std::max<s64>(v, range.minimum);
        return s32(std::min<s64>(v, s64(range.maximum) - page + 1));
    }
    // Returns the thumb length and the distance it moves per position. With a track of 76, 100
    // positions and a page of 20, the proportional length 15.2 is raised to 32, and the step is
    // (76 - 32) / 80 = 0.55. On a track shorter than 64 the raised length is half the track, which
    // leaves room to drag.
    ThumbMetrics Metrics(float forward, float back) const {
        const float track = std::fabs(back - forward);
        const s64 n = Positions();
        if (s64(page) >= n) return {track, 0};
        float thumb = track * float(page) / float(n);
        if (thumb < 32) thumb = std::min(track / 2, 32.0f);
        return {thumb, (track - thumb) / float(n - page)};
    }

    // The part held down by the mouse, or none. It also switches ThumbStart to following the
    // pointer.
    u32 pressed = 0;
    u32 frameId = 0;
    FrSizeF size{0, 0};
    // Last pointer coordinate along the bar's axis, recorded while the button is down.
    float mouse = 0;
    u32 page = 1;
    s32 position = 0;
    CtlScrollRange range{0, 0};
    u32 axis;
    // Owned; null when no smooth scroll is running.
    SmoothScroll* smooth = nullptr;
    // Distance between the pointer and the thumb's start when it was pressed, so the thumb does
    // not jump to the pointer.
    float grab = 0;
};

class CScrollBarHorz : public CScrollBar {
public:
    CScrollBarHorz() : CScrollBar(0) {}
    FrRectF ForwardButtonRect(float edge) const override { return {edge, 0, size.w, size.h}; }
    FrRectF BackButtonRect(float edge) const override { return {0, 0, edge, size.h}; }
    FrRectF Span(float a, float b) const override { return {b, 0, a, size.h}; }
    bool IsBehind(float a, float b) const override { return a < b; }
    float ForwardEdge(float length) const override {
        return std::max(size.w / 2, size.w - (length > 0 ? length : size.h));
    }
    float BackEdge(float edge) const override { return size.w - edge; }
    float ThumbEnd(float start, float length) const override { return start + length; }
    float ThumbStart(float back, float forward, float step, float length) const override {
        if (pressed == CTL_SCROLL_PART_THUMB) return std::max(back, std::min(mouse - grab, forward - length));
        return back + step * float(Offset());
    }
    float FromBack(float back, float c) const override { return c - back; }
};

CScrollBar* Bar(const FrMsgInfo* info) {
    KV_ASSERTM(info->data && *info->data, "CtlScroll: no state");
    return reinterpret_cast<CScrollBar*>(*info->data);
}

// The frame asks itself, so a look can answer. Control has no case for this message, so without a
// look both values stay 0, which the callers take as a request for their defaults.
CtlScrollMetrics QueryMetrics(u32 frame) {
    CtlScrollMetrics m{0, 0};
    FrameSendMessage(frame, CTL_SCROLL_MSG_METRICS, 0, reinterpret_cast<uintptr_t>(&m));
    return m;
}

struct Geometry {
    float forward, back;
    ThumbMetrics metrics;
    float thumbStart, thumbEnd;
};

Geometry Measure(const CScrollBar* bar) {
    Geometry g{};
    g.forward = bar->ForwardEdge(QueryMetrics(bar->frameId).buttonLength);
    g.back = bar->BackEdge(g.forward);
    g.metrics = bar->Metrics(g.forward, g.back);
    g.thumbStart = bar->ThumbStart(g.back, g.forward, g.metrics.step, g.metrics.thumb);
    g.thumbEnd = bar->ThumbEnd(g.thumbStart, g.metrics.thumb);
    return g;
}

// Tests only the coordinate along the axis, so a pointer that drifts off sideways still hits the
// same part. The order matters: the buttons are ruled out first, then the track on each side, and
// what remains is the thumb. grab is written only in that last case.
u32 HitTest(const CScrollBar* bar, float c, float* grab) {
    if (c < 0 || c > (bar->axis ? bar->size.h : bar->size.w)) return CTL_SCROLL_PART_NONE;
    const Geometry g = Measure(bar);
    if (bar->IsBehind(c, g.back)) return CTL_SCROLL_PART_BACK_BUTTON;
    if (bar->IsBehind(g.forward, c)) return CTL_SCROLL_PART_FWD_BUTTON;
    if (bar->IsBehind(c, g.thumbStart)) return CTL_SCROLL_PART_TRACK_BACK;
    if (bar->IsBehind(g.thumbEnd, c)) return CTL_SCROLL_PART_TRACK_FWD;
    if (grab) *grab = std::fabs(g.thumbStart - c);
    return CTL_SCROLL_PART_THUMB;
}

// The position a drag at c asks for.
s32 DragPosition(const CScrollBar* bar, float c) {
    const Geometry g = Measure(bar);
    s64 n = 0;
    // The step is 0 when the page covers the range; n then stays 0 and Clamp returns the minimum.
    // With the back edge at 88, grab 10 and step 0.55, a pointer at 67 gives 11 / 0.55 = 20, or 60
    // on a reversed bar with range 0 to 99 and page 20.
    if (g.metrics.step > 0)
        n = s64(std::llround(double(bar->FromBack(g.back, c) - bar->grab) / double(g.metrics.step)));
    if (FrameTestStyle(bar->frameId, CTL_SCROLL_REVERSED))
        n = s64(bar->range.maximum) - bar->page + bar->range.minimum - n + 1;
    return bar->Clamp(n);
}

// Both tables are indexed by the part number, so they depend on the order of the part constants. 0
// means there is nothing to send.
u32 PartNotification(u32 frame, u32 part) {
    static const u32 normal[5] = {0, CTL_SCROLL_NOTIFY_STEP_FWD, CTL_SCROLL_NOTIFY_STEP_BACK,
                                  CTL_SCROLL_NOTIFY_PAGE_FWD, CTL_SCROLL_NOTIFY_PAGE_BACK};
    static const u32 reversed[5] = {0, CTL_SCROLL_NOTIFY_STEP_BACK, CTL_SCROLL_NOTIFY_STEP_FWD,
                                    CTL_SCROLL_NOTIFY_PAGE_BACK, CTL_SCROLL_NOTIFY_PAGE_FWD};
    if (part < 1 || part > 4) return 0;
    return FrameTestStyle(frame, CTL_SCROLL_REVERSED) ? reversed[part] : normal[part];
}

u32 KeyNotification(u32 frame, u32 key) {
    u32 code = 0;
    switch (key) {
        case 26: code = CTL_SCROLL_NOTIFY_PAGE_FWD; break;
        case 27: code = CTL_SCROLL_NOTIFY_PAGE_BACK; break;
        case 28:
        case 30: code = CTL_SCROLL_NOTIFY_STEP_FWD; break;
        case 29:
        case 31: code = CTL_SCROLL_NOTIFY_STEP_BACK; break;
        default: return 0;
    }
    if (!FrameTestStyle(frame, CTL_SCROLL_REVERSED)) return code;
    // Reversed: step and page notifications swap within their pair.
    return code == CTL_SCROLL_NOTIFY_STEP_FWD   ? CTL_SCROLL_NOTIFY_STEP_BACK
           : code == CTL_SCROLL_NOTIFY_STEP_BACK ? CTL_SCROLL_NOTIFY_STEP_FWD
           : code == CTL_SCROLL_NOTIFY_PAGE_FWD  ? CTL_SCROLL_NOTIFY_PAGE_BACK
                                                 : CTL_SCROLL_NOTIFY_PAGE_FWD;
}

void Paint(CScrollBar* bar, const FrPaintInfo* p) {
    const u32 frame = bar->frameId;
    // Stored before Measure, which reads it, and kept for the mouse and timer handlers that run
    // between paints.
    bar->size = {p->clientWidth, p->clientHeight};
    const Geometry g = Measure(bar);
    const bool buttonsOnly = FrameTestStyle(frame, CTL_SCROLL_BUTTONS_ONLY);
    // Empty rectangles are skipped, such as the track when the two buttons meet in the middle.
    auto part = [&](u32 kind, FrRectF r, u32 layer) {
        if (r.x1 > r.x0 && r.y1 > r.y0) FrameSendUpdate(frame, kind, 0, r, layer, 0);
    };
    if ((p->layers & kThumbLayerMask) && !buttonsOnly)
        part(CTL_SCROLL_DRAW_THUMB, bar->Span(g.thumbEnd, g.thumbStart), 5);
    if (p->layers & kBarLayerMask) {
        if (!buttonsOnly) part(CTL_SCROLL_DRAW_TRACK, bar->Span(g.forward, g.back), 4);
        // A look that answers an update may destroy the frame and the bar object with it, so this
        // is tested before bar is used again.
        if (!FrameIsValid(frame)) return;
        part(CTL_SCROLL_DRAW_BACK_BUTTON, bar->BackButtonRect(g.back), 4);
        if (!FrameIsValid(frame)) return;
        part(CTL_SCROLL_DRAW_FWD_BUTTON, bar->ForwardButtonRect(g.forward), 4);
    }
}

void DefaultLook(u32 frame, const FrUpdateMsg* u) {
    const u8 grey = u->a == CTL_SCROLL_DRAW_TRACK ? 200 : u->a == CTL_SCROLL_DRAW_THUMB ? 128 : 96;
    const u8 rgba[4] = {grey, grey, grey, 255};
    HHandle material = FrGr().GrMaterialCreateColor(rgba, 0x3E0, 0);
    FrameAddModel(frame, u->rect, material, {1, 1}, {0, 0}, u->c, reinterpret_cast<HHandle*>(u->d));
    HandleClose(material);
}

void StopSmooth(CScrollBar* bar) {
    MemFree(bar->smooth);
    bar->smooth = nullptr;
}

// Sends one step of a smooth scroll, fast at first and slowing to the end. For an amount of 10,
// the first 0.125 gives 0.75 of the way, rounded to 8, and the second 0.125 gives the remaining 2.
// Each step is added to the stored position, so the scroll advances only if the parent sets the
// positions it is sent.
void Tick(CScrollBar* bar, float dt) {
    const u32 frame = bar->frameId;
    // The scroll ended or was cancelled earlier; the first tick without one ends the registration.
    if (!bar->smooth) {
        FrameUnregisterNotify(frame, FrMsgTick);
        return;
    }
    auto g = [](float t) { return 1 - (1 - 4 * t) * (1 - 4 * t); };
    const float t0 = bar->smooth->elapsed;
    bar->smooth->elapsed = std::min(t0 + dt, kSmoothSeconds);
    const float t1 = bar->smooth->elapsed;
    // Rounded from the start of the scroll, so the steps add up to the amount.
    const double amount = bar->smooth->amount;
    const s64 delta = s64(std::llround(amount * g(t1))) - s64(std::llround(amount * g(t0)));
    // Freed before the parent is notified, because the notification may destroy the bar.
    if (t1 >= kSmoothSeconds) StopSmooth(bar);
    FrameNotifyParent(frame, CTL_SCROLL_NOTIFY_GOTO, uintptr_t(u32(bar->Clamp(s64(bar->position) + delta))), 0);
}

// Asks for the smallest move that shows the span. With page 20 at position 30, span 10 to 15 asks
// for 10 and span 45 to 60 asks for 40.
void ShowSpan(CScrollBar* bar, const CtlScrollRange* span) {
    KV_ASSERTM(span && span->minimum <= span->maximum, "CtlScroll: inverted span");
    const s64 a = span->minimum, b = span->maximum;
    const bool before = a < bar->position;
    const bool after = b > s64(bar->position) + bar->page;
    // Equal flags mean that the span is already in view or sticks out at both ends; neither calls
    // for a move.
    if (before == after) return;
    // A span that fits is aligned at the end that was out of view. A longer one is aligned at the
    // opposite end, so the page fills with it: 35 to 80 asks for 35.
    const s64 target = before == (b - a <= s64(bar->page)) ? a : b - bar->page;
    FrameNotifyParent(bar->frameId, CTL_SCROLL_NOTIFY_GOTO, uintptr_t(u32(bar->Clamp(target))), 0);
}

// The setters clamp and redraw but do not notify the parent, so a parent may answer a position
// notification with a set message without starting a loop.
void Control(const FrMsgInfo* info, CScrollBar* bar, uintptr_t wparam, uintptr_t out) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case CTL_SCROLL_MSG_GET_PRESSED: *reinterpret_cast<u32*>(out) = bar->pressed; break;
        case CTL_SCROLL_MSG_GET_PAGE: *reinterpret_cast<u32*>(out) = bar->page; break;
        case CTL_SCROLL_MSG_GET_POS: *reinterpret_cast<s32*>(out) = bar->position; break;
        case CTL_SCROLL_MSG_GET_RANGE: *reinterpret_cast<CtlScrollRange*>(out) = bar->range; break;
        // A new request replaces the running one and restarts its time; what was left of the old
        // amount is dropped.
        case CTL_SCROLL_MSG_SMOOTH:
            if (!bar->smooth)
                bar->smooth = static_cast<SmoothScroll*>(MemAlloc(sizeof(SmoothScroll), MEM_ZERO, "CtlScroll", __LINE__));
            *bar->smooth = {s32(wparam), 0};
            FrameRegisterNotify(frame, FrMsgTick);
            break;
        case CTL_SCROLL_MSG_SHOW_SPAN: ShowSpan(bar, reinterpret_cast<const CtlScrollRange*>(wparam)); break;
        case CTL_SCROLL_MSG_SET_PAGE:
            // At least 1. A larger page lowers the last allowed position, so the stored one is
            // clamped again: going from page 20 to 50 in range 0 to 99 moves 80 to 50.
            bar->page = std::max<u32>(u32(wparam), 1);
            bar->position = bar->Clamp(bar->position);
            FrameClearContentLayer(frame, kThumbLayerMask);
            break;
        case CTL_SCROLL_MSG_SET_POS:
            bar->position = bar->Clamp(s32(wparam));
            FrameClearContentLayer(frame, kThumbLayerMask);
            break;
        case CTL_SCROLL_MSG_SET_RANGE: {
            const auto* r = reinterpret_cast<const CtlScrollRange*>(wparam);
            KV_ASSERTM(r && r->minimum <= r->maximum, "CtlScroll: inverted range");
            bar->range = *r;
            bar->position = bar->Clamp(bar->position);
            FrameClearContentLayer(frame, kThumbLayerMask);
            break;
        }
        default: break;
    }
}

// Sends the first notification at once and arms the timer for the repeats. Any running smooth
// scroll is cancelled, so it cannot work against the user.
void MouseDown(CScrollBar* bar, const FrMouseMsg* m) {
    if (m->button != 0 || m->pressed != 1) return;
    const u32 frame = bar->frameId;
    StopSmooth(bar);
    bar->mouse = bar->Along(m->x, m->y);
    float grab = 0;
    bar->pressed = HitTest(bar, bar->mouse, &grab);
    if (bar->pressed == CTL_SCROLL_PART_THUMB) bar->grab = grab;
    FrameClearContent(frame);
    if (const u32 code = PartNotification(frame, bar->pressed)) {
        FrameNotifyParent(frame, code, 0, 0);
        if (FrameIsValid(frame)) FrameSetTimer(frame, 0, kRepeatDelay);
    }
}

void MouseMove(CScrollBar* bar, const FrMouseMsg* m) {
    if (!(m->pressed & 1)) return;
    const float c = bar->Along(m->x, m->y);
    // For the other parts the coordinate is only recorded; Timer uses it to see whether the
    // pointer is still on the pressed part.
    if (bar->pressed != CTL_SCROLL_PART_THUMB) {
        bar->mouse = c;
        return;
    }
    // Compares what the old and new pointer places ask for, so moves within one position send
    // nothing. The thumb is redrawn regardless, as it follows the pointer.
    const s32 before = DragPosition(bar, bar->mouse);
    bar->mouse = c;
    const s32 after = DragPosition(bar, bar->mouse);
    const u32 frame = bar->frameId;
    if (before != after) FrameNotifyParent(frame, CTL_SCROLL_NOTIFY_GOTO, uintptr_t(u32(after)), 0);
    if (FrameIsValid(frame)) FrameClearContentLayer(frame, kThumbLayerMask);
}

void Timer(CScrollBar* bar) {
    const u32 frame = bar->frameId;
    if (bar->pressed < CTL_SCROLL_PART_FWD_BUTTON || bar->pressed > CTL_SCROLL_PART_TRACK_BACK) return;
    // Repeats pause while the pointer is off the pressed part, but the timer keeps running, so
    // they resume on return. Paging in the track stops once the thumb has come under the pointer.
    if (HitTest(bar, bar->mouse, nullptr) == bar->pressed)
        FrameNotifyParent(frame, PartNotification(frame, bar->pressed), 0, 0);
    if (FrameIsValid(frame)) FrameSetTimer(frame, 0, kRepeatInterval);
}

}  // namespace ICtlScroll

using namespace ICtlScroll;

u32 CtlScrollProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery:
            *reinterpret_cast<FrClassQuery*>(wparam)->outBase = CtlDefControlProc;
            return 0;
        case FrMsgAttach: {
            KV_ASSERTM(*info->data == 0, "CtlScroll: second attach");
            CScrollBar* bar =
                info->style & CTL_SCROLL_HORZ
                    ? static_cast<CScrollBar*>(new (MemAlloc(sizeof(CScrollBarHorz), MEM_ZERO, "CtlScroll", __LINE__)) CScrollBarHorz)
                    : new (MemAlloc(sizeof(CScrollBar), MEM_ZERO, "CtlScroll", __LINE__)) CScrollBar(1);
            bar->frameId = frame;
            *info->data = reinterpret_cast<uintptr_t>(bar);
            break;
        }
        case FrMsgDetach: {
            CScrollBar* bar = Bar(info);
            // The object was built by placement new in MemAlloc memory, so the destructor call and
            // the release are separate steps. The destructor also frees a smooth scroll still in
            // progress.
            bar->~CScrollBar();
            MemFree(bar);
            *info->data = 0;
            break;
        }
        case FrMsgUpdate: {
            const auto* u = reinterpret_cast<const FrUpdateMsg*>(wparam);
            if (u->a >= 1 && u->a <= 4) {
                DefaultLook(frame, u);
                return 0;
            }
            break;
        }
        case FrMsgPaint: Paint(Bar(info), reinterpret_cast<const FrPaintInfo*>(wparam)); break;
        case FrMsgKeyDown:
            if (const u32 code = KeyNotification(frame, reinterpret_cast<const FrKeyMsg*>(wparam)->key))
                FrameNotifyParent(frame, code, 0, 0);
            break;
        case FrMsgMouseDown: MouseDown(Bar(info), reinterpret_cast<const FrMouseMsg*>(wparam)); break;
        case FrMsgMouseMove: MouseMove(Bar(info), reinterpret_cast<const FrMouseMsg*>(wparam)); break;
        case FrMsgMouseUp:
            if (reinterpret_cast<const FrMouseMsg*>(wparam)->button == 0) {
                Bar(info)->pressed = CTL_SCROLL_PART_NONE;
                FrameClearContent(frame);
                FrameKillTimer(frame, 0);
            }
            break;
        case FrMsgMeasure: {
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
            const CtlScrollMetrics metrics = QueryMetrics(frame);
            const float thickness = metrics.thickness != 0 ? metrics.thickness : 12;
            float length = metrics.buttonLength != 0 ? 2 * metrics.buttonLength : 24;
            const bool vertical = Bar(info)->axis != 0;
            // A full bar takes the available length but no less than its two buttons. With no
            // metrics from a look and 200 available, a vertical bar asks for 12 by 200, or 12 by
            // 24 with buttons only.
            if (!(info->style & CTL_SCROLL_BUTTONS_ONLY))
                length = std::max(vertical ? m->availableHeight : m->availableWidth, length);
            *m->out = vertical ? FrSizeF{thickness, length} : FrSizeF{length, thickness};
            return 0;
        }
        case FrMsgTimer:
            if (reinterpret_cast<const FrTimerMsg*>(wparam)->id == 0) Timer(Bar(info));
            break;
        case FrMsgTick: Tick(Bar(info), reinterpret_cast<const FrTickMsg*>(wparam)->smoothed); break;
        default:
            // Control messages that arrive without a state object skip Control, since Bar asserts
            // that there is one.
            if (info->code >= FrMsgFirstControl && info->code < FrMsgUiBase && info->data && *info->data)
                Control(info, Bar(info), wparam, lparam);
            break;
    }
    // A notification sent above may have destroyed the frame, which must then not reach the
    // default procedure.
    if (!FrameIsValid(frame)) return 0;
    return FrameDefProc(info, wparam, lparam);
}

void CtlScrollGetRange(CtlScrollRange* out, u32 bar) {
    KV_ASSERTM(out, "CtlScroll: no out range");
    *out = {0, 0};
    FrameSendMessage(bar, CTL_SCROLL_MSG_GET_RANGE, 0, reinterpret_cast<uintptr_t>(out));
}

u32 CtlScrollGetPage(u32 bar) {
    u32 page = 0;
    FrameSendMessage(bar, CTL_SCROLL_MSG_GET_PAGE, 0, reinterpret_cast<uintptr_t>(&page));
    return page;
}

s32 CtlScrollGetPos(u32 bar) {
    s32 position = 0;
    FrameSendMessage(bar, CTL_SCROLL_MSG_GET_POS, 0, reinterpret_cast<uintptr_t>(&position));
    return position;
}

u32 CtlScrollGetPressed(u32 bar) {
    u32 part = 0;
    FrameSendMessage(bar, CTL_SCROLL_MSG_GET_PRESSED, 0, reinterpret_cast<uintptr_t>(&part));
    return part;
}

void CtlScrollSetPage(u32 bar, u32 page) {
    FrameSendMessage(bar, CTL_SCROLL_MSG_SET_PAGE, page, 0);
}

// The cast to u32 keeps a negative position to 32 bits in the wide parameter; the handler's cast
// to s32 restores it.
void CtlScrollSetPos(u32 bar, s32 position) {
    FrameSendMessage(bar, CTL_SCROLL_MSG_SET_POS, uintptr_t(u32(position)), 0);
}

void CtlScrollSetRange(u32 bar, s32 minimum, s32 maximum) {
    const CtlScrollRange r{minimum, maximum};
    FrameSendMessage(bar, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(&r), 0);
}

// Needed when the range has more positions than one page shows: 0 to 99 needs a bar at page 99 but
// not at page 100.
u32 CtlScrollIsNeeded(u32 bar) {
    CtlScrollRange r;
    CtlScrollGetRange(&r, bar);
    return s64(CtlScrollGetPage(bar)) < s64(r.maximum) - r.minimum + 1 ? 1 : 0;
}
