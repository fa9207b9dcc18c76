#pragma once
// The world map frame: the whole region the player is in, with clouds, the
// tags of its places, the active quest's markers, the place panel and, on
// request, the map window over the current map. A large region zooms out to
// its overview on a short press and back in on a click; a drag pans. The
// world view creates it as its child 132. Game thread only.

#include "base/rtl/Types.h"

struct FrMsgInfo;
class CMapView;

// The frame's camera: a centre that glides to its target (0.25 s) inside
// the region, and a blend between the detail (one unit a pixel) and the
// overview (the whole region in the frame).
class CMapCamera {
public:
    explicit CMapCamera(const u32 clamp[4]);
    void SetFrameSize(float width, float height);
    void SetTarget(const float point[2], bool immediate);
    void SetBlend(float blend);
    // -> true while the centre still moves.
    bool Step(float dt);
    // {left, top, right, bottom} in world-map units.
    const float* ViewRect();
    float ZoomHint();
    const float* Centre() const { return m_centre; }
    const float* Target() const { return m_target; }
    const float* FrameSize() const { return m_frame; }
    float Blend() const { return m_blend; }

private:
    float m_centre[2] = {}, m_target[2] = {}, m_velocity[2] = {};
    float m_frame[2] = {};
    float m_blend = 1;
    float m_view[4] = {};
    bool m_valid = false;
    u32 m_clamp[4] = {};
};

// Zoom states.
enum : u32 {
    kGmMapWorldDragging = 0,
    kGmMapWorldDetail = 2,
    kGmMapWorldOverview = 3,
    kGmMapWorldZoomingIn = 4,
    kGmMapWorldZoomingOut = 5,
    kGmMapWorldBuilt = 6,
};

// Children.
enum : u32 {
    kGmMapWorldClose = 0,
    kGmMapWorldLeaveHall = 1,
    kGmMapWorldWindowButton = 2,
    kGmMapWorldPlayer = 4,
    kGmMapWorldInfo = 5,
    kGmMapWorldWindow = 6,
    kGmMapWorldTitle = 7,
    kGmMapWorldTagFirst = 8,
};

u32 GmMapWorldProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l);

// Travel to a map (or its outpost): the game frame's district travel, or for
// a guild hall the own guild's key; the frame closes 0.5 s later.
void GmMapWorldTravel(u32 frame, u32 map, s32 language, s32 region, s32 district);

// For those who watch a world map frame.
struct GmMapWorldState {
    u32 zoom;
    float progress;
    u32 tagPhase;
    u32 large;
    const CMapView* view;
    CMapCamera* camera;
};
bool GmMapWorldGetState(u32 frame, GmMapWorldState* out);
