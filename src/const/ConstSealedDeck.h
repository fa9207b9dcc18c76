#pragma once
// The sealed deck: a random starting set of skills that client and server
// derive from the same seed.

#include "base/rtl/Types.h"

#include <vector>

// Deals the deck of `size` for one profession (1..10), or for all ten with
// 0 or 11 (then the two fixed ids 0 and 2 end the deck). A seed of 0 gives no
// skills. firstOnly: only the first tables.
void ConstSealedDeckGenerate(u32 seed, u32 profession, u32 size, u32 firstOnly, std::vector<u32>* deck);
// Whether the standard deck of 20 of that seed holds the skill (a seed of 0
// answers 1; profession 0 asks for the two fixed ids).
u32 ConstSealedDeckHasSkill(u32 skill, u32 seed, u32 profession, u32 firstOnly);
u32 ConstSealedDeckIsSpecialSkill(u32 skill);
u32 ConstSealedDeckIsSkillSetB(u32 skill);
// Whether the map is played with sealed decks.
u32 ConstSealedDeckIsSpecialMap(u32 map);

// Tests: replaces a profession's first (table 0) or second (table 1) table;
// null restores the built one.
void ConstSealedDeckSetTableForTest(u32 profession, u32 table, const u32* skills, u32 count);
