/*
 * Blends the environment regions around a position with the layer's default and passes the result
 * to fog, haze, post-processing, wind, sky, light and water. A layer is made by EnvCreate or
 * EnvImport, then EnvUpdate runs each frame, EnvDraw fills the draw list and EnvDestroy ends it.
 * EnvUpdate compares its new blend with layer->last to skip unchanged device settings and stores
 * it there at the end, which is what most accessors read. Texture names are shared and counted, so
 * copying an EnvParams that will be released later needs its own references. The wind clock and
 * the scratch list belong to the process, not to a layer.
 */
#include "engine/map/EnvApi.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "engine/map/EnvLayer.h"
#include "engine/map/MapNames.h"
#include "engine/map/MapWater.h"
#include "graphics/core/GrDev.h"
#include "graphics/d3d9/PostProcManager.h"
#include "models/ModelApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

// ---------------------------------------------------------------------------
// Shared names

MapNameTable& Names() {
    // Allocated once and never deleted, so names can still be released during program exit.
    static auto* names = new MapNameTable();
    return *names;
}

// ---------------------------------------------------------------------------
// Process-wide state

void (*s_recorder)(const char*) = nullptr;
// Drives the gusts. It is not reset with a layer, so a new one continues the old phase.
float s_windClock = 0.0f;
// The regions found by the current update, kept here to reuse the memory. The pointers are
// borrowed from the layer, hence EnvDestroy clears it.
std::vector<IEnv::Region*> s_scratch;

void Record(const char* call) {
    if (s_recorder) s_recorder(call);
}

// The id 0xFFFFFFFF stands for no default device. Callers record first and test afterwards, so a
// recorder sees the call even without a device.
bool HaveDevice() {
    return GrDeviceDefaultId() != 0xFFFFFFFFu;
}

void SetFog(const u8 bgr[3], float start, float end) {
    Record("fog");
    if (!HaveDevice()) return;
    // Bytes in blue, green, red order become an opaque ARGB word: the default 80 80 60 gives
    // 0xFF608080.
    const u32 colour = 0xFF000000u | u32(bgr[2]) << 16 | u32(bgr[1]) << 8 | bgr[0];
    GrDeviceSetFog(nullptr, &colour, start, end);
}

void SetHaze(float nearDistance, float farDistance) {
    Record("haze");
    // The stored distances have the opposite sign to the device's: the default -1000 is sent as
    // 1000.
    if (HaveDevice()) GrDeviceSetHaze(nullptr, -nearDistance, -farDistance);
}

// Collects the addresses of the name fields for both the add and the release, so the two stay in
// step. A name field missing here would go uncounted.
void NameFields(const EnvParams* p, const char16_t* const* out[8]) {
    // The order of the reference operations.
    out[0] = &p->water.waterTexture0;
    out[1] = &p->water.waterTexture1;
    out[2] = &p->cloud.texture;
    out[3] = &p->lightTexture;
    out[4] = &p->sky.sky3;
    out[5] = &p->sky.sky0;
    out[6] = &p->sky.sky1;
    out[7] = &p->sky.sky2;
}

// ---------------------------------------------------------------------------
// Accumulators: one running sum per group, colours summed as floats.

constexpr u32 kPost = 0, kFog = 1, kLight = 2, kSky = 3, kWind = 4, kWater = 5, kGroups = 6;
// Floats per group as laid out by Pack and Unpack. Water is the largest with 9 values and two
// colours of 4 channels, and its 17 sets the size of the buffers below.
constexpr u32 kFieldCount[kGroups] = {6, 7, 8, 6, 4, 17};

// Lowest byte first: 0xC080B0D0 becomes 208, 176, 128, 192. Argb puts them back in the same order.
void Channels(u32 argb, float out[4]) {
    for (u32 k = 0; k < 4; ++k) out[k] = float((argb >> (8 * k)) & 0xFF);
}

// Flattens one group to floats so that a single loop can sum it. The order must match Unpack
// exactly; fields not packed, such as names and the water kind, are never averaged.
void Pack(const EnvParams& p, u32 group, float* f) {
    switch (group) {
    case kPost:
        f[0] = p.post.post0, f[1] = p.post.post1, f[2] = p.post.post2;
        for (u32 k = 0; k < 3; ++k) f[3 + k] = p.post.postColor[k];
        break;
    case kFog:
        for (u32 k = 0; k < 3; ++k) f[k] = p.fog.fogColor[k];
        f[3] = p.fog.fogStart, f[4] = p.fog.fogEnd, f[5] = p.fog.hazeNear, f[6] = p.fog.hazeFar;
        break;
    case kLight:
        for (u32 k = 0; k < 3; ++k) f[k] = p.light.lightColor[k], f[4 + k] = p.light.secondColor[k];
        f[3] = p.light.lightIntensity, f[7] = p.light.secondIntensity;
        break;
    case kSky:
        f[0] = p.sky.value0, f[1] = p.sky.value1, f[2] = p.sky.value2;
        f[3] = p.sky.value3, f[4] = p.sky.value4, f[5] = p.sky.value5;
        break;
    case kWind:
        f[0] = p.wind.azimuth, f[1] = p.wind.elevation, f[2] = p.wind.gust, f[3] = p.wind.strength;
        break;
    default:
        for (u32 k = 0; k < 9; ++k) f[k] = p.water.water[k];
        Channels(p.water.waterColor0, f + 9);
        Channels(p.water.waterColor1, f + 13);
        break;
    }
}

// A weighted mean of bytes stays below 255.5 with finite weights; clamped all
// the same, so no value from a map can stop the program.
u8 Channel(float v) {
    // Written as a negated test so that NaN also gives 0.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return u8(std::lround(v));
}

u32 Argb(const float* c) {
    u32 v = 0;
    for (u32 k = 0; k < 4; ++k) v |= u32(Channel(c[k])) << (8 * k);
    return v;
}

void Unpack(EnvParams* p, u32 group, const float* f) {
    switch (group) {
    case kPost:
        p->post.post0 = f[0], p->post.post1 = f[1], p->post.post2 = f[2];
        for (u32 k = 0; k < 3; ++k) p->post.postColor[k] = Channel(f[3 + k]);
        break;
    case kFog:
        for (u32 k = 0; k < 3; ++k) p->fog.fogColor[k] = Channel(f[k]);
        p->fog.fogStart = f[3], p->fog.fogEnd = f[4], p->fog.hazeNear = f[5], p->fog.hazeFar = f[6];
        break;
    case kLight:
        for (u32 k = 0; k < 3; ++k) p->light.lightColor[k] = Channel(f[k]), p->light.secondColor[k] = Channel(f[4 + k]);
        p->light.lightIntensity = f[3], p->light.secondIntensity = f[7];
        break;
    case kSky:
        p->sky.value0 = f[0], p->sky.value1 = f[1], p->sky.value2 = f[2];
        p->sky.value3 = f[3], p->sky.value4 = f[4], p->sky.value5 = f[5];
        break;
    case kWind:
        p->wind.azimuth = f[0], p->wind.elevation = f[1], p->wind.gust = f[2], p->wind.strength = f[3];
        break;
    default:
        for (u32 k = 0; k < 9; ++k) p->water.water[k] = f[k];
        p->water.waterColor0 = Argb(f + 9);
        p->water.waterColor1 = Argb(f + 13);
        break;
    }
}

// Sums weighted fields and the weights themselves; dividing the one by the other gives the mean.
struct Accumulator {
    float total = 0.0f;
    float sum[17] = {};
    void Add(const EnvParams& p, u32 group, float w) {
        float f[17];
        Pack(p, group, f);
        total += w;
        for (u32 k = 0; k < kFieldCount[group]; ++k) sum[k] += w * f[k];
    }
};

// Indexed by the group constants, so the order must follow kPost to kWater.
constexpr u32 kGroupOverride[kGroups] = {ENV_OVERRIDE_POST, ENV_OVERRIDE_FOG, ENV_OVERRIDE_LIGHT,
                                         ENV_OVERRIDE_SKY,  ENV_OVERRIDE_WIND, ENV_OVERRIDE_WATER};

// Keeps one entry per index. Two regions without their own clouds at 0.25 and 0.5 become a single
// default entry (-1) of 0.75.
void ListAdd(std::vector<EnvListEntry>* list, s32 index, float w) {
    for (EnvListEntry& e : *list)
        if (e.index == index) {
            e.weight += w;
            return;
        }
    list->push_back({index, w});
}

// Whether p is inside the region, with its weight.
bool RegionWeight(const IEnv::Region& r, const Vec2& p, float* w) {
    const EnvParams& e = r.params;
    *w = 1.0f;
    if (r.polygon.empty()) {
        // inner and outer are squared radii, so no root is needed and the ramp is linear in
        // squared distance. With inner 100 and outer 400, a squared distance of 250 gives (400 -
        // 250) / 300 = 0.5.
        const float dx = p.x - e.x, dy = p.y - e.y;
        const float d2 = dx * dx + dy * dy;
        // Negated so that a NaN distance counts as outside.
        if (!(d2 <= e.outer)) return false;
        // Inner equal to outer: the closed disc has no ramp.
        if (d2 >= e.inner && e.outer > e.inner) *w = (e.outer - d2) / (e.outer - e.inner);
        return true;
    }
    const Vec2* pts = r.polygon.data();
    const u32 n = u32(r.polygon.size());
    if (!PolygonContainsPoint(p, pts, n)) return false;
    // For a polygon, inner is the squared depth of the border ramp, and 0 means no ramp. With
    // inner 400, a point 10 units from the nearest edge gets 100 / 400 = 0.25.
    if (e.inner != 0.0f) {
        // Starts with the closing edge from the last point to the first, which the loop leaves
        // out.
        float m = MathDistSqPointSegment2d(p, pts[n - 1], pts[0]);
        for (u32 k = 0; k + 1 < n; ++k) m = std::min(m, MathDistSqPointSegment2d(p, pts[k], pts[k + 1]));
        *w = std::min(1.0f, m / e.inner);
    }
    return true;
}

// A negative index means the layer's default, as in the cloud and sky lists.
const EnvParams& EnvOf(const EnvLayer* layer, s32 index) {
    return index < 0 ? layer->def : layer->regions[u32(index)]->params;
}

IEnv::Tag* FindTag(const EnvLayer* layer, u32 id) {
    auto it = layer->tags.find(id);
    return it == layer->tags.end() ? nullptr : it->second;
}

void MarkRebuild(EnvLayer* layer) {
    EnvSkyMarkRebuild(layer);
}

// Makes a filled layer ready for updates. It needs the default and the regions in place, so
// EnvImport calls it after reading the stream.
void Activate(EnvLayer* layer) {
    // The first update compares against the default, whose fog and haze are sent below.
    layer->last = layer->def;
    layer->windDirection = {1, 0, 0};
    layer->waterReflects = 0;
    IEnv::LightInit(&layer->light, layer->rect, layer->def.light);
    PartitionInit(&layer->partition);
    layer->partition.recordOffset = 0;  // the record opens every region
    PartitionCreate(&layer->partition, layer->rect, 16);
    for (u32 i = 0; i < layer->regions.size(); ++i) {
        IEnv::Region* r = layer->regions[i];
        // EnvOf and the weight lists find a region by this index, so the order of regions must not
        // change afterwards.
        r->index = s32(i);
        // The partition wants a plain radius, hence the root. A polygon region is filed by this
        // circle too, so its outer radius has to cover the polygon for it to be found everywhere
        // inside.
        PartitionUpdateCircle(&layer->partition, r, r->params.x, r->params.y, std::sqrt(r->params.outer));
    }
    if (layer->def.water.waterTexture0) Record("water texture 0");
    if (layer->def.water.waterTexture1) Record("water texture 1");
    SetFog(layer->def.fog.fogColor, layer->def.fog.fogStart, layer->def.fog.fogEnd);
    SetHaze(layer->def.fog.hazeNear, layer->def.fog.hazeFar);
}

// Leaves the partition uncreated, which EnvFreeContent tests for when an import fails. The
// default's names are null, so this copy needs no references.
EnvLayer* NewLayer(const float rect[4]) {
    auto* layer = new EnvLayer;
    for (u32 k = 0; k < 4; ++k) layer->rect[k] = rect[k];
    layer->def = EnvDefaultParams();
    layer->regions.reserve(64);
    return layer;
}

}  // namespace

const EnvParams& EnvDefaultParams() {
    static const EnvParams p = [] {
        EnvParams e = {};
        // With each override bit set, the default supplies every group.
        e.overrides = 0xFFFFFFFFu;
        e.cloud = {1.0f, 0.0f, 1600.0f, 4.0f, 0.5f, nullptr};
        e.post = {0.0f, 1.0f, 0.0f, {0xFF, 0xFF, 0xFF}};
        e.fog = {{0x80, 0x80, 0x60}, 5000.0f, 15000.0f, -1000.0f, -1000.0f};
        e.light = {{0xFF, 0xC8, 0xC8, 0}, 0.7f, {0x80, 0xFF, 0xFF, 0}, 0.8f, 0.7853982f};
        e.sky.value0 = 1.0f;
        e.water.kind = 1;
        e.water.waterFlags = 7;
        for (u32 k = 0; k < 6; ++k) e.water.water[k] = 1.0f;
        e.water.water[6] = 0.5f;
        e.water.water[8] = 0.5f;
        e.water.waterColor0 = 0xC080B0D0u;
        e.water.waterColor1 = 0x60808080u;
        return e;
    }();
    return p;
}

// ---------------------------------------------------------------------------
// Shared names

const char16_t* EnvInternName(const char16_t* name) {
    return Names().Intern(name);
}

void EnvReleaseName(const char16_t* name) {
    Names().Release(name);
}

u32 EnvNameRefCount(const char16_t* name) {
    return Names().RefCount(name);
}

// Takes one reference per field that is set. The interned pointer returned is dropped, so the
// fields must already hold interned names.
void EnvParamsAddRefNames(const EnvParams* params) {
    const char16_t* const* fields[8];
    NameFields(params, fields);
    for (auto* f : fields)
        if (*f) EnvInternName(*f);
}

// The counterpart, once for each copy that took references. The fields are left as they are, so
// the caller must overwrite or discard them.
void EnvParamsReleaseNames(const EnvParams* params) {
    const char16_t* const* fields[8];
    NameFields(params, fields);
    for (auto* f : fields) EnvReleaseName(*f);
}

// ---------------------------------------------------------------------------
// Layer slots

EnvLayer* EnvCreate(const float rect[4]) {
    KV_ASSERT(rect);
    EnvLayer* layer = NewLayer(rect);
    Activate(layer);
    return layer;
}

EnvLayer* EnvImport(const float rect[4], u32 size, const u8* data, const char16_t* names, TrnTerrain* terrain) {
    KV_ASSERT(rect);
    EnvLayer* layer = NewLayer(rect);
    if (!EnvReadStream(layer, size, data, names)) {
        // The stream may have filled the layer in part, so names, tags and regions read so far are
        // released before the layer goes.
        EnvFreeContent(layer);
        delete layer;
        return nullptr;
    }
    Activate(layer);
    IEnv::CloudsBuildMasks(layer, terrain);
    return layer;
}

// Releases what a stream or the default put in the layer, but not the layer itself. It works on
// half-read layers as well as active ones.
void EnvFreeContent(EnvLayer* layer) {
    std::vector<IEnv::Tag*> owned;
    for (auto& [id, tag] : layer->tags) owned.push_back(tag);
    layer->tags.clear();
    // Tags that lost their table slot to an earlier one of the same id are
    // held by their environment alone.
    if (layer->defTag && FindTag(layer, layer->defTag->id) != layer->defTag) owned.push_back(layer->defTag);
    for (IEnv::Region* r : layer->regions)
        if (r->tag) owned.push_back(r->tag);
    // A tag can be reached from the table, the default and a region at once. Sorting and dropping
    // duplicates makes sure it is deleted once.
    std::sort(owned.begin(), owned.end());
    owned.erase(std::unique(owned.begin(), owned.end()), owned.end());
    for (IEnv::Tag* t : owned) delete t;
    layer->defTag = nullptr;
    // The cells point at the regions, so they are emptied before the regions are deleted.
    if (layer->partition.created) PartitionClear(&layer->partition);
    EnvParamsReleaseNames(&layer->def);
    // Cleared so that the names just released are not released again.
    layer->def = {};
    for (IEnv::Region* r : layer->regions) {
        EnvParamsReleaseNames(&r->params);
        delete r;
    }
    layer->regions.clear();
}

void EnvDestroy(EnvLayer* layer) {
    if (!layer) return;
    // Comes first because a running show holds a second set of names in layer->saved; ending it
    // leaves one set, in the default, for EnvFreeContent to release.
    EnvFireworksEnd(layer);
    EnvFreeContent(layer);
    PartitionDestroy(&layer->partition);
    IEnv::LightDestroy(&layer->light);
    IEnv::SkyDestroy(&layer->sky);
    IEnv::CloudsDestroy(&layer->clouds);
    delete layer;
    // It may still point at the regions just deleted.
    s_scratch.clear();
    Record("fog");
    if (HaveDevice()) {
        // The fog and haze settings live in the device and would outlast the layer, so they are
        // zeroed.
        const u32 none = 0;
        GrDeviceSetFog(nullptr, &none, 0.0f, 0.0f);
        GrDeviceSetHaze(nullptr, 0.0f, 0.0f);
    }
    Record("haze");
    PostProcReset();
}

// ---------------------------------------------------------------------------
// The per-frame blend

void EnvUpdate(EnvLayer* layer, float seconds, const Vec3& position, const Vec3& view, MapWater* water) {
    KV_ASSERT(layer);
    if (layer->show) IEnv::FireworksUpdate(layer->show, position, seconds, view);
    layer->cloudList.clear();
    layer->skyList.clear();
    s32 bestCloud = -1, bestSky = -1, bestWater = -1;
    float bestCloudW = -1.0f, bestSkyW = -1.0f, bestWaterW = -1.0f;
    Accumulator acc[kGroups];
    float total = 0.0f;

    // The square from the position, not around it.
    const float rect[4] = {position.x, position.y, position.x + 16.0f, position.y + 16.0f};
    PartitionRange range;
    PartitionRectToCells(&layer->partition, &range, rect);
    // The result array is kept by the partition, so the previous query's cells are dropped first.
    layer->partition.result.SetCount(0);
    PartitionQueryCells(&layer->partition, &range);
    // A region may lie in several cells. Writing this update's number into its record lets it be
    // taken once, without clearing marks between updates.
    const u32 stamp = ++layer->counter;
    s_scratch.clear();
    for (PartitionCell* cell : layer->partition.result)
        for (IPartition::Tag* t = cell->first; t; t = t->cellNext) {
            auto* r = static_cast<IEnv::Region*>(t->object);
            if (r->record.words[0] == stamp) continue;
            r->record.words[0] = stamp;
            s_scratch.push_back(r);
        }

    const Vec2 p = {position.x, position.y};
    for (IEnv::Region* r : s_scratch) {
        float w = 0.0f;
        if (!RegionWeight(*r, p, &w)) continue;
        // Flag bit 0 of the tag switches the region off: it adds no weight, so the others and the
        // default fill its place.
        if (r->tag && (r->tag->flags & 1)) continue;
        const EnvParams& e = r->params;
        // The bests start at -1, so a region of weight 0 can still win, and the strict test keeps
        // the first of equals. An index left at -1 means the default.
        if ((e.overrides & ENV_OVERRIDE_CLOUD) && w > bestCloudW) bestCloud = r->index, bestCloudW = w;
        if ((e.overrides & ENV_OVERRIDE_SKY) && w > bestSkyW) bestSky = r->index, bestSkyW = w;
        if ((e.overrides & ENV_OVERRIDE_WATER) && w > bestWaterW) bestWater = r->index, bestWaterW = w;
        ListAdd(&layer->cloudList, (e.overrides & ENV_OVERRIDE_CLOUD) ? r->index : -1, w);
        ListAdd(&layer->skyList, (e.overrides & ENV_OVERRIDE_SKY) ? r->index : -1, w);
        total += w;
        // A region adds its weight to each group, using the default's values where it has no
        // override. The group totals thus all equal the overall total.
        for (u32 g = 0; g < kGroups; ++g) acc[g].Add((e.overrides & kGroupOverride[g]) ? e : layer->def, g, w);
    }

    // Fields that neither Unpack nor the winners below write keep the default's values.
    EnvParams blend = layer->def;
    // Overlapping regions that sum to 1 or more are scaled down and the default gets no extra
    // share; below 1 it takes the rest. Either way the list weights add up to 1.
    if (total >= 1.0f) {
        for (EnvListEntry& entry : layer->cloudList) entry.weight /= total;
        for (EnvListEntry& entry : layer->skyList) entry.weight /= total;
    } else {
        ListAdd(&layer->cloudList, -1, 1.0f - total);
        ListAdd(&layer->skyList, -1, 1.0f - total);
    }
    for (u32 g = 0; g < kGroups; ++g) {
        Accumulator& a = acc[g];
        // One region with fog start 1000 at weight 0.25 over a default of 5000 gives 250 + 0.75 *
        // 5000 = 4000. Topping the total up to 1 also rules out a division by zero.
        if (a.total < 1.0f) a.Add(layer->def, g, 1.0f - a.total);
        float f[17];
        for (u32 k = 0; k < kFieldCount[g]; ++k) f[k] = a.sum[k] / a.total;
        Unpack(&blend, g, f);
    }
    // Textures, kinds and flags cannot be averaged, so they come whole from the strongest region
    // that overrides them.
    blend.cloud = EnvOf(layer, bestCloud).cloud;
    blend.sky.sky3 = EnvOf(layer, bestSky).sky.sky3;
    const EnvWaterParams& bw = EnvOf(layer, bestWater).water;
    blend.water.kind = bw.kind;
    blend.water.waterFlags = bw.waterFlags;
    blend.water.waterLevel = bw.waterLevel;
    // A winner without a water texture of its own falls back to the default's.
    blend.water.waterTexture0 = bw.waterTexture0 ? bw.waterTexture0 : layer->def.water.waterTexture0;
    blend.water.waterTexture1 = bw.waterTexture1 ? bw.waterTexture1 : layer->def.water.waterTexture1;

    PostProcSetEnvironment(0, blend.post.post0);
    PostProcSetEnvironmentColor(blend.post.post2, blend.post.post1, blend.post.postColor);
    PostProcUpdate(seconds);

    // A reference to the previous blend, so layer->last must not be written until the comparisons
    // and LightUpdate below are done.
    const EnvParams& last = layer->last;
    if (std::memcmp(blend.fog.fogColor, last.fog.fogColor, 3) || blend.fog.fogStart != last.fog.fogStart ||
        blend.fog.fogEnd != last.fog.fogEnd)
        SetFog(blend.fog.fogColor, blend.fog.fogStart, blend.fog.fogEnd);
    if (blend.fog.hazeNear != last.fog.hazeNear || blend.fog.hazeFar != last.fog.hazeFar)
        SetHaze(blend.fog.hazeNear, blend.fog.hazeFar);

    // Steady wind is sent only when it changes; with gusts it moves each frame. The clock stands
    // still while neither holds.
    if (blend.wind.gust > 0.0f || std::memcmp(&blend.wind, &last.wind, sizeof blend.wind)) {
        s_windClock += seconds;
        const float s1 = std::sin(2.223f * s_windClock), s2 = std::sin(3.223f * s_windClock + 0.1243123f);
        const float gl = std::sqrt(s1 * s1 + s2 * s2);
        // The gust direction is horizontal and wanders as the two sines drift apart; should both
        // be zero it is left at zero.
        const Vec3 g = gl > 0.0f ? Vec3{s1 / gl, s2 / gl, 0.0f} : Vec3{0, 0, 0};
        const float ce = std::cos(blend.wind.elevation);
        const Vec3 d = {ce * std::cos(blend.wind.azimuth), ce * std::sin(blend.wind.azimuth),
                        std::sin(blend.wind.elevation)};
        // Stores the steady direction, without the gust.
        layer->windDirection = d;
        // Gust 0 keeps the steady direction and gust 1 follows the wandering one. The mix is then
        // brought back to length 1 and scaled, so a gust turns the wind without changing its
        // strength.
        Vec3 v = {d.x + (g.x - d.x) * blend.wind.gust, d.y + (g.y - d.y) * blend.wind.gust,
                  d.z + (g.z - d.z) * blend.wind.gust};
        const float vl = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        const float s = vl > 0.0f ? blend.wind.strength / vl : 0.0f;
        const float wind[3] = {v.x * s, v.y * s, v.z * s};
        ModelSetWind(wind);
        Record("wind");
    }

    IEnv::CloudsUpdate(layer, seconds);
    IEnv::LightUpdate(&layer->light, view, last.light, blend.light);
    IEnv::SkyUpdate(layer, seconds, blend);

    // Water needs a horizontal unit direction; wind straight up or down gives zero.
    const float wl = std::sqrt(layer->windDirection.x * layer->windDirection.x +
                               layer->windDirection.y * layer->windDirection.y);
    const float wind2[2] = {wl > 0.0f ? layer->windDirection.x / wl : 0.0f,
                            wl > 0.0f ? layer->windDirection.y / wl : 0.0f};
    // Pointers are enough to compare, since equal names are shared.
    if (blend.water.waterTexture0 != last.water.waterTexture0) {
        Record("water texture 0");
        if (water) WaterSetTexture0(water, blend.water.waterTexture0);
    }
    if (blend.water.waterTexture1 != last.water.waterTexture1) {
        Record("water texture 1");
        if (water) WaterSetTexture1(water, blend.water.waterTexture1);
    }
    if (water) {
        // The sun colour is the second colour scaled by its intensity.
        u8 sun[3];
        // The default's 0x80 at 0.8 gives 102.4, stored as 102; Channel holds brighter results at
        // 255.
        for (u32 k = 0; k < 3; ++k) sun[k] = Channel(blend.light.secondColor[k] * blend.light.secondIntensity);
        WaterEnvParams p = {};
        p.waterLevel = blend.water.waterLevel;
        p.far = 33941.0f;
        std::copy(blend.water.water, blend.water.water + 9, p.water);
        p.wind[0] = wind2[0];
        p.wind[1] = wind2[1];
        p.waterColor0 = blend.water.waterColor0;
        p.waterColor1 = blend.water.waterColor1;
        WaterUpdate(water, position, seconds, layer->light.sunDirection, sun, p, &layer->waterReflects);
    }
    layer->last = blend;
}

void EnvDraw(EnvLayer* layer, const Vec3& eye, TArray<HHandle>* list) {
    KV_ASSERT(layer);
    IEnv::CloudsDraw(layer, eye, list);
    IEnv::SkyDraw(layer, list);
    IEnv::FireworksDraw(layer->show, list);
}

// ---------------------------------------------------------------------------
// Tags and fireworks

void EnvFade(EnvLayer* layer, u32 targetId, u32 sourceId) {
    KV_ASSERT(layer);
    IEnv::Tag* target = FindTag(layer, targetId);
    IEnv::Tag* source = FindTag(layer, sourceId);
    if (!source) {
        LogPrintA(2, "EnvFade() could not find tagged environment %u", sourceId);
        return;
    }
    if (target != source) {
        auto envOf = [layer](IEnv::Tag* t) -> EnvParams* {
            // An unknown target, or a tag with no region number, stands for the layer's default.
            // An unknown source has already ended the call.
            if (!t || t->environment == 0xFFFFFFFFu) return &layer->def;
            return &layer->regions[t->environment]->params;
        };
        EnvParams* to = envOf(target);
        const EnvParams* from = envOf(source);
        if (to != from) {
            // References are added before the old ones go, so a name both use never drops to zero
            // in between.
            EnvParamsAddRefNames(from);
            EnvParamsReleaseNames(to);
            to->cloud = from->cloud;
            to->post = from->post;
            to->fog = from->fog;
            to->light = from->light;
            to->lightTexture = from->lightTexture;
            to->sky = from->sky;
            to->water = from->water;
            to->wind = from->wind;
        }
    }
    MarkRebuild(layer);
}

void EnvFireworksBegin(EnvLayer* layer, const char16_t* const textures[4], const char16_t* sky, const char16_t* sound,
                       u32 palette) {
    KV_ASSERT(layer);
    // A second begin while a show runs is ignored; otherwise it would save the show's own settings
    // as the originals.
    if (layer->fireworks) return;
    layer->fireworks = 1;
    layer->show = IEnv::FireworksCreate(textures, sound, palette);
    // The saved copy takes its own references, so the default can drop sky1 and sky2 below without
    // losing the names that EnvFireworksEnd restores.
    layer->saved = layer->def;
    EnvParamsAddRefNames(&layer->saved);
    // Only the default is changed; regions that override light, fog, sky or post keep their own
    // values during the show.
    EnvParams& d = layer->def;
    const u8 light[4] = {0x76, 0x74, 0x69, 0}, second[4] = {0xFF, 0x7F, 0x76, 0};
    std::memcpy(d.light.lightColor, light, 4);
    d.light.lightIntensity = 0.2f;
    std::memcpy(d.light.secondColor, second, 4);
    // Copied as bits so that the intensity is exactly this float.
    u32 bits = 0x3F65666Bu;
    std::memcpy(&d.light.secondIntensity, &bits, 4);
    d.sky.value2 = 1.0f;
    d.sky.value5 = 0.0f;
    d.post.post0 = 0.6f;
    std::memset(d.fog.fogColor, 0, 3);
    EnvReleaseName(d.sky.sky1);
    EnvReleaseName(d.sky.sky2);
    d.sky.sky1 = d.sky.sky2 = nullptr;
    MarkRebuild(layer);
    // Called to put the texture in the layer's cache; the returned handle is not needed.
    HandleClose(IEnv::SkyCacheTexture(layer, sky));
}

void EnvFireworksEnd(EnvLayer* layer) {
    KV_ASSERT(layer);
    if (!layer->fireworks) return;
    layer->fireworks = 0;
    IEnv::FireworksDestroy(layer->show);
    layer->show = nullptr;
    // Drops the default's current names, then hands it the saved copy together with that copy's
    // references. Emptying saved keeps them from being counted twice.
    EnvParamsReleaseNames(&layer->def);
    layer->def = layer->saved;
    layer->saved = {};
}

u32 EnvFireworksRunning(const EnvLayer* layer) {
    return layer->fireworks;
}

// ---------------------------------------------------------------------------
// Accessors

const EnvParams& EnvGetBlend(const EnvLayer* layer) {
    return layer->last;
}
float EnvGetWaterLevel(const EnvLayer* layer) {
    return layer->last.water.waterLevel;
}
float EnvGetFogEnd(const EnvLayer* layer) {
    return layer->last.fog.fogEnd;
}
void EnvGetFogColor(const EnvLayer* layer, u8 out[3]) {
    std::memcpy(out, layer->last.fog.fogColor, 3);
}
void EnvGetLight(const EnvLayer* layer, EnvLightParams* out) {
    *out = layer->last.light;
}
u32 EnvGetWaterKind(const EnvLayer* layer) {
    return layer->last.water.kind;
}
u32 EnvGetWaterFlags(const EnvLayer* layer) {
    return layer->last.water.waterFlags;
}
u32 EnvGetWaterReflects(const EnvLayer* layer) {
    return layer->waterReflects;
}
float EnvGetWindFactor(const EnvLayer* layer) {
    // A blended strength of 800 gives a factor of 1.
    return layer->last.wind.strength * 0.00125f;
}
Vec3 EnvGetLightDirection(const EnvLayer* layer) {
    return layer->light.sunDirection;
}
const EnvParams& EnvGetDefault(const EnvLayer* layer) {
    return layer->def;
}
u32 EnvGetRegionCount(const EnvLayer* layer) {
    return u32(layer->regions.size());
}
const EnvParams& EnvGetRegion(const EnvLayer* layer, u32 index) {
    KV_ASSERT(index < layer->regions.size());
    return layer->regions[index]->params;
}
// Returns 0 for a circular region. The points stay in the layer.
u32 EnvGetRegionPolygon(const EnvLayer* layer, u32 index, const Vec2** points) {
    KV_ASSERT(index < layer->regions.size() && points);
    *points = layer->regions[index]->polygon.data();
    return u32(layer->regions[index]->polygon.size());
}
// The array is rebuilt by the next EnvUpdate, so the pointer must not be kept across frames. Index
// -1 is the default.
u32 EnvGetCloudList(const EnvLayer* layer, const EnvListEntry** entries) {
    *entries = layer->cloudList.data();
    return u32(layer->cloudList.size());
}
u32 EnvGetSkyList(const EnvLayer* layer, const EnvListEntry** entries) {
    *entries = layer->skyList.data();
    return u32(layer->skyList.size());
}
// The counter lets a caller see that a rebuild was asked for, and the kept entries are dropped.
void EnvSkyMarkRebuild(EnvLayer* layer) {
    KV_ASSERT(layer);
    ++layer->rebuildMarks;
    layer->skyKept.clear();
    layer->cloudKept.clear();
}

u32 EnvGetRebuildMarks(const EnvLayer* layer) {
    return layer->rebuildMarks;
}
HHandle EnvLightGetZone(EnvLayer* layer, u32 which) {
    return IEnv::LightGetZone(&layer->light, which);
}

void EnvSetHooksForTest(void (*recorder)(const char* call)) {
    s_recorder = recorder;
}

// The clock outlives layers, so it is set back for gusts to repeat from run to run.
void EnvResetForTest() {
    s_windClock = 0.0f;
    s_scratch.clear();
}
