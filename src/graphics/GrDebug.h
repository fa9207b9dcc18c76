#pragma once
// Debug drawing modes of a device: mode 1 shows the back end's performance
// display; modes 2 to 5 build an override object of solid-colour materials.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

class CIGrDebug : public CRefObject {
public:
    u32 forceClear = 0;  // modes 2 and 3 force a clear of the colour target
};

// Queues DDI_PERF_HUD_ENABLE (on for mode 1) to the default device; returns the
// override object of modes 2 to 5 with one reference, null otherwise.
CIGrDebug* GrDebugCreate(u32 mode);
// For every clear of a device with an override object.
void GrDebugClearOverride(CIGrDebug* debug, u32* flags, u32* color);
