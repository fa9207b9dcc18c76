// Items on the ground: agents of kind 4, whose kind data names the item.

#include "base/rtl/Log.h"
#include "client/ItCliContext.h"
#include "engine/agent/AgApi.h"

using namespace ItemClient;

namespace ItemClient {
u32 AssignViewValue(u32 item);
}

namespace {

// Links a ground agent to its item. Create allocates it, the agent carries it as its info pointer,
// and Notify deletes it on removal.
struct WorldItem {
    u32 agent;
    u32 item;
};

void Notify(const AgNotification* n, s32) {
    auto* w = static_cast<WorldItem*>(n->info);
    if (!w) return;
    if (n->code == kAgNotifyCreated) {
        w->agent = n->agent;
        CItem* it = Find(w->item);
        // The item can vanish between Create and this notice. The link object is kept, as the
        // removal notice still has to free it.
        if (!it) {
            LogPrintA(2, "Item agent %u: item %u is gone", n->agent, w->item);
            return;
        }
        it->agentId = n->agent;
        if (Views().CreateItemView) Views().CreateItemView(n->agent, w->item);
        if ((it->state & kItemAssigned) && Views().SetItemViewValue)
            Views().SetItemViewValue(n->agent, AssignViewValue(w->item));
    } else if (n->code == kAgNotifyRemoved) {
        // Cleared only if the item still points to this agent, so a late removal does not wipe the
        // id of a newer one.
        if (CItem* it = Find(w->item); it && it->agentId == n->agent) it->agentId = 0;
        if (Views().DestroyItemView) Views().DestroyItemView(n->agent);
        delete w;
    }
}

void Create(u32 agentId, u32 kindData, u32 zero, AgNotifyProc* outCallback, void** outInfo, float outRadii[3],
            u32 outTags[3]) {
    outRadii[0] = 0;
    outTags[0] = 0;
    // The kind data is the item id, and the item must be known already. A refusal hands back a
    // null callback and allocates nothing.
    if (zero != 0 || !Find(kindData)) {
        LogPrintA(2, "Item agent %u refused: item %u is unknown", agentId, kindData);
        *outCallback = nullptr;
        *outInfo = nullptr;
        return;
    }
    *outCallback = Notify;
    *outInfo = new WorldItem{0, kindData};
}

}  // namespace

void ItCliAgentRegister() {
    AgApiRegisterKind(4, Create);
}
