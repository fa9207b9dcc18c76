#pragma once
// The burst over a new quest position: two orange rings that grow out of
// nothing, turn opposite ways and shrink away within a second, then the frame
// destroys itself. Also the attention burst of score windows. The creation
// parameter points at the float size of the rings. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kCompassQuestEffectTexture = 111831;
constexpr float kCompassQuestEffectSize = 65.0f;

u32 CompassQuestEffectProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Creates the burst as child `childId` of parent, `size` x `size`, at frame layer 1.
u32 CompassQuestEffectCreate(u32 parent, u32 childId, const float* size);

// One step of dt seconds of the burst (its draw message runs it).
void CompassQuestEffectStep(u32 frame, float dt);

// What a reader sees of a burst (tests).
struct CompassQuestEffectView {
    float elapsed = 0;
    float scale = 0;       // ring 0; ring 1 is 1.65 times as large
    u32 color = 0;         // both rings, 0xAARRGGBB
    float angles[2] = {};  // radians about (0, 0, -1)
};
bool CompassQuestEffectGetView(u32 frame, CompassQuestEffectView* out);
