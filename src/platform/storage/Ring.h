#pragma once
// Owner rings: circular lists of nodes {previous, next, owner} that the graphics
// back ends use to tie allocations to their owner.

#include "base/rtl/Types.h"

struct RingNode {
    RingNode* prev;
    RingNode* next;
    uintptr_t owner;
};

// Sets the owner of every node of the ring that holds node.
void RingSetOwner(RingNode* node, uintptr_t owner);
// Makes every node of the ring that holds node a ring of its own, without owner.
void RingUnlinkAll(RingNode* node);
