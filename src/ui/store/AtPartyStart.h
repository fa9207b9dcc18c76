#pragma once
// The overhead attachments' start-up, shutdown and per-frame step in one
// place: they sequence the attachment kinds' own steps and own the party
// marker image list. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrModel.h"

// Starting twice without a shutdown is a programming error.
void AtPartyStartup();
void AtPartyShutdown();
void AtPartyStep(u32 value);
// The party marker image list (null outside start-up and shutdown).
HFrameImageList AtPartyImages();
