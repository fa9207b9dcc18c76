/*
 * Answers questions about the open book's pages by joining the constant book row, the page mask
 * and the server's texts, which are found through BkContextGet. Page 0 is the contents and has no
 * entry; real pages count from 1, while table entries and text cells count from 0. Nothing is
 * cached, so each call reads the current book.
 */
#include "ui/game/book/BkUtil.h"

#include "base/rtl/EdAssert.h"
#include "client/ItCliApi.h"
#include "ui/game/book/BkContext.h"

namespace {

const ConstItemBookRow* Row() { return ConstItemGetBookRow(BkContextGet()->book); }

// The first carried item with a page key; a page without an item has none.
u32 FindByKey(u32 key) {
    if (key == kBkNoKey || !ItCliHasOwnInventory()) return 0;
    return ItCliFindItemByValue(key, 0);
}

}  // namespace

u32 BkUtilRowPageCount(const ConstItemBookRow& row) {
    // end is one past the last entry; a row without entries counts 0 pages.
    return row.first && row.end > row.first ? u32(row.end - row.first) : 0;
}

u32 BkUtilGetPageCount() { return BkUtilRowPageCount(*Row()); }

const ConstItemBookEntry* BkUtilGetPageEntry(u32 page) {
    if (page == 0) return nullptr;
    KV_ASSERTM(page <= BkUtilGetPageCount(), "BkUtil: a page past the book");
    return Row()->first + (page - 1);
}

u32 BkUtilIsPagePresent(u32 page) {
    const BkContext* c = BkContextGet();
    if (page == 0) return c->slotCount ? 1 : 0;
    // Page 5 is bit 4. The test for 32 comes first because a shift by 32 or more is undefined.
    return page <= 32 && ((c->pageMask >> (page - 1)) & 1) ? 1 : 0;
}

BkPageTexts BkUtilGetPageTexts(u32 page) {
    BkPageTexts t{};
    if (page == 0) return t;
    const char16_t* cell[4] = {};
    ItCliGetBookCell(BkContextGet()->bookItem, page - 1, cell);
    return {cell[0], cell[1], cell[2], cell[3]};
}

BkPageInfo BkUtilGetPageInfo(u32 page) {
    BkPageInfo info{};
    info.page = page;
    info.present = BkUtilIsPagePresent(page);
    info.entry = BkUtilGetPageEntry(page);
    info.item = info.entry ? FindByKey(info.entry->number) : 0;
    info.texts = BkUtilGetPageTexts(page);
    return info;
}

u32 BkUtilFindPageItem(u32 page) {
    const ConstItemBookEntry* e = BkUtilGetPageEntry(page);
    return e ? FindByKey(e->number) : 0;
}

s32 BkUtilFindPageOfItem(u32 item) {
    u32 key = 0;
    if (!ItCliItemExists(item) || !ItCliGetItemValue(item, &key) || key == kBkNoKey) return -1;
    // The first entry with the key wins; its zero-based page gives the number counted from 1.
    const ConstItemBookRow* r = Row();
    for (const ConstItemBookEntry* e = r->first; e && e < r->end; ++e)
        if (e->number == key) return s32(e->page + 1);
    return -1;
}

const u16* BkUtilGetBookName() {
    const u16* name = nullptr;
    const u16* text = nullptr;
    const u32 item = BkContextGet()->bookItem;
    if (!item || !ItCliItemExists(item)) return nullptr;
    ItCliDescribeItem(item, 0, 0, 0, &name, &text);
    return name;
}

BkTitle BkPageInfoGetTitle(const BkPageInfo& info) {
    if (info.page == 0) return {kBkContentsTitle, nullptr};
    // A missing page without a placeholder falls back to its real title.
    if (!info.present && info.texts.placeholder) return {0, info.texts.placeholder};
    return {0, info.texts.title};
}
