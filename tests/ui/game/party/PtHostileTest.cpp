// The party window's entries, roster and panels fed every notification they
// register with hostile payloads (missing records, unknown ids, ids past any
// table): nothing ends the program and the frames stand.

#include "PtFixture.h"

#include <cstring>

#include "frames/FrApi.h"
#include "ui/UiMsg.h"
#include "ui/game/party/PtButtons.h"
#include "ui/game/party/PtFormation.h"
#include "ui/game/party/PtFrame.h"
#include "ui/game/party/PtObserve.h"
#include "ui/game/party/PtHenchman.h"
#include "ui/game/party/PtHero.h"
#include "ui/game/party/PtJoin.h"
#include "ui/game/party/PtPartyEntry.h"
#include "ui/game/party/PtPlayer.h"
#include "ui/game/party/PtRoster.h"
#include "ui/game/party/PtTeamAgent.h"

namespace kvtest {
namespace {

enum Kind { kWord, kRecord, kPointers };
struct Code {
    u32 code;
    Kind kind;
};
// Every code these windows register, by how its payload is read.
constexpr Code kCodes[] = {
    {UI_MSG_TARGET_CHANGED, kRecord},          {UI_MSG_HERO_ACTIVATED, kPointers},
    {UI_MSG_HERO_ADDED, kPointers},            {UI_MSG_HERO_DEACTIVATED, kPointers},
    {UI_MSG_HERO_DISABLED, kPointers},         {UI_MSG_HERO_ENABLED, kPointers},
    {UI_MSG_PET_ADDED, kRecord},               {UI_MSG_PARTY_MARK_CHANGED, kRecord},
    {UI_MSG_PARTY_HENCHMAN_ADDED, kPointers},  {UI_MSG_PARTY_HENCHMAN_REMOVED, kRecord},
    {UI_MSG_PARTY_HENCHMEN_CLEARED, kRecord},  {UI_MSG_PARTY_HERO_ADDED, kPointers},
    {UI_MSG_PARTY_HERO_REMOVED, kRecord},      {UI_MSG_PARTY_OFFER_IN_ADDED, kRecord},
    {UI_MSG_PARTY_OFFER_OUT_ADDED, kRecord},   {UI_MSG_PARTY_OFFER_REMOVED, kRecord},
    {UI_MSG_PARTY_LEADER_CHANGED, kWord},      {UI_MSG_PARTY_PLAYER_JOINED, kPointers},
    {UI_MSG_PARTY_PLAYER_FLAG0_ON, kPointers}, {UI_MSG_PARTY_PLAYER_FLAG0_OFF, kPointers},
    {UI_MSG_PARTY_PLAYER_LEFT, kRecord},       {UI_MSG_PARTY_PLAYER_FLAG1_CHANGED, kPointers},
    {UI_MSG_PARTY_ACTIVE, kRecord},            {UI_MSG_PARTY_VALUE_CHANGED, kRecord},
    {UI_MSG_PARTY_MINION_ADDED, kPointers},    {UI_MSG_PARTY_MINION_REMOVED, kRecord},
    {UI_MSG_HERO_COMMANDER_CLOSED, kRecord},   {UI_MSG_HERO_COMMANDER_OPENED, kRecord},
    {UI_MSG_PET_NUMBER_QUERY, kRecord},        {UI_MSG_PET_COMMANDER_CLOSED, kRecord},
    {UI_MSG_PET_COMMANDER_OPENED, kRecord},    {UI_MSG_SERVER_VALUE_113, kRecord},
    {UI_MSG_PARTY_OPTION_CHANGED, kRecord},    {UI_MSG_PARTY_BATTLE_MODE, kRecord},
    {UI_MSG_PARTY_ERROR, kPointers},           {UI_MSG_PARTY_CHOICE_LIST, kPointers},
    {UI_MSG_PARTY_COMMAND_RESULT, kPointers},  {UI_MSG_PARTY_TOURNAMENT_CHOSEN, kRecord},
    {UI_MSG_PARTY_TINT_RANDOM, kRecord},
};

class PtHostileTest : public PtFixture {};

TEST_F(PtHostileTest, HostilePayloadsChangeNothingAndEndNothing) {
    Enter();
    OwnParty({kPlayer});
    HeroRecord(4, 60);
    HeroMember(0, kPlayer, 60, 4);
    Henchman(0, 70);
    Pet(80, kOwnAgent);
    Snapshot(20, {30, 31});
    Offer(454, 20);
    std::vector<u32> frames;
    const u32 host = Host();
    Do([&] {
        u32 id = 1;
        frames.push_back(FrameCreate(host, 0, id++, PtRosterProc, 0, nullptr));
        frames.push_back(FrameCreate(host, kPtRosterJoinPanel, id++, PtRosterProc, 0, nullptr));
        frames.push_back(FrameCreate(host, 0, id++, PtJoinProc, 0, nullptr));
        for (u32 type : {kPtActionMember, kPtActionLeave, kPtActionSearch})
            frames.push_back(FrameCreate(host, 0, id++, PtActionButtonProc, type, nullptr));
        frames.push_back(FrameCreate(host, 0, id++, PtModeBoxProc, 0, nullptr));
        frames.push_back(FrameCreate(host, 0, id++, PtPartyEntryProc, 20, nullptr));
        const PtPlayerRecord player{0, PyCliGetPartyPlayerEntry(0, 0)};
        frames.push_back(FrameCreate(host, 0, id++, PtPlayerProc, uintptr_t(&player), nullptr));
        const u32 pet = 80;
        frames.push_back(FrameCreate(host, 0, id++, PtTeamAgentProc, uintptr_t(&pet), nullptr));
        frames.push_back(FrameCreate(host, 0, id++, PtHenchmanProc, uintptr_t(PyCliGetPartyHenchman(0, 0)), nullptr));
        frames.push_back(FrameCreate(host, 0, id++, PtHeroPickerProc, 0, nullptr));
        frames.push_back(FrameCreate(host, 0, id++, PtPartyPanelProc, 0, nullptr));
        frames.push_back(FrameCreate(host, 32, id++, PtFrameProc, 0, nullptr));
        frames.push_back(FrameCreate(host, 0, id++, PtRedirectProc, 0, nullptr));
    });
    for (const Code& c : kCodes) {
        std::vector<u8> zeros(256, 0), ones(256, 0xFF);
        Notify(c.code, 0, 0);
        Notify(c.code, uintptr_t(zeros.data()), 0);
        if (c.kind == kPointers) continue;
        for (u32 id : {0u, 20u, kPlayer, 0xFFFFu, 0x1000000u, 0xFFFFFFFFu}) {
            std::vector<u8> rec(256, 0);
            for (size_t at = 0; at + 4 <= rec.size(); at += 4) std::memcpy(rec.data() + at, &id, 4);
            if (c.kind == kWord)
                Notify(c.code, id, 0);
            else
                Notify(c.code, uintptr_t(rec.data()), 0);
        }
        Notify(c.code, uintptr_t(ones.data()), 0);
        Run(16);
    }
    Do([&] {
        for (u32 f : frames) EXPECT_TRUE(FrameIsValid(f)) << f;
    });
}

}  // namespace
}  // namespace kvtest
