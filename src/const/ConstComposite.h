#pragma once
// The size tables of composite textures and the rectangles each slot covers.

#include "base/rtl/Types.h"

struct ConstCompositeSize {
    u32 width, height;
};
struct ConstCompositeRect {
    u32 left, top, right, bottom;
};

// Composite type 0..19 -> its component slot (8 none).
u32 ConstCompositeGetValue(u32 index);
// Blit 0..5 -> its size.
const ConstCompositeSize* ConstCompositeGetSize(u32 index);
// Blit 0..5 -> its pixel format.
u32 ConstCompositeGetValue2(u32 index);
// The run of rectangles of (kind 0..10, sex 0..1, part 0..5, column 0..7).
const ConstCompositeRect* ConstCompositeGetRegions(u32 kind, u32 sex, u32 part, u32 column, u32* count);
// Test seam: replaces the run of (kind, sex, part, column); null restores the built-in one.
void ConstCompositeSetRegionsForTest(u32 kind, u32 sex, u32 part, u32 column, const ConstCompositeRect* rects,
                                     u32 count);
