// The text control: decoded and literal texts, measuring, colour and alignment.

#include <gtest/gtest.h>

#include "UiScene.h"
#include "base/rtl/Array.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrText.h"
#include "text/TextApi.h"


namespace kvtest {
namespace {

const char16_t kCoded[] = u"\x8A01\x0101\x0001";

// An array with no elements has no terminator either, so its pointer is not read; the marker makes
// such a result differ from a proper empty string.
std::u16string Str(const TArray<char16_t>& a) {
    return a.Count() ? std::u16string(a.Ptr()) : std::u16string(u"<no terminator>");
}

// Lives across tests, so a test that reads it sets it to 0 after a first frame, when the initial
// paint is over.
u32 s_textPaints = 0;
// Pushed above a control: counts the paints that rebuild the text layer.
u32 PaintCounter(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgPaint && (reinterpret_cast<const FrPaintInfo*>(w)->layers & 0x40)) ++s_textPaints;
    return FrameDefProc(info, w, l);
}

class TextTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        dialog = Dialog(100, 100, 400, 200);
        // The fake decoder looks coded texts up in this map when a frame runs, so a test may still
        // change the entry.
        decoded[kCoded] = u"Hello";
    }
    u32 Text(u32 style, const char16_t* initial = nullptr) {
        return Child(dialog, CtlTextProc, style, 20, 20, 360, 160, reinterpret_cast<uintptr_t>(initial), 5);
    }
    u32 dialog = 0;
};

TEST_F(TextTest, ANullTextMeasuresNothingOrOneLine) {
    const u32 plain = Text(0), line = Text(CTL_TEXT_SINGLE_LINE);
    const FrSizeF a = FrameMeasure(plain, {500, 500});
    EXPECT_EQ(a.w, 0);
    EXPECT_EQ(a.h, 0);
    // With CTL_TEXT_SINGLE_LINE the control without a text is 0 wide but keeps the height of one
    // line.
    const FrSizeF b = FrameMeasure(line, {500, 500});
    EXPECT_EQ(b.w, 0);
    EXPECT_GT(b.h, 0);
    EXPECT_FLOAT_EQ(b.h, FrameGetTextHeight(line));
}

TEST_F(TextTest, ACodedTextShowsOnlyOnceDecodedAndTellsTheParent) {
    const u32 t = Text(0);
    CtlTextSetText(t, kCoded);
    TArray<char16_t> shown, source;
    CtlTextGetText(t, &shown);
    // Shown and source text are read apart: until a frame delivers the decoding, the first is an
    // empty terminated string while the second already holds the coded units.
    CtlTextGetSourceText(t, &source);
    EXPECT_EQ(Str(shown), u"");
    EXPECT_EQ(Str(source), kCoded);
    EXPECT_TRUE(notes.empty());
    Frame();
    CtlTextGetText(t, &shown);
    CtlTextGetSourceText(t, &source);
    EXPECT_EQ(Str(shown), u"Hello");
    EXPECT_EQ(Str(source), kCoded) << "the source stays in front of the decoded text";
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, 6u);
    EXPECT_EQ(notes[0].wparam, 0u);
    EXPECT_GT(FrameMeasure(t, {500, 500}).w, 0);

    // A changed font set decodes it again, tagged with the broadcast's flag.
    decoded[kCoded] = u"Hallo";
    FrameSetFontSet(0, 3);
    Frame();
    CtlTextGetText(t, &shown);
    EXPECT_EQ(Str(shown), u"Hallo");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].wparam, 1u);
}

TEST_F(TextTest, ALiteralIsShownAtOnceAndNeverDecoded) {
    const u32 t = Text(0, kCoded);
    Frame();
    // The coded initial text has been through its decoding by now. Had the literal left that
    // source in place, the new font set would ask for it again and raise the count.
    const u32 requests = decodeRequests;
    CtlTextSetLiteral(t, u"Plain");
    FrameSetFontSet(0, 3);
    Frame();
    TArray<char16_t> shown;
    CtlTextGetText(t, &shown);
    EXPECT_EQ(Str(shown), u"Plain");
    EXPECT_EQ(decodeRequests, requests);
}

TEST_F(TextTest, SettingTheSameColourTwiceDrawsTheTextOnce) {
    const u32 t = Text(0);
    CtlTextSetLiteral(t, u"Colour");
    FramePushHandler(t, PaintCounter, 0);
    Frame();
    s_textPaints = 0;
    const u32 red = 0xFFFF0000;
    CtlTextSetColor(t, &red);
    Frame();
    EXPECT_EQ(s_textPaints, 1u);
    CtlTextSetColor(t, &red);
    Frame();
    EXPECT_EQ(s_textPaints, 1u);
    EXPECT_EQ(CtlTextGetColor(t), red);
    CtlTextSetStyleFlags(t, 2);
    Frame();
    CtlTextSetStyleFlags(t, 2);
    Frame();
    // One paint comes from the colour and one from the first flags call; repeating the flags adds
    // nothing.
    EXPECT_EQ(s_textPaints, 2u);
}

TEST_F(TextTest, ATintRecoloursTheKeptTextWithoutALayout) {
    const u32 t = Text(CTL_TEXT_TINTED);
    CtlTextSetLiteral(t, u"Tint");
    FramePushHandler(t, PaintCounter, 0);
    Frame();
    s_textPaints = 0;
    const u32 before = Brightest();
    const u32 red = 0xFFFF0000;
    CtlTextSetTint(t, &red);
    // lines describes the latest frame alone, while the paint counter covers both frames.
    Frames(2);
    EXPECT_EQ(s_textPaints, 0u);
    EXPECT_TRUE(lines.empty()) << "no text laid out again";
    const u32 after = Brightest();
    // White text has a high blue byte. Under the red tint the blue must fall below 0x40 while the
    // red byte is above 0xC0.
    EXPECT_GT(before & 0xFF, 0xC0u) << std::hex << before;
    EXPECT_GT(after >> 16, 0xC0u) << std::hex << after;
    EXPECT_LT(after & 0xFF, 0x40u) << std::hex << after << ": tinted red";
}

// Where the line lies as the toolkit hands it to the graphics core: the glyph
// placement of the built-in font does not follow the layout at every UI scale
// yet, so the frame read back cannot show it.
TEST_F(TextTest, CentredBothWaysTheLineSitsInTheMiddle) {
    const u32 t = Text(CTL_TEXT_CENTER | CTL_TEXT_VCENTER);
    CtlTextSetLiteral(t, u"Middle");
    Frame();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, u"Middle");
    FrSizeF size{};
    FrameGetGeometry(t, nullptr, &size, nullptr, nullptr);
    const FrRectF& r = lines[0].rect;
    const float unit = UiPixel();
    // A rectangle as wide as the control would also be centred on the middle; a left edge more
    // than 20 pixels in rules that out.
    EXPECT_GT(r.x0, unit * 20);
    EXPECT_NEAR((r.x0 + r.x1) / 2, size.w / 2, unit);
    EXPECT_NEAR((r.y0 + r.y1) / 2, size.h / 2, unit);
}

class DecodedTextTest : public UiTextScene {
protected:
    // The strings must be there before SetUp, which writes them to the string file.
    DecodedTextTest() { strings = {{1, u"Hello"}}; }
};

TEST_F(DecodedTextTest, ACodedStringDecodesThroughTheStringFile) {
    const u32 t = Child(Dialog(100, 100, 400, 200), CtlTextProc, 0, 20, 20, 360, 160);
    std::vector<u16> coded;
    for (const u16* p = TextGet(1);; ++p) {
        coded.push_back(*p);
        if (!*p) break;
    }
    CtlTextSetText(t, TextChars(coded.data()));
    // The decoding may need several frames, so this waits for the first notification but gives up
    // after 20.
    for (u32 i = 0; i < 20 && notes.empty(); ++i) Frame();
    TArray<char16_t> shown;
    CtlTextGetText(t, &shown);
    EXPECT_EQ(Str(shown), u"Hello");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, 6u);
}

}  // namespace
}  // namespace kvtest
