/*
 * Turns a plain map description into little-endian byte streams and packs them into one RIFF
 * image. Write drives the work: each stream builder returns a complete body, which becomes one
 * chunk whose id combines layer and form. The builders depend only on their arguments, so a single
 * stream can also be made alone. Count overrides change only the number written, never the data
 * that follows, and tail bytes come after everything a stream holds itself.
 */
#include "mapwrite/MapWrite.h"

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Riff.h"
#include "base/rtl/Str.h"

#include <cmath>
#include <cstring>

namespace mapw {

namespace {

void Append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

// An empty name gives mask 0, and XOR with 0 leaves the keys as given. With a single character the
// second hash starts at the terminator, which is still a valid string.
u32 KeyMask(const std::u16string& name) {
    if (name.empty()) return 0;
    u32 h0 = StrHashIW(name.c_str());
    u32 h1 = StrHashIW(name.c_str() + 1);
    return (h1 << 1) ^ h0;
}

// Needs a finite, positive side of whole tiles: -3072 to 3072 is 6144, or 2 tiles, and passes. Two
// finite ends far apart may overflow to infinity in the subtraction, which the 63-tile bound then
// rejects.
bool SideValid(float a, float b) {
    if (!std::isfinite(a) || !std::isfinite(b) || !(a < b)) return false;
    float side = b - a;
    if (side > 63.0f * kTile) return false;
    float tiles = side / kTile;
    return tiles == std::floor(tiles);
}

}  // namespace

bool RectValid(const float rect[4]) {
    return SideValid(rect[0], rect[2]) && SideValid(rect[1], rect[3]);
}

Bytes ParamsStream(const Params& p, const Bytes& tail) {
    Bytes b;
    Put32(b, p.magic);
    Put8(b, p.version);
    for (float f : p.rect) PutF(b, f);
    Put32(b, p.word);
    u32 mask = KeyMask(p.maskName);
    // XOR undoes itself, so a reader applying the same mask gets p.keys back.
    for (u32 k : p.keys) Put32(b, k ^ mask);
    Append(b, tail);
    return b;
}

Bytes MissionStream(const Mission& m, const Bytes& tail) {
    Bytes b;
    Put32(b, m.magic);
    Put8(b, m.version);
    for (float f : m.eye) PutF(b, f);
    for (float f : m.target) PutF(b, f);
    auto list = [&b](const std::vector<MissionPoint>& pts, std::optional<u16> count) {
        // Without an override the size is cut to 16 bits, so 65536 points would be announced as 0.
        Put16(b, count ? *count : u16(pts.size()));
        for (const MissionPoint& p : pts) {
            Put32(b, u32(p.x));
            Put32(b, u32(p.y));
            Put8(b, u8(p.angle));
            Put32(b, p.value);
        }
    };
    list(m.list0, m.count0);
    list(m.list1, m.count1);
    Put16(b, m.count2 ? *m.count2 : u16(m.list2.size()));
    for (auto& [x, y] : m.list2) {
        PutF(b, x);
        PutF(b, y);
    }
    Append(b, tail);
    return b;
}

Bytes LightStream(const Lights& l, const Bytes& tail) {
    Bytes b;
    Put32(b, l.magic);
    Put8(b, l.version);
    Put16(b, l.count ? *l.count : u16(l.lights.size()));
    for (const Light& x : l.lights) {
        Put32(b, u32(x.x));
        Put32(b, u32(x.y));
        Put32(b, u32(x.z));
        Put32(b, x.inner);
        Put32(b, x.outer);
        Put8(b, x.blue);
        Put8(b, x.green);
        Put8(b, x.red);
        Put8(b, x.intensity);
    }
    Append(b, tail);
    return b;
}

// Codes 5 5 5 9 as 5 5 1 9: the doubled value announces a run and the third byte holds the repeats
// beyond two. Runs stop at 256 so that n - 2 fits a byte; 300 equal values become v v 254 v v 42.
Bytes VisRunCode(const std::vector<u8>& values) {
    Bytes b;
    size_t k = 0;
    while (k < values.size()) {
        size_t n = 1;
        while (k + n < values.size() && values[k + n] == values[k] && n < 256) ++n;
        Put8(b, values[k]);
        if (n >= 2) {
            Put8(b, values[k]);
            Put8(b, u8(n - 2));
        }
        k += n;
    }
    return b;
}

Bytes VisDataStream(const VisData& v, const Bytes& tail) {
    Bytes block;
    u32 tiles = v.columns * v.rows;
    // The offset table comes first, four bytes per tile, and offsets count from its start. With 2
    // x 2 tiles the first present tile therefore sits at 16.
    block.resize(size_t(tiles) * 4);
    for (u32 t = 0; t < tiles; ++t) {
        // This value marks a tile without data, including one beyond the end of v.tiles.
        u32 offset = 0xFFFFFFFFu;
        if (t < v.tiles.size() && v.tiles[t].present) {
            const VisTile& tile = v.tiles[t];
            offset = u32(block.size());
            PutF(block, tile.base);
            PutF(block, tile.scale);
            Append(block, tile.raw.empty() ? VisRunCode(tile.values) : tile.raw);
        }
        for (int i = 0; i < 4; ++i) block[size_t(t) * 4 + i] = u8(offset >> (8 * i));
    }
    Bytes b;
    Put32(b, v.magic);
    Put32(b, v.version);
    PutF(b, v.heightBias);
    // The true size covers the offset table and the tile data, but not the tail.
    Put32(b, v.size ? *v.size : u32(block.size()));
    Append(b, block);
    Append(b, tail);
    return b;
}

Bytes DepsChunk(const Deps& d) {
    Bytes b;
    Put32(b, d.signature);
    Put8(b, d.version);
    for (const std::u16string& name : d.names) {
        for (char16_t c : name) Put16(b, u16(c));
        Put16(b, 0);
    }
    Append(b, d.tail);
    return b;
}

Bytes Write(const Map& map) {
    // Rejecting before the container exists leaves no handle to close on this path.
    if (map.params && !map.allowBadRect && !RectValid(map.params->rect)) return {};
    HRiff riff = RiffCreate(map.containerType);
    auto put = [riff](u32 id, const Bytes& body) {
        TArray<u8>* chunk = RiffBeginChunk(riff, id);
        for (u8 byte : body) chunk->Add(byte);
        RiffEndChunk(riff, id);
    };
    const u32 f = map.form;
    if (map.header) {
        Bytes h;
        Put32(h, map.headerMagic);
        Put32(h, map.headerVersion);
        put(DataId(kLayerHeader, f), h);
    }
    if (map.params) put(DataId(kLayerParams, f), ParamsStream(*map.params, map.paramsTail));
    if (map.mission) put(DataId(kLayerMission, f), MissionStream(*map.mission, map.missionTail));
    if (map.light) put(DataId(kLayerLight, f), LightStream(*map.light, map.lightTail));
    if (map.visData) put(DataId(kLayerVisData, f), VisDataStream(*map.visData, map.visDataTail));
    for (const Deps& d : map.deps) put(DepId(d.layer, d.form ? *d.form : f), DepsChunk(d));
    for (const Chunk& c : map.chunks) put(c.id, c.body);
    TArray<u8> out(4096);
    RiffWrite(riff, &out);
    // RiffWrite still needs the handle, so it is closed only once the image is in out.
    HandleClose(riff);
    return Bytes(out.begin(), out.end());
}

}  // namespace mapw
