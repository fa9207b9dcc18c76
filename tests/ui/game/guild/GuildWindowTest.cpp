// The guild window through the world view's registry: empty until the guild
// client has its data, the navigation for a member and the invitations page
// without a guild, the remembered page, and the travel button.

#include <cstring>
#include <string>
#include <vector>

#include "GuildFixture.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlTextMl.h"
#include "client/MsCliApi.h"
#include "const/ConstMission.h"
#include "ui/game/guild/GuildAlliance.h"
#include "ui/game/guild/GuildInvite.h"
#include "ui/game/guild/GuildWindow.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

constexpr u32 kRowGuild = 14;
constexpr u32 kMap = 12;  // the map the fixture enters
constexpr u32 kWatched = 13;  // a match an observer watches

// The window makes the request queue itself.
class GuildWindowTest : public GuildUi {
protected:
    GuildWindowTest() : GuildUi(false) {}
    void Guild(u32 status) {
        OwnRecord(status);
        Join(4);
    }
    void Toggle() {
        Do([&] { GmViewWindowToggle(View(), kRowGuild); });
    }
    void TearDown() override {
        ConstMissionSetForTest(kMap, nullptr);
        ConstMissionSetForTest(kWatched, nullptr);
        GuildUi::TearDown();
    }
    // The entered map's row with its region and type changed.
    void MapRow(u32 region, u32 type, u32 map = kMap) {
        Do([&] {
            ConstMissionSetForTest(map, nullptr);
            u32 row[kConstMissionWords];
            std::memcpy(row, ConstMissionGet(map), sizeof row);
            row[1] = region;
            row[3] = type;
            ConstMissionSetForTest(map, row);
        });
    }
    u32 Window() { return FrameGetChild(View(), kGmChildWindowFirst + kRowGuild); }
    u32 Content() {
        u32 c = 0;
        Do([&] { c = Window() ? FrameGetChild(Window(), kGuildWindowContent) : 0; });
        return c;
    }
    bool IsNav() {
        bool nav = false;
        Do([&] { nav = Content() && FrameHasHandler(Content(), GuildNavProc); });
        return nav;
    }
};

TEST_F(GuildWindowTest, EmptyUntilTheDataThenTheNavigation) {
    Guild(50);
    Toggle();
    ASSERT_NE(Window(), 0u);
    EXPECT_EQ(Content(), 0u) << "no guild data yet";
    ASSERT_TRUE(Recv(288, {}));
    EXPECT_TRUE(IsNav());
    // Leaving the guild shows the invitations page alone.
    ASSERT_TRUE(Recv(285, {}));
    Run(16);
    ASSERT_EQ(GuCliGetOwnGuildIndex(), 0u);
    {
        EXPECT_FALSE(IsNav());
        Do([&] { EXPECT_NE(FrameGetChild(Content(), kGuildInvitePageMembers), 0u) << "the unguilded layout"; });
    }
}

TEST_F(GuildWindowTest, TheChosenPageOpensAgain) {
    Guild(50);
    ASSERT_TRUE(Recv(288, {}));
    Toggle();
    ASSERT_TRUE(IsNav());
    Do([&] {
        const u32 pages = FrameGetChild(Content(), kGuildNavPages);
        const FrNotifyInfo n{pages, kGuildNavPages, CTL_PAGE_NOTIFY_SHOWN, GUILD_PAGE_STATUS, 0};
        FrMsgSend(FrFrameFromId(Content()), FrMsgChildNotify, uintptr_t(&n), 0);
    });
    Do([&] { EXPECT_EQ(GuildContextGet()->page, u32(GUILD_PAGE_STATUS)); });
    Toggle();
    Toggle();
    u32 current = 99;
    Do([&] {
        const u32 pages = FrameGetChild(Content(), kGuildNavPages);
        FrameSendMessage(pages, CTL_PAGE_MSG_GET_CURRENT, 0, uintptr_t(&current));
    });
    EXPECT_EQ(current, u32(GUILD_PAGE_STATUS));
}

TEST_F(GuildWindowTest, TheTravelButton) {
    struct Case {
        u32 status;
        bool shown;
    } cases[] = {{39, false}, {40, true}};
    for (const Case& c : cases) {
        Guild(c.status);
        ASSERT_TRUE(Recv(288, {}));
        if (!Window()) Toggle();
        Notify(UI_MSG_GUILD_DATA_READY);
        bool shown = false;
        Do([&] { shown = FrameIsVisible(FrameGetChild(Content(), kGuildNavTravel)) != 0; });
        EXPECT_EQ(shown, c.shown) << c.status;
    }
    Do([&] { CtlBtnClick(FrameGetChild(Content(), kGuildNavTravel)); });
    ASSERT_EQ(Travel().size(), 1u);
    EXPECT_EQ(Travel()[0], std::vector<u8>(16, 0xA1));
    Do([&] { EXPECT_FALSE(FrameIsEnabled(FrameGetChild(Content(), kGuildNavTravel))) << "disabled after a press"; });
}

TEST_F(GuildWindowTest, TheStatusLineShowsNoneForWhatIsMissing) {
    Guild(50);
    std::u16string line, none;
    Do([&] {
        const u16* l = GuildNavStatusLine();
        for (const u16* p = l; *p; ++p) line.push_back(char16_t(*p));
        for (const u16* p = TextGet(537); *p; ++p) none.push_back(char16_t(*p));
    });
    EXPECT_NE(line.find(none), std::u16string::npos);
}

// Only the long record names the hall's map kind; the short one leaves it
// unknown, which reads as the empty text.
TEST_F(GuildWindowTest, TheStatusLineNamesTheHallKindOfTheLongRecord) {
    struct Case {
        bool isLong;
        u32 hallKind, text;
    } cases[] = {{false, 0, 100267}, {true, 2, 2578}, {true, 0, 2576}};
    for (const Case& c : cases) {
        Guild(50);
        if (c.isLong) GuildRecordLong(kGuildOwnIndex, kGuildOwnKey, u"Order", u"ORD", 50, c.hallKind, 0);
        bool holds = false;
        Do([&] { holds = CodedHoldsText(GuildNavStatusLine(), c.text); });
        EXPECT_TRUE(holds) << c.isLong << " " << c.hallKind;
    }
}

// In the own guild hall the button reads 512 and leaves it; anywhere else,
// or on a hall map while the own guild's record carries the server's flag
// (long record, flag bit 0), it reads 511 and travels there. The alliance
// page offers leaving the hall by the same rule. A region without travel
// hides the button.
TEST_F(GuildWindowTest, TheTravelButtonLeavesTheHallOrTravelsToIt) {
    struct Case {
        const char* what;
        u32 region, type, recordFlags;
        bool shown, leaves;
    } cases[] = {
        {"an outpost", 2, 1, 0, true, false},
        {"the own hall", 2, 4, 0, true, true},
        {"a hall map with the flag", 2, 4, 1, true, false},
        {"the own hall again, the flag gone", 2, 4, 0, true, true},
        {"a region without travel", 1, 1, 0, false, false},
    };
    Guild(50);
    ASSERT_TRUE(Recv(288, {}));
    Toggle();
    ASSERT_TRUE(IsNav());
    for (const Case& c : cases) {
        GuildHeardNow().travel.clear();
        MapRow(c.region, c.type);
        GuildRecordLong(kGuildOwnIndex, kGuildOwnKey, u"Order", u"ORD", 50, 2, c.recordFlags);
        graphics.decodes.clear();
        Notify(UI_MSG_GUILD_DATA_READY);  // rebuilt: the caption and the button follow the map
        u32 b = 0;
        bool shown = false, leaveHallButton = false;
        Do([&] {
            b = FrameGetChild(Content(), kGuildNavTravel);
            shown = b && FrameIsVisible(b);
            const u32 alliance = FrameGetChild(FrameGetChild(Content(), kGuildNavPages), GUILD_PAGE_ALLIANCE);
            leaveHallButton = FrameGetChild(alliance, kGuildAllianceLeaveHall) != 0;
        });
        EXPECT_EQ(shown, c.shown) << c.what;
        EXPECT_EQ(leaveHallButton, c.leaves) << c.what;
        // Nothing else in the window uses 511; the alliance page's leave button is the other 512.
        EXPECT_EQ(GuildDecoded(graphics, 512), c.leaves) << c.what;
        EXPECT_EQ(GuildDecoded(graphics, 511), !c.leaves) << c.what;
        if (!c.shown) continue;
        const u32 back = GuildHeardNow().leaveHall;
        Do([&] { CtlBtnClick(b); });
        EXPECT_EQ(GuildHeardNow().leaveHall - back, c.leaves ? 1u : 0u) << c.what;
        ASSERT_EQ(Travel().size(), c.leaves ? 0u : 1u) << c.what;
        if (!c.leaves) EXPECT_EQ(Travel()[0], std::vector<u8>(16, kGuildOwnKey)) << c.what;
    }
}

// An observer travels from the map it came from, whatever the region of the
// match it watches.
TEST_F(GuildWindowTest, AnObserversTravelFollowsTheMapItCameFrom) {
    struct Case {
        u32 cameFrom, watched;
        bool shown;
    } cases[] = {{1, 2, false}, {2, 1, true}};
    GameUi::Travel(kWatched, 0, 1);
    LoadMap();
    Guild(50);
    ASSERT_TRUE(Recv(288, {}));
    Do([&] { ASSERT_TRUE(MsCliIsObserving()); });
    Toggle();
    ASSERT_TRUE(IsNav());
    for (const Case& c : cases) {
        MapRow(c.cameFrom, 1);
        MapRow(c.watched, 1, kWatched);
        Notify(UI_MSG_GUILD_DATA_READY);
        bool shown = false;
        Do([&] { shown = FrameIsVisible(FrameGetChild(Content(), kGuildNavTravel)) != 0; });
        EXPECT_EQ(shown, c.shown) << c.cameFrom << " " << c.watched;
    }
}

}  // namespace
}  // namespace kvtest
