/*
 * Draws one material into a frame, fitted by the style bits, and maps points to and from the
 * picture. CtlImgProc keeps a CtlImgState in the frame's data word from attach to detach; the
 * exported helpers pack their arguments into a record and send it as a control message, which
 * Control unpacks. Paint works out the fit and stores the picture's rectangle, and both mappings
 * read that rectangle, so they follow the last paint and not a newer image or size.
 */
#include "engine/controls/CtlImg.h"

#include <new>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "engine/controls/CtlImageList.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"

namespace ICtlImg {

enum : u32 {
    MSG_UV_TO_POINT = 64,
    MSG_POINT_TO_UV = 65,
    MSG_SET_IMAGE = 66,
    MSG_SET_TRANSFORMS = 67,
};

constexpr u32 kLayer = 5;
constexpr u32 kTextureStack = 3;

struct UvToPointMsg {
    float u, v;
    FrPointF* out;
};
struct PointToUvMsg {
    float x, y;
    FrUv* out;
};
struct TransformsMsg {
    u32 count;
    const CtlImgTransform* entries;
};

struct CtlImgState {
    FrSizeF natural;
    FrRectF image;  // where the whole image lay at the last paint
    HHandle material;
    FrUv uvScale;
    FrUv uvOffset;
    TArray<CtlImgTransform> transforms{4};
};

// The two rectangles differ only in the cover styles: image is where the whole picture would lie,
// partly outside the frame, and drawn is the part that gets a model.
struct Fit {
    FrRectF image;
    FrRectF drawn;
    FrUv uvScale, uvOffset;
};

CtlImgState* State(const FrMsgInfo* info) {
    KV_ASSERTM(info->data && *info->data, "CtlImg: no state");
    return reinterpret_cast<CtlImgState*>(*info->data);
}

// An image or a paint area without width or height has no aspect: it is not
// fitted (and not drawn) rather than giving rectangles of NaNs.
bool FitImage(u32 style, const CtlImgState& s, float pw, float ph, Fit* out) {
    const float w = s.natural.w, h = s.natural.h;
    if (!(w > 0 && h > 0 && pw > 0 && ph > 0)) return false;
    const float fa = pw / ph, fi = w / h;
    *out = {{0, 0, pw, ph}, {0, 0, pw, ph}, s.uvScale, s.uvOffset};
    // Covering cuts the side that is too long. A 200 by 100 picture in a 100 by 100 area has fa 1
    // and fi 2, so t.u is 0.5 and the whole picture lies from x -50 to 150. The uv scale is halved
    // in u and the offset moves by a quarter of the old scale, which shows the middle half. With
    // the origin style the offset stays and the rectangle starts at 0, 0.
    if (style & (CTL_IMG_COVER | CTL_IMG_COVER_ORIGIN)) {
        FrUv t{1, 1};
        if (fa <= fi)
            t.u = fa / fi;
        else
            t.v = fi / fa;
        const float iw = pw / t.u, ih = ph / t.v;
        if (style & CTL_IMG_COVER_ORIGIN)
            out->image = {0, 0, iw, ih};
        else
            out->image = {(pw - iw) / 2, (ph - ih) / 2, (pw + iw) / 2, (ph + ih) / 2};
        out->uvScale = {s.uvScale.u * t.u, s.uvScale.v * t.v};
        if (!(style & CTL_IMG_COVER_ORIGIN))
            out->uvOffset = {s.uvOffset.u + s.uvScale.u * (1 - t.u) / 2,
                             s.uvOffset.v + s.uvScale.v * (1 - t.v) / 2};
    } else if (style & CTL_IMG_CONTAIN) {
        // Containing shrinks the drawn rectangle and leaves the uvs alone: the same picture gets
        // t.v 0.5 and is drawn from y 25 to 75 over the full width.
        FrUv t{1, 1};
        if (fa <= fi)
            t.v = fa / fi;
        else
            t.u = fi / fa;
        const float iw = pw * t.u, ih = ph * t.v;
        out->image = out->drawn = {(pw - iw) / 2, (ph - ih) / 2, (pw + iw) / 2, (ph + ih) / 2};
    }
    return true;
}

void Paint(u32 frame, CtlImgState* s, const FrPaintInfo* p) {
    if (!(p->layers & (1u << kLayer)) || !s->material) return;
    FrameInvalidateLayout(frame);
    if (!FrameIsValid(frame)) return;
    Fit fit;
    if (!FitImage(FrameTestStyle(frame, ~0u), *s, p->clientWidth, p->clientHeight, &fit)) {
        // With an empty rectangle a point maps to uv 0, 0 instead of going through a division by
        // zero.
        s->image = {0, 0, 0, 0};
        return;
    }
    s->image = fit.image;
    HHandle model = nullptr;
    FrameAddModel(frame, fit.drawn, s->material, fit.uvScale, fit.uvOffset, kLayer, &model);
    if (!model) return;
    for (const CtlImgTransform& t : s->transforms) {
        // Each entry is built on its own stack level and popped again, so entries do not combine.
        GrTransPush(kTextureStack);
        GrTransIdentity(kTextureStack);
        GrTransMultRows(kTextureStack, t.rows[0], t.rows[1], t.rows[2]);
        GrModelSetTextureTransform(model, t.slot);
        GrTransPop(kTextureStack, 1);
    }
    HandleClose(model);
}

void Measure(const CtlImgState* s, const FrMeasureMsg* m) {
    FrSizeF size = s->natural;
    if (!(size.w > 0 && size.h > 0)) {
        *m->out = {0, 0};
        return;
    }
    // The picture is only ever made smaller, with its aspect kept. 400 by 200 with 200 by 50
    // available becomes 200 by 100 here and 100 by 50 in the next step, which cannot widen it
    // again.
    if (size.w > m->availableWidth) size = {m->availableWidth, size.h * m->availableWidth / size.w};
    if (size.h > m->availableHeight) size = {size.w * m->availableHeight / size.h, m->availableHeight};
    *m->out = size;
}

void SetImage(u32 frame, CtlImgState* s, const CtlImgRecord* r) {
    // Duplicated before the old handle is closed, so that the control's own material may be passed
    // in again.
    HHandle dup = r->material ? HandleDuplicate(r->material) : nullptr;
    HandleClose(s->material);
    s->material = dup;
    s->uvScale = r->uvScale;
    s->uvOffset = r->uvOffset;
    s->natural = r->natural;
    FrameClearContent(frame);
    FrameInvalidateLayout(frame);
}

void Control(const FrMsgInfo* info, CtlImgState* s, uintptr_t wparam) {
    const FrRectF& r = s->image;
    switch (info->code) {
        // v runs against y: v 0 lies on y1 and v 1 on y0.
        case MSG_UV_TO_POINT: {
            const auto* m = reinterpret_cast<const UvToPointMsg*>(wparam);
            *m->out = {r.x0 + (r.x1 - r.x0) * m->u, r.y0 + (1 - m->v) * (r.y1 - r.y0)};
            break;
        }
        case MSG_POINT_TO_UV: {
            const auto* m = reinterpret_cast<const PointToUvMsg*>(wparam);
            if (r.x1 == r.x0 || r.y1 == r.y0)
                *m->out = {0, 0};
            else
                *m->out = {(m->x - r.x0) / (r.x1 - r.x0), 1 - (m->y - r.y0) / (r.y1 - r.y0)};
            break;
        }
        case MSG_SET_IMAGE: SetImage(info->frameId, s, reinterpret_cast<const CtlImgRecord*>(wparam)); break;
        case MSG_SET_TRANSFORMS: {
            const auto* m = reinterpret_cast<const TransformsMsg*>(wparam);
            // The new set replaces the old one, and a count of 0 removes them all. The entries are
            // copied, so the caller's array need not outlive the message.
            s->transforms.SetCount(0);
            for (u32 i = 0; i < m->count; ++i) s->transforms.Add(m->entries[i]);
            FrameClearContent(info->frameId);
            break;
        }
        default: break;
    }
}

}  // namespace ICtlImg

using namespace ICtlImg;

u32 CtlImgProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgAttach: {
            KV_ASSERTM(*info->data == 0, "CtlImg: second attach");
            auto* s = new (MemAlloc(sizeof(CtlImgState), MEM_ZERO, "CtlImg", __LINE__)) CtlImgState;
            *info->data = reinterpret_cast<uintptr_t>(s);
            FrameSetMouseFlags(frame, 0, ~0u);
            // wparam points to the creation parameter, itself a pointer; if either is null the
            // control starts without an image.
            if (const auto* r = wparam ? *reinterpret_cast<const CtlImgRecord* const*>(wparam) : nullptr)
                SetImage(frame, s, r);
            break;
        }
        case FrMsgDetach: {
            CtlImgState* s = State(info);
            HandleClose(s->material);
            s->~CtlImgState();
            MemFree(s);
            *info->data = 0;
            break;
        }
        case FrMsgPaint: Paint(frame, State(info), reinterpret_cast<const FrPaintInfo*>(wparam)); break;
        case FrMsgMeasure: Measure(State(info), reinterpret_cast<const FrMeasureMsg*>(wparam)); break;
        case FrMsgMouseDown:
        case FrMsgMouseHover:
        case FrMsgDragFinished: CtlImgForwardMouse(info, wparam); break;
        default:
            if (info->code >= FrMsgFirstControl && info->code < FrMsgUiBase) Control(info, State(info), wparam);
            break;
    }
    return 0;
}

FrPointF CtlImgUvToPoint(u32 frame, float u, float v) {
    FrPointF point{0, 0};
    UvToPointMsg m{u, v, &point};
    FrameSendMessage(frame, MSG_UV_TO_POINT, reinterpret_cast<uintptr_t>(&m), 0);
    return point;
}

FrUv CtlImgPointToUv(u32 frame, FrPointF point) {
    FrUv uv{0, 0};
    PointToUvMsg m{point.x, point.y, &uv};
    FrameSendMessage(frame, MSG_POINT_TO_UV, reinterpret_cast<uintptr_t>(&m), 0);
    return uv;
}

void CtlImgSetImage(u32 frame, HHandle material, FrUv uvScale, FrUv uvOffset, FrSizeF natural) {
    const CtlImgRecord r{material, uvScale, uvOffset, natural};
    FrameSendMessage(frame, MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&r), 0);
}

void CtlImgSetTextureTransforms(u32 frame, u32 count, const CtlImgTransform* entries) {
    KV_ASSERTM(!count || entries, "CtlImg: no transforms");
    TransformsMsg m{count, entries};
    FrameSendMessage(frame, MSG_SET_TRANSFORMS, reinterpret_cast<uintptr_t>(&m), 0);
}
