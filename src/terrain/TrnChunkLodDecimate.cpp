/*
 * Turns the quad cut of a queued chunk into triangles that meet those next door. Each leaf quad
 * has a small binary tree of triangles, kept as bits in the new cut. TrnChunkLodDecimate resets
 * these trees and splits them where the adjoining quad is finer; a split that reaches past its
 * quad becomes a pending entry in the chunk or a request that TrnChunkLodApplyRequests carries out
 * next door. TrnChunkLodBuildIndices walks the finished bits, so it comes last. The node pool and
 * scratch lists are shared between chunks, so calls must not overlap.
 */
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "terrain/TrnChunkLod.h"
#include "terrain/TrnTable.h"

#include <cstring>

// The request lists' nodes: one pool for every list, blocks of 32 nodes.
struct EdgeQuadNode {
    u32 value;
    EdgeQuadNode* next;
};

namespace {

struct NodeBlock {
    EdgeQuadNode nodes[32];
    NodeBlock* next;
};

struct NodePool {
    NodeBlock* blocks = nullptr;
    EdgeQuadNode* free = nullptr;
    u32 live = 0;  // nodes in lists
};

NodePool g_pool;

EdgeQuadNode* NewNode() {
    if (!g_pool.free) {
        NodeBlock* b = static_cast<NodeBlock*>(MemAlloc(sizeof(NodeBlock), 0, __FILE__, __LINE__));
        b->next = g_pool.blocks;
        g_pool.blocks = b;
        for (u32 i = 0; i < 32; ++i) {
            b->nodes[i].next = g_pool.free;
            g_pool.free = &b->nodes[i];
        }
    }
    EdgeQuadNode* n = g_pool.free;
    g_pool.free = n->next;
    ++g_pool.live;
    return n;
}

// Side index of an edge type and back.
u32 SideOf(u32 type) {
    switch (type) {
    case TRN_EDGE_MX: return TRN_SIDE_MX;
    case TRN_EDGE_PX: return TRN_SIDE_PX;
    case TRN_EDGE_MY: return TRN_SIDE_MY;
    case TRN_EDGE_PY: return TRN_SIDE_PY;
    default: KV_FATAL("Unknown edge type.");
    }
    return 0;
}

constexpr u32 kTypes[4] = {TRN_EDGE_MX, TRN_EDGE_PX, TRN_EDGE_MY, TRN_EDGE_PY};

u32 Opposite(u32 type) { return kTypes[SideOf(type) ^ 1]; }

bool IsX(u32 type) { return (type & 0x10) != 0; }

// A quad's local bintree inside the new cut's bits.
struct QuadTree {
    // Nodes 0 and 1 are the two halves of the quad, and n has the children 2n + 2 and 2n + 3,
    // which makes 4 * size * size - 2 nodes. bits points into the chain, so copies of a QuadTree
    // see each other's splits.
    u8* bits;
    u32 offset;
    u32 size;
    bool Bit(u32 n) const {
        const u32 i = offset + n;
        return (bits[i / 8] >> (i % 8)) & 1;
    }
    void Set(u32 n) {
        const u32 i = offset + n;
        bits[i / 8] |= u8(1u << (i % 8));
    }
    bool CanSplit(u32 n) const { return n + 2 < 2 * size * size; }
    bool Split(u32 n) const { return CanSplit(n) && (Bit(2 * n + 2) || Bit(2 * n + 3)); }
};

QuadTree TreeOf(TrnChunk* chunk, u32 quad) {
    return {chunk->newCut.bintreeBits, TrnQtBitOffset[quad], quad < TRN_QT_INNER ? TrnQtSize[quad] : 1};
}

u32 Parent(u32 n) { return (n >> 1) - 1; }

// The border child of split node n: the last child with an edge on the border.
u32 BorderChildren(u32 n, u32* border) {
    u32 count = 0;
    for (u32 c = 2 * n + 2; c <= 2 * n + 3; ++c)
        if (TrnBtBorder[c]) {
            *border = c;
            ++count;
        }
    return count;
}

// Splits n, first making it present by splitting its ancestors from the
// nearest present one down. The result is the number of border children.
u32 ForceSplit(QuadTree& tree, u32 n, u32* border, bool* ancestorSplit) {
    KV_ASSERT(!tree.Split(n));
    // With just the roots present, n = 6 first splits 0, then 2, and then sets 14 and 15.
    // ancestorSplit tells the caller that more than n was split, so the quad next door may have to
    // follow.
    if (n >= 2 && !tree.Bit(n)) {
        const u32 p = Parent(n);
        KV_ASSERT(p >= 2 || tree.Bit(p));  // the roots are always present
        bool unused = false;
        u32 b;
        if (!tree.Split(p)) ForceSplit(tree, p, &b, &unused);
        if (ancestorSplit) *ancestorSplit = true;
    }
    tree.Set(2 * n + 2);
    tree.Set(2 * n + 3);
    u32 b = 2 * n + 2;
    const u32 count = BorderChildren(n, &b);
    if (border) *border = b;
    return count;
}

TrnLodScratch& Scratch() { return *TrnChunkLodScratch(); }

bool AtMapEdge(const TrnChunk* c, u32 side, const TrnChunkPos& grid) {
    switch (side) {
    case TRN_SIDE_MX: return c->cx == 0;
    case TRN_SIDE_PX: return c->cx + 1 >= grid.x;
    case TRN_SIDE_MY: return c->cy == 0;
    default: return c->cy + 1 >= grid.y;
    }
}

struct Context {
    TrnChunk* chunk;
    TrnChunkPos grid;
    TArray<TrnEdgeRequest>* requests;
};

// Passes a split on across an outer side of q, picked by q's slot in its parent and by whether n
// is odd: slot 0 with an even n goes over MX.
void RequestNeighbour(Context& ctx, u32 q, u32 n) {
    static const u32 kBySlot[4][2] = {{TRN_EDGE_MX, TRN_EDGE_MY},
                                      {TRN_EDGE_MY, TRN_EDGE_PX},
                                      {TRN_EDGE_PY, TRN_EDGE_MX},
                                      {TRN_EDGE_PX, TRN_EDGE_PY}};
    KV_ASSERT(q >= 1);
    const u32 type = kBySlot[(q - 1) & 3][n & 1];
    const u32 side = SideOf(type);
    const u32 nq = TrnQtNeighbour[q][side];
    TrnChunk* c = ctx.chunk;
    if (!TrnQtBorder[q][side]) {
        if (nq >= TRN_QT_INNER || !TrnChainQuadSplit(&c->newCut, nq)) Scratch().pending.Add({nq, Opposite(type)});
        return;
    }
    if (AtMapEdge(c, side, ctx.grid)) return;
    // The list stays on this chunk even when the neighbour is not built. Only a built one gets the
    // edge scheduled, and queuedSides limits that to one entry per side.
    EdgeQuadListPush(&c->requests[side], nq);
    TrnChunk* other = c->neighbours[side];
    if (other && (other->flags & TRN_CHUNK_BUILT)) {
        other->requestSides |= u8(1u << (side ^ 1));
        if (!(c->queuedSides & (1u << side))) {
            c->queuedSides |= u8(1u << side);
            ctx.requests->Add({c->cx, c->cy, side});
        }
    }
}

// The node of L's tree that covers the sub-quad a's parent, on side type.
u32 SubquadTri(u32 leaf, u32 a, u32 type) {
    KV_ASSERT(a > leaf);
    const u32 p = (a - 1) >> 2;
    u32 path[6], depth = 0;
    // Collects the slots from p up to leaf, then replays them downwards in a tree rooted at leaf:
    // slot 2 followed by slot 1 gives index 3 and then 14.
    for (u32 q = p; q != leaf; q = (q - 1) >> 2) {
        KV_ASSERT(q > leaf && depth < 5);
        path[depth++] = (q - 1) & 3;
    }
    u32 index = 0;
    for (u32 i = depth; i-- > 0;) index = 4 * index + 1 + path[i];
    bool first;
    // The diagonal alternates: in the leaf itself and in slots 1 and 2 one triangle has the MX and
    // MY sides, in slots 0 and 3 it has MX and PY.
    if (p == leaf || ((p - 1) & 3) == 1 || ((p - 1) & 3) == 2)
        first = type == TRN_EDGE_MX || type == TRN_EDGE_MY;
    else
        first = type == TRN_EDGE_MX || type == TRN_EDGE_PY;
    return TrnQtTri[index][first ? 0 : 1];
}

u32 Level(u32 n) { return MathHighBit(n + 2) - 1; }

// Splits the leaf that covers quad a until its edge on side type is cut into pieces as long as a.
// There is nothing to do where the cut already holds a.
void RefineInto(Context& ctx, u32 a, u32 type) {
    TrnChunk* c = ctx.chunk;
    u32 leaf = a;
    while (!TrnChainQuadPresent(&c->newCut, leaf)) leaf = (leaf - 1) >> 2;
    if (leaf == a || TrnChainQuadSplit(&c->newCut, leaf)) return;
    QuadTree tree = TreeOf(c, leaf);
    const u32 m = SubquadTri(leaf, a, type);
    const u32 parentA = (a - 1) >> 2;
    // One quad level is two triangle levels, so the coarser step along the same side comes first.
    // ForceSplit alone would split those ancestors without splitting their base neighbours.
    if (Level(m) > 1 && !tree.Split(Parent(Parent(m)))) RefineInto(ctx, parentA, type);
    if (!tree.Split(m)) {
        ForceSplit(tree, m, nullptr, nullptr);
        // The triangle across the shared edge has to split as well, or the new midpoint would lie
        // on its unbroken edge.
        const u32 base = TrnBtNeighbour[m];
        if (!tree.Split(base)) {
            bool ancestor = false;
            ForceSplit(tree, base, nullptr, &ancestor);
            if (ancestor) RequestNeighbour(ctx, parentA, m);
        }
    }
    bool second;
    if (parentA == leaf || ((parentA - 1) & 3) == 1 || ((parentA - 1) & 3) == 2)
        second = !IsX(type);
    else
        second = IsX(type);
    // Splitting m only makes the side a whole edge of one child; splitting that child is what
    // halves it.
    const u32 child = 2 * m + 2 + (second ? 1 : 0);
    if (!tree.Split(child)) ForceSplit(tree, child, nullptr, nullptr);
}

// Reads the neighbour's new cut, so the cuts of adjoining chunks must be made before this one is
// decimated. The map edge and a missing neighbour count as not finer.
bool NeighbourFiner(const Context& ctx, u32 q, u32 type) {
    const u32 side = SideOf(type);
    const u32 nq = TrnQtNeighbour[q][side];
    const TrnChunk* owner = ctx.chunk;
    if (TrnQtBorder[q][side]) {
        if (AtMapEdge(ctx.chunk, side, ctx.grid)) return false;
        owner = ctx.chunk->neighbours[side];
        if (!owner) return false;
    }
    return nq < TRN_QT_INNER && TrnChainQuadSplit(&owner->newCut, nq);
}

void StitchQuad(Context& ctx, u32 leafQuad) {
    QuadTree tree = TreeOf(ctx.chunk, leafQuad);
    const u32 count = 4 * tree.size * tree.size - 2;
    for (u32 n = 0; n < count; ++n) {
        const u32 i = tree.offset + n;
        tree.bits[i / 8] &= u8(~(1u << (i % 8)));
    }
    tree.Set(0);
    tree.Set(1);
    if (tree.size == 1) return;
    TArray<TrnLodStitch>& queue = Scratch().queue;
    queue.SetCount(0);
    queue.Add({0, leafQuad, TRN_EDGE_MX});
    queue.Add({0, leafQuad, TRN_EDGE_MY});
    queue.Add({1, leafQuad, TRN_EDGE_PX});
    queue.Add({1, leafQuad, TRN_EDGE_PY});
    // Each entry is one stretch of the leaf's outline: a triangle, the quad of the same side
    // length, and the side. The queue grows during the loop, so the entry is copied and Count is
    // read anew.
    for (u32 k = 0; k < queue.Count(); ++k) {
        const TrnLodStitch e = queue[k];
        if (!NeighbourFiner(ctx, e.quad, e.edgeType)) continue;
        u32 border = 0, borders;
        if (tree.Split(e.node)) {
            borders = BorderChildren(e.node, &border);
        } else {
            borders = ForceSplit(tree, e.node, &border, nullptr);
            const u32 base = TrnBtNeighbour[e.node];
            if (!tree.Split(base)) {
                bool ancestor = false;
                ForceSplit(tree, base, nullptr, &ancestor);
                if (ancestor) RequestNeighbour(ctx, e.quad, e.node);
            }
        }
        u32 child = border;
        // A node with two outer sides has both children on the outline, and the edge type picks
        // one: node 0 takes child 2 for MX and 3 for MY.
        if (borders == 2) child = 2 * e.node + 2 + (IsX(e.edgeType) ? 0 : 1);
        if (!tree.Split(child)) ForceSplit(tree, child, nullptr, nullptr);
        // g and g + 1 each hold half of the side; from child 2 they are 6 and 7. They go on with
        // the half-size quads beside them and end at size 2, since unit quads cannot split.
        const u32 g = 2 * child + 2;
        const u32 q = e.quad;
        if (TrnQtSize[q] > 2) {
            // The two children of q along the side, for g and g + 1: slots + 1.
            static const u32 kAlong[4][2] = {{3, 1}, {2, 4}, {1, 2}, {4, 3}};
            const u32* along = kAlong[SideOf(e.edgeType)];
            queue.Add({g, 4 * q + along[0], e.edgeType});
            queue.Add({g + 1, 4 * q + along[1], e.edgeType});
        }
    }
}

void RunPending(Context& ctx) {
    TArray<TrnLodPending>& pending = Scratch().pending;
    for (u32 k = 0; k < pending.Count(); ++k) {
        const TrnLodPending e = pending[k];
        RefineInto(ctx, e.quad, e.edgeType);
    }
}

}  // namespace

void EdgeQuadListPush(EdgeQuadList* list, u32 value) {
    EdgeQuadNode* n = NewNode();
    n->value = value;
    n->next = list->head;
    list->head = n;
    ++list->count;
}

void EdgeQuadListClear(EdgeQuadList* list) {
    while (list->head) {
        EdgeQuadNode* n = list->head;
        list->head = n->next;
        n->next = g_pool.free;
        g_pool.free = n;
        --g_pool.live;
    }
    list->count = 0;
}

void EdgeQuadListTake(EdgeQuadList* list, EdgeQuadList* other) {
    KV_ASSERT(list->head == nullptr && list->count == 0);
    *list = *other;
    *other = EdgeQuadList{};
}

// list is the new set and other the earlier one. True when an earlier request is gone: {5, 9}
// against a new {5, 12} is true, against {5, 9, 12} false.
bool EdgeQuadListShrinks(const EdgeQuadList* list, const EdgeQuadList* other) {
    if (other->count > list->count) return true;
    for (const EdgeQuadNode* o = other->head; o; o = o->next) {
        bool found = false;
        for (const EdgeQuadNode* n = list->head; n && !found; n = n->next) found = n->value == o->value;
        if (!found) return true;
    }
    return false;
}

void TrnChunkLodDecimate(TrnChunk* chunk, const TrnChunkPos& grid, TArray<TrnChunkPos>* decimate,
                         TArray<TrnEdgeRequest>* requests) {
    TrnTableBuild();
    KV_ASSERT(chunk->flags & TRN_CHUNK_QUEUED);
    TrnChainRebuild(&chunk->newCut);
    TrnLodScratch& s = Scratch();
    // The old requests are set aside for the comparison below, and their mark on the neighbour is
    // dropped; RequestNeighbour sets it again where it is still needed.
    for (u32 side = 0; side < 4; ++side) {
        EdgeQuadListClear(&s.previous[side]);
        EdgeQuadListTake(&s.previous[side], &chunk->requests[side]);
        if (chunk->neighbours[side]) chunk->neighbours[side]->requestSides &= u8(~(1u << (side ^ 1)));
    }
    Context ctx = {chunk, grid, requests};
    if (!(chunk->flags & TRN_CHUNK_FULL_DETAIL)) {
        s.pending.SetCount(0);
        TArray<u16> leaves;
        leaves.SetCount(chunk->newCut.valueCount);
        TrnChainCopyValues(&chunk->newCut, leaves.Ptr());
        for (u16 q : leaves) StitchQuad(ctx, q);
        RunPending(ctx);
    }
    // Splits in a neighbour cannot be taken back singly, so when an old request is gone the
    // neighbour is decimated again from its bare cut. A full detail chunk asks for nothing here,
    // so all its old requests count as gone.
    for (u32 side = 0; side < 4; ++side) {
        TrnChunk* n = chunk->neighbours[side];
        if (n && (n->flags & TRN_CHUNK_BUILT) && !(n->flags & TRN_CHUNK_QUEUED) &&
            EdgeQuadListShrinks(&chunk->requests[side], &s.previous[side])) {
            n->flags |= TRN_CHUNK_QUEUED;
            decimate->Add({n->cx, n->cy});
        }
        EdgeQuadListClear(&s.previous[side]);
    }
    chunk->drawState = &chunk->newCut;
    chunk->flags &= ~(TRN_CHUNK_QUEUED | TRN_CHUNK_ALL_EDGES);
    TrnChainFreeValues(&chunk->prevCut);
}

// Stitching wipes the splits that neighbours had asked of this chunk, so their stored lists are
// scheduled again. The neighbour is the requester, hence the flipped side.
void TrnChunkLodScheduleRequests(TrnChunk* chunk, TArray<TrnEdgeRequest>* requests) {
    for (u32 side = 0; side < 4; ++side) {
        TrnChunk* n = chunk->neighbours[side];
        if (!(chunk->requestSides & (1u << side)) || !n || !(n->flags & TRN_CHUNK_BUILT)) continue;
        if (n->queuedSides & (1u << (side ^ 1))) continue;
        n->queuedSides |= u8(1u << (side ^ 1));
        requests->Add({n->cx, n->cy, side ^ 1});
    }
}

void TrnChunkLodApplyRequests(TrnChunk* requester, TrnChunk* target, u32 side, const TrnChunkPos& grid,
                              TArray<TrnEdgeRequest>* requests) {
    KV_ASSERT(side <= 3);
    TrnTableBuild();
    Scratch().pending.SetCount(0);
    requester->queuedSides &= u8(~(1u << side));
    // A request sent over the requester's MX side arrives at the target's PX side; its values are
    // already quad numbers of the target.
    static const u32 kFacing[4] = {TRN_EDGE_PX, TRN_EDGE_MX, TRN_EDGE_PY, TRN_EDGE_MY};
    Context ctx = {target, grid, requests};
    for (const EdgeQuadNode* n = requester->requests[side].head; n; n = n->next)
        RefineInto(ctx, n->value, kFacing[side]);
    RunPending(ctx);
}

namespace {

void EmitQuad(const TrnChain& cut, u32 quad, TArray<u16>& out) {
    const u32 s = quad < TRN_QT_INNER ? TrnQtSize[quad] : 1;
    const QuadTree tree = {cut.bintreeBits, TrnQtBitOffset[quad], s};
    const u32 shift = 5 - MathHighBit(s);
    const TrnPoint origin = TrnQtPos[quad];
    // Each split adds one entry net, and a tree of size 32 splits at most 10 levels deep, so 12
    // entries are enough.
    u32 stack[64], depth = 0;
    stack[depth++] = 1;
    stack[depth++] = 0;
    while (depth > 0) {
        const u32 n = stack[--depth];
        // A node whose bit is clear is walked down like a split one, so a cut with cleared bits
        // comes out as the finest triangles.
        if (tree.CanSplit(n) && (tree.Split(n) || !tree.Bit(n))) {
            stack[depth++] = 2 * n + 3;
            stack[depth++] = 2 * n + 2;
            continue;
        }
        const TrnTri& t = TrnBtTri[n];
        for (u32 v : {t.apex, t.b, t.c}) {
            const u32 x = (TrnBtVertex[v].x >> shift) + origin.x, y = (TrnBtVertex[v].y >> shift) + origin.y;
            out.Add(u16(TrnBtGrid[y * 33 + x]));
        }
    }
}

}  // namespace

void TrnChunkLodBuildIndices(TrnChunk* chunk) {
    KV_ASSERT((chunk->flags & TRN_CHUNK_BUILD_INDICES) && chunk->indices == nullptr);
    chunk->flags &= ~TRN_CHUNK_BUILD_INDICES;
    if (chunk->flags & TRN_CHUNK_QUAD_MODE) {
        chunk->indexCount = 4096;
        return;
    }
    TrnTableBuild();
    const TrnChain& cut = chunk->newCut;
    TArray<u16> leaves;
    leaves.SetCount(cut.valueCount);
    TrnChainCopyValues(&cut, leaves.Ptr());
    TArray<u16> out{1024};
    for (u16 q : leaves) EmitQuad(cut, q, out);
    KV_ASSERT(out.Count() <= TRN_LOD_MAX_INDICES);
    u32 largest = 0;
    for (u16 i : out) largest = i > largest ? i : largest;
    chunk->indices = static_cast<u16*>(MemAlloc(size_t(out.Count()) * 2 + 2, 0, __FILE__, __LINE__));
    if (out.Count()) std::memcpy(chunk->indices, out.Ptr(), size_t(out.Count()) * 2);
    chunk->indexCount = out.Count();
    chunk->vertexCount = out.Count() ? largest + 1 : 0;
}

void TrnChunkLodShutdown() {
    // The scratch lists can hold pool nodes, so they are emptied before the count is tested. The
    // blocks stay while a list elsewhere has nodes, since it points into them.
    if (TrnLodScratch* s = TrnChunkLodScratchIfMade()) {
        for (EdgeQuadList& l : s->previous) EdgeQuadListClear(&l);
    }
    if (g_pool.live == 0) {
        while (g_pool.blocks) {
            NodeBlock* b = g_pool.blocks;
            g_pool.blocks = b->next;
            MemFree(b);
        }
        g_pool.free = nullptr;
    }
    TrnChunkLodFreeScratch();
}
