#pragma once
// The map's shores: animated surf strips along the polylines (chains) a map's
// author drew at the water's edge. Strips are built only for the 3072-unit
// cells in a window of at most 10 x 10 cells around the camera; each built
// cell holds two models whose waves run up and fade out of step. Game thread
// only.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

#include <vector>

struct Shores;

constexpr u32 kShoresMagic = 0x53484F52;  // "ROHS"
constexpr u32 kShoresVersion = 3;
constexpr float kShoreCellSize = 3072.0f;

Shores* ShoresCreate(const float rect[4]);
// Null on a malformed stream.
Shores* ShoresLoad(const float rect[4], u32 size, const u8* data, const char16_t* names);
void ShoresDestroy(Shores* shores);
// Moves the window with the camera and advances the waves; surface is the
// water's surface z (heights are negative z).
void ShoresUpdate(Shores* shores, const Vec3& camera, float seconds, float surface);
// Colours are {b, g, r}.
void ShoresSetLight(Shores* shores, const Vec3& direction, const u8 diffuse[3], float diffuseScale,
                    const u8 ambient[3], float ambientScale);
// Appends the models of the window cells the main view can see; returns how
// many.
u32 ShoresCollectVisible(Shores* shores, TArray<HHandle>* list);

// ---- for tests ----
u32 ShoresChainCount(const Shores* shores);
// The window [x0, x1) x [y0, y1) in cells.
void ShoresGetWindow(const Shores* shores, s32 window[4]);
// Models A and B of a window cell (null when empty or outside the window).
void ShoresCellModels(const Shores* shores, s32 cx, s32 cy, HHandle models[2]);
// {r, g, b}.
void ShoresGetColour(const Shores* shores, u8 out[3]);

// One chain's strip inside a cell: vertices of 6 words {x, y, z, colour
// (ARGB), u, v}.
struct ShoreStripChain {
    std::vector<float> points;  // x, y pairs
    u32 closed = 0;
    float height = 0.0f, strength = 0.0f;
};
void ShoreStripBuild(const ShoreStripChain& chain, const float cell[4], u32 textureWidth, u32 textureHeight,
                     std::vector<float>* vertices, std::vector<u16>* indices);
// The texture offset and alpha of a wave phase.
void ShorePhaseShape(float phase, float* offset, u32* alpha);
// Test seam: the main view's visible-cell mask of level 4 (null: the map's).
void ShoresSetVisibleMaskForTest(const u32* (*mask)());
