// Resampling kernels. The scalar loops are the reference; the 16-bit linear
// kernel for one and two channels has a vector form (eight lanes, where the
// processor has them) whose lanes do the same operations in the same order.

#include "sound/xmix/xmix_resample.h"

#include "base/rtl/Cpu.h"

#include <atomic>
#include <cstring>
#include <immintrin.h>

namespace {
// Relaxed order is enough: the flag picks between two kernels and publishes no other data.
std::atomic<bool> g_vectorAllowed{true};

bool VectorUsable() {
    return CpuHasAvx2() && g_vectorAllowed.load(std::memory_order_relaxed);
}

// t of a position: its fraction as a float in [0, 1).
inline float Fraction(u64 position) {
    // The lowest fraction bit is dropped so that the rest fits a signed 32-bit integer, the type
    // the vector conversion takes as well. Example: fraction bits 0x80000000 become 0x40000000,
    // and times 2^-31 that is 0.5.
    return float(s32(u32(position) >> 1)) * (1.0f / 2147483648.0f);
}

// Positions are 32.32 fixed point: the upper half is the frame index, which is not yet multiplied
// by the channel count.
inline s64 Whole(u64 position) {
    return s64(position >> 32);
}

// The format readers share one shape: at() takes a sample index, not a byte offset, and scales
// full range to about -1 to 1. Here -128 gives -1.0 and 64 gives 0.5.
struct Pcm8 {
    static float at(const void* d, s64 i) { return float(static_cast<const s8*>(d)[i]) * (1.0f / 128.0f); }
};
struct Pcm16 {
    static float at(const void* d, s64 i) { return float(static_cast<const s16*>(d)[i]) * (1.0f / 32768.0f); }
};
struct Pcm24 {
    static float at(const void* d, s64 i) {
        const u8* p = static_cast<const u8*>(d) + i * 3;
        // The three little-endian bytes go to the top of the word, so that the shift back down by
        // 8 extends the sign. Bytes 00 00 80 become 0x80000000, then -8388608, which scales to
        // -1.0.
        const s32 v = s32(u32(p[0]) << 8 | u32(p[1]) << 16 | u32(p[2]) << 24) >> 8;
        return float(v) * (1.0f / 8388608.0f);
    }
};
struct Pcm32 {
    static float at(const void* d, s64 i) {
        s32 v;
        // Copied bytewise, so the data need not be aligned to 4.
        std::memcpy(&v, static_cast<const u8*>(d) + i * 4, 4);
        return float(v) * (1.0f / 2147483648.0f);
    }
};
struct Float32 {
    static float at(const void* d, s64 i) {
        float v;
        std::memcpy(&v, static_cast<const u8*>(d) + i * 4, 4);
        return v;
    }
};

// The interpolation rules also share one shape: i is the sample index, n the distance to the same
// channel in the next frame, t the fraction. This one ignores n and t and takes the sample at or
// before the position.
struct None {
    template <typename L>
    static float at(const void* d, s64 i, s64, float) {
        return L::at(d, i);
    }
};
// Reads the next frame even when t is 0, so one frame past the last whole position must be
// readable.
struct Linear {
    template <typename L>
    static float at(const void* d, s64 i, s64 n, float t) {
        return L::at(d, i) * (1.0f - t) + L::at(d, i + n) * t;
    }
};
// Catmull-Rom curve through four frames: it gives s0 at t = 0 and s1 at t = 1. For samples 0, 0,
// 1, 1 and t = 0.5 it gives 0.5 x (0.5 + 0.5 x (1.5 - 0.5)) = 0.5. One frame before the position
// and two after it must be readable.
struct Cubic {
    template <typename L>
    static float at(const void* d, s64 i, s64 n, float t) {
        const float sm1 = L::at(d, i - n), s0 = L::at(d, i), s1 = L::at(d, i + n), s2 = L::at(d, i + 2 * n);
        return s0 + t * ((s1 - sm1) / 2.0f +
                         t * (sm1 + 2.0f * s1 - (5.0f * s0 + s2) / 2.0f + t * (s2 + 3.0f * (s0 - s1) - sm1) / 2.0f));
    }
};
// Fifth-degree curve through six frames, again s0 at t = 0 and s1 at t = 1, where the other
// weights cancel out. It reads two frames before the position and three after, with no bounds
// check, so the caller must supply those margins around the data.
struct Spline {
    template <typename L>
    static float at(const void* d, s64 i, s64 n, float t) {
        const float sm2 = L::at(d, i - 2 * n), sm1 = L::at(d, i - n), s0 = L::at(d, i), s1 = L::at(d, i + n),
                    s2 = L::at(d, i + 2 * n), s3 = L::at(d, i + 3 * n);
        return s0 + t / 24.0f *
                        (16.0f * (s1 - sm1) + 2.0f * (sm2 - s2) +
                         t * (16.0f * (sm1 + s1) - sm2 - 30.0f * s0 - s2 +
                              t * (66.0f * s1 - 70.0f * s0 - 33.0f * s2 + 7.0f * s3 + 39.0f * sm1 - 9.0f * sm2 +
                                   t * (126.0f * s0 - 124.0f * s1 + 61.0f * s2 - 64.0f * sm1 - 12.0f * s3 +
                                        13.0f * sm2 +
                                        t * (25.0f * (sm1 - s2) + 50.0f * (s1 - s0) + 5.0f * (s3 - sm2))))));
    }
};

// Writes count frames and leaves the position where the next block has to start, so consecutive
// calls join up. With a speed of 1.5 and a start at 0 the frames are read at 0, 1.5, 3 and 4.5,
// and the position ends at 6.
template <typename K, typename L>
void Run(float* out, u32 count, const void* data, u64* position, u64 speed, s32 channels) {
    u64 p = *position;
    const s64 n = channels;
    if (channels == 1) {
        u32 k = 0;
        for (; k + 4 <= count; k += 4) {
            for (u32 j = 0; j < 4; ++j) {
                out[k + j] = K::template at<L>(data, Whole(p), 1, Fraction(p));
                p += speed;
            }
        }
        for (; k < count; ++k) {
            out[k] = K::template at<L>(data, Whole(p), 1, Fraction(p));
            p += speed;
        }
    } else {
        for (u32 k = 0; k < count; ++k) {
            // Samples are interleaved: channel 1 of stereo frame 5 is sample 5 x 2 + 1 = 11, and
            // its neighbour in the next frame is 13. All channels of a frame share one fraction.
            const s64 base = Whole(p) * n;
            const float t = Fraction(p);
            for (s32 c = 0; c < channels; ++c) *out++ = K::template at<L>(data, base + c, n, t);
            p += speed;
        }
    }
    *position = p;
}

// The format is chosen once per call, so the sample loop in Run holds no format test. Null data,
// no channels or an unknown format leave both the output and the position untouched.
template <typename K>
void Dispatch(float* out, u32 count, const void* data, u32 format, u64* position, u64 speed, s32 channels) {
    if (channels < 1 || !data) return;
    switch (format) {
    case kXMixFormatPcm8: Run<K, Pcm8>(out, count, data, position, speed, channels); break;
    case kXMixFormatPcm16: Run<K, Pcm16>(out, count, data, position, speed, channels); break;
    case kXMixFormatPcm24: Run<K, Pcm24>(out, count, data, position, speed, channels); break;
    case kXMixFormatPcm32: Run<K, Pcm32>(out, count, data, position, speed, channels); break;
    case kXMixFormatFloat: Run<K, Float32>(out, count, data, position, speed, channels); break;
    default: break;
    }
}

// Allows AVX2 instructions in the marked function alone, whatever the target of the rest of the
// build. Such a function may be called only after VectorUsable has said yes.
#define KV_AVX2 __attribute__((target("avx2")))

// The samples a frame at this position reads, in one load: s[i] and s[i+1]
// of a mono frame, both channels of i and i + 1 of a stereo one.
inline s32 Pair16(const s16* d, u64 position) {
    s32 v;
    // A pair may start at any 2-byte boundary, hence the copy instead of an int read.
    std::memcpy(&v, d + Whole(position), 4);
    return v;
}
inline s64 Frames16(const s16* d, u64 position) {
    s64 v;
    std::memcpy(&v, d + 2 * Whole(position), 8);
    return v;
}

// Eight output values a step: eight mono frames or four stereo frames. The
// lanes compute s[i] x (1 - t) + s[i+1] x t as the scalar loop does.
KV_AVX2 void LinearPcm16Vector(float* out, u32 count, const s16* d, u64* position, u64 speed, s32 channels) {
    u64 p = *position;
    const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
    const __m256 fractionScale = _mm256_set1_ps(1.0f / 2147483648.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    // Of four 64-bit positions: their whole parts in the low half, their
    // fractions' bits in the high one.
    const __m256i split = _mm256_setr_epi32(1, 3, 5, 7, 0, 2, 4, 6);
    // Offsets of four consecutive output frames from p; adding four to them gives the next four.
    const __m256i steps = _mm256_setr_epi64x(0, s64(speed), s64(2 * speed), s64(3 * speed));
    const __m256i four = _mm256_set1_epi64x(s64(4 * speed));
    u32 k = 0;
    if (channels == 1) {
        for (; k + 8 <= count; k += 8) {
            const __m256i p0 = _mm256_add_epi64(_mm256_set1_epi64x(s64(p)), steps), p1 = _mm256_add_epi64(p0, four);
            const __m256i q0 = _mm256_permutevar8x32_epi32(p0, split), q1 = _mm256_permutevar8x32_epi32(p1, split);
            // Gathers the high halves of both registers, that is the eight fractions in output
            // order, and drops the lowest bit as Fraction does.
            const __m256i bits = _mm256_srli_epi32(_mm256_permute2x128_si256(q0, q1, 0x31), 1);
            const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(bits), fractionScale);
            // s[i] in the low 16 bits, s[i+1] in the high ones.
            const u64 step = speed;
            const __m256i x = _mm256_setr_epi32(Pair16(d, p), Pair16(d, p + step), Pair16(d, p + 2 * step),
                                                Pair16(d, p + 3 * step), Pair16(d, p + 4 * step),
                                                Pair16(d, p + 5 * step), Pair16(d, p + 6 * step),
                                                Pair16(d, p + 7 * step));
            // The left shift pushes s[i+1] out and the arithmetic right shift extends the sign of
            // s[i]. For s[i+1] below, the right shift alone does both.
            const __m256 va = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16)), scale);
            const __m256 vb = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srai_epi32(x, 16)), scale);
            _mm256_storeu_ps(out + k, _mm256_add_ps(_mm256_mul_ps(va, _mm256_sub_ps(one, t)), _mm256_mul_ps(vb, t)));
            p += 8 * speed;
        }
        // Up to seven frames are left over; p already stands at the first of them.
        for (; k < count; ++k) {
            out[k] = Linear::at<Pcm16>(d, Whole(p), 1, Fraction(p));
            p += speed;
        }
    } else {
        // Per frame (8 bytes: left, right of i, then of i + 1) the samples of
        // i and of i + 1, each in the high half of a 32-bit lane.
        const __m256i now = _mm256_setr_epi8(-1, -1, 0, 1, -1, -1, 2, 3, -1, -1, 8, 9, -1, -1, 10, 11, -1, -1, 0, 1,
                                             -1, -1, 2, 3, -1, -1, 8, 9, -1, -1, 10, 11);
        // An index of -1 gives a zero byte. The byte shuffle works within each 128-bit half, so
        // the pattern is written twice, and its indices lie 4 bytes, one stereo frame, above those
        // of now.
        const __m256i next = _mm256_setr_epi8(-1, -1, 4, 5, -1, -1, 6, 7, -1, -1, 12, 13, -1, -1, 14, 15, -1, -1, 4,
                                              5, -1, -1, 6, 7, -1, -1, 12, 13, -1, -1, 14, 15);
        // Doubles each of the four fractions, since left and right of a frame use the same one. It
        // reads just lanes 0 to 3, so the undefined upper half left by the cast of t4 does no
        // harm.
        const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
        for (; k + 4 <= count; k += 4) {
            const __m256i q = _mm256_permutevar8x32_epi32(_mm256_add_epi64(_mm256_set1_epi64x(s64(p)), steps), split);
            const __m128i bits = _mm_srli_epi32(_mm256_extracti128_si256(q, 1), 1);
            const __m256 t4 = _mm256_castps128_ps256(_mm_mul_ps(_mm_cvtepi32_ps(bits), _mm256_castps256_ps128(fractionScale)));
            const __m256 t = _mm256_permutevar8x32_ps(t4, pairs);
            const __m256i x = _mm256_setr_epi64x(Frames16(d, p), Frames16(d, p + speed), Frames16(d, p + 2 * speed),
                                                 Frames16(d, p + 3 * speed));
            // The shuffle put each sample in the upper half of its lane, so the shift by 16 brings
            // it down with its sign.
            const __m256 va = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_shuffle_epi8(x, now), 16)), scale);
            const __m256 vb = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_shuffle_epi8(x, next), 16)), scale);
            // k counts frames and each frame has two values, hence 2 * k.
            _mm256_storeu_ps(out + 2 * k, _mm256_add_ps(_mm256_mul_ps(va, _mm256_sub_ps(one, t)), _mm256_mul_ps(vb, t)));
            p += 4 * speed;
        }
        for (; k < count; ++k) {
            const s64 base = Whole(p) * 2;
            const float t = Fraction(p);
            out[2 * k] = Linear::at<Pcm16>(d, base, 2, t);
            out[2 * k + 1] = Linear::at<Pcm16>(d, base + 1, 2, t);
            p += speed;
        }
    }
    *position = p;
}

}  // namespace

void XMixResampleNone(float* out, u32 count, const void* data, u32 format, u64* position, u64 speed, s32 channels) {
    // Whole steps of whole frames are a plain copy.
    if (speed == kXMixSpeedOne && u32(*position) == 0 && format == kXMixFormatFloat && data && channels > 0) {
        // From position 3.0 with 4 stereo frames, 8 floats are copied starting at float 6, and the
        // position ends at 7.0. Source and output must not overlap.
        std::memcpy(out, static_cast<const float*>(data) + Whole(*position) * channels,
                    sizeof(float) * size_t(count) * size_t(channels));
        *position += u64(count) << 32;
        return;
    }
    Dispatch<None>(out, count, data, format, position, speed, channels);
}

void XMixResampleLinear(float* out, u32 count, const void* data, u32 format, u64* position, u64 speed,
                        s32 channels) {
    // The vector kernel checks neither its data nor its channel count and treats anything but mono
    // as stereo, so this test has to rule out the rest. Other formats and channel counts go
    // through the scalar loops.
    if (format == kXMixFormatPcm16 && (channels == 1 || channels == 2) && data && VectorUsable()) {
        LinearPcm16Vector(out, count, static_cast<const s16*>(data), position, speed, channels);
        return;
    }
    Dispatch<Linear>(out, count, data, format, position, speed, channels);
}

void XMixResampleCubic(float* out, u32 count, const void* data, u32 format, u64* position, u64 speed,
                       s32 channels) {
    Dispatch<Cubic>(out, count, data, format, position, speed, channels);
}

void XMixResampleSpline(float* out, u32 count, const void* data, u32 format, u64* position, u64 speed,
                        s32 channels) {
    Dispatch<Spline>(out, count, data, format, position, speed, channels);
}

// At speed one the fraction stays the same from frame to frame, so plain copying is chosen
// whatever the method. Method 0 does so at any speed, and unknown methods fall back to linear. The
// choice depends on the speed, so it must be made again when the speed changes.
XMixResampleProc XMixResampleChoose(u64 speed, s32 method) {
    if (speed == kXMixSpeedOne || method == 0) return XMixResampleNone;
    switch (method) {
    case 2: return XMixResampleCubic;
    case 3: return XMixResampleSpline;
    default: return XMixResampleLinear;
    }
}

// Takes effect at the next XMixResampleLinear call; a call under way stays with the kernel it
// picked. Allowing it does not force the vector form, as the processor must still have AVX2.
void XMixResampleSetVector(bool allowed) {
    g_vectorAllowed.store(allowed, std::memory_order_relaxed);
}
