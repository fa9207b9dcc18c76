#pragma once
// The image control: shows one material, or a part of it given as uv scale
// and offset, fitted to the frame by style (stretch, contain, cover), with
// optional texture transforms per texture slot, and maps between image
// coordinates and frame points. Mouse messages go to the parent as the
// image-list control's do.

#include "base/rtl/Handle.h"
#include "frames/FrModel.h"
#include "frames/FrTypes.h"

// Style bits of the image control; none of them stretches.
enum : u32 {
    CTL_IMG_COVER = 0x800,
    CTL_IMG_COVER_ORIGIN = 0x1000,
    CTL_IMG_CONTAIN = 0x2000,
};

// The creation parameter (a pointer to it, or null) and message 66's record.
struct CtlImgRecord {
    HHandle material;  // the caller's; the control keeps a duplicate
    FrUv uvScale;
    FrUv uvOffset;
    FrSizeF natural;
};

struct CtlImgTransform {
    u32 slot;
    float rows[3][4];
};

u32 CtlImgProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

FrPointF CtlImgUvToPoint(u32 frame, float u, float v);
FrUv CtlImgPointToUv(u32 frame, FrPointF point);
void CtlImgSetImage(u32 frame, HHandle material, FrUv uvScale, FrUv uvOffset, FrSizeF natural);
void CtlImgSetTextureTransforms(u32 frame, u32 count, const CtlImgTransform* entries);
