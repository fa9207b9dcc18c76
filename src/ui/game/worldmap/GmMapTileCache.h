#pragma once
// The world map's detail tiles: 512-unit squares of artwork, one archive file
// each, loaded as the view asks for them (at most one completes per frame),
// faded in over 0.25 s, their alpha following the explored grid per vertex,
// and dropped 10 s after the view last asked. One cache per view and region
// row. Game thread only.

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

constexpr float kGmMapTileSize = 512.0f;
constexpr float kGmMapTileFade = 0.25f;
constexpr float kGmMapTileLife = 10.0f;

// The explored weights {top-left, top-right, bottom-left, bottom-right} of a
// 32-unit cell's corners from its 3 x 3 neighbourhood mask (bit 3 dy + dx):
// each corner the share of set cells among the four that meet there.
void GmMapCornerWeights(u32 mask, float out[4]);
// The neighbourhood mask of explored-grid cell (x, y); cells outside the
// grid count as clear.
u32 GmMapExploredMask(s32 x, s32 y);

class CMapTileCache {
public:
    enum State : u32 { kDisabled = 0, kUntried = 1, kWorks = 2 };
    struct Tile {
        u32 column = 0, row = 0;
        float fade = kGmMapTileFade;
        HHandle file = nullptr;
        float lastUse = 0;
        HHandle model = nullptr;
    };

    explicit CMapTileCache(u32 region);
    ~CMapTileCache();
    CMapTileCache(const CMapTileCache&) = delete;
    CMapTileCache& operator=(const CMapTileCache&) = delete;

    void Request(u32 column, u32 row, float time, bool synchronous);
    void Update(float dt);
    void Expire(float time);
    // Half-open range, clamped at 0.
    void RefreshRect(s32 firstColumn, s32 firstRow, s32 endColumn, s32 endRow);
    void AddVisible(u32 column, u32 row, std::vector<HHandle>* list, float alpha);

    u32 State() const { return m_state; }
    const Tile* Find(u32 column, u32 row) const;
    size_t Pending() const { return m_pending.size(); }
    size_t Fading() const { return m_fading.size(); }

private:
    using Key = std::pair<u32, u32>;
    // True when the tile completed (loaded or failed).
    bool Load(Tile& tile, bool synchronous);
    HHandle BuildGeoset(const Tile& tile) const;
    void Destroy(Tile& tile);
    static void Drop(std::vector<Tile*>& list, const Tile* tile);

    HHandle m_shared = nullptr;
    std::map<Key, std::unique_ptr<Tile>> m_tiles;
    std::vector<Tile*> m_fading, m_pending;
    u32 m_state = kUntried;
    u32 m_region = 0;
};
