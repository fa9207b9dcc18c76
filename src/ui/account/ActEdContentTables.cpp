/*
 * Keeps the constant rows that decide what an account's content page can list, and the tests that
 * match a row to an account. A caller fetches one table with its row count, passes each row
 * through ActContentRowApplies, and then asks ActContentRowOwned which of the row's two texts to
 * show. The numbered content kinds are looked up separately, one at a time, and play no part in
 * the row tests. Nothing here changes at run time, so the calls share no state and the returned
 * pointers stay valid.
 */
#include "ui/account/ActEdContentTables.h"

namespace IActEdContentTables {

// Campaigns.
constexpr ActContentRow kKind1[] = {
    {0, 0, {0x1, 0}, {0, 0}, {0, 0}, 1, 91, 0, 0},
    {0, 0, {0x2, 0}, {0, 0}, {0, 0}, 2, 92, 0, 0},
    {0, 0, {0x4, 0}, {0, 0}, {0, 0}, 3, 51763, 0, 0},
    {0, 0, {0, 0}, {0x20000, 0}, {0, 0}, 4, 57877, 0, 0},
};

// Extra content.
constexpr ActContentRow kKind0[] = {
    {0, 0, {0, 0}, {0x40, 0}, {0, 0}, 0, 112, 0, 0},
    {0, 0, {0, 0}, {0x1, 0}, {0, 0}, 0, 119, 0, 0},
    {0, 0, {0, 0}, {0x2, 0}, {0, 0}, 0, 114, 0, 0},
    {0, 0, {0, 0}, {0x4, 0}, {0, 0}, 0, 96, 0, 0},
    {0, 0, {0, 0}, {0x8, 0}, {0, 0}, 0, 94, 0, 0},
    {0, 0, {0, 0}, {0x10, 0}, {0, 0}, 0, 97, 0, 0},
    {0, 0, {0, 0}, {0x20, 0}, {0, 0}, 0, 98, 0, 0},
    {2, 0, {0, 0}, {0x80, 0}, {0, 0}, 0, 118, 0, 0},
    {2, 0, {0, 0}, {0x100, 0}, {0, 0}, 0, 117, 0, 0},
    {2, 0, {0, 0}, {0x200, 0}, {0, 0}, 0, 93, 0, 0},
    {2, 0, {0, 0}, {0x400, 0}, {0, 0}, 0, 95, 0, 0},
    {2, 0, {0, 0}, {0x800, 0}, {0, 0}, 0, 113, 0, 0},
    {2, 0, {0, 0}, {0x1000, 0}, {0, 0}, 0, 116, 0, 0},
    {2, 0, {0, 0}, {0x2000, 0}, {0, 0}, 0, 99, 0, 0},
    {0x10, 0, {0, 0}, {0x80, 0}, {0, 0}, 0, 8812, 0, 0},
    {0x10, 0, {0, 0}, {0x100, 0}, {0, 0}, 0, 9607, 0, 0},
    {0x10, 0, {0, 0}, {0x200, 0}, {0, 0}, 0, 9526, 0, 0},
    {0x10, 0, {0, 0}, {0x400, 0}, {0, 0}, 0, 9014, 0, 0},
    {0x10, 0, {0, 0}, {0x800, 0}, {0, 0}, 0, 8445, 0, 0},
    {0x10, 0, {0, 0}, {0x1000, 0}, {0, 0}, 0, 8866, 0, 0},
    {0x10, 0, {0, 0}, {0x2000, 0}, {0, 0}, 0, 9371, 0, 0},
    {0x68, 0, {0, 0}, {0x80, 0}, {0, 0}, 0, 8813, 0, 0},
    {0x68, 0, {0, 0}, {0x100, 0}, {0, 0}, 0, 9608, 0, 0},
    {0x68, 0, {0, 0}, {0x200, 0}, {0, 0}, 0, 8446, 0, 0},
    {0x68, 0, {0, 0}, {0x400, 0}, {0, 0}, 0, 9015, 0, 0},
    {0x68, 0, {0, 0}, {0x800, 0}, {0, 0}, 0, 8867, 0, 0},
    {0x68, 0, {0, 0}, {0x1000, 0}, {0, 0}, 0, 9372, 0, 0},
    {0x68, 0, {0, 0}, {0x2000, 0}, {0, 0}, 0, 9527, 0, 0},
    {5, 0, {0, 0}, {0x80, 0}, {0, 0}, 0, 31829, 0, 0},
    {5, 0, {0, 0}, {0x100, 0}, {0, 0}, 0, 31830, 0, 0},
    {5, 0, {0, 0}, {0x200, 0}, {0, 0}, 0, 31831, 0, 0},
    {5, 0, {0, 0}, {0x400, 0}, {0, 0}, 0, 31832, 0, 0},
    {5, 0, {0, 0}, {0x800, 0}, {0, 0}, 0, 31833, 0, 0},
    {5, 0, {0, 0}, {0x1000, 0}, {0, 0}, 0, 31834, 0, 0},
    {5, 0, {0, 0}, {0x2000, 0}, {0, 0}, 0, 31835, 0, 0},
    {0, 0, {0, 0}, {0x200000, 0}, {0, 0}, 0, 21704, 0, 0},
    {0, 0, {0, 0}, {0x200000, 0}, {0, 0}, 0, 21802, 0, 0},
    {0, 0, {0, 0}, {0x4000000, 0}, {0, 0}, 0, 28151, 0, 0},
    {0, 0, {0, 0}, {0x2000000, 0}, {0, 0}, 0, 33272, 0, 0},
    {0, 0, {0, 0}, {0x4000, 0}, {0, 0}, 0, 51666, 0, 0},
    {0, 0, {0, 0}, {0x1000000, 0}, {0, 0}, 0, 54106, 0, 0},
    {0, 0, {0, 0}, {0x10000, 0}, {0, 0}, 0, 71965, 0, 0},
    {0, 0, {0, 0}, {0x10000, 0}, {0, 0}, 0, 71966, 0, 0},
    {0, 0, {0, 0}, {0x10000, 0}, {0, 0}, 0, 71967, 0, 0},
    {0, 0, {0, 0}, {0, 0x2}, {0, 0}, 0, 72576, 0, 0},
};

// Chapter items: the owned text when the owned bit is set.
constexpr ActContentRow kKind3[] = {
    {0, 0, {0, 0}, {0x10000000, 0}, {0, 0x10000000}, 1, 43667, 43668, 0},
    {0, 0, {0, 0}, {0x8000000, 0}, {0, 0x8000000}, 1, 110, 111, 0},
    {0, 0, {0, 0}, {0x80000000, 0}, {0, 0x80000000}, 1, 81097, 81098, 0},
    {0, 0, {0, 0}, {0x800000, 0}, {0, 0x4000000}, 2, 43667, 43668, 0},
    {0, 0, {0, 0}, {0x40000000, 0}, {0, 0x40000000}, 1, 81097, 81098, 0},
    {0, 0, {0, 0}, {0x400000, 0}, {0, 0x2000000}, 3, 43667, 43668, 0},
    {0, 0, {0, 0}, {0x20000000, 0}, {0, 0x20000000}, 1, 81097, 81098, 0},
    {0, 0, {0, 0}, {0, 0x4}, {0, 0x1000000}, 4, 79469, 79470, 0},
    {0, 0, {0, 0}, {0, 0x8}, {0, 0x10}, 0, 82400, 82401, 0},
    {0, 0, {0, 0}, {0, 0x20}, {0, 0x40}, 0, 82402, 82403, 0},
};

// Text and count flag by kind, from kind 1.
constexpr ActContentKind kKinds[kActContentKindCount] = {
    {121, true}, {122, true}, {40826, false}, {40827, false}, {40828, false}, {40830, false}, {40829, false},
    {40831, false}, {44147, false}, {44148, false}, {44149, false}, {44150, false}, {44151, false},
    {44152, false}, {44153, false}, {50974, false}, {54243, false}, {54244, false}, {57315, false},
    {59045, false}, {61656, false}, {61658, false}, {61657, false}, {70137, false}, {68154, false},
    {72193, false}, {78164, false}, {78154, false}, {78156, false}, {78158, false}, {78160, false},
    {78162, false}, {78166, false}, {78227, false}, {0, false}, {0, false}, {81923, false}, {81924, false},
    {81925, false}, {81926, false}, {81927, false}, {0, false}, {0, false}, {0, false}, {0, false},
    {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false},
    {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false},
    {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false},
    {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false},
    {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false},
    {0, false}, {83468, false}, {78164, false}, {87525, true}, {87526, true}, {87527, true}, {87528, true},
    {87529, false}, {87725, false}, {87958, false}, {0, false}, {0, false}, {89046, false}, {89047, false},
    {0, false}, {89048, false}, {90036, false}, {90037, false}, {90038, false}, {92306, false},
    {92307, false}, {92308, false}, {92309, false}, {92310, false}, {92311, false}, {93073, false},
    {93074, false}, {93075, false}, {93076, false}, {93077, false}, {93078, false}, {93079, false},
    {93712, true}, {94073, true}, {94074, false}, {96313, false}, {96314, false}, {96315, false},
    {97699, false}, {97700, false}, {97701, false}, {97764, false}, {97765, false}, {97853, false},
    {97854, false}, {97855, false}, {97856, false}, {0, false},
};

}  // namespace IActEdContentTables

using namespace IActEdContentTables;

// The count is written on each path, so a caller can loop up to it without testing the pointer
// first: kind 2, for example, gives a null table and a count of 0, and the loop body does not run.
// The pointer itself has to be non-null, as it is written through even for an unknown kind.
const ActContentRow* ActContentRows(u32 kind, u32* count) {
    switch (kind) {
        case 0: *count = sizeof kKind0 / sizeof kKind0[0]; return kKind0;
        case 1: *count = sizeof kKind1 / sizeof kKind1[0]; return kKind1;
        case 3: *count = sizeof kKind3 / sizeof kKind3[0]; return kKind3;
        default: *count = 0; return nullptr;
    }
}

bool ActContentKindGet(u32 kind, ActContentKind* out) {
    // Kinds start at 1 and the table at 0, so kind 1 reads entry 0 and kind 133 reads entry 132.
    // Kind 0 has to be refused here, since kind - 1 would wrap to a huge index. On false, out
    // keeps what it held.
    if (kind < 1 || kind > kActContentKindCount) return false;
    *out = kKinds[kind - 1];
    // True says just that the kind is in range. Its text may still be 0, so a caller that shows
    // lines has to test the text as well.
    return true;
}

namespace IActEdContentTables {
// One common bit is enough; the words are alternatives, not a list of bits that must be present
// together. The first word is compared with bits 0 to 31 of the set and the second with bits 32 to
// 63, so the words {0, 0x2} ask for bit 33. Two zero words share nothing and give false, which is
// why a caller that reads zero as "no condition" has to test for it first.
bool Shares(const u32 words[2], u64 set) {
    return (words[0] & u32(set)) || (words[1] & u32(set >> 32));
}
// A zero mask accepts any value, even a negative or large one. Otherwise the value is a bit
// number: mask 0x68 has bits 3, 5 and 6 set, so it takes the values 3, 5 and 6. The range test
// comes before the shift because shifting by a negative count or by 32 and more is undefined. The
// s64 parameter takes the signed region and the unsigned type alike, without turning a large type
// negative.
bool Bit(u32 mask, s64 value) {
    return mask == 0 || (value >= 0 && value < 32 && (mask & (1u << value)));
}
}  // namespace IActEdContentTables

// The four conditions are joined, so a row with several of them needs them together. The region
// masks let one feature bit stand for different texts: with bit 7 of the second set, region 1 gets
// text 118 (mask 2), region 4 gets 8812 (mask 0x10) and region 5 gets 8813 (mask 0x68), while
// region 7 matches none of these rows.
bool ActContentRowApplies(const ActContentRow& row, const ActAccount& a) {
    if (!Bit(row.regionMask, a.region) || !Bit(row.typeMask, a.type)) return false;
    // Zero words must be let through before Shares is asked, or a row without an access condition
    // would apply to nobody.
    if ((row.access[0] || row.access[1]) && !Shares(row.access, a.access1)) return false;
    if ((row.feature[0] || row.feature[1]) && !Shares(row.feature, a.access2)) return false;
    return true;
}

// This reads the same second access set as the feature words, but other bits of it. The chapter
// item with feature bit 23 has its owned bit in the high word, 0x4000000, which is bit 58 of the
// set: with bit 23 alone the text is 43667, with both bits it is 43668. Rows with zero owned words
// give false, so their ownedText of 0 is not picked. Whether the row applies is not checked here.
bool ActContentRowOwned(const ActContentRow& row, const ActAccount& a) {
    return Shares(row.owned, a.access2);
}
