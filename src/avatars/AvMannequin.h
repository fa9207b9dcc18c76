#pragma once
// Mannequins: still player figures the server places in the world, addressed
// by slot numbers 0 to 63. Each is a player composite dressed with a list of
// items, standing at its position and facing, 2.5 times the size, playing
// one sequence; the render collection draws those near the camera eye. They
// are not agents and have no view. Game thread only.

#include "avatars/CpsApi.h"
#include "base/rtl/Array.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "models/MdlBuild.h"

constexpr u32 kMannequinSlots = 64;
constexpr u32 kMannequinItems = 5;  // the most items one message dresses
constexpr u32 kMannequinSequence = 0x8985FC38;
constexpr float kMannequinScale = 2.5f;
constexpr float kMannequinDrawDistance = 5000.0f;
// The download flags of the items' files.
constexpr u32 kMannequinFileFlags = 0x10;

struct Mannequin {
    float facing[2] = {1.0f, 0.0f};
    Vec3 position = {};
    HCompositePlayer composite = nullptr;
    HModel model = nullptr;
};

// The slot must be below 64 (asserted).
void MannequinSetLook(u32 slot, u32 appearance, u32 count, const u32* ids, const u32* dyes, const u32* variants);
void MannequinPlace(u32 slot, const Vec3& position, const float facing[2]);
void MannequinRelease(u32 slot);
void MannequinDestroyAll();
// Null when the slot was never used.
const Mannequin* MannequinGet(u32 slot);

// The view API's entries: the slot numbers come from the server, so a slot
// above 63 (or an item count above five) is logged and ignored.
void AvMannequinSet(u32 slot, u32 appearance, u32 count, const u32* ids, const u32* dyes, const u32* variants);
void AvMannequinPlace(u32 slot, const Vec3& position, const float facing[2]);
void AvMannequinRemove(u32 slot);

// Tests: where the item files are requested in place of the downloader
// (null: back to DnRequestFiles).
using AvFileRequestProc = void (*)(u32 count, const u32* ids, u32 flags);
void AvMannequinSetFileRequestForTest(AvFileRequestProc proc);
