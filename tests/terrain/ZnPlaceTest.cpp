// Ground-cover placement and its windows: writer-made zones over a terrain,
// models faked by a table of calls that counts what it is asked to create
// and close.

#include "base/rtl/Log.h"
#include "net/LogCapture.h"
#include "platform/storage/File.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnMap.h"
#include "terrain/TrnQuery.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMatFile.h"
#include "host/gpu/ShaderWriter.h"
#include "terrain/ZnApi.h"
#include "znwrite/ZwLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <tuple>

namespace {

const float kRect[4] = {-6144, -6144, 6144, 6144};

struct Fake {
    u32 created = 0, closed = 0;
    std::set<uintptr_t> live;
    std::map<std::u16string, ZnModelInfo> info;
    bool hits = false;
} g_fake;

HHandle FakeCreate(const char16_t*, const float*, u32) {
    const uintptr_t h = ++g_fake.created;
    g_fake.live.insert(h);
    return reinterpret_cast<HHandle>(h);
}
void FakeClose(HHandle h) {
    ++g_fake.closed;
    EXPECT_EQ(g_fake.live.erase(reinterpret_cast<uintptr_t>(h)), 1u);
}
void FakePlace(HHandle, const Vec3&, const Vec3&, const Vec3&, float, float, u32) {}
void FakeOpacity(HHandle, u32) {}
u32 FakeRender(HHandle h, TArray<HHandle>* list, float, u32) {
    list->Add(h);
    return 1;
}
bool FakeHits(const HHandle*, u32, const Vec3&, const Vec3&, float) {
    return g_fake.hits;
}
bool FakeInfo(const char16_t* name, ZnModelInfo* out) {
    auto it = g_fake.info.find(name);
    if (it == g_fake.info.end()) return false;
    *out = it->second;
    return true;
}
const ZnModelOps kFakeOps = {FakeCreate, FakeClose, FakePlace, FakeOpacity, FakeRender, FakeHits, FakeInfo};

// Cluster graphics: handles from one counter; what was built is kept.
struct FakeGraphics {
    uintptr_t next = 1000000;
    std::set<uintptr_t> live;
    std::vector<u32> builtCounts;
    std::vector<std::vector<float>> builtRows;  // the first instance's three rows and texture rows
    u32 atlas[2] = {};
    u32 meshlessNames = 0;
    u32 caps = 0;
    u32 prepareAnswer = 1, prepares = 0, programMaterials = 0;
    std::vector<u32> stored;  // animated << 1 | second set, per stored material
    std::vector<std::string> constants;
    u32 transforms = 0;
} g_gfx;

HHandle NewHandle() {
    const uintptr_t h = ++g_gfx.next;
    g_gfx.live.insert(h);
    return reinterpret_cast<HHandle>(h);
}
void GfxLoad(u32 count, const char16_t* const*, HHandle* meshes, u32* slotCount, u32* slots, HHandle* textures,
             u32* flags) {
    // Every model has its own mesh and texture, except the last, which has none.
    *slotCount = count - g_gfx.meshlessNames;
    for (u32 i = 0; i < count; ++i) {
        const bool has = i < *slotCount;
        meshes[i] = has ? NewHandle() : nullptr;
        slots[i] = has ? i : 0;
        if (has) textures[i] = NewHandle();
        flags[i] = 0;
    }
}
HHandle GfxPlaceholder() {
    return NewHandle();
}
HHandle GfxWhite(u32, u32) {
    return NewHandle();
}
HHandle GfxAtlas(u32 w, u32 h) {
    g_gfx.atlas[0] = w, g_gfx.atlas[1] = h;
    return NewHandle();
}
void GfxCopy(HHandle, s32, s32, HHandle) {}
HHandle GfxMaterial(HHandle) {
    return NewHandle();
}
HHandle GfxBuild(u32 count, const HHandle*, HHandle, const float* const* r0, const float* const* r1,
                 const float* const* r2, const float* const* u, const float* const* v, u32) {
    g_gfx.builtCounts.push_back(count);
    std::vector<float> rows;
    for (const float* const* r : {r0, r1, r2}) rows.insert(rows.end(), r[0], r[0] + 4);
    rows.insert(rows.end(), u[0], u[0] + 3);
    rows.insert(rows.end(), v[0], v[0] + 3);
    g_gfx.builtRows.push_back(rows);
    return NewHandle();
}
void GfxAlpha(HHandle, u8) {}
void GfxClose(HHandle h) {
    EXPECT_EQ(g_gfx.live.erase(reinterpret_cast<uintptr_t>(h)), 1u);
}
u32 GfxCaps() {
    return g_gfx.caps;
}
HHandle GfxLight(ZnZones*, u32, u32) {
    return NewHandle();
}
HHandle GfxProgramMaterial(HHandle, HHandle, u32) {
    ++g_gfx.programMaterials;
    return NewHandle();
}
HHandle GfxStoredMaterial(HHandle, HHandle, u32 animated, u32 second) {
    g_gfx.stored.push_back(animated << 1 | second);
    return NewHandle();
}
u32 GfxPrepare(HHandle) {
    ++g_gfx.prepares;
    return g_gfx.prepareAnswer;
}
void GfxConstant(const char* name, const float*) {
    g_gfx.constants.push_back(name);
}
void GfxTransform(HHandle, const float*) {
    ++g_gfx.transforms;
}
const ZnClusterOps kFakeGraphics = {GfxLoad,   GfxPlaceholder, GfxWhite,           GfxAtlas,   GfxCopy,
                                    GfxMaterial, GfxBuild,     GfxAlpha,           GfxClose,   GfxCaps,
                                    GfxLight,  GfxProgramMaterial, GfxStoredMaterial, GfxPrepare, GfxConstant, GfxTransform};

std::u16string Name(u32 id) {
    char16_t n[4];
    FileIdToName(id, n);
    return n;
}

// A square zone (clockwise) [x0, x1] x [y0, y1].
std::vector<float> Box(float x0, float y0, float x1, float y1) {
    return {x0, y0, x0, y1, x1, y1, x1, y0};
}

znwrite::Entry EntryOf(float radiusSelf, u32 modelId, u32 flags = 0) {
    znwrite::Entry e;
    e.radiusSelf = radiusSelf;
    e.models = {{Name(modelId), 1.0f, flags}};
    return e;
}

znwrite::Layer OneZone(const std::vector<znwrite::Entry>& entries, const std::vector<float>& xy, float level = 0,
                       u8 seed = 5) {
    znwrite::Layer l;
    znwrite::Def d;
    d.id = 1;
    d.entries = entries;
    l.defs = {d};
    znwrite::Zone z;
    z.defId = 1;
    z.seed = seed;
    z.levelHeight = level;
    z.xy = xy;
    l.zones = {z};
    return l;
}

// Four entries, one per level 0..3, over a large square.
znwrite::Layer Meadow() {
    znwrite::Entry l0 = EntryOf(5, 14000), l1 = EntryOf(12, 14001), l2 = EntryOf(30, 14002, ZN_MODEL_CONTOUR),
                   l3 = EntryOf(60, 14003, ZN_MODEL_NOSHADOW);
    l0.density = 0.8f, l1.density = 0.5f, l2.density = 0.4f, l3.density = 0.6f;
    l2.radiusLower = 150;
    l3.radiusLower = 250;
    l1.noise = 1, l2.noise = 3;
    return OneZone({l0, l1, l2, l3}, Box(-4000, -3000, 3500, 4000));
}

class ZnPlace : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = Fake{};
        g_gfx = FakeGraphics{};
        ZnSetModelOps(&kFakeOps);
        ZnSetClusterOps(&kFakeGraphics);
        terrain = TrnCreate({kRect[0], kRect[1], kRect[2], kRect[3]}, 0);
        for (u32 y = 0; y <= terrain->height; ++y)
            for (u32 x = 0; x <= terrain->width; ++x) TrnBlockGridAt(terrain->map.heights, x, y) = -100.0f;
        TrnHeightRangesAll(&terrain->map);
    }
    void TearDown() override {
        if (zones) ZnDestroy(zones);
        TrnDestroy(terrain);
        EXPECT_EQ(g_fake.created, g_fake.closed);
        EXPECT_TRUE(g_gfx.live.empty());
        ZnSetModelOps(nullptr);
        ZnSetClusterOps(nullptr);
    }
    void Make(const znwrite::Layer& layer, u32 mapFlags = 0) {
        const std::vector<u8> src = znwrite::WriteSource(layer);
        TArray<u8> out;
        ASSERT_TRUE(ZnBloat(kRect, mapFlags, u32(src.size()), src.data(), &out));
        const std::u16string names = znwrite::NameBlock(layer);
        if (zones) ZnDestroy(zones);
        zones = ZnImport(kRect, mapFlags, out.Count(), out.Ptr(), names.c_str());
        ASSERT_NE(zones, nullptr);
        ZnSetTerrain(zones, terrain);
    }
    void Eye(float x, float y) { ZnUpdate(zones, {x, y, -400}, {x + 500, y, -100}); }

    TrnTerrain* terrain = nullptr;
    ZnZones* zones = nullptr;
};

// Everything a window holds, cell by cell.
// (The opacity is left out: a new instance's opacity depends on the eye.)
using Placed = std::tuple<u32, s32, s32, u32, u32, float, float, float, float, float, float, float, u32>;
std::vector<Placed> Snapshot(const ZnZones* z, u32 first = 0) {
    std::vector<Placed> all;
    for (u32 level = first; level < ZN_LEVELS; ++level) {
        const s32* w = z->place.levels[level].window;
        for (s32 y = w[1]; y < w[3]; ++y)
            for (s32 x = w[0]; x < w[2]; ++x) {
                ZnInstance* in = nullptr;
                u32 mask = 0;
                const u32 n = ZnPlacementCell(z, level, x, y, &in, &mask);
                for (u32 k = 0; k < n; ++k)
                    all.emplace_back(level, x, y, mask, in[k].modelIndex, in[k].position.x, in[k].position.y,
                                     in[k].position.z, in[k].forward.x, in[k].forward.y, in[k].up.z, in[k].scale,
                                     in[k].texture);
            }
    }
    return all;
}

TEST_F(ZnPlace, PlacementDoesNotDependOnTheOrderOfCells) {
    Make(Meadow());
    // Two camera paths to one eye: a jump, and a walk in small steps from elsewhere.
    Eye(-300, 700);
    const std::vector<Placed> jumped = Snapshot(zones);
    ASSERT_GT(jumped.size(), 200u);
    Eye(3000, -2500);
    for (float t = 0; t <= 1.0f; t += 1.0f / 64) Eye(3000 + (-300 - 3000) * t, -2500 + (700 + 2500) * t);
    Eye(-300, 700);
    EXPECT_EQ(Snapshot(zones), jumped);
    // One level repopulated cell by cell in shuffled order, after the coarser ones.
    for (u32 level = 0; level < ZN_LEVELS; ++level) {
        const s32* w = zones->place.levels[level].window;
        std::vector<std::pair<s32, s32>> cells;
        for (s32 y = w[1]; y < w[3]; ++y)
            for (s32 x = w[0]; x < w[2]; ++x) cells.push_back({x, y});
        std::shuffle(cells.begin(), cells.end(), std::mt19937(level));
        u32 differ = 0, total = 0;
        for (auto [x, y] : cells) {
            ZnInstance fresh[ZN_SPOTS], *held = nullptr;
            u32 mask = 0, heldMask = 0;
            const u32 n = ZnPopulateCell(zones, level, x, y, fresh, &mask);
            const u32 h = ZnPlacementCell(zones, level, x, y, &held, &heldMask);
            differ += n != h || mask != heldMask;
            for (u32 k = 0; k < std::min(n, h); ++k) {
                differ += std::memcmp(&fresh[k].position, &held[k].position, sizeof(Vec3)) != 0 ||
                          std::memcmp(&fresh[k].forward, &held[k].forward, sizeof(Vec3)) != 0 ||
                          fresh[k].scale != held[k].scale || fresh[k].modelIndex != held[k].modelIndex;
            }
            for (u32 k = 0; k < n; ++k)
                if (fresh[k].model) FakeClose(fresh[k].model);
            total += n;
        }
        EXPECT_EQ(differ, 0u) << "level " << level;
        if (level < 4) {
            EXPECT_GT(total, 0u) << "level " << level;
        }
    }
}

TEST_F(ZnPlace, CoverStaysInsideItsZoneOnBothSidesOfTheOrigin) {
    // A zone whose corner is the origin: cells -1 must not read cell 0's
    // coverage. (Toward +x and +y a spot's jitter reaches 0.2 of a cell past
    // the cell, and a cell wholly inside skips the disc test.)
    znwrite::Entry e0 = EntryOf(5, 14000), e1 = EntryOf(12, 14001), e2 = EntryOf(30, 14002);
    Make(OneZone({e0, e1, e2}, Box(0, 0, 2500, 2500)));
    Eye(0, 0);
    const std::vector<Placed> all = Snapshot(zones);
    ASSERT_GT(all.size(), 100u);
    for (const Placed& p : all) {
        const float r = std::get<0>(p) == 0 ? 5.0f : std::get<0>(p) == 1 ? 12.0f : 30.0f;
        const float x = std::get<5>(p), y = std::get<6>(p);
        const float past = 0.2f * float(96 << std::get<0>(p));
        EXPECT_TRUE(x >= r - 1e-3f && y >= r - 1e-3f && x <= 2500 - r + past && y <= 2500 - r + past)
            << "level " << std::get<0>(p) << " at " << x << ", " << y;
    }
}

TEST_F(ZnPlace, EntryCases) {
    // Medium noise above 0.5 leaves the cell empty.
    {
        znwrite::Entry e = EntryOf(12, 14001);
        e.noise = 2;
        Make(OneZone({e}, Box(-5000, -5000, 5000, 5000), 0, 9));
        u32 quiet = 0, loud = 0;
        for (s32 cy = -10; cy < 10; ++cy)
            for (s32 cx = -10; cx < 10; ++cx) {
                const float n = ZnNoiseAt(float(s32(9u ^ u32(cx))) * 0.5f, float(s32(9u ^ u32(cy))) * 0.5f);
                ZnInstance in[ZN_SPOTS];
                u32 mask = 0;
                const u32 count = ZnPopulateCell(zones, 1, cx, cy, in, &mask);
                for (u32 k = 0; k < count; ++k) FakeClose(in[k].model);
                if (n > 0.5f) {
                    EXPECT_EQ(count, 0u) << cx << ", " << cy;
                    ++quiet;
                } else {
                    loud += count;
                }
            }
        EXPECT_GT(quiet, 0u);
        EXPECT_GT(loud, 0u);
    }
    // Two entries compete in entry order: the second takes only the spots the first left.
    {
        znwrite::Entry a = EntryOf(12, 14001), b = EntryOf(13, 14002);
        a.density = 0.5f;
        Make(OneZone({a}, Box(-5000, -5000, 5000, 5000)));
        std::vector<std::vector<Vec3>> alone;
        std::vector<u32> aloneMasks;
        for (s32 c = -8; c < 8; ++c) {
            ZnInstance in[ZN_SPOTS];
            u32 mask = 0;
            const u32 n = ZnPopulateCell(zones, 1, c, -c, in, &mask);
            alone.emplace_back();
            for (u32 k = 0; k < n; ++k) alone.back().push_back(in[k].position), FakeClose(in[k].model);
            aloneMasks.push_back(mask);
        }
        Make(OneZone({a, b}, Box(-5000, -5000, 5000, 5000)));
        for (s32 c = -8; c < 8; ++c) {
            ZnInstance in[ZN_SPOTS];
            u32 mask = 0;
            const u32 n = ZnPopulateCell(zones, 1, c, -c, in, &mask);
            const u32 first = aloneMasks[c + 8];
            EXPECT_EQ(mask & first, first);
            u32 fromA = 0;
            for (u32 k = 0, spot = 0; k < n; ++k, ++spot) {
                while (!(mask & (1u << spot))) ++spot;
                const bool isA = first & (1u << spot);
                EXPECT_EQ(in[k].entry->radiusSelf, isA ? 12.0f : 13.0f);
                if (isA) {
                    EXPECT_EQ(in[k].position.x, alone[c + 8][fromA].x);
                    EXPECT_EQ(in[k].position.y, alone[c + 8][fromA].y);
                    ++fromA;
                }
                FakeClose(in[k].model);
            }
        }
    }
    // Scale 0.3 with and without scale-down, in steps of 0.004.
    for (u32 down = 0; down < 2; ++down) {
        znwrite::Entry e = EntryOf(12, 14001, down ? u32(ZN_MODEL_SCALE_DOWN) : 0u);
        e.scale = 0.3f;
        Make(OneZone({e}, Box(-5000, -5000, 5000, 5000)));
        Eye(0, 0);
        float lo = 9, hi = 0;
        for (const Placed& p : Snapshot(zones, 1)) {
            const float s = std::get<11>(p);
            lo = std::min(lo, s), hi = std::max(hi, s);
            EXPECT_NEAR(s / 0.004f, std::round(s / 0.004f), 1e-3f);
        }
        EXPECT_GE(lo, 0.7f - 1e-5f);
        EXPECT_LT(lo, 0.72f);
        EXPECT_LE(hi, (down ? 1.0f : 1.3f) + 1e-5f);
        EXPECT_GT(hi, down ? 0.98f : 1.28f);
    }
}

TEST_F(ZnPlace, AFloatingModelStandsAtTheLevelOnlyOverDeepEnoughGround) {
    // West of x = 0 the ground lies at +50 (below the level 0), east at -100.
    for (u32 y = 0; y <= terrain->height; ++y)
        for (u32 x = 0; x <= terrain->width; ++x)
            TrnBlockGridAt(terrain->map.heights, x, y) = kRect[0] + 96.0f * float(x) < 0 ? 50.0f : -100.0f;
    TrnHeightRangesAll(&terrain->map);
    Make(OneZone({EntryOf(12, 14001, ZN_MODEL_FLOAT)}, Box(-3000, -3000, 3000, 3000), 0));
    Eye(0, 0);
    const std::vector<Placed> all = Snapshot(zones);
    ASSERT_GT(all.size(), 20u);
    for (const Placed& p : all) {
        EXPECT_EQ(std::get<7>(p), 0.0f);
        // The test area reaches r + 96 east: every sample of it lies west of 0.
        EXPECT_LT(std::get<5>(p) + 12 + 96, 0.0f + 96.0f);
    }
}

TEST_F(ZnPlace, ACoarserInstanceKeepsFinerCoverOutOfItsLowerRadius) {
    znwrite::Entry e0 = EntryOf(5, 14000), e1 = EntryOf(12, 14001), e2 = EntryOf(30, 14002);
    e2.radiusLower = 200;
    e2.density = 0.3f;
    Make(OneZone({e0, e1, e2}, Box(-5000, -5000, 5000, 5000)));
    Eye(100, -200);
    std::map<std::pair<s32, s32>, std::vector<Vec3>> coarse;
    u32 checked = 0;
    for (const Placed& p : Snapshot(zones, 2))
        if (std::get<0>(p) == 2)
            coarse[{std::get<1>(p), std::get<2>(p)}].push_back({std::get<5>(p), std::get<6>(p), 0});
    for (const Placed& p : Snapshot(zones))
        if (std::get<0>(p) < 2) {
            const float r = std::get<0>(p) == 0 ? 5.0f : 12.0f, x = std::get<5>(p), y = std::get<6>(p);
            // The level-2 cell over the point's cell (floor halving, also left of and below the origin).
            const u32 shift = 2 - std::get<0>(p);
            auto it = coarse.find({std::get<1>(p) >> shift, std::get<2>(p) >> shift});
            if (it == coarse.end()) continue;
            for (const Vec3& c : it->second) {
                EXPECT_GE(std::hypot(x - c.x, y - c.y), 200 + r) << x << ", " << y;
                ++checked;
            }
        }
    EXPECT_GT(checked, 100u);
}

TEST_F(ZnPlace, WindowCentres) {
    Make(Meadow());
    // Cell -5: a jump centres level 0 on -8, a small move on -4.
    Eye(-5 * 96 + 10, 100);
    EXPECT_EQ(zones->place.levels[0].window[0], -8 - 24);
    Eye(-3 * 96 + 10, 100);
    Eye(-5 * 96 + 10, 100);
    EXPECT_EQ(zones->place.levels[0].window[0], -4 - 24);
    // Non-negative cells: both give the same centre.
    Eye(5 * 96 + 10, 100);
    EXPECT_EQ(zones->place.levels[0].window[0], 4 - 24);
    Eye(-3000, 100);
    Eye(5 * 96 + 10, 100);
    EXPECT_EQ(zones->place.levels[0].window[0], 4 - 24);
    // One cell east: only the levels whose cell (or block of 4) changes move
    // (on a map wide enough that no window is clamped by it).
    const float wide[4] = {-60000, -60000, 60000, 60000};
    ZnZones* big = ZnCreate(wide, 0);
    struct Case {
        s32 from, to;
        bool moved[5];
    } cases[] = {
        {8, 9, {false, false, false, false, false}},   // level 1: 4 -> 4
        {9, 10, {false, true, false, false, false}},   // level 1: 4 -> 5
        {11, 12, {true, true, true, false, false}},    // block 2 -> 3, level 2: 2 -> 3
        {15, 16, {true, true, true, true, true}},      // every level changes
    };
    for (const Case& c : cases) {
        ZnUpdate(big, {float(c.from) * 96 + 10, 100, 0}, {0, 0, 0});
        s32 before[5];
        for (u32 l = 0; l < 5; ++l) before[l] = big->place.levels[l].window[0];
        ZnUpdate(big, {float(c.to) * 96 + 10, 100, 0}, {0, 0, 0});
        for (u32 l = 0; l < 5; ++l)
            EXPECT_EQ(big->place.levels[l].window[0] != before[l], c.moved[l]) << c.from << " level " << l;
    }
    ZnDestroy(big);
}

TEST_F(ZnPlace, ModelsAreCreatedOncePerInstanceAndClosedWithTheirCells) {
    Make(Meadow());
    Eye(0, 0);
    u32 models = 0;
    for (const Placed& p : Snapshot(zones, 1)) models += std::get<0>(p) >= 1;
    EXPECT_EQ(g_fake.created, models);
    EXPECT_EQ(g_fake.closed, 0u);
    Eye(40, 0);  // within the cell: nothing placed again
    EXPECT_EQ(g_fake.created, models);
    Eye(5000, 5000);  // far away: most cells released, their models closed
    EXPECT_GT(g_fake.closed, 0u);
    EXPECT_EQ(g_fake.created - g_fake.closed, g_fake.live.size());
}

TEST_F(ZnPlace, CollectListsWhatTheWindowsHoldAndLeavesThemAsTheyWere) {
    znwrite::Layer layer = Meadow();
    Make(layer);
    g_fake.info[Name(14001)] = {20, 30, 3000, 0};
    g_fake.info[Name(14002)] = {40, 50, 3000, 0};
    g_fake.info[Name(14003)] = {60, 70, 3000, 0};  // noshadow
    Eye(-500, 300);
    const std::vector<Placed> before = Snapshot(zones);
    const u32 created = g_fake.created;
    TArray<u8> out;
    ZnCollect(zones, 1, 1, &out);
    ASSERT_EQ(out.Count() % 48, 0u);
    EXPECT_EQ(Snapshot(zones), before);
    EXPECT_EQ(g_fake.created - created, g_fake.closed);  // the windows were rebuilt with new models
    EXPECT_DEATH(
        {
            TArray<HHandle> list;
            ZnDraw(zones, 0, 0, 1.0f, 1, &list);
        },
        "ZnMap");
    Eye(-500, 301);
    // Records inside the windows: exactly the held instances of levels 1 to 4 less "noshadow".
    std::multiset<std::tuple<u32, float, float, float>> held, listed;
    for (const Placed& p : before)
        if (std::get<0>(p) >= 1 && std::get<0>(p) != 3)
            held.insert({std::get<0>(p), std::get<5>(p), std::get<6>(p), std::get<11>(p)});
    for (u32 at = 0; at < out.Count(); at += 48) {
        u32 id;
        float x, y, radius, scale;
        std::memcpy(&id, out.Ptr() + at, 4);
        std::memcpy(&x, out.Ptr() + at + 4, 4);
        std::memcpy(&y, out.Ptr() + at + 8, 4);
        std::memcpy(&radius, out.Ptr() + at + 40, 4);
        std::memcpy(&scale, out.Ptr() + at + 44, 4);
        ASSERT_TRUE(id == 14001 || id == 14002) << id;
        const u32 level = id - 14000;
        EXPECT_FLOAT_EQ(radius, scale * (level == 1 ? 20.0f : 40.0f));
        const s32* w = zones->place.levels[level].window;
        const s32 cx = ZnCellOf(x, level), cy = ZnCellOf(y, level);
        if (cx >= w[0] && cx < w[2] && cy >= w[1] && cy < w[3]) listed.insert({level, x, y, scale});
    }
    EXPECT_EQ(listed, held);
    EXPECT_GT(held.size(), 50u);
}

TEST_F(ZnPlace, OcclusionFade) {
    Make(Meadow());
    Eye(0, 0);
    ZnZoneDef def;
    def.modelNames = {Name(14100), Name(14101)};
    ZnZoneDefEntry entry;
    entry.level = 2;
    entry.fadeStart = 6796;
    entry.modelCount = 2;
    g_fake.info[Name(14100)] = {10, 36, 3000, 0};
    g_fake.info[Name(14101)] = {10, 37, 3000, 0};
    // The eye looks east over the instance at (250, 0).
    ZnUpdate(zones, {0, 0, -400}, {500, 0, -100});
    auto make = [&](u8 model, u8 level) {
        ZnInstance in;
        in.level = level;
        in.modelIndex = model;
        in.def = &def;
        in.entry = &entry;
        in.position = {250, 20, -100};
        return in;
    };
    HHandle item = reinterpret_cast<HHandle>(uintptr_t(1));
    g_fake.hits = true;
    // Size B 36 never blocks; 37 does; a level-1 instance within its fade start never fades.
    ZnInstance b36 = make(0, 2), b37 = make(1, 2), one = make(1, 1);
    for (u32 k = 0; k < 40; ++k) {
        ZnUpdateOpacity(zones, &b36, 0.1f, &item, 1);
        ZnUpdateOpacity(zones, &b37, 0.1f, &item, 1);
        ZnUpdateOpacity(zones, &one, 0.1f, &item, 1);
    }
    EXPECT_EQ(b36.opacity, 1.0f);
    EXPECT_EQ(one.opacity, 1.0f);
    EXPECT_NEAR(b37.opacity, 0.2f, 1e-6f);
    // The timings: full for 1.5 s, 0.2 after 0.4 s more; back after 0.5 s, then 0.2 s.
    ZnInstance in = make(1, 2);
    const float dt = 1.0f / 64;
    float t = 0;
    while (in.opacity == 1.0f && t < 5) ZnUpdateOpacity(zones, &in, dt, &item, 1), t += dt;
    EXPECT_NEAR(t, 1.5f + dt, 1e-4f);  // 96 steps of 1/64 s exactly
    while (in.opacity > 0.2f && t < 5) ZnUpdateOpacity(zones, &in, dt, &item, 1), t += dt;
    EXPECT_NEAR(t, 1.9f, dt);
    g_fake.hits = false;
    t = 0;
    while (in.opacity == 0.2f && t < 5) ZnUpdateOpacity(zones, &in, dt, &item, 1), t += dt;
    EXPECT_NEAR(t, 0.5f + dt, 1e-4f);
    while (in.opacity < 1.0f && t < 5) ZnUpdateOpacity(zones, &in, dt, &item, 1), t += dt;
    EXPECT_NEAR(t, 0.7f, dt);
    EXPECT_EQ(in.fadeTimer, 1.5f);
    // No fade while switched off.
    ZnSetFadeOccluders(zones, 0);
    g_fake.hits = true;
    ZnInstance off = make(1, 2);
    for (u32 k = 0; k < 40; ++k) ZnUpdateOpacity(zones, &off, 0.1f, &item, 1);
    EXPECT_EQ(off.opacity, 1.0f);
}

TEST_F(ZnPlace, CameraValuesThatAreNotFiniteAreIgnored) {
    Make(Meadow());
    Eye(0, 0);
    const std::vector<Placed> before = Snapshot(zones);
    ZnUpdate(zones, {NAN, 0, 0}, {0, 0, 0});
    ZnUpdate(zones, {0, 0, 0}, {INFINITY, 0, 0});
    EXPECT_EQ(Snapshot(zones), before);
    // A placement marks the lists stale; a camera that is not finite then
    // still leaves them drawable, from the last finite view.
    TArray<u8> collected;
    ZnCollect(zones, 1, 1, &collected);
    ASSERT_TRUE(zones->place.dirty);
    ZnUpdate(zones, {NAN, NAN, NAN}, {0, 0, 0});
    EXPECT_FALSE(zones->place.dirty);
    {
        TArray<HHandle> drawn;
        ZnDraw(zones, 0, 50, 1.0f, 1, &drawn);
    }
    // The eye on its focus makes nothing occluding. (The focus is stored in
    // the second frame: only while the eye stands still.)
    ZnUpdate(zones, {7, 7, -100}, {7, 7, -100});
    ZnUpdate(zones, {7, 7, -100}, {7, 7, -100});
    EXPECT_EQ(zones->place.viewLength, 0.0f);
    TArray<HHandle> list;
    ZnDraw(zones, 0, 100, 1.0f, 1, &list);
    ZnDraw(zones, 0, 200, 1.0f, 2, &list);
    EXPECT_GT(list.Count(), 0u);
}

}  // namespace

namespace {

TEST(ZnCluster, AtlasPacking) {
    struct Case {
        std::vector<std::pair<u32, u32>> sizes;
        u32 width, height;
        std::vector<std::pair<s32, s32>> at;
    } cases[] = {
        // Later slots first among equal classes.
        {{{512, 512}, {512, 512}, {512, 512}}, 1024, 1024, {{0, 512}, {512, 0}, {0, 0}}},
        {{{16, 8}}, 16, 8, {{0, 0}}},
        // Sizes outside 8 <= h <= w <= 512, w <= 2h count as 8 x 8.
        {{{600, 300}, {64, 16}}, 16, 8, {{8, 0}, {0, 0}}},
        // Parents take children first; the blocks left over are the leaves.
        {{{32, 32}, {16, 16}, {64, 32}}, 64, 64, {{32, 0}, {0, 0}, {0, 32}}},
    };
    for (const Case& c : cases) {
        const ZnAtlasLayout l = ZnAtlasPack(c.sizes);
        EXPECT_FALSE(l.overBudget);
        EXPECT_EQ(l.width, c.width);
        EXPECT_EQ(l.height, c.height);
        EXPECT_EQ(l.at, c.at) << c.sizes.size() << " slots";
    }
    const ZnAtlasLayout over = ZnAtlasPack(std::vector<std::pair<u32, u32>>(17, {512, 512}));
    EXPECT_TRUE(over.overBudget);
    EXPECT_EQ(over.width, 2048u);
    for (const auto& a : over.at) EXPECT_EQ(a, std::make_pair(0, 0));
}

TEST(ZnCluster, AlphaAndTransformRows) {
    EXPECT_EQ(ZnClusterAlpha(2208.5f), 0);
    EXPECT_EQ(ZnClusterAlpha(2208), 0);
    EXPECT_EQ(ZnClusterAlpha(1824), 128);
    EXPECT_EQ(ZnClusterAlpha(1440), 255);
    EXPECT_EQ(ZnClusterAlpha(0), 255);
    ZnInstance in;
    in.forward = {1, 0, 0};
    in.up = {0, 0, -1};
    in.position = {10, 20, 30};
    float r[3][4];
    ZnClusterRows(in, r);
    const float want[3][4] = {{0, 1, 0, 10}, {-1, 0, 0, 20}, {0, 0, 1, 30}};
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 4; ++j) EXPECT_EQ(r[i][j] + 0.0f, want[i][j]) << i << ", " << j;
}

TEST_F(ZnPlace, LevelZeroCoverIsDrawnInClustersOfItsBlocks) {
    znwrite::Entry grass = EntryOf(5, 14000), reeds = EntryOf(6, 14010), stray = EntryOf(7, 14020);
    grass.density = 0.5f;
    znwrite::Layer layer = OneZone({grass, reeds, stray}, Box(-1000, -1000, 1500, 900));
    // 64 x 32 and 32 x 32; the third model is missing from the list.
    layer.textures = {{Name(14000), 5, {}}, {Name(14010), 4, {}}};
    g_gfx.meshlessNames = 1;  // the second has no cluster mesh: a placeholder in its own slot
    Make(layer);
    Eye(200, 100);
    const std::vector<Placed> all = Snapshot(zones, 0);
    std::map<std::pair<s32, s32>, u32> perBlock;
    u32 strays = 0;
    for (const Placed& p : all)
        if (std::get<0>(p) == 0) {
            if (std::get<12>(p)) ++perBlock[{std::get<1>(p) >> 2, std::get<2>(p) >> 2}];
            else ++strays;
        }
    EXPECT_GT(strays, 0u);  // placed, but without a record: not drawn
    ASSERT_FALSE(perBlock.empty());
    EXPECT_EQ(g_gfx.atlas[0], 64u);
    EXPECT_EQ(g_gfx.atlas[1], 64u);
    // One model per block holding drawable level-0 cover, with all of it.
    u32 withModel = 0;
    for (const auto& [key, c] : zones->clusters.blocks) {
        ASSERT_NE(c.model, nullptr);
        const auto it = perBlock.find({s32(u32(key >> 32)), s32(u32(key))});
        ASSERT_NE(it, perBlock.end());
        ++withModel;
        EXPECT_EQ(c.centre[0], float(it->first.first * 4 * 96 + 192));
    }
    EXPECT_EQ(withModel, perBlock.size());
    u32 built = 0;
    for (u32 n : g_gfx.builtCounts) built += n;
    EXPECT_GE(built, std::accumulate(perBlock.begin(), perBlock.end(), 0u,
                                     [](u32 s, const auto& kv) { return s + kv.second; }));
    // Texture rows: (w / W, 0, x / W) and (0, h / H, y / H) of a 64 x 32 or 32 x 32 slot.
    for (const std::vector<float>& rows : g_gfx.builtRows) {
        const bool wide = rows[12] == 1.0f;
        EXPECT_EQ(rows[12], wide ? 1.0f : 0.5f);
        EXPECT_EQ(rows[16], 0.5f);
        // The 64 x 32 slot is a leaf of the second 64 x 32 block, at (0, 32); the
        // first block's child, the 32 x 32 slot, at (0, 0).
        EXPECT_EQ(rows[14], 0.0f);
        EXPECT_EQ(rows[17], wide ? 0.5f : 0.0f);
    }
    // Nearby clusters are drawn in full; a far eye fades them out.
    TArray<HHandle> list;
    ZnDraw(zones, 0, 0, 1.0f, 1, &list);
    EXPECT_GT(list.Count(), 0u);
}

}  // namespace

namespace {

TEST(ZnCluster, ThePixelProgram) {
    const std::vector<u32> ps = ZnClusterPixelProgram();
    EXPECT_EQ(host::ShaderDisassemble(ps.data(), ps.size()),
              "ps_1_1\n"
              "tex t0\n"
              "tex t1\n"
              "mul r1, t1, c0\n"
              "mul r0, r1, c1\n"
              "mul r1, r1, c2\n"
              "lrp r0, t0.wwww, r0, r1\n");
}

// The material rungs: the stored lit material where the device has the
// program capabilities but takes no program streams; the program material
// where it takes them and prepares it; the atlas alone otherwise, and for
// every later cluster once a preparation failed.
TEST_F(ZnPlace, ClusterMaterialRungs) {
    znwrite::Entry grass = EntryOf(5, 14000);
    znwrite::Layer layer = OneZone({grass}, Box(-1000, -1000, 1500, 900));
    layer.textures = {{Name(14000), 5, {}}};
    enum Rung { kAtlas, kStored, kProgram };
    struct Case {
        u32 caps, prepare, mapFlags;
        Rung rung;
        u32 prepares;
        bool allowed;
    } cases[] = {
        {0, 1, 0, kAtlas, 0, true},
        {0x1000, 1, 0, kAtlas, 0, true},
        {0x101000, 1, 0, kStored, 0, true},
        {0x101000, 0, 0x20, kStored, 0, true},
        {0x101080, 1, 0, kProgram, 1, true},
        {0x101080, 0, 0, kAtlas, 1, false},
    };
    for (const Case& c : cases) {
        g_gfx.caps = c.caps;
        g_gfx.prepareAnswer = c.prepare;
        g_gfx.prepares = g_gfx.programMaterials = 0;
        g_gfx.stored.clear();
        g_gfx.constants.clear();
        Make(layer, c.mapFlags);
        Eye(200, 100);
        const size_t blocks = zones->clusters.blocks.size();
        ASSERT_GT(blocks, 2u);
        for (const auto& [key, cluster] : zones->clusters.blocks)
            EXPECT_EQ(cluster.flags, c.rung == kAtlas ? 0 : 2) << c.caps;
        EXPECT_EQ(g_gfx.prepares, c.prepares);
        EXPECT_EQ(zones->clusters.programsAllowed, c.allowed);
        EXPECT_EQ(g_gfx.programMaterials, c.rung == kProgram ? blocks : c.prepares);
        EXPECT_EQ(g_gfx.stored, c.rung == kStored ? std::vector<u32>(blocks, c.mapFlags ? 1u : 0u) : std::vector<u32>{})
            << c.caps;
        if (c.rung != kAtlas) {
            EXPECT_EQ(g_gfx.constants, (std::vector<std::string>{"znConst1", "znConst2", "znConst3", "znAfs"}));
            TArray<HHandle> list;
            g_gfx.transforms = 0;
            ZnDraw(zones, 0, 0, 1.0f, 1, &list);
            EXPECT_EQ(g_gfx.transforms, list.Count());
            EXPECT_EQ(g_gfx.constants.back(), "znAfs");
        }
    }
}

// The stored images read back as materials of two stages over {light
// texture, atlas}, with the effect that runs the pixel program.
TEST(ZnCluster, TheStoredMaterialImages) {
    for (u32 animated : {0u, 1u}) {
        const std::vector<u8>& image = ZnClusterStoredMaterial(animated, 0);
        EXPECT_EQ(&image, &ZnClusterStoredMaterial(animated, 0));
        EXPECT_EQ(image, ZnClusterStoredMaterial(animated, 1));
        CIGrMaterialData* data = GrMaterialDataCreate(u32(image.size()), image.data());
        EXPECT_STREQ(GrMaterialDataCheckHeader(data), "");
        GrMatParams params{};
        ASSERT_EQ(GrMaterialParseParams(data, &params), 1u);
        EXPECT_EQ(params.textureCount, 2u);
        EXPECT_EQ(params.sortOrder, 10u);
        GrMatLayers layers;
        ASSERT_EQ(GrMaterialParseLayers(data, &layers), 1u);
        ASSERT_EQ(layers.count, 2u);
        EXPECT_EQ(layers.slots[0], 1u);  // the atlas on its own coordinates
        EXPECT_EQ(layers.coords[0], 1);
        EXPECT_EQ(layers.slots[1], 0u);  // the light texture from the camera-space position
        EXPECT_EQ(layers.coords[1], -2);
        EXPECT_EQ(layers.transforms[1], 0);
        EXPECT_NE(GrMaterialDataFindChunk(data, kChunkDx9s), nullptr);
        data->Release();
    }
    EXPECT_NE(ZnClusterStoredMaterial(0, 0), ZnClusterStoredMaterial(1, 0));
}

}  // namespace

namespace {

// Masks over the 17 x 17 chunks around the eye's chunk: kind 0 marks the
// even columns, kind 1 every third row (from the top).
std::vector<u32> g_masks[2][4];
const u32* Masks(u32 kind, u32 level) {
    std::vector<u32>& m = g_masks[kind][level];
    if (m.empty()) {
        const u32 cells = 272 >> level, words = (cells + 31) / 32;
        m.assign(size_t(cells) * words, 0);
        for (u32 r = 0; r < cells; ++r)
            for (u32 c = 0; c < cells; ++c)
                if (kind == 0 ? c % 2 == 0 : r % 3 == 0) m[r * words + c / 32] |= 1u << (c % 32);
    }
    return m.data();
}

TEST_F(ZnPlace, TheVisibleListsFollowTheMapsMasks) {
    Make(Meadow());
    terrain->services.visibility = Masks;
    Eye(-700, 1300);
    // The masks' corner: 8 chunks left of and above the eye's chunk, from the
    // map's left and top edges.
    const float left = kRect[0] + float((s32((-700 - kRect[0]) / 3072) - 8) * 3072);
    const float top = kRect[3] - float((s32((kRect[3] - 1300) / 3072) - 8) * 3072);
    std::set<const ZnInstance*> want[2];
    for (u32 level = 1; level < ZN_LEVELS; ++level) {
        const s32* w = zones->place.levels[level].window;
        const float size = float(96 << level);
        for (s32 y = w[1]; y < w[3]; ++y)
            for (s32 x = w[0]; x < w[2]; ++x) {
                ZnInstance* in = nullptr;
                u32 mask = 0;
                const u32 n = ZnPlacementCell(zones, level, x, y, &in, &mask);
                // The mask cell under the placement cell's centre.
                const s32 col = s32(std::floor(((float(x) + 0.5f) * size - left) / size));
                const s32 row = s32(std::floor((top - (float(y) + 0.5f) * size) / size));
                const s32 cells = 272 >> (level - 1);
                if (col < 0 || row < 0 || col >= cells || row >= cells) continue;
                for (u32 k = 0; k < n; ++k) {
                    if (col % 2 == 0) want[0].insert(in + k);
                    if (row % 3 == 0) want[1].insert(in + k);
                }
            }
    }
    for (u32 pass = 0; pass < 2; ++pass) {
        const std::set<const ZnInstance*> got(zones->place.visible[pass].begin(), zones->place.visible[pass].end());
        EXPECT_EQ(got, want[pass]) << "pass " << pass;
        EXPECT_FALSE(got.empty());
    }
    terrain->services.visibility = nullptr;
}

}  // namespace

namespace {

TEST(ZnCluster, TheLightTransformMapsCameraSpaceToTheChunksLightTexture) {
    // A camera somewhere above the chunk [-3072, 0] x [3072, 6144].
    GrTransPush(GR_TRANS_VIEW);
    const float eye[3] = {-1000, 2000, -800}, target[3] = {200, 4500, 0}, up[3] = {0, 0, -1};
    GrTransLookAt(GR_TRANS_VIEW, eye, target, up);
    GrTransPush(GR_TRANS_TEXTURE);
    const float origin[2] = {3072, -3072};
    ZnClusterLightTransform(origin);
    for (const auto& [x, y] : std::vector<std::pair<float, float>>{{-3072, 3072}, {0, 6144}, {-1000, 4000}}) {
        float p[3] = {x, y, -50};
        GrTransTransformPoints(GR_TRANS_VIEW, 0, 1, p);  // world to camera space
        EXPECT_GT(std::fabs(p[0] - x) + std::fabs(p[1] - y), 1.0f);
        GrTransTransformPoints(GR_TRANS_TEXTURE, 0, 1, p);
        EXPECT_NEAR(p[0], (x + 3072) / 3072, 1e-4f) << x << ", " << y;
        EXPECT_NEAR(p[1], 1 - (y - 3072) / 3072, 1e-4f) << x << ", " << y;
    }
    GrTransPop(GR_TRANS_TEXTURE, 1);
    GrTransPop(GR_TRANS_VIEW, 1);
}

}  // namespace

// Placement asks only the zones tagged in the 1536-unit partition cell of a
// cell, in the order they were made; a map too large for the partition asks
// every zone.
TEST_F(ZnPlace, TheZonePartitionFindsTheZonesOfACell) {
    znwrite::Layer layer = Meadow();
    znwrite::Zone a = layer.zones[0], b = a, c = a;
    a.xy = Box(-6000, 4700, -5000, 6000);  // partition column 0, row 0
    b.xy = Box(2000, -6000, 3000, -5000);  // column 5, row 7
    c.xy = Box(-5500, 3000, -4000, 5500);  // overlaps a; also row 1 and column 1
    layer.zones = {a, b, c};
    Make(layer);
    ASSERT_TRUE(zones->partition.created);
    auto at = [&](ZnZones* z, u32 level, float x, float y) {
        const float size = float(96u << level);
        std::vector<u32> found;
        ZnZonesAt(z, level, s32(std::floor(x / size)), s32(std::floor(y / size)),
                  [&](const IZones::Zone& zone) { found.push_back(u32(&zone - z->zones.zones.data())); });
        return found;
    };
    EXPECT_EQ(at(zones, 0, -5200, 5200), (std::vector<u32>{0, 2}));
    EXPECT_EQ(at(zones, 2, -5200, 5200), (std::vector<u32>{0, 2}));
    EXPECT_EQ(at(zones, 4, -5200, 5200), (std::vector<u32>{0, 2}));
    EXPECT_EQ(at(zones, 0, -4100, 3100), (std::vector<u32>{2}));
    EXPECT_EQ(at(zones, 3, 2500, -5500), (std::vector<u32>{1}));
    EXPECT_EQ(at(zones, 0, 0, 0), std::vector<u32>{});
    EXPECT_EQ(at(zones, 0, 7000, 0), std::vector<u32>{});  // off the map
    // Cover grows where the partition finds the zone.
    Eye(2500, -5500);
    EXPECT_FALSE(Snapshot(zones).empty());

    const float huge[4] = {-500000, -500000, 500000, 500000};
    kvtest::LogCapture log;
    ZnZones* wide = ZnCreate(huge, 0);
    EXPECT_FALSE(wide->partition.created);
    EXPECT_EQ(log.Count("too large for the zone partition"), 1u);
    wide->zones = zones->zones;
    EXPECT_EQ(at(wide, 0, 0, 0), (std::vector<u32>{0, 1, 2}));
    wide->zones = ZnZoneSet{};
    ZnDestroy(wide);
}
