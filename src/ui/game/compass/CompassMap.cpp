/*
 * Keeps a square DXT1 picture of the ground around the view centre and shows it on the compass
 * disc. Update calls Rebuild, which works out the window of texels needed and has FillRect write
 * only the parts not yet loaded into m_composed. FillRect lays down the default picture and then
 * copies blocks from the map's own image or from the region tiles held by TileGet. Texel positions
 * count from the world rectangle's left and its largest y, and they wrap around m_composed, so a
 * moving view overwrites old ground instead of shifting the picture. When m_texturesMade has
 * changed, Update makes a new texture from the whole of it.
 */
#include "ui/game/compass/CompassMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/MsCliApi.h"
#include "const/ConstMission.h"
#include "const/ConstWorld.h"
#include "engine/map/MapEnv.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrImage.h"
#include "platform/storage/File.h"

namespace ICompassMap {

constexpr const char* kWho = "CompassMap";
// Bytes in one DXT1 block, which covers 4 x 4 texels. Copying works in whole blocks, hence the
// many checks for multiples of 4.
constexpr u32 kBlock = 8;
constexpr u32 kTileBlocks = kCompassMapTile / 4;
constexpr float kUnit = 96.0f;
constexpr u32 kMissionHasImage = 26;

s32 FloorDiv(s32 a, s32 b) {
    // Rounds towards minus infinity where plain division rounds towards zero: -1 by 32 gives -1
    // and -33 gives -2. b must be positive.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
s32 Mod(s32 a, s32 b) {
    // The result lies in 0 to b - 1 for negative a too, so Mod(-4, 512) is 508.
    const s32 m = a % b;
    return m < 0 ? m + b : m;
}
s32 Down32(s32 v) {
    return FloorDiv(v, 32) * 32;
}
bool PowerOfTwo(u32 v) {
    return v && !(v & (v - 1));
}
bool OnGrid(s32 v) {
    return (v & 3) == 0;
}

// The first level of a loaded image as DXT1 blocks.
bool ToDxt1(u8** image, GrPixelFormat format, ImgSize size, bool logConversion, CCompassMap::Image* out) {
    // Partly filled blocks count as whole ones, so a width of 5 takes two blocks.
    const u32 bw = std::max(1u, (size.width + 3) / 4), bh = std::max(1u, (size.height + 3) / 4);
    out->width = size.width;
    out->height = size.height;
    out->blocks.assign(size_t(bw) * bh * kBlock, 0);
    if (format == DXT1) {
        std::memcpy(out->blocks.data(), image[0], out->blocks.size());
        return true;
    }
    if (logConversion) LogPrintA(1, "Converting world minimap texture to DXT1.\n");
    u8** converted = GrImageAlloc(DXT1, size, 1, nullptr);
    if (!converted) return false;
    GrImageBlt(converted, nullptr, DXT1, image, nullptr, format, size, 1, 0);
    std::memcpy(out->blocks.data(), converted[0], out->blocks.size());
    GrImageFree(converted);
    return true;
}

bool Load(u32 fileId, bool logConversion, CCompassMap::Image* out) {
    *out = {};
    if (!fileId) return false;
    char16_t name[8] = {};
    FileIdToName(fileId, name);
    u8** image = nullptr;
    GrPixelFormat format{};
    ImgSize size{};
    u32 levels = 0;
    if (!GrImageLoadFile(name, &image, nullptr, &format, &size, &levels) || !image) return false;
    // The source image is freed whether or not the conversion worked. After a failure out is empty
    // again, which callers test with Empty.
    const bool ok = ToDxt1(image, format, size, logConversion, out);
    GrImageFree(image);
    if (!ok) *out = {};
    return ok;
}

}  // namespace ICompassMap

using namespace ICompassMap;

const u8* CCompassMap::Image::Block(u32 x, u32 y) const {
    // x and y are texels. The width is rounded down here but up in ToDxt1, so beyond a single
    // block it must be a multiple of 4 for the rows to line up. In a picture 512 wide, texel (12,
    // 8) is block 2 * 128 + 3 = 259.
    const u32 perRow = std::max(1u, width / 4);
    return &blocks[(size_t(y / 4) * perRow + x / 4) * kBlock];
}

bool CompassMapLoadDxt1(u32 fileId, CCompassMap::Image* out) {
    return Load(fileId, true, out);
}

CCompassMap::CCompassMap(const float rect[4]) {
    // A map id outside the mission table falls back to the last world row.
    m_region = MsCliGetMapId() < kConstMissionCount ? MsCliGetMapRegion() : kConstWorldRows - 1;
    Image loaded;
    // The default picture is repeated in both directions, and a power of two gives either a single
    // block or a width that Block can step through.
    if (Load(kCompassMapDefaultImage, false, &loaded) && PowerOfTwo(loaded.width) && PowerOfTwo(loaded.height)) {
        m_default = std::move(loaded);
    } else {
        // One fully transparent block.
        m_default.width = m_default.height = 1;
        m_default.blocks.assign(kBlock, 0xFF);
    }
    // Plain black shows until Update has made its first texture.
    const u8 black[4] = {0, 0, 0, 0xFF};
    HHandle material = FrGr().GrMaterialCreateColor(black, 992, 0);
    const float centre[3] = {0, 0, 0};
    m_model = GrModelCreateDisc(centre, 16, kCompassDiscRadius, 0, material);
    HandleClose(material);
    FrGr().GrModelSetLayer(m_model, 6);
    SetRect(rect);
}

CCompassMap::~CCompassMap() {
    HandleClose(m_model);
}

void CCompassMap::SetRect(const float rect[4]) {
    std::copy(rect, rect + 4, m_rect);
    const float centre[3] = {(rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2, 0};
    GrTransIdentity(GR_TRANS_MODEL);
    GrTransTranslate(GR_TRANS_MODEL, centre);
    // The disc was built around the origin for a side of 1, so the shorter side is its scale and
    // it stays round: a 200 x 160 rect scales it by 160.
    GrTransScale(GR_TRANS_MODEL, std::min(rect[2] - rect[0], rect[3] - rect[1]));
    FrGr().GrModelSetTransform(m_model, 0);
}

void CCompassMap::AddContent(u32 frame) const {
    FrameAddContent(frame, 1, &m_model, 4);
}

void CCompassMap::Update(const float centre[2], const float direction[2]) {
    // Rebuild raises the counter only after changing m_composed, so most calls create no texture.
    // If making one fails, the model keeps the material it had.
    const u32 made = m_texturesMade;
    Rebuild(centre);
    if (m_texturesMade != made) {
        const u32 size[2] = {kCompassMapSize, kCompassMapSize};
        u8** image = GrImageAlloc(DXT1, ImgSize{kCompassMapSize, kCompassMapSize}, 1, nullptr);
        HHandle texture = nullptr;
        if (image) {
            std::memcpy(image[0], m_composed.data(), m_composed.size());
            texture = FrGr().GrTextureCreate(image, DXT1, size, 1, 16);
            GrImageFree(image);
        }
        if (texture) {
            const u32 op = 0, stage = 3584;
            HHandle material = FrGr().GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0);
            FrGr().GrModelSetMaterial(m_model, 0, material);
            HandleClose(material);
            HandleClose(texture);
        }
    }
    // The disc's unit-circle coordinates turned with the view; its rim reaches
    // the texels 4500 world units from the centre.
    const float span = kUnit * kCompassMapSize;
    const float k = kCompassReach / span;
    const float dx = direction[0], dy = direction[1];
    // The centre is not reduced to 0..1: Target stores texels modulo the same size, so whole turns
    // make no difference. Row 1 measures from the largest y because picture rows run against world
    // y.
    const float row0[4] = {k * dy, k * dx, 0, (centre[0] - m_world[0]) / span};
    const float row1[4] = {k * dx, -k * dy, 0, (m_world[3] - centre[1]) / span};
    const float row2[4] = {0, 0, 1, 0};
    GrMatrix m;
    GrMatrixFromRows(&m, row0, row1, row2);
    GrTransLoad(GR_TRANS_TEXTURE, &m);
    GrModelSetTextureTransform(m_model, 0);
}

void CCompassMap::Rebuild(const float centre[2]) {
    // Set up once, on the first call. The map's size in texels and its mission row are not read
    // again.
    if (m_composed.empty()) {
        m_composed.assign(size_t(kCompassMapSize / 4) * (kCompassMapSize / 4) * kBlock, 0);
        MapGetRect(m_world);
        m_mapTexels[0] = u32(std::max(0.0f, std::round((m_world[2] - m_world[0]) / kUnit)));
        m_mapTexels[1] = u32(std::max(0.0f, std::round((m_world[3] - m_world[1]) / kUnit)));
        if (MsCliGetMapId() < kConstMissionCount) {
            const u32* row = ConstMissionGet(MsCliGetMapId());
            const u32* r = row + (MsCliGetInstanceType() != 0 ? 22 : 18);
            std::copy(r, r + 4, m_mission);
            m_ownImage = row[kMissionHasImage];
        }
        bool onGrid = OnGrid(s32(m_mapTexels[0])) && OnGrid(s32(m_mapTexels[1]));
        // The mission rectangle is used only for region tiles, so it need not be on the grid when
        // the map has its own image.
        if (!m_ownImage)
            for (u32 v : m_mission) onGrid = onGrid && OnGrid(s32(v));
        if (!onGrid) {
            m_usable = false;
            LogPrintA(1, "Compass: the map (%u x %u texels, rectangle %u %u %u %u) is off the 4-texel grid; "
                      "the minimap shows its default picture.\n",
                      m_mapTexels[0], m_mapTexels[1], m_mission[0], m_mission[1], m_mission[2], m_mission[3]);
        }
    }
    const float ox = centre[0] - m_world[0], oy = m_world[3] - centre[1];
    // Checked before the casts below, as converting NaN or a huge float to s32 is undefined. The
    // picture already loaded stays.
    if (!std::isfinite(ox) || !std::isfinite(oy) || std::fabs(ox) > 1e8f || std::fabs(oy) > 1e8f) return;
    // The window is widened to multiples of 32, so small movements need no rebuild. With ox =
    // 10000 and a reach of 4500, the texels 57 to 152 become 32 to 160. It must not grow wider
    // than kCompassMapSize, or its texels would overwrite each other.
    const s32 left = Down32(s32(std::floor((ox - kCompassReach) / kUnit)));
    const s32 top = Down32(s32(std::floor((oy - kCompassReach) / kUnit)));
    const s32 right = Down32(s32(std::ceil((ox + kCompassReach) / kUnit)) + 31);
    const s32 bottom = Down32(s32(std::ceil((oy + kCompassReach) / kUnit)) + 31);
    const s32* l = m_loaded;
    // Nothing to do while the window lies inside the loaded one. The last test rules out a loaded
    // rectangle that is still empty.
    if (left >= l[0] && top >= l[1] && right <= l[2] && bottom <= l[3] && l[2] > l[0]) return;
    ++m_rebuilds;
    m_bands.clear();
    // Clamping the old edges into the new window also covers windows that do not meet, where the
    // bands add up to all of it. If 0..128 was loaded both ways and the window moves to 32..160 in
    // x, only the column 128..160 is filled.
    const s32 midTop = std::max(std::min(bottom, l[1]), top);
    const s32 midBottom = std::max(std::min(bottom, l[3]), top);
    // Above, below, then left and right between them.
    if (midTop > top) FillRect(left, top, right, midTop);
    if (bottom > midBottom) FillRect(left, midBottom, right, bottom);
    if (midBottom > midTop) {
        const s32 leftEnd = std::max(std::min(right, l[0]), left);
        const s32 rightStart = std::max(std::min(right, l[2]), left);
        if (leftEnd > left) FillRect(left, midTop, leftEnd, midBottom);
        if (right > rightStart) FillRect(rightStart, midTop, right, midBottom);
    }
    // Exactly the new window counts as loaded, not its union with the old one, since ground left
    // behind may have been overwritten by wrapping.
    m_loaded[0] = left;
    m_loaded[1] = top;
    m_loaded[2] = right;
    m_loaded[3] = bottom;
    ++m_texturesMade;
}

u8* CCompassMap::Target(s32 x, s32 y) {
    const s32 n = s32(kCompassMapSize);
    // Wraps the texel into the square, so the same ground lands on the same block however far the
    // view has moved.
    return &m_composed[(size_t(Mod(y, n) / 4) * (kCompassMapSize / 4) + size_t(Mod(x, n) / 4)) * kBlock];
}

void CCompassMap::FillDefault(s32 left, s32 top, s32 right, s32 bottom) {
    const s32 w = s32(m_default.width), h = s32(m_default.height);
    for (s32 y = top; y < bottom; y += 4)
        for (s32 x = left; x < right; x += 4)
            std::memcpy(Target(x, y), m_default.Block(u32(Mod(x, w)), u32(Mod(y, h))), kBlock);
}

void CCompassMap::CopyFrom(const Image& image, s32 left, s32 top, s32 right, s32 bottom, s32 dx, s32 dy,
                           bool wrap) {
    const s32 w = s32(image.width), h = s32(image.height);
    for (s32 y = top; y < bottom; y += 4)
        for (s32 x = left; x < right; x += 4) {
            // dx and dy lead from map texels to texels of the picture. Without wrap the caller
            // must have cut the rectangle to the picture, as FillRect does for each tile.
            const s32 sx = wrap ? Mod(x + dx, w) : x + dx, sy = wrap ? Mod(y + dy, h) : y + dy;
            std::memcpy(Target(x, y), image.Block(u32(sx), u32(sy)), kBlock);
        }
}

void CCompassMap::FillRect(s32 left, s32 top, s32 right, s32 bottom) {
    KV_ASSERTM(OnGrid(left) && OnGrid(top) && OnGrid(right) && OnGrid(bottom), kWho);
    m_bands.push_back({left, top, right, bottom});
    // Everything first takes the default picture; the part over the map is
    // then copied from the map's picture.
    FillDefault(left, top, right, bottom);
    if (!m_usable) return;
    const s32 il = std::max(left, 0), it = std::max(top, 0);
    const s32 ir = std::min(right, s32(m_mapTexels[0])), ib = std::min(bottom, s32(m_mapTexels[1]));
    // A band wholly outside the map keeps the default picture.
    if (il >= ir || it >= ib) return;
    if (m_ownImage) {
        // The map's own image lives in slot 0 and is loaded when first needed. TileGet is not
        // reached for such a map, so the slot is never taken over.
        Image& own = m_slots[0].image;
        if (own.Empty()) CompassMapLoadDxt1(m_ownImage, &own);
        if (own.Empty()) return;
        if (!OnGrid(s32(own.width)) || !OnGrid(s32(own.height))) return;
        CopyFrom(own, il, it, ir, ib, 0, 0, true);
        return;
    }
    if (m_mission[0] == m_mission[2]) return;
    // Map texels become region texels by adding the mission rectangle's origin. With an origin of
    // 600, the map's texels 0..128 are 600..728 in the region. They fall in tile 1, which starts
    // at 512, so CopyFrom gets dx = 600 - 512 = 88.
    const s32 gx0 = il + s32(m_mission[0]), gy0 = it + s32(m_mission[1]);
    const s32 gx1 = ir + s32(m_mission[0]), gy1 = ib + s32(m_mission[1]);
    const s32 t = s32(kCompassMapTile);
    for (s32 ty = FloorDiv(gy0, t); ty * t < gy1; ++ty)
        for (s32 tx = FloorDiv(gx0, t); tx * t < gx1; ++tx) {
            const s32 x0 = std::max(gx0, tx * t), x1 = std::min(gx1, (tx + 1) * t);
            const s32 y0 = std::max(gy0, ty * t), y1 = std::min(gy1, (ty + 1) * t);
            const Image& tile = TileGet(tx, ty);
            if (tile.Empty()) continue;
            CopyFrom(tile, x0 - s32(m_mission[0]), y0 - s32(m_mission[1]), x1 - s32(m_mission[0]),
                     y1 - s32(m_mission[1]), s32(m_mission[0]) - tx * t, s32(m_mission[1]) - ty * t, false);
        }
}

const CCompassMap::Image& CCompassMap::TileGet(s32 x, s32 y) {
    // A tile that failed to load is found here as well, as an empty image, so it is not read again
    // while it keeps its slot.
    for (const Slot& s : m_slots)
        if (s.x == x && s.y == y) return s.image;
    Slot* victim = &m_slots[0];
    for (Slot& s : m_slots)
        if (s.stamp < victim->stamp) victim = &s;
    victim->x = x;
    victim->y = y;
    victim->stamp = m_rebuilds;
    victim->image = {};
    // A tile outside the region's grid has no picture.
    const ConstWorldRow* region = m_region < kConstWorldRows ? ConstWorldGetRegion(m_region) : nullptr;
    if (!region || x < 0 || y < 0 || u32(x) >= region->gridAWidth || u32(y) >= region->gridAHeight)
        return victim->image;
    const char16_t* name = ConstWorldMapTileName(m_region, u32(x), u32(y));
    if (!name) return victim->image;
    CompassMapLoadDxt1(FileNameToId(name), &victim->image);
    // Tiles are copied without wrapping, with offsets up to 511 both ways, so a smaller picture
    // would be read past its end.
    if (!victim->image.Empty() && (victim->image.width != kCompassMapTile || victim->image.height != kCompassMapTile)) {
        LogPrintA(1, "Compass: minimap tile %d,%d is %u x %u texels, not 512 x 512; it is not shown.\n", x, y,
                  victim->image.width, victim->image.height);
        victim->image = {};
    }
    // The reference points into the slot, and a later call may refill it; use it before asking for
    // another tile.
    return victim->image;
}
