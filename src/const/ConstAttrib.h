#pragma once
// Attributes: 51 rows, the attribute id equals the row. Profession 11 owns
// the attributes without a profession.

#include "base/rtl/Types.h"

constexpr u32 kConstAttribCount = 51;  // also the id of no attribute
constexpr u32 kConstAttribNoProfession = 11;

u32 ConstAttribGetProfession(u32 attribute);
u32 ConstAttribGetName(u32 attribute);
u32 ConstAttribGetDescription(u32 attribute);
u32 ConstAttribIsPrimary(u32 attribute);
// Walks the attributes of one profession: start with *cursor 0; gives 51 when
// they are exhausted.
u32 ConstAttribNext(u32 profession, u32* cursor);

// Tests: sets an attribute's profession (the built table again on restore).
void ConstAttribSetProfessionForTest(u32 attribute, u32 profession);
void ConstAttribRestoreForTest();
