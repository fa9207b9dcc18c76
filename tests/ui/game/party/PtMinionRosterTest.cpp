// The minion window: which minions it lists in which group, headers that go
// with their empty lists, the stack lifted 5 units, the hotkey that opens and
// closes it, and selection records that name nothing current.

#include "PtFixture.h"

#include "engine/controls/CtlFrameList.h"
#include "frames/FrApi.h"
#include "net/LogCapture.h"
#include "ui/game/party/PtMinionRoster.h"
#include "ui/world/GmView.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Builds minions in the client, puts a list frame over them and asks that frame what it holds and
// shows. A test enters the map and forms its party first, then adds minions, either before the
// roster is created, to see what it collects, or after, to see it follow notifications. The hotkey
// test goes through the real window instead of a bare list frame.
class PtMinionRosterTest : public PtFixture {
protected:
    // A creature with these record flags, made a minion of the party.
    void Minion(u32 party, u32 agent, u32 flags, bool add = true) {
        // The record is stored under 2 + agent, so agent 90 has record 92 and no two agents share
        // flags. It is set before the message below, which refers to it by that number.
        Do([&] {
            const u32 data[8] = {0, 0, 0, 0, flags, 0, 0, 0};
            ChCliNpcSet(2 + agent, data, u"Beast");
        });
        const float inf = __builtin_inff();
        Recv(34, {Num(agent), Num(kChCliNpcBase + 2 + agent), Num(1), Num(0), Pt(150, 200), Num(0), Pt(1, 0), Num(0),
                  F32(100), F32(1), F32(10), Num(0), F32(0), Num(0), Num(0), Num(1000), Num(0), Pt(0, 0), Pt(inf, inf),
                  Num(0), Num(0), Pt(inf, inf), Num(0)});
        // Joining the party comes last, when the creature and its flags are already known to the
        // client.
        if (add) Do([&] { PyCliAddMinion(party, agent); });
    }
    u32 Roster(u32 style = 0) {
        // Every call takes a host of its own, so a second roster with another style can stand
        // beside the first.
        const u32 host = Host();
        u32 f = 0;
        Do([&] {
            f = FrameCreate(host, style, 1, PtMinionListProc, 0, nullptr);
            FrameSetRect(f, {0, 0}, {250, 280});
        });
        Run(32);
        return f;
    }
    // The result is 0 when the list has no item with this key, which the tests use as "not
    // listed".
    u32 Item(u32 roster, u32 list, u32 key) {
        u32 f = 0;
        Do([&] { f = CtlFrameListGetItem(FrameGetChild(roster, list), key); });
        return f;
    }
    bool Shown(u32 roster, u32 id) {
        bool v = false;
        Do([&] { v = FrameIsVisible(FrameGetChild(roster, id)) != 0; });
        return v;
    }
};

TEST_F(PtMinionRosterTest, MinionsStandInTheGroupOfTheirFlags) {
    Enter();
    OwnParty({kPlayer});
    struct Case {
        u32 agent, flags, list;  // list 0: not listed
    };
    const Case cases[] = {
        {90, 0x100, kPtMinionList},
        {91, 0x4000, kPtMinionListSummoned},
        {92, 0x4100, kPtMinionListSummoned},
        {93, 0, 0},
        {94, 0x400, 0},
    };
    for (const Case& c : cases) Minion(0, c.agent, c.flags);
    const u32 roster = Roster();
    // Each minion is looked up in both lists, so list 0 means absent from both. Agent 92 carries
    // 0x100 and 0x4000 and must be in the summoned list alone.
    for (const Case& c : cases)
        for (u32 list : {kPtMinionList, kPtMinionListSummoned})
            EXPECT_EQ(Item(roster, list, c.agent) != 0, list == c.list) << c.agent << " in list " << list;
    EXPECT_TRUE(Shown(roster, kPtMinionHeader));
    EXPECT_TRUE(Shown(roster, kPtMinionHeaderSummoned));
    // Style 0x400 keeps only minions whose record has 0x400 too.
    Minion(0, 95, 0x500);
    const u32 only = Roster(0x400);
    EXPECT_EQ(Item(only, kPtMinionList, 90), 0u);
    EXPECT_NE(Item(only, kPtMinionList, 95), 0u);
    // A minion that comes later is added; one that goes takes its header along
    // when its list is empty.
    Minion(0, 96, 0x100);
    EXPECT_NE(Item(roster, kPtMinionList, 96), 0u);
    // Both summoned minions have to go, because the header stays as long as one item is left in
    // its list.
    for (u32 agent : {91u, 92u}) Do([&] { PyCliRemoveMinion(0, agent); });
    EXPECT_FALSE(Shown(roster, kPtMinionHeaderSummoned));
    EXPECT_TRUE(Shown(roster, kPtMinionHeader));
    // Another party's minion is not ours.
    Snapshot(20, {30});
    Minion(20, 97, 0x100);
    EXPECT_EQ(Item(roster, kPtMinionList, 97), 0u);
}

TEST_F(PtMinionRosterTest, AMinionAddedTwiceIsListedOnceWithALogLine) {
    Enter();
    OwnParty({kPlayer});
    Minion(0, 90, 0x100);
    const u32 roster = Roster();
    LogCapture log;
    const u32 agent = 90;
    // The note holds the address of the agent number, so both locals must outlive the call.
    const PyCliMinionNote note{0, &agent};
    Notify(UI_MSG_PARTY_MINION_ADDED, uintptr_t(&note));
    EXPECT_EQ(log.Count("listed already"), 1u);
    u32 items = 0;
    Do([&] {
        u32 frame = 0, key = 0;
        const u32 l = FrameGetChild(roster, kPtMinionList);
        // The walk asks for the first item, then for the one after the last key, and ends when no
        // frame comes back.
        for (CtlFrameListGetNextItem(l, CTL_FLIST_FIRST, 0, &frame, &key); frame;
             CtlFrameListGetNextItem(l, CTL_FLIST_AFTER, key, &frame, &key))
            ++items;
    });
    EXPECT_EQ(items, 1u);
}

TEST_F(PtMinionRosterTest, TheStackStandsFiveUnitsHigher) {
    Enter();
    OwnParty({kPlayer});
    Minion(0, 90, 0x100);
    const u32 roster = Roster();
    Run(32);
    FrSizeF size{};
    FrPointF header{};
    FrSizeF headerSize{};
    Do([&] {
        FrameGetGeometry(roster, nullptr, &size, nullptr, nullptr);
        FrameGetGeometry(FrameGetChild(roster, kPtMinionHeader), &header, &headerSize, nullptr, nullptr);
    });
    // Heights count upward, so y plus height is the header's top edge: 285 for a roster 280 high.
    EXPECT_FLOAT_EQ(header.y + headerSize.h, size.h + kPtMinionLift) << "the top reaches 5 past the upper edge";
    FrSizeF measured{};
    FrSizeF list{};
    Do([&] {
        measured = FrameMeasure(roster, {250, 0});
        list = FrameMeasure(FrameGetChild(roster, kPtMinionList), {250, 0});
    });
    // Only one group has minions, so the empty summoned group must add nothing to the measured
    // height either.
    EXPECT_FLOAT_EQ(measured.h, headerSize.h + list.h) << "measuring leaves the 5 out";
}

// Keys reach the world view only when it covers the window.
class PtMinionHotkeyTest : public PtMinionRosterTest {
protected:
    // The constructor runs before the test body, so the flag is already set when the map is
    // entered.
    PtMinionHotkeyTest() { layOut = true; }
};

TEST_F(PtMinionHotkeyTest, TheHotkeyOpensAndClosesTheWindow) {
    Enter();
    OwnParty({kPlayer});
    Minion(0, 90, 0x100);
    Bind(253, 'M');
    KeyDown('M');
    Run(16);
    KeyUp('M');
    Run(16);
    const u32 window = Find(u"PartyMinions");
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(FrameHasHandler(window, PtMinionRosterProc));
    EXPECT_EQ(FrameGetChildId(window), kGmChildWindowFirst + 28);
    KeyDown('M');
    Run(16);
    KeyUp('M');
    Run(16);
    const u32 again = Find(u"PartyMinions");
    // Closing may destroy the window or only hide it, and either passes.
    EXPECT_TRUE(!again || !FrameIsVisible(again)) << "the second press closes it";
}

TEST_F(PtMinionRosterTest, ADeselectionOfSomethingElseIsIgnored) {
    Enter();
    OwnParty({kPlayer});
    Minion(0, 90, 0x100);
    Minion(0, 91, 0x100);
    const u32 roster = Roster();
    auto Report = [&](u32 agent, u32 selected) {
        Do([&] {
            const PtSelection s{kPtSelHenchman, selected, agent};
            // The report comes from the item itself, so it reaches the roster the way a click on
            // that item would.
            FrameNotifyParent(Item(roster, kPtMinionList, agent), kPtNotifySelection, uintptr_t(&s), 0);
        });
    };
    auto Selection = [&] {
        // The 7s make sure that a zero read back was written by the roster and is not left over
        // from here.
        PtSelection s{7, 7, 7};
        Do([&] { FrameSendMessage(roster, PT_MINION_MSG_SELECTION, 0, uintptr_t(&s)); });
        return s;
    };
    Report(90, 1);
    EXPECT_EQ(Selection().key, 90u);
    Report(91, 0);
    EXPECT_EQ(Selection().key, 90u) << "a deselection of another key changes nothing";
    Report(90, 0);
    EXPECT_EQ(Selection().selected, 0u);
    EXPECT_EQ(Selection().key, 0u);
}

}  // namespace
}  // namespace kvtest
