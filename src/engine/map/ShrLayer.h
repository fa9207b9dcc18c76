#pragma once
// The shore layer's records, shared by its modules.

#include "engine/map/ShrApi.h"

#include <string>
#include <vector>

struct ShoreChain {
    float frequency = 0.0f;  // waves a second, 0 still
    float box[4] = {};       // min x, min y, max x, max y
    float height = 0.0f;
    u32 closed = 0;
    float strength = 0.0f;
    u32 textureWidth = 0, textureHeight = 0;  // 0 until first needed
    std::u16string texture;
    std::vector<float> points;  // x, y pairs, at least two points
};

struct ShoreCell {
    std::vector<float> periods;  // per chain part: 1 / frequency, or 0
    HHandle models[2] = {};
};

constexpr s32 kShoreWindowSide = 11;

struct ShoreMap {
    Vec3 camera = {};
    ShoreCell cells[kShoreWindowSide * kShoreWindowSide];
    s32 window[4] = {};  // [x0, x1) x [y0, y1), cells
    s32 origin[2] = {};
    s32 cellsX = 0, cellsY = 0;
    double time = 0.0;
    u8 colour[3] = {255, 255, 255};  // r, g, b
    Vec3 lightDirection = {};
    float rect[4] = {};
    u32 materialState = 1;  // bit 0: programs not tried yet; bit 1: they work
    TArray<HHandle> visible;
};

struct Shores {
    std::vector<ShoreChain*> chains;
    ShoreMap map;
};

namespace IShores {
// Moves the window to the camera's cell, releasing and building cells.
void SetCamera(Shores* shores, const Vec3& camera);
void ReleaseCell(ShoreCell* cell);
void BuildCell(Shores* shores, s32 cx, s32 cy, ShoreCell* cell);
ShoreCell* Slot(Shores* shores, s32 cx, s32 cy);
}  // namespace IShores
