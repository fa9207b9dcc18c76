/*
 * Checks mirroring (x reversed), flipping (y reversed) and both together on images that are
 * changed in place. Most tests keep a copy from before the call and compare each pixel with the
 * one at the reversed position in that copy. The DXT tests look at raw endpoints and index bits,
 * so a decode and re-encode would show up where blocks are meant to be moved whole. The direct
 * formats are also run through the looked-up flipper, which takes a row pitch. The random data
 * comes from fixed seeds, so a failure repeats.
 */
#include "image/ImgFlip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "image/ImgBlt.h"

namespace {

// One block: two endpoints, then 16 two-bit indices with pixel (0, 0) in the lowest bits and one
// byte per row.
struct Dxt1 {
    u16 c0, c1;
    u32 indices;
};

// Writes the blocks as the 8-byte little-endian layout that ImgFlipImage works on, independent of
// how the struct is laid out in memory.
std::vector<u8> Pack(const std::vector<Dxt1>& blocks) {
    std::vector<u8> out(blocks.size() * 8);
    for (size_t i = 0; i < blocks.size(); ++i) {
        LePut16(&out[i * 8], blocks[i].c0);
        LePut16(&out[i * 8 + 2], blocks[i].c1);
        LePut32(&out[i * 8 + 4], blocks[i].indices);
    }
    return out;
}

TEST(ImgFlip, Dxt1Examples) {
    // Mirroring reverses the four indices in each byte: 0x1B is 3, 2, 1, 0 from the left and
    // becomes 0, 1, 2, 3, or 0xE4. Flipping reverses the bytes. At 2 x 2 only the two left pixels
    // of the first two rows move: 0x06 is 2, 1 and becomes 1, 2, or 0x09, and 0x0D becomes 0x07.
    struct Case {
        const char* what;
        u32 w, h, mirror, flip;
        std::vector<Dxt1> in, out;
    } cases[] = {
        {"8x4 mirror", 8, 4, 1, 0, {{1, 2, 0x1B1B1B1B}, {3, 4, 0x03020100}},
         {{3, 4, 0xC0804000}, {1, 2, 0xE4E4E4E4}}},
        {"4x8 flip", 4, 8, 0, 1, {{1, 2, 0x03020100}, {3, 4, 0x1B1B1B1B}},
         {{3, 4, 0x1B1B1B1B}, {1, 2, 0x00010203}}},
        {"4x4 mirror", 4, 4, 1, 0, {{1, 2, 0x1B1B1B1B}}, {{1, 2, 0xE4E4E4E4}}},
        {"2x2 mirror", 2, 2, 1, 0, {{1, 2, 0x00000D06}}, {{1, 2, 0x00000709}}},
        {"1x1 half turn", 1, 1, 1, 1, {{1, 2, 0x12345678}}, {{1, 2, 0x12345678}}},
        {"nothing asked", 8, 4, 0, 0, {{1, 2, 0x1B1B1B1B}, {3, 4, 0x03020100}},
         {{1, 2, 0x1B1B1B1B}, {3, 4, 0x03020100}}},
    };
    for (const Case& c : cases) {
        std::vector<u8> bytes = Pack(c.in);
        u8* levels[1] = {bytes.data()};
        ImgFlipImage(levels, DXT1, {c.w, c.h, 1, c.mirror, c.flip});
        EXPECT_EQ(bytes, Pack(c.out)) << c.what;
    }
}

// Index of pixel (x, y) of a packed DXT1 level whose rows hold bw blocks.
u32 IndexAt(const std::vector<u8>& level, u32 bw, u32 x, u32 y) {
    // The index word follows the 4 endpoint bytes of its block. Pixel (1, 2) of a block is number
    // 9, so its index is at bits 18 and 19.
    const u32 word = LeGet32(&level[((y / 4) * bw + x / 4) * 8 + 4]);
    return word >> (2 * ((y % 4) * 4 + x % 4)) & 3;
}

// Whole levels move blocks with their endpoints and permute indices; levels of
// one block keep their endpoints and move only the pixels inside the level.
// Neither re-encodes, so endpoints and indices are exact.
TEST(ImgFlip, Dxt1ChainsTakeTheBlockPaths) {
    struct Case {
        u32 w, h, mirror, flip;
    } cases[] = {{16, 8, 0, 1}, {8, 16, 0, 1}, {16, 8, 1, 0}, {8, 16, 1, 1}, {16, 4, 1, 0}};
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        const u32 count = ImgCalcLevelCount(ImgSize{c.w, c.h});
        std::vector<std::vector<u8>> before, after;
        std::vector<u8*> ptrs;
        // Each side halves but never falls below 1, and the block count rounds up, so a 2 x 1
        // level still has a full block of 8 random bytes.
        for (u32 i = 0, w = c.w, h = c.h; i < count; ++i, w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
            std::vector<u8> level(((w + 3) / 4) * ((h + 3) / 4) * 8);
            for (u8& b : level) b = u8(rng());
            before.push_back(level);
        }
        after = before;
        for (auto& l : after) ptrs.push_back(l.data());
        // The level pointers refer to after, which the call changes, while before keeps the source
        // for the comparisons.
        ImgFlipImage(ptrs.data(), DXT1, {c.w, c.h, count, c.mirror, c.flip});
        for (u32 i = 0, w = c.w, h = c.h; i < count; ++i, w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
            const u32 bw = (w + 3) / 4, bh = (h + 3) / 4;
            // Decides which of the two ways a level is expected to take. A flip asks for both
            // sides to be multiples of 4, a mirror only for the width. In these chains a level
            // that fails the test is a single block.
            const bool whole = (!c.mirror || w % 4 == 0) && (!c.flip || (w % 4 == 0 && h % 4 == 0));
            // The area that is reversed. Flipping the 4 x 2 level of the 16 x 8 chain gives gw = 4
            // and gh = 2, so rows 0 and 1 change places and rows 2 and 3 stay.
            const u32 gw = whole ? bw * 4 : w, gh = whole ? bh * 4 : h;
            for (u32 by = 0; by < bh; ++by)
                for (u32 bx = 0; bx < bw; ++bx) {
                    // The block this one came from. With a single block it is the block itself, so
                    // its endpoints must be unchanged.
                    const u32 sx = c.mirror ? bw - 1 - bx : bx, sy = c.flip ? bh - 1 - by : by;
                    EXPECT_EQ(0, std::memcmp(&after[i][(by * bw + bx) * 8],
                                             &before[i][(sy * bw + sx) * 8], 4))
                        << c.w << "x" << c.h << " level " << i;
                }
            for (u32 y = 0; y < bh * 4; ++y)
                for (u32 x = 0; x < bw * 4; ++x) {
                    // Indices of pixels outside the reversed area are compared with their own old
                    // position, so stray changes there are caught too.
                    const bool inside = x < gw && y < gh;
                    const u32 sx = inside && c.mirror ? gw - 1 - x : x;
                    const u32 sy = inside && c.flip ? gh - 1 - y : y;
                    ASSERT_EQ(IndexAt(after[i], bw, x, y), IndexAt(before[i], bw, sx, sy))
                        << c.w << "x" << c.h << " op " << c.mirror << c.flip << " level " << i << " pixel " << x << "," << y;
                }
        }
    }
}

// Per-pixel fields of the alpha halves move with their pixels; endpoints stay.
TEST(ImgFlip, AlphaHalvesOfEveryBlockKind) {
    struct Case {
        GrPixelFormat format;
        u32 blockBytes, bits, base;  // alpha fields: bits each from bit base of the first 8 bytes
    } cases[] = {{DXT3, 16, 4, 0}, {DXT5, 16, 3, 16}, {DXTA, 8, 3, 16}};
    std::mt19937 rng(3);
    for (const Case& c : cases)
        for (u32 op = 1; op < 4; ++op) {
            const u32 mirror = op & 1, flip = op >> 1;
            std::vector<u8> before(3 * 2 * c.blockBytes);  // 12 x 8: three blocks by two
            for (u8& b : before) b = u8(rng());
            std::vector<u8> after = before;
            u8* levels[1] = {after.data()};
            ImgFlipImage(levels, c.format, {12, 8, 1, mirror, flip});
            auto field = [&](const std::vector<u8>& v, u32 x, u32 y) {
                // Reads the 8 alpha bytes as one number. In DXT5 pixel (3, 3) is field 15, at bit
                // 16 + 45 = 61, the top three bits.
                const u64 half = LeGet64(&v[((y / 4) * 3 + x / 4) * c.blockBytes]);
                return u32(half >> (c.base + c.bits * ((y % 4) * 4 + x % 4)) & ((1u << c.bits) - 1));
            };
            for (u32 y = 0; y < 8; ++y)
                for (u32 x = 0; x < 12; ++x)
                    ASSERT_EQ(field(after, x, y),
                              field(before, mirror ? 11 - x : x, flip ? 7 - y : y))
                        << c.format << " op " << op;
            // A nonzero base means two end values come before the fields. They must travel with
            // their block, so block b is compared with its source block s.
            if (c.base)
                for (u32 b = 0; b < 6; ++b) {
                    const u32 bx = b % 3, by = b / 3;
                    const u32 s = (flip ? 1 - by : by) * 3 + (mirror ? 2 - bx : bx);
                    EXPECT_EQ(LeGet16(&after[b * c.blockBytes]), LeGet16(&before[s * c.blockBytes]));
                }
        }
}

TEST(ImgFlip, DirectFormats) {
    // The half turn of a 5 x 3 image exchanges (0, 1) with (4, 1); a 6 x 1 row reverses.
    std::vector<u8> img(15);
    for (u32 i = 0; i < 15; ++i) img[i] = u8(i);
    u8* levels[1] = {img.data()};
    // With both operations on packed rows, the 15 bytes simply come out in reverse order, the
    // middle row included.
    ImgFlipImage(levels, L8, {5, 3, 1, 1, 1});
    EXPECT_EQ(img, (std::vector<u8>{14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    std::vector<u8> row{1, 2, 3, 4, 5, 6};
    levels[0] = row.data();
    ImgFlipImage(levels, A8, {6, 1, 1, 1, 1});
    EXPECT_EQ(row, (std::vector<u8>{6, 5, 4, 3, 2, 1}));

    // Every direct width against a pixel-by-pixel reference, with padded rows.
    std::mt19937 rng(11);
    for (u32 bytes = 1; bytes <= 4; ++bytes)
        for (u32 op = 1; op < 4; ++op) {
            // The 3 extra bytes per row are random as well, so a flipper that used w * bytes as
            // its step, or moved the padding, would fail.
            const u32 w = 7, h = 5, pitch = w * bytes + 3, mirror = op & 1, flip = op >> 1;
            std::vector<u8> before(pitch * h);
            for (u8& b : before) b = u8(rng());
            std::vector<u8> after = before;
            // Called through the lookup because ImgFlipImage has no pitch argument. For the direct
            // formats the key's kind is the pixel size in bits.
            const ImgFlipper* f = ImgFlipLookup({bytes * 8, mirror, flip});
            ASSERT_NE(f, nullptr);
            f->Flip(after.data(), {w, h}, pitch);
            for (u32 y = 0; y < h; ++y) {
                for (u32 x = 0; x < w; ++x) {
                    const u32 sx = mirror ? w - 1 - x : x, sy = flip ? h - 1 - y : y;
                    ASSERT_EQ(0, std::memcmp(&after[y * pitch + x * bytes],
                                             &before[sy * pitch + sx * bytes], bytes));
                }
                EXPECT_EQ(0, std::memcmp(&after[y * pitch + w * bytes], &before[y * pitch + w * bytes], 3))
                    << "padding of row " << y;
            }
        }
}

// A 6 x 8 DXT1 level cannot be mirrored by blocks: it goes through A8R8G8B8.
TEST(ImgFlip, LevelsOfPartBlocksGoThroughArgb) {
    const u32 w = 6, h = 8;
    std::vector<u32> argb(w * h);
    // Three red columns, then three blue ones. No block ever needs more than these two colours,
    // and both fit 5:6:5 endpoints exactly, so the result can be compared for equality after two
    // encodings.
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) argb[y * w + x] = x < 3 ? 0xFFFF0000 : 0xFF0000FF;
    std::vector<u8> dxt(2 * 2 * 8);
    const ImgSize size{w, h};
    u8* dst = dxt.data();
    const u8* src = reinterpret_cast<const u8*>(argb.data());
    ImgBltConvert(&dst, nullptr, DXT1, nullptr, &src, nullptr, A8R8G8B8, nullptr, &size, 1, 0, nullptr);
    ImgFlipImage(&dst, DXT1, {w, h, 1, 1, 0});
    std::vector<u32> back(w * h);
    u8* out = reinterpret_cast<u8*>(back.data());
    const u8* in = dxt.data();
    ImgBltConvert(&out, nullptr, A8R8G8B8, nullptr, &in, nullptr, DXT1, nullptr, &size, 1, 0, nullptr);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) EXPECT_EQ(back[y * w + x], x < 3 ? 0xFF0000FFu : 0xFFFF0000u) << x << "," << y;
}

TEST(ImgFlip, EveryKeyIsRegistered) {
    // 8 to 32 are the direct pixel sizes, and 0 to 3 are the remaining kinds. Each needs an entry
    // for mirror, flip and both.
    for (u32 kind : {8u, 16u, 24u, 32u, 0u, 1u, 2u, 3u})
        for (u32 op = 1; op < 4; ++op) {
            const ImgFlipper* f = ImgFlipLookup({kind, op & 1, op >> 1});
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->key.kind, kind);
        }
    // A key that asks for neither operation has no flipper, so a caller has to expect null from
    // the lookup.
    EXPECT_EQ(ImgFlipLookup({8, 0, 0}), nullptr);
}

}  // namespace
