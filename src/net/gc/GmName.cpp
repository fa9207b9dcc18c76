/*
 * Three independent checks share this code: names, e-mail addresses and chat lines. For names,
 * Check sorts each character into a class, asks MayFollow whether that class may stand after the
 * one before, and turns what it saw into flags; the three public name checks only choose its
 * rules, limits and caller flags. The address check follows a short pattern of literals, and the
 * chat check tests each character against a region's masks. The region functions supply the script
 * types that index the name tables. Everything works on the arguments and constant tables, so no
 * state survives a call.
 */
#include "net/gc/GmName.h"

#include "base/rtl/Char.h"
#include "base/rtl/EdAssert.h"

namespace {

constexpr char16_t kRefused = u'#';

// Classes.
constexpr u32 kOther = 1;
// Each class is a single bit, so several can be tested with one mask. The rule words use some of
// the same numbers with other meanings: 0x20 is kHangul as a class but "no digits" as a rule.
constexpr u32 kSpace = 2;
constexpr u32 kLower = 4;
constexpr u32 kUpper = 8;
constexpr u32 kDigit = 16;
constexpr u32 kHangul = 32;
constexpr u32 kIdeograph = 64;
constexpr u32 kKana = 128;
constexpr u32 kMiddleDot = 256;
constexpr u32 kLongMark = 512;
// Added to a class in the seen set when the character itself is allowed but stands in the wrong
// place.
constexpr u32 kMisplaced = 0x400;

// Indexed by script type. Check reads three bits: 4 demands a letter of the script, 0x20 refuses
// digits, 0x40 refuses spaces. So 0x77 sets all three, 0x3B refuses digits but lets spaces
// through, and 0x17 only demands the script letter.
constexpr u32 kRules[5] = {0x77, 0x77, 0x3B, 0x77, 0x17};
constexpr u32 kShortRules = 0x73;
// Minimum and maximum in counted length, not characters. Where ideographs count twice, {4, 16}
// means two to eight of them.
constexpr u32 kLimitsA[5][2] = {{4, 16}, {3, 16}, {3, 19}, {4, 16}, {3, 19}};
constexpr u32 kLimitsB[5][2] = {{4, 16}, {3, 16}, {3, 31}, {4, 16}, {3, 31}};
constexpr u32 kLimitsC[2] = {2, 4};
// The bit of CharGetCjkClass an ideograph must have for each type; 0 means the type accepts no
// ideographs.
constexpr u8 kIdeographBit[5] = {0x40, 0x10, 0, 4, 0};

// Wider than the space class of the name checks: tabs and line breaks separate words here, whereas
// ClassOf puts them in kOther.
bool IsSpace(char16_t c) {
    return c == u' ' || (c >= 0x09 && c <= 0x0D);
}

// The class of c for a script type, before the placement rule.
u32 ClassOf(char16_t c, u32 type) {
    if (c == u' ') return kSpace;
    if (c >= u'a' && c <= u'z') return kLower;
    if (c >= u'A' && c <= u'Z') return kUpper;
    if (c >= u'0' && c <= u'9') return kDigit;
    if (c >= 0xAC00 && c <= 0xD7A3) return type == 4 ? kHangul : kOther;
    if (c >= CHAR_CJK_FIRST && c <= CHAR_CJK_LAST)
        return kIdeographBit[type] && (CharGetCjkClass(c) & kIdeographBit[type]) ? kIdeograph : kOther;
    if (type == 3) {
        // The middle dot and the long mark lie inside the kana range tested below, so they must be
        // picked out first.
        if (c == 0x30FB) return kMiddleDot;
        if (c == 0x30FC) return kLongMark;
        if ((c >= 0x3041 && c <= 0x3094) || (c >= 0x30A1 && c <= 0x30FC)) return kKana;
    }
    return kOther;
}

// May class cls follow prev (start: the first character)?
bool MayFollow(u32 cls, u32 prev, bool start, u32 type, u32 caller) {
    const bool free = caller & kGmNameFreeCase;
    const bool wordStart = start ? free : false;       // "start" of the tables
    if (start && !free) prev = kSpace;                  // as if after a space
    u32 scriptSet = 0;                                  // script letters an A-Z/a-z may follow
    if (type == 0 || type == 1) scriptSet = kIdeograph;
    if (type == 3) scriptSet = kIdeograph | kKana;
    if (type == 4) scriptSet = kHangul;
    switch (cls) {
        case kUpper:
            return wordStart || prev == kSpace || (free && (prev & (kLower | kUpper | scriptSet)));
        case kLower:
            return wordStart || (prev & (kLower | kUpper | scriptSet | (type == 4 ? kDigit : 0)));
        case kSpace: return !start ? prev != kSpace : free;
        // Placement never refuses a digit; rule 0x20 has already done so in Check where it
        // applies.
        case kDigit: return true;
        case kMiddleDot: return !start && (prev & (kLower | kUpper | kDigit | kHangul | kIdeograph | kKana));
        case kLongMark: return !start && (prev & (kIdeograph | kKana));
        default: return true;  // script letters follow anything
    }
}

// caller is passed by value because the public checks keep it in the same variable that flags
// overwrites. remaining uses the counted length and stops at 0, as the unsigned subtraction would
// otherwise wrap.
u32 Check(char16_t* out, const char16_t* input, u32 size, u32 type, u32 rules, u32 minimum, u32 maximum,
          u32 caller, u32* flags, u32* remaining) {
    KV_ASSERT(out && input && flags && remaining && size != 0 && type <= 4);
    u32 seen = 0, length = 0, prev = kSpace, last = 0;
    bool ended = false, anySpace = false;
    u32 i = 0;
    for (; i < size; ++i) {
        const char16_t c = input[i];
        if (!c) {
            ended = true;
            break;
        }
        u32 cls = ClassOf(c, type);
        bool refuse = false;
        // The digit and space rules come before placement, so characters they refuse are not also
        // reported as misplaced.
        if (cls == kDigit && (rules & 0x20)) {
            seen |= kDigit;
            refuse = true;
        } else if (cls == kSpace && (rules & 0x40)) {
            anySpace = true;
            refuse = true;
        } else if (cls == kOther) {
            seen |= kOther;
            refuse = true;
        } else if (!MayFollow(cls, prev, i == 0, type, caller)) {
            seen |= cls | kMisplaced;
            refuse = true;
        } else {
            seen |= cls;
        }
        if (cls == kSpace) anySpace = true;
        const bool twice = !(caller & kGmNameCountOnce) &&
                           ((type <= 1 && cls == kIdeograph) ||
                            (type == 3 && (cls & (kIdeograph | kKana | kMiddleDot | kLongMark))));
        // Refused characters count towards the length too.
        length += twice ? 2 : 1;
        out[i] = refuse ? kRefused : c;
        // A refused character still becomes the predecessor of the next one. For type 2, "A1b"
        // gives "A##": the rule refuses the digit, then "b" is misplaced because it follows a
        // digit.
        prev = cls;
        last = cls;
    }
    u32 f = 0;
    if (!ended) {
        f |= kGmNameFlagLong;
        // With no terminator within size, the last unit is given up for one.
        out[size - 1] = 0;
        // Mark what lies beyond the maximum.
        u32 measure = 0;
        for (u32 k = 0; k + 1 < size; ++k) {
            const u32 cls = ClassOf(input[k], type);
            const bool twice = !(caller & kGmNameCountOnce) &&
                               ((type <= 1 && cls == kIdeograph) ||
                                (type == 3 && (cls & (kIdeograph | kKana | kMiddleDot | kLongMark))));
            measure += twice ? 2 : 1;
            // For type 0 with a maximum of 16, the eighth ideograph brings the measure to 16 and
            // stays; the ninth makes it 18 and is marked.
            if (measure > maximum) out[k] = kRefused;
        }
    } else {
        out[i] = 0;
    }
    if (length > maximum) f |= kGmNameFlagLong;
    if (length < minimum) f |= kGmNameFlagShort;
    const u32 script = type <= 1 ? kIdeograph : type == 3 ? (kIdeograph | kKana) : type == 4 ? kHangul : 0;
    // Latin letters do not satisfy this: a type 0 name made only of them still lacks a letter of
    // its script.
    if ((rules & 4) && !(seen & script)) f |= kGmNameFlagNoLetter;
    // An empty name is reported as having no letter, except for type 2, where the next test
    // reports a missing space even under kGmNameOneWord.
    if (length == 0 && type != 2) f |= kGmNameFlagNoLetter;
    if (type == 2 && ((!anySpace && !(caller & kGmNameOneWord)) || length == 0)) f |= kGmNameFlagNoSpace;
    if (seen & (kOther | kMisplaced)) f |= kGmNameFlagBadChar;
    if ((type == 2 || type == 4) && last == kSpace) f |= kGmNameFlagBadChar;
    if (type == 3 && (last == kSpace || last == kMiddleDot)) f |= kGmNameFlagBadChar;
    if ((rules & 0x20) && (seen & kDigit)) f |= kGmNameFlagDigits;
    if ((rules & 0x40) && anySpace) f |= kGmNameFlagSpaces;
    *remaining = length >= maximum ? 0 : maximum - length;
    *flags = f;
    return f;
}

// types is in order of preference, its first entry being the default. Regions with equal group
// match each other.
struct Region {
    u32 types[2];
    u32 typeCount;
    u32 group;
};
constexpr Region kRegions[7] = {{{2}, 1, 0},    {{4, 2}, 2, 0}, {{2}, 1, 0}, {{1, 2}, 2, 0},
                                {{3, 2}, 2, 0}, {{0, 2}, 2, 6}, {{0, 2}, 2, 7}};
constexpr u32 kRegion2Languages[7] = {0, 2, 3, 4, 5, 9, 10};
constexpr u32 kOnlyLanguage0[1] = {0};
// Bit n allows characters of range index n; 0x1E allows indexes 1 to 4. Ideographs are judged by
// the second table instead.
constexpr u32 kChatRanges[8] = {0x1E, 0x17C76, 0x1E, 0x16A76, 0x1E9FE, 0x16856, 0x16856, 0xFFFFFFFF};
constexpr u32 kChatIdeographs[8] = {0, 3, 0, 0x10, 0xC, 0xC0, 0xC0, 0xFFFFFFFF};

const Region& RegionAt(u32 region) {
    return kRegions[region < 7 ? region : 0];
}

}  // namespace

// Works in place: a separator is written only after at least one has been read, so write never
// overtakes read. "  rED\t foX " becomes "Red Fox". The count leaves out spaces, giving 6 here.
u32 GmNameNormalize(char16_t* name) {
    KV_ASSERT(name);
    u32 read = 0, write = 0, count = 0;
    bool first = true;
    for (;;) {
        while (name[read] && IsSpace(name[read])) ++read;
        if (!name[read]) break;
        if (!first) name[write++] = u' ';
        first = false;
        bool initial = true;
        while (name[read] && !IsSpace(name[read])) {
            const char16_t c = name[read++];
            name[write++] = initial ? CharToUpperAscii(c) : CharToLowerAscii(c);
            initial = false;
            ++count;
        }
    }
    name[write] = 0;
    return count < 2 ? kGmNameTooShort : 0;
}

u32 GmNameCheck(char16_t* out, const char16_t* input, u32 size, u32 flags) {
    KV_ASSERT(out && input && size != 0);
    const char16_t* pattern = (flags & kGmMailNoDot) ? u"@" : u"@.";
    u32 next = 0;  // the next literal of the pattern
    u32 result = 0;
    char16_t prev = 0;
    bool afterAt = false;
    for (u32 i = 0; i < size; ++i) {
        char16_t c = CharToLowerAscii(input[i]);
        if (!c) {
            out[i] = 0;
            return pattern[next] ? kGmNameTooShort : result;
        }
        out[i] = c;
        // Tests use m, in which a backslash may stand for "@", while out keeps the character as
        // typed.
        const char16_t m = (flags & kGmMailBackslash) && c == u'\\' ? u'@' : c;
        bool literal = false;
        if (pattern[next] && m == pattern[next]) {
            literal = true;
            ++next;
            // A literal in first place means nothing stands before the "@".
            if (i == 0) result = kGmNameTooShort;
        }
        bool ok = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' ||
                  c == u'@' || c == u'_' || ((flags & kGmMailBackslash) && (c == u';' || c == u'\\'));
        // At the end of the buffer any nonzero value will do: it keeps the test for a final letter
        // or digit from firing.
        const char16_t after = i + 1 < size ? input[i + 1] : 1;
        if (after == 0 && !((c >= u'0' && c <= u'9') || CharIsLetter(c))) ok = false;
        if (c == u'+' && afterAt) ok = false;
        // Only the "@" that matched the pattern passes; a second one is refused. The literal test
        // comes first so that pattern is not indexed at -1.
        if (m == u'@' && !(literal && pattern[next - 1] == u'@')) ok = false;
        if ((m == u'.' || m == u'@') && (prev == u'.' || prev == u'@')) ok = false;
        if (m == u'@') afterAt = true;
        if (!ok) {
            // The first code stands, so a missing first part is not replaced by "bad character".
            if (result == 0) result = kGmNameBadChar;
            out[i] = kRefused;
        }
        prev = m;
    }
    out[size - 1] = 0;
    return kGmNameNoEnd;
}

u32 GmCheckName(char16_t* out, const char16_t* input, u32 size, u32 type, u32* flags, u32* remaining) {
    KV_ASSERT(type <= 4);
    return Check(out, input, size, type, kRules[type], kLimitsA[type][0], kLimitsA[type][1], *flags, flags,
                 remaining);
}

u32 GmCheckLongName(char16_t* out, const char16_t* input, u32 size, u32 type, u32* flags, u32* remaining) {
    KV_ASSERT(type <= 4);
    return Check(out, input, size, type, kRules[type], kLimitsB[type][0], kLimitsB[type][1], *flags, flags,
                 remaining);
}

u32 GmCheckShortName(char16_t* out, const char16_t* input, u32 size, u32 type, u32* flags, u32* remaining) {
    KV_ASSERT(type <= 4);
    // A tag may hold no space, so it is never asked for one.
    return Check(out, input, size, type, kShortRules, kLimitsC[0], kLimitsC[1],
                 *flags | kGmNameFreeCase | kGmNameCountOnce | kGmNameOneWord, flags, remaining);
}

// The limits are in counted length. A type above 4 gives zeros here, where the checks assert.
void GmGetNameLimits(u32 type, u32* minimum, u32* maximum) {
    *minimum = type <= 4 ? kLimitsA[type][0] : 0;
    *maximum = type <= 4 ? kLimitsA[type][1] : 0;
}

void GmGetLongNameLimits(u32 type, u32* minimum, u32* maximum) {
    *minimum = type <= 4 ? kLimitsB[type][0] : 0;
    *maximum = type <= 4 ? kLimitsB[type][1] : 0;
}

void GmGetShortNameLimits(u32 type, u32* minimum, u32* maximum) {
    *minimum = type <= 4 ? kLimitsC[0] : 0;
    *maximum = type <= 4 ? kLimitsC[1] : 0;
}

u32 GmGetNameRules(u32 type) {
    return type <= 4 ? kRules[type] : 0;
}

u32 GmGetShortNameRules() {
    return kShortRules;
}

const u32* GmGetNameTypes(u32 region, u32* count) {
    const Region& r = RegionAt(region);
    *count = r.typeCount;
    // Callers must go by the count: the unused second slot holds 0, which is itself a valid type.
    return r.types;
}

u32 GmGetDefaultNameType(u32 region, u32* count) {
    *count = 1;
    return RegionAt(region).types[0];
}

// -2 matches regions 0 to 4; other negative values match none. Otherwise the groups are compared:
// 1 and 4 match, while 5 matches only itself.
u32 GmRegionMatches(u32 region, s32 districtLanguage) {
    if (region >= 7) return 0;
    if (districtLanguage == -2) return region != 5 && region != 6;
    return districtLanguage >= 0 && districtLanguage < 7 && kRegions[districtLanguage].group == kRegions[region].group;
}

const u32* GmGetRegionLanguages(u32 region, u32* count) {
    if (region == 2) {
        *count = 7;
        return kRegion2Languages;
    }
    *count = 1;
    return kOnlyLanguage0;
}

// Returns the language itself when it is listed and 0 otherwise: for region 2, 9 gives 9 and 1
// gives 0. Both lists contain 0, so the fallback is always a listed language.
u32 GmCheckRegionLanguage(u32 region, u32 language) {
    u32 count = 0;
    const u32* list = GmGetRegionLanguages(region, &count);
    for (u32 i = 0; i < count; ++i)
        if (list[i] == language) return language;
    return 0;
}

u32 GmChatTextCheck(char16_t* out, const char16_t* input, u32 size, u32 region, u32 allowAll, u32* flags) {
    KV_ASSERT(out && input && flags && size != 0);
    const u32 ranges = allowAll ? 0xFFFFFFFF : kChatRanges[region < 8 ? region : 0];
    const u32 ideographs = allowAll ? 0xFFFFFFFF : kChatIdeographs[region < 8 ? region : 0];
    u32 f = 0;
    char16_t cached = 0;
    // The lookup is kept for runs of the same character. Its starting value belongs to character
    // 0, in step with cached.
    s32 cachedRange = CharGetRangeIndex(0);
    bool ended = false;
    for (u32 i = 0; i < size; ++i) {
        const char16_t c = input[i];
        if (!c) {
            out[i] = 0;
            ended = true;
            break;
        }
        if (c != cached) {
            cached = c;
            cachedRange = CharGetRangeIndex(c);
        }
        bool ok;
        // A character of no range is refused even when allowAll is set.
        if (cachedRange <= 0) {
            f |= 2;
            ok = false;
        } else if (u32(cachedRange) == CHAR_RANGE_IDEOGRAPHS) {
            ok = (CharGetCjkClass(c) & ideographs) != 0;
            if (!ok) f |= 8;
        } else {
            // For region 0 the mask is 0x1E: index 4 yields 1 and passes, index 5 yields 0 and is
            // refused.
            ok = (ranges >> cachedRange) & 1;
            if (!ok) f |= 8;
        }
        out[i] = ok ? c : kRefused;
    }
    if (!ended) {
        out[size - 1] = 0;
        f |= 1;
    }
    *flags = f;
    return f ? kGmChatRefused : 0;
}
