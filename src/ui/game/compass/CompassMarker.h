#pragma once
// The compass's map markers: each visible marker a 32 x 32 icon on the disc,
// kept on the rim when far, hidden in cells the player has not explored,
// highlighted under the mouse and offered for tooltips and flag placement.
// Icons are copied once into shared 128 x 128 pages of 16, one draw a page.
// Game thread only.

#include <vector>

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "client/ChCliQuest.h"
#include "ui/game/compass/CompassProj.h"

constexpr u32 kCompassMarkerShown = 0x1;  // shown in unexplored cells too
constexpr u32 kCompassMarkerOnMap = 0x2;  // shown at all

class CCompassMarker {
public:
    struct Entry {
        u32 id = 0;
        u32 visible = 0;
        s32 slot = -1;  // icon slot, kept for good once given
        float drawn[2];
        u32 alpha = 0;  // of the last draw
    };

    explicit CCompassMarker(const float rect[4]);
    ~CCompassMarker();
    CCompassMarker(const CCompassMarker&) = delete;
    CCompassMarker& operator=(const CCompassMarker&) = delete;

    void SetRect(const float rect[4]);
    void AddContent(u32 frame) const;
    void SetHighlighted(u32 marker) { m_highlighted = marker; }
    u32 Visible(const ChCliAgentMarker& record) const;
    // A marker changed (or is new); the icon is copied into its cell.
    void Refresh(const ChCliAgentMarker& record);
    // The explored grid changed.
    void Retest();
    void Update(const CompassView& view);
    // The marker drawn nearest to a canvas point within 3/64 of the disc's
    // height, and where it was drawn; 0 when none.
    u32 Nearest(const float point[2], float drawn[2]) const;
    // The marker a world position stands on (within the flag-pick radius); 0: none.
    u32 NearFlag(const float world[2]) const;

    const std::vector<Entry>& Entries() const { return m_entries; }
    u32 PageCount() const { return u32(m_pages.size()); }

private:
    struct Page {
        std::vector<CompassVertex> vertices;
        HHandle dynaset = nullptr;
        HHandle model = nullptr;
        HHandle texture = nullptr;
    };
    u32 AllocSlot();

    float m_rect[4] = {};
    u32 m_cells[4] = {};
    float m_world[4] = {};
    std::vector<Entry> m_entries;
    u32 m_slotsUsed = 0;
    std::vector<Page> m_pages;
    u32 m_highlighted = 0;
};
