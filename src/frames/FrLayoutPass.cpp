/*
 * Turns queued frames into rectangles. FrLayoutPass takes frames off the pending list one at a
 * time: ComputeRect finds the outer rectangle, Apply stores it, derives the client and clip
 * rectangles, sends the messages and queues the children, and then the frame's placement list is
 * solved. The create and destroy hooks, invalidation and reset feed the same list, so work queued
 * while a pass runs is done in that pass, up to the repeat limit. A message can end in the
 * destruction of its frame, which is what the saved ids and the FrameIdIsLive tests are for.
 */
#include "frames/FrLayoutPass.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/List.h"
#include "base/rtl/Log.h"
#include "base/rtl/RtlMath.h"
#include "frames/FrCache.h"
#include "frames/FrContent.h"
#include "frames/FrFont.h"
#include "frames/FrFrame.h"
#include "frames/FrLayout.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTolerance = 0.1f;
// Stands in for "no limit" on an axis when FrLayoutMeasure is given zero or less for it.
constexpr float kUnbounded = 100000.0f;

// Both lists thread through the same link in the frame, so a frame is in at most one of them.
struct FrLayoutState {
    TList<FrFrame> pending{MemOffsetOf(&FrFrame::rect) + MemOffsetOf(&FrRectBlock::layoutLink)};
    // Frames that reached the repeat limit, for the next pass.
    TList<FrFrame> deferred{MemOffsetOf(&FrFrame::rect) + MemOffsetOf(&FrRectBlock::layoutLink)};
    // Compared with each frame's layoutPass, so repeat counts restart without a walk over the
    // frames.
    u32 pass = 0;
};

FrLayoutState& State() {
    static FrLayoutState* state = new FrLayoutState;  // lives for the process
    return *state;
}

// Callers keep the old rectangle when this is true, so slow drift is measured from the last stored
// value: two steps of 0.06 are ignored once and taken the second time.
bool Same(const FrRectF& a, const FrRectF& b) {
    return std::fabs(a.x0 - b.x0) < kTolerance && std::fabs(a.y0 - b.y0) < kTolerance &&
           std::fabs(a.x1 - b.x1) < kTolerance && std::fabs(a.y1 - b.y1) < kTolerance;
}

// Compares widths and heights only: going from x 0..100 to x 50..150 is a move, not a resize.
bool Resized(const FrRectF& a, const FrRectF& b) {
    return std::fabs((a.x1 - a.x0) - (b.x1 - b.x0)) >= kTolerance ||
           std::fabs((a.y1 - a.y0) - (b.y1 - b.y0)) >= kTolerance;
}

// Collapses an inverted rectangle to zero size at its x1 or y1; it does not swap the edges. With
// margins of 8 on both sides, a width of 10 gives x0 = 8 and x1 = 2, which becomes 2..2.
void Normalise(FrRectF* r) {
    r->x0 = std::min(r->x0, r->x1);
    r->y0 = std::min(r->y0, r->y1);
}

// Invalidation climbs on through the ancestors as long as their styles ask for it, while queueing
// stops at this parent.
void ParentDepends(FrFrame* frame, FrFrame* parent) {
    if (!parent) return;
    if (frame->style & FR_STYLE_INVALIDATE_PARENT) FrLayoutInvalidate(parent);
    if (frame->style & FR_STYLE_QUEUE_PARENT) FrLayoutQueue(parent, 1);
}

// The new outer rectangle; false when the frame went away meanwhile.
bool ComputeRect(FrFrame* f, FrRectF* out) {
    FrFrame* p = FrFrameParent(f);
    const FrSizeF root = FrRootGetSize();
    if (!p) {
        *out = {0, 0, root.w, root.h};
        return true;
    }
    // A filling frame copies the parent's client rectangle; anchors, minimum size and the parent's
    // child offset play no part.
    if (f->style & FR_STYLE_FILL) {
        *out = p->rect.client;
        return true;
    }
    const u32 id = FrFrameId(f);
    const FrSizeF P = FrRectClientSize(p);
    const FrRectF A = FrRectGetAnchorRect(f);
    float w = A.x1 - A.x0, h = A.y1 - A.y0;
    // A zero width or height means "not decided yet". Each axis is settled separately, first by
    // the anchors, then by the form control, then by measuring, so a frame can have an anchored
    // width and a measured height.
    if (w == 0 || h == 0) {
        const FrSizeF fs = FrFormGetSize(f, {std::nearbyint(P.w), std::nearbyint(P.h)});
        if (w == 0) w = fs.w;
        if (h == 0) h = fs.h;
    }
    if (w == 0 || h == 0) {
        // An axis already known limits the measuring of the other one; an unknown axis gets the
        // root's size as its limit.
        const FrSizeF m = FrLayoutMeasure(f, {w ? w : root.w, h ? h : root.h});
        if (!FrameIdIsLive(id)) return false;
        if (w == 0) w = m.w;
        if (h == 0) h = m.h;
    }
    const FrSizeF minimum = FrRectGetMinSize(f);
    w = std::max(w, minimum.w);
    h = std::max(h, minimum.h);

    const FrAnchor& an = f->rect.anchor;
    float x = 0, y = 0;
    if (!(an.flags & FR_ANCHOR_FORM)) {
        x = A.x0;
        y = A.y0;
        // With only a top anchor, A.y0 is the top edge, and y grows upward, so the frame hangs
        // below it: an edge at 200 and a height of 30 give y = 170.
        if ((an.flags & FR_ANCHOR_TOP) && A.y1 == A.y0) y = A.y0 - h;
    } else if (f->form.control >= 0) {
        const FrRectF& pc = p->rect.client;
        const FrPointF fromTop{std::nearbyint(pc.x0), std::nearbyint(root.h - pc.y1)};
        const FrPointF fp = FrFormGetPosition(
            f, fromTop, {std::nearbyint(P.w), std::nearbyint(P.h)},
            {std::nearbyint(w), std::nearbyint(h)});
        x = fp.x;
        // Form positions count down from the parent's top. In a client area 300 high, a form y of
        // 10 and a height of 20 give y = 270.
        y = P.h - fp.y - h;
    }
    float X, Y;
    // Modal top-level frames ignore the position found above and are centred: 400 wide on a root
    // of 1024 starts at 312.
    if ((f->style & FR_STYLE_MODAL) && (f->style & FR_STYLE_TOPLEVEL)) {
        X = root.w / 2 - w / 2;
        Y = root.h / 2 - h / 2;
    } else {
        X = p->rect.client.x0 + p->rect.childOffset.w + x;
        Y = p->rect.client.y0 + p->rect.childOffset.h + y;
    }
    *out = {X, Y, X + w, Y + h};
    return true;
}

void Apply(FrFrame* f, FrRectF R) {
    FrFrame* p = FrFrameParent(f);
    const u32 id = FrFrameId(f);
    const FrRectF rootRect = FrRectRoot();
    if (f->style & FR_STYLE_TOPLEVEL) {
        const float dx0 = R.x0 - rootRect.x0, dx1 = R.x1 - rootRect.x1;
        const float dy0 = R.y0 - rootRect.y0, dy1 = R.y1 - rootRect.y1;
        // Shifts the frame back onto the root before cutting it: x 1000..1100 on a root 1024 wide
        // becomes 924..1024. If both sides stick out, the left or bottom edge is brought in and
        // the far side is cut off.
        const float dx = dx0 < 0 ? -dx0 : (dx1 > 0 ? -dx1 : 0);
        const float dy = dy0 < 0 ? -dy0 : (dy1 > 0 ? -dy1 : 0);
        R = {std::max(R.x0 + dx, 0.0f), std::max(R.y0 + dy, 0.0f),
             std::min(R.x1 + dx, rootRect.x1), std::min(R.y1 + dy, rootRect.y1)};
    }
    FrRectBlock& rb = f->rect;
    // Read before any rectangle changes, for the comparison further down.
    const u32 onRoot = FrCacheAreasOnRoot(f);
    bool moved = false, outerResized = false;
    if (!Same(R, rb.outer)) {
        moved = true;
        outerResized = Resized(R, rb.outer);
        rb.outer = R;
    }

    const FrRectF visible = FrRectIntersect(rb.outer, FrRectVisibleArea(f));
    const bool hasArea = visible.x0 < visible.x1 && visible.y0 < visible.y1;
    // True only when the flag disagrees with the area just found, so the flags are touched on a
    // real change only.
    if (hasArea == bool(f->flags & FR_FLAG_NO_AREA))
        FrameUpdateFlags(f, hasArea ? 0u : u32(FR_FLAG_NO_AREA), hasArea ? u32(FR_FLAG_NO_AREA) : 0u, 0);

    const FrRectF m = FrRectGetMargins(f);
    if (!FrameIdIsLive(id)) return;
    FrRectF client{rb.outer.x0 + m.x0, rb.outer.y0 + m.y0, rb.outer.x1 - m.x1,
                   rb.outer.y1 - m.y1};
    Normalise(&client);
    bool clientChanged = false, clientResized = false;
    if (!Same(client, rb.client)) {
        clientChanged = true;
        clientResized = Resized(client, rb.client);
        rb.client = client;
    }

    // Most frames pass on the parent's clip, so their children may show outside them. Only scene
    // frames and frames with a child offset cut their children to their own client area; top-level
    // frames start again from the root.
    FrRectF clip;
    if (!p || (f->style & FR_STYLE_TOPLEVEL))
        clip = rootRect;
    else if ((f->style & FR_STYLE_SCENE) || (f->flags & FR_FLAG_CHILD_OFFSET))
        clip = FrRectIntersect(p->rect.clip, rb.client);
    else
        clip = p->rect.clip;
    Normalise(&clip);
    bool clipChanged = false;
    if (!Same(clip, rb.clip)) {
        clipChanged = true;
        rb.clip = clip;
    }

    // A move alone can bring a frame's models onto the root or take them off.
    if (FrCacheAreasOnRoot(f) != onRoot) FrCacheFlushCommands();
    FrContentInvalidate(f, outerResized ? FR_CONTENT_REBUILD : FR_CONTENT_RESUBMIT);
    // Changed margins can resize the client area while the outer rectangle stays the same, so this
    // is tested apart from outerResized.
    if (clientResized)
        FrContentInvalidate(f, FR_CONTENT_REBUILD);
    else if (clientChanged || clipChanged)
        FrContentInvalidate(f, FR_CONTENT_RESUBMIT);
    // Children take their position from the client rectangle and their clip from this clip. They
    // are handled later in the same pass, when this frame is already marked as laid out.
    if (clientChanged || clipChanged) FrLayoutQueueChildren(f);

    if (clientResized || (f->flags & FR_FLAG_SIZE_OWED)) {
        // Cleared before sending, so that a handler which queues the frame with force is owed a
        // new message.
        FrameUpdateFlags(f, 0, FR_FLAG_SIZE_OWED, 0);
        const FrRectF& o = rb.outer;
        const FrRectF& c = rb.client;
        FrSizeMsg size{c.x1 - c.x0, c.y1 - c.y0,
                       {o.x0 - c.x0, o.y0 - c.y0, o.x1 - c.x0, o.y1 - c.y0}};
        FrMsgSend(f, FrMsgSize, reinterpret_cast<uintptr_t>(&size), 0);
        if (!FrameIdIsLive(id)) return;
    }
    // The first layout sends the placed message even if the rectangle matches the stored one;
    // later ones need a move or resize of the outer rectangle.
    if (!moved && (f->flags & FR_FLAG_LAID_OUT)) return;
    if (p) {
        const FrRectF& o = rb.outer;
        const FrSizeF P = FrRectClientSize(p);
        FrPlacedMsg placed{o.x0 - p->rect.client.x0, o.y0 - p->rect.client.y0, o.x1 - o.x0,
                           o.y1 - o.y0, P.w, P.h};
        FrMsgSend(f, FrMsgPlaced, reinterpret_cast<uintptr_t>(&placed), 0);
    }
}

}  // namespace

void FrLayoutOnCreate(FrFrame* frame) {
    FrFrame* parent = FrFrameParent(frame);
    ParentDepends(frame, parent);
    // A parent laid out already queues its children only when it changes: a
    // child made after that is queued itself, or it would keep no size.
    if (parent && (parent->flags & FR_FLAG_LAID_OUT)) FrLayoutQueue(frame, 0);
}

// The link is taken out of whichever list holds it, so no pass meets a destroyed frame. The parent
// is passed in by the caller.
void FrLayoutOnDestroy(FrFrame* frame, FrFrame* parent) {
    LinkUnlink(&frame->rect.layoutLink);
    ParentDepends(frame, parent);
}

void FrLayoutQueue(FrFrame* frame, u32 force) {
    if (force) FrameUpdateFlags(frame, FR_FLAG_SIZE_OWED, 0, 0);
    // A frame waiting in deferred also comes back to pending here; its count, still at the limit
    // within the same pass, sends it off again.
    ListInsert(State().pending, frame, LIST_INSERT_BEFORE, nullptr);
}

void FrLayoutQueueChildren(FrFrame* frame) {
    for (FrFrame* c = FrRelGetRelative(frame, FR_REL_FIRST_SIBLING, nullptr); c;
         c = FrRelGetRelative(frame, FR_REL_NEXT_SIBLING, c))
        FrLayoutQueue(c, 0);
}

void FrLayoutInvalidate(FrFrame* frame) {
    const u32 id = FrFrameId(frame);
    ParentDepends(frame, FrFrameParent(frame));
    if (!FrameIdIsLive(id)) return;
    FrNotify(frame, FrNotifyRectChanged, 0, 0);
    if (!FrameIdIsLive(id)) return;
    const FrRectF A = FrRectGetAnchorRect(frame);
    FrSizeF form{0, 0};
    if (A.x1 == A.x0 || A.y1 == A.y0) form = FrFormGetSize(frame, {0, 0});
    // Queues the frame only if some axis has neither an anchored nor a form size, since only then
    // can its content change its size. With both sizes fixed, just the notification goes out.
    if ((A.x1 == A.x0 && form.w == 0) || (A.y1 == A.y0 && form.h == 0)) FrLayoutQueue(frame, 0);
}

void FrResetLayout(FrFrame* frame) {
    if (!frame) return;
    FrameUpdateFlags(frame, 0, FR_FLAG_LAID_OUT, 0);
    // Zeroed rectangles make the comparisons in Apply see a change. The frame is queued before its
    // children, because the pass drops a frame whose parent is not laid out.
    frame->rect.client = frame->rect.clip = frame->rect.outer = FrRectF{0, 0, 0, 0};
    FrLayoutQueue(frame, 0);
    for (FrFrame* c = FrRelGetRelative(frame, FR_REL_FIRST_SIBLING, nullptr); c;
         c = FrRelGetRelative(frame, FR_REL_NEXT_SIBLING, c))
        FrResetLayout(c);
}

FrSizeF FrLayoutMeasure(FrFrame* f, FrSizeF available) {
    const u32 id = FrFrameId(f);
    const FrSizeF minimum = FrRectGetMinSize(f);
    float aw = available.w > 0 ? std::max(available.w, minimum.w) : kUnbounded;
    float ah = available.h > 0 ? std::max(available.h, minimum.h) : kUnbounded;
    const FrRectF m = FrRectGetMargins(f);
    if (!FrameIdIsLive(id)) return {0, 0};
    // From here on the sizes are for the content inside the margins, which are added back at the
    // end. With 200 available and margins of 8 and 8, a design width of 300 is cut to 184 and the
    // result is 200.
    aw = std::max(0.0f, aw - m.x0 - m.x1);
    ah = std::max(0.0f, ah - m.y0 - m.y1);
    FrSizeF out{0, 0};
    FrMeasureMsg msg{aw, ah, &out};
    FrMsgSend(f, FrMsgMeasure, reinterpret_cast<uintptr_t>(&msg), 0);
    if (!FrameIdIsLive(id)) return {0, 0};
    // Each axis still at zero falls through from the frame's own answer to the design size, then
    // to the placement list. Only the design size is cut to the available space here.
    if (out.w == 0 || out.h == 0) {
        const FrSizeF design = FrFormGetDesignSize(f);
        if (out.w == 0) out.w = std::min(design.w, aw);
        if (out.h == 0) out.h = std::min(design.h, ah);
    }
    if (out.w == 0 || out.h == 0) {
        const FrSizeF list = FrPlacementMeasure(f, {aw, ah});
        if (out.w == 0) out.w = list.w;
        if (out.h == 0) out.h = list.h;
    }
    return {out.w + m.x0 + m.x1, out.h + m.y0 + m.y1};
}

void FrLayoutPass() {
    FrLayoutState& s = State();
    ++s.pass;
    ListMoveRange(s.pending, s.deferred, nullptr, nullptr, LIST_INSERT_AFTER, nullptr);
    u32 deferredNow = 0;
    while (FrFrame* f = ListFirst(s.pending)) {
        ListUnlink(s.pending, f);
        FrFrame* p = FrFrameParent(f);
        // Dropped, not kept for later: the parent's own layout queues its children when its client
        // or clip rectangle changes.
        if (p && !(p->flags & FR_FLAG_LAID_OUT)) continue;
        FrRectBlock& rb = f->rect;
        if (rb.layoutPass != s.pass) {
            rb.layoutPass = s.pass;
            rb.layoutCount = 0;
        }
        // Eight layouts are allowed in a pass; the ninth attempt is deferred.
        if (rb.layoutCount >= kFrLayoutRepeatLimit) {
            // A frame that keeps queueing itself (or a parent and child queueing
            // each other) would never let the pass end.
            ListInsert(s.deferred, f, LIST_INSERT_BEFORE, nullptr);
            ++deferredNow;
            continue;
        }
        ++rb.layoutCount;
        const u32 id = FrFrameId(f);
        FrRectF R;
        if (!ComputeRect(f, &R)) continue;
        Apply(f, R);
        if (!FrameIdIsLive(id)) continue;
        FrPlacementSolve(f, FrRectClientSize(f));
        // Set last, because Apply uses the missing flag to recognise a first layout.
        if (FrameIdIsLive(id)) FrameUpdateFlags(f, FR_FLAG_LAID_OUT, 0, 0);
    }
    if (deferredNow)
        LogPrintA(1, "Layout: %u frame(s) queued again too often, left for the next frame",
                  deferredNow);
}

void FrameQueueLayout(u32 id) {
    FrLayoutQueue(FrApiFrame(id), 1);
}

void FrameInvalidateLayout(u32 id) {
    FrLayoutInvalidate(FrApiFrame(id));
}

FrSizeF FrameMeasure(u32 id, FrSizeF available) {
    return FrLayoutMeasure(FrApiFrame(id), available);
}
