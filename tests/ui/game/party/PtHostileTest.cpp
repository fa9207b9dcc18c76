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

// Every code these windows register, by how its payload is read.
const std::vector<PtHostileCode> kCodes = {
    {UI_MSG_TARGET_CHANGED, kPtPayloadRecord},          {UI_MSG_HERO_ACTIVATED, kPtPayloadPointers},
    {UI_MSG_HERO_ADDED, kPtPayloadPointers},            {UI_MSG_HERO_DEACTIVATED, kPtPayloadPointers},
    {UI_MSG_HERO_DISABLED, kPtPayloadPointers},         {UI_MSG_HERO_ENABLED, kPtPayloadPointers},
    {UI_MSG_PET_ADDED, kPtPayloadRecord},               {UI_MSG_PARTY_MARK_CHANGED, kPtPayloadRecord},
    {UI_MSG_PARTY_HENCHMAN_ADDED, kPtPayloadPointers},  {UI_MSG_PARTY_HENCHMAN_REMOVED, kPtPayloadRecord},
    {UI_MSG_PARTY_HENCHMEN_CLEARED, kPtPayloadRecord},  {UI_MSG_PARTY_HERO_ADDED, kPtPayloadPointers},
    {UI_MSG_PARTY_HERO_REMOVED, kPtPayloadRecord},      {UI_MSG_PARTY_OFFER_IN_ADDED, kPtPayloadRecord},
    {UI_MSG_PARTY_OFFER_OUT_ADDED, kPtPayloadRecord},   {UI_MSG_PARTY_OFFER_REMOVED, kPtPayloadRecord},
    {UI_MSG_PARTY_LEADER_CHANGED, kPtPayloadWord},      {UI_MSG_PARTY_PLAYER_JOINED, kPtPayloadPointers},
    {UI_MSG_PARTY_PLAYER_FLAG0_ON, kPtPayloadPointers}, {UI_MSG_PARTY_PLAYER_FLAG0_OFF, kPtPayloadPointers},
    {UI_MSG_PARTY_PLAYER_LEFT, kPtPayloadRecord},       {UI_MSG_PARTY_PLAYER_FLAG1_CHANGED, kPtPayloadPointers},
    {UI_MSG_PARTY_ACTIVE, kPtPayloadRecord},            {UI_MSG_PARTY_VALUE_CHANGED, kPtPayloadRecord},
    {UI_MSG_PARTY_MINION_ADDED, kPtPayloadPointers},    {UI_MSG_PARTY_MINION_REMOVED, kPtPayloadRecord},
    {UI_MSG_HERO_COMMANDER_CLOSED, kPtPayloadRecord},   {UI_MSG_HERO_COMMANDER_OPENED, kPtPayloadRecord},
    {UI_MSG_PET_NUMBER_QUERY, kPtPayloadRecord},        {UI_MSG_PET_COMMANDER_CLOSED, kPtPayloadRecord},
    {UI_MSG_PET_COMMANDER_OPENED, kPtPayloadRecord},    {UI_MSG_SERVER_VALUE_113, kPtPayloadRecord},
    {UI_MSG_PARTY_OPTION_CHANGED, kPtPayloadRecord},    {UI_MSG_PARTY_BATTLE_MODE, kPtPayloadRecord},
    {UI_MSG_PARTY_ERROR, kPtPayloadPointers},           {UI_MSG_PARTY_CHOICE_LIST, kPtPayloadPointers},
    {UI_MSG_PARTY_COMMAND_RESULT, kPtPayloadPointers},  {UI_MSG_PARTY_TOURNAMENT_CHOSEN, kPtPayloadRecord},
    {UI_MSG_PARTY_TINT_RANDOM, kPtPayloadRecord},
};

// Each payload goes to the whole set of frames at once, because all of them are built first under
// one host and stay alive together while the table is fed. The party state is set up before the
// frames, since several of them take a member of it as their create parameter.
class PtHostileTest : public PtFixture {};

TEST_F(PtHostileTest, HostilePayloadsChangeNothingAndEndNothing) {
    Enter();
    OwnParty({kPlayer});
    // Hero 4 and agent 60 appear in both calls, so the hero's record and its place in the party
    // describe the same hero.
    HeroRecord(4, 60);
    HeroMember(0, kPlayer, 60, 4);
    Henchman(0, 70);
    Pet(80, kOwnAgent);
    // Party 20 is a second party, used again below as the parameter of the party entry and as one
    // of the ids fed.
    Snapshot(20, {30, 31});
    Offer(454, 20);
    std::vector<u32> frames;
    const u32 host = Host();
    Do([&] {
        // Each frame takes the next child id, 1 for the first roster up to 15 for the redirect, so
        // no two share an id under the host.
        u32 id = 1;
        frames.push_back(FrameCreate(host, 0, id++, PtRosterProc, 0, nullptr));
        // The same procedure as the frame before, this time with the join panel style.
        frames.push_back(FrameCreate(host, kPtRosterJoinPanel, id++, PtRosterProc, 0, nullptr));
        frames.push_back(FrameCreate(host, 0, id++, PtJoinProc, 0, nullptr));
        // The create parameter is the action itself, passed as a value and not as an address.
        for (u32 type : {kPtActionMember, kPtActionLeave, kPtActionSearch})
            frames.push_back(FrameCreate(host, 0, id++, PtActionButtonProc, type, nullptr));
        frames.push_back(FrameCreate(host, 0, id++, PtModeBoxProc, 0, nullptr));
        frames.push_back(FrameCreate(host, 0, id++, PtPartyEntryProc, 20, nullptr));
        // This record and the pet id below are locals of the block and are gone before the first
        // notification is fed, so their addresses are good only while the frames are being
        // created.
        const PtPlayerRecord player{0, PyCliGetPartyPlayerEntry(0, 0)};
        frames.push_back(FrameCreate(host, 0, id++, PtPlayerProc, uintptr_t(&player), nullptr));
        const u32 pet = 80;
        frames.push_back(FrameCreate(host, 0, id++, PtTeamAgentProc, uintptr_t(&pet), nullptr));
        // The parameter is the client's own entry for the first henchman, so the henchman has to
        // be in the party before this line.
        frames.push_back(FrameCreate(host, 0, id++, PtHenchmanProc, uintptr_t(PyCliGetPartyHenchman(0, 0)), nullptr));
        frames.push_back(FrameCreate(host, 0, id++, PtHeroPickerProc, 0, nullptr));
        frames.push_back(FrameCreate(host, 0, id++, PtPartyPanelProc, 0, nullptr));
        frames.push_back(FrameCreate(host, 32, id++, PtFrameProc, 0, nullptr));
        frames.push_back(FrameCreate(host, 0, id++, PtRedirectProc, 0, nullptr));
    });
    // Not every id is unknown: 20 is the other party and kPlayer the own player, so handlers also
    // get past their lookups with records whose remaining fields make no sense.
    FeedHostile(kCodes, {0u, 20u, kPlayer, 0xFFFFu, 0x1000000u, 0xFFFFFFFFu});
    Do([&] {
        // A frame that a payload destroyed fails here, and its id is printed to tell which one it
        // was.
        for (u32 f : frames) EXPECT_TRUE(FrameIsValid(f)) << f;
    });
}

}  // namespace
}  // namespace kvtest
