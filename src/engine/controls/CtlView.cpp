/*
 * Shows a content frame through a clip frame and scrolls it by bars, wheel and calls. CtlViewProc
 * creates the state and the clip on attach, and each size message runs Layout, which decides on
 * the bars, places the children and sets the bars' page and range. The bars hold the scroll
 * position, and MoveContent turns it into the clip's child offset, so it has to follow a change of
 * position. Control takes the view's own messages and the rest go to the content, whose
 * notifications climb through the clip and the view to the parent.
 */
#include "engine/controls/CtlView.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "engine/controls/CtlScroll.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "frames/FrMouse.h"

namespace ICtlView {

constexpr float kBarGap = 4.0f;
// Overflow up to this much brings no bar, so small rounding differences in measured sizes do not
// make one appear: 300.05 fits in 300, 300.2 does not.
constexpr float kSlack = 0.1f;

// Allocated on attach and freed on detach. The scroll position is not kept here, as the bars hold
// it.
struct CtlViewState {
    s32 lineStep;
    u32 frameId;
    u32 showBars;
    FrSizeF contentSize;  // as the last layout placed it
};

CtlViewState* State(const FrMsgInfo* info) {
    KV_ASSERTM(info->data && *info->data, "CtlView: no state");
    return reinterpret_cast<CtlViewState*>(*info->data);
}

u32 Clip(u32 view) {
    return FrameGetChild(view, CTL_VIEW_CHILD_CLIP);
}

// Returns 0 while there is no clip or no content, which callers test before use.
u32 Content(u32 view) {
    const u32 clip = Clip(view);
    return clip ? FrameGetChild(clip, 0) : 0;
}

// A bar of 0 gives all zeros, so the result of FrameGetChild can be passed in unchecked.
CtlViewBarState BarState(u32 bar) {
    if (!bar) return {0, 0, 0, 0};
    CtlScrollRange r;
    CtlScrollGetRange(&r, bar);
    return {CtlScrollGetPage(bar), r.minimum, r.maximum, CtlScrollGetPos(bar)};
}

// The clip's child offset follows the bars' positions.
void MoveContent(u32 view) {
    const u32 clip = Clip(view);
    if (!clip) return;
    // y grows upwards, so a vertical position of 40 shifts the content by +40, while a horizontal
    // position of 40 shifts it left by -40. A missing bar counts as position 0, which brings the
    // content back once its bar is dropped.
    const u32 h = FrameGetChild(view, CTL_VIEW_CHILD_HORZ_BAR), v = FrameGetChild(view, CTL_VIEW_CHILD_VERT_BAR);
    FrameSetChildOffset(clip, h ? -float(CtlScrollGetPos(h)) : 0, v ? float(CtlScrollGetPos(v)) : 0);
}

u32 CreateChild(u32 parent, u32 childId, const CtlViewCreate* c) {
    return FrameCreate(parent, c->style | 0x300, childId, c->proc, c->param, nullptr);
}

// A bar that is needed: created when missing, shown by the flag.
u32 EnsureBar(u32 view, const CtlViewState* s, u32 childId, u32 style, FrProc look) {
    u32 bar = FrameGetChild(view, childId);
    if (!bar) {
        bar = FrameCreate(view, style, childId, CtlScrollProc, 0, nullptr);
        // Pushed only on creation: Layout comes here each time a bar is needed and would otherwise
        // stack the handler again.
        if (look) FramePushHandler(bar, look, 0);
    }
    // Applied on each layout, which is how a changed showBars reaches bars that already exist.
    FrameShow(bar, s->showBars);
    return bar;
}

// The scroll position is lost with the bar.
void DropBar(u32 view, u32 childId) {
    if (const u32 bar = FrameGetChild(view, childId)) FrameDestroy(bar);
}

// Measures the content without bars, adds the bars it needs, then measures again if they took
// space. Example: in a 300 by 200 view with a pane 20 high, inner is 300 by 180. Content 500 high
// brings a vertical bar; at 16 wide plus the gap of 4 it leaves 280 by 180, and the bar gets page
// 180 and range 0 to 500. Without content nothing is laid out.
void Layout(u32 view, CtlViewState* s, const FrSizeMsg* m) {
    const u32 content = Content(view);
    if (!content) return;
    const u32 style = FrameTestStyle(view, ~0u);
    const bool horizontal = style & (CTL_VIEW_HORZ_BOTTOM | CTL_VIEW_HORZ_TOP);
    const bool vertical = style & (CTL_VIEW_VERT_LEFT | CTL_VIEW_VERT_RIGHT);
    const bool always = style & CTL_VIEW_ALWAYS_BARS;
    const float W = m->clientWidth, H = m->clientHeight;

    FrRectF rect{0, 0, W, H};
    const u32 pane = FrameGetChild(view, CTL_VIEW_CHILD_PANE);
    const bool paneShown = pane && FrameIsVisible(pane);
    float paneHeight = 0;
    if (paneShown) {
        paneHeight = FrameMeasure(pane, {W, 0}).h;
        rect.y1 -= paneHeight;
    }
    FrSizeF inner{rect.x1 - rect.x0, rect.y1 - rect.y0};
    // An axis that the style lets scroll is passed as 0 instead of the view's size, so the content
    // is not held to that size there.
    FrSizeF c = FrameMeasure(content, {horizontal ? 0 : inner.w, vertical ? 0 : inner.h});
    // Measuring runs the content's own code. If that destroyed the view, detach has already freed
    // s.
    if (!FrameIsValid(view)) return;

    // Starts again from the whole client area: the bars are placed first, so a vertical bar runs
    // beside the pane, and the pane is cut from what they leave.
    rect = {0, 0, W, H};
    const FrSizeF before = s->contentSize;
    CtlViewSizeChange change{};
    change.oldSize = before;
    // Read before bars are created or dropped below, so that the notification can carry the old
    // state.
    change.horzBefore = BarState(FrameGetChild(view, CTL_VIEW_CHILD_HORZ_BAR));
    change.vertBefore = BarState(FrameGetChild(view, CTL_VIEW_CHILD_VERT_BAR));
    FrProc look = nullptr;
    // Control has no case for this message, so when no handler on the view takes it, it goes on to
    // the content, which can then supply the look.
    FrameSendMessage(view, CTL_VIEW_MSG_LOOK, 0, reinterpret_cast<uintptr_t>(&look));
    if (!FrameIsValid(view)) return;

    u32 vbar = 0, hbar = 0;
    // Both axes are tested against the size from before any bar took space, so the width lost to a
    // vertical bar does not in itself bring a horizontal one. The second measure offers the
    // content the smaller width instead.
    if (vertical && (always || c.h > inner.h + kSlack)) {
        vbar = EnsureBar(view, s, CTL_VIEW_CHILD_VERT_BAR, 0x100, look);
        const float w = FrameMeasure(vbar, {rect.x1 - rect.x0, rect.y1 - rect.y0}).w;
        if (style & CTL_VIEW_VERT_LEFT) {
            FrameSetRect(vbar, {rect.x0, rect.y0}, {w, rect.y1 - rect.y0});
            rect.x0 += w + kBarGap;
        } else {
            FrameSetRect(vbar, {rect.x1 - w, rect.y0}, {w, rect.y1 - rect.y0});
            rect.x1 -= w + kBarGap;
        }
    } else {
        DropBar(view, CTL_VIEW_CHILD_VERT_BAR);
    }
    if (horizontal && (always || c.w > inner.w + kSlack)) {
        hbar = EnsureBar(view, s, CTL_VIEW_CHILD_HORZ_BAR, 0x900, look);
        const float h = FrameMeasure(hbar, {rect.x1 - rect.x0, rect.y1 - rect.y0}).h;
        // y0 is the lower edge, so a bar at the bottom raises it and one at the top lowers y1.
        if (style & CTL_VIEW_HORZ_BOTTOM) {
            FrameSetRect(hbar, {rect.x0, rect.y0}, {rect.x1 - rect.x0, h});
            rect.y0 += h + kBarGap;
        } else {
            FrameSetRect(hbar, {rect.x0, rect.y1 - h}, {rect.x1 - rect.x0, h});
            rect.y1 -= h + kBarGap;
        }
    } else {
        DropBar(view, CTL_VIEW_CHILD_HORZ_BAR);
    }
    if (paneShown) {
        FrameSetRect(pane, {rect.x0, rect.y1 - paneHeight}, {rect.x1 - rect.x0, paneHeight});
        rect.y1 -= paneHeight;
    }
    // A view smaller than its bars leaves the content no room rather than a
    // rectangle turned inside out.
    rect.x1 = std::max(rect.x1, rect.x0);
    rect.y1 = std::max(rect.y1, rect.y0);
    const FrSizeF left{rect.x1 - rect.x0, rect.y1 - rect.y0};
    // With no bars the rectangle matches the first measure, which already left out the pane, and
    // the content is not measured twice.
    if (left.w != inner.w || left.h != inner.h) {
        inner = left;
        // This time 0 is passed only along an axis that really has a bar. An axis that could
        // scroll but does not need to gets the real size.
        c = FrameMeasure(content, {hbar ? 0 : inner.w, vbar ? 0 : inner.h});
        if (!FrameIsValid(view) || !FrameIsValid(content)) return;
    }
    if (vbar) {
        CtlScrollSetPage(vbar, u32(std::lround(inner.h)));
        // Rounded up so that a last fraction of a unit can still be scrolled to: 500.3 gives a
        // maximum of 501.
        CtlScrollSetRange(vbar, 0, s32(std::ceil(c.h)));
    }
    if (hbar) {
        CtlScrollSetPage(hbar, u32(std::lround(inner.w)));
        CtlScrollSetRange(hbar, 0, s32(std::ceil(c.w)));
    }
    const u32 clip = Clip(view);
    FrameSetRect(clip, {rect.x0, rect.y0}, inner);
    const float x = (style & CTL_VIEW_CONTENT_RIGHT) && c.w < inner.w ? inner.w - c.w : 0;
    // Content hangs from the top edge of the clip. With inner 180 and content 500 high, y is -320,
    // and a scroll position of 320 brings the content's lower edge to 0. CONTENT_BOTTOM matters
    // only for content shorter than the clip.
    const float y = (style & CTL_VIEW_CONTENT_BOTTOM) && c.h < inner.h ? 0 : inner.h - c.h;
    FrameSetRect(content, {x, y}, c);
    MoveContent(view);
    // Hidden bars do not count, so a view whose bars are switched off also gives up the wheel.
    const bool wheel = (vbar && FrameIsVisible(vbar)) || (hbar && FrameIsVisible(hbar));
    FrameSetMouseFlags(view, wheel ? u32(FR_MOUSE_WHEEL) : 0u, wheel ? 0u : u32(FR_MOUSE_WHEEL));
    // Stored before the parent is notified, as its answer may lay the view out again or destroy
    // it. Nothing uses s after that.
    s->contentSize = c;
    if (c.w != before.w || c.h != before.h) {
        change.newSize = c;
        change.horzAfter = BarState(hbar);
        change.vertAfter = BarState(vbar);
        FrameNotifyParent(view, CTL_VIEW_NOTIFY_SIZE, reinterpret_cast<uintptr_t>(&change), 0);
    }
}

// Steps and pages only ask the bar for a smooth scroll by a relative amount; the content moves on
// GOTO, which carries the absolute position.
void BarNotify(u32 view, const CtlViewState* s, const FrNotifyInfo* n) {
    const u32 bar = n->frameId;
    switch (n->code) {
        case CTL_SCROLL_NOTIFY_STEP_FWD: FrameSendMessage(bar, CTL_SCROLL_MSG_SMOOTH, uintptr_t(s->lineStep), 0); break;
        case CTL_SCROLL_NOTIFY_STEP_BACK: FrameSendMessage(bar, CTL_SCROLL_MSG_SMOOTH, uintptr_t(-s->lineStep), 0); break;
        case CTL_SCROLL_NOTIFY_PAGE_FWD:
            // A page move keeps one line step of the old page in sight: with page 180 and step 32
            // it goes 148.
            FrameSendMessage(bar, CTL_SCROLL_MSG_SMOOTH, uintptr_t(s32(CtlScrollGetPage(bar)) - s->lineStep), 0);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_BACK:
            FrameSendMessage(bar, CTL_SCROLL_MSG_SMOOTH, uintptr_t(s->lineStep - s32(CtlScrollGetPage(bar))), 0);
            break;
        case CTL_SCROLL_NOTIFY_GOTO:
            CtlScrollSetPos(bar, s32(u32(n->wparam)));
            MoveContent(view);
            break;
        default: break;
    }
}

// Without a bar there is nothing to scroll along that axis, and the request is dropped.
void SetPos(u32 view, u32 childId, s32 position) {
    const u32 bar = FrameGetChild(view, childId);
    if (!bar || CtlScrollGetPos(bar) == position) return;
    CtlScrollSetPos(bar, position);
    MoveContent(view);
}

// 1 when the message was the view's own.
bool Control(const FrMsgInfo* info, CtlViewState* s, uintptr_t wparam, uintptr_t out) {
    // A message answered with false is passed to the content by CtlViewProc, so a new message of
    // the view needs a case here that returns true.
    const u32 view = info->frameId;
    switch (info->code) {
        case CTL_VIEW_MSG_SHOW_PANE: {
            const u32 pane = FrameGetChild(view, CTL_VIEW_CHILD_PANE);
            KV_ASSERTM(pane, "CtlView: no pane to show");
            FrameShow(pane, u32(wparam));
            FrameQueueLayout(view);
            return true;
        }
        case CTL_VIEW_MSG_SET_VERT_POS: SetPos(view, CTL_VIEW_CHILD_VERT_BAR, s32(u32(wparam))); return true;
        case CTL_VIEW_MSG_SET_HORZ_POS: SetPos(view, CTL_VIEW_CHILD_HORZ_BAR, s32(u32(wparam))); return true;
        case CTL_VIEW_MSG_CREATE_CONTENT: {
            const u32 clip = Clip(view);
            // The old content goes first, because the new one is created under the same child id
            // 0, where Content looks for it.
            FrameDestroyChildren(clip);
            CreateChild(clip, 0, reinterpret_cast<const CtlViewCreate*>(wparam));
            return true;
        }
        case CTL_VIEW_MSG_SET_LINE_STEP: s->lineStep = s32(u32(wparam)); return true;
        case CTL_VIEW_MSG_CREATE_PANE:
            // The pane has a single child id, so an existing one has to make room.
            if (const u32 pane = FrameGetChild(view, CTL_VIEW_CHILD_PANE)) FrameDestroy(pane);
            CreateChild(view, CTL_VIEW_CHILD_PANE, reinterpret_cast<const CtlViewCreate*>(wparam));
            return true;
        case CTL_VIEW_MSG_SCROLL_RECT: {
            const auto* r = reinterpret_cast<const FrRectF*>(wparam);
            KV_ASSERTM(r && r->x0 <= r->x1 && r->y0 <= r->y1, "CtlView: inverted rectangle");
            if (const u32 h = FrameGetChild(view, CTL_VIEW_CHILD_HORZ_BAR)) {
                // Rounded outwards, so that the span covers the whole rectangle.
                const CtlScrollRange span{s32(std::floor(r->x0)), s32(std::ceil(r->x1))};
                FrameSendMessage(h, CTL_SCROLL_MSG_SHOW_SPAN, reinterpret_cast<uintptr_t>(&span), 0);
            }
            if (const u32 v = FrameGetChild(view, CTL_VIEW_CHILD_VERT_BAR)) {
                CtlScrollRange range;
                CtlScrollGetRange(&range, v);
                // Rectangles count y upwards from the content's lower edge, while the bar counts
                // downwards from its top. With a maximum of 500, a rectangle from y 100 to 150
                // becomes the span 350 to 400.
                const CtlScrollRange span{range.maximum - s32(std::ceil(r->y1)), range.maximum - s32(std::floor(r->y0))};
                FrameSendMessage(v, CTL_SCROLL_MSG_SHOW_SPAN, reinterpret_cast<uintptr_t>(&span), 0);
            }
            return true;
        }
        case CTL_VIEW_MSG_SHOW_BARS:
            // Only recorded here; the queued layout shows or hides the bars.
            s->showBars = u32(wparam) ? 1 : 0;
            FrameQueueLayout(view);
            return true;
        case CTL_VIEW_MSG_GET_VERT_STATE:
            *reinterpret_cast<CtlViewBarState*>(out) = BarState(FrameGetChild(view, CTL_VIEW_CHILD_VERT_BAR));
            return true;
        case CTL_VIEW_MSG_GET_HORZ_STATE:
            *reinterpret_cast<CtlViewBarState*>(out) = BarState(FrameGetChild(view, CTL_VIEW_CHILD_HORZ_BAR));
            return true;
        case CTL_VIEW_MSG_GET_CONTENT: *reinterpret_cast<u32*>(out) = Content(view); return true;
        case CTL_VIEW_MSG_GET_PANE: *reinterpret_cast<u32*>(out) = FrameGetChild(view, CTL_VIEW_CHILD_PANE); return true;
        default: return false;
    }
}

}  // namespace ICtlView

using namespace ICtlView;

// First hop for the content's notifications. Codes up to FrNotifyMouseDown stop here, and no child
// notification reaches the default procedure.
u32 CtlViewClipProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    if (info->code == FrMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(wparam);
        if (n->code > FrNotifyMouseDown) FrameNotifyParent(info->frameId, n->code, n->wparam, lparam);
        return 0;
    }
    return FrameDefProc(info, wparam, lparam);
}

u32 CtlViewProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 view = info->frameId;
    switch (info->code) {
        case FrMsgAttach: {
            KV_ASSERTM(*info->data == 0, "CtlView: second attach");
            KV_ASSERTM((info->style & (CTL_VIEW_VERT_LEFT | CTL_VIEW_VERT_RIGHT)) != (CTL_VIEW_VERT_LEFT | CTL_VIEW_VERT_RIGHT),
                       "CtlView: vertical bar on both sides");
            KV_ASSERTM((info->style & (CTL_VIEW_HORZ_BOTTOM | CTL_VIEW_HORZ_TOP)) != (CTL_VIEW_HORZ_BOTTOM | CTL_VIEW_HORZ_TOP),
                       "CtlView: horizontal bar on both edges");
            // The state is stored before the clip and the content are created, because State
            // asserts on it and creating them can already send messages to the view.
            auto* s = static_cast<CtlViewState*>(MemAlloc(sizeof(CtlViewState), MEM_ZERO, "CtlView", __LINE__));
            *s = {32, view, 1, {0, 0}};
            *info->data = reinterpret_cast<uintptr_t>(s);
            const u32 clip = FrameCreate(view, 0x300, CTL_VIEW_CHILD_CLIP, CtlViewClipProc, 0, nullptr);
            FrameSetChildOffset(clip, 0, 0);
            // Clears all of the clip's mouse flags.
            FrameSetMouseFlags(clip, 0, ~0u);
            // wparam points to the creation parameter, which is itself a pointer to the record.
            // Either may be null, and the view then starts without content.
            if (const auto* c = wparam ? *reinterpret_cast<const CtlViewCreate* const*>(wparam) : nullptr)
                CreateChild(clip, 0, c);
            break;
        }
        case FrMsgDetach:
            MemFree(State(info));
            *info->data = 0;
            break;
        case FrMsgWheel: {
            const CtlViewState* s = State(info);
            // The wheel drives the vertical bar, and the horizontal one only when there is no
            // vertical bar.
            u32 bar = FrameGetChild(view, CTL_VIEW_CHILD_VERT_BAR);
            if (!bar) bar = FrameGetChild(view, CTL_VIEW_CHILD_HORZ_BAR);
            // In a wheel message the button field carries the amount. Only its sign is used, so
            // each message scrolls one line step; zero and below go forward.
            const s32 amount = s32(reinterpret_cast<const FrMouseMsg*>(wparam)->button);
            if (bar) FrameSendMessage(bar, CTL_SCROLL_MSG_SMOOTH, uintptr_t(amount <= 0 ? s->lineStep : -s->lineStep), 0);
            break;
        }
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(wparam);
            if (n->childId == CTL_VIEW_CHILD_CLIP) {
                // Second hop: the notification is raised again as the view's own, so the parent
                // sees the view as its sender.
                if (n->code > FrNotifyMouseDown) FrameNotifyParent(view, n->code, n->wparam, 0);
            } else if (n->childId == CTL_VIEW_CHILD_HORZ_BAR || n->childId == CTL_VIEW_CHILD_VERT_BAR) {
                BarNotify(view, State(info), n);
            }
            break;
        }
        case FrMsgSize: Layout(view, State(info), reinterpret_cast<const FrSizeMsg*>(wparam)); break;
        case FrMsgMeasure: {
            const u32 content = Content(view);
            if (!content) break;
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
            // The view asks for the content's size but for no more than is available; the rest is
            // left to scrolling.
            const FrSizeF c = FrameMeasure(content, {m->availableWidth, m->availableHeight});
            *m->out = {std::min(c.w, m->availableWidth), std::min(c.h, m->availableHeight)};
            break;
        }
        case FrMsgFocus:
            if (const u32 content = Content(view)) FrMsgSend(FrFrameFromId(content), FrMsgFocus, wparam, lparam);
            break;
        default:
            // The state is tested first, since messages can also come before attach or after
            // detach, where State would assert. What Control does not know goes to the content.
            if (info->code >= FrMsgFirstControl && info->data && *info->data && !Control(info, State(info), wparam, lparam))
                if (const u32 content = Content(view)) FrameSendMessage(content, info->code, wparam, lparam);
            break;
    }
    // The handlers above run code of the content and the parent, which may have destroyed the
    // view.
    if (!FrameIsValid(view)) return 0;
    return FrameDefProc(info, wparam, lparam);
}

void CtlViewShowPane(u32 view, u32 visible) {
    FrameSendMessage(view, CTL_VIEW_MSG_SHOW_PANE, visible, 0);
}

// The cast through u32 keeps a negative value to 32 bits, and Control turns it back: -5 travels as
// 0xFFFFFFFB and arrives as -5.
void CtlViewSetVertPos(u32 view, s32 position) {
    FrameSendMessage(view, CTL_VIEW_MSG_SET_VERT_POS, uintptr_t(u32(position)), 0);
}

void CtlViewSetHorzPos(u32 view, s32 position) {
    FrameSendMessage(view, CTL_VIEW_MSG_SET_HORZ_POS, uintptr_t(u32(position)), 0);
}

// The message returns no id, so the new content is asked for afterwards; 0 means that there is
// none.
u32 CtlViewCreateContent(u32 view, u32 style, FrProc proc, uintptr_t param) {
    const CtlViewCreate c{style, proc, param};
    FrameSendMessage(view, CTL_VIEW_MSG_CREATE_CONTENT, reinterpret_cast<uintptr_t>(&c), 0);
    return CtlViewGetContent(view);
}

u32 CtlViewCreatePane(u32 view, u32 style, FrProc proc, uintptr_t param) {
    const CtlViewCreate c{style, proc, param};
    FrameSendMessage(view, CTL_VIEW_MSG_CREATE_PANE, reinterpret_cast<uintptr_t>(&c), 0);
    return CtlViewGetPane(view);
}

void CtlViewSetLineStep(u32 view, s32 step) {
    FrameSendMessage(view, CTL_VIEW_MSG_SET_LINE_STEP, uintptr_t(u32(step)), 0);
}

// rect must be non-null and not inverted, which the handler asserts. An axis without a bar is left
// alone.
void CtlViewScrollRectIntoView(u32 view, const FrRectF* rect) {
    FrameSendMessage(view, CTL_VIEW_MSG_SCROLL_RECT, reinterpret_cast<uintptr_t>(rect), 0);
}

void CtlViewShowScrollBars(u32 view, u32 show) {
    FrameSendMessage(view, CTL_VIEW_MSG_SHOW_BARS, show, 0);
}

// Zeroed first, so that a frame that does not answer reads like one without a bar.
void CtlViewGetVertState(u32 view, CtlViewBarState* out) {
    KV_ASSERTM(out, "CtlView: no out state");
    *out = {0, 0, 0, 0};
    FrameSendMessage(view, CTL_VIEW_MSG_GET_VERT_STATE, 0, reinterpret_cast<uintptr_t>(out));
}

void CtlViewGetHorzState(u32 view, CtlViewBarState* out) {
    KV_ASSERTM(out, "CtlView: no out state");
    *out = {0, 0, 0, 0};
    FrameSendMessage(view, CTL_VIEW_MSG_GET_HORZ_STATE, 0, reinterpret_cast<uintptr_t>(out));
}

u32 CtlViewGetContent(u32 view) {
    u32 content = 0;
    FrameSendMessage(view, CTL_VIEW_MSG_GET_CONTENT, 0, reinterpret_cast<uintptr_t>(&content));
    return content;
}

u32 CtlViewGetPane(u32 view) {
    u32 pane = 0;
    FrameSendMessage(view, CTL_VIEW_MSG_GET_PANE, 0, reinterpret_cast<uintptr_t>(&pane));
    return pane;
}
