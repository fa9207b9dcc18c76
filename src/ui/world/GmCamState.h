#pragma once
// The orbit every camera mode drives: yaw, pitch, distance and height offset
// around a target point, each eased toward a goal; the eye and a reverse eye
// kept clear of the terrain, the sight geometry and the sea plane; the
// smoothed points the camera reads as its view; and the shake curve.
// z points down: above is a smaller z. Game thread only.

#include <limits>
#include <vector>

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

constexpr float kGmCamUnset = std::numeric_limits<float>::infinity();

struct GmCamSmoothPoint {
    Vec3 current{kGmCamUnset, kGmCamUnset, kGmCamUnset};
    Vec3 goal{kGmCamUnset, kGmCamUnset, kGmCamUnset};
};
struct GmCamSmoothValue {
    float current = 0;
    float goal = 0;
};
struct GmCamShakeCurve {
    float amplitude = 0;
    float interval = 0;
    float phase = 0;
    Vec3 a{}, b{}, c{};
};

enum : u32 {
    kGmCamFreeLook = 0x1,
    kGmCamInvertY = 0x2,
    kGmCamNoSight = 0x4,
    kGmCamKeepAltitude = 0x8,
    kGmCamFree = 0x10,
    kGmCamSaving = 0x20,
};

struct GmCamState {
    u32 pitchMode = 1;
    float farPitch = 0.5235988f;
    float nearPitch = -0.3926991f;
    float farDistance = 750;
    float nearDistance = 25;
    float yaw = kGmCamUnset, pitch = 0, distance = 400, heightOffset = 0;
    u32 flags = 0;
    float yawBeforeInput = kGmCamUnset;
    float savedYaw = kGmCamUnset, savedPitch = 0.224f, savedDistance = 400;
    float rate = 1.5f;
    float idleKeyTurn = kGmCamUnset, idleInput = kGmCamUnset, idleAgentAction = kGmCamUnset;
    float idleTargetNotice = kGmCamUnset, idleSinceReset = 0, idleSinceZoom = kGmCamUnset;
    float goalYaw = kGmCamUnset, goalPitch = 0.224f, goalDistance = 400;
    float maxDistance = 750, minDistance = 25;
    float goalHeightOffset = 0;
    GmCamSmoothPoint eye, reverseEye, target;
    GmCamSmoothValue fov{1.3089969f, 1.3089969f};
    std::vector<Vec3> profile;
};

// The map as the orbit reads it; tests install their own (null: the map's).
struct GmCamMapCalls {
    float (*altitudeAt)(float x, float y);
    // 1 on a hit, with the fraction of the way from `from` to `to`.
    u32 (*lineOfSight)(const Vec3& from, const Vec3& to, float* fraction);
    // The terrain profile from `from` to `to` (ground points with their z).
    void (*terrainLine)(const Vec3& from, const Vec3& to, std::vector<Vec3>* points);
    // The map rectangle {x0, y0, x1, y1}; 0 without a map.
    u32 (*rect)(float out[4]);
    // The terrain's cell bounds {c0, r0, c1, r1}.
    void (*cellBounds)(u32 out[4]);
    // The height of terrain vertex (column, row).
    float (*vertexHeight)(u32 column, u32 row);
};
void GmCamSetMapHooksForTest(const GmCamMapCalls* calls);

void GmCamStateReset(GmCamState* s);
void GmCamSetPitchAnchors(GmCamState* s, float nearPitch, float farPitch, float nearDistance, float farDistance);
void GmCamSetYaw(GmCamState* s, float yaw, u32 immediate);
void GmCamAddYaw(GmCamState* s, float delta, u32 immediate);
void GmCamAddPitch(GmCamState* s, float delta, u32 immediate);
void GmCamAddDistance(GmCamState* s, float delta, u32 immediate);
void GmCamYawFromDirection(GmCamState* s, float x, float y);
void GmCamRestoreSaved(GmCamState* s);
void GmCamSetYawDistance(GmCamState* s, float yaw, float distance);
u32 GmCamIsBehindCharacter(const GmCamState* s, const float facing[2]);
void GmCamSetManualPitch(GmCamState* s);
void GmCamStateIntegrate(GmCamState* s, float dt, float rate, const Vec3& point, const float facing[2], float fov);

float GmCamPitchForDistance(const GmCamState* s, float distance);
float GmCamTerrainPitch(GmCamState* s, const float direction[2], float pitch, float distance, const Vec3& target);
Vec3 GmCamTerrainLift(const Vec3& eye, float radius);
// The contact distance of a sphere (centre o, radius r) swept along d for at
// most limit against triangle (a, b, c); false without a contact.
bool GmCamSweepSphere(const Vec3& o, float r, const Vec3& d, float limit, const Vec3& a, const Vec3& b,
                      const Vec3& c, float* t);

void GmCamSmoothPointReset(GmCamSmoothPoint* p);
void GmCamSmoothPointSnap(GmCamSmoothPoint* p, const Vec3& point);
void GmCamSmoothPointUpdate(GmCamSmoothPoint* p, float dt, float speedLimit, float rate, const Vec3& goal,
                            u32 snapFar);
void GmCamSmoothPointOrbit(GmCamSmoothPoint* p, float dt, const Vec3& centre, const Vec3& goal, u32 snapFar);
void GmCamSmoothValueUpdate(GmCamSmoothValue* v, float dt, float goal);

void GmCamShakeStart(GmCamShakeCurve* c, float amplitude, float interval);
void GmCamShakeNextKey(GmCamShakeCurve* c);
void GmCamShakeAdvance(GmCamShakeCurve* c, float dt);
Vec3 GmCamShakeValue(const GmCamShakeCurve* c, float phase);
