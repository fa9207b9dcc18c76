#pragma once
// In-memory ordered set of fixed-size records: a B-tree of order 17 (at most 16
// records and 17 children per node). Records are copied into pooled blocks that
// the tree owns. The archive's space map relies on the exact order in which a
// search compares records, so that order is part of the interface:
// within a node the key is compared with r[1] first; unless it sorts before it,
// the records are then compared from r[n] downward to the first one the key does
// not sort before.

#include "base/rtl/Heap.h"
#include "base/rtl/Types.h"

// negative: key sorts before record; 0: equal; positive: after.
using BTreeCompare = int (*)(const void* key, const void* record);
using BTreeFindCompare = int (*)(const void* key, const void* record, void* user);

constexpr u32 kBTreeMaxRecords = 16;
constexpr u32 kBTreeMinRecords = 8;
constexpr u32 kBTreeIterDepth = 8;

struct BTreeNode {
    u32 count;
    BTreeNode* child[kBTreeMaxRecords + 1];
    void* rec[kBTreeMaxRecords + 1];  // rec[1..count]; rec[0] unused
};

struct BTree {
    BTreeNode* root = nullptr;
    BTreeCompare compare = nullptr;
    TPool pool;  // record copies ("BTreeSpare")
    u32 recordSize = 0;
    u32 iterators = 0;
};

struct BTreeIter {
    struct Entry {
        BTreeNode* node;
        u32 index;
    };
    BTree* tree = nullptr;  // set while an iteration runs
    Entry stack[kBTreeIterDepth];
    s32 top = -1;
};

void BTreeInit(BTree* tree, BTreeCompare compare, u32 recordSize);
// Copies the record in; equal records are allowed, a new one goes after them.
void BTreeInsert(BTree* tree, const void* record);
// Removes a record equal to key (nothing when there is none). The tree must not
// be empty. key may point at the record itself; it is gone afterwards.
void BTreeRemove(BTree* tree, const void* key);
// Searches with the tree's comparison.
void* BTreeFind(const BTree* tree, const void* key);
// Searches with another comparison, called as (key, record, user).
void* BTreeFind(const BTree* tree, const void* key, BTreeFindCompare compare, void* user);
void BTreeClear(BTree* tree);
void BTreeDestroy(BTree* tree);
bool BTreeIsEmpty(const BTree* tree);

// Largest record first, then each next smaller one; null at the end, which also
// ends the iteration. While an iteration runs the tree must not change.
void* BTreeIterBegin(BTreeIter* iter, BTree* tree);
void* BTreeIterNext(BTreeIter* iter);
void BTreeIterEnd(BTreeIter* iter);
