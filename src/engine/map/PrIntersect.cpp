// Segment and ray tests against the props: bounding cylinders, the items a
// prop drew last frame, and the models of the visible props.
#include "engine/map/PrProp.h"

#include "base/rtl/EdAssert.h"
#include "graphics/core/GrModel.h"
#include "models/MdlApi.h"

namespace {

// An index out of range is a caller error caught by the assertion, not a miss reported to the
// caller.
IProps::Prop* At(Props* props, u32 index) {
    KV_ASSERT(props);
    KV_ASSERTM(index < props->props.size(), "Props: no such prop");
    return props->props[index];
}

}  // namespace

// On entry, length is the reach along direction. On a hit it becomes the distance to the first
// circle crossing, measured in x and y only.
bool PropsIntersectCylinder(Props* props, u32 index, const Vec3& origin, const Vec3& direction, float* length) {
    IProps::Prop* prop = At(props, index);
    KV_ASSERT(length);
    // A reach under 0.1 counts as a miss, before any geometry is computed.
    if (*length < 0.1f) return false;
    const PropModelRecord* m = prop->model;
    Circle circle = {prop->position.x, prop->position.y, m->radius * prop->scale};
    float top = prop->position.z - m->first * prop->scale;
    float bottom = prop->position.z - m->second * prop->scale;
    Vec2 o = {origin.x, origin.y}, v = {direction.x * *length, direction.y * *length};
    float t1 = 0.0f, t2 = 0.0f;
    if (!MathIntersectSegmentCircle(circle, o, v, &t1, &t2)) return false;
    float z1 = origin.z + direction.z * *length * t1, z2 = origin.z + direction.z * *length * t2;
    // Heights grow towards smaller z, so top is the smaller number. With top -50 and bottom 0,
    // crossings at z -80 and 10 hit because the segment passes through the span, while two
    // crossings at -80 miss.
    if (!((z1 > top || z2 > top) && (z1 < bottom || z2 < bottom))) return false;
    float dx = v.x * t1, dy = v.y * t1;
    float d = dx * dx + dy * dy;
    MathSqrtFast(d);
    *length = d;
    return true;
}

bool PropsIntersectModel(Props* props, u32 index, const Vec3& origin, const Vec3& direction, float* length) {
    IProps::Prop* prop = At(props, index);
    KV_ASSERT(length);
    // Item ranges are valid only for the frame that wrote them. A prop skipped by the latest pass
    // 0 would point at other props' items.
    if (!prop->handle || !prop->itemCount || prop->frame != props->frame) return false;
    const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
    bool hit = false;
    // The loop goes on after a hit, since a later item may be nearer.
    for (u32 k = 0; k < prop->itemCount && prop->firstItem + k < props->drawList.size(); ++k)
        if (GrModelIntersectRay(props->drawList[prop->firstItem + k], o, d, 0.0f, length, 0)) hit = true;
    return hit;
}

// Tests only list A props that have a model. Index 0 is also a real prop, so callers must use the
// return value to tell a hit from a miss.
bool PropsQueryRay(Props* props, const Vec3& origin, const Vec3& direction, float* length, u32* prop, u32* detail) {
    KV_ASSERT(props && length && prop && detail);
    *prop = 0;
    *detail = 0;
    const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
    bool hit = false;
    for (IProps::Prop* p : props->listA) {
        if (!p->handle) continue;
        u32 geoset = 0;
        if (ModelRayTestCollision(p->handle, o, d, 0, length, &geoset)) {
            *prop = p->index;
            *detail = geoset;
            hit = true;
        }
    }
    return hit;
}
