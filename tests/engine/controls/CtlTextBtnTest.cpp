// The text button: clicks by mouse and keys, texts and its colours.

#include <gtest/gtest.h>

#include <cstdlib>

#include "UiScene.h"
#include "engine/controls/CtlTextBtn.h"
#include "frames/FrApi.h"
#include "host/win/HostWin.h"

namespace kvtest {
namespace {

// A coded text that serves as the key in the scene's decoded table, where SetUp gives it the
// result \"Decoded\".
const char16_t kCoded[] = u"\x8A01\x0102\x0001";

class TextButtonTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        dialog = Dialog(100, 100, 400, 300);
        decoded[kCoded] = u"Decoded";
    }
    // The 100 is an upper limit on the length, and the literal ends earlier at its terminator. The
    // frame lets the text take effect before the notes are emptied.
    u32 Link(u32 style = 0) {
        const u32 b = Child(dialog, CtlTextBtnProc, style, 20, 20, 200, 40);
        CtlTextBtnSetLiteral(b, u"Link", 100);
        Frame();
        notes.clear();
        return b;
    }
    // Notification code 6 is the click.
    u32 Clicks(u32 frame) {
        u32 n = 0;
        for (const Note& note : notes) n += note.frame == frame && note.code == 6;
        return n;
    }
    u32 dialog = 0;
};

TEST_F(TextButtonTest, OnlyAReleaseOnTheTextClicks) {
    const u32 b = Link();
    s32 offX, offY;
    // This point is at 360 x 270 units in the dialog, well clear of the button, which spans 200 x
    // 40 from (20, 20).
    Pixel(dialog, 0.9f, 0.9f, &offX, &offY);
    Press(b);
    MovePixel(offX, offY);
    ReleasePixel(offX, offY);
    EXPECT_EQ(Clicks(b), 0u);
    Press(b);
    // Leaving the text while the button is held does not cancel the press. Only the place of the
    // release decides.
    MovePixel(offX, offY);
    MoveTo(b);
    Release(b);
    EXPECT_EQ(Clicks(b), 1u);
}

TEST_F(TextButtonTest, WithStyle800TheClickComesOnThePress) {
    const u32 b = Link(CTL_TEXT_BTN_ON_PRESS);
    Press(b);
    EXPECT_EQ(Clicks(b), 1u);
    // The release must not add a second click to the one raised by the press.
    Release(b);
    EXPECT_EQ(Clicks(b), 1u);
}

TEST_F(TextButtonTest, AProgrammaticClickWhileHeldRaisesNothing) {
    const u32 b = Link();
    Press(b);
    // Message 64 asks for a click from code. It is ignored while the mouse holds the button and
    // works again after the release.
    FrameSendMessage(b, 64, 0, 0);
    EXPECT_EQ(Clicks(b), 0u);
    Release(b);
    FrameSendMessage(b, 64, 0, 0);
    EXPECT_EQ(Clicks(b), 2u) << "the release, then the programmatic click";
}

TEST_F(TextButtonTest, EnterClicksOnItsRelease) {
    const u32 b = Link();
    FrameSetFocus(b);
    KeyDown(host::KeyReturn);
    EXPECT_EQ(Clicks(b), 0u);
    KeyUp(host::KeyReturn);
    EXPECT_EQ(Clicks(b), 1u);
}

TEST_F(TextButtonTest, ALiteralShowsAtOnceACodedTextOnceDecoded) {
    const u32 b = Link();
    CtlTextBtnSetLiteral(b, u"Four more", 4);
    EXPECT_EQ(CtlTextBtnGetTextLength(b), 4u);
    char16_t buffer[16];
    CtlTextBtnGetText(b, buffer, 16);
    EXPECT_EQ(std::u16string(buffer), u"Four");
    // The size of 3 includes the terminator, which leaves room for two characters.
    CtlTextBtnGetText(b, buffer, 3);
    EXPECT_EQ(std::u16string(buffer), u"Fo") << "bounded and terminated";
    Frame();
    EXPECT_TRUE(notes.empty()) << "a literal is not decoded";

    CtlTextBtnSetText(b, kCoded);
    // Until the decoder has answered, the button has no text at all: neither the coded characters
    // nor the earlier \"Four\" is reported. After the next frame the length is 7, for \"Decoded\".
    EXPECT_EQ(CtlTextBtnGetTextLength(b), 0u);
    Frame();
    EXPECT_EQ(CtlTextBtnGetTextLength(b), 7u);
    ASSERT_EQ(Codes(b), (std::vector<u32>{8}));
    EXPECT_EQ(notes[0].wparam, 0u);
}

TEST_F(TextButtonTest, TheHoverColourIsDrawnWhileTheMouseIsOver) {
    const u32 b = Link();
    // Compares the three colour channels one by one and accepts a difference of up to 6 in each.
    // The casts to signed keep the subtraction from wrapping when the first channel is smaller.
    auto close = [](u32 a, u32 b) {
        for (u32 shift = 0; shift < 24; shift += 8)
            if (std::abs(s32((a >> shift) & 0xFF) - s32((b >> shift) & 0xFF)) > 6) return false;
        return true;
    };
    Frame();
    EXPECT_TRUE(close(Brightest(), 0x64BEEB)) << std::hex << Brightest();
    MoveTo(b);
    Frame();
    EXPECT_TRUE(close(Brightest(), 0x78D2FF)) << std::hex << Brightest();
    ASSERT_FALSE(notes.empty());
    // Code 7 reports the hover, with 1 when the mouse comes over the text.
    EXPECT_EQ(notes.back().code, 7u);
    EXPECT_EQ(notes.back().wparam, 1u);
}

}  // namespace
}  // namespace kvtest
