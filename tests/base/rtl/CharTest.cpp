/*
 * Checks character classification at the edges of its ranges, ASCII case mapping, a loadable class
 * table for ideographs, and colour conversion and averaging. The ideograph lookup depends on state
 * shared by the whole process, so its test moves in a fixed order from lookups without a table,
 * through refused loads, to a good load. Its log reader is opened before the first lookup so that
 * the warning can be read back.
 */
#include "base/rtl/Char.h"
#include "base/rtl/Color.h"
#include "base/rtl/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Letters are decided by ranges rather than Unicode categories: the multiplication sign 0x00D7
// passes, while 0x0180 just past a range end does not.
TEST(Char, Letters) {
    struct {
        char16_t ch;
        bool letter;
    } cases[] = {
        {u'A', true},   {u'z', true},   {u'@', false},  {u'0', false},  {0x00BF, false},
        {0x00C0, true}, {0x00D7, true}, {0x017F, true}, {0x0180, false}, {0x0390, false},
        {0x0391, true}, {0x045F, true}, {0x3040, false}, {0x3041, true}, {0x30FE, true},
        {0x3105, true}, {0x3131, true}, {0x4E00, true}, {0x9FA5, true}, {0x9FA6, false},
        {0xAC00, true}, {0xD7A3, true}, {0xF900, true}, {0xFF21, true}, {0xFF3B, false},
        {0xFF41, true}, {0xFF5A, true}, {0xFF5B, false},
    };
    for (auto c : cases) EXPECT_EQ(CharIsLetter(c.ch), c.letter) << std::hex << int(c.ch);
}

// Rows rise with the code point, and -1 marks a gap between them, such as 0x007F to 0x00A0.
TEST(Char, RangeRows) {
    struct {
        char16_t ch;
        s32 row;
    } cases[] = {
        {0x0000, 0},  {0x001F, 0},  {0x0020, 1},  {0x007E, 1},  {0x007F, -1}, {0x00A0, -1},
        {0x00A1, 2},  {0x0391, 3},  {0x20B5, 4},  {0x2100, 5},  {0x3000, 6},  {0x3041, 7},
        {0x30A1, 8},  {0x3105, 9},  {0x3131, 10}, {0x4E00, 11}, {0x9FA5, 11}, {0xAC00, 12},
        {0xD7A4, -1}, {0xF900, 13}, {0xFF01, 14}, {0xFF64, 14}, {0xFF65, 15}, {0xFF9F, 15},
        {0xFFE0, 16}, {0xFFE6, 16}, {0xFFE7, -1}, {0xFFFF, -1},
    };
    for (auto c : cases) EXPECT_EQ(CharGetRangeIndex(c.ch), c.row) << std::hex << int(c.ch);
}

TEST(Char, AsciiCase) {
    EXPECT_EQ(CharToUpperAscii(u'a'), u'A');
    EXPECT_EQ(CharToUpperAscii(u'Z'), u'Z');
    EXPECT_EQ(CharToUpperAscii(0x00E9), 0x00E9);
    EXPECT_EQ(CharToLowerAscii(u'Q'), u'q');
    // '[' directly follows 'Z', so this catches an upper bound that is one too high.
    EXPECT_EQ(CharToLowerAscii(u'['), u'[');
    EXPECT_EQ(CharToLowerAscii(0x00C9), 0x00C9);
}

// One process: the table is process-wide, so the states are checked in order.
TEST(Char, IdeographClassesComeFromTheLoadedTable) {
    LogQueueReader* reader = LogQueueOpenReader(0);
    // If the table is already loaded in this process, the state without one cannot be reached and
    // its checks are skipped.
    if (!CharIsCjkClassTableLoaded()) {
        EXPECT_EQ(CharGetCjkClass(0x4E00), 0);
        EXPECT_EQ(CharGetCjkClass(0x4E01), 0);
        u32 level = 0;
        std::vector<std::u16string> lines;
        while (const char16_t* t = LogQueueRead(reader, &level)) lines.push_back(t);
        // Two lookups failed but a single line is expected: the warning is given once, not per
        // call.
        EXPECT_EQ(lines, std::vector<std::u16string>{
                             u"CharGetCjkClass(): the ideograph class table is not available"});
    }

    // A table of our own: a pattern in the bits the name rules test.
    std::vector<u8> table(CHAR_CJK_CLASS_TABLE_SIZE);
    // The low byte of i * 0x35 repeats every 256 entries; mixing in i >> 8 makes the blocks
    // differ. Entry 0 is 0, the same as a lookup without a table, so entry 7 (0x73) is the more
    // telling check.
    for (u32 i = 0; i < table.size(); ++i) table[i] = u8((i * 0x35) ^ (i >> 8));
    EXPECT_FALSE(CharLoadCjkClassTable(table.data(), u32(table.size() - 1)));
    EXPECT_FALSE(CharLoadCjkClassTable(nullptr, u32(table.size())));
    ASSERT_TRUE(CharLoadCjkClassTable(table.data(), u32(table.size())));
    EXPECT_TRUE(CharIsCjkClassTableLoaded());
    EXPECT_EQ(CharGetCjkClass(0x4E00), table[0]);
    EXPECT_EQ(CharGetCjkClass(0x4E07), table[7]);
    // One byte per code point from 0x4E00 to 0x9FA5 makes 20902 entries, the last at index 0x51A5.
    EXPECT_EQ(CharGetCjkClass(0x9FA5), table.back());
    EXPECT_EQ(CharGetCjkClass(0x4DFF), 0);
    EXPECT_EQ(CharGetCjkClass(0x9FA6), 0);
    EXPECT_EQ(CharGetCjkClass(u'A'), 0);
    LogQueueCloseReader(reader);
}

TEST(Color, RgbAndHslConvert) {
    float h, s, l;
    // Mind the argument order: the third output, lightness here and blue in the reverse call,
    // comes last, after the inputs.
    ColorRgbToHsl(&h, &s, 1, 0, 0, &l);
    EXPECT_FLOAT_EQ(h, 0);
    EXPECT_FLOAT_EQ(s, 1);
    EXPECT_FLOAT_EQ(l, 0.5f);
    float r, g, b;
    ColorHslToRgb(&r, &g, h, s, l, &b);
    EXPECT_FLOAT_EQ(r, 1);
    EXPECT_FLOAT_EQ(g, 0);
    EXPECT_FLOAT_EQ(b, 0);

    ColorRgbToHsl(&h, &s, 0.4f, 0.4f, 0.4f, &l);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    EXPECT_FLOAT_EQ(l, 0.4f);

    // The thirds are the truncated constants.
    ColorRgbToHsl(&h, &s, 0, 1, 0, &l);
    // Hue runs from 0 to 1 around the colour circle, so green lies a third of the way and blue two
    // thirds.
    EXPECT_FLOAT_EQ(h, 0.333333f);
    ColorRgbToHsl(&h, &s, 0, 0, 1, &l);
    EXPECT_FLOAT_EQ(h, 0.666666f);

    // A few colours survive the round trip closely.
    const float colours[][3] = {{0.2f, 0.6f, 0.9f}, {0.9f, 0.8f, 0.1f}, {0.5f, 0.1f, 0.3f},
                                {0.05f, 0.95f, 0.5f}};
    for (auto& c : colours) {
        ColorRgbToHsl(&h, &s, c[0], c[1], c[2], &l);
        ColorHslToRgb(&r, &g, h, s, l, &b);
        // The tolerance leaves room for the truncated thirds and float rounding.
        EXPECT_NEAR(r, c[0], 2e-5);
        EXPECT_NEAR(g, c[1], 2e-5);
        EXPECT_NEAR(b, c[2], 2e-5);
    }
}

TEST(Color, PixelAverageRoundsUp) {
    // Two pixels of three bytes, averaged per channel: 10 and 11 give 10.5, which becomes 11.
    const u8 two[] = {0, 10, 255, 1, 11, 254};
    u8 out[3];
    PixelAverageRgb24(2, two, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 11);
    EXPECT_EQ(out[2], 255);
    const u8 three[] = {0, 0, 0, 0, 0, 0, 1, 2, 3};
    // Any fraction rounds up, not just a half: the first channel is 1/3 and still gives 1.
    PixelAverageRgb24(3, three, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 1);
}
