#pragma once
// Debug drawing modes of a device: mode 1 shows the back end's performance
// display; modes 2 to 5 build an override object of solid-colour materials
// that a renderer may draw in place of a part's own material.

#include <vector>

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

// The draw description of one override material (its sort order is not kept).
struct GrDebugSlot {
    CRefObject* material = nullptr;  // one reference
    u32 textureSetId = 0xFFFFFFFF;
    u32 shadingId = 0xFFFFFFFF;
    u32 shadingFlags = 0;
    u32 materialFlags = 0;
};

class CIGrDebug : public CRefObject {
public:
    ~CIGrDebug() override;  // releases the slots' materials
    // Replaces a draw's four values by those of the slot its flags choose:
    // the plain or the 0x80 variant.
    virtual void SelectMaterial(u32* shadingId, u32* shadingFlags, u32* textureSetId,
                                u32* materialFlags);
    // Takes over one reference to the material; fills the slot from its draw info.
    void SetSlot(u32 slot, CRefObject* material);
    const GrDebugSlot& Slot(u32 slot) const;  // fatal when the slot is empty

    u32 forceClear = 0;  // modes 2 and 3 force a clear of the colour target
    std::vector<GrDebugSlot> slots;
};

// Queues DDI_PERF_HUD_ENABLE (on for mode 1) to the default device; returns the
// override object of modes 2 to 5 with one reference, null otherwise.
CIGrDebug* GrDebugCreate(u32 mode);
// For every clear of a device with an override object.
void GrDebugClearOverride(CIGrDebug* debug, u32* flags, u32* color);
