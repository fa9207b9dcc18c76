#include "ui/game/worldmap/GmMapWindow.h"

#include <algorithm>
#include <cmath>

#include "client/MsCliApi.h"
#include "const/ConstMission.h"
#include "const/ConstWorld.h"
#include "engine/map/MapEnv.h"
#include "ui/game/worldmap/GmMapHelpers.h"
#include "ui/pregame/UiSmooth.h"
#include "ui/world/GmContext.h"

namespace IGmMapWindow {

constexpr float kSmoothing = 1.0f;

float Zoom() {
    return GmContextExists() ? GmContextGet()->worldMapZoom : kGmMapZoomLow;
}

class CFreeView final : public CMapWindowView {
public:
    using CMapWindowView::CMapWindowView;
    void FitToFrame(float[2], float[2], const float[4]) const override {}
    float GetScale() const override { return std::clamp(Zoom(), kGmMapZoomLow, kGmMapZoomHigh); }
    u32 FollowsPlayer() const override { return 1; }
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
    void SetCentre(const float[2], bool) override {
        const float middle[2] = {float(m_map[0] + m_map[2]) / 2, float(m_map[1] + m_map[3]) / 2};
        Clamp(middle, 1.0f, m_target);
        std::copy(m_target, m_target + 2, m_centre);
    }
};

bool Overlap(const u32 a[4], const u32 b[4]) {
    return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

}  // namespace IGmMapWindow

using namespace IGmMapWindow;

CMapWindowView::CMapWindowView(const u32 mapRect[4], const u32 clipRect[4]) {
    std::copy(mapRect, mapRect + 4, m_map);
    std::copy(clipRect, clipRect + 4, m_clip);
    m_centre[0] = m_target[0] = float(m_map[0] + m_map[2]) / 2;
    m_centre[1] = m_target[1] = float(m_map[1] + m_map[3]) / 2;
}

void CMapWindowView::SetFrameSize(float width, float height) {
    m_frame[0] = width;
    m_frame[1] = height;
}

void CMapWindowView::SetZoom(float zoom) {
    if (!std::isfinite(zoom)) return;
    if (GmContextExists()) GmContextGet()->worldMapZoom = std::clamp(zoom, kGmMapZoomLow, kGmMapZoomHigh);
    const float target[2] = {m_target[0], m_target[1]};
    SetCentre(target, true);
}

void CMapWindowView::Step(float dt) {
    float omega;
    const float k = IUiSmooth::Factor(kSmoothing, dt, &omega);
    for (u32 i = 0; i < 2; ++i) IUiSmooth::Step(m_centre[i], m_velocity[i], m_target[i], omega, k, dt);
}

void CMapWindowView::ScreenToMap(float nx, float ny, float out[2]) const {
    const float scale = GetScale();
    out[0] = nx * (m_frame[0] / scale / 2) + m_centre[0];
    out[1] = m_centre[1] - ny * (m_frame[1] / scale / 2);
}

void CMapWindowView::Clamp(const float point[2], float scale, float out[2]) const {
    for (u32 axis = 0; axis < 2; ++axis) {
        const float low = float(m_clip[axis]), high = float(m_clip[axis + 2]);
        const float extent = m_frame[axis] / scale;
        out[axis] = high - low > extent ? std::clamp(point[axis], low + extent / 2, high - extent / 2)
                                        : (low + high) / 2;
    }
}

std::unique_ptr<CMapWindowView> GmMapWindowViewCreate(bool fitted, const u32 mapRect[4], const u32 clipRect[4]) {
    if (fitted) return std::make_unique<CFittedView>(mapRect, clipRect);
    return std::make_unique<CFreeView>(mapRect, clipRect);
}

void GmMapWindowRects(u32 mapRect[4], u32 clipRect[4]) {
    std::fill(mapRect, mapRect + 4, 0u);
    std::fill(clipRect, clipRect + 4, 0u);
    if (GmMapUsesMapImage()) {
        float world[4] = {};  // left, bottom, right, top
        MapGetRect(world);
        mapRect[2] = u32(std::max(0.0f, std::floor((world[2] - world[0]) / kGmMapUnit)));
        mapRect[3] = u32(std::max(0.0f, std::floor((world[3] - world[1]) / kGmMapUnit)));
        std::copy(mapRect, mapRect + 4, clipRect);
        return;
    }
    const u32 map = MsCliGetMapId();
    if (map >= kGmMapNone) return;
    GmMapGetMissionRect(mapRect, map);
    if (!mapRect[0] && !mapRect[1] && !mapRect[2] && !mapRect[3]) {
        const u32* row = ConstMissionGet(map);
        mapRect[0] = mapRect[2] = row[16];
        mapRect[1] = mapRect[3] = row[17];
    }
    const u32 region = MsCliGetMapRegion();
    if (region < kConstWorldRows) {
        const ConstWorldRow* r = ConstWorldGetRegion(region);
        const u32 regionRect[4] = {r->originX, r->originY, r->width, r->height};
        std::copy(regionRect, regionRect + 4, clipRect);
    }
    if (!Overlap(clipRect, mapRect)) std::copy(mapRect, mapRect + 4, clipRect);
}
