// Ground-cover placement and its windows: writer-made zones over a terrain,
// models faked by a table of calls that counts what it is asked to create
// and close.

#include "base/rtl/Log.h"
#include "platform/storage/File.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnMap.h"
#include "terrain/TrnQuery.h"
#include "terrain/ZnApi.h"
#include "znwrite/ZwLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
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
        ZnSetModelOps(&kFakeOps);
        terrain = TrnCreate({kRect[0], kRect[1], kRect[2], kRect[3]}, 0);
        for (u32 y = 0; y <= terrain->height; ++y)
            for (u32 x = 0; x <= terrain->width; ++x) TrnBlockGridAt(terrain->map.heights, x, y) = -100.0f;
        TrnHeightRangesAll(&terrain->map);
    }
    void TearDown() override {
        if (zones) ZnDestroy(zones);
        TrnDestroy(terrain);
        EXPECT_EQ(g_fake.created, g_fake.closed);
        ZnSetModelOps(nullptr);
    }
    void Make(const znwrite::Layer& layer) {
        const std::vector<u8> src = znwrite::WriteSource(layer);
        TArray<u8> out;
        ASSERT_TRUE(ZnBloat(kRect, 0, u32(src.size()), src.data(), &out));
        const std::u16string names = znwrite::NameBlock(layer);
        if (zones) ZnDestroy(zones);
        zones = ZnImport(kRect, 0, out.Count(), out.Ptr(), names.c_str());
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
