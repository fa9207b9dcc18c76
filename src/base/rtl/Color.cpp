/*
 * Converts colours between RGB and HSL and averages 24-bit pixels. Hue is a fraction of a full
 * turn, with red at 0, green near 1/3 and blue near 2/3. Greys have no hue, so both conversions
 * finish them before the general formulas.
 */
#include "base/rtl/Color.h"

#include "base/rtl/EdAssert.h"

namespace {

// The thirds are these constants, not exact thirds: stored colours depend on them.
constexpr float kThird = 0.333333f;
constexpr float kTwoThirds = 0.666666f;

float HueToChannel(float p, float q, float t) {
    // One wrap is enough, since the caller shifts a hue in [0, 1] by at most a third.
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    float v;
    if (6 * t < 1)
        v = p + (q - p) * 6 * t;
    else if (2 * t < 1)
        v = q;
    else if (3 * t < 2)
        v = p + (q - p) * (kTwoThirds - t) * 6;
    else
        v = p;
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

}  // namespace

void ColorRgbToHsl(float* hue, float* saturation, float r, float g, float b, float* lightness) {
    float max = r > g ? r : g;
    if (b > max) max = b;
    float min = r < g ? r : g;
    if (b < min) min = b;
    float l = (max + min) / 2;
    *lightness = l;
    // Leaving here also keeps the divisions by d below from dividing by zero.
    if (max == min) {
        *hue = *saturation = 0;
        return;
    }
    float d = max - min;
    *saturation = l < 0.5f ? d / (max + min) : d / (2 - max - min);
    // The largest channel gets 1/2, the smallest about 2/3. For (1, 0.5, 0), dg is 0.583 and db
    // 0.667, so the hue is 0.083, or 30 degrees.
    float dr = (d / 2 + (max - r) * 0.16666667f) / d;
    float dg = (d / 2 + (max - g) * 0.16666667f) / d;
    float db = (d / 2 + (max - b) * 0.16666667f) / d;
    float h;
    if (r == max)
        h = db - dg;
    else if (g == max)
        h = kThird + dr - db;
    else
        h = kTwoThirds + dg - dr;
    if (h < 0) h += 1;
    if (h > 1) h -= 1;
    *hue = h;
}

void ColorHslToRgb(float* r, float* g, float hue, float saturation, float lightness, float* b) {
    if (saturation == 0) {
        *r = *g = *b = lightness;
        return;
    }
    float q = lightness >= 0.5f ? lightness + saturation - lightness * saturation
                                : lightness * (1 + saturation);
    // Lightness is the midpoint of p and q, the lowest and highest channel values.
    float p = 2 * lightness - q;
    *r = HueToChannel(p, q, hue + kThird);
    *g = HueToChannel(p, q, hue);
    *b = HueToChannel(p, q, hue - kThird);
}

void PixelAverageRgb24(u32 count, const u8* pixels, u8* out) {
    KV_ASSERT(count > 0 && pixels && out);
    for (u32 c = 0; c < 3; ++c) {
        u64 darkness = 0;
        // Summing complements turns the division's rounding down into rounding up: 10 and 11 give
        // 489 / 2 = 244, and 255 - 244 = 11.
        for (u32 i = 0; i < count; ++i) darkness += 255u - pixels[3 * i + c];
        out[c] = u8(255u - darkness / count);
    }
}
