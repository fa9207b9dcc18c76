#pragma once
// RGB and HSL colours (floats in [0, 1]) and a pixel average. The argument order
// is the callers' own.

#include "base/rtl/Types.h"

void ColorRgbToHsl(float* hue, float* saturation, float r, float g, float b, float* lightness);
void ColorHslToRgb(float* r, float* g, float hue, float saturation, float lightness, float* b);
// Per byte position, the average of count 3-byte pixels rounded up.
void PixelAverageRgb24(u32 count, const u8* pixels, u8* out);
