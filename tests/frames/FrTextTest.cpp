/*
 * Checks how text is broken into lines, placed in a rectangle, measured, painted into a frame and
 * decoded for one. The layout tests go through one helper that asks for bounds, consumed units and
 * line records together and hands them back as a value. Rectangles have y growing upwards, so the
 * first line sits at the top edge and later ones at smaller y. Lines step by the height 14 plus a
 * gap of 2, from which the expected positions follow. The last two tests follow text from the
 * paint message to the drawn models, and a coded string to its ready message.
 */
#include "frames/FrDrawTest.h"
#include "frames/FrText.h"

#include <string>

namespace kvtest {
namespace {

// The default font: line height 14, units 7 wide, ideographs 14.
class TextTest : public DrawTest {
protected:
    struct Result {
        std::vector<std::u16string> lines;
        std::vector<FrTextLine> records;
        u32 consumed = 0;
        FrRectF bounds{};
    };
    Result Layout(const std::u16string& text, FrRectF rect, u32 flags, float* pen = nullptr) {
        Result r;
        TArray<FrTextLine> lines;
        FrTextLayoutOut out{FR_TEXT_WANT_BOUNDS | FR_TEXT_WANT_CONSUMED | FR_TEXT_WANT_LINES |
                                (pen ? FR_TEXT_WANT_PEN : 0u),
                            &r.bounds, &r.consumed, &lines, pen};
        FrTextLayout(0, {text.c_str(), u32(text.size()), &rect, flags, -1, 0, 0, &out, nullptr});
        // The text argument may be a temporary of the caller, so the shown units are copied into
        // strings here; the tests read the records for positions alone.
        for (const FrTextLine& l : lines) {
            r.lines.emplace_back(l.text, l.visible);
            r.records.push_back(l);
        }
        return r;
    }
    using Lines = std::vector<std::u16string>;
};

TEST_F(TextTest, LinesBreakAtSpacesAndCutWordsLongerThanTheLine) {
    struct Case {
        std::u16string text;
        float width;
        Lines lines;
    };
    // At 40 wide, "ab cd" takes 35 and a third word would need 56. In the case with three spaces,
    // the first still fits at 35 but is not shown, the second is skipped at the break and the
    // third opens the next line. At 42 wide three ideographs fit, yet U+4E09 moves down so that
    // U+3001 does not begin a line.
    const Case cases[] = {
        {u"ab cd ef", 40, {u"ab cd", u"ef"}},
        {u"abcdefghij", 35, {u"abcde", u"fghij"}},
        // Only the space at the break is skipped; trailing spaces are not shown.
        {u"aaaa   bbbb", 35, {u"aaaa", u" bbbb"}},
        {u"ab\ncd", 200, {u"ab", u"cd"}},
        // U+3001 never begins a line, U+300C never ends one; ideographs need no spaces.
        {u"\u4E00\u4E8C\u4E09\u3001\u56DB", 42, {u"\u4E00\u4E8C", u"\u4E09\u3001\u56DB"}},
        {u"\u4E00\u300C\u4E8C\u4E09", 28, {u"\u4E00", u"\u300C\u4E8C", u"\u4E09"}},
        {u"\u4E00\u4E8C\u4E09\u56DB", 28, {u"\u4E00\u4E8C", u"\u4E09\u56DB"}},
    };
    for (const Case& c : cases) {
        const Result r = Layout(c.text, {0, 0, c.width, 500}, 0);
        EXPECT_EQ(r.lines, c.lines) << std::string(c.text.begin(), c.text.end());
        // Units skipped at a break count as consumed too, so the total is the full length even
        // where the shown lines are shorter.
        EXPECT_EQ(r.consumed, c.text.size());
    }
}

TEST_F(TextTest, APenIndentMovesALongWordToTheNextLine) {
    // The indent leaves 25 of 35, room for three units, but the word is not cut there: the first
    // line stays empty and the cut happens at full width. The last line, "fghij", ends at 5 * 7 =
    // 35, two line steps below the start.
    float pen[2] = {10, 0};
    const Result r = Layout(u"abcdefghij", {0, 0, 35, 500}, 0, pen);
    EXPECT_EQ(r.lines, (Lines{u"", u"abcde", u"fghij"}));
    EXPECT_FLOAT_EQ(pen[0], 35) << "the pen ends after the last line";
    EXPECT_FLOAT_EQ(pen[1], -2 * (2 + 14));
}

TEST_F(TextTest, LineCountsAndPositions) {
    struct Case {
        FrRectF rect;
        u32 flags;
        size_t lines;
        float firstY;
    };
    // A width of 14 holds two units, so each word gets its own line. The first line's y0 is the
    // top less 14: 1000 - 14 = 986. Aligned to the bottom, three lines of 16 lie below it, giving
    // 48; centred, the block is 62 high and y0 is 81 - 14 = 67.
    const Case cases[] = {
        {{0, 0, 14, 0}, 0, 1, -14},                  // height 0: one line
        {{0, 0, 14, 1000}, FR_TEXT_SINGLE_LINE, 1, 986},
        {{0, 0, 14, 1000}, 0, 4, 986},
        {{0, 0, 14, 1000}, FR_TEXT_BOTTOM, 4, 48},
        {{0, 0, 14, 100}, FR_TEXT_VCENTER, 4, (100 + 16 * 4 - 2) / 2.0f - 14},
        {{0, 0, 14, 40}, 0, 3, 26},                  // (40 + 2) / (14 + 2) rounds to 3
    };
    for (const Case& c : cases) {
        const Result r = Layout(u"ab cd ef gh", c.rect, c.flags);
        EXPECT_EQ(r.lines.size(), c.lines) << c.flags;
        ASSERT_FALSE(r.records.empty());
        EXPECT_FLOAT_EQ(r.records[0].y0, c.firstY) << c.flags;
    }
    const Result right = Layout(u"ab", {0, 0, 100, 100}, FR_TEXT_RIGHT);
    // "ab" is 14 wide: 100 - 14 = 86 for the right edge, and half of that, 43, for the centre.
    EXPECT_FLOAT_EQ(right.records[0].x0, 86);
    const Result centre = Layout(u"ab", {0, 0, 100, 100}, FR_TEXT_CENTER);
    EXPECT_FLOAT_EQ(centre.records[0].x0, 43);
}

TEST_F(TextTest, EveryLineMovesOnWhenTheFontFitsNoUnit) {
    // A unit needs 7 and the line has 3. Each line still takes one unit; a line that took none
    // would leave the layout at the same place for ever.
    const Result r = Layout(u"abc", {0, 0, 3, 1000}, 0);
    EXPECT_EQ(r.lines, (Lines{u"a", u"b", u"c"}));
    EXPECT_EQ(r.consumed, 3u);
}

TEST_F(TextTest, AnUnboundedRectangleLaysOutALongText) {
    std::u16string text;
    for (int i = 0; i < 3000; ++i) text += u"a ";
    // The height of an unbounded measure allows 6250 lines.
    const Result r = Layout(text, {0, 0, 7, 100000}, 0);
    EXPECT_EQ(r.lines.size(), 3000u);
    EXPECT_EQ(r.consumed, 6000u);
    // By height alone this rectangle would hold over 300000 lines, but the layout stops at 1000,
    // so a taller rectangle can yield fewer lines than a lower one.
    const Result capped = Layout(text, {0, 0, 7, 5000000}, 0);
    EXPECT_EQ(capped.lines.size(), 1000u);
}

TEST_F(TextTest, MeasuringAnEmptyTextGivesNothing) {
    const u32 f = Create();
    const FrSizeF empty = FrameMeasureText(f, u"", 0, {0, 0, 100, 100}, 0, -1, 0);
    EXPECT_EQ(empty.w, 0);
    EXPECT_EQ(empty.h, 0);
    // A single line measures 14 high: the gap of 2 counts between lines, not after the last.
    const FrSizeF two = FrameMeasureText(f, u"ab", 2, {0, 0, 100, 100}, 0, -1, 0);
    EXPECT_FLOAT_EQ(two.w, 14);
    EXPECT_FLOAT_EQ(two.h, 14);
}

TEST_F(TextTest, TextModelsReachTheFrameContent) {
    const u32 f = Create();
    painters[f] = 0;
    onPaint = [f](u32 frame, const FrPaintInfo* p) {
        if (frame != f || !(p->layers & 0x40)) return;
        // 21 wide fits three units, so "ab" and "cd" become two lines and reach the frame as two
        // models.
        FrameAddText(f, u"ab cd", 5, {0, 0, 21, 100}, 0, -1, 0x100, 0, nullptr, 6);
    };
    FrTextDefineStyle(0, 0, 0x2, 0xFF102030u, u"Plain");
    FrTextDefineStyle(2, 0, 0x1 | 0x40, 0xFF405060u, u"Strong");
    // The lookup ignores case, and an unknown name gives -1 rather than the default style.
    EXPECT_EQ(FrTextFindStyle(u"strong"), 2);
    EXPECT_EQ(FrTextFindStyle(u"Missing"), -1);
    FrameSetRect(f, {0, 0}, {100, 100});
    const auto renders = Draw();
    ASSERT_EQ(renders.size(), 1u);
    ASSERT_EQ(renders[0].models.size(), 2u);
    const FakeGr::Model* first = renders[0].models[0];
    EXPECT_EQ(first->text, u"ab");
    EXPECT_EQ(first->color, 0xFF102030u);
    // The flag 0x100 passed with the text is joined with the style's 0x2.
    EXPECT_EQ(first->flags, 0x102u);
    EXPECT_FLOAT_EQ(first->clip.y0, 86);
    EXPECT_EQ(renders[0].models[1]->text, u"cd");
    // A style number between defined ones falls back to the one below; one
    // effect bit survives.
    FrameSetFont(f, 3);
    EXPECT_EQ(Logged(f, {FrMsgFont}).size(), 1u);
    // The content drawn before keeps its old colour and flags, so it is cleared to have the text
    // added again in the new style.
    FrameClearContent(f);
    const auto strong = Draw();
    ASSERT_EQ(strong.size(), 1u);
    EXPECT_EQ(strong[0].models[0]->color, 0xFF405060u);
    EXPECT_EQ(strong[0].models[0]->flags, 0x101u);
}

TEST_F(TextTest, OnlyTheLatestDecodeOfAFrameAndIndexIsDelivered) {
    const u32 f = Create();
    const u16 coded[2] = {0x101, 0};
    FrTextSetString(FrFrameFromId(f), coded, 4);
    // Same frame and same index as the request before, so it takes that one's place; index 5 below
    // is a request of its own.
    FrTextSetString(FrFrameFromId(f), coded, 4);
    FrTextSetString(FrFrameFromId(f), coded, 5);
    ASSERT_EQ(Gr().decodes.size(), 2u) << "the first request was cancelled";
    std::vector<std::pair<u32, std::u16string>> got;
    Frames().react = [&](u32, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
        if (info->code == FrMsgTextReady) {
            const auto* m = reinterpret_cast<const FrTextReadyMsg*>(w);
            got.emplace_back(m->index, m->text);
        }
        return 0;
    };
    // Completes the oldest request still open, the second one for index 4. The one for index 5
    // stays open until the frame is destroyed.
    CompleteDecode(0, u"second");
    EXPECT_EQ(got, (std::vector<std::pair<u32, std::u16string>>{{4, u"second"}}));
    FrameDestroy(f);
    EXPECT_TRUE(Gr().decodes.empty()) << "destroying the frame cancels its requests";
}

}  // namespace
}  // namespace kvtest
