#pragma once
// The player composite's choice of body: the race, sex and profession whose
// skeleton, faces, hair, colours and base body parts all exist, and the
// height scale of a profession. Game thread only.

#include "base/rtl/Types.h"

// Creation flags.
constexpr u32 kCpsPlayerAltSkeleton = 0x1;

// 1 when every part of the triple exists; otherwise 0, logged at level 1 when
// `log` is set.
u32 CpsCheckCompositeAssets(u32 creationFlags, u32 race, u32 sex, u32 profession, u32 log);
// From the appearance word's race, sex and profession on, the first triple
// with every part (a substitute is logged). 0 when none has.
u32 CpsFindCompositeAssets(u32 appearance, u32 creationFlags, u32* race, u32* sex, u32* profession);
// The skeleton's geometry file for the triple; 0 when there is none.
u32 CpsGetSkeletonGeometry(u32 creationFlags, u32 race, u32 sex, u32 profession);
float CpsProfessionScale(u32 appearance, u32 sex, u32 profession);
