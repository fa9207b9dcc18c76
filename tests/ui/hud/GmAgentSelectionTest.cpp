// The target frame: what it shows for the hovered and selected agents, the
// panel's tint by map and side, the clear button and the frame's measure.

#include "../GameUi.h"

#include "avatars/AvChar.h"
#include "avatars/AvManager.h"
#include "avatars/AvSelect.h"
#include "const/ConstMission.h"
#include "engine/agent/AgAgent.h"
#include "engine/agent/AgStore.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrFrame.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "ui/hud/GmAgentSelection.h"

namespace kvtest {
namespace {

using loopsrv::Num;

constexpr u32 kOwn = 40, kOther = 41, kOtherPlayer = 6;
constexpr u32 kMap = 12;
constexpr u32 kSidesFlag = 0x20000;
// "cnon" and a code of a side, little-endian.
constexpr u32 kNeutral = 0x6E6F6E63, kSide = 0x64697331;

class GmAgentSelectionTest : public GameUi {
protected:
    // The row set for kMap is held outside the fixture, so it has to be taken back here, or the
    // flags would carry over into the next test that enters this map.
    void TearDown() override {
        ConstMissionSetForTest(kMap, nullptr);
        GameUi::TearDown();
    }
    // The earlier override is dropped before the row is copied, so the copy starts from the map's
    // own words and differs from them in word 4 alone, however often a test calls this.
    void MapFlags(u32 flags) {
        u32 row[kConstMissionWords];
        ConstMissionSetForTest(kMap, nullptr);
        for (u32 i = 0; i < kConstMissionWords; ++i) row[i] = ConstMissionGet(kMap)[i];
        row[4] = flags;
        ConstMissionSetForTest(kMap, row);
    }
    // The map row comes first so that the world is entered with the flags in place. The other
    // character has to be valid before a test can hover it.
    void Enter(u32 instance, u32 mapFlags) {
        MapFlags(mapFlags);
        EnterWorld(kMap, instance, kOwn);
        ASSERT_NE(View(), 0u);
        OtherArrives(kOtherPlayer, kOther, u"Bo", 300, 200);
        ASSERT_NE(AvIsAgentValid(kOther), 0);
        target = Find(u"Target");
        ASSERT_NE(target, 0u);
    }
    // Writes the two inputs of the tint straight into the character view and the agent record,
    // with no notification. A test therefore hovers away and back before it reads the panel.
    void Side(u32 allegiance, u32 code) {
        Do([&] {
            if (CCharView* v = AvCharView(kOther)) v->allegiance = u8(allegiance);
            if (AgAgent* a = AgStoreFind(1, kOther)) a->group = code;  // as message 49 sets it
        });
    }
    void Hover(u32 agent) {
        Do([&] {
            if (!AvViewsShown()) AvShowAll();
            AvSetHover(agent);
        });
        Run(16);
    }
    struct Shown {
        bool status, panel, clear;
    };
    Shown Parts() {
        Shown s{};
        Do([&] {
            s.status = FrameIsVisible(FrameGetChild(target, kGmSelectionStatus));
            s.panel = FrameIsVisible(FrameGetChild(target, kGmSelectionPanel));
            s.clear = FrameIsVisible(FrameGetChild(target, kGmSelectionClear));
        });
        return s;
    }
    // The fill the panel was last given.
    u32 PanelFill() {
        u32 fill = 0;
        Do([&] {
            const FrFrame* f = FrApiFrame(FrameGetChild(target, kGmSelectionPanel));
            // The fill is read back as the data of the last entry on the panel's stack, so the
            // stack must hold at least one entry.
            fill = u32(f->stack.entries[f->stack.entries.Count() - 1].data);
        });
        return fill;
    }
    u32 target = 0;
};

TEST_F(GmAgentSelectionTest, ShowsItsPartsOnlyWhileSomethingIsHovered) {
    Enter(1, 0);
    Do([] {
        if (!AvViewsShown()) AvShowAll();
        AvSetSelected(kOther);
    });
    Hover(0);
    Shown s = Parts();
    EXPECT_FALSE(s.status || s.panel || s.clear) << "a selection alone shows nothing";

    Hover(kOther);
    s = Parts();
    EXPECT_TRUE(s.status && s.panel && s.clear);

    // The clear button's click clears the hover; the change that follows hides the parts.
    Do([&] { CtlBtnClick(FrameGetChild(target, kGmSelectionClear)); });
    Run(16);
    // Starts at 1 so that the 0 expected below can come only from AvGetHover.
    u32 hover = 1;
    Do([&] { hover = AvGetHover(); });
    EXPECT_EQ(hover, 0u);
    s = Parts();
    EXPECT_FALSE(s.status || s.panel || s.clear);
}

TEST_F(GmAgentSelectionTest, ThePanelIsTintedByMapAndSide) {
    struct Case {
        u32 instance, mapFlags, allegiance, code;
        bool tinted;
    };
    const Case cases[] = {
        {1, kSidesFlag, 3, kSide, true},   // a foe where sides matter
        {1, kSidesFlag, 1, kSide, false},  // an ally there
        {1, kSidesFlag, 6, 0, false},
        {1, 0, 1, kSide, true},            // every character without the flag
        {1, 0, 3, kNeutral, false},        // neutral group codes never
        {0, 0, 3, kSide, false},           // an outpost never
    };
    // Cases of one instance type share a world. The second pass drops the hover, enters again, and
    // has to bring in the other character and look up the target frame anew.
    for (u32 instance : {1u, 0u}) {
        if (instance == 1) Enter(1, 0);
        else {
            Hover(0);
            EnterWorld(kMap, 0, kOwn);
            OtherArrives(kOtherPlayer, kOther, u"Bo", 300, 200);
            target = Find(u"Target");
            ASSERT_NE(target, 0u);
        }
        for (const Case& c : cases) {
            if (c.instance != instance) continue;
            SCOPED_TRACE(testing::Message() << c.instance << " " << c.mapFlags << " " << c.allegiance << " " << c.code);
            // The flags change while the world is running, so the expected fills hold only if the
            // row is read at the hover and not kept from entry.
            MapFlags(c.mapFlags);
            Side(c.allegiance, c.code);
            Hover(0);
            Hover(kOther);
        u32 colour = 0;
        Do([&] { colour = AvGetCharColor(kOther, 0); });
            // A tinted panel takes the low 24 bits of the character's colour under a top byte of
            // 0x80: 0xFF112233 would give 0x80112233. An untinted one has a fill of 0.
            const u32 want = c.tinted ? (colour & 0xFFFFFF) | 0x80000000u : 0;
            EXPECT_EQ(PanelFill(), want);
        }
    }
}

TEST_F(GmAgentSelectionTest, MeasureKeepsAFifthOfTheWidth) {
    Enter(1, 0);
    // The height is a fifth of the offered width unless less is offered: 400 wide gives 80 out of
    // 300, but 50 when 50 is all there is, and a width of 0 gives 0.
    const FrSizeF sizes[][2] = {{{400, 300}, {400, 80}}, {{400, 50}, {400, 50}}, {{0, 10}, {0, 0}}};
    for (const auto& c : sizes) {
        FrSizeF got{};
        Do([&] {
            const FrMeasureMsg m{c[0].w, c[0].h, &got};
            FrMsgSend(FrApiFrame(target), FrMsgMeasure, uintptr_t(&m), 0);
        });
        EXPECT_FLOAT_EQ(got.w, c[1].w);
        EXPECT_FLOAT_EQ(got.h, c[1].h);
    }
}

}  // namespace
}  // namespace kvtest
