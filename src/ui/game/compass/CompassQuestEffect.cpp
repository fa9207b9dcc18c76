/*
 * Animates two textured quads in a frame of their own, driven by elapsed time. Attaching reads the
 * size, builds both models from one material and asks for draw messages; each of these passes its
 * seconds to Step, which advances the scale and places and colours the models until it destroys
 * the frame. Painting just adds the models as content. The functions taking a frame id look the
 * effect up first and do nothing, or return false, when there is none.
 */
#include "ui/game/compass/CompassQuestEffect.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/EdAssert.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "platform/storage/File.h"
#include "ui/UiCtlInstance.h"
#include "ui/game/compass/CompassProj.h"

namespace ICompassQuestEffect {

constexpr float kSmoothing = 0.5f;
constexpr float kSmallest = 0.0001f;

class Effect : public UiCtlInstance {
public:
    ~Effect() override {
        for (HHandle m : models) HandleClose(m);
    }
    void OnAttach(uintptr_t w) override;
    void OnPaint(uintptr_t) override {
        for (HHandle m : models)
            if (m) FrameAddContent(frameId, 1, &m, 4);
    }
    void OnDraw(uintptr_t w) override;

    float size = kCompassQuestEffectSize;
    HHandle models[2] = {};
    float smoothing = kSmoothing;
    float scale = kSmallest;
    float wanted = kSmallest;
    float velocity = 0;
    float elapsed = 0;
    u32 color = 0;
    float angles[2] = {};
};

void Effect::OnAttach(uintptr_t wparam) {
    // The message points at the creation parameter, which itself points at the float; a null at
    // either level keeps the default size.
    const uintptr_t param = wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0;
    if (param) size = *reinterpret_cast<const float*>(param);
    HHandle material = CompassMaterial(kCompassQuestEffectTexture, 0, 4, 410, 0);
    // Each ring a quad over -1..1 with the whole picture, turned on its own.
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    const FrModelVertex v[4] = {{-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}, {-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}};
    for (HHandle& m : models) m = FrModelBuild(v, 4, kIndices, 6, material);
    HandleClose(material);
    FrameRegisterNotify(frameId, FrMsgDraw);
    FrameSetMouseFlags(frameId, 0, ~0u);
}

void Step(Effect* e, float dt) {
    e->elapsed += dt;
    float t = e->elapsed;
    e->wanted = e->elapsed < 0.5f ? 1.0f : kSmallest;
    // Capped for the fade and the angles, so a long last step ends at alpha 0 instead of turning
    // further.
    if (e->elapsed >= 1.0f) t = 1.0f;
    // Critically damped towards the wanted scale.
    const float omega = 2 / e->smoothing;
    // The polynomial approximates exp(x), which keeps the spring stable for long steps too. With
    // smoothing 0.5 omega is 4, so a step of 0.25 s gives x = 1 and a decay of 0.375.
    const float x = omega * dt;
    const float decay = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float change = e->scale - e->wanted;
    const float temp = (omega * change + e->velocity) * dt;
    e->scale = e->wanted + (change + temp) * decay;
    e->velocity = (e->velocity - omega * temp) * decay;
    // Fades in over the first tenth and out over the last: t = 0.05 and t = 0.95 both give about
    // 0.5. The clamp stops rounding near t = 1 from turning a negative value into a u32. Full
    // alpha is 216.
    const float envelope = std::clamp(t <= 0.1f ? 10 * t : t <= 0.9f ? 1.0f : 1 - 10 * (t - 0.9f), 0.0f, 1.0f);
    e->color = (u32(std::floor(envelope * 0.85f * 255)) << 24) | 0xFF8019u;
    const float scales[2] = {e->scale, 1.65f * e->scale};
    // By t = 1 the first ring has turned -162 degrees and the second 270.
    e->angles[0] = -2.8274336f * t;
    e->angles[1] = 4.712389f * t;
    FrSizeF size{};
    FrameGetGeometry(e->frameId, nullptr, &size, nullptr, nullptr);
    for (u32 k = 0; k < 2; ++k) {
        if (!e->models[k]) continue;
        GrModelSetColor(e->models[k], &e->color);
        CompassPlace(e->models[k], size.w / 2, size.h / 2, e->size * scales[k], e->angles[k]);
    }
    // Must stay the last statement, since the effect may go with its frame.
    if (e->elapsed > 1.0f) FrameDestroy(e->frameId);
}

void Effect::OnDraw(uintptr_t w) { Step(this, reinterpret_cast<const FrDrawMsg*>(w)->seconds); }

}  // namespace ICompassQuestEffect

using namespace ICompassQuestEffect;

u32 CompassQuestEffectProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<Effect>::Proc(info, wparam, lparam);
}

// `size` must not be null here, as it is also read for the frame's own size.
u32 CompassQuestEffectCreate(u32 parent, u32 childId, const float* size) {
    const u32 f = FrameCreate(parent, 0, childId, CompassQuestEffectProc, reinterpret_cast<uintptr_t>(size), nullptr);
    if (!f) return 0;
    FrameSetLayer(f, 1);
    FrameSetSize(f, {*size, *size});
    return f;
}

void CompassQuestEffectStep(u32 frame, float dt) {
    if (Effect* e = UiCtlInstanceOf<Effect>(frame, CompassQuestEffectProc)) Step(e, dt);
}

bool CompassQuestEffectGetView(u32 frame, CompassQuestEffectView* out) {
    const Effect* e = UiCtlInstanceOf<Effect>(frame, CompassQuestEffectProc);
    if (!e) return false;
    out->elapsed = e->elapsed;
    out->scale = e->scale;
    out->color = e->color;
    out->angles[0] = e->angles[0];
    out->angles[1] = e->angles[1];
    return true;
}
