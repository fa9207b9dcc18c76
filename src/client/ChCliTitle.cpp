/*
 * Keeps titles and tiers in two tables indexed by number, which grow when a higher number is
 * written, and turns the entries into records and coded strings. Title writes broadcast the title
 * number once the entry is complete, while tier writes are silent. The text pointers handed out
 * lead into the stored strings, so they hold only until the entry is rewritten or its table grows
 * or is reset.
 */
#include "client/ChCliTitle.h"

#include "base/rtl/EdAssert.h"
#include "client/ChCliApi.h"
#include "client/ChCliStoreState.h"
#include "client/CliNotify.h"
#include "text/TextApi.h"

using namespace IChCliStores;

namespace {

const char16_t* TextOf(const std::u16string& s, bool has) {
    return has ? s.c_str() : nullptr;
}

// Null and empty text both count as absent, so the getters later give null for either.
void SetText(std::u16string* s, bool* has, const char16_t* text) {
    *has = text && *text;
    *s = *has ? std::u16string(text) : std::u16string();
}

const Title& GetTitle(u32 title) {
    const std::vector<Title>& t = St().titles;
    KV_ASSERTM(title < t.size(), "Array");
    return t[title];
}

// A plain name as a coded string.
const u16* Coded(const char16_t* name) {
    return TextFormat(kChCliPlayerNameText, {TextStr(kTextTagStrFirst, name ? name : u"")});
}

}  // namespace

void ChCliTitleTierSet(u32 tier, u32 flags, u32 rank, const char16_t* name) {
    KV_ASSERTM(tier < kTitleLimit, "ChCliTitle: tier number");
    std::vector<Tier>& tiers = St().tiers;
    // Skipped numbers become default entries: writing tier 5 first makes tiers 0 to 4 readable
    // with zero flags, zero rank and no name.
    if (tier >= tiers.size()) tiers.resize(tier + 1);
    Tier& t = tiers[tier];
    t.flags = flags;
    t.rank = rank;
    SetText(&t.name, &t.hasName, name);
}

void ChCliTitleSet(u32 title, const u32 values[8], const char16_t* firstText, const char16_t* secondText) {
    KV_ASSERTM(title < kTitleLimit, "ChCliTitle: title number");
    std::vector<Title>& titles = St().titles;
    if (title >= titles.size()) titles.resize(title + 1);
    Title& t = titles[title];
    for (u32 i = 0; i < 8; ++i) t.words[i] = values[i];
    SetText(&t.text[0], &t.hasText[0], firstText);
    SetText(&t.text[1], &t.hasText[1], secondText);
    CliBroadcast(UI_MSG_TITLE_CHANGED, title, 0);
}

void ChCliTitleSetValue(u32 title, u32 points) {
    std::vector<Title>& titles = St().titles;
    // Points are taken only for a title that has a second text; for others nothing is stored and
    // no message goes out.
    if (title >= titles.size() || !titles[title].hasText[1]) return;
    titles[title].words[1] = points;
    CliBroadcast(UI_MSG_TITLE_CHANGED, title, 0);
}

void ChCliTitleReset() {
    St().titles.clear();
    St().tiers.clear();
}

s32 ChCliTitleIterNext(u32* cursor) {
    const std::vector<Title>& titles = St().titles;
    // The cursor is the next number to test. With points {0, 7, 0, 3} and a cursor of 0,
    // successive calls return 1, 3 and -1, leaving the cursor at 2, 4 and 4.
    for (u32 i = *cursor; i < titles.size(); ++i)
        if (titles[i].words[1]) {
            *cursor = i + 1;
            return s32(i);
        }
    *cursor = u32(titles.size());
    return -1;
}

ChCliTitleRecord ChCliGetTitleRecord(u32 title) {
    const Title& t = GetTitle(title);
    ChCliTitleRecord r{};
    r.flags = t.words[0];
    r.points = t.words[1];
    for (u32 i = 0; i < 5; ++i) r.words[i] = t.words[2 + i];
    r.value = t.words[7];
    r.firstText = TextOf(t.text[0], t.hasText[0]);
    r.secondText = TextOf(t.text[1], t.hasText[1]);
    return r;
}

const char16_t* ChCliGetTitleFirstText(u32 title) {
    const Title& t = GetTitle(title);
    return TextOf(t.text[0], t.hasText[0]);
}

const char16_t* ChCliGetTitleSecondText(u32 title) {
    const Title& t = GetTitle(title);
    return TextOf(t.text[1], t.hasText[1]);
}

u32 ChCliGetTitlePoints(u32 title) {
    const std::vector<Title>& titles = St().titles;
    // Unlike the getters that go through GetTitle, this one accepts a number past the table, so
    // callers may ask before the title is written.
    return title < titles.size() ? titles[title].words[1] : 0;
}

ChCliTitleTier ChCliGetTitleTier(u32 tier) {
    const std::vector<Tier>& tiers = St().tiers;
    KV_ASSERTM(tier < tiers.size(), "Array");
    const Tier& t = tiers[tier];
    return {t.flags, t.rank, TextOf(t.name, t.hasName)};
}

u32 ChCliTitleTierCount() {
    return u32(St().tiers.size());
}

const u16* ChCliGetTitleTierName(u32 tier, u32 flag, u32 withRank) {
    const ChCliTitleTier t = ChCliGetTitleTier(tier);
    if (!withRank) return Coded(t.name);
    const u16* rank = ChCliTitleRankText(t.flags, t.rank);
    return TextAppendFormat(TextGet(flag ? 10 : 11), 33146,
                            {TextCoded(kTextTagCodedFirst, Coded(t.name)), TextCoded(kTextTagCodedFirst + 1, rank)});
}

const u16* ChCliTitleRankText(u32 flags, u32 rank) {
    // With bit 0 set the rank counts tenths: 37 is passed as the two numbers 3 and 7. Otherwise 37
    // is passed whole.
    if (flags & 1) return TextFormat(33145, {TextNum(kTextTagNumFirst, rank / 10), TextNum(kTextTagNumFirst + 1, rank % 10)});
    return TextFormat(4, {TextNum(kTextTagNumFirst, rank)});
}
