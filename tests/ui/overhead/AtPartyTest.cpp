// Party markers and speech bubbles over the running world view: the
// marker's two forms, the bubble's life (text arrival, reading time, fade
// and end, a filter change that cleans again without a new timer) and the
// tail that keeps 4 from either side.

#include "../GameUi.h"

#include "engine/controls/CtlText.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "ui/game/controls/GmAgentNameLabel.h"
#include "ui/options/DlgOptGeneral.h"
#include "ui/overhead/AtBase.h"
#include "ui/overhead/AtMonolog.h"
#include "text/TextApi.h"
#include "ui/overhead/AtParty.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40;

class AtPartyTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(0, 0, kOwn);
        ASSERT_NE(View(), 0u);
    }
    template <class Desc>
    u32 Make(u32 base, FrProc proc, const Desc& d, u32 id = kOwn) {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(View(), 0, base + id, proc, uintptr_t(&d), nullptr);
            FrameSetLayer(f, kAtLayer);
        });
        return f;
    }
    // The bubble's text as its text child delivers it once decoded.
    void Deliver(u32 bubble, const char16_t* text) {
        Do([&] {
            const u32 child = FrameGetChild(bubble, 3);
            CtlTextSetLiteral(child, text);
            FrameNotifyParent(child, CTL_TEXT_NOTIFY_DECODED, 0, 0);
        });
    }
    bool Live(u32 frame) {
        bool live = false;
        Do([&] { live = FrameIdIsLive(frame) != 0; });
        return live;
    }
};

TEST_F(AtPartyTest, MarkerShowsTheLabelAloneAndThePartyIconWithACount) {
    const AtPartyDesc one{kPlayer, 1, 0xFFFFFFFF}, three{kPlayer, 3, 0xFF00FFFF};
    const u32 a = Make(kAtBaseMarker, AtPartyProc, one, 1), b = Make(kAtBaseMarker, AtPartyProc, three, 2);
    Do([&] {
        EXPECT_NE(FrameGetChild(a, 5), 0u);
        EXPECT_EQ(FrameGetChild(a, 4), 0u);
        EXPECT_EQ(FrameGetChild(a, 6), 0u);
        EXPECT_EQ(FrameGetChild(b, 5), 0u);
        ASSERT_NE(FrameGetChild(b, 4), 0u);
        ASSERT_NE(FrameGetChild(b, 6), 0u);
        TArray<char16_t> source;
        CtlTextGetSourceText(FrameGetChild(b, 4), &source);
        EXPECT_GT(source.Count(), 1u) << "text 4 with the count";
        // The icon's 17 beside the text and at least 16 high, then 4 around.
        const FrSizeF s = FrameMeasure(b, {200, 200});
        EXPECT_GE(s.w, 21.0f);
        EXPECT_GE(s.h, 20.0f);
        const CAtBase* m = AtFromFrame(b);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->flags & (AT_BACKGROUND | AT_INTERACTIVE | AT_ABOVE_HEAD | AT_HIDDEN),
                  AT_BACKGROUND | AT_INTERACTIVE | AT_ABOVE_HEAD | AT_HIDDEN);
        EXPECT_EQ(AtAvoidCount(), 2u);
    });
}

TEST_F(AtPartyTest, BubbleWaitsForItsTextThenReadsFadesAndEnds) {
    const char16_t* text = u"twenty characters!!!";  // 20: 20 * 0.075 + 1 = 2.5 s
    const AtMonologDesc d{kOwn, TextGet(1), 0, 0};
    const u32 b = Make(kAtBaseBubble, AtMonologProc, d);
    Do([&] { EXPECT_FALSE(FrameIsVisible(b)); });
    Run(3000);
    EXPECT_TRUE(Live(b)) << "no timer runs before the text arrives";
    Deliver(b, text);
    Do([&] { EXPECT_TRUE(FrameIsVisible(b)); });
    Run(2400);
    float alpha = 0;
    Do([&] { alpha = FrameGetAlpha(b); });
    EXPECT_FLOAT_EQ(alpha, 1.0f) << "still read at 2.4 s";
    // A filter change cleans again and does not restart the timer.
    const u32 level[1] = {0};
    Notify(UI_MSG_CHAT_FILTER_CHANGED, uintptr_t(level));
    Run(600);
    Do([&] { alpha = FrameGetAlpha(b); });
    EXPECT_LT(alpha, 1.0f) << "fading from 2.5 s";
    EXPECT_TRUE(Live(b));
    Run(1100);
    EXPECT_FALSE(Live(b)) << "gone after the one-second fade";
    Do([] { EXPECT_EQ(AtAvoidCount(), 0u); });
}

TEST_F(AtPartyTest, GivenDisplayTimeRunsFromCreation) {
    const AtMonologDesc d{kOwn, TextGet(1), 500, 1};
    const u32 b = Make(kAtBaseBubble, AtMonologProc, d);
    Do([&] { EXPECT_NE(AtFromFrame(b)->flags & AT_SHORTEN, 0u); });
    Run(1700);
    EXPECT_FALSE(Live(b));
}

TEST_F(AtPartyTest, BubbleTailKeepsFourFromEitherSide) {
    const float r[4] = {0, 0, 100, 40};
    struct Case {
        float anchorOffset;
        float left;
    };
    for (const Case& c : {Case{0, 4}, Case{-30, 4}, Case{50, 46}, Case{100, 88}, Case{500, 88}}) {
        const float f = AtMonologTailLeft(r, c.anchorOffset, 100);
        EXPECT_FLOAT_EQ(f, c.left) << c.anchorOffset;
        EXPECT_GE(f, r[0] + 4);
        EXPECT_LE(f + 8, r[2] - 4);
    }
    AtMonologMesh m;
    AtMonologBuildMesh(r, 46, &m);
    // Column 2 row 3 (vertex 11) is the tail's lower left; the bands 4, 4 and 10.
    EXPECT_FLOAT_EQ(m.x[11], 46);
    EXPECT_FLOAT_EQ(m.u[11], 0.4375f);
    EXPECT_FLOAT_EQ(m.y[2], 10);
    EXPECT_FLOAT_EQ(m.v[2], 0.84375f);
    EXPECT_FLOAT_EQ(m.x[20], 100);
    EXPECT_FLOAT_EQ(m.y[1], 36);
    const u16 first[6] = {0, 4, 5, 0, 5, 1};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(m.indices[i], first[i]);
    EXPECT_EQ(m.indices[89], 19);  // the last quad: (c 4, r 2) to (c 5, r 3)
}

}  // namespace
}  // namespace kvtest
