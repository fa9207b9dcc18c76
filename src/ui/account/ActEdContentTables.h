#pragma once
// The account content tables: which campaigns (kind 1), extra content
// (kind 0) and chapter items (kind 3) the account page lists, and the text of
// each account content kind.

#include "base/rtl/Types.h"

// A row of the content tables. It applies to an account when its region and
// type masks are 0 or hold the account's bit, when its access words are 0 or
// share a bit with the first access set, and when its feature words are 0 or
// share a bit with the second access set. Its owned words pick the owned text.
struct ActContentRow {
    u32 regionMask, typeMask;
    u32 access[2];   // low and high word of the first access set
    u32 feature[2];  // low and high word of the second access set
    u32 owned[2];    // low and high word of the second access set
    u32 chapter, text, ownedText, reserved;
};

const ActContentRow* ActContentRows(u32 kind, u32* count);  // kinds 0, 1 and 3

// Account content kinds 1 to 133: the text id (0: none) and whether the
// count is shown.
struct ActContentKind {
    u32 text;
    bool withCount;
};
// False outside 1 to 133.
bool ActContentKindGet(u32 kind, ActContentKind* out);
constexpr u32 kActContentKindCount = 133;

struct ActAccount {
    s32 region;
    u32 type;
    u64 access1, access2;
};
bool ActContentRowApplies(const ActContentRow& row, const ActAccount& account);
bool ActContentRowOwned(const ActContentRow& row, const ActAccount& account);
