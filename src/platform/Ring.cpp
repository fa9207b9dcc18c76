/*
 * Writes one owner into each node, stopping at the start node or a null next.
 */
#include "platform/Ring.h"

void RingSetOwner(RingNode* node, uintptr_t owner) {
    RingNode* n = node;
    do {
        n->owner = owner;
        n = n->next;
    } while (n && n != node);
}
