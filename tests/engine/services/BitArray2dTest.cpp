/*
 * Grows a chain of bit planes first by planes and then by words, and checks that old words survive
 * and new ones are zero. It then walks the chain with a cursor and destroys it.
 */
#include "engine/services/BitArray2d.h"

#include <gtest/gtest.h>

namespace {

TEST(BitArray2d, PlanesGrowInBothDirections) {
    BitPlane first;
    first.words.SetCount(3);
    first.words[0] = 0x11;
    first.words[1] = 0x22;
    first.words[2] = 0x33;
    BitPlanesEnsure(&first, 2);
    for (u32 k = 1; k <= 2; ++k) {
        u32* w = BitPlaneAt(&first, k);
        EXPECT_EQ(w[0] | w[1] | w[2], 0u);
    }
    ASSERT_NE(first.next, nullptr);
    EXPECT_EQ(first.next->words.Count(), 3u);

    // Word index 5 needs six words, so all three planes grow from 3 to 6.
    BitPlanesEnsureWord(&first, 5);
    for (BitPlane* p = &first; p; p = p->next) {
        ASSERT_EQ(p->words.Count(), 6u);
        EXPECT_EQ(p->words[3] | p->words[4] | p->words[5], 0u);
    }
    EXPECT_EQ(first.words[0], 0x11u);
    EXPECT_EQ(first.words[2], 0x33u);
    // Index 2 already exists, and the planes keep their six words.
    BitPlanesEnsureWord(&first, 2);
    EXPECT_EQ(first.next->next->words.Count(), 6u);

    // A null cursor starts the walk at the first plane; the call after the last plane returns null
    // and leaves the cursor null, ready for another walk.
    BitPlane* cursor = nullptr;
    EXPECT_EQ(BitPlaneNext(&first, &cursor), first.words.Ptr());
    EXPECT_EQ(BitPlaneNext(&first, &cursor), first.next->words.Ptr());
    EXPECT_EQ(BitPlaneNext(&first, &cursor), first.next->next->words.Ptr());
    EXPECT_EQ(BitPlaneNext(&first, &cursor), nullptr);
    EXPECT_EQ(cursor, nullptr);
    BitPlanesDestroy(&first);
}

}  // namespace
