// The overhead attachments over the running world view: avoidance stacks
// plates that would overlap, the edges clamp only sideways, the projection
// hides what is off screen, and floating texts rise, fade, end themselves
// and step aside from each other.

#include "../GameUi.h"

#include "ui/overhead/AtBase.h"
#include "ui/overhead/AtParty.h"
#include "ui/store/AtPartyStart.h"
#include "ui/world/GmView.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40;
FrSizeF s_plateSize{40, 20};

// A plain avoiding attachment of a fixed size, made as the plates are.
class CPlate : public CAtAvoid {
public:
    void OnAttach(uintptr_t w) override { agent = u32(*reinterpret_cast<const uintptr_t*>(w)); }
    void OnMeasure(uintptr_t w) override { FrameAnswerMeasure(w, s_plateSize); }
};

u32 PlateProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPlate>::Proc(info, w, l);
}

class AtBaseTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(0, 0, kOwn);
        ASSERT_NE(View(), 0u);
        Run(32);
    }
    u32 Plate(u32 id, u32 agent = kOwn) {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(View(), 0, kAtBasePlate + id, PlateProc, agent, nullptr);
            FrameSetLayer(f, kAtLayer);
        });
        return f;
    }
    CAtBase* At(u32 frame) {
        CAtBase* a = AtFromFrame(frame);
        return a ? a : UiCtlInstanceOf<CPlate>(frame, PlateProc);
    }
};

TEST_F(AtBaseTest, TwoPlatesOnOneSpotStackTouching) {
    const u32 a = Plate(1), b = Plate(2);
    Do([] { AtAvoidUpdate(); });
    ASSERT_NE(At(a), nullptr);
    ASSERT_EQ(At(a)->flags & AT_HIDDEN, 0u) << "the own agent is on screen";
    const float aBottom = At(a)->rect[1], aTop = At(a)->rect[3];
    EXPECT_FLOAT_EQ(aTop - aBottom, 23) << "the measure plus 3";
    EXPECT_FLOAT_EQ(At(b)->rect[1], aTop) << "raised by exactly the first one's height";
    EXPECT_FLOAT_EQ(At(b)->rect[0], At(a)->rect[0]) << "nothing moves sideways";
    // The next frame lays them out the same way; a destroyed plate leaves the lists.
    Do([&] {
        FrameDestroy(a);
        AtAvoidUpdate();
    });
    EXPECT_EQ(AtAvoidCount(), 1u);
    EXPECT_FLOAT_EQ(At(b)->rect[1], aBottom) << "alone, it comes back down";
}

// The store's names for the attachments' step, stop and start are the
// world view's own: the step stacks, the stop ends every plate and frees the
// icon list, and a start after it makes the world view's own stop sound.
TEST_F(AtBaseTest, TheStoresStepStopAndStartAreTheWorldViews) {
    const u32 a = Plate(1), b = Plate(2);
    const HFrameImageList icons = AtPartyIcons();
    EXPECT_NE(icons, nullptr) << "the world view's start loaded the party icons";
    Do([] { AtPartyStep(7); });
    EXPECT_FLOAT_EQ(At(b)->rect[1], At(a)->rect[3]);
    Do([] { AtPartyShutdown(); });
    EXPECT_FALSE(FrameIdIsLive(a));
    EXPECT_FALSE(FrameIdIsLive(b));
    EXPECT_EQ(AtAvoidCount(), 0u);
    EXPECT_EQ(AtPartyIcons(), nullptr);
    Do([] { AtPartyStartup(); });
    EXPECT_NE(AtPartyIcons(), nullptr);
}

TEST_F(AtBaseTest, EdgesClampSidewaysOnly) {
    const u32 p = Plate(1);
    float w = 0, h = 0;
    Do([&] {
        GmViewGetSize(&w, &h);
        CAtBase* a = At(p);
        a->anchor = {w - 5, h + 40};
        a->Place(40, 20);
    });
    EXPECT_FLOAT_EQ(At(p)->rect[2], w - 1);
    EXPECT_FLOAT_EQ(At(p)->rect[1], h + 30) << "no vertical clamp";
    // Crossing the left edge needs a view wider than the plate; headless the
    // view has the size of its window.
    if (w < 100) return;
    Do([&] {
        At(p)->anchor = {3, -50};
        At(p)->Place(40, 20);
    });
    EXPECT_FLOAT_EQ(At(p)->rect[0], 1);
    EXPECT_FLOAT_EQ(At(p)->rect[1], -60);
}

TEST_F(AtBaseTest, AgentWithoutAViewHides) {
    const u32 p = Plate(1, 999);
    Do([] { AtAvoidUpdate(); });
    EXPECT_NE(At(p)->flags & AT_HIDDEN, 0u);
    EXPECT_FALSE(FrameIsVisible(p));
}

TEST_F(AtBaseTest, FloatingTextsRiseFadeAndEnd) {
    struct Case {
        u32 fast;
        u32 liveMs;
    };
    for (const Case& c : {Case{1, 1250}, Case{0, 2000}}) {
        const AtFloatDesc d{kOwn, 0, nullptr, 0xFFFFFFFF, 0, c.fast};
        u32 f = 0;
        Do([&] { f = FrameCreate(View(), 0, kAtBaseFloat + kOwn, AtFloatProc, uintptr_t(&d), nullptr); });
        ASSERT_NE(f, 0u);
        Run(c.liveMs - 100);
        EXPECT_TRUE(FrameIdIsLive(f)) << c.fast;
        Run(200);
        EXPECT_EQ(FrameGetChild(View(), kAtBaseFloat + kOwn), 0u) << c.fast;
    }
}

TEST_F(AtBaseTest, ThreeTextsOnOneSpotGoLeftThenRight) {
    const AtFloatDesc d{kOwn, 0, nullptr, 0xFFFFFFFF, 0, 1};
    u32 f[3] = {};
    Do([&] {
        for (u32 i = 0; i < 3; ++i) f[i] = FrameCreate(View(), 0, kAtBaseFloat + 100 + i, AtFloatProc, uintptr_t(&d), nullptr);
    });
    // Each measures 3 wide (no text child here): the second steps left by
    // its width and 4 more, the third right by the same.
    EXPECT_FLOAT_EQ(At(f[0])->offset.x, 0);
    EXPECT_FLOAT_EQ(At(f[1])->offset.x, -7);
    EXPECT_FLOAT_EQ(At(f[2])->offset.x, 7);
}

}  // namespace
}  // namespace kvtest
