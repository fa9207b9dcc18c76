#pragma once
// Frame rectangles and coordinates. Geometry is in frame units (floats), y
// upward, every solved rectangle in root coordinates; a frame's local
// coordinates start at the lower-left corner of its client rectangle. The
// setters store anchors and queue the frame; the layout pass solves them.

#include "base/rtl/List.h"
#include "frames/FrTypes.h"

struct FrFrame;

struct FrRectBlock {
    TLink layoutLink;  // in the pending-layout queue
    FrAnchor anchor{FR_ANCHOR_FORM, {0, 0, 0, 0}};
    FrRectF client{};
    FrRectF clip{};
    FrRectF outer{};
    FrPairS16 maxSize{};
    FrPairS16 minSize{};  // 0: the form's minimum
    FrPairS16 childOffset{};
    // Layout passes: the pass this frame was last laid out in, and how often.
    u32 layoutPass = 0;
    u32 layoutCount = 0;
};

void FrRectInitFrame(FrFrame* frame);
// Leaves the layout queue; the parent learns that a child went away.
void FrRectReleaseFrame(FrFrame* frame, FrFrame* parent);

// The anchor rectangle relative to the parent's client origin.
FrRectF FrRectGetAnchorRect(FrFrame* frame);
FrSizeF FrRectClientSize(const FrFrame* frame);
// Parent's snapped clip; the root rectangle for the root and top-level frames.
FrRectF FrRectVisibleArea(FrFrame* frame);
// Where a content pass draws, in root units: the frame's outer (background
// layers) or client rectangle within what clips it, snapped to whole pixels.
// The projection and the viewport both take this one rectangle, so content
// lands unscaled where the layout put it.
FrRectF FrRectDrawArea(FrFrame* frame, bool client);
FrRectF FrRectSnap(FrRectF rect);
FrRectF FrRectIntersect(FrRectF a, FrRectF b);  // may come out inverted
FrRectF FrRectRoot();
// Hit code of a point in root coordinates.
u32 FrHitTest(FrFrame* frame, FrPointF point);
// Sets the projection and view for drawing the frame's content into rect.
void FrRectSetupDraw(FrFrame* frame, FrRectF rect);
FrSizeF FrRectGetMinSize(FrFrame* frame);
FrRectF FrRectGetMargins(FrFrame* frame);

// Public functions.
void FrameSetAnchoredRect(u32 frame, FrPointF position, FrSizeF size, u32 flags);
void FrameSetRect(u32 frame, FrPointF position, FrSizeF size);
void FrameMove(u32 frame, FrPointF position);
void FrameMoveFromTop(u32 frame, FrPointF position);
void FrameSetWidth(u32 frame, float width);
void FrameSetHeight(u32 frame, float height);
void FrameSetSize(u32 frame, FrSizeF size);
void FrameSetAnchors(u32 frame, const FrAnchor* anchor);
void FrameGetAnchors(u32 frame, FrAnchor* out);
void FrameSetLayoutPair(u32 frame, FrPairS16 minSize);
void FrameSetMaxSize(u32 frame, FrPairS16 maxSize);
FrSizeF FrameGetMinSize(u32 frame);
void FrameSetChildOffset(u32 frame, float x, float y);
// Any out pointer may be null.
void FrameGetGeometry(u32 frameOrRoot, FrPointF* position, FrSizeF* size, FrSizeF* parentSize,
                      u32* anchorFlags);
FrPointF FrameGetPositionFromTop(u32 frame);
FrRectF FrameGetClipRect(u32 frame);
FrRectF FrameGetMargins(u32 frame);
void FrameMapPoint(FrPointF* out, u32 from, FrPointF point, u32 to);
FrPointF FrameNormalToLocal(u32 frame, FrPointF normal);
FrPointF FrameLocalToNormal(u32 frame, FrPointF local);
void FrameSetPerspective(u32 frame, float angle, float distance);
