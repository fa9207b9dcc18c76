/*
 * Checks the table of pixel formats and the functions built on it: sizes, flags, channel masks,
 * the search for a format by its masks, and the conversion of single pixels. A hand-written table,
 * indexed by format id, holds the expected values for every format. Separate tests cover the
 * channel widths, the order of the mask search and worked pixel values. The last two run calls
 * that must end the process.
 */
#include "image/ImgFmt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The expected properties of one format. The masks are in the order blue, green, red, alpha, as
// the A8R8G8B8 row shows. Luminance formats use the red place.
struct FormatRow {
    GrPixelFormat format;
    const char16_t* name;
    u32 bitsPerPixel;
    u32 alphaBits;
    u32 flags;
    ImgMasks masks;
};

// The rows must stay in id order, because the test below uses the format id as the index.
const FormatRow kRows[] = {
    {A8R8G8B8, u"ARGB 8888", 32, 8, 0x0B2, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
    {X8R8G8B8, u"XRGB 8888", 32, 8, 0x012, {0xFF, 0xFF00, 0xFF0000, 0}},
    {A4R4G4B4, u"ARGB 4444", 16, 4, 0x0B2, {0xF, 0xF0, 0xF00, 0xF000}},
    {A1R5G5B5, u"ARGB 1555", 16, 1, 0x072, {0x1F, 0x3E0, 0x7C00, 0x8000}},
    {R8G8B8, u"RGB 888", 24, 0, 0x012, {0xFF, 0xFF00, 0xFF0000, 0}},
    {R5G6B5, u"RGB 565", 16, 0, 0x012, {0x1F, 0x7E0, 0xF800, 0}},
    {X1R5G5B5, u"RGB 555", 16, 0, 0x012, {0x1F, 0x3E0, 0x7C00, 0}},
    {R32F, u"R 32F", 32, 0, 0x100, {0, 0, 0, 0}},
    {A8L8, u"AL 88", 16, 8, 0x1A4, {0, 0, 0xFF, 0xFF00}},
    {A4L4, u"AL 44", 8, 4, 0x1A4, {0, 0, 0xF, 0xF0}},
    {I8, u"AL 8", 8, 8, 0x1A4, {0, 0, 0xFF, 0xFF}},
    {L8, u"L 8", 8, 0, 0x104, {0, 0, 0xFF, 0}},
    {A8, u"A 8", 8, 8, 0x0A2, {0, 0, 0, 0xFF}},
    {P8, u"P 8", 8, 1, 0x078, {0, 0, 0, 0}},
    {V8U8, u"VU 88", 16, 0, 0x400, {0, 0xFF00, 0xFF, 0}},
    {DXT1, u"DXT1", 4, 1, 0x071, {0, 0, 0, 0}},
    {DXT2, u"DXT2", 8, 4, 0x0B1, {0, 0, 0, 0}},
    {DXT3, u"DXT3", 8, 4, 0x0B1, {0, 0, 0, 0}},
    {DXT4, u"DXT4", 8, 4, 0x0B1, {0, 0, 0, 0}},
    {DXT5, u"DXT5", 8, 4, 0x0B1, {0, 0, 0, 0}},
    {DXTA, u"DXTA", 4, 4, 0x0A1, {0, 0, 0, 0}},
    {DXTL, u"DXTL", 8, 0, 0x011, {0, 0, 0, 0}},
    {DXTN, u"DXTN", 8, 0, 0x201, {0, 0, 0, 0}},
};

}  // namespace

TEST(ImgFmt, EveryFormatHasItsSizesFlagsAndChannelLayout) {
    // Stops the test when the counts differ, since the loop would otherwise read past the table or
    // leave rows out.
    ASSERT_EQ(std::size(kRows), size_t(GR_PIXEL_FORMAT_COUNT));
    for (GrPixelFormat f = 0; f < GR_PIXEL_FORMAT_COUNT; ++f) {
        const FormatRow& row = kRows[f];
        SCOPED_TRACE(f);
        // Catches a row out of place before its values are blamed on the wrong format.
        EXPECT_EQ(row.format, f);
        EXPECT_EQ(std::u16string(ImgFormatName(f)), row.name);
        EXPECT_EQ(ImgFormatBitsPerPixel(f), row.bitsPerPixel);
        EXPECT_EQ(ImgFormatAlphaBits(f), row.alphaBits);
        EXPECT_EQ(ImgFormatFlags(f), row.flags);
        EXPECT_EQ(ImgFormatMasks(f), row.masks);
        const ImgBlockSize block = ImgFormatBlockSize(f);
        // Formats with the block flag cover 4 x 4 pixels per unit, and all others cover one.
        const u32 side = (row.flags & IMG_FMT_BLOCK) ? 4 : 1;
        EXPECT_EQ(block.width, side);
        EXPECT_EQ(block.height, side);
    }
}

TEST(ImgFmt, ChannelWidthsOfTheFloatAndBlockFormats) {
    const ImgFormatChannels& f32 = ImgFormatChannelWidths(R32F);
    // R32F has a width in the red place although its masks are all zero in the table.
    EXPECT_EQ(f32.width[2], 32);
    for (GrPixelFormat f = P8; f < GR_PIXEL_FORMAT_COUNT; ++f) {
        const ImgFormatChannels& c = ImgFormatChannelWidths(f);
        // The OR is 0 only if all four widths are. The loop also covers V8U8, which does have
        // masks.
        EXPECT_EQ(c.width[0] | c.width[1] | c.width[2] | c.width[3], 0) << f;
    }
}

TEST(ImgFmt, FromMasksScansInIdOrderWithinTheKind) {
    // R8G8B8 has the same masks, so this result depends on X8R8G8B8 having the lower id.
    EXPECT_EQ(ImgFormatFromMasks({0xFF, 0xFF00, 0xFF0000, 0}, false), X8R8G8B8);
    EXPECT_EQ(ImgFormatFromMasks({0, 0, 0xFF, 0xFF00}, true), A8L8);
    // The same masks as the line above, but the second argument restricts the search to one kind,
    // and A8L8 is of the other.
    EXPECT_EQ(ImgFormatFromMasks({0, 0, 0xFF, 0xFF00}, false), GR_PIXEL_FORMAT_NONE);
    EXPECT_EQ(ImgFormatFromMasks({0x1F, 0x7E0, 0xF800, 0}, false), R5G6B5);
    EXPECT_EQ(ImgFormatFromMasks({0, 0, 0, 0xFF}, false), A8);
    EXPECT_EQ(ImgFormatFromMasks({0, 0, 0xFF, 0xFF}, true), I8);
    // Several formats have all-zero masks, R32F and P8 among them, and none of them may be
    // returned for an empty request.
    EXPECT_EQ(ImgFormatFromMasks({0, 0, 0, 0}, false), GR_PIXEL_FORMAT_NONE);
}

TEST(ImgFmt, ConvertPixel) {
    struct Case {
        GrPixelFormat dst, src;
        u32 value, expected;
    };
    // First row: 0x10, 0x20 and 0x30 lose their low bits and become 2, 8 and 6, packed as 0x1106.
    // Going back, 6 widens to 0x30 with its top bits repeated below, 0x31. One-bit alpha keeps
    // just the top bit, so 0x80 gives 1 and 0x7F gives 0.
    const Case cases[] = {
        {R5G6B5, A8R8G8B8, 0xFF102030, 0x1106},
        {A8R8G8B8, R5G6B5, 0x1106, 0xFF102031},             // widened by bit replication
        {L8, A8R8G8B8, 0xFF306090, 0x60},
        {A1R5G5B5, A8R8G8B8, 0x80000000, 0x8000},
        {A1R5G5B5, A8R8G8B8, 0x7FFFFFFF, 0x7FFF},
        {A8R8G8B8, L8, 0x42, 0xFF424242},
        {A8R8G8B8, I8, 0x42, 0x42424242},                   // one byte is luminance and alpha
        {I8, A8R8G8B8, 0x10306090, 0x60},                    // luminance alone
        {A8L8, A8R8G8B8, 0x80306090, 0x8060},
        {A8R8G8B8, A8, 0x7F, 0x7FFFFFFF},                    // white with alpha
        {A4R4G4B4, A8R8G8B8, 0xFF0088FF, 0xF08F},
        {A8R8G8B8, A4L4, 0xA5, 0xAA555555},
        {X8R8G8B8, A8R8G8B8, 0x12345678, 0x00345678},
        {A8R8G8B8, X1R5G5B5, 0x7FFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ImgFormatConvertPixel(c.dst, c.src, c.value), c.expected) << c.dst << " " << c.src;
    }
}

TEST(ImgFmtDeath, FormatIdOutOfRangeIsFatal) {
    // 23 is the first id past the table. EXPECT_EXIT runs the call in a child process, so the exit
    // does not stop the other tests, and the message must name ImgFmt.cpp.
    EXPECT_EXIT(ImgFormatFlags(23), testing::ExitedWithCode(1), "ImgFmt.cpp");
    EXPECT_EXIT(ImgFormatMasks(GR_PIXEL_FORMAT_NONE), testing::ExitedWithCode(1), "ImgFmt.cpp");
}

TEST(ImgFmtDeath, ConvertingNonColourFormatsIsFatal) {
    // A block format as the source and a palette format as the destination: either side alone is
    // enough to be fatal.
    EXPECT_EXIT(ImgFormatConvertPixel(A8R8G8B8, DXT1, 0), testing::ExitedWithCode(1), "ImgFmt.cpp");
    EXPECT_EXIT(ImgFormatConvertPixel(P8, A8R8G8B8, 0), testing::ExitedWithCode(1), "ImgFmt.cpp");
}
