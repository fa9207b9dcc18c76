#pragma once
// Intrusive doubly linked list. Each element embeds a TLink at the list's link
// offset; the list owns nothing.
//
// A link's next points at the next ELEMENT, not at its link. Bit 0 set marks the
// end: the pointer then designates the list head as a pseudo element (head link
// address minus the offset), so an element needs no pointer to its list. An
// unlinked link points to itself.

#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Types.h"

#include <type_traits>

struct TLink {
    TLink* prev;
    uintptr_t next;

    TLink() : prev(this), next(reinterpret_cast<uintptr_t>(this) | 1) {}
    // A copy starts unlinked; assignment keeps the target's own place.
    TLink(const TLink&) : TLink() {}
    TLink& operator=(const TLink&) { return *this; }
    ~TLink();

    bool IsLinked() const { return prev != this; }
};

// Leaves the link unlinked; harmless on an unlinked link.
void LinkUnlink(TLink* link);

constexpr s32 LIST_OFFSET_UNSET = s32(0xDDDDDDDDu);
constexpr u32 LIST_INSERT_AFTER = 1;   // after the reference (null: at the front)
constexpr u32 LIST_INSERT_BEFORE = 2;  // before the reference (null: at the back)

struct TListRaw {
    s32 linkOffset = LIST_OFFSET_UNSET;
    TLink head;

    TListRaw() = default;
    TListRaw(const TListRaw&) = delete;
    TListRaw& operator=(const TListRaw&) = delete;
};

namespace IList {
void Insert(TListRaw& list, void* element, u32 mode, void* reference);
void* First(const TListRaw& list);
void* Last(const TListRaw& list);
void* Next(const TListRaw& list, const void* element);
void* Prev(const TListRaw& list, const void* element);
void MoveRange(TListRaw& dst, TListRaw& src, void* after, void* before, u32 mode,
               void* reference);
}  // namespace IList

// The offset may be set only while the list is empty.
void ListInitOffset(TListRaw& list, s32 offset);
// Back to the unset offset (the list must be empty).
void ListInit(TListRaw& list);
// Resets every element's link to the unlinked state, then the head.
void ListUnlinkAll(TListRaw& list);
// Unlinks every element, then the head.
void ListDestroy(TListRaw& list);
inline bool ListIsEmpty(const TListRaw& list) { return !list.head.IsLinked(); }

template <class T>
struct TList : TListRaw {
    TList() = default;
    explicit TList(s32 offset) { ListInitOffset(*this, offset); }
    ~TList() { ListDestroy(*this); }
};

// Offset of a link member, e.g. ListLinkOffset(&Node::link).
template <class T>
inline s32 ListLinkOffset(TLink T::*member) {
    return MemOffsetOf(member);
}

// mode LIST_INSERT_AFTER or LIST_INSERT_BEFORE; the element is unlinked first.
template <class T>
inline void ListInsert(TList<T>& list, T* element, u32 mode,
                       std::type_identity_t<T>* reference) {
    IList::Insert(list, element, mode, reference);
}
template <class T>
inline T* ListFirst(const TList<T>& list) {
    return static_cast<T*>(IList::First(list));
}
template <class T>
inline T* ListLast(const TList<T>& list) {
    return static_cast<T*>(IList::Last(list));
}
// Null at the end.
template <class T>
inline T* ListNext(const TList<T>& list, const T* element) {
    return static_cast<T*>(IList::Next(list, element));
}
template <class T>
inline T* ListPrev(const TList<T>& list, const T* element) {
    return static_cast<T*>(IList::Prev(list, element));
}
// Link of an element of this list.
template <class T>
inline TLink* ListLink(const TList<T>& list, T* element) {
    return reinterpret_cast<TLink*>(reinterpret_cast<u8*>(element) + list.linkOffset);
}
template <class T>
inline void ListUnlink(const TList<T>& list, T* element) {
    LinkUnlink(ListLink(list, element));
}
// Moves the source's elements strictly between after and before (null bounds are
// the source's head) into dst, in order, placed as ListInsert places one element.
template <class T>
inline void ListMoveRange(TList<T>& dst, TList<T>& src, std::type_identity_t<T>* after,
                          std::type_identity_t<T>* before, u32 mode,
                          std::type_identity_t<T>* reference) {
    IList::MoveRange(dst, src, after, before, mode, reference);
}
