#include "graphics/material/GrLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/RecordingBackEnd.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrPerf.h"
#include "graphics/core/GrServices.h"
#include "graphics/core/GrTrans.h"

namespace {

const u8 kWhite[3] = {255, 255, 255};

class GrLightTest : public testing::Test {
protected:
    void SetUp() override {
        device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        id = GrDeviceDefaultId();
        GrLightsResetSlots();
        GrLightSlotOrder(order);
        back.Clear();
    }
    void TearDown() override {
        for (HHandle h : handles) HandleFree(h);
        HandleFree(device);
    }

    HGrLightZone Zone(u32 flags) {
        handles.push_back(GrLightZoneCreate(flags));
        return handles.back();
    }
    HGrLight Light(HGrLightZone zone, u32 kind, const u8* colour = kWhite) {
        handles.push_back(GrLightCreateInZone(zone, kind, colour, 1.0f));
        return handles.back();
    }
    // An exclusive zone holding one directional light.
    HGrLight Alone() {
        return Light(Zone(GR_LIGHT_ZONE_EXCLUSIVE), GR_LIGHT_DIRECTIONAL);
    }
    CRefObject* ZoneOf(HGrLight light) { return GrLightFromHandle(light)->zone; }

    // Selection for a unit box at the origin.
    u32 Select(CRefObject* zone, u32* used, u32* mask = nullptr, u32 point = 1) {
        GrBounds bounds;
        GrBoundsFromBox(&bounds, {-1, -1, -1}, {1, 1, 1});
        u32 local = 0;
        return GrLightsSelect(id, zone, nullptr, &bounds, point, mask ? mask : &local, used);
    }
    // Slots of the DDI_SET_LIGHTS commands sent since the last call.
    std::vector<u32> Sent() {
        back.Clear();
        GrDeviceFlush(device);
        std::vector<u32> slots;
        for (const RecordedCommand& c : back.Find(DDI_SET_LIGHTS))
            slots.push_back(c.As<GrDdiSetLights>().slot);
        return slots;
    }

    RecordingBackEnd back;
    HGrDevice device = nullptr;
    u32 id = 0;
    u8 order[GR_LIGHT_SLOTS];  // least recently used first, at the start of the test
    std::vector<HHandle> handles;
};

TEST_F(GrLightTest, TakesSlotsByOwnerThenRecency) {
    // The slots after 0 in the order they were least recently used.
    std::vector<u32> lru;
    for (u8 s : order)
        if (s != 0) lru.push_back(s);

    const HGrLight a = Alone(), b = Alone(), c = Alone();
    struct Step {
        HGrLight light;
        u32 used;      // the batch's used mask before
        u32 expected;  // the answer
        std::vector<u32> sent;
    };
    const Step steps[] = {
        // A new light starts in slot 0, which is free.
        {a, 0, 1, {0}},
        // The owner keeps its slot and nothing is sent.
        {a, 0, 1, {}},
        {a, 1u << 0, 1, {}},
        // Slot 0 is taken: the least recently used slot not in the batch.
        {b, 0, 1, {lru[0]}},
        {c, 1u << lru[1], 1, {lru[2]}},
        // Every slot used by the batch: no slot, nothing sent.
        {Alone(), 0xFFFFFFFF, 0, {}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        u32 used = steps[i].used;
        EXPECT_EQ(Select(ZoneOf(steps[i].light), &used), steps[i].expected) << i;
        EXPECT_EQ(Sent(), steps[i].sent) << i;
    }
    EXPECT_EQ(GrLightSlotOwner(0), GrLightFromHandle(a));
    EXPECT_EQ(GrLightSlotOwner(lru[0]), GrLightFromHandle(b));

    // A change releases the slot: it is reused first, and the light is sent
    // again when next selected.
    GrLightSetColor(a, kWhite, 0.5f);
    EXPECT_EQ(GrLightSlotOwner(0), nullptr);
    u8 now[GR_LIGHT_SLOTS];
    GrLightSlotOrder(now);
    EXPECT_EQ(now[0], 0);
    u32 used = 0;
    EXPECT_EQ(Select(ZoneOf(b), &used), 1u);
    EXPECT_EQ(Sent(), std::vector<u32>{});
    EXPECT_EQ(Select(ZoneOf(a), &used), 1u);
    EXPECT_EQ(Sent(), std::vector<u32>{0});

    // A light whose free previous slot this batch already drew with moves on.
    GrLightSetColor(a, kWhite, 1.0f);
    used = 1u << 0;
    u32 mask = 0;
    EXPECT_EQ(Select(ZoneOf(a), &used, &mask), 1u);
    EXPECT_NE(mask, 1u << 0);
    EXPECT_EQ(Sent().size(), 1u);
}

// A light that keeps its slot makes it the most recently used one, so the
// next new light takes another.
TEST_F(GrLightTest, ASlotKeptByItsOwnerBecomesTheMostRecentlyUsed) {
    const HGrLight a = Alone(), b = Alone();
    u32 used = 0;
    Select(ZoneOf(a), &used);
    used = 0;
    Select(ZoneOf(b), &used);
    u8 now[GR_LIGHT_SLOTS];
    GrLightSlotOrder(now);
    const u32 slotB = now[GR_LIGHT_SLOTS - 1];
    used = 0;
    Select(ZoneOf(a), &used);  // kept, nothing sent
    GrLightSlotOrder(now);
    EXPECT_EQ(now[GR_LIGHT_SLOTS - 1], 0);
    EXPECT_EQ(now[GR_LIGHT_SLOTS - 2], slotB);
}

TEST_F(GrLightTest, SendsTheSixtyByteRecord) {
    const HGrLight light = Light(Zone(GR_LIGHT_ZONE_EXCLUSIVE), GR_LIGHT_POINT);
    const u8 second[3] = {255, 51, 0};
    const u8 first[3] = {0, 255, 102};
    GrLightSetSecondColor(light, second, 2.0f);
    GrLightSetColor(light, first, 0.5f);
    GrLightSetPosition(light, {0.25f, -0.5f, 0.75f}, 0);
    GrLightSetRange(light, 3.0f, 4.0f);
    u32 used = 0;
    ASSERT_EQ(Select(ZoneOf(light), &used), 1u);
    back.Clear();
    GrDeviceFlush(device);
    const auto sent = back.Find(DDI_SET_LIGHTS);
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<u8>& bytes = sent[0].bytes;
    ASSERT_EQ(bytes.size(), 60u);
    auto word = [&](u32 offset) {
        u32 v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    };
    auto real = [&](u32 offset) {
        float v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    };
    EXPECT_EQ(word(0), 60u);
    EXPECT_EQ(word(4), u32(DDI_SET_LIGHTS));
    EXPECT_EQ(word(8), GrLightFromHandle(light)->slot);
    EXPECT_EQ(word(12), u32(GR_LIGHT_POINT));
    const float expected[] = {
        2.0f, 0.4f, 0.0f,          // colour A at 16
        0.0f, 0.5f, 0.2f,          // colour B at 28
        0.25f, -0.5f, 0.75f,       // position at 40
        3.0f, 4.0f,                // ranges at 52 and 56
    };
    for (u32 i = 0; i < std::size(expected); ++i)
        EXPECT_NEAR(real(16 + 4 * i), expected[i], 1e-6) << "offset " << 16 + 4 * i;
}

TEST_F(GrLightTest, OnlyRealChangesResendALight) {
    const HGrLight light = Light(Zone(GR_LIGHT_ZONE_EXCLUSIVE), GR_LIGHT_POINT);
    GrLightSetPosition(light, {1, 2, 3}, 0);
    GrLightSetRange(light, 10, 20);
    const HGrLight sun = Light(Zone(GR_LIGHT_ZONE_EXCLUSIVE), GR_LIGHT_DIRECTIONAL);
    u32 used = 0;
    Select(ZoneOf(light), &used);
    Select(ZoneOf(sun), &used);
    Sent();

    struct Case {
        const char* what;
        void (*change)(HGrLight light, HGrLight sun);
        u32 lightSent, sunSent;
    };
    const Case cases[] = {
        {"same position", [](HGrLight l, HGrLight) { GrLightSetPosition(l, {1, 2, 3}, 0); }, 0, 0},
        {"same range", [](HGrLight l, HGrLight) { GrLightSetRange(l, 10, 20); }, 0, 0},
        {"enable an enabled light", [](HGrLight l, HGrLight) { GrLightEnable(l); }, 0, 0},
        {"new position", [](HGrLight l, HGrLight) { GrLightSetPosition(l, {1, 2, 4}, 0); }, 1, 0},
        {"new range", [](HGrLight l, HGrLight) { GrLightSetRange(l, 10, 21); }, 1, 0},
        {"colour", [](HGrLight l, HGrLight) { GrLightSetColor(l, kWhite, 1); }, 1, 0},
        {"second colour", [](HGrLight l, HGrLight) { GrLightSetSecondColor(l, kWhite, 1); }, 1, 0},
        {"direction", [](HGrLight, HGrLight s) { GrLightSetDirection(s, {0, 0, 1}, 0); }, 0, 1},
    };
    for (const Case& c : cases) {
        c.change(light, sun);
        used = 0;
        EXPECT_EQ(Select(ZoneOf(light), &used), 1u) << c.what;
        EXPECT_EQ(Sent().size(), c.lightSent) << c.what;
        EXPECT_EQ(Select(ZoneOf(sun), &used), 1u) << c.what;
        EXPECT_EQ(Sent().size(), c.sunSent) << c.what;
    }

    // A disabled light is not selected; enabled again it is sent again.
    GrLightDisable(light);
    used = 0;
    u32 mask = 0;
    EXPECT_EQ(Select(ZoneOf(light), &used, &mask), 1u);
    EXPECT_EQ(mask, 0u);
    GrLightEnable(light);
    EXPECT_EQ(Select(ZoneOf(light), &used, &mask), 1u);
    EXPECT_NE(mask, 0u);
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(GrLightTest, EveryLightIsSentAgainAfterADeviceReset) {
    const HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    Light(zone, GR_LIGHT_DIRECTIONAL);
    Light(zone, GR_LIGHT_POINT);
    CRefObject* z = GrLightZoneFromHandle(zone);
    u32 used = 0;
    Select(z, &used);
    EXPECT_EQ(Sent().size(), 2u);
    used = 0;
    Select(z, &used);
    EXPECT_EQ(Sent().size(), 0u);

    // The back end reports its reset through the device update callback.
    DdiDeviceUpdate(id);
    used = 0;
    Select(z, &used);
    EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(GrLightTest, ADestroyedLightGivesItsSlotUp) {
    const HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    // Held by the test only: the handle's reference goes with HandleFree.
    const HGrLight light = GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, kWhite, 1);
    u32 used = 0, mask = 0;
    Select(GrLightZoneFromHandle(zone), &used, &mask);
    EXPECT_EQ(Sent().size(), 1u);
    const u32 slot = GrLightFromHandle(light)->slot;
    ASSERT_EQ(GrLightSlotOwner(slot), GrLightFromHandle(light));
    HandleFree(light);
    EXPECT_EQ(GrLightSlotOwner(slot), nullptr);

    // A light made afterwards (maybe at the same address) is sent, never
    // mistaken for the old one.
    Light(zone, GR_LIGHT_DIRECTIONAL);
    used = 0;
    Select(GrLightZoneFromHandle(zone), &used);
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(GrLightTest, GathersLightsByKindRangeAndZone) {
    const HGrLightZone zone = Zone(0);
    const HGrLight sun = Light(zone, GR_LIGHT_DIRECTIONAL);
    const HGrLight far = Light(zone, GR_LIGHT_POINT);
    GrLightSetPosition(far, {50, 0, 0}, 0);
    GrLightSetRange(far, 5, 10);  // its box ends at x = 40
    const HGrLight near = Light(zone, GR_LIGHT_POINT);
    GrLightSetPosition(near, {5, 0, 0}, 0);
    GrLightSetRange(near, 2, 4.5f);  // its box reaches x = 0.5
    const HGrLight everywhere = Light(zone, GR_LIGHT_POINT);
    GrLightSetPosition(everywhere, {1000, 0, 0}, 0);  // unlimited inner range: no test

    const HGrLightZone exclusive = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    const HGrLight own = Light(exclusive, GR_LIGHT_DIRECTIONAL);
    // A light of the default zone.
    handles.push_back(GrLightCreate(GR_LIGHT_DIRECTIONAL, kWhite, 1));
    const HGrLight global = handles.back();

    auto bit = [](HGrLight l) { return 1u << GrLightFromHandle(l)->slot; };
    struct Case {
        const char* what;
        CRefObject* zone;
        CRefObject* extra;
        u32 point;
        std::vector<HGrLight> lit;
    };
    CRefObject* z = GrLightZoneFromHandle(zone);
    CRefObject* x = GrLightZoneFromHandle(exclusive);
    const Case cases[] = {
        {"zone and default zone", z, nullptr, 1, {sun, near, everywhere, global}},
        {"no point lights", z, nullptr, 0, {sun, global}},
        {"exclusive zone", x, nullptr, 1, {own}},
        {"extra zone first", x, z, 1, {sun, near, everywhere, own}},
    };
    for (const Case& c : cases) {
        GrBounds bounds;
        GrBoundsFromBox(&bounds, {-1, -1, -1}, {1, 1, 1});
        u32 used = 0, mask = 0;
        EXPECT_EQ(GrLightsSelect(id, c.zone, c.extra, &bounds, c.point, &mask, &used), 1u)
            << c.what;
        u32 expected = 0;
        for (HGrLight l : c.lit) expected |= bit(l);
        EXPECT_EQ(mask, expected) << c.what;
        EXPECT_EQ(used, expected) << c.what;
    }
}

TEST_F(GrLightTest, ThirtyThreeLightsOnOneModelRunOutOfSlots) {
    const HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    for (u32 i = 0; i < 33; ++i) {
        const HGrLight l = Light(zone, GR_LIGHT_POINT);
        GrLightSetPosition(l, {float(i) * 0.01f, 0, 0}, 0);
        GrLightSetRange(l, 1, 2);
    }
    u32 used = 0, mask = 0;
    EXPECT_EQ(Select(GrLightZoneFromHandle(zone), &used, &mask), 0u);
    EXPECT_EQ(used, 0xFFFFFFFFu);
    EXPECT_EQ(Sent().size(), 32u);
}

TEST_F(GrLightTest, TheFramesLargestDrawGoesToTheStatistics) {
    const HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    for (u32 i = 0; i < 3; ++i) Light(zone, GR_LIGHT_DIRECTIONAL);
    const HGrLightZone small = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    Light(small, GR_LIGHT_DIRECTIONAL);
    GrLightsEndFrame();
    const u32 before = GrPerfCounterGet(5, GR_PERF_THIS_FRAME);
    u32 used = 0;
    Select(GrLightZoneFromHandle(small), &used);
    used = 0;
    Select(GrLightZoneFromHandle(zone), &used);
    used = 0;
    Select(GrLightZoneFromHandle(small), &used);
    GrLightsEndFrame();
    EXPECT_EQ(GrPerfCounterGet(5, GR_PERF_THIS_FRAME) - before, 3u);
    GrLightsEndFrame();
    EXPECT_EQ(GrPerfCounterGet(5, GR_PERF_THIS_FRAME) - before, 3u);
}

TEST_F(GrLightTest, ZonesLiveWhileHeldAndTheCurrentZoneFallsBack) {
    const HGrLight global = GrLightCreate(GR_LIGHT_DIRECTIONAL, kWhite, 1);
    CIGrLightZone* defaultZone = GrLightZoneGetDefault();
    ASSERT_NE(defaultZone, nullptr);
    GrLightZoneResetCurrent();
    EXPECT_EQ(GrLightZoneGetCurrent(), defaultZone);

    const HGrLightZone zone = GrLightZoneCreate(0);
    GrLightZoneSetCurrent(zone);
    EXPECT_EQ(GrLightZoneGetCurrent(), GrLightZoneFromHandle(zone));
    // A light holds its zone: closing the handle keeps it current.
    const HGrLight inside = GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, kWhite, 1);
    HandleFree(zone);
    EXPECT_NE(GrLightZoneGetCurrent(), defaultZone);
    // The last light gone, the zone goes and the default zone is current.
    HandleFree(inside);
    EXPECT_EQ(GrLightZoneGetCurrent(), defaultZone);

    // Selection with no zone given uses the current zone.
    u32 used = 0, mask = 0;
    EXPECT_EQ(Select(nullptr, &used, &mask), 1u);
    EXPECT_EQ(mask, 1u << GrLightFromHandle(global)->slot);

    // The default zone dies with its last light.
    HandleFree(global);
    EXPECT_EQ(GrLightZoneGetDefault(), nullptr);
    EXPECT_EQ(GrLightZoneGetCurrent(), nullptr);
    used = mask = 0;
    EXPECT_EQ(Select(nullptr, &used, &mask), 1u);
    EXPECT_EQ(mask, 0u);
}

TEST_F(GrLightTest, AClonedZoneCopiesItsLights) {
    const HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    Light(zone, GR_LIGHT_DIRECTIONAL);
    const HGrLight point = Light(zone, GR_LIGHT_POINT);
    GrLightSetPosition(point, {0.5f, 0, 0}, 0);
    GrLightSetRange(point, 1, 2);
    const HGrLight off = Light(zone, GR_LIGHT_POINT);
    GrLightDisable(off);

    CRefObject* copy = GrLightZoneClone(GrLightZoneFromHandle(zone));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->RefCount(), 1u);
    auto* c = static_cast<CIGrLightZone*>(copy);
    EXPECT_EQ(c->flags, u32(GR_LIGHT_ZONE_EXCLUSIVE));
    u32 used = 0, mask = 0;
    EXPECT_EQ(Select(copy, &used, &mask), 1u);
    EXPECT_EQ(__builtin_popcount(mask), 2);
    // The copies are new lights: sent on their own.
    EXPECT_EQ(Sent().size(), 2u);
    copy->Release();
}

TEST_F(GrLightTest, DirectionsAndPositionsFollowTheModelStack) {
    GrTransPush(GR_TRANS_MODEL);
    const float offset[3] = {10, 0, 0};
    GrTransTranslate(GR_TRANS_MODEL, offset);
    GrTransScale(GR_TRANS_MODEL, 2.0f);
    const HGrLight sun = Light(Zone(0), GR_LIGHT_DIRECTIONAL);
    GrLightSetDirection(sun, {0, 3, 4}, 1);
    const HGrLight lamp = Light(Zone(0), GR_LIGHT_POINT);
    GrLightSetPosition(lamp, {1, 2, 3}, 1);
    GrTransPop(GR_TRANS_MODEL, 1);

    const float* d = GrLightFromHandle(sun)->vector;
    EXPECT_NEAR(d[0], 0.0f, 1e-6);
    EXPECT_NEAR(d[1], 0.6f, 0.01);  // fast reciprocal square root
    EXPECT_NEAR(d[2], 0.8f, 0.01);
    const float* p = GrLightFromHandle(lamp)->vector;
    EXPECT_FLOAT_EQ(p[0], 12.0f);
    EXPECT_FLOAT_EQ(p[1], 4.0f);
    EXPECT_FLOAT_EQ(p[2], 6.0f);
}

}  // namespace

// With bounds, a zone keeps its point lights of finite range in a partition:
// a selection takes those of the cells around the model (each once, however
// many cells it covers) and still tests their boxes; lights follow their
// moves, and a clone copies every light once.
TEST_F(GrLightTest, AZoneWithBoundsSelectsTheLightsOfTheCellsAroundTheModel) {
    const HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    const float world[4] = {-3072, -3072, 3072, 3072};
    const HGrLight near = Light(zone, GR_LIGHT_POINT);
    GrLightSetPosition(near, {200, 0, 0}, 0);
    GrLightSetRange(near, INFINITY, 400);  // no box test: its square's cells decide
    const HGrLight wide = Light(zone, GR_LIGHT_POINT);
    GrLightSetPosition(wide, {0, 0, 0}, 0);
    GrLightSetRange(wide, INFINITY, 1500);  // many cells
    const HGrLight far = Light(zone, GR_LIGHT_POINT);
    GrLightSetPosition(far, {2500, 2500, 0}, 0);
    GrLightSetRange(far, INFINITY, 100);
    const HGrLight everywhere = Light(zone, GR_LIGHT_POINT);  // infinite range: stays in the list
    GrLightSetPosition(everywhere, {-2500, 0, 0}, 0);
    GrLightZoneSetBounds(zone, world, 2);  // cells of 192 units
    auto bit = [](HGrLight l) { return 1u << GrLightFromHandle(l)->slot; };
    CRefObject* z = GrLightZoneFromHandle(zone);
    u32 used = 0, mask = 0;
    EXPECT_EQ(Select(z, &used, &mask), 1u);
    EXPECT_EQ(mask, bit(near) | bit(wide) | bit(everywhere));
    EXPECT_EQ(GrLightFromHandle(wide)->inPartition, 1u);
    EXPECT_EQ(GrLightFromHandle(everywhere)->inPartition, 0u);
    // Moved next to the model, the far light is found; disabled, none is.
    GrLightSetPosition(far, {-150, 0, 0}, 0);
    used = mask = 0;
    EXPECT_EQ(Select(z, &used, &mask), 1u);
    EXPECT_EQ(__builtin_popcount(mask), 4);
    GrLightDisable(far);
    GrLightDisable(near);
    used = mask = 0;
    EXPECT_EQ(Select(z, &used, &mask), 1u);
    EXPECT_EQ(mask, bit(wide) | bit(everywhere));
    GrLightEnable(near);

    CRefObject* copy = GrLightZoneClone(z);
    auto* c = static_cast<CIGrLightZone*>(copy);
    ASSERT_NE(c->partition, nullptr);
    used = mask = 0;
    EXPECT_EQ(Select(copy, &used, &mask), 1u);
    EXPECT_EQ(__builtin_popcount(mask), 3) << "near, wide and everywhere, each once";
    copy->Release();
}
