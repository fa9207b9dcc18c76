// The cinematic effects over the world view: the letterbox bars and their
// height, the skip button and its one request, the vote count, subtitles
// and their timer, captions, the colour fades, the letterbox key, and what
// an out-of-order script leaves.

#include "../GameUi.h"

#include "client/CiCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrContent.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "net/LogCapture.h"
#include "engine/controls/CtlText.h"
#include "ui/hud/GmCinematicEffects.h"
#include "ui/hud/GmLabel.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40;

class GmCinematicEffectsTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(12, 1, kOwn);
        ASSERT_NE(View(), 0u);
        Do([&] { cine = FrameGetChild(View(), kGmChildCinematic); });
        ASSERT_NE(cine, 0u);
        ASSERT_TRUE(FrameHasHandlerNow(cine));
    }
    bool FrameHasHandlerNow(u32 f) {
        bool has = false;
        Do([&] { has = FrameHasHandler(f, GmCinematicEffectsProc) != 0; });
        return has;
    }
    u32 Part(u32 id) {
        u32 c = 0;
        Do([&] { c = FrameGetChild(cine, id); });
        return c;
    }
    float Alpha(u32 frame) {
        float a = -1;
        Do([&] { a = FrameIsValid(frame) ? FrameGetAlpha(frame) : -1; });
        return a;
    }
    void Start(u32 value) {
        Notify(UI_MSG_CINEMATIC_PLAYING, uintptr_t(&value));
        Run(16);
    }
    void Subtitle(const char16_t* text, u32 ms) {
        const CiCliText t{text, ms};
        Notify(UI_MSG_CINEMATIC_TEXT, uintptr_t(&t));
    }
    u32 cine = 0;
};

class GmCinematicEffectsLayoutTest : public GmCinematicEffectsTest {
protected:
    GmCinematicEffectsLayoutTest() { layOut = true; }
};

// Together the bars leave a picture of 1.85 : 1 where the screen allows it,
// and each is at least an eighth of the height halved.
TEST_F(GmCinematicEffectsLayoutTest, TheBarsLeaveAPictureOfOnePointEightFive) {
    struct Case {
        float w, h, bar;
    };
    for (const Case& c : {Case{1024, 768, 107.24f}, Case{1280, 1024, 166.05f}, Case{2560, 1080, 67.5f},
                          Case{800, 1600, 400.0f}}) {
        EXPECT_NEAR(GmCinematicEffectsBarHeightFor(c.w, c.h), c.bar, 0.01f) << c.w << " x " << c.h;
    }
    Start(1);
    const u32 bottom = Part(kGmCineBarBottom), top = Part(kGmCineBarTop);
    ASSERT_NE(bottom, 0u);
    ASSERT_NE(top, 0u);
    Do([&] {
        const float bar = GmCinematicEffectsBarHeight();
        FrPointF bp{}, tp{}, sp{}, cp{};
        FrSizeF bs{}, ts{}, ss{}, cs{};
        FrameGetGeometry(bottom, &bp, &bs, nullptr, nullptr);
        FrameGetGeometry(top, &tp, &ts, nullptr, nullptr);
        FrameGetGeometry(FrameGetChild(cine, kGmCineSkip), &sp, &ss, nullptr, nullptr);
        FrameGetGeometry(cine, &cp, &cs, nullptr, nullptr);
        EXPECT_NEAR(bp.y, 0.0f, 0.5f);
        EXPECT_NEAR(bs.h, bar, 0.5f);
        EXPECT_NEAR(bs.w, cs.w, 0.5f);
        EXPECT_NEAR(tp.y + ts.h, cs.h, 0.5f);
        EXPECT_NEAR(ts.h, bar, 0.5f);
        // The skip button sits in the bottom-right corner.
        EXPECT_GT(ss.w, 0.0f);
        EXPECT_NEAR(sp.x + ss.w, cs.w, 0.5f);
        EXPECT_NEAR(sp.y, 0.0f, 0.5f);
    });
}

// While the map's entry flag 4 holds, ctrl+shift+66 takes the bars away and
// brings them back; without the flag, or without both modifiers, it does not.
// Keys reach only frames on a shown window, hence the laid-out fixture.
TEST_F(GmCinematicEffectsLayoutTest, TheLetterboxKeyTogglesTheBarsWhileEntryFlagFourHolds) {
    Start(1);
    ASSERT_NE(Part(kGmCineBarBottom), 0u);
    const u32 both = EVT_MOD_CTRL | EVT_MOD_SHIFT;
    auto press = [&](u32 modifiers) {
        KeyDown(kGmCineToggleKey, modifiers);
        Run(16);
        KeyUp(kGmCineToggleKey, modifiers);
        Run(16);
    };
    press(both);
    EXPECT_NE(Part(kGmCineBarBottom), 0u) << "no entry flag 4 yet";
    ASSERT_TRUE(Recv(373, {loopsrv::Num(2)}));
    Run(16);
    press(EVT_MOD_CTRL);
    EXPECT_NE(Part(kGmCineBarBottom), 0u) << "shift missing";
    press(both);
    EXPECT_EQ(Part(kGmCineBarBottom), 0u);
    EXPECT_EQ(Part(kGmCineBarTop), 0u);
    press(both);
    EXPECT_NE(Part(kGmCineBarBottom), 0u) << "pressed again";
    EXPECT_NE(Part(kGmCineBarTop), 0u);
}

// The skip button sends 105 once while the script runs and then stays
// disabled; the server's lock disables it too.
TEST_F(GmCinematicEffectsTest, SkipSendsOneRequestAndDisablesTheButton) {
    Do([] { CiCliStart(0); });
    Start(1);
    const u32 skip = Part(kGmCineSkip);
    ASSERT_NE(skip, 0u);
    ForgetSent();
    Do([&] { CtlBtnClick(skip); });
    Run(16);
    ExpectSent(105);
    bool enabled = true;
    Do([&] { enabled = FrameIsEnabled(skip) != 0; });
    EXPECT_FALSE(enabled);
    Do([&] { CtlBtnClick(skip); });
    Run(16);
    EXPECT_FALSE(WasSent(105)) << "a disabled button asks nothing more";

    Notify(UI_MSG_CINEMATIC_ENDED);
    Start(1);
    Notify(UI_MSG_CINEMATIC_STARTED);
    Do([&] { enabled = FrameIsEnabled(FrameGetChild(cine, kGmCineSkip)) != 0; });
    EXPECT_FALSE(enabled) << "locked by the server";
}

// A second subtitle replaces the first and restarts the timer; the timer
// removes it.
TEST_F(GmCinematicEffectsTest, ASecondSubtitleReplacesTheFirstAndRestartsItsTimer) {
    Start(1);
    const std::u16string a = TextChars(TextGet(818)), b = TextChars(TextGet(819));
    const char16_t* kA = a.c_str();
    const char16_t* kB = b.c_str();
    Subtitle(kA, 2000);
    Run(16);
    const u32 first = Part(kGmCineSubtitle);
    ASSERT_NE(first, 0u);
    Run(1500);
    Subtitle(kB, 2000);
    Run(16);
    const u32 second = Part(kGmCineSubtitle);
    ASSERT_NE(second, 0u);
    bool firstLive = true;
    Do([&] { firstLive = FrameIdIsLive(first) != 0; });
    EXPECT_FALSE(firstLive);
    Run(1500);  // 3 s after the first: the second still shows
    EXPECT_EQ(Part(kGmCineSubtitle), second);
    Run(600);
    EXPECT_EQ(Part(kGmCineSubtitle), 0u);
}

// A start with value 0 makes the screen black at once and captions it; a
// caption command shows as child 4 with its seconds; the end removes the
// skip, the votes, the bars and the subtitle, fades the overlay out and, for
// a black start, the caption.
TEST_F(GmCinematicEffectsTest, ABlackStartCaptionsTheScreenAndTheEndClearsIt) {
    Start(0);
    const u32 overlay = Part(kGmCineOverlay);
    ASSERT_NE(overlay, 0u);
    EXPECT_EQ(Alpha(overlay), 1.0f);
    const u32 caption = Part(kGmCineCaption);
    ASSERT_NE(caption, 0u);
    Do([&] {
        TArray<char16_t> t;
        CtlTextGetSourceText(FrameGetChild(caption, kGmLabelTitle), &t);
        t.Add(0);
        EXPECT_TRUE(CodedHoldsText(reinterpret_cast<const u16*>(t.Ptr()), 47340));
        CtlTextGetSourceText(FrameGetChild(caption, kGmLabelSubtitle), &t);
        t.Add(0);
        EXPECT_TRUE(CodedHoldsText(reinterpret_cast<const u16*>(t.Ptr()), 47341));
    });
    Subtitle(TextChars(TextGet(818)), 10000);
    const u32 votes[2] = {2, 5};
    Notify(UI_MSG_CINEMATIC_EVENT, uintptr_t(votes));
    bool shown = false;
    Do([&] { shown = FrameIsVisible(FrameGetChild(cine, kGmCineVotes)) != 0; });
    EXPECT_TRUE(shown);
    const u32 none[2] = {0, 5};
    Notify(UI_MSG_CINEMATIC_EVENT, uintptr_t(none));
    Do([&] { shown = FrameIsVisible(FrameGetChild(cine, kGmCineVotes)) != 0; });
    EXPECT_FALSE(shown) << "no votes, no count";

    Notify(UI_MSG_CINEMATIC_ENDED);
    for (u32 id : {kGmCineSkip, kGmCineVotes, kGmCineBarBottom, kGmCineBarTop, kGmCineSubtitle, kGmCineCaption})
        EXPECT_EQ(Part(id), 0u) << id;
    Run(250);
    EXPECT_LT(Alpha(overlay), 1.0f);
    EXPECT_GT(Alpha(overlay), 0.0f);
    Run(400);
    EXPECT_EQ(Part(kGmCineOverlay), 0u);

    // A caption command of a cinematic that started with a picture stays past the end.
    Start(1);
    const CiCliCommandValues c{TextChars(TextGet(818)), TextChars(TextGet(819)), 3000};
    Notify(UI_MSG_CINEMATIC_COMMAND, uintptr_t(&c));
    EXPECT_NE(Part(kGmCineCaption), 0u);
    Notify(UI_MSG_CINEMATIC_ENDED);
    EXPECT_NE(Part(kGmCineCaption), 0u);
    Run(3200);
    EXPECT_LT(Alpha(Part(kGmCineCaption)), 1.0f) << "its three seconds are up";
}

// A colour fade of 0 s covers at once, a longer one rises over its seconds;
// the fade-in command fades the cover out and removes it.
TEST_F(GmCinematicEffectsTest, ColourFadesCoverAndUncoverTheScreen) {
    const CiCliFade now{0, 0xFFFFFFFFu, 7};
    Notify(UI_MSG_CINEMATIC_FADE_OUT, uintptr_t(&now));
    const u32 overlay = Part(kGmCineOverlay);
    ASSERT_NE(overlay, 0u);
    EXPECT_EQ(Alpha(overlay), 1.0f);
    const float in = 1.0f;
    Notify(UI_MSG_CINEMATIC_FADE_IN, uintptr_t(&in));
    Run(500);
    EXPECT_GT(Alpha(overlay), 0.0f);
    EXPECT_LT(Alpha(overlay), 1.0f);
    Run(700);
    EXPECT_EQ(Part(kGmCineOverlay), 0u);

    const CiCliFade slow{2, 0xFF000000u, 7};
    Notify(UI_MSG_CINEMATIC_FADE_OUT, uintptr_t(&slow));
    const u32 again = Part(kGmCineOverlay);
    ASSERT_NE(again, 0u);
    Run(1000);
    EXPECT_GT(Alpha(again), 0.2f);
    EXPECT_LT(Alpha(again), 0.8f);
    Run(1200);
    EXPECT_EQ(Alpha(again), 1.0f);
}

// The script's order is the server's: a second start refreshes the skip and
// the votes, an end without a start clears what exists, a vote count without
// its text is ignored; each leaves one log line.
TEST_F(GmCinematicEffectsTest, AnOutOfOrderScriptIsLoggedAndHandled) {
    LogCapture log;
    const u32 votes[2] = {1, 2};
    Notify(UI_MSG_CINEMATIC_EVENT, uintptr_t(votes));
    EXPECT_EQ(Part(kGmCineVotes), 0u);
    Notify(UI_MSG_CINEMATIC_ENDED);
    Start(1);
    const u32 skip = Part(kGmCineSkip);
    Start(1);
    EXPECT_NE(Part(kGmCineSkip), 0u);
    EXPECT_NE(Part(kGmCineSkip), skip);
    Notify(UI_MSG_CINEMATIC_ENDED);
    EXPECT_EQ(Part(kGmCineSkip), 0u);
    EXPECT_EQ(log.Count("GmCinematicEffects"), 3u);
}

}  // namespace
}  // namespace kvtest
