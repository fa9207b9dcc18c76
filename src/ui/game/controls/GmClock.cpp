/*
 * Draws the remaining time of a clock as a fan of triangles in a dynamic vertex set.
 * GmClockMakeModel stores the rectangle and wraps the set in a model; GmClockAdvance and
 * GmClockSet then change the time and rebuild the same set through BuildClock. The clocks share
 * one material, so each GmClockCreate needs exactly one GmClockDestroy.
 */
#include "ui/game/controls/GmClock.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "graphics/core/GrDyn.h"
#include "graphics/core/GrModel.h"

namespace IGmClock {

// The class material of the clocks, counted.
HHandle s_clockMaterial = nullptr;
u32 s_clocks = 0;
constexpr u32 kClockFormat = 265;

struct ClockVertex {
    float x, y, z;
    u32 color;
    float u, v;
};
// Vertices are written straight into the locked set, so the layout must stay at 12 + 4 + 8 bytes
// without padding.
static_assert(sizeof(ClockVertex) == 24);

void BuildClock(GmClock* c) {
    if (!c->dynset || !(c->total > 0)) return;
    constexpr float kPi = 3.14159265358979f;
    struct Sector {
        float upper;
        float slope;
        u32 edge;
    };
    // Each sector ends at the angle upper, on the given edge; slope is the tangent of that angle.
    // Twelve o'clock lies in the middle of edge 3, so that edge appears at both ends of the table.
    static const Sector kSectors[5] = {
        {kPi / 4, 1, 3}, {3 * kPi / 4, -1, 2}, {5 * kPi / 4, 1, 1}, {7 * kPi / 4, -1, 0}, {2 * kPi, 0, 3}};
    const FrRectF& r = c->rect;
    const float hw = (r.x1 - r.x0) / 2, hh = (r.y1 - r.y0) / 2, cx = r.x0 + hw, cy = r.y0 + hh;
    auto point = [&](u32 edge, float t) -> FrPointF {
        switch (edge) {
            case 0: return {r.x0, cy - hw / t};
            case 1: return {cx - hh * t, r.y0};
            case 2: return {r.x1, cy + hw / t};
            default: return {cx + hh * t, r.y1};
        }
    };
    // Halfway through, the angle is pi: sectors 0 and 1 are over, first is 2 and 9 vertices
    // follow. On a square they cover the left half, from six o'clock back to twelve.
    const float a = c->elapsed / c->total * 2 * kPi;
    u32 first = 0;
    while (first < 5 && !(kSectors[first].upper > a)) ++first;
    // At the full time no sector is left, and the set is not locked.
    if (first == 5) return;
    const u32 count = 3 * (5 - first);
    auto* v = static_cast<ClockVertex*>(GrDynasetLockVertices(c->dynset, count));
    FrPointF previous = point(kSectors[first].edge, std::tan(a));
    u32 n = 0;
    for (u32 i = first; i < 5; ++i) {
        const FrPointF end = point(kSectors[i].edge, kSectors[i].slope);
        for (const FrPointF& p : {FrPointF{cx, cy}, previous, end}) v[n++] = {p.x, p.y, 0, 0xFFFFFFFF, 0.5f, 0.5f};
        previous = end;
    }
    GrDynasetSetBounds(c->dynset, Vec3{r.x0, r.y0, 0}, Vec3{r.x1, r.y1, 0});
    u16 indices[15];
    for (u32 i = 0; i < count; ++i) indices[i] = u16(i);
    GrDynasetSetIndices(c->dynset, count, indices);
}

}  // namespace IGmClock

using namespace IGmClock;

void GmClockCreate(GmClock* c, float total) {
    *c = GmClock{};
    c->total = total;
    c->dynset = GrDynasetCreate(kClockFormat, 0);
    // The first clock makes the shared material and the last one to go closes it.
    if (s_clocks++ == 0) {
        static const u8 kShade[4] = {0, 0, 0, 0xA0};
        s_clockMaterial = FrGr().GrMaterialCreateColor(kShade, 0x3E0, 0);
    }
}

void GmClockDestroy(GmClock* c) {
    HandleClose(c->dynset);
    c->dynset = nullptr;
    KV_ASSERTM(s_clocks > 0, "GmClock: destroyed once too often");
    if (--s_clocks == 0) {
        HandleClose(s_clockMaterial);
        s_clockMaterial = nullptr;
    }
}

HHandle GmClockMakeModel(GmClock* c, FrRectF rect) {
    // BuildClock reads the rectangle from the clock, so it is stored first.
    c->rect = rect;
    BuildClock(c);
    if (!c->dynset || !s_clockMaterial) return nullptr;
    HHandle model = FrModelCreate(1, &c->dynset, &s_clockMaterial, nullptr, nullptr);
    if (!model) return nullptr;
    FrGr().GrModelSetLayer(model, 6);
    return model;
}

u32 GmClockAdvance(GmClock* c, float dt) {
    // A negative step counts as 0. At 9.8 of 10 a step of 0.5 stops at exactly 10 and the answer
    // is 0.
    c->elapsed = std::min(c->elapsed + (dt > 0 ? dt : 0), c->total);
    BuildClock(c);
    return c->elapsed < c->total ? 1 : 0;
}

void GmClockSet(GmClock* c, float elapsed, float total) {
    if (elapsed > total) {
        LOG_KEYED(2, "GmClock: elapsed %.3f above its total %.3f", double(elapsed), double(total));
        elapsed = total;
    }
    c->elapsed = elapsed;
    c->total = total;
    BuildClock(c);
}
