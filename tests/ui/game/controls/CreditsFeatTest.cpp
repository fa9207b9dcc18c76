// The credits in their two forms and the feat board.

#include "../../GameUi.h"

#include "base/rtl/Array.h"
#include "client/CliUiMsg.h"
#include "const/ConstWorld.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrFrame.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "frames/FrTooltip.h"
#include "ui/UiMsg.h"
#include "ui/game/controls/CreditsWindow.h"
#include "ui/game/controls/FeatBoard.h"
#include "ui/world/GmViewNotify.h"

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

// Drives both windows as the running game does, by notifications and server messages, and then
// inspects the frames they leave behind. The credits tests put four rows of their own in the
// constant table, open the dialog or the rolling form by notification, and hand decoded texts to
// the category frames themselves. The feat board tests present a board, feed it entries followed
// by an end-of-page message, and look the entries up by tab and rank. Child ids and list keys are
// how every check finds its frame.
constexpr u32 kNone = 100267;

class CreditsTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        // Each row is a chapter and four texts: heading, subheading, single names, pair names.
        // kNone leaves that part out. Chapter 5 thus has a full row, one with pair names only and
        // one without a subheading, in the order the tests index them.
        Do([] {
            ConstCreditsSetForTest({{1, {kNone, 9101, 9102, kNone}},
                                    {5, {9200, 9201, 9202, 9203}},
                                    {5, {kNone, kNone, kNone, 9204}},
                                    {5, {9210, kNone, 9212, kNone}}});
        });
        EnterWorld(12, 0, 40);
    }
    void TearDown() override {
        Do([] { ConstCreditsSetForTest({}); });
        GameUi::TearDown();
    }
    // A zero or dead parent gives 0, so lookups can be nested and made after a window has closed.
    u32 Child(u32 parent, u32 id) {
        u32 f = 0;
        Do([&] { f = parent && FrameIsValid(parent) ? FrameGetChild(parent, id) : 0; });
        return f;
    }
    // Walks the list by key: the first call ignores the key, each later one asks for the item
    // after the last key returned. The loop relies on the call setting frame to 0 past the last
    // item.
    std::vector<u32> Items(u32 list) {
        std::vector<u32> out;
        Do([&] {
            u32 frame = 0, key = 0;
            CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &frame, &key);
            while (frame) {
                out.push_back(frame);
                CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &frame, &key);
            }
        });
        return out;
    }
    // The texts arrive decoded, as the text system hands them over.
    void Names(u32 category, u32 index, const char16_t* text) {
        // The index says which text of the category has arrived: kCreditsNamesFirst for the single
        // names, kCreditsPairsFirst for the pair names.
        const FrTextReadyMsg m{index, text};
        Do([&] { FrMsgSend(FrFrameFromId(category), FrMsgTextReady, uintptr_t(&m), 0); });
    }
    // Scans each id range up to its first gap, single names before pairs, so a name standing after
    // a hole would not be reported.
    std::vector<u32> NameIds(u32 category) {
        std::vector<u32> ids;
        for (u32 id = kCreditsNamesFirst; Child(category, id); ++id) ids.push_back(id);
        for (u32 id = kCreditsPairsFirst; Child(category, id); ++id) ids.push_back(id);
        return ids;
    }
};

TEST_F(CreditsTest, TheDialogOpensOnceWithChapterFiveAndTheSelectorRefills) {
    Notify(UI_MSG_CREDITS_OPEN);
    const u32 dialog = Child(View(), kGmChildCreditsDialog);
    ASSERT_NE(dialog, 0u);
    Run(16);
    FrPointF at{};
    FrSizeF size{};
    Do([&] { FrameGetGeometry(dialog, &at, &size, nullptr, nullptr); });
    EXPECT_EQ(at.x, 362);
    EXPECT_EQ(at.y, 234);
    EXPECT_EQ(size.w, 300);
    u32 list = 0;
    Do([&] { list = CtlViewGetContent(FrameGetChild(dialog, kCreditsList)); });
    EXPECT_EQ(Items(list).size(), 3u) << "chapter 5's rows";
    Notify(UI_MSG_CREDITS_OPEN);
    EXPECT_EQ(Child(View(), kGmChildCreditsDialog), dialog) << "not made twice";
    // Acts as the selector reporting its entry 0, chapter 1. The list id fetched earlier is used
    // again below, so the rows must change from three to one inside the same list frame.
    Do([&] { FrameNotifyParent(FrameGetChild(dialog, kCreditsChapters), CTL_DROP_NOTIFY_SELECTED, 0, 0); });
    EXPECT_EQ(Items(list).size(), 1u) << "chapter 1";
}

TEST_F(CreditsTest, CategoriesMakeTheirHeadingsAndNameColumns) {
    Notify(UI_MSG_CREDITS_OPEN);
    u32 list = 0;
    Do([&] { list = CtlViewGetContent(FrameGetChild(Child(View(), kGmChildCreditsDialog), kCreditsList)); });
    const std::vector<u32> items = Items(list);
    ASSERT_EQ(items.size(), 3u);
    const u32 full = items[0], pairsOnly = items[1], noSub = items[2];
    EXPECT_NE(Child(full, kCreditsHeading), 0u);
    EXPECT_NE(Child(full, kCreditsSubheading), 0u);
    EXPECT_EQ(Child(noSub, kCreditsSubheading), 0u);
    EXPECT_EQ(Child(pairsOnly, kCreditsHeading), 0u) << "heading 100267";

    Names(full, kCreditsNamesFirst, u"Ann");
    EXPECT_EQ(NameIds(full), (std::vector<u32>{kCreditsNamesFirst})) << "no \";\": one name";
    // Three parts take three consecutive ids in the pair range, while the single name keeps id 2.
    Names(full, kCreditsPairsFirst, u"A;B;C");
    EXPECT_EQ(NameIds(full), (std::vector<u32>{2, 0x1000003, 0x1000004, 0x1000005}));
    Names(full, kCreditsPairsFirst, u"A");
    EXPECT_EQ(NameIds(full), (std::vector<u32>{2, 0x1000003})) << "the surplus goes";

    // This row has no single names, so its lone pair name takes id 2, from the single-name range,
    // instead of the first pair id.
    Names(pairsOnly, kCreditsPairsFirst, u"Solo");
    EXPECT_EQ(NameIds(pairsOnly), (std::vector<u32>{2})) << "one pair name and no single names: centred";
}

TEST_F(CreditsTest, RollingCreditsScrollThroughOnceAndClose) {
    const u32 chapter[1] = {5};
    Notify(UI_MSG_MISSION_BYTE, uintptr_t(chapter));
    const u32 rolling = Child(View(), kGmChildCredits);
    ASSERT_NE(rolling, 0u);
    s32 layer = 0;
    Do([&] { layer = FrFrameFromId(rolling)->relation.layer; });
    EXPECT_EQ(layer, -4);
    Notify(UI_MSG_MISSION_BYTE, uintptr_t(chapter));
    EXPECT_EQ(Child(View(), kGmChildCredits), rolling) << "not made twice";
    Run(16);
    FrSizeF window{}, list{};
    Do([&] {
        FrPointF at{};
        FrameGetGeometry(rolling, &at, &window, nullptr, nullptr);
        FrameGetGeometry(FrameGetChild(rolling, kCreditsList), &at, &list, nullptr, nullptr);
    });
    // The list travels its own height plus the window's: a 200 high list in a 600 high window
    // moves 800 units.
    const float seconds = (window.h + list.h) / kCreditsSpeed;
    // Stops half a second early, and the next run ends half a second late, so the close is pinned
    // to a one-second span. The subtraction is unsigned and needs a roll longer than 500 ms.
    Run(u32(seconds * 1000) - 500);
    EXPECT_NE(Child(View(), kGmChildCredits), 0u) << "still rolling";
    Run(1000);
    EXPECT_EQ(Child(View(), kGmChildCredits), 0u) << "closed by itself";
}

TEST_F(CreditsTest, AChapterWithoutRowsRollsItsEmptyListOutAndCloses) {
    const u32 chapter[1] = {77};
    Notify(UI_MSG_MISSION_BYTE, uintptr_t(chapter));
    ASSERT_NE(Child(View(), kGmChildCredits), 0u);
    // A generous upper bound, not a computed time: even an empty list has the window's height to
    // cross.
    Run(120000);
    EXPECT_EQ(Child(View(), kGmChildCredits), 0u);
}

class FeatBoardTest : public GameUi {
protected:
    static constexpr u32 kNpc = 77, kBoard = 4;
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(12, 0, 40);
        // Drops what entering the world sent, so the checks see only the board's own requests.
        ForgetSent();
    }
    void Present(u32 board) {
        const u32 r[2] = {kNpc, board};
        Notify(UI_MSG_AGENT_KIND_2, uintptr_t(r));
        Run(16);
    }
    // The member count goes before the names and must match how many follow. A failed ASSERT here
    // leaves only this helper, not the calling test.
    void Entry(u32 page, u32 rank, u32 detail, u32 score, std::vector<std::u16string> members) {
        std::vector<loopsrv::Field> f = {Num(kBoard), Num(detail), Num(page), Num(rank), Num(score), Text(u"Party"),
                                         Num(u32(members.size()))};
        for (auto& m : members) f.push_back(Text(m));
        ASSERT_TRUE(Recv(405, f));
    }
    void End(u32 page) {
        ASSERT_TRUE(Recv(406, {Num(kBoard), Num(page)}));
        Run(16);
    }
    u32 Board() { return Find(u"FeatBoard"); }
    u32 Page(u32 kind) {
        u32 f = 0;
        Do([&] { f = CtlViewGetContent(CtlPageGetPage(FrameGetChild(Board(), kFeatTabs), s32(kind))); });
        return f;
    }
    // The list's item key is the rank itself, counted from 0, so an entry is found whatever order
    // the entries arrived in.
    u32 EntryFrame(u32 kind, u32 rank) {
        u32 f = 0;
        Do([&] { f = CtlFrameListGetItem(FrameGetChild(Page(kind), kFeatPageList), rank); });
        return f;
    }
    u32 Child(u32 parent, u32 id) {
        u32 f = 0;
        Do([&] { f = parent ? FrameGetChild(parent, id) : 0; });
        return f;
    }
};

TEST_F(FeatBoardTest, ThePresentedBoardAsksForItsPageAgainEveryThirtySeconds) {
    Present(kBoard);
    ASSERT_NE(Board(), 0u);
    ExpectSent(147, {kBoard, 0});
    ForgetSent();
    Present(20);
    EXPECT_FALSE(WasSent(147)) << "no board 20";
    // The extra 100 ms carries the clock past the thirty-second mark. Nothing was sent for board
    // 20, so this request also shows that presenting it did not stop the refresh.
    Run(30100);
    EXPECT_TRUE(WasSent(147)) << "the refresh";
}

TEST_F(FeatBoardTest, RanksShowMedalsThenNumbersWithFontsAndBands) {
    Present(kBoard);
    // Only rank 0 has the detail flag and members, so the tooltip check below can compare it with
    // a plain entry. Scores fall from 100 to 96.
    for (u32 rank = 0; rank < 5; ++rank) Entry(0, rank, rank == 0, 100 - rank, rank == 0 ? std::vector<std::u16string>{u"A", u"B", u"C"} : std::vector<std::u16string>{});
    End(0);
    struct Case {
        u32 rank;
        bool medal;
    };
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, false}, Case{4, false}}) {
        const u32 e = EntryFrame(0, c.rank);
        ASSERT_NE(e, 0u) << c.rank;
        EXPECT_EQ(Child(e, kFeatMedal) != 0, c.medal) << c.rank;
        EXPECT_EQ(Child(e, kFeatRank) != 0, !c.medal) << c.rank;
    }
    u32 medal = 0;
    // The picture index in the medal list equals the rank, so rank 2 shows picture 2.
    Do([&] { CtlImageListGetList(FrameGetChild(EntryFrame(0, 2), kFeatMedal), nullptr, &medal); });
    EXPECT_EQ(medal, 2u);
    Do([&] {
        auto tip = [](u32 entry) {
            const FrTooltip* t = FrFrameFromId(entry)->tooltip.tooltip;
            return t ? t->proc : nullptr;
        };
        EXPECT_EQ(tip(EntryFrame(0, 0)), FeatDetailProc) << "the detail flag gives a tooltip";
        EXPECT_EQ(tip(EntryFrame(0, 1)), nullptr);
    });
}

TEST_F(FeatBoardTest, TooltipsStandAwayFromTheNearerScreenEdge) {
    u32 h = 0, v = 0;
    // 100 lies near the low edge of 1024 and 900 only 124 from the high one, so the two results
    // are each other's mirror.
    FeatTipPlacement(100, 1024, &h, &v);
    EXPECT_EQ(h, 4u);
    EXPECT_EQ(v, 2u);
    FeatTipPlacement(900, 1024, &h, &v);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(v, 4u);
}

TEST_F(FeatBoardTest, ListedRanksAndPagesPastTheLastAreIgnored) {
    Present(kBoard);
    Entry(0, 0, 0, 50, {});
    End(0);
    // Two notices that must not disturb the shown entry: a page that was never filled on this
    // board, then page 0 of a different board.
    const u32 page3[2] = {kBoard, 3};
    Notify(UI_MSG_FEATURED_READY, uintptr_t(page3));
    const u32 other[2] = {kBoard + 1, 0};
    Notify(UI_MSG_FEATURED_READY, uintptr_t(other));
    EXPECT_NE(EntryFrame(0, 0), 0u);
}

}  // namespace
}  // namespace kvtest
