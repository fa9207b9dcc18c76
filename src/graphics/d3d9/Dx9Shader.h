#pragma once
// Render, sampler and texture-stage state caches with their defaults, the
// compact state sets that passes apply, named shader constants and the
// constant register caches of the Direct3D 9 back end.

#include "base/rtl/Types.h"

namespace IDx9 {
struct DxDevice;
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
