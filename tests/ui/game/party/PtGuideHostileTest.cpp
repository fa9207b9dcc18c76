// The battle guide and the minion window fed every notification they
// register with hostile payloads: nothing ends the program and both stand.

#include "PtFixture.h"

#include <cstring>

#include "client/CliUiMsg.h"
#include "frames/FrApi.h"
#include "ui/game/party/PtBattleGuide.h"
#include "ui/game/party/PtMinionRoster.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Opens the two windows through the world view, keeps their frame ids, then sends each code of the
// table a series of payloads and checks at the end that both ids are still valid. The kind of a
// code decides how much it is fed: kPointers codes stop after a null payload and a zeroed record,
// the others go on to records filled with ids.
enum Kind { kNone, kRecord, kPointers };
struct Code {
    u32 code;
    Kind kind;
};
constexpr Code kCodes[] = {
    {UI_MSG_PARTY_BATTLES_CHANGED, kNone},     {UI_MSG_PARTY_MINION_ADDED, kPointers},
    {UI_MSG_PARTY_MINION_REMOVED, kRecord},    {UI_MSG_PARTY_HENCHMAN_ADDED, kPointers},
    {UI_MSG_PARTY_HENCHMAN_REMOVED, kRecord},  {UI_MSG_PARTY_HENCHMEN_CLEARED, kRecord},
    {UI_MSG_PARTY_PLAYER_JOINED, kPointers},   {UI_MSG_PARTY_PLAYER_LEFT, kRecord},
    {UI_MSG_PARTY_HERO_ADDED, kPointers},      {UI_MSG_PARTY_HERO_REMOVED, kRecord},
};

class PtGuideHostileTest : public PtFixture {};

TEST_F(PtGuideHostileTest, HostilePayloadsEndNothing) {
    MapWord(kWordType, 4);
    Enter();
    OwnParty({kPlayer});
    ASSERT_TRUE(Recv(443, {}));
    ASSERT_TRUE(Recv(439, {Num(1), Num(0), loopsrv::Text(u"Arena"), Num(0), Num(0), Num(0)}));
    ASSERT_TRUE(Recv(440, {}));
    u32 guide = 0, minions = 0;
    Do([&] {
        guide = GmViewWindowShow(View(), 27, 1, 0);
        minions = GmViewWindowShow(View(), 28, 1, 0);
    });
    Run(32);
    ASSERT_NE(guide, 0u);
    ASSERT_NE(minions, 0u);
    for (const Code& c : kCodes) {
        std::vector<u8> zeros(256, 0), ones(256, 0xFF);
        Notify(c.code, 0, 0);
        Notify(c.code, uintptr_t(zeros.data()), 0);
        // A filled record would make such a code follow an id as if it were an address, so only
        // null and zeros are sent.
        if (c.kind == kPointers) continue;
        for (u32 id : {0u, 1u, 0xFFFFu, 0xFFFFFFFFu}) {
            std::vector<u8> rec(256, 0);
            // Every aligned word gets the same id, 64 copies in 256 bytes, so whichever word field
            // a handler reads holds it.
            for (size_t at = 0; at + 4 <= rec.size(); at += 4) std::memcpy(rec.data() + at, &id, 4);
            Notify(c.code, uintptr_t(rec.data()), 0);
        }
        Notify(c.code, uintptr_t(ones.data()), 0);
        Run(16);
    }
    Do([&] {
        EXPECT_TRUE(FrameIsValid(guide));
        EXPECT_TRUE(FrameIsValid(minions));
    });
}

}  // namespace
}  // namespace kvtest
