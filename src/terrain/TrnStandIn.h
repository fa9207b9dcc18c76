#pragma once
// The terrain's cell flags, byte grid and overlay switch, and the
// ground cover's placement and drawing as the map sees them, until those
// land: the flags and the byte grid are 0, the colours grey. The zones place
// nothing and collect only what a test installed. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "engine/services/MsProgress.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnData.h"
#include "terrain/TrnQuery.h"
#include "terrain/ZnApi.h"

#include <string>
#include <vector>

// The cell's flag word (surface code in bits 0x3C: 0 here); false outside.
bool TrnQueryCell(const TrnTerrain* t, const float point[2], u32* flags);
uintptr_t TrnMapQuery3(const TrnTerrain* t, u32* value);
// The 256-entry colour table of the byte grid (grey).
uintptr_t TrnQueryTexture(const TrnTerrain* t, u32* value);
u32 TrnSetOverlayShown(TrnTerrain* t, u32 shown);

void ZnUpdate(ZnZones* zones, const Vec3& eye, const Vec3& target);
void ZnDraw(ZnZones* zones, u32 pass, u32 clock, float wind, u32 counter, TArray<HHandle>* list);
void ZnSetFadeOccluders(ZnZones* zones, u32 flag);
// Appends the installed 48-byte records of that kind (at most 4).
void ZnCollect(ZnZones* zones, u32 kind, u32 flag, TArray<u8>* out);

// Test seams.
// Every stand-in call that the map's frame makes, by name ("TrnUpdate 1").
using TrnStandInRecorder = void (*)(const std::string& call);
void TrnStandInSetRecorder(TrnStandInRecorder recorder);
// Items ZnCollect appends for a kind.
void ZnStandInSetItems(u32 kind, const std::vector<u8>& records);
