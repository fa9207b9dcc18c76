#pragma once
// The terrain's line and normal queries and the ground-cover zones as the map
// sees them, until those land: the queries answer in bilinear cells of the
// terrain's height grid (or of a height function a test installs). Zones are
// empty and collect only what a test installed. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "engine/services/MsProgress.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnData.h"
#include "terrain/TrnQuery.h"

#include <string>
#include <vector>

void TrnQueryNormal(const TrnTerrain* t, const float point[3], Vec3* normal);
// First point of the segment at or below the ground: its fraction.
bool TrnSegmentHit(const TrnTerrain* t, const Vec3& from, const Vec3& to, float* fraction);
bool TrnQueryInt(const TrnTerrain* t, const Vec3& origin, const Vec3& dir, float* distance);
// The ground under the segment at every grid line it crosses, ends included.
u32 TrnQueryLine(const TrnTerrain* t, const Vec3& from, const Vec3& to, TArray<Vec3>* points);
// Level 0: a block {3072, 3072}; level 1: a cell {96, 96}.
void TrnQueryBasic(float out[2], u32 level);
// {0, 0, columns + 1, rows + 1}.
void TrnQueryBasicInit(u32 out[4], const TrnTerrain* t);
// The vertex rectangle of a world rectangle at a power-of-two step; 0 when empty.
u32 TrnQueryRecord(const TrnTerrain* t, const float rect[4], u32 step, u32 out[4], float* lo, float* hi);
// The cell's flag word (surface code in bits 0x3C: 0 here); false outside.
bool TrnQueryCell(const TrnTerrain* t, const float point[2], u32* flags);
uintptr_t TrnMapQuery3(const TrnTerrain* t, u32* value);
// The 256-entry colour table of the byte grid (grey).
uintptr_t TrnQueryTexture(const TrnTerrain* t, u32* value);
u32 TrnSetOverlayShown(TrnTerrain* t, u32 shown);

// Heights of vertex (column, row), rows from the rectangle's y1 downwards.
float TrnStandInHeight(const TrnTerrain* t, u32 column, u32 row);
// Copies the 33 x 33 corner heights of the 32 x 32-cell block (bx, by);
// corners outside the grid are 0. Counted (TrnStandInBlockReads).
void TrnStandInReadBlock(const TrnTerrain* t, u32 bx, u32 by, float out[33 * 33]);

struct ZnZones {
    float rect[4];
    u32 flags;
    TrnTerrain* terrain;
    void* environment;
    u32 active;
};

ZnZones* ZnCreate(const float rect[4], u32 flags);
ZnZones* ZnImport(const float rect[4], u32 flags, u32 size, const u8* data, const char16_t* names);
void ZnDestroy(ZnZones* zones);
u32 ZnBloat(u32 flags, u32 size, const u8* data, TArray<u8>* out);
void ZnSetTerrain(ZnZones* zones, TrnTerrain* terrain);
void ZnSetEnvironment(ZnZones* zones, void* environment);
void ZnUpdate(ZnZones* zones, const Vec3& eye, const Vec3& target);
void ZnDraw(ZnZones* zones, u32 pass, u32 clock, float wind, u32 counter, TArray<HHandle>* list);
void ZnSetFadeOccluders(ZnZones* zones, u32 flag);
// Appends the installed 48-byte records of that kind (at most 4).
void ZnCollect(ZnZones* zones, u32 kind, u32 flag, TArray<u8>* out);

// Test seams.
using TrnHeightProc = float (*)(float x, float y);
void TrnStandInSetHeight(TrnHeightProc height);  // null: flat
u32 TrnStandInBlockReads();
// Every stand-in call that the map's frame makes, by name ("TrnUpdate 1").
using TrnStandInRecorder = void (*)(const std::string& call);
void TrnStandInSetRecorder(TrnStandInRecorder recorder);
// Items ZnCollect appends for a kind.
void ZnStandInSetItems(u32 kind, const std::vector<u8>& records);
