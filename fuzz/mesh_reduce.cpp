// The welder and the reducer on hostile meshes, as model files may carry them.
// Byte 0: vertex count - 1 (up to 64); byte 1: low bits pick the texture
// coordinates, the mode and the target; bytes 2-5: tolerance (f32); byte 6:
// locked count; then 20 bytes per vertex (position and texture coordinates,
// any floats), the locked list (u8 each), and the rest as u16 indices. The
// outputs may only name vertices of the input.
#include "graphics/mesh/MeshReduce.h"
#include "graphics/mesh/MeshReduceAdj.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return 0;
    const u32 vertexCount = 1 + data[0] % 64;
    const u8 mode = data[1];
    float tolerance;
    std::memcpy(&tolerance, data + 2, 4);
    const u32 lockedWanted = data[6];
    size_t at = 7;
    if (size - at < size_t(vertexCount) * 20) return 0;
    std::vector<u8> vertices(data + at, data + at + size_t(vertexCount) * 20);
    at += size_t(vertexCount) * 20;
    std::vector<u16> locked;
    for (u32 i = 0; i < lockedWanted && at < size; ++i) locked.push_back(data[at++]);
    std::vector<u16> indices;
    for (; at + 1 < size && indices.size() < 3 * 200; at += 2) indices.push_back(u16(data[at] | data[at + 1] << 8));

    const GrFvf format = (mode & 1) ? GR_FVF_POSITION | GR_FVF_TEXCOORD0 : GR_FVF_POSITION;
    const u32 stride = GrFvfGetSize(format);
    std::vector<u8> packed(size_t(vertexCount) * stride);
    for (u32 v = 0; v < vertexCount; ++v) std::memcpy(&packed[v * stride], &vertices[v * 20], stride);

    MeshAdjacency adj;
    MeshReduceAdjBuild(stride, vertexCount, packed.data(), u32(indices.size()), indices.data(),
                       tolerance, &adj);
    TArray<u16> out;
    if (mode & 2)
        MeshReduceByCount(format, vertexCount, packed.data(), u32(indices.size()), indices.data(),
                          u32(locked.size()), locked.data(), adj, mode >> 2, 100, 100, &out);
    else
        MeshReduceByCost(format, vertexCount, packed.data(), u32(indices.size()), indices.data(),
                         u32(locked.size()), locked.data(), adj, float(mode >> 2), 100, 100, &out);
    bool readable = indices.size() % 3 == 0;
    for (u16 i : indices) readable = readable && i < vertexCount;
    if (readable) {
        for (u16 i : out)
            if (i >= vertexCount) abort();
        if (out.Count() > indices.size()) abort();
    }
    return 0;
}
