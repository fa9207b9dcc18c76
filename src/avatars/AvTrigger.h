#pragma once
// The view trigger queue: work that views schedule for later, fired in order
// of fire time as the queue's clock advances once a frame. A trigger for an
// agent calls that agent's view (OnTrigger); a trigger without an agent calls
// its callback. The clock (seconds since the views started) is also the time
// base of the character views' records. Game thread only.

#include "base/rtl/List.h"
#include "base/rtl/PriQ.h"
#include "base/rtl/Types.h"

namespace IAgentView {

class CTrigger;
using TriggerProc = void (*)(CTrigger* trigger);

class CTrigger {
public:
    CTrigger() = default;
    CTrigger(const CTrigger&) = delete;
    CTrigger& operator=(const CTrigger&) = delete;
    virtual ~CTrigger();

    TPriQNode queue;
    float fireTime = 0.0f;
    u64 order = 0;     // scheduling order: breaks ties of equal fire times
    TLink viewLink;    // in the owning view's list of triggers
    u32 agent = 0;     // 0: a callback trigger
    u32 fired = 0;
    u32 code = 0;
    TriggerProc callback = nullptr;
    u32 key = 0;
    u32 data = 0;
    TListRaw waiting;  // action records waiting on this trigger
};

}  // namespace IAgentView

struct AvTriggerArgs {
    float delay;
    u32 key;
    u32 data;
};

void AvTriggerStartup();
IAgentView::CTrigger* AvTriggerAdd(u32 code, u32 agentId, const AvTriggerArgs& args);
IAgentView::CTrigger* AvTriggerAddCallback(u32 code, IAgentView::TriggerProc callback, const AvTriggerArgs& args);
void AvTriggersAdvance(float seconds);
void AvTriggerFireNow(IAgentView::CTrigger* trigger);
void AvTriggerCancel(IAgentView::CTrigger* trigger);
void AvTriggersShutdown();
double AvTriggerGetClock();
u32 AvTriggerQueuedCount();
u32 AvTriggerLiveCount();
