// Gadget agents: the agent store makes one gadget object per agent of kind 2
// and tells it when the agent appears and goes away.

#include "base/rtl/Log.h"
#include "client/GdCliContext.h"
#include "engine/agent/AgApi.h"

using namespace IGdCli;

namespace {

void NotifyGadget(const AgNotification* n, s32) {
    auto* g = static_cast<Gadget*>(n->info);
    if (!g) return;
    const bool view = !(g->word1 & kGdCliTypeNoView);
    if (n->code == kAgNotifyCreated) {
        if (view)
            if (auto f = Views().GadgetCreate) f(n->agent, g->typeId);
    } else if (n->code == kAgNotifyRemoved) {
        if (view)
            if (auto f = Views().GadgetDestroy) f(n->agent);
        delete g;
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
    *outInfo = new Gadget{agentId, c->types[typeId]->t.word1, typeId, 0, {}};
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
