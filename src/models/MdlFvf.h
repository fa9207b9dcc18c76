#pragma once
// The model's own vertex format word and its interleaved vertices. Mesh parts
// keep positions, unit vectors, texture coordinates and vertex runs as separate
// arrays; the runtime part holds one vertex buffer in the graphics format.
//
// Model word bits: 0 position, 1 bone index (u32), 2 normal, 4..11 texture-
// coordinate sets, 12 second unit vector, 13 third unit vector.

#include "base/rtl/Types.h"
#include "graphics/core/GrFvf.h"

constexpr u32 MDL_FVF_POSITION = 0x0001;
constexpr u32 MDL_FVF_BONE = 0x0002;
constexpr u32 MDL_FVF_NORMAL = 0x0004;
constexpr u32 MDL_FVF_TEXCOORD0 = 0x0010;
constexpr u32 MDL_FVF_SECOND = 0x1000;
constexpr u32 MDL_FVF_THIRD = 0x2000;

// The model word for a part and the size of its converted vertex. The bone
// field comes with the bone flag or more than one vertex run.
void MdlFvfBuild(u32 normals, u32 second, u32 third, u32 bones, u32 setCount, u32 runCount,
                 u32* outWord, u32* outSize);
// Model word to graphics word: bits 0-3 stay, 12-13 go to 4-5, 4-11 to 8-15.
GrFvf MdlFvfConvert(u32 modelWord);
// Byte offset of the field of the given graphics bit.
u32 MdlFvfFieldOffset(GrFvf format, u32 fieldBit);

struct MdlFvfSources {
    const float* positions = nullptr;  // 3 floats a vertex, for each field present
    const float* normals = nullptr;
    const float* second = nullptr;
    const float* third = nullptr;
    const float* const* sets = nullptr;  // one array of 2 floats a vertex per set
    u32 runCount = 0;
    const u32* runs = nullptr;  // run lengths; vertex i gets the number of its run
};
void MdlFvfFill(void* destination, GrFvf format, u32 vertexSize, u32 vertexCount,
                const MdlFvfSources& sources);
// 1 when every texture coordinate of a and b differs by at most 1/256. The
// format has at least one coordinate set.
u32 MdlFvfCompareCoords(GrFvf format, u32 vertexSize, const void* a, const void* b);
