#pragma once
// Gadget views (kind 512): an interactive object of the world with its model,
// its open, default and launch animations, the effects its launch throws at
// a target, its mission-team tint and whether the player may pick it. The
// gadget entries of the view API reach a gadget view through these; an
// agent without a gadget view is logged and ignored. Game thread only.

#include "avatars/AvAgent.h"
#include "base/rtl/List.h"
#include "base/rtl/Types.h"
#include "engine/map/MapPath.h"

namespace IAgentView {

// A record of the gadget's action list.
struct GadgetAction {
    u32 type = 0;  // 11 an effect waiting for the launch, 12 a hit waiting for its arrival
    u32 agent = 0;
    double time = 0.0;
    u32 args[3] = {};
    MapPos target = {};
    TLink link;
};

}  // namespace IAgentView

// Sequence ids of the gadget models.
constexpr u32 kGadgetSeqDefault = 0x36F05E31;
constexpr u32 kGadgetSeqOpen = 0x35E6AE29;
constexpr u32 kGadgetSeqLaunch = 0x6EBF21C4;
constexpr u32 kGadgetLaunchPoint = 34894;
// View flag: the gadget is locked and cannot be picked.
constexpr u32 kGadgetNotPickable = 0x20000;

class CGadgetView final : public AgentView {
public:
    CGadgetView(u32 agentId, u32 gadgetId);
    ~CGadgetView() override;

    void GetRingStyle(u32 flag, RingStyle* out) override;
    void GetLabels(AgentLabel* name, AgentLabel* title) override;
    void Drain() override;
    s32 Render(s32 hidden, float seconds, TArray<HModel>* models) override;
    u32 Match(u32 filter, float* weight) override;
    void OnTrigger(IAgentView::CTrigger* trigger) override;

    void PlayAnimation(u32 flags);
    void PlayOpen(u32 flags);
    void Launch();
    void AddEffect(const MapPos& target, u32 a, u32 b, u32 c);
    void AddAction(u32 a, u32 b);
    void Tint(u32 colourRow);
    void SetTeam(u32 teamKey);
    void SetPickable(u32 on);

    TList<IAgentView::GadgetAction> actions;
    u32 gadgetId;
    u32 infoWord = 0;
    TList<IAgentView::CTrigger> triggers;

private:
    IAgentView::CTrigger* AddTrigger(u32 code, float delay, u32 key = 0, u32 data = 0);
    IAgentView::GadgetAction* NewAction(u32 type);
    void FreeAction(IAgentView::GadgetAction* action);
    void PlayIndexed(u32 id, u32 flags, u32 keepBit);
    void BuildModel();
};

// The agent's gadget view, or null.
CGadgetView* AvGadgetView(u32 agentId);
CGadgetView* AvGadgetCreate(u32 agentId, u32 gadgetId);
// A gadget holds an item until its open animation releases it.
void GadgetAddRelease(u32 itemAgent, u32 gadgetAgent);
u32 AvGadgetReleaseCount();

// The gadget entries of the view API.
void AvGadgetActivate(u32 agentId, u32 flags);
void AvGadgetPlayDefault(u32 agentId, u32 flags);
u32 AvGetGadgetClientWord(u32 agentId);
void AvGadgetEvent(u32 agentId, const MapPos* target, u32 a, u32 b, u32 c);
void AvGadgetEvent2(u32 agentId, u32 a, u32 b);
void AvGadgetLaunch(u32 agentId);
void AvGadgetSetState(u32 agentId, u32 colourRow);
void AvGadgetSetTeam(u32 agentId, u32 teamKey);
void AvGadgetSetLocked(u32 agentId, u32 on);

struct GdCliViews;
// The entries as the table the start-up hands the gadget client.
const GdCliViews* AvGetGadgetViews();
