#include "ui/world/GmCam.h"

#include <cmath>

#include "avatars/AvApi.h"
#include "base/rtl/EdAssert.h"
#include "engine/map/Map.h"

namespace {
constexpr float kStartPitch = 0.224f;
constexpr float kStartDistance = 400.0f;
constexpr float kTargetHeight = 80.0f;
constexpr float kFov = 1.3089969f;

struct Camera {
    u32 requests[10] = {};
    u32 targetAgent = 0;
    GmCamState state;
};
Camera s_cam;

// The view behind the target agent; false without a valid one.
bool TargetView(Vec3* eye, Vec3* target) {
    if (!s_cam.targetAgent || !AvIsAgentValid(s_cam.targetAgent)) return false;
    Vec3 p{};
    float f[2] = {1, 0};
    if (!AvGetPosition(&p, s_cam.targetAgent)) return false;
    AvGetFacing(f, s_cam.targetAgent);
    GmCamComputeStartView(p.x, p.y, std::atan2(f[1], f[0]), target, eye);
    return true;
}
}  // namespace

void GmCamComputeStartView(float x, float y, float yaw, Vec3* target, Vec3* eye) {
    float ground = 0;
    const MapContext* map = MapGetCurrent();
    if (map && map->terrain) {
        // The terrain answers inside the map's rectangle only.
        const float* r = map->params.rect;
        const MapPos p{x, y, 0, 0};
        if (x >= r[0] && x < r[2] && y >= r[1] && y < r[3]) ground = MapQueryTerrainAltitude(&p, 0);
    }
    *target = {x, y, ground - kTargetHeight};
    const float c = std::cos(kStartPitch);
    *eye = {target->x - kStartDistance * std::cos(yaw) * c, target->y - kStartDistance * std::sin(yaw) * c,
            target->z - kStartDistance * std::sin(kStartPitch)};
}

void GmCamSetRequest(u32 index, u32 on) {
    KV_ASSERTM(index < 10, "GmCam");
    s_cam.requests[index] = on ? 1 : 0;
}

u32 GmCamGetRequest(u32 index) {
    KV_ASSERTM(index < 10, "GmCam");
    return s_cam.requests[index];
}

void GmCamSetTargetAgent(u32 agent) {
    s_cam.targetAgent = agent;
}

u32 GmCamGetTargetAgent() {
    return s_cam.targetAgent;
}

void GmCamOnAgentGone(u32 agent) {
    if (agent == s_cam.targetAgent) s_cam.targetAgent = 0;
}

void GmCamReset() {
    for (u32& r : s_cam.requests) r = 0;
    s_cam.targetAgent = 0;
    GmCamStateReset(&s_cam.state);
}

void GmCamSetInvertY(u32 on) {
    if (on) s_cam.state.flags |= kGmCamInvertY;
    else s_cam.state.flags &= ~kGmCamInvertY;
}

void GmCamUpdate(float, Vec3* eye, Vec3* target, float* fov) {
    Vec3 e, t;
    if (!TargetView(&e, &t)) return;
    *eye = e;
    *target = t;
    *fov = kFov;
}

void GmCamComputeView(Vec3* eye, Vec3* target, float* fov) {
    KV_ASSERTM(eye && target && fov, "GmCam");
    *eye = {};
    *target = {};
    *fov = 0;
    Vec3 e, t;
    if (!TargetView(&e, &t)) return;
    *eye = e;
    *target = t;
    *fov = kFov;
}

GmCamState* GmCamGetState() {
    return &s_cam.state;
}
