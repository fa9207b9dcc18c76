/*
 * Checks the sample converter, which moves a number of samples between two formats with a stride
 * on each side and a gain. The call takes destination, source, destination format, source format,
 * count, destination stride, source stride and gain, with formats 1 to 4 as 8 to 32-bit integers
 * and 5 as float. The tests cover clamping at full scale, scaling and truncation, refused format
 * pairs and channel picking by stride.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sound/xmix/xmix_convert.h"

namespace {

// Reads three bytes, lowest first. The value is moved to the top of the word so that its sign bit
// becomes bit 31, and the shift back down spreads it: 00 00 80 gives -8388608.
s32 Get24(const u8* p) {
    return s32((u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16) << 8) >> 8;
}

// Full scale one way and the other, in every format.
TEST(XMixConvert, FullScaleToEveryFormat) {
    const float in[] = {1.0f, -1.0f, 2.0f, -2.0f, 0.5f};
    s8 b8[5];
    s16 b16[5];
    u8 b24[15];
    s32 b32[5];
    float bf[5];
    ASSERT_EQ(XMixConvertSamples(b8, in, 1, 5, 5, 1, 1, 1.0f), kXMixOk);
    ASSERT_EQ(XMixConvertSamples(b16, in, 2, 5, 5, 1, 1, 1.0f), kXMixOk);
    ASSERT_EQ(XMixConvertSamples(b24, in, 3, 5, 5, 1, 1, 1.0f), kXMixOk);
    ASSERT_EQ(XMixConvertSamples(b32, in, 4, 5, 5, 1, 1, 1.0f), kXMixOk);
    ASSERT_EQ(XMixConvertSamples(bf, in, 5, 5, 5, 1, 1, 1.0f), kXMixOk);
    const s32 expect8[] = {127, -128, 127, -128, 64};
    const s32 expect16[] = {32767, -32768, 32767, -32768, 16384};
    const s32 expect24[] = {8388607, -8388608, 8388607, -8388608, 4194304};
    // Positive full scale does not fit, so 1.0 ends one below 2 to the 31st. At 32 bits -1.0 gives
    // the lowest value, while the clamped -2.0 ends one above it, unlike the narrower formats.
    const s32 expect32[] = {2147483647, -2147483647 - 1, 2147483647, -2147483647, 1073741824};
    const float expectF[] = {1.0f, -1.0f, 1.0f, -1.0f, 0.5f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(b8[i], expect8[i]) << i;
        EXPECT_EQ(b16[i], expect16[i]) << i;
        EXPECT_EQ(Get24(b24 + 3 * i), expect24[i]) << i;
        EXPECT_EQ(b32[i], expect32[i]) << i;
        EXPECT_EQ(bf[i], expectF[i]) << i;
    }
}

TEST(XMixConvert, ToFloatScalesAndTruncationGoesTowardsZero) {
    const s16 in16[] = {-32768, 32767, 16384};
    float out[3];
    ASSERT_EQ(XMixConvertSamples(out, in16, 5, 2, 3, 1, 1, 1.0f), kXMixOk);
    EXPECT_EQ(out[0], -1.0f);
    // The divisor is 32768 in both directions, so the largest positive sample stays just under 1
    // and only the lowest one reaches -1.
    EXPECT_EQ(out[1], 32767.0f / 32768.0f);
    EXPECT_EQ(out[2], 0.5f);
    const s8 in8[] = {127, -128};
    ASSERT_EQ(XMixConvertSamples(out, in8, 5, 1, 2, 1, 1, 1.0f), kXMixOk);
    EXPECT_EQ(out[0], 0.9921875f);
    EXPECT_EQ(out[1], -1.0f);
    const u8 in24[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
    // The gain of 0.5 applies on top of the scaling: the lowest 24-bit value gives -1 x 0.5.
    ASSERT_EQ(XMixConvertSamples(out, in24, 5, 3, 2, 1, 1, 0.5f), kXMixOk);
    EXPECT_EQ(out[0], -0.5f);
    EXPECT_EQ(out[1], 0.5f * (8388607.0f / 8388608.0f));
    const s32 in32[] = {-2147483647 - 1};
    ASSERT_EQ(XMixConvertSamples(out, in32, 5, 4, 1, 1, 1, 1.0f), kXMixOk);
    EXPECT_EQ(out[0], -1.0f);

    // 1.5 steps become 1 step either way: towards zero, not down.
    const float steps[] = {-1.5f / 32768, 1.5f / 32768};
    s16 s[2];
    ASSERT_EQ(XMixConvertSamples(s, steps, 2, 5, 2, 1, 1, 1.0f), kXMixOk);
    EXPECT_EQ(s[0], -1);
    EXPECT_EQ(s[1], 1);
}

TEST(XMixConvert, PairsWithoutFloatAreRefusedAndWriteNothing) {
    const s8 in[] = {1, 2};
    // The sevens are markers: a refused call must leave them as they are.
    s16 out[2] = {7, 7};
    // Neither side of this pair is float, and the converter has no direct path between integer
    // formats.
    EXPECT_EQ(XMixConvertSamples(out, in, 2, 1, 2, 1, 1, 1.0f), kXMixErrDspFormat);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 7);
    const float f[] = {0.5f};
    EXPECT_EQ(XMixConvertSamples(out, f, 6, 5, 1, 1, 1, 1.0f), kXMixErrDspFormat);
    EXPECT_EQ(out[0], 7);
    float untouched = 3.0f;
    EXPECT_EQ(XMixConvertSamples(&untouched, in, 5, 7, 1, 1, 1, 1.0f), kXMixOk);  // nothing to convert from
    EXPECT_EQ(untouched, 3.0f);
}

// One channel of an interleaved buffer at a time.
TEST(XMixConvert, StridesPickOneChannel) {
    const s16 mono[] = {16384, -16384, 8192};
    // The nines mark the slots of the other channel. A destination stride of 2 must step over
    // them, and the way back reads with a source stride of 2.
    float stereo[6] = {9, 9, 9, 9, 9, 9};
    ASSERT_EQ(XMixConvertSamples(stereo, mono, 5, 2, 3, 2, 1, 1.0f), kXMixOk);
    const float expect[] = {0.5f, 9, -0.5f, 9, 0.25f, 9};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(stereo[i], expect[i]) << i;
    s16 back[3];
    ASSERT_EQ(XMixConvertSamples(back, stereo, 2, 5, 3, 1, 2, 1.0f), kXMixOk);
    EXPECT_EQ(back[0], 16384);
    EXPECT_EQ(back[1], -16384);
    EXPECT_EQ(back[2], 8192);
}

}  // namespace
