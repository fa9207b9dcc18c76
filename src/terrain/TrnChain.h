#pragma once
// A chunk's quadtree cut: the existence bits of its quads, its bintree bits and
// the list of its leaf quads. Every chunk holds two, the new and the previous
// cut. The value lists of all chains of a terrain share one node pool in the
// chunk table: four values inline, the rest in pool nodes of 16.
//
// Node indices are 32 bits wide: a large window of rough chunks needs more
// than 0xFFFE nodes, and the pool is internal memory that no stored form holds.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

constexpr u32 TRN_CHAIN_BUFFER = 684;     // quad bits, then bintree bits
constexpr u32 TRN_CHAIN_QUAD_BYTES = 172;  // a leading 0xFF, then bit q - 1 for quads 1..1364
constexpr u32 TRN_CHAIN_NODE_VALUES = 16;

struct TrnChainNode {
    u32 next;  // 0: the last node
    u16 values[TRN_CHAIN_NODE_VALUES];
};

struct TrnChainPool {
    TArray<TrnChainNode> nodes{0x10000};  // node 0 is never used
    u32 freeNode = 0;                     // first free node, 0 = none
};

struct TrnChain {
    u32 leafCount = 1;
    TrnChainPool* pool = nullptr;
    u16 inlineValues[4] = {};
    u32 firstNode = 0;
    u32 readNode = 0;  // the leaf walk's cursor: node and position
    u32 valueCount = 0;
    u32 readPos = 0;
    u8* buffer = nullptr;  // TRN_CHAIN_BUFFER bytes
    u32 signature = 0;
    u8* bintreeBits = nullptr;  // 4096 bits inside the buffer
};

void TrnChainPoolInit(TrnChainPool* pool);
void TrnChainPoolDestroy(TrnChainPool* pool);
// Links ceil(n / 16) nodes, free ones first, and returns the first (0 for n = 0).
u32 TrnChainAllocNodes(TrnChainPool* pool, u32 n);

// Allocates the buffer (leading byte 0xFF) with one leaf and no marked quad.
void TrnChainInit(TrnChain* chain, TrnChainPool* pool);
void TrnChainDestroy(TrnChain* chain);
// Re-points the chain at a pool with one leaf, signature 0 and no quad bits.
void TrnChainReset(TrnChain* chain, TrnChainPool* pool);
// Returns the chain's nodes to its pool and empties its list.
void TrnChainFreeValues(TrnChain* chain);

// Every quad and bintree bit set: each cell a leaf (1024), signature -1.
void TrnChainClearBits(TrnChain* chain);
// Splits quad q (0, or a quad below 341 whose own bit is set) into its four children.
void TrnChainMarkQuad(TrnChain* chain, u32 quad);
// The nearest quad from q up whose own bit is set, never the root; 0 when none.
u32 TrnChainMarkedAncestor(const TrnChain* chain, u32 quad);
// The leaf quads of the cut in curve order become the chain's values.
void TrnChainRebuild(TrnChain* chain);
// Takes the other chain's values (and with TrnChainTake its bits, leaf count
// and signature); the other chain is left without values.
void TrnChainTake(TrnChain* chain, TrnChain* other);
void TrnChainTakeValues(TrnChain* chain, TrnChain* other);

// Quad q is in the cut (the root always is); a quad below 341 is split when
// its children are.
bool TrnChainQuadPresent(const TrnChain* chain, u32 quad);
bool TrnChainQuadSplit(const TrnChain* chain, u32 quad);

// The chain's values in order, into out (count valueCount).
void TrnChainCopyValues(const TrnChain* chain, u16* out);
// Pool nodes the chain's list uses.
u32 TrnChainNodeCount(const TrnChain* chain);
