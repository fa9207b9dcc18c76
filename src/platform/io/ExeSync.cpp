#include "platform/io/ExeSync.h"

#include "base/rtl/EdAssert.h"

#include <chrono>
#include <condition_variable>

namespace IExeSync {
// One per waiting call, on its stack. fired is the index of the event that
// released it, -1 while none did.
struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    int fired = -1;
};
}  // namespace IExeSync

using IExeSync::Waiter;
using IExeSync::WaiterLink;

ExeEvent::ExeEvent(bool manualReset, bool initiallySet)
    : m_manual(manualReset), m_signalled(initiallySet) {}

ExeEvent::~ExeEvent() {
    KV_ASSERTM(m_waiters == nullptr, "Event destroyed while waited on");
}

void ExeEvent::Set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (WaiterLink* link = m_waiters; link; link = link->next) {
        // The waiter's lock is held across the notify so that the waiter
        // cannot return and free itself before notify_one is done with it.
        std::lock_guard<std::mutex> wl(link->waiter->mutex);
        if (link->waiter->fired >= 0) continue;  // already released by another event
        link->waiter->fired = int(link->index);
        link->waiter->cv.notify_one();
        if (!m_manual) return;  // one release consumes an automatic event
    }
    m_signalled = true;
}

void ExeEvent::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
}

bool ExeEvent::TakeOrLink(WaiterLink* link) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_signalled) {
        if (!m_manual) m_signalled = false;
        return true;
    }
    // Appended: an automatic event releases the longest waiting thread first.
    link->next = nullptr;
    WaiterLink** tail = &m_waiters;
    while (*tail) tail = &(*tail)->next;
    *tail = link;
    return false;
}

void ExeEvent::Unlink(WaiterLink* link) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (WaiterLink** p = &m_waiters; *p; p = &(*p)->next) {
        if (*p == link) {
            *p = link->next;
            return;
        }
    }
}

bool ExeEvent::Wait(u32 ms) {
    ExeEvent* self = this;
    return ExeEventWaitAny(&self, 1, ms) == 0;
}

int ExeEventWaitAny(ExeEvent* const* events, u32 count, u32 ms) {
    constexpr u32 kMaxEvents = 8;
    KV_ASSERT(count > 0 && count <= kMaxEvents);
    Waiter waiter;
    WaiterLink links[kMaxEvents];
    u32 linked = 0;
    int result = -1;
    for (; linked < count; ++linked) {
        links[linked] = WaiterLink{&waiter, linked, nullptr};
        if (events[linked]->TakeOrLink(&links[linked])) {
            result = int(linked);
            break;
        }
    }
    if (result < 0 && ms != 0) {
        std::unique_lock<std::mutex> lock(waiter.mutex);
        auto released = [&] { return waiter.fired >= 0; };
        if (ms == kExeInfinite)
            waiter.cv.wait(lock, released);
        else
            waiter.cv.wait_for(lock, std::chrono::milliseconds(ms), released);
    }
    for (u32 i = 0; i < linked; ++i) events[i]->Unlink(&links[i]);
    int fired;
    {
        std::lock_guard<std::mutex> lock(waiter.mutex);
        fired = waiter.fired;
    }
    if (fired < 0) return result;
    if (result < 0) return fired;  // a release that raced with the time-out still counts
    // An earlier event released us while a later one was taken at once: hand
    // the earlier signal back so that no automatic set is lost.
    if (fired != result && !events[fired]->m_manual) events[fired]->Set();
    return result;
}
