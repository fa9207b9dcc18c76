#pragma once
// One region of the world map drawn in world-map units: the painted
// background, the overlay whose alpha shows the explored cells, the detail
// tiles that blend in with the detail factor, the territory bands, clouds,
// the grid pattern, the footprint trail, two position markers and a fade at
// the region's edge. It owns no frame: its owner gives it the rectangles, the
// detail and alpha, and calls Update once per frame and Draw inside its draw
// message. Models are placed with y negated. Game thread only.

#include <array>
#include <memory>
#include <vector>

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "ui/game/worldmap/GmMapFrontier.h"
#include "ui/game/worldmap/GmMapTileCache.h"

// The 8-byte explicit-alpha half of a DXT3 block for an explored cell: the
// corner weights of its neighbourhood mask interpolated at the quarters of
// the cell, 4 bits each, row by row.
void GmMapOverlayAlphaBlock(u32 mask, u8 out[8]);

// Places a world-map model: at the point (y negated), turned about the
// negative z axis, scaled.
void GmMapPlaceModel(HHandle model, const float at[2], float angle, float scale);
// Renders models under an orthographic projection of the view rectangle
// {left, top, right, bottom} (y negated); nothing without a device.
void GmMapRender(const float view[4], u32 count, const HHandle* models);
// A fade from opaque black at the outer rectangle to clear at the inner one;
// both {left, bottom, right, top} with y negated.
HHandle GmMapEdgeFade(const float outer[4], const float inner[4]);
// A model of quads {x0, y0, x1, y1, u0, v0, u1, v1} (y negated, (x0, y0) the
// top left) with one material; the material stays the caller's.
HHandle GmMapQuadModel(const std::vector<std::array<float, 8>>& quads, HHandle material);
// A one-stage material over an archive file's texture; null without it.
HHandle GmMapFileMaterial(u32 fileId, u32 op, u32 stage, u32 sort = 0);

class CMapView {
public:
    enum Marker : u32 { kMarkerA = 0, kMarkerB = 1, kMarkerNone = 2 };
    // One render group of the last draw: its models and the colour they got
    // (0xAARRGGBB), unless they carry their own (the tiles).
    struct Group {
        std::vector<HHandle> models;
        u32 colour = 0;
        bool own = false;
    };

    CMapView(u32 region, bool clouds);
    ~CMapView();
    CMapView(const CMapView&) = delete;
    CMapView& operator=(const CMapView&) = delete;

    // Rectangles {left, top, right, bottom} in world-map units.
    void SetViewRect(const float rect[4]);
    void SetRequestRect(const float rect[4]);
    void RefreshExplored(const float rect[4]);
    void SetEdgeRect(const float rect[4]);
    void SetMapRect(const u32 rect[4]);
    void SetFootprintTrail(bool on) { m_footprints = on; }
    void SetAlpha(float a);
    void SetDetail(float d);
    void SetZoomHint(float z) { m_zoomHint = z; }
    float ZoomHint() const { return m_zoomHint; }
    void SetPlayerPoint(const float point[2]);
    // Unset positions are (+inf, +inf).
    void SetMarkers(s32 agent, const float a[2], const float b[2]);
    void ClearMarkers();
    void ClearFrontier();
    void Update(float dt);
    // The draw: the groups, coloured, then rendered under an orthographic
    // projection of the view rectangle.
    void Draw();
    void CollectGroups();
    void DrawMarker();

    // What a reader sees.
    const CMapTileCache& Tiles() const { return *m_tiles; }
    const std::vector<Group>& LastDraw() const { return m_groups; }
    u32 MarkerDrawn() const { return m_drawMarker; }
    u32 MarkerAlpha() const { return m_drawAlpha; }
    float MarkerAngle(u32 which) const { return m_markers[which].angle; }
    // The footprint dots last written and how often they were written.
    u32 FootprintDots() const { return m_footprintDots; }
    u32 FootprintWrites() const { return m_footprintWrites; }
    // Overlay textures that took explored alpha (0 when the grid does not fit).
    u32 OverlayAlphaWrites() const { return m_overlayWrites; }
    HHandle BackgroundModel() const { return m_background; }
    HHandle OverlayModel() const { return m_overlay; }
    const std::vector<HHandle>& FrontierModels() const { return m_frontierModels; }

private:
    struct MarkerEntry {
        float position[2];
        float angle = 0;
        HHandle model = nullptr;
    };

    void BuildClouds();
    void BuildGridPattern();
    void BuildEdgeFade();
    void BuildBackground();
    void BuildOverlay();
    void WriteOverlayAlpha(s32 left, s32 top, s32 right, s32 bottom);
    void RequestTiles();
    void UpdateFootprints();
    void ApplyMarkers();
    void AddGroup(const std::vector<HHandle>& models, u32 colour);

    const u32 m_region;
    const bool m_clouds;
    u32 m_bgColumns = 0, m_bgRows = 0, m_ovColumns = 0, m_ovRows = 0, m_ovSize = 0;
    u32 m_columns = 0, m_rows = 0;
    std::unique_ptr<CMapTileCache> m_tiles;
    HHandle m_cloud[2] = {};
    HHandle m_pattern = nullptr;
    HHandle m_edge = nullptr;
    float m_edgeRect[4] = {};    // y negated: left, bottom, right, top
    float m_edgeRegion[4] = {};  // likewise
    bool m_edgeOwn = true;       // the region rectangle is the region row's own
    std::unique_ptr<CMapFrontierSet> m_frontier;
    std::vector<HHandle> m_frontierModels;
    bool m_firstRequest = true;
    HHandle m_footprintMaterial = nullptr, m_footprintModel = nullptr;
    bool m_footprints = false;
    s32 m_footprintCell[2] = {-1, -1};
    u32 m_footprintDots = 0, m_footprintWrites = 0;
    HHandle m_background = nullptr, m_overlay = nullptr;
    std::vector<HHandle> m_overlayTextures;
    bool m_overlayFits = false;
    u32 m_overlayWrites = 0;
    float m_player[2] = {};
    s32 m_markerAgent = -1;
    MarkerEntry m_markers[2];
    u32 m_drawMarker = kMarkerNone;
    u32 m_drawAlpha = 0;
    std::vector<Group> m_groups;
    float m_elapsed = 0;
    s32 m_origin[2] = {};
    u32 m_window[2] = {};
    float m_lastSize[2] = {-1, -1};
    float m_view[4] = {};
    u32 m_mapRect[4] = {};
    float m_alpha = 1, m_detail = 1, m_zoomHint = 1;
};
