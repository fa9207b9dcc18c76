/*
 * Flies models along parabolas that are solved once at launch and then evaluated by elapsed time,
 * so no error builds up from frame to frame. AvProjLaunch takes a record, creates the model and
 * has Trajectory fit speeds and gravity to the terrain profile; AvProjRender then advances, places
 * and draws each active record until its time is up. Finished records go to a free list for the
 * next launch, so a pointer from AvProjLaunch is good only while its flight lasts.
 */
#include "avatars/AvProj.h"

#include "avatars/AvManager.h"
#include "avatars/AvModules.h"
#include "avatars/AvSound.h"
#include "avatars/AvStreak.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "models/MdlPreload.h"
#include "models/MdlSeq.h"
#include "models/ModelApi.h"

#include <cmath>
#include <memory>
#include <vector>

namespace IAvProj {

constexpr float kMaxGravity = 7200.0f;

// The records vector owns every projectile; active and free hold plain pointers into it, which
// stay valid as it grows because each record is allocated on its own.
struct State {
    std::vector<std::unique_ptr<AvProjectile>> records;
    std::vector<AvProjectile*> active, free;
    TArray<Vec3> profile;
};

State s_proj;

Vec3 Normalised(const Vec3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f ? Vec3{v.x / l, v.y / l, v.z / l} : Vec3{0.0f, 0.0f, 0.0f};
}

bool Zero(const Vec3& v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 Checked(Vec3 v) {
    if (Zero(v)) {
        LogPrintA(2, "Projectile forward: (%g,%g,%g)", double(v.x), double(v.y), double(v.z));
        v = {0.57735f, 0.57735f, 0.57735f};
    }
    return v;
}

// Solves z = g * t * t + w * t for the flight, so g is half the acceleration. False means no
// usable arc. The caller guarantees a flight time above zero, since it is divided by here.
bool Trajectory(AvProjectile* p) {
    const Vec3 &from = p->from, &to = p->to;
    KV_ASSERTM(from.x != to.x || from.y != to.y || from.z != to.z, "AvProj.cpp");
    TArray<Vec3>& points = s_proj.profile;
    points.Truncate(0);
    if (!AvGetMapCalls().profile || !AvGetMapCalls().profile(from, to, &points) || points.Count() == 0) return false;
    for (Vec3& q : points) {
        // Each profile point becomes its ground distance from the start in x and its height
        // difference in z.
        const float dx = q.x - from.x, dy = q.y - from.y;
        q = {std::sqrt(dx * dx + dy * dy), 0.0f, q.z - from.z};
    }
    Vec3& last = points[points.Count() - 1];
    // As z grows downwards, the minimum picks the higher of the target and the ground at the last
    // point.
    last.z = std::min(to.z - from.z, last.z);
    const float d = last.x, h = last.z, t = p->flightTime;
    const float v = d / t;
    if (v == 0.0f) return false;
    float g = 720.0f;
    // Chosen so that the arc ends at height h: with h = 0, t = 2 and g = 720, w is -1440 and the
    // top, at one second, lies 720 units above the start.
    float w = h / t - t * g;
    if (t > 0.25f) {
        for (u32 k = 1; k + 1 < points.Count(); ++k) {
            const float pd = points[k].x, e = points[k].z;
            const float at = pd / v;
            if (at * (g * at + w) <= e) continue;
            const float divisor = t * pd * (pd - v * t);
            if (divisor == 0.0f) continue;
            // The arc passes below this ground point, so g is solved to pass exactly through it.
            // With d = 1000, t = 1, h = 0 and ground at -250 halfway, the default arc reaches only
            // -180; g becomes 1000 and w -1000, which gives -250. A larger g lifts the whole arc
            // between its ends, so points already cleared stay clear.
            g = v * (t * v * e - pd * h) / divisor;
            // An arc that needs more than the largest gravity cannot clear the ground.
            if (!(g <= kMaxGravity)) return false;
            w = h / t - t * g;
        }
    }
    const float a = std::atan2(to.y - from.y, to.x - from.x);
    p->ground[0] = v * std::cos(a);
    p->ground[1] = v * std::sin(a);
    p->gravity = g;
    p->vertical = w;
    return (p->ground[0] != 0.0f || p->ground[1] != 0.0f) && std::fabs(g) <= kMaxGravity && std::fabs(w) <= 5000.0f;
}

// Does not touch the active list; the caller must have left the record out of it.
void Free(AvProjectile* p) {
    if (p->model) HandleClose(p->model);
    p->model = nullptr;
    p->active = 0;
    s_proj.free.push_back(p);
}

void Place(AvProjectile* p, float t) {
    const Vec3 at = AvProjPosition(p, t);
    Vec3 f = Normalised({p->ground[0], p->ground[1], 2.0f * p->gravity * t + p->vertical});
    if (p->flags & 1) f = {-f.x, -f.y, -f.z};
    f = Checked(f);
    // At right angles to f and pointing towards negative z, which is up: f = (0.6, 0, 0.8) gives
    // (0.8, 0, -0.6) once normalised.
    const Vec3 up = Checked(Normalised({f.x * f.z, f.y * f.z, -(f.x * f.x + f.y * f.y)}));
    const Vec3 side = Checked(Normalised(Cross(f, up)));
    const float pos[3] = {at.x, at.y, at.z};
    const float forward[3] = {side.y, f.y, up.y};
    const float upRow[3] = {side.z, f.z, up.z};
    for (float c : forward) KV_ASSERTM(std::isfinite(c), "AvProj.cpp");
    for (float c : upRow) KV_ASSERTM(std::isfinite(c), "AvProj.cpp");
    ModelSetPositionUp(p->model, pos, forward, upRow);
}

}  // namespace IAvProj

using namespace IAvProj;

Vec3 AvProjPosition(const AvProjectile* p, float t) {
    return {p->from.x + p->ground[0] * t, p->from.y + p->ground[1] * t,
            p->from.z + t * (p->gravity * t + p->vertical)};
}

AvProjectile* AvProjLaunch(const char16_t* file, const Vec3& from, const Vec3& to, float flightTime, u32 flags) {
    // Points and times come from the server: anything that cannot be flown is refused here.
    const bool finite = std::isfinite(from.x) && std::isfinite(from.y) && std::isfinite(from.z) &&
                        std::isfinite(to.x) && std::isfinite(to.y) && std::isfinite(to.z);
    if (!finite || !std::isfinite(flightTime) || !(flightTime > 0.0f)) {
        LogPrintA(2, "AvProjLaunch: a flight that cannot be flown");
        return nullptr;
    }
    if (!ModelPreload(file)) return nullptr;
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float d2 = dx * dx + dy * dy;
    // Squared limits: the ground distance must lie between 12 and 5000 units.
    if (d2 > 25000000.0f || d2 < 144.0f) return nullptr;
    AvProjectile* p;
    if (!s_proj.free.empty()) {
        p = s_proj.free.back();
        s_proj.free.pop_back();
    } else {
        s_proj.records.push_back(std::make_unique<AvProjectile>());
        p = s_proj.records.back().get();
    }
    *p = AvProjectile{};
    const float at[3] = {from.x, from.y, from.z};
    p->model = ModelCreate(file, at, 2, nullptr);
    p->from = from;
    p->to = to;
    p->flightTime = flightTime;
    p->flags = flags;
    if (!p->model || !Trajectory(p)) {
        Free(p);
        return nullptr;
    }
    ModelPlaySequence(p->model, kAvProjSequence, 6);
    p->active = 1;
    s_proj.active.push_back(p);
    return p;
}

// The kind is read on the first rendered frame, so it has to be set between the launch and that
// frame.
void AvProjSetStreak(AvProjectile* p, u32 kind) {
    // Streak kinds come from skill rows.
    if (kind >= 12) {
        LogPrintA(2, "AvProjSetStreak: no streak kind %u", kind);
        return;
    }
    p->streakKind = kind;
}

void AvProjRender(TArray<HModel>* list, float seconds) {
    AvModuleNote("AvProjRender");
    // Works from a copy, since the active list is rebuilt with only the projectiles still in
    // flight.
    const auto active = s_proj.active;
    s_proj.active.clear();
    for (AvProjectile* p : active) {
        const float first = p->elapsed == 0.0f;
        const float t = p->elapsed + seconds;
        p->elapsed = t;
        const float flight = p->flightTime;
        if (t <= flight) {
            Place(p, t);
            ModelRenderList drawn;
            ModelRender(p->model, &drawn, seconds, 0);
            for (HGrModel m : drawn) list->Add(m);
            if (first && p->streakKind) AvStreakCreate(p->streakKind, p->model, std::max(flight - t, 0.0f), 1);
            s_proj.active.push_back(p);
            continue;
        }
        // The sound needs the model, so it comes before Free. An arrival overshot by a second or
        // more, as after a long stall, ends silently.
        if (t - flight < 1.0f) AvSoundPlayModelSound(p->model, 0, AvProjPosition(p, flight), 0);
        Free(p);
    }
}

void AvProjShutdown() {
    AvModuleNote("AvProjShutdown");
    // Only active records hold models, as Free closes the others, so these handles are closed
    // before the records go.
    for (AvProjectile* p : s_proj.active)
        if (p->model) HandleClose(p->model);
    s_proj.active.clear();
    s_proj.free.clear();
    s_proj.records.clear();
    s_proj.profile.SetCapacity(0);
}

u32 AvProjActiveCount() {
    return u32(s_proj.active.size());
}
