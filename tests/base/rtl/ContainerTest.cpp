/*
 * Exercises the intrusive priority queue, the ring-buffer queue, the id table, the tag list and
 * the raw memory helpers through their calls and fields. The two randomised tests drive a
 * container and a standard-library model with the same operations and compare them as they go,
 * with fixed seeds so that a failure repeats. Queue elements carry their own node, so the longer
 * queue tests declare the queue before its elements, which are then destroyed while the queue
 * still exists. Broken preconditions are tried in death tests, whose child process keeps the
 * damage out of the parent.
 */
#include "base/rtl/Fifo.h"
#include "base/rtl/Heap.h"
#include "base/rtl/IdMgr.h"
#include "base/rtl/Mem.h"
#include "base/rtl/PriQ.h"
#include "base/rtl/TagList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Job {
    int id = 0;
    TPriQNode node;
};

using Queue = TPriQ<Job>;

// Walks the heap array, where the parent of slot i is (i - 1) / 2: slot 5 hangs under slot 2. Only
// a child strictly before its parent is an error, so equal keys pass. A failed ASSERT returns from
// this helper alone and the calling test goes on.
void ExpectHeapConsistent(const Queue& q) {
    for (u32 i = 0; i < q.Count(); ++i) {
        const TPriQNode& n = q.At(i)->node;
        ASSERT_EQ(n.owner, &q);
        ASSERT_EQ(n.index, i);
        if (i) {
            ASSERT_FALSE(q.before(n.key, q.At((i - 1) / 2)->node.key)) << i;
        }
    }
}

}  // namespace

TEST(PriQ, LargestFirstTopAndRemovals) {
    Queue q(PriQLargestFirst, PriQNodeOffset(&Job::node));
    Job jobs[6];
    const u32 keys[6] = {5, 0x80000000u, 9, 1, 7, 3};
    for (int i = 0; i < 6; ++i) {
        jobs[i].id = i;
        jobs[i].node.key = keys[i];
        q.Insert(&jobs[i]);
    }
    ExpectHeapConsistent(q);
    EXPECT_EQ(q.Top(), &jobs[1]);  // unsigned: 0x80000000 is the largest
    // Removing the last by its index leaves the others as they were.
    Job* last = q.At(q.Count() - 1);
    std::vector<Job*> before;
    for (u32 i = 0; i + 1 < q.Count(); ++i) before.push_back(q.At(i));
    q.RemoveAt(q.Count() - 1);
    EXPECT_EQ(last->node.owner, nullptr);
    EXPECT_EQ(last->node.index, 0u);
    for (u32 i = 0; i < q.Count(); ++i) EXPECT_EQ(q.At(i), before[i]);
    q.Insert(last);
    // Removing the top makes the next largest the top.
    q.RemoveAt(0);
    EXPECT_EQ(q.Top(), &jobs[2]);
    ExpectHeapConsistent(q);
    // Re-keying moves an element through the heap.
    q.Rekey(&jobs[3], 100);
    EXPECT_EQ(q.Top(), &jobs[3]);
    ExpectHeapConsistent(q);
    {
        Job temporary;
        temporary.node.key = 1000;
        q.Insert(&temporary);
        EXPECT_EQ(q.Top(), &temporary);
    }  // a destroyed element leaves its queue
    EXPECT_EQ(q.Top(), &jobs[3]);
    ExpectHeapConsistent(q);
}

TEST(PriQ, EarliestFirstAcrossTheClockWrapAgainstAModel) {
    Queue q(PriQEarliestFirst, PriQNodeOffset(&Job::node));
    std::vector<std::unique_ptr<Job>> jobs;
    std::mt19937 rng(7);
    // Keys are base + rel modulo 2^32: rel 0xFFF gives 0xFFFFFFFF and rel 0x1000 gives 0, which
    // must still count as later. Subtracting base undoes the wrap, so the model can compare plain
    // numbers.
    const u32 base = 0xFFFFF000u;  // due times straddle the wrap
    std::vector<u32> model;        // times relative to base
    for (int step = 0; step < 2000; ++step) {
        // Two draws in three insert, so the queue grows on balance; an empty model forces an
        // insert, which also keeps rng() % q.Count() from dividing by zero.
        if (model.empty() || rng() % 3) {
            u32 rel = rng() % 0x4000;
            jobs.push_back(std::make_unique<Job>());
            jobs.back()->node.key = base + rel;
            q.Insert(jobs.back().get());
            model.push_back(rel);
        } else if (rng() % 2) {
            u32 index = rng() % q.Count();
            u32 rel = q.At(index)->node.key - base;
            q.RemoveAt(index);
            // Erases a single match, so equal due times stay in the model as often as they are in
            // the queue.
            model.erase(std::find(model.begin(), model.end(), rel));
        } else {
            u32 earliest = *std::min_element(model.begin(), model.end());
            ASSERT_EQ(q.Top()->node.key - base, earliest);
            q.RemoveAt(0);
            model.erase(std::find(model.begin(), model.end(), earliest));
        }
        ASSERT_EQ(q.Count(), model.size());
    }
    ExpectHeapConsistent(q);
}

TEST(PriQDeathTest, PreconditionsAreFatal) {
    Job job;
    EXPECT_DEATH(
        {
            Queue unset(PriQLargestFirst);
            unset.Insert(&job);
        },
        "PriQ.cpp");
    EXPECT_DEATH(
        {
            Queue q(PriQLargestFirst, PriQNodeOffset(&Job::node));
            q.Insert(&job);
            q.Insert(&job);
        },
        "PriQ.cpp");
}

TEST(Fifo, GrowthKeepsOrderThroughWrapsAgainstAModel) {
    TFifo<u32> f;
    std::deque<u32> model;
    std::mt19937 rng(3);
    u32 next = 0;
    for (int step = 0; step < 5000; ++step) {
        // Bursts of pushes grow the ring while its contents wrap.
        if (rng() % 5 < 3) {
            f.Push(next);
            model.push_back(next++);
        } else if (!model.empty()) {
            ASSERT_EQ(f.Peek(), model.front());
            ASSERT_EQ(f.Pop(), model.front());
            model.pop_front();
        }
        ASSERT_EQ(f.Count(), model.size());
    }
    while (!model.empty()) {
        ASSERT_EQ(f.Pop(), model.front());
        model.pop_front();
    }
}

TEST(Fifo, GrowthSteps) {
    TFifo<u32> f4;
    std::vector<u32> caps;
    for (u32 i = 0; i < 300; ++i) {
        f4.Push(i);
        if (caps.empty() || caps.back() != f4.capacity) caps.push_back(f4.capacity);
    }
    // Doubling up to 64 elements (256 bytes), then steps of 64 that never double.
    EXPECT_EQ(caps, (std::vector<u32>{1, 2, 4, 8, 16, 32, 64, 128, 192, 256, 320}));
    // The step is 256 bytes counted in elements: 256 / 4 = 64 here, 256 / 8 = 32 for u64 below,
    // where the 33rd push goes from 32 to 64.
    EXPECT_EQ(f4.granularity, 64u);

    TFifo<u64> f8;
    for (u32 i = 0; i < 33; ++i) f8.Push(i);
    EXPECT_EQ(f8.capacity, 64u);
    EXPECT_EQ(f8.granularity, 32u);
}

TEST(Fifo, SetCountDropsOldestOrExtendsAtTheTail) {
    TFifo<u32> f;
    for (u32 i = 0; i < 6; ++i) f.Push(i);
    f.Pop();
    f.Pop();
    for (u32 i = 6; i < 9; ++i) f.Push(i);  // wraps in a capacity of 8
    f.SetCount(0, 4);                        // drops 2, 3, 4
    EXPECT_EQ(f.Count(), 4u);
    EXPECT_EQ(f.Peek(), 5u);
    // The first argument asks for room, the second sets the count; the four old values must keep
    // their order when the ring grows from 8.
    f.SetCount(20, 5);
    EXPECT_GE(f.capacity, 20u);
    std::vector<u32> got;
    for (int i = 0; i < 4; ++i) got.push_back(f.Pop());
    EXPECT_EQ(got, (std::vector<u32>{5, 6, 7, 8}));
    EXPECT_EQ(f.Count(), 1u);  // the extended, uninitialised element
}

TEST(FifoDeathTest, PopFromEmptyIsFatal) {
    TFifo<u32> f;
    EXPECT_DEATH(f.Pop(), "Fifo.h");
}

TEST(IdMgr, ReusesTheLastRemovedIdFirst) {
    TIdMgr<int> ids;
    int objects[5] = {};
    EXPECT_EQ(ids.Add(&objects[0]), 0u);
    EXPECT_EQ(ids.Add(&objects[1]), 1u);
    EXPECT_EQ(ids.Add(&objects[2]), 2u);
    ids.Remove(1);
    // Free ids come back last in, first out: 1 and then 0 are freed, so 0 is handed out before 1.
    ids.Remove(0);
    EXPECT_FALSE(ids.IsValid(0));
    EXPECT_FALSE(ids.IsValid(7));
    EXPECT_TRUE(ids.IsValid(2));
    EXPECT_EQ(ids.Add(&objects[3]), 0u);
    EXPECT_EQ(ids.Add(&objects[4]), 1u);
    EXPECT_EQ(ids.Add(&objects[0]), 3u);  // no free id: the current count
    EXPECT_EQ(ids.Get(1), &objects[4]);
    // Ids 0 to 3 are taken, so this gets 4, yet a pointer with all bits set does not count as a
    // valid object.
    ids.Add(reinterpret_cast<int*>(intptr_t(-1)));
    EXPECT_FALSE(ids.IsValid(4));
}

TEST(IdMgrDeathTest, PreconditionsAreFatal) {
    TIdMgr<int> ids;
    int a = 0, b = 0;
    ids.Add(&a);
    ids.Add(&b);
    ids.Remove(1);
    // Id 1 was freed and id 2 never handed out; both are fatal to Get, whereas IsValid merely
    // answers false for such ids.
    EXPECT_DEATH(ids.Get(1), "IdMgr.h");
    EXPECT_DEATH(ids.Get(2), "IdMgr.h");
    EXPECT_DEATH(ids.Remove(1), "IdMgr.h");
    EXPECT_DEATH(ids.Add(nullptr), "IdMgr.h");
}

TEST(TagList, OwnsItsTagsAndReusesNodes) {
    TTagList list;
    std::vector<TTagNode*> nodes;
    for (int i = 0; i < 30; ++i) {  // more than the first chunk's 21 nodes
        int* tag = static_cast<int*>(MemAlloc(sizeof(int), 0, __FILE_NAME__, __LINE__));
        *tag = i;
        nodes.push_back(list.Insert(tag));
    }
    // Insert puts new nodes at the front, so the values run from 29 down to 0 before the removals.
    list.Remove(nodes[10]);
    list.Remove(nodes[29]);  // the first node
    list.Remove(nodes[0]);   // the last node
    std::vector<int> values;
    for (TTagNode* n = list.First(); n; n = TTagList::Next(n)) values.push_back(*static_cast<int*>(n->tag));
    // 30 less three; 29 and 0 were the ends, so 28 and 1 take their place.
    ASSERT_EQ(values.size(), 27u);
    EXPECT_EQ(values.front(), 28);
    EXPECT_EQ(values.back(), 1);
    EXPECT_EQ(std::count(values.begin(), values.end(), 10), 0);
    // A freed node is used again before a new chunk is taken.
    EXPECT_EQ(list.Insert(MemAlloc(4, 0, __FILE_NAME__, __LINE__)), nodes[0]);
    list.Clear();
    EXPECT_EQ(list.First(), nullptr);
}

TEST(Mem, CompareFillZeroAndMove) {
    const u8 a[] = {1, 2, 0x80};
    const u8 b[] = {1, 2, 0x7F};
    EXPECT_EQ(MemCompare(a, a, 3), 0);
    EXPECT_EQ(MemCompare(a, b, 0), 0);
    EXPECT_EQ(MemCompare(a, b, 3), 1);  // unsigned bytes
    EXPECT_EQ(MemCompare(b, a, 3), -1);

    u8 buf[10];
    MemFill(buf, 0xAB, sizeof(buf));
    // Clears bytes 2 to 4; 1 and 5 are the neighbours that must survive.
    MemZero(buf + 2, 3);
    EXPECT_EQ(buf[1], 0xAB);
    EXPECT_EQ(buf[2], 0);
    EXPECT_EQ(buf[5], 0xAB);
    for (u8 i = 0; i < 10; ++i) buf[i] = i;
    // Source and target overlap: bytes 0 to 4 move to 1 to 5, and a plain forward byte copy would
    // spread the first 0 over them all.
    EXPECT_EQ(MemMove(buf + 1, buf, 5), buf + 1);
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(buf[5], 4);
    EXPECT_EQ(MemCopy(buf, a, 3), 3u);
}
