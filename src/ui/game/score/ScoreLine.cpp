#include "ui/game/score/ScoreLine.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kHalfWidth = 1.5f;
constexpr float kFirstStep = 2.0f;

struct V2 {
    float x, y;
};
V2 Normal(float dx, float dy) {
    const float len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0)) return {0, 1};
    return {-dy / len, dx / len};
}
// Where the lines p + t d and q + u e meet; false when they are parallel.
bool Intersect(V2 p, V2 d, V2 q, V2 e, V2* out) {
    const float den = d.x * e.y - d.y * e.x;
    if (std::fabs(den) < 1e-6f) return false;
    const float t = ((q.x - p.x) * e.y - (q.y - p.y) * e.x) / den;
    *out = {p.x + t * d.x, p.y + t * d.y};
    return std::isfinite(out->x) && std::isfinite(out->y);
}

}  // namespace

float ScoreLineY(u32 value, float height) {
    return float(std::min(value, 255u)) * (height - kScoreChartFloor) / 255.0f + kScoreChartFloor;
}

u32 ScoreLineVertexCount(u32 samples, float width, u32 offset) {
    const u64 first = offset / 2;
    if (first + 1 >= samples) return 0;
    const double w = std::isfinite(width) && width > 0 ? std::floor(width) : 0.0;
    const u64 byWidth = w >= 1 ? u64(std::min(w, 1e9)) * 3 - 2 : 0;
    const u64 bySamples = (u64(samples) - first) * 3 - 2;
    const u64 v = std::min({byWidth, bySamples, u64(kScoreLineMaxVertices)});
    return v < 4 ? 0 : u32(v);
}

u32 ScoreLineIndexCount(u32 vertices) {
    return vertices >= 4 ? 3 * vertices - 6 : 0;
}

// Each drawn sample gives three vertices: its two sides and the joint's third
// (the outer side of a mitred joint, else the lower side again); one closing
// vertex repeats the last lower side. The indices walk the vertices as a
// strip, one triangle per vertex after the second.
bool ScoreLineBuild(const u32* samples, u32 count, float width, float height, u32 offset, ScoreLineVertex* vertexOut,
                    u32 vertices, u16* indexOut, u32 indices) {
    if (vertices != ScoreLineVertexCount(count, width, offset) || indices != ScoreLineIndexCount(vertices)) return false;
    if (!vertices) return true;
    if (!samples || !vertexOut || !indexOut) return false;
    const u32 first = offset / 2;
    const u32 drawn = (vertices + 2) / 3 - 1;
    const float x0 = float(offset);
    auto At = [&](u32 k) -> V2 {  // sample first + k
        const float x = k == 0 ? x0 - kScoreSampleStep : x0 + float(k - 1) * kScoreSampleStep;
        return {x, ScoreLineY(samples[first + k], height)};
    };
    u32 out = 0;
    auto Put = [&](V2 p) { vertexOut[out++] = {p.x, p.y, 0, 0, 0}; };
    for (u32 k = 1; k <= drawn; ++k) {
        const V2 p = At(k), prev = At(k - 1);
        const float stepIn = k == 1 ? kFirstStep : kScoreSampleStep;
        const float riseIn = p.y - prev.y;
        const V2 nIn = Normal(stepIn, riseIn);
        V2 upper{p.x + kHalfWidth * nIn.x, p.y + kHalfWidth * nIn.y};
        V2 lower{p.x - kHalfWidth * nIn.x, p.y - kHalfWidth * nIn.y};
        V2 third = lower;
        const bool hasNext = first + k + 1 < count;
        if (hasNext) {
            const V2 next = At(k + 1);
            const float riseOut = next.y - p.y;
            if (std::fabs(riseOut - riseIn) >= kScoreSampleStep) {
                const V2 nOut = Normal(kScoreSampleStep, riseOut);
                const V2 dIn{stepIn, riseIn}, dOut{kScoreSampleStep, riseOut};
                // A rising turn closes on the upper side, a falling one on the lower.
                const float side = riseOut > riseIn ? 1.0f : -1.0f;
                const V2 a{prev.x + side * kHalfWidth * nIn.x, prev.y + side * kHalfWidth * nIn.y};
                const V2 b{p.x + side * kHalfWidth * nOut.x, p.y + side * kHalfWidth * nOut.y};
                V2 meet{};
                if (Intersect(a, dIn, b, dOut, &meet)) (side > 0 ? upper : lower) = meet;
                third = {p.x - side * kHalfWidth * nOut.x, p.y - side * kHalfWidth * nOut.y};
            }
        }
        Put(upper);
        Put(lower);
        Put(third);
    }
    while (out < vertices) Put({vertexOut[out - 1].x, vertexOut[out - 1].y});
    u32 at = 0;
    for (u32 i = 2; i < vertices && at + 3 <= indices; ++i) {
        indexOut[at++] = u16(i - 2);
        indexOut[at++] = u16(i - 1);
        indexOut[at++] = u16(i);
    }
    return at == indices && out == vertices;
}
