#include "base/rtl/PriQ.h"

bool PriQLargestFirst(u32 a, u32 b) {
    return a > b;
}

bool PriQEarliestFirst(u32 a, u32 b) {
    return s32(a - b) < 0;
}

TPriQNode::~TPriQNode() {
    if (owner) IPriQ::RemoveAt(*owner, index);
}

namespace IPriQ {

namespace {

inline void Place(TPriQRaw& q, u32 index, void* element, TPriQNode* node) {
    q.heap[index] = element;
    node->owner = &q;
    node->index = index;
}

inline bool Before(const TPriQRaw& q, const void* a, const void* b) {
    return q.beforeElement ? q.beforeElement(a, b) : q.before(Node(q, a)->key, Node(q, b)->key);
}

// Moves element up from index while it comes before its parent; returns its place.
u32 SiftUp(TPriQRaw& q, u32 index, const void* element) {
    while (index > 0) {
        u32 parent = (index - 1) / 2;
        void* p = q.heap[parent];
        TPriQNode* pn = Node(q, p);
        if (!Before(q, element, p)) break;
        Place(q, index, p, pn);
        index = parent;
    }
    return index;
}

}  // namespace

void Insert(TPriQRaw& q, void* element) {
    KV_ASSERT(q.nodeOffset != s32(0xDDDDDDDDu));
    TPriQNode* node = Node(q, element);
    KV_ASSERT(node->owner == nullptr);
    u32 index = q.heap.Count();
    q.heap.New();
    Place(q, SiftUp(q, index, element), element, node);
}

void RemoveAt(TPriQRaw& q, u32 index) {
    u32 count = q.heap.Count();
    KV_ASSERT(index < count);
    TPriQNode* removed = Node(q, q.heap[index]);
    removed->owner = nullptr;
    removed->index = 0;
    void* last = q.heap.Pop();
    --count;
    if (index == count) return;

    TPriQNode* node = Node(q, last);
    u32 at = SiftUp(q, index, last);
    if (at == index) {
        for (;;) {
            u32 child = 2 * at + 1;
            if (child >= count) break;
            if (child + 1 < count && Before(q, q.heap[child + 1], q.heap[child])) ++child;
            void* c = q.heap[child];
            TPriQNode* cn = Node(q, c);
            if (Before(q, last, c)) break;
            Place(q, at, c, cn);
            at = child;
        }
    }
    Place(q, at, last, node);
}

void Clear(TPriQRaw& q) {
    for (void* e : q.heap) {
        TPriQNode* node = Node(q, e);
        node->owner = nullptr;
        node->index = 0;
    }
    q.heap.Truncate(0);
}

}  // namespace IPriQ
