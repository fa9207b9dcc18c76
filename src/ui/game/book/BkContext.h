#pragma once
// The one record of the open book, which every part of the viewer reads.

#include "base/rtl/Types.h"

constexpr u32 kBkNoBook = 33;
constexpr u32 kBkNoKind = 4;
constexpr u32 kBkNoTitle = 100267;

struct BkContext {
    u32 bookItem;
    u32 book;
    u32 flags;
    u32 picture;
    u32 title;
    u32 kind;
    u32 slotCount;  // pages 0 .. slotCount - 1; page 0 is the contents
    u32 pageMask;   // bit n - 1: page n is in the book
};

// Book flag: the page face shows the book action button.
constexpr u32 BK_BOOK_ACTION = 0x2;

// A second context is a fault, as is reading one that does not exist.
BkContext* BkContextCreate();
BkContext* BkContextGet();
u32 BkContextExists();
void BkContextFree();
