#pragma once
// Effect, exclamation-mark, aura, glow and streak rows.

#include "base/rtl/Types.h"

constexpr u32 kConstEffectCount = 2077;  // also the id that stands for no effect
constexpr u32 kConstNpcBangCount = 8;
constexpr u32 kConstAuraCount = 44;
constexpr u32 kConstGlowCount = 11;
constexpr u32 kConstStreakCount = 12;
constexpr u32 kConstEffectValue = 0x64000000;

struct ConstEffectRow {
    u32 id;
    u32 model;
    u32 altModel;  // 0 none
    u32 value;
};
struct ConstNpcBangRow {
    u32 number;
    u32 files[3];
};
struct ConstAuraRow {
    u32 id;
    u32 model;
    u32 value;
};
struct ConstGlowRow {
    u32 id;
    u8 red, green, blue;
};
struct ConstStreakRow {
    u32 value;
    float scale;
    u32 file;
    u8 bytes[4];
};

const ConstEffectRow* ConstEffectGet(u32 id);
const ConstNpcBangRow* ConstNpcBangGet(u32 index);
const ConstAuraRow* ConstAuraGet(u32 id);
const ConstGlowRow* ConstGlowGet(u32 id);
const ConstStreakRow* ConstStreakGet(u32 index);
// Replace an effect or streak row (tests; the table's rows are empty today).
void ConstEffectSet(u32 id, const ConstEffectRow& row);
void ConstStreakSet(u32 index, const ConstStreakRow& row);
u32 ConstEffectGetPairCount();
void ConstEffectGetPair(u32 index, u32* first, u32* second);

// Clears count words; moves count words (the ranges may overlap).
void ConstWordsClear(u32* words, u32 count);
void ConstWordsMove(u32* to, const u32* from, u32 count);
