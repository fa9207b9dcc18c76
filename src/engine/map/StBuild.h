#pragma once
// Building the sight layer's geometry while a map is bloated (see StBuild.cpp).

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "engine/map/StApi.h"

#include <array>
#include <vector>

struct Props;
struct ZnZones;

// One convex hull of a model: flags (the collision group's kind bits 0-3)
// and planes {a, b, c, d}.
struct SightHull {
    u32 flags = 0;
    std::vector<float> planes;
};

// One placed object.
struct SightItemInput {
    const char16_t* model = nullptr;
    float position[3] = {}, forward[3] = {0, 1, 0}, up[3] = {0, 0, -1};
    float scale = 1;
    s32 propId = -1;
};

// The hulls of a model by name; false when the model has no collision data.
using SightHullsProc = bool (*)(const char16_t* model, std::vector<SightHull>* hulls, uintptr_t user);

// The tree, objects and hull sets (sub-chunks 0, 1 and 2) of the placed
// objects. False (one log line) on an internal error.
bool SightBuildItems(const std::vector<SightItemInput>& items, const float rect[4], SightHullsProc hullsOf,
                     uintptr_t user, TArray<u8>* tree, TArray<u8>* objects, TArray<u8>* hulls);
// The same from the props (their models' collision groups) and the zone
// objects of kind 1.
bool SightBuild(const Props* props, ZnZones* zones, const float rect[4], TArray<u8>* tree, TArray<u8>* objects,
                TArray<u8>* hulls);
// The layer's bloat: the stored header and end marker around the built geometry.
bool SightBloat(u32 size, const u8* data, const Props* props, ZnZones* zones, const float rect[4], TArray<u8>* out);
