#pragma once
// Shader objects of a Direct3D 8 device and the values that feed them: the
// built-in constant table, vertex shaders cached by configuration key, pixel
// programs by id, and the upload of the constants a draw's programs read.

#include <vector>

#include "base/rtl/Hash.h"
#include "base/rtl/Types.h"
#include "graphics/d3d8/DxDev.h"
#include "graphics/d3d8/DxShadAsm.h"

namespace IDx8 {

struct VertexShaderRecord {
    std::vector<u32> constMap;  // pairs {constant id, register}, by register
    u32 usage = 0;
    u32 shader = 0;  // 0 when nothing could be created
    THashNode keyNode;
    u32 key[VSKEY_WORDS] = {};  // as requested, not as finally created
    THashNode programNode;
    std::vector<u32> tokens;
};

struct DxShadCache {
    THash<VertexShaderRecord> byKey{HashNodeOffset(&VertexShaderRecord::keyNode), 8};
    THash<VertexShaderRecord> byProgram{HashNodeOffset(&VertexShaderRecord::programNode), 8};
    DxShadCache() { byKey.bucketLimit = byProgram.bucketLimit = HASH_BUCKET_GROW_ALWAYS; }
};

}  // namespace IDx8

// ---- material passes ----
// What a draw needs of the pass it draws with; the arrays have stageRecordCount entries.
struct DxPassSetup {
    u32 stageRecordCount = 0;
    const u32* sources = nullptr;     // texture coordinate source codes
    const u32* transforms = nullptr;  // texture transform codes
    const u32* textureIndices = nullptr;
    const u32* stageFlags = nullptr;
    const u32* transformIds = nullptr;
    u32 hasTransforms = 0;  // some stage has a texture
    u32 passFlags = 0;
    u32 pixelProgram = 0xFFFFFFFF;
    u32 vertexProgram = 0xFFFFFFFF;
    bool last = false;
};
// Forgets the states the last pass set (after a device creation or reset).
void DxShadResetPassCaches(IDx8::DxDevice* d);
// Opcode 32.
u32 DxShadPrepareMaterial(IDx8::DxDevice* d, u32 id);
// Builds the pass when needed and applies it; 0 when it cannot be drawn.
u32 DxShadSetupPass(IDx8::DxDevice* d, u32 id, u32 pass, bool vertexShaderPath, DxPassSetup* out);
u32 DxShadBuildPass(IDx8::DxDevice* d, u32 id, IDx8::DxPassRow& row, u32 pass, bool vertexShaderPath);
// Applies n stage blocks and the render-state block from blocks up to end.
u32 DxShadApplyPass(IDx8::DxDevice* d, const IDx8::DxPassRow* row, u32 pass, u32 n, const u32* blocks,
                    const u32* end, bool vertexShaderPath);
void DxShadApplyDefaultPass(IDx8::DxDevice* d);
u32 DxShadPassFlags(IDx8::DxDevice* d, u32 id, u32 pass);
void DxShadPassTexCoords(IDx8::DxDevice* d, u32 id, u32 pass, u32 count, const u32** sources,
                         const u32** transforms);
void DxShadReleaseMaterial(IDx8::DxDevice* d, u32 id);
void DxShadUnbindTextures(IDx8::DxDevice* d);

// ---- constants ----
void DxShadSetConst(IDx8::DxDevice* d, u32 id, const float v[4]);
void DxShadSetConst3(IDx8::DxDevice* d, u32 id, const float v[12]);
void DxShadSetConst4(IDx8::DxDevice* d, u32 id, const float v[16]);
void DxShadResetConsts(IDx8::DxDevice* d);
// Value of a constant for a draw: overrides are entries of a u32 key (id - 96)
// and four floats, sorted by key.
void DxShadConstValue(IDx8::DxDevice* d, u32 id, const void* overrides, u32 overrideCount, u32 bufferCount,
                      const GrDeviceConstant* buffer, float out[4]);
void DxShadUploadVertexConsts(IDx8::DxDevice* d, IDx8::DxDrawState* s, const void* overrides, u32 overrideCount);
void DxShadUploadPixelConsts(IDx8::DxDevice* d, u32 pixelProgram, u32 materialFlags, const void* overrides,
                             u32 overrideCount);

// ---- programs ----
// Declaration tokens of a vertex format.
void DxShadBuildDeclaration(const IDx8::DxDevice* d, u32 fvf, std::vector<u32>& out);
// Makes the vertex shader of a draw current. False when the draw must be skipped:
// its stored program was refused.
bool DxShadSelectVertexShader(IDx8::DxDevice* d, IDx8::DxDrawState* s, u32 fvf, u32 materialFlags,
                              bool writeTexCoords, u32 programId, u32* usage);
// 1, or 0 when the pixel program cannot be run or created. programId 0xFFFFFFFF: none.
u32 DxShadSetPixelProgramId(IDx8::DxDevice* d, u32 programId);
void DxShadReleasePixelProgram(IDx8::DxDevice* d, u32 id);
void DxShadReleaseVertexProgram(IDx8::DxDevice* d, u32 id);
void DxShadReleaseAll(IDx8::DxDevice* d);
