// Colour adjusters: the matrix constructors, the per-pixel core on every
// direct and luminance format, block endpoints with their mode kept, the
// alpha half of DXT2 to DXT5 untouched, and the level chain.

#include "image/ImgAdj.h"

#include "base/rtl/ByteLe.h"
#include "image/ImgDxt.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The matrix constructors build on what the matrix already holds, so each one needs this as its
// starting point.
ImgAdjMatrix Identity() {
    ImgAdjMatrix m;
    ImgAdjMatrixIdentity(&m);
    return m;
}

// -1 on each channel's own input, offsets 255.
ImgAdjMatrix Inverting() {
    // The matrix is three rows of four: three factors, then an offset in 0 to 255 units. Index 5 *
    // r is the diagonal and 4 * r + 3 the offset, so each channel v becomes 255 - v.
    ImgAdjMatrix m{};
    for (u32 r = 0; r < 3; ++r) {
        m.m[5 * r] = -1;
        m.m[4 * r + 3] = 255;
    }
    return m;
}

// Adjusts a single level in place. The vector must hold the whole level in the given format, since
// only its pointer is passed on.
void AdjustOne(std::vector<u8>& level, GrPixelFormat format, ImgSize size, const ImgAdjMatrix& m) {
    u8* levels[1] = {level.data()};
    ImgAdjust(levels, format, size, 1, &m);
}

// A DXT1 block: two 5:6:5 endpoints, then two index bits per pixel with the first pixel lowest. c0
// > c1 selects four colours; otherwise there are three, and index 3 is transparent.
std::vector<u8> Dxt1(u16 c0, u16 c1, u32 word) {
    std::vector<u8> b(8);
    LePut16(b.data(), c0);
    LePut16(b.data() + 2, c1);
    LePut32(b.data() + 4, word);
    return b;
}

TEST(ImgAdj, TheInvertingMatrixOnPixelsAndOnBothDxt1Modes) {
    std::vector<u8> px(4);
    LePut32(px.data(), 0x80102030);
    AdjustOne(px, A8R8G8B8, {1, 1}, Inverting());
    // The matrix has no alpha row, so 0x80 stays, while 0x10, 0x20 and 0x30 become 255 less their
    // value.
    EXPECT_EQ(LeGet32(px.data()), 0x80EFDFCFu);

    struct Case {
        const char* what;
        std::vector<u8> in, out;
    };
    // Inverting reverses the order of the endpoints, which would switch the mode, so they are
    // exchanged and the indices follow. With four colours 0 and 1 swap, and 2 and 3 swap: 0x1B (0,
    // 1, 2, 3) becomes 0x4E (1, 0, 3, 2). With three colours 2 is the midpoint and 3 is
    // transparent, so both stay: 0x4B (1, 0, 2, 3).
    const Case cases[] = {
        {"four colours", Dxt1(0xFFFF, 0x0000, 0x1B1B1B1B), Dxt1(0xFFFF, 0x0000, 0x4E4E4E4E)},
        {"three colours", Dxt1(0x0000, 0xFFFF, 0x1B1B1B1B), Dxt1(0x0000, 0xFFFF, 0x4B4B4B4B)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> b = c.in;
        AdjustOne(b, DXT1, {4, 4}, Inverting());
        EXPECT_EQ(b, c.out);
    }
}

TEST(ImgAdj, ConstructorsBuildTheirSteps) {
    struct Case {
        const char* what;
        void (*build)(ImgAdjMatrix*);
        u32 in, out;  // A8R8G8B8
    };
    // Per-channel arguments come in the order blue, green, red: scale 0.5, 1, 2 turns 0x406080
    // into 0x806040. Contrast works around 128: 0x70 is 16 below it and ends 32 below, at 0x60.
    // Without saturation 48, 90 and 132 all become 90, or 0x5A.
    const Case cases[] = {
        {"brightness 1", [](ImgAdjMatrix* m) { ImgAdjMatrixBrightnessContrast(m, 1, 1); }, 0x40102030, 0x40FFFFFF},
        {"contrast 0", [](ImgAdjMatrix* m) { ImgAdjMatrixBrightnessContrast(m, 0, 0); }, 0x40102030, 0x40808080},
        {"contrast 2 around 128", [](ImgAdjMatrix* m) { ImgAdjMatrixBrightnessContrast(m, 0, 2); },
         0x00709098, 0x0060A0B0},
        {"per-channel brightness", [](ImgAdjMatrix* m) { ImgAdjMatrixChannelBrightness(m, 0.25f, 0, -0.25f, 1); },
         0x00808080, 0x00408080 | 0xC0},
        {"scale", [](ImgAdjMatrix* m) { ImgAdjMatrixScale(m, 0.5f, 1, 2); }, 0x00406080, 0x00806040},
        {"no hue change", [](ImgAdjMatrix* m) { ImgAdjMatrixHsv(m, 0, 1, 1); }, 0x00102030, 0x00102030},
        {"no saturation: grey", [](ImgAdjMatrix* m) { ImgAdjMatrixHsv(m, 0, 0, 1); }, 0x00305A84, 0x005A5A5A},
        {"chained: scale then brightness", [](ImgAdjMatrix* m) {
             // The order shows in the result: 0x10 * 2 + 0x40 is 0x60, while brightness first
             // would give (0x10 + 0x40) * 2 = 0xA0.
             ImgAdjMatrixScale(m, 2, 2, 2);
             ImgAdjMatrixBrightnessContrast(m, 0.25f, 1);
         }, 0x00102030, 0x006080A0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImgAdjMatrix m = Identity();
        c.build(&m);
        std::vector<u8> px(4);
        LePut32(px.data(), c.in);
        AdjustOne(px, A8R8G8B8, {1, 1}, m);
        const u32 got = LeGet32(px.data());
        // The float steps may land a hair below a whole value: one unit of slack.
        for (u32 shift = 0; shift < 32; shift += 8) {
            // The shift binds tighter than the mask, so this picks one byte. The byte at shift 24
            // is alpha, which has to match exactly.
            const int g = int(got >> shift & 0xFF), w = int(c.out >> shift & 0xFF);
            EXPECT_LE(std::abs(g - w), shift == 24 ? 0 : 1) << std::hex << got << " byte " << shift / 8;
        }
    }
}

TEST(ImgAdj, ARedCoefficientOfTwoOnLuminanceFormats) {
    ImgAdjMatrix m = Identity();
    // The third factor is red. A grey of 100 becomes red 200 with green and blue still 100, and is
    // then reduced to one value again.
    ImgAdjMatrixScale(&m, 1, 1, 2);
    struct Case {
        GrPixelFormat format;
        std::vector<u8> in, out;
    };
    // 122 means that red weighs a little over a fifth in the luminance. In A4L4 the low nibble
    // goes from 6 to 7 and the alpha nibble 7 stays; in A8L8 the second byte is alpha and stays.
    const Case cases[] = {
        {L8, {100}, {122}},
        {I8, {100}, {122}},
        {A4L4, {0x76}, {0x77}},
        {A8L8, {100, 0x5A}, {122, 0x5A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        std::vector<u8> px = c.in;
        AdjustOne(px, c.format, {1, 1}, m);
        EXPECT_EQ(px, c.out);
    }
}

TEST(ImgAdj, TheIdentityKeepsEveryDirectFormatButClearsBit15OfX1R5G5B5) {
    struct Case {
        GrPixelFormat format;
        u32 bytes;
    };
    const Case cases[] = {{A8R8G8B8, 4}, {X8R8G8B8, 4}, {A4R4G4B4, 2}, {A1R5G5B5, 2}, {R8G8B8, 3}, {R5G6B5, 2},
                          {X1R5G5B5, 2}, {A8L8, 2},     {A4L4, 1},     {I8, 1},       {L8, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        std::vector<u8> px(c.bytes * 16 * 16);
        u32 seed = 7;
        // A fixed seed gives the same bytes on each run. The byte is taken from bit 16 up because
        // the low bits of such a generator repeat after few steps.
        for (u8& b : px) b = u8((seed = seed * 1103515245 + 12345) >> 16);
        std::vector<u8> want = px;
        // Pixels are little-endian, so bit 15 is the top bit of each second byte.
        if (c.format == X1R5G5B5)
            for (size_t i = 1; i < want.size(); i += 2) want[i] &= 0x7F;
        AdjustOne(px, c.format, {16, 16}, Identity());
        EXPECT_EQ(px, want);
    }
}

TEST(ImgAdj, BlockEndpointsKeepTheirModeUnderTheIdentity) {
    struct Case {
        const char* what;
        std::vector<u8> in, out;
    };
    // Red 0xF800 is the larger value and blue 0x001F the smaller, so each order already fits its
    // mode and nothing is exchanged. Exchanging equal endpoints leaves the picture as it was,
    // since indices 0 and 1 name the same colour.
    const Case cases[] = {
        {"four colours", Dxt1(0xF800, 0x001F, 0x1B1B1B1B), Dxt1(0xF800, 0x001F, 0x1B1B1B1B)},
        {"three colours", Dxt1(0x001F, 0xF800, 0x1B1B1B1B), Dxt1(0x001F, 0xF800, 0x1B1B1B1B)},
        // Equal endpoints read as three colours: 0 and 1 exchange, 2 and 3 stay.
        {"three colours, equal", Dxt1(0x1234, 0x1234, 0xE4E4E4E4), Dxt1(0x1234, 0x1234, 0xE1E1E1E1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> b = c.in;
        AdjustOne(b, DXT1, {4, 4}, Identity());
        EXPECT_EQ(b, c.out);
    }
    // A four-colour block whose endpoints become equal takes colour 0 everywhere.
    ImgAdjMatrix grey = Identity();
    // Contrast 0 sends both endpoints to the same grey.
    ImgAdjMatrixBrightnessContrast(&grey, 0, 0);
    std::vector<u8> b = Dxt1(0xFFFF, 0x0000, 0x1B1B1B1B);
    AdjustOne(b, DXT1, {4, 4}, grey);
    EXPECT_EQ(LeGet16(b.data()), LeGet16(b.data() + 2));
    // Equal endpoints make a DXT1 block three-colour, where index 3 is transparent. The old word
    // 0x1B1B1B1B contains index 3, so keeping it would punch holes into an opaque block.
    EXPECT_EQ(LeGet32(b.data() + 4), 0u);
}

TEST(ImgAdj, Dxt2ToDxt5ChangeOnlyTheColourHalfAsFourColours) {
    for (GrPixelFormat f : {DXT2, DXT3, DXT4, DXT5}) {
        SCOPED_TRACE(int(f));
        // Eight alpha bytes come first and the colour half follows at offset 8. The alpha bytes
        // only need to be recognisable afterwards.
        std::vector<u8> block = {0, 255, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24};
        // Read as four colours whatever the old order (DXT1 would take it as three).
        const std::vector<u8> colour = Dxt1(0x0000, 0xFFFF, 0x1B1B1B1B);
        block.insert(block.end(), colour.begin(), colour.end());
        const std::vector<u8> alpha(block.begin(), block.begin() + 8);
        AdjustOne(block, f, {4, 4}, Inverting());
        EXPECT_EQ(std::vector<u8>(block.begin(), block.begin() + 8), alpha);
        // Inverting gives c0 = 0xFFFF and c1 = 0x0000, already the four-colour order, so the index
        // word stays. A DXT1 block would have been exchanged back.
        EXPECT_EQ(std::vector<u8>(block.begin() + 8, block.end()), Dxt1(0xFFFF, 0x0000, 0x1B1B1B1B));
        // Equal endpoints under the identity: index word 0.
        std::vector<u8> same = alpha;
        const std::vector<u8> flat = Dxt1(0x4321, 0x4321, 0xFFFFFFFF);
        same.insert(same.end(), flat.begin(), flat.end());
        AdjustOne(same, f, {4, 4}, Identity());
        // Offset 12 is the index word: 8 alpha bytes and two endpoints of 2 bytes come before it.
        EXPECT_EQ(LeGet32(same.data() + 12), 0u);
        EXPECT_EQ(std::vector<u8>(same.begin(), same.begin() + 8), alpha);
    }
}

TEST(ImgAdj, DxtlIsDecodedAdjustedAndEncodedAgain) {
    u32 px[16];
    // An opaque ramp; red rises to 120, green to 60 and blue to 30.
    for (u32 i = 0; i < 16; ++i) px[i] = 0xFF000000u | (i * 8) << 16 | (i * 4) << 8 | i * 2;
    std::vector<u8> block(16);
    u32 words = 0;
    ImgDxtEncodeBlock(block.data(), &words, px, IMG_DXT_ALPHA_INTERP, IMG_DXT_BRIGHTNESS);
    u32 before[16];
    // The comparison starts from the decoded block, not from px, so the loss of the first encoding
    // does not count against the adjuster.
    ImgDxtDecodeBlock(before, block.data(), IMG_DXT_ALPHA_INTERP, IMG_DXT_BRIGHTNESS);
    AdjustOne(block, DXTL, {4, 4}, Inverting());
    u32 after[16];
    ImgDxtDecodeBlock(after, block.data(), IMG_DXT_ALPHA_INTERP, IMG_DXT_BRIGHTNESS);
    for (u32 i = 0; i < 16; ++i) {
        // Stops before shift 24: alpha is not compared.
        for (u32 shift = 0; shift < 24; shift += 8) {
            const int want = 255 - int(before[i] >> shift & 0xFF), got = int(after[i] >> shift & 0xFF);
            EXPECT_LE(std::abs(want - got), 24) << i << " " << shift;  // the codec is lossy
        }
    }
}

TEST(ImgAdj, LevelsHalveWithAFloorOfOne) {
    // Each level followed by guard bytes the adjuster must not touch.
    struct Case {
        GrPixelFormat format;
        u32 unit;  // bytes per pixel or per block
        std::vector<u32> units;  // per level
    };
    // A 5 x 3 image has the levels 5 x 3, 2 x 1 and 1 x 1. That is 15, 2 and 1 pixels, or 2, 1 and
    // 1 blocks, as a started block counts whole.
    for (const Case& c : {Case{L8, 1, {15, 2, 1}}, Case{DXT1, 8, {2, 1, 1}}}) {
        SCOPED_TRACE(int(c.format));
        std::vector<std::vector<u8>> levels;
        // The 8 bytes beyond the level's own data are the guard and stay zero.
        for (u32 n : c.units) levels.push_back(std::vector<u8>(n * c.unit + 8, 0));
        for (auto& l : levels)
            for (size_t i = 0; i + 8 < l.size(); i += c.unit) l[i] = 0x10;  // a four-colour DXT1 block: c0 > c1
        u8* table[3] = {levels[0].data(), levels[1].data(), levels[2].data()};
        ImgAdjMatrix m = Identity();
        // Raises every channel by about half the range, enough to change the marked byte of each
        // pixel or block.
        ImgAdjMatrixBrightnessContrast(&m, 0.5f, 1);
        ImgAdjust(table, c.format, {5, 3}, 3, &m);
        for (u32 k = 0; k < 3; ++k) {
            const std::vector<u8>& l = levels[k];
            // The bound i + 8 < size stops at the guard. A mark still at 0x10 would show a pixel
            // or block that was missed.
            for (size_t i = 0; i + 8 < l.size(); i += c.unit) EXPECT_NE(l[i], 0x10) << k << " " << i;
            for (size_t i = l.size() - 8; i < l.size(); ++i) EXPECT_EQ(l[i], 0) << "guard of level " << k;
        }
    }
}

TEST(ImgAdj, FormatsWithoutAnAdjusterAreLeftAlone) {
    // Null is the answer for a format that cannot be adjusted, so a caller has to test for it.
    for (GrPixelFormat f : {R32F, A8, P8, V8U8, DXTA, DXTN}) EXPECT_EQ(ImgAdjustLookup(f), nullptr) << int(f);
    for (GrPixelFormat f : {A8R8G8B8, X8R8G8B8, A4R4G4B4, A1R5G5B5, R8G8B8, R5G6B5, X1R5G5B5, A8L8, A4L4, I8, L8,
                            DXT1, DXT2, DXT3, DXT4, DXT5, DXTL}) {
        // The next line reads through the pointer, so a null result has to end the test here.
        ASSERT_NE(ImgAdjustLookup(f), nullptr) << int(f);
        EXPECT_EQ(ImgAdjustLookup(f)->format, f);
    }
}

}  // namespace
