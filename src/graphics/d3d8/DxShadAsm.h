#pragma once
// Vertex and pixel programs of the Direct3D 8 back end as 1.1 tokens: programs
// generated from a configuration key in place of fixed-function transform,
// lighting, fog and texture coordinates, and stored material programs whose
// named constants are bound to registers and whose macros are expanded.

#include <vector>

#include "base/rtl/Types.h"

// VertexShaderKey words.
enum : u32 {
    VSKEY_DUAL_LIGHT = 0,
    VSKEY_FVF = 1,
    VSKEY_HAZE = 2,  // 0 linear fog by view depth, 1 haze, 2 no fog
    VSKEY_DIR_LIGHTS = 3,
    VSKEY_POINT_LIGHTS = 4,
    VSKEY_DEPTH_AS_W = 5,
    VSKEY_SOURCES = 6,     // texture coordinate source of stages 0-6
    VSKEY_TRANSFORMS = 13, // texture coordinate transform code of stages 0-6
    VSKEY_PROGRAM = 20,    // vertex program id, or VSKEY_GENERATED
    VSKEY_WORDS = 21,
};
inline constexpr u32 VSKEY_GENERATED = 0xFFFFFFFFu;

// Matrix usage flags reported with a program.
enum : u32 {
    DXSHAD_USES_CAMERA = 0x1,
    DXSHAD_USES_VIEW = 0x2,
    DXSHAD_USES_VIEW_PROJ = 0x4,
    DXSHAD_USES_WORLD = 0x8,
    DXSHAD_USES_WORLD_VIEW = 0x10,
    DXSHAD_USES_WORLD_VIEW_PROJ = 0x20,
};

// Built-in constant ids; ids of 96 and above are material constants.
enum : u32 {
    DXC_WORLD_VIEW_PROJ = 0,
    DXC_WORLD = 4,
    DXC_VIEW = 7,
    DXC_WORLD_VIEW = 10,
    DXC_VIEW_PROJ = 13,
    DXC_LIGHT_AMBIENT = 17,
    DXC_LIGHT_DIR = 18,
    DXC_LIGHT_DIR_DIFFUSE = 26,
    DXC_POINT_POS = 34,
    DXC_POINT_COLOR = 42,
    DXC_TEX_TRANS = 50,
    DXC_FOG_COLOR = 66,
    DXC_FOG_PARAMS = 67,
    DXC_HAZE_PARAMS = 68,
    DXC_CAMERA = 69,
    DXC_CONST_COLOR = 70,
    DXC_ZHOT = 71,
    DXC_HALF = 72,
    DXC_ONE = 73,
    DXC_BONE_SCALE = 74,
    DXC_BONES = 75,
    DXC_BUILTIN = 96,
};

// Macro instructions of stored vertex programs.
enum : u32 { DXASM_MACRO_FOG = 0xF000, DXASM_MACRO_TEXCOORDS = 0xF001, DXASM_MACRO_WORLD_POS = 0xF002,
             DXASM_MACRO_WORLD_NORMAL = 0xF003 };

// A stored program as the material system hands it out.
struct DxShadProgram {
    u32 byteSize = 0;
    const void* code = nullptr;
    u32 nameCount = 0;
    const char* const* names = nullptr;
};

// Id of a constant name.
u32 DxShadAsmConstId(const char* name);

// Appends the program of a key to tokens: generated when the key's program word is
// VSKEY_GENERATED, else the stored program (fetched from the material system)
// linked. constMap (may be null) receives pairs {constant id, register} sorted by
// register. False, with nothing appended, for a stored program that is damaged.
bool DxShadAsmBuild(u32 capabilities, const u32* key, bool writeTexCoords, std::vector<u32>& tokens,
                    std::vector<u32>* constMap, u32* usage);
void DxShadAsmGenerate(u32 capabilities, const u32* key, bool writeTexCoords, std::vector<u32>& tokens,
                       std::vector<u32>* constMap, u32* usage);
bool DxShadAsmLink(u32 capabilities, const u32* key, bool writeTexCoords, const DxShadProgram& program,
                   std::vector<u32>& tokens, std::vector<u32>* constMap, u32* usage);
// Binds a stored pixel program's constants to the eight pixel registers. False,
// with nothing appended, for a damaged program.
bool DxShadAsmRelocatePixel(const DxShadProgram& program, std::vector<u32>& tokens, std::vector<u32>* constMap);
