#pragma once
// What the map window draws, layer by layer, in its world-map units. A layer
// is offered the window's steps, presses, notifications and zoom changes and
// draws inside the window's draw message. Game thread only.

#include <memory>

#include "base/rtl/Types.h"
#include "ui/game/worldmap/GmMapView.h"
#include "ui/game/worldmap/GmMapWindow.h"

struct FrMouseMsg;

class CMapLayer {
public:
    explicit CMapLayer(CMapWindowView* view) : m_view(view) {}
    virtual ~CMapLayer() = default;
    virtual void Update(float) {}
    virtual u32 OnMouseDown(const FrMouseMsg*) { return 0; }
    virtual void OnMouseMove(const FrMouseMsg*) {}
    virtual void OnNotify(u32, uintptr_t) {}
    virtual void OnZoom() {}
    virtual void Draw() {}
    virtual void DrawOverlay() {}

protected:
    CMapWindowView* m_view;
};

// The world map around the current map, without clouds; the active quest's
// markers.
class CMapLayerWorld final : public CMapLayer {
public:
    CMapLayerWorld(CMapWindowView* view, u32 region, const u32 mapRect[4], const u32 clipRect[4]);
    void Update(float dt) override;
    void OnNotify(u32 code, uintptr_t data) override;
    void Draw() override { m_map.Draw(); }
    void DrawOverlay() override { m_map.DrawMarker(); }
    const CMapView& Map() const { return m_map; }

private:
    void QuestMarkers(u32 quest, const float world[2]);

    CMapView m_map;
    u32 m_mapRect[4] = {};
    u32 m_quest = 0;  // the quest of the markers, 0: none
};
