#pragma once
// The map window's view controller: where the window looks (a centre that
// glides to its target) and at what scale (pixels per world-map unit). The
// free view of the registry window follows the player at the zoom kept in
// the game context; the fitted view inside the world map stays on the
// current map at scale 1. Game thread only.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/rtl/Types.h"

struct FrMsgInfo;

constexpr float kGmMapZoomLow = 1.0f, kGmMapZoomHigh = 3.5f;

class CMapWindowView {
public:
    // Rectangles {left, top, right, bottom} in world-map units.
    CMapWindowView(const u32 mapRect[4], const u32 clipRect[4]);
    virtual ~CMapWindowView() = default;

    // The visible size and centre as the frame shows them; drawn is the
    // frame's drawing rectangle {x0, y0, x1, y1} (y0 the lower edge).
    virtual void FitToFrame(float size[2], float centre[2], const float drawn[4]) const = 0;
    virtual float GetScale() const = 0;
    virtual u32 FollowsPlayer() const = 0;
    virtual void SetCentre(const float point[2], bool immediate) = 0;

    void SetFrameSize(float width, float height);
    // Clamped to 1..3.5 and kept in the game context; the centre is applied again.
    void SetZoom(float zoom);
    // One step of the centre toward its target (critically damped, 1 s).
    void Step(float dt);
    // A mouse position normalised -1..1 (+1 right and top) to world-map units.
    void ScreenToMap(float nx, float ny, float out[2]) const;

    // The visible rectangle {left, top, right, bottom}: the centre and frame
    // size passed through FitToFrame with the frame's drawing rectangle.
    void VisibleRect(float out[4]) const;
    void SetDrawnRect(const float drawn[4]) { std::copy(drawn, drawn + 4, m_drawn); }
    void SetPlayer(const float point[2]) { m_player[0] = point[0], m_player[1] = point[1]; }
    const float* Player() const { return m_player; }

    const float* Centre() const { return m_centre; }
    const float* Target() const { return m_target; }
    const float* FrameSize() const { return m_frame; }

protected:
    // The point clamped into the clip rectangle so that the visible extent
    // stays inside it, or its middle on an axis it does not fill.
    void Clamp(const float point[2], float scale, float out[2]) const;

    float m_frame[2] = {};
    float m_drawn[4] = {};
    float m_player[2] = {};
    float m_centre[2] = {};
    float m_target[2] = {};
    float m_velocity[2] = {};
    u32 m_clip[4] = {};
    u32 m_map[4] = {};
};

std::unique_ptr<CMapWindowView> GmMapWindowViewCreate(bool fitted, const u32 mapRect[4], const u32 clipRect[4]);

// The window's map and clip rectangles for the current map: the map's own
// image, or its place on the region with the region as the clip (the map
// itself when the two do not overlap; touching is not overlapping).
void GmMapWindowRects(u32 mapRect[4], u32 clipRect[4]);

// The "MapWindow" frame: the registry's free view (row 23) or, with style
// bit 0x400, the fitted view inside the world map. Its drop raises
// notification 6 with the world point {x, y}.
u32 GmMapWindowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l);

struct FrRectF;
struct FrModelVertex;
// The callout's triangles (frame-local), none while the target lies inside
// the rectangle; -> their count.
u32 GmMapCalloutTriangles(const FrRectF& rect, const float target[2], std::vector<FrModelVertex>* out);
// The shade that points from a frame to a spot outside it: a triangle from the
// point (frame-local) to each side of the frame's rectangle it lies beyond.
void GmMapAddCallout(u32 frame, const FrRectF& rect, const float target[2]);

// The game camera's horizontal heading, clockwise from world north (radians).
float GmMapCameraHeading();

// A map window's view controller, for those who watch it; null for any other frame.
const CMapWindowView* GmMapWindowGetView(u32 frame);
class CMapLayerMarkers;
// Its marker layer, likewise.
const CMapLayerMarkers* GmMapWindowGetMarkers(u32 frame);

enum : u32 {
    GM_MAP_WINDOW_MSG_CALLOUT = 64,  // {x, y} words: the callout's target in the parent
};
