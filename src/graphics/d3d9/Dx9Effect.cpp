// The device object of a material's precompiled effect: the block is checked,
// one technique chosen, its programs registered with the shader cache, and
// each pass kept as the compact records ApplyPass hands to the device.

#include "graphics/d3d9/Dx9Effect.h"

#include <bit>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrId.h"
#include "graphics/material/GrMatFile.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/Dx9MatShader.h"
#include "graphics/d3d9/Dx9Shader.h"
#include "graphics/d3d9/Dx9ShaderCache.h"

using namespace IDx9;

namespace {

// The numbers are those of Direct3D 9. TSS_TEXTURETRANSFORMFLAGS and the SAMP_ values also serve
// as bit positions in the 32-bit masks below.
enum : u32 { RS_CULLMODE = 22, RS_FOGCOLOR = 34, TSS_TEXTURETRANSFORMFLAGS = 24, TTFF_PROJECTED = 0x100 };
enum : u32 { SAMP_MINFILTER = 6, SAMP_MIPFILTER = 7, SAMP_MAXANISOTROPY = 10 };
enum : u32 { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };

// One pass in the form the material keeps. Everything is copied out of the file block except the
// programs, which are held as shader cache indices and must be given back through ReleasePrograms.
struct EffectPass {
    u32 cull = CULL_NONE;
    u32 pixelIndex = DX9_SHADER_NO_INDEX;
    u32 vertexIndex = DX9_SHADER_NO_INDEX;  // none: generated from the steps
    u32 mode = 0;
    u32 flags = 0;
    std::vector<u32> renderSet{0, 0};
    u32 samplerCount = 0;
    s32 textures[DX9_EFFECT_MAX_SAMPLERS] = {};
    std::vector<u32> samplerRecords[DX9_EFFECT_MAX_SAMPLERS];
    u32 stepCount = 0;
    u32 steps[DX9_EFFECT_MAX_STEPS] = {};
    u32 stepWords[DX9_EFFECT_MAX_STEPS] = {};
};

// A sampler set as a compact record {mask, values in bit order}, with the
// anisotropic filter added when the device's texture filtering asks for it.
std::vector<u32> SamplerRecord(const DxEffectSamplerSet& set, bool anisotropic) {
    u32 values[32] = {};
    u32 mask = 0;
    if (set.wordCount) {
        mask = LeGet32(set.words);
        u32 at = 1;
        // For mask 0x42 the first value after the mask goes to state 1 and the second to state 6.
        for (u32 bit = 0; bit < 32; ++bit)
            if (mask >> bit & 1) values[bit] = LeGet32(set.words + 4 * at++);
    }
    // Min filter 3 is anisotropic and mip filter 2 linear; the magnification filter stays as the
    // set has it. A set without states becomes {0x4C0, 3, 2, 4}.
    if (anisotropic) {
        mask |= 1u << SAMP_MINFILTER | 1u << SAMP_MIPFILTER | 1u << SAMP_MAXANISOTROPY;
        values[SAMP_MINFILTER] = 3;
        values[SAMP_MIPFILTER] = 2;
        values[SAMP_MAXANISOTROPY] = 4;
    }
    std::vector<u32> record{mask};
    for (u32 bit = 0; bit < 32; ++bit)
        if (mask >> bit & 1) record.push_back(values[bit]);
    return record;
}

// Prepare runs once after construction and leaves either a technique with its passes or technique_
// at -1 with none; IsValid reports which. passes_ holds the indices of registered programs, so
// dropping an entry without ReleasePrograms would leave them registered.
class CDxEffectMaterial final : public CDxMaterialShader {
public:
    CDxEffectMaterial(DxDevice* d, u32 materialId) : CDxMaterialShader(d, materialId) {}
    ~CDxEffectMaterial() override { ReleasePrograms(); }

    // Checks the block, chooses a technique and prepares its passes.
    void Prepare(const u8* chunk, u32 shadingFlags, const u32* remap, u32 remapCount);

    u32 ApplyPass(u32 pass, DxPassApply* out) override;
    u32 GetPassCount() const override { return u32(passes_.size()); }
    void GetPassInfo(u32 pass, DxPassProgram* out) const override;
    u32 IsValid() const override { return technique_ >= 0; }

    s32 Technique() const { return technique_; }

private:
    void ReleasePrograms();
    void Invalid();

    s32 technique_ = -1;
    std::vector<EffectPass> passes_;
};

// Clearing passes_ keeps the destructor from releasing the same programs again after Invalid. The
// cache may still be null, since Prepare creates it only on first need.
void CDxEffectMaterial::ReleasePrograms() {
    Dx9ShaderCache* cache = device()->shaderCache;
    for (const EffectPass& p : passes_)
        for (u32 index : {p.pixelIndex, p.vertexIndex})
            if (index != DX9_SHADER_NO_INDEX && cache) Dx9ShaderCacheRelease(cache, index);
    passes_.clear();
}

// Can be called halfway through a pass: a program index not yet set is still DX9_SHADER_NO_INDEX
// and is skipped. The object itself stays, answering IsValid with 0.
void CDxEffectMaterial::Invalid() {
    ReleasePrograms();
    technique_ = -1;
    LogPrintA(2, "Invalid shader data for %u.", materialId());
}

void CDxEffectMaterial::Prepare(const u8* chunk, u32 shadingFlags, const u32* remap, u32 remapCount) {
    DxDevice* d = device();
    DxEffectBlock block;
    if (!Dx9EffectParse(chunk, 8 + u64(LeGet32(chunk + 4)), &block)) return Invalid();
    // The low half of a version token compares directly with the technique's minimum: 0xFFFE0200
    // gives 0x200, version 2.0.
    technique_ = Dx9EffectChooseTechnique(block, d->adapter.vertexShaderVersion & 0xFFFF,
                                          d->adapter.pixelShaderVersion & 0xFFFF, d->shaderDetail, materialId());
    if (technique_ < 0) return;
    if (!d->shaderCache) d->shaderCache = Dx9ShaderCacheCreate(d->device);
    Dx9ShaderCache* cache = d->shaderCache;
    const bool anisotropic = GetSettingOr0(*d, 12) == 1;
    const DxEffectTechnique& t = block.techniques[size_t(technique_)];
    for (const DxEffectPass& src : t.passes) {
        // The entry joins passes_ before its programs are registered, so Invalid finds and
        // releases whatever it already holds.
        EffectPass& p = passes_.emplace_back();
        // The material's shading flags override the pass's own culling, tested in this order: 0x18
        // gives CULL_CW, as 0x8 comes before 0x10. The pass flags count only when none of the
        // three bits is set.
        if (shadingFlags & 0x4)
            p.cull = CULL_CCW;
        else if (shadingFlags & 0x8)
            p.cull = CULL_CW;
        else if (shadingFlags & 0x10)
            p.cull = CULL_NONE;
        else
            p.cull = src.flags & 1 ? CULL_CCW : src.flags & 2 ? CULL_CW : CULL_NONE;
        p.flags = src.flags;
        if (src.renderCount) {
            p.renderSet.resize(src.renderCount);
            for (u32 i = 0; i < src.renderCount; ++i) p.renderSet[i] = LeGet32(src.render + 4 * i);
        }
        p.samplerCount = src.samplerCount;
        for (u32 i = 0; i < src.samplerCount; ++i) {
            const DxEffectSamplerSet& set = block.samplerSets[LeGet32(src.samplers + 4 * i)];
            p.textures[i] = s32(set.texture);
            p.samplerRecords[i] = SamplerRecord(set, anisotropic);
        }
        p.stepCount = src.stepCount;
        for (u32 i = 0; i < src.stepCount; ++i) {
            p.steps[i] = LeGet32(src.steps + 4 * i);
            const u32 word = LeGet32(src.stepWords + 4 * i);
            const u32 slot = word & 0xFF;
            // The low byte is a slot to translate and bit 0x100 is carried over: word 0x102 with
            // remap[2] = 5 becomes 0x105. A slot outside the table, or a word of all ones, becomes
            // 0xFFFFFFFF.
            p.stepWords[i] = word != 0xFFFFFFFF && slot < remapCount ? remap[slot] | (word & 0x100) : 0xFFFFFFFF;
        }
        const DxEffectProgram& ps = block.programs[src.pixelProgram];
        p.pixelIndex = Dx9ShaderCacheAddBlob(cache, ps.blob, ps.blobBytes);
        const std::vector<u32>* map = nullptr;
        // A program the device refuses makes the block unusable, like damaged data.
        if (p.pixelIndex == DX9_SHADER_NO_INDEX || !Dx9ShaderCacheGetPixelShader(cache, &map, p.pixelIndex))
            return Invalid();
        if (src.vertexProgram < block.programs.size()) {
            const DxEffectProgram& vs = block.programs[src.vertexProgram];
            p.vertexIndex = Dx9ShaderCacheAddBlob(cache, vs.blob, vs.blobBytes);
            if (p.vertexIndex == DX9_SHADER_NO_INDEX ||
                !Dx9ShaderCacheGetVertexShader(cache, &map, p.vertexIndex, 0, 0, 0, nullptr, d->boneCount))
                return Invalid();
        }
        // The parser accepts modes below 0x20, so the added bit keeps the mode within five bits: 3
        // becomes 0x13.
        p.mode = src.mode | (shadingFlags & 0x1000 ? 0x10 : 0);
    }
    if (!passes_.empty() && gCallbacks.GrIdSetBit) gCallbacks.GrIdSetBit(d->deviceIndex, GR_ID_MATERIAL, materialId());
}

// Sets the device state for a pass and fills out with pointers into this object's pass and the
// cache's constant map, so they hold only while both are kept. A pass out of range answers 0 and
// leaves out and the device untouched.
u32 CDxEffectMaterial::ApplyPass(u32 pass, DxPassApply* out) {
    if (pass >= passes_.size()) return 0;
    DxDevice* d = device();
    const EffectPass& p = passes_[pass];
    const std::vector<u32>* map = nullptr;
    host::GpuShader* shader = Dx9ShaderCacheGetPixelShader(d->shaderCache, &map, p.pixelIndex);
    out->pixelConstants = map && !map->empty() ? map->data() : nullptr;
    out->pixelConstantCount = map ? u32(map->size() / 2) : 0;
    out->textureCount = p.samplerCount;
    out->textureIndices = p.textures;
    out->stepCount = p.stepCount;
    out->stepCodes = p.steps;
    out->stepWords = p.stepWords;
    out->passFlags = p.flags;
    Dx9ShaderApplyRenderSet(d, u32(p.renderSet.size()), p.renderSet.data());
    // Comes after the render set because that set may itself contain the cull mode, which the
    // choice made in Prepare has to replace.
    Dx9ShaderSetRenderState(d, RS_CULLMODE, p.cull);
    for (u32 i = 0; i < p.samplerCount; ++i) {
        // Sampler i goes with step i; a sampler without a step counts as not projected. Both sets
        // are compact records, the plain one just an empty mask.
        const bool projected = i < p.stepCount && (p.steps[i] & 0x100);
        const u32 projectedSet[2] = {1u << TSS_TEXTURETRANSFORMFLAGS, TTFF_PROJECTED};
        const u32 plainSet[1] = {0};
        Dx9ShaderApplyStageSet(d, i, projected ? 2 : 1, projected ? projectedSet : plainSet);
        Dx9ShaderApplySamplerSet(d, i, u32(p.samplerRecords[i].size()), p.samplerRecords[i].data());
    }
    host::GpuShader* current = nullptr;
    DX9_CHECK(d->device->getPixelShader(&current));
    if (current != shader) DX9_CHECK(d->device->setPixelShader(shader));
    // getPixelShader hands out a reference of its own, which is given back once the comparison is
    // done.
    if (current) current->release();
    d->pixelShaderSet = 1;
    // The first matching flag decides, so 0x180 gives colour 0; a pass with none of them uses the
    // device's fog colour.
    if (d->fogOn) {
        u32 colour = d->fogColor;
        if (p.flags & 0x80)
            colour = 0;
        else if (p.flags & 0x100)
            colour = 0xFF7F7F7F;
        else if (p.flags & 0x200)
            colour = 0xFFFFFFFF;
        Dx9ShaderSetRenderState(d, RS_FOGCOLOR, colour);
    }
    return 1;
}

void CDxEffectMaterial::GetPassInfo(u32 pass, DxPassProgram* out) const {
    KV_ASSERT(pass < passes_.size());
    const EffectPass& p = passes_[pass];
    out->vertexProgram = p.vertexIndex == DX9_SHADER_NO_INDEX ? -1 : s32(p.vertexIndex);
    out->mode = p.mode;
    out->stepCount = p.stepCount;
    out->stepCodes = p.steps;
}

}  // namespace

// Null means there is no effect to use. A damaged or unsupported block still gives an object,
// whose IsValid answers 0, so a non-null result alone does not mean it can draw.
CDxMaterialShader* Dx9EffectCreate(DxDevice* d, u32 materialId) {
    if (!gCallbacks.DdiMaterialGetChunk) return nullptr;
    u32 shadingFlags = 0, remapCount = 0;
    const u32* remap = nullptr;
    const u8* chunk = static_cast<const u8*>(
        gCallbacks.DdiMaterialGetChunk(materialId, kChunkDx9s, &shadingFlags, &remap, &remapCount));
    if (!chunk) return nullptr;  // a material file without an effect draws through its stages
    auto* object = new CDxEffectMaterial(d, materialId);
    object->Prepare(chunk, shadingFlags, remap, remapCount);
    return object;
}

s32 Dx9EffectTechnique(const DxDevice* d, u32 materialId) {
    const auto* object = dynamic_cast<const CDxEffectMaterial*>(Dx9ShaderFindMaterial(d, materialId));
    return object ? object->Technique() : -2;
}
