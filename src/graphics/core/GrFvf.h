#pragma once
// The vertex format word: each set bit selects one element of a vertex, and the
// elements follow each other in ascending bit order without padding, so the
// word alone gives the vertex size and every element's offset. Conversion
// between formats, with rigid skinning through a matrix palette, is ConvertFvf.

#include "base/rtl/Types.h"
#include "graphics/core/GrMatrix.h"

using GrFvf = u32;

enum : GrFvf {
    GR_FVF_POSITION = 0x0001,      // 3 floats
    GR_FVF_MATRIX_INDEX = 0x0002,  // u32; low byte selects a palette matrix
    GR_FVF_NORMAL = 0x0004,        // 3 floats
    GR_FVF_COLOR = 0x0008,         // u32
    GR_FVF_TANGENT = 0x0010,       // 3 floats
    GR_FVF_BINORMAL = 0x0020,      // 3 floats
    GR_FVF_PACKED_FRAME = 0x0040,  // 3 u32: packed normal, tangent, binormal
    GR_FVF_TEXCOORD0 = 0x0100,     // 2 floats per set, sets 0 to 7 contiguous
    GR_FVF_TEXCOORD_MASK = 0xFF00,
};

u32 GrFvfGetSize(GrFvf format);
// Number of texture-coordinate sets: index of the highest texture bit minus 7.
u32 GrFvfTexCoordSetCount(GrFvf format);
// Position, a normal when asked, the matrix index with more than one matrix,
// and n texture-coordinate sets.
void GrFvfBuild(u32 hasNormals, u32 texCoordSetCount, u32 matrixCount, GrFvf* outFormat,
                u32* outSize);
// A unit vector packed into one word: x in bits 16-23, y 8-15, z 0-7.
u32 GrFvfPackVector(float x, float y, float z);
// Applies the 2-D part of the matrix to one texture-coordinate set in place.
void GrFvfTransformTexCoords(void* vertices, u32 firstIndex, GrFvf format, u32 setIndex, u32 count,
                             const GrMatrix* matrix);

// Converts count vertices into destination + startIndex vertices of the
// destination format. The palette is read only when a transform applies;
// converting a matrix index away always transforms.
void ConvertFvf(void* destination, u32 startIndex, GrFvf dstFormat, const void* source,
                GrFvf srcFormat, u32 count, const GrMatrix* palette, u32 transform);
// The element-by-element path every conversion must equal (for tests and benchmarks).
void ConvertFvfGeneral(void* destination, GrFvf dstFormat, const void* source, GrFvf srcFormat,
                       u32 count, const GrMatrix* palette, u32 transform);
// 1 when (destination, source, transform) has a registered fast path.
u32 ConvertFvfHasFastPath(GrFvf dstFormat, GrFvf srcFormat, u32 transform);

struct GrFvfPathKey {
    GrFvf destination;
    GrFvf source;
    u32 transform;
};
// The registered fast paths, in registration order.
u32 GrFvfFastPathCount();
GrFvfPathKey GrFvfFastPathKey(u32 index);

// Callback slots 14 and 15.
void DdiFvfPlaneDistances(float* out, const void* vertices, u32 format, u32 count,
                          const float* planes);
void DdiFvfConvert(void* dst, u32 dstFormat, const void* src, u32 srcFormat, u32 count,
                   const GrMatrix* palette);
