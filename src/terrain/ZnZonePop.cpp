/*
 * Fills one grid cell at a time with ground-cover instances, taking the zones over the cell and
 * trying their entries on five fixed spots. A spot passes through density noise, the zone
 * boundary, clearance from coarser levels and the ground test before a model is picked, turned,
 * scaled and created. Random draws come from a generator seeded by zone and cell, so the order of
 * the draws is part of the layout. Coarser levels must be filled first, since finer cells look
 * their instances up. Model calls go through a replaceable table, and between the collect calls
 * instances are written out as byte records instead of getting models.
 */
#include "terrain/ZnZonePop.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "models/MdlApi.h"
#include "models/ModelApi.h"
#include "platform/storage/File.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnQuery.h"
#include "terrain/TrnQueryBasic.h"
#include "terrain/TrnQueryNormal.h"
#include "terrain/ZnApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Rows 0 and 1 are the fixed ones; rows 2 to 15 are Park-Miller draws
// (x' = 48271 x mod 2^31 - 1, from x = 20260) as x / 2^31, rounded to four
// decimals.
const float kZnNoise[256] = {
    0.0607f, 0.5044f, 0.0287f, 0.6449f, 0.9366f, 0.6452f, 0.6232f, 0.2550f, 0.4150f, 0.0197f, 0.2829f, 0.0151f, 0.8296f, 0.4967f, 0.9001f, 0.3855f,
    0.8260f, 0.8870f, 0.5059f, 0.0007f, 0.9588f, 0.4669f, 0.3176f, 0.8010f, 0.1507f, 0.7345f, 0.3134f, 0.9681f, 0.4908f, 0.9051f, 0.4209f, 0.2831f,
    0.4554f, 0.7574f, 0.4038f, 0.0445f, 0.7825f, 0.1148f, 0.4102f, 0.6499f, 0.4789f, 0.5623f, 0.2378f, 0.4999f, 0.9736f, 0.8204f, 0.2746f, 0.2963f,
    0.6029f, 0.4129f, 0.0497f, 0.5462f, 0.2930f, 0.7898f, 0.8232f, 0.7542f, 0.0846f, 0.6608f, 0.0840f, 0.8235f, 0.6709f, 0.9698f, 0.2953f, 0.6992f,
    0.3334f, 0.7303f, 0.4069f, 0.0346f, 0.0047f, 0.9670f, 0.1723f, 0.9420f, 0.1585f, 0.5780f, 0.8691f, 0.2299f, 0.6599f, 0.8694f, 0.8702f, 0.0624f,
    0.2975f, 0.2306f, 0.1757f, 0.0128f, 0.2805f, 0.4068f, 0.4546f, 0.3030f, 0.9682f, 0.8081f, 0.0959f, 0.1087f, 0.1939f, 0.0680f, 0.0471f, 0.0238f,
    0.1531f, 0.1808f, 0.4333f, 0.8536f, 0.4103f, 0.6963f, 0.3488f, 0.8235f, 0.8611f, 0.5230f, 0.5171f, 0.4079f, 0.5558f, 0.9934f, 0.8917f, 0.9768f,
    0.1490f, 0.6948f, 0.8162f, 0.1491f, 0.8030f, 0.9418f, 0.5607f, 0.9213f, 0.3016f, 0.5913f, 0.5077f, 0.1007f, 0.1624f, 0.0480f, 0.4779f, 0.9484f,
    0.4225f, 0.5464f, 0.1692f, 0.5906f, 0.2948f, 0.7867f, 0.1306f, 0.9538f, 0.2863f, 0.1622f, 0.4481f, 0.9046f, 0.8791f, 0.9699f, 0.9932f, 0.6511f,
    0.2306f, 0.2704f, 0.0845f, 0.5763f, 0.9819f, 0.5161f, 0.0866f, 0.5314f, 0.8214f, 0.1938f, 0.0396f, 0.2796f, 0.8700f, 0.8163f, 0.1090f, 0.7231f,
    0.0023f, 0.9387f, 0.1547f, 0.4879f, 0.0967f, 0.4466f, 0.9235f, 0.6459f, 0.3006f, 0.8779f, 0.4238f, 0.1619f, 0.9781f, 0.6142f, 0.1209f, 0.6708f,
    0.7631f, 0.7275f, 0.3631f, 0.9577f, 0.7245f, 0.5351f, 0.8541f, 0.9288f, 0.8668f, 0.0475f, 0.3456f, 0.8646f, 0.0374f, 0.8986f, 0.4049f, 0.1908f,
    0.4645f, 0.7823f, 0.7150f, 0.8807f, 0.4229f, 0.0415f, 0.7186f, 0.5278f, 0.9697f, 0.4179f, 0.7718f, 0.2117f, 0.5682f, 0.9842f, 0.9284f, 0.7049f,
    0.3160f, 0.3845f, 0.5312f, 0.3473f, 0.4361f, 0.4113f, 0.6014f, 0.8532f, 0.4774f, 0.2754f, 0.9681f, 0.2258f, 0.7037f, 0.6199f, 0.0972f, 0.7279f,
    0.4324f, 0.5933f, 0.7648f, 0.3167f, 0.7081f, 0.2220f, 0.1860f, 0.0460f, 0.7074f, 0.8778f, 0.0275f, 0.3109f, 0.9286f, 0.9210f, 0.8839f, 0.3328f,
    0.7237f, 0.4702f, 0.9199f, 0.8036f, 0.2297f, 0.6021f, 0.9386f, 0.0203f, 0.7074f, 0.9640f, 0.2711f, 0.9727f, 0.3587f, 0.8233f, 0.3988f, 0.0167f,
};

namespace {

// Lower corners of the spots as fractions of the cell; each spot is a square 0.4 of the cell wide.
// Spot 0 spans y 0.8 to 1.2 and spot 1 spans x 0.8 to 1.2, so they reach into the cells above and
// to the right. ClearOfCoarser depends on these two overhangs, so change both together.
constexpr float kSpot[ZN_SPOTS][2] = {{0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};
constexpr float kTwoPi = 6.2831855f;

HHandle DefaultCreate(const char16_t* name, const float position[3], u32 flags) {
    return ModelCreate(name, position, flags, nullptr);
}

void DefaultPlace(HHandle model, const Vec3& p, const Vec3& f, const Vec3& u, float scale, float fade, u32 opacity) {
    const float pos[3] = {p.x, p.y, p.z}, fw[3] = {f.x, f.y, f.z}, up[3] = {u.x, u.y, u.z};
    ModelSetRenderParam(model, 8);
    ModelSetPositionUp(model, pos, fw, up);
    ModelSetScale(model, scale);
    ModelSetFadeDistance(model, fade);
    ModelSetOpacity(model, opacity);
}

u32 DefaultRender(HHandle model, TArray<HHandle>* list, float seconds, u32 flags) {
    ModelRenderList items;
    ModelRender(model, &items, seconds, flags);
    for (HHandle h : items) list->Add(h);
    return u32(items.size());
}

// The intersection call takes the length by pointer, so each item starts from a fresh copy and is
// tested against the full ray.
bool DefaultHits(const HHandle* items, u32 count, const Vec3& o, const Vec3& d, float length) {
    const float origin[3] = {o.x, o.y, o.z}, dir[3] = {d.x, d.y, d.z};
    for (u32 k = 0; k < count; ++k) {
        float l = length;
        if (GrModelIntersectRay(items[k], origin, dir, 0.0f, &l, 0)) return true;
    }
    return false;
}

// The sizes and fade distance come from the bounds records {kind, radius,
// first bound, second bound}; the no-fade flag is the model word's 0x40.
bool DefaultInfo(const char16_t* name, ZnModelInfo* out) {
    // Failing to open leaves *out untouched, so the caller's defaults stand.
    u32 error = 0;
    HFile file = ModelOpenCollision(name, &error);
    if (!file) return false;
    u32 modelFlags = 0;
    std::vector<u8> bounds;
    ModelReadCollision(file, nullptr, &modelFlags, nullptr, &bounds);
    HandleClose(file);
    // Records are 16 bytes; a shorter tail is ignored, and a record with a non-finite value is
    // skipped whole.
    for (size_t at = 0; at + 16 <= bounds.size(); at += 16) {
        u32 kind;
        float v1, v2;
        std::memcpy(&kind, &bounds[at], 4);
        std::memcpy(&v1, &bounds[at + 4], 4);
        std::memcpy(&v2, &bounds[at + 8], 4);
        if (!std::isfinite(v1) || !std::isfinite(v2)) continue;
        if (kind == 0) {
            // A kind 0 record fills sizeB only while it is still zero, whereas kind 1 overwrites
            // both sizes, so kind 1 wins in either order unless its own sizeB is zero.
            if (out->sizeB == 0.0f) out->sizeB = v2;
            // The larger of twice the radius and the bound, times about 6.788, held to 3000 to
            // 16000. A radius of 300 with a bound of 400 gives 600 x 6.788, about 4073; a radius
            // of 100 with a bound of 200 gives about 1358 and is raised to 3000.
            const float g = std::max(2.0f * v1, v2) * 5.2083335f * 1.3032253f;
            out->fadeDistance = g > 3000.0f ? std::min(g, 16000.0f) : 3000.0f;
        } else if (kind == 1) {
            out->sizeA = v1;
            out->sizeB = v2;
        }
    }
    out->noFade = (modelFlags & 0x40) ? 1 : 0;
    return true;
}

const ZnModelOps kDefaultOps = {DefaultCreate, HandleClose, DefaultPlace, ModelSetOpacity,
                                DefaultRender, DefaultHits, DefaultInfo};
// The table in force for the whole program; placement calls models through it rather than
// directly.
ZnModelOps s_ops = kDefaultOps;

// Seed of a cell's random stream: the zone seed in the low bits, the level from bit 12, cy from
// bit 20 and cx from bit 24. Seed 5, level 1, cell (2, 3) gives 0x2301005. Changing the packing
// moves every instance.
u32 CellSeed(u8 seed, u32 level, s32 cx, s32 cy) {
    return u32(seed) ^ ((level ^ ((u32(cy) ^ (u32(cx) << 4)) << 8)) << 12);
}

// Kind 0 draws from the generator for each spot; kinds 1 to 3 depend only on zone seed and cell,
// so all five spots share one value and no draw is used. Those kinds can exceed 1, which the
// caller treats as bare ground.
float Density(const ZnCandidate& c, s32 cx, s32 cy, RandomPm* gen) {
    const s32 px = s32(u32(c.zone->seed) ^ u32(cx)), py = s32(u32(c.zone->seed) ^ u32(cy));
    auto n = [&](float f) { return ZnNoiseAt(float(px) * f, float(py) * f); };
    switch (c.entry->noise) {
    case 0: return RandomPmFloat(gen);
    case 1: return n(0.5f) + n(0.125f);
    case 2: return n(0.5f) * 2.0f;
    case 3: return n(0.5f) * 2.5f;
    default: return 1.0f;  // crop; the definition table keeps no kind above 4
    }
}

// Whether the point keeps clear of the instances of the coarser levels.
bool ClearOfCoarser(const ZnZones* z, float px, float py, float r, u32 level, s32 cx, s32 cy) {
    // Centre distance against the coarser entry's radiusLower plus the candidate's own radius;
    // exactly touching is allowed.
    auto blocks = [&](const ZnInstance& in) {
        const float dx = px - in.position.x, dy = py - in.position.y;
        return std::sqrt(dx * dx + dy * dy) < in.entry->radiusLower + r;
    };
    for (u32 m = level + 1; m < ZN_LEVELS; ++m) {
        // Which quarter of its parent the cell is: 0 lower left, 1 lower right, 2 upper left, 3
        // upper right. It must be taken before the halving below, which turns cx and cy into the
        // parent's cell for this pass and the next.
        const u32 q = u32(cx & 1) + 2 * u32(cy & 1);
        cx >>= 1;  // floor: cells left of and below the origin halve away from zero
        cy >>= 1;
        ZnInstance* first = nullptr;
        u32 mask = 0;
        const u32 n = ZnPlacementCell(z, m, cx, cy, &first, &mask);
        for (u32 k = 0; k < n; ++k)
            if (blocks(first[k])) return false;
        // Overhanging spots belong to neighbours of the parent: spot 0 of the cell below reaches
        // the lower right quarter, spot 1 of the cell to the left the lower left. Cell (5, 2) of
        // level 0 has q = 1 and parent (2, 1), so spot 0 of (2, 0) is checked as well.
        const s32* cells = z->place.levels[m].mapCells;
        s32 nx = cx, ny = cy;
        u32 spot;
        if (q == 1) ny = cy - 1, spot = 0;
        else if (q == 0) nx = cx - 1, spot = 1;
        else continue;
        if (nx < cells[0] || ny < cells[1] || nx >= cells[2] || ny >= cells[3]) continue;
        const u32 nn = ZnPlacementCell(z, m, nx, ny, &first, &mask);
        if (!nn || !(mask & (1u << spot))) continue;
        // Instances are packed in spot order, so spot 0 is at index 0, and spot 1 follows it or
        // takes index 0 when spot 0 is empty.
        const u32 index = spot == 0 ? 0 : ((mask & 1u) ? 1 : 0);
        if (index < nn && blocks(first[index])) return false;
    }
    return true;
}

// Shadowed also means the spot is usable; it differs from Accept only in the flag given when the
// model is created.
enum class Ground { Reject, Accept, Shadowed };

Ground GroundTest(const ZnZones* z, float x, float y, float r, float level, u32 flags, Vec3* normal, bool* haveNormal) {
    *haveNormal = false;
    const float* rect = z->rect;
    // Written as a negated test so that a NaN coordinate is rejected too.
    if (!(x >= rect[0] && x < rect[2] && y >= rect[1] && y < rect[3])) return Ground::Reject;
    const TrnTerrain* t = z->terrain;
    // The footprint is widened by one 96-unit step to the right and downwards so the grid points
    // beyond its far edges are included. With the map starting at 0, x = 100 and r = 50 give 50 to
    // 246, hence columns 0 to 2 at 0, 96 and 192.
    const float xmin = std::max(x - r, rect[0]), xmax = std::min(x + r + 96.0f, rect[2]);
    const float ymin = std::max(y - r - 96.0f, rect[1]), ymax = std::min(y + r, rect[3]);
    const s64 c0 = s64(std::floor((xmin - rect[0]) / 96.0f)), c1 = s64(std::ceil((xmax - rect[0]) / 96.0f));
    // Rows count down from the top edge, so the larger y gives the smaller row.
    const s64 r0 = s64(std::floor((rect[3] - ymax) / 96.0f)), r1 = s64(std::ceil((rect[3] - ymin) / 96.0f));
    const u32 x0 = u32(std::clamp<s64>(c0, 0, t->width + 1)), x1 = u32(std::clamp<s64>(c1, 0, t->width + 1));
    const u32 y0 = u32(std::clamp<s64>(r0, 0, t->height + 1)), y1 = u32(std::clamp<s64>(r1, 0, t->height + 1));
    // With no grid point to test the spot is accepted without a normal; haveNormal stays false and
    // the caller queries one.
    if (x0 >= x1 || y0 >= y1) return Ground::Accept;
    const TrnMap& m = t->map;
    const u32 materials = std::min(m.materialBytes.Count(), m.surfaceCodes.Count());
    for (u32 gy = y0; gy < y1; ++gy)
        for (u32 gx = x0; gx < x1; ++gx) {
            // A single unsuitable grid point under the footprint rejects the spot.
            const u32 material = TrnBlockGridAt(m.materials, gx, gy);
            if (material >= materials) return Ground::Reject;  // a damaged grid places nothing there
            const u32 code = m.surfaceCodes[material];
            if ((code & 0x2) && !(flags & ZN_MODEL_OVERRIDE_NOPROP)) return Ground::Reject;
            if ((flags & ZN_MODEL_SPECIAL_ONLY) && !(code & 0x40)) return Ground::Reject;
        }
    if (!(flags & ZN_MODEL_UNDERWATER))
        for (u32 gy = y0; gy < y1; ++gy)
            for (u32 gx = x0; gx < x1; ++gx) {
                // Heights grow downwards (up is negative z), so ordinary cover needs ground at
                // least 16 units above the level: at level 0 a height of -16 passes and -10 fails.
                // Deep-water models need ground at least 120 units below it.
                const float h = TrnHeightAt(m.heights, gx, gy);
                bool ok;
                if (flags & ZN_MODEL_WATER_DEEP) ok = h >= level + 120.0f;
                else if (flags & (ZN_MODEL_FLOAT | ZN_MODEL_WATER_ONLY)) ok = h >= level;
                else ok = h <= level - 16.0f;
                if (!ok) return Ground::Reject;
            }
    Vec3 n;
    TrnQueryNormalAt(t, x, y, &n);
    *normal = n;
    *haveNormal = true;
    // Squares are compared, so neither a root nor a unit normal is needed. 2.9929 is 1.73 squared,
    // which limits flat models to slopes of about 30 degrees; 0.332929 is 0.577 squared, which
    // makes steep models need about 60 degrees or more.
    const float side = n.x * n.x + n.y * n.y, up = n.z * n.z;
    if (flags & ZN_MODEL_FLAT) {
        if (up < 2.9929001f * side) return Ground::Reject;
    } else if (flags & ZN_MODEL_STEEP) {
        if (side * 0.332929f < up) return Ground::Reject;
    }
    // Only footprints up to 76.8 units are tested for shadow, and only at their centre.
    if (r <= 76.8f && TrnIsPointInShadow(t, x, y)) return Ground::Shadowed;
    return Ground::Accept;
}

// Returns false and leaves the vector alone when its length is zero or NaN, so callers can keep
// their fallback.
bool Normalise(Vec3* v) {
    const float l = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (!(l > 0.0f)) return false;
    v->x /= l, v->y /= l, v->z /= l;
    return true;
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Starts from a level pose with heading theta; each failed normalisation below returns with that
// pose intact.
void Orient(u32 flags, Vec3 n, float theta, Vec3* forward, Vec3* up) {
    *forward = {std::cos(theta), std::sin(theta), 0.0f};
    *up = {0.0f, 0.0f, -1.0f};
    if (flags & ZN_MODEL_STEEP) {
        // Steep models face along the horizontal part of the normal, away from the slope, and stay
        // upright. A vertical normal has no such direction, so the random heading remains.
        Vec3 f = {n.x, n.y, 0.0f};
        if ((n.x != 0.0f || n.y != 0.0f) && Normalise(&f)) *forward = f;
        return;
    }
    if (!(flags & (ZN_MODEL_CONTOUR | ZN_MODEL_CONTOUR_LITE))) return;
    if (!(flags & ZN_MODEL_CONTOUR)) {
        // The lite variant leans less: 35 percent of the normal mixed with 65 percent of straight
        // up, (0, 0, -1).
        n = {0.35f * n.x, 0.35f * n.y, 0.35f * n.z - 0.65f};
        if (!Normalise(&n)) return;
    }
    const Vec3 d = {std::cos(theta), std::sin(theta), 0.0f};
    Vec3 s = Cross(n, d);
    if (!Normalise(&s)) return;
    // Crossing back with n gives the heading with its part along the normal removed.
    Vec3 t = Cross(s, n);
    if (!Normalise(&t)) return;
    *forward = {t.y, s.y, n.y};
    *up = {t.z, s.z, n.z};
}

void PutF(u8* at, float v) {
    std::memcpy(at, &v, 4);
}

// Record layout: name id at 0, position at 4, forward at 16, up at 28, scaled radius at 40, scale
// at 44. With skipEmpty set, an instance of zero radius leaves no record.
void AppendRecord(ZnPlacementMap& p, const std::u16string& name, const ZnInstance& in, float sizeA) {
    const float radius = in.scale * sizeA;
    if (p.skipEmpty && radius == 0.0f) return;
    u8 r[ZN_COLLECT_RECORD_SIZE] = {};
    const u32 id = FileNameToId(name.c_str());
    std::memcpy(r, &id, 4);
    const Vec3* v[3] = {&in.position, &in.forward, &in.up};
    for (u32 k = 0; k < 3; ++k) {
        PutF(r + 4 + 12 * k, v[k]->x);
        PutF(r + 8 + 12 * k, v[k]->y);
        PutF(r + 12 + 12 * k, v[k]->z);
    }
    PutF(r + 40, radius);
    PutF(r + 44, in.scale);
    for (u8 b : r) p.collectOut->Add(b);
}

}  // namespace

// The table is copied, so the caller's struct need not outlive the call.
void ZnSetModelOps(const ZnModelOps* ops) {
    s_ops = ops ? *ops : kDefaultOps;
}

const ZnModelOps& ZnGetModelOps() {
    return s_ops;
}

float ZnNoiseAt(float x, float y) {
    // Floor together with the mask wraps negative coordinates correctly: x = -0.25 gives i = -1
    // and tx = 0.75, blending column 15 into column 0.
    const float fi = std::floor(x), fj = std::floor(y);
    const s32 i = s32(fi), j = s32(fj);
    const float tx = x - fi, ty = y - fj;
    auto at = [](s32 c, s32 r) { return kZnNoise[(r & 15) * 16 + (c & 15)]; };
    const float a = at(i, j) + (at(i + 1, j) - at(i, j)) * tx;
    const float b = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * tx;
    return a + (b - a) * ty;
}

s32 ZnCellOf(float v, u32 level) {
    // Far outside any map, clamped: the windows are clamped to the map anyway.
    const float c = std::floor(v / float(96u << level));
    // For example 500 at level 2 (cells of 384) gives 1, and -10 at level 0 gives -1. The clamp to
    // 2^30 keeps the conversion to s32 in range.
    return s32(std::clamp(c, -1073741824.0f, 1073741824.0f));
}

const ZnModelInfo& ZnModelInfoFind(ZnZones* z, const std::u16string& name) {
    auto it = z->info.find(name);
    if (it != z->info.end()) return it->second;
    // A failed read is stored as well, with the default values, so a model without collision data
    // is not opened again for each instance.
    ZnModelInfo info;
    if (s_ops.info) s_ops.info(name.c_str(), &info);
    return z->info.emplace(name, info).first->second;
}

u32 ZnPopulateCell(ZnZones* z, u32 level, s32 cx, s32 cy, ZnInstance out[ZN_SPOTS], u32* spotMask) {
    KV_ASSERT(z && level < ZN_LEVELS && out && spotMask);
    *spotMask = 0;
    ZnPlacementMap& p = z->place;
    // Without the ground nothing can be placed.
    if (!z->terrain) return 0;
    // Scratch list shared between calls to save allocations; it must be empty on entry, so this
    // function must not be re-entered while it runs.
    std::vector<ZnCandidate>& candidates = z->candidates;
    KV_ASSERTM(candidates.empty(), "ZnZonePop: scratch list in use");
    ZnZonesAt(z, level, cx, cy, [&](const IZones::Zone& zone) {
        if (!zone.def) return;
        const u32 coverage = ZnZoneCoverage(z->zones, zone, level, cx, cy);
        if (coverage != 1 && coverage != 3) return;
        for (const ZnZoneDefEntry& e : zone.def->entries)
            if (e.level == level && e.modelCount) candidates.push_back({&zone, &e, coverage});
    });
    u32 count = 0;
    ZnInstance bySpot[ZN_SPOTS];
    const float size = float(96u << level);
    const float cellX = float(cx) * size, cellY = float(cy) * size;
    const bool collecting = p.collectOut != nullptr;
    // Identifies the cell across levels, so populating it again during one collect run appends no
    // second set of records.
    const u64 cellKey = (u64(level) << 56) ^ (u64(u32(cx)) << 28) ^ u64(u32(cy));
    const bool recorded = collecting && p.collectedCells.count(cellKey);
    for (const ZnCandidate& c : candidates) {
        const ZnZoneDefEntry& e = *c.entry;
        // The const is cast away because the fade distances are filled in lazily below, in the
        // definition itself.
        ZnZoneDef* def = const_cast<ZnZoneDef*>(c.zone->def);
        RandomPm gen;
        // Reseeded for each candidate, so one entry's draws do not shift the next one's. Within an
        // entry, adding, removing or reordering a draw changes everything placed after it.
        RandomPmSeed(&gen, CellSeed(c.zone->seed, level, cx, cy));
        for (u32 k = 0; k < ZN_SPOTS; ++k) {
            // Earlier candidates keep their spots; later ones only get what is left.
            if (*spotMask & (1u << k)) continue;
            const float u = Density(c, cx, cy, &gen);
            if (u > 1.0f) continue;
            // A density value of 0.5 with an entry density of 0.6 keeps the spot with a chance of
            // 0.3.
            if (RandomPmFloat(&gen) > u * e.density) continue;
            // Room for the centre once radiusSelf is kept free on both sides. At level 1 (size
            // 192) with radius 10 it is 76.8 - 20 = 56.8, so offsets run from 10 to 66.8. Kind 4
            // always takes the far end, which gives regular rows.
            const float m = 0.4f * size - 2.0f * e.radiusSelf;
            float ox, oy;
            if (e.noise == 4) {
                ox = oy = e.radiusSelf + m;
            } else {
                ox = e.radiusSelf + RandomPmFloat(&gen) * m;
                oy = e.radiusSelf + RandomPmFloat(&gen) * m;
            }
            const float x = cellX + size * kSpot[k][0] + ox, y = cellY + size * kSpot[k][1] + oy;
            // Code 3 means the cell lies wholly inside the zone, so the disc test is spent only on
            // boundary cells.
            if (c.coverage == 1 && !ZnBspDiscInside(z->zones.nodes, c.zone->root, x, y, e.radiusSelf)) continue;
            if (level <= 3 && !ClearOfCoarser(z, x, y, e.radiusSelf, level, cx, cy)) continue;
            const float r = RandomPmFloat(&gen);
            // Takes the first threshold not below r: with 0.25, 0.75 and 1, r = 0.5 picks the
            // second model. The last model is the fallback when r exceeds them all.
            u32 mi = e.modelCount - 1;
            for (u32 i = 0; i < e.modelCount; ++i)
                if (r <= def->thresholds[e.firstModel + i]) {
                    mi = i;
                    break;
                }
            const u32 model = e.firstModel + mi;
            const u32 flags = def->flags[model];
            Vec3 normal;
            bool haveNormal = false;
            const Ground g = GroundTest(z, x, y, e.radiusSelf, c.zone->levelHeight, flags, &normal, &haveNormal);
            if (g == Ground::Reject) continue;
            ZnInstance& in = bySpot[k];
            in = ZnInstance{};
            in.level = u8(level);
            in.modelIndex = u8(mi);
            in.def = def;
            in.entry = &e;
            float height = 0.0f;
            if (flags & ZN_MODEL_FLOAT) height = c.zone->levelHeight;
            else if (!TrnQueryAltitude(z->terrain, x, y, 0.0f, &height, nullptr)) height = 0.0f;
            in.position = {x, y, height};
            if (!haveNormal) TrnQueryNormalAt(z->terrain, x, y, &normal);
            const float theta = RandomPmFloat(&gen) * kTwoPi;
            Orient(flags, normal, theta, &in.forward, &in.up);
            const std::u16string& name = def->modelNames[model];
            if (level >= 1) {
                if (e.scale != 0.0f) {
                    const float d = RandomPmFloat(&gen);
                    // The scale spans 1 - e.scale to 1 + e.scale, or only up to 1 with the
                    // scale-down flag, in steps of 0.004. With e.scale 0.2 and d = 0.301, f is
                    // 0.602, 0.9204 x 250 rounds to 230, and the scale is 0.92.
                    const float f = (flags & ZN_MODEL_SCALE_DOWN) ? d : 2.0f * d;
                    in.scale = float(std::lround(((f - 1.0f) * e.scale + 1.0f) * 250.0f)) * 0.004f;
                }
                // Opacity depends on the current eye position, unlike the placement, which is the
                // same on every rebuild.
                const float dx = x - p.eye.x, dy = y - p.eye.y;
                in.opacity = ZnInitialOpacity(in, std::sqrt(dx * dx + dy * dy));
                if (!collecting) {
                    const ZnModelInfo& info = ZnModelInfoFind(z, name);
                    // Zero marks a distance not yet worked out; the first entry to need it stores
                    // the smaller of the model's own distance and its fadeStart.
                    if (def->fadeDistances[model] == 0.0f)
                        def->fadeDistances[model] = std::min(info.fadeDistance, e.fadeStart);
                    const float pos[3] = {x, y, height};
                    // If creation fails the instance is still kept with a zero handle and holds
                    // its spot.
                    in.model = s_ops.create(name.c_str(), pos, g == Ground::Shadowed ? 64 : 0);
                    if (in.model)
                        s_ops.place(in.model, in.position, in.forward, in.up, in.scale, def->fadeDistances[model],
                                    u32(std::lround(in.opacity * 255.0f)));
                }
            } else {
                // Level 0 instances get no model, only a texture index, which is 0 when the name
                // is not found.
                const ZnTextureEntry* tex = ZnTextureFind(&z->models, name);
                in.texture = tex ? tex->index : 0;
            }
            // Models flagged as casting no shadow are left out of the records but still occupy
            // their spot.
            if (collecting && !recorded && !(flags & ZN_MODEL_NOSHADOW))
                AppendRecord(p, name, in, ZnModelInfoFind(z, name).sizeA);
            *spotMask |= 1u << k;
            ++count;
        }
    }
    // Drops the pointers into the zones and leaves the list empty, as the next call asserts.
    candidates.clear();
    // Marked only after all candidates are done, and also when nothing was placed.
    if (collecting && !recorded) p.collectedCells.insert(cellKey);
    // Instances leave in spot order.
    u32 n = 0;
    // Candidates fill spots in any order, so the gaps are closed here; ClearOfCoarser relies on
    // this packing. Entries of out beyond the returned count are not written.
    for (u32 k = 0; k < ZN_SPOTS; ++k)
        if (*spotMask & (1u << k)) out[n++] = bySpot[k];
    KV_ASSERT(n == count);
    return count;
}

// Keeps the pointer to out until ZnCollectEnd, so the array must live that long. Records are
// appended to what it already holds, and the set of collected cells starts empty.
void ZnCollectBegin(ZnZones* z, TArray<u8>* out, u32 skipEmpty) {
    KV_ASSERT(z && out);
    z->place.collectOut = out;
    z->place.skipEmpty = skipEmpty;
    z->place.collectedCells.clear();
}

// Clearing collectOut is what switches later cells back to creating models.
void ZnCollectEnd(ZnZones* z) {
    KV_ASSERT(z);
    z->place.collectOut = nullptr;
    z->place.collectedCells.clear();
}
