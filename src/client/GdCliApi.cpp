#include "client/GdCliApi.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "client/GdCliContext.h"
#include "client/MsCliApi.h"
#include "client/MsnTeam.h"
#include "const/ConstColor.h"
#include "engine/agent/AgApi.h"
#include "graphics/texture/GrTexture.h"

namespace IGdCli {

namespace {
const GdCliViews* g_views;
}

Context* Ctx() {
    auto* c = static_cast<Context*>(PropGet(kPropSlotGadget));
    if (!c) {
        c = static_cast<Context*>(GdCliContextCreate());
        PropSet(kPropSlotGadget, c);
        // Made before the channels registered: the table must still free it.
        PropRegisterDestroy(kPropSlotGadget, GdCliContextDestroy);
    }
    return c;
}

const GdCliViews& Views() {
    static const GdCliViews none{};
    return g_views ? *g_views : none;
}

Gadget* Find(u32 agentId) {
    u32 kind = 0;
    void* info = nullptr;
    if (!AgGetAgentInfo(agentId, &kind, &info) || kind != 2) return nullptr;
    return static_cast<Gadget*>(info);
}

}  // namespace IGdCli

using namespace IGdCli;

void GdCliSetViews(const GdCliViews* views) {
    g_views = views;
}

void* GdCliContextCreate() {
    auto* c = new Context{};
    RegisterKinds();
    return c;
}

void GdCliContextDestroy(void* context) {
    delete static_cast<Context*>(context);
}

const GdCliType* GdCliGetGadgetType(u32 typeId) {
    Context* c = Ctx();
    KV_ASSERTM(typeId < c->types.size(), "GdCliApi: gadget type");
    return &c->types[typeId]->t;
}

u32 GdCliHasGadgetType(u32 typeId) {
    return typeId < Ctx()->types.size() ? 1 : 0;
}

void GdCliDefineTypeForTest(u32 typeId, u32 word0, u32 word1, u32 word2) {
    Context* c = Ctx();
    while (c->types.size() <= typeId) c->types.push_back(std::make_unique<Type>());
    c->types[typeId]->t.word0 = word0;
    c->types[typeId]->t.word1 = word1;
    c->types[typeId]->t.word2 = word2;
}

u32 GdCliIsGadget(u32 agentId) {
    return Find(agentId) ? 1 : 0;
}

const char16_t* GdCliGetGadgetName(u32 agentId) {
    Context* c = Ctx();
    const Gadget* g = Find(agentId);
    KV_ASSERTM(g, "GdCliApi: not a gadget");
    if (!g->name.empty()) return g->name.c_str();
    return g->typeId < c->types.size() ? c->types[g->typeId]->t.name : nullptr;
}

// The key comes from the server and the team may have left since: such a
// texture keeps its pixels.
void GdCliDrawTeamTexture(void* texture, u32 teamKey, u32 emblemWanted) {
    if (MsCliGetInstanceType() != kMsCliInstanceTeams || !MsCliIsTeamKnown(teamKey)) {
        LogPrintA(2, "Gadget team texture: team %u is unknown", teamKey);
        return;
    }
    const s32 team = MsCliFindTeam(teamKey, 0);
    const u32 colour = MsCliGetTeamValue(u32(team));
    const u32* emblem = MsCliGetTeamInfo(u32(team));
    if (emblemWanted && emblem) {
        if (auto f = Views().BlitEmblem) f(texture, emblem, colour);
        return;
    }
    if (!colour || !texture) return;  // no team colour to recolour with, or nothing to draw on
    const float* row = ConstColorGetTeamRow(colour);
    GrTextureAdjust(static_cast<HGrTexture>(texture), row[0], row[1], row[2], row[3], row[4]);
}
