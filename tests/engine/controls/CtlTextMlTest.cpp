// The markup text control: tags to runs, styles and colours, images and
// their errors, floats, links drawn, taken out or clicked, the parent's
// filter, and the markup faults (images that cannot be made, unclosed tags).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiScene.h"
#include "base/rtl/Log.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlTextBtn.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrText.h"

namespace kvtest {
namespace {

std::vector<std::u16string> s_log;
// Keeps only the control's own messages of level 2, so other logging cannot shift the entries that
// tests compare by index.
void Sink(u32 level, const char16_t* text) {
    if (level == 2 && std::u16string(text).starts_with(u"CtlTextMl::")) s_log.emplace_back(text);
}

// The markup's parent: keeps the links it is told and, while asked to,
// rewrites "word" to "WORD" in every decoded text.
struct Links {
    // Values and texts are copied out of the notification, so they remain usable after the
    // control's list is gone.
    std::vector<std::pair<u32, std::u16string>> links;
};
std::vector<Links> s_links;
std::vector<std::pair<u32, uintptr_t>> s_notes;  // code, wparam
bool s_rewrite = false;
u32 s_filtered = 0;

// Stands in the place of the control's owner. It notes every child notification, copies link
// lists, counts filter calls, and still hands each message to the default handler.
u32 HolderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        s_notes.emplace_back(n->code, n->wparam);
        if (n->code == CTL_TEXT_ML_NOTIFY_LINKS) {
            const auto* list = reinterpret_cast<const CtlTextMlLinkList*>(n->wparam);
            Links got;
            for (u32 i = 0; i < list->count; ++i) got.links.emplace_back(list->links[i].value, list->links[i].text);
            s_links.push_back(got);
        } else if (n->code == CTL_TEXT_ML_NOTIFY_FILTER) {
            ++s_filtered;
            // The filter gets the text array itself and changes it in place, so what is written
            // here is what the control goes on to show.
            auto* text = reinterpret_cast<TArray<char16_t>*>(n->lparam);
            // The length is checked before four characters are read. Taking 32 from a small ASCII
            // letter gives its capital: w is 119 and W is 87.
            if (s_rewrite && text->Count() >= 4 && std::u16string(text->Ptr(), 4) == u"word")
                for (u32 i = 0; i < 4; ++i) (*text)[i] = char16_t((*text)[i] - 32);
        }
    }
    return FrameDefProc(info, w, l);
}

class MarkupTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        s_log.clear();
        s_links.clear();
        s_notes.clear();
        s_rewrite = false;
        s_filtered = 0;
        LogAddSink(Sink);
        dialog = Dialog(20, 20, 760, 560);
        holder = Child(dialog, HolderProc, 0, 0, 0, 760, 560);
    }
    void TearDown() override {
        // The sink is removed before the scene is taken down, so messages logged during the
        // teardown do not reach s_log.
        LogRemoveSink(Sink);
        UiScene::TearDown();
    }
    // A markup control 400 x 300 units showing text (decoded as itself).
    u32 Markup(const char16_t* text, u32 style = 0, u32 imageCount = 0, const char16_t* const* images = nullptr) {
        const u32 ml = FrameCreate(holder, style, 0, CtlTextMlProc, 0, nullptr);
        FrameSetRect(ml, {10, 10}, {400, 300});
        if (imageCount) {
            // The struct only wraps the caller's pointers. It is gone when this block ends, so the
            // control cannot keep its address.
            const CtlTextMlTextImages r{text, imageCount, images};
            CtlTextMlSetTextImages(ml, &r);
        } else {
            CtlTextMlSetText(ml, text);
        }
        // Gives the control time to decode and lay out the text and to create its image and link
        // children before a test looks at them.
        Frames(3);
        return ml;
    }
    // The drawn runs in order, and the lines the text layer made of them (in
    // the control's own units).
    std::u16string Drawn() const {
        // Texts are joined without separators, so a line break leaves no trace in the result.
        std::u16string all;
        for (const TextLine& l : lines) all += l.text;
        return all;
    }
    // Matches the whole text of an entry, not a part of it, so a word is found only if it was
    // drawn as a run of its own. Gives null if there is none.
    const TextLine* Line(const std::u16string& text) const {
        for (const TextLine& l : lines)
            if (l.text == text) return &l;
        return nullptr;
    }
    // Walks the frame's children in sibling order and keeps those with the given id. The id may
    // repeat, since each image or link piece of a kind carries the same one.
    std::vector<u32> Children(u32 frame, u32 childId) const {
        std::vector<u32> out;
        for (u32 c = FrameGetRelative(frame, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(frame, FR_REL_NEXT_SIBLING, c))
            if (FrameGetChildId(c) == childId) out.push_back(c);
        return out;
    }
    bool Logged(const std::u16string& part) const {
        for (const auto& line : s_log)
            if (line.find(part) != std::u16string::npos) return true;
        return false;
    }
    // Clears the kept content so that the next frame draws the text again. Tests call this before
    // they read lines, so that the entries show the current text.
    void Redraw(u32 frame) {
        FrameClearContent(frame);
        Frame();
    }
    u32 dialog = 0, holder = 0;
};

TEST_F(MarkupTest, TagsGiveRunsTheirStyleAndColour) {
    // Closing tags need not nest: </b> ends the bold and leaves the colour, and a stray </b> is
    // dropped. <quote=3> shows the next three characters as they are, <quote> all the rest. Tag
    // names and the 0x prefix work in capitals too, and six-digit colours come out fully opaque.
    const struct {
        const char16_t* text;
        std::u16string run;
        u32 color;  // 0: the font's
        u32 bold;
    } cases[] = {
        {u"<b>bold</b> <c=@Warning>red</c>", u"bold", 0, 1},
        {u"<b>bold</b> <c=@Warning>red</c>", u"red", 0xFFED0002, 0},
        {u"<c>white", u"white", 0xFFFFFFFF, 0},
        {u"<b><c=#ff0000>x</b>y</c>", u"x", 0xFFFF0000, 1},
        {u"<b><c=#ff0000>x</b>y</c>", u"y", 0xFFFF0000, 0},
        {u"</b>plain", u"plain", 0, 0},
        {u"<bold>heavy", u"heavy", 0, 1},
        {u"<quote=3><b>x", u"<b>", 0, 0},
        {u"<quote><c=#00ff00>all", u"<c=#00ff00>all", 0, 0},
        {u"<C=0XFF00FF00>hex", u"hex", 0xFF00FF00, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.run.begin(), c.run.end()));
        const u32 ml = Markup(c.text);
        Redraw(ml);
        const TextLine* l = Line(c.run);
        ASSERT_TRUE(l) << "drawn: " << std::string(Drawn().begin(), Drawn().end());
        // Where no colour is named, the font's own colour is not known here, so the test only
        // rules out red.
        if (c.color) EXPECT_EQ(l->color, c.color);
        else EXPECT_NE(l->color, 0xFFFF0000u);
        // Bit 0 of the flags marks a bold run.
        EXPECT_EQ(l->flags & 1, c.bold);
        FrameDestroy(ml);
    }
    // This comes from the <bold> case: the tag is read as b, and the rest, \"old>\", is refused as
    // a parameter name, yet the text still turns bold.
    EXPECT_TRUE(Logged(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"old>"));
}

TEST_F(MarkupTest, BreaksStartNewLines) {
    for (const char16_t* text : {u"one<BR>two", u"one<br >two", u"one\ntwo"}) {
        const u32 ml = Markup(text);
        Redraw(ml);
        const TextLine* one = Line(u"one");
        const TextLine* two = Line(u"two");
        ASSERT_TRUE(one && two);
        // y grows upward, so the second line has the smaller top edge.
        EXPECT_LT(two->rect.y1, one->rect.y1);
        EXPECT_FLOAT_EQ(two->rect.x0, one->rect.x0);
        FrameDestroy(ml);
    }
}

TEST_F(MarkupTest, ImageErrorsAreLoggedAndPlaceNothing) {
    const char16_t* names[] = {u"img0", u"img1", u"img2"};
    // The first case shows one fault passing through three levels: the missing parenthesis, then
    // the parameter that could not be read, then the tag left without a size.
    const struct {
        const char16_t* text;
        u32 images;
        std::vector<std::u16string> log;
    } cases[] = {
        {u"<img=1 size=32>", 2,
         {u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis. "
          u"Example: \"(200, 100)\" Context: \"32>",
          u"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"32>",
          u"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. Example: "
          u"\"size=(32,32)\" Context: \"<img=1 size=32>"}},
        {u"<img=7 size=(16,16)>", 3,
         {u"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is 7, but only 3 image filenames "
          u"have been specified (max image index = 2). Context: \"<img=7 size=(16,16)>"}},
        {u"<img size=(16,16)>", 0,
         {u"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be specified. "
          u"Examples: \"img=3\" or \"img fileId=1337\". Context: \"<img size=(16,16)>"}},
        {u"<img=0 size=(0,16)>", 1,
         {u"CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions greater than zero. Context: "
          u"\"<img=0 size=(0,16)>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + 8));
        // Each case starts with an empty log so that its messages can be compared from index 0.
        s_log.clear();
        const u32 ml = Markup(c.text, 0, c.images, names);
        // There may be more entries than expected, for example when a later pass reports the same
        // fault again. Only the leading ones are compared, in order.
        ASSERT_GE(s_log.size(), c.log.size());
        for (size_t i = 0; i < c.log.size(); ++i) EXPECT_EQ(s_log[i], c.log[i]);
        EXPECT_TRUE(Children(ml, CTL_TEXT_ML_CHILD_IMAGE).empty());
        FrameDestroy(ml);
    }
}

TEST_F(MarkupTest, TextFlowsBesideAnImageAndBackUnlessFlowIsOff) {
    const char16_t* names[] = {u"square"};
    const std::u16string words =
        u" one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen seventeen";
    // The words are repeated three times to give enough lines to reach below the 64-unit image.
    // The joined string is a temporary that lives until Markup returns, which is after its three
    // frames.
    const u32 flowing = Markup((u"<img=0 size=(64,64)>" + words + words + words).c_str(), 0, 1, names);
    const auto images = Children(flowing, CTL_TEXT_ML_CHILD_IMAGE);
    ASSERT_EQ(images.size(), 1u) << "a texture that is missing still makes a material";
    Redraw(flowing);
    ASSERT_GT(lines.size(), 3u);
    EXPECT_NEAR(lines.front().rect.x0, 64, 1) << "beside the image";
    EXPECT_NEAR(lines.back().rect.x0, 0, 1) << "the full width below it";
    FrameDestroy(flowing);

    // With textFlow=0 the lines below the image keep the left edge of 64 and do not return to 0.
    const u32 column = Markup((u"<img=0 size=(64,64) textFlow=0>" + words + words + words).c_str(), 0, 1, names);
    Redraw(column);
    ASSERT_GT(lines.size(), 3u);
    EXPECT_NEAR(lines.back().rect.x0, 64, 1) << "the narrowed column stays";
}

TEST_F(MarkupTest, AListItemIsIndentedBehindItsBullet) {
    CtlTextMlSetBullet(u"bullet", {16, 16}, {0, 0}, {16, 16}, {0, 3});
    const u32 ml = Markup(u"<li>item</li><br>after");
    // The bullet is set without naming a control, so it is shared. Markup has already run its
    // frames and made the image, so the bullet can be reset here and does not reach other tests.
    CtlTextMlSetBullet(nullptr, {0, 0}, {0, 0}, {0, 0}, {0, 0});
    const auto bullets = Children(ml, CTL_TEXT_ML_CHILD_IMAGE);
    ASSERT_EQ(bullets.size(), 1u);
    const float lh = FrameGetTextHeight(ml);
    const FrRectF b = FrFrameFromId(bullets[0])->rect.outer, c = FrFrameFromId(ml)->rect.client;
    // The item's text is indented by three line heights, and the bullet, 16 wide, ends half a line
    // before it. With a line height of 20 that puts its left edge at 60 - 16 - 10 = 34, and its
    // top at 3 - 20 = -17 from the control's top.
    EXPECT_NEAR(b.x0 - c.x0, 3 * lh - 16 - lh / 2, 0.5f);
    EXPECT_NEAR(b.y1 - c.y1, 3 - lh, 0.5f) << "on the line the item starts, raised by the offset";
    Redraw(ml);
    ASSERT_TRUE(Line(u"item") && Line(u"after"));
    EXPECT_NEAR(Line(u"item")->rect.x0, 3 * lh, 1);
    EXPECT_NEAR(Line(u"after")->rect.x0, 0, 1) << "the closed item gives the indent back";
}

TEST_F(MarkupTest, LinksBecomePiecesThatClick) {
    const u32 ml = Markup(u"Go <a=2 color=#f0f0f0>north</a> now");
    // The link fits on one line and so makes a single piece, which carries the link's value as its
    // user value.
    const auto pieces = Children(ml, CTL_TEXT_ML_CHILD_LINK_PIECE);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(FrameGetUserValue(pieces[0]), 2u);
    u32 hover = 0;
    // Message 66 writes the hover colour through the pointer. Each channel of the link's colour is
    // F0, or 240, and so is raised to 255.
    FrameSendMessage(pieces[0], 66, 0, reinterpret_cast<uintptr_t>(&hover));
    EXPECT_EQ(hover, 0xFFFFFFFFu) << "each channel above 225 becomes 255";
    char16_t buffer[16];
    CtlTextMlGetLinkText(ml, 2, 16, buffer);
    EXPECT_EQ(std::u16string(buffer), u"north");
    // Building the markup may have raised notifications, so they are dropped to show that the
    // click raises exactly one.
    s_notes.clear();
    Click(pieces[0]);
    ASSERT_EQ(s_notes.size(), 1u);
    EXPECT_EQ(s_notes[0].first, u32(CTL_TEXT_ML_NOTIFY_LINK));
    EXPECT_EQ(s_notes[0].second, 2u);
}

TEST_F(MarkupTest, WithStyle1000LinksAreTakenOutAndReported) {
    const u32 ml = Markup(u"Go <a=2>north</a> now", CTL_TEXT_ML_LINKS_OUT);
    Redraw(ml);
    // Only the link's own text goes. The spaces on both sides of it stay, hence two in a row.
    EXPECT_EQ(Drawn(), u"Go  now");
    EXPECT_TRUE(Children(ml, CTL_TEXT_ML_CHILD_LINK_PIECE).empty());
    ASSERT_FALSE(s_links.empty());
    ASSERT_EQ(s_links.back().links.size(), 1u);
    EXPECT_EQ(s_links.back().links[0].first, 2u);
    EXPECT_EQ(s_links.back().links[0].second, u"north");
}

TEST_F(MarkupTest, TheParentsFilterChangesTheTextAndRunsAgainOnRevert) {
    s_rewrite = true;
    // Built by hand and not with Markup, because the option that turns the filter on has to be set
    // before the text is given. Otherwise the first decoding could pass unfiltered.
    const u32 ml = FrameCreate(holder, 0, 0, CtlTextMlProc, 0, nullptr);
    FrameSetRect(ml, {10, 10}, {400, 300});
    CtlTextMlSetOption(ml, 1);
    CtlTextMlSetText(ml, u"word up");
    Frames(3);
    Redraw(ml);
    EXPECT_EQ(Drawn(), u"WORD up");
    // Three frames and a redraw have run by now, so a count of 1 shows that drawing does not call
    // the filter again.
    EXPECT_EQ(s_filtered, 1u);
    TArray<char16_t> source;
    CtlTextMlGetSourceText(ml, &source);
    EXPECT_EQ(std::u16string(source.Ptr()), u"word up") << "the source stays";

    s_rewrite = false;
    // Revert starts again from the kept source, which runs the filter a second time. With
    // rewriting off, the original word comes back.
    CtlTextMlRevert(ml);
    Frames(3);
    Redraw(ml);
    EXPECT_EQ(s_filtered, 2u);
    EXPECT_EQ(Drawn(), u"word up");
}

// A window sizes its text to what the text measured: in a frame of exactly
// that size the text shows every column of its glyphs, the last one too
// (the text's picture starts one column before its first glyph).
TEST_F(MarkupTest, AFrameOfItsMeasuredSizeShowsTheWholeText) {
    for (const char16_t* text : {u"The lamp is out.", u"Mill <b>bread</b>.", u"wide<br>WW|"}) {
        SCOPED_TRACE(std::string(text, text + 8));
        const u32 ml = Markup(text);
        FrameSetRect(ml, {10, 10}, {400, 200});
        Frames(2);
        Redraw(ml);
        s32 x0, y0, x1, y1;
        // The two opposite corners of the wide frame fix the box in which pixels are counted. The
        // box is not updated when the frame shrinks, so it also takes in the smaller frame at the
        // same origin.
        Pixel(ml, 0, 0, &x0, &y0);
        Pixel(ml, 1, 1, &x1, &y1);
        // The text's pixels: brighter than the dark ground around it.
        const auto ink = [&] {
            u32 n = 0;
            for (s32 y = y0; y < y1; ++y)
                for (s32 x = x0; x < x1; ++x) {
                    const u32 c = At(x, y);
                    // Adds the three channels, which can reach 765, and counts the pixel if the
                    // sum is above 150.
                    n += (c >> 16) + ((c >> 8) & 0xFF) + (c & 0xFF) > 150;
                }
            return n;
        };
        const u32 whole = ink();
        // Without this a text that drew nothing would pass, as 0 equals 0 in the later comparison.
        ASSERT_GT(whole, 20u);
        // Measures at the same width of 400 as the first picture, so the lines break alike and the
        // pixel counts can be compared.
        const FrSizeF size = FrameMeasure(ml, {400, 0});
        FrameSetRect(ml, {10, 10}, size);
        Frames(2);
        Redraw(ml);
        // One clipped column of a glyph would lower the count, so it has to be exactly equal.
        EXPECT_EQ(ink(), whole);
        FrameDestroy(ml);
    }
}

TEST_F(MarkupTest, AnUndecodedTextMeasuresNothing) {
    const u32 ml = FrameCreate(holder, 0, 0, CtlTextMlProc, 0, nullptr);
    const FrSizeF size = FrameMeasure(ml, {400, 300});
    EXPECT_FLOAT_EQ(size.w, 0);
    EXPECT_FLOAT_EQ(size.h, 0);
    TArray<char16_t> text;
    CtlTextMlGetText(ml, &text);
    // With no text set the array is still not empty: it holds the terminator, so a caller can read
    // it as a string.
    ASSERT_EQ(text.Count(), 1u);
    EXPECT_EQ(text[0], 0);
}

TEST_F(MarkupTest, OpenTagsAreCappedAndLoggedOncePerPass) {
    std::u16string text;
    for (int i = 0; i < 3000; ++i) text += u"<u>";
    text += u"end";
    const u32 ml = Markup(text.c_str());
    Redraw(ml);
    ASSERT_TRUE(Line(u"end"));
    // Flag 0x100 marks underlined text. The tags beyond the cap are dropped, but those already
    // open still apply and the text after them is drawn.
    EXPECT_EQ(Line(u"end")->flags & 0x100, 0x100u);
    u32 capped = 0;
    for (const auto& line : s_log) capped += line.find(u"further opening tags are ignored") != std::u16string::npos;
    EXPECT_GE(capped, 1u);
    // Laying out and drawing may each go through the markup, so a few messages are fine. One for
    // each ignored tag would soon pass 8 with 3000 tags.
    EXPECT_LE(capped, 8u) << "once per pass, not once per tag";
}

TEST_F(MarkupTest, AnImageThatCannotBeMadeIsLoggedAndShowsNothing) {
    const char16_t* names[] = {u""};
    const u32 ml = Markup(u"<img=0 size=(16,16)>after", 0, 1, names);
    EXPECT_TRUE(Logged(u"could not be loaded"));
    EXPECT_TRUE(Children(ml, CTL_TEXT_ML_CHILD_IMAGE).empty());
    Redraw(ml);
    // The failed image must not stop the rest of the markup, so the text behind the tag is still
    // drawn.
    EXPECT_TRUE(Line(u"after"));
}

}  // namespace
}  // namespace kvtest
