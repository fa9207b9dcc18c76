// The button: push button, check box and radio button, with mouse, keys,
// mnemonics, blinking, measuring and its own background colours.

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "UiScene.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "host/win/HostWin.h"

namespace kvtest {
namespace {

// Drives buttons with simulated mouse and key input and checks the codes they send, their state
// and what they draw. Each test starts with a fresh dialog, puts buttons into it by row, acts on
// them, and reads the codes of one frame from the collected notes. Code 6 reports an activation, 7
// a check being set and 8 a check being cleared, with 7 or 8 coming before the 6 of the same
// click. Tests of drawing must run a frame before they look at text or pixels.
class ButtonTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        dialog = Dialog(100, 100, 500, 300);
    }
    // A button at row i of the dialog.
    u32 Button(u32 style, u32 row = 0, const char16_t* label = u"Go") {
        // Rows are 50 apart and buttons 40 high, so neighbours never overlap. Row 3 spans 170 to
        // 210, still inside the dialog's height of 300.
        const u32 b = Child(dialog, CtlBtnProc, style, 20, 20 + 50 * s32(row), 150, 40);
        CtlBtnSetLiteral(b, label);
        return b;
    }
    // Collects the frame's key bindings as pairs of key and modifier flags. The bound flag is
    // masked out, which leaves 0 for the plain key and 3 for the key with Alt.
    std::set<std::pair<u32, u32>> Bindings(u32 frame) {
        std::set<std::pair<u32, u32>> out;
        const auto& list = FrFrameFromId(frame)->keyboard.bindings;
        for (const FrKeyEntry* e = ListFirst(list); e; e = ListNext(list, e))
            out.insert({e->key, e->flags & ~FR_KEY_BOUND});
        return out;
    }
    u32 dialog = 0;
};

using Codes_ = std::vector<u32>;

TEST_F(ButtonTest, ARadioButtonChecksItselfAndClearsTheRestOfItsGroup) {
    // A group runs from one group-first button up to the next, so a, b and c belong together and d
    // starts its own.
    const u32 a = Button(CTL_BTN_RADIO | CTL_BTN_GROUP_FIRST, 0);
    const u32 b = Button(CTL_BTN_RADIO, 1);
    const u32 c = Button(CTL_BTN_RADIO, 2);
    const u32 d = Button(CTL_BTN_RADIO | CTL_BTN_GROUP_FIRST, 3);
    for (u32 f : {a, b, d}) CtlBtnSetChecked(f, 1);
    EXPECT_TRUE(notes.empty()) << "setting the check never notifies";
    Click(c);
    EXPECT_EQ(Codes(c), (Codes_{7, 6}));
    EXPECT_TRUE(CtlBtnIsChecked(c));
    EXPECT_FALSE(CtlBtnIsChecked(a));
    EXPECT_FALSE(CtlBtnIsChecked(b));
    EXPECT_TRUE(CtlBtnIsChecked(d)) << "the next group";
    notes.clear();
    Click(c);
    // A radio button that is already checked stays so: no 7 this time, only the activation.
    EXPECT_EQ(Codes(c), (Codes_{6}));
    EXPECT_TRUE(CtlBtnIsChecked(c));
}

TEST_F(ButtonTest, ACheckBoxTogglesWithSevenThenEight) {
    const u32 box = Button(CTL_BTN_CHECK_BOX);
    Click(box);
    EXPECT_TRUE(CtlBtnIsChecked(box));
    Click(box);
    EXPECT_FALSE(CtlBtnIsChecked(box));
    EXPECT_EQ(Codes(box), (Codes_{7, 6, 8, 6}));
}

TEST_F(ButtonTest, OnlyAReleaseOverTheButtonActivatesIt) {
    const u32 b = Button(0);
    s32 outX, outY;
    // The point is 450 across the dialog, well past the button's right edge at 170.
    Pixel(dialog, 0.9f, 0.9f, &outX, &outY);
    Press(b);
    EXPECT_TRUE(CtlBtnIsPressed(b));
    MovePixel(outX, outY);
    EXPECT_FALSE(CtlBtnIsPressed(b));
    ReleasePixel(outX, outY);
    EXPECT_TRUE(Codes(b).empty());

    Press(b);
    MovePixel(outX, outY);
    // Coming back with the mouse button still held presses it again, so this release counts.
    MoveTo(b);
    EXPECT_TRUE(CtlBtnIsPressed(b));
    Release(b);
    EXPECT_EQ(Codes(b), (Codes_{6}));
    EXPECT_FALSE(CtlBtnIsPressed(b));
}

TEST_F(ButtonTest, ADisabledButtonIgnoresClicksAndKeys) {
    const u32 b = Button(CTL_STYLE_TAB_STOP | CTL_BTN_ENTER);
    FrameSetFocus(b);
    Key(host::KeyReturn);
    // Shows that the key does reach the button, so the silence later on is due to the disabling.
    ASSERT_EQ(Codes(b), (Codes_{6})) << "enabled, Enter activates it";
    notes.clear();
    FrameEnable(b, 0);
    Frame();
    Click(b);
    Key(host::KeyReturn);
    Key(host::KeySpace);
    // Even a click made by the program must do nothing while the button is disabled.
    CtlBtnClick(b);
    EXPECT_TRUE(Codes(b).empty());
}

TEST_F(ButtonTest, TheLabelsMnemonicIsBoundPlainAndWithAlt) {
    const struct {
        const char16_t* label;
        u32 key;
    } cases[] = {{u"_Save", 83}, {u"Load_1", 49}, {u"s_ave", 65}, {u"No mnemonic", kFrNoKey}, {u"Tail_", kFrNoKey},
                 // A letter that is no key code of its own binds nothing.
                 {u"_\u00e9t\u00e9", kFrNoKey}};
    // The letter after the underscore is bound by its capital's code, so s_ave gives 65 for A. An
    // underscore with nothing after it binds nothing.
    for (const auto& c : cases) {
        const u32 b = Button(0, 0, c.label);
        const auto bound = Bindings(b);
        if (c.key == kFrNoKey)
            EXPECT_TRUE(bound.empty()) << std::string(c.label, c.label + 1);
        else
            EXPECT_EQ(bound, (std::set<std::pair<u32, u32>>{{c.key, 0}, {c.key, 3}}));
        FrameDestroy(b);
    }
    const u32 save = Button(0, 0, u"_Save");
    Key('S', {host::KeyMenu});
    EXPECT_EQ(Codes(save), (Codes_{6})) << "Alt+S activates it";
    CtlBtnSetLiteral(save, u"_Open");
    EXPECT_EQ(Bindings(save), (std::set<std::pair<u32, u32>>{{79, 0}, {79, 3}})) << "the old key is unbound";
}

TEST_F(ButtonTest, StoppingABlinkAlwaysLeavesTheLabelShown) {
    const u32 b = Button(0, 0, u"Blink");
    const float interval = 0.02f;
    // Stopping after 0 to 3 frames ends the blink at different points of its cycle, not just while
    // the label shows.
    for (u32 frames = 0; frames < 4; ++frames) {
        CtlBtnSetBlink(b, &interval);
        Frames(frames);
        CtlBtnSetBlink(b, nullptr);
        Frame();
        bool shown = false;
        for (const TextLine& l : lines) shown |= l.text == u"Blink";
        EXPECT_TRUE(shown) << "stopped after " << frames << " frames";
    }
}

TEST_F(ButtonTest, AWideButtonIsAtLeastFourAndAHalfTimesItsHeight) {
    const u32 wide = Button(CTL_BTN_WIDE4_5, 0, u"OK");
    const u32 plain = Button(0, 1, u"OK");
    const FrSizeF w = FrameMeasure(wide, {1000, 1000});
    const FrSizeF p = FrameMeasure(plain, {1000, 1000});
    ASSERT_GT(p.h, 0);
    // The plain button must fall short of the ratio, or the wide one would prove nothing about its
    // style.
    EXPECT_LT(p.w, 4.5f * p.h);
    EXPECT_FLOAT_EQ(w.h, p.h);
    const FrRectF m = FrameGetMargins(wide);  // the measure adds them
    // The ratio holds for the size without margins: an inner height of 20 needs a width of at
    // least 90.
    EXPECT_GE(w.w - m.x0 - m.x1, 4.5f * (w.h - m.y0 - m.y1));
}

TEST_F(ButtonTest, TheBackgroundFollowsHoverAndPress) {
    FrameDestroy(dialog);
    dialog = Dialog(0, 0, kWidth, kHeight);
    const u32 b = Child(dialog, CtlBtnProc, 0, 0, 0, kWidth, kHeight);
    const struct {
        const char* state;
        u32 rgb;
    } states[] = {{"at rest", 0x404040}, {"hovered", 0x808080}, {"pressed", 0x8080FF}};
    s32 x0, y0, x1, y1;
    Pixel(b, 0, 0, &x0, &y0);
    Pixel(b, 1, 1, &x1, &y1);
    // True when over nine tenths of the pixels inside the one-pixel inset have the colour. An area
    // of 100 by 40 leaves 98 * 38 = 3724 pixels, so more than 3351 must match.
    auto seen = [&](u32 rgb) { return Count(rgb, x0 + 1, y0 + 1, x1 - 1, y1 - 1) > u32((x1 - x0 - 2) * (y1 - y0 - 2)) * 9 / 10; };
    // The states build up: the mouse moved over the button in pass 1 is still there for the press
    // in pass 2.
    for (u32 i = 0; i < 3; ++i) {
        if (i == 1) MoveTo(b);
        if (i == 2) Press(b);
        Frame();
        for (u32 j = 0; j < 3; ++j) EXPECT_EQ(seen(states[j].rgb), i == j) << states[i].state << ": " << std::hex << states[j].rgb;
    }
    Release(b);
    Frame();
    EXPECT_TRUE(seen(0x808080)) << "released, still hovered";
    // The mouse is still over the button, so this also shows that the checked colour wins over the
    // hover colour.
    CtlBtnSetChecked(b, 1);
    Frame();
    EXPECT_TRUE(seen(0x8080FF)) << "checked";
    EXPECT_EQ(At(x0, y0), 0u) << "inset by a pixel";
    EXPECT_EQ(At(x1 - 1, y1 - 1), 0u) << "inset by a pixel";
}

}  // namespace
}  // namespace kvtest
