/*
 * Keeps each frame's rectangle data and converts between anchors, rectangles and points, with y
 * growing upwards from the lower left. Setters write anchors or limits and queue a layout; most
 * getters read the outer, client and clip rectangles stored in the frame, which the setters here
 * do not update. The same rectangles decide hit tests, draw areas and the transforms set up for
 * drawing. Anchor values pair up by axis, 0 with 2 horizontally and 1 with 3 vertically, and their
 * meaning depends on the anchor flags, so flags and values must change together.
 */
#include "frames/FrRect.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/RtlMath.h"
#include "frames/FrFont.h"
#include "frames/FrFrame.h"
#include "frames/FrGraphics.h"
#include "frames/FrLayoutPass.h"

#include <algorithm>
#include <cmath>

namespace {

// Zero width or height counts as empty, and so does an inverted rectangle.
bool IsEmpty(const FrRectF& r) {
    return !(r.x0 < r.x1 && r.y0 < r.y1);
}

void AssertValid(const FrRectF& r) {
    KV_ASSERTM(r.x0 <= r.x1 && r.y0 <= r.y1, "FrRect: invalid rectangle");
}

// Rectangles that do not meet give an inverted result: 0..10 with 20..30 gives x0 = 20, x1 = 10.
// Check with IsEmpty before dividing by its size.
FrRectF Intersect(const FrRectF& a, const FrRectF& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
            std::min(a.y1, b.y1)};
}

// Anchor values for the rectangle {p, p + s} along one axis of extent W.
void AnchorAxis(bool low, bool high, float p, float s, float W, float* a, float* b) {
    // Low is left or bottom, high is right or top. For p = 10, s = 30, W = 100 the pair is (10,
    // 60) with both, (10, 40) with low, (90, 60) with high and (40, -10) with neither, where the
    // values count outwards from the middle.
    if (low && high) {
        *a = p;
        *b = W - p - s;
    } else if (low) {
        *a = p;
        *b = p + s;
    } else if (high) {
        *a = W - p;
        *b = W - p - s;
    } else {
        *a = W / 2 - p;
        *b = p + s - W / 2;
    }
}

// The inverse of AnchorAxis for the same extent; with another W the flags decide which edges
// follow the parent.
void AxisRect(bool low, bool high, float a, float b, float W, float* v0, float* v1) {
    // If the parent gets too small for both margins the width becomes 0: a = 10, b = 60 in an
    // extent of 50 gives 10..10.
    if (low && high) {
        *v0 = a;
        *v1 = std::max(a, W - b);
    } else if (low) {
        *v0 = a;
        *v1 = b;
    } else if (high) {
        *v0 = W - a;
        *v1 = W - b;
    } else {
        *v0 = W / 2 - a;
        *v1 = W / 2 + b;
    }
    *v0 = std::min(*v0, *v1);
}

// A new extent along one axis, keeping what the anchors say is fixed.
void AxisSetExtent(bool low, bool high, float extent, float* a, float* b) {
    // With both edges anchored the size follows from the parent, so a requested extent is ignored.
    if (low && high) return;
    if (low) {
        *b = *a + extent;
    } else if (high) {
        *a = *b + extent;
    } else {
        // Half the sum of the edges' offsets from the middle, which is the centre's own offset.
        // For (40, -10) it is -25; an extent of 50 gives (50, 0), which in a parent of 100 is
        // 0..50, still centred on 25.
        const float e = (*b - *a) / 2;
        *a = extent / 2 - e;
        *b = extent / 2 + e;
    }
}

FrPointF ClientOrigin(FrFrame* frame) {
    return {frame->rect.client.x0, frame->rect.client.y0};
}

}  // namespace

void FrRectInitFrame(FrFrame* frame) {
    frame->rect = FrRectBlock{};
}

void FrRectReleaseFrame(FrFrame* frame, FrFrame* parent) {
    FrLayoutOnDestroy(frame, parent);
}

FrSizeF FrRectClientSize(const FrFrame* frame) {
    const FrRectF& c = frame->rect.client;
    return {c.x1 - c.x0, c.y1 - c.y0};
}

// The result is relative to the parent's client origin and uses the parent's present size, so it
// can differ from the stored outer rectangle until the layout has run. A frame without a parent
// gives zeros.
FrRectF FrRectGetAnchorRect(FrFrame* frame) {
    FrFrame* parent = FrFrameParent(frame);
    if (!parent) return {0, 0, 0, 0};
    const FrSizeF P = FrRectClientSize(parent);
    const FrAnchor& an = frame->rect.anchor;
    FrRectF r;
    AxisRect(an.flags & FR_ANCHOR_LEFT, an.flags & FR_ANCHOR_RIGHT, an.a[0], an.a[2], P.w, &r.x0,
             &r.x1);
    AxisRect(an.flags & FR_ANCHOR_BOTTOM, an.flags & FR_ANCHOR_TOP, an.a[1], an.a[3], P.h, &r.y0,
             &r.y1);
    return r;
}

FrRectF FrRectRoot() {
    const FrSizeF root = FrRootGetSize();
    return {0, 0, root.w, root.h};
}

// Grows the rectangle outwards to whole pixel units. The 0.01 absorbs rounding noise: with a unit
// of 1, a left edge of 9.995 gives 10 and not 9, while 9.5 still gives 9.
FrRectF FrRectSnap(FrRectF r) {
    const float u = FrFontGetPixelUnit();
    return {std::floor(r.x0 / u + 0.01f) * u, std::floor(r.y0 / u + 0.01f) * u,
            std::ceil(r.x1 / u - 0.01f) * u, std::ceil(r.y1 / u - 0.01f) * u};
}

// A top-level frame is bounded by the root even when it has a parent, so the parent's clip does
// not cut it.
FrRectF FrRectVisibleArea(FrFrame* frame) {
    FrFrame* parent = FrFrameParent(frame);
    if (!parent || (frame->style & FR_STYLE_TOPLEVEL)) return FrRectRoot();
    return FrRectSnap(parent->rect.clip);
}

// The client part is cut by the frame's own clip, the whole frame by what its parent lets show.
// The result may be inverted when nothing is visible.
FrRectF FrRectDrawArea(FrFrame* frame, bool client) {
    if (client) return Intersect(FrRectSnap(frame->rect.client), FrRectSnap(frame->rect.clip));
    return Intersect(FrRectSnap(frame->rect.outer), FrRectVisibleArea(frame));
}

// Each axis is settled separately and 0 means unset: an own size of (120, 0) with a form minimum
// of (80, 30) gives (120, 30). The form is asked only if an axis needs it.
FrSizeF FrRectGetMinSize(FrFrame* frame) {
    const FrPairS16 own = frame->rect.minSize;
    FrSizeF form{0, 0};
    if (!own.w || !own.h) form = FrFormGetMinSize(frame);
    return {own.w ? float(own.w) : form.w, own.h ? float(own.h) : form.h};
}

// The handler writes through the pointer in lparam; if none does, the margins are 0.
FrRectF FrRectGetMargins(FrFrame* frame) {
    FrRectF m{0, 0, 0, 0};
    FrMsgSend(frame, FrMsgGetMargins, 0, reinterpret_cast<uintptr_t>(&m));
    return m;
}

u32 FrHitTest(FrFrame* frame, FrPointF p) {
    auto inside = [](const FrRectF& r, FrPointF q) {
        // The high edges are excluded, so two adjoining frames do not both claim a point on their
        // common edge.
        return r.x0 <= q.x && q.x < r.x1 && r.y0 <= q.y && q.y < r.y1;
    };
    if (!inside(FrRectVisibleArea(frame), p)) return FR_HIT_NONE;
    const FrRectF outer = frame->rect.outer;
    AssertValid(outer);
    // This is the answer if no handler writes another. The messages carry a pointer to it, valid
    // only during the send. The first goes out even for a point outside the outer rectangle, so a
    // handler may claim it.
    u32 result = inside(outer, p) ? FR_HIT_CLIENT : FR_HIT_NONE;
    const u32 id = FrFrameId(frame);
    FrHitTestMsg m{p.x - outer.x0, p.y - outer.y0, outer.x1 - outer.x0, outer.y1 - outer.y0,
                   &result};
    FrMsgSend(frame, FrMsgHitTest, reinterpret_cast<uintptr_t>(&m), 0);
    // Only a point still taken as client gets the second, client-relative test, and only if the
    // first message left the frame alive.
    if (result == FR_HIT_CLIENT && FrameIdIsLive(id)) {
        const FrRectF c = frame->rect.client;
        FrHitTestMsg mc{p.x - c.x0, p.y - c.y0, c.x1 - c.x0, c.y1 - c.y0, &result};
        FrMsgSend(frame, FrMsgHitTestClient, reinterpret_cast<uintptr_t>(&mc), 0);
    }
    return result;
}

void FrRectSetupDraw(FrFrame* frame, FrRectF r) {
    const FrGraphicsServices& gr = FrGr();
    gr.GrTransIdentity(0);
    gr.GrTransIdentity(1);
    // An empty rectangle would divide by zero; transform 0 then stays the identity.
    if (!IsEmpty(r)) {
        float world[3] = {0, 0, 0};
        gr.GrTransScreenToWorld(world, 0, 0, 0);
        const float z = world[2];
        const float w = r.x1 - r.x0, h = r.y1 - r.y0;
        const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
        // Maps the rectangle onto -z..z on both axes. For x from 100 to 300 the scale is 0.01z and
        // the offset -2z, so 100 goes to -z and 300 to z.
        const float scale[3] = {2 / w * z, 2 / h * z, z};
        const float offset[3] = {-cx * 2 / w * z, -cy * 2 / h * z, 0};
        gr.GrTransScaleTranslate(0, scale, offset);
    }
    const float u = FrFontGetPixelUnit();
    const FrRectF& c = frame->rect.client;
    // Puts the client's lower-left corner at the nearest pixel unit, so that local coordinates
    // start on a pixel.
    const float origin[3] = {std::nearbyint(c.x0 / u) * u, std::nearbyint(c.y0 / u) * u, 1.0f};
    gr.GrTransTranslate(1, origin);
}

// --- Setters ---

void FrameSetAnchoredRect(u32 id, FrPointF p, FrSizeF s, u32 flags) {
    FrFrame* frame = FrApiFrame(id);
    FrFrame* parent = FrFrameParent(frame);
    // Without a parent there is no extent to anchor to, and the call does nothing.
    if (!parent) return;
    const FrSizeF P = FrRectClientSize(parent);
    FrAnchor& an = frame->rect.anchor;
    an.flags = flags;
    AnchorAxis(flags & FR_ANCHOR_LEFT, flags & FR_ANCHOR_RIGHT, p.x, s.w, P.w, &an.a[0], &an.a[2]);
    AnchorAxis(flags & FR_ANCHOR_BOTTOM, flags & FR_ANCHOR_TOP, p.y, s.h, P.h, &an.a[1],
               &an.a[3]);
    FrLayoutQueue(frame, 0);
}

void FrameSetRect(u32 id, FrPointF p, FrSizeF s) {
    FrameSetAnchoredRect(id, p, s, FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM);
}

// Replaces the anchors but keeps the present size, so a frame that stretched with its parent
// becomes fixed in size.
void FrameMove(u32 id, FrPointF p) {
    FrFrame* frame = FrApiFrame(id);
    const FrRectF r = FrRectGetAnchorRect(frame);
    frame->rect.anchor = {FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM,
                          {p.x, p.y, p.x + (r.x1 - r.x0), p.y + (r.y1 - r.y0)}};
    FrLayoutQueue(frame, 0);
}

void FrameMoveFromTop(u32 id, FrPointF p) {
    FrFrame* frame = FrApiFrame(id);
    const FrRectF r = FrRectGetAnchorRect(frame);
    // Vertical values count down from the parent's top, so the bottom edge has the larger one.
    // With p.y = 20 and height 100 they are 120 and 20; in a parent 600 high that is 480..580.
    frame->rect.anchor = {FR_ANCHOR_LEFT | FR_ANCHOR_TOP,
                          {p.x, p.y + (r.y1 - r.y0), p.x + (r.x1 - r.x0), p.y}};
    FrLayoutQueue(frame, 0);
}

namespace {
void SetWidth(FrFrame* frame, float width) {
    // A negative width becomes 1, but 0 is kept: the resize code relies on writing 0 back.
    if (width < 0) width = 1.0f;
    FrAnchor& an = frame->rect.anchor;
    AxisSetExtent(an.flags & FR_ANCHOR_LEFT, an.flags & FR_ANCHOR_RIGHT, width, &an.a[0],
                  &an.a[2]);
}
void SetHeight(FrFrame* frame, float height) {
    if (height < 0) height = 1.0f;
    FrAnchor& an = frame->rect.anchor;
    AxisSetExtent(an.flags & FR_ANCHOR_BOTTOM, an.flags & FR_ANCHOR_TOP, height, &an.a[1],
                  &an.a[3]);
}
}  // namespace

void FrameSetWidth(u32 id, float width) {
    FrFrame* frame = FrApiFrame(id);
    SetWidth(frame, width);
    FrLayoutQueue(frame, 0);
}

void FrameSetHeight(u32 id, float height) {
    FrFrame* frame = FrApiFrame(id);
    SetHeight(frame, height);
    FrLayoutQueue(frame, 0);
}

void FrameSetSize(u32 id, FrSizeF size) {
    FrFrame* frame = FrApiFrame(id);
    SetWidth(frame, size.w);
    SetHeight(frame, size.h);
    FrLayoutQueue(frame, 0);
}

// The values are copied unchecked; they must already be in the form AnchorAxis gives for these
// flags.
void FrameSetAnchors(u32 id, const FrAnchor* anchor) {
    KV_ASSERTM(anchor != nullptr, "FrRect: null anchor");
    FrFrame* frame = FrApiFrame(id);
    frame->rect.anchor = *anchor;
    FrLayoutQueue(frame, 0);
}

void FrameGetAnchors(u32 id, FrAnchor* out) {
    KV_ASSERTM(out != nullptr, "FrRect: null output");
    *out = FrApiFrame(id)->rect.anchor;
}

// Sets the minimum size; 0 on an axis hands that axis back to the form's minimum. An unchanged
// value queues no layout.
void FrameSetLayoutPair(u32 id, FrPairS16 minSize) {
    FrFrame* frame = FrApiFrame(id);
    FrPairS16& m = frame->rect.minSize;
    if (m.w == minSize.w && m.h == minSize.h) return;
    m = minSize;
    FrLayoutQueue(frame, 0);
}

void FrameSetMaxSize(u32 id, FrPairS16 maxSize) {
    FrFrame* frame = FrApiFrame(id);
    FrPairS16& m = frame->rect.maxSize;
    if (m.w == maxSize.w && m.h == maxSize.h) return;
    m = maxSize;
    FrLayoutQueue(frame, 0);
}

FrSizeF FrameGetMinSize(u32 id) {
    return FrRectGetMinSize(FrApiFrame(id));
}

void FrameSetChildOffset(u32 id, float x, float y) {
    FrFrame* frame = FrApiFrame(id);
    // Compared after rounding, so a change from 10.2 to 10.4 costs no layout. The values must fit
    // 16 bits.
    const FrPairS16 offset{s16(MathRound(x)), s16(MathRound(y))};
    FrPairS16& o = frame->rect.childOffset;
    const bool hadFlag = frame->flags & FR_FLAG_CHILD_OFFSET;
    if (hadFlag && o.w == offset.w && o.h == offset.h) return;
    o = offset;
    // The first call sets the flag and queues the frame itself even for an offset of 0; later
    // changes queue just the children.
    if (!hadFlag) {
        FrameUpdateFlags(frame, FR_FLAG_CHILD_OFFSET, 0, 0);
        FrLayoutQueue(frame, 0);
    }
    FrLayoutQueueChildren(frame);
}

// --- Getters ---

void FrameGetGeometry(u32 frameOrRoot, FrPointF* position, FrSizeF* size, FrSizeF* parentSize,
                      u32* anchorFlags) {
    FrFrame* frame = FrApiFrameOrRoot(frameOrRoot);
    FrFrame* parent = FrFrameParent(frame);
    const FrRectF& o = frame->rect.outer;
    // Null outputs are skipped. The position runs from the parent's client corner to the outer
    // corner; for the root it is 0 and the parent size is the root size.
    if (position)
        *position = parent ? FrPointF{o.x0 - parent->rect.client.x0, o.y0 - parent->rect.client.y0}
                           : FrPointF{0, 0};
    if (size) *size = {o.x1 - o.x0, o.y1 - o.y0};
    if (parentSize) *parentSize = parent ? FrRectClientSize(parent) : FrRootGetSize();
    if (anchorFlags) *anchorFlags = frame->rect.anchor.flags;
}

FrPointF FrameGetPositionFromTop(u32 id) {
    FrFrame* frame = FrApiFrame(id);
    FrFrame* parent = FrFrameParent(frame);
    if (!parent) return {0, 0};
    // The counterpart of FrameMoveFromTop: a top edge at 580 in a parent client ending at 600
    // gives 20. It reads the laid-out rectangles, so a move still queued does not show.
    return {frame->rect.outer.x0 - parent->rect.client.x0,
            parent->rect.client.y1 - frame->rect.outer.y1};
}

FrRectF FrameGetClipRect(u32 id) {
    return FrApiFrame(id)->rect.clip;
}

FrRectF FrameGetMargins(u32 id) {
    return FrRectGetMargins(FrApiFrame(id));
}

void FrameMapPoint(FrPointF* out, u32 from, FrPointF p, u32 to) {
    KV_ASSERTM(out != nullptr, "FrRect: null output");
    FrFrame* f = FrApiFrameOrRoot(from);
    FrFrame* t = FrApiFrameOrRoot(to);
    KV_ASSERTM(f != t, "FrRect: mapping a point onto its own frame");
    // Client origins share one coordinate space, so adding one and subtracting the other is
    // enough; scale plays no part.
    const FrPointF a = ClientOrigin(f), b = ClientOrigin(t);
    *out = {p.x + a.x - b.x, p.y + a.y - b.y};
}

FrPointF FrameNormalToLocal(u32 id, FrPointF n) {
    FrFrame* frame = FrApiFrame(id);
    AssertValid(frame->rect.client);
    const FrSizeF s = FrRectClientSize(frame);
    // -1 maps to 0 and 1 to the full size: 0.5 in a client 400 wide gives 300.
    return {(n.x + 1) / 2 * s.w, (n.y + 1) / 2 * s.h};
}

FrPointF FrameLocalToNormal(u32 id, FrPointF p) {
    FrFrame* frame = FrApiFrame(id);
    AssertValid(frame->rect.client);
    const FrSizeF s = FrRectClientSize(frame);
    // The size is the divisor here, so unlike FrameNormalToLocal this cannot accept an empty
    // client.
    KV_ASSERTM(s.w > 0 && s.h > 0, "FrRect: empty client rectangle");
    return {2 * p.x / s.w - 1, 2 * p.y / s.h - 1};
}

void FrameSetPerspective(u32 id, float angle, float distance) {
    KV_ASSERTM(angle > 0 && distance > 0, "FrApi: perspective needs a positive angle and distance");
    FrFrame* frame = FrApiFrame(id);
    const FrGraphicsServices& gr = FrGr();
    gr.GrTransIdentity(0);
    const FrRectF& c = frame->rect.clip;
    // The aspect ratio needs a height above 0; with nothing visible transform 0 stays the
    // identity.
    if (IsEmpty(c)) return;
    const float a = (c.x1 - c.x0) / (c.y1 - c.y0);
    // The angle spans the diagonal, not the width or height. At an aspect of 4/3 the root is 5/3,
    // so half the height is 0.6 and half the width 0.8 of tan(angle / 2) * distance, and half the
    // diagonal is exactly that product.
    const float t = std::tan(angle * 0.5f) * distance / std::sqrt(a * a + 1);
    const float rect[4] = {-a * t, -t, a * t, t};
    gr.GrTransMultFrustum(0, rect, distance);
}

FrRectF FrRectIntersect(FrRectF a, FrRectF b) {
    return Intersect(a, b);
}
