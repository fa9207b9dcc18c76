/*
 * Exercises an intrusive doubly linked list both through its calls and through the raw words
 * stored in its links. Elements carry their own link, which a list finds by the byte offset it was
 * given, so the lists here are built with kOffset except for one left without it to provoke a
 * fatal check. The helpers walk a list from either end, which lets a test prove that the next and
 * prev chains agree. The last test pins preconditions whose breach ends the process with a message
 * naming List.cpp.
 */
#include "base/rtl/List.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Item {
    int value = 0;
    u64 pad = 0;  // the link sits at a non-zero offset
    TLink link;
};

// Derived from the member pointer, so it follows Item when fields change. With a 4-byte int, 4
// bytes of padding and the 8-byte pad it comes to 16.
const s32 kOffset = ListLinkOffset(&Item::link);

std::vector<int> Values(const TList<Item>& list) {
    std::vector<int> v;
    for (Item* i = ListFirst(list); i; i = ListNext(list, i)) v.push_back(i->value);
    return v;
}

// Walks by prev but puts each value at the front, so the result is in forward order and compares
// directly with Values. The list 2, 3, 4, 1 is visited as 1, 4, 3, 2 and still yields {2, 3, 4,
// 1}.
std::vector<int> ValuesBackwards(const TList<Item>& list) {
    std::vector<int> v;
    for (Item* i = ListLast(list); i; i = ListPrev(list, i)) v.insert(v.begin(), i->value);
    return v;
}

// An unlinked link refers to itself: prev is its own address, and next is its own element with bit
// 0 set. Alignment keeps bit 0 of an element address clear, so it is free to serve as the tag.
bool IsUnlinked(Item& item) {
    return item.link.prev == &item.link &&
           item.link.next == (reinterpret_cast<uintptr_t>(&item) | 1);
}

}  // namespace

TEST(List, InsertModesAndReferences) {
    TList<Item> list(kOffset);
    Item a, b, c, d;
    a.value = 1, b.value = 2, c.value = 3, d.value = 4;
    // The four inserts build {1}, {2, 1}, {2, 3, 1} and {2, 3, 4, 1}.
    ListInsert(list, &a, LIST_INSERT_BEFORE, nullptr);  // at the back
    ListInsert(list, &b, LIST_INSERT_AFTER, nullptr);   // at the front
    ListInsert(list, &c, LIST_INSERT_AFTER, &b);
    ListInsert(list, &d, LIST_INSERT_BEFORE, &a);
    EXPECT_EQ(Values(list), (std::vector<int>{2, 3, 4, 1}));
    EXPECT_EQ(ValuesBackwards(list), Values(list));
    // A step past either end gives null, not the tagged head.
    EXPECT_EQ(ListNext(list, &a), nullptr);
    EXPECT_EQ(ListPrev(list, &b), nullptr);

    // Inserting a linked element moves it.
    ListInsert(list, &a, LIST_INSERT_AFTER, nullptr);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 4}));
    // The move also works across lists: c leaves the first list although only the second is named
    // in the call.
    TList<Item> other(kOffset);
    ListInsert(other, &c, LIST_INSERT_BEFORE, nullptr);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(Values(other), (std::vector<int>{3}));

    ListUnlink(list, &b);
    EXPECT_TRUE(IsUnlinked(b));
    LinkUnlink(&b.link);  // harmless on an unlinked link
    EXPECT_EQ(Values(list), (std::vector<int>{1, 4}));
}

TEST(List, EndMarkerAndOffsetFromTheLinkAlone) {
    TList<Item> list(kOffset);
    EXPECT_TRUE(ListIsEmpty(list));
    // An empty head designates itself as a pseudo element, tagged.
    uintptr_t pseudo = reinterpret_cast<uintptr_t>(&list.head) - uintptr_t(kOffset);
    // Subtracting the offset makes the head look like an element whose link is the head itself, so
    // adding kOffset leads back to it as for a real element. Bit 0 tells a walk to stop there.
    EXPECT_EQ(list.head.next, pseudo | 1);
    EXPECT_EQ(list.head.prev, &list.head);

    Item a, b;
    ListInsert(list, &a, LIST_INSERT_BEFORE, nullptr);
    ListInsert(list, &b, LIST_INSERT_BEFORE, nullptr);
    // next points at the element, not its link; the last one ends in the tagged head.
    EXPECT_EQ(list.head.next, reinterpret_cast<uintptr_t>(&a));
    EXPECT_EQ(a.link.next, reinterpret_cast<uintptr_t>(&b));
    EXPECT_EQ(b.link.next, pseudo | 1);
    // Unlike next, prev holds link addresses. The mix lets a link recover its offset: b.link.prev
    // is &a.link, whose next is &b, and &b.link minus &b is kOffset.
    EXPECT_EQ(b.link.prev, &a.link);
    EXPECT_EQ(a.link.prev, &list.head);
    EXPECT_EQ(list.head.prev, &b.link);
    // Offset = link address - untagged next of its prev link.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&b.link) - (b.link.prev->next & ~uintptr_t(1)),
              uintptr_t(kOffset));
}

TEST(List, UnlinkAllAndElementDestruction) {
    TList<Item> list(kOffset);
    Item a, b;
    ListInsert(list, &a, LIST_INSERT_BEFORE, nullptr);
    ListInsert(list, &b, LIST_INSERT_BEFORE, nullptr);
    {
        // It sits between a and b when its scope ends, so its destruction has to join the two
        // again. Otherwise the next walk would run through a dead stack object.
        Item temporary;
        ListInsert(list, &temporary, LIST_INSERT_AFTER, &a);
        EXPECT_EQ(Values(list).size(), 3u);
    }  // a destroyed element leaves its list
    EXPECT_EQ(Values(list).size(), 2u);
    // Besides emptying the head, this resets the link of each element, as the IsUnlinked checks
    // below show.
    ListUnlinkAll(list);
    EXPECT_TRUE(ListIsEmpty(list));
    EXPECT_TRUE(IsUnlinked(a));
    EXPECT_TRUE(IsUnlinked(b));
    // The list is usable again.
    ListInsert(list, &b, LIST_INSERT_BEFORE, nullptr);
    EXPECT_EQ(ListFirst(list), &b);
}

TEST(List, MoveRangeBetweenBounds) {
    // Both bounds stay behind. With after 1 and before 5 the run is 2, 3, 4; placed at the back of
    // a dst holding 10 it gives 10, 2, 3, 4, and src keeps 1, 5. The moved run keeps its order in
    // either mode.
    struct Case {
        int after, before;  // values of the bounds, 0 for the head
        u32 mode;
        int reference;
        std::vector<int> src, dst;
    } cases[] = {
        {0, 0, LIST_INSERT_BEFORE, 0, {}, {10, 1, 2, 3, 4, 5}},
        {1, 5, LIST_INSERT_BEFORE, 0, {1, 5}, {10, 2, 3, 4}},
        {1, 5, LIST_INSERT_AFTER, 0, {1, 5}, {2, 3, 4, 10}},
        {0, 3, LIST_INSERT_AFTER, 10, {3, 4, 5}, {10, 1, 2}},
        {2, 0, LIST_INSERT_BEFORE, 10, {1, 2}, {3, 4, 5, 10}},
        {2, 3, LIST_INSERT_BEFORE, 0, {1, 2, 3, 4, 5}, {10}},  // empty run
    };
    for (const Case& c : cases) {
        TList<Item> src(kOffset), dst(kOffset);
        Item items[6];
        for (int i = 0; i < 5; ++i) {
            items[i].value = i + 1;
            ListInsert(src, &items[i], LIST_INSERT_BEFORE, nullptr);
        }
        items[5].value = 10;
        ListInsert(dst, &items[5], LIST_INSERT_BEFORE, nullptr);
        // Turns a value of the table into its element: 10 is the one element of dst, 0 becomes
        // null, and 1 to 5 sit at index v - 1.
        auto find = [&](int v) -> Item* { return v == 10 ? &items[5] : v ? &items[v - 1] : nullptr; };
        ListMoveRange(dst, src, find(c.after), find(c.before), c.mode, find(c.reference));
        EXPECT_EQ(Values(src), c.src) << c.after << "," << c.before;
        EXPECT_EQ(Values(dst), c.dst) << c.after << "," << c.before;
        EXPECT_EQ(ValuesBackwards(dst), c.dst);
    }
}

// Each statement runs in a child process, so a and b stay unlinked in the parent and can be
// reused. Fatal here are a list without an offset, an element used as its own reference, mode 3, a
// new offset for a list that holds an element, and a move from a list to itself.
TEST(ListDeathTest, PreconditionsAreFatal) {
    Item a, b;
    EXPECT_DEATH(
        {
            TList<Item> unset;
            ListInsert(unset, &a, LIST_INSERT_BEFORE, nullptr);
        },
        "List.cpp");
    EXPECT_DEATH(
        {
            TList<Item> list(kOffset);
            ListInsert(list, &a, LIST_INSERT_BEFORE, &a);
        },
        "List.cpp");
    EXPECT_DEATH(
        {
            TList<Item> list(kOffset);
            ListInsert(list, &a, 3, nullptr);
        },
        "List.cpp");
    EXPECT_DEATH(
        {
            TList<Item> list(kOffset);
            ListInsert(list, &b, LIST_INSERT_BEFORE, nullptr);
            ListInitOffset(list, 0);
        },
        "List.cpp");
    EXPECT_DEATH(
        {
            TList<Item> one(kOffset);
            ListMoveRange(one, one, nullptr, nullptr, LIST_INSERT_BEFORE, nullptr);
        },
        "List.cpp");
}
