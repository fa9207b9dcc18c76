// The party search's hero and henchman pages: which heroes are listed and in
// what order, rows marked while their companion is in the own party, the
// colours of a selected row, and henchmen that come and go.

#include "PtFixture.h"

#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "ui/game/party/PtSearchHeroList.h"

namespace kvtest {
namespace {

using loopsrv::Num;

class PtSearchListsTest : public PtFixture {
protected:
    // Under the root: the pages report keys, not selection records.
    u32 Page(FrProc proc) {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(root, 0, 600 + pages++, proc, 0, nullptr);
            FrameSetRect(f, {0, 0}, {300, 200});
        });
        Run(32);
        return f;
    }
    u32 List(u32 page) {
        u32 content = 0;
        Do([&] { FrameSendMessage(FrameGetChild(page, kPtSearchListView), CTL_VIEW_MSG_GET_CONTENT, 0, uintptr_t(&content)); });
        return content;
    }
    std::vector<u32> Keys(u32 page) {
        std::vector<u32> out;
        Do([&] {
            u32 frame = 0, key = 0;
            const u32 l = List(page);
            for (CtlFrameListGetNextItem(l, CTL_FLIST_FIRST, 0, &frame, &key); frame;
                 CtlFrameListGetNextItem(l, CTL_FLIST_AFTER, key, &frame, &key))
                out.push_back(key);
        });
        return out;
    }
    u32 Row(u32 page, u32 key) {
        u32 f = 0;
        Do([&] { f = CtlFrameListGetItem(List(page), key); });
        return f;
    }
    // The in-party bit of a row (the first row is selected as the list starts).
    u32 Flags(u32 page, u32 key) {
        u32 v = 0;
        Do([&] { v = FrameSendMessage(Row(page, key), PT_SEARCH_ROW_MSG_FLAGS, 0, 0); });
        return v & 1;
    }
    bool MarkShown(u32 page, u32 key) {
        bool v = false;
        Do([&] { v = FrameIsVisible(FrameGetChild(Row(page, key), kPtSearchRowInParty)) != 0; });
        return v;
    }
    void Hireling(u32 agent) { ASSERT_TRUE(Recv(114, {Num(agent)})); }
    u32 pages = 0;
};

TEST_F(PtSearchListsTest, HeroesStandByProfessionAndLaterOnesAtTheEnd) {
    Enter();
    OwnParty({kPlayer});
    HeroRecord(1, 0, 3);
    HeroRecord(2, 0, 1);
    HeroRecord(3, 0, 12);  // no profession of 1 to 10: never listed
    HeroRecord(4, 0, 1);
    const u32 page = Page(PtSearchHeroListProc);
    EXPECT_EQ(Keys(page), (std::vector<u32>{2, 4, 1}));
    HeroRecord(5, 0, 1);
    HeroRecord(6, 0, 0);
    EXPECT_EQ(Keys(page), (std::vector<u32>{2, 4, 1, 5})) << "a later hero goes to the end";
}

TEST_F(PtSearchListsTest, AHeroInThePartyIsMarkedAndColouredWhenSelected) {
    Enter();
    OwnParty({kPlayer});
    HeroRecord(1, 60, 2);
    HeroRecord(2, 0, 2);
    const u32 page = Page(PtSearchHeroListProc);
    EXPECT_EQ(Flags(page, 1), 1u) << "active: in the party";
    EXPECT_TRUE(MarkShown(page, 1));
    EXPECT_EQ(Flags(page, 2), 0u);
    EXPECT_FALSE(MarkShown(page, 2));
    struct Case {
        u32 hero;
        u32 line, mark;
    };
    const Case cases[] = {{1, 0xFFB4B4B4, 0xFFB4B4B4}, {2, 0xFFFFEAB8, 0xFFB4B4B4}};
    for (const Case& c : cases) {
        Do([&] { CtlFrameListGroupSet(List(page), c.hero); });
        Run(16);
        u32 selected = 0;
        Do([&] {
            FrameSendMessage(page, PT_SEARCH_LIST_MSG_SELECTED, 0, uintptr_t(&selected));
            EXPECT_EQ(CtlTextGetColor(FrameGetChild(Row(page, c.hero), kPtSearchRowLine)), c.line) << c.hero;
            EXPECT_EQ(CtlTextGetColor(FrameGetChild(Row(page, c.hero), kPtSearchRowInParty)), c.mark) << c.hero;
        });
        EXPECT_EQ(selected, c.hero);
    }
    // The unselected hero in the party goes grey.
    Do([&] { EXPECT_EQ(CtlTextGetColor(FrameGetChild(Row(page, 1), kPtSearchRowLine)), 0xFFA0A0A0u); });
    // Leaving and joining the party follow the hero notifications.
    Do([&] { HeroDeactivate(60); });
    EXPECT_EQ(Flags(page, 1), 0u);
    Do([&] { HeroActivate(2, 61, 61, 0); });
    EXPECT_EQ(Flags(page, 2), 1u);
}

TEST_F(PtSearchListsTest, HenchmenFollowTheSetAndTheOwnParty) {
    Enter();
    OwnParty({kPlayer});
    Hireling(70);
    Hireling(72);
    Henchman(0, 72);
    const u32 page = Page(PtSearchHenchmanListProc);
    EXPECT_EQ(Keys(page), (std::vector<u32>{70, 72}));
    EXPECT_EQ(Flags(page, 72), 1u);
    EXPECT_EQ(Flags(page, 70), 0u);
    Hireling(71);
    EXPECT_EQ(Keys(page), (std::vector<u32>{70, 72, 71}));
    Henchman(0, 70);
    EXPECT_EQ(Flags(page, 70), 1u);
    ASSERT_TRUE(Recv(450, {Num(kParty), Num(70)}));
    EXPECT_EQ(Flags(page, 70), 0u);
    // Another party's henchmen mark nothing.
    Snapshot(20, {30});
    Henchman(20, 71);
    EXPECT_EQ(Flags(page, 71), 0u);
    ASSERT_TRUE(Recv(451, {Num(kParty)}));
    EXPECT_EQ(Flags(page, 72), 0u) << "the own henchmen cleared";
    // A henchman that leaves the place loses its row.
    const u32 gone[1] = {71};
    Notify(UI_MSG_AGENT_LEFT_SET, uintptr_t(gone));
    EXPECT_EQ(Keys(page), (std::vector<u32>{70, 72}));
}

}  // namespace
}  // namespace kvtest
