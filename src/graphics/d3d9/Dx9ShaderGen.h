#pragma once
// Vertex programs for the core's fixed lighting and texturing model, written
// as vs_1_1 tokens from a configuration word, a vertex format code and a few
// step codes, with the map of the named constants they read.

#include <vector>

#include "base/rtl/Types.h"

// Configuration word (Dx9VsConfig) bits.
enum : u32 {
    DX9_VS_DIR_MASK = 0x7,         // directional lights
    DX9_VS_POINT_SHIFT = 3,        // point lights, 3 bits
    DX9_VS_HAZE_SHIFT = 6,         // 0 linear, 1 linear with height, 2 none
    DX9_VS_COLOR0 = 0x100,         // write oD0
    DX9_VS_COLOR1 = 0x200,         // write oD1 (with COLOR0: the dual-light form)
    DX9_VS_FACING = 0x400,         // intensities times N.V instead of clamped at 0
    DX9_VS_WRAP = 0x800,           // directional term ((N.L) * 0.5 + 0.5)^2
    DX9_VS_HALVE = 0x1000,         // halve the lit colours written
};

// Step code (Dx9VsStep) bits; bits 0-3 the source kind, 4-7 its space.
enum : u32 {
    DX9_VS_STEP_KIND_VIEW = 8,
    DX9_VS_STEP_KIND_HALF = 9,
    DX9_VS_STEP_KIND_LIGHT = 10,
    DX9_VS_STEP_KIND_NORMAL = 11,
    DX9_VS_STEP_KIND_POSITION = 12,
    DX9_VS_STEP_KIND_DEPTH = 13,
    DX9_VS_SPACE_OBJECT = 0,
    DX9_VS_SPACE_TANGENT = 1,
    DX9_VS_SPACE_VIEW = 2,
    DX9_VS_SPACE_WORLD = 3,
    DX9_VS_STEP_FOUR = 0x100,
    DX9_VS_STEP_THREE = 0x200,
    DX9_VS_STEP_SPHERE = 0x400,
    DX9_VS_STEP_REFLECT = 0x2000,
    DX9_VS_STEP_TRANSFORM2 = 0x8000,
    DX9_VS_STEP_TRANSFORM3 = 0x10000,
    DX9_VS_STEP_TO_COLOR = 0x20000,
    DX9_VS_STEP_SWIZZLE_WYZX = 0x40000,
    DX9_VS_STEP_ZERO = 0xFFFFFFFF,  // (0, 0) to the next texture coordinate output
    DX9_VS_MAX_STEPS = 7,
};

// Writes the program into tokens and the pairs {constant id, count << 16 | first
// register} of the named constants it reads into constantMap, in order of first
// use. The palette size counts only for formats with bone indices. Answers false,
// with both arrays empty, for a program no device could hold (named constants
// reaching c53, or registers past c255): the caller treats it like a program the
// device refused.
bool Dx9ShaderGenerate(std::vector<u32>& tokens, std::vector<u32>& constantMap, u32 config, u32 fvfCode,
                       u32 stepCount, const u32* steps, u32 paletteSize);
