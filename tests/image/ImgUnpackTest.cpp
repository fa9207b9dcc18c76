/*
 * Checks the in-place alpha expansion of ImgUnpack, which treats one stored alpha channel as two
 * halves: variant 1 stretches the lower half over the full range, variant 0 the upper half. Each
 * test hands over an array of level pointers and looks at the same memory afterwards, since no
 * separate output exists. Colour must survive in both formats, and for DXT5 the alpha blocks are
 * built and read with the ImgDxt helpers.
 */
#include "image/ImgUnpack.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/ByteLe.h"
#include "image/ImgDxt.h"

namespace {

TEST(ImgUnpack, ArgbAlphaBothVariants) {
    struct Case {
        // Variant 1 gives min(2a, 255), variant 0 gives max(2a - 256, 0). For 129 that is 255 and
        // 2; 128 is where the first saturates and the second is still 0.
        u8 alpha, low, high;  // variant 1, variant 0
    } cases[] = {{0, 0, 0}, {1, 2, 0}, {127, 254, 0}, {128, 255, 0}, {129, 255, 2}, {255, 255, 254}};
    for (const Case& c : cases)
        for (u32 variant : {0u, 1u}) {
            u32 px = u32(c.alpha) << 24 | 0x123456;
            u8* levels[1] = {reinterpret_cast<u8*>(&px)};
            ImgUnpack(levels, A8R8G8B8, {1, 1}, 1, variant);
            EXPECT_EQ(px, u32(variant ? c.low : c.high) << 24 | 0x123456) << int(c.alpha) << " v" << variant;
        }
}

TEST(ImgUnpack, Dxt5AlphaHalves) {
    // Endpoints 0 and 255: the first endpoint is 0, so the block stays.
    u8 keep[16] = {0, 255, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 1, 2, 3, 4, 5, 6, 7, 8};
    for (u32 variant : {0u, 1u}) {
        u8 b[16];
        std::copy(keep, keep + 16, b);
        u8* levels[1] = {b};
        ImgUnpack(levels, DXT5, {4, 4}, 1, variant);
        EXPECT_TRUE(std::equal(b, b + 16, keep)) << variant;
    }
    // A block of alpha 64 everywhere: variant 1 gives 128, variant 0 gives 0; colour stays.
    for (u32 variant : {0u, 1u}) {
        u32 px[16];
        for (u32& p : px) p = 0x40FF8000u;
        u8 b[16];
        ImgDxtEncodeAlphaInterp(b, px);
        // Overwrites the colour half with a known pattern, 136 up to 255, so a stray write there
        // is noticed.
        for (u32 i = 8; i < 16; ++i) b[i] = u8(i * 17);
        u8* levels[1] = {b};
        ImgUnpack(levels, DXT5, {4, 4}, 1, variant);
        u32 out[16] = {};
        // Compares decoded alpha and not the block's bytes, because different endpoints and
        // indices can stand for the same values.
        ImgDxtDecodeAlphaInterp(out, b);
        for (u32 p : out) EXPECT_EQ(p >> 24, variant ? 128u : 0u);
        for (u32 i = 8; i < 16; ++i) EXPECT_EQ(b[i], u8(i * 17));
    }
}

TEST(ImgUnpack, EveryLevelDownToOnePixel) {
    // 8 x 2: levels 8 x 2, 4 x 1, 2 x 1, 1 x 1.
    std::vector<u32> l0(16, 0x10000000u), l1(4, 0x10000000u), l2(2, 0x10000000u), l3(1, 0x10000000u);
    u8* levels[4] = {reinterpret_cast<u8*>(l0.data()), reinterpret_cast<u8*>(l1.data()),
                     reinterpret_cast<u8*>(l2.data()), reinterpret_cast<u8*>(l3.data())};
    // The push may move the vector's storage, so the pointer taken above has to be fetched again
    // before the call.
    l2.push_back(0x10000000u);  // one past level 2: must stay
    levels[2] = reinterpret_cast<u8*>(l2.data());
    ImgUnpack(levels, A8R8G8B8, {8, 2}, 4, 1);
    // Level 2 is left out here because its extra third element must keep its old value.
    for (const auto* l : {&l0, &l1, &l3})
        for (u32 p : *l) EXPECT_EQ(p, 0x20000000u);
    EXPECT_EQ(l2[0], 0x20000000u);
    EXPECT_EQ(l2[1], 0x20000000u);
    EXPECT_EQ(l2[2], 0x10000000u);
}

TEST(ImgUnpack, Registry) {
    for (GrPixelFormat f : {A8R8G8B8, DXT5})
        for (u32 v : {0u, 1u}) {
            const ImgUnpacker* u = ImgUnpackLookup(f, v);
            ASSERT_NE(u, nullptr);
            EXPECT_EQ(u->format, f);
            EXPECT_EQ(u->variant, v);
        }
    // A format with no unpacker yields null, so a caller has to test the result.
    EXPECT_EQ(ImgUnpackLookup(DXT3, 0), nullptr);
}

}  // namespace
