#pragma once
// The five transform stacks (0 projection, 1 view, 2 model, 3 texture, 4 bump)
// on which every matrix of the graphics core is composed, and views: pooled,
// reference-counted snapshots of the projection and view matrices with the
// frustum derived from them. A hidden sixth stack stays the inverse of stack 0.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "graphics/core/GrBound.h"
#include "graphics/core/GrMatrix.h"

enum : u32 {
    GR_TRANS_PROJECTION = 0,
    GR_TRANS_VIEW = 1,
    GR_TRANS_MODEL = 2,
    GR_TRANS_TEXTURE = 3,
    GR_TRANS_BUMP = 4,
};

struct GrRectMapping {
    float destination[4];  // l, b, r, t
    float offsetX, offsetY;
    float scaleX, scaleY;
    u32 projective;
};

const GrMatrix* GrTransGetMatrix(u32 kind);
// Loads without touching the view or the inverse stack (model transforms).
void GrTransLoad(u32 kind, const GrMatrix* matrix);
void GrTransIdentity(u32 kind);
void GrTransPush(u32 kind);
void GrTransPop(u32 kind, u32 levels);
void GrTransRecall(u32 kind, u32 levels);
void GrTransPopInvert(u32 kind);
void GrTransMultRows(u32 kind, const float* row0, const float* row1, const float* row2);
void GrTransRotate(u32 kind, const float* axis, float radians);
void GrTransScale(u32 kind, float factor);
void GrTransScale3(u32 kind, const float* factors);
void GrTransScaleTranslate(u32 kind, const float* factors, const float* offset);
void GrTransTranslate(u32 kind, const float* offset);
void GrTransStrip(u32 kind, u32 what);
void GrTransLookAt(u32 kind, const float* eye, const float* target, const float* up);
void GrTransMultInverseView(u32 kind);
// Rectangles are {l, b, r, t}.
void GrTransMultFrustum(u32 kind, const float* rect, float depth);
// Diagonal field of view; the aspect comes from the current device's size.
void GrTransMultPerspective(u32 kind, float fieldOfView, float depth);
// The projection multiplied by the orthographic view as wide as that field of
// view is at the distance (which is also its depth).
void GrTransOrthoFromFov(float fieldOfView, float distance);
void GrTransMultOrthographic(u32 kind, const float* rect, float depth);
void GrTransMultRectMap(u32 kind, const float* source, const GrRectMapping* mapping);

// Points and vectors are three floats each.
void GrTransTransformPoints(u32 kind, u32 inverse, u32 count, float* points);
void GrTransTransformVectors(u32 kind, u32 inverse, u32 count, float* vectors);
// 4-float row vectors times the projection in the back end's layout.
void GrTransProjectPoints(u32 count, float* vectors);
// Normalised device coordinates to the near point (far 0) or the far point.
void GrTransScreenToWorld(float* out, u32 far, float x, float y);
void GrTransScreenToRay(float* out, float x, float y);
void GrTransGetProjectionScale(float* out);

class GrView;
// The view of the current stacks, built on the first request after a change.
// The cache holds one reference; keepers add their own.
GrView* GrViewGetCurrent();
void GrViewAddRef(GrView* view);
void GrViewRelease(GrView* view);
u32 GrViewGetId(const GrView* view);
u32 GrViewGetRefCount(const GrView* view);
GrView* GrViewFromId(u32 viewId);
// {V, P}: the view's matrices as one palette of two.
const GrMatrix* GrTransformGetMatrices(GrView* view);
void GrTransSetClipQuads(u32 count, const float* points);
void GrViewGetFrustum(GrView* view, const GrPlane** outPlanes, const Vec3** outPoints);
void GrViewGetCullData(GrView* view, u32* outId, const GrPlane** outPlanes, float* outDepth,
                       u32* outClipCount, const GrPlane** outClipPlanes);
void GrViewPoolDrain();
// Views built since start (for tests of the cache).
u32 GrViewBuildCount();

// Callback slot 38.
void DdiTransformGetCamera(u32 viewId, float* outView, float* outProjection, float* outEye);
