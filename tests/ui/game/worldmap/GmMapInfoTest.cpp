// The place panel of the world map: the layout by the place's kind, the
// guild hall nobody holds, a port-list place without destinations, and
// Travel with the remembered district.

#include "../../GameUi.h"

#include "const/ConstMission.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrForm.h"
#include "frames/FrMsg.h"
#include "prefs/PrApi.h"
#include "ui/UiGame.h"
#include "ui/controls/UiCtlDistrict.h"
#include "ui/game/worldmap/GmMapInfo.h"

namespace kvtest {
namespace {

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
        GameUi::TearDown();
    }
    void Row(u32 type, u32 flags, u32 hallWord) {
        ConstMissionSetForTest(kMap, nullptr);
        u32 row[kConstMissionWords];
        std::memcpy(row, ConstMissionGet(kMap), sizeof row);
        row[3] = type;
        row[4] = flags;
        row[10] = hallWord;
        row[30] = 100241;
        ConstMissionSetForTest(kMap, row);
    }
    // The panel under the world view, as the world map opens it; and a
    // listener for its notifications.
    u32 Open() {
        static u32* s_travels;
        s_travels = &travels;
        travels = 0;
        u32 panel = 0;
        Do([&] {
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
    Do([&] { EXPECT_FALSE(FrameIsVisible(tabard)); });
    const u16* text = nullptr;
    Do([&] { text = GmMapInfoDescription(kMap); });
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(CodedHoldsText(text, 693));
    const std::u16string whole(reinterpret_cast<const char16_t*>(text));
    const std::u16string description(reinterpret_cast<const char16_t*>(TextGet(100241)));
    EXPECT_NE(whole.find(description), std::u16string::npos) << "followed by the place's description";
}

TEST_F(GmMapInfoTest, APortListWithoutDestinationsShowsAnEmptyListAndCannotTravel) {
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

}  // namespace
}  // namespace kvtest
