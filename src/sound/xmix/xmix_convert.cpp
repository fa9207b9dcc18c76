// Sample conversion, scalar, built without fused multiply-adds so that every
// build gives the same values.

#include "sound/xmix/xmix_convert.h"

#include <cmath>

namespace {

// Builds the value from its low byte up, then moves bit 23 into the sign bit and shifts back down
// to extend the sign. FF FF FF becomes FFFFFF00 and then -1.
s32 Read24(const u8* p) {
    u32 v = u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16;
    return s32(v << 8) >> 8;
}

// gain x value x full scale, truncated towards zero and clipped to lo..hi.
// NaN gives 0.
s64 ToInteger(float x, float gain, float fullScale, s64 lo, s64 hi) {
    float v = gain * x * fullScale;
    // NaN is the one value that differs from itself.
    if (!(v == v)) return 0;
    // Clipping comes before the integer cast, which is undefined for infinity and for values too
    // large. For 16 bits, 1.0 scales to 32768 and returns 32767, while 32767.5 passes and
    // truncates to 32767.
    if (v >= float(hi) + 1.0f) return hi;
    if (v <= float(lo) - 1.0f) return lo;
    s64 t = s64(std::trunc(double(v)));
    return t < lo ? lo : t > hi ? hi : t;
}

template <typename Read>
void ToFloat(float* out, u32 outStride, u32 count, float gain, float scale, Read read) {
    // The index is widened before the multiplication, so a large count times the stride does not
    // wrap at 32 bits.
    for (u32 i = 0; i < count; ++i) out[size_t(i) * outStride] = gain * read(i) * scale;
}

}  // namespace

XMixResult XMixConvertSamples(void* destination, const void* source, u32 destinationFormat, u32 sourceFormat,
                              u32 count, u32 destinationStride, u32 sourceStride, float gain) {
    if (destinationFormat != kXMixFormatFloat && sourceFormat != kXMixFormatFloat) return kXMixErrDspFormat;
    // The check above leaves only float as the destination in this branch. Float to float goes to
    // the second switch.
    if (sourceFormat != kXMixFormatFloat) {
        auto* out = static_cast<float*>(destination);
        const u32 ds = destinationStride, ss = sourceStride;
        switch (sourceFormat) {
        case kXMixFormatPcm8: {
            const auto* in = static_cast<const s8*>(source);
            // 8-bit samples are signed and centred on 0: -128 gives -1.0 and 127 gives 0.9921875
            // at gain 1.
            ToFloat(out, ds, count, gain, 1.0f / 128, [&](u32 i) { return float(in[size_t(i) * ss]); });
            break;
        }
        case kXMixFormatPcm16: {
            const auto* in = static_cast<const s16*>(source);
            ToFloat(out, ds, count, gain, 1.0f / 32768, [&](u32 i) { return float(in[size_t(i) * ss]); });
            break;
        }
        case kXMixFormatPcm24: {
            const auto* in = static_cast<const u8*>(source);
            // The stride counts whole samples, hence the 3. One channel of interleaved stereo has
            // stride 2 and moves 6 bytes a step.
            ToFloat(out, ds, count, gain, 1.0f / 8388608,
                    [&](u32 i) { return float(Read24(in + size_t(i) * ss * 3)); });
            break;
        }
        case kXMixFormatPcm32: {
            const auto* in = static_cast<const s32*>(source);
            // A 32-bit float cannot hold every 32-bit integer, so 2147483647 rounds up and gives
            // exactly 1.0 at gain 1.
            ToFloat(out, ds, count, gain, 1.0f / 2147483648.0f, [&](u32 i) { return float(in[size_t(i) * ss]); });
            break;
        }
        default: break;  // nothing to convert from
        }
        return kXMixOk;
    }

    const auto* in = static_cast<const float*>(source);
    const u32 ds = destinationStride, ss = sourceStride;
    switch (destinationFormat) {
    case kXMixFormatPcm8: {
        auto* out = static_cast<s8*>(destination);
        // At gain 1, 0.7 scales to 89.6 and is stored as 89, and -0.7 as -89.
        for (u32 i = 0; i < count; ++i) out[size_t(i) * ds] = s8(ToInteger(in[size_t(i) * ss], gain, 128.0f, -128, 127));
        break;
    }
    case kXMixFormatPcm16: {
        auto* out = static_cast<s16*>(destination);
        for (u32 i = 0; i < count; ++i) {
            out[size_t(i) * ds] = s16(ToInteger(in[size_t(i) * ss], gain, 32768.0f, -32768, 32767));
        }
        break;
    }
    case kXMixFormatPcm24: {
        auto* out = static_cast<u8*>(destination);
        for (u32 i = 0; i < count; ++i) {
            s64 v = ToInteger(in[size_t(i) * ss], gain, 8388608.0f, -8388608, 8388607);
            u8* p = out + size_t(i) * ds * 3;
            // Low byte first, the order Read24 expects; -2 is stored as FE FF FF.
            p[0] = u8(v);
            p[1] = u8(v >> 8);
            p[2] = u8(v >> 16);
        }
        break;
    }
    case kXMixFormatPcm32: {
        auto* out = static_cast<s32*>(destination);
        // Has its own limits because ToInteger would clip to the lowest value itself. 2^31 is
        // exact as a float, and the next float below it is 2147483520, so values that pass both
        // tests fit the cast.
        for (u32 i = 0; i < count; ++i) {
            // Below -2^31 clips to -2147483647; -2^31 itself stays.
            float v = gain * in[size_t(i) * ss] * 2147483648.0f;
            s32 r;
            if (!(v == v)) {
                r = 0;
            } else if (v >= 2147483648.0f) {
                r = 2147483647;
            } else if (v < -2147483648.0f) {
                r = -2147483647;
            } else {
                r = s32(std::trunc(double(v)));
            }
            out[size_t(i) * ds] = r;
        }
        break;
    }
    case kXMixFormatFloat: {
        // Float to float is clipped to full scale, without truncation.
        auto* out = static_cast<float*>(destination);
        // A gain of 2 on 0.75 gives 1.5 and is stored as 1.0. NaN fails both comparisons and
        // passes through, unlike in the integer formats, where it becomes 0.
        for (u32 i = 0; i < count; ++i) {
            float v = gain * in[size_t(i) * ss];
            out[size_t(i) * ds] = v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v;
        }
        break;
    }
    default: return kXMixErrDspFormat;
    }
    return kXMixOk;
}
