/*
 * Drives the B-tree with small records, checking both its answers and its node layout, and takes
 * apart a ring of linked nodes. Contents() collects the records in order through Walk(), which
 * verifies the tree's shape on the way. The comparison given to BTreeInit decides which records
 * count as equal: by key alone, or by key and tag where each must be unique. An open iteration is
 * counted in the tree and has to end before the tree is changed.
 */
#include "platform/storage/BTree.h"
#include "platform/storage/Ring.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

struct Rec {
    u32 key;
    u32 tag;  // tells equal keys apart
};

// Comparing instead of subtracting keeps the order right over the whole u32 range: 0 - 0xFFFFFFFF
// wraps to 1 and would put 0 last.
int CompareKey(const void* a, const void* b) {
    u32 x = static_cast<const Rec*>(a)->key, y = static_cast<const Rec*>(b)->key;
    return x < y ? -1 : (x > y ? 1 : 0);
}

int CompareKeyTag(const void* a, const void* b) {
    int c = CompareKey(a, b);
    if (c) return c;
    u32 x = static_cast<const Rec*>(a)->tag, y = static_cast<const Rec*>(b)->tag;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Checks order, node fill and equal leaf depth; returns the records in order.
void Walk(const BTreeNode* node, bool root, int depth, int* leafDepth, std::vector<Rec>& out) {
    // A failed ASSERT returns from the current call only, so the callers go on and out may be
    // incomplete; the failure stays recorded.
    ASSERT_LE(node->count, kBTreeMaxRecords);
    if (!root) {
        ASSERT_GE(node->count, kBTreeMinRecords);
    }
    bool leaf = node->child[0] == nullptr;
    // A node with count records has count + 1 child slots, all null or all set, and its records
    // start at rec[1]. Ascending order is therefore child[0], rec[1], child[1] and so on.
    for (u32 i = 0; i <= node->count; ++i) {
        ASSERT_EQ(node->child[i] == nullptr, leaf);
        if (node->child[i]) Walk(node->child[i], false, depth + 1, leafDepth, out);
        if (i < node->count) out.push_back(*static_cast<const Rec*>(node->rec[i + 1]));
    }
    if (leaf) {
        if (*leafDepth < 0) *leafDepth = depth;
        ASSERT_EQ(*leafDepth, depth);
    }
}

std::vector<Rec> Contents(const BTree& tree) {
    std::vector<Rec> out;
    int leafDepth = -1;
    if (tree.root) Walk(tree.root, true, 0, &leafDepth, out);
    return out;
}

TEST(BTree, SeventeenAscendingRecordsSplitTheRootOnce) {
    BTree tree;
    BTreeInit(&tree, CompareKey, sizeof(Rec));
    // A node takes 16 records, so the 17th insert splits the root: 1 to 8 go left, 9 moves up, 10
    // to 17 go right.
    for (u32 i = 1; i <= 17; ++i) {
        Rec r{i, 0};
        BTreeInsert(&tree, &r);
    }
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->count, 1u);
    EXPECT_EQ(tree.root->child[0]->count, 8u);
    EXPECT_EQ(tree.root->child[1]->count, 8u);
    EXPECT_EQ(static_cast<Rec*>(tree.root->rec[1])->key, 9u);
    BTreeDestroy(&tree);
}

TEST(BTree, RemovalBorrowsFromARichSiblingElseMerges) {
    BTree tree;
    BTreeInit(&tree, CompareKey, sizeof(Rec));
    for (u32 i = 1; i <= 18; ++i) {
        Rec r{i, 0};
        BTreeInsert(&tree, &r);
    }
    // Leaves of 8 and 9: taking one from the left borrows from the right.
    ASSERT_EQ(tree.root->child[1]->count, 9u);
    Rec k{1, 0};
    // The left leaf drops to 7 records, so 9 comes down from the root and 10 moves up from the
    // right leaf. That leaves 2 to 9 and 11 to 18.
    BTreeRemove(&tree, &k);
    EXPECT_EQ(tree.root->child[0]->count, 8u);
    EXPECT_EQ(tree.root->child[1]->count, 8u);
    EXPECT_EQ(static_cast<Rec*>(tree.root->rec[1])->key, 10u);
    // Now both hold 8: the next removal merges them into one root of 16.
    k.key = 2;
    // 7 records on the left, the separator 10 and 8 on the right make 16, which fit one node.
    BTreeRemove(&tree, &k);
    EXPECT_EQ(tree.root->count, 16u);
    EXPECT_EQ(tree.root->child[0], nullptr);
    BTreeDestroy(&tree);
}

TEST(BTree, RemovingTheOnlyRecordEmptiesTheTreeAndUnknownKeysChangeNothing) {
    BTree tree;
    BTreeInit(&tree, CompareKey, sizeof(Rec));
    Rec r{5, 0};
    BTreeInsert(&tree, &r);
    Rec other{6, 0};
    BTreeRemove(&tree, &other);
    EXPECT_NE(BTreeFind(&tree, &r), nullptr);
    BTreeRemove(&tree, &r);
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_TRUE(BTreeIsEmpty(&tree));
    BTreeDestroy(&tree);
}

TEST(BTree, MatchesAReferenceUnderRandomInsertsAndRemoves) {
    BTree tree;
    BTreeInit(&tree, CompareKeyTag, sizeof(Rec));
    std::map<std::pair<u32, u32>, int> ref;
    std::mt19937 rng(1234);
    for (int round = 0; round < 6000; ++round) {
        // 400 keys by 4 tags give 1600 possible records, so many rounds hit one already present.
        // It is then removed about two times in three and otherwise left alone.
        Rec r{u32(rng() % 400), u32(rng() % 4)};
        bool present = ref.count({r.key, r.tag});
        if (!present || rng() % 3 == 0) {
            if (!present) {
                BTreeInsert(&tree, &r);
                ref[{r.key, r.tag}] = 1;
            }
        } else {
            BTreeRemove(&tree, &r);
            ref.erase({r.key, r.tag});
        }
        // The full comparison runs every 500 rounds and after each of rounds 5901 to 5999.
        // std::map orders the pairs by key, then tag, just as CompareKeyTag does.
        if (round % 500 == 0 || round > 5900) {
            std::vector<Rec> got = Contents(tree);
            ASSERT_EQ(got.size(), ref.size());
            size_t i = 0;
            for (auto& [k, v] : ref) {
                ASSERT_EQ(got[i].key, k.first);
                ASSERT_EQ(got[i].tag, k.second);
                ++i;
            }
        }
    }
    while (!ref.empty()) {
        auto it = ref.begin();
        std::advance(it, rng() % ref.size());
        Rec r{it->first.first, it->first.second};
        BTreeRemove(&tree, &r);
        ref.erase(it);
    }
    EXPECT_EQ(tree.root, nullptr);
    BTreeDestroy(&tree);
}

TEST(BTree, EqualRecordsKeepTheirInsertionOrder) {
    BTree tree;
    BTreeInit(&tree, CompareKey, sizeof(Rec));
    // Three keys share 40 records, more than one node holds, so splits happen among equal keys.
    // Key 0 gets tags 0, 3, 6 up to 39.
    for (u32 i = 0; i < 40; ++i) {
        Rec r{i % 3, i};
        BTreeInsert(&tree, &r);
    }
    std::vector<Rec> got = Contents(tree);
    ASSERT_EQ(got.size(), 40u);
    for (size_t i = 1; i < got.size(); ++i) {
        ASSERT_LE(got[i - 1].key, got[i].key);
        if (got[i - 1].key == got[i].key) {
            EXPECT_LT(got[i - 1].tag, got[i].tag);
        }
    }
    BTreeDestroy(&tree);
}

TEST(BTree, IteratesLargestFirst) {
    BTree tree;
    BTreeInit(&tree, CompareKey, sizeof(Rec));
    BTreeIter it;
    EXPECT_EQ(BTreeIterBegin(&it, &tree), nullptr);
    std::mt19937 rng(7);
    std::vector<u32> keys;
    for (u32 i = 1; i <= 100; ++i) keys.push_back(i);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (u32 k : keys) {
        Rec r{k, 0};
        BTreeInsert(&tree, &r);
    }
    u32 expect = 100;
    for (void* r = BTreeIterBegin(&it, &tree); r; r = BTreeIterNext(&it)) {
        ASSERT_EQ(static_cast<Rec*>(r)->key, expect);
        --expect;
    }
    EXPECT_EQ(expect, 0u);
    // Running off the end releases the tree without a call to BTreeIterEnd.
    EXPECT_EQ(tree.iterators, 0u);
    EXPECT_EQ(BTreeIterNext(&it), nullptr);

    // An iteration ended early releases the tree.
    EXPECT_NE(BTreeIterBegin(&it, &tree), nullptr);
    EXPECT_EQ(tree.iterators, 1u);
    BTreeIterEnd(&it);
    EXPECT_EQ(tree.iterators, 0u);
    BTreeDestroy(&tree);
}

TEST(BTree, FindWithAnotherComparisonVisitsTheSearchPath) {
    BTree tree;
    BTreeInit(&tree, CompareKey, sizeof(Rec));
    for (u32 i = 1; i <= 60; ++i) {
        Rec r{i * 10, 0};
        BTreeInsert(&tree, &r);
    }
    // Smallest record at or above 235, found by a comparison that never matches.
    struct Ctx {
        u32 want;
        u32 best = 0xFFFFFFFF;
    } ctx{235};
    // Returning 1 sends the search to larger records, -1 to smaller ones. For 235, record 230
    // gives 1, while 240 gives -1 and becomes best. With no match the search runs down to a leaf,
    // and the nearest larger record lies on that path.
    auto cmp = [](const void*, const void* rec, void* user) {
        Ctx* c = static_cast<Ctx*>(user);
        u32 k = static_cast<const Rec*>(rec)->key;
        if (k < c->want) return 1;
        if (k < c->best) c->best = k;
        return -1;
    };
    EXPECT_EQ(BTreeFind(&tree, nullptr, cmp, &ctx), nullptr);
    EXPECT_EQ(ctx.best, 240u);
    Rec key{370, 0};
    Rec* found = static_cast<Rec*>(BTreeFind(&tree, &key));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->key, 370u);
    BTreeDestroy(&tree);
}

TEST(BTreeDeathTest, ChangingATreeWhileIteratingIsFatal) {
    BTree tree;
    BTreeInit(&tree, CompareKey, sizeof(Rec));
    Rec r{1, 0};
    BTreeInsert(&tree, &r);
    BTreeIter it;
    BTreeIterBegin(&it, &tree);
    // EXPECT_DEATH runs its statement in a child process, so the tree and the open iteration here
    // stay unchanged.
    EXPECT_DEATH(BTreeInsert(&tree, &r), "BTree");
    EXPECT_DEATH(BTreeRemove(&tree, &r), "BTree");
    BTreeIterEnd(&it);
    BTreeDestroy(&tree);
}

TEST(Ring, UnlinkAllMakesSingleRingsWithoutOwner) {
    RingNode n[3];
    // (i + 2) % 3 is i - 1 wrapped round: node 0 gets next 1 and prev 2.
    for (int i = 0; i < 3; ++i) {
        n[i].next = &n[(i + 1) % 3];
        n[i].prev = &n[(i + 2) % 3];
    }
    RingSetOwner(&n[1], 42);
    for (auto& x : n) EXPECT_EQ(x.owner, 42u);
    RingUnlinkAll(&n[2]);
    for (auto& x : n) {
        EXPECT_EQ(x.next, &x);
        EXPECT_EQ(x.prev, &x);
        EXPECT_EQ(x.owner, 0u);
    }
}

}  // namespace
