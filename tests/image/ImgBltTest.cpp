/*
 * Checks the picture converters from two sides: which converter the registry gives for a
 * destination, source and mode, and which bytes a conversion writes. The registry tests hold the
 * lookups against a hand-kept table in both directions, so that a lost converter shows up as well
 * as an extra one. The pixel tests go through ImgBltConvert, whose route has one step, or two by
 * way of A8R8G8B8. The switch for wide rows outlives a test, so the test that turns it off has to
 * turn it on again.
 */
#include "image/ImgBlt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "image/ImgBltBody.h"
#include "image/ImgChannel.h"
#include "image/ImgPal.h"

namespace {

// One row covers several registrations: a mode and a destination with the sources that reach it
// directly. A new converter needs its source added here, or NothingElseIsRegistered fails, and
// then the total in EveryRegisteredTripleIsDirect must follow.
struct Triple {
    ImgBltMode mode;
    GrPixelFormat dst;
    std::vector<GrPixelFormat> sources;
};

// Every registered converter, by mode and destination.
const Triple kRegistered[] = {
    {0, A8R8G8B8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
    {0, X8R8G8B8, {A8R8G8B8, X8R8G8B8}},
    {0, A4R4G4B4, {A8R8G8B8, A4R4G4B4, A8, DXT2, DXT3, DXT4, DXT5, DXTA}},
    {0, A1R5G5B5, {A8R8G8B8, A1R5G5B5, DXT1}},
    {0, R8G8B8, {A8R8G8B8, R8G8B8, P8}},
    {0, R5G6B5, {A8R8G8B8, R5G6B5, L8, DXT1, DXTL}},
    {0, X1R5G5B5, {A8R8G8B8, X1R5G5B5}},
    {0, R32F, {R32F}},
    {0, A8L8, {A8R8G8B8, A8L8}},
    {0, A4L4, {A8R8G8B8, A4L4}},
    {0, I8, {A8R8G8B8, I8}},
    {0, L8, {A8R8G8B8, L8, DXT1}},
    {0, A8, {A8R8G8B8, A8, DXT1}},
    {0, P8, {A8R8G8B8, P8}},
    {0, V8U8, {A8R8G8B8, V8U8}},
    {0, DXT1, {A8R8G8B8, DXT1, DXT3, DXTL}},
    {0, DXT2, {A8R8G8B8, DXT2}},
    {0, DXT3, {A8R8G8B8, DXT1, DXT3, DXT5}},
    {0, DXT4, {A8R8G8B8, DXT4}},
    {0, DXT5, {A8R8G8B8, A4R4G4B4, DXT1, DXT5, DXTA}},
    {0, DXTA, {A8R8G8B8, DXTA}},
    {0, DXTL, {A8R8G8B8, DXTL}},
    {0, DXTN, {A8R8G8B8, DXTN}},
    {1, A8R8G8B8, {A8R8G8B8}},
    {1, X8R8G8B8, {A8R8G8B8, X8R8G8B8}},
    {1, A4R4G4B4, {A8R8G8B8, A4R4G4B4}},
    {1, A1R5G5B5, {A8R8G8B8, A1R5G5B5}},
    {1, R8G8B8, {A8R8G8B8, R8G8B8}},
    {1, R5G6B5, {A8R8G8B8, R5G6B5}},
    {1, X1R5G5B5, {A8R8G8B8, X1R5G5B5}},
    {1, A8L8, {A8R8G8B8, A8L8}},
    {1, A4L4, {A8R8G8B8, A4L4}},
    {1, I8, {A8R8G8B8, I8}},
    {1, L8, {A8R8G8B8, L8}},
    {1, A8, {A8R8G8B8, A8}},
    {1, P8, {A8R8G8B8, P8}},
    {1, V8U8, {V8U8}},
    {1, DXT1, {A8R8G8B8, DXT1, DXT2, DXT3}},
    {1, DXT2, {A8R8G8B8, DXT2}},
    {1, DXT3, {A8R8G8B8, DXT2, DXT3}},
    {1, DXT4, {A8R8G8B8, DXT4}},
    {1, DXT5, {A8R8G8B8, A4R4G4B4, DXT5}},
    {1, DXTA, {A8R8G8B8, DXTA}},
    {1, DXTL, {A8R8G8B8, DXTL}},
    {2, DXT1, {A8R8G8B8}},
    {3, DXT1, {A8R8G8B8, DXT1, DXT5}},
    {3, DXT2, {A8R8G8B8, DXT2}},
    {3, DXT3, {A8R8G8B8, DXT2, DXT3}},
    {3, DXT4, {A8R8G8B8, DXT4}},
    {3, DXT5, {A8R8G8B8, DXT5}},
    {3, DXTA, {A8R8G8B8}},
    {3, DXTL, {A8R8G8B8}},
    {4, DXT1, {A8R8G8B8, DXT1}},
    {4, DXT3, {A8R8G8B8, DXT3, DXTA}},
    {4, DXT5, {A8R8G8B8, DXT5, DXTA}},
    {5, DXT5, {DXT5}},
};

// Answers from the table alone and never asks the registry, so the two can be compared. A mode and
// destination without a row give false.
bool IsRegistered(ImgBltMode mode, GrPixelFormat dst, GrPixelFormat src) {
    for (const Triple& t : kRegistered)
        if (t.mode == mode && t.dst == dst)
            for (GrPixelFormat s : t.sources)
                if (s == src) return true;
    return false;
}

// The table-to-registry direction: a listed triple must be served by one converter that carries
// the same formats, mode and key.
TEST(ImgBltRegistry, EveryRegisteredTripleIsDirect) {
    u32 count = 0;
    for (const Triple& t : kRegistered) {
        for (GrPixelFormat src : t.sources) {
            ++count;
            // The last argument says that the palettes are the same. With false, P8 to P8 would
            // take two steps and fail the check for a single one.
            const ImgBltRoute route = ImgBltFindConverters(t.dst, src, t.mode, true);
            // Has to be an ASSERT, since the lines below dereference route.first.
            ASSERT_NE(route.first, nullptr);
            EXPECT_EQ(route.second, nullptr) << t.mode << " " << t.dst << " <- " << src;
            EXPECT_EQ(route.first->dstFormat, t.dst);
            EXPECT_EQ(route.first->srcFormat, src);
            EXPECT_EQ(route.first->mode, t.mode);
            EXPECT_EQ(route.first->node.hash, ImgBltKey(t.dst, src, t.mode));
        }
    }
    // Guards the table itself: a source dropped by accident from a row would otherwise just go
    // untested in this loop.
    EXPECT_EQ(count, 154u);
}

TEST(ImgBltRegistry, NothingElseIsRegistered) {
    // Modes 6 and 7 have no row in the table, so each lookup in them must return null.
    for (ImgBltMode mode = 0; mode < 8; ++mode)
        for (GrPixelFormat d = 0; d < GR_PIXEL_FORMAT_COUNT; ++d)
            for (GrPixelFormat s = 0; s < GR_PIXEL_FORMAT_COUNT; ++s)
                EXPECT_EQ(ImgBltLookup(d, s, mode) != nullptr, IsRegistered(mode, d, s))
                    << mode << " " << d << " <- " << s;
}

TEST(ImgBltRegistry, PairsWithoutAConverterTakeTwoSteps) {
    struct Case {
        GrPixelFormat dst, src;
        ImgBltMode mode;
    };
    // The last two cases ask for modes other than 0. They show that the mode belongs to the second
    // step, while the first one unpacks the source with mode 0.
    const Case cases[] = {{A4L4, R5G6B5, 0}, {DXT5, L8, 0}, {R8G8B8, DXTN, 0}, {DXT1, R5G6B5, 4},
                          {L8, A4R4G4B4, 1}};
    for (const Case& c : cases) {
        const ImgBltRoute r = ImgBltFindConverters(c.dst, c.src, c.mode, true);
        ASSERT_NE(r.second, nullptr);
        EXPECT_EQ(r.first, ImgBltLookup(A8R8G8B8, c.src, 0));
        EXPECT_EQ(r.second, ImgBltLookup(c.dst, A8R8G8B8, c.mode));
    }
    // Equal formats with different palettes are re-quantised, unless blending.
    EXPECT_NE(ImgBltFindConverters(P8, P8, 0, false).second, nullptr);
    // With the same palette the indices keep their meaning, so a single step is enough.
    EXPECT_EQ(ImgBltFindConverters(P8, P8, 0, true).second, nullptr);
    EXPECT_EQ(ImgBltFindConverters(P8, P8, 1, false).second, nullptr);
}

// Has the same formats and mode as a converter in the table, with an empty Convert, because the
// test only compares addresses and never converts with it.
class CMarker final : public ImgBltConverter {
public:
    CMarker() : ImgBltConverter(R5G6B5, A8R8G8B8, 0) {}
    void Convert(u8*, const u32*, const u8*, s32, const u8*, const u32*, s32, const ImgSize*) const override {}
};

// The lookup is tried while the duplicate lives and again after its destruction, so neither its
// arrival nor its departure may disturb the earlier entry.
TEST(ImgBltRegistry, TheFirstRegistrationWins) {
    const ImgBltConverter* before = ImgBltLookup(R5G6B5, A8R8G8B8, 0);
    {
        CMarker duplicate;
        EXPECT_EQ(ImgBltLookup(R5G6B5, A8R8G8B8, 0), before);
    }
    EXPECT_EQ(ImgBltLookup(R5G6B5, A8R8G8B8, 0), before);
}

TEST(ImgBlt, LevelPitches) {
    u32 p[4];
    // A single pixel still takes a whole 4 x 4 block, which is 8 bytes in DXT1.
    ImgBltLevelPitches(DXT1, 1, 1, p);
    EXPECT_EQ(p[0], 8u);
    // Widths halve rounding down and stop at 1: 5, 2, 1 pixels of 3 bytes give 15, 6, 3.
    ImgBltLevelPitches(R8G8B8, 5, 3, p);
    EXPECT_EQ(p[0], 15u);
    EXPECT_EQ(p[1], 6u);
    EXPECT_EQ(p[2], 3u);
    // Widths 16, 8, 4, 2 are 4, 2, 1, 1 blocks of 16 bytes, so the pitch stops shrinking at 16.
    ImgBltLevelPitches(DXT5, 16, 4, p);
    EXPECT_EQ(p[0], 64u);
    EXPECT_EQ(p[2], 16u);
    EXPECT_EQ(p[3], 16u);
}

// One pixel from src to dst with mode 0; two steps where needed.
u32 Convert1(GrPixelFormat dst, GrPixelFormat src, u32 value, const u32* palette = nullptr,
             u32* steps = nullptr) {
    u8 in[4], out[4] = {};
    // The value's low byte comes first in memory, so a 16-bit pixel such as 0xF8C4 can be passed
    // as a plain number.
    std::memcpy(in, &value, 4);
    u8* d[1] = {out};
    const u8* s[1] = {in};
    const ImgSize size{1, 1};
    u32 st = 0;
    ImgBltConvert(d, palette, dst, nullptr, s, palette, src, nullptr, &size, 1, 0, &st);
    if (steps) *steps = st;
    u32 r;
    std::memcpy(&r, out, 4);
    const u32 bytes = ImgFormatBitsPerPixel(dst) / 8;
    // Four-byte formats are returned as they are, because a shift of 1u by 32 would be undefined.
    // For two bytes the mask is 0xFFFF.
    return bytes == 4 ? r : r & ((1u << (8 * bytes)) - 1);
}

// Widens each 16-bit value to A8R8G8B8 and narrows it again. This holds only while the narrowing
// tables undo the widening ones.
TEST(ImgBltPixels, RoundTripsOfEverySixteenBitValue) {
    struct Case {
        GrPixelFormat format;
        // X1R5G5B5 keeps 0x7FFF because its top bit carries no colour and may change.
        u32 keep;  // bits that must survive
    };
    for (const Case c : {Case{A4R4G4B4, 0xFFFF}, Case{A1R5G5B5, 0xFFFF}, Case{R5G6B5, 0xFFFF},
                         Case{X1R5G5B5, 0x7FFF}}) {
        std::vector<u16> in(65536), out(65536);
        std::vector<u32> wide(65536);
        for (u32 v = 0; v < 65536; ++v) in[v] = u16(v);
        const ImgSize size{256, 256};
        u8* w[1] = {reinterpret_cast<u8*>(wide.data())};
        const u8* s[1] = {reinterpret_cast<const u8*>(in.data())};
        ImgBltConvert(w, nullptr, A8R8G8B8, nullptr, s, nullptr, c.format, nullptr, &size, 1, 0, nullptr);
        u8* o[1] = {reinterpret_cast<u8*>(out.data())};
        const u8* ws[1] = {reinterpret_cast<const u8*>(wide.data())};
        ImgBltConvert(o, nullptr, c.format, nullptr, ws, nullptr, A8R8G8B8, nullptr, &size, 1, 0, nullptr);
        // Mismatches are counted and checked once, so a broken table gives one failure per format
        // and not thousands.
        u32 wrong = 0;
        for (u32 v = 0; v < 65536; ++v) wrong += (out[v] & c.keep) != (v & c.keep);
        EXPECT_EQ(wrong, 0u) << c.format;
    }
}

// The 256-bit rows must give exactly the bytes of the plain ones, tails included.
TEST(ImgBltPixels, WideRowsMatchThePlainOnes) {
    struct Case {
        GrPixelFormat dst;
        ImgBltMode mode;
    };
    const Case cases[] = {{R5G6B5, 0}, {A1R5G5B5, 0}, {X1R5G5B5, 0}, {A4R4G4B4, 0}, {R5G6B5, IMG_BLT_BLEND},
                          {A1R5G5B5, IMG_BLT_BLEND}, {A4R4G4B4, IMG_BLT_BLEND}, {A8R8G8B8, IMG_BLT_BLEND}};
    // The odd width makes the tails run: 67 pixels of 32 bits are eight full 256-bit groups and
    // three pixels over.
    const ImgSize size{67, 5};
    std::mt19937 rng(11);
    std::vector<u32> src(67 * 5);
    for (u32& v : src) v = rng();
    for (const Case& c : cases) {
        const u32 bytes = ImgFormatBitsPerPixel(c.dst) / 8;
        // The destination starts as noise, the same for both runs, because blending reads what is
        // already there.
        std::vector<u8> start(67 * 5 * bytes);
        for (u8& b : start) b = u8(rng());
        std::vector<u8> out[2] = {start, start};
        for (int wide = 0; wide < 2; ++wide) {
            IImgBlt::SetWideRows(wide == 1);
            u8* d[1] = {out[wide].data()};
            const u8* s[1] = {reinterpret_cast<const u8*>(src.data())};
            ImgBltConvert(d, nullptr, c.dst, nullptr, s, nullptr, A8R8G8B8, nullptr, &size, 1, c.mode, nullptr);
        }
        // Puts the switch back on for the tests that run later in this process.
        IImgBlt::SetWideRows(true);
        EXPECT_EQ(out[0], out[1]) << c.dst << " mode " << c.mode;
        // Without this check two runs that wrote nothing would pass as equal.
        EXPECT_NE(out[0], start) << c.dst << " mode " << c.mode;
    }
}

// Each case pins one pixel value, chosen at a rounding threshold or to show what a format does
// with a channel it lacks.
TEST(ImgBltPixels, ExactValues) {
    struct Case {
        GrPixelFormat dst, src;
        u32 in, out;
    };
    // Five-bit red turns between 160 and 161, giving 19 and 20. The thresholds are not those of
    // plain rounding: 28 gives 4, though 28 * 31 / 255 is about 3.4. One-bit alpha turns at 128.
    // Pure red, green and blue have luminances 56, 181 and 18, which add up to the 255 of white.
    // V8U8 holds signed bytes that are shifted by 128, so 0x7F becomes 255 in green and 0x80
    // becomes 0 in red. Sources without alpha become opaque, except I8, which copies its value
    // into alpha too.
    const Case cases[] = {
        {A8R8G8B8, A4R4G4B4, 0xF8C4, 0xFF88CC44},
        {A4R4G4B4, A8R8G8B8, 0xFF88CC44, 0xF8C4},
        {R5G6B5, A8R8G8B8, 0xFF000000 | 160 << 16 | 161, 19 << 11 | 20},
        {R5G6B5, A8R8G8B8, 0xFF030004, 1},
        {R5G6B5, A8R8G8B8, 0xFF1C00FF, 4 << 11 | 31},
        {A1R5G5B5, A8R8G8B8, 0x7F000000, 0},
        {A1R5G5B5, A8R8G8B8, 0x80000000, 0x8000},
        {L8, A8R8G8B8, 0xFFFFFFFF, 255},
        {L8, A8R8G8B8, 0xFFFF0000, 56},
        {L8, A8R8G8B8, 0xFF00FF00, 181},
        {L8, A8R8G8B8, 0xFF0000FF, 18},
        {I8, A8R8G8B8, 0x00FFFFFF, 255},
        {A8R8G8B8, V8U8, 0x7F80, 0xFF00FFFF},
        {V8U8, A8R8G8B8, 0xFF00FF00, 0x7F80},
        {A8R8G8B8, X8R8G8B8, 0x00123456, 0xFF123456},
        {X8R8G8B8, A8R8G8B8, 0x12345678, 0x12345678},
        {A8R8G8B8, A1R5G5B5, 0x7C1F, 0x00FF00FF},
        {A8R8G8B8, A8, 0x80, 0x80FFFFFF},
        {A8R8G8B8, I8, 0x40, 0x40404040},
        {A8R8G8B8, A8L8, 0x8040, 0x80404040},
        {A8R8G8B8, A4L4, 0x8F, 0x88FFFFFF},
        {A8R8G8B8, R8G8B8, 0x123456, 0xFF123456},
        {R8G8B8, A8R8G8B8, 0x80123456, 0x123456},
        {A4R4G4B4, A8, 0x88, 0x8FFF},
        {R5G6B5, L8, 160, 19 << 11 | (160 >> 2) << 5 | 19},
        {A4L4, A8R8G8B8, 0x88FFFFFF, 0x8F},
        {A8L8, A8R8G8B8, 0x80FF0000, 0x8038},
    };
    for (const Case& c : cases) EXPECT_EQ(Convert1(c.dst, c.src, c.in), c.out) << c.dst << " <- " << c.src;
}

TEST(ImgBltPixels, FloatsToGrey) {
    struct Case {
        float v;
        u32 grey;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The product with 255 is truncated, so 0.5 gives 127. Only its low byte is kept: 2.0 gives
    // 510, which is 254 after the mask. Negative values and NaN become 0 instead of wrapping.
    const Case cases[] = {{0.5f, 127}, {1.0f, 255}, {0.0f, 0}, {2.0f, 254}, {-1.0f, 0},
                          {nan, 0},    {1e30f, 4194303 & 0xFF}, {-1e30f, 0}};
    for (const Case& c : cases) {
        u32 bits;
        std::memcpy(&bits, &c.v, 4);
        // The factor 0x010101 repeats the grey in red, green and blue; alpha is opaque.
        EXPECT_EQ(Convert1(A8R8G8B8, R32F, bits), 0xFF000000u | c.grey * 0x010101u) << c.v;
    }
}

TEST(ImgBltPixels, PalettesAndTheirInverse) {
    u32 palette[256];
    // A grey ramp makes the expected index equal to the grey level, apart from the two entries
    // replaced below.
    for (u32 i = 0; i < 256; ++i) palette[i] = 0xFF000000u | i * 0x010101u;
    palette[9] = 0x00123456;  // the most transparent entry
    palette[200] = 0xFFFF0000;
    EXPECT_EQ(Convert1(R8G8B8, P8, 200, palette), 0xFF0000u);
    EXPECT_EQ(Convert1(A8R8G8B8, P8, 9, palette), 0x00123456u);
    // The way back searches by colour: the only pure red is entry 200, and grey 0x42 is entry 66.
    EXPECT_EQ(Convert1(P8, A8R8G8B8, 0xFFFF0000, palette), 200u);
    EXPECT_EQ(Convert1(P8, A8R8G8B8, 0xFF424242, palette), 66u);
    // Alpha below 128 takes the last entry of the inverse table, whatever the colour.
    EXPECT_EQ(Convert1(P8, A8R8G8B8, 0x7FFF0000, palette), 9u);

    u32 other[256];
    // The reversed palette moves a colour from index i to 255 - i, so 200 must come out as 55 and
    // 66 as 189.
    for (u32 i = 0; i < 256; ++i) other[i] = palette[255 - i];
    u8 in[2] = {200, 66}, out[2] = {};
    u8* d[1] = {out};
    const u8* s[1] = {in};
    const ImgSize size{2, 1};
    u32 steps = 0;
    ImgBltConvert(d, other, P8, nullptr, s, palette, P8, nullptr, &size, 1, 0, &steps);
    EXPECT_EQ(steps, 2u);
    EXPECT_EQ(out[0], 55);
    EXPECT_EQ(out[1], 255 - 66);
    // With the same palette on both sides the index is copied in one step.
    ImgBltConvert(d, palette, P8, nullptr, s, palette, P8, nullptr, &size, 1, 0, &steps);
    EXPECT_EQ(steps, 1u);
    EXPECT_EQ(out[0], 200);
}

TEST(ImgBlt, ChainsHalveEachLevel) {
    // 4 x 4 over 3 levels: 4 x 4, 2 x 2, 1 x 1 in R5G6B5 -> A4L4 (two steps).
    u16 l0[16], l1[4], l2[1];
    for (u16& v : l0) v = 0xFFFF;
    for (u16& v : l1) v = 0x0000;
    l2[0] = 0xF800;
    // Each buffer has one byte more than its level needs. The 0xAA in it must survive, or a level
    // was written with the wrong size.
    u8 o0[17], o1[5], o2[2];
    std::memset(o0, 0xAA, sizeof o0);
    std::memset(o1, 0xAA, sizeof o1);
    std::memset(o2, 0xAA, sizeof o2);
    u8* d[3] = {o0, o1, o2};
    const u8* s[3] = {reinterpret_cast<u8*>(l0), reinterpret_cast<u8*>(l1), reinterpret_cast<u8*>(l2)};
    const ImgSize size{4, 4};
    u32 steps = 0;
    // Null pitches stand for tightly packed rows, here 4, 2 and 1 bytes in A4L4.
    ImgBltConvert(d, nullptr, A4L4, nullptr, s, nullptr, R5G6B5, nullptr, &size, 3, 0, &steps);
    EXPECT_EQ(steps, 2u);
    EXPECT_EQ(o0[15], 0xFF);
    EXPECT_EQ(o0[16], 0xAA);
    EXPECT_EQ(o1[3], 0xF0);
    EXPECT_EQ(o1[4], 0xAA);
    // Pure red has luminance 56, which narrows to 3, and the alpha is full, so the byte is 0xF3.
    EXPECT_EQ(o2[0], 0xF0 | ImgChannelNarrow.from8to4[56]);
    EXPECT_EQ(o2[1], 0xAA);

    // Cleared first, so the 2 must come from the call with no levels: the step count does not
    // depend on pixels being converted.
    steps = 0;
    ImgBltConvert(d, nullptr, A4L4, nullptr, s, nullptr, R5G6B5, nullptr, &size, 0, 0, &steps);
    EXPECT_EQ(steps, 2u);
}

TEST(ImgBlt, IdentityCopyKeepsRowPadding) {
    u8 src[3 * 8], dst[3 * 10];
    for (u32 i = 0; i < sizeof src; ++i) src[i] = u8(i);
    std::memset(dst, 0xEE, sizeof dst);
    u8* d[1] = {dst};
    const u8* s[1] = {src};
    // The pitches differ on purpose: the rows start 10 bytes apart in dst and 8 apart in src, with
    // 6 bytes of pixels in each.
    const u32 dp[1] = {10}, sp[1] = {8};
    const ImgSize size{3, 3};  // 6 bytes a row
    ImgBltConvert(d, nullptr, R5G6B5, dp, s, nullptr, R5G6B5, sp, &size, 1, 0, nullptr);
    // Bytes 6 to 9 of each destination row must still be 0xEE, so a copy of whole pitches would
    // fail.
    for (u32 y = 0; y < 3; ++y)
        for (u32 x = 0; x < 10; ++x) EXPECT_EQ(dst[y * 10 + x], x < 6 ? src[y * 8 + x] : 0xEE);
}

}  // namespace
