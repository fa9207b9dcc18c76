/*
 * Spreads numbered parts of a job over detached threads that sleep between runs. A run publishes
 * the job under m_, raises generation_ to wake the threads, does part 0 itself and waits until
 * remaining_ is 0. GpuRunJobs uses the count it is given, not the setting GpuThreadCount reports.
 * Runs are serialised by runMutex_, so a job running on the pool must not start another run of two
 * or more parts: it would wait for itself.
 */
#include "host/gpu/GpuThreads.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

namespace {

std::atomic<u32> g_threads{0};  // 0: not chosen yet

u32 DefaultThreads() {
    if (const char* env = std::getenv("KORVANE_GPU_THREADS")) {
        const long n = std::strtol(env, nullptr, 10);
        // Text that is no number parses as 0 and, like a value out of range, falls through to the
        // core count.
        if (n >= 1 && n <= 256) return u32(n);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? (cores > 256 ? 256 : cores) : 1;
}

// Threads that wait for a run, each with a fixed number. The caller's thread is
// number 0. The pool lives as long as the process: its threads wait on the
// condition until the process ends, and a forked child (which has none of them)
// runs every job itself.
class Pool {
public:
    const pid_t owner = getpid();

    void run(u32 jobs, const std::function<void(u32)>& job) {
        std::lock_guard<std::mutex> one(runMutex_);
        {
            std::unique_lock<std::mutex> lock(m_);
            // The caller takes part 0, so 4 jobs need 3 threads. They are added when needed and
            // kept.
            while (threads_.size() + 1 < jobs) {
                const u32 number = u32(threads_.size()) + 1;
                std::thread([this, number] { loop(number); }).detach();
                threads_.push_back(number);
            }
            job_ = &job;
            jobs_ = jobs;
            remaining_ = jobs - 1;
            ++generation_;
        }
        start_.notify_all();
        job(0);
        std::unique_lock<std::mutex> lock(m_);
        // The job belongs to the caller, so run may not return while a thread can still call it.
        done_.wait(lock, [this] { return remaining_ == 0; });
        job_ = nullptr;
    }

private:
    void loop(u32 number) {
        char name[16];
        std::snprintf(name, sizeof name, "GpuDraw%u", number);
        pthread_setname_np(pthread_self(), name);
        u64 seen = 0;
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            // Comparing generations means a notification sent before this thread waits is not
            // lost.
            start_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            // Threads beyond the run are not counted in remaining_ and must not lower it.
            if (number >= jobs_) continue;
            const std::function<void(u32)>* job = job_;
            lock.unlock();
            (*job)(number);
            lock.lock();
            if (--remaining_ == 0) done_.notify_one();
        }
    }

    std::mutex runMutex_;
    std::mutex m_;
    std::condition_variable start_, done_;
    std::vector<u32> threads_;
    const std::function<void(u32)>* job_ = nullptr;
    u32 jobs_ = 0, remaining_ = 0;
    u64 generation_ = 0;
};

Pool& ThePool() {
    // Never deleted, because the detached threads use its mutex and conditions until the process
    // ends.
    static Pool* pool = new Pool;
    return *pool;
}

}  // namespace

void GpuSetThreadCount(u32 count) {
    g_threads.store(count > 256 ? 256 : count);
}

u32 GpuThreadCount() {
    u32 n = g_threads.load();
    if (n == 0) {
        n = DefaultThreads();
        u32 expected = 0;
        // Stores the default only if the setting is still 0, so a count set meanwhile wins.
        g_threads.compare_exchange_strong(expected, n);
        n = g_threads.load();
        if (n == 0) n = DefaultThreads();
    }
    return n;
}

namespace IGpu {

void GpuRunJobs(u32 jobs, const std::function<void(u32)>& job) {
    if (jobs <= 1) {
        if (jobs == 1) job(0);
        return;
    }
    Pool& pool = ThePool();
    if (pool.owner != getpid()) {
        for (u32 k = 0; k < jobs; ++k) job(k);
        return;
    }
    pool.run(jobs, job);
}

}  // namespace IGpu

}  // namespace host
