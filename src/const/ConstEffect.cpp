/*
 * Keeps the effect, bang, aura, glow and streak rows and a list of number pairs in one object
 * built on first use. The constructor first gives rows their defaults, then the data include
 * overwrites what it lists. Getters assert the index and return a pointer to the stored row, so a
 * later ConstEffectSet or ConstStreakSet shows through pointers already handed out. Two word
 * helpers at the end clear and move memory independently of the tables.
 */
#include "const/ConstEffect.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"

#include <vector>

namespace {

struct Effects {
    ConstEffectRow effects[kConstEffectCount];
    ConstNpcBangRow bangs[kConstNpcBangCount];
    ConstAuraRow auras[kConstAuraCount];
    ConstGlowRow glows[kConstGlowCount];
    ConstStreakRow streaks[kConstStreakCount] = {};
    std::vector<u32> pairs;

    Effects() {
        // Ids and the common value are set here for each row, because the effect and aura loaders
        // below write only the model fields. An id the include skips is therefore still a valid
        // row with model 0.
        for (u32 i = 0; i < kConstEffectCount; ++i) effects[i] = {i, 0, 0, kConstEffectValue};
        for (u32 i = 0; i < kConstNpcBangCount; ++i) bangs[i] = {i, {0, 0, 0}};
        for (u32 i = 0; i < kConstAuraCount; ++i) auras[i] = {i, 0, kConstEffectValue};
        for (u32 i = 0; i < kConstGlowCount; ++i) glows[i] = {i, 0, 0, 0};
        [[maybe_unused]] auto effect = [this](u32 id, u32 model, u32 alt) {
            KV_ASSERTM(id < kConstEffectCount, "ConstEffect");
            effects[id].model = model;
            effects[id].altModel = alt;
        };
        [[maybe_unused]] auto bang = [this](u32 index, u32 a, u32 b, u32 c) {
            KV_ASSERTM(index < kConstNpcBangCount, "ConstEffect");
            bangs[index] = {index, {a, b, c}};
        };
        [[maybe_unused]] auto aura = [this](u32 id, u32 model) {
            KV_ASSERTM(id < kConstAuraCount, "ConstEffect");
            auras[id].model = model;
        };
        [[maybe_unused]] auto glow = [this](u32 id, u32 r, u32 g, u32 b) {
            // The colour parts are checked before the casts to u8, which would otherwise turn 256
            // into 0.
            KV_ASSERTM(id < kConstGlowCount && r < 256 && g < 256 && b < 256, "ConstEffect");
            glows[id] = {id, u8(r), u8(g), u8(b)};
        };
        [[maybe_unused]] auto streak = [this](u32 index, u32 value, float scale, u32 file, u32 b0, u32 b1, u32 b2, u32 b3) {
            // Index 0 is refused here, so streak 0 keeps its zeros after loading.
            KV_ASSERTM(index && index < kConstStreakCount, "ConstEffect");
            streaks[index] = {value, scale, file, {u8(b0), u8(b1), u8(b2), u8(b3)}};
        };
        [[maybe_unused]] auto pair = [this](u32 index, u32 a, u32 b) {
            // Pairs are stored flat and must be listed in order without gaps: pair 2 is accepted
            // only when four numbers are already stored.
            KV_ASSERTM(index * 2 == pairs.size(), "ConstEffect");
            pairs.push_back(a);
            pairs.push_back(b);
        };
#define KV_EFFECT(id, model, alt) effect(id, model, alt);
#define KV_NPC_BANG(index, a, b, c) bang(index, a, b, c);
#define KV_AURA(id, model) aura(id, model);
#define KV_GLOW(id, r, g, b) glow(id, r, g, b);
#define KV_STREAK(index, value, scale, file, b0, b1, b2, b3) streak(index, value, scale, file, b0, b1, b2, b3);
#define KV_EFFECT_PAIR(index, a, b) pair(index, a, b);
#include "const/data/Effects.inc"
#undef KV_EFFECT
#undef KV_NPC_BANG
#undef KV_AURA
#undef KV_GLOW
#undef KV_STREAK
#undef KV_EFFECT_PAIR
    }
};

// Mutable only through ConstEffectSet and ConstStreakSet, the tests' seams.
Effects& EditEffects() {
    static Effects effects;
    return effects;
}

// Readers go through this const view, so a getter cannot change a row by mistake.
const Effects& TheEffects() {
    return EditEffects();
}

}  // namespace

// kConstEffectCount itself, the id for no effect, fails this assert; callers must test for it
// first.
const ConstEffectRow* ConstEffectGet(u32 id) {
    KV_ASSERTM(id < kConstEffectCount, "ConstEffect");
    return &TheEffects().effects[id];
}

const ConstNpcBangRow* ConstNpcBangGet(u32 index) {
    KV_ASSERTM(index < kConstNpcBangCount, "ConstNpcBang");
    return &TheEffects().bangs[index];
}

const ConstAuraRow* ConstAuraGet(u32 id) {
    KV_ASSERTM(id < kConstAuraCount, "ConstAura");
    return &TheEffects().auras[id];
}

const ConstGlowRow* ConstGlowGet(u32 id) {
    KV_ASSERTM(id < kConstGlowCount, "ConstGlow");
    return &TheEffects().glows[id];
}

const ConstStreakRow* ConstStreakGet(u32 index) {
    KV_ASSERTM(index < kConstStreakCount, "ConstStreak");
    return &TheEffects().streaks[index];
}

// The whole row is copied, including its id, which is not compared with the argument; the caller
// has to fill it in to match.
void ConstEffectSet(u32 id, const ConstEffectRow& row) {
    KV_ASSERTM(id < kConstEffectCount, "ConstEffect");
    EditEffects().effects[id] = row;
}

void ConstStreakSet(u32 index, const ConstStreakRow& row) {
    KV_ASSERTM(index < kConstStreakCount, "ConstStreak");
    EditEffects().streaks[index] = row;
}

u32 ConstEffectGetPairCount() {
    return u32(TheEffects().pairs.size() / 2);
}

// Pair 3 is read from places 6 and 7 of the flat list.
void ConstEffectGetPair(u32 index, u32* first, u32* second) {
    const std::vector<u32>& pairs = TheEffects().pairs;
    KV_ASSERTM(first && second && index < pairs.size() / 2, "ConstEffect");
    *first = pairs[index * 2];
    *second = pairs[index * 2 + 1];
}

void ConstWordsClear(u32* words, u32 count) {
    // The count is widened before the multiplication, so with a 64-bit size_t a large count does
    // not wrap as it would in u32.
    MemZero(words, size_t(count) * 4);
}

void ConstWordsMove(u32* to, const u32* from, u32 count) {
    MemMove(to, from, size_t(count) * 4);
}
