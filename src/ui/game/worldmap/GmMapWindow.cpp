/*
 * Drives a map pane that scrolls, zooms and follows the player. A view turns frame size, zoom and
 * centre into the visible rectangle, while a stack of layers draws the content into it. Attaching
 * builds the view first, because the layers keep a plain pointer to it, then the layers, then the
 * player's arrow. Each draw message runs one step that updates the size, player point, centre,
 * layers and arrow in that order; the cached draw then renders the result. Mouse presses are
 * offered to the layers from the top down, and a drag starts only if none takes them. The zoom is
 * kept in the shared game context, not in the window.
 */
#include "ui/game/worldmap/GmMapWindow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "avatars/AvApi.h"
#include "base/rtl/Log.h"
#include "client/ChCliCmd.h"
#include "client/ChCliQuest.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "const/ConstMission.h"
#include "const/ConstWorld.h"
#include "engine/map/MapEnv.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrGraphics.h"
#include "frames/FrMouse.h"
#include "frames/FrRect.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "platform/storage/File.h"
#include "client/ChCliHero.h"
#include "client/PyCliParty.h"
#include "frames/FrModel.h"
#include "frames/FrNonclient.h"
#include "frames/FrRelation.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiCtlSceneInstance.h"
#include "ui/game/worldmap/GmMapHelpers.h"
#include "ui/game/worldmap/GmMapWindowLayers.h"
#include "ui/UiSmooth.h"
#include "ui/world/GmCam.h"
#include "ui/world/GmContext.h"

namespace IGmMapWindow {

constexpr float kSmoothing = 1.0f;

// Read from the context at each call instead of being cached, so a zoom written elsewhere takes
// effect at once. Without a context the lowest zoom stands in. The value comes back unclamped; the
// free view clamps it.
float Zoom() {
    return GmContextExists() ? GmContextGet()->worldMapZoom : kGmMapZoomLow;
}

class CFreeView final : public CMapWindowView {
public:
    using CMapWindowView::CMapWindowView;
    // Left empty on purpose: the centre and the frame size go through unchanged, so VisibleRect
    // covers the same area that ScreenToMap computes from them.
    void FitToFrame(float[2], float[2], const float[4]) const override {}
    float GetScale() const override { return std::clamp(Zoom(), kGmMapZoomLow, kGmMapZoomHigh); }
    u32 FollowsPlayer() const override { return 1; }
    // The clamped point becomes the target; the centre itself moves only when immediate is set,
    // otherwise Step glides it there. The clamp uses the current scale, so a target has to be set
    // again after a zoom.
    void SetCentre(const float point[2], bool immediate) override {
        Clamp(point, GetScale(), m_target);
        if (immediate) std::copy(m_target, m_target + 2, m_centre);
    }
};

class CFittedView final : public CMapWindowView {
public:
    using CMapWindowView::CMapWindowView;
    // The centre moves by half of what is hidden toward the part on screen.
    void FitToFrame(float size[2], float centre[2], const float drawn[4]) const override {
        // Works in frame pixels, which equal map units at scale 1. For a frame 400 wide drawn from
        // 0 to 300, the low edge counts as the cut one: the centre gains 100, then loses 50, so it
        // ends 50 to the right. Drawn from 100 to 400 it only loses 50. The vertical signs are
        // reversed because map rows grow downward. When the drawn rectangle has the frame's size,
        // nothing moves.
        const float w0 = size[0], h0 = size[1];
        const float w = drawn[2] - drawn[0], h = drawn[3] - drawn[1];
        size[0] = w;
        size[1] = h;
        if (drawn[0] < 1) centre[0] += w0 - w;
        if (drawn[1] < 1) centre[1] -= h0 - h;
        if (w < w0) centre[0] += (w - w0) * 0.5f;
        if (h < h0) centre[1] += (h - h0) * -0.5f;
    }
    float GetScale() const override { return 1.0f; }
    u32 FollowsPlayer() const override { return 0; }
    // Both arguments are ignored: the target is the middle of the map rectangle, clamped. The
    // centre is set with it, so drags and follow requests have no effect and Step has no distance
    // to cover.
    void SetCentre(const float[2], bool) override {
        const float middle[2] = {float(m_map[0] + m_map[2]) / 2, float(m_map[1] + m_map[3]) / 2};
        Clamp(middle, 1.0f, m_target);
        std::copy(m_target, m_target + 2, m_centre);
    }
};

// Strict on all sides, so shared edges do not count. A rectangle of zero size still overlaps when
// it lies strictly inside the other, which lets a map known only as a point keep its region as the
// clip.
bool Overlap(const u32 a[4], const u32 b[4]) {
    return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

}  // namespace IGmMapWindow

using namespace IGmMapWindow;

// Centre, target and player point all start at the map's middle, so the window has a usable place
// to look at even if no player position is found.
CMapWindowView::CMapWindowView(const u32 mapRect[4], const u32 clipRect[4]) {
    std::copy(mapRect, mapRect + 4, m_map);
    std::copy(clipRect, clipRect + 4, m_clip);
    m_centre[0] = m_target[0] = m_player[0] = float(m_map[0] + m_map[2]) / 2;
    m_centre[1] = m_target[1] = m_player[1] = float(m_map[1] + m_map[3]) / 2;
}

// The frame size is in pixels and is divided by the scale to get map units. A 400 by 200 frame at
// scale 2 centred on (100, 100) shows {0, 50, 200, 150}.
void CMapWindowView::VisibleRect(float out[4]) const {
    float size[2] = {m_frame[0], m_frame[1]}, centre[2] = {m_centre[0], m_centre[1]};
    // An unset or empty drawn rectangle skips the fit; the fitted view would otherwise take over
    // its zero size and show nothing.
    if (m_drawn[2] > m_drawn[0] && m_drawn[3] > m_drawn[1]) FitToFrame(size, centre, m_drawn);
    const float scale = GetScale();
    out[0] = centre[0] - size[0] / scale / 2;
    out[1] = centre[1] - size[1] / scale / 2;
    out[2] = centre[0] + size[0] / scale / 2;
    out[3] = centre[1] + size[1] / scale / 2;
}

// Only stores the size. The centre stays clamped for the old size until SetCentre runs again,
// which Resize sees to.
void CMapWindowView::SetFrameSize(float width, float height) {
    m_frame[0] = width;
    m_frame[1] = height;
}

// A non-finite zoom is refused because std::clamp would let NaN through into the shared context.
// The new scale changes how much is visible, so the old target has to be clamped again; doing so
// at once also ends a glide. In a fitted view the context still takes the value, but that view's
// own scale stays 1.
void CMapWindowView::SetZoom(float zoom) {
    if (!std::isfinite(zoom)) return;
    if (GmContextExists()) GmContextGet()->worldMapZoom = std::clamp(zoom, kGmMapZoomLow, kGmMapZoomHigh);
    const float target[2] = {m_target[0], m_target[1]};
    SetCentre(target, true);
}

// The factor and omega depend only on the time step, so they are computed once for both axes. The
// velocity of each axis carries over between calls.
void CMapWindowView::Step(float dt) {
    float omega;
    const float k = IUiSmooth::Factor(kSmoothing, dt, &omega);
    for (u32 i = 0; i < 2; ++i) IUiSmooth::Step(m_centre[i], m_velocity[i], m_target[i], omega, k, dt);
}

// Uses the moving centre, not the target, so it matches what is on screen during a glide. The y
// term is subtracted because ny grows upward and map rows grow downward: with a 400 by 200 frame
// at scale 2 centred on (100, 100), the corner (1, 1) gives (200, 50).
void CMapWindowView::ScreenToMap(float nx, float ny, float out[2]) const {
    const float scale = GetScale();
    out[0] = nx * (m_frame[0] / scale / 2) + m_centre[0];
    out[1] = m_centre[1] - ny * (m_frame[1] / scale / 2);
}

void CMapWindowView::Clamp(const float point[2], float scale, float out[2]) const {
    for (u32 axis = 0; axis < 2; ++axis) {
        const float low = float(m_clip[axis]), high = float(m_clip[axis + 2]);
        const float extent = m_frame[axis] / scale;
        // With a clip of 0 to 1000, a frame of 400 and scale 2, the extent is 200, so a point at
        // 50 moves to 100. With a clip of 0 to 150 the result is 75. The test also keeps the lower
        // bound passed to std::clamp below the upper one.
        out[axis] = high - low > extent ? std::clamp(point[axis], low + extent / 2, high - extent / 2)
                                        : (low + high) / 2;
    }
}

std::unique_ptr<CMapWindowView> GmMapWindowViewCreate(bool fitted, const u32 mapRect[4], const u32 clipRect[4]) {
    if (fitted) return std::make_unique<CFittedView>(mapRect, clipRect);
    return std::make_unique<CFreeView>(mapRect, clipRect);
}

// Both outputs are cleared first, so leaving early without a map gives two empty rectangles.
void GmMapWindowRects(u32 mapRect[4], u32 clipRect[4]) {
    std::fill(mapRect, mapRect + 4, 0u);
    std::fill(clipRect, clipRect + 4, 0u);
    if (GmMapUsesMapImage()) {
        float world[4] = {};  // left, bottom, right, top
        MapGetRect(world);
        // The image starts at (0, 0), and its size is the world extent in whole map units. Taking
        // the maximum with 0 first turns negative and NaN extents into 0, which a direct cast to
        // unsigned could not handle.
        mapRect[2] = u32(std::max(0.0f, std::floor((world[2] - world[0]) / kGmMapUnit)));
        mapRect[3] = u32(std::max(0.0f, std::floor((world[3] - world[1]) / kGmMapUnit)));
        std::copy(mapRect, mapRect + 4, clipRect);
        return;
    }
    const u32 map = MsCliGetMapId();
    if (map >= kGmMapNone) return;
    GmMapGetMissionRect(mapRect, map);
    // An all-zero rectangle means that the map has none of its own. Two values of its row then
    // serve as a point, giving a rectangle of zero size, for which Draw leaves out the arrow.
    if (!mapRect[0] && !mapRect[1] && !mapRect[2] && !mapRect[3]) {
        const u32* row = ConstMissionGet(map);
        mapRect[0] = mapRect[2] = row[16];
        mapRect[1] = mapRect[3] = row[17];
    }
    const u32 region = MsCliGetMapRegion();
    if (region < kConstWorldRows) {
        const ConstWorldRow* r = ConstWorldGetRegion(region);
        // The last two values are used as the right and bottom edges as they stand; the origin is
        // not added to them.
        const u32 regionRect[4] = {r->originX, r->originY, r->width, r->height};
        std::copy(regionRect, regionRect + 4, clipRect);
    }
    // Also catches a region number out of range: the clip is then still all zero and overlaps
    // nothing, so the map's own rectangle takes its place.
    if (!Overlap(clipRect, mapRect)) std::copy(mapRect, mapRect + 4, clipRect);
}

// ---- The window ----

namespace IGmMapWindow {

constexpr u32 kStyleFitted = 0x400;
constexpr u32 kGrabCursor = 89821;
constexpr u32 kArrow = 23867, kObserverArrow = 158487;
// Seconds during which the view does not follow after a drag: the first while observing, the
// second when the player moved during the drag.
constexpr float kObserverHold = 6.0f, kFollowHold = 1.0f;
constexpr u32 kNotifyDrop = 6;
constexpr u32 kCtrl = 0x2, kShift = 0x4;
constexpr u32 kHeldLeft = 0x1, kHeldMiddle = 0x2;

// The marker and focus codes too, so that the marker and observer layers
// hear what they follow.
const u32 kNotifications[] = {UI_MSG_EXPLORED_CHANGED,   UI_MSG_HERO_MOVE_POINT,  UI_MSG_LAST_POSITION,
                              UI_MSG_GUILD_HALLS_READY,  UI_MSG_QUEST_SET,        UI_MSG_QUEST_ACTIVE_CLEARED,
                              UI_MSG_QUEST_MOVED,        UI_MSG_QUEST_ACTIVATED,  UI_MSG_QUEST_REMOVED,
                              UI_MSG_QUEST_MARKER,       UI_MSG_MARKER_CHANGED,   UI_MSG_FOCUS_AGENT_CHANGED};
constexpr u32 kTitle = 699, kTitleOfMap = 55784;

class CMapWindow : public UiCtlSceneInstance {
public:
    ~CMapWindow() override;
    // The pointer's hit test and drags are the window's alone.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l);
    void OnAttach(uintptr_t) override;
    void OnMouseDown(uintptr_t w) override;
    void OnMouseMove(uintptr_t w) override;
    void OnMouseUp(uintptr_t) override;
    void OnCacheDraw(uintptr_t) override;
    void OnSize(uintptr_t w) override;
    void OnDraw(uintptr_t w) override;
    void OnPaint(uintptr_t w) override;
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l);

    // Set when no layer took the press, and cleared on release. While it is set, moves pan or zoom
    // and the layers get no hover.
    bool dragging = false;
    // The normalised pointer position of the last press or drag move, so each move applies only
    // the travel since the one before.
    float drag[2] = {};
    // Seconds left until following may resume; Step counts it down and stops at 0.
    float follow = 0;
    // The player point of the previous step in map units; its distance to the current one tells
    // whether the player moved.
    float lastPlayer[2] = {};
    // Owned here, while the layers hold raw pointers to it, so it has to outlive them.
    std::unique_ptr<CMapWindowView> view;
    std::vector<std::unique_ptr<CMapLayer>> layers;
    // Stays null when the texture or model could not be made; PlaceArrow and Draw then do nothing
    // with it.
    HHandle arrow = nullptr;
    s32 callout[2] = {};
    u32 mapRect[4] = {};
};

bool Finite(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}

// Edges count as inside, unlike in Overlap, and a NaN coordinate fails every comparison.
bool Inside(const u32 rect[4], const float p[2]) {
    return p[0] >= float(rect[0]) && p[0] <= float(rect[2]) && p[1] >= float(rect[1]) && p[1] <= float(rect[3]);
}

// A frame point (normalised -1..1) to world coordinates.
void ToWorld(const CMapWindow& m, float nx, float ny, float out[2]) {
    float p[2];
    m.view->ScreenToMap(nx, ny, p);
    GmMapMapToWorld(out, m.mapRect, p);
}

// Prefers the focus agent's own position and falls back to the marker of the focus. On failure the
// caller must not use the output; Step then keeps the last known point.
bool PlayerPoint(const CMapWindow& m, float out[2]) {
    Vec3 at{};
    float world[2];
    ChCliAgentMarker marker;
    if (const u32 focus = AvGetFocusAgent(); focus && AvIsAgentValid(focus) && AvGetPosition(&at, focus)) {
        world[0] = at.x, world[1] = at.y;
    } else if (const u32 key = AvGetFocusMarker(); key && ChCliGetAgentMarker(key, &marker)) {
        world[0] = marker.position.x, world[1] = marker.position.y;
    } else {
        return false;
    }
    if (!Finite(world[0], world[1])) return false;
    GmMapWorldToMap(out, m.mapRect, world);
    return Finite(out[0], out[1]);
}

void PlaceArrow(CMapWindow& m) {
    if (!m.arrow) return;
    // The inverse scale cancels the zoom, so the arrow keeps its size in pixels: at scale 2 a map
    // unit covers two pixels and the model is drawn at half size.
    GmMapPlaceModel(m.arrow, m.view->Player(), GmMapCameraHeading(), 1.0f / m.view->GetScale());
    FrGr().GrModelSetAlpha(m.arrow, u32(std::clamp(FrameGetAlpha(m.frameId), 0.0f, 1.0f) * 255.0f));
}

// Flags only in an instance where the player leads henchmen or has heroes.
bool HasFlags() {
    if (MsCliGetInstanceType() == 0) return false;
    u32 cursor = 0;
    // One hero is enough, whoever leads the party; the leader flag matters only for henchmen.
    if (ChCliNextHeroEntry(&cursor)) return true;
    const u32 party = PyCliGetPartyId();
    return (PyCliGetFlags() & kPyCliFlagLeader) && party && PyCliGetPartyHenchmanCount(party);
}

// The drawn rectangle is set to the whole frame, so FitToFrame shifts nothing. The target is
// applied again because its clamp depends on the frame size, and at once so that resizing starts
// no glide.
void Resize(CMapWindow& m, float width, float height) {
    if (!std::isfinite(width) || !std::isfinite(height)) return;
    m.view->SetFrameSize(width, height);
    const float drawn[4] = {0, 0, width, height};
    m.view->SetDrawnRect(drawn);
    const float target[2] = {m.view->Target()[0], m.view->Target()[1]};
    m.view->SetCentre(target, true);
}

// The order matters: the layers and the arrow read the view's centre, scale and player point, so
// the view has to be up to date before them. A negative or non-finite time step is dropped before
// it reaches the countdown or the glide.
void Step(CMapWindow& m, float dt) {
    if (!std::isfinite(dt) || dt < 0) return;
    // A window placed without a layout pass hears no size message: its
    // rectangle tells.
    const FrRectF r = FrameGetClipRect(m.frameId);
    const float* size = m.view->FrameSize();
    if (std::fabs(r.x1 - r.x0 - size[0]) > 0.01f || std::fabs(r.y1 - r.y0 - size[1]) > 0.01f)
        Resize(m, r.x1 - r.x0, r.y1 - r.y0);
    float p[2];
    if (PlayerPoint(m, p)) m.view->SetPlayer(p);
    m.follow = std::max(0.0f, m.follow - dt);
    m.view->Step(dt);
    const float* now = m.view->Player();
    const float dx = now[0] - m.lastPlayer[0], dy = now[1] - m.lastPlayer[1];
    // Compares squared lengths: a move of 0.01 map units or less counts as standing still.
    const bool moved = dx * dx + dy * dy > 0.0001f;
    m.lastPlayer[0] = now[0];
    m.lastPlayer[1] = now[1];
    const bool observing = MsCliIsObserving() != 0;
    // The hold is renewed at each step of the drag, so it starts to run down at release. If the
    // player stood still, no hold is set and the view keeps its place until the next movement.
    if (m.dragging) {
        if (observing) m.follow = kObserverHold;
        else if (moved) m.follow = kFollowHold;
    } else if (m.follow == 0) {
        if (observing) {
            float r[4];
            m.view->VisibleRect(r);
            // An observer's view recentres only when the player nears the border. For a visible
            // area of 400 by 200 the inset is 25, so the glide starts once x is below 25 or above
            // 375 from the left edge.
            const float inset = std::min(r[2] - r[0], r[3] - r[1]) / 8;
            if (now[0] < r[0] + inset || now[0] > r[2] - inset || now[1] < r[1] + inset || now[1] > r[3] - inset)
                m.view->SetCentre(now, false);
        } else if (moved) {
            m.view->SetCentre(now, false);
        }
    }
    for (auto& layer : m.layers) layer->Update(dt);
    PlaceArrow(m);
}

// The layers are told after the view has changed, because they read the new scale to resize what
// they keep at a fixed pixel size.
void Zoom(CMapWindow& m, float zoom) {
    m.view->SetZoom(zoom);
    for (auto& layer : m.layers) layer->OnZoom();
}

void MouseDown(CMapWindow& m, const FrMouseMsg* e) {
    if (!e || !Finite(e->x, e->y)) return;
    // Tested before the layers, so a marker under the pointer does not take the click. Both keys
    // must be held.
    if (MsCliHasEntryFlag4() && (e->modifiers & (kCtrl | kShift)) == (kCtrl | kShift)) {
        float world[2];
        ToWorld(m, e->x, e->y, world);
        const MapPos point{world[0], world[1], 0, 0};
        ChCliSendMapPoint(&point);
        return;
    }
    // Reverse of the drawing order, so the layer drawn last gets the press first. Any nonzero
    // answer ends the press and no drag begins.
    for (auto it = m.layers.rbegin(); it != m.layers.rend(); ++it)
        if ((*it)->OnMouseDown(e)) return;
    m.dragging = true;
    m.drag[0] = e->x;
    m.drag[1] = e->y;
    char16_t name[8] = {};
    FileIdToName(kGrabCursor, name);
    static const u32 kHot[2] = {6, 6};
    FrameSetCursor(m.frameId, name, kHot);
}

void MouseMove(CMapWindow& m, const FrMouseMsg* e) {
    if (!e || !Finite(e->x, e->y)) return;
    if (!m.dragging) {
        for (auto& layer : m.layers) layer->OnMouseMove(e);
        return;
    }
    if (e->pressed & kHeldLeft) {
        float from[2], to[2];
        m.view->ScreenToMap(m.drag[0], m.drag[1], from);
        m.view->ScreenToMap(e->x, e->y, to);
        // Both points are converted with the same centre, so their difference is the pointer's
        // travel. In a frame 400 wide at scale 2, moving from 0 to 0.1 shifts the target 10 units
        // left, and the map stays under the pointer.
        const float target[2] = {m.view->Target()[0] + from[0] - to[0], m.view->Target()[1] + from[1] - to[1]};
        m.view->SetCentre(target, true);
    } else if (e->pressed & kHeldMiddle) {
        // Dragging up over the full frame height changes y by 2 and so adds 0.5 to the scale;
        // SetZoom applies the limits.
        Zoom(m, m.view->GetScale() + (e->y - m.drag[1]) * 0.25f);
    }
    m.drag[0] = e->x;
    m.drag[1] = e->y;
}

void Draw(CMapWindow& m) {
    float r[4];
    m.view->VisibleRect(r);
    for (auto& layer : m.layers) layer->Draw();
    // A second pass, so overlays lie above the main drawing of all layers and not just of their
    // own. The arrow follows last.
    for (auto& layer : m.layers) layer->DrawOverlay();
    if ((m.mapRect[0] != m.mapRect[2] || m.mapRect[1] != m.mapRect[3]) && m.arrow) GmMapRender(r, 1, &m.arrow);
}

// The layers are pushed in drawing order, bottom first: the background, flags, markers, agents.
// Whether flags and agents get a layer is decided here once and does not change while the window
// stays attached.
void CMapWindow::OnAttach(uintptr_t) {
    CMapWindow* m = this;
    u32 clip[4];
    GmMapWindowRects(m->mapRect, clip);
    m->view = GmMapWindowViewCreate(FrameTestStyle(frameId, kStyleFitted) != 0, m->mapRect, clip);
    const u32 map = MsCliGetMapId();
    if (GmMapUsesMapImage()) {
        m->view->SetZoom(2.5f);
        m->layers.push_back(std::make_unique<CMapLayerImage>(m->view.get(), m->mapRect));
    } else {
        // Without a current map the last row of the world table serves as the region.
        const u32 region = map < kGmMapNone ? MsCliGetMapRegion() : kConstWorldRows - 1;
        m->layers.push_back(std::make_unique<CMapLayerWorld>(m->view.get(), region, m->mapRect, clip));
    }
    if (HasFlags()) m->layers.push_back(std::make_unique<CMapLayerFlags>(m->view.get(), m->mapRect));
    m->layers.push_back(std::make_unique<CMapLayerMarkers>(m->view.get(), m->frameId, m->mapRect));
    if (MsCliIsObserving()) m->layers.push_back(std::make_unique<CMapLayerAgents>(m->view.get(), m->frameId, m->mapRect));
    FrameSetMouseFlags(m->frameId, 34 | 8, 0);
    const u32 mapName = map < kGmMapNone ? ConstMissionGet(map)[29] : 0;
    FrameSetTitle(m->frameId, mapName ? TextFormat(kTitleOfMap, {TextCoded(10, TextGet(kTitle)),
                                                               TextCoded(11, TextGet(mapName))})
                                    : TextGet(kTitle));
    // The draw message is what drives Step, through OnDraw.
    FrameRegisterNotify(m->frameId, FrMsgDraw);
    for (u32 code : kNotifications) FrameRegisterNotify(m->frameId, code);
    char16_t name[8] = {};
    FileIdToName(MsCliIsObserving() ? kObserverArrow : kArrow, name);
    if (HHandle texture = FrGr().GrTextureLoad(name, 0)) {
        const u32 op = 7, stage = 402;
        HHandle material = FrGr().GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0);
        struct V {
            float x, y, z, u, v;
        };
        const float lo = 1.0f / 64, hi = 63.0f / 64;
        // A 32 by 32 square whose origin lies 4.5 units below its middle. The origin is the point
        // set on the player and the one the heading turns around.
        const V v[4] = {{-16, 20.5f, 0, lo, lo}, {16, 20.5f, 0, hi, lo}, {-16, -11.5f, 0, lo, hi}, {16, -11.5f, 0, hi, hi}};
        const u16 idx[6] = {0, 3, 2, 0, 1, 3};
        HHandle geoset = FrGr().GrGeosetCreate(4, 0x101, v, 6, idx, 0);
        const u32 white = 0xFFFFFFFF;
        if (geoset && material) m->arrow = FrGr().GrModelCreate(1, &geoset, &material, nullptr, &white);
        HandleClose(geoset);
        HandleClose(material);
        HandleClose(texture);
    }
    float p[2];
    if (PlayerPoint(*m, p)) m->view->SetPlayer(p);
    // Starting from the same point keeps the first Step from taking the initial placement for a
    // movement.
    std::copy(m->view->Player(), m->view->Player() + 2, m->lastPlayer);
    m->view->SetCentre(m->view->Player(), true);
    PlaceArrow(*m);
}

// The layers go before the view they point to.
CMapWindow::~CMapWindow() {
    HandleClose(arrow);
    layers.clear();
    view.reset();
}

void CMapWindow::OnMouseDown(uintptr_t w) { MouseDown(*this, reinterpret_cast<const FrMouseMsg*>(w)); }
void CMapWindow::OnMouseMove(uintptr_t w) { MouseMove(*this, reinterpret_cast<const FrMouseMsg*>(w)); }

// A press that a layer took has set neither the flag nor the cursor, so there is nothing to undo.
void CMapWindow::OnMouseUp(uintptr_t) {
    if (!dragging) return;
    dragging = false;
    FrameClearCursor(frameId);
}

void CMapWindow::OnCacheDraw(uintptr_t) { Draw(*this); }

void CMapWindow::OnSize(uintptr_t w) {
    if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) Resize(*this, s->clientWidth, s->clientHeight);
}

void CMapWindow::OnDraw(uintptr_t w) {
    if (const auto* d = reinterpret_cast<const FrDrawMsg*>(w)) Step(*this, d->seconds);
}

void CMapWindow::OnPaint(uintptr_t w) {
    const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
    // Only a view that does not follow the player, the fitted one, gets a callout.
    if (!p || !(p->layers & 1) || view->FollowsPlayer()) return;
    FrPointF at{};
    // The stored target is in the parent's coordinates, while the callout's triangles are local to
    // this frame.
    FrameMapPoint(&at, FrameGetParent(frameId), {float(callout[0]), float(callout[1])}, frameId);
    const float target[2] = {at.x, at.y};
    GmMapAddCallout(frameId, p->client, target);
}

u32 CMapWindow::OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == GM_MAP_WINDOW_MSG_CALLOUT) {
        callout[0] = s32(w);
        callout[1] = s32(l);
        return 0;
    }
    // Each layer gets the code and picks out what concerns it; the default procedure does not see
    // codes in this range.
    if (info->code >= FrMsgUiBase && info->code <= 0x10000164) {
        for (auto& layer : layers) layer->OnNotify(info->code, w);
        return 0;
    }
    return FrameDefProc(info, w, l);
}

// The wheel, drops and drags over the map, which have no slot -> whether the
// message was one.
bool Pointer(CMapWindow& m, u32 code, uintptr_t w) {
    switch (code) {
        case FrMsgWheel:
            // The button field carries a signed wheel amount here, hence the cast: 120 adds 0.5 to
            // the scale and -120 takes 0.5 away.
            if (const auto* e = reinterpret_cast<const FrMouseMsg*>(w)) Zoom(m, m.view->GetScale() + float(s32(e->button)) / 240.0f);
            return true;
        case FrMsgDrop: {
            const auto* d = reinterpret_cast<const FrDragMsg*>(w);
            if (!d || !Finite(d->x, d->y)) return true;
            float p[2], world[2];
            m.view->ScreenToMap(d->x, d->y, p);
            if (!Inside(m.mapRect, p)) return true;
            GmMapMapToWorld(world, m.mapRect, p);
            // The point is a local array, so the parent has to read it during the notification.
            FrameNotifyParent(m.frameId, kNotifyDrop, reinterpret_cast<uintptr_t>(world), 0);
            return true;
        }
        case FrMsgDragOver: {
            const auto* d = reinterpret_cast<const FrDragMsg*>(w);
            // A drag of another kind leaves the accepted flag untouched, though the message still
            // counts as handled.
            if (!d || d->kind != 0 || !d->accepted || !Finite(d->x, d->y)) return true;
            float p[2];
            m.view->ScreenToMap(d->x, d->y, p);
            *reinterpret_cast<u32*>(d->accepted) = Inside(m.mapRect, p) ? 1 : 0;
            return true;
        }
        default: return false;
    }
}

bool CMapWindow::OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
    return Pointer(*this, info->code, w);
}

}  // namespace IGmMapWindow

u32 GmMapWindowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMapWindow>::Proc(info, w, l);
}

u32 GmMapCalloutTriangles(const FrRectF& rect, const float target[2], std::vector<FrModelVertex>* out) {
    out->clear();
    if (!std::isfinite(target[0]) || !std::isfinite(target[1])) return 0;
    // The edges are moved in by 5, 4 and 4 at the left, bottom and right, and out by 3 at the top.
    // For {0, 0, 100, 50} they are 5, 4, 96 and 53, so a target at (150, 80) lies beyond two sides
    // and yields two triangles.
    const float l = rect.x0 + 5, b = rect.y0 + 4, r = rect.x1 - 4, t = rect.y1 + 3;
    const float x = target[0], y = target[1];
    // A triangle from the point to each side it lies beyond.
    if (x < l) out->insert(out->end(), {{x, y, 0, 0, 0}, {l, t, 0, 0, 0}, {l, b, 0, 0, 0}});
    else if (x > r) out->insert(out->end(), {{x, y, 0, 0, 0}, {r, b, 0, 0, 0}, {r, t, 0, 0, 0}});
    if (y < b) out->insert(out->end(), {{x, y, 0, 0, 0}, {l, b, 0, 0, 0}, {r, b, 0, 0, 0}});
    else if (y > t) out->insert(out->end(), {{x, y, 0, 0, 0}, {r, t, 0, 0, 0}, {l, t, 0, 0, 0}});
    return u32(out->size() / 3);
}

void GmMapAddCallout(u32 frame, const FrRectF& rect, const float target[2]) {
    std::vector<FrModelVertex> v;
    // With the target inside there is nothing to draw, and no graphics objects are made.
    if (!GmMapCalloutTriangles(rect, target, &v)) return;
    const u8 shade[4] = {0, 0, 0, 96};
    HHandle texture = FrGr().GrTextureCreateColorEx(shade, 0);
    const u32 op = 7, stage = 0;
    HHandle material = texture ? FrGr().GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0) : nullptr;
    HandleClose(texture);
    if (!material) return;
    std::vector<u16> indices(v.size());
    // The triangles share no vertices, so the indices simply count up; there are at most two
    // triangles and thus six indices.
    for (u16 i = 0; i < indices.size(); ++i) indices[i] = i;
    HHandle model = FrModelBuild(v.data(), u32(v.size()), indices.data(), u32(indices.size()), material);
    HandleClose(material);
    FrameAddContent(frame, 1, &model, 0);
    HandleClose(model);
}

float GmMapCameraHeading() {
    const Vec3 d = GmCamGetViewDirection();
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    // With x as the first argument the angle starts at +y and grows clockwise: a view along +x
    // gives a quarter turn. Looking almost straight down leaves no usable direction, and the
    // heading is 0.
    return len > 1e-4f ? std::atan2(d.x / len, d.y / len) : 0.0f;
}

const CMapWindowView* GmMapWindowGetView(u32 frame) {
    const CMapWindow* m = UiCtlInstanceOf<CMapWindow>(frame, GmMapWindowProc);
    return m ? m->view.get() : nullptr;
}

const CMapLayerMarkers* GmMapWindowGetMarkers(u32 frame) {
    const CMapWindow* m = UiCtlInstanceOf<CMapWindow>(frame, GmMapWindowProc);
    if (!m) return nullptr;
    for (const auto& layer : m->layers)
        if (const auto* markers = dynamic_cast<const CMapLayerMarkers*>(layer.get())) return markers;
    return nullptr;
}
