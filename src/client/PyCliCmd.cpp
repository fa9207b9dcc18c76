/*
 * Carries the party commands a player gives and the party notices the server sends. A command
 * checks the party flags, sends a numbered message and often sets a pending flag; the functions
 * for the server's answer clear that flag, update the party state and broadcast a UI message.
 * Commands that fail a check either report an error code through the same text and broadcast path
 * as the server's refusals, or return without sending. Battle entries sit in slots by index and
 * are filtered against the tournament schedule when read. Battle selection and a non-zero party
 * state share one activity count.
 */
#include "client/PyCliCmd.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/CliNotify.h"
#include "client/CliUiMsg.h"
#include "client/CommCli.h"
#include "client/MsCliApi.h"
#include "client/MsCliObserve.h"
#include "client/MsCliTourn.h"
#include "client/PyCliContext.h"
#include "client/PyCliMsg.h"
#include "const/ConstMission.h"
#include "text/TextApi.h"

#include <algorithm>

using namespace IPyCli;

namespace {

constexpr u32 kNoText = 100267;
constexpr u32 kTextBusy = 2599;

// Text ids of the error codes 0-79.
constexpr u32 kErrorTexts[80] = {
    59896, 63117, kNoText, 2582,  2583,  2584,  62668, 55090, 55091,   2585,    // 0-9
    2587,  2588,  2589,    62670, 2590,  2591,  59836, 59837, 61676,   59897,   // 10-19
    64065, 64066, 64067,   61677, 59898, 59838, 59899, 61678, 59900,   64903,   // 20-29
    68607, 80958, 2592,    kNoText, 2593, 2594, 2595,  2596,  2597,    2598,    // 30-39
    kNoText, kNoText, 2599, 2600, 75274, 77637, 2601,  2602,  2603,    2604,    // 40-49
    2605,  2606,  2607,    2608,  2609,  2610,  2611,  2612,  2613,    2614,    // 50-59
    2615,  57807, 57808,   2616,  51802, 2617,  51803, 2618,  57809,   2619,    // 60-69
    82876, 83575, 83576,   85987, 88098, 88099, 89153, 89154, 89155,   89156,   // 70-79
};

constexpr u32 kResultTexts[8] = {33746, 2620, 2621, 2622, 2623, 2624, 2625, 51804};

void NoteWord(u32 code, u32 value) {
    CliBroadcast(code, uintptr_t(&value), 0);
}

Party* OwnParty(Context* c) {
    KV_ASSERTM(c->party.own != nullptr, "PyCliParty");
    return c->party.own;
}

// An entry follows the tournament schedule: one naming a tournament the
// schedule lacks is hidden; kinds 6 to 8 need a tournament, kind 6 while its
// state is 0, kinds 7 and 8 once it is not.
bool Visible(const PartyBattleEntry& e) {
    const MsCliTournament* t = e.tournamentId ? MsCliGetTournament(e.tournamentId) : nullptr;
    if (e.tournamentId && !t) return false;
    // For example, kind 3 with tournament 0 is shown here, while kind 7 with tournament 0 is
    // hidden below.
    if (e.kind < 6 || e.kind > 8) return true;
    if (!t) return false;
    return e.kind == 6 ? t->state == 0 : t->state != 0;
}

// count gets the number written, not the number of offers: five offers with room 3 give 3.
void CollectOffers(const std::vector<Party*>& list, const Context* c, u32* out, u32 room, u32* count) {
    u32 n = 0;
    for (const Party* p : list)
        if (n < room) out[n++] = NoteId(c, p);
    if (count) *count = n;
}

// A leader command's gate: the first refusal in the order busy, mode, leader.
u32 Refusal(const PartyClient& pc, bool modeRefused) {
    if (pc.flags & kPyCliFlagBusy) return kPyCliCodeBusy;
    if (modeRefused) return kPyCliCodeRefused;
    if (!(pc.flags & kPyCliFlagLeader)) return kPyCliCodeNotLeader;
    return 0;
}

}  // namespace

namespace IPyCli {

// Counts the reasons the party is active and tells the UI on the first only: with battle selection
// on and a non-zero state the count is 2, and the 0 goes out when both have ended.
void ActivityUp(Context* c) {
    if (c->party.activity++ == 0) NoteWord(UI_MSG_PARTY_ACTIVE, 1);
}

void ActivityDown(Context* c) {
    // The count is unsigned: taking 1 from 0 would wrap to a huge number, and the UI would not
    // hear of the end.
    if (c->party.activity == 0) {
        LogPrintA(2, "Party: the activity count is 0 already");
        return;
    }
    if (--c->party.activity == 0) NoteWord(UI_MSG_PARTY_ACTIVE, 0);
}

// Drops the entries without a broadcast and asks for the memory back, which clear alone does not
// do.
void CmdReset(Context* c) {
    c->party.battles.clear();
    c->party.battles.shrink_to_fit();
}

}  // namespace IPyCli

const u16* PyCliErrorText(u32 code) {
    if (code >= 80 || kErrorTexts[code] == kNoText) return TextGet(kTextBusy);
    const u32 id = kErrorTexts[code];
    if (code == 46 || code == 47 || code == 68) {
        // Before a map is entered the id names no row (877).
        const u32 map = MsCliGetMapId();
        const u32* row = map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
        // Without a row the plain text is returned, its numbers not filled in.
        if (!row) return TextGet(id);
        if (code == 68) return TextFormat(id, {TextNum(1, row[7] - row[8])});
        return TextFormat(id, {TextNum(1, row[12]), TextNum(2, row[13])});
    }
    if (code == 70) return TextFormat(id, {TextCoded(10, TextGet(82779))});
    return TextGet(id);
}

const u16* PyCliResultText(u32 value) {
    return TextGet(value < 8 ? kResultTexts[value] : kTextBusy);
}

void PyCliReportError(u32 note, u32 code) {
    // The server refuses a travel, an observe request among them, here.
    MsCliObserveEnd();
    const u16* text = PyCliErrorText(code);
    // A null text skips only this call; the broadcast still goes out, so listeners get the code
    // either way.
    if (text) CommCliShowText(kCommKindNotice, text);
    const PyCliCodeText payload{code, text};
    CliBroadcast(note, uintptr_t(&payload), 0);
}

// Ends the wait a sent battle command began; commands refused before sending report through here
// too.
void PyCliReportCommandResult(u32 code) {
    Ctx()->party.flags &= ~kPyCliFlagBattlePending;
    // 8 lies past the values 0 to 7 of kResultTexts, so it is not mistaken for one of them.
    const PyCliCommandResult payload{code, 8, PyCliErrorText(code)};
    CliBroadcast(UI_MSG_PARTY_COMMAND_RESULT, uintptr_t(&payload), 0);
}

u32 PyCliIsPlayerInOutgoingOffer(u32 playerId) {
    for (const Party* p : Ctx()->party.outgoing)
        for (const PartyPlayerEntry& e : p->players)
            if (e.playerId == playerId) return 1;
    return 0;
}

void PyCliCollectIncomingOffers(u32* out, u32 room, u32* count) {
    Context* c = Ctx();
    CollectOffers(c->party.incoming, c, out, room, count);
}

void PyCliCollectOutgoingOffers(u32* out, u32 room, u32* count) {
    Context* c = Ctx();
    CollectOffers(c->party.outgoing, c, out, room, count);
}

// Entries are found by slot, and a removed one leaves a null slot, so the others keep their index.
const PartyBattleEntry* PyCliGetBattleEntry(u32 index) {
    const auto& b = Ctx()->party.battles;
    return index < b.size() ? b[index].get() : nullptr;
}

// *cursor starts at 0 and is left one past the entry returned: with only slot 2 visible, the first
// call returns it and sets 3, the next returns null and sets the list size.
const PartyBattleEntry* PyCliNextVisibleBattleEntry(u32* cursor) {
    const auto& b = Ctx()->party.battles;
    for (u32 i = *cursor; i < b.size(); ++i)
        if (b[i] && Visible(*b[i])) {
            *cursor = i + 1;
            return b[i].get();
        }
    *cursor = u32(b.size());
    return nullptr;
}

void PyCliEnterBattleMode() {
    Context* c = Ctx();
    OwnParty(c);
    if (const u32 code = Refusal(c->party, c->party.flags & kPyCliFlagBattleSelection)) {
        PyCliReportError(UI_MSG_PARTY_ERROR, code);
        return;
    }
    SendNumbers(159, {});
    // Held until the server answers through PyCliEnterRefused, PyCliBattleSelectionOn or
    // PyCliBattleSelectionOff.
    c->party.flags |= kPyCliFlagEnterPending;
}

void PyCliLeaveBattleMode() {
    Context* c = Ctx();
    OwnParty(c);
    if (const u32 code = Refusal(c->party, !(c->party.flags & kPyCliFlagBattleSelection))) {
        PyCliReportError(UI_MSG_PARTY_ERROR, code);
        return;
    }
    SendNumbers(160, {});
    c->party.flags |= kPyCliFlagEnterPending;
}

void PyCliShowChoiceList() {
    Context* c = Ctx();
    // Bit 0 is set once PyCliSetChoiceList has stored a list. Before that the list is asked for
    // with 161, and its arrival does the broadcast.
    if (!(c->flags & 1)) {
        SendNumbers(161, {});
        return;
    }
    // The triples are passed as one flat run of words; an empty vector has no element 0 to point
    // at, hence the null.
    const PyCliChoiceList list{c->choiceValues.data(), u32(c->choiceValues.size()),
                               c->choiceTriples.empty() ? nullptr : c->choiceTriples[0].data(),
                               u32(c->choiceTriples.size())};
    CliBroadcast(UI_MSG_PARTY_CHOICE_LIST, uintptr_t(&list), 0);
}

void PyCliSetPartyOption(u32 flag) {
    Context* c = Ctx();
    OwnParty(c);
    // The flag changes at once, without waiting for the server's word in PyCliSetOption.
    c->party.flags = flag ? c->party.flags | kPyCliFlagOption : c->party.flags & ~kPyCliFlagOption;
    SendNumbers(162, {flag ? 1u : 0u});
}

namespace {

// A player who is not the leader is ignored quietly, but a party outside the expected list breaks
// the precondition and asserts.
void OfferAnswer(u32 id, u32 party, bool incoming) {
    Context* c = Ctx();
    OwnParty(c);
    if (!(c->party.flags & kPyCliFlagLeader)) return;
    const Party* p = Find(c, party);
    KV_ASSERTM(p && p->list == (incoming ? kListIncoming : kListOutgoing), "PyCliParty");
    SendNumbers(id, {party});
}

// Shared by the invites by key and both kicks: returns 0 when sent and 1 when the player is not
// the leader.
u32 Invite(u32 id, u32 key) {
    Context* c = Ctx();
    OwnParty(c);
    if (!(c->party.flags & kPyCliFlagLeader)) return 1;
    SendNumbers(id, {key});
    return 0;
}

}  // namespace

void PyCliOfferReply1(u32 party) { OfferAnswer(163, party, true); }
void PyCliOfferCancel(u32 party) { OfferAnswer(164, party, false); }
void PyCliOfferReply2(u32 party) { OfferAnswer(165, party, true); }
u32 PyCliInvite(u32 key) { return Invite(166, key); }
u32 PyCliInviteSecondKind(u32 key) { return Invite(167, key); }

u32 PyCliInviteByName(const char16_t* name) {
    Context* c = Ctx();
    OwnParty(c);
    if (!(c->party.flags & kPyCliFlagLeader)) return 1;
    SendInviteByName(name);
    return 0;
}

void PyCliLeaveParty() {
    const Party* p = OwnParty(Ctx());
    // Henchmen and heroes count too: one player with one hero makes 2 and sends, a player alone
    // sends nothing.
    if (p->players.size() + p->henchmen.size() + p->heroes.size() >= 2) SendNumbers(169, {});
}

void PyCliSetReady() {
    Context* c = Ctx();
    // Also refused while a battle command is unanswered; PyCliSetPartyState ends both waits.
    if (c->party.flags & (kPyCliFlagReadyPending | kPyCliFlagBattlePending)) {
        PyCliReportError(UI_MSG_PARTY_ERROR, kPyCliCodeRefused);
        return;
    }
    // The ready buttons follow the server's notices, which may come before
    // the player is in a party.
    if (!c->party.own) {
        LogPrintA(2, "Party: ready without a party");
        return;
    }
    SendNumbers(170, {});
    c->party.flags |= kPyCliFlagReadyPending;
}

void PyCliChooseBattle(u32 index, const char16_t* text) {
    Context* c = Ctx();
    OwnParty(c);
    PartyClient& pc = c->party;
    u32 code = Refusal(pc, !(pc.flags & kPyCliFlagBattleSelection) || pc.state != 0);
    // Slot 0 cannot be chosen, which lets 0 stand for "not found" in
    // PyCliChooseBattleByTournament.
    if (!code && (index == 0 || index >= pc.battles.size() || !pc.battles[index])) code = kPyCliCodeRefused;
    if (code) {
        PyCliReportCommandResult(code);
        return;
    }
    SendChooseBattle(index, text);
    pc.flags |= kPyCliFlagBattlePending;
}

void PyCliChooseBattleByTournament(u32 tournamentId) {
    OwnParty(Ctx());
    u32 cursor = 0, index = 0;
    while (const PartyBattleEntry* e = PyCliNextVisibleBattleEntry(&cursor))
        if (e->tournamentId == tournamentId) {
            index = e->index;
            break;
        }
    PyCliChooseBattle(index, u"");
}

void PyCliStartBattle(u32 mapId, u32 value, u32 flag) {
    Context* c = Ctx();
    PartyClient& pc = c->party;
    if (const u32 code = Refusal(pc, pc.state != 0)) {
        PyCliReportCommandResult(code);
        return;
    }
    // Comes after the refusals, so a player without a party who fails them gets an error, not an
    // assertion.
    OwnParty(c);
    // kPyCliNoMap sends the short message: value is dropped and only flag goes along.
    if (mapId == kPyCliNoMap) SendNumbers(172, {flag});
    else SendNumbers(173, {mapId, value, flag});
    pc.flags |= kPyCliFlagBattlePending;
}

void PyCliStartBattleHere(u32 flag) {
    PyCliStartBattle(kPyCliNoMap, 0, flag);
}

void PyCliObserverRequest() {
    PartyClient& pc = Ctx()->party;
    const u32 need = kPyCliFlagObserver | kPyCliFlagLeader;
    // Both flags must be set: comparing with need rejects a leader without the observer flag,
    // which a plain non-zero test would let through.
    if ((pc.flags & need) != need || (pc.flags & kPyCliFlagBusy) || pc.state != 0) return;
    SendNumbers(174, {});
    pc.flags |= kPyCliFlagBattlePending;
}

u32 PyCliKickPlayer(u32 key) {
    return Invite(175, key);
}

void PyCliKickHenchman(u32 key) {
    Invite(176, key);
}

void PyCliSetPlayerOption(u32 value) {
    OwnParty(Ctx());
    SendNumbers(182, {value});
}

void PyCliSendTravel(const PyCliTravelRequest* r, u32 flag) {
    KV_ASSERTM(r != nullptr, "PyCliParty");
    switch (r->kind) {
        case 0: SendTravelKey(r->key, flag); break;
        // The sending order differs from the array: words 2 and 3 go before 0 and 1.
        case 1: SendNumbers(184, {r->values[2], r->values[3], r->values[0], r->values[1], flag}); break;
        case 2: SendNumbers(185, {flag}); break;
        default: LogPrintA(2, "Party: travel request of kind %u not sent", r->kind); break;
    }
}

void PyCliBattleEntryAdd(const PartyBattleEntry& e, u32 notify) {
    auto& b = Ctx()->party.battles;
    if (e.index >= 256) {
        LogPrintA(2, "Party: battle entry %u dropped: past 256", e.index);
        return;
    }
    if (e.index >= b.size()) b.resize(e.index + 1);
    b[e.index] = std::make_unique<PartyBattleEntry>(e);
    // An entry of kind 6 is stored without a broadcast, even with notify set.
    if (notify && e.kind != 6) CliBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, 0, 0);
}

void PyCliBattleEntriesClear() {
    Ctx()->party.battles.clear();
    CliBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, 0, 0);
}

void PyCliBattleListDone() {
    CliBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, 0, 0);
}

void PyCliBattleEntryRemove(u32 index) {
    auto& b = Ctx()->party.battles;
    if (index >= b.size()) {
        LogPrintA(2, "Party message 441 dropped: battle entry %u is outside the list of %zu", index, b.size());
        return;
    }
    b[index].reset();
    CliBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, 0, 0);
}

void PyCliEnterRefused(u32 code) {
    Ctx()->party.flags &= ~kPyCliFlagEnterPending;
    PyCliReportError(UI_MSG_PARTY_ENTER_FAILED, code);
}

void PyCliBattleSelectionOn() {
    Context* c = Ctx();
    ActivityUp(c);
    c->party.flags = (c->party.flags & ~kPyCliFlagEnterPending) | kPyCliFlagBattleSelection;
    NoteWord(UI_MSG_PARTY_BATTLE_MODE, 1);
}

void PyCliBattleSelectionOff() {
    Context* c = Ctx();
    // Without this check a stray 444 would lower the activity count that a non-zero party state
    // holds.
    if (!(c->party.flags & kPyCliFlagBattleSelection)) {
        LogPrintA(2, "Party message 444 dropped: battle selection is not on");
        return;
    }
    c->party.battles.clear();
    CliBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, 0, 0);
    c->party.flags &= ~(kPyCliFlagEnterPending | kPyCliFlagBattleSelection);
    NoteWord(UI_MSG_PARTY_BATTLE_MODE, 0);
    ActivityDown(c);
}

void PyCliSetNotice(u32 value, u32 flag, const char16_t* text) {
    PartyClient& pc = Ctx()->party;
    pc.flags = flag ? pc.flags | kPyCliFlagNotice : pc.flags & ~kPyCliFlagNotice;
    const PyCliNotice note{text, flag, value};
    CliBroadcast(UI_MSG_PARTY_NOTICE, uintptr_t(&note), 0);
}

void PyCliPartyError(u32 code) {
    PyCliReportError(UI_MSG_PARTY_ERROR, code);
}

void PyCliSetServerValue(u32 value) {
    Ctx()->party.serverValue = value;
    // The notice's text and icon rest on party checks, so it is worked out again with the new
    // value.
    MsCliRefreshTournamentNotice();
}

void PyCliSetOption(u32 flag) {
    PartyClient& pc = Ctx()->party;
    pc.flags = flag ? pc.flags | kPyCliFlagOption : pc.flags & ~kPyCliFlagOption;
    NoteWord(UI_MSG_PARTY_OPTION_CHANGED, flag);
}

void PyCliOfferListChange(u32 which, u32 party) {
    Context* c = Ctx();
    Party* p = Find(c, party);
    if (!p) {
        LogPrintA(2, "Party message %u dropped: no party %u", which, party);
        return;
    }
    // 454 adds an outgoing and 455 an incoming offer; 457 and 458 remove incoming ones, and any
    // other number an outgoing one.
    const bool add = which == 454 || which == 455;
    const bool incoming = which == 455 || which == 457 || which == 458;
    const u32 list = incoming ? kListIncoming : kListOutgoing;
    std::vector<Party*>& l = incoming ? c->party.incoming : c->party.outgoing;
    // p->list must agree with the vectors: this test is what lets the erase below count on find
    // hitting.
    if (add ? p->list != kListNone : p->list != list) {
        LogPrintA(2, "Party message %u dropped: party %u is %s", which, party,
                  add ? "in an offer list already" : "not in that offer list");
        return;
    }
    const u32 id = NoteId(c, p);
    if (add) {
        l.push_back(p);
        p->list = list;
        NoteWord(incoming ? UI_MSG_PARTY_OFFER_IN_ADDED : UI_MSG_PARTY_OFFER_OUT_ADDED, id);
        return;
    }
    l.erase(std::find(l.begin(), l.end(), p));
    p->list = kListNone;
    const u32 reason = which == 457 ? 0 : which == 456 ? 1 : which == 458 ? 2 : 3;
    const u32 words[2] = {id, reason};
    CliBroadcast(UI_MSG_PARTY_OFFER_REMOVED, uintptr_t(words), 0);
}

void PyCliSetServerFlag() {
    Ctx()->party.flags |= kPyCliFlagServer;
    CliBroadcast(UI_MSG_PARTY_SERVER_FLAG_SET, 0, 0);
}

void PyCliReadyRefused(u32 code) {
    Ctx()->party.flags &= ~kPyCliFlagReadyPending;
    PyCliReportError(UI_MSG_PARTY_READY_FAILED, code);
}

void PyCliSetChoiceList(const u32* values, u32 valueCount, const u32* triples, u32 tripleCount) {
    Context* c = Ctx();
    c->flags |= 1;
    // Copies both arrays, so the caller's may go afterwards; triple 2, for instance, comes from
    // words 6 to 8.
    c->choiceValues.assign(values, values + valueCount);
    c->choiceTriples.resize(tripleCount);
    for (u32 i = 0; i < tripleCount; ++i)
        for (u32 k = 0; k < 3; ++k) c->choiceTriples[i][k] = triples[3 * i + k];
    const PyCliChoiceList list{c->choiceValues.data(), valueCount,
                               tripleCount ? c->choiceTriples[0].data() : nullptr, tripleCount};
    CliBroadcast(UI_MSG_PARTY_CHOICE_LIST, uintptr_t(&list), 0);
}

void PyCliSetObserverFlag() {
    Ctx()->party.flags |= kPyCliFlagObserver;
    CliBroadcast(UI_MSG_PARTY_OBSERVER_FLAG, 0, 0);
}

// The pending flags and the notice flag are settled even when the state stays the same; the rest
// is for changes. Going from 0 to 2 raises the activity count, 2 to 3 only stores the state and
// refreshes the notice, and 3 to 0 lowers the count.
void PyCliSetPartyState(u32 state, u32 value, const char16_t* text) {
    Context* c = Ctx();
    PartyClient& pc = c->party;
    pc.flags &= ~(kPyCliFlagReadyPending | kPyCliFlagBattlePending);
    pc.flags = state && value ? pc.flags | kPyCliFlagNotice : pc.flags & ~kPyCliFlagNotice;
    if (state == pc.state) return;
    if (pc.state == 0) {
        ActivityUp(c);
        NoteWord(UI_MSG_PARTY_STATE_ACTIVE, 1);
        if (text && text[0]) {
            const PyCliNotice note{text, value, 0};
            CliBroadcast(UI_MSG_PARTY_NOTICE, uintptr_t(&note), 0);
        }
    } else if (state == 0) {
        NoteWord(UI_MSG_PARTY_STATE_ACTIVE, 0);
        ActivityDown(c);
    }
    // Stored after the broadcasts, so their listeners still find the old state here, and before
    // the refresh, which runs with the new one.
    pc.state = state;
    MsCliRefreshTournamentNotice();
}

void PyCliCommandResultText(const char16_t* text) {
    Ctx()->party.flags &= ~kPyCliFlagBattlePending;
    const PyCliCommandResult payload{kPyCliCodeSuccess, 8, text};
    CliBroadcast(UI_MSG_PARTY_COMMAND_RESULT, uintptr_t(&payload), 0);
}

void PyCliCommandResultValue(u32 value) {
    Ctx()->party.flags &= ~kPyCliFlagBattlePending;
    const PyCliCommandResult payload{kPyCliCodeSuccess, value, PyCliResultText(value)};
    CliBroadcast(UI_MSG_PARTY_COMMAND_RESULT, uintptr_t(&payload), 0);
}

// Uses the same texts as PyCliCommandResultValue, but also shows them through CommCliShowText and
// leaves the battle-pending flag as it is.
void PyCliResultTextNote(u32 value) {
    const u16* text = PyCliResultText(value);
    if (text) CommCliShowText(kCommKindNotice, text);
    const PyCliCodeText payload{value, text};
    CliBroadcast(UI_MSG_PARTY_RESULT_TEXT, uintptr_t(&payload), 0);
}
