#pragma once
// Margin placement: windows that lay out their children in code carve a
// rectangle (local coordinates, y upward), placing each child against an edge
// or the centre of the space left and optionally removing what it used.
// Stateless.

#include "frames/FrTypes.h"

// Placement flags.
enum : u32 {
    MARGINS_BOTTOM = 0x1,
    MARGINS_CENTER = 0x2,
    MARGINS_LEFT = 0x4,
    MARGINS_RIGHT = 0x8,
    MARGINS_TOP = 0x10,
    MARGINS_FILL_WIDTH = 0x20,
    MARGINS_FILL_HEIGHT = 0x40,
    MARGINS_TAKE_WIDTH = 0x80,
    MARGINS_TAKE_HEIGHT = 0x100,
};

// Size flags of MarginsSpec.
enum : u32 {
    MARGINS_WIDTH = 0x1,
    MARGINS_WIDTH_MIN = 0x2,
    MARGINS_WIDTH_MAX = 0x4,
    MARGINS_HEIGHT = 0x8,
    MARGINS_HEIGHT_MIN = 0x10,
    MARGINS_HEIGHT_MAX = 0x20,
};

struct MarginsSpec {
    u32 sizeFlags;
    float width, height;
    // Written back.
    float x, y, outWidth, outHeight;
};

void MarginsInsetRect(u32 flags, FrRectF* rect, float amount);
void MarginsInsetAccum(u32 flags, FrRectF* rect, float amount, FrSizeF* size);
// Places the frame; returns the width it got.
float MarginsGetContentRect(u32 frame, u32 flags, FrRectF* rect, MarginsSpec* spec);
void MarginsGrowSize(u32 frame, u32 flags, FrRectF* rect, FrSizeF* size, MarginsSpec* spec);
