#pragma once
// The in-game store catalogue: 100 rows, grouped by their type byte. The rows
// are game content from the content tables; a row not authored there names
// nothing (type 0, count 1, no texts, no pictures).

#include "base/rtl/Types.h"

constexpr u32 kConstStoreCount = 100;

struct ConstStoreRow {
    u32 entry;  // equals the index
    u8 type;    // 0 or 1, the grouping key
    u8 count;   // 1, 8, 26 or 250
    u32 value;  // 0..6
    u32 name;
    u32 text2;
    u32 value2;  // 0..3
    u32 text3;
    u32 pictures[4];  // archive file ids, 0 none
};

struct ConstStoreGroup {
    const ConstStoreRow* const* first;
    u32 count;
};

const ConstStoreRow* ConstStoreGet(u32 entry);
u32 ConstStoreGetGroupCount();
ConstStoreGroup ConstStoreGetGroup(u32 group);
u32 ConstStoreGetCount(u32 kind, u32 type);

// The rows of one catalogue kind, first and last inclusive; both null when
// no row has that kind.
struct ConstStoreKindRange {
    const ConstStoreRow* const* first;
    const ConstStoreRow* const* last;
};
ConstStoreKindRange ConstStoreKindRows(u32 kind);
// The store language of a district language code and the text language:
// 1 unless the code is 2, then 3, 5, 4 or 6 for text languages 2 to 5, else 2.
u32 ConstStoreLanguageFor(u32 districtLanguage, u32 textLanguage);

// Tests: replaces a row's kind, maximum per account and language (the
// grouping follows); ConstStoreRestoreForTest puts the content rows back.
void ConstStoreSetRowForTest(u32 entry, u32 kind, u32 maximum, u32 language);
void ConstStoreRestoreForTest();
// Tests: replaces a row's display kind (0..3; 3 a skill pack).
void ConstStoreSetDisplayForTest(u32 entry, u32 display);
// Tests: replaces a row's first picture file.
void ConstStoreSetPictureForTest(u32 entry, u32 fileId);
