/*
 * Keeps owned heap blocks on a doubly linked list whose nodes come from pooled chunks. Insert
 * takes a node from the free list, adding a chunk when that is empty, and Remove frees the block
 * and puts the node back for reuse. Chunks go back to the heap only in Clear.
 */
#include "base/rtl/TagList.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"

namespace {

constexpr u32 kMinNodes = 21;
constexpr u32 kMaxNodes = 2730;

// A chunk begins with the link to the previously added chunk, then its nodes.
struct Chunk {
    Chunk* previous;
};
constexpr size_t kChunkHeader = sizeof(Chunk);

inline TTagNode* ChunkNodes(Chunk* chunk) {
    return reinterpret_cast<TTagNode*>(reinterpret_cast<u8*>(chunk) + kChunkHeader);
}

}  // namespace

TTagNode* TTagList::Insert(void* tag) {
    if (!m_free) {
        // Doubles for each new chunk within the limits: 21, 42, 84 and so on to 2688, then 2730
        // from there on.
        u32 count = m_nodesPerChunk * 2;
        if (count < kMinNodes) count = kMinNodes;
        if (count > kMaxNodes) count = kMaxNodes;
        m_nodesPerChunk = count;
        Chunk* chunk = static_cast<Chunk*>(
            MemAlloc(kChunkHeader + sizeof(TTagNode) * count, 0, "TagList", __LINE__));
        chunk->previous = static_cast<Chunk*>(m_chunks);
        m_chunks = chunk;
        TTagNode* nodes = ChunkNodes(chunk);
        for (u32 i = 0; i < count; ++i) {
            nodes[i].next = m_free;
            m_free = &nodes[i];
        }
    }
    TTagNode* node = m_free;
    m_free = node->next;
    node->tag = tag;
    node->prev = nullptr;
    node->next = m_head;
    if (m_head) m_head->prev = node;
    m_head = node;
    return node;
}

void TTagList::Remove(TTagNode* node) {
    KV_ASSERT(node != nullptr);
    MemFree(node->tag);
    if (node->prev)
        node->prev->next = node->next;
    else
        m_head = node->next;
    if (node->next) node->next->prev = node->prev;
    node->tag = nullptr;
    node->prev = nullptr;
    node->next = m_free;
    m_free = node;
}

void TTagList::Clear() {
    // Nodes live in the chunks, so next stays readable after its tag is freed; the chunks must go
    // afterwards.
    for (TTagNode* node = m_head; node; node = node->next) MemFree(node->tag);
    m_head = nullptr;
    m_free = nullptr;
    for (Chunk* chunk = static_cast<Chunk*>(m_chunks); chunk;) {
        // Read the link first, since it lies inside the block being freed.
        Chunk* previous = chunk->previous;
        MemFree(chunk);
        chunk = previous;
    }
    m_chunks = nullptr;
    m_nodesPerChunk = 0;
}
