#pragma once
// The two costume tables.

#include "base/rtl/Types.h"

constexpr u32 kConstCostumeCount = 23;   // table 1: costumes 1..23
constexpr u32 kConstCostume2Count = 59;  // table 2: costumes 1..59
constexpr u32 kConstCostumeParts = 10;
constexpr u32 kConstCostumeVariants = 4;

u32 ConstCostumeGetBase(u32 costume);
u32 ConstCostumeGet(u32 costume, u32 variant, u32 part);
// The first costume whose variant-3 entry for the part is the value, else 0.
u32 ConstCostumeFind(u32 value, u32 part);
u32 ConstCostumeGet2(u32 costume);
u32 ConstCostumeGetPart(u32 costume, u32 part);
// The first costume of table 2 whose entry for the part is the value, else 0.
u32 ConstCostumeFindPart(u32 value, u32 part);

// Tests give table 1 a row of their own; restoring reloads the rows.
void ConstCostumeSetPartForTest(u32 costume, u32 part, u32 v0, u32 v1, u32 v2, u32 v3);
void ConstCostumeRestoreForTest();
