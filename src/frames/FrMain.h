#pragma once
// The frame toolkit in the game context's frame loop: its start registers the
// toolkit's event handlers and builds the root frame; then each tick becomes
// the tick broadcast, each frame event the update broadcast, the layout pass,
// the draw broadcast, the content and cursor passes, the render-cache draw
// and the present, and each posted event the posted-event broadcast. While
// the window has no area, nothing is laid out or drawn and the time is handed
// to the first frame drawn again (at most 60 seconds). Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

struct EvtInfo;

// Once, with the graphics device the toolkit draws with.
void FrInit(HHandle device);
// Destroys every frame (the root last) and empties the font cache.
void FrShutdown();
u32 FrIsInitialised();

// The smoothed frame time: short frames averaged with weight 1/8, the error
// carried and paid back; a step of 0.25 s or more passes at once.
float FrSmoothFrameTime(float seconds);
float FrGetFrameSeconds();     // smoothed, of the current step
float FrGetRawFrameSeconds();  // raw, of the current step

// The toolkit's handlers of events 1, 2, 14, 30 and 32.
void FrOnTick(const EvtInfo* info, const void* payload);
void FrOnFrame(const EvtInfo* info, const void* payload);
void FrOnInputStatus(const EvtInfo* info, const void* payload);
void FrOnPosted(const EvtInfo* info, const void* payload);
void FrOnWindowSize(const EvtInfo* info, const void* payload);
