// The select-mission window on the running world view, opened by the party
// window's choice record: the map list with its random entry, the options
// panel, Accept with a chosen or random map and option, a double click, and
// the records the window refuses.

#include "../../GameUi.h"

#include <array>

#include "base/rtl/Random.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrMouse.h"
#include "text/TextApi.h"
#include "ui/game/windows/GmSelectMission.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40;

// Each entry is {code, w, l} of one message the spy got. It sits at file scope because PartyProc
// is a plain function with no test object to reach, so SetUp has to clear it or one test would
// read another's messages.
std::vector<std::array<uintptr_t, 3>> g_party;
// Stands in for the party window. It notes just the codes from FrMsgFirstControl up to, but not
// including, FrMsgUiBase, then passes every message on to FrameDefProc, so the spy still behaves
// as an ordinary frame.
u32 PartyProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code >= FrMsgFirstControl && info->code < FrMsgUiBase) g_party.push_back({info->code, w, l});
    return FrameDefProc(info, w, l);
}

// Drops trailing zeros, so two texts compare equal however many terminators their arrays carry:
// 'a', 'b', 0, 0 becomes "ab", and an array of zeros alone becomes the empty string.
std::u16string Trimmed(const TArray<char16_t>& t) {
    u32 n = t.Count();
    while (n && t[n - 1] == 0) --n;
    return std::u16string(t.Ptr(), n);
}

// The fixture puts a spy frame where the view keeps its party window. Open raises the choice
// notification from that spy, the view answers by opening the window, and the result of Accept
// comes back to the same spy, where Chosen reads it. A test edits choice before Open, since the
// notification carries its address.
class GmSelectMissionTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        g_party.clear();
        EnterWorld(12, 0, kOwn);
        ASSERT_NE(View(), 0u);
        // The child id matters: the view reports the chosen mission to the frame under
        // kGmChildParty, so a spy under another id would hear nothing.
        Do([&] { party = FrameCreate(View(), 32, kGmChildParty, PartyProc, 0, u"PartySpy"); });
        ASSERT_NE(party, 0u);
        choice.maps = {12, 30};
        // The first number of an option is the value reported on Accept and the third is the text
        // id of its description: drop-list entry 2 reports 6 and shows text 1004.
        choice.options = {{5, 1001, 1002}, {6, 1003, 1004}};
    }
    // Returns the window's frame, or 0 when the record was refused.
    u32 Open() {
        Do([&] { FrameNotifyParent(party, GM_PARTY_NOTIFY_SELECT_MISSION, uintptr_t(&choice), 0); });
        return Window();
    }
    u32 Window() {
        u32 w = 0;
        Do([&] { w = FrameGetChild(View(), u32(kGmChildWindowFirst) + kGmRowSelectMission); });
        return w;
    }
    u32 List(u32 w) {
        u32 l = 0;
        Do([&] { l = GmSelectMissionMapList(w); });
        return l;
    }
    // Walks the list by key: the first call asks for the first item, later calls for the one after
    // the last key. The walk ends when the call leaves frame at 0. It can't end on key 0, because
    // that is the random entry's own key.
    std::vector<u32> Keys(u32 w) {
        std::vector<u32> keys;
        Do([&] {
            const u32 list = GmSelectMissionMapList(w);
            u32 frame = 0, key = 0;
            for (CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &frame, &key); frame;
                 CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &frame, &key))
                keys.push_back(key);
        });
        return keys;
    }
    void SelectMap(u32 w, u32 key) {
        Do([&] { CtlFrameListGroupSet(GmSelectMissionMapList(w), key); });
    }
    // The player picks drop-list entry s (0: the random option).
    void SelectOption(u32 w, u32 s) {
        Do([&] {
            const u32 drop = FrameGetChild(FrameGetChild(w, kGmSelectMissionOptions), kGmMissionOptionsList);
            // A pick has two halves: the message changes the drop list's own selection, and the
            // notification, sent in the drop list's name, tells the options panel around it.
            FrameSendMessage(drop, CTL_DROP_MSG_SET_SELECTION, s, 0);
            FrameNotifyParent(drop, CTL_DROP_NOTIFY_SELECTED, s, 0);
        });
    }
    void Accept(u32 w) {
        Do([&] { CtlBtnClick(FrameGetChild(w, kGmSelectMissionAccept)); });
    }
    // What the party window was told of the choice: {map, option} per 65.
    std::vector<std::pair<u32, u32>> Chosen() {
        // Reads everything since SetUp, so several accepts in one test add up in order; other
        // messages the spy noted are skipped.
        std::vector<std::pair<u32, u32>> out;
        for (const auto& m : g_party)
            if (m[0] == GM_PARTY_MSG_MISSION_CHOSEN) out.push_back({u32(m[1]), u32(m[2])});
        return out;
    }
    std::u16string OptionsText(u32 w, u32 child) {
        TArray<char16_t> t;
        Do([&] {
            const u32 c = FrameGetChild(FrameGetChild(w, kGmSelectMissionOptions), child);
            // The description is a multi-line text inside a scrolling view, so its content frame
            // has to be fetched first; the other children hold their text directly.
            if (child == kGmMissionOptionsDescription) CtlTextMlGetSourceText(CtlViewGetContent(c), &t);
            else CtlTextGetSourceText(c, &t);
        });
        return Trimmed(t);
    }
    std::u16string Coded(u32 id) {
        std::u16string s;
        Do([&] { s = TextChars(TextGet(id)); });
        return s;
    }
    GmSelectMissionChoice choice;
    u32 party = 0;
};

TEST_F(GmSelectMissionTest, TheListHoldsTheRandomEntryAndTheListableMaps) {
    // Maps 900 and 877 are not listable and must drop out without disturbing the order of 12 and
    // 30.
    choice.maps = {12, 900, 30, 877};
    const u32 w = Open();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(Keys(w), (std::vector<u32>{0, 12, 30}));
    // Starts at a value no entry has, so a query that writes nothing can't pass for the random
    // entry's key 0.
    u32 key = 99;
    Do([&] { CtlFrameListGroupGet(GmSelectMissionMapList(w), &key); });
    EXPECT_EQ(key, 0u) << "the random entry is selected first";
}

TEST_F(GmSelectMissionTest, RecordsWithoutAListableMapOrAnOptionOpenNothing) {
    for (const GmSelectMissionChoice& c : {GmSelectMissionChoice{{900, 877}, {{5, 1, 2}}},
                                           GmSelectMissionChoice{{}, {{5, 1, 2}}},
                                           GmSelectMissionChoice{{12}, {}}}) {
        choice = c;
        EXPECT_EQ(Open(), 0u);
    }
    // A null record must be refused as well, not read.
    Do([&] { FrameNotifyParent(party, GM_PARTY_NOTIFY_SELECT_MISSION, 0, 0); });
    EXPECT_EQ(Window(), 0u);
}

TEST_F(GmSelectMissionTest, AcceptReportsTheMapAndOptionToThePartyWindowAndCloses) {
    const u32 w = Open();
    ASSERT_NE(w, 0u);
    SelectMap(w, 30);
    SelectOption(w, 2);
    Accept(w);
    // Entry 0 of the drop list is the random option, so entry 2 is the second option, whose value
    // is 6.
    EXPECT_EQ(Chosen(), (std::vector<std::pair<u32, u32>>{{30, 6}}));
    EXPECT_EQ(Window(), 0u);
}

TEST_F(GmSelectMissionTest, OneMapWithTheRandomEntryAlwaysYieldsThatMap) {
    choice.maps = {30};
    for (u32 seed = 1; seed <= 4; ++seed) {
        Do([&] { RandomSeed(seed, seed * 7); });
        const u32 w = Open();
        ASSERT_NE(w, 0u);
        // Key 0 leaves the map to chance, but with one map any draw modulo 1 is index 0, so each
        // seed must give 30. The option is fixed at entry 1, value 5.
        SelectMap(w, 0);
        SelectOption(w, 1);
        Accept(w);
    }
    EXPECT_EQ(Chosen(), (std::vector<std::pair<u32, u32>>(4, {30, 5})));
}

TEST_F(GmSelectMissionTest, TheRandomChoicesComeFromTheSeededGenerator) {
    choice.maps = {12, 30, 31};
    choice.options = {{5, 1001, 1002}, {6, 1003, 1004}, {7, 1005, 1006}};
    u32 map = 0, option = 0;
    Do([&] {
        // Works out the expected pair by making the window's draws in advance: map first, then
        // option, each modulo its count of 3. Seeding again rewinds the generator, so the window
        // must draw in this same order, with no other draw before Accept.
        RandomSeed(3, 11);
        map = choice.maps[RandomNext() % 3];
        option = choice.options[RandomNext() % 3].value;
        RandomSeed(3, 11);
    });
    const u32 w = Open();
    ASSERT_NE(w, 0u);
    Accept(w);
    EXPECT_EQ(Chosen(), (std::vector<std::pair<u32, u32>>{{map, option}}));
}

TEST_F(GmSelectMissionTest, ADoubleClickAcceptsWithItsEntry) {
    const u32 w = Open();
    ASSERT_NE(w, 0u);
    SelectOption(w, 1);
    Do([&] {
        // The press goes straight to the frame of entry 12 and no SelectMap comes first, so the
        // entry itself has to supply the map; the option stays as picked, value 5.
        const u32 entry = CtlFrameListGetItem(GmSelectMissionMapList(w), 12);
        const FrMouseMsg press{0, 1, 4, 4, 1, 1, 0};
        FrMsgSend(FrFrameFromId(entry), FrMsgMouseDown, uintptr_t(&press), 0);
    });
    EXPECT_EQ(Chosen(), (std::vector<std::pair<u32, u32>>{{12, 5}}));
    EXPECT_EQ(Window(), 0u);
}

TEST_F(GmSelectMissionTest, TheOptionsPanelFollowsTheMapAndTheOption) {
    const u32 w = Open();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(OptionsText(w, kGmMissionOptionsDescription), Coded(839));
    EXPECT_EQ(OptionsText(w, kGmMissionOptionsMap), Coded(841));
    SelectMap(w, 12);
    // A chosen map shows the text whose id is in field 29 of its mission row. Map and option texts
    // change independently, and going back to entry 0 in either brings back its random text, 841
    // or 839.
    EXPECT_EQ(OptionsText(w, kGmMissionOptionsMap), Coded(ConstMissionGet(12)[29]));
    SelectOption(w, 2);
    EXPECT_EQ(OptionsText(w, kGmMissionOptionsDescription), Coded(1004));
    SelectOption(w, 0);
    EXPECT_EQ(OptionsText(w, kGmMissionOptionsDescription), Coded(839));
    SelectMap(w, 0);
    EXPECT_EQ(OptionsText(w, kGmMissionOptionsMap), Coded(841));
}

TEST_F(GmSelectMissionTest, AcceptWithoutASelectedMapAndCancelReportNothing) {
    const u32 w = Open();
    ASSERT_NE(w, 0u);
    // The reset leaves no entry selected, which is not the same as key 0, the random entry. Accept
    // then has no map to report and the window stays open, so Cancel can be tried on the same
    // frame.
    Do([&] { FrameSendMessage(GmSelectMissionMapList(w), CTL_FLIST_MSG_GROUP_RESET, 0, 0); });
    Accept(w);
    EXPECT_TRUE(Chosen().empty());
    EXPECT_EQ(Window(), w);
    Do([&] { CtlBtnClick(FrameGetChild(w, kGmSelectMissionCancel)); });
    EXPECT_EQ(Window(), 0u);
    EXPECT_TRUE(Chosen().empty());
}

}  // namespace
}  // namespace kvtest
