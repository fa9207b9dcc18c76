#pragma once
// The codes of model materials and stages as the renderer takes them. The
// effects tables convert their stages with the same functions.

#include "base/rtl/Types.h"

// Stored stage flags (16 bits, bit 16 from a 32-bit source) into the
// renderer's stage flags; contradictory address and blend pairs are cleared.
u32 MdlMatConvertStageFlags(u32 stored);
// Stage operation 0..12 into the renderer's; an unknown one gives 0.
u32 MdlMatConvertStageOp(u32 stored);
// A stage value A the renderer accepts: non-negative, or -1..-3 for a
// generated texture transform.
bool MdlMatCheckValueA(s32 value);
// Slot code (low 5 bits 0..6, bit 5 companion texture) into the slot word; a
// cube slot on a texture that is not a cube is no slot.
u32 MdlMatConvertSlot(u8 code, u8 texture);
// Blend byte into the material flags and the texture flag word.
u32 MdlMatConvertBlend(u8 blend, u32* textureFlags);
// Sort order (low 7 bits) into the renderer's sort value; unknown gives 0.
u32 MdlMatConvertSortOrder(u8 stored);
// Obstacle type 0..3; unknown gives 0.
u32 MdlMatConvertObstacle(u32 stored);
