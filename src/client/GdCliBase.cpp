// Gadget agents: the agent store makes one gadget object per agent of kind 2
// and tells it when the agent appears and goes away.

#include "base/rtl/Log.h"
#include "client/GdCliContext.h"
#include "engine/agent/AgApi.h"

using namespace IGdCli;

namespace {

// The info pointer is trusted only while the context still owns it: a removal
// may arrive after the context let go of its gadgets.
Gadget* Owned(const AgNotification* n) {
    auto& all = Ctx()->gadgets;
    const auto it = all.find(n->agent);
    return it != all.end() && it->second.get() == n->info ? it->second.get() : nullptr;
}

void NotifyGadget(const AgNotification* n, s32) {
    Gadget* g = Owned(n);
    if (!g) return;
    const bool view = !(g->word1 & kGdCliTypeNoView);
    if (n->code == kAgNotifyCreated) {
        if (view)
            if (auto f = Views().GadgetCreate) f(n->agent, g->typeId);
    } else if (n->code == kAgNotifyRemoved) {
        if (view)
            if (auto f = Views().GadgetDestroy) f(n->agent);
        Ctx()->gadgets.erase(n->agent);
    }
}

void NotifyNothing(const AgNotification*, s32) {}

// A type the server never defined is refused, which closes the connection.
void CreateGadget(u32 agentId, u32 typeId, u32, AgNotifyProc* outCallback, void** outInfo, float outRadii[3],
                  u32 outTags[3]) {
    outRadii[0] = 0;
    outTags[0] = 0;
    Context* c = Ctx();
    if (typeId >= c->types.size()) {
        LogPrintA(2, "Gadget agent %u refused: type %u is unknown", agentId, typeId);
        *outCallback = nullptr;
        *outInfo = nullptr;
        return;
    }
    *outCallback = NotifyGadget;
    auto g = std::make_unique<Gadget>(Gadget{agentId, c->types[typeId]->t.word1, typeId, 0, {}});
    *outInfo = g.get();
    c->gadgets[agentId] = std::move(g);
}

void CreateKind3(u32, u32, u32, AgNotifyProc* outCallback, void** outInfo, float outRadii[3], u32 outTags[3]) {
    outRadii[0] = 0;
    outTags[0] = 0;
    *outCallback = NotifyNothing;
    *outInfo = nullptr;
}

}  // namespace

namespace IGdCli {

void RegisterKinds() {
    AgApiRegisterKind(2, CreateGadget);
    AgApiRegisterKind(3, CreateKind3);
}

}  // namespace IGdCli
