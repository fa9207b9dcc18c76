// The props' frame: models created on first sight, clocks advanced slightly
// out of step, draw items collected, and props between the camera and its
// target faded out and back in.
#include "engine/map/PrProp.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrModel.h"
#include "graphics/d3d9/PostProcManager.h"
#include "models/MdlApi.h"

#include <cmath>

namespace {

// The index starts at frameKey % 7 and moves on by one for each prop, so neighbours in list A get
// different factors, and a prop that keeps its place gets a new one whenever the key rises by one.
// The seven factors add up to 7.21, so over a full round clocks run about 3 % fast.
constexpr float kStagger[7] = {1.0f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};
// The graces and delays are in the unit of dt, and the two fade rates are opacity per that unit.
// Going from 1.0 down to 0.2 takes 0.4, and coming back takes 0.2.
constexpr float kGrace = 1.5f, kFadeOut = 2.0f, kFloor = 0.2f, kFadeInDelay = 0.5f, kFadeIn = 4.0f;
constexpr float kFadeHeight = 36.0f;

// Only props that already have a model are updated here. A model created later picks up the
// current handle in PropCreateModel.
void RefreshPostTexture(Props* props) {
    HHandle post = PropsPostTexture();
    if (post == props->postTexture) return;
    props->postTexture = post;
    for (IProps::Prop* p : props->props)
        if ((p->flags & PROP_POST_TEXTURE) && p->handle) ModelSetTexture(p->handle, 5, post);
}

// Tests in two stages: a cheap ground-plane circle against the camera-to-target segment, then a
// ray against the items the prop has just added to drawList. The prop's firstItem and itemCount
// must therefore belong to the current frame.
bool Occluding(Props* props, IProps::Prop* prop) {
    float lengthSq = Vec3LengthSq(props->unit);
    if (lengthSq < 0.8f || lengthSq > 1.2f) {
        // A camera on its target: not an occlusion (cinematics place cameras from server data).
        if (!props->unitLogged)
            LogPrintA(2, "Props: uVec=(%g,%g,%g) pos=(%g,%g,%g) dist=%g", double(props->unit.x),
                      double(props->unit.y), double(props->unit.z), double(props->camera.x),
                      double(props->camera.y), double(props->camera.z), double(props->distance));
        props->unitLogged = true;
        return false;
    }
    // PropsUpdateView keeps the old direction when camera and target coincide, so the unit vector
    // can pass the length test while the segment has no length.
    if (props->distance <= 0.0f) return false;
    Circle c = {prop->position.x, prop->position.y, prop->model->radius};
    float t1 = 0.0f, t2 = 0.0f;
    if (!MathIntersectSegmentCircle(c, {props->camera.x, props->camera.y}, {props->delta.x, props->delta.y}, &t1,
                                    &t2))
        return false;
    const float o[3] = {props->camera.x, props->camera.y, props->camera.z};
    const float d[3] = {props->unit.x, props->unit.y, props->unit.z};
    for (u32 k = 0; k < prop->itemCount && prop->firstItem + k < props->drawList.size(); ++k) {
        // Each item starts from the full camera-to-target distance, whatever the previous call
        // wrote to it.
        float length = props->distance;
        if (GrModelIntersectRay(props->drawList[prop->firstItem + k], o, d, 0.0f, &length, 0)) return true;
    }
    return false;
}

}  // namespace

namespace IProps {

// One timer serves both directions. While occluded it runs down to 0 before the opacity falls;
// once clear it must reach 0.5 before the opacity rises, and full opacity resets it to 1.5. A prop
// cleared at timer 0.3 waits another 0.2, whereas one cleared at 1.0 goes straight to the rising
// branch.
void UpdateOpacity(Props* props, Prop* prop, float dt) {
    bool occluding = false;
    const PropModelRecord* m = prop->model;
    if (!props->fadeDisabled && !(m->flags & 2) && m->first > kFadeHeight) occluding = Occluding(props, prop);
    float o = prop->opacity, t = prop->fadeTimer;
    if (occluding) {
        if (t != 0.0f) {
            // Clamping to exactly 0 is what lets the comparison above switch to the fading branch.
            t = std::fmax(t - dt, 0.0f);
        } else {
            o -= kFadeOut * dt;
            if (o <= kFloor) o = kFloor;
        }
    } else if (t < kFadeInDelay) {
        t = std::fmin(t + dt, kFadeInDelay);
    } else {
        o += kFadeIn * dt;
        if (o >= 1.0f) {
            o = 1.0f;
            t = kGrace;
        }
    }
    bool changed = o != prop->opacity;
    prop->opacity = o;
    prop->fadeTimer = t;
    // The lowest opacity, 0.2, is passed on as 51, and full opacity as 255.
    if (changed && prop->handle) ModelSetOpacity(prop->handle, u32(std::lround(o * 255.0f)));
}

}  // namespace IProps

void PropsAnimate(Props* props, u32 pass, float seconds, u32 frameKey, TArray<HHandle>* list,
                  TArray<HHandle>* second) {
    KV_ASSERT(props);
    KV_ASSERTM(list, "PropsAnimate: no draw list");
    RefreshPostTexture(props);
    if (pass) {
        // A local list leaves drawList and the item ranges from pass 0 intact for the ray tests.
        ModelRenderList items;
        for (IProps::Prop* p : props->listB) {
            if (!p->handle) IProps::PropCreateModel(props, p);
            if (!p->handle) continue;
            // A prop can be in both lists, as global props are. The key ensures that its clock
            // advances only once per frame.
            float elapsed = p->lastKey == frameKey ? 0.0f : seconds;
            items.clear();
            ModelRender(p->handle, &items, elapsed, 0x02);
            for (HHandle h : items) list->Add(h);
            p->lastKey = frameKey;
        }
        return;
    }
    // Clearing drawList invalidates every stored item range. The new frame number marks those
    // ranges as stale until a prop is stamped below.
    ++props->frame;
    props->drawList.clear();
    u32 stagger = frameKey % 7;
    for (IProps::Prop* p : props->listA) {
        if (!p->handle) IProps::PropCreateModel(props, p);
        p->firstItem = u32(props->drawList.size());
        float elapsed = p->lastKey == frameKey ? 0.0f : seconds * kStagger[stagger];
        if (p->handle) ModelRender(p->handle, &props->drawList, elapsed, 0);
        stagger = (stagger + 1) % 7;
        p->itemCount = u32(props->drawList.size()) - p->firstItem;
        p->lastKey = frameKey;
        p->frame = props->frame;
        // This must follow the item range, because the occlusion test reads it.
        IProps::UpdateOpacity(props, p, seconds);
        for (u32 k = 0; k < p->itemCount; ++k) {
            HHandle h = props->drawList[p->firstItem + k];
            list->Add(h);
            if (second && (p->flags & PROP_POST_TEXTURE)) second->Add(h);
        }
    }
}
