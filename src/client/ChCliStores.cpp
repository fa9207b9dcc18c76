/*
 * Makes, clears and frees the block of stores that hangs off each client context, and gives the
 * stores shared helpers for broadcasts and view calls. St() creates the block on first use, so
 * resetting a context that has none creates one too.
 */
#include "client/ChCliStoreState.h"

#include "client/ChCliContext.h"
#include "client/ChCliEvent.h"
#include "client/ChCliHero.h"
#include "client/ChCliObserver.h"
#include "client/ChCliPools.h"
#include "client/ChCliScore.h"
#include "client/ChCliTitle.h"
#include "client/CliNotify.h"

#include <cstring>

struct ChCliStores : IChCliStores::Stores {};

void ChCliStoresFree(ChCliStores* stores) {
    delete stores;
}

void ChCliStoresReset() {
    IChCliStores::Stores& s = IChCliStores::St();
    s.pets.clear();
    HeroReset();
    ChCliTitleReset();
    PoolsReset();
    ObserverReset();
    s.points.clear();
    ScoreReset();
    ChCliValuesReset();
}

namespace IChCliStores {

Stores& St() {
    IChCli::Context* c = IChCli::Ctx();
    if (!c->stores) c->stores = new ChCliStores;
    return *c->stores;
}

void Tell(u32 code, std::initializer_list<u32> words) {
    // Words not given stay zero, and at most eight fit. The array lives on this stack frame, so
    // receivers may use it only until Tell returns.
    u32 payload[8] = {};
    u32 i = 0;
    for (u32 w : words) payload[i++] = w;
    CliBroadcast(code, uintptr_t(payload), 0);
}

void View(const char* name, u32 agent, std::initializer_list<u32> args) {
    ChCliEventReact(name, agent, args.begin(), u32(args.size()));
}

u32 Bits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

}  // namespace IChCliStores
