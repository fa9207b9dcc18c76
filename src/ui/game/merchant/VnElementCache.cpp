/*
 * Keeps the player's crafting material stacks in one pool of nodes, chained per material kind by
 * ascending quantity, with a running total per kind. VnElementCacheCreate must run before the
 * calls that read or change the cache, which assert otherwise; it fills the pool from the
 * inventory through VnElementCacheAdd. Afterwards single stacks are added, updated and removed,
 * while Insert and Unlink keep chains and totals in step. VnElementCacheNext walks a chain, so a
 * caller gets the smallest stacks first.
 */
#include "ui/game/merchant/VnElementCache.h"

#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ItCliApi.h"

namespace {

constexpr u32 kMaterialType = 11;

struct Head {
    u32 total = 0;
    u32 first = 0;
};
// Links are indexes rather than pointers because the vector may move its nodes when it grows.
// quantity is the amount last counted, on which the chain order and the total rest.
struct Node {
    u32 item = 0;
    u32 quantity = 0;
    u32 next = 0;
};
struct Cache {
    Head heads[kVnMaterialKinds];
    std::vector<Node> nodes;  // node 0 is never a stack: index 0 means none
    std::vector<u32> free;
};

Cache* s_cache = nullptr;

Cache& Get() {
    KV_ASSERTM(s_cache, "VnElementCache: no cache");
    return *s_cache;
}

void Reset(Cache& c) {
    for (Head& h : c.heads) h = {};
    c.free.clear();
    c.nodes.assign(1, Node{});
}

// Links a node into its kind's chain after the last stack not larger.
void Insert(Cache& c, u32 kind, u32 index) {
    Head& h = c.heads[kind];
    const u32 q = c.nodes[index].quantity;
    u32 prev = 0;
    // Passing equal quantities too puts a new stack behind its equals: a 5 added to 5, 10 becomes
    // the second of 5, 5, 10.
    for (u32 at = h.first; at && c.nodes[at].quantity <= q; at = c.nodes[at].next) prev = at;
    if (prev) {
        c.nodes[index].next = c.nodes[prev].next;
        c.nodes[prev].next = index;
    } else {
        c.nodes[index].next = h.first;
        h.first = index;
    }
    h.total += q;
}

// Finds a cached stack in every chain: the item may already be gone from the
// item client when its removal is heard.
bool Find(Cache& c, u32 item, u32* kind, u32* index, u32* prev) {
    // prev stays 0 when the stack is first in its chain, which tells Unlink to move the head
    // instead of a node's link.
    for (u32 k = 0; k < kVnMaterialKinds; ++k) {
        u32 p = 0;
        for (u32 at = c.heads[k].first; at; p = at, at = c.nodes[at].next)
            if (c.nodes[at].item == item) {
                *kind = k;
                *index = at;
                *prev = p;
                return true;
            }
    }
    return false;
}

void Unlink(Cache& c, u32 kind, u32 index, u32 prev) {
    Head& h = c.heads[kind];
    if (prev) c.nodes[prev].next = c.nodes[index].next;
    else h.first = c.nodes[index].next;
    // Takes off the counted quantity, so this has to run before the node gets a new one.
    h.total -= c.nodes[index].quantity;
    c.nodes[index].next = 0;
}

}  // namespace

u32 VnMaterialKind(u32 item) {
    if (!item || !ItCliItemExists(item) || !ItCliItemIsComplete(item)) return kVnMaterialKinds;
    if (ItCliGetItemInfo(item)->type != kMaterialType) return kVnMaterialKinds;
    const u32 kind = ItCliGetModifier592(item);
    if (kind >= kVnMaterialKinds) {
        // Without a kind (41) or beyond the table: no recipe can use it.
        LogPrintA(2, "VnElementCache: material %u has kind %u; not counted", item, kind);
        return kVnMaterialKinds;
    }
    return kind;
}

void VnElementCacheCreate() {
    KV_ASSERTM(!s_cache, "VnElementCache: created twice");
    s_cache = new Cache;
    s_cache->nodes.reserve(18);
    Reset(*s_cache);
    if (!ItCliHasOwnInventory()) return;
    std::vector<u32> items(256);
    u32 n = 0;
    ItCliCollectInventoryItems(ItCliGetInventoryAgent(), u32(items.size()), items.data(), &n);
    for (u32 i = 0; i < n; ++i) VnElementCacheAdd(items[i]);
}

void VnElementCacheDestroy() {
    delete s_cache;
    // Cleared so that VnElementCacheCreate can run again and VnRecordIsUsable accepts the next
    // crafter record.
    s_cache = nullptr;
}

bool VnElementCacheExists() { return s_cache != nullptr; }

u32 VnElementCacheGetCount(u32 kind) {
    KV_ASSERTM(kind < kVnMaterialKinds, "VnElementCache: material kind");
    return Get().heads[kind].total;
}

u32 VnElementCacheAdd(u32 item) {
    Cache& c = Get();
    const u32 kind = VnMaterialKind(item);
    if (kind >= kVnMaterialKinds) return 0;
    u32 k = 0, at = 0, prev = 0;
    // A stack reported twice is counted once.
    if (Find(c, item, &k, &at, &prev)) return 0;
    u32 index = 0;
    if (!c.free.empty()) {
        index = c.free.back();
        c.free.pop_back();
    } else {
        index = u32(c.nodes.size());
        c.nodes.push_back({});
    }
    c.nodes[index] = {item, ItCliGetItemQuantity(item), 0};
    Insert(c, kind, index);
    return 1;
}

// The cursor holds the index of the next node: with a chain of nodes 3 and 1, cursor 0 returns
// node 3's item and becomes 1, the next call returns node 1's item and sets the end, and a third
// returns 0. Finish a walk before changing the cache, as a stored index may then name a freed or
// moved node.
u32 VnElementCacheNext(u32 kind, s32* cursor) {
    KV_ASSERTM(kind < kVnMaterialKinds && cursor, "VnElementCache: walk arguments");
    Cache& c = Get();
    if (*cursor == kVnElementCursorEnd) return 0;
    const u32 at = *cursor == 0 ? c.heads[kind].first : u32(*cursor);
    if (!at || at >= c.nodes.size()) {
        *cursor = kVnElementCursorEnd;
        return 0;
    }
    *cursor = c.nodes[at].next ? s32(c.nodes[at].next) : kVnElementCursorEnd;
    return c.nodes[at].item;
}

u32 VnElementCacheUpdate(u32 item) {
    Cache& c = Get();
    if (VnMaterialKind(item) >= kVnMaterialKinds) return 0;
    u32 kind = 0, at = 0, prev = 0;
    if (!Find(c, item, &kind, &at, &prev)) return 0;
    const u32 q = ItCliGetItemQuantity(item);
    if (q == c.nodes[at].quantity) return 0;
    // A stack going from 5 to 12 takes 5 off the total here, then Insert adds 12 and finds its new
    // place in the chain.
    Unlink(c, kind, at, prev);
    c.nodes[at].quantity = q;
    Insert(c, kind, at);
    return 1;
}

u32 VnElementCacheRemove(u32 item) {
    Cache& c = Get();
    u32 kind = 0, at = 0, prev = 0;
    if (!item || !Find(c, item, &kind, &at, &prev)) return 0;
    Unlink(c, kind, at, prev);
    c.nodes[at] = {};
    c.free.push_back(at);
    return 1;
}

u32 VnElementCacheNodeOf(u32 item) {
    Cache& c = Get();
    u32 kind = 0, at = 0, prev = 0;
    return item && Find(c, item, &kind, &at, &prev) ? at : 0;
}
