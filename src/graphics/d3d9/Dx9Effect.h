#pragma once
// Precompiled effects: 'DX9S' blocks of material files with pixel and vertex
// programs, sampler sets and techniques for several detail levels. A block is
// checked whole before any use; the views below point into the checked block.

#include <utility>
#include <vector>

#include "base/rtl/Types.h"

namespace IDx9 {
struct DxDevice;

// Fourcc tags as they read little-endian.
enum : u32 {
    DX9_TAG_DX9S = 0x53395844,
    DX9_TAG_SHAD = 0x44414853,
    DX9_TAG_TECH = 0x48434554,
    DX9_TAG_PASS = 0x53534150,
};

// The pass and sampler limits of an effect.
enum : u32 { DX9_EFFECT_MAX_STEPS = 7, DX9_EFFECT_MAX_SAMPLERS = 7 };

struct DxEffectSamplerSet {
    u32 texture = 0;       // entry of the material's texture list
    u32 wordCount = 0;     // 0: no states
    const u8* words = nullptr;  // mask, then one value per set bit
};

struct DxEffectProgram {
    const u8* blob = nullptr;  // at its 'SHAD' tag
    u32 blobBytes = 0;         // size + 8
    u32 version = 0;           // first token
    u32 pixel = 0;             // 1 for a pixel program
};

struct DxEffectPass {
    u32 renderCount = 0;  // 0: no states, else masks and values
    const u8* render = nullptr;
    u32 samplerCount = 0;
    const u8* samplers = nullptr;  // indices of sampler sets
    u32 pixelProgram = 0;
    u32 vertexProgram = 0;  // at or past the program count: generated
    u32 stepCount = 0;
    const u8* steps = nullptr;
    const u8* stepWords = nullptr;
    u32 mode = 0;
    u32 flags = 0;
};

struct DxEffectTechnique {
    const char* name = "";
    u32 minVertex = 0, minPixel = 0;  // major << 8 | minor
    std::vector<DxEffectPass> passes;
};

struct DxEffectBlock {
    std::vector<DxEffectSamplerSet> samplerSets;
    std::vector<DxEffectProgram> programs;
    std::vector<DxEffectTechnique> techniques;
};

}  // namespace IDx9

// Checks a block at its tag against the bytes available there and fills the
// views. Every counted array and every block it leads to must lie inside, tags
// match, names end inside, indices name existing programs and sampler sets of
// the right kind, and state words match their masks and name only states with
// a default. Answers false for a block that breaks any of this.
bool Dx9EffectParse(const void* block, u64 available, IDx9::DxEffectBlock* out);

// The technique for the device's vertex and pixel versions (low words of the
// version tokens) and shader detail level, or -1. A name with an unknown first
// letter is taken and logged with the material id.
s32 Dx9EffectChooseTechnique(const IDx9::DxEffectBlock& block, u32 vertexVersion, u32 pixelVersion,
                             u32 detail, u32 materialId);

// The technique chosen for a material's effect object on the device: -1 none,
// -2 when the material has no effect object there (tests).
s32 Dx9EffectTechnique(const IDx9::DxDevice* d, u32 materialId);

// ---- building blocks by code (post-processing, tests, fuzz seeds) ----

struct Dx9EffectProgramDesc {
    std::vector<u32> tokens;
    // {name, register count << 16 | first register}
    std::vector<std::pair<const char*, u32>> constants;
};

struct Dx9EffectPassDesc {
    std::vector<u32> renderWords;  // empty or {mask 0-31, mask 32-63, values...}
    std::vector<u32> samplers;     // sampler set indices
    u32 pixelProgram = 0;
    u32 vertexProgram = 0xFFFFFFFF;
    std::vector<u32> steps;
    std::vector<u32> stepWords;  // as many as steps
    u32 mode = 0;
    u32 flags = 0;
};

struct Dx9EffectTechniqueDesc {
    const char* name = "high";
    u32 minVertex = 0x101, minPixel = 0x101;
    std::vector<Dx9EffectPassDesc> passes;
};

struct Dx9EffectDesc {
    // {texture index, words (mask and values)}
    std::vector<std::pair<u32, std::vector<u32>>> samplerSets;
    std::vector<Dx9EffectProgramDesc> programs;
    std::vector<Dx9EffectTechniqueDesc> techniques;
};

// The block with its 'DX9S' tag and size.
std::vector<u8> Dx9EffectWrite(const Dx9EffectDesc& desc);
