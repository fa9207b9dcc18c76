/*
 * Holds the client's party records, applies party messages to them and answers reads by party id.
 * A setter finds its record, edits a list, marks the record's index dirty if membership changed,
 * then broadcasts the change and refreshes agent views; the index is rebuilt at the next indexed
 * read. Between snapshot begin and end, player, henchman and hero adds for that id go silently
 * into a pending record, which the end merges into the table. A record is owned by the table, the
 * pending slot or the pool, while the own pointer and the incoming and outgoing lists only borrow
 * it.
 */
#include "client/PyCliParty.h"

#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Str.h"
#include "client/ChCliApi.h"
#include "client/ChCliValues.h"
#include "client/ChCliViews.h"
#include "client/CliNotify.h"
#include "client/PyCli.h"
#include "client/PyCliContext.h"

#include <algorithm>

using namespace IPyCli;
using IChCliViews::AvRefreshAgent;
using IChCliViews::AvRefreshAllAgents;

namespace {

// Reuses a pooled record if there is one and wipes it, so nothing of its former party shows
// through. Ownership passes to the caller as a raw pointer, which has to end up in the pending
// slot, in the parties table or back in ReturnRecord.
Party* TakeRecord(PartyClient* pc, u32 id) {
    std::unique_ptr<Party> p;
    if (!pc->pool.empty()) {
        p = std::move(pc->pool.back());
        pc->pool.pop_back();
    } else {
        p = std::make_unique<Party>();
    }
    *p = Party{};
    p->id = id;
    return p.release();
}

// Takes the record out of both request lists. They hold bare pointers, so a record left in one
// would still be reachable there after it was pooled and reused.
void Unlink(PartyClient* pc, Party* p) {
    for (std::vector<Party*>* l : {&pc->incoming, &pc->outgoing}) l->erase(std::remove(l->begin(), l->end(), p), l->end());
    p->list = kListNone;
}

// Takes ownership back: the caller must drop its own pointer afterwards, because the pool will
// hand the same record out again.
void ReturnRecord(PartyClient* pc, Party* p) {
    Unlink(pc, p);
    *p = Party{};
    pc->pool.emplace_back(p);
}

// The party to store members in: the pending snapshot when it has that id.
Party* Target(Context* c, u32 id, bool* pending) {
    *pending = c->party.pending && c->party.pending->id == id;
    return *pending ? c->party.pending : Find(c, id);
}

// Rebuilds the flat member order: each player followed by the heroes that player owns, then
// henchmen, then minions. With player 7 owning hero agent 50 and a henchman 60, the index holds 7,
// 50, 60 at positions 0, 1, 2; playerLookup is {7,0} and agentLookup is {50,1}, {60,2}. A hero
// whose owner is not among the players gets no entry.
void Rebuild(Party* p) {
    p->index.clear();
    p->agentLookup.clear();
    p->playerLookup.clear();
    auto add = [p](u32 kind, u32 key) {
        // The size before the push is the slot the new entry lands in, so the stored position and
        // the lookup value both match its place in the index.
        const u32 at = u32(p->index.size());
        p->index.push_back({at, kind, key});
        (kind == 0 ? p->playerLookup : p->agentLookup).push_back({key, at});
    };
    for (const PartyPlayerEntry& pl : p->players) {
        add(0, pl.playerId);
        for (const PartyHeroEntry& h : p->heroes)
            if (h.ownerPlayerId == pl.playerId) add(1, h.agentId);
    }
    for (const PartyHenchmanEntry& h : p->henchmen) add(1, h.agentId);
    for (u32 m : p->minions) add(1, m);
    auto byKey = [](const std::pair<u32, u32>& a, const std::pair<u32, u32>& b) { return a.first < b.first; };
    // Lookup does a binary search on these lists, which works only while they are sorted by key.
    std::sort(p->agentLookup.begin(), p->agentLookup.end(), byKey);
    std::sort(p->playerLookup.begin(), p->playerLookup.end(), byKey);
    p->indexDirty = 0;
}

// Rebuilds a dirty index first, then searches the sorted list for the key. The result points into
// the index, so the next rebuild invalidates it.
const PartyIndexEntry* Lookup(u32 party, u32 key, bool player) {
    Party* p = Find(Ctx(), party);
    if (!p) return nullptr;
    if (p->indexDirty) Rebuild(p);
    const auto& l = player ? p->playerLookup : p->agentLookup;
    auto it = std::lower_bound(l.begin(), l.end(), key, [](const std::pair<u32, u32>& a, u32 k) { return a.first < k; });
    return it != l.end() && it->first == key ? &p->index[it->second] : nullptr;
}

template <typename T>
const T* At(const std::vector<T>& v, u32 position) {
    return position < v.size() ? &v[position] : nullptr;
}

// Linear search that yields ~0u when the player is absent; 0 is a valid position, so callers must
// compare with ~0u.
u32 PlayerAt(const Party* p, u32 playerId) {
    for (u32 i = 0; i < p->players.size(); ++i)
        if (p->players[i].playerId == playerId) return i;
    return ~0u;
}

// The note lives on this stack frame and its entry points into the player list, so a receiver that
// needs either after the broadcast has to copy it.
void NotePlayer(u32 code, const Context* c, const Party* p, const PartyPlayerEntry* e) {
    const PyCliPlayerNote note{NoteId(c, p), e};
    CliBroadcast(code, uintptr_t(&note), 0);
}

// Sends a block of four words, with those not given left at 0: {party, leader} arrives as party,
// leader, 0, 0. The buffer has room for four, so callers must not pass more.
void NoteWords(u32 code, std::initializer_list<u32> words) {
    u32 w[4] = {};
    std::copy(words.begin(), words.end(), w);
    CliBroadcast(code, uintptr_t(w), 0);
}

// The mark stack holds positions in the own party's players; a player that
// leaves takes its position with it and moves the later ones down.
void MarksDropPosition(PartyClient* pc, u32 position) {
    auto& m = pc->marks;
    // With marks {2, 0, 3} and position 2 leaving, the 2 is removed and the 3 becomes 2, giving
    // {0, 2}. The order of marking is kept.
    m.erase(std::remove(m.begin(), m.end(), position), m.end());
    for (u32& x : m)
        if (x > position) --x;
}

}  // namespace

namespace IPyCli {

// Creates the context on first use and registers its destroy function with the slot, so callers
// never get null from an empty slot.
Context* Ctx() {
    auto* c = static_cast<Context*>(PropGet(kPropSlotParty));
    if (!c) {
        c = static_cast<Context*>(PyCliContextCreate());
        PropSet(kPropSlotParty, c);
        PropRegisterDestroy(kPropSlotParty, PyCliContextDestroy);
    }
    return c;
}

// Returns null when there is no own party, when the id is past the table and when the table slot
// is empty, so callers must check. Id 0 goes to the own party and never reaches table slot 0.
Party* Find(Context* c, u32 id) {
    if (id == 0) return c->party.own;
    return id < c->party.parties.size() ? c->party.parties[id] : nullptr;
}

// Broadcasts name the own party as 0, the same convention Find accepts, whatever its real id is.
u32 NoteId(const Context* c, const Party* p) {
    return p == c->party.own ? 0 : p->id;
}

}  // namespace IPyCli

void* PyCliContextCreate() {
    return new Context;
}

void PyCliContextDestroy(void* context) {
    auto* c = static_cast<Context*>(context);
    // Remembered because the context being destroyed need not be the one in the slot.
    Context* previous = static_cast<Context*>(PropGet(kPropSlotParty));
    // The reset reads the slot: point it at the context being destroyed.
    PropSet(kPropSlotParty, c);
    PyCliReset();
    // Another context gets its slot back; if the destroyed one was current, the slot becomes null
    // so that no pointer to freed memory stays behind.
    PropSet(kPropSlotParty, previous == c ? nullptr : previous);
    delete c;
}

// Frees the records and empties the lists but keeps the context itself. It works on whatever
// context the slot holds, which PyCliContextDestroy relies on.
void PyCliReset() {
    Context* c = Ctx();
    PartyClient* pc = &c->party;
    pc->activity = 0;
    // The own party is a borrowed pointer into the parties table, so it is cleared before the
    // records there are deleted.
    pc->own = nullptr;
    pc->flags = 0;
    pc->state = 0;
    if (pc->pending) delete pc->pending;
    pc->pending = nullptr;
    // The table holds raw owning pointers and needs explicit deletes; deleting its null slots does
    // nothing. The pool below frees its records by being cleared.
    for (Party* p : pc->parties) delete p;
    pc->parties.clear();
    pc->parties.shrink_to_fit();
    pc->incoming.clear();
    pc->outgoing.clear();
    pc->pool.clear();
    pc->marks.clear();
    CmdReset(c);
    SearchReset(&c->search);
    c->choiceValues.clear();
    c->choiceTriples.clear();
    c->flags = 0;
}

u32 PyCliGetPartyId() {
    const Party* own = Ctx()->party.own;
    return own ? own->id : 0;
}

u32 PyCliGetFlags() { return Ctx()->party.flags; }
// The flag getters reduce a masked bit to 0 or 1: with flags 0x90 both the leader and the option
// getter give 1, while PyCliGetFlags returns the whole word.
u32 PyCliIsLeader() { return (Ctx()->party.flags & kPyCliFlagLeader) != 0; }
u32 PyCliGetPartyOption() { return (Ctx()->party.flags & kPyCliFlagOption) != 0; }
u32 PyCliIsBattleSelectionActive() { return (Ctx()->party.flags & kPyCliFlagBattleSelection) != 0; }
u32 PyCliGetServerFlag() { return (Ctx()->party.flags & kPyCliFlagServer) != 0; }
u32 PyCliIsActive() { return Ctx()->party.activity != 0; }
u32 PyCliHasPartyState() { return Ctx()->party.state != 0; }
u32 PyCliHasWord88() { return PyCliHasPartyState(); }

// Gives 1 when the state is exactly 3 or when bit 0 of the server value is set, and 0 otherwise.
u32 PyCliTestStateOrValue() {
    const PartyClient& pc = Ctx()->party;
    return pc.state == 3 || (pc.serverValue & 1);
}

u32 PyCliGetPartyPlayerEntryCount(u32 party) {
    const Party* p = Find(Ctx(), party);
    return p ? u32(p->players.size()) : 0;
}

const PartyPlayerEntry* PyCliGetPartyPlayerEntry(u32 party, u32 position) {
    const Party* p = Find(Ctx(), party);
    return p ? At(p->players, position) : nullptr;
}

u32 PyCliGetPartyHenchmanCount(u32 party) {
    const Party* p = Find(Ctx(), party);
    return p ? u32(p->henchmen.size()) : 0;
}

const PartyHenchmanEntry* PyCliGetPartyHenchman(u32 party, u32 position) {
    const Party* p = Find(Ctx(), party);
    return p ? At(p->henchmen, position) : nullptr;
}

u32 PyCliGetPartyHeroCount(u32 party) {
    const Party* p = Find(Ctx(), party);
    return p ? u32(p->heroes.size()) : 0;
}

const PartyHeroEntry* PyCliGetPartyHero(u32 party, u32 position) {
    const Party* p = Find(Ctx(), party);
    return p ? At(p->heroes, position) : nullptr;
}

u32 PyCliGetPartyMinionCount(u32 party) {
    const Party* p = Find(Ctx(), party);
    return p ? u32(p->minions.size()) : 0;
}

const u32* PyCliGetPartyMinion(u32 party, u32 position) {
    const Party* p = Find(Ctx(), party);
    return p ? At(p->minions, position) : nullptr;
}

u32 PyCliGetPartyValue(u32 party) {
    const Party* p = Find(Ctx(), party);
    return p ? p->value : 0;
}

// The position is written as 0 on failure too, so only the return value tells "not found" from
// "found at position 0". The position pointer may be null.
u32 PyCliPartyFindPlayerEntry(u32 party, u32 playerId, u32* position) {
    if (position) *position = 0;
    const Party* p = Find(Ctx(), party);
    if (!p) return 0;
    const u32 at = PlayerAt(p, playerId);
    if (at == ~0u) return 0;
    if (position) *position = at;
    return 1;
}

u32 PyCliPartyFindHenchman(u32 party, u32 agentId, u32* position) {
    if (position) *position = 0;
    const Party* p = Find(Ctx(), party);
    if (!p) return 0;
    for (u32 i = 0; i < p->henchmen.size(); ++i)
        if (p->henchmen[i].agentId == agentId) {
            if (position) *position = i;
            return 1;
        }
    return 0;
}

// Reports the owning player's id through the out parameter, not the hero's position as the player
// and henchman searches do.
u32 PyCliPartyFindHero(u32 party, u32 heroAgentId, u32* owner) {
    if (owner) *owner = 0;
    const Party* p = Find(Ctx(), party);
    if (!p) return 0;
    for (const PartyHeroEntry& h : p->heroes)
        if (h.agentId == heroAgentId) {
            if (owner) *owner = h.ownerPlayerId;
            return 1;
        }
    return 0;
}

// Position counts through the combined order made by Rebuild, not through one member list. The
// read may rebuild the index, so entries fetched before a member change must not be kept.
const PartyIndexEntry* PyCliGetPartyIndexEntry(u32 party, u32 position) {
    Party* p = Find(Ctx(), party);
    if (!p) return nullptr;
    if (p->indexDirty) Rebuild(p);
    return At(p->index, position);
}

// Covers heroes, henchmen and minions; players are indexed by player id and are found with
// PyCliFindPartyEntryByPlayer.
const PartyIndexEntry* PyCliFindPartyEntryByAgent(u32 party, u32 agentId) {
    return Lookup(party, agentId, false);
}

const PartyIndexEntry* PyCliFindPartyEntryByPlayer(u32 party, u32 playerId) {
    return Lookup(party, playerId, true);
}

// Flags 6 give (6 >> 1) & 1 = 1, and flags 5 give 0. A missing party or player reads the same as a
// set bit.
u32 PyCliGetMemberState(u32 party, u32 playerId) {
    const Party* p = Find(Ctx(), party);
    if (!p) return 1;
    const u32 at = PlayerAt(p, playerId);
    return at == ~0u ? 1 : (p->players[at].flags >> 1) & 1;
}

// The newest mark is at the back of the stack: with marks {4, 1, 2}, n = 0 reads position 2 and n
// = 2 reads position 4. Testing n against the size first keeps the unsigned subtraction from
// wrapping.
const PartyPlayerEntry* PyCliGetMarkedPlayer(u32 n) {
    Context* c = Ctx();
    const auto& m = c->party.marks;
    if (n >= m.size() || !c->party.own) return nullptr;
    return At(c->party.own->players, m[m.size() - 1 - n]);
}

u32 PyCliIsPartyAgent(u32 agentId) {
    return PyCliFindPartyEntryByAgent(0, agentId) != nullptr;
}

// A group of 0 counts as having none: it is still written to the out parameter, but the return
// value is 0.
u32 PyCliGetOwnGroup(u32* group) {
    const u32 own = ChCliGetOwnGroup();
    if (group) *group = own;
    return own ? 1 : 0;
}

// Works on the own party only and ignores players who are not in it. Setting a mark puts the
// player on top of the stack; the broadcast then carries player, agent, 0. Clearing one sends the
// mark that is now to be shown, or zeros, with the cleared player as third word.
void PyCliSetPlayerMark(u32 playerId, u32 agentId) {
    Context* c = Ctx();
    PartyClient* pc = &c->party;
    if (!pc->own) return;
    const u32 at = PlayerAt(pc->own, playerId);
    if (at == ~0u) return;
    PartyPlayerEntry& e = pc->own->players[at];
    const u32 old = e.markedAgent;
    e.markedAgent = agentId;
    bool wasTop = false;
    // A player already marked is taken off before being pushed again, so a new mark moves the
    // player to the top instead of adding a second position.
    if (old) {
        auto it = std::find(pc->marks.begin(), pc->marks.end(), at);
        if (it != pc->marks.end()) {
            // Must be read before the erase, which invalidates the iterator.
            wasTop = it + 1 == pc->marks.end();
            pc->marks.erase(it);
        }
    }
    if (agentId) {
        pc->marks.push_back(at);
        NoteWords(UI_MSG_PARTY_MARK_CHANGED, {playerId, agentId, 0});
        return;
    }
    u32 topPlayer = 0, topAgent = 0;
    // Only clearing the top mark brings an older one forward. With marks {0, 2}, clearing position
    // 2 reports the player at 0 and that player's agent; clearing position 0 reports zeros, as the
    // top is unchanged.
    if (wasTop && !pc->marks.empty() && pc->marks.back() < pc->own->players.size()) {
        const PartyPlayerEntry& top = pc->own->players[pc->marks.back()];
        topPlayer = top.playerId;
        topAgent = top.markedAgent;
    }
    NoteWords(UI_MSG_PARTY_MARK_CHANGED, {topPlayer, topAgent, playerId});
}

// Party 0 keeps the current own party and updates only the flags. Any other id must already be in
// the table, or the message is dropped before anything changes.
void PyCliSetOwnParty(u32 party, u32 leader) {
    Context* c = Ctx();
    PartyClient* pc = &c->party;
    if (party != 0 && !Find(c, party)) {
        LogPrintA(2, "Party message 436 dropped: no party %u", party);
        return;
    }
    pc->flags &= ~kPyCliFlagBusy;
    if (party != 0) {
        Party* own = Find(c, party);
        // Marks are positions in the former own party's player list and would point at the wrong
        // players in another party.
        if (own != pc->own) pc->marks.clear();
        pc->own = own;
    }
    pc->flags = leader ? pc->flags | kPyCliFlagLeader : pc->flags & ~kPyCliFlagLeader;
    NoteWords(UI_MSG_PARTY_OWN_SET, {party, leader});
    if (leader) CliBroadcast(UI_MSG_PARTY_LEADER_CHANGED, 0, 0);
    AvRefreshAllAgents();
}

// The broadcast carries no data, so the flag is stored first for receivers that read it back. It
// is sent even if the flag did not change.
void PyCliSetLeader(u32 leader) {
    PartyClient* pc = &Ctx()->party;
    pc->flags = leader ? pc->flags | kPyCliFlagLeader : pc->flags & ~kPyCliFlagLeader;
    CliBroadcast(UI_MSG_PARTY_LEADER_CHANGED, 0, 0);
}

void PyCliSetPartyValue(u32 party, u32 value) {
    Context* c = Ctx();
    Party* p = Find(c, party);
    if (!p) return;
    p->value = value;
    NoteWords(UI_MSG_PARTY_VALUE_CHANGED, {NoteId(c, p), value});
}

// Opens a record outside the parties table, so getters keep showing the old members until the end
// message. Only one snapshot is open at a time; an unfinished one goes back to the pool.
void PyCliSnapshotBegin(u32 party) {
    PartyClient* pc = &Ctx()->party;
    if (pc->pending) {
        LogPrintA(2, "Party message 468 for party %u: the snapshot of party %u was not ended and is dropped", party,
                  pc->pending->id);
        ReturnRecord(pc, pc->pending);
    }
    pc->pending = TakeRecord(pc, party);
}

// Merges the pending record into a known party or installs it as a new one. The id must match the
// open snapshot; a mismatch is logged and leaves that snapshot open.
void PyCliSnapshotEnd(u32 party) {
    Context* c = Ctx();
    PartyClient* pc = &c->party;
    if (!pc->pending || pc->pending->id != party) {
        LogPrintA(2, "Party message 469 dropped: no snapshot of party %u is open", party);
        return;
    }
    Party* pending = pc->pending;
    if (Party* p = Find(c, party)) {
        // Copying into the existing record keeps the own pointer and list links valid. Value and
        // minions are not copied, so the party keeps the ones it has.
        p->players = pending->players;
        p->henchmen = pending->henchmen;
        p->heroes = pending->heroes;
        p->indexDirty = 1;
        // The replaced player list has new positions, and players added through a snapshot start
        // with no marked agent.
        if (p == pc->own) pc->marks.clear();
        ReturnRecord(pc, pending);
    } else if (party >= kPyCliMaxPartyId) {
        LogPrintA(2, "Party message 469 dropped: party id %u is past %u", party, kPyCliMaxPartyId);
        ReturnRecord(pc, pending);
    } else {
        // The id was checked against the limit above, which bounds this growth. Id 5 with a table
        // of 3 slots grows it to 6, the new slots being null.
        if (party >= pc->parties.size()) pc->parties.resize(party + 1, nullptr);
        if (Party* old = pc->parties[party]) ReturnRecord(pc, old);  // slot 0 without an own party
        pc->parties[party] = pending;
    }
    // On each path above the record now belongs to the pool or the table; keeping it here as well
    // would give it two owners.
    pc->pending = nullptr;
    AvRefreshAllAgents();
}

// Adds to the open snapshot if it has this id, otherwise to the live party, and broadcasts only in
// the live case.
void PyCliPlayerAdd(u32 party, u32 playerId, u32 flags) {
    Context* c = Ctx();
    bool pending;
    Party* p = Target(c, party, &pending);
    if (!p) {
        LogPrintA(2, "Party message 461 dropped: no party %u", party);
        return;
    }
    // Only bits 0 and 1 are taken from the message, so flags 7 are stored as 3; bit 2 is left to
    // PyCliPlayerFlag.
    p->players.push_back({playerId, 0, flags & 3});
    p->indexDirty = 1;
    if (!pending) NotePlayer(UI_MSG_PARTY_PLAYER_JOINED, c, p, &p->players.back());
}

void PyCliPlayerRemove(u32 party, u32 playerId) {
    Context* c = Ctx();
    Party* p = Find(c, party);
    if (!p) return;
    const u32 at = PlayerAt(p, playerId);
    if (at == ~0u) {
        LogPrintA(2, "Party message 466 dropped: player %u is not in party %u", playerId, party);
        return;
    }
    p->players.erase(p->players.begin() + at);
    p->indexDirty = 1;
    // The marks are adjusted before the broadcast, so a receiver asking for marked players sees
    // positions that fit the shortened list.
    if (p == c->party.own) MarksDropPosition(&c->party, at);
    NoteWords(UI_MSG_PARTY_PLAYER_LEFT, {NoteId(c, p), playerId});
    if (const u32 agent = ChCliGetPlayerAgentId(playerId)) AvRefreshAgent(agent);
}

// Changes one bit of a player's flags and broadcasts the matching code. The index stays clean
// because it stores ids and not flags.
void PyCliPlayerFlag(u32 which, u32 party, u32 playerId, u32 flag) {
    Context* c = Ctx();
    Party* p = Find(c, party);
    if (!p) {
        // Message 465 for an unknown party is dropped without a log line.
        if (which != 465) LogPrintA(2, "Party message %u dropped: no party %u", which, party);
        return;
    }
    const u32 at = PlayerAt(p, playerId);
    if (at == ~0u) {
        LogPrintA(2, "Party message %u dropped: player %u is not in party %u", which, playerId, party);
        return;
    }
    PartyPlayerEntry& e = p->players[at];
    u32 code = 0;
    switch (which) {
        case 462: e.flags &= ~4u; code = UI_MSG_PARTY_PLAYER_FLAG2_OFF; break;
        case 463: e.flags |= 4; code = UI_MSG_PARTY_PLAYER_FLAG2_ON; break;
        case 464: e.flags |= 1; code = UI_MSG_PARTY_PLAYER_FLAG0_ON; break;
        case 465: e.flags &= ~1u; code = UI_MSG_PARTY_PLAYER_FLAG0_OFF; break;
        default:
            // The remaining message sets or clears bit 1 by its flag argument: flags 5 become 7
            // with a nonzero flag, and 7 become 5 with 0. PyCliGetMemberState reads this bit.
            e.flags = flag ? e.flags | 2 : e.flags & ~2u;
            code = UI_MSG_PARTY_PLAYER_FLAG1_CHANGED;
            break;
    }
    NotePlayer(code, c, p, &e);
}

void PyCliHenchmanAdd(u32 party, u32 agentId, const char16_t* name, u32 firstValue, u32 secondValue) {
    Context* c = Ctx();
    bool pending;
    Party* p = Target(c, party, &pending);
    if (!p) return;
    // A repeated add is ignored whole: the stored name and values stay and nothing is broadcast.
    for (const PartyHenchmanEntry& h : p->henchmen)
        if (h.agentId == agentId) return;
    PartyHenchmanEntry e{};
    e.agentId = agentId;
    StrCopyW(e.name, name ? name : u"", 20);
    e.firstValue = firstValue;
    e.secondValue = secondValue;
    p->henchmen.push_back(e);
    p->indexDirty = 1;
    if (pending) return;
    const PyCliHenchmanNote note{NoteId(c, p), &p->henchmen.back()};
    CliBroadcast(UI_MSG_PARTY_HENCHMAN_ADDED, uintptr_t(&note), 0);
    AvRefreshAgent(agentId);
}

void PyCliHenchmanRemove(u32 party, u32 agentId) {
    Context* c = Ctx();
    Party* p = Find(c, party);
    if (!p) return;
    auto it = std::find_if(p->henchmen.begin(), p->henchmen.end(),
                           [agentId](const PartyHenchmanEntry& h) { return h.agentId == agentId; });
    if (it == p->henchmen.end()) return;
    p->henchmen.erase(it);
    p->indexDirty = 1;
    // The entry is already gone, so the broadcast carries ids instead of an entry pointer.
    NoteWords(UI_MSG_PARTY_HENCHMAN_REMOVED, {NoteId(c, p), agentId});
    AvRefreshAgent(agentId);
}

void PyCliHenchmenClear(u32 party) {
    Context* c = Ctx();
    Party* p = Find(c, party);
    if (!p) return;
    p->henchmen.clear();
    p->indexDirty = 1;
    NoteWords(UI_MSG_PARTY_HENCHMEN_CLEARED, {NoteId(c, p)});
    AvRefreshAllAgents();
}

void PyCliHeroAdd(u32 party, u32 owner, u32 heroAgentId, u32 heroValue, u32 secondValue) {
    Context* c = Ctx();
    bool pending;
    Party* p = Target(c, party, &pending);
    if (!p) return;
    p->heroes.push_back({heroAgentId, owner, heroValue, {0, 0}, secondValue});
    p->indexDirty = 1;
    if (pending) return;
    const PyCliHeroNote note{NoteId(c, p), &p->heroes.back()};
    CliBroadcast(UI_MSG_PARTY_HERO_ADDED, uintptr_t(&note), 0);
    AvRefreshAgent(heroAgentId);
}

// The broadcast goes out only if the removed hero had a nonzero value, but the agent is refreshed
// even when no such hero was listed.
void PyCliHeroRemove(u32 party, u32 owner, u32 heroAgentId) {
    Context* c = Ctx();
    Party* p = Find(c, party);
    if (!p) return;
    auto it = std::find_if(p->heroes.begin(), p->heroes.end(),
                           [heroAgentId](const PartyHeroEntry& h) { return h.agentId == heroAgentId; });
    if (it != p->heroes.end()) {
        // Saved because the erase invalidates the iterator.
        const u32 value = it->heroValue;
        p->heroes.erase(it);
        p->indexDirty = 1;
        if (value) NoteWords(UI_MSG_PARTY_HERO_REMOVED, {NoteId(c, p), heroAgentId, owner, value});
    }
    AvRefreshAgent(heroAgentId);
}

// Unlike the other adds, it ignores an open snapshot and creates the party if it is unknown. For a
// nonzero id, a snapshot that ends later finds this record and keeps its minions.
void PyCliAddMinion(u32 party, u32 agentId) {
    Context* c = Ctx();
    PartyClient* pc = &c->party;
    Party* p = Find(c, party);
    // Find(c, 0) gives null without an own party, even if an earlier minion already made a record
    // in slot 0; using that record avoids overwriting the pointer.
    if (!p && party < pc->parties.size() && pc->parties[party]) p = pc->parties[party];  // slot 0 without own party
    if (!p) {
        if (party >= kPyCliMaxPartyId) {
            LogPrintA(2, "Party: minion %u of party %u dropped: the id is past %u", agentId, party, kPyCliMaxPartyId);
            return;
        }
        if (party >= pc->parties.size()) pc->parties.resize(party + 1, nullptr);
        p = pc->parties[party] = TakeRecord(pc, party);
    }
    if (std::find(p->minions.begin(), p->minions.end(), agentId) != p->minions.end()) return;
    p->minions.push_back(agentId);
    p->indexDirty = 1;
    const PyCliMinionNote note{NoteId(c, p), &p->minions.back()};
    CliBroadcast(UI_MSG_PARTY_MINION_ADDED, uintptr_t(&note), 0);
    AvRefreshAgent(agentId);
}

void PyCliRemoveMinion(u32 party, u32 agentId) {
    Context* c = Ctx();
    Party* p = Find(c, party);
    if (!p) return;
    auto it = std::find(p->minions.begin(), p->minions.end(), agentId);
    if (it != p->minions.end()) {
        p->minions.erase(it);
        p->indexDirty = 1;
        NoteWords(UI_MSG_PARTY_MINION_REMOVED, {NoteId(c, p), agentId});
    }
    // Runs whether or not the minion was listed, so the agent's view is redrawn either way.
    AvRefreshAgent(agentId);
}
