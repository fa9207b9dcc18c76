/*
 * Answers lookups of character texts and converts appearance choices between a set with an index
 * and a single stored value. The texts come from constant tables read through At(), which asserts
 * the index. The appearance table is built on first use from generated counts and offsets; each
 * set of a field covers the stored values from its offset up to offset plus count.
 * ConstCharAppearanceToValue() adds the offset, ConstCharAppearanceSplit() searches the ranges for
 * the way back, and the count functions near the end report where the ranges stop.
 */
#include "const/ConstChar.h"

#include "base/rtl/EdAssert.h"

namespace {

constexpr u32 kProfessionName[11] = {2040, 2041, 2042, 2043, 2044, 2045, 2046, 2047, 2048, 31548, 31549};
constexpr u32 kProfessionText2[11] = {2049, 2050, 2051, 2052, 2053, 2054, 2055, 2056, 2057, 31553, 31554};
constexpr u32 kProfessionText3[11] = {2058, 2059, 2060, 2061, 2062, 2063, 2064, 2065, 2066, 31556, 34524};
constexpr u32 kProfessionChapter[11] = {0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3};
constexpr u32 kAllegiance[4] = {27709, 27710, 27711, 95122};
// The order is that of the index, not of the text ids. Entries 7 and 13 share a text here and in
// kTextB.
constexpr u32 kTextA[14] = {2001, 2002, 2003, 2004, 2006, 2007, 2008, 2009, 2010, 2012, 2013, 2005, 2011, 2009};
constexpr u32 kTextB[14] = {2014, 2015, 2016, 2017, 2019, 2020, 2021, 2022, 2023, 2025, 2026, 2018, 2024, 2022};
constexpr u32 kTextC[12] = {2039, 2028, 2038, 2035, 2036, 2033, 2031, 2037, 2029, 2030, 2032, 2034};
constexpr u32 kTextD[12] = {2408, 2397, 2407, 2404, 2405, 2402, 2400, 2406, 2398, 2399, 2401, 2403};
constexpr u32 kTextE[3] = {33633, 33635, 33634};
// Starts at profession 1, so the getter subtracts one before the lookup.
constexpr u32 kFaceLimit[10] = {24, 27, 24, 28, 30, 30, 7, 7, 16, 16};
// Where set 2 of field 1 begins for professions 1 to 6.
constexpr u32 kFaceSet2Offset[6] = {8, 11, 8, 12, 14, 14};

// The first character lands in the lowest byte: 'c', 'n', 'o', 'n' gives 0x6E6F6E63. The casts
// through u8 keep a negative char from spreading into the higher bytes.
constexpr u32 Code(char a, char b, char c, char d) {
    return u32(u8(a)) | u32(u8(b)) << 8 | u32(u8(c)) << 16 | u32(u8(d)) << 24;
}

constexpr u32 kFields = 8, kSets = 3, kForms = 2;
// Marks an offset that nobody has set; 0 cannot serve, since it is a real offset.
constexpr u32 kNoOffset = ~0u;

struct Appearance {
    // The profession is used as the index directly, so place 0 is never filled from the generated
    // data.
    u32 count[kFields][kSets][kConstProfessionCount][kForms] = {};
    u32 offset[kFields][kSets][kConstProfessionCount][kForms];

    Appearance() {
        for (auto& f : offset)
            for (auto& s : f)
                for (auto& p : s)
                    for (u32& o : p) o = kNoOffset;
        [[maybe_unused]] auto put = [](u32 (&t)[kFields][kSets][kConstProfessionCount][kForms], u32 field, u32 set,
                                       u32 profession, u32 form, u32 v) {
            KV_ASSERTM(field < kFields && set < kSets && profession >= 1 && profession <= 10 && form < kForms,
                       "ConstChar");
            t[field][set][profession][form] = v;
        };
#define KV_APPEARANCE_COUNT(field, set, profession, form, n) put(count, field, set, profession, form, n);
#define KV_APPEARANCE_OFFSET(field, set, profession, form, o) put(offset, field, set, profession, form, o);
#include "gen/const/Appearance.inc"
#undef KV_APPEARANCE_COUNT
#undef KV_APPEARANCE_OFFSET
        // Placed after the generated data to override it, and before the loop below, which would
        // otherwise compute these offsets from the counts.
        for (u32 p = 1; p <= 6; ++p)
            for (u32 form = 0; form < kForms; ++form) offset[1][2][p][form] = kFaceSet2Offset[p - 1];
        // A set without its own offset follows the sets before it.
        for (u32 f = 0; f < kFields; ++f)
            for (u32 p = 1; p < kConstProfessionCount; ++p)
                for (u32 form = 0; form < kForms; ++form) {
                    // Set 0 starts at 0 whatever the generated data gave; the split relies on this
                    // when it compares a value with the count alone.
                    offset[f][0][p][form] = 0;
                    // Goes upward because each set builds on the one before. With counts 8 and 3
                    // and no given offsets, set 1 starts at 8 and set 2 at 11.
                    for (u32 s = 1; s < kSets; ++s)
                        if (offset[f][s][p][form] == kNoOffset)
                            offset[f][s][p][form] = offset[f][s - 1][p][form] + count[f][s - 1][p][form];
                }
    }
};

const Appearance& TheAppearance() {
    static const Appearance a;
    return a;
}

u32 At(const u32* table, u32 size, u32 index) {
    KV_ASSERTM(index < size, "ConstChar");
    return table[index];
}

// Only fields 1, 2 and 7 can be converted to and from stored values.
void CheckMapped(u32 field, u32 profession) {
    KV_ASSERTM((field == 1 || field == 2 || field == 7) && profession >= 1 && profession <= 10, "ConstChar");
}

}  // namespace

u32 ConstCharGetProfessionName(u32 p) { return At(kProfessionName, 11, p); }
u32 ConstCharGetProfessionText2(u32 p) { return At(kProfessionText2, 11, p); }
u32 ConstCharGetProfessionText3(u32 p) { return At(kProfessionText3, 11, p); }
u32 ConstCharGetProfessionCaption(u32 p) { return ConstCharGetProfessionText3(p); }
u32 ConstCharGetProfessionChapter(u32 p) { return At(kProfessionChapter, 11, p); }
u32 ConstCharGetAllegianceName(u32 i) { return At(kAllegiance, 4, i); }
u32 ConstCharGetText9(u32 i) {
    KV_ASSERTM(i <= 8, "ConstChar");
    return 24968 + 2 * i;
}
u32 ConstCharGetTextA(u32 i) { return At(kTextA, 14, i); }
u32 ConstCharGetTextB(u32 i) { return At(kTextB, 14, i); }
u32 ConstCharGetTextC(u32 i) { return At(kTextC, 12, i); }
u32 ConstCharGetTextD(u32 i) { return At(kTextD, 12, i); }
u32 ConstCharGetTextE(u32 i) {
    KV_ASSERTM(i >= 1, "ConstChar");
    // The index counts from 1: 2 gives 33635.
    return At(kTextE, 3, i - 1);
}

u32 ConstCharIsNonCode(u32 code) {
    return code == Code('c', 'n', 'o', 'n') || code == Code('n', 'n', 'o', 'n');
}

u32 ConstCharGetSlotCode(u32 index) {
    KV_ASSERTM(index <= 7, "ConstChar");
    return 28 + index;
}

u32 ConstCharGetAppearanceCount(u32 field, u32 set, u32 profession, u32 form) {
    KV_ASSERTM(field < kFields && set < kSets && profession >= 1 && profession <= 10 && form < kForms, "ConstChar");
    return TheAppearance().count[field][set][profession][form];
}

u32 ConstCharGetFaceLimit(u32 profession) {
    KV_ASSERTM(profession >= 1, "ConstChar");
    return At(kFaceLimit, 10, profession - 1);
}

u32 ConstCharAppearanceToValue(u32 field, u32 index, u32 set, u32 profession, u32 form) {
    CheckMapped(field, profession);
    KV_ASSERTM(set < kSets && form < kForms, "ConstChar");
    // Only field 2 distinguishes forms. The split makes the same choice, so both directions use
    // the same ranges.
    if (field != 2) form = 0;
    // For field 1, set 2 and profession 1 the offset is 8, so index 3 becomes 11.
    return TheAppearance().offset[field][set][profession][form] + index;
}

void ConstCharAppearanceSplit(u32 field, u32 value, u32 profession, u32 form, u32* index, u32* set) {
    CheckMapped(field, profession);
    KV_ASSERTM(form < kForms && index && set, "ConstChar");
    if (field != 2) form = 0;
    const Appearance& a = TheAppearance();
    // Values from 32 up are treated as 0 before the search.
    if (value >= 32) value = 0;
    *index = value;
    *set = 0;
    // Set 0 is tested first and so wins where ranges overlap.
    if (value < a.count[field][0][profession][form]) return;
    // From the last set down, so set 2 wins over set 1 on an overlap. A value in a gap between
    // ranges leaves the loop unmatched and ends as index 0 of set 0.
    for (u32 s = kSets - 1; s >= 1; --s) {
        const u32 first = a.offset[field][s][profession][form];
        if (value >= first && value < first + a.count[field][s][profession][form]) {
            *index = value - first;
            *set = s;
            return;
        }
    }
    *index = 0;  // a value no set holds counts as the first choice
}

namespace {

// The end of the stored values of a field: past its last set's range.
u32 StoredEnd(u32 field, u32 profession, u32 form) {
    KV_ASSERTM(profession >= 1 && profession <= 10 && form < kForms, "ConstChar");
    const Appearance& a = TheAppearance();
    u32 end = 0;
    for (u32 s = 0; s < kSets; ++s) {
        const u32 n = a.count[field][s][profession][form];
        // Takes the furthest end, not the sum of the counts, because given offsets can leave gaps:
        // counts 8, 0 and 4 with set 2 at 11 end at 15. Empty sets are skipped, as their offset
        // covers no value.
        if (n && a.offset[field][s][profession][form] + n > end) end = a.offset[field][s][profession][form] + n;
    }
    return end;
}

}  // namespace

u32 ConstCharHairStyleCount(u32 profession, u32 form) { return StoredEnd(2, profession, form); }
// Uses the face limit table, so profession 1 gives 24 here as well.
u32 ConstCharHairColorCount(u32 profession) { return ConstCharGetFaceLimit(profession); }
// Form 0 is the one the conversions use for field 7.
u32 ConstCharField7Count(u32 profession) { return StoredEnd(7, profession, 0); }

u32 ConstCharMercenaryHero(u32 slot) {
    // Slots 0 to 7 give 28 to 35, the same numbers as ConstCharGetSlotCode().
    KV_ASSERTM(slot <= 7, "ConstChar: roster slot");
    return 28 + slot;
}
