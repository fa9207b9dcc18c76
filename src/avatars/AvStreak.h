#pragma once
// Streaks: fading ribbons traced behind a moving model between the two
// positions of one of its attachment points, sampled at a fixed rate for a
// given time and drawn as a strip of quads whose alpha falls with age. Every
// live streak is in one list; a streak leaves it when its last segment has
// faded or its source loses the point. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "models/MdlBuild.h"

#include <vector>

struct ConstStreakRow;

constexpr u32 kAvStreakPoint = 0x5D820664;
constexpr u32 kAvStreakFormat = 265;

struct AvStreakVertex {
    float x, y, z;
    u32 colour;  // the alpha byte is the fade
    float u, v;
};
static_assert(sizeof(AvStreakVertex) == 24);

struct Streak {
    float age = 0.0f;
    const ConstStreakRow* row = nullptr;
    u8 alpha = 0;
    float samplesPerSecond = 0.0f;
    HHandle vertices = nullptr;  // dynaset
    float alphaPerSecond = 0.0f;
    float fadeTime = 0.0f;
    HHandle model = nullptr;
    Vec3 previous[2] = {}, current[2] = {};
    s32 lastSegment = -1;
    Vec3 boundsMax = {}, boundsMin = {};
    u32 boundsEmpty = 1;
    u32 segmentCount = 0;
    HModel source = nullptr;
    u32 samples = 0;
    u32 refs = 0;
    std::vector<AvStreakVertex> data;  // 6 per segment
};

// Null for a kind above 11, a duration that is not in (0, 60), no source or a
// source without two positions of the point; with flags bit 0 also null
// while the streak lives on in the list. Otherwise the caller holds a
// reference (AvStreakClose).
Streak* AvStreakCreate(u32 kind, HModel source, float duration, u32 flags);
void AvStreakClose(Streak* streak);
// -> 1 when a model was appended.
s32 AvStreaksFrame(TArray<HModel>* list, float seconds);
void AvStreakShutdown();
u32 AvStreakCount();
