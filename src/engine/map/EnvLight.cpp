// The environment's lights: the sun in the default light zone, a white fill
// light in zone A that follows the view, and a copy of the sun in zone B.

#include "base/rtl/EdAssert.h"
#include "base/rtl/Prop.h"
#include "engine/map/EnvLayer.h"
#include "graphics/material/GrLight.h"

#include <cmath>
#include <cstring>

namespace IEnv {

namespace {
const u8 kWhite[3] = {0xFF, 0xFF, 0xFF};
}

Vec3 LightSunDirection(float sunAngle) {
    return {std::cos(sunAngle), 0.0f, std::sin(sunAngle)};
}

// -v turned about normalise(v.y, -v.x, 0) by -pi/3 (right-hand rule).
Vec3 LightFillDirection(const Vec3& v) {
    const Vec3 a0 = {v.y, -v.x, 0.0f};
    const float len = std::sqrt(a0.x * a0.x + a0.y * a0.y);
    const Vec3 u = {-v.x, -v.y, -v.z};
    if (!(len > 0.0f)) return u;  // looking straight up or down: no axis
    const Vec3 k = {a0.x / len, a0.y / len, 0.0f};
    const float angle = -1.0471976f, c = std::cos(angle), s = std::sin(angle);
    // Rodrigues: u c + (k x u) s + k (k . u)(1 - c).
    const Vec3 kxu = {k.y * u.z - k.z * u.y, k.z * u.x - k.x * u.z, k.x * u.y - k.y * u.x};
    const float kdu = k.x * u.x + k.y * u.y + k.z * u.z;
    return {u.x * c + kxu.x * s + k.x * kdu * (1 - c), u.y * c + kxu.y * s + k.y * kdu * (1 - c),
            u.z * c + kxu.z * s + k.z * kdu * (1 - c)};
}

void LightInit(Light* light, const float rect[4], const EnvLightParams& g) {
    light->sunDirection = LightSunDirection(g.sunAngle);
    // Lights are the interface's resources: a map read outside the game's
    // context (a tool, a server-side check) keeps only the sun direction.
    if (!PropIsInteractive()) return;
    light->sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, g.secondColor, g.secondIntensity);
    GrLightSetDirection(light->sun, light->sunDirection, 0);
    GrLightSetColor(light->sun, g.lightColor, g.lightIntensity);
    light->zoneA = GrLightZoneCreate(0);
    light->fill = GrLightCreateInZone(light->zoneA, GR_LIGHT_DIRECTIONAL, kWhite, g.secondIntensity * 0.35f);
    light->zoneB = GrLightZoneCreate(1);
    light->zoneLight = GrLightCreateInZone(light->zoneB, GR_LIGHT_DIRECTIONAL, g.secondColor, g.secondIntensity);
    GrLightSetDirection(light->zoneLight, light->sunDirection, 0);
    GrLightSetColor(light->zoneLight, g.lightColor, g.lightIntensity);
    GrLightZoneSetBounds(nullptr, rect, 32.0f);
}

void LightUpdate(Light* light, const Vec3& view, const EnvLightParams& last, const EnvLightParams& next) {
    light->sunDirection = LightSunDirection(next.sunAngle);
    if (!light->sun) return;
    if (std::memcmp(last.secondColor, next.secondColor, 3) || last.secondIntensity != next.secondIntensity) {
        GrLightSetSecondColor(light->sun, next.secondColor, next.secondIntensity);
        GrLightSetSecondColor(light->zoneLight, next.secondColor, next.secondIntensity);
        GrLightSetSecondColor(light->fill, kWhite, next.secondIntensity * 0.35f);
    }
    if (std::memcmp(last.lightColor, next.lightColor, 3) || last.lightIntensity != next.lightIntensity) {
        GrLightSetColor(light->sun, next.lightColor, next.lightIntensity);
        GrLightSetColor(light->zoneLight, next.lightColor, next.lightIntensity);
    }
    if (last.sunAngle != next.sunAngle) {
        GrLightSetDirection(light->sun, light->sunDirection, 0);
        GrLightSetDirection(light->zoneLight, light->sunDirection, 0);
    }
    GrLightSetDirection(light->fill, LightFillDirection(view), 0);
}

void LightDestroy(Light* light) {
    for (HHandle* h : {&light->sun, &light->fill, &light->zoneLight, &light->zoneA, &light->zoneB}) {
        if (*h) HandleClose(*h);
        *h = nullptr;
    }
}

HHandle LightGetZone(Light* light, u32 which) {
    KV_ASSERTM(which <= 2, "EnvLightGetZone: no such zone");
    if (which == 0 || !light->sun) {
        GrLightZoneResetCurrent();
        return nullptr;
    }
    HHandle zone = which == 1 ? light->zoneA : light->zoneB;
    GrLightZoneSetCurrent(zone);
    return zone;
}

}  // namespace IEnv
