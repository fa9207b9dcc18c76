// The block decoder against libsquish's, and the encoder's exact error on one
// generated picture (the encoder is deterministic).
#include <gtest/gtest.h>
#include <squish.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "image/ImgBlt.h"
#include "image/ImgDxt.h"

namespace {

// squish truncates the interpolated colours where we round, decodes DXT1 index 3
// as black, and reads every DXT3 and DXT5 colour half as four colours.
TEST(ImgDxtOracle, DecoderAgreesWithSquish) {
    // The fixed seed repeats the same blocks in each run.
    std::mt19937 rng(99);
    struct Format {
        int squish;
        u32 alphaType, bytes;
    };
    for (const Format f : {Format{squish::kDxt1, 1, 8}, Format{squish::kDxt3, 2, 16}, Format{squish::kDxt5, 3, 16}}) {
        u32 compared = 0;
        for (u32 iter = 0; iter < 2000; ++iter) {
            u8 block[16];
            for (u8& b : block) b = u8(rng());
            // The 16-byte formats keep their alpha in the first 8 bytes and the colour half behind
            // it.
            const u8* colour = f.bytes == 16 ? block + 8 : block;
            // The order of the endpoints chooses the palette: a larger first one means four
            // colours, otherwise three.
            const bool four = LeGet16(colour) > LeGet16(colour + 2);
            // Here the two decoders differ by design, so only four-colour halves can be compared.
            if (f.bytes == 16 && !four) continue;
            ++compared;
            u8 rgba[64];
            squish::Decompress(rgba, block, f.squish);
            u32 ours[16];
            ImgDxtDecodeBlock(ours, block, f.alphaType, 0);
            const u32 idx = LeGet32(colour + 4);
            for (u32 i = 0; i < 16; ++i) {
                const u32 index = (idx >> 2 * i) & 3;
                const int a = int(ours[i] >> 24);
                // Interpolated alpha may differ by one from rounding; the other two kinds must
                // match exactly.
                EXPECT_NEAR(a, rgba[4 * i + 3], f.alphaType == 3 ? 1 : 0) << iter << " pixel " << i;
                // Only the colour is left out, as the alpha has been compared by now.
                if (f.alphaType == 1 && !four && index == 3) continue;
                // Indices 0 and 1 are the endpoints themselves and must be exact. Only mixed
                // colours may be off by one.
                const int tolerance = index >= 2 ? 1 : 0;
                // squish stores the bytes as red, green, blue, alpha, while ours packs red at bit
                // 16, hence the crossed offsets.
                EXPECT_NEAR(int((ours[i] >> 16) & 0xFF), rgba[4 * i], tolerance) << iter;
                EXPECT_NEAR(int((ours[i] >> 8) & 0xFF), rgba[4 * i + 1], tolerance) << iter;
                EXPECT_NEAR(int(ours[i] & 0xFF), rgba[4 * i + 2], tolerance) << iter;
            }
        }
        // Makes sure the skipped blocks have not emptied the test.
        EXPECT_GT(compared, 500u);
    }
}

std::vector<u32> Picture() {
    std::vector<u32> p(64 * 64);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x) {
            // Tiles of 11 x 7 do not line up with the 4 x 4 blocks, so many blocks contain a hard
            // edge.
            const u32 edge = (x / 11 + y / 7) % 2 ? 180 : 40;
            const u32 a = (x * 4 + y) % 256;
            // No channel spills into the next: green reaches at most 63 * 3 + 63 = 252, and blue
            // stays between 129 and 255.
            p[y * 64 + x] = a << 24 | edge << 16 | (x * 3 + y) << 8 | (255 - y * 2);
        }
    return p;
}

// Squared error of the encoded picture, decoded again, per channel group.
void Errors(GrPixelFormat f, u64& rgb, u64& alpha) {
    const std::vector<u32> p = Picture();
    // 16 x 16 blocks of up to 16 bytes each.
    std::vector<u8> blocks(16 * 16 * 16);
    std::vector<u32> back(p.size());
    const ImgSize size{64, 64};
    u8* d[1] = {blocks.data()};
    const u8* s[1] = {reinterpret_cast<const u8*>(p.data())};
    ImgBltConvert(d, nullptr, f, nullptr, s, nullptr, A8R8G8B8, nullptr, &size, 1, 0, nullptr);
    u8* b[1] = {reinterpret_cast<u8*>(back.data())};
    const u8* bs[1] = {blocks.data()};
    ImgBltConvert(b, nullptr, A8R8G8B8, nullptr, bs, nullptr, f, nullptr, &size, 1, 0, nullptr);
    rgb = alpha = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        for (u32 sh = 0; sh < 24; sh += 8) {
            // Signed, because the decoded value may lie below the original.
            const s64 e = s64((back[i] >> sh) & 0xFF) - s64((p[i] >> sh) & 0xFF);
            rgb += u64(e * e);
        }
        const s64 e = s64(back[i] >> 24) - s64(p[i] >> 24);
        alpha += u64(e * e);
    }
}

TEST(ImgDxtOracle, EncoderErrorIsPinned) {
    u64 rgb = 0, alpha = 0;
    Errors(DXT5, rgb, alpha);
    // The peak is 255 squared for three channels of 4096 pixels; an error of 195258 gives about
    // 36.12 dB.
    const double psnr = 10 * std::log10(255.0 * 255.0 * 3 * 4096 / double(rgb));
    EXPECT_EQ(rgb, 195258u) << psnr;
    EXPECT_NEAR(psnr, 36.12, 0.01);
    EXPECT_EQ(alpha, 7232u);
}

}  // namespace
