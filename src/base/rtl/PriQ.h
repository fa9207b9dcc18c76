#pragma once
// Binary-heap priority queue of elements that embed a TPriQNode. Each node keeps
// its heap index, so an element is removed or re-keyed without a search.

#include "base/rtl/Array.h"

struct TPriQRaw;

// Order of a queue: true when key a comes before key b.
using PriQOrder = bool (*)(u32 a, u32 b);
// An order over whole elements, for queues whose order needs more than the
// key (a tie broken by a second value of the element).
using PriQElementOrder = bool (*)(const void* a, const void* b);

// The scratch-space pool's order: largest key first, unsigned.
bool PriQLargestFirst(u32 a, u32 b);
// Due times: earliest first by signed difference.
bool PriQEarliestFirst(u32 a, u32 b);

struct TPriQNode {
    TPriQRaw* owner = nullptr;  // null while not queued
    u32 index = 0;              // heap index (0 while not queued)
    u32 key = 0;

    TPriQNode() = default;
    TPriQNode(const TPriQNode&) = delete;
    TPriQNode& operator=(const TPriQNode&) = delete;
    // Leaves its queue.
    ~TPriQNode();
};

struct TPriQRaw {
    s32 nodeOffset = s32(0xDDDDDDDDu);  // unset
    TArray<void*> heap;
    PriQOrder before;
    PriQElementOrder beforeElement = nullptr;  // when set, used in place of before

    explicit TPriQRaw(PriQOrder order) : before(order) {}
    explicit TPriQRaw(PriQElementOrder order) : before(nullptr), beforeElement(order) {}
    TPriQRaw(const TPriQRaw&) = delete;
    TPriQRaw& operator=(const TPriQRaw&) = delete;
};

namespace IPriQ {
void Insert(TPriQRaw& q, void* element);
void RemoveAt(TPriQRaw& q, u32 index);
void Clear(TPriQRaw& q);
inline TPriQNode* Node(const TPriQRaw& q, const void* element) {
    return reinterpret_cast<TPriQNode*>(const_cast<u8*>(static_cast<const u8*>(element)) +
                                        q.nodeOffset);
}

// The heap's steps with the order given inline (before(a, b) on elements):
// a caller whose order is known at compile time saves a call per comparison.
// Insert and RemoveAt check their preconditions and run them with the
// queue's own order; a caller of these keeps the same preconditions.
inline void Place(TPriQRaw& q, u32 index, void* element, TPriQNode* node) {
    q.heap[index] = element;
    node->owner = &q;
    node->index = index;
}

// Moves element up from index while it comes before its parent; returns its place.
template <class Before>
u32 SiftUp(TPriQRaw& q, u32 index, const void* element, Before before) {
    while (index > 0) {
        u32 parent = (index - 1) / 2;
        void* p = q.heap[parent];
        TPriQNode* pn = Node(q, p);
        if (!before(element, p)) break;
        Place(q, index, p, pn);
        index = parent;
    }
    return index;
}

template <class Before>
void InsertBy(TPriQRaw& q, void* element, Before before) {
    TPriQNode* node = Node(q, element);
    u32 index = q.heap.Count();
    q.heap.New();
    Place(q, SiftUp(q, index, element, before), element, node);
}

template <class Before>
void RemoveAtBy(TPriQRaw& q, u32 index, Before before) {
    u32 count = q.heap.Count();
    TPriQNode* removed = Node(q, q.heap[index]);
    removed->owner = nullptr;
    removed->index = 0;
    void* last = q.heap.Pop();
    --count;
    if (index == count) return;

    TPriQNode* node = Node(q, last);
    u32 at = SiftUp(q, index, last, before);
    if (at == index) {
        for (;;) {
            u32 child = 2 * at + 1;
            if (child >= count) break;
            if (child + 1 < count && before(q.heap[child + 1], q.heap[child])) ++child;
            void* c = q.heap[child];
            TPriQNode* cn = Node(q, c);
            if (before(last, c)) break;
            Place(q, at, c, cn);
            at = child;
        }
    }
    Place(q, at, last, node);
}
}  // namespace IPriQ

template <class T>
struct TPriQ : TPriQRaw {
    explicit TPriQ(PriQOrder order) : TPriQRaw(order) {}
    TPriQ(PriQOrder order, s32 nodeOffset) : TPriQRaw(order) { this->nodeOffset = nodeOffset; }
    TPriQ(PriQElementOrder order, s32 nodeOffset) : TPriQRaw(order) { this->nodeOffset = nodeOffset; }
    // Unqueues what is left (elements are not freed).
    ~TPriQ() { IPriQ::Clear(*this); }

    void SetNodeOffset(s32 offset) { nodeOffset = offset; }
    u32 Count() const { return heap.Count(); }
    // The element is not queued yet (asserted); its key is its node's key.
    void Insert(T* element) { IPriQ::Insert(*this, element); }
    T* Top() const { return static_cast<T*>(heap[0]); }
    T* At(u32 index) const { return static_cast<T*>(heap[index]); }
    void RemoveAt(u32 index) { IPriQ::RemoveAt(*this, index); }
    // Removes a queued element.
    void Remove(T* element) {
        TPriQNode* node = IPriQ::Node(*this, element);
        KV_ASSERT(node->owner == this);
        IPriQ::RemoveAt(*this, node->index);
    }
    void Rekey(T* element, u32 key) {
        TPriQNode* node = IPriQ::Node(*this, element);
        KV_ASSERT(node->owner == this);
        IPriQ::RemoveAt(*this, node->index);
        node->key = key;
        IPriQ::Insert(*this, element);
    }
};

// Offset of the node member, e.g. PriQNodeOffset(&Timer::node).
template <class T>
inline s32 PriQNodeOffset(TPriQNode T::*member) {
    return MemOffsetOf(member);
}
