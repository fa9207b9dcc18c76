// Name plates over the running world view: their lines and measure, the
// background by layer, the distance fade and its preference, and a plate
// without a name that waits hidden for one.

#include "../GameUi.h"

#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "prefs/PrApi.h"
#include "ui/overhead/AtBase.h"
#include "ui/overhead/AtName.h"
#include "ui/world/GmCam.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40;

class AtNameTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
    }
    void Enter() {
        EnterWorld(0, 0, kOwn);
        ASSERT_NE(View(), 0u);
    }
    u32 Plate(const AtNameDesc& d, u32 id = 1) {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(View(), 0, kAtBasePlate + id, AtNameProc, uintptr_t(&d), nullptr);
            FrameSetLayer(f, kAtLayer);
        });
        return f;
    }
    static AtNameDesc Desc(const char16_t* name, const char16_t* description = nullptr, s32 layer = -3) {
        return {kOwn, 1, 0, name, layer, 0, 0, 0, description, 0, 0};
    }
};

// The description line shows only when it is given and not empty (the
// test archive has no string files, so the lines' heights are not read here).
TEST_F(AtNameTest, DescriptionLineOnlyWhenGiven) {
    Enter();
    struct Case {
        const char16_t* description;
        bool shown;
    };
    u32 id = 1;
    for (const Case& c : {Case{nullptr, false}, Case{u"", false}, Case{u"Guard", true}}) {
        const u32 p = Plate(Desc(u"Aria", c.description), id++);
        EXPECT_EQ(FrameIsVisible(FrameGetChild(p, 1)) != 0, c.shown) << id;
        EXPECT_NE(FrameGetChild(p, 0), 0u);
    }
    // An update takes the line away again.
    const AtNameDesc none = Desc(u"Aria");
    Notify(AtNameMsgSet, uintptr_t(&none));
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(Find({kUiGameWorld, kAtBasePlate + 3}), 1)));
}

TEST_F(AtNameTest, LayerChoosesTheBackground) {
    Enter();
    struct Case {
        s32 layer;
        bool dark;
    };
    u32 id = 1;
    for (const Case& c : {Case{-2, true}, Case{-3, false}, Case{0, true}}) {
        const u32 p = Plate(Desc(u"Aria", nullptr, c.layer), id++);
        EXPECT_EQ((AtFromFrame(p)->flags & AT_DARK) != 0, c.dark) << c.layer;
        EXPECT_NE(AtFromFrame(p)->flags & AT_BACKGROUND, 0u);
    }
}

TEST_F(AtNameTest, DistanceFade) {
    Enter();
    EXPECT_NEAR(AtNameDistanceAlpha(2000.0f * 2000.0f), 0.83125f, 1e-5f);
    EXPECT_FLOAT_EQ(AtNameDistanceAlpha(999.0f * 999.0f), 1.0f);
    EXPECT_FLOAT_EQ(AtNameDistanceAlpha(3000.0f * 3000.0f), 0.55f);
    const u32 p = Plate(Desc(u"Aria"));
    float alpha = 0, want = 0;
    Do([&] {
        Vec3 eye{}, target{}, pos{};
        float fov = 0;
        GmCamComputeView(&eye, &target, &fov);
        AvGetPosition(&pos, kOwn);
        const float dx = pos.x - eye.x, dy = pos.y - eye.y, dz = pos.z - eye.z;
        want = AtNameDistanceAlpha(dx * dx + dy * dy + dz * dz);
        alpha = FrameGetAlpha(p);
    });
    EXPECT_FLOAT_EQ(alpha, want);
}

// With preference 60 set the plates stay opaque and take no ticks. (The
// flag is set before the world: the world view reads this notification's
// word as a record, see the closing note.)
TEST_F(AtNameTest, PreferenceSixtyKeepsPlatesOpaque) {
    Do([] { PrSetFlag(60, 1); });
    Enter();
    const u32 p = Plate(Desc(u"Aria"));
    float alpha = 0;
    Run(100);
    Do([&] { alpha = FrameGetAlpha(p); });
    EXPECT_FLOAT_EQ(alpha, 1.0f);
}

TEST_F(AtNameTest, PlateWithoutANameWaitsHiddenForOne) {
    Enter();
    const u32 p = Plate(Desc(nullptr));
    Do([] { AtAvoidUpdate(); });
    EXPECT_FALSE(FrameIsVisible(p));
    const AtNameDesc named = Desc(u"Aria");
    Notify(AtNameMsgSet, uintptr_t(&named));
    Do([] { AtAvoidUpdate(); });
    EXPECT_TRUE(FrameIsVisible(p));
    // An update for another agent is not this plate's.
    AtNameDesc other = Desc(nullptr);
    other.agent = kOwn + 1;
    Notify(AtNameMsgSet, uintptr_t(&other));
    Do([] { AtAvoidUpdate(); });
    EXPECT_TRUE(FrameIsVisible(p));
}

}  // namespace
}  // namespace kvtest
