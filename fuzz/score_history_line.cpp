// The score chart's line builder: arbitrary sample series, chart widths,
// heights and scroll offsets. The builder fills exactly the counts it
// announced (guard words around both arrays stay untouched), every index
// names a written vertex, and the index and vertex lists end together.

#include "ui/game/score/ScoreLine.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

u32 Word(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 12) return 0;
    float width, height;
    std::memcpy(&width, data, 4);
    std::memcpy(&height, data + 4, 4);
    // Mostly small offsets, sometimes any.
    const u32 raw = Word(data + 8);
    const u32 offset = (raw & 0x80000000u) ? raw : raw % 4096;
    std::vector<u32> samples;
    for (size_t i = 12; i + 1 < size; i += 2) samples.push_back(u32(data[i]) | u32(data[i + 1] & 0x3) << 8);
    const u32 n = u32(samples.size());
    const u32 v = ScoreLineVertexCount(n, width, offset);
    const u32 ix = ScoreLineIndexCount(v);
    if (v > kScoreLineMaxVertices || (v && (v < 4 || (v + 2) % 3))) std::abort();
    constexpr u32 kGuard = 8;
    std::vector<ScoreLineVertex> vertices(v + 2 * kGuard);
    std::vector<u16> indices(ix + 2 * kGuard, 0xBEEF);
    for (auto& x : vertices) x = {-7, -7, -7, -7, -7};
    const bool ok = ScoreLineBuild(samples.empty() ? nullptr : samples.data(), n, width, height, offset,
                                   vertices.data() + kGuard, v, indices.data() + kGuard, ix);
    if (!ok) std::abort();
    for (u32 g = 0; g < kGuard; ++g) {
        if (indices[g] != 0xBEEF || indices[kGuard + ix + g] != 0xBEEF) std::abort();
        if (vertices[g].x != -7 || vertices[kGuard + v + g].x != -7) std::abort();
    }
    for (u32 i = 0; i < ix; ++i)
        if (indices[kGuard + i] >= v) std::abort();
    if (ix && indices[kGuard + ix - 1] != v - 1) std::abort();
    // A mismatched count fills nothing.
    if (v && ScoreLineBuild(samples.data(), n, width, height, offset, vertices.data() + kGuard, v - 1,
                            indices.data() + kGuard, ix))
        std::abort();
    return 0;
}
