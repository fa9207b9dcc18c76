// The multi-line edit box: the window of lines shown, the wheel, the scroll
// bar, Up and Down by column, the caret window, Enter and setting the text.

#include <gtest/gtest.h>

#include <cstdio>

#include "UiScene.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlScroll.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "host/win/HostDisplay.h"
#include "host/win/HostTyping.h"

namespace kvtest {
namespace {

using Codes_ = std::vector<u32>;
using Lines_ = std::vector<std::u16string>;

class MultiEditTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        dialog = Dialog(0, 0, 800, 600);
    }
    // A box whose text area holds exactly four lines.
    u32 Box(const std::u16string& text, u32 style = 0) {
        const u32 e = Child(dialog, CtlEditProc, CTL_EDIT_MULTI_LINE | style, 20, 20, 400, 100);
        const float line = FrameGetTextHeight(e), unit = FrameGetPixelUnit();
        FrameSetRect(e, {20, 100}, {400, 4 * line + 6 * unit + 8 + 0.01f});
        CtlEditSetText(e, text.c_str());
        FrameSetFocus(e);
        CtlEditSetSelection(e, 0, 0);
        Frame();
        notes.clear();
        return e;
    }
    Lines_ Shown() const {
        Lines_ out;
        for (const TextLine& l : lines) out.push_back(l.text);
        return out;
    }
    static std::u16string Numbered(u32 count) {
        std::u16string s;
        for (u32 i = 0; i < count; ++i) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%02u", i);
            if (i) s += u'\n';
            s += char16_t(buf[0]);
            s += char16_t(buf[1]);
        }
        return s;
    }
    void Wheel(u32 e, s32 amount) {
        FrMouseMsg m{u32(amount), 0, 0, 0, 1, 0, 0};
        FrMsgSend(FrFrameFromId(e), FrMsgWheel, reinterpret_cast<uintptr_t>(&m), 0);
        Frame();
    }
    void TypeOne(char16_t c) {
        kvtest::TypeChar(host::WinId(window), c);
        Frame();
    }
    static std::u16string Text(u32 e) {
        char16_t buf[1024];
        CtlEditGetText(e, 1024, buf);
        return buf;
    }
    u32 dialog = 0;
};

TEST_F(MultiEditTest, ATextThatFitsIsAllOnePage) {
    const u32 e = Box(u"one\ntwo");
    const u32 bar = FrameGetChild(e, 0);
    EXPECT_EQ(CtlScrollGetPage(bar), 2u);
    Wheel(e, -120);
    EXPECT_EQ(Shown(), (Lines_{}) ) << "nothing to draw anew";
}

TEST_F(MultiEditTest, TheWheelAndTheBarMoveTheWindowOfLines) {
    const u32 e = Box(Numbered(10));
    CtlScrollRange range{};
    CtlScrollGetRange(&range, FrameGetChild(e, 0));
    EXPECT_EQ(range.maximum, 6);
    Wheel(e, -120);
    EXPECT_EQ(Shown(), (Lines_{u"01", u"02", u"03", u"04"}));
    FrameNotifyParent(FrameGetChild(e, 0), CTL_SCROLL_NOTIFY_GOTO, 6, 0);
    Frame();
    EXPECT_EQ(Shown(), (Lines_{u"06", u"07", u"08", u"09"}));
}

TEST_F(MultiEditTest, UpAndDownKeepTheColumn) {
    for (bool twice : {false, true}) {
        const u32 e = Box(u"abcdefgh\nab\nabcdefgh");
        for (int i = 0; i < 4; ++i) Key(0x27);  // Right: the column is taken at the next paint
        Key(0x28);  // Down to the short line: its end
        if (twice) Key(0x28);  // Down again: the remembered column
        TypeOne(u'X');
        EXPECT_EQ(Text(e), twice ? u"abcdefgh\nab\nabcdXefgh" : u"abcdefgh\nabX\nabcdefgh");
        FrameDestroy(e);
    }
}

TEST_F(MultiEditTest, ACaretOutsideTheViewBringsItsLineToTheMiddle) {
    const u32 e = Box(Numbered(100));
    CtlEditSetSelection(e, 151, 151);  // inside line 50, the view at the top
    Frame();
    TypeOne(u'z');
    EXPECT_EQ(Shown(), (Lines_{u"00", u"01", u"02", u"03"})) << "typing keeps the view";
    Key(0x27);
    EXPECT_EQ(Shown(), (Lines_{u"49", u"5z0", u"51", u"52"}));
}

TEST_F(MultiEditTest, EnterTypesALineFeedAndStillTellsTheParent) {
    const u32 e = Box(u"ab");
    Key(0x23);  // End
    Key(0x0D);
    EXPECT_EQ(Text(e), u"ab\n");
    const auto codes = Codes(e);
    EXPECT_EQ(codes, (Codes_{6, 9}));
    // Setting the text puts the caret at the start.
    CtlEditSetText(e, u"xyz");
    TypeOne(u'Q');
    EXPECT_EQ(Text(e), u"Qxyz");
}

}  // namespace
}  // namespace kvtest
