/*
 * Keeps the splits of a quadtree as bits, one for each quad but the root, together with a list of
 * its leaf quads in curve order. The first four list entries sit in the chain itself and the rest
 * in pool nodes linked by index, which chains of one pool share through a free list.
 * TrnChainMarkQuad changes only the bits and the counters, so TrnChainRebuild must run afterwards
 * to bring the list up to date.
 */
#include "terrain/TrnChain.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Space.h"
#include "terrain/TrnTable.h"

#include <cstring>

namespace {

// The bits start at byte 1. Quad q has bit q - 1, so quad 6 is bit 5 of byte 1; the root has no
// bit.
bool QuadBit(const u8* buffer, u32 bit) { return (buffer[1 + bit / 8] >> (bit % 8)) & 1; }

// The four child bits of quad q: bits 4q .. 4q + 3, one nibble.
u32 ChildBits(const u8* buffer, u32 quad) { return (buffer[1 + quad / 2] >> ((quad % 2) * 4)) & 0xF; }

// Puts a whole list on the free list, node by node. Index 0 ends a list, and next is read before
// the node is relinked.
void ReturnNodes(TrnChainPool* pool, u32 node) {
    while (node != 0) {
        KV_ASSERT(node < pool->nodes.Count());
        const u32 next = pool->nodes[node].next;
        pool->nodes[node].next = pool->freeNode;
        pool->freeNode = node;
        node = next;
    }
}

void SetValues(TrnChain* chain, const u16* values, u32 count) {
    TrnChainFreeValues(chain);
    chain->valueCount = count;
    const u32 inlineCount = count < 4 ? count : 4;
    for (u32 i = 0; i < inlineCount; ++i) chain->inlineValues[i] = values[i];
    // A list shorter than 5 entries keeps no nodes.
    if (count <= 4) return;
    // The nodes come back already linked and number exactly what the remaining entries need, so
    // the copy below only follows next.
    chain->firstNode = TrnChainAllocNodes(chain->pool, count - 4);
    u32 node = chain->firstNode;
    for (u32 i = 4; i < count; i += TRN_CHAIN_NODE_VALUES) {
        const u32 n = count - i < TRN_CHAIN_NODE_VALUES ? count - i : TRN_CHAIN_NODE_VALUES;
        std::memcpy(chain->pool->nodes[node].values, values + i, n * sizeof(u16));
        node = chain->pool->nodes[node].next;
    }
}

void MoveValues(TrnChain* chain, TrnChain* other) {
    KV_ASSERT(chain != other);
    // The chain's old nodes go back first; once firstNode is overwritten they could no longer be
    // reached.
    TrnChainFreeValues(chain);
    KV_ASSERT(chain->pool == other->pool);
    chain->firstNode = other->firstNode;
    chain->valueCount = other->valueCount;
    chain->readNode = other->readNode;
    chain->readPos = other->readPos;
    std::memcpy(chain->inlineValues, other->inlineValues, sizeof chain->inlineValues);
    // The source is emptied so that the nodes have one owner; otherwise both chains would return
    // them to the pool.
    other->firstNode = other->valueCount = other->readNode = other->readPos = 0;
}

}  // namespace

void TrnChainPoolInit(TrnChainPool* pool) {
    // Slot 0 is used up at once and not handed out, which lets index 0 mean "no node".
    pool->nodes.SetCountZeroed(1);
    pool->freeNode = 0;
}

void TrnChainPoolDestroy(TrnChainPool* pool) {
    pool->nodes.Destroy();
    pool->freeNode = 0;
}

// Rounds up to whole nodes, takes them from the free list first and grows the array only when that
// is empty. For n = 0 it returns 0, the empty list.
u32 TrnChainAllocNodes(TrnChainPool* pool, u32 n) {
    const u32 count = (n + TRN_CHAIN_NODE_VALUES - 1) / TRN_CHAIN_NODE_VALUES;
    u32 first = 0, previous = 0;
    for (u32 i = 0; i < count; ++i) {
        u32 node = pool->freeNode;
        if (node != 0) {
            pool->freeNode = pool->nodes[node].next;
        } else {
            KV_ASSERT(pool->nodes.Count() < 0xFFFFFFFFu);
            node = pool->nodes.Count();
            pool->nodes.New();
        }
        pool->nodes[node].next = 0;
        if (previous)
            pool->nodes[previous].next = node;
        else
            first = node;
        previous = node;
    }
    return first;
}

void TrnChainInit(TrnChain* chain, TrnChainPool* pool) {
    *chain = TrnChain{};
    chain->buffer = static_cast<u8*>(MemAlloc(TRN_CHAIN_BUFFER, MEM_ZERO, __FILE__, __LINE__));
    chain->buffer[0] = 0xFF;
    // Points into the same block, so only buffer is freed later.
    chain->bintreeBits = chain->buffer + TRN_CHAIN_QUAD_BYTES;
    chain->pool = pool;
}

void TrnChainDestroy(TrnChain* chain) {
    if (chain->pool) TrnChainFreeValues(chain);
    MemFree(chain->buffer);
    chain->buffer = chain->bintreeBits = nullptr;
}

// Back to a lone root, which is one leaf. The value list and the bintree bits are left alone, so a
// chain that still holds nodes must free them before it changes to another pool.
void TrnChainReset(TrnChain* chain, TrnChainPool* pool) {
    chain->pool = pool;
    chain->leafCount = 1;
    chain->signature = 0;
    MemZero(chain->buffer, TRN_CHAIN_QUAD_BYTES);
    chain->buffer[0] = 0xFF;
}

void TrnChainFreeValues(TrnChain* chain) {
    ReturnNodes(chain->pool, chain->firstNode);
    chain->firstNode = chain->valueCount = chain->readNode = chain->readPos = 0;
}

void TrnChainClearBits(TrnChain* chain) {
    // Sets the bits rather than zeroing them: all quads count as present, which is the full split
    // with 1024 leaves.
    std::memset(chain->buffer, 0xFF, TRN_CHAIN_BUFFER);
    chain->leafCount = 1024;
    chain->signature = 0xFFFFFFFFu;
}

void TrnChainMarkQuad(TrnChain* chain, u32 quad) {
    if (quad != 0) {
        KV_ASSERT(quad < TRN_QT_INNER);
        // A quad can be split only when it is present itself, so marking has to go from the root
        // downwards.
        KV_ASSERT(QuadBit(chain->buffer, quad - 1));
    }
    chain->buffer[1 + quad / 2] |= u8(0xF << ((quad % 2) * 4));
    // One leaf gives way to four. Marking the same quad twice would count the 3 again.
    chain->leafCount += 3;
    // The running leafCount makes the signature depend on the order of the splits: after the root,
    // quads 1 then 2 add 6 + 8 in the low half, 2 then 1 add 5 + 11.
    chain->signature += (quad ^ chain->leafCount) | (quad << 16);
}

u32 TrnChainMarkedAncestor(const TrnChain* chain, u32 quad) {
    while (quad != 0) {
        if (QuadBit(chain->buffer, quad - 1)) return quad;
        if (quad <= 4) break;
        // The parent of a quad: 27 leads to 6 and then to 1. Quads 1 to 4 hang from the root, for
        // which the result is 0.
        quad = (quad - 1) / 4;
    }
    return 0;
}

void TrnChainRebuild(TrnChain* chain) {
    // The curve tables read below must be filled before the walk.
    TrnTableBuild();
    u32* stack = static_cast<u32*>(SpaceAlloc(TRN_QT_QUADS * sizeof(u32), false));
    u16* leaves = static_cast<u16*>(SpaceAlloc(1024 * sizeof(u16), false));
    u32 depth = 0, count = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const u32 quad = stack[--depth];
        // A quad is a leaf when it lies on the last level or has no child bits. The explicit stack
        // keeps the walk depth first.
        if (quad < TRN_QT_INNER && ChildBits(chain->buffer, quad) != 0) {
            // Children pushed last to first, so they come off in curve order.
            u32 order[4];
            order[0] = 4 * quad + 1 + TrnQtCurveFirst[quad];
            for (u32 i = 1; i < 4; ++i) order[i] = TrnQtCurveNext[order[i - 1]];
            for (u32 i = 4; i-- > 0;) stack[depth++] = order[i];
        } else {
            KV_ASSERT(count < 1024);
            leaves[count++] = u16(quad);
        }
    }
    SetValues(chain, leaves, count);
    SpaceFree(leaves);
    SpaceFree(stack);
}

// The list moves, while the bits and counters are copied: other keeps its splits but is left with
// an empty list.
void TrnChainTake(TrnChain* chain, TrnChain* other) {
    MoveValues(chain, other);
    std::memcpy(chain->buffer, other->buffer, TRN_CHAIN_BUFFER);
    chain->leafCount = other->leafCount;
    chain->signature = other->signature;
}

void TrnChainTakeValues(TrnChain* chain, TrnChain* other) { MoveValues(chain, other); }

// out must have room for valueCount entries. The chain is only read, including its read position.
void TrnChainCopyValues(const TrnChain* chain, u16* out) {
    const u32 inlineCount = chain->valueCount < 4 ? chain->valueCount : 4;
    for (u32 i = 0; i < inlineCount; ++i) out[i] = chain->inlineValues[i];
    u32 node = chain->firstNode;
    for (u32 i = 4; i < chain->valueCount; i += TRN_CHAIN_NODE_VALUES) {
        const u32 n = chain->valueCount - i < TRN_CHAIN_NODE_VALUES ? chain->valueCount - i : TRN_CHAIN_NODE_VALUES;
        std::memcpy(out + i, chain->pool->nodes[node].values, n * sizeof(u16));
        node = chain->pool->nodes[node].next;
    }
}

u32 TrnChainNodeCount(const TrnChain* chain) {
    u32 count = 0;
    for (u32 node = chain->firstNode; node != 0; node = chain->pool->nodes[node].next) ++count;
    return count;
}

bool TrnChainQuadPresent(const TrnChain* chain, u32 quad) {
    KV_ASSERT(quad < TRN_QT_QUADS);
    return quad == 0 || QuadBit(chain->buffer, quad - 1);
}

bool TrnChainQuadSplit(const TrnChain* chain, u32 quad) {
    // The range test comes first because quads of the last level have no child bits in the buffer.
    return quad < TRN_QT_INNER && ChildBits(chain->buffer, quad) != 0;
}
