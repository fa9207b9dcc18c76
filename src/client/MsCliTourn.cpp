/*
 * Turns mission records 374 to 384 into the tournament schedule, the registrations and the cached
 * result rounds, and picks the one tournament a notice is shown for. Schedule changes go to the
 * back bank while the query functions read the front bank; outside a refill both indices name the
 * same bank, so changes show at once. Record 374 starts a refill in the other bank and 375 swaps
 * it in. Result rows arrive through 383 without naming a round and wait in pendingRows until 384
 * places them. Pointers handed out last only until their bank, tournament or round is replaced.
 */
#include "client/MsCliTourn.h"

#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "client/CliMsg.h"
#include "client/CliNotify.h"
#include "client/CliUiMsg.h"
#include "client/MsCliContext.h"
#include "client/MsCliMsg.h"
#include "client/MsCliMsgTables.h"
#include "client/PyCliCmd.h"
#include "client/PyCliParty.h"
#include "const/ConstTournament.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"

#include <algorithm>

using namespace IMsCli;

namespace {

constexpr u32 kNameUnits = 0x40;
constexpr u32 kTagUnits = 6;
constexpr u32 kRoundFreshMs = 2000, kRoundStaleMs = 60000;
// One bit per kind: bits 1, 4 and 6 to 12 are set, so kind 4 passes (0x1FD2 >> 4 is 0x1FD, which
// is odd) and kind 5 does not (0xFE).
constexpr u32 kNoticeKinds = 0x1FD2;  // registration kinds a notice is shown for

int Refuse(u32 id, const char* why) {
    LogPrintA(2, "Mission message %u dropped: %s", id, why);
    return 1;
}

// Outside a refill this is the bank readers see as well; during one it is the bank being filled.
TournBank& Back() {
    Context* c = Ctx();
    return c->banks[c->backBank];
}

MsCliTournament* InBank(TournBank& b, u32 id) {
    return id < b.byId.size() ? b.byId[id].get() : nullptr;
}

// Stays silent while the two indices differ, so a refill of many tournaments is announced once,
// after 375 has swapped the banks.
void BankCheck() {
    const Context* c = Ctx();
    if (c->frontBank == c->backBank) CliBroadcast(UI_MSG_TOURNAMENT_BANK_READY, 0, 0);
}

void BattlesChanged() {
    CliBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, 0, 0);
}

// Removes the first registration for the tournament (and value, unless 0);
// a removal changes the battle list and may change the notice.
void DropRegistration(u32 id, u32 value) {
    auto& regs = Ctx()->registrations;
    for (auto it = regs.begin(); it != regs.end(); ++it) {
        if (it->id == id && (!value || it->value == value)) {
            regs.erase(it);
            BattlesChanged();
            MsCliRefreshTournamentNotice();
            return;
        }
    }
}

std::unique_ptr<MsCliTournament> Read(CliRecord& r) {
    auto t = std::make_unique<MsCliTournament>();
    t->id = r.U32();
    t->state = r.U32();
    for (u32 w = 1; w <= 21; ++w) t->words[w] = r.U32();
    // Ties the record's times to the local clock: received at second 10000 with word 3 at 400, the
    // base is 9600, and word 6 at 1000 then means local second 10600.
    t->baseTime = TimeGetSeconds2001() - t->words[3];
    return t;
}

MsCliTournRegistration ReadRegistration(CliRecord& r) {
    MsCliTournRegistration g{};
    g.id = r.U32();
    g.value = r.U32();
    g.kind = r.U32();
    const std::u16string name = r.Text(kNameUnits);
    StrCopyW(g.name, name.c_str(), 32);
    return g;
}

std::unique_ptr<MsCliTournResultRow> ReadRow(CliRecord& r) {
    auto row = std::make_unique<MsCliTournResultRow>();
    row->value = r.U32();
    const std::u16string name = r.Text(kNameUnits);
    StrCopyW(row->teamName, name.c_str(), 32);
    const std::u16string tag = r.Text(kTagUnits);
    StrCopyW(row->teamTag, tag.c_str(), 5);
    for (u32 n = 1; n <= 17; ++n) row->stat[n] = s32(r.U32());
    if (row->stat[1] == 0xFFFF) row->stat[1] = -1;
    return row;
}

// 384: the pending rows become the round's rows, numbered in order.
int PlaceRound(Context* c, CliRecord& r) {
    const u32 id = r.U32(), number = r.U32(), stale = r.U32();
    std::vector<std::unique_ptr<MsCliTournResultRow>> rows = std::move(c->pendingRows);
    c->pendingRows.clear();
    MsCliTournament* t = InBank(Back(), id);
    if (!t) return 1;  // rows of a tournament no longer scheduled go with it
    if (number >= kMsCliTournRounds) return Refuse(384, "a round past the limit");
    if (t->rounds.size() <= number) t->rounds.resize(number + 1);
    std::unique_ptr<MsCliTournRound>& round = t->rounds[number];
    if (!round) round = std::make_unique<MsCliTournRound>();
    round->stamp = TimeGetMs();
    round->stale = stale;
    round->rows = std::move(rows);
    for (u32 i = 0; i < round->rows.size(); ++i) round->rows[i]->rank = i + 1;
    const u32 payload[2] = {id, number};
    CliBroadcast(UI_MSG_TOURNAMENT_ROUND, uintptr_t(payload), 0);
    return 1;
}

const MsCliTournRegistration* FirstRegistration(const Context* c, u32 id) {
    for (const MsCliTournRegistration& g : c->registrations)
        if (g.id == id) return &g;
    return nullptr;
}

// Reads what is stored, without a request; null covers a missing tournament, a number past the
// list and an empty slot.
const MsCliTournRound* RoundOf(u32 id, u32 number) {
    const MsCliTournament* t = MsCliGetTournament(id);
    return t && number < t->rounds.size() ? t->rounds[number].get() : nullptr;
}

// The notice's text and icon for the winning tournament.
MsCliTournNotice NoticeFor(const MsCliTournament& t, const MsCliTournRegistration& g, u32 seconds) {
    MsCliTournNotice n{nullptr, 4, t.id, seconds};
    const u16* name = TextGet(t.words[1]);
    const u16* state = ConstTournamentGetStateText(t.state, t.words[9], t.words[11]);
    // The caller admits words[21] of 1 to 3 only, so default stands for 2. There kind 1 wins over
    // the party test and gives text 63053 with icon 4. Otherwise a true test gives 59885, with
    // icon 6 when both party checks hold and 4 when not, and a false one leaves 61782 with icon 5.
    switch (t.words[21]) {
        case 1: n.text = TextFormat(59884, {TextCoded(10, name)}); break;
        case 3:
            n.text = TextFormat(59901, {TextCoded(10, name), TextCoded(12, state), TextNum(1, t.words[9]),
                                        TextNum(2, t.words[11])});
            break;
        default: {
            u32 text = 61782;
            n.icon = 5;
            if (g.kind == 1) {
                text = 63053;
                n.icon = 4;
            } else if (PyCliTestStateOrValue()) {
                text = 59885;
                n.icon = PyCliHasPartyState() && PyCliIsLeader() ? 6 : 4;
            }
            n.text = TextFormat(text, {TextNum(1, t.words[9]), TextNum(2, t.words[11]), TextCoded(10, name),
                                       TextStr(8, g.name), TextCoded(12, state)});
            break;
        }
    }
    return n;
}

}  // namespace

// Callers have to ask again: a request returns null at once and record 384 fills the round later.
// Within 2000 ms of the stamp the stored round comes back even when it has no rows yet, because a
// request stamps it too.
const MsCliTournRound* MsCliGetTournamentRound(u32 id, u32 number) {
    MsCliTournament* t = const_cast<MsCliTournament*>(MsCliGetTournament(id));
    if (!t || number >= kMsCliTournRounds) return nullptr;
    MsCliTournRound* round = const_cast<MsCliTournRound*>(RoundOf(id, number));
    const u32 now = TimeGetMs();
    if (round && now - round->stamp < kRoundFreshMs) return round;
    // The word from the last 384 goes back with the request only while the stamp is at most 60000
    // ms old: at 5000 ms round->stale is sent, at 70000 ms 0 is.
    const u32 stale = round && now - round->stamp <= kRoundStaleMs ? round->stale : 0;
    // A round not yet answered keeps the time it was asked for, so that a
    // server that does not answer is not asked more often than one that does.
    if (!round) {
        if (t->rounds.size() <= number) t->rounds.resize(number + 1);
        t->rounds[number] = std::make_unique<MsCliTournRound>();
        round = t->rounds[number].get();
        round->stale = 0;
    }
    round->stamp = now;
    MsCliSendTournamentRoundRequest(id, number, stale);
    return nullptr;
}

const MsCliTournResultRow* MsCliGetTournamentRow(u32 id, u32 number, u32 row) {
    const MsCliTournRound* round = RoundOf(id, number);
    return round && row < round->rows.size() ? round->rows[row].get() : nullptr;
}

u32 MsCliGetTournamentRowCount(u32 id, u32 number) {
    const MsCliTournRound* round = RoundOf(id, number);
    return round ? u32(round->rows.size()) : 0;
}

void MsCliRefreshTournamentNotice() {
    Context* c = Ctx();
    const TournBank& front = c->banks[c->frontBank];
    const MsCliTournament* best = nullptr;
    const MsCliTournRegistration* bestRegistration = nullptr;
    u32 bestLeft = 0;
    // The type stays 0 during a refill, with an empty schedule or off a map; then nothing is
    // chosen and a shown notice is taken down below.
    const u32 mapType = c->frontBank == c->backBank && front.count && IsMap(c->mapId) ? MsCliGetMapType() : 0;
    if (mapType == 4 || mapType == 15) {
        const u32 now = TimeGetSeconds2001();
        for (const std::unique_ptr<MsCliTournament>& t : front.byId) {
            if (!t) continue;
            const MsCliTournRegistration* g = FirstRegistration(c, t->id);
            // State 1 is shown only on map type 4 and state 0 only on type 15; other states pass
            // on both.
            if (!g || (t->state == 1 && mapType != 4) || (t->state == 0 && mapType != 15)) continue;
            // The bound on kind comes first because shifting a 32-bit value by 32 or more is
            // undefined.
            if (g->kind >= 32 || !(kNoticeKinds >> g->kind & 1)) continue;
            if (t->words[21] < 1 || t->words[21] > 3) continue;
            // The name is a text id: a record naming none cannot be shown.
            if (!t->words[1]) continue;
            // Seconds count round the clock: the difference taken signed.
            const u32 left = u32(std::max<s32>(0, s32(t->baseTime + t->words[6] - now)));
            if (!best || left < bestLeft) {
                best = t.get();
                bestRegistration = g;
                bestLeft = left;
            }
        }
    }
    if (best) {
        const MsCliTournNotice n = NoticeFor(*best, *bestRegistration, bestLeft);
        c->noticeShown = 1;
        CliBroadcast(UI_MSG_TOURNAMENT_NOTICE, uintptr_t(&n), 0);
    } else if (c->noticeShown) {
        const MsCliTournNotice n{nullptr, 0, 0, 0};
        c->noticeShown = 0;
        CliBroadcast(UI_MSG_TOURNAMENT_NOTICE, uintptr_t(&n), 0);
    }
}

const MsCliTournament* MsCliGetTournament(u32 id) {
    Context* c = Ctx();
    return InBank(c->banks[c->frontBank], id);
}

// Start with *iterator at 0. It is left one past the slot returned, or at the end of the table
// when nothing is left.
const MsCliTournament* MsCliTournamentIterNext(u32* iterator) {
    Context* c = Ctx();
    const TournBank& b = c->banks[c->frontBank];
    while (*iterator < b.byId.size()) {
        const MsCliTournament* t = b.byId[(*iterator)++].get();
        if (t) return t;
    }
    return nullptr;
}

u32 MsCliGetTournamentCount() {
    Context* c = Ctx();
    return c->banks[c->frontBank].count;
}

u32 MsCliGetTournamentRegistration(u32 id) {
    for (const MsCliTournRegistration& g : Ctx()->registrations)
        if (g.id == id) return g.value;
    return 0;
}

int MsCliOnTournMsg(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.Id();
    Context* c = Ctx();
    switch (id) {
        case 374:
            if (c->frontBank != c->backBank) return Refuse(id, "a refill is already running");
            c->backBank = 1 - c->frontBank;
            c->banks[c->backBank] = TournBank{};
            c->registrations.clear();
            break;
        case 375:
            if (c->frontBank == c->backBank) return Refuse(id, "no refill is running");
            c->banks[c->frontBank] = TournBank{};
            // From here both indices agree again, which BankCheck and the notice need before they
            // report anything; hence those calls come after the swap.
            c->frontBank = c->backBank;
            BattlesChanged();
            BankCheck();
            MsCliRefreshTournamentNotice();
            break;
        case 376:
        case 379: {
            std::unique_ptr<MsCliTournament> t = Read(r);
            if (t->id >= kMsCliTournIds) return Refuse(id, "a tournament id past the limit");
            TournBank& b = Back();
            // 379 only replaces what is there, while 376 also adds. Both bring a new object, so
            // the rounds cached for the old one are lost.
            if (id == 379 && !InBank(b, t->id)) return Refuse(id, "an absent tournament");
            if (b.byId.size() <= t->id) b.byId.resize(t->id + 1);
            if (!b.byId[t->id]) ++b.count;
            b.byId[t->id] = std::move(t);
            BankCheck();
            MsCliRefreshTournamentNotice();
            break;
        }
        case 377:
        case 378: {
            const u32 t = r.U32();
            TournBank& b = Back();
            if (!InBank(b, t)) return Refuse(id, "an absent tournament");
            // 377 then removes the tournament, while 378 keeps it and clears its cached rounds;
            // either way its first registration goes.
            DropRegistration(t, 0);
            if (id == 377) {
                b.byId[t].reset();
                --b.count;
            } else {
                b.byId[t]->rounds.clear();
            }
            BankCheck();
            if (id == 378) MsCliRefreshTournamentNotice();
            break;
        }
        case 380: {
            if (c->registrations.size() >= kMsCliTournRegistrations) return Refuse(id, "too many registrations");
            c->registrations.push_back(ReadRegistration(r));
            BattlesChanged();
            MsCliRefreshTournamentNotice();
            break;
        }
        case 381: {
            const u32 t = r.U32();
            DropRegistration(t, r.U32());
            break;
        }
        case 382: {
            const MsCliTournRegistration g = ReadRegistration(r);
            // Only the first match is replaced, and an unknown id adds nothing; the battle list
            // change is broadcast even then.
            for (MsCliTournRegistration& old : c->registrations) {
                if (old.id == g.id) {
                    old = g;
                    break;
                }
            }
            BattlesChanged();
            MsCliRefreshTournamentNotice();
            break;
        }
        case 383:
            if (c->pendingRows.size() >= kMsCliTournPendingRows) return Refuse(id, "too many result rows");
            c->pendingRows.push_back(ReadRow(r));
            break;
        case 384: return PlaceRound(c, r);
        default:
            break;
    }
    return 1;
}
