// Post-processing state: the effect strength and channel springs, the
// environment's base values, and the frame's chain of passes on the core's
// device (render targets, pass models, shader constants set by name).

#include "graphics/d3d9/PostProcManager.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/mesh/GrBuild.h"
#include "graphics/core/GrDev.h"
#include "graphics/material/GrMatProgram.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/d3d9/PostProc.h"

namespace IPostProcManager {

// Half of one step in 256. The springs approach their targets without quite landing on them, so
// strengths at or below this count as off.
constexpr float kFaded = 1.0f / 512.0f;
constexpr float kPi = 3.14159265358979f;
// Time constant of the channels' own springs, in seconds.
constexpr float kChannelTime = 0.5f;

// Carries its speed from one step to the next. Start puts it at rest on a value, so the following
// Step leaves that value smoothly.
struct Spring {
    float value = 0, velocity = 0;
    void Start(float v) {
        value = v;
        velocity = 0;
    }
    void Step(float target, float dt) { PostProcSpringStep(value, velocity, target, kChannelTime, dt); }
};

// The defaults are neutral: with no bloom, motion blur or tint and full saturation, PostProcUpdate
// sets no enabled bit.
struct Environment {
    float bloom = 0;
    u32 alternative = 0;
    float motion[2] = {0, 1};
    float tintAmount = 0, saturation = 1;
    float tint[3] = {1, 1, 1};
};

// The setters write targets, PostProcUpdate moves the springs and fills out, and PostProcRender
// reads out. A channel's target and springs count only while its bit in channels is set.
struct Module {
    u32 state = 0;
    // A mask over the enabled passes: all ones on a capable device, otherwise zero, which sends
    // PostProcRender down its plain path.
    u32 allowed = 0;
    float strength = 0, velocity = 0, target = 0, time = 1;
    u32 channels = 0;
    Environment env;
    // The effect's targets and their springs.
    float bloomTarget = 0;
    Spring bloom;
    float distortionTarget[3] = {};
    Spring distortion[3];
    float phase = 0;
    float motionTarget[2] = {0, 1};
    Spring motion[2];
    float tintTarget[3] = {1, 1, 1}, tintAmountTarget = 0, saturationTarget = 1;
    Spring tint[3], tintAmount, saturation;
    PostProcOutputs out;
    // Filled by PostProcInit in enum order, so a POSTPROC_C_ value indexes it directly.
    u32 constants[POSTPROC_CONSTANT_COUNT] = {};
    PostProcTargets targets;
    HHandle overlay = nullptr;
};

// Constructed on the first call, so use from another file's static initialiser does not depend on
// initialisation order.
Module& M() {
    static Module m;
    return m;
}

// Leaves state, allowed, the targets, the constants and the overlay alone, so it can run while
// post-processing is on. The environment is lost as well and has to be set again.
void ResetValues(Module& m) {
    m.strength = m.velocity = m.target = 0;
    m.time = 1;
    m.channels = 0;
    m.env = Environment{};
    m.bloomTarget = 0;
    m.bloom = Spring{};
    for (u32 i = 0; i < 3; ++i) {
        m.distortionTarget[i] = 0;
        m.distortion[i] = Spring{};
        m.tintTarget[i] = 1;
        m.tint[i].Start(1);
    }
    m.phase = 0;
    m.motionTarget[0] = 0, m.motionTarget[1] = 1;
    m.motion[0].Start(0), m.motion[1].Start(1);
    m.tintAmountTarget = 0, m.saturationTarget = 1;
    m.tintAmount.Start(0), m.saturation.Start(1);
    // The outputs also hold the device's answer from PostProcInit, which a reset must carry over
    // the wipe.
    const u32 allowed = m.out.allowed;
    m.out = PostProcOutputs{};
    m.out.allowed = allowed;
}

// Gives the base that active channels then overwrite. Distortion has no environment value, so it
// falls back to zero.
void EnvironmentOutputs(Module& m) {
    PostProcOutputs& o = m.out;
    o.bloom = m.env.bloom;
    o.motion[0] = m.env.motion[0], o.motion[1] = m.env.motion[1];
    o.tintAmount = m.env.tintAmount, o.saturation = m.env.saturation;
    for (u32 i = 0; i < 3; ++i) o.tint[i] = m.env.tint[i], o.distortion[i] = 0;
}

// Strength 0 gives the environment and 1 the effect: from 0.2 towards 1.0 at strength 0.5 the
// result is 0.6.
float Blend(float env, float value, float s) {
    return env + (value - env) * s;
}

// The device takes raw words, so the bits of the floats are copied, not converted to integers.
void SetConstant(u32 which, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    u32 words[4];
    std::memcpy(words, v, sizeof words);
    GrDeviceSetConstant(nullptr, M().constants[which], words);
}

// The brightening quad that stands in for the bloom where the chain cannot run.
HHandle Overlay(Module& m) {
    if (m.overlay) return m.overlay;
    const u8 white[4] = {255, 255, 255, 255};
    HHandle texture = GrTextureCreateColor(white);
    const u32 op = 14, layerFlags = 0x1A;
    HHandle material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x3E0, 15);
    const float rect[4] = {0, 0, 1, 1};
    m.overlay = GrModelCreateQuad(rect, 1, 0, material);
    // The module keeps just the model handle; the material and texture handles made here are given
    // up.
    HandleFree(material);
    HandleFree(texture);
    // The quad's view and transform are set under temporary matrices, where the projection maps
    // the rectangle 0 to 1. The pops below, in reverse order, give the caller's matrices back.
    for (u32 kind : {GR_TRANS_PROJECTION, GR_TRANS_VIEW, GR_TRANS_MODEL}) {
        GrTransPush(kind);
        GrTransIdentity(kind);
    }
    GrTransMultOrthographic(GR_TRANS_PROJECTION, rect, 1);
    GrModelSetView(m.overlay);
    GrModelSetTransform(m.overlay, 0);
    for (u32 kind : {GR_TRANS_MODEL, GR_TRANS_VIEW, GR_TRANS_PROJECTION}) GrTransPop(kind, 1);
    return m.overlay;
}

// An empty list skips the draw but still flushes.
void RenderList(u32 count, const HHandle* models) {
    if (count) GrDeviceRender(nullptr, count, models, 0);
    GrDeviceFlush(nullptr);
}

void Clear(u32 clear, const u32* color) {
    if (clear) GrDeviceClear(nullptr, 0x3, color);
}

}  // namespace IPostProcManager

using namespace IPostProcManager;

// Solves the spring in closed form, with k approximating exp(-x) by one over a cubic series, so a
// long dt shrinks k instead of making the step blow up. From rest at 0 towards 1 with time 0.5 and
// dt 0.1: omega is 4, x is 0.4, k is about 0.671, d is -1 and t is -0.4, so value becomes about
// 0.061 and velocity about 1.07.
void PostProcSpringStep(float& value, float& velocity, float target, float time, float dt) {
    // Written as a negation so that NaN is caught along with zero and negative times. The value
    // then lands on the target at once, with no division by time.
    if (!(time > 0)) {
        value = target;
        velocity = 0;
        return;
    }
    const float omega = 2.0f / time;
    const float x = omega * dt;
    const float k = 1.0f / (1.0f + x + 0.5f * x * x + x * x * x / 6.0f);
    const float d = value - target;
    const float t = (velocity + omega * d) * dt;
    value = target + (d + t) * k;
    velocity = (velocity - omega * t) * k;
}

void PostProcInit() {
    Module& m = M();
    const u32 caps = GrDeviceGetSetting(nullptr, 18);
    const u32 memory = GrDeviceGetSetting(nullptr, 23);
    // Two capability bits must be set, a third must be clear, and the memory setting must reach
    // 0x2000000.
    const bool capable = (caps & 0x10000) && (caps & 0x800) && !(caps & 0x80) && memory >= 0x2000000;
    m.allowed = capable ? 0xFFFFFFFF : 0;
    m.out.allowed = m.allowed;
    if (capable) {
        PostProcTargetsInit(m.targets);
        PostProcTargetsCheck(m.targets);
        for (u32 i = 0; i < POSTPROC_CONSTANT_COUNT; ++i) m.constants[i] = GrMatConstLookup(kPostProcConstantNames[i], 1);
    }
    // Set on incapable devices too, so PostProcEnable does not repeat the probe and
    // PostProcDisable still cleans up.
    m.state = 1;
}

void PostProcShutdown() {
    Module& m = M();
    PostProcTargetsRelease(m.targets);
    m.targets = PostProcTargets{};
    PostProcPassesRelease();
    ResetValues(m);
    m.allowed = 0;
    // ResetValues preserves this field, so it has to be cleared separately after that call.
    m.out.allowed = 0;
    m.state = 0;
    if (m.overlay) HandleFree(m.overlay);
    // Overlay tests this pointer, so clearing it makes the quad again after the next start.
    m.overlay = nullptr;
}

u32 PostProcGetState() {
    return M().state;
}

void PostProcEnable() {
    if (!M().state) PostProcInit();
}

void PostProcDisable() {
    if (M().state) PostProcShutdown();
}

void PostProcReset() {
    ResetValues(M());
}

void PostProcSetEnvironment(u32 alternative, float bloom) {
    Module& m = M();
    m.env.alternative = alternative;
    m.env.bloom = bloom;
}

void PostProcSetEnvironmentColor(float tintAmount, float saturation, const u8* tintColor) {
    Environment& e = M().env;
    e.tintAmount = tintAmount;
    e.saturation = saturation;
    // The bytes are read backwards: {0, 128, 255} gives a tint of 1.0, 0.502, 0.
    for (u32 i = 0; i < 3; ++i) e.tint[i] = float(tintColor[2 - i]) / 255.0f;
}

// Sets just the goal; PostProcUpdate raises the strength. Without a channel set by one of the
// PostProcSetEffect functions, the outputs stay at the environment's values.
void PostProcEffectStart(float time) {
    Module& m = M();
    m.target = 1;
    m.time = time;
}

void PostProcEffectFade(float time) {
    Module& m = M();
    m.target = 0;
    m.time = time;
    // An immediate stop drops the strength here, so a new start before the next update begins from
    // zero and not from the old strength.
    if (time == 0) m.strength = m.velocity = 0;
}

void PostProcSetEffectBloom(float value) {
    Module& m = M();
    // The first call starts the spring at the environment's value so the picture does not jump;
    // later calls just move the target. The test must come before the bit is set.
    if (!(m.channels & 1)) m.bloom.Start(m.env.bloom);
    m.channels |= 1;
    m.bloomTarget = value;
}

void PostProcSetEffectDistortion(const float* values) {
    Module& m = M();
    if (!(m.channels & 2))
        for (Spring& s : m.distortion) s.Start(0);
    m.channels |= 2;
    for (u32 i = 0; i < 3; ++i) m.distortionTarget[i] = values[i];
}

void PostProcSetEffectParams(float amount, float scale) {
    Module& m = M();
    if (!(m.channels & 4))
        for (u32 i = 0; i < 2; ++i) m.motion[i].Start(m.env.motion[i]);
    m.channels |= 4;
    m.motionTarget[0] = amount;
    m.motionTarget[1] = scale;
}

void PostProcSetEffectColor(const u8* tintColor, float tintAmount, float saturation) {
    Module& m = M();
    // The five colour springs share one bit, so they start together from the environment and fade
    // out together.
    if (!(m.channels & 8)) {
        for (u32 i = 0; i < 3; ++i) m.tint[i].Start(m.env.tint[i]);
        m.tintAmount.Start(m.env.tintAmount);
        m.saturation.Start(m.env.saturation);
    }
    m.channels |= 8;
    for (u32 i = 0; i < 3; ++i) m.tintTarget[i] = float(tintColor[2 - i]) / 255.0f;
    m.tintAmountTarget = tintAmount;
    m.saturationTarget = saturation;
}

// Rebuilds the outputs from the environment, then lets the active channels write over them.
// PostProcRender uses the result, so this has to run first in a frame.
void PostProcUpdate(float dt) {
    Module& m = M();
    PostProcOutputs& o = m.out;
    PostProcSpringStep(m.strength, m.velocity, m.target, m.time, dt);
    EnvironmentOutputs(m);
    // The target is tested too, because an effect that has just started is also weak. Clearing the
    // channels makes the next setter start its springs from the environment again.
    if (m.strength <= kFaded && m.target <= 0) {
        m.channels = 0;
    } else {
        PostProcSpringStep(m.strength, m.velocity, m.target, m.time, dt);
        const float s = m.strength;
        if (m.channels & 1) {
            m.bloom.Step(m.bloomTarget, dt);
            o.bloom = Blend(m.env.bloom, m.bloom.value, s);
        }
        if (m.channels & 2) {
            for (u32 i = 0; i < 3; ++i) {
                m.distortion[i].Step(m.distortionTarget[i], dt);
                // Not blended by strength here; PostProcRender multiplies the first value by it
                // instead.
                o.distortion[i] = m.distortion[i].value;
            }
            // The third value is a speed. Summing it over time keeps the wave continuous when the
            // speed changes.
            m.phase += o.distortion[2] * dt;
        }
        if (m.channels & 4) {
            for (u32 i = 0; i < 2; ++i) {
                m.motion[i].Step(m.motionTarget[i], dt);
                o.motion[i] = Blend(m.env.motion[i], m.motion[i].value, s);
            }
        }
        if (m.channels & 8) {
            for (u32 i = 0; i < 3; ++i) {
                m.tint[i].Step(m.tintTarget[i], dt);
                o.tint[i] = Blend(m.env.tint[i], m.tint[i].value, s);
            }
            m.tintAmount.Step(m.tintAmountTarget, dt);
            m.saturation.Step(m.saturationTarget, dt);
            o.tintAmount = Blend(m.env.tintAmount, m.tintAmount.value, s);
            o.saturation = Blend(m.env.saturation, m.saturation.value, s);
        }
    }
    o.enabled = 0;
    if (o.bloom > kFaded) o.enabled |= 1;
    if (o.motion[0] > kFaded) o.enabled |= 4;
    // Saturation has its own margin: 0.99 alone does not switch the colour pass on, 0.97 does.
    if (o.tintAmount > kFaded || o.saturation < 0.98f) o.enabled |= 8;
    o.phase = m.phase;
    o.channels = m.channels;
    o.strength = m.strength;
    o.strengthTarget = m.target;
}

void PostProcRender(u32 sceneCount, const HHandle* scene, u32 secondCount, const HHandle* second, u32 clear,
                    const u32* color) {
    Module& m = M();
    const PostProcOutputs& o = m.out;
    // Bit 2 here means that a second list is present, not distortion as in channels.
    const u32 enabled = (o.enabled | (second ? 2 : 0)) & m.allowed;
    const u32 debug = GrDeviceGetDebugMode(nullptr);
    const bool debugDrawing = debug != 0 && debug != 1;
    const u32 detail = GrDeviceGetMaterialDetail(GrDeviceGetCurrent());
    PostProcTargets& t = m.targets;
    // The target check stands last because it may re-make the targets, which is work to avoid when
    // an earlier test already picks the plain path.
    if (debugDrawing || detail == 0 || enabled == 0 || !PostProcTargetsCheck(t)) {
        std::vector<HHandle> list(scene, scene + sceneCount);
        if (o.bloom > 0 && !debugDrawing) {
            HHandle overlay = Overlay(m);
            // Bloom 1 gives 63.75 + 128 = 191, or 159 with the alternative flag. The clamp keeps
            // the value in one byte, as the multiplication below repeats it in all four: 191
            // becomes 0xBFBFBFBF.
            const float scaled = o.bloom * (m.env.alternative ? 0.125f : 0.25f) * 255.0f + 128.0f;
            const u32 v = scaled >= 255.0f ? 255u : u32(scaled);
            const u32 grey = v * 0x01010101u;
            GrModelSetColor(overlay, &grey);
            list.push_back(overlay);
        }
        Clear(clear, color);
        RenderList(u32(list.size()), list.data());
        if (second) RenderList(secondCount, second);
        return;
    }
    HHandle* targets = t.targets;
    const float width = float(t.width), height = float(t.height);
    const u32 black = 0;
    // Both branches leave the scene in target 3 for the passes below. Motion blur needs the second
    // branch, since it reads the old contents of target 3 while drawing to the back buffer.
    if (GrDeviceGetSetting(nullptr, 5) == 0 && !(enabled & 4)) {
        GrDeviceSetRenderTarget(nullptr, targets[3], 1);
        // Cleared whatever the caller asked, since the target may still hold an earlier frame.
        GrDeviceClear(nullptr, 0x3, color ? color : &black);
        RenderList(sceneCount, scene);
    } else {
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        Clear(clear, color);
        RenderList(sceneCount, scene);
        if (enabled & 4) {
            const float scale = o.motion[1];
            // A scale of 1.1 gives 0.05 and 0.9, a pair that keeps the middle fixed: 0.5 * 0.9 +
            // 0.05 = 0.5.
            SetConstant(POSTPROC_C_MOTION_BLUR, (scale - 1) * 0.5f, 1 - (scale - 1), 0, o.motion[0]);
            PostProcDrawPass(POSTPROC_MOTION_BLUR, nullptr, targets[3], nullptr);
        }
        // Must follow the blur pass: copying the blurred picture is what carries the trail into
        // the next frame.
        GrDeviceCopyToTexture(nullptr, targets[3]);
    }
    if (enabled & (1 | 8)) {
        SetConstant(POSTPROC_C_SCREEN_DIMS_INV, 1 / width, 1 / height, 0, 0);
        PostProcDrawPass(POSTPROC_DOWNSAMPLE, targets[1], targets[3], nullptr);
        const float quarter[2] = {1 / float(t.width >> 2), 1 / float(t.height >> 2)};
        SetConstant(POSTPROC_C_BLUR_PARAMS, quarter[0], quarter[1], 0, 1.0f);
        // Two rounds go from target 1 to 2 and back, so the blurred result ends in target 1, where
        // the composite reads it.
        for (u32 i = 0; i < 2; ++i) {
            PostProcDrawPass(POSTPROC_BLUR_H, targets[2], targets[1], nullptr);
            PostProcDrawPass(POSTPROC_BLUR_V, targets[1], targets[2], nullptr);
        }
        // Maps 0 to 1 onto 0.008 to 0.988; the saturation below is mapped the same way.
        const float b = o.bloom * 0.98f + 0.008f;
        SetConstant(POSTPROC_C_BLOOM_AMOUNT, b, b, b, b);
        const float q = o.saturation * 0.98f + 0.008f;
        auto colourConstants = [&] {
            SetConstant(POSTPROC_C_SATURATION, q, q, q, q);
            SetConstant(POSTPROC_C_TINT, o.tint[0], o.tint[1], o.tint[2], o.tintAmount);
            SetConstant(POSTPROC_C_TINT_COMP, 1 - o.tint[0], 1 - o.tint[1], 1 - o.tint[2], o.tintAmount);
        };
        u32 pass;
        // Distortion is tested first because its pass takes the colour constants too, so one
        // composite covers both effects.
        if (m.channels & 2) {
            colourConstants();
            SetConstant(POSTPROC_C_DISTORT, o.strength * o.distortion[0], kPi * o.distortion[1], o.phase, 0);
            pass = POSTPROC_DISTORTION;
        } else if (enabled & 8) {
            colourConstants();
            pass = o.tintAmount <= 0 ? POSTPROC_SATURATION : POSTPROC_TINT;
        } else {
            pass = m.env.alternative ? POSTPROC_BLOOM_ALT : POSTPROC_BLOOM;
        }
        PostProcDrawPass(pass, nullptr, targets[3], targets[1]);
    } else if (second) {
        // With neither bloom nor colour the scene may so far exist only in target 3, so it is
        // copied out before the second list is drawn.
        SetConstant(POSTPROC_C_SCREEN_DIMS_INV, 1 / width, 1 / height, 0, 0);
        PostProcDrawPass(POSTPROC_COPY, nullptr, targets[3], nullptr);
    }
    // Puts the back buffer in place again, so the second list lands on the finished picture
    // untouched by the passes.
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    if (second) RenderList(secondCount, second);
}

PostProcOutputs PostProcGetOutputs() {
    return M().out;
}

HHandle PostProcOverlayModel() {
    return M().overlay;
}

HHandle PostProcTarget(u32 index) {
    return index < POSTPROC_TARGETS ? M().targets.targets[index] : nullptr;
}
