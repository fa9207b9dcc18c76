/*
 * Collects the observable games one message at a time and publishes them as a whole. Each 415 adds
 * a game to a pending list in the shared context; the closing message swaps that list in, rebuilds
 * the key index and broadcasts the change. The getters read only the published list, so a
 * half-received one is never visible. The same context holds the timers for refreshes and for a
 * waiting observe request.
 */
#include "client/MsCliObserve.h"

#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "client/CliMsg.h"
#include "client/CliNotify.h"
#include "client/CliUiMsg.h"
#include "client/MsCliContext.h"
#include "client/MsCliMsg.h"
#include "client/MsCliMsgTables.h"

using namespace IMsCli;

namespace {

constexpr u32 kTeamNameUnits = 0x30;

void ReadTeam(CliRecord& r, MsCliObserveTeam* t, std::u16string* name) {
    const u32 flags = r.U32();
    t->flag0 = flags & 1;
    t->flag1 = (flags >> 1) & 1;
    t->t1 = r.U32();
    t->t2 = r.U32();
    t->t3 = r.U32();
    t->t4 = r.U32();
    t->t5 = r.U32();
    t->t6 = r.U32();
    t->teamValue = r.U32();
    t->t7 = r.U32();
    *name = r.Text(kTeamNameUnits);
}

int OnGame(CliRecord& r) {
    Context* c = Ctx();
    if (c->observePending.size() >= kMsCliObservePending) {
        LogPrintA(2, "Mission message 415 dropped: more than %u games before the end of the list",
                  kMsCliObservePending);
        return 1;
    }
    // Allocated on the heap because the team records point into the names stored beside them;
    // moving the unique_ptr between lists leaves those pointers valid.
    auto e = std::make_unique<ObservedGame>();
    MsCliObservedGame& g = e->g;
    g.gameKey = r.U32();
    g.mapId = r.U32();
    g.value = r.U32();
    g.a = r.U32();
    g.b = r.U32();
    g.c = r.U32();
    g.teamCount = r.U32();  // the framing allows 2 at most
    for (u32 i = 0; i < g.teamCount && i < 2; ++i) ReadTeam(r, &g.teams[i], &e->names[i]);
    for (u32 i = 0; i < g.teamCount && i < 2; ++i) g.teams[i].name = e->names[i].c_str();
    c->observePending.push_back(std::move(e));
    return 1;
}

void Commit() {
    Context* c = Ctx();
    // The index holds raw pointers into the old list, so it is emptied before that list is
    // destroyed.
    c->observedByKey.clear();
    c->observed = std::move(c->observePending);
    c->observePending.clear();
    // With a duplicate key, emplace keeps the first game; the later one is reachable by position
    // only.
    for (auto& e : c->observed) c->observedByKey.emplace(e->g.gameKey, e.get());
    CliBroadcast(UI_MSG_OBSERVE_LIST, 0, 0);
}

}  // namespace

u32 MsCliGetObservedGameCount() {
    return u32(Ctx()->observed.size());
}

const MsCliObservedGame* MsCliGetObservedGameAt(u32 index) {
    const Context* c = Ctx();
    return index < c->observed.size() && c->observed[index] ? &c->observed[index]->g : nullptr;
}

const MsCliObservedGame* MsCliFindObservedGame(u32 gameKey) {
    const Context* c = Ctx();
    const auto it = c->observedByKey.find(gameKey);
    return it == c->observedByKey.end() ? nullptr : &it->second->g;
}

void MsCliObserveGame(u32 gameKey) {
    if (!MsCliFindObservedGame(gameKey)) {
        LogPrintA(2, "MsCliObserveGame: game %u is not in the list", gameKey);
        return;
    }
    MsCliSendObserve(gameKey);
    Context* c = Ctx();
    c->observeSent = 1;
    c->observeSentAt = TimeGetMs();
}

void MsCliObserveEnd() {
    Context* c = Ctx();
    if (!c->observeSent) return;
    // Cleared before the broadcast, so a further call returns at the check above.
    c->observeSent = 0;
    CliBroadcast(UI_MSG_OBSERVE_DONE, 0, 0);
}

void MsCliAddGoneObservedGameForTest() {
    Ctx()->observed.push_back(nullptr);
}

void MsCliRefreshObservedGames() {
    Context* c = Ctx();
    const u32 now = TimeGetMs();
    // Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps.
    if (c->observeSent && now - c->observeSentAt >= kMsCliObserveTimeoutMs) MsCliObserveEnd();
    // At 14999 ms the list is only announced again; at 15000 ms a new request goes out.
    // observeAsked covers the first call, when no earlier time exists.
    if (c->observeAsked && s32(now - c->observeAskedAt) < s32(kMsCliObserveRefreshMs)) {
        CliBroadcast(UI_MSG_OBSERVE_LIST, 0, 0);
        return;
    }
    c->observeAsked = 1;
    c->observeAskedAt = now;
    MsCliSendObserveRefresh();
}

int MsCliOnObserveMsg(const void* record, void*) {
    CliRecord r(record);
    if (r.Id() == 415) return OnGame(r);
    Commit();
    return 1;
}
