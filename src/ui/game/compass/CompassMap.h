#pragma once
// The compass's minimap: the ground within 4500 world units of the centre,
// cut from the region's world-map tiles (512 x 512 DXT1 texels of 96 world
// units) or from the map's own image into a 128 x 128 wrap-around DXT1
// texture, of which only the bands that newly enter the window are copied,
// drawn on a disc turned with the view. Tiles come through a four-slot cache.
// Game thread only.

#include <array>
#include <vector>

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "ui/game/compass/CompassProj.h"

constexpr u32 kCompassMapSize = 128;  // texels across the composed texture
constexpr u32 kCompassMapTile = 512;
constexpr u32 kCompassMapDefaultImage = 9153;

class CCompassMap {
public:
    // A DXT1 picture: 8-byte blocks, row by row.
    struct Image {
        u32 width = 0, height = 0;
        std::vector<u8> blocks;
        bool Empty() const { return blocks.empty(); }
        const u8* Block(u32 x, u32 y) const;  // texel (x, y), on 4-texel boundaries
    };

    explicit CCompassMap(const float rect[4]);
    ~CCompassMap();
    CCompassMap(const CCompassMap&) = delete;
    CCompassMap& operator=(const CCompassMap&) = delete;

    void SetRect(const float rect[4]);
    void AddContent(u32 frame) const;
    void Update(const float centre[2], const float direction[2]);

    // What a reader of the minimap sees: the composed blocks (N x N texels,
    // texel (x, y) of any window at ((y mod N) / 4, (x mod N) / 4)), the
    // loaded window {left, top, right, bottom} in map texels, the textures
    // made so far and the disc.
    const std::vector<u8>& Composed() const { return m_composed; }
    const s32* LoadedWindow() const { return m_loaded; }
    u32 TexturesMade() const { return m_texturesMade; }
    HHandle Model() const { return m_model; }
    const Image& DefaultImage() const { return m_default; }
    // The bands the last rebuild filled, in order, and the cached tiles by slot.
    const std::vector<std::array<s32, 4>>& LastBands() const { return m_bands; }
    void CachedTile(u32 slot, s32* x, s32* y) const { *x = m_slots[slot].x, *y = m_slots[slot].y; }

private:
    struct Slot {
        s32 x = -1, y = -1;
        Image image;
        u32 stamp = 0;
    };

    void Rebuild(const float centre[2]);
    void FillRect(s32 left, s32 top, s32 right, s32 bottom);
    void FillDefault(s32 left, s32 top, s32 right, s32 bottom);
    void CopyFrom(const Image& image, s32 left, s32 top, s32 right, s32 bottom, s32 dx, s32 dy, bool wrap);
    const Image& TileGet(s32 x, s32 y);
    u8* Target(s32 x, s32 y);

    std::vector<u8> m_composed;
    Slot m_slots[4];
    u32 m_mapTexels[2] = {};
    float m_world[4] = {};  // left, bottom, right, top
    s32 m_loaded[4] = {};
    u32 m_rebuilds = 0;
    u32 m_region = 0;
    u32 m_mission[4] = {};
    u32 m_ownImage = 0;     // file id of the map's own picture, 0: region tiles
    bool m_usable = true;   // the map and its rectangle lie on the 4-texel grid
    Image m_default;
    HHandle m_model = nullptr;
    float m_rect[4] = {};
    u32 m_texturesMade = 0;
    std::vector<std::array<s32, 4>> m_bands;
};

// The picture of an archive file as DXT1 (others converted, with a log
// line); false when it does not load.
bool CompassMapLoadDxt1(u32 fileId, CCompassMap::Image* out);
