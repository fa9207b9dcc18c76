/*
 * Collects market entries in one staging list and moves them into a numbered list when a commit
 * arrives, replacing what that list held. A list is allocated on its first commit. Commits, clears
 * and removals each broadcast the index of the list they changed.
 */
#include "client/ItCliMarket.h"

#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "client/ItCliContext.h"

using namespace ItemClient;

namespace ItemClient {

void MarketRemoveKey(Context* c, u32 item) {
    for (u32 l = 0; l < kItCliMarketLists; ++l) {
        MarketList* list = c->markets[l].get();
        if (!list) continue;
        auto& e = list->entries;
        for (size_t i = 0; i < e.size(); ++i) {
            if (e[i].key != item) continue;
            const u32 before = u32(e.size());
            // The last entry fills the gap, so a removal does not keep the order.
            e[i] = e.back();
            e.pop_back();
            Broadcast(UI_MSG_MARKET_LIST_CHANGED, {l, before});
            break;
        }
    }
}

void MarketClear(Context* c) {
    for (u32 l = 0; l < kItCliMarketLists; ++l) {
        if (!c->markets[l]) continue;
        c->markets[l].reset();
        Broadcast(UI_MSG_MARKET_LIST_CHANGED, {l, 0});
    }
    c->staging.clear();
}

}  // namespace ItemClient

void ItCliMarketStage(u32 key, u32 value, u32 value2, u32 age) {
    Context* c = Ctx();
    if (c->staging.size() >= kItCliMarketStageLimit) {
        LogPrintA(2, "Item message 348 dropped: %u entries are staged already", kItCliMarketStageLimit);
        return;
    }
    // age counts seconds back from now, so at time 1000 an age of 60 stores 940.
    c->staging.push_back({key, value, value2, TimeGetSeconds2001() - age});
}

void ItCliMarketCommit(u32 list, u32 value) {
    Context* c = Ctx();
    if (list >= kItCliMarketLists) return;
    if (!c->markets[list]) c->markets[list] = std::make_unique<MarketList>();
    MarketList* m = c->markets[list].get();
    // Counted before the swap, which leaves the staging empty. Committing with nothing staged
    // empties the list and announces 0.
    const u32 staged = u32(c->staging.size());
    m->entries.clear();
    if (staged) m->entries.swap(c->staging);
    c->staging.clear();
    m->listValue = value;
    Broadcast(UI_MSG_MARKET_LIST_CHANGED, {list, staged});
}

void ItCliMarketClear() {
    MarketClear(Ctx());
}

void ItCliMarketRemoveKey(u32 item) {
    MarketRemoveKey(Ctx(), item);
}

u32 ItCliMarketGetCount(u32 list) {
    if (list >= kItCliMarketLists) return 0;
    const MarketList* m = Ctx()->markets[list].get();
    return m ? u32(m->entries.size()) : 0;
}
