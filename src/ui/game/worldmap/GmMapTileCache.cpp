/*
 * Keeps the detail tiles of one region's map and hands their models to the view. Request creates a
 * tile's record and opens its file, Update finishes pending loads and runs the fades, AddVisible
 * lists the models with their current alpha, and Expire removes records that are no longer
 * requested. m_tiles owns the tiles, while m_pending and m_fading hold plain pointers into it, so
 * a tile must leave both lists before it is erased. The first material made settles m_state for
 * the whole cache. Request and Expire have to be given times from the same clock.
 */
#include "ui/game/worldmap/GmMapTileCache.h"

#include <algorithm>

#include "base/rtl/Log.h"
#include "client/ChCliQuest.h"
#include "const/ConstWorld.h"
#include "engine/map/MapDevice.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "graphics/core/GrModel.h"
#include "graphics/texture/GrImage.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "ui/game/worldmap/GmMapMaterial.h"

namespace IGmMapTileCache {

constexpr u32 kSharedTexture = 52024;
constexpr u32 kCells = 16;  // explored cells across a tile
// 512 / 16 = 32 world-map units.
constexpr float kCell = kGmMapTileSize / kCells;
constexpr u32 kFormat = 0x301;  // position, coordinates, the weight as a second pair

struct Vertex {
    float x, y, z, u, v, weight, weight2;
};
// The buffer is passed on as raw memory described by kFormat, so the struct must be exactly seven
// floats without padding.
static_assert(sizeof(Vertex) == 28);

// None outside the region's detail grid.
const char16_t* TileName(u32 region, u32 column, u32 row) {
    if (region >= kConstWorldRows) return nullptr;
    const ConstWorldRow* r = ConstWorldGetRegion(region);
    if (column >= r->gridAWidth || row >= r->gridAHeight) return nullptr;
    return ConstWorldMapGetTile(region, column, row);
}

}  // namespace IGmMapTileCache

using namespace IGmMapTileCache;

void GmMapCornerWeights(u32 mask, float out[4]) {
    // Bit 4 is the cell itself and belongs to all four corners. With mask 0x1B (bits 0, 1, 3 and
    // 4) the weights are 1, 0.5, 0.5 and 0.25; with the cell alone, 0x10, each corner gets 0.25.
    static constexpr u32 kCorners[4][4] = {{0, 1, 3, 4}, {1, 2, 4, 5}, {3, 4, 6, 7}, {4, 5, 7, 8}};
    for (u32 c = 0; c < 4; ++c) {
        u32 set = 0;
        for (u32 b : kCorners[c]) set += (mask >> b) & 1;
        out[c] = float(set) / 4.0f;
    }
}

u32 GmMapExploredMask(s32 x, s32 y) {
    u32 width = 0, height = 0;
    ChCliGetExploredSize(&width, &height);
    u32 mask = 0;
    for (s32 dy = 0; dy < 3; ++dy)
        for (s32 dx = 0; dx < 3; ++dx) {
            // Widened and signed, so that the cells left of or above the grid come out negative
            // and are skipped. At cell (0, 0) of a fully explored grid bits 4, 5, 7 and 8 remain,
            // a mask of 0x1B0.
            const s64 cx = s64(x) + dx - 1, cy = s64(y) + dy - 1;
            if (cx < 0 || cy < 0 || cx >= s64(width) || cy >= s64(height)) continue;
            if (ChCliIsExplored(u32(cx), u32(cy))) mask |= 1u << (3 * dy + dx);
        }
    return mask;
}

CMapTileCache::CMapTileCache(u32 region) : m_region(region) {
    char16_t name[8] = {};
    FileIdToName(kSharedTexture, name);
    m_shared = FrGr().GrTextureLoad(name, 16);
    if (!m_shared) {
        const u8 white[4] = {255, 255, 255, 255};
        // Plain white has full alpha, so the tiles still draw and their edge follows the explored
        // weight alone.
        m_shared = FrGr().GrTextureCreateColorEx(white, 0);
    }
}

CMapTileCache::~CMapTileCache() {
    for (auto& [key, tile] : m_tiles) Destroy(*tile);
    HandleClose(m_shared);
}

const CMapTileCache::Tile* CMapTileCache::Find(u32 column, u32 row) const {
    auto it = m_tiles.find({column, row});
    return it != m_tiles.end() ? it->second.get() : nullptr;
}

void CMapTileCache::Request(u32 column, u32 row, float time, bool synchronous) {
    auto it = m_tiles.find({column, row});
    Tile* tile = it != m_tiles.end() ? it->second.get() : nullptr;
    // The record is stored even when the tile has no name or its file does not open. Later
    // requests then find it and do not try again until Expire has removed it.
    if (!tile && m_state != kDisabled) {
        auto made = std::make_unique<Tile>();
        tile = made.get();
        tile->column = column;
        tile->row = row;
        m_tiles[{column, row}] = std::move(made);
        if (const char16_t* name = TileName(m_region, column, row)) {
            tile->file = FileOpen(name, kFileRead, nullptr);
            if (tile->file) m_pending.push_back(tile);
        }
        // Only the request that creates the tile can load it on the spot. Such a tile leaves the
        // pending list and skips the fade, so it shows at full alpha from its first frame.
        if (synchronous && tile->file) {
            Load(*tile, true);
            Drop(m_pending, tile);
            tile->fade = 0;
        }
    }
    // Renewed on each request, which is what keeps a visible tile from expiring.
    if (tile) tile->lastUse = time;
}

void CMapTileCache::Update(float dt) {
    for (Tile* tile : m_pending) {
        // A tile that is not ready is passed over, so a slow file does not hold up those behind
        // it.
        if (m_state == kDisabled || !Load(*tile, false)) continue;
        Drop(m_pending, tile);
        if (tile->model) m_fading.push_back(tile);
        // Drop has just changed the list being walked, so the loop must end here. It also limits
        // the work to one finished tile per call, and a failed tile counts as finished.
        break;
    }
    for (size_t i = 0; i < m_fading.size();) {
        Tile* tile = m_fading[i];
        tile->fade -= dt;
        if (tile->fade > 0) {
            ++i;
            continue;
        }
        // The next tile moves into slot i, so the index is not advanced.
        m_fading.erase(m_fading.begin() + long(i));
    }
}

void CMapTileCache::Expire(float time) {
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (time - it->second->lastUse < kGmMapTileLife) {
            ++it;
            continue;
        }
        // Takes the tile out of both pointer lists before the erase below frees it.
        Destroy(*it->second);
        it = m_tiles.erase(it);
    }
}

void CMapTileCache::RefreshRect(s32 firstColumn, s32 firstRow, s32 endColumn, s32 endRow) {
    firstColumn = std::max(firstColumn, 0);
    firstRow = std::max(firstRow, 0);
    for (auto& [key, tile] : m_tiles) {
        if (!tile->model || s64(key.first) < firstColumn || s64(key.first) >= endColumn ||
            s64(key.second) < firstRow || s64(key.second) >= endRow)
            continue;
        // Only the geometry is replaced; the model and its fade carry on, and a failed build
        // leaves the old weights in place. Edge vertices also depend on cells of the neighbouring
        // tiles, so a change at a tile's border concerns those tiles too.
        if (HHandle geoset = BuildGeoset(*tile)) {
            GrModelSetGeoset(tile->model, 0, geoset);
            HandleClose(geoset);
        }
    }
}

void CMapTileCache::AddVisible(u32 column, u32 row, std::vector<HHandle>* list, float alpha) {
    auto it = m_tiles.find({column, row});
    if (it == m_tiles.end() || !it->second->model) return;
    const Tile& tile = *it->second;
    float a = alpha * 255.0f;
    // The fade counts down from 0.25: at 0.125 the factor is 0.5, and a full alpha of 255 becomes
    // 127.
    if (tile.fade > 0) a *= 1.0f - tile.fade / kGmMapTileFade;
    FrGr().GrModelSetAlpha(tile.model, u32(std::clamp(a, 0.0f, 255.0f)));
    // No reference is added, so the entry is good only as long as the tile stays in the cache.
    list->push_back(tile.model);
}

bool CMapTileCache::Load(Tile& tile, bool synchronous) {
    // A file still being read counts as not ready, unless the load is
    // synchronous: then the read waits for it.
    const bool read = FileIsReady(tile.file);
    const u32 known = read ? FileGetSize(tile.file) : 0;
    if (!known && !synchronous) return false;
    // A file not yet read gets here only in a synchronous load, where FileRead waits. A file that
    // is read but has size 0 is not decoded and ends as a failed tile.
    const bool ready = known || !read;
    u8** image = nullptr;
    GrPixelFormat format{};
    ImgSize size{};
    u32 levels = 0;
    bool decoded = false;
    if (ready) {
        u32 bytes = 0;
        const void* data = FileRead(tile.file, &bytes);
        decoded = data && GrImageLoadMemory(bytes, static_cast<const u8*>(data), &image, nullptr, &format, &size,
                                            &levels) && image;
        FileFreeData(tile.file, data);
        // A picture no texture can hold is a damaged tile, not a programming error.
        if (decoded && !GrTextureSizeIsValid(size)) {
            GrImageFree(image);
            image = nullptr;
            decoded = false;
        }
    }
    if (!decoded) {
        LogPrintA(1, "World map: tile %u,%u of region %u does not load.\n", tile.column, tile.row, m_region);
        HandleClose(tile.file);
        tile.file = nullptr;
        // True means finished, not successful: the tile leaves the pending list and stays in the
        // map without a model.
        return true;
    }
    const u32 dims[2] = {size.width, size.height};
    // Flags 33: the texture adopts the image.
    HHandle texture = FrGr().GrTextureCreate(image, format, dims, levels, 33);
    if (!texture) return true;
    const HHandle textures[2] = {m_shared, texture};
    HHandle material = GmMapMaterialCreateTile(textures);
    HandleClose(texture);
    // The first material is the trial for the whole cache. If the device cannot prepare it, the
    // state becomes kDisabled, and neither new records nor further loads follow.
    if (material && m_state == kUntried) m_state = MapDevicePrepare(material) ? kWorks : kDisabled;
    if (material && m_state == kWorks) {
        if (HHandle geoset = BuildGeoset(tile)) {
            const u32 white = 0xFFFFFFFF;
            tile.model = FrModelCreate(1, &geoset, &material, nullptr, &white);
            HandleClose(geoset);
        }
    }
    HandleClose(material);
    return true;
}

// A 17 x 17 vertex grid: neighbouring cells compute the same weight for a
// shared corner, so one vertex serves all four. y is negated, as every
// world-map model is placed.
HHandle CMapTileCache::BuildGeoset(const Tile& tile) const {
    std::vector<Vertex> vertices((kCells + 1) * (kCells + 1));
    const s32 baseX = s32(tile.column * kCells), baseY = s32(tile.row * kCells);
    for (u32 j = 0; j <= kCells; ++j)
        for (u32 i = 0; i <= kCells; ++i) {
            // The corner is the top-left of cell (i, j), or the right or
            // bottom corner of the last cell on that side.
            const u32 ci = std::min(i, kCells - 1), cj = std::min(j, kCells - 1);
            float w[4];
            GmMapCornerWeights(GmMapExploredMask(baseX + s32(ci), baseY + s32(cj)), w);
            const float weight = w[(j > cj ? 2 : 0) + (i > ci ? 1 : 0)];
            Vertex& v = vertices[j * (kCells + 1) + i];
            v.x = float(tile.column) * kGmMapTileSize + float(i) * kCell;
            v.y = -(float(tile.row) * kGmMapTileSize + float(j) * kCell);
            v.z = 0;
            v.u = float(i) / kCells;
            v.v = float(j) / kCells;
            v.weight = v.weight2 = weight;
        }
    std::vector<u16> indices;
    indices.reserve(kCells * kCells * 6);
    for (u32 j = 0; j < kCells; ++j)
        for (u32 i = 0; i < kCells; ++i) {
            // A row has 17 vertices, so the first cell uses 0, 1, 17 and 18 and gives the
            // triangles (0, 18, 17) and (0, 1, 18). The 289 vertices fit 16-bit indices.
            const u16 tl = u16(j * (kCells + 1) + i), tr = u16(tl + 1), bl = u16(tl + kCells + 1), br = u16(bl + 1);
            const u16 q[6] = {tl, br, bl, tl, tr, br};
            indices.insert(indices.end(), q, q + 6);
        }
    return FrGr().GrGeosetCreate(u32(vertices.size()), kFormat, vertices.data(), u32(indices.size()), indices.data(),
                                 0);
}

void CMapTileCache::Destroy(Tile& tile) {
    // Both lists are cleared of the tile first, since Update would otherwise follow a pointer to
    // freed memory.
    Drop(m_pending, &tile);
    Drop(m_fading, &tile);
    HandleClose(tile.model);
    HandleClose(tile.file);
    tile.model = tile.file = nullptr;
}

void CMapTileCache::Drop(std::vector<Tile*>& list, const Tile* tile) {
    list.erase(std::remove(list.begin(), list.end(), tile), list.end());
}
