#pragma once
// Projectiles: missiles that fly a model from one point to another in a given
// time on a ballistic arc over the terrain, trail an optional streak, play the
// model's impact sound on arrival and recycle their records. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "models/MdlBuild.h"

struct AvProjectile {
    HModel model = nullptr;
    Vec3 from = {}, to = {};
    float flightTime = 0.0f;
    float ground[2] = {};  // x and y speed
    float vertical = 0.0f;  // initial z speed (z grows downwards)
    u32 flags = 0;          // bit 0: the model faces backwards
    float elapsed = 0.0f;
    float gravity = 720.0f;
    u32 streakKind = 0;
    u32 active = 0;
};

constexpr u32 kAvProjSequence = 0xF60D3909;

// Null when the model is not loaded yet, the points or the time cannot be
// flown, or the arc cannot clear the terrain.
AvProjectile* AvProjLaunch(const char16_t* modelFile, const Vec3& from, const Vec3& to, float flightTime, u32 flags);
void AvProjSetStreak(AvProjectile* projectile, u32 kind);
void AvProjRender(TArray<HModel>* list, float seconds);
void AvProjShutdown();
// The position at time t of the arc.
Vec3 AvProjPosition(const AvProjectile* projectile, float t);
u32 AvProjActiveCount();
