/*
 * Turns keyframe tracks into one animated quad. Attach copies the creation record into the
 * Floater, and Update samples the tracks into its cur fields, which Paint and
 * GmEffectFloaterGetState read without sampling again. Each tick moves the time on, samples, and
 * clears the frame's content. At the end of the longest track it stops the ticks and tells the
 * parent.
 */
#include "ui/hud/GmEffectFloater.h"

#include <cmath>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "ui/UiCtlInstance.h"

namespace IGmEffectFloater {

// A key with its time made absolute. Tracks of single values use x and leave y at 0.
struct Key {
    float time;
    u32 interpolation;
    float x, y;
};

struct Floater : UiCtlInstance {
    float time = 0, duration = 0;
    HHandle image = nullptr;
    float rect[4] = {};
    float sizeFactor[2] = {};
    std::vector<Key> alpha, position, scale;
    float curAlpha = 0, curX = 0, curY = 0, curScale = 0;
};

float Blend(float a, float b, float f, u32 kind) {
    // f is the part of the span already past. Halfway from 0 to 8, kind 1 gives 4, kind 2 gives 1
    // and kind 3 about 6.35; other kinds stay at a until the next key's time is reached.
    switch (kind) {
        case 1: return a + f * (b - a);
        case 2: return a + f * f * f * (b - a);
        case 3: return a + std::cbrt(f) * (b - a);
        default: return a;
    }
}

// Absolute times from steps; the first key starts at 0 and holds.
template <class K>
std::vector<Key> Track(const K* keys, u32 count) {
    std::vector<Key> out;
    float t = 0;
    for (u32 i = 0; i < count; ++i) {
        Key k{};
        // The first key's step is ignored: steps 9, 0.5, 1 give the times 0, 0.5, 1.5.
        if (i) {
            t += keys[i].step;
            k.interpolation = keys[i].interpolation;
        }
        k.time = t;
        // The two key types differ in size, which picks the branch at compile time.
        if constexpr (sizeof(K) == sizeof(GmFloatPointKey)) {
            k.x = keys[i].x;
            k.y = keys[i].y;
        } else {
            k.x = keys[i].value;
        }
        out.push_back(k);
    }
    return out;
}

// Needs at least one key and a t of 0 or more. The first key later than t ends the current span,
// so the divisor is above 0. With 0 at 0 s and 10 at 2 s, linear, t = 0.5 gives f = 0.25 and the
// value 2.5. From the last key on, its value holds.
Key Evaluate(const std::vector<Key>& track, float t) {
    for (size_t i = 0; i < track.size(); ++i) {
        if (track[i].time <= t) continue;
        // The first key starts at 0, so a later key has one before it.
        const Key& a = track[i - 1];
        const Key& b = track[i];
        const float f = (t - a.time) / (b.time - a.time);
        return {t, 0, Blend(a.x, b.x, f, b.interpolation), Blend(a.y, b.y, f, b.interpolation)};
    }
    return track.back();
}

void Update(Floater* f) {
    f->curAlpha = Evaluate(f->alpha, f->time).x;
    const Key p = Evaluate(f->position, f->time);
    f->curX = p.x;
    f->curY = p.y;
    f->curScale = Evaluate(f->scale, f->time).x;
}

void Attach(Floater* f, const GmEffectFloaterDesc* d) {
    KV_ASSERTM(d && d->image, "GmEffectFloater: no image");
    KV_ASSERTM(d->rect[0] <= d->rect[2] && d->rect[1] <= d->rect[3], "GmEffectFloater: invalid rectangle");
    KV_ASSERTM(d->alpha && d->alphaCount && d->position && d->positionCount && d->scale && d->scaleCount,
               "GmEffectFloater: a track without keys");
    FrameSetMouseFlags(f->frameId, 0, ~0u);
    FrameRegisterNotify(f->frameId, FrMsgTick);
    // The duplicate is closed in OnDetach; the rectangle and the tracks are copied too, so the
    // record is not needed after creation.
    f->image = HandleDuplicate(d->image);
    for (u32 i = 0; i < 4; ++i) f->rect[i] = d->rect[i];
    f->sizeFactor[0] = d->sizeFactor[0];
    f->sizeFactor[1] = d->sizeFactor[1];
    f->alpha = Track(d->alpha, d->alphaCount);
    f->position = Track(d->position, d->positionCount);
    f->scale = Track(d->scale, d->scaleCount);
    // The longest track sets the duration; a shorter one holds its last value meanwhile.
    for (const auto* t : {&f->alpha, &f->position, &f->scale})
        if (t->back().time > f->duration) f->duration = t->back().time;
    Update(f);
}

void Tick(Floater* f, float dt) {
    f->time += dt;
    const bool done = f->time >= f->duration;
    // Stopping exactly at the duration makes the last sample the final key of each track, however
    // long the last tick was.
    if (done) f->time = f->duration;
    Update(f);
    FrameClearContent(f->frameId);
    if (done) {
        // The ticks stop first, so the end is reported once. The notice comes last because the
        // parent may destroy the frame on hearing it.
        FrameUnregisterNotify(f->frameId, FrMsgTick);
        FrameNotifyParent(f->frameId, kGmEffectFloaterDone, 0, 0);
    }
}

void Paint(Floater* f, u32 style, const FrPaintInfo* paint) {
    if (!(paint->layers & 0x20)) return;
    KV_ASSERTM(f->image, "GmEffectFloater: no image");
    float size[2] = {f->curScale * f->sizeFactor[0], f->curScale * f->sizeFactor[1]};
    float position[3] = {f->curX, f->curY, 0};
    // With this style bit, position and size are fractions of the client area: x = 0.5 in a frame
    // 800 wide becomes 400.
    if (style & 0x400) {
        position[0] *= paint->clientWidth;
        position[1] *= paint->clientHeight;
        size[0] *= paint->clientWidth;
        size[1] *= paint->clientHeight;
    }
    const float w = f->rect[2] - f->rect[0], h = f->rect[3] - f->rect[1];
    // The wanted size over the quad's own: a quad 64 wide shown at 128 gets 2. An empty side gets
    // 0 instead of a division by zero.
    const float scale[3] = {w > 0 ? size[0] / w : 0, h > 0 ? size[1] / h : 0, 1};
    // Moves the rectangle's middle to the origin, in the quad's units, so that the quad is centred
    // on the position.
    const float centre[3] = {-(f->rect[0] + f->rect[2]) / 2, -(f->rect[1] + f->rect[3]) / 2, 0};
    GrTransIdentity(GR_TRANS_MODEL);
    GrTransTranslate(GR_TRANS_MODEL, position);
    GrTransScale3(GR_TRANS_MODEL, scale);
    GrTransTranslate(GR_TRANS_MODEL, centre);
    GrModelSetTransform(f->image, 0);
    // Clamped before the conversion, since a track may leave 0 to 1; 0.5 gives 128 and the colour
    // 0x80FFFFFF.
    const u32 alpha = u32(std::lround(std::fmax(0.0f, std::fmin(1.0f, f->curAlpha)) * 255));
    const u32 colour = alpha << 24 | 0xFFFFFF;
    GrModelSetColor(f->image, &colour);
    FrameAddContent(f->frameId, 1, &f->image, 5);
}

class CFloater : public Floater {
public:
    void OnAttach(uintptr_t w) override {
        const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        Attach(this, reinterpret_cast<const GmEffectFloaterDesc*>(param));
    }
    void OnDetach() override { HandleClose(image); }
    void OnTick(uintptr_t w) override {
        if (w) Tick(this, reinterpret_cast<const FrTickMsg*>(w)->smoothed);
    }
    void OnPaint(uintptr_t w) override {
        if (w) Paint(this, FrameTestStyle(frameId, ~0u), reinterpret_cast<const FrPaintInfo*>(w));
    }
};

}  // namespace IGmEffectFloater

using namespace IGmEffectFloater;

u32 GmEffectFloaterProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CFloater>::Proc(info, w, l);
}

GmEffectFloaterState GmEffectFloaterGetState(u32 frame) {
    GmEffectFloaterState s{};
    // A frame without a floater instance gives a state of zeros.
    if (const CFloater* f = UiCtlInstanceOf<CFloater>(frame, GmEffectFloaterProc))
        s = {f->time, f->duration, f->curAlpha, f->curX, f->curY, f->curScale};
    return s;
}
