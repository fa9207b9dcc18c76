/*
 * Translates account kinds, territory codes and row numbers into fixed text ids and numbers, using
 * switches and one constant table. Nothing is stored between calls. Kinds and rows are asserted to
 * be in range, while a territory code may be any number and falls back to a default.
 */
#include "const/ConstAccount.h"

#include "base/rtl/EdAssert.h"
#include "text/TextEncode.h"

namespace {

struct Row {
    u32 text, number, text2;
};
constexpr Row kRows[kConstAccountRowCount] = {
    {91, 164429, 73491},    {92, 164431, 73491},    {51763, 205456, 73491}, {91, 164429, 73491},
    {91, 164429, 73491},    {92, 164431, 73491},    {51763, 205456, 73491}, {57877, 326477, 73491},
    {82798, 257830, 73491}, {82798, 257830, 73491},
};

}  // namespace

u32 ConstAccountGetKindText(u32 kind) {
    KV_ASSERTM(kind < kConstAccountKindCount, "ConstAccount");
    // Kinds 2 and 44 share a text, as do 3 and 45. A kind in range but without a case gives
    // kTextNone.
    switch (kind) {
        case 1: return 2073;
        case 2:
        case 44: return 2074;
        case 3:
        case 45: return 2075;
        case 4: return 2077;
        case 5: return 2076;
        case 36: return 78987;
        default: return kTextNone;
    }
}

u32 ConstAccountGetTerritoryText(u32 code) {
    // Code 78 stands alone, 79 to 97 share one text, and the rest, such as 0 or 98, get 81955.
    return code == 78 ? 82404 : (code >= 79 && code <= 97) ? 82405 : 81955;
}

u32 ConstAccountGetTerritoryText2(u32 code) {
    return code == 78 ? 82799 : 81953;
}

u32 ConstAccountGetTerritoryText3(u32 code) {
    return code == 78 ? 82800 : 81954;
}

u32 ConstAccountGetTerritoryValue(u32 code) {
    switch (code) {
        case 79: return 345011;
        case 80: return 344388;
        case 81: return 359267;
        case 82: return 359265;
        default: return 0;
    }
}

u32 ConstAccountGetRowText(u32 row, u32 code) {
    // The row must be valid even for code 79, whose text does not come from the table.
    KV_ASSERTM(row < kConstAccountRowCount, "ConstAccount");
    return code == 79 ? 82764 : kRows[row].text;
}

u32 ConstAccountGetRowNumber(u32 row) {
    KV_ASSERTM(row < kConstAccountRowCount, "ConstAccount");
    return kRows[row].number;
}

u32 ConstAccountGetRowText2(u32 row, u32 code) {
    KV_ASSERTM(row < kConstAccountRowCount, "ConstAccount");
    switch (code) {
        case 79: return 82766;
        case 81: return 88083;
        case 82: return 88082;
        // For row 0, code 81 gives 88083 while code 80 falls through to the row's own 73491.
        default: return kRows[row].text2;
    }
}
