#pragma once
// Stage programs: a material's texture-stage records compiled, pass by pass,
// into step codes for the generated vertex program, texture bindings and
// sparse sets of texture-stage, sampler and render states.

#include <utility>
#include <vector>

#include "base/rtl/Types.h"

namespace IDx9 {
struct DxDevice;
}

// Builds a state set from (state, value) pairs (states ascending, each below
// 32, or below 64 for a render-state set), leaving out values equal to the
// defaults. Render sets have two mask words.
std::vector<u32> Dx9StageRenderSet(const std::vector<std::pair<u32, u32>>& states);
std::vector<u32> Dx9StageSamplerSet(const std::vector<std::pair<u32, u32>>& states);
std::vector<u32> Dx9StageStageSet(u32 stage, const std::vector<std::pair<u32, u32>>& states);

// The program words of a compiled pass, for tests: blend code, pass flags,
// vertex colour flag, then the per-record lists and sets.
struct Dx9StagePassView {
    u32 blend = 0, passFlags = 0, vertexColour = 0, records = 0;
    std::vector<u32> stepCodes, slots, transforms;
    std::vector<std::vector<u32>> stageSets, samplerSets;
    std::vector<u32> renderSet;
};
// Compiled passes of the device's stage object for a material (empty when none or invalid).
std::vector<Dx9StagePassView> Dx9StageDescribe(const IDx9::DxDevice* d, u32 materialId);
