/*
 * Checks preconditions and then runs the header's heap steps with the order stored in the queue,
 * by element if one is set, else by key.
 */
#include "base/rtl/PriQ.h"

bool PriQLargestFirst(u32 a, u32 b) {
    return a > b;
}

// Works across the wrap of u32: 0xFFFFFFF0 - 0x10 is -32 as signed, so 0xFFFFFFF0 comes first.
bool PriQEarliestFirst(u32 a, u32 b) {
    return s32(a - b) < 0;
}

TPriQNode::~TPriQNode() {
    if (owner) IPriQ::RemoveAt(*owner, index);
}

namespace IPriQ {

namespace {

// The queue's own order, on elements.
struct OwnOrder {
    const TPriQRaw& q;
    bool operator()(const void* a, const void* b) const {
        return q.beforeElement ? q.beforeElement(a, b) : q.before(Node(q, a)->key, Node(q, b)->key);
    }
};

}  // namespace

void Insert(TPriQRaw& q, void* element) {
    KV_ASSERT(q.nodeOffset != s32(0xDDDDDDDDu));
    KV_ASSERT(Node(q, element)->owner == nullptr);
    InsertBy(q, element, OwnOrder{q});
}

void RemoveAt(TPriQRaw& q, u32 index) {
    KV_ASSERT(index < q.heap.Count());
    RemoveAtBy(q, index, OwnOrder{q});
}

void Clear(TPriQRaw& q) {
    for (void* e : q.heap) {
        TPriQNode* node = Node(q, e);
        // Otherwise the node's destructor would later try to leave this queue.
        node->owner = nullptr;
        node->index = 0;
    }
    q.heap.Truncate(0);
}

}  // namespace IPriQ
