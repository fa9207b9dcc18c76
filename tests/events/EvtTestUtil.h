#pragma once
// A game context stepped directly on the test thread, with a fake millisecond
// clock and the I/O layer's services replaced by counters. A recorder handler
// keeps every delivered event with its payload.

#include <gtest/gtest.h>

#include "base/rtl/Mem.h"
#include "base/rtl/Prop.h"
#include "events/EvtApi.h"

#include <cstring>
#include <string>
#include <vector>

namespace kvtest {

struct Delivered {
    u32 code;
    std::vector<u8> payload;

    template <class T>
    T As() const {
        T value{};
        EXPECT_GE(payload.size(), sizeof value);
        std::memcpy(&value, payload.data(), std::min(payload.size(), sizeof value));
        return value;
    }
    u32 Word(u32 index) const {
        u32 w = 0;
        if (payload.size() >= (index + 1) * 4) std::memcpy(&w, payload.data() + index * 4, 4);
        return w;
    }
};

// The world the hooks and handlers write into.
struct EvtWorld {
    u32 now = 0;
    std::vector<Delivered> events;
    std::vector<std::string> trace;  // quit handler, quit hook, poll changes, I/O stop
    EvtContext* context = nullptr;
    // Called from the recorder after recording (tests install reactions here).
    void (*react)(const EvtInfo* info, const void* payload) = nullptr;
};

inline EvtWorld& World() {
    static EvtWorld w;
    return w;
}

inline void Record(const EvtInfo* info, const void* payload) {
    const u8* p = static_cast<const u8*>(payload);
    World().events.push_back({info->code, std::vector<u8>(p, p + info->size)});
    if (info->code == EVT_QUIT) World().trace.push_back("quit");
    if (World().react) World().react(info, payload);
}

// The start callback: records the start event and registers the recorder for
// every other code.
inline void OnStart(const EvtInfo* info, const void* payload) {
    World().context = EvtGetContext();
    for (u32 code = 0; code < EVT_TIMER; ++code)
        if (code != EVT_START) EvtRegisterHandler(code, Record, 0);
    Record(info, payload);
}

class GameContextTest : public ::testing::Test {
protected:
    // Near the wrap of the millisecond clock, so that wrong comparisons show.
    static constexpr u32 kStart = 0xFFFFFF00u;

    void SetUp() override {
        World() = EvtWorld{};
        World().now = kStart;
        static const EvtTestHooks hooks{
            [](u32 (*)(u32, u32)) { World().trace.push_back("addPoll"); },
            [](u32 (*)(u32, u32)) { World().trace.push_back("removePoll"); },
            [] { World().trace.push_back("ioStop"); },
            [] { return World().now; },
        };
        EvtSetHooksForTest(&hooks);
    }

    void TearDown() override {
        if (World().context || live) {
            EvtStop();
            for (int i = 0; i < 4 && live; ++i) Pass();
        }
        EXPECT_FALSE(live) << "the context did not end";
        PropSetContextTable(nullptr);
        World().trace.clear();
    }

    // Creates the game context (not yet stepped) and returns it.
    EvtContext* Create(u32 length = 0, const void* data = nullptr) {
        EvtContext* c = EvtContextNew(EVT_CONTEXT_BOUND, OnStart, length, data);
        EXPECT_EQ(EvtContextSchedule(c), 1u);
        live = true;
        created = c;
        return c;
    }

    // Creates the context and runs its first step.
    EvtContext* Start() {
        EvtContext* c = Create();
        Pass();
        EXPECT_EQ(World().context, c);
        return c;
    }

    // One scheduler pass of worker 1 at the fake time; notes when the context
    // ended and forgets it, since the scheduler frees an ended context.
    u32 Pass(u32 worker = 1) {
        const size_t before = World().trace.size();
        const u32 delay = EvtScheduler(World().now, worker);
        for (size_t i = before; i < World().trace.size(); ++i)
            if (World().trace[i] == "ioStop") live = false, World().context = nullptr, created = nullptr;
        return delay;
    }

    // Advances the clock, then passes; returns the events delivered by it.
    std::vector<Delivered> StepAfter(u32 ms) {
        World().now += ms;
        World().events.clear();
        Pass();
        return World().events;
    }

    static std::vector<u32> Codes(const std::vector<Delivered>& events) {
        std::vector<u32> out;
        for (const Delivered& e : events) out.push_back(e.code);
        return out;
    }

    // Makes the context's table current, as inside a step.
    void Enter() {
        ASSERT_NE(created, nullptr) << "no live context to enter";
        PropSetContextTable(created->table);
    }

    bool live = false;
    EvtContext* created = nullptr;
};

}  // namespace kvtest
