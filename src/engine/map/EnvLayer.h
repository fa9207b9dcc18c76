#pragma once
// The environment layer's inner records, shared by its modules (the API, the
// stream reader and the light). Nothing outside the environment includes it.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "engine/map/EnvApi.h"
#include "engine/services/Partition.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace IEnv {

struct Tag {
    u32 id;
    u32 environment;  // 0xFFFFFFFF: the default
    u32 flags;        // bit 0: off
};

// The partition record opens the region (record offset 0); its first owner
// word is the visit stamp of the last update that collected it.
struct Region {
    PartitionObjectRecord record;
    EnvParams params;
    s32 index = -1;
    Tag* tag = nullptr;
    std::vector<Vec2> polygon;
};

struct Light {
    HHandle sun = nullptr, fill = nullptr, zoneLight = nullptr;
    HHandle zoneA = nullptr, zoneB = nullptr;
    Vec3 sunDirection = {1, 0, 0};
};

void LightInit(Light* light, const float rect[4], const EnvLightParams& group);
void LightUpdate(Light* light, const Vec3& view, const EnvLightParams& last, const EnvLightParams& next);
void LightDestroy(Light* light);
HHandle LightGetZone(Light* light, u32 which);
Vec3 LightSunDirection(float sunAngle);
Vec3 LightFillDirection(const Vec3& view);

// The sky's drawn objects. The dome carries fixed-function materials: sky0
// (and sky1 over it) of one environment, or of two blended by the dome colour.
struct Sky {
    bool built = false;
    bool shaderPath = false;  // the device has pixel and vertex programs
    float far = 33941.0f;
    HHandle dome = nullptr, sun = nullptr;
    HHandle cloudDome = nullptr;  // the upper cloud dome, shader path only
    HHandle blank = nullptr;  // the default texture: 4 x 4 of colour 0
    std::unordered_map<std::u16string, HHandle> cache;  // by name, case-sensitive
    bool twoLayers = false;
    u32 domeColour = 0xFFFFFFFFu;
    u32 stages = 0;  // of the dome's current material
    bool programMaterial = false;  // the dome draws through programs
};
// The cloud layer: the altitude masks, the disk and one model per kept entry.
struct CloudMask {
    bool used = false;
    HHandle texture = nullptr;  // none without a device
    float altitude = 0.0f;
};
struct Clouds {
    CloudMask masks[5];
    HHandle disk = nullptr;
    HHandle models[2] = {};
    s32 mask[2] = {-1, -1};  // the mask slot each model uses
    float drawnAlpha[2] = {};  // the colour alphas of the last draw (0: not drawn)
};
constexpr u32 kCloudMaskSlots = 5;

// Builds the sky on the first update with an interactive device, rebuilds
// materials and the sun on change, and appends the models to a frame's list.
void SkyBuildIfNeeded(EnvLayer* layer, const EnvParams& next);
void SkyDestroy(Sky* sky);
void SkyDraw(EnvLayer* layer, TArray<HHandle>* list);
// -> a new reference to the cached sky texture of `name` (the default
// texture when the file cannot be read), or null without a built sky.
HHandle SkyCacheTexture(EnvLayer* layer, const char16_t* name);
// The alpha masks of every cloud altitude over the terrain (at activation).
void CloudsBuildMasks(EnvLayer* layer, TrnTerrain* terrain);
// One mask's texels (white, alpha) of size side[0] x side[1] over the terrain.
void CloudMaskTexels(TrnTerrain* terrain, float altitude, float alphaFade, std::vector<u32>* texels, u32 side[2]);
void CloudsDestroy(Clouds* clouds);
void CloudsDraw(EnvLayer* layer, const Vec3& eye, TArray<HHandle>* list);

// The fireworks show. A particle: position, velocity, acceleration, age and
// life (seconds), start and end size, ARGB colour, whether it drives the
// flash light, fade-in and hold (fractions of its life).
struct FireworksParticle {
    Vec3 position, velocity, acceleration;
    float age, life, startSize, endSize;
    u32 colour, light;
    float fadeIn, hold;
};
enum class FireworksKind : u32 { Flash, Ring, Sphere };
struct FireworksShell;
struct FireworksShow {
    HHandle sets[4] = {}, model = nullptr, light = nullptr, sound = nullptr;
    bool lightHeld = false;
    // Group 0 flashes and rings, 1 spheres, 2 trails, 3 nothing from the shells.
    std::vector<FireworksParticle> groups[4];
    std::vector<FireworksShell*> shells;
    float timers[3] = {};
    u32 palette = 0;
};
FireworksShow* FireworksCreate(const char16_t* const textures[4], const char16_t* sound, u32 palette);
void FireworksDestroy(FireworksShow* show);
void FireworksUpdate(FireworksShow* show, const Vec3& position, float seconds, const Vec3& view);
void FireworksDraw(FireworksShow* show, TArray<HHandle>* list);
// 0..1: rises over the fade-in, holds, then falls linearly to the end of life.
float FireworksFade(const FireworksParticle& p);
// Shells alive in the process (at most 20), and a shell's kind.
u32 FireworksShellCount();
FireworksKind FireworksShellKind(const FireworksShell* shell);

// The sky's and the clouds' per-frame list work: each list sorted by weight
// (largest first, equal weights in list order), trimmed to two entries and
// renormalised; the materials or models are rebuilt when the kept indices
// differ from the ones they were built for. Then the scrolls advance.
void SkyUpdate(EnvLayer* layer, float seconds, const EnvParams& next);
void CloudsUpdate(EnvLayer* layer, float seconds);
// Sorts stably by weight, keeps at most `keep` entries and renormalises them.
void ListOrder(std::vector<EnvListEntry>* list, u32 keep);

// A vertex of the sky dome and the cloud disk: position, ARGB colour,
// texture coordinates (24 bytes, vertex format 265).
struct SkyVertex {
    float x, y, z;
    u32 colour;
    float u, v;
};
static_assert(sizeof(SkyVertex) == 24);
// The dome of radius `far`: 11 rings of 24 vertices, greyer towards the top;
// 264 vertices and 1380 indices.
void SkyDomeMesh(float far, std::vector<SkyVertex>* vertices, std::vector<u16>* indices);
// The cloud disk: a centre and 7 rings of 24 vertices out to 28072 units,
// fading to transparent at the rim; 169 vertices and 900 indices.
void CloudDiskMesh(std::vector<SkyVertex>* vertices, std::vector<u16>* indices);

}  // namespace IEnv

struct EnvLayer {
    float rect[4] = {};
    std::vector<EnvListEntry> cloudList, skyList;
    IEnv::Light light;
    EnvParams last = {};
    u32 waterReflects = 0;
    Vec3 windDirection = {1, 0, 0};
    EnvParams def = {};
    IEnv::Tag* defTag = nullptr;
    std::vector<IEnv::Region*> regions;
    EnvParams saved = {};
    u32 fireworks = 0;  // a show runs
    IEnv::FireworksShow* show = nullptr;
    Partition partition;
    u32 counter = 0;
    std::unordered_map<u32, IEnv::Tag*> tags;  // by the key hash of the id
    u32 rebuildMarks = 0;
    std::vector<s32> skyKept, cloudKept;  // the index lists the sky and clouds were built for
    u32 skyBuilds = 0, cloudBuilds = 0;   // material and model rebuilds so far
    IEnv::Sky sky;
    IEnv::Clouds clouds;
    float skyScroll[2] = {0.0f, 1.5707964f};  // the two cloud-dome angles
    float cloudScroll[2] = {0.0f, 0.0f};      // the cloud disk's texture offset (u, v)
};

// The stream reader: fills a created layer's default, regions and tags.
bool EnvReadStream(EnvLayer* layer, u32 size, const u8* data, const char16_t* names);
// Frees the layer's regions, tags and names (not the light or partition).
void EnvFreeContent(EnvLayer* layer);
