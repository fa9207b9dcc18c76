/*
 * Builds the override materials of the debug modes and decides which of them a draw gets.
 * GrDebugCreate makes solid DXT1 textures from a row of kModes, wraps them in materials and hands
 * each to SetSlot, which keeps the material's draw values. At draw time SelectMaterial picks a
 * slot from the draw's flags and overwrites the draw's four values. GrDebugClearOverride changes
 * clears in the modes that ask for it.
 */
#include "graphics/core/GrDebug.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrDev.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrTexture.h"
#include "image/ImgDxt.h"
#include "image/ImgMem.h"

namespace IGrDebug {

// Mode 5: one pair of slots per kind of draw (opaque, translucent, ordered
// by the caller's flags).
class CIGrDebugByKind final : public CIGrDebug {
public:
    // The slot is 2 * group + variant. Material flags 0x20080 give group 2 and variant 1, so slot
    // 5; with no 0xE0000 bit set, bit 26 of the shading flags picks group 0 or 1. The flags are
    // read before they are overwritten.
    void SelectMaterial(u32* shadingId, u32* shadingFlags, u32* textureSetId,
                        u32* materialFlags) override {
        const u32 variant = (*materialFlags >> 7) & 1;
        const u32 group = (*materialFlags & 0xE0000) ? 2 : (*shadingFlags >> 26) & 1;
        const GrDebugSlot& s = Slot(2 * group + variant);
        *shadingId = s.shadingId;
        *shadingFlags = s.shadingFlags;
        *textureSetId = s.textureSetId;
        *materialFlags = s.materialFlags;
    }
};

// A 4x4 DXT1 texture of one level filled with the colour (ARGB).
CRefObject* SolidTexture(u32 argb) {
    u8** image = ImgMemCreate(DXT1, {4, 4}, 1, nullptr);
    ImgDxtSolidBlock(image[0], argb, false);
    const u32 size[2] = {4, 4};
    return IGrTextureCreate(image, DXT1, size, 1, GR_TEX_ADOPT);
}

struct ModeTable {
    u32 slots;
    u32 layers;  // per material
    // Indexed by layer in modes 2 to 4 and by slot in mode 5.
    u32 colours[6];
    u32 ops[2];
    u32 layerFlags[2];
};

// Modes 2 to 5. Modes 2 to 4 use the same textures for both slots.
const ModeTable kModes[4] = {
    {2, 1, {0xFF202020}, {3, 0}, {0, 0}},
    {2, 2, {0xFF202020, 0xFF202020}, {3, 3}, {0, 0x400000}},
    {2, 2, {0xFFE0E0FF, 0xFF303040}, {0, 0}, {34, 0x400000}},
    {6, 1, {0xFFE0E0E0, 0xFF00A0FF, 0xFFFF0000, 0xFFFF0000, 0xFFE000E0, 0xFFE000E0}, {0, 0}, {34, 0}},
};

}  // namespace IGrDebug

using namespace IGrDebug;

CIGrDebug::~CIGrDebug() {
    for (GrDebugSlot& s : slots)
        if (s.material) s.material->Release();
}

void CIGrDebug::SelectMaterial(u32* shadingId, u32* shadingFlags, u32* textureSetId,
                               u32* materialFlags) {
    const GrDebugSlot& s = Slot((*materialFlags >> 7) & 1);
    *shadingId = s.shadingId;
    *shadingFlags = s.shadingFlags;
    *textureSetId = s.textureSetId;
    *materialFlags = s.materialFlags;
}

// The slots must be resized first. The material is stored without an AddRef, so the caller must
// not release it afterwards.
void CIGrDebug::SetSlot(u32 slot, CRefObject* material) {
    KV_ASSERT(slot < slots.size() && material != nullptr);
    GrDebugSlot& s = slots[slot];
    if (s.material) s.material->Release();
    GrMaterialDrawInfo info{};
    GrMaterialGetDrawInfo(material, &info);
    s = {material, info.textureSetId, info.shadingId, info.shadingFlags, info.materialFlags};
}

const GrDebugSlot& CIGrDebug::Slot(u32 slot) const {
    KV_ASSERT(slot < slots.size() && slots[slot].material != nullptr);
    return slots[slot];
}

CIGrDebug* GrDebugCreate(u32 mode) {
    const u32 device = GrDeviceDefaultId();
    if (device != 0xFFFFFFFF) {
        // Queued whatever the mode, so that leaving mode 1 turns the display off again.
        GrDdiPerfHudEnable cmd = GrDdiMake<GrDdiPerfHudEnable>();
        cmd.on = mode == 1;
        GrDdiWrite(GrDeviceQueueCommand(device, 1, cmd.header.size), cmd);
    }
    if (mode < 2 || mode > 5) return nullptr;
    const ModeTable& t = kModes[mode - 2];
    CIGrDebug* debug = mode == 5 ? new CIGrDebugByKind : new CIGrDebug;
    debug->AddRef();
    debug->forceClear = mode <= 3;
    debug->slots.resize(t.slots);
    const s32 coords[2] = {-1, -1};
    for (u32 slot = 0; slot < t.slots; ++slot) {
        // Modes 2 to 4 share their textures between both slots.
        const u32* colours = mode == 5 ? &t.colours[slot] : t.colours;
        CRefObject* textures[2] = {};
        for (u32 i = 0; i < t.layers; ++i) textures[i] = SolidTexture(colours[i]);
        // Odd slots get the 0x80 bit, the same bit 7 by which SelectMaterial finds them.
        const u32 flags = (slot & 1) ? 0x180 : 0x100;
        CIGrMaterial* material = GrMaterialCreateObjectEx(t.layers, textures, t.ops, t.layerFlags,
                                                          coords, nullptr, flags, 0);
        // Only the local texture references end here; the reference to the material passes to the
        // slot.
        for (u32 i = 0; i < t.layers; ++i) textures[i]->Release();
        debug->SetSlot(slot, material);
    }
    return debug;
}

void GrDebugClearOverride(CIGrDebug* debug, u32* flags, u32* color) {
    if (!debug || !debug->forceClear) return;
    *flags |= 0x1;
    *color = 0x00000080;
}
