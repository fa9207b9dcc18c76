// The place panel of the world map: the layout by the place's kind, the
// guild hall nobody holds, a port-list place with and without destinations,
// and Travel with the remembered district.

#include "../../GameUi.h"

#include "client/ChCliQuest.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "frames/FrFrame.h"
#include "frames/FrForm.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "prefs/PrApi.h"
#include "ui/UiGame.h"
#include "ui/controls/UiCtlDistrict.h"
#include "ui/game/worldmap/GmMapInfo.h"

namespace kvtest {
namespace {

// Both the map the player stands in and the place the panel is opened for.
constexpr u32 kMap = 12;
constexpr u32 kPortList = 0x10000;

class GmMapInfoTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(kMap, 1, 7);
    }
    void TearDown() override {
        ConstMissionSetForTest(kMap, nullptr);
        for (u32 d : kDestinations) ConstMissionSetForTest(d, nullptr);
        // kConstMissionCount is one past the last row, so it names no map, and no chapter leads to
        // a test destination afterwards.
        for (u32 c = 0; c <= 5; ++c) ConstMissionSetChapterOutpostForTest(c, kConstMissionCount);
        ChCliSetUnlockedMapsForTest(nullptr);
        GameUi::TearDown();
    }
    // Chapters 2, 1 and 0 lead to kDestinations, all unlocked and reachable;
    // the first lies in the clicked place's own region.
    static constexpr u32 kRegion = 1;
    // Regions go by position: 20 lies in region 1 with the clicked place, 21 in region 2 and 22 in
    // region 4.
    static constexpr u32 kDestinations[3] = {20, 21, 22};
    static constexpr u32 kDestinationRegions[3] = {kRegion, 2, 4};
    void Destinations() {
        for (u32 i = 0; i < 3; ++i) {
            const u32 d = kDestinations[i];
            u32 row[kConstMissionWords];
            std::memcpy(row, ConstMissionGet(d), sizeof row);
            row[1] = kDestinationRegions[i];
            row[3] = 5;
            // Clearing the flags keeps bits of the built row, such as the hidden one, from
            // affecting whether the destination is offered.
            row[4] = 0;
            ConstMissionSetForTest(d, row);
            // The chapter runs against the index: 20 belongs to chapter 2, 21 to chapter 1 and 22
            // to chapter 0.
            ConstMissionSetChapterOutpostForTest(2 - i, d);
        }
        // Static because its address is handed over and has to stay valid after this method
        // returns, until TearDown passes null.
        static std::vector<u32> unlocked;
        unlocked.assign(1, 0);
        // One bit per map in a single word, here bits 20 to 22, or 0x700000. A destination of 32
        // or more would need a second word.
        for (u32 d : kDestinations) unlocked[0] |= 1u << d;
        ChCliSetUnlockedMapsForTest(&unlocked);
        Recv(387, {loopsrv::Num(0x6), loopsrv::Num(0), loopsrv::Num(0), loopsrv::Num(0)});
    }
    // The panel writes its current choice through the pointer while the message is being handled,
    // so the result can be read as soon as the send returns.
    GmMapInfoChoice Choice(u32 panel) {
        GmMapInfoChoice c{};
        Do([&] { FrameSendMessage(panel, GM_MAP_INFO_MSG_CHOICE, uintptr_t(&c), 0); });
        return c;
    }
    // A press of the left button on a destination's row.
    void Press(u32 panel, u32 destination, u32 doubleClick) {
        Do([&] {
            // Rows are keyed by the destination's map number and live in the list inside the view,
            // not directly under the panel.
            const u32 row = CtlFrameListGetItem(CtlViewGetContent(FrameGetChild(panel, kGmMapInfoPorts)), destination);
            // A failed assertion leaves only this lambda; the method still runs its two frames and
            // the test goes on.
            ASSERT_NE(row, 0u) << destination;
            const FrMouseMsg m{0, doubleClick, 1, 1, 1, 1, 0};
            FrMsgSend(FrApiFrame(row), FrMsgMouseDown, uintptr_t(&m), 0);
        });
        Run(2);
    }
    void Row(u32 type, u32 flags, u32 hallWord) {
        ConstMissionSetForTest(kMap, nullptr);
        u32 row[kConstMissionWords];
        std::memcpy(row, ConstMissionGet(kMap), sizeof row);
        row[3] = type;
        row[4] = flags;
        row[10] = hallWord;
        // The text id of the place's description, which the guild hall test looks up again to find
        // it inside the panel's text.
        row[30] = 100241;
        row[1] = kRegion;
        ConstMissionSetForTest(kMap, row);
    }
    // The panel under the world view, as the world map opens it; and a
    // listener for its notifications.
    u32 Open() {
        // The host's frame procedure is a plain function without captures, so it reaches the
        // fixture's counter through this static pointer, set anew at each opening.
        static u32* s_travels;
        s_travels = &travels;
        travels = 0;
        u32 panel = 0;
        Do([&] {
            // The host is the panel's parent and so receives its notifications. It counts the
            // travel ones and answers 0 to the rest, while other messages go to the default
            // procedure.
            const u32 host = FrameCreate(View(), 0, 901,
                                         [](const FrMsgInfo* info, uintptr_t w, uintptr_t l) -> u32 {
                                             if (info->code == FrMsgChildNotify) {
                                                 const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
                                                 if (n && n->code == GM_MAP_INFO_NOTIFY_TRAVEL) ++*s_travels;
                                                 return 0;
                                             }
                                             return FrameDefProc(info, w, l);
                                         },
                                         0, nullptr);
            const GmMapInfoCreate c{kMap, {10, 10}};
            panel = FrameCreate(host, 0, 5, GmMapInfoProc, uintptr_t(&c), nullptr);
        });
        Run(4);
        return panel;
    }
    u32 Child(u32 panel, u32 id) {
        u32 c = 0;
        Do([&] { c = FrameGetChild(panel, id); });
        return c;
    }
    u32 travels = 0;
};

TEST_F(GmMapInfoTest, APlainPlaceOffersItsDistrictAndTravelAsksForTheRememberedOne) {
    Row(5, 0, 0);
    // The preferences are stored before the panel opens, as they are the remembered district that
    // it should offer.
    Do([] {
        PrSetNumber(kUiPrefDistrictLanguage, 2);
        PrSetNumber(kUiPrefDistrictRegion, 1);
    });
    const u32 panel = Open();
    ASSERT_NE(panel, 0u);
    EXPECT_NE(Child(panel, kGmMapInfoDistrict), 0u);
    EXPECT_EQ(Child(panel, kGmMapInfoPorts), 0u);
    GmMapInfoChoice c{};
    Do([&] { FrameSendMessage(panel, GM_MAP_INFO_MSG_CHOICE, uintptr_t(&c), 0); });
    EXPECT_EQ(c.map, s32(kMap));
    EXPECT_EQ(c.region, 1);
    EXPECT_EQ(c.language, 2);
    EXPECT_EQ(c.district, 0) << "no particular district";
    Do([&] { CtlBtnClick(FrameGetChild(panel, kGmMapInfoTravel)); });
    Run(2);
    // Travel only notifies the parent; the panel stays open, which is why Cancel can still be
    // clicked next.
    EXPECT_EQ(travels, 1u);
    // Cancel closes the panel.
    Do([&] { CtlBtnClick(FrameGetChild(panel, kGmMapInfoCancel)); });
    Run(2);
    Do([&] { EXPECT_FALSE(FrameIsValid(panel)); });
}

TEST_F(GmMapInfoTest, AGuildHallNobodyHoldsSaysSoAndShowsNoTabard) {
    Row(4, 0, 1);
    graphics.decodes.clear();
    const u32 panel = Open();
    ASSERT_NE(panel, 0u);
    EXPECT_EQ(Child(panel, kGmMapInfoDistrict), 0u) << "a hall has no district choice";
    u32 tabard = Child(panel, kGmMapInfoTabard);
    ASSERT_NE(tabard, 0u);
    // The tabard's frame exists even for an unheld hall and is merely hidden, so the test checks
    // visibility and not absence.
    Do([&] { EXPECT_FALSE(FrameIsVisible(tabard)); });
    const u16* text = nullptr;
    Do([&] { text = GmMapInfoDescription(kMap); });
    ASSERT_NE(text, nullptr);
    // Text 693 is the notice that nobody holds the hall. It is looked for inside the coded string,
    // because the description follows it there.
    EXPECT_TRUE(CodedHoldsText(text, 693));
    const std::u16string whole(reinterpret_cast<const char16_t*>(text));
    const std::u16string description(reinterpret_cast<const char16_t*>(TextGet(100241)));
    EXPECT_NE(whole.find(description), std::u16string::npos) << "followed by the place's description";
}

TEST_F(GmMapInfoTest, APortListWithoutDestinationsShowsAnEmptyListAndCannotTravel) {
    // Destinations() is not called, so no chapter outpost is set up here and the list stays empty.
    // The panel then reports no map and keeps Travel disabled.
    Row(5, kPortList, 0);
    const u32 panel = Open();
    ASSERT_NE(panel, 0u);
    EXPECT_NE(Child(panel, kGmMapInfoPorts), 0u);
    const u32 travel = Child(panel, kGmMapInfoTravel);
    ASSERT_NE(travel, 0u);
    Do([&] { EXPECT_FALSE(FrameIsEnabled(travel)); });
    GmMapInfoChoice c{};
    Do([&] { FrameSendMessage(panel, GM_MAP_INFO_MSG_CHOICE, uintptr_t(&c), 0); });
    EXPECT_EQ(c.map, kUiDistrictNoMap);
}

TEST_F(GmMapInfoTest, APortListOpensOnTheFirstDestinationOfAnotherRegionAndADoubleClickTravels) {
    // The destinations must be in place before the panel opens, since the list and the first
    // selection are checked straight after.
    Destinations();
    Row(5, kPortList, 0);
    const u32 panel = Open();
    ASSERT_NE(panel, 0u);
    u32 listed[3] = {};
    Do([&] {
        const u32 list = CtlViewGetContent(FrameGetChild(panel, kGmMapInfoPorts));
        for (u32 i = 0; i < 3; ++i) listed[i] = CtlFrameListGetItem(list, kDestinations[i]);
    });
    EXPECT_EQ(listed[0], 0u) << "a destination in the place's own region is not offered";
    EXPECT_NE(listed[1], 0u);
    EXPECT_NE(listed[2], 0u);
    // In chapter order 2, 1, 0 the first candidate is 20, but it shares region 1 with the place
    // and is passed over, leaving 21.
    EXPECT_EQ(Choice(panel).map, s32(kDestinations[1])) << "the first destination of another region";
    Do([&] { EXPECT_TRUE(FrameIsEnabled(FrameGetChild(panel, kGmMapInfoTravel))); });

    // A single press picks a destination; only a double press travels, to it.
    Press(panel, kDestinations[2], 0);
    EXPECT_EQ(Choice(panel).map, s32(kDestinations[2]));
    EXPECT_EQ(travels, 0u);
    // The row is already selected by the single press, so the one travel counted here comes from
    // the double press alone.
    Press(panel, kDestinations[2], 1);
    EXPECT_EQ(travels, 1u);
    EXPECT_EQ(Choice(panel).map, s32(kDestinations[2]));
}

}  // namespace
}  // namespace kvtest
