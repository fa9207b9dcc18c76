// Chunk records: acquisition, reuse in reset state, handle slots; and the
// cut chains with their shared node pool.

#include "terrain/TrnChain.h"
#include "terrain/TrnChunk.h"
#include "terrain/TrnTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the chunk table, the scratch slots and the cut chains. Table ties a TrnChunkTable to a
// scope, so it is destroyed even when an ASSERT leaves a test early. The chunk tests follow a
// record from acquire through release to its reuse under another slot, and count the references
// its handle slots hold. The chain tests mark quads, rebuild the value list from the marks and
// then read it back. Lists too long for a chain itself spill into nodes of a pool that several
// chains share, so chains are destroyed before their pool.
struct Table {
    TrnChunkTable t;
    Table(u32 x, u32 y) { TrnChunkTableInit(&t, x, y); }
    ~Table() { TrnChunkTableDestroy(&t); }
};

TEST(TrnChunkTest, AcquireReleaseAndReuse) {
    Table table(4, 3);
    TrnChunk* a = TrnChunkAcquire(&table.t, 2, 1);
    EXPECT_EQ(TrnChunkAcquire(&table.t, 2, 1), a);
    EXPECT_EQ(TrnChunkGet(&table.t, 2, 1), a);
    EXPECT_EQ(TrnChunkGet(&table.t, 1, 2), nullptr);
    EXPECT_EQ(a->flags, 0x0A00u);
    EXPECT_EQ(a->distanceClass, -1);
    EXPECT_EQ(a->textureDistanceClass, -1);
    EXPECT_EQ(a->drawState, &a->newCut);
    // The roughness values have no buffer of their own here: the pointer lies 682 elements into
    // the one lod points to.
    EXPECT_EQ(a->roughness, a->lod + 682);

    // Dirty the record, release it, and take it back for another slot.
    TrnChunkPlace(a, 2, 1, {100, 0, 0, 9000});
    // Chunks are 3072 units a side. Column 2 starts at 100 + 2 * 3072 = 6244, and row 1 has its
    // top at 9000 - 3072 = 5928, because rows count downwards from the rectangle's y1.
    EXPECT_EQ(a->x0, 100.0f + 6144);
    EXPECT_EQ(a->ytop, 9000.0f - 3072);
    a->flags |= 0x10 | 0x2000;
    a->distanceClass = 3;
    a->triangleCount = 77;
    a->drawState = &a->prevCut;
    TrnChainMarkQuad(&a->newCut, 0);
    TrnChainMarkQuad(&a->newCut, 1);
    TrnChainRebuild(&a->newCut);
    EXPECT_GT(TrnChainNodeCount(&a->newCut), 0u);
    // Kept to show below that the record holds on to this buffer through release and reuse.
    const u8* lod = a->lod;
    TrnChunkRelease(&table.t, 2, 1);
    EXPECT_EQ(TrnChunkGet(&table.t, 2, 1), nullptr);
    // The released record can still be read through a, since the table keeps it for the next
    // acquire. Flag 0x100 is set only in this state and is gone again after the reuse.
    EXPECT_TRUE(a->flags & 0x100);
    EXPECT_EQ(a->newCut.valueCount, 0u);

    TrnChunk* b = TrnChunkAcquire(&table.t, 0, 2);
    EXPECT_EQ(b, a);
    EXPECT_EQ(b->flags, 0x0A00u);
    EXPECT_EQ(b->distanceClass, -1);
    EXPECT_EQ(b->triangleCount, 0u);
    EXPECT_EQ(b->drawState, &b->newCut);
    EXPECT_EQ(b->lod, lod);
    EXPECT_EQ(b->newCut.leafCount, 1u);
    EXPECT_EQ(b->newCut.signature, 0u);
    EXPECT_EQ(b->newCut.buffer[0], 0xFF);
    for (u32 i = 1; i < TRN_CHAIN_QUAD_BYTES; ++i) ASSERT_EQ(b->newCut.buffer[i], 0u);
    // A second new record comes while the first is held.
    EXPECT_NE(TrnChunkAcquire(&table.t, 3, 2), b);
}

TEST(TrnChunkTest, HandleSlotsKeepTheirOwnReferences) {
    struct Object : CRefObject {};
    auto* object = new Object;
    HHandle handle = HandleCreate(object, "HGrGeoset", 0);
    // The handle accounts for one reference and this makes two, so the object outlives HandleFree
    // and its count can still be read at the end.
    object->AddRef();  // the test's own reference, to watch the count
    {
        Table table(1, 1);
        TrnChunk* c = TrnChunkAcquire(&table.t, 0, 0);
        TrnChunkSetGeoset(c, handle);
        EXPECT_EQ(object->RefCount(), 3u);
        EXPECT_FALSE(c->flags & 0x8000);
        c->flags |= 0x2000;  // quad mode
        TrnChunkSetGeoset(c, handle);
        TrnChunkSetMaterial(c, handle);
        TrnChunkSetTexture(c, handle);
        // Two references are held outside the chunk and three by it: one from the two geoset calls
        // together, one for the material and one for the texture. The repeated geoset call adds
        // nothing to the count.
        EXPECT_EQ(object->RefCount(), 5u);
        EXPECT_TRUE(c->flags & 0x8000);
        EXPECT_TRUE(c->flags & 0x10000);
        c->flags &= ~0x2000u;
        // A null handle empties the slot: its reference goes, 5 to 4, and so does flag 0x10000.
        TrnChunkSetMaterial(c, nullptr);
        EXPECT_FALSE(c->flags & 0x10000);
        EXPECT_EQ(object->RefCount(), 4u);
        TrnChunkRelease(&table.t, 0, 0);  // closes the chunk's handles
        EXPECT_EQ(object->RefCount(), 2u);
        EXPECT_EQ(c->pendingGeoset, nullptr);
        EXPECT_EQ(c->texture, nullptr);
    }
    HandleFree(handle);
    EXPECT_EQ(object->RefCount(), 1u);
    object->Release();
}

TEST(TrnChunkDeathTest, OutOfRangeAndEmptySlotsAreFatal) {
    Table table(2, 2);
    EXPECT_DEATH(TrnChunkAcquire(&table.t, 2, 0), "TrnChunk.cpp");
    // Slot (1, 1) is inside the 2 x 2 table but was never acquired, so this is the empty case and
    // not the range case.
    EXPECT_DEATH(TrnChunkRelease(&table.t, 1, 1), "TrnChunk.cpp");
    EXPECT_DEATH(TrnScratchGet(0), "TrnChunk.cpp");
}

TEST(TrnChunkTest, ScratchSlots) {
    void* a = TrnScratchAcquire(0);
    void* d = TrnScratchAcquire(3);
    EXPECT_EQ(TrnScratchGet(0), a);
    EXPECT_NE(a, d);
    // Writes the last byte, so that a buffer shorter than promised would be overrun here.
    static_cast<u8*>(a)[TRN_SCRATCH_BYTES - 1] = 1;
    TrnScratchRelease(0);
    TrnScratchRelease(3);
    EXPECT_EQ(TrnScratchAcquire(0), a);  // kept until freed
    TrnScratchRelease(0);
    TrnScratchFreeAll();
}

class TrnChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrnTableBuild();
        TrnChainPoolInit(&pool);
    }
    void TearDown() override { TrnChainPoolDestroy(&pool); }
    // Returns the list as it stands in the chain, not the marks, so a test calls TrnChainRebuild
    // between marking and reading.
    std::vector<u16> Values(const TrnChain& c) {
        std::vector<u16> v(c.valueCount);
        TrnChainCopyValues(&c, v.data());
        return v;
    }
    TrnChainPool pool;
};

TEST_F(TrnChainTest, MarkingSplitsQuadsAndClearingMakesEveryCellALeaf) {
    TrnChain c;
    TrnChainInit(&c, &pool);
    EXPECT_EQ(c.leafCount, 1u);
    EXPECT_EQ(TrnChainMarkedAncestor(&c, 100), 0u);
    TrnChainMarkQuad(&c, 0);
    EXPECT_EQ(c.leafCount, 4u);
    TrnChainRebuild(&c);
    EXPECT_EQ(Values(c), (std::vector<u16>{1, 2, 4, 3}));  // the root's curve order
    // The root has to be marked first: a quad can be marked only once its own bit is set, and
    // marking its parent does that. Each mark replaces one leaf by four, so the count goes 4 + 4 *
    // 3 = 16.
    for (u32 q = 1; q <= 4; ++q) TrnChainMarkQuad(&c, q);
    EXPECT_EQ(c.leafCount, 16u);
    TrnChainRebuild(&c);
    EXPECT_EQ(c.valueCount, 16u);
    // Quad 21 (a child of quad 5, a child of quad 1) has quad 5 as its marked ancestor.
    EXPECT_EQ(TrnChainMarkedAncestor(&c, 21), 5u);
    // The children of quad q are 4q + 1 to 4q + 4. Quad 5 got its bit when quad 1 was marked, so
    // it is its own answer, while quad 21 has none and climbs to 5.
    EXPECT_EQ(TrnChainMarkedAncestor(&c, 5), 5u);
    EXPECT_EQ(TrnChainMarkedAncestor(&c, 0), 0u);

    TrnChainClearBits(&c);
    EXPECT_EQ(c.leafCount, 1024u);
    EXPECT_EQ(c.signature, 0xFFFFFFFFu);
    TrnChainRebuild(&c);
    const std::vector<u16> cells = Values(c);
    ASSERT_EQ(cells.size(), 1024u);
    // Consecutive leaves are cells sharing an edge: the curve order.
    for (size_t i = 1; i < cells.size(); ++i) {
        const TrnPoint a = TrnQtPos[cells[i - 1]], b = TrnQtPos[cells[i]];
        ASSERT_EQ(std::abs(s32(a.x) - s32(b.x)) + std::abs(s32(a.y) - s32(b.y)), 1) << i;
    }
    // The first 4 values need no node and each node takes 16 more: 1020 values fill 63 nodes and
    // part of a 64th.
    EXPECT_EQ(TrnChainNodeCount(&c), (1024u - 4 + 15) / 16);
    TrnChainDestroy(&c);
}

TEST_F(TrnChainTest, ListLengthsAndTheirNodes) {
    // k marked quads give 1 + 3k leaves.
    struct Case {
        // With 6 marks there are 19 values, 15 past the first 4, which fit one node. With 7 there
        // are 22, and the 18 left over need two.
        u32 marks, nodes;
    } const cases[] = {{1, 0}, {2, 1}, {6, 1}, {7, 2}, {11, 2}, {12, 3}};
    for (const Case& k : cases) {
        TrnChain c;
        TrnChainInit(&c, &pool);
        TrnChainMarkQuad(&c, 0);
        for (u32 q = 1; q < k.marks; ++q) TrnChainMarkQuad(&c, q);  // quads 1..: each own bit is set by then
        TrnChainRebuild(&c);
        EXPECT_EQ(c.valueCount, 1 + 3 * k.marks);
        EXPECT_EQ(c.leafCount, 1 + 3 * k.marks);
        EXPECT_EQ(TrnChainNodeCount(&c), k.nodes) << k.marks;
        TrnChainDestroy(&c);
    }
}

TEST_F(TrnChainTest, TakingValuesEmptiesTheOtherChain) {
    TrnChain a, b;
    TrnChainInit(&a, &pool);
    TrnChainInit(&b, &pool);
    // Nine marks give 28 values, enough to use two nodes, so the take has to hand over nodes as
    // well.
    for (u32 q = 0; q < 9; ++q) TrnChainMarkQuad(&b, q);
    TrnChainRebuild(&b);
    const std::vector<u16> values = Values(b);
    TrnChainTakeValues(&a, &b);
    EXPECT_EQ(Values(a), values);
    EXPECT_EQ(b.valueCount, 0u);
    EXPECT_EQ(b.firstNode, 0u);
    EXPECT_EQ(a.leafCount, 1u);  // the bits stay

    // The leaf count of b drops from 28 to 1 because it now comes from a, whose bits were never
    // marked, although the list still has 28 values.
    TrnChainTake(&b, &a);
    EXPECT_EQ(Values(b), values);
    EXPECT_EQ(b.leafCount, 1u);
    EXPECT_EQ(a.valueCount, 0u);
    TrnChainMarkQuad(&a, 0);
    TrnChainTake(&b, &a);  // a full take copies bits, leaf count and signature
    EXPECT_EQ(b.leafCount, 4u);
    EXPECT_EQ(b.signature, a.signature);
    EXPECT_EQ(b.buffer[1] & 0xF, 0xF);
    TrnChainDestroy(&a);
    TrnChainDestroy(&b);
}

TEST_F(TrnChainTest, APoolPastSixteenBitIndicesKeepsWorking) {
    // Full-cell cuts use 64 nodes each: 1100 of them need some 70,000 nodes.
    std::vector<TrnChain> chains(1100);
    for (TrnChain& c : chains) {
        TrnChainInit(&c, &pool);
        TrnChainClearBits(&c);
        TrnChainRebuild(&c);
    }
    EXPECT_GT(pool.nodes.Count(), 0xFFFEu);
    EXPECT_GT(chains.back().firstNode, 0xFFFFu);
    std::vector<u16> first(1024), last(1024);
    TrnChainCopyValues(&chains.front(), first.data());
    TrnChainCopyValues(&chains.back(), last.data());
    EXPECT_EQ(first, last);
    // Returned nodes are reused before the pool grows.
    const u32 count = pool.nodes.Count();
    // The rebuild has to fit in the 64 nodes this chain has just returned.
    TrnChainFreeValues(&chains[7]);
    TrnChainRebuild(&chains[7]);
    EXPECT_EQ(pool.nodes.Count(), count);
    for (TrnChain& c : chains) TrnChainDestroy(&c);
}

TEST(TrnChainDeathTest, MisuseIsFatal) {
    TrnTableBuild();
    // Node indices mean something only within one pool, so a list cannot pass between chains of
    // different pools.
    TrnChainPool pool, other;
    TrnChainPoolInit(&pool);
    TrnChainPoolInit(&other);
    TrnChain a, b;
    TrnChainInit(&a, &pool);
    TrnChainInit(&b, &other);
    EXPECT_DEATH(TrnChainTake(&a, &a), "TrnChain.cpp");
    EXPECT_DEATH(TrnChainTakeValues(&a, &b), "TrnChain.cpp");
    EXPECT_DEATH(TrnChainMarkQuad(&a, 5), "TrnChain.cpp");  // its own bit is not set
    TrnChainClearBits(&a);
    // A full split has 1 + 3 * 341 = 1024 leaves, so quads 0 to 340 can be marked and 341 is the
    // first index past them.
    EXPECT_DEATH(TrnChainMarkQuad(&a, 341), "TrnChain.cpp");
    TrnChainDestroy(&a);
    TrnChainDestroy(&b);
    TrnChainPoolDestroy(&pool);
    TrnChainPoolDestroy(&other);
}

}  // namespace
