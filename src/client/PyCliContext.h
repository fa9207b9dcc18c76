#pragma once
// The party client context (slot 19), shared by the party modules only.

#include "base/rtl/Types.h"
#include "client/PyCliCmd.h"
#include "client/PyCliParty.h"
#include "client/PyCliSearch.h"

#include <array>
#include <memory>
#include <vector>

namespace IPyCli {

enum OfferList : u32 { kListNone = 0, kListIncoming = 1, kListOutgoing = 2 };

struct Party {
    u32 id = 0;
    std::vector<PartyPlayerEntry> players;
    std::vector<PartyHenchmanEntry> henchmen;
    std::vector<PartyHeroEntry> heroes;
    std::vector<u32> minions;
    std::vector<PartyIndexEntry> index;
    std::vector<std::pair<u32, u32>> agentLookup;   // {agent, position}
    std::vector<std::pair<u32, u32>> playerLookup;  // {player, position}
    u32 value = 0;
    u32 indexDirty = 1;
    u32 list = kListNone;  // the offer list the party sits in
};

struct PartyClient {
    std::vector<std::unique_ptr<PartyBattleEntry>> battles;
    u32 flags = 0;
    u32 serverValue = 0;
    std::vector<Party*> incoming, outgoing;  // offer lists, in list order
    u32 activity = 0;
    std::vector<Party*> parties;  // by id; owned
    Party* pending = nullptr;
    Party* own = nullptr;
    u32 state = 0;
    std::vector<std::unique_ptr<Party>> pool;  // emptied records to reuse
    std::vector<u32> marks;                    // positions in the own party's players, latest last
};

struct PartySearch {
    u32 ownEntry = 0;
    std::vector<u32> sent, received;  // bit sets by entry index
    std::vector<std::unique_ptr<PartySearchEntry>> entries;
};

struct Context {
    u32 flags = 0;  // bit 0: the choice list was received
    PartyClient party;
    std::vector<u32> choiceValues;
    std::vector<std::array<u32, 3>> choiceTriples;
    PartySearch search;
};

Context* Ctx();
// Party id 0: the own party; otherwise the party in that slot, or null.
Party* Find(Context* c, u32 id);
// The id a notification carries: 0 for the own party.
u32 NoteId(const Context* c, const Party* p);
void ActivityUp(Context* c);
void ActivityDown(Context* c);
void SearchReset(PartySearch* s);
void CmdReset(Context* c);

}  // namespace IPyCli

void* PyCliContextCreate();
void PyCliContextDestroy(void* context);
