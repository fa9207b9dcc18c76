/*
 * Deals a repeatable set of skills from a seed. ConstSealedDeckGenerate turns the seed into twenty
 * sub-seeds, walks the professions in kOrder, adds the guaranteed skills and has Draw pick the
 * rest from the profession's tables. The skill lookup deals the deck again and searches it, so
 * nothing is stored per seed. Table order, table length and the sequence of random draws all shape
 * the result; changing one of them changes the decks that existing seeds give.
 */
#include "const/ConstSealedDeck.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Random.h"
#include "const/ConstSkill.h"

#include <algorithm>

namespace {

// The position here picks the sub-seeds and the kTableSize row, whereas the count and guaranteed
// tables are indexed by profession - 1.
constexpr u32 kOrder[10] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};
// Table sizes in the order above: first table, second table.
constexpr u32 kTableSize[10][2] = {{69, 24}, {101, 32}, {100, 34}, {107, 35}, {104, 35},
                                   {102, 36}, {102, 35}, {67, 15},  {65, 25},  {68, 15}};
// Counts of the deck of 20, professions 1 to 10.
constexpr u32 kFirstCount20[10] = {17, 19, 16, 20, 20, 20, 17, 16, 17, 17};
// Not every pair adds up to 20: profession 1 gets 17 + 3, but profession 2 gets 19 + 4 = 23.
constexpr u32 kSecondCount20[10] = {3, 4, 4, 5, 5, 5, 3, 4, 3, 3};
// 3410 equals kConstSkillCount and marks an unused place.
constexpr u32 kGuaranteed[10][2] = {{1, 3410},   {446, 3068}, {3410, 3410}, {115, 3410}, {40, 3410},
                                    {180, 3410}, {814, 3410}, {3410, 3410}, {1584, 3410}, {1506, 3410}};
constexpr u32 kFixedIds[2] = {0, 2};

const std::vector<u32> kGroupA7 = {779, 1024, 948, 1025, 1637, 1026, 782, 1023, 783};
const std::vector<u32> kGroupA4 = {84, 83, 85, 1351, 805};
const std::vector<u32> kGroupA8 = {2205, 1745, 1253, 920, 923, 1249, 921, 1252, 1747, 1251,
                                   1247, 1748, 981,  2204, 963, 871,  982, 1266, 911};
const std::vector<u32> kGroupB7 = {780, 1988, 1021, 1987, 1022};
const std::vector<u32> kNone;

u32 OrderIndex(u32 profession) {
    for (u32 i = 0; i < 10; ++i)
        if (kOrder[i] == profession) return i;
    return 0;
}

struct Tables {
    std::vector<u32> built[11][2];
    std::vector<u32> rows[11][2];
    Tables() {
        for (u32 p = 1; p <= 10; ++p)
            for (u32 t = 0; t < 2; ++t) built[p][t].reserve(kTableSize[OrderIndex(p)][t]);
        [[maybe_unused]] auto skill = [this](u32 profession, u32 table, u32 id) {
            KV_ASSERTM(profession >= 1 && profession <= 10 && table < 2 && id <= kConstSkillCount, "ConstSealedDeck");
            KV_ASSERTM(built[profession][table].size() < kTableSize[OrderIndex(profession)][table], "ConstSealedDeck");
            built[profession][table].push_back(id);
        };
#define KV_DECK_SKILL(profession, table, id) skill(profession, table, id);
#include "gen/const/SealedDeck.inc"
#undef KV_DECK_SKILL
        // Entries that no content names are no skill.
        for (u32 p = 1; p <= 10; ++p)
            for (u32 t = 0; t < 2; ++t) {
                // Pads a short table to its fixed size, because Draw takes the random number
                // modulo the pool size and a shorter pool would shift the picks. A draw can land
                // on the padding, so a deck may contain 3410.
                built[p][t].resize(kTableSize[OrderIndex(p)][t], kConstSkillCount);
                rows[p][t] = built[p][t];
            }
    }
};

Tables& TheTables() {
    static Tables t;
    return t;
}

void Draw(u32 subSeed, s32 n, const std::vector<u32>& table, const std::vector<u32>& groupA,
          const std::vector<u32>& groupB, std::vector<u32>* deck) {
    RandomPm gen;
    RandomPmSeed(&gen, subSeed);
    std::vector<u32> pool;
    // Deals one skill from a non-empty group and puts the others ahead of the table in the pool,
    // where they can still be drawn.
    for (const std::vector<u32>* group : {&groupA, &groupB}) {
        if (group->empty()) continue;
        const u32 pick = RandomPmNext(&gen) % u32(group->size());
        for (u32 i = 0; i < group->size(); ++i) {
            if (i == pick) deck->push_back((*group)[i]);
            else pool.push_back((*group)[i]);
        }
        --n;
    }
    pool.insert(pool.end(), table.begin(), table.end());
    for (; n > 0 && !pool.empty(); --n) {
        const u32 pick = RandomPmNext(&gen) % u32(pool.size());
        deck->push_back(pool[pick]);
        // The drawn skill leaves the pool, and erase keeps the order of the rest, on which the
        // next index depends.
        pool.erase(pool.begin() + pick);
    }
}

}  // namespace

void ConstSealedDeckGenerate(u32 seed, u32 profession, u32 size, u32 firstOnly, std::vector<u32>* deck) {
    KV_ASSERTM(deck && profession <= 11, "ConstSealedDeck");
    deck->clear();
    if (seed == 0) return;
    RandomPm gen;
    RandomPmSeed(&gen, seed);
    u32 subSeed[20];
    // Drawing all twenty up front gives a profession the same skills alone as among all ten:
    // profession 4, third in kOrder, uses sub-seeds 2 and 12 either way.
    for (u32& s : subSeed) s = RandomPmNext(&gen);
    const bool all = profession == 0 || profession == 11;
    const Tables& t = TheTables();
    for (u32 i = 0; i < 10; ++i) {
        const u32 p = kOrder[i];
        if (!all && p != profession) continue;
        // Other sizes give a quarter, rounded down, to the second table: size 10 splits into 8 and
        // 2.
        const u32 first = size == 20 ? kFirstCount20[p - 1] : size - size / 4;
        const u32 second = size == 20 ? kSecondCount20[p - 1] : size / 4;
        u32 added = 0;
        for (u32 g : kGuaranteed[p - 1])
            if (g != kConstSkillCount) {
                deck->push_back(g);
                ++added;
            }
        const std::vector<u32>& groupA = p == 7 ? kGroupA7 : p == 4 ? kGroupA4 : p == 8 ? kGroupA8 : kNone;
        const std::vector<u32>& groupB = p == 7 ? kGroupB7 : kNone;
        // Skills already placed count against the total. Profession 7 at size 20 has 17 places:
        // one guaranteed skill leaves 16, the two groups take one each, and 14 come from the pool.
        Draw(subSeed[i], s32(first) - s32(added), t.rows[p][0], groupA, groupB, deck);
        if (!firstOnly) Draw(subSeed[10 + i], s32(second), t.rows[p][1], kNone, kNone, deck);
    }
    if (all) deck->insert(deck->end(), kFixedIds, kFixedIds + 2);
}

u32 ConstSealedDeckHasSkill(u32 skill, u32 seed, u32 profession, u32 firstOnly) {
    if (seed == 0) return 1;
    if (profession == 0) return skill == kFixedIds[0] || skill == kFixedIds[1];
    std::vector<u32> deck;
    ConstSealedDeckGenerate(seed, profession, 20, firstOnly, &deck);
    return std::find(deck.begin(), deck.end(), skill) != deck.end();
}

u32 ConstSealedDeckIsSpecialSkill(u32 skill) {
    return skill == 796 || (skill >= 823 && skill <= 836);
}

u32 ConstSealedDeckIsSkillSetB(u32 skill) {
    return skill >= 721 && skill <= 725;
}

u32 ConstSealedDeckIsSpecialMap(u32 map) { return map == 796 || (map >= 823 && map <= 836); }

void ConstSealedDeckSetTableForTest(u32 profession, u32 table, const u32* skills, u32 count) {
    KV_ASSERTM(profession >= 1 && profession <= 10 && table < 2, "ConstSealedDeck");
    Tables& t = TheTables();
    // The replacement isn't padded to kTableSize, so a different length changes the picks.
    t.rows[profession][table] = skills ? std::vector<u32>(skills, skills + count) : t.built[profession][table];
}
