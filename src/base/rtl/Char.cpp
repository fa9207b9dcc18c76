/*
 * Classifies UTF-16 units by constant range tables and by a table of ideograph classes installed
 * at run time. Letter tests and range lookups work at once, while class lookups give 0 until
 * CharLoadCjkClassTable has succeeded. The case helpers change ASCII letters and pass other
 * characters through.
 */
#include "base/rtl/Char.h"

#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"

#include <atomic>

namespace {

struct CharRange {
    char16_t first, last;
};

// Both ends are inclusive. Rows must stay ascending and disjoint, because CharGetRangeIndex
// searches them by halving.
constexpr CharRange kRanges[CHAR_RANGE_COUNT] = {
    {0x0000, 0x001F}, {0x0020, 0x007E}, {0x00A1, 0x017F}, {0x0391, 0x045F}, {0x2010, 0x20B5},
    {0x2100, 0x266A}, {0x3000, 0x301F}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x3105, 0x3129},
    {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xF900, 0xFA6A}, {0xFF01, 0xFF64},
    {0xFF65, 0xFF9F}, {0xFFE0, 0xFFE6},
};
static_assert(kRanges[CHAR_RANGE_IDEOGRAPHS].first == CHAR_CJK_FIRST &&
              kRanges[CHAR_RANGE_IDEOGRAPHS].last == CHAR_CJK_LAST);

constexpr CharRange kLetters[] = {
    {u'A', u'Z'},     {u'a', u'z'},     {0x00C0, 0x017F}, {0x0391, 0x045F}, {0x3041, 0x3094},
    {0x30A1, 0x30FE}, {0x3105, 0x3129}, {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
    {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
};

u8 g_cjkClass[CHAR_CJK_CLASS_TABLE_SIZE];
std::atomic<bool> g_cjkLoaded{false};
std::atomic<bool> g_cjkMissingLogged{false};

}  // namespace

bool CharIsLetter(char16_t ch) {
    for (const CharRange& r : kLetters)
        if (ch >= r.first && ch <= r.last) return true;
    return false;
}

s32 CharGetRangeIndex(char16_t ch) {
    u32 lo = 0, hi = CHAR_RANGE_COUNT;  // first row whose last character is >= ch
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (kRanges[mid].last < ch)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The row found may start above ch: 0x7F lands on row 2, which begins at 0xA1, so the result
    // is -1. Above 0xFFE6 lo is 17, and the bound check keeps the table from being read past its
    // end.
    return lo < CHAR_RANGE_COUNT && kRanges[lo].first <= ch ? s32(lo) : -1;
}

bool CharLoadCjkClassTable(const void* data, u32 size) {
    if (!data || size != CHAR_CJK_CLASS_TABLE_SIZE) {
        LogPrintA(2, "CharLoadCjkClassTable(): %u bytes is not an ideograph class table", size);
        return false;
    }
    MemCopy(g_cjkClass, data, size);
    // Stored after the copy with release order, which pairs with the acquire load: a thread that
    // sees true also sees the copied bytes.
    g_cjkLoaded.store(true, std::memory_order_release);
    return true;
}

bool CharIsCjkClassTableLoaded() {
    return g_cjkLoaded.load(std::memory_order_acquire);
}

u8 CharGetCjkClass(char16_t ch) {
    if (ch < CHAR_CJK_FIRST || ch > CHAR_CJK_LAST) return 0;
    if (!CharIsCjkClassTableLoaded()) {
        // The exchange returns false to one caller alone, so the message is logged once even when
        // threads race here.
        if (!g_cjkMissingLogged.exchange(true))
            LogPrintA(2, "CharGetCjkClass(): the ideograph class table is not available");
        return 0;
    }
    return g_cjkClass[ch - CHAR_CJK_FIRST];
}

char16_t CharToUpperAscii(char16_t ch) {
    return ch >= u'a' && ch <= u'z' ? char16_t(ch - 32) : ch;
}

char16_t CharToLowerAscii(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? char16_t(ch + 32) : ch;
}
