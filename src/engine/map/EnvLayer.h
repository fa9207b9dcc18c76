#pragma once
// The environment layer's inner records, shared by its modules (the API, the
// stream reader and the light). Nothing outside the environment includes it.

#include "base/rtl/Handle.h"
#include "engine/map/EnvApi.h"
#include "engine/services/Partition.h"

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
    Partition partition;
    u32 counter = 0;
    std::unordered_map<u32, IEnv::Tag*> tags;  // by the key hash of the id
    u32 rebuildMarks = 0;
    std::vector<s32> skyKept, cloudKept;  // the index lists the sky and clouds were built for
    u32 skyBuilds = 0, cloudBuilds = 0;   // material and model rebuilds so far
    float skyScroll[2] = {0.0f, 1.5707964f};  // the two cloud-dome angles
    float cloudScroll[2] = {0.0f, 0.0f};      // the cloud disk's texture offset (u, v)
};

// The stream reader: fills a created layer's default, regions and tags.
bool EnvReadStream(EnvLayer* layer, u32 size, const u8* data, const char16_t* names);
// Frees the layer's regions, tags and names (not the light or partition).
void EnvFreeContent(EnvLayer* layer);
