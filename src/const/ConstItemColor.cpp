/*
 * Turns an item's colour into five floats in one of two ways. ConstItemColorResolve either unpacks
 * a 32-bit packed value or has ConstItemColorMix blend dyes into one record, which
 * ConstItemDecodeColor then decodes. Packing and unpacking share one channel layout, whose ranges
 * have to stay in step with that decoding. The channel and preset tables are built on first use
 * and do not change afterwards.
 */
#include "const/ConstItemColor.h"

#include "base/rtl/Color.h"
#include "base/rtl/EdAssert.h"

#include <cmath>
#include <numbers>

namespace {

struct Channel {
    u32 bits, shift;
    // scale turns a distance from minimum into steps, inverse turns steps back into that distance.
    float minimum, maximum, scale, inverse;
};

// Five channels in 32 bits; each spans the range its record byte decodes to.
struct Channels {
    Channel c[5];
    Channels() {
        const float pi = std::numbers::pi_v<float>;
        // The widths add up to 32, which puts the channels at bits 0, 8, 14, 22 and 27.
        const u32 bits[5] = {8, 6, 8, 5, 5};
        const float lo[5] = {-128.0f / 255.0f, 0, 0, 0, 0};
        const float hi[5] = {127.0f / 255.0f, 4.0f * 255 / 256, 2 * pi * 255 / 256, 4.0f * 255 / 256, 2.0f * 255 / 256};
        u32 shift = 0;
        for (u32 i = 0; i < 5; ++i) {
            const float steps = float((1u << bits[i]) - 1);
            c[i] = {bits[i], shift, lo[i], hi[i], steps / (hi[i] - lo[i]), (hi[i] - lo[i]) / steps};
            shift += bits[i];
        }
    }
};

const Channels& Ch() {
    static const Channels c;
    return c;
}

// The presets of the content tables; one not authored there is the neutral
// colour (no shift, unit scales, half lightness).
struct Presets {
    ConstColorRecord r[kConstItemColorPresetCount];
    Presets() {
        for (auto& p : r) p = {{128, 64, 0, 64, 128}};
#define KV_COLOR_PRESET(i, b0, b1, b2, b3, b4) r[i] = {{u8(b0), u8(b1), u8(b2), u8(b3), u8(b4)}};
#include "gen/const/ItemColors.inc"
#undef KV_COLOR_PRESET
    }
};

const Presets& P() {
    static const Presets p;
    return p;
}

u8 Byte(float v) {
    // Rounds first and clamps after, so 255.4 gives 255 and -3 gives 0.
    const float r = std::nearbyint(v);
    return u8(r < 0 ? 0 : r > 255 ? 255 : r);
}

}  // namespace

void ConstItemColorUnpack(u32 packed, float out[5]) {
    for (u32 i = 0; i < 5; ++i) {
        const Channel& c = Ch().c[i];
        out[i] = float((packed >> c.shift) & ((1u << c.bits) - 1)) * c.inverse + c.minimum;
    }
}

u32 ConstItemColorPack(const ConstColorRecord& r) {
    float values[5];
    ConstItemDecodeColor(r, values);
    u32 packed = 0;
    for (u32 i = 0; i < 5; ++i) {
        const Channel& c = Ch().c[i];
        // A b[1] of 64 decodes to 1.0; times 63 / 3.984375 that is 15.8, so step 16 is stored.
        const float step = std::nearbyint((values[i] - c.minimum) * c.scale);
        const u32 top = (1u << c.bits) - 1;
        packed |= (step < 0 ? 0u : step > float(top) ? top : u32(step)) << c.shift;
    }
    return packed;
}

void ConstItemColorMix(u32 dye, u32 material, ConstColorRecord* out) {
    KV_ASSERTM(out != nullptr, "ConstItemColor");
    if (material >= kConstItemMaterialCount) material = 1;
    if (dye <= 15) {
        *out = *ConstItemGetDyeRecord(dye < kConstItemDyeCount ? dye : 0, material);
        return;
    }
    u8 rgb[4 * 3];
    u32 count = 0, sum0 = 0, sum1 = 0;
    for (u32 n = 0; n < 8 && count < 4; ++n) {
        // A dye of 0x21 mixes dyes 1 and 2.
        const u32 d = (dye >> (4 * n)) & 0xF;
        if (d == 0 || d >= 14) continue;
        const ConstColorRecord& r = *ConstItemGetDyeRecord(d, material);
        // b[3] / 63.75 runs from 0 to 4; less 0.1 and clamped, a byte of 64 gives 0.904, and 71 or
        // more gives 1. The inverse near the end therefore yields bytes from 6 to 70.
        float s = float(r.b[3]) / 63.75f - 0.1f;
        s = s < 0 ? 0 : s > 1 ? 1 : s;
        float red, green, blue;
        // Blue is the last argument, after the three inputs.
        ColorHslToRgb(&red, &green, float(r.b[2]) / 255.0f, s, float(r.b[4]) / 255.0f, &blue);
        rgb[3 * count] = Byte(red * 255);
        rgb[3 * count + 1] = Byte(green * 255);
        rgb[3 * count + 2] = Byte(blue * 255);
        sum0 += r.b[0];
        sum1 += r.b[1];
        ++count;
    }
    if (count == 0) {
        *out = *ConstItemGetDyeRecord(0, material);
        return;
    }
    u8 mean[3];
    PixelAverageRgb24(count, rgb, mean);
    float h, s, l;
    ColorRgbToHsl(&h, &s, mean[0] / 255.0f, mean[1] / 255.0f, mean[2] / 255.0f, &l);
    // The integer division drops the remainder: 128 and 129 average to 128.
    out->b[0] = u8(sum0 / count);
    // A mixed record gets 10 added here: two dyes with 64 give 74.
    out->b[1] = Byte(10.0f + float(sum1 / count));
    out->b[2] = Byte(h * 255);
    out->b[3] = Byte((s + 0.1f) * 63.75f);
    out->b[4] = Byte(l * 255);
}

void ConstItemColorResolve(u32 packed, u32 flags, u32 dye, u32 material, float out[5]) {
    KV_ASSERTM(out != nullptr, "ConstItemColor");
    if (!(flags & kConstItemColorDyed) || dye == 0) {
        ConstItemColorUnpack(packed, out);
        return;
    }
    ConstColorRecord r;
    ConstItemColorMix(dye, material, &r);
    ConstItemDecodeColor(r, out);
}

u32 ConstItemColorIsDefault(u32 dye, u32 flags) {
    // Not the test ConstItemColorResolve makes: without the flag, that one unpacks the packed
    // value whatever the dye is.
    return (flags & kConstItemColorDyed) ? dye == 0 : dye == 57400;
}

const ConstColorRecord* ConstItemColorGetPreset(u32 index) {
    return index < kConstItemColorPresetCount ? &P().r[index] : nullptr;
}
