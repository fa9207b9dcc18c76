/*
 * Insertion, removal, search and descending iteration for the B-tree. Inserts and removals recurse
 * from the root and mend nodes on the way back up: a split hands a middle record to the parent,
 * and a node that has become too small borrows from a sibling or merges with one. The root is the
 * exception to the minimum fill, so BTreeInsert and BTreeRemove grow and shrink the tree there.
 * The iterators counter makes changes assert while an iteration is running.
 */
#include "platform/storage/BTree.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"

namespace IBTree {

constexpr const char* kPoolName = "BTreeSpare";

// Records smaller than a pointer still take a pointer-sized block, so a 4-byte record uses 8 bytes
// on a 64-bit build.
size_t BlockSize(const BTree* tree) {
    return tree->recordSize < sizeof(void*) ? sizeof(void*) : tree->recordSize;
}

BTreeNode* NewNode() {
    // The zeroed memory matters: a null child is how the rest of the code recognises a leaf.
    BTreeNode* node = static_cast<BTreeNode*>(MemAlloc(sizeof(BTreeNode), MEM_ZERO, __FILE__, __LINE__));
    return node;
}

// Position of the key within a node: p is the index of the last record the key
// does not sort before (0 when it sorts before r[1]); found when that record
// compared equal. The comparison order is fixed (see the header).
template <class Cmp>
u32 SearchNode(const BTreeNode* node, Cmp&& cmp, bool* found) {
    *found = false;
    // The node must hold at least one record, because r[1] is read without looking at count.
    int first = cmp(node->rec[1]);
    if (first < 0) return 0;
    // Scanning downward finds the last of several equal records. With records 10, 20, 20, 30 and
    // key 20, position 3 is returned, so an insert lands after both.
    for (u32 i = node->count; i > 1; --i) {
        int c = cmp(node->rec[i]);
        if (c >= 0) {
            *found = c == 0;
            return i;
        }
    }
    *found = first == 0;
    return 1;
}

// Puts rec at pos with right as the child after it; child[pos - 1] stays where it is. The caller
// ensures pos >= 1 and room for one more record. Moving from the top down keeps entries from being
// overwritten before they are copied.
void InsertAt(BTreeNode* node, u32 pos, void* rec, BTreeNode* right) {
    for (u32 i = node->count; i >= pos; --i) {
        node->rec[i + 1] = node->rec[i];
        node->child[i + 1] = node->child[i];
    }
    node->rec[pos] = rec;
    node->child[pos] = right;
    ++node->count;
}

// Inserts below node; true when the node split and hands (up, upRight) to its parent.
bool InsertRec(BTree* tree, BTreeNode* node, void* rec, void** up, BTreeNode** upRight) {
    // Below a leaf, the record itself is handed up as if a split had produced it, so leaves and
    // inner nodes share the insertion code that follows.
    if (!node) {
        *up = rec;
        *upRight = nullptr;
        return true;
    }
    bool found;
    u32 p = SearchNode(node, [&](const void* r) { return tree->compare(rec, r); }, &found);
    void* mid;
    BTreeNode* midRight;
    if (!InsertRec(tree, node->child[p], rec, &mid, &midRight)) return false;
    if (node->count < kBTreeMaxRecords) {
        InsertAt(node, p + 1, mid, midRight);
        return false;
    }
    // Split so that both halves end with eight records.
    u32 m = p > 8 ? 9 : 8;
    // With p = 12, m is 9: records 10 to 16 move to fresh, the new one makes eight there, and node
    // gives up its ninth. With p = 5, m is 8: node grows to nine and gives up its last, leaving
    // eight on both sides.
    BTreeNode* fresh = NewNode();
    for (u32 i = m + 1; i <= kBTreeMaxRecords; ++i) {
        fresh->rec[i - m] = node->rec[i];
        fresh->child[i - m] = node->child[i];
    }
    fresh->count = kBTreeMaxRecords - m;
    for (u32 i = m + 1; i <= kBTreeMaxRecords; ++i) node->child[i] = nullptr;
    node->count = m;
    if (p <= 8)
        InsertAt(node, p + 1, mid, midRight);
    else
        InsertAt(fresh, p - m + 1, mid, midRight);
    *up = node->rec[node->count];
    // The subtree to the right of the promoted record sorts before everything in fresh, so it
    // becomes fresh's leftmost child.
    fresh->child[0] = node->child[node->count];
    node->child[node->count] = nullptr;
    --node->count;
    *upRight = fresh;
    return true;
}

// Drops r[pos] together with the child to its right, so a caller that still needs that child must
// have moved it elsewhere first.
void RemoveAt(BTreeNode* node, u32 pos) {
    for (u32 i = pos; i < node->count; ++i) {
        node->rec[i] = node->rec[i + 1];
        node->child[i] = node->child[i + 1];
    }
    node->child[node->count] = nullptr;
    --node->count;
}

// Moves the parent's r[i+1] to the end of c[i] and c[i+1]'s first record up.
void RotateLeft(BTreeNode* parent, u32 i) {
    BTreeNode* left = parent->child[i];
    BTreeNode* right = parent->child[i + 1];
    ++left->count;
    left->rec[left->count] = parent->rec[i + 1];
    left->child[left->count] = right->child[0];
    parent->rec[i + 1] = right->rec[1];
    // RemoveAt drops child[1] with the record, so that child first moves into the slot just
    // vacated.
    right->child[0] = right->child[1];
    RemoveAt(right, 1);
}

// Moves the parent's r[i] to the front of c[i] and c[i-1]'s last record up.
void RotateRight(BTreeNode* parent, u32 i) {
    BTreeNode* left = parent->child[i - 1];
    BTreeNode* right = parent->child[i];
    for (u32 k = right->count; k >= 1; --k) {
        right->rec[k + 1] = right->rec[k];
        right->child[k + 1] = right->child[k];
    }
    right->child[1] = right->child[0];
    right->rec[1] = parent->rec[i];
    right->child[0] = left->child[left->count];
    ++right->count;
    parent->rec[i] = left->rec[left->count];
    left->child[left->count] = nullptr;
    --left->count;
}

// Merges c[i] and c[i+1] around the parent's r[i+1].
void Merge(BTreeNode* parent, u32 i) {
    BTreeNode* left = parent->child[i];
    BTreeNode* right = parent->child[i + 1];
    // One side has seven records and the other eight; with the parent's record that makes exactly
    // 16, a full node.
    ++left->count;
    left->rec[left->count] = parent->rec[i + 1];
    left->child[left->count] = right->child[0];
    for (u32 k = 1; k <= right->count; ++k) {
        ++left->count;
        left->rec[left->count] = right->rec[k];
        left->child[left->count] = right->child[k];
    }
    RemoveAt(parent, i + 1);
    MemFree(right);
}

// Restores the minimum in child i after a removal left it one short. Borrowing is preferred
// because it leaves the parent's count alone; a merge takes a record from the parent, which may
// then need repair one level up.
void Repair(BTreeNode* node, u32 i) {
    u32 n = node->count;
    if (i == 0) {
        if (node->child[1]->count > kBTreeMinRecords)
            RotateLeft(node, 0);
        else
            Merge(node, 0);
    } else if (i == n) {
        if (node->child[i - 1]->count > kBTreeMinRecords)
            RotateRight(node, i);
        else
            Merge(node, i - 1);
    } else if (node->child[i - 1]->count > kBTreeMinRecords) {
        RotateRight(node, i);
    } else if (node->child[i + 1]->count > kBTreeMinRecords) {
        RotateLeft(node, i);
    } else {
        Merge(node, i - 1);
    }
}

// Removes a record equal to key from the subtree; the removed block or null.
void* RemoveRec(BTree* tree, BTreeNode* node, const void* key) {
    bool found;
    u32 p = SearchNode(node, [&](const void* r) { return tree->compare(key, r); }, &found);
    void* removed = nullptr;
    if (found && !node->child[p]) {
        removed = node->rec[p];
        RemoveAt(node, p);
        return removed;
    }
    if (found) {
        // Exchange with the in-order successor, then remove it from below.
        BTreeNode* leaf = node->child[p];
        while (leaf->child[0]) leaf = leaf->child[0];
        // Only pointers are exchanged, so a key that points at the record itself stays valid. The
        // key now sorts before the rest of the right subtree, and the search below follows the
        // leftmost path to it.
        void* t = node->rec[p];
        node->rec[p] = leaf->rec[1];
        leaf->rec[1] = t;
    }
    if (!node->child[p]) return nullptr;
    removed = RemoveRec(tree, node->child[p], key);
    if (node->child[p] && node->child[p]->count < kBTreeMinRecords) Repair(node, p);
    return removed;
}

void ClearNode(BTree* tree, BTreeNode* node) {
    if (!node) return;
    for (u32 i = 1; i <= node->count; ++i) PoolFree(&tree->pool, node->rec[i]);
    for (u32 i = 0; i <= node->count; ++i) ClearNode(tree, node->child[i]);
    MemFree(node);
}

// Stacks the path to the largest record below node. An inner node's index names the record due
// after its right subtree; a leaf starts one past its last, since BTreeIterNext steps down before
// reading.
void PushPath(BTreeIter* iter, BTreeNode* node) {
    while (node) {
        KV_ASSERTM(iter->top + 1 < s32(kBTreeIterDepth), "BTree");
        BTreeIter::Entry& e = iter->stack[++iter->top];
        e.node = node;
        BTreeNode* last = node->child[node->count];
        e.index = last ? node->count : node->count + 1;
        node = last;
    }
}

}  // namespace IBTree

using namespace IBTree;

void BTreeInit(BTree* tree, BTreeCompare compare, u32 recordSize) {
    KV_ASSERT(tree && compare && recordSize);
    tree->root = nullptr;
    tree->compare = compare;
    tree->pool = TPool{};
    tree->recordSize = recordSize;
    tree->iterators = 0;
}

void BTreeInsert(BTree* tree, const void* record) {
    KV_ASSERT(tree && record);
    KV_ASSERTM(tree->iterators == 0, "BTree");
    void* copy = PoolAlloc(&tree->pool, BlockSize(tree), kPoolName);
    MemCopy(copy, record, tree->recordSize);
    void* up;
    BTreeNode* upRight;
    // True also for an empty tree, where the record comes straight back and becomes the sole
    // record of a new root with two null children.
    if (!InsertRec(tree, tree->root, copy, &up, &upRight)) return;
    BTreeNode* root = NewNode();
    root->count = 1;
    root->child[0] = tree->root;
    root->rec[1] = up;
    root->child[1] = upRight;
    tree->root = root;
}

void BTreeRemove(BTree* tree, const void* key) {
    KV_ASSERT(tree && key);
    KV_ASSERTM(tree->iterators == 0, "BTree");
    KV_ASSERTM(tree->root, "BTree");
    void* removed = RemoveRec(tree, tree->root, key);
    if (removed) PoolFree(&tree->pool, removed);
    BTreeNode* root = tree->root;
    // A merge can take the root's last record, leaving child[0] as the whole tree. For an emptied
    // leaf root that child is null, which makes the tree empty.
    if (root->count == 0) {
        tree->root = root->child[0];
        MemFree(root);
    }
}

void* BTreeFind(const BTree* tree, const void* key) {
    KV_ASSERT(tree);
    for (BTreeNode* node = tree->root; node;) {
        bool found;
        u32 p = SearchNode(node, [&](const void* r) { return tree->compare(key, r); }, &found);
        if (found) return node->rec[p];
        node = node->child[p];
    }
    return nullptr;
}

// The given comparison must order records consistently with the tree's own, or the descent picks
// the wrong child.
void* BTreeFind(const BTree* tree, const void* key, BTreeFindCompare compare, void* user) {
    KV_ASSERT(tree && compare);
    for (BTreeNode* node = tree->root; node;) {
        bool found;
        u32 p = SearchNode(node, [&](const void* r) { return compare(key, r, user); }, &found);
        if (found) return node->rec[p];
        node = node->child[p];
    }
    return nullptr;
}

void BTreeClear(BTree* tree) {
    KV_ASSERT(tree);
    KV_ASSERTM(tree->iterators == 0, "BTree");
    ClearNode(tree, tree->root);
    tree->root = nullptr;
    PoolFreeAll(&tree->pool);
}

void BTreeDestroy(BTree* tree) {
    BTreeClear(tree);
    tree->pool = TPool{};
}

bool BTreeIsEmpty(const BTree* tree) {
    return tree->root == nullptr;
}

void* BTreeIterBegin(BTreeIter* iter, BTree* tree) {
    KV_ASSERT(iter && tree);
    // Ends an iteration this iterator may still be running, so the old tree's iterators count is
    // given back.
    BTreeIterEnd(iter);
    if (!tree->root) return nullptr;
    iter->tree = tree;
    ++tree->iterators;
    iter->top = -1;
    PushPath(iter, tree->root);
    return BTreeIterNext(iter);
}

void* BTreeIterNext(BTreeIter* iter) {
    KV_ASSERT(iter);
    if (!iter->tree) return nullptr;
    BTreeIter::Entry* e = &iter->stack[iter->top];
    // The records between the last one returned and the next smaller one in this node lie in the
    // child between them, so that child is visited first, from its right end.
    if (e->index >= 1 && e->node->child[e->index - 1]) {
        --e->index;
        PushPath(iter, e->node->child[e->index]);
        e = &iter->stack[iter->top];
    }
    --e->index;
    if (e->index > 0) return e->node->rec[e->index];
    while (iter->top >= 0 && iter->stack[iter->top].index == 0) --iter->top;
    if (iter->top < 0) {
        BTreeIterEnd(iter);
        return nullptr;
    }
    e = &iter->stack[iter->top];
    return e->node->rec[e->index];
}

void BTreeIterEnd(BTreeIter* iter) {
    KV_ASSERT(iter);
    if (!iter->tree) return;
    KV_ASSERT(iter->tree->iterators > 0);
    --iter->tree->iterators;
    iter->tree = nullptr;
    iter->top = -1;
}
