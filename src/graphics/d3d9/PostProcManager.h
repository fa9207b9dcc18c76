#pragma once
// Screen post-processing: the 3-D scene drawn through motion blur, a bloom
// from a quarter-size blurred copy and a final composite that desaturates,
// tints and distorts it. Effect strengths follow critically damped springs;
// the world's environment gives base values that game effects blend from.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

void PostProcInit();
void PostProcShutdown();
u32 PostProcGetState();
// The options' switch: starts or stops post-processing when it is not already so.
void PostProcEnable();
void PostProcDisable();
void PostProcReset();
void PostProcSetEnvironment(u32 alternative, float bloom);
// tintColor: three bytes, stored reversed (the last byte is red).
void PostProcSetEnvironmentColor(float tintAmount, float saturation, const u8* tintColor);
void PostProcEffectStart(float time);
void PostProcEffectFade(float time);
void PostProcSetEffectBloom(float value);
void PostProcSetEffectDistortion(const float* values);
void PostProcSetEffectParams(float amount, float scale);
void PostProcSetEffectColor(const u8* tintColor, float tintAmount, float saturation);
void PostProcUpdate(float seconds);
// Draws the frame: the scene through the chain, then the second list (may be
// null) on top. clear: clear the output to colour first.
void PostProcRender(u32 sceneCount, const HHandle* scene, u32 secondCount, const HHandle* second, u32 clear,
                    const u32* color);

// What the last update produced (tests and the options pages).
struct PostProcOutputs {
    u32 enabled = 0;   // 1 bloom, 4 motion blur, 8 colour
    u32 channels = 0;  // 1 bloom, 2 distortion, 4 motion blur, 8 colour
    u32 allowed = 0;
    float strength = 0, strengthTarget = 0;
    float bloom = 0;
    float motion[2] = {0, 1};  // amount, scale
    float tintAmount = 0, saturation = 1;
    float tint[3] = {1, 1, 1};
    float distortion[3] = {};
    float phase = 0;
};
PostProcOutputs PostProcGetOutputs();
// The overlay quad model of the plain path, null until first drawn (tests).
HHandle PostProcOverlayModel();
// The render targets: 0 the back buffer (null), 1 and 2 quarter size, 3 full size (tests).
HHandle PostProcTarget(u32 index);

// One step of a critically damped spring with time constant `time` over dt seconds.
void PostProcSpringStep(float& value, float& velocity, float target, float time, float dt);
