#pragma once
// Professions and their texts, and the appearance choices of character
// creation. Professions are 1 to 10; 0 is none.

#include "base/rtl/Types.h"

constexpr u32 kConstProfessionCount = 11;  // rows 0..10

u32 ConstCharGetProfessionName(u32 profession);
u32 ConstCharGetProfessionText2(u32 profession);
u32 ConstCharGetProfessionText3(u32 profession);
// The caption of the profession's card in character creation (the third
// text of the profession).
u32 ConstCharGetProfessionCaption(u32 profession);
// The chapter in which the profession exists.
u32 ConstCharGetProfessionChapter(u32 profession);
u32 ConstCharGetAllegianceName(u32 index);  // 0..3
u32 ConstCharGetText9(u32 index);           // 0..8
u32 ConstCharGetTextA(u32 index);           // 0..13
u32 ConstCharGetTextB(u32 index);           // 0..13
u32 ConstCharGetTextC(u32 index);           // 0..11
u32 ConstCharGetTextD(u32 index);           // 0..11
u32 ConstCharGetTextE(u32 index);           // 1..3

// 1 for the four-character codes "cnon" and "nnon" (little-endian words).
u32 ConstCharIsNonCode(u32 code);
u32 ConstCharGetSlotCode(u32 index);  // 0..7

// Choices of appearance field 0..7 in set 0..2 (0 the base set, 1 and 2 the
// add-on sets) for profession 1..10 and form 0..1; only fields 0, 1, 2 and 7
// have any.
u32 ConstCharGetAppearanceCount(u32 field, u32 set, u32 profession, u32 form);
// Where the stored values of field 1 end for professions 1 to 6.
u32 ConstCharGetFaceLimit(u32 profession);
// Fields 1, 2 and 7: an index within a set -> the stored value (the form
// matters for field 2 only).
u32 ConstCharAppearanceToValue(u32 field, u32 index, u32 set, u32 profession, u32 form);
// ... and back: a stored value -> its index within its set and the set.
void ConstCharAppearanceSplit(u32 field, u32 value, u32 profession, u32 form, u32* index, u32* set);

// The stylist's choices of a profession 1..10 (and form 0..1): how many
// stored values its hair styles, hair colours and field-7 choices span.
u32 ConstCharHairStyleCount(u32 profession, u32 form);
u32 ConstCharHairColorCount(u32 profession);
u32 ConstCharField7Count(u32 profession);
// The hero that holds mercenary roster slot 0..7.
u32 ConstCharMercenaryHero(u32 slot);
