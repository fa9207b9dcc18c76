// The tournament schedule: refills into a second bank, registrations.

#include "client/CliUiMsg.h"
#include "client/MsCliTourn.h"
#include "client/PyCliCmd.h"

#include "CliKit.h"

#include <functional>

namespace {

using namespace kvtest;
using loopsrv::Field;
using loopsrv::Num;
using loopsrv::Text;

class MsCliTournTest : public CliTest {
public:
    bool Tourn(u32 code, u32 id, u32 word1) {
        std::vector<Field> f = {Num(id), Num(2), Num(word1)};
        for (u32 w = 2; w <= 21; ++w) f.push_back(Num(w));
        return Send({code, f});
    }
    bool Register(u32 code, u32 id, u32 value, u32 kind = 1) {
        return Send({code, {Num(id), Num(value), Num(kind), Text(u"Team\x02")}});
    }
};

TEST_F(MsCliTournTest, ReadersSeeTheOldScheduleUntilTheRefillEnds) {
    ASSERT_TRUE(Tourn(376, 4, 100));
    ASSERT_TRUE(Tourn(376, 4, 101));
    EXPECT_EQ(MsCliGetTournamentCount(), 1u) << "a known id is replaced";
    EXPECT_EQ(HeardCount(UI_MSG_TOURNAMENT_BANK_READY), 2u);
    ASSERT_TRUE(Tourn(376, 9, 200));

    HeardList().clear();
    ASSERT_TRUE(Send({374, {}}));
    ASSERT_TRUE(Tourn(376, 7, 300));
    ASSERT_TRUE(Send({377, {Num(7)}}));
    ASSERT_TRUE(Tourn(376, 8, 400));
    EXPECT_EQ(HeardCount(UI_MSG_TOURNAMENT_BANK_READY), 0u);
    EXPECT_EQ(MsCliGetTournamentCount(), 2u);
    ASSERT_NE(MsCliGetTournament(4), nullptr);
    EXPECT_EQ(MsCliGetTournament(4)->words[1], 101u);
    EXPECT_EQ(MsCliGetTournament(8), nullptr);

    ASSERT_TRUE(Send({375, {}}));
    EXPECT_EQ(HeardCount(UI_MSG_PARTY_BATTLES_CHANGED), 1u);
    EXPECT_EQ(HeardCount(UI_MSG_TOURNAMENT_BANK_READY), 1u);
    EXPECT_EQ(MsCliGetTournament(4), nullptr);
    EXPECT_EQ(MsCliGetTournament(7), nullptr);
    ASSERT_NE(MsCliGetTournament(8), nullptr);
    EXPECT_EQ(MsCliGetTournament(8)->state, 2u);
    EXPECT_EQ(MsCliGetTournament(8)->words[21], 21u);
    u32 it = 0;
    EXPECT_EQ(MsCliTournamentIterNext(&it), MsCliGetTournament(8));
    EXPECT_EQ(MsCliTournamentIterNext(&it), nullptr);
}

TEST_F(MsCliTournTest, RegistrationsAreFoundByTournamentAndValue) {
    ASSERT_TRUE(Tourn(376, 3, 1));
    ASSERT_TRUE(Register(380, 3, 10));
    ASSERT_TRUE(Register(380, 3, 20));
    EXPECT_EQ(MsCliGetTournamentRegistration(3), 10u);
    ASSERT_TRUE(Register(382, 3, 30));
    EXPECT_EQ(MsCliGetTournamentRegistration(3), 30u);
    HeardList().clear();
    ASSERT_TRUE(Send({381, {Num(3), Num(99)}}));
    EXPECT_TRUE(HeardList().empty()) << "nothing happens when none matches";
    ASSERT_TRUE(Send({381, {Num(3), Num(20)}}));
    EXPECT_EQ(MsCliGetTournamentRegistration(3), 30u);
    ASSERT_TRUE(Send({381, {Num(3), Num(0)}}));
    EXPECT_EQ(MsCliGetTournamentRegistration(3), 0u);
    EXPECT_EQ(HeardCount(UI_MSG_PARTY_BATTLES_CHANGED), 2u);
}

TEST_F(MsCliTournTest, ScheduleBreachesAreDroppedWithOneLine) {
    ASSERT_TRUE(Tourn(376, 3, 1));
    struct Case {
        std::function<bool(MsCliTournTest*)> act;
        const char* what;
    } cases[] = {
        {[](auto* t) { return t->Send({375, {}}); }, "375 outside a refill"},
        {[](auto* t) { return t->Send({377, {Num(5)}}); }, "377 for an absent tournament"},
        {[](auto* t) { return t->Send({378, {Num(5)}}); }, "378 for an absent tournament"},
        {[](auto* t) { return t->Tourn(379, 5, 1); }, "379 for an absent tournament"},
        {[](auto* t) { return t->Tourn(376, kMsCliTournIds, 1); }, "an id past the limit"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ASSERT_TRUE(c.act(this)) << c.what;
        EXPECT_EQ(log.Count("dropped"), 1u) << c.what;
    }
    EXPECT_EQ(MsCliGetTournamentCount(), 1u);
    ASSERT_TRUE(Send({374, {}}));
    LogCapture log;
    ASSERT_TRUE(Send({374, {}}));
    EXPECT_EQ(log.Count("dropped"), 1u) << "374 during a refill";
    for (u32 i = 0; i < kMsCliTournRegistrations; ++i) ASSERT_TRUE(Register(380, 3, i + 1));
    ASSERT_TRUE(Register(380, 3, 5000));
    EXPECT_EQ(log.Count("too many registrations"), 1u);
}

}  // namespace
