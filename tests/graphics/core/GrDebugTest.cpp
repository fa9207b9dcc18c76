/*
 * Checks the debug modes that replace what is drawn by solid colours. GrDebugCreate builds a
 * counted object with material slots for modes 2 to 5, and SelectMaterial swaps a draw's shading,
 * texture set and flags for those of the slot its flags point to. The tests read the slot textures
 * back as pixels, try the choice of slot case by case, and then set the modes on a device with a
 * recording back end to see which commands come out. A created object holds one reference, which
 * each test gives back with Release.
 */
#include "graphics/core/GrDebug.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "graphics/RecordingBackEnd.h"
#include "graphics/core/GrDev.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrTexture.h"

namespace {

// The colours of a slot's textures as the back end reads them (A8R8G8B8).
std::vector<u32> SlotColours(const GrDebugSlot& slot) {
    u32 count = 0;
    const u32* ids = nullptr;
    DdiTextureSetGetIds(slot.textureSetId, &count, &ids);
    std::vector<u32> colours;
    for (u32 i = 0; i < count; ++i) {
        u32 pixels[16];
        DdiTextureBlt(ids[i], pixels, A8R8G8B8, 16, 0);
        // The texture has to be one solid colour, so its first pixel can stand for all of it.
        for (u32 p : pixels) EXPECT_EQ(p, pixels[0]);
        colours.push_back(pixels[0]);
    }
    return colours;
}

// Equal within the 5-6-5 rounding of a colour block.
bool Near(u32 a, u32 b) {
    // Compares all four bytes, alpha included. Example: 0xE0 cut to 5 bits is 28, which widens to
    // 231, or 0xE7; the difference of 7 is within the limit of 8. The signed casts keep a negative
    // difference from wrapping.
    for (u32 shift = 0; shift < 32; shift += 8)
        if (std::abs(s32((a >> shift) & 0xFF) - s32((b >> shift) & 0xFF)) > 8) return false;
    return true;
}

}  // namespace

TEST(GrDebug, ModesBuildTheirSolidColourSlots) {
    struct Mode {
        u32 mode;
        u32 forceClear;
        std::vector<std::vector<u32>> colours;  // per slot
        u32 layerOps;                           // op of the first layer
    } modes[] = {
        {2, 1, {{0xFF202020}, {0xFF202020}}, 3},
        {3, 1, {{0xFF202020, 0xFF202020}, {0xFF202020, 0xFF202020}}, 3},
        {4, 0, {{0xFFE0E0FF, 0xFF303040}, {0xFFE0E0FF, 0xFF303040}}, 0},
        {5,
         0,
         {{0xFFE0E0E0}, {0xFF00A0FF}, {0xFFFF0000}, {0xFFFF0000}, {0xFFE000E0}, {0xFFE000E0}},
         0},
    };
    for (const Mode& m : modes) {
        CIGrDebug* debug = GrDebugCreate(m.mode);
        ASSERT_NE(debug, nullptr) << m.mode;
        EXPECT_EQ(debug->RefCount(), 1u);
        EXPECT_EQ(debug->forceClear, m.forceClear) << m.mode;
        ASSERT_EQ(debug->slots.size(), m.colours.size()) << m.mode;
        for (u32 s = 0; s < debug->slots.size(); ++s) {
            const GrDebugSlot& slot = debug->Slot(s);
            GrMaterialDrawInfo info{};
            GrMaterialGetDrawInfo(slot.material, &info);
            // Slots come in pairs: the odd one of each pair carries 0x80 in addition to 0x100.
            EXPECT_EQ(slot.materialFlags, (s & 1) ? 0x180u : 0x100u) << m.mode << "/" << s;
            // The slot keeps its own copy of the material's draw info, and the copy must match
            // what the material reports.
            EXPECT_EQ(slot.shadingId, info.shadingId);
            EXPECT_EQ(slot.shadingFlags, info.shadingFlags);
            EXPECT_EQ(slot.textureSetId, info.textureSetId);
            const std::vector<u32> got = SlotColours(slot);
            // Stops here on a wrong count, because the loop below indexes the expected colours by
            // the number found.
            ASSERT_EQ(got.size(), m.colours[s].size()) << m.mode << "/" << s;
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_TRUE(Near(got[i], m.colours[s][i]))
                    << m.mode << "/" << s << ": " << std::hex << got[i];
        }
        debug->Release();
    }
    // Modes 0 and 1 replace no materials and 6 lies past the last mode, so there is no object to
    // release.
    for (u32 mode : {0u, 1u, 6u}) EXPECT_EQ(GrDebugCreate(mode), nullptr) << mode;
}

// The cases for mode 5 add up: 0x80 in the material flags picks the odd slot of a pair, 0x4000000
// in the shading flags moves on by one pair, and an ordering bit such as 0x40000 or 0x80000 goes
// to the last pair whatever the shading flag says. So 0x4000000 with 0x80 and 0x80000 gives 4 + 1
// = slot 5.
TEST(GrDebug, SelectMaterialChoosesTheSlotByTheDrawsFlags) {
    struct Case {
        u32 mode;
        u32 shadingFlags, materialFlags;
        u32 slot;
    } cases[] = {
        {2, 0, 0, 0},
        {2, 0x4000000, 0x80, 1},
        {4, 0, 0x20000, 0},  // pairs only: the ordering bits do not matter
        {5, 0, 0, 0},
        {5, 0, 0x80, 1},
        {5, 0x4000000, 0, 2},
        {5, 0x4000000, 0x80, 3},
        {5, 0, 0x40000, 4},
        {5, 0x4000000, 0x80 | 0x80000, 5},
        {5, 0x4000000, 0x80 | 0x100000, 3},  // outside the ordering bits
    };
    for (const Case& c : cases) {
        CIGrDebug* debug = GrDebugCreate(c.mode);
        // All four values are both input and output. 77 and 88 are arbitrary ids that must be gone
        // after the call.
        u32 shadingId = 77, shadingFlags = c.shadingFlags, setId = 88,
            materialFlags = c.materialFlags;
        debug->SelectMaterial(&shadingId, &shadingFlags, &setId, &materialFlags);
        const GrDebugSlot& expected = debug->Slot(c.slot);
        EXPECT_EQ(shadingId, expected.shadingId) << c.mode << " " << c.materialFlags;
        EXPECT_EQ(shadingFlags, expected.shadingFlags) << c.mode << " " << c.materialFlags;
        EXPECT_EQ(setId, expected.textureSetId) << c.mode << " " << c.materialFlags;
        EXPECT_EQ(materialFlags, expected.materialFlags) << c.mode << " " << c.materialFlags;
        debug->Release();
    }
}

// Modes 2 and 3, whose objects have forceClear set, add bit 0x1 to the clear and replace its
// colour; the others pass the clear through as asked.
TEST(GrDebug, ModesSwitchThePerformanceDisplayAndForceTheClear) {
    RecordingBackEnd back;
    HGrDevice device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    struct Case {
        u32 mode;
        u32 hudOn;
        u32 flags, colour;  // of the clear asked with flag 0x2 and colour 0x11223344
    } cases[] = {
        {0, 0, 0x2, 0x11223344}, {1, 1, 0x2, 0x11223344}, {2, 0, 0x3, 0x00000080},
        {3, 0, 0x3, 0x00000080}, {4, 0, 0x2, 0x11223344}, {5, 0, 0x2, 0x11223344},
    };
    for (const Case& c : cases) {
        back.Clear();
        GrDeviceSetDebugMode(device, c.mode);
        EXPECT_EQ(GrDeviceGetDebugMode(device), c.mode);
        const u32 colour = 0x11223344;
        GrDeviceClear(device, 0x2, &colour);
        GrDeviceFlush(device);
        const auto hud = back.Find(DDI_PERF_HUD_ENABLE);
        // Setting a mode queues one switch command even when the display stays off, as for mode 0
        // on a new device.
        ASSERT_EQ(hud.size(), 1u) << c.mode;
        EXPECT_EQ(hud[0].As<GrDdiPerfHudEnable>().on, c.hudOn) << c.mode;
        const auto clears = back.Find(DDI_CLEAR);
        ASSERT_EQ(clears.size(), 1u) << c.mode;
        EXPECT_EQ(clears[0].As<GrDdiClear>().flags, c.flags) << c.mode;
        EXPECT_EQ(clears[0].As<GrDdiClear>().color, c.colour) << c.mode;
    }
    GrDeviceSetDebugMode(device, 0);
    HandleFree(device);
}

TEST(GrDebug, ReadingAnEmptySlotIsFatal) {
    CIGrDebug* debug = GrDebugCreate(2);
    // Mode 2 builds slots 0 and 1, so the empty one added here is slot 2.
    debug->slots.push_back({});
    EXPECT_DEATH(debug->Slot(2), "GrDebug");
    EXPECT_DEATH(debug->SetSlot(0, nullptr), "GrDebug");
    debug->Release();
}
