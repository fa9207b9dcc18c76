/*
 * Walks a chain of nodes until it returns to the start or meets a null link.
 */
#include "platform/storage/Ring.h"

void RingSetOwner(RingNode* node, uintptr_t owner) {
    RingNode* n = node;
    do {
        n->owner = owner;
        n = n->next;
    } while (n && n != node);
}

void RingUnlinkAll(RingNode* node) {
    RingNode* n = node;
    do {
        // Saved first, because the node's own links are overwritten next.
        RingNode* next = n->next;
        n->prev = n->next = n;
        n->owner = 0;
        n = next;
    } while (n && n != node);
}
