// The native windows drawn headless and driven by injected keys and mouse:
// default buttons, pressing and releasing, hover focus, the percent bar, the
// error window and both alert boxes.
#include "net/dn/DnDlg.h"

#include "host/win/HostDisplay.h"
#include "net/dn/Alert.h"
#include "net/dn/DnSplash.h"
#include "platform/system/OsUrl.h"

#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace host;

// Keeps the command ids in the order they come, so a test checks in one comparison which controls
// fired, how often and in what order.
class Probe final : public DnDlg {
public:
    Probe() : DnDlg("probe", 200, 120, true) {}
    void OnCommand(u32 id) override { commands.push_back(id); }
    std::vector<u32> commands;
};

constexpr DnColour kFace{200, 208, 212, 255};
constexpr DnColour kBlack{0, 0, 0, 255};

class DnDlgTest : public ::testing::Test {
protected:
    // Both settings outlive the dialog that used them. The test without a display relies on
    // keep-open being off again.
    void TearDown() override {
        DnDlgSetKeepOpen(false);
        DnDlgSetModalHooksForTest(nullptr);
    }
    // Pumps until a pass returns false or no message waits, then once more, so injected input has
    // been handled before the caller checks the result.
    static void Pump() {
        while (OsWindowPump(0) && MsgWaiting()) {
        }
        OsWindowPump(0);
    }
    static bool MsgWaiting() {
        Msg m;
        return MsgPeek(m, false);
    }
    // The press and the release are both queued before pumping, so the window sees a complete
    // keystroke.
    static void Key(WinId w, u32 vk) {
        InjectVk(w, vk, true);
        InjectVk(w, vk, false);
        Pump();
    }
};

TEST_F(DnDlgTest, EnterPressesTheOutlinedDefaultButtonAndSpaceTheFocusedOne) {
    Probe d;
    d.AddControls({DnCtlButton(1, {10, 10, 90, 40}, "one", kFace, kBlack, kDnCtlDefault | kDnCtlOutlined),
                   DnCtlButton(2, {100, 10, 180, 40}, "two", kFace, kBlack)});
    const WinId w = OsWindowGetHandle(&d);
    Key(w, KeyReturn);
    EXPECT_EQ(d.commands, (std::vector<u32>{1}));
    // Tab moves the focus to the first tab stop; Space presses the focused button.
    Key(w, KeyTab);
    // The first Tab lands on button 1 and this one on button 2. The outline moves along with the
    // focus, which is why Enter no longer goes to button 1.
    Key(w, KeyTab);
    EXPECT_TRUE(d.FindId(2)->flags & kDnCtlFocused);
    EXPECT_TRUE(d.FindId(2)->flags & kDnCtlOutlined);
    EXPECT_FALSE(d.FindId(1)->flags & kDnCtlOutlined);
    Key(w, KeySpace);
    Key(w, KeyReturn);  // the focused button again
    EXPECT_EQ(d.commands, (std::vector<u32>{1, 2, 2}));
}

TEST_F(DnDlgTest, APressOnOneButtonReleasedOnAnotherActivatesNothing) {
    Probe d;
    d.AddControls({DnCtlButton(1, {10, 10, 90, 40}, "one", kFace, kBlack),
                   DnCtlButton(2, {100, 10, 180, 40}, "two", kFace, kBlack)});
    const WinId w = OsWindowGetHandle(&d);
    // x 20 lies in button 1 (10 to 90) and x 120 in button 2 (100 to 180), so the press and the
    // release hit different controls.
    InjectMouseButton(w, 0, true, 20, 20);
    InjectMouseButton(w, 0, false, 120, 20);
    Pump();
    EXPECT_TRUE(d.commands.empty());
    // The release outside must still clear the pressed state, or the button would stay drawn as
    // held down.
    EXPECT_FALSE(d.FindId(1)->flags & kDnCtlPressed);
    InjectMouseButton(w, 0, true, 120, 20);
    // One pixel away but inside the same button: only the control has to match, not the point.
    InjectMouseButton(w, 0, false, 121, 21);
    Pump();
    EXPECT_EQ(d.commands, (std::vector<u32>{2}));
}

TEST_F(DnDlgTest, TheHoveredOptionTakesTheFocusWhenTheTimerFires) {
    Probe d;
    d.AddControls({DnCtlOption(1, {10, 10, 190, 40}, "a", kBlack, kFace, 0),
                   DnCtlOption(2, {10, 50, 190, 80}, "b", kBlack, kFace, 0)});
    const WinId w = OsWindowGetHandle(&d);
    InjectMouseMove(w, 20, 20);
    // Queued together with the first move, this one takes the pointer from option 1 to option 2,
    // so the hot flag has to be cleared on one and set on the other.
    InjectMouseMove(w, 20, 60);
    Pump();
    EXPECT_FALSE(d.FindId(1)->flags & kDnCtlHot);
    EXPECT_TRUE(d.FindId(2)->flags & kDnCtlHot);
    // Injecting the timer message spares the test the real hover delay.
    InjectMessage(w, MsgTimer, 1, 0);
    Pump();
    EXPECT_TRUE(d.FindId(2)->flags & kDnCtlFocused);
    EXPECT_FALSE(d.FindId(1)->flags & kDnCtlFocused);
}

// Reads a pixel of the window as last presented.
std::array<u8, 3> Pixel(WinId w, s32 x, s32 y) {
    std::vector<u8> bgr;
    s32 width = 0, height = 0;
    EXPECT_TRUE(WinReadPixels(w, bgr, width, height));
    // A failed read leaves both sizes at 0 and ends here too, before the empty buffer is indexed.
    // x and y must not be negative.
    if (x >= width || y >= height) return {0, 0, 0};
    // Rows are packed, three bytes to a pixel: in a window 200 wide, x 5 of row 2 starts at byte
    // (2 x 200 + 5) x 3 = 1215.
    const u8* p = &bgr[(size_t(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
}

TEST_F(DnDlgTest, APercentBarAbove100DrawsFullAndAPatternRepeatsItsColours) {
    Probe d;
    const DnColour pattern[4] = {{115, 115, 115, 255}, {115, 115, 115, 255}, {125, 125, 125, 255},
                                 {125, 125, 125, 255}};
    // The pattern is added first and covers the whole window, so the bar is drawn on top of it.
    d.AddControls({DnCtlPattern({0, 0, 200, 120}, pattern, 4),
                   DnCtlPercentBar(2, {10, 60, 190, 90}, {0, 200, 0, 255}, {255, 255, 255, 255})});
    d.SetControlValue(2, 150);
    d.Redraw();
    const WinId w = OsWindowGetHandle(&d);
    for (s32 x = 0; x < 8; ++x) EXPECT_EQ(Pixel(w, x, 5)[0], x % 4 < 2 ? 115 : 125) << x;
    // The fill reaches the inner right edge: x1 - 2 exclusive.
    EXPECT_EQ(Pixel(w, 187, 63), (std::array<u8, 3>{0, 200, 0}));
    EXPECT_EQ(Pixel(w, 12, 86), (std::array<u8, 3>{0, 200, 0}));
    d.SetControlValue(2, 50);
    d.Redraw();
    // ((180 - 4) x 50 + 50) / 100 = 88 pixels from x 12.
    EXPECT_EQ(Pixel(w, 99, 63), (std::array<u8, 3>{0, 200, 0}));
    // The 88 pixels end at x 99. Beyond them the pattern shows through: 101 % 4 is 1, a column of
    // 115.
    EXPECT_EQ(Pixel(w, 101, 63)[1], 115);
}

TEST_F(DnDlgTest, PanelsBlendWithTheirAlpha) {
    Probe d;
    // The opaque black panel gives a known backdrop for the translucent one that covers the left
    // half.
    d.AddControls({DnCtlPanel({0, 0, 200, 120}, {0, 0, 0, 255}), DnCtlPanel({0, 0, 100, 120}, {255, 100, 10, 192})});
    d.Redraw();
    // (0 x 63 + 255 x 192 + 128) / 255 = 192; (100 x 192 + 128) / 255 = 75; (10 x 192 + 128) / 255 = 8.
    EXPECT_EQ(Pixel(OsWindowGetHandle(&d), 10, 10), (std::array<u8, 3>{192, 75, 8}));
}

// Modal windows, kept open without a display and answered from the hook.
std::function<void(OsWindow*)> g_answer;
// The hook stays this one function, while each test puts its own lambda, with its captured locals,
// into g_answer.
void Answer(OsWindow* w) {
    if (g_answer) g_answer(w);
}

TEST_F(DnDlgTest, ModalWindowsAnswerInjectedInput) {
    // Without this the modal windows would end at once and the hook would not be called.
    DnDlgSetKeepOpen(true);
    DnDlgSetModalHooksForTest(Answer);
    struct Case {
        const char* name;
        std::function<void(WinId)> act;
        u32 answer;
    };
    const Case cases[] = {
        {"Enter answers yes", [](WinId w) { InjectVk(w, KeyReturn, true), InjectVk(w, KeyReturn, false); }, 1},
        {"No", [](WinId w) { InjectMouseButton(w, 0, true, 340, 178), InjectMouseButton(w, 0, false, 340, 178); }, 0},
        {"closed", [](WinId w) { InjectClose(w); }, 0},
    };
    for (const Case& c : cases) {
        int passes = 0;
        g_answer = [&](OsWindow* w) {
            // The input is sent on the first call only; later calls just count until the window
            // ends.
            if (passes++ == 0) c.act(OsWindowGetHandle(w));
            if (passes > 100) InjectClose(OsWindowGetHandle(w));  // never hang a test
        };
        EXPECT_EQ(AlertAsk("question", "detail", 1), c.answer) << c.name;
        // A forced close also answers 0, the same as No, so only this count tells a click that
        // worked from one that missed.
        EXPECT_LT(passes, 100) << c.name;
    }
    int passes = 0;
    g_answer = [&](OsWindow* w) {
        if (passes++ == 0) InjectVk(OsWindowGetHandle(w), KeyReturn, true), InjectVk(OsWindowGetHandle(w), KeyReturn, false);
        if (passes > 100) InjectClose(OsWindowGetHandle(w));
    };
    AlertShow("message", 1);
    EXPECT_LT(passes, 100);
    // The lambda for the message box serves the error window too; it sends Enter only when the
    // count is 0.
    passes = 0;
    DnErrorShow("an error");
    EXPECT_LT(passes, 100);
    // The lambda refers to locals of this test and must not outlive them.
    g_answer = nullptr;
}

std::vector<std::string> g_started;  // program and address of each browser start
// Takes the place of the real browser start, so the test can compare the program and address
// without launching anything.
int RecordStart(const char* program, const char* address) {
    g_started.push_back(std::string(program) + " " + address);
    return 0;
}

TEST_F(DnDlgTest, TheAlertsLinkOpensItsHelpPageAndLeavesTheBoxOpen) {
    DnDlgSetKeepOpen(true);
    DnDlgSetModalHooksForTest(Answer);
    OsUrlSetStart(RecordStart);
    struct Case {
        const char* name;
        s32 linkY;
        std::function<void()> show;
    } cases[] = {
        {"message", 136, [] { AlertShow("message", 7); }},
        {"question", 112, [] { EXPECT_EQ(AlertAsk("question", "detail", 7), 0u); }},
    };
    char page[256];
    // Built from the same id, 7, that both boxes are given, so the expected address is not spelled
    // out here.
    OsUrlBuild(7, sizeof page, page);
    ASSERT_EQ(std::string(page).rfind("http", 0), 0u) << page;
    for (const Case& c : cases) {
        // An entry left from the previous case would close this box on its first pass and spoil
        // the comparison.
        g_started.clear();
        int passes = 0;
        g_answer = [&](OsWindow* w) {
            const WinId h = OsWindowGetHandle(w);
            if (passes == 0) InjectMouseButton(h, 0, true, 300, c.linkY), InjectMouseButton(h, 0, false, 300, c.linkY);
            // Opened, and the box is still up: closed by hand.
            if (!g_started.empty() || passes > 100) InjectClose(h);
            ++passes;
        };
        c.show();
        EXPECT_LT(passes, 100) << c.name;
        // Comparing the whole list also proves that one click starts the browser exactly once.
        EXPECT_EQ(g_started, std::vector<std::string>{std::string("xdg-open ") + page}) << c.name;
    }
    OsUrlSetStart(nullptr);
    g_answer = nullptr;
}

TEST_F(DnDlgTest, TheInstallLocationWindowAnswersItsOptionsOrClosed) {
    DnDlgSetKeepOpen(true);
    DnDlgSetModalHooksForTest(Answer);
    struct Case {
        const char* name;
        // When set, the run option is gone and the others move up: a click at y 140 gives 1
        // instead of 0. The answers keep their numbers.
        u32 noRun;
        s32 y;  // the option clicked; 0: the window is closed
        u32 choice;
    } cases[] = {
        {"run", 0, 140, 0}, {"reinstall", 0, 172, 1}, {"uninstall", 0, 204, 2},
        {"reinstall without run", 1, 140, 1}, {"closed", 0, 0, 3},
    };
    for (const Case& c : cases) {
        int passes = 0;
        std::vector<std::string> shown;
        g_answer = [&](OsWindow* w) {
            const WinId h = OsWindowGetHandle(w);
            // The texts are read on the first pass, before the click or close is injected, while
            // the window still has its controls. The count goes up only afterwards, so both blocks
            // see pass 0.
            if (auto* d = dynamic_cast<DnDlg*>(w); d && passes == 0)
                for (DnCtl* ctl : d->controls) shown.push_back(ctl->Text());
            if (passes++ == 0) {
                if (c.y) InjectMouseButton(h, 0, true, 100, c.y), InjectMouseButton(h, 0, false, 100, c.y);
                else InjectClose(h);
            }
            if (passes > 100) InjectClose(h);
        };
        // The installation's path in the program's own form, shown as this system spells it.
        EXPECT_EQ(DnChooseInstallAction(u"\\opt\\korvane\\korvane", c.noRun, 0), c.choice) << c.name;
        EXPECT_NE(std::find(shown.begin(), shown.end(), "/opt/korvane/korvane"), shown.end()) << c.name;
    }
    g_answer = nullptr;
}

TEST_F(DnDlgTest, WithoutADisplayModalWindowsEndAtOnce) {
    // The hook is set but keep-open is not: a count of 0 shows that no modal loop reached it, and
    // the answers match those of a closed window.
    DnDlgSetModalHooksForTest(Answer);
    int passes = 0;
    g_answer = [&](OsWindow*) { ++passes; };
    EXPECT_EQ(AlertAsk("question", "detail", 1), 0u);
    AlertShow("message", 1);
    DnErrorShow("an error");
    EXPECT_EQ(DnChooseInstallAction(u"/opt/korvane/korvane", 0, 0), 3u);
    EXPECT_EQ(passes, 0);
    g_answer = nullptr;
}

TEST(DnTextFormat, ATextTakesItsArgumentsAndEightBitTextForCapitalS) {
    char out[64];
    DnTextFormat(out, sizeof out, "Please insert disc %u.", 2u);
    EXPECT_STREQ(out, "Please insert disc 2.");
    // In the standard printf family a capital S means wide text; here it must accept a plain char
    // string.
    DnTextFormat(out, sizeof out, "file %S here", "/a/Kv.dat");
    EXPECT_STREQ(out, "file /a/Kv.dat here");
    // An empty format ignores the argument left over and still ends the buffer properly.
    DnTextFormat(out, sizeof out, "", 1u);
    EXPECT_STREQ(out, "");
}

}  // namespace
