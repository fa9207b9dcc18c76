// The fireworks show: shells launched from a ring around the viewer rise,
// burst into coloured particles and leave trails; one particle at a time
// lights the scene through the flash light. The particles are drawn as
// camera-facing quads from four dynamic vertex sets of one model.

#include "base/rtl/EdAssert.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Random.h"
#include "engine/map/EnvLayer.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrDyn.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/effects/GrEffect.h"
#include "graphics/material/GrLight.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrTexture.h"
#include "sound/SndMain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace IEnv {

namespace {

// Simulates fireworks shows and rebuilds their quads on each update. FireworksUpdate counts three
// timers down, launches a shell for those that ran out, ages and moves the particles, then steps
// the shells, which add new particles to the show's groups. It ends by filling one dynamic vertex
// set per group and aiming the light from the particle that holds it; FireworksDraw hands over the
// model built on those sets. The shell count is shared by the shows of the process. Without a
// device the simulation still runs and the graphics handles stay null.
constexpr u32 kMaxShells = 20;
constexpr float kPi = 3.14159265f;
// Shells alive in the process.
u32 s_shells = 0;

const u32 kPalettes[2][6] = {
        {0xFF10F7FFu, 0xFF0096E9u, 0xFF00D3FFu, 0xFFEE4500u, 0xFFC82900u, 0xFFF79E00u},  // selector 0
        {0xFF21875Au, 0xFF07FFE6u, 0xFF4CC83Fu, 0xFF298906u, 0xFF2CB983u, 0xFFA36990u},
};
// {a, b} of each spawn timer; row k launches shell kind k.
const float kTimers[3][2] = {{5.0f, 1.0f}, {3.0f, 0.25f}, {3.0f, 0.5f}};

Vec3 Add(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 Scale(const Vec3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Unit(const Vec3& a) {
    const float l = std::sqrt(Dot(a, a));
    return l > 0.0f ? Scale(a, 1.0f / l) : a;
}

// Three draws in [-1, 1] of the run-time generator; a short vector points up.
Vec3 RandomDirection() {
    Vec3 v;
    for (float* c : {&v.x, &v.y, &v.z}) *c = float(EffectRand()) / 16383.5f - 1.0f;
    return Dot(v, v) < 0.01f ? Vec3{0.0f, 0.0f, -1.0f} : Unit(v);
}

}  // namespace

// A shell on its way up, owned by its show's list. The constructor and destructor keep s_shells in
// step, so copying is deleted: a copy would be subtracted without ever having been added.
struct FireworksShell {
    explicit FireworksShell(FireworksShow* owner_, FireworksKind kind_) : owner(owner_), kind(kind_) {
        ++s_shells;
        // An angle from -pi to 0 keeps y at or below zero, half a circle of radius 14036. Up is
        // negative z, so e between 11.25 and 72 degrees puts the burst about 2738 to 13349 units
        // high, straight above start.
        const float a = RandomFloatRange(-kPi, 0.0f), e = RandomFloatRange(0.19634955f, 1.2566371f);
        burst = {14036.0f * std::cos(a), 14036.0f * std::sin(a), -14036.0f * std::sin(e)};
        start = {burst.x, burst.y, 0.0f};
    }
    ~FireworksShell() { --s_shells; }
    FireworksShell(const FireworksShell&) = delete;
    FireworksShell& operator=(const FireworksShell&) = delete;

    FireworksShow* owner;
    FireworksKind kind;
    float time = 0.0f, trail = 0.0f;
    Vec3 start, burst;
};

namespace {

// A particle that asks for the light while another holds it is still added, just without the
// light. FireworksUpdate frees the light when the holder's life ends.
void AddParticle(FireworksShow* show, u32 group, FireworksParticle p, bool wantsLight) {
    p.light = 0;
    if (wantsLight && !show->lightHeld) {
        p.light = 1;
        show->lightHeld = true;
    }
    show->groups[group].push_back(p);
}

FireworksParticle Particle(const Vec3& at, float life, float from, float to, u32 colour, float fadeIn, float hold) {
    FireworksParticle p = {};
    p.position = at;
    p.life = life;
    p.startSize = from;
    p.endSize = to;
    p.colour = colour;
    p.fadeIn = fadeIn;
    p.hold = hold;
    return p;
}

// Palette 0 reads the first row and any other value the second, so the selector cannot index past
// the table.
u32 PaletteColour(const FireworksShow* show) {
    return kPalettes[show->palette ? 1 : 0][EffectRand() % 6];
}

// One step of a shell; false when it is done.
bool ShellUpdate(FireworksShell* s, float seconds) {
    FireworksShow* show = s->owner;
    if (s->kind == FireworksKind::Flash) {
        AddParticle(show, 0, Particle(s->burst, 0.6f, 250.0f, 5000.0f, 0xFFFFFFFFu, 0.1f, 0.0f), true);
        return false;
    }
    s->time += seconds;
    // The clamp keeps a long step from carrying the shell beyond its burst point.
    const float t = std::min(1.0f, s->time / 1.0f);
    const Vec3 at = Add(s->start, Scale(Add(s->burst, Scale(s->start, -1.0f)), t));
    s->trail += seconds;
    // The counter restarts at zero instead of keeping the remainder, so a step leaves at most one
    // puff. With steps of 1/60 s it passes 0.025 on the second step, which gives a puff every
    // other step.
    if (s->trail > 1.0f / 40.0f) {
        s->trail = 0.0f;
        AddParticle(show, 2, Particle(at, 2.0f, 100.0f, 2000.0f, 0x30FFFFFFu, 0.1f, 0.4f), false);
    }
    if (s->time <= 1.0f) return true;
    if (s->kind == FireworksKind::Sphere) {
        const u32 c = PaletteColour(show);
        for (u32 k = 0; k < 99; ++k) {
            FireworksParticle p = Particle(s->burst, 2.0f, 100.0f, 1000.0f, c, 0.1f, 0.3f);
            p.velocity = Scale(RandomDirection(), 2000.0f);
            AddParticle(show, 1, p, false);
        }
        // A particle of size zero shows nothing but stays at the burst and carries the light,
        // which would otherwise fly off with one of the 99 moving ones.
        AddParticle(show, 1, Particle(s->burst, 2.0f, 0.0f, 0.0f, c, 0.1f, 0.3f), true);
        return false;
    }
    // One draw sets both the speed and the flash size, so wider rings come with larger flashes: r
    // = 0.5 gives speed 1850 and end size 5750.
    const float r = RandomFloat();
    const float speed = 1200.0f + (2500.0f - 1200.0f) * r;
    const Vec3 n = RandomDirection();
    AddParticle(show, 0,
                Particle(s->burst, 0.6f, 250.0f, 5000.0f * 0.8f + (5000.0f * 1.5f - 5000.0f * 0.8f) * r, 0xFFFFFFFFu,
                         RandomFloatRange(0.05f, 0.15f), RandomFloatRange(0.0f, 0.6f)),
                false);
    const u32 c = PaletteColour(show);
    for (u32 k = 0; k < 59; ++k) {
        Vec3 v = RandomDirection();
        if (Dot(v, n) >= 0.95f) v = RandomDirection();
        FireworksParticle p = Particle(s->burst, 2.0f, 100.0f, 500.0f, c, 0.1f, 0.3f);
        // Removing the part along n leaves a velocity in the plane across n, and the common speed
        // then keeps the particles on one growing circle.
        p.velocity = Scale(Unit(Add(v, Scale(n, -Dot(v, n)))), speed);
        AddParticle(show, 0, p, false);
    }
    AddParticle(show, 0, Particle(s->burst, 2.0f, 0.0f, 0.0f, c, 0.1f, 0.3f), true);
    return false;
}

void Launch(FireworksShow* show, FireworksKind kind) {
    // The shell has to exist before the test because its constructor does the counting: with 20
    // alive the new one makes 21, and deleting it brings the count back to 20.
    auto* shell = new FireworksShell(show, kind);
    // Twenty shells at once are enough: a further one goes at once.
    if (s_shells > kMaxShells) {
        delete shell;
        return;
    }
    show->shells.push_back(shell);
}

bool CanDraw() {
    return PropIsInteractive() && GrDeviceDefaultId() != 0xFFFFFFFFu;
}

}  // namespace

float FireworksFade(const FireworksParticle& p) {
    const float t = p.life > 0.0f ? std::clamp(p.age / p.life, 0.0f, 1.0f) : 1.0f;
    if (t <= p.fadeIn && p.fadeIn != 0.0f) return t / p.fadeIn;
    const float held = p.fadeIn + p.hold;
    if (t <= held) return 1.0f;
    return held < 1.0f ? 1.0f - (t - held) / (1.0f - held) : 0.0f;
}

FireworksShow* FireworksCreate(const char16_t* const textures[4], const char16_t* sound, u32 palette) {
    auto* show = new FireworksShow;
    show->palette = palette;
    if (CanDraw()) {
        const u8 black[3] = {0, 0, 0};
        show->light = GrLightCreate(GR_LIGHT_DIRECTIONAL, black, 0.0f);
        if (show->light) GrLightSetDirection(show->light, {0.0f, 0.0f, 1.0f}, 0);
        HHandle sets[4] = {}, materials[4] = {};
        bool all = true;
        for (u32 g = 0; g < 4; ++g) {
            sets[g] = GrDynasetCreate(265, 0);
            HHandle texture = textures && textures[g] && *textures[g] ? GrTextureLoad(textures[g], 0) : nullptr;
            const u32 op = g == 2 ? 7 : 4, word = 0x1E2;
            if (texture) materials[g] = GrMaterialCreate(1, &texture, &op, &word, nullptr, nullptr, 448, g == 2 ? 9 : 10);
            HandleClose(texture);
            all = all && sets[g] && materials[g];
        }
        // The model needs the four sets and four materials together. If one texture is missing,
        // the show runs without a model and FireworksDraw adds nothing.
        if (all) show->model = GrModelCreate(4, sets, materials, nullptr, nullptr);
        if (show->model) {
            GrTransPush(GR_TRANS_MODEL);
            GrTransIdentity(GR_TRANS_MODEL);
            GrModelSetTransform(show->model, 0);
            GrTransPop(GR_TRANS_MODEL, 1);
        }
        for (u32 g = 0; g < 4; ++g) {
            show->sets[g] = sets[g];
            HandleClose(materials[g]);
        }
    }
    if (sound && *sound) show->sound = SndPlay(sound, 1);
    return show;
}

void FireworksDestroy(FireworksShow* show) {
    if (!show) return;
    // Deleting the shells also lowers the process-wide count, which would otherwise hold back
    // launches in other shows.
    for (FireworksShell* s : show->shells) delete s;
    HandleClose(show->model);
    for (HHandle set : show->sets) HandleClose(set);
    if (show->light) HandleFree(show->light);
    if (show->sound) SndStop(show->sound, 0);
    delete show;
}

void FireworksUpdate(FireworksShow* show, const Vec3&, float seconds, const Vec3& view) {
    KV_ASSERT(show);
    for (u32 k = 0; k < 3; ++k) {
        // Timers start at zero, so the first update launches one shell of each kind. For kind 0,
        // r1 = r2 = 0.5 sets the next wait to 0.5 * (5 + 0.5 * (1 - 5)) = 1.5 s.
        show->timers[k] -= seconds;
        if (show->timers[k] > 0.0f) continue;
        const float r1 = RandomFloat(), r2 = RandomFloat();
        show->timers[k] = r2 * (kTimers[k][0] + r1 * (kTimers[k][1] - kTimers[k][0]));
        Launch(show, FireworksKind(k));
    }
    constexpr float kInf = std::numeric_limits<float>::infinity();
    Vec3 lo = {kInf, kInf, kInf}, hi = {-kInf, -kInf, -kInf};
    const FireworksParticle* lit = nullptr;
    for (auto& group : show->groups) {
        // Going from the back, an expired particle can be overwritten by the last one, which this
        // pass has already moved. Going forwards would need the moved one to be visited again.
        for (size_t i = group.size(); i-- > 0;) {
            FireworksParticle& p = group[i];
            p.age += seconds;
            if (p.age > p.life) {
                if (p.light) {
                    const u8 black[3] = {0, 0, 0};
                    if (show->light) GrLightSetSecondColor(show->light, black, 0.0f);
                    // Freed before the shells step below, so a burst in this same update can take
                    // the light.
                    show->lightHeld = false;
                }
                p = group.back();
                group.pop_back();
                continue;
            }
            const Vec3 dv = Scale(p.acceleration, seconds);
            // Half the velocity change makes the step exact for a constant acceleration: from
            // rest, 10 for 0.1 s moves it 0.05. The velocity must therefore be updated after the
            // position.
            p.position = Add(p.position, Scale(Add(p.velocity, Scale(dv, 0.5f)), seconds));
            p.velocity = Add(p.velocity, dv);
            lo = {std::min(lo.x, p.position.x), std::min(lo.y, p.position.y), std::min(lo.z, p.position.z)};
            hi = {std::max(hi.x, p.position.x), std::max(hi.y, p.position.y), std::max(hi.z, p.position.z)};
        }
    }
    // Shells step after the particles, so what they add here is drawn at age zero and starts to
    // age in the next update. After an erase the index stays, since the next shell slides into it.
    for (size_t i = 0; i < show->shells.size();) {
        if (ShellUpdate(show->shells[i], seconds)) {
            ++i;
            continue;
        }
        delete show->shells[i];
        show->shells.erase(show->shells.begin() + std::ptrdiff_t(i));
    }
    // Camera-facing quads.
    Vec3 right = Unit({view.y, -view.x, 0.0f});
    const Vec3 up = Scale({right.y * view.z - right.z * view.y, right.z * view.x - right.x * view.z,
                           right.x * view.y - right.y * view.x},
                          0.5f);
    right = Scale(right, 0.5f);
    for (u32 g = 0; g < 4; ++g) {
        const auto& group = show->groups[g];
        std::vector<SkyVertex> vertices;
        std::vector<u16> indices;
        for (const FireworksParticle& p : group) {
            const float t = p.life > 0.0f ? std::clamp(p.age / p.life, 0.0f, 1.0f) : 1.0f;
            const float size = p.startSize + (p.endSize - p.startSize) * t;
            const float f = FireworksFade(p);
            // The pointer stays valid because the groups no longer change after the shells have
            // stepped. It is taken before the vertex limit below, so a particle without a quad can
            // still light the scene.
            if (p.light) lit = &p;
            // The fade scales the colour's own alpha: a trail of 0x30 at half fade gives 127 * 48
            // / 255 = 23.
            const u32 alpha = u32(f * 255.0f) * (p.colour >> 24) / 255;
            const u32 colour = alpha << 24 | (p.colour & 0xFFFFFFu);
            // Indices have 16 bits, so a group draws at most 16383 quads; particles beyond that
            // live on undrawn.
            if (vertices.size() + 4 > 0xFFFF) continue;
            const u16 base = u16(vertices.size());
            for (u32 k = 0; k < 4; ++k) {
                const float a = (k & 1) ? size : -size, b = (k & 2) ? size : -size;
                const Vec3 v = Add(p.position, Add(Scale(right, a), Scale(up, b)));
                vertices.push_back({v.x, v.y, v.z, colour, (k & 1) ? 1.0f : 0.0f, (k & 2) ? 1.0f : 0.0f});
            }
            indices.insert(indices.end(), {base, u16(base + 1), u16(base + 2), u16(base + 2), u16(base + 1),
                                           u16(base + 3)});
        }
        HHandle set = show->sets[g];
        if (!set) continue;
        void* out = GrDynasetLockVertices(set, u32(vertices.size()));
        if (out && !vertices.empty()) std::memcpy(out, vertices.data(), vertices.size() * sizeof(SkyVertex));
        GrDynasetSetIndices(set, u32(indices.size()), indices.data());
        GrDynasetSetBounds(set, lo, hi);  // no particles: infinite, so no bounds
    }
    if (lit && show->light) {
        // The light points from the particle to the origin, the centre of the circle the shells
        // are placed on. The colour bytes go in from the lowest up: blue, green, red.
        GrLightSetDirection(show->light, Unit(Scale(lit->position, -1.0f)), 0);
        const u8 c[3] = {u8(lit->colour), u8(lit->colour >> 8), u8(lit->colour >> 16)};
        GrLightSetSecondColor(show->light, c, FireworksFade(*lit) * 2.0f);
    }
}

void FireworksDraw(FireworksShow* show, TArray<HHandle>* list) {
    if (show && show->model && list) list->Add(show->model);
}

u32 FireworksShellCount() {
    return s_shells;
}

FireworksKind FireworksShellKind(const FireworksShell* shell) {
    return shell->kind;
}

}  // namespace IEnv
