#pragma once
// Guild service costs, and two small tables the composite textures read.

#include "base/rtl/Types.h"

constexpr u32 kConstGuildServiceCount = 15;

// Service 0..14.
void ConstGuildGetServiceCost(u32 service, u32* outCost, u32* outSecond);
// Entry 0 for an index beyond the table.
void ConstGuildGetPair(u32 index, u32 out[2]);
u32 ConstGuildGetValue(u32 index);
u32 ConstGuildGetCount9();
u32 ConstGuildGetCount32();
