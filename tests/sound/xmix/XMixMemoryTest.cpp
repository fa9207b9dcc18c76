#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_thread.h"

namespace {

u32 MySlot() {
    return XMixMemGetThreadSlot(0);
}

// Lets the calling thread's slot go, as an ending library thread does, so
// that the tests of one process leave the slots as they found them.
void ReleaseMySlot() {
    u32 id = 0;
    XMixGetCurrentThreadId(&id);
    XMixMemReleaseThreadSlot(id);
}

// The slot a new thread gets.
u32 NewThreadSlot() {
    u32 slot = 0;
    std::thread([&] {
        slot = MySlot();
        ReleaseMySlot();
    }).join();
    return slot;
}

TEST(XMixMemory, ZeroBytesGiveDistinctUncountedBlocks) {
    u32 slot = MySlot();
    u32 before = XMixMemGetSlotUsage(slot);
    void* a = XMixMemAlloc(0, "test", __LINE__, 0, false);
    void* b = XMixMemAlloc(0, "test", __LINE__, 0, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(XMixMemGetSlotUsage(slot), before);
    XMixMemFree(a, "test", __LINE__, 0);
    XMixMemFree(b, "test", __LINE__, 0);
}

TEST(XMixMemory, CallocClearsAndCountsFreeGivesBack) {
    u32 slot = MySlot();
    u32 before = XMixMemGetSlotUsage(slot);
    auto* p = static_cast<u8*>(XMixMemCalloc(300, "test", __LINE__, 0));
    ASSERT_NE(p, nullptr);
    for (u32 i = 0; i < 300; ++i) ASSERT_EQ(p[i], 0u);
    EXPECT_EQ(XMixMemGetSlotUsage(slot), before + 300);
    XMixMemUsageMark mark;
    XMixMemUsageMarkBegin(&mark);
    p = static_cast<u8*>(XMixMemRealloc(p, 1000, "test", __LINE__, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(XMixMemUsageSinceMark(&mark), 700);
    // A resize the heap refuses keeps the block, still counted.
    XMixMemManager* memory = XMixGetGlobalState()->memory;
    XMixReallocProc saved = memory->realloc;
    memory->realloc = [](void*, u32, u32) -> void* { return nullptr; };
    EXPECT_EQ(XMixMemRealloc(p, 2000, "test", __LINE__, 0), nullptr);
    memory->realloc = saved;
    EXPECT_EQ(XMixMemGetSlotUsage(slot), before + 1000);
    EXPECT_EQ(XMixMemFree(p, "test", __LINE__, 0), kXMixOk);
    EXPECT_EQ(XMixMemGetSlotUsage(slot), before);
}

// A block is counted under the thread that last sized it.
TEST(XMixMemory, ResizeOnAnotherThreadMovesTheCount) {
    u32 slotA = MySlot();
    u32 beforeA = XMixMemGetSlotUsage(slotA);
    void* block = XMixMemAlloc(100, "test", __LINE__, 0, false);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(XMixMemGetSlotUsage(slotA), beforeA + 100);
    u32 slotB = 0, usageB = 0, usageA = 0, freedB = 1;
    std::thread b([&] {
        slotB = MySlot();
        block = XMixMemRealloc(block, 200, "test", __LINE__, 0);
        usageB = XMixMemGetSlotUsage(slotB);
        usageA = XMixMemGetSlotUsage(slotA);
        XMixMemFree(block, "test", __LINE__, 0);
        freedB = XMixMemGetSlotUsage(slotB);
        ReleaseMySlot();
    });
    b.join();
    EXPECT_NE(slotA, slotB);
    EXPECT_EQ(usageA, beforeA);
    EXPECT_EQ(usageB, 200u);
    EXPECT_EQ(freedB, 0u);
}

// Blocks whose size and header pass 32 bits are refused, not cut short.
TEST(XMixMemory, SizesBeyondThirtyTwoBitsAreRefused) {
    EXPECT_EQ(XMixMemAlloc(0xFFFFFFF0u, "test", __LINE__, 0, false), nullptr);
    void* block = XMixMemAlloc(8, "test", __LINE__, 0, false);
    EXPECT_EQ(XMixMemRealloc(block, 0xFFFFFFFFu, "test", __LINE__, 0), nullptr);
    XMixMemFree(block, "test", __LINE__, 0);
}

// Up to 31 threads own a slot; every further thread shares slot 32 until an
// owner lets its slot go.
TEST(XMixMemory, ThreadsBeyondThirtyOneShareTheLastSlot) {
    constexpr int kThreads = 40;
    std::vector<u32> ids(kThreads), slots(kThreads);
    XMixSem* go = nullptr;
    ASSERT_EQ(XMixSemCreate(&go), kXMixOk);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            XMixGetCurrentThreadId(&ids[i]);
            slots[i] = MySlot();
            ++ready;
            XMixSemWait(go);  // alive, so that no id is reused
            ReleaseMySlot();
        });
    }
    while (ready < kThreads) std::this_thread::yield();
    std::set<u32> owned;
    int shared = 0;
    for (u32 s : slots) {
        if (s == kXMixMemSlots) {
            ++shared;
        } else {
            EXPECT_TRUE(owned.insert(s).second) << "slot " << s << " given twice";
        }
    }
    EXPECT_GE(shared, kThreads - 31);
    // Every slot below 32 is taken now: a new thread shares slot 32...
    EXPECT_EQ(NewThreadSlot(), kXMixMemSlots);
    // ...until one is released.
    int owner = 0;
    while (slots[owner] == kXMixMemSlots) ++owner;
    XMixMemReleaseThreadSlot(ids[owner]);
    EXPECT_EQ(NewThreadSlot(), slots[owner]);
    for (int i = 0; i < kThreads; ++i) XMixSemSignal(go, 0);
    for (auto& t : threads) t.join();
    XMixSemFree(go);
}

struct SlotRecord {
    u32 slot = 0;
    void* block = nullptr;
    XMixSem* passed = nullptr;
};

int KeepABlock(void* data) {
    auto* r = static_cast<SlotRecord*>(data);
    if (!r->block) {
        r->slot = MySlot();
        r->block = XMixMemAlloc(64, "test", __LINE__, 0, false);
        XMixSemSignal(r->passed, 0);
    }
    return 0;
}

TEST(XMixMemory, AnEndedThreadsSlotIsFreed) {
    SlotRecord record;
    ASSERT_EQ(XMixSemCreate(&record.passed), kXMixOk);
    XMixThread thread;
    ASSERT_EQ(XMixThreadCreate(&thread, "slot", KeepABlock, &record, 0, 0, 0, true, 0), kXMixOk);
    XMixThreadWake(&thread, 0);
    XMixSemWait(record.passed);
    ASSERT_NE(record.block, nullptr);
    EXPECT_EQ(XMixMemGetSlotUsage(record.slot), 64u);
    ASSERT_EQ(XMixThreadDestroy(&thread), kXMixOk);
    EXPECT_EQ(XMixMemGetSlotUsage(record.slot), 0u);
    // The next new thread may claim the slot.
    EXPECT_EQ(NewThreadSlot(), record.slot);
    XMixMemFree(record.block, "test", __LINE__, 0);
    XMixSemFree(record.passed);
}

}  // namespace
