/*
 * Builds the texts and numbers that describe a skill from its constant row, the agent's attributes
 * or titles, the current map and the preferences. The type label is picked from tables by type,
 * flags and, for attacks, item bits and combo state. The composed description joins that label,
 * the body with its three numbers filled in, and the attribute or title name. A skill without a
 * row gives a neutral result, such as the missing text or rank 0, so callers need not check the id
 * first. Nothing is cached, so a changed preference or map shows at the next call.
 */
#include "ui/game/controls/GmSkHelpers.h"

#include <cmath>

#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliHero.h"
#include "client/ChCliProfession.h"
#include "client/ChCliTitle.h"
#include "client/MsCliApi.h"
#include "const/ConstAttrib.h"
#include "const/ConstMission.h"
#include "const/ConstSealedDeck.h"
#include "const/ConstSkill.h"
#include "const/ConstTitle.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"

namespace IGmSkHelpers {

constexpr u32 kElite = 0x4, kAlt8 = 0x8, kAlt2 = 0x2, kOffer = 0x800000;
constexpr u32 kTypeAttack = 14, kTypeGlobal = 22;
constexpr u32 kPrefDeck = 34;
constexpr u32 kNone = 0;  // no label in a table cell

// Null for skill 0 and for ids past the table; the public functions rely on this as their range
// check.
const ConstSkillRow* Row(u32 skill) { return skill && skill < kConstSkillCount ? ConstSkillGet(skill) : nullptr; }

// Null when the map id lies outside the mission table, so callers must test it before reading a
// column.
const u32* MapRow() {
    const u32 map = MsCliGetMapId();
    return map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
}

// One row of the type table: labels without and with the elite flag, and
// the alternative labels of flags 0x8 and 0x2 (kNone: the flag is not allowed).
struct TypeRow {
    u32 type;
    u32 plain, elite;
    u32 alt8[2], alt2[2];
};
// Marks an alternative whose flag is allowed but changes nothing, unlike kNone, which makes the
// flag an error. Type 6 with flag 0x2 therefore keeps its usual label.
constexpr u32 kIgnored = ~0u;
constexpr TypeRow kTypes[] = {
    {1, 34036, kNone, {}, {}},       {2, 931, kNone, {}, {}},
    {3, 956, 957, {}, {}},           {4, 948, 949, {64890, 71977}, {64891, 64889}},
    {5, 946, 947, {64887, 71976}, {64888, 64886}},
    {6, 950, 951, {}, {kIgnored, kIgnored}},
    {7, 936, 937, {82819, 82818}, {64885, 64884}},
    {8, 940, 941, {}, {}},           {9, 32224, 32225, {}, {}},
    {10, 960, 961, {71979, 71978}, {64895, 64894}},
    {11, 32222, 32223, {}, {}},      {12, 952, 953, {}, {}},
    {13, 52243, kNone, {}, {}},      {15, 944, 945, {}, {}},
    {16, 942, 943, {}, {}},          {19, 923, 924, {}, {}},
    {20, 938, 939, {}, {}},          {21, 958, 959, {}, {}},
    {23, 32219, kNone, {}, {}},      {24, 32220, 32221, {}, {}},
    {25, 954, 955, {}, {}},          {26, 38863, 39729, {}, {}},
    {27, 36382, 36383, {}, {}},      {28, 18450, 18451, {}, {}},
    {29, 51773, kNone, {}, {}},
};

// The attack table: by attack bits, the labels of combo states 0..3 (plain
// and elite), and the alternative of one allowed flag.
struct AttackRow {
    u32 bits;
    u32 states[4][2];
    u32 altFlag;
    u32 alt[2];
};
// The bits are matched as a whole, not one by one: 70 is a row of its own and does not fall back
// to the row for 64 or 2. An empty pair means that the combo state has no label.
constexpr AttackRow kAttacks[] = {
    {1, {{913, 914}, {}, {}, {}}, 0, {}},
    {2, {{915, 916}, {}, {}, {}}, kAlt8, {64883, 71973}},
    {8, {{}, {927, 928}, {929, 930}, {925, 926}}, 0, {}},
    {16, {{917, 918}, {}, {}, {}}, 0, {}},
    {32, {{36630, 36631}, {}, {}, {}}, 0, {}},
    {64, {{36632, 36633}, {}, {}, {}}, kAlt2, {71975, 71974}},
    {70, {{40705, 40706}, {}, {}, {}}, 0, {}},
    {128, {{921, 922}, {}, {}, {}}, 0, {}},
    {185, {{919, 920}, {919, 920}, {919, 920}, {919, 920}}, 0, {}},
    {255, {{911, 912}, {}, {}, {}}, 0, {}},
};

u32 Missing(u32 skill) {
    LogPrintA(2, "There is no string to describe skill %u's type.", skill);
    return kGmSkTextMissing;
}

// Finds the row of the type, then rejects flag combinations the row has no text for before it
// indexes a label pair. Example: type 4 with flags 0x4 and 0x8 has elite 1 and takes alt8[1],
// which is 71977. The attack and global types have no row here and must be routed to their own
// functions.
u32 TypeLabel(u32 skill, const ConstSkillRow& row, u32 f) {
    if (row.type == 6 && (f & kOffer)) return (f & kElite) ? 92312 : 92313;
    for (const TypeRow& t : kTypes) {
        if (t.type != row.type) continue;
        const u32 elite = (f & kElite) ? 1 : 0;
        if (elite && t.elite == kNone) return Missing(skill);
        const bool has8 = f & kAlt8, has2 = (f & kAlt2) && t.alt2[0] != kIgnored;
        // A flag the type does not know, or both alternatives at once, has
        // no label: the row is wrong, not the program.
        if ((has8 && has2) || (has8 && t.alt8[0] == kNone) || (has2 && t.alt2[0] == kNone)) return Missing(skill);
        if (has8) return t.alt8[elite];
        if (has2) return t.alt2[elite];
        return elite ? t.elite : t.plain;
    }
    return Missing(skill);
}

// Example: item bits 8 with combo state 2 and the elite flag give states[2][1], which is 930. Item
// bits 2 with flags 0x8 and 0x4 give alt[1], 71973.
u32 AttackLabel(u32 skill, const ConstSkillRow& row, u32 f) {
    const u32 elite = (f & kElite) ? 1 : 0;
    const u32 combo = row.frameKind;
    for (const AttackRow& a : kAttacks) {
        if (a.bits != row.itemBits) continue;
        const u32 alt = f & (kAlt2 | kAlt8);
        // Both alternative flags together make 0xA, which equals no single altFlag, so that case
        // also ends as missing.
        if (alt && alt != a.altFlag) return Missing(skill);
        if (combo < 4 && a.states[combo][0] != kNone) {
            // Alternative labels exist for combo state 0 alone; with another state the lookup
            // falls through to the log below.
            if (alt && combo == 0) return a.alt[elite];
            if (!alt) return a.states[combo][elite];
        }
        break;
    }
    if (combo == 0)
        LogPrintA(2, "There is no string to describe an attack skill with attackCompat flags of 0x%04x. (skill %u)",
                  row.itemBits, skill);
    else
        LogPrintA(2,
                  "There is no string to describe an attack skill that provides combo state %u and has attackCompat "
                  "flags of 0x%04x. (skill %u)",
                  combo, row.itemBits, skill);
    return kGmSkTextMissing;
}

// A global skill is told apart by what it belongs to: title 40 is tested before the profession, so
// it decides when both would match.
u32 GlobalLabel(u32 skill, const ConstSkillRow& row, u32 f) {
    if (f & (kAlt2 | kAlt8)) return Missing(skill);
    const u32 elite = (f & kElite) ? 1 : 0;
    if (row.title == 40) return elite ? 73527 : 73526;
    if (row.profession == 2) return elite ? 933 : 932;
    if (row.profession == 8) return elite ? 935 : 934;
    LogPrintA(2,
              "There is no string to describe a global skill that is associated with profession %u and title %u. "
              "(skill %u)",
              u32(row.profession), u32(row.title), skill);
    return kGmSkTextMissing;
}

// Wraps plain characters as a coded string, so that they can be joined with other coded texts.
const u16* Literal(const char16_t* text) { return TextFormat(kGmSkTextLiteral, {TextStr(7, text)}); }

}  // namespace IGmSkHelpers

using namespace IGmSkHelpers;

// A valid title index sends the skill down the title path; any other value means that the rank
// comes from its attribute. Both paths end in 0 to 15, and missing data gives 0.
u32 GmSkAgentSkillRank(u32 skill, u32 agent) {
    const ConstSkillRow* row = Row(skill);
    if (!row || !agent) return 0;
    if (row->title >= kConstTitleCount) {
        // AttribHas must pass before the attribute is fetched, since the result is dereferenced at
        // once.
        if (row->attribute >= kAttribCount || !AttribHas(agent)) return 0;
        const s32 rank = ChCliGetAttribute(agent, row->attribute)->rank;
        return rank < 0 ? 0 : rank > 15 ? 15 : u32(rank);
    }
    if (ChCliGetHeroEntry(agent)) return 0;
    // The title record is fetched without an agent, so it can only answer for the own character.
    if (agent != ChCliGetOwnAgentId()) {
        LogPrintA(2, "GmSkHelpers: title skill %u of agent %u, neither a hero nor the own character", skill, agent);
        return 0;
    }
    const ChCliTitleRecord title = ChCliGetTitleRecord(row->title);
    if (!title.points) return 0;
    const u32 tier = title.words[0];
    // The tier index comes from the record and is checked against the tier count before it is used
    // for the lookup.
    if (tier >= ChCliTitleTierCount()) return 0;
    const ChCliTitleTier t = ChCliGetTitleTier(tier);
    if (t.flags & 1) {
        LogPrintA(2, "GmSkHelpers: title %u stands on the unusable tier %u", u32(row->title), tier);
        return 0;
    }
    const u32 divisor = title.words[3];
    if (!divisor) return 0;
    // Scales the tier's rank in whole numbers, multiplying first to keep precision: rank 4 with
    // divisor 10 gives 120 / 10 = 12, while rank 6 gives 18 and is capped at 15.
    const u32 rank = t.rank * 30 / divisor;
    return rank > 15 ? 15 : rank;
}

// Tests run from the map's own bans to the general chapter access, and the first that applies
// decides. An unknown skill counts as usable.
u32 GmSkIsUsableHere(u32 skill) {
    const ConstSkillRow* row = Row(skill);
    if (!row) return 1;
    const u32 map = MsCliGetMapId();
    if (const u32* m = MapRow()) {
        if ((row->flags & kSkillFlagTwoPerBar) && (m[4] & 0x40000)) return 0;
        if ((row->flags & kElite) && m[3] == 1 && m[13] != 20) return 0;
    }
    // On such a map neither the deck nor the chapter is looked at, but the two bans above still
    // hold.
    if (ConstSealedDeckIsSkillSetB(map)) return 1;
    if (ConstSealedDeckIsSpecialSkill(map) && PrGetNumber(kPrefDeck)) {
        const u32 seed = PrGetNumber(kPrefDeck);
        // The deck is asked about the counterpart of a variant skill. The swap must come before
        // the elite flag, profession and id are read, so that all three belong to the same row.
        if ((row->flags & kSkillFlagVariant) && row->counterpart < kConstSkillCount) row = ConstSkillGet(row->counterpart);
        const u32 elite = (row->flags & kElite) ? 1 : 0;
        if (elite && ProfessionGetPrimary(ChCliGetOwnAgentId()) != row->profession) return 0;
        // A skill may be listed under its own profession or under profession 0, so both are tried.
        return ConstSealedDeckHasSkill(row->id, seed, row->profession, elite) ||
                       ConstSealedDeckHasSkill(row->id, seed, 0, elite)
                   ? 1
                   : 0;
    }
    if (!row->chapter) return 1;
    const u32 access = (MsCliGetStateBit0() || ChCliIsOwnPlayerFlag11()) ? MsCliGetChapterAccessAlt()
                                                                           : MsCliGetChapterAccess();
    // Bit n of the access mask opens chapter n: mask 0x6 allows chapters 1 and 2 but not 3.
    // Chapter 0 was let through above.
    return (access >> row->chapter) & 1;
}

float GmSkActivationTime(u32 skill) {
    const ConstSkillRow* row = Row(skill);
    return row ? row->useTime : 0;
}

const u16* GmSkAttributeName(u32 skill) {
    const ConstSkillRow* row = Row(skill);
    if (!row || row->attribute >= kAttribCount) return TextGet(kGmSkTextEmpty);
    return TextGet(ConstAttribGetName(row->attribute));
}

// Clears flags first and then picks the table by type, so the label functions see only the flags
// that may show. Types 17 and 18 have no label, and neither has type 29 on a map whose first
// column is 5.
u32 GmSkTypeLabelId(u32 skill, u32 plain) {
    const ConstSkillRow* row = Row(skill);
    if (!row) return kGmSkTextMissing;
    if (row->type == 17 || row->type == 18) return kGmSkTextEmpty;
    if (row->type == 29) {
        const u32* m = MapRow();
        if (m && m[0] == 5) return kGmSkTextEmpty;
    }
    u32 f = row->flags;
    if (plain) f &= ~(kAlt2 | kElite | kAlt8);
    // The alternative labels belong to the concise preference; without it the skill falls back to
    // its plain or elite label.
    if (!PrGetFlag(kGmSkPrefConcise)) f &= ~(kAlt2 | kAlt8);
    if (row->type == kTypeAttack) return AttackLabel(skill, *row, f);
    if (row->type == kTypeGlobal) return GlobalLabel(skill, *row, f);
    return TypeLabel(skill, *row, f);
}

const u16* GmSkTypeName(u32 skill) {
    return TextGet(GmSkTypeLabelId(skill, 1));
}

// Shows each number from rank 0 to 15 for title skills and from rank 0 to 12 for the rest. A
// missing row needs no branch here, as the composing function answers it.
const u16* GmSkDescriptionText(u32 skill) {
    const ConstSkillRow* row = Row(skill);
    const u32 top = row && row->title < kConstTitleCount ? 15 : 12;
    return GmSkComposeDescription(skill, 0, top, PrGetFlag(kGmSkPrefConcise));
}

// Passing the same rank twice makes both ends of each range equal, so single numbers appear.
const u16* GmSkDescriptionTextAt(u32 skill, u32 rank) {
    return GmSkComposeDescription(skill, rank, rank, PrGetFlag(kGmSkPrefConcise));
}

// The colour depends on the two base values, not on the result: a number that varies with rank
// stays coloured even when both ranks give the same value and only one number is shown.
const u16* GmSkFormatParameter(s32 rank0, s32 rank15, u32 rankA, u32 rankB) {
    const u32 x = u32(ConstSkillScaleValue(rankA, rank0, rank15));
    const u32 y = u32(ConstSkillScaleValue(rankB, rank0, rank15));
    const u16* inner = x == y ? TextFormat(kGmSkTextNumber, {TextNum(1, y)}) : TextFormat(859, {TextNum(1, x), TextNum(2, y)});
    if (rank0 == rank15) return inner;
    return TextConcat(TextConcat(Literal(u"<c=#8fff8f>"), inner), Literal(u"</c>"));
}

// The parts are coded strings nested as arguments into one outer text: 876 with a type label, 877
// without. The concise argument chooses only the body; the type label reads the preference itself,
// so the two can differ if a caller passes another value.
const u16* GmSkComposeDescription(u32 skill, u32 rankA, u32 rankB, u32 concise) {
    const ConstSkillRow* row = Row(skill);
    if (!row) return TextGet(kGmSkTextMissing);
    const u16* p1 = GmSkFormatParameter(row->number1[0], row->number1[1], rankA, rankB);
    const u16* p2 = GmSkFormatParameter(row->number2[0], row->number2[1], rankA, rankB);
    const u16* p3 = GmSkFormatParameter(row->number3[0], row->number3[1], rankA, rankB);
    const u16* q = nullptr;
    // The title goes before the attribute, as in the rank lookup. Type 8 shows no attribute name
    // even when its row has a valid one.
    if (row->title < kConstTitleCount) {
        const ConstTitleRow* title = ConstTitleGet(row->title);
        q = TextFormat(70166, {TextCoded(10, TextGet(title ? title->name : kTextNone))});
    } else if (row->attribute >= kAttribCount || row->type == 8) {
        q = TextGet(kGmSkTextEmpty);
    } else {
        q = TextFormat(878, {TextCoded(10, TextGet(ConstAttribGetName(row->attribute)))});
    }
    const u16* r = TextFormat(concise ? row->concise : row->description,
                              {TextCoded(10, p1), TextCoded(11, p2), TextCoded(12, p3)});
    const u32 e = GmSkTypeLabelId(skill, 0);
    if (e == kGmSkTextEmpty) return TextFormat(877, {TextCoded(10, r), TextCoded(11, q)});
    return TextFormat(876, {TextCoded(10, TextGet(e)), TextCoded(11, r), TextCoded(12, q)});
}

// Rounds to quarters and splits the count: 2.25 gives 9 quarters, shown as 2 and the sign for one
// quarter. Below one second the whole part is empty, so 0.75 shows only its fraction sign.
const u16* GmSkFormatSeconds(float seconds) {
    // Nothing, a negative time or not a number shows as no time.
    if (!(seconds > 0)) return TextGet(kGmSkTextEmpty);
    // The cap keeps four times the value within the range of both long and u32.
    const float capped = seconds < 1e8f ? seconds : 1e8f;
    u32 n = u32(std::lround(capped * 4));
    // A very short but positive time, such as 0.05, rounds to 0 quarters and is raised to one, so
    // it does not look like no time at all.
    if (n == 0) n = 1;
    const u16* whole = n < 4 ? TextGet(kGmSkTextEmpty) : TextFormat(kGmSkTextNumber, {TextNum(1, n / 4)});
    static constexpr const char16_t* kQuarters[4] = {nullptr, u"\u00BC", u"\u00BD", u"\u00BE"};
    // Whole seconds must return here, because entry 0 of the fraction table is null.
    if (n % 4 == 0) return whole;
    return TextConcat(whole, Literal(kQuarters[n % 4]));
}
