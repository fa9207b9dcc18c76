#pragma once
// List of owned heap blocks ("tags"), with nodes taken from pooled chunks.

#include "base/rtl/Types.h"

struct TTagNode {
    void* tag;
    TTagNode* next;
    TTagNode* prev;
};

class TTagList {
public:
    TTagList() = default;
    TTagList(const TTagList&) = delete;
    TTagList& operator=(const TTagList&) = delete;
    ~TTagList() { Clear(); }

    // Takes ownership of tag (a MemAlloc block); it becomes the first node.
    TTagNode* Insert(void* tag);
    // Frees the node's tag; node must be non-null.
    void Remove(TTagNode* node);
    TTagNode* First() const { return m_head; }
    static TTagNode* Next(const TTagNode* node) { return node->next; }
    // Frees every tag and every chunk.
    void Clear();

private:
    TTagNode* m_head = nullptr;
    TTagNode* m_free = nullptr;
    void* m_chunks = nullptr;
    u32 m_nodesPerChunk = 0;
};
