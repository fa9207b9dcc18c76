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
