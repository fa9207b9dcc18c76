#pragma once
// Up to four flag markers on the ground, each a ghost that lives until it is
// removed. The array stays indexed by flag number. Game thread only.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

struct Ghost;

constexpr u32 kAvFlagModels[4] = {254690, 254695, 254696, 254697};

void AvFlagPlace(u32 flag, const Vec3& position);
void AvFlagRemove(u32 flag);
void AvFlagStop();
void AvFlagOnGhostEnd(Ghost* ghost);

// Inspection: the array's length and a flag's ghost (null: none).
u32 AvFlagCount();
Ghost* AvFlagGet(u32 flag);
