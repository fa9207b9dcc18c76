/*
 * Keeps the catalogue rows in entry order, with a second array of row pointers sorted by type and
 * cut into groups. Load resets the rows, applies the content and calls Group. The groups point
 * into the sorted array and that into the rows, so an edited row shows through its group at once,
 * but a changed type needs Group again.
 */
#include "const/ConstStore.h"

#include "base/rtl/EdAssert.h"
#include "text/TextEncode.h"

#include <algorithm>

namespace {

struct Store {
    ConstStoreRow rows[kConstStoreCount];
    const ConstStoreRow* sorted[kConstStoreCount];
    ConstStoreGroup groups[kConstStoreCount];
    u32 groupCount = 0;
    Store() { Load(); }
    void Load() {
        groupCount = 0;
        // Resets the rows first, so that a reload also wipes test edits from entries the content
        // doesn't name.
        for (u32 i = 0; i < kConstStoreCount; ++i)
            rows[i] = {i, 0, 1, 0, kTextNone, kTextNone, 0, kTextNone, {0, 0, 0, 0}};
#define KV_STORE(entry, type, count, value, name, text2, value2, text3, p0, p1, p2, p3) \
    rows[entry] = {entry, u8(type), u8(count), value, name, text2, value2, text3, {p0, p1, p2, p3}};
#include "gen/const/Store.inc"
#undef KV_STORE
        Group();
    }
    void Group() {
        groupCount = 0;
        for (u32 i = 0; i < kConstStoreCount; ++i) sorted[i] = &rows[i];
        // A stable sort keeps rows of equal type in entry order.
        std::stable_sort(sorted, sorted + kConstStoreCount,
                         [](const ConstStoreRow* a, const ConstStoreRow* b) { return a->type < b->type; });
        for (u32 i = 0; i < kConstStoreCount;) {
            u32 j = i;
            while (j < kConstStoreCount && sorted[j]->type == sorted[i]->type) ++j;
            // With 60 rows of type 0 and 40 of type 1, this gives {sorted, 60} and {sorted + 60,
            // 40}.
            groups[groupCount++] = {sorted + i, j - i};
            i = j;
        }
    }
};

Store& S() {
    static Store s;
    return s;
}

}  // namespace

const ConstStoreRow* ConstStoreGet(u32 entry) {
    KV_ASSERTM(entry < kConstStoreCount, "ConstStore");
    return &S().rows[entry];
}

u32 ConstStoreGetGroupCount() {
    return S().groupCount;
}

ConstStoreGroup ConstStoreGetGroup(u32 group) {
    KV_ASSERTM(group < S().groupCount, "ConstStore");
    return S().groups[group];
}

u32 ConstStoreGetCount(u32 kind, u32 type) {
    return ConstStoreLanguageFor(kind, type);
}

u32 ConstStoreLanguageFor(u32 districtLanguage, u32 textLanguage) {
    if (districtLanguage != 2) return 1;
    switch (textLanguage) {
        case 2: return 3;
        case 3: return 5;
        case 4: return 4;
        case 5: return 6;
        default: return 2;
    }
}

ConstStoreKindRange ConstStoreKindRows(u32 kind) {
    const Store& s = S();
    // A group has at least one row, so first[0] exists and the inclusive last can't fall before
    // first.
    for (u32 g = 0; g < s.groupCount; ++g)
        if (s.groups[g].first[0]->type == kind)
            return {s.groups[g].first, s.groups[g].first + s.groups[g].count - 1};
    return {nullptr, nullptr};
}

void ConstStoreSetRowForTest(u32 entry, u32 kind, u32 maximum, u32 language) {
    KV_ASSERTM(entry < kConstStoreCount, "ConstStore");
    Store& s = S();
    s.rows[entry].type = u8(kind);
    s.rows[entry].count = u8(maximum);
    s.rows[entry].value = language;
    // The type is the sort key, so the groups have to be rebuilt; group pointers taken earlier may
    // then show other rows.
    s.Group();
}

void ConstStoreSetDisplayForTest(u32 entry, u32 display) {
    KV_ASSERTM(entry < kConstStoreCount, "ConstStore");
    S().rows[entry].value2 = display;
}

void ConstStoreSetPictureForTest(u32 entry, u32 fileId) {
    KV_ASSERTM(entry < kConstStoreCount, "ConstStore");
    S().rows[entry].pictures[0] = fileId;
}

void ConstStoreRestoreForTest() {
    S().Load();
}
