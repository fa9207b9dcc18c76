/*
 * Builds the model's vertex format word, converts it to the graphics word, and interleaves
 * separate arrays into vertices of that format. The filling and comparing code works on the
 * converted word, and both find a field by asking for the size of the fields in lower bits.
 */
#include "models/MdlFvf.h"

#include "base/rtl/EdAssert.h"

#include <cmath>
#include <cstring>

void MdlFvfBuild(u32 normals, u32 second, u32 third, u32 bones, u32 setCount, u32 runCount,
                 u32* outWord, u32* outSize) {
    KV_ASSERT(setCount <= 8);
    // Eight sets fill bits 4 to 11 exactly; a ninth would run into the second unit vector's bit.
    // Normals with two sets give 0x35, which converts to 0x305.
    u32 word = MDL_FVF_POSITION | (((1u << setCount) - 1) << 4);
    if (normals) word |= MDL_FVF_NORMAL;
    if (second) word |= MDL_FVF_SECOND;
    if (third) word |= MDL_FVF_THIRD;
    if (bones || runCount > 1) word |= MDL_FVF_BONE;
    *outWord = word;
    *outSize = GrFvfGetSize(MdlFvfConvert(word));
}

GrFvf MdlFvfConvert(u32 modelWord) {
    return (modelWord & 0xF) | ((modelWord >> 8) & 0x30) | ((modelWord << 4) & 0xFF00);
}

u32 MdlFvfFieldOffset(GrFvf format, u32 fieldBit) {
    // Fields are stored in the order of their bits, so the fields below this one add up to its
    // offset. fieldBit must be a single bit.
    return GrFvfGetSize(format & (fieldBit - 1));
}

namespace IMdlFvf {

void CopyField(u8* destination, u32 stride, u32 count, const float* source, u32 bytes) {
    // A field without a source keeps whatever bytes the destination already had.
    if (!source) return;
    const u8* from = reinterpret_cast<const u8*>(source);
    for (u32 i = 0; i < count; ++i) std::memcpy(destination + u64(i) * stride, from + u64(i) * bytes, bytes);
}

}  // namespace IMdlFvf

void MdlFvfFill(void* destination, GrFvf format, u32 vertexSize, u32 vertexCount,
                const MdlFvfSources& sources) {
    u8* out = static_cast<u8*>(destination);
    struct Field {
        u32 bit;
        const float* source;
    };
    const Field fields[] = {{GR_FVF_POSITION, sources.positions},
                            {GR_FVF_NORMAL, sources.normals},
                            {GR_FVF_TANGENT, sources.second},
                            {GR_FVF_BINORMAL, sources.third}};
    for (const Field& f : fields)
        if (format & f.bit)
            IMdlFvf::CopyField(out + MdlFvfFieldOffset(format, f.bit), vertexSize, vertexCount, f.source, 12);
    for (u32 s = 0; s < 8; ++s) {
        u32 bit = GR_FVF_TEXCOORD0 << s;
        if ((format & bit) && sources.sets)
            IMdlFvf::CopyField(out + MdlFvfFieldOffset(format, bit), vertexSize, vertexCount, sources.sets[s], 8);
    }
    if (format & GR_FVF_MATRIX_INDEX) {
        u32 offset = MdlFvfFieldOffset(format, GR_FVF_MATRIX_INDEX);
        u32 vertex = 0;
        for (u32 r = 0; r < sources.runCount && vertex < vertexCount; ++r) {
            // Runs of 3 and 2 vertices write 0, 0, 0, 1, 1. The end is cut to the vertex count,
            // and vertices past the last run are not written.
            u64 end = u64(vertex) + sources.runs[r];
            if (end > vertexCount) end = vertexCount;
            u8 value[4];
            std::memcpy(value, &r, 4);
            for (; vertex < end; ++vertex) std::memcpy(out + u64(vertex) * vertexSize + offset, value, 4);
        }
    }
}

u32 MdlFvfCompareCoords(GrFvf format, u32 vertexSize, const void* a, const void* b) {
    KV_ASSERT(format & GR_FVF_TEXCOORD_MASK);
    const u8* pa = static_cast<const u8*>(a);
    const u8* pb = static_cast<const u8*>(b);
    for (u32 offset = GrFvfGetSize(format & 0xFF); offset + 8 <= vertexSize; offset += 8) {
        float ua, va, ub, vb;
        std::memcpy(&ua, pa + offset, 4);
        std::memcpy(&va, pa + offset + 4, 4);
        std::memcpy(&ub, pb + offset, 4);
        std::memcpy(&vb, pb + offset + 4, 4);
        // The negated comparison makes a NaN coordinate count as different.
        if (!(std::fabs(ua - ub) <= 0.00390625f) || !(std::fabs(va - vb) <= 0.00390625f)) return 0;
    }
    return 1;
}
