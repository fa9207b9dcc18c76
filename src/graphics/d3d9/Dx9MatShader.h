#pragma once
// The device-material interface: one object per material on a device, either
// a program compiled from the material's texture stages or a precompiled
// effect. The draw path asks it for passes; the vertex program binding asks it
// for the steps of a pass.

#include "base/rtl/Types.h"

namespace IDx9 {
struct DxDevice;

// What a pass hands the draw path when it is applied.
struct DxPassApply {
    const u32* pixelConstants = nullptr;  // pairs {constant code, register}
    u32 pixelConstantCount = 0;           // pairs
    u32 textureCount = 0;                 // stages (or samplers) that bind a texture
    const s32* textureIndices = nullptr;  // entries of the material's texture list, -1 none
    u32 stepCount = 0;                    // at most 7
    const u32* stepCodes = nullptr;       // generator step codes
    const u32* stepWords = nullptr;       // transform words: index | 0x100 bump flag, 0xFFFFFFFF none
    u32 passFlags = 0;
};

// What the vertex program of a pass is made from.
struct DxPassProgram {
    s32 vertexProgram = -1;  // precompiled index in the shader cache, -1: generated
    u32 mode = 0;            // vertex program mode (configuration bits 8 up)
    u32 stepCount = 0;
    const u32* stepCodes = nullptr;
};

// Pass flags the draw path reads.
enum : u32 {
    DX_PASS_NO_COLOUR = 0x4,
    DX_PASS_ALPHA_ONLY = 0x8,
    DX_PASS_LESS_EQUAL = 0x10,
    DX_PASS_NO_DEPTH_TEST = 0x20,
    DX_PASS_NO_DEPTH_WRITE = 0x40,
    DX_PASS_BUMP_MATRICES = 0x400,
    DX_PASS_TEXTURE_MATRICES = 0x800,
};

// Construction enters the object in the device's table at its material id and
// in the device's list; destruction takes it out again.
class CDxMaterialShader {
public:
    CDxMaterialShader(DxDevice* device, u32 materialId);
    virtual ~CDxMaterialShader();
    CDxMaterialShader(const CDxMaterialShader&) = delete;
    CDxMaterialShader& operator=(const CDxMaterialShader&) = delete;

    // Applies pass `pass` to the device's states; 0 for a pass out of range.
    virtual u32 ApplyPass(u32 pass, DxPassApply* out) = 0;
    virtual u32 GetPassCount() const = 0;
    virtual void GetPassInfo(u32 pass, DxPassProgram* out) const = 0;
    // Nonzero when the material's shaders could be made.
    virtual u32 IsValid() const = 0;

    DxDevice* device() const { return device_; }
    u32 materialId() const { return materialId_; }

private:
    DxDevice* device_;
    u32 materialId_;
};

}  // namespace IDx9

// The object of a material compiled from its texture stages.
IDx9::CDxMaterialShader* Dx9StageMaterialCreate(IDx9::DxDevice* d, u32 materialId);
// The object of a material's precompiled effect; null when none could be made
// (its table entry is then empty again).
IDx9::CDxMaterialShader* Dx9EffectCreate(IDx9::DxDevice* d, u32 materialId);
// The device's object for a material, made on first use: the precompiled effect
// when the material carries one and it can be made, else the stage program.
IDx9::CDxMaterialShader* Dx9ShaderMaterialObject(IDx9::DxDevice* d, u32 materialId);
// The object already made for a material, or null.
IDx9::CDxMaterialShader* Dx9ShaderFindMaterial(const IDx9::DxDevice* d, u32 materialId);
void Dx9ShaderReleaseMaterial(IDx9::DxDevice* d, u32 materialId);
void Dx9ShaderReleaseMaterials(IDx9::DxDevice* d);
// DDI_PREPARE_MATERIAL on a device that exists and is not lost: 0, or 7 when
// the material's shaders cannot be made.
u32 Dx9ShaderPrepareMaterial(IDx9::DxDevice* d, u32 materialId);
