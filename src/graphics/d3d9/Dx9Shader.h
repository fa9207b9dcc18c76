#pragma once
// Render, sampler and texture-stage state caches with their defaults, the
// compact state sets that passes apply, named shader constants and the
// constant register caches of the Direct3D 9 back end.

#include "base/rtl/Types.h"

namespace IDx9 {
struct DxDevice;
struct DxLight;
}

// Ids of the named constants (54 and above: global constants).
enum : u32 { DX9_CONST_BONES = 53, DX9_CONST_GLOBAL = 54 };

u32 Dx9ShaderRenderDefault(u32 state);
u32 Dx9ShaderSamplerDefault(u32 state);
u32 Dx9ShaderStageDefault(u32 stage, u32 state);
void Dx9ShaderSetRenderState(IDx9::DxDevice* d, u32 state, u32 value);
void Dx9ShaderApplyRenderSet(IDx9::DxDevice* d, u32 length, const u32* set);
void Dx9ShaderApplySamplerSet(IDx9::DxDevice* d, u32 stage, u32 length, const u32* set);
void Dx9ShaderApplyStageSet(IDx9::DxDevice* d, u32 stage, u32 length, const u32* set);
void Dx9ShaderFixed2d(IDx9::DxDevice* d);
u32 Dx9ShaderConstantId(const char* name);
// One vertex register below 53, cached.
void Dx9ShaderSetVertexConstant(IDx9::DxDevice* d, u32 reg, const float* value);
// Registers as (register | count << 16); those above 52 always go to the device.
void Dx9ShaderSetVertexConstants(IDx9::DxDevice* d, u32 entry, const float* values);
void Dx9ShaderSetPixelConstant(IDx9::DxDevice* d, u32 reg, const float* value);

// ---- the bound vertex program and its constants ----

// Binds the vertex program of a material's pass for vertices of a format and
// the item's light counts (8 of a kind bind 7), and uploads the global
// constants it reads from the part's constants ({u32 id, 4 floats}, sorted by
// id) or the core's device constant buffer. False when no program could be
// made: the item is skipped (the first skip of a run is logged).
bool Dx9ShaderBindVertexShader(IDx9::DxDevice* d, u32 materialId, u32 renderFlags, u32 pass, u32 fvfCode,
                               u32 dirCount, u32 pointCount, const void* partConstants, u32 partConstantCount);
// SetVertexShader(null), and the program and format in force are forgotten.
void Dx9ShaderUnbindVertexShader(IDx9::DxDevice* d);
// The bound program's registers of a named constant: register | count << 16, or
// 0xFFFFFFFF when it does not read it.
u32 Dx9ShaderConstantRegisters(const IDx9::DxDevice* d, u32 id);
// Uploads up to `registers` registers of a named constant the bound program reads.
void Dx9ShaderSetNamedConstant(IDx9::DxDevice* d, u32 id, const float* values, u32 registers);
// A 4 x 4 matrix (rows of a row-vector transform) uploaded transposed: register k
// holds column k, as many registers as the program gave the constant.
void Dx9ShaderSetMatrix(IDx9::DxDevice* d, u32 id, const float* matrix);
// Bone matrices as `grBones`: 12 floats (3 registers) each, at most the palette.
void Dx9ShaderSetBones(IDx9::DxDevice* d, u32 count, const float* rows);
// grTime when the bound program reads it: seconds within 8 hours of a FILETIME.
void Dx9ShaderTimeConstant(IDx9::DxDevice* d);
void Dx9ShaderTimeConstantAt(IDx9::DxDevice* d, u64 fileTime);

// What a pass's pixel constants are taken from.
struct Dx9PassSources {
    const float* ambient = nullptr;                     // summed ambient of the item's lights; null: zero
    const IDx9::DxLight* firstDirectional = nullptr;  // null: none
    u32 renderFlags = 0;
    u32 colour = 0;  // A8R8G8B8
    const void* partConstants = nullptr;
    u32 partConstantCount = 0;
};
// The pass's pairs {constant code, register} to the pixel constant registers.
void Dx9ShaderPassPixelConstants(IDx9::DxDevice* d, const u32* pairs, u32 pairCount, const Dx9PassSources& src);
