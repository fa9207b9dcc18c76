/*
 * Links elements into rings through the TLink each one embeds, with the list head closing the
 * ring. Insert, MoveRange and LinkUnlink keep one rule: prev points at a link, next at an element,
 * and a next that leads back to the head carries bit 0. A list needs its offset set before the
 * first insert. There is no locking here, so callers must serialise access.
 */
#include "base/rtl/List.h"

namespace {

constexpr uintptr_t kEnd = 1;

inline u8* Bytes(const void* p) {
    return static_cast<u8*>(const_cast<void*>(p));
}
inline TLink* LinkOf(const void* element, s32 offset) {
    return reinterpret_cast<TLink*>(Bytes(element) + offset);
}
// Link of a (possibly tagged) element pointer.
inline TLink* LinkOfTagged(uintptr_t next, s32 offset) {
    return reinterpret_cast<TLink*>((next & ~kEnd) + uintptr_t(intptr_t(offset)));
}
// The head as a pseudo element, tagged.
inline uintptr_t HeadTag(const TListRaw& list, s32 offset) {
    // Subtracting the offset lets LinkOfTagged treat the head like an element: head 0x2000 with
    // offset 0x10 is stored as 0x1FF1, and clearing bit 0 and adding 0x10 gives 0x2000 again.
    return (reinterpret_cast<uintptr_t>(&list.head) - uintptr_t(intptr_t(offset))) | kEnd;
}
inline void ResetLink(TLink* link, uintptr_t ownElement) {
    link->prev = link;
    link->next = ownElement | kEnd;
}

}  // namespace

TLink::~TLink() {
    LinkUnlink(this);
}

void LinkUnlink(TLink* link) {
    TLink* prev = link->prev;
    if (prev == link) return;
    // The offset of a link inside its element follows from the link alone.
    uintptr_t element = prev->next & ~kEnd;
    // prev->next names this element, so a link at 0x1010 in an element at 0x1000 gives offset
    // 0x10.
    intptr_t offset = intptr_t(reinterpret_cast<uintptr_t>(link) - element);
    TLink* next = LinkOfTagged(link->next, s32(offset));
    next->prev = prev;
    prev->next = link->next;
    ResetLink(link, element);
}

void ListInitOffset(TListRaw& list, s32 offset) {
    KV_ASSERT(ListIsEmpty(list));
    list.linkOffset = offset;
    // The head's tag depends on the offset, so it is rebuilt whenever the offset changes.
    ResetLink(&list.head, HeadTag(list, offset));
}

void ListInit(TListRaw& list) {
    KV_ASSERT(ListIsEmpty(list));
    list.linkOffset = LIST_OFFSET_UNSET;
    ResetLink(&list.head, HeadTag(list, list.linkOffset));
}

void ListUnlinkAll(TListRaw& list) {
    s32 offset = list.linkOffset;
    uintptr_t next = list.head.next;
    while (!(next & kEnd)) {
        TLink* link = LinkOf(reinterpret_cast<void*>(next), offset);
        // Read before the reset overwrites it. Neighbours need no patching, since the whole ring
        // is being reset.
        uintptr_t following = link->next;
        ResetLink(link, next);
        next = following;
    }
    ResetLink(&list.head, HeadTag(list, offset));
}

void ListDestroy(TListRaw& list) {
    ListUnlinkAll(list);
}

namespace IList {

void Insert(TListRaw& list, void* element, u32 mode, void* reference) {
    s32 offset = list.linkOffset;
    KV_ASSERT(offset != LIST_OFFSET_UNSET);
    KV_ASSERT(element != reference);
    TLink* link = LinkOf(element, offset);
    KV_ASSERT(reinterpret_cast<uintptr_t>(link) % alignof(TLink) == 0);
    // Unlinking comes before prev is read: the element may already stand next to the reference,
    // and prev would then be its own link.
    LinkUnlink(link);
    TLink* at = reference ? LinkOf(reference, offset) : &list.head;
    TLink* prev;
    if (mode == LIST_INSERT_AFTER)
        prev = at;
    else if (mode == LIST_INSERT_BEFORE)
        prev = at->prev;
    else
        KV_FATAL("");
    uintptr_t next = prev->next;
    link->prev = prev;
    link->next = next;
    LinkOfTagged(next, offset)->prev = link;
    prev->next = reinterpret_cast<uintptr_t>(element);
}

void* First(const TListRaw& list) {
    uintptr_t next = list.head.next;
    return (next & kEnd) ? nullptr : reinterpret_cast<void*>(next);
}

void* Last(const TListRaw& list) {
    const TLink* prev = list.head.prev;
    return prev == &list.head ? nullptr : Bytes(prev) - list.linkOffset;
}

void* Next(const TListRaw& list, const void* element) {
    uintptr_t next = LinkOf(element, list.linkOffset)->next;
    return (next & kEnd) ? nullptr : reinterpret_cast<void*>(next);
}

void* Prev(const TListRaw& list, const void* element) {
    const TLink* link = LinkOf(element, list.linkOffset);
    const TLink* prev = link->prev;
    // An unlinked element's link is its own prev, which also yields null.
    return (prev == &list.head || prev == link) ? nullptr : Bytes(prev) - list.linkOffset;
}

void MoveRange(TListRaw& dst, TListRaw& src, void* after, void* before, u32 mode,
               void* reference) {
    KV_ASSERT(dst.linkOffset != LIST_OFFSET_UNSET && dst.linkOffset == src.linkOffset);
    KV_ASSERT(&dst != &src);
    KV_ASSERT(mode == LIST_INSERT_AFTER || mode == LIST_INSERT_BEFORE);
    void* element = after ? Next(src, after) : First(src);
    void* place = reference;
    while (element && element != before) {
        // Insert rewrites the element's next, so its successor in src is taken first. With
        // LIST_INSERT_BEFORE the place stays fixed and order still holds: B, then C, before X
        // gives B, C, X.
        void* following = Next(src, element);
        Insert(dst, element, mode, place);
        // Keep the run's order: each following element goes after the one moved.
        if (mode == LIST_INSERT_AFTER) place = element;
        element = following;
    }
}

}  // namespace IList
