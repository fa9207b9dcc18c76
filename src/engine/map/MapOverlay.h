#pragma once
// Map overlays: textured decals laid on the ground (or on a prop's surface
// when placed on its path map) that the agent views drive: selection rings,
// shadows. Each texture layer may pulse its alpha, pulse its scale and turn.
// Overlays belong to the current map; one that outlives its map draws
// nothing, stores what it is given and is freed by its last handle. Game
// thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

struct MapContext;

using HMapOverlay = HHandle;

constexpr u32 kMapOverlayKey = 0x6F76726C;  // 'ovrl'

// Layer flags.
enum : u32 {
    MAP_OVERLAY_ALPHA_PULSE = 0x1,
    MAP_OVERLAY_STAGE_ALT = 0x2,   // stage state 0x99A instead of 0x980
    MAP_OVERLAY_SCALE_PULSE = 0x4,
    MAP_OVERLAY_OP_PLUS = 0x8,     // texture operation 15 instead of 7
    MAP_OVERLAY_ROTATE = 0x10,
};

// Layer parameters: alpha amplitude, phase, frequency; scale amplitude,
// phase, frequency; rotation speed.
struct MapOverlayParam {
    u32 layer, parameter;
    float value;
};

// position: {x, y, path-map index (0 the terrain), reference}.
struct MapOverlayPos {
    float x, y;
    u32 plane, reference;
};

// Null without a current map or with a value that is not finite (one log line).
HMapOverlay MapOverlayCreateCircle(float radius, u32 count, const HHandle* textures, const u32* flags);
HMapOverlay MapOverlayCreateRect(const float rect[4], u32 count, const HHandle* textures, const u32* flags);
HHandle MapOverlayGetTexture(HMapOverlay overlay, u32 layer);
void MapOverlayHide(HMapOverlay overlay);
void MapOverlayShow(HMapOverlay overlay);
// rgba {r, g, b, a}.
void MapOverlaySetColor(HMapOverlay overlay, const u8 rgba[4]);
void MapOverlaySetAlpha(HMapOverlay overlay, u8 alpha);
void MapOverlaySetParams(HMapOverlay overlay, u32 count, const MapOverlayParam* entries);
// rotation {cos, sin}. A value that is not finite is refused (one log line).
void MapOverlaySetPlacement(HMapOverlay overlay, const MapOverlayPos& position, const float rotation[2]);
void MapOverlaySetScale(HMapOverlay overlay, float scale);
void MapOverlaySetRadius(HMapOverlay overlay, float radius);
void MapOverlaySetRect(HMapOverlay overlay, const float rect[4]);
void MapOverlaySetTexture(HMapOverlay overlay, u32 layer, HHandle texture);

// The map's side: drawing with the frame's clock (the model clock) and the
// set's teardown (overlays still held are detached).
void MapOverlaysDraw(MapContext* map, u32 clock, TArray<HHandle>* list);
void MapOverlaySetDestroy(MapContext* map);

// Inspection for tests.
struct MapOverlayState {
    u32 flags;
    float radius;
    float rect[4];
    float textureScale[2];
    float scaleFactor;
    u32 rebuilds;  // geometry builds so far
    HHandle model;
    u32 attached;  // still in a map's list
    MapOverlayPos position;
    u8 color[4];
};
void MapOverlayGetState(HMapOverlay overlay, MapOverlayState* out);
float MapOverlayGetParam(HMapOverlay overlay, u32 layer, u32 parameter);
// The alpha and texture-scale factor the animation gives a layer at time t.
u8 MapOverlayAlphaAt(HMapOverlay overlay, u32 layer, double t);
float MapOverlayScaleAt(HMapOverlay overlay, u32 layer, double t);
bool MapOverlayCheckParams(HMapOverlay overlay);
