// The crafter's material index: stacks per kind smallest first, totals,
// re-sorting on a quantity change, node reuse, and what never enters.

#include "VnFixture.h"

#include "ui/game/merchant/VnElementCache.h"

namespace kvtest {
namespace {

// Drives the cache through calls made inside Do and reads it back in two ways, by a full cursor
// walk and by a per-kind total, which have to agree after each change. Items come from
// server-style records, and the cache takes them either from the bags when it is created or by
// single Add calls. The cache is not a member of the fixture, so both tests create it themselves
// and the teardown destroys it.
class VnElementCacheTest : public VnFixture {
protected:
    static constexpr u32 kKind = 7;
    void TearDown() override {
        Do([] { VnElementCacheDestroy(); });
        VnFixture::TearDown();
    }
    void Material(u32 item, u32 quantity, u32 kind = kKind) {
        Item(item, 11, kStackable, quantity, {Modifier(592, kind)});
    }
    std::vector<u32> Walk(u32 kind) {
        std::vector<u32> out;
        Do([&] {
            // A walk starts from cursor 0 and stops at item 0, so 0 can never stand for a real
            // stack.
            s32 cursor = 0;
            while (const u32 item = VnElementCacheNext(kind, &cursor)) out.push_back(item);
            EXPECT_EQ(cursor, kVnElementCursorEnd);
            EXPECT_EQ(VnElementCacheNext(kind, &cursor), 0u) << "an exhausted walk stays exhausted";
        });
        return out;
    }
    u32 Count(u32 kind) {
        u32 n = 0;
        Do([&] { n = VnElementCacheGetCount(kind); });
        return n;
    }
};

TEST_F(VnElementCacheTest, StacksWalkSmallestFirstAndFollowChanges) {
    Material(300, 5);
    Material(301, 2);
    Material(302, 5);
    Put(300, 0, 0);
    Put(301, 0, 1);
    Put(302, 0, 2);
    Run(16);
    // The bags are filled first, so the cache has to find the stacks itself: 5, 2 and 5 make 12.
    Do([] { VnElementCacheCreate(); });
    EXPECT_EQ(Walk(kKind), (std::vector<u32>{301, 300, 302})) << "equal stacks keep their order";
    EXPECT_EQ(Count(kKind), 12u);
    // 2 becomes 7: behind both 5s.
    ASSERT_TRUE(Recv(317, {Num(301), Num(7)}));
    u32 moved = 0;
    // Returns 1 only if the quantity differs from the one the cache holds; the total goes from 12
    // to 5 + 5 + 7 = 17.
    Do([&] { moved = VnElementCacheUpdate(301); });
    EXPECT_EQ(moved, 1u);
    EXPECT_EQ(Walk(kKind), (std::vector<u32>{300, 302, 301}));
    EXPECT_EQ(Count(kKind), 17u);
    Do([&] { moved = VnElementCacheUpdate(301); });
    EXPECT_EQ(moved, 0u) << "an unchanged quantity";
    // A removed node is reused before the array grows.
    u32 node = 0, removed = 0, again = 0;
    Do([&] {
        // Read before the removal, to compare with the node that 303 gets later.
        node = VnElementCacheNodeOf(300);
        removed = VnElementCacheRemove(300);
    });
    EXPECT_EQ(removed, 1u);
    EXPECT_EQ(Count(kKind), 12u);
    Material(303, 1);
    Do([&] {
        EXPECT_EQ(VnElementCacheAdd(303), 1u);
        again = VnElementCacheNodeOf(303);
        EXPECT_EQ(VnElementCacheRemove(300), 0u) << "removed twice";
        EXPECT_EQ(VnElementCacheAdd(303), 0u) << "a stack reported twice counts once";
    });
    EXPECT_EQ(again, node);
    EXPECT_EQ(Walk(kKind), (std::vector<u32>{303, 302, 301}));
    EXPECT_EQ(Count(kKind), 13u);
}

TEST_F(VnElementCacheTest, OnlyMaterialsOfAKnownKindEnter) {
    Do([] { VnElementCacheCreate(); });
    Item(310, 2, 0, 3);                    // a weapon
    Item(311, 11, kStackable, 4);          // a material without a kind: 41
    Material(312, 4, 40);                  // the last kind
    Material(313, 4, 200);                 // beyond the table
    struct Case {
        u32 item, added;
    } cases[] = {{310, 0}, {311, 0}, {312, 1}, {313, 0}, {999, 0}};
    for (const Case& c : cases) {
        // Neither answer is 9, so a call that never ran can't pass.
        u32 added = 9;
        Do([&] { added = VnElementCacheAdd(c.item); });
        EXPECT_EQ(added, c.added) << c.item;
    }
    EXPECT_EQ(Count(40), 4u);
    // Items without a kind must not land under kind 0 either.
    EXPECT_EQ(Walk(0), std::vector<u32>{});
}

}  // namespace
}  // namespace kvtest
