// Periodic timers paced by the process clock.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "host/audio/HostAudio.h"

namespace host {

namespace {

struct Timer {
    u32 id;
    u64 periodUs;
    u64 dueUs;
    AudioTimerProc proc;
    void* context;
};

// Lives for the process: its thread waits for timers from the first start on.
class TimerService {
public:
    static TimerService& get() {
        static TimerService* service = new TimerService();
        return *service;
    }

    u32 start(u32 periodMs, AudioTimerProc proc, void* context) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_thread.joinable()) m_thread = std::thread([this] { loop(); });
        u32 id = m_nextId++;
        if (m_nextId == 0) m_nextId = 1;
        u64 period = u64(std::max<u32>(periodMs, 1)) * 1000;
        m_timers.push_back({id, period, AudioClockProcess().nowUs() + period, proc, context});
        m_changed.notify_all();
        return id;
    }

    bool kill(u32 id) {
        std::unique_lock<std::mutex> lock(m_lock);
        auto it = std::find_if(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.id == id; });
        if (it == m_timers.end()) return false;
        m_timers.erase(it);
        // A callback may kill its own timer: it cannot wait for itself.
        m_changed.wait(lock, [&] { return m_runningId != id || m_runningThread == std::this_thread::get_id(); });
        m_changed.notify_all();
        return true;
    }

    // Runs every callback that is due, earliest first.
    void runDue() {
        std::unique_lock<std::mutex> lock(m_lock);
        const auto self = std::this_thread::get_id();
        if (m_runningId != 0 && m_runningThread == self) return;
        for (;;) {
            m_changed.wait(lock, [&] { return m_runningId == 0; });
            const u64 now = AudioClockProcess().nowUs();
            Timer* due = nullptr;
            for (Timer& t : m_timers) {
                if (t.dueUs <= now && (!due || t.dueUs < due->dueUs)) due = &t;
            }
            if (!due) return;
            Timer run = *due;
            due->dueUs += due->periodUs;
            // A real clock that left a timer far behind does not get a burst.
            if (!AudioClockProcess().manual() && due->dueUs + due->periodUs < now) due->dueUs = now + due->periodUs;
            m_runningId = run.id;
            m_runningThread = self;
            lock.unlock();
            run.proc(run.id, run.context);
            lock.lock();
            m_runningId = 0;
            m_changed.notify_all();
        }
    }

private:
    TimerService() { AudioClockProcess().addListener([](void* self) { static_cast<TimerService*>(self)->runDue(); }, this); }

    void loop() {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            // With the manual clock, advance() runs the timers; a switch back
            // to the real clock is seen within a few milliseconds.
            if (m_timers.empty() || AudioClockProcess().manual()) {
                m_changed.wait_for(lock, std::chrono::milliseconds(5));
                continue;
            }
            u64 next = m_timers.front().dueUs;
            for (const Timer& t : m_timers) next = std::min(next, t.dueUs);
            const u64 now = AudioClockProcess().nowUs();
            if (next > now) {
                m_changed.wait_for(lock, std::chrono::microseconds(next - now));
                continue;
            }
            lock.unlock();
            runDue();
            lock.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Timer> m_timers;
    u32 m_nextId = 1;
    u32 m_runningId = 0;
    std::thread::id m_runningThread;
    std::thread m_thread;
};

}  // namespace

u32 AudioTimerStart(u32 periodMs, AudioTimerProc proc, void* context) {
    if (!proc || AudioGetFaults().noTimer) return 0;
    return TimerService::get().start(periodMs, proc, context);
}

u32 AudioTimerStartForHost(u32 periodMs, AudioTimerProc proc, void* context) {
    if (!proc) return 0;
    return TimerService::get().start(periodMs, proc, context);
}

bool AudioTimerKill(u32 timerId) {
    if (timerId == 0) return false;
    return TimerService::get().kill(timerId);
}

}  // namespace host
