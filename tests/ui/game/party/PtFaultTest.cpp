// Server data the party windows cannot use is logged and dropped: members
// added twice, an eighth hero, a hero removed that is not shown, counts that
// would go below zero, hero ids the hero request does not take.

#include "PtFixture.h"

#include <functional>

#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlFrameList.h"
#include "frames/FrApi.h"
#include "net/LogCapture.h"
#include "ui/game/party/PtHero.h"
#include "ui/game/party/PtPlayer.h"
#include "ui/game/party/PtRoster.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Plays bad member data at a living roster and checks that the display holds, that the faults
// marked for it are logged and that the roster survives. The cases of the first test share one
// party and run in order: the heroes added by the second are still there for the third, and the
// fourth clears the henchman of the first. The second test builds a hero picker from two records
// and reads its list back.
class PtFaultTest : public PtFixture {
protected:
    u32 Roster() {
        const u32 host = Host();
        u32 f = 0;
        Do([&] { f = FrameCreate(host, 0, 1, PtRosterProc, 0, nullptr); });
        return f;
    }
    // Looks the player up by number in the roster's list. The result is 0 when there is no such
    // item, so callers check it before use.
    u32 Player(u32 roster) {
        u32 f = 0;
        Do([&] { f = CtlFrameListGetItem(FrameGetChild(roster, kPtRosterPlayers), kPlayer); });
        return f;
    }
    // Probes the child ids of agents 60 to 79, so a test's heroes must stay in that range to be
    // counted.
    u32 Heroes(u32 entry) {
        u32 n = 0;
        Do([&] {
            for (u32 agent = 60; agent < 80; ++agent)
                if (FrameGetChild(entry, kPtPlayerHeroBase + agent)) ++n;
        });
        return n;
    }
    // Holds the value of each report since set-up, oldest first. Nothing clears it between cases,
    // so the {1} of the last case speaks for the whole run.
    std::vector<uintptr_t> Counts() {
        std::vector<uintptr_t> out;
        for (const PtHeard& h : Heard(kPtNotifyActivated)) out.push_back(h.w);
        return out;
    }
};

TEST_F(PtFaultTest, UnusableMemberDataIsLoggedAndDropped) {
    Enter();
    OwnParty({kPlayer});
    const u32 roster = Roster();
    const u32 entry = Player(roster);
    ASSERT_NE(entry, 0u);
    struct Case {
        const char* what;
        std::function<void()> play;
        std::function<void()> check;
        bool logged;
    };
    const Case cases[] = {
        {"a henchman added twice",
         [&] {
             Henchman(0, 70);
             Do([&] {
                 // The note points at the client's own record of the henchman and is broadcast
                 // directly, so the window hears of the same member twice without a second message
                 // from the server.
                 const PyCliHenchmanNote again{0, PyCliGetPartyHenchman(0, 0)};
                 FrameBroadcast(UI_MSG_PARTY_HENCHMAN_ADDED, uintptr_t(&again), 0);
             });
         },
         [&] { EXPECT_EQ(Counts().size(), 1u) << "counted once"; }, true},
        {"an eighth hero",
         [&] {
             // Agents 60 to 67 with hero ids 1 to 8: one more than the entry has places for.
             for (u32 i = 0; i < 8; ++i) HeroMember(0, kPlayer, 60 + i, 1 + i);
         },
         [&] { EXPECT_EQ(Heroes(entry), kPtPlayerHeroSlots); }, true},
        {"a hero removed that is not shown",
         [&] { Do([&] { FrameBroadcast(UI_MSG_PARTY_HERO_REMOVED, uintptr_t(std::vector<u32>{0, 79, kPlayer, 3}.data()), 0); }); },
         [&] { EXPECT_EQ(Heroes(entry), kPtPlayerHeroSlots); }, true},
        {"henchmen cleared twice",
         [&] {
             // The message empties the list the regular way; the broadcast after it then clears a
             // list that has no henchmen left.
             ASSERT_TRUE(Recv(451, {Num(kParty)}));
             Do([&] { FrameBroadcast(UI_MSG_PARTY_HENCHMEN_CLEARED, uintptr_t(std::vector<u32>{0}.data()), 0); });
         },
         [&] { EXPECT_EQ(Counts(), (std::vector<uintptr_t>{1})) << "the player still counts"; }, false},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so a line logged by an earlier one cannot satisfy this
        // check. Cases not marked as logged may still log.
        LogCapture log;
        c.play();
        c.check();
        if (c.logged) {
            EXPECT_FALSE(log.Lines().empty()) << c.what;
        }
        Do([&] { EXPECT_TRUE(FrameIsValid(roster)) << c.what; });
    }
}

TEST_F(PtFaultTest, HeroesPastTheRequestsRangeAreNotOffered) {
    Enter();
    OwnParty({kPlayer});
    // Agent 0 keeps HeroRecord from activating the hero, so both are records only. Hero 5 shows
    // that the picker does list heroes, and that 38 is left out for its id.
    HeroRecord(38, 0, 1);
    HeroRecord(5, 0, 1);
    const u32 host = Host();
    u32 picker = 0;
    Do([&] { picker = FrameCreate(host, 0, 1, PtHeroPickerProc, 0, nullptr); });
    std::vector<u32> values;
    Do([&] {
        const u32 list = FrameGetChild(picker, kPtPickerList);
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i) values.push_back(CtlDropListGetItemData(list, s32(i)));
    });
    EXPECT_EQ(values, (std::vector<u32>{0, 5}));
}

}  // namespace
}  // namespace kvtest
