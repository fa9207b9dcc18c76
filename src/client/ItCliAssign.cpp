/*
 * Runs a countdown for an item that is marked as assigned. ItCliAssignItem ends a running
 * countdown, sets kItemAssigned and schedules a new one; when that fires, Expire shows 0 in the
 * item's view, clears the flag and deletes the timer. The flag and the context's timers map are
 * the shared state. A timer erases its own map entry in its destructor, so ending one means
 * deleting it.
 */
#include "client/ItCliAssign.h"

#include "base/rtl/EdAssert.h"
#include "client/ItCliContext.h"
#include "engine/agent/AgTimer.h"

#include <list>

using namespace ItemClient;

namespace ItemClient {

// One running assignment: its pending events sorted by due time; the first is
// armed on the server view's queue.
class ItemTimer : public AgTimerItem {
public:
    struct Event {
        u32 due, a, b;
    };
    explicit ItemTimer(u32 item) : AgTimerItem(item), item(item) {}
    ~ItemTimer() override {
        Ctx()->timers.erase(item);
        if (IsQueued()) AgTimerCancel(this);
    }
    void OnTimer() override { Fire(); }

    // A delay of 0 deletes the timer before the call returns, so the caller must not touch it
    // afterwards.
    void Schedule(u32 delay, u32 a, u32 b) {
        if (delay == 0) {
            Expire(a, b);
            return;
        }
        const u32 now = AgTimerGetServerTime();
        const Event e{now + delay, a, b};
        // Signed distances from now keep the order when the clock wraps: with now 0xFFFFFFF0 and
        // delay 0x20, due is 0x10, and an event due at 8 (distance 0x18) stays ahead.
        auto at = events.begin();
        while (at != events.end() && s32(at->due - now) < s32(delay)) ++at;
        const bool first = at == events.begin();
        events.insert(at, e);
        if (first) AgTimerSchedule(this, e.due);
    }
    void Fire() {
        KV_ASSERTM(!events.empty(), "ItemTimer");
        const Event e = events.front();
        events.pop_front();
        if (events.empty())
            AgTimerCancel(this);
        else
            AgTimerSchedule(this, events.front().due);
        // Goes last because it deletes this, along with the events still listed.
        Expire(e.a, e.b);
    }
    // The assignment ended: the view shows 0 and the timer goes.
    void Expire(u32, u32) {
        CItem* it = Find(item);
        if (it) {
            if (it->agentId && Views().SetItemViewValue) Views().SetItemViewValue(it->agentId, 0);
            it->state &= ~kItemAssigned;
        }
        delete this;
    }

    u32 item;
    u32 viewValue = 0;
    std::list<Event> events;
};

void AssignCancel(CItem* it) {
    if (!(it->state & kItemAssigned)) return;
    auto& timers = Ctx()->timers;
    auto found = timers.find(it->id);
    if (found != timers.end()) delete found->second;
    if (it->agentId && Views().SetItemViewValue) Views().SetItemViewValue(it->agentId, 0);
    it->state &= ~kItemAssigned;
}

void AssignStart(Context* c, u32 ms, u32 viewValue, CItem* it) {
    ItemTimer*& t = c->timers[it->id];
    if (!t) t = new ItemTimer(it->id);
    ItemTimer* timer = t;
    // Set before Schedule, which may delete the timer.
    timer->viewValue = viewValue;
    timer->Schedule(ms, 0, 0);
}

// Ends because each destructor erases its entry from Ctx(), so c has to be the current context.
void AssignClearAll(Context* c) {
    while (!c->timers.empty()) delete c->timers.begin()->second;
}

u32 AssignViewValue(u32 item) {
    auto& timers = Ctx()->timers;
    auto found = timers.find(item);
    return found == timers.end() ? 0 : found->second->viewValue;
}

}  // namespace ItemClient

void ItCliAssignItem(u32 item, u32 viewValue, u32 ms) {
    CItem* it = Get(item, true);
    AssignCancel(it);
    // Set before the start: with ms 0 the timer expires inside that call and clears the flag
    // again.
    it->state |= kItemAssigned;
    ItCliAssignStart(ms, viewValue, item);
}

void ItCliAssignStart(u32 ms, u32 viewValue, u32 item) {
    AssignStart(Ctx(), ms, viewValue, Get(item));
}

void ItCliAssignCancel(u32 item) {
    AssignCancel(Get(item));
}

u32 ItCliAssignIsRunning(u32 item) {
    const CItem* it = Find(item);
    return it && (it->state & kItemAssigned) && Ctx()->timers.count(item);
}
