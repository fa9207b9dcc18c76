#pragma once
// What the map window draws, layer by layer, in its world-map units. A layer
// is offered the window's steps, presses, notifications and zoom changes and
// draws inside the window's draw message. Game thread only.

#include <map>
#include <memory>
#include <vector>

#include "base/rtl/Handle.h"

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

// Whether a marker shows: lit by its own flag, on a map drawn from its own
// picture, or in an explored cell (every cell without a grid; a cell beyond
// the grid is dark). The point is in world-map units.
u32 GmMapMarkerLit(u32 markerFlags, const float point[2]);

// The current map's own picture (its mission row's DXT1 image) in tiles of
// 256 pixels, one pixel a unit, fading to black beyond its edge.
class CMapLayerImage final : public CMapLayer {
public:
    CMapLayerImage(CMapWindowView* view, const u32 mapRect[4]);
    ~CMapLayerImage() override;
    void Update(float dt) override;
    void Draw() override;
    u32 TileCount() const { return m_tiles; }
    u32 EdgeBuilds() const { return m_edgeBuilds; }

private:
    std::vector<HHandle> m_tileModels;
    HHandle m_edge = nullptr, m_black = nullptr;
    u32 m_tiles = 0, m_edgeBuilds = 0;
    float m_map[4] = {};   // left, top, right, bottom
    float m_last[4] = {};  // the visible rectangle of the last edge build
    bool m_built = false;
};

// The party flag (0) and the flags of the first three heroes, each a 32-pixel
// icon, the lower row of the picture while a lit marker stands near it.
class CMapLayerFlags final : public CMapLayer {
public:
    CMapLayerFlags(CMapWindowView* view, const u32 mapRect[4]);
    ~CMapLayerFlags() override;
    void OnNotify(u32 code, uintptr_t data) override;
    void OnZoom() override;
    void Draw() override;
    // World position of flag i; (+inf, +inf) while it is not placed.
    const float* Flag(u32 i) const { return m_at[i]; }
    u32 Row(u32 i) const { return m_row[i]; }

private:
    void Set(u32 i, const float world[2]);
    void Place(u32 i);

    u32 m_mapRect[4] = {};
    HHandle m_models[4][2] = {};
    float m_at[4][2];
    u32 m_row[4] = {};
};

// The character client's map markers as 32-pixel icons copied into atlas
// textures of sixteen, dark in cells not yet explored; the player's ring; a
// press on a marker follows its agent when observing.
class CMapLayerMarkers final : public CMapLayer {
public:
    struct Entry {
        u32 agent = 0;
        u32 slot = 0;
        u32 lit = 0;
        float at[2] = {};
    };
    CMapLayerMarkers(CMapWindowView* view, u32 frame, const u32 mapRect[4]);
    ~CMapLayerMarkers() override;
    CMapLayerMarkers(const CMapLayerMarkers&) = delete;
    CMapLayerMarkers& operator=(const CMapLayerMarkers&) = delete;
    void Update(float dt) override;
    u32 OnMouseDown(const FrMouseMsg* e) override;
    void OnMouseMove(const FrMouseMsg* e) override;
    void OnNotify(u32 code, uintptr_t data) override;
    void OnZoom() override;
    void Draw() override;
    // The lit marker nearest to a point (world-map units) within the reach; 0: none.
    u32 Nearest(const float point[2], float reach) const;
    const std::map<u32, Entry>& Entries() const { return m_entries; }
    u32 AtlasCount() const { return u32(m_groups.size()); }
    // Lit and dark quads of group g's last rebuild.
    u32 Quads(u32 g, bool lit) const { return lit ? m_groups[g].lit : m_groups[g].quads - m_groups[g].lit; }
    u32 Rebuilds() const { return m_rebuilds; }

private:
    struct Group {
        HHandle texture = nullptr, dynaset = nullptr, model = nullptr;
        bool dirty = true;
        u32 quads = 0, lit = 0;
    };
    void Refresh(u32 id);
    void RefreshAll();
    void Rebuild(u32 g);

    u32 m_frame;
    u32 m_mapRect[4] = {};
    std::map<u32, Entry> m_entries;
    std::vector<Group> m_groups;
    u32 m_slots = 0;
    HHandle m_ring = nullptr;
    u32 m_hovered = 0;
    u32 m_rebuilds = 0;
};

// Observer mode: every agent of the seven kind groups as a coloured dot, the
// followed agent ringed; a press on a dot asks the world view to select it.
class CMapLayerAgents final : public CMapLayer {
public:
    struct Dot {
        u32 agent;
        float at[2];
        u32 colour;
        u32 style;
    };
    CMapLayerAgents(CMapWindowView* view, u32 frame, const u32 mapRect[4]);
    ~CMapLayerAgents() override;
    CMapLayerAgents(const CMapLayerAgents&) = delete;
    CMapLayerAgents& operator=(const CMapLayerAgents&) = delete;
    void Update(float dt) override;
    u32 OnMouseDown(const FrMouseMsg* e) override;
    void OnMouseMove(const FrMouseMsg* e) override;
    void OnNotify(u32 code, uintptr_t data) override;
    void Draw() override;
    const std::vector<Dot>& Dots() const { return m_dots; }
    bool SkipsRecentre() const { return m_skip; }

private:
    const Dot* Nearest(const float point[2]) const;

    u32 m_frame;
    u32 m_mapRect[4] = {};
    std::vector<Dot> m_dots;
    HHandle m_dynaset = nullptr, m_model = nullptr;
    HHandle m_ring[2] = {};
    s32 m_focus = -1;  // index of the followed agent's dot
    bool m_skip = false;
    u32 m_hovered = 0;
};
