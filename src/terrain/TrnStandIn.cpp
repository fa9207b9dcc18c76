#include "terrain/TrnStandIn.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

#include <cmath>
#include <map>

namespace {

constexpr float kCell = 96.0f;

TrnHeightProc s_height = nullptr;
TrnStandInRecorder s_recorder = nullptr;
u32 s_blockReads = 0;
std::map<u32, std::vector<u8>> s_items;
u16 s_colours[256];
bool s_coloursMade = false;

void Record(const std::string& call) {
    if (s_recorder) s_recorder(call);
}

// A vertex's height: the grid's, or the installed function's at its place.
float VertexHeight(const TrnTerrain* t, u32 column, u32 row) {
    if (s_height) return s_height(t->rect.x0 + float(column) * kCell, t->rect.y1 - float(row) * kCell);
    return TrnHeightAt(t->map.heights, column, row);
}

// Bilinear over the cell holding (x, y); corners are the grid's vertices.
float Bilinear(const TrnTerrain* t, float x, float y, Vec3* normal) {
    float fx = (x - t->rect.x0) / kCell, fy = (t->rect.y1 - y) / kCell;
    float cx = std::floor(fx), cy = std::floor(fy);
    if (cx >= float(t->width)) cx = float(t->width) - 1;
    if (cy >= float(t->height)) cy = float(t->height) - 1;
    if (cx < 0) cx = 0;
    if (cy < 0) cy = 0;
    float u = fx - cx, v = fy - cy;
    const u32 c = u32(cx), r = u32(cy);
    float h00 = VertexHeight(t, c, r), h10 = VertexHeight(t, c + 1, r);
    float h01 = VertexHeight(t, c, r + 1), h11 = VertexHeight(t, c + 1, r + 1);
    float a = h00 + (h10 - h00) * u, b = h01 + (h11 - h01) * u;
    if (normal) {
        // Slopes per world unit; v grows towards smaller y.
        float hx = ((h10 - h00) * (1 - v) + (h11 - h01) * v) / kCell;
        float hy = -((h01 - h00) * (1 - u) + (h11 - h10) * u) / kCell;
        Vec3 n = {hx, hy, -1.0f};
        Vec3Normalize(*normal, n);
    }
    return a + (b - a) * v;
}

bool Inside(const TrnTerrain* t, float x, float y) {
    return x >= t->rect.x0 && x <= t->rect.x1 && y >= t->rect.y0 && y <= t->rect.y1;
}

}  // namespace

void TrnQueryNormal(const TrnTerrain* t, const float point[3], Vec3* normal) {
    KV_ASSERT(t && point && normal);
    if (!Inside(t, point[0], point[1])) {
        *normal = {0, 0, -1};
        return;
    }
    Bilinear(t, point[0], point[1], normal);
}

bool TrnSegmentHit(const TrnTerrain* t, const Vec3& from, const Vec3& to, float* fraction) {
    KV_ASSERT(t && fraction);
    Vec3 d;
    Vec3Sub(d, to, from);
    float length = std::sqrt(Vec3LengthSq(d));
    if (!std::isfinite(length)) return false;
    u32 steps = u32(std::fmin(length / (kCell / 4) + 1, 100000.0f));
    auto below = [&](float s, float* depth) {
        float x = from.x + d.x * s, y = from.y + d.y * s, z = from.z + d.z * s;
        if (!Inside(t, x, y)) return false;
        *depth = z - Bilinear(t, x, y, nullptr);
        return *depth >= 0.0f;
    };
    float depth;
    float prev = 0.0f;
    for (u32 k = 0; k <= steps; ++k) {
        float s = float(k) / float(steps);
        if (below(s, &depth)) {
            float lo = prev, hi = s;
            for (int i = 0; i < 24 && k > 0; ++i) {
                float mid = (lo + hi) / 2;
                (below(mid, &depth) ? hi : lo) = mid;
            }
            if (hi >= *fraction) return false;
            *fraction = hi;
            return true;
        }
        prev = s;
    }
    return false;
}

bool TrnQueryInt(const TrnTerrain* t, const Vec3& origin, const Vec3& dir, float* distance) {
    KV_ASSERT(t && distance);
    Vec3 end = {origin.x + dir.x * *distance, origin.y + dir.y * *distance, origin.z + dir.z * *distance};
    float fraction = 1.0f;
    if (!TrnSegmentHit(t, origin, end, &fraction)) return false;
    *distance *= fraction;
    return true;
}

u32 TrnQueryLine(const TrnTerrain* t, const Vec3& from, const Vec3& to, TArray<Vec3>* points) {
    KV_ASSERT(t && points);
    points->SetCount(0);
    float dx = to.x - from.x, dy = to.y - from.y;
    float length = std::sqrt(dx * dx + dy * dy);
    u32 steps = std::isfinite(length) ? u32(std::fmin(length / kCell, 100000.0f)) + 1 : 1;
    for (u32 k = 0; k <= steps; ++k) {
        float s = float(k) / float(steps);
        float x = from.x + dx * s, y = from.y + dy * s;
        float z = Inside(t, x, y) ? Bilinear(t, x, y, nullptr) : 0.0f;
        points->Add({x, y, z});
    }
    return points->Count();
}

void TrnQueryBasic(float out[2], u32 level) {
    KV_ASSERTM(level <= 1, "TrnQueryBasic: no such level");
    out[0] = out[1] = level == 0 ? 3072.0f : 96.0f;
}

void TrnQueryBasicInit(u32 out[4], const TrnTerrain* t) {
    KV_ASSERT(out && t);
    out[0] = out[1] = 0;
    out[2] = t->width + 1;
    out[3] = t->height + 1;
}

u32 TrnQueryRecord(const TrnTerrain* t, const float rect[4], u32 step, u32 out[4], float* lo, float* hi) {
    KV_ASSERT(t && rect && out);
    KV_ASSERTM(step && (step & (step - 1)) == 0, "TrnQueryRecord: step not a power of two");
    float s = kCell * float(step);
    auto clampCell = [](float v, u32 limit) {
        if (!(v > 0.0f)) return 0u;
        return v >= float(limit) ? limit : u32(v);
    };
    out[0] = clampCell(std::floor((rect[0] - t->rect.x0) / s), t->width / step + 1) * step;
    out[2] = clampCell(std::ceil((rect[2] - t->rect.x0) / s), t->width / step) * step + 1;
    out[1] = clampCell(std::floor((t->rect.y1 - rect[3]) / s), t->height / step + 1) * step;
    out[3] = clampCell(std::ceil((t->rect.y1 - rect[1]) / s), t->height / step) * step + 1;
    if (lo) *lo = 0.0f;
    if (hi) *hi = 0.0f;
    return out[0] < out[2] && out[1] < out[3];
}

bool TrnQueryCell(const TrnTerrain* t, const float point[2], u32* flags) {
    KV_ASSERT(t && point && flags);
    *flags = 0;
    return Inside(t, point[0], point[1]);
}

uintptr_t TrnMapQuery3(const TrnTerrain* t, u32* value) {
    KV_ASSERT(t);
    if (value) *value = 0;
    return 0;
}

uintptr_t TrnQueryTexture(const TrnTerrain* t, u32* value) {
    KV_ASSERT(t);
    if (!s_coloursMade) {
        for (u16& c : s_colours) c = 0x8410;  // mid grey in RGB 565
        s_coloursMade = true;
    }
    if (value) *value = 0;
    return reinterpret_cast<uintptr_t>(s_colours);
}

u32 TrnSetOverlayShown(TrnTerrain* t, u32 shown) {
    KV_ASSERT(t);
    return shown ? 0 : 1;
}

float TrnStandInHeight(const TrnTerrain* t, u32 column, u32 row) {
    KV_ASSERT(t);
    if (column > t->width || row > t->height) return 0.0f;
    return VertexHeight(t, column, row);
}

void TrnStandInReadBlock(const TrnTerrain* t, u32 bx, u32 by, float out[33 * 33]) {
    KV_ASSERT(t && out);
    ++s_blockReads;
    for (u32 r = 0; r <= 32; ++r)
        for (u32 c = 0; c <= 32; ++c) out[r * 33 + c] = TrnStandInHeight(t, bx * 32 + c, by * 32 + r);
}

ZnZones* ZnCreate(const float rect[4], u32 flags) {
    KV_ASSERT(rect);
    ZnZones* z = new ZnZones{{rect[0], rect[1], rect[2], rect[3]}, flags, nullptr, nullptr, 1};
    return z;
}

ZnZones* ZnImport(const float rect[4], u32 flags, u32 size, const u8* data, const char16_t*) {
    if (!data) return nullptr;
    LogPrintA(1, "Zones: the layer stream is not read yet; %u bytes give empty zones", size);
    return ZnCreate(rect, flags);
}

void ZnDestroy(ZnZones* zones) {
    KV_ASSERT(zones);
    delete zones;
}

u32 ZnBloat(u32, u32, const u8*, TArray<u8>* out) {
    KV_ASSERT(out);
    return 1;
}

void ZnSetTerrain(ZnZones* zones, TrnTerrain* terrain) {
    KV_ASSERT(zones);
    zones->terrain = terrain;
}

void ZnSetEnvironment(ZnZones* zones, void* environment) {
    KV_ASSERT(zones);
    zones->environment = environment;
}

void ZnUpdate(ZnZones* zones, const Vec3&, const Vec3&) {
    KV_ASSERT(zones);
    Record("ZnUpdate");
}

void ZnDraw(ZnZones* zones, u32 pass, u32, float, u32, TArray<HHandle>* list) {
    KV_ASSERT(zones && list);
    Record("ZnDraw " + std::to_string(pass));
}

void ZnSetFadeOccluders(ZnZones* zones, u32 flag) {
    KV_ASSERT(zones);
    zones->active = flag;
    Record("ZnSetFadeOccluders " + std::to_string(flag));
}

void ZnCollect(ZnZones* zones, u32 kind, u32, TArray<u8>* out) {
    KV_ASSERTM(zones && out, "ZnCollect: no zones or output");
    KV_ASSERTM(kind <= 4, "ZnCollect: no such kind");
    auto it = s_items.find(kind);
    if (it == s_items.end()) return;
    for (u8 b : it->second) out->Add(b);
}

void TrnStandInSetHeight(TrnHeightProc height) {
    s_height = height;
}

u32 TrnStandInBlockReads() {
    return s_blockReads;
}

void TrnStandInSetRecorder(TrnStandInRecorder recorder) {
    s_recorder = recorder;
}

void ZnStandInSetItems(u32 kind, const std::vector<u8>& records) {
    if (records.empty()) s_items.erase(kind);
    else s_items[kind] = records;
}
