#pragma once
// What a page number of the open book stands for: its entry of the book
// table, whether it is in the book, the carried item that is the page, and
// the four texts the server sent for it.

#include "base/rtl/Types.h"
#include "const/ConstItem.h"

// Entry flags.
enum : u32 {
    BK_ENTRY_UI_TEXTURE = 0x1,  // the picture id is an interface texture id
    BK_ENTRY_ICON = 0x2,        // shown as a 64 x 64 icon on a page face
    BK_ENTRY_REMOVABLE = 0x4,   // may be taken out, or dragged out of an album
};
// The key of an entry whose page has no item.
constexpr u32 kBkNoKey = 0xFFFFFFFFu;
constexpr u32 kBkContentsTitle = 71972;

// Null where the server sent nothing.
struct BkPageTexts {
    const char16_t* title;
    const char16_t* placeholder;  // the title while the page is missing
    const char16_t* body;         // markup
    const char16_t* cipher;       // the cipher book's contents line
};

struct BkPageInfo {
    u32 page;
    u32 item;  // the carried page item, 0 when none
    u32 present;
    BkPageTexts texts;
    const ConstItemBookEntry* entry;  // null for page 0
};

// A page's title: a text id (the contents) or the server's text (null when
// none).
struct BkTitle {
    u32 text;
    const char16_t* plain;
};

u32 BkUtilGetPageCount();
const ConstItemBookEntry* BkUtilGetPageEntry(u32 page);
u32 BkUtilIsPagePresent(u32 page);
BkPageTexts BkUtilGetPageTexts(u32 page);
BkPageInfo BkUtilGetPageInfo(u32 page);
u32 BkUtilFindPageItem(u32 page);
s32 BkUtilFindPageOfItem(u32 item);
// The open book's name, coded.
const u16* BkUtilGetBookName();
BkTitle BkPageInfoGetTitle(const BkPageInfo& info);

// The number of page entries of a book's row.
u32 BkUtilRowPageCount(const ConstItemBookRow& row);
