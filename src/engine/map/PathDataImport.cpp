// The path layer's stream: the Bloated form read into a map set, and the
// Stripped form bloated into the Bloated one. Every count, index and
// reference of the stream is checked before it is used; a stream that breaks
// one fails the import and leaves nothing behind.

#include "base/rtl/ByteLe.h"
#include "base/rtl/Crc.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/map/PathApi.h"
#include "engine/map/PathBuild.h"
#include "terrain/TrnCreate.h"
#include "engine/services/MsChunk.h"
#include "terrain/TrnForMap.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

// Record sizes in the stream, not in memory. A trapezoid has four 4-byte neighbour indices, two
// 2-byte link indices and six floats: 16 + 4 + 24 = 44. A link has four 2-byte values and a flag
// byte, which makes 9.
constexpr u32 kCountsSize = 32, kTrapSize = 44, kSegSize = 16, kPointSize = 12, kLeafSize = 4, kListSize = 4,
              kLinkSize = 9, kVertexSize = 8;
// The smallest map group: ten sized headers, the counts and the root kind.
constexpr u32 kMinGroup = 10 * MS_CHUNK_HEADER_SIZED + kCountsSize + 1;

// A cursor over stream bytes it doesn't own; the data must outlive it.
struct Reader {
    const u8* at;
    const u8* end;
};

// A sized sub-chunk with this id whose body is exactly count x record bytes.
bool Expect(Reader& r, u32 id, u64 count, u32 record, const u8** body) {
    u32 size = 0;
    if (!MsChunkExpect(MAP_FORM_BLOATED, &r.at, r.end, id, &size)) return false;
    // The count is 64 bits wide, so a large count times the record size can't wrap round and match
    // a small body by chance.
    if (u64(size) != count * record) return false;
    *body = r.at;
    r.at += size;
    return true;
}

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
size_t AlignUp(size_t v) {
    return (v + 7) & ~size_t(7);
}

// Turns a node reference into a pointer. The top bits choose the array: 0x80000003 is leaf 3,
// 0x40000003 is point 3 and plain 3 is segment 3. A bad index clears *ok, which is never set back
// to true, so a caller can resolve many references and test once. It needs only the arrays'
// addresses and counts, so a reference may name a record that hasn't been read yet.
PathNodeBase* Resolve(const PathMap& m, u32 ref, bool* ok) {
    if (ref == kPathNone32) return nullptr;
    if (ref & 0x80000000u) {
        u32 i = ref - 0x80000000u;
        if (i >= m.leafCount) return *ok = false, nullptr;
        return &m.leaves[i];
    }
    if (ref & 0x40000000u) {
        u32 i = ref - 0x40000000u;
        if (i >= m.pointCount) return *ok = false, nullptr;
        return &m.points[i];
    }
    if (ref >= m.segmentCount) return *ok = false, nullptr;
    return &m.segments[ref];
}

// Works as Resolve does, but for trapezoid neighbours: the none mark gives null and leaves *ok
// alone, while an index out of range clears it.
PathTrapezoid* TrapAt(const PathMap& m, u32 index, bool* ok) {
    if (index == kPathNone32) return nullptr;
    if (index >= m.trapezoidCount) return *ok = false, nullptr;
    return &m.trapezoids[index];
}

// Reads one map's group of ten sub-chunks in their fixed order. The counter and the pairs table
// carry over from map to map, so ids are unique in the whole set and links can find their other
// side in an earlier map.
bool ReadMap(Reader& r, u32 mapIndex, u32 mapCount, u32* counter,
             std::unordered_map<u32, PathLink*>* pairs, PathMap& m) {
    const u8* b = nullptr;
    if (!Expect(r, 0, 1, kCountsSize, &b)) return false;
    u32 w[8];
    // The eight counts are, in order: aux points, vertices, trapezoids, segments, points, leaves,
    // links and list entries.
    for (u32 i = 0; i < 8; ++i) w[i] = LeGet32(b + 4 * i);
    // Every record must fit in what is left before anything is sized.
    u64 need = u64(w[0]) * 8 + u64(w[1]) * kVertexSize + u64(w[2]) * kTrapSize + u64(w[3]) * kSegSize +
               u64(w[4]) * kPointSize + u64(w[5]) * kLeafSize + u64(w[6]) * kLinkSize + u64(w[7]) * kListSize;
    // This bounds the allocation below by the size of the stream: a few bytes with huge counts
    // fail here. The sum is taken in 64 bits so that it can't wrap.
    if (need > u64(r.end - r.at)) return false;

    // All the arrays but the vertices share one block, each starting on a multiple of 8 because
    // the records hold pointers. The order of the offsets is free, as long as each one builds on
    // the size of the array before it.
    size_t offAux = 0;
    size_t offTrap = AlignUp(offAux + sizeof(PathVec) * w[0]);
    size_t offSeg = AlignUp(offTrap + sizeof(PathTrapezoid) * w[2]);
    size_t offPoint = AlignUp(offSeg + sizeof(PathSegmentNode) * w[3]);
    size_t offLeaf = AlignUp(offPoint + sizeof(PathPointNode) * w[4]);
    size_t offList = AlignUp(offLeaf + sizeof(PathLeafNode) * w[5]);
    size_t offLink = AlignUp(offList + sizeof(PathTrapezoid*) * w[7]);
    size_t total = AlignUp(offLink + sizeof(PathLink) * w[6]);
    // The trailing parentheses zero the block. It is owned by m, and the array pointers set below
    // point into it, so they live only as long as it does.
    m.block.reset(new u8[total ? total : 8]());
    u8* base = m.block.get();
    m.auxCount = w[0];
    m.aux = reinterpret_cast<PathVec*>(base + offAux);
    m.trapezoidCount = w[2];
    m.trapezoids = reinterpret_cast<PathTrapezoid*>(base + offTrap);
    m.segmentCount = w[3];
    m.segments = reinterpret_cast<PathSegmentNode*>(base + offSeg);
    m.pointCount = w[4];
    m.points = reinterpret_cast<PathPointNode*>(base + offPoint);
    m.leafCount = w[5];
    m.leaves = reinterpret_cast<PathLeafNode*>(base + offLeaf);
    m.listCount = w[7];
    m.list = reinterpret_cast<PathTrapezoid**>(base + offList);
    m.linkCount = w[6];
    m.links = reinterpret_cast<PathLink*>(base + offLink);
    m.vertices.resize(w[1]);

    if (!Expect(r, 11, w[0], 8, &b)) return false;
    for (u32 i = 0; i < w[0]; ++i) m.aux[i] = {IPath::GetF(b + 8 * i), IPath::GetF(b + 8 * i + 4)};
    if (!Expect(r, 1, w[1], kVertexSize, &b)) return false;
    for (u32 i = 0; i < w[1]; ++i) {
        m.vertices[i] = {IPath::GetF(b + 8 * i), IPath::GetF(b + 8 * i + 4)};
        if (!std::isfinite(m.vertices[i].x) || !std::isfinite(m.vertices[i].y)) return false;
    }

    bool ok = true;
    if (!Expect(r, 2, w[2], kTrapSize, &b)) return false;
    for (u32 i = 0; i < w[2]; ++i, b += kTrapSize) {
        PathTrapezoid& t = m.trapezoids[i];
        // Ids run on through trapezoids, segments, points and leaves, then into the next map. A
        // first map with 3, 2, 1 and 4 of them uses ids 0 to 9, and the second map starts at 10.
        t.id = (*counter)++;
        for (u32 k = 0; k < 2; ++k) t.high[k] = TrapAt(m, LeGet32(b + 4 * k), &ok);
        for (u32 k = 0; k < 2; ++k) t.low[k] = TrapAt(m, LeGet32(b + 8 + 4 * k), &ok);
        t.leftLink = LeGet16(b + 16);
        t.rightLink = LeGet16(b + 18);
        t.yHigh = IPath::GetF(b + 20);
        t.yLow = IPath::GetF(b + 24);
        t.xLeftHigh = IPath::GetF(b + 28);
        t.xRightHigh = IPath::GetF(b + 32);
        t.xLeftLow = IPath::GetF(b + 36);
        t.xRightLow = IPath::GetF(b + 40);
        // Has to come before the order tests below, which a NaN would pass because its comparisons
        // are false. Equal values are allowed there, so a side may shrink to a point.
        const float c[6] = {t.yHigh, t.yLow, t.xLeftHigh, t.xRightHigh, t.xLeftLow, t.xRightLow};
        for (float f : c)
            if (!std::isfinite(f)) return false;
        if (t.xRightHigh < t.xLeftHigh || t.xRightLow < t.xLeftLow || t.yHigh < t.yLow) return false;
        if (t.leftLink != kPathNoLink && t.leftLink >= w[6]) return false;
        if (t.rightLink != kPathNoLink && t.rightLink >= w[6]) return false;
    }
    if (!ok) return false;

    if (!Expect(r, 3, 1, 1, &b)) return false;
    u32 rootKind = *b;
    if (rootKind > 2) return false;

    if (!Expect(r, 4, w[3], kSegSize, &b)) return false;
    for (u32 i = 0; i < w[3]; ++i, b += kSegSize) {
        PathSegmentNode& s = m.segments[i];
        s.kind = kPathNodeSegment;
        s.id = (*counter)++;
        u32 va = LeGet32(b), vb = LeGet32(b + 4);
        if (va >= w[1] || vb >= w[1]) return false;
        s.px = m.vertices[va].x;
        s.py = m.vertices[va].y;
        // The node keeps its first vertex and the way to the second. Two finite vertices can still
        // overflow here, as 3e38 minus -3e38 does in a float, hence the test on the difference.
        s.dx = m.vertices[vb].x - s.px;
        s.dy = m.vertices[vb].y - s.py;
        if (!std::isfinite(s.dx) || !std::isfinite(s.dy)) return false;
        s.a = Resolve(m, LeGet32(b + 8), &ok);
        s.b = Resolve(m, LeGet32(b + 12), &ok);
    }
    if (!Expect(r, 5, w[4], kPointSize, &b)) return false;
    for (u32 i = 0; i < w[4]; ++i, b += kPointSize) {
        PathPointNode& p = m.points[i];
        p.kind = kPathNodePoint;
        p.id = (*counter)++;
        u32 v = LeGet32(b);
        if (v >= w[1]) return false;
        p.x = m.vertices[v].x;
        p.y = m.vertices[v].y;
        p.a = Resolve(m, LeGet32(b + 4), &ok);
        p.b = Resolve(m, LeGet32(b + 8), &ok);
    }
    if (!Expect(r, 6, w[5], kLeafSize, &b)) return false;
    for (u32 i = 0; i < w[5]; ++i, b += kLeafSize) {
        PathLeafNode& l = m.leaves[i];
        l.kind = kPathNodeLeaf;
        l.id = (*counter)++;
        u32 t = LeGet32(b);
        // Unlike a neighbour reference, a leaf has no none form: it must name a trapezoid.
        if (t >= w[2]) return false;
        l.trapezoid = &m.trapezoids[t];
    }
    if (!ok) return false;
    // The root is the first record of the array that rootKind names (0 segments, 1 points, 2
    // leaves), so that array must not be empty.
    const u32 rootCount = rootKind == 0 ? w[3] : rootKind == 1 ? w[4] : w[5];
    if (!rootCount) return false;
    m.root = rootKind == 0 ? static_cast<PathNodeBase*>(m.segments)
             : rootKind == 1 ? static_cast<PathNodeBase*>(m.points)
                             : static_cast<PathNodeBase*>(m.leaves);

    if (!Expect(r, 10, w[7], kListSize, &b)) return false;
    for (u32 i = 0; i < w[7]; ++i) {
        u32 t = LeGet32(b + 4 * i);
        if (t >= w[2]) return false;
        m.list[i] = &m.trapezoids[t];
    }

    if (!Expect(r, 9, w[6], kLinkSize, &b)) return false;
    for (u32 i = 0; i < w[6]; ++i, b += kLinkSize) {
        PathLink& k = m.links[i];
        u32 count = LeGet16(b), first = LeGet16(b + 2), other = LeGet16(b + 4), id = LeGet16(b + 6);
        // Each link owns a slice of the map's list: first 4 with count 3 means entries 4 to 6 and
        // needs a list of at least 7.
        if (count >= 1024 || first + count > w[7] || other >= mapCount) return false;
        k.ownMap = u16(mapIndex);
        k.otherMap = u16(other);
        k.flags = b[8];
        k.partner = nullptr;
        k.trapezoidCount = count;
        k.trapezoids = m.list + first;
        // Links are paired by id and map. Link 5 of map 0 to map 2 finds nothing under 0x20005 and
        // is stored under 0x00005. When map 2 reads its link 5 to map 0, it looks up 0x00005, and
        // both get each other as partner.
        auto found = pairs->find(id | (other << 16));
        if (found != pairs->end()) {
            PathLink* twin = found->second;
            // The side found must still be free and must point back at this map; otherwise the two
            // records don't belong together.
            if (twin->partner || twin->otherMap != mapIndex) return false;
            twin->partner = &k;
            k.partner = twin;
            // The two sides of a link within one map share their key.
            if (other == mapIndex) continue;
        }
        auto placed = pairs->emplace(id | (mapIndex << 16), &k);
        if (!placed.second) return false;  // a second record under the same key
    }
    return true;
}

// Reads the map count and then the maps through a reader confined to this chunk. The outer cursor
// has moved past the chunk already, and the inner one must end exactly on its end, so leftover
// bytes fail the import.
bool ReadMaps(Reader& r, PathMapSet& set) {
    u32 size = 0;
    if (!MsChunkExpect(MAP_FORM_BLOATED, &r.at, r.end, 8, &size)) return false;
    Reader in{r.at, r.at + size};
    r.at += size;
    if (size < 4) return false;
    u32 m = LeGet32(in.at);
    in.at += 4;
    // Checked before the resize, so the count can't ask for more maps than the chunk could hold at
    // their smallest size.
    if (u64(m) * kMinGroup > u64(in.end - in.at)) return false;
    set.maps.resize(m);
    u32 counter = 0;
    std::unordered_map<u32, PathLink*> pairs;
    for (u32 i = 0; i < m; ++i) {
        if (!ReadMap(in, i, m, &counter, &pairs, set.maps[i])) return false;
    }
    set.totalIds = counter;
    return in.at == in.end;
}

// Gives each map after the first its prop id and an ordinal among equal neighbours. The ids 0, 7,
// 7, 9 give map 1 (7, 0), map 2 (7, 1) and map 3 (9, 0), and map 2's key is 0x70001. It needs the
// maps already read, since the list may not be longer than they are.
bool ReadProps(Reader& r, PathMapSet& set) {
    u32 size = 0;
    if (!MsChunkExpect(MAP_FORM_BLOATED, &r.at, r.end, 12, &size) || size < 2) return false;
    u32 n = LeGet16(r.at);
    if (size != 2 + 2 * n || n > set.maps.size()) return false;
    const u8* v = r.at + 2;
    r.at += size;
    if (!set.maps.empty()) set.maps[0].propId = set.maps[0].ordinal = kPathNone32;
    u32 ordinal = 0;
    for (u32 i = 1; i < n; ++i) {
        u32 id = LeGet16(v + 2 * i);
        // Entry 0 belongs to map 0, which has no prop, so map 1 starts at ordinal 0 even if its id
        // equals that entry.
        ordinal = (i == 1 || id != LeGet16(v + 2 * (i - 1))) ? 0 : ordinal + 1;
        set.maps[i].propId = id;
        set.maps[i].ordinal = ordinal;
        set.propKeys.push_back({id << 16 | ordinal, i});
    }
    return true;
}

bool ReadChecksum(Reader& r, PathMapSet& set) {
    u32 size = 0;
    if (!MsChunkExpect(MAP_FORM_BLOATED, &r.at, r.end, 14, &size) || size != 5) return false;
    // The fifth byte is the result PathBloat wrote when it compared the checksums. It is only
    // recorded here: nothing is computed again, and a mismatch doesn't fail the import.
    set.checksumMismatch = r.at[4] ? 1 : 0;
    r.at += size;
    return true;
}

}  // namespace

// Reads the chunks in the order PathBloat writes them. Each step runs only if the ones before it
// succeeded, and a failure ends in one place that destroys the half-filled context and returns
// null. On success the caller gets the context and releases it with PathDestroy.
PathContext* PathImport(const u32 identity[4], u32 size, const u8* data, MsProgress* progress) {
    KV_ASSERTM(!size || data, "PathDataImport: size without data");
    KV_ASSERT(identity && progress);
    if (!data) return nullptr;
    PathContext* c = new PathContext;
    std::memcpy(c->set.identity, identity, 16);
    Reader r{data, data + size};
    bool ok = size >= 12 && LeGet32(data) == kPathStreamMagic && LeGet32(data + 4) == kPathStreamVersion &&
              LeGet32(data + 8) != kPathNone32;
    r.at += 12;
    // Passes over the seed points, which are needed for bloating but not here.
    if (ok) ok = MsChunkSkip(MAP_FORM_BLOATED, &r.at, r.end);
    if (ok) {
        MsProgressPush(progress, 0.9f);
        ok = ReadMaps(r, c->set);
        MsProgressPop(progress);
    }
    if (ok) {
        MsProgressPush(progress, 0.1f);
        ok = ReadProps(r, c->set);
        MsProgressPop(progress);
    }
    if (ok) {
        u32 gridSize = 0;
        ok = MsChunkExpect(MAP_FORM_BLOATED, &r.at, r.end, 13, &gridSize) &&
             PathObstacleGridRead(r.at, gridSize, &c->set.obstacles);
        if (ok) r.at += gridSize;
    }
    if (ok) ok = ReadChecksum(r, c->set);
    if (ok) {
        u32 endSize = 0;
        ok = MsChunkExpect(MAP_FORM_BLOATED, &r.at, r.end, MS_CHUNK_END, &endSize) && endSize == 0;
    }
    if (!ok) {
        PathDestroy(c);
        return nullptr;
    }
    c->mapFlags.assign(c->set.maps.size(), 0);
    // The tables indexed by node id can be sized only now, because totalIds is known once all the
    // maps are read.
    c->nodes.assign(c->set.totalIds, nullptr);
    c->idBytes.assign(c->set.totalIds, 0);
    IntSetInit(&c->visited, 512);
    return c;
}

// Reads the Stripped stream and writes the Bloated one section by section. Sections go to out as
// soon as they are ready, so after a false return it may hold the start of a stream, and its bytes
// count only on true.
bool PathBloat(const u32 identity[4], u32 size, const u8* data, const float rect[4], ZnZones* zones,
               MsProgress* progress, TArray<u8>* out, const PathBloatSources* sources) {
    KV_ASSERTM(!size || data, "PathDataImport: size without data");
    KV_ASSERT(identity && rect && progress && out);
    (void)identity;
    const u8* at = data;
    const u8* end = data + size;
    // 1. Header.
    if (!data || size < 9 || LeGet32(data) != kPathStreamMagic || data[4] != kPathStreamVersion) return false;
    u32 carried = LeGet32(data + 5);
    if (carried == kPathNone32) return false;
    // The Stripped header takes 9 bytes because its version is a single byte; the Bloated one
    // written below has a 4-byte version and takes 12.
    at += 9;
    IPath::Put32(out, kPathStreamMagic);
    IPath::Put32(out, kPathStreamVersion);
    IPath::Put32(out, carried);
    // 2. Points.
    u32 id = 0;
    if (!MsChunkExpect(MAP_FORM_STRIPPED, &at, end, 7, nullptr) || end - at < 2) return false;
    u32 n = LeGet16(at);
    if (u64(end - at) < 2 + 8 * u64(n)) return false;
    std::vector<float> seeds(2 * size_t(n));
    for (u32 i = 0; i < 2 * n; ++i) seeds[i] = IPath::GetF(at + 2 + 4 * i);
    MsChunkWrite(MAP_FORM_BLOATED, 7, 2 + 8 * n, nullptr, out);
    // The count and the points are copied byte for byte, so the output keeps the seeds as stored;
    // only PathDataGather's own copies are rounded. Three points make 2 + 8 * 3 = 26 bytes.
    for (u32 i = 0; i < 2 + 8 * n; ++i) out->Add(at[i]);
    at += 2 + 8 * n;
    u32 checksum = 0;
    // 3. Maps, rebuilt from the map's geometry.
    PathBloatSources none;
    const PathBloatSources& src = sources ? *sources : none;
    PathGatherSources gather;
    gather.version = src.paramsWord >> 24;
    gather.paramsWord = src.paramsWord;
    for (int i = 0; i < 4; ++i) gather.rect[i] = rect[i];
    gather.seeds = seeds.data();
    gather.seedCount = n;
    gather.terrain = src.terrain;
    gather.collision = src.collision;
    gather.props = src.props;
    TrnTerrain* flat = nullptr;
    if (!src.terrain) {
        // No terrain layer: the flat ground the map loads with.
        const float side = 4096.0f * 96.0f;
        // Limits each side to 4096 * 96 = 393216 units before a terrain of that size is created.
        // The negated form refuses a rectangle with a NaN as well.
        if (!(rect[2] >= rect[0] && rect[3] >= rect[1] && rect[2] - rect[0] <= side && rect[3] - rect[1] <= side))
            return false;
        flat = TrnCreate({rect[0], rect[1], rect[2], rect[3]}, 0);
        gather.terrain = flat;
    }
    PathBuildInput input;
    MsProgressPush(progress, 0.2f);
    bool gathered = PathDataGather(gather, &input);
    MsProgressPop(progress);
    // The gathered input holds values and no pointers into the terrain, so the flat ground can go
    // now, before the result is tested, and is released on both paths.
    if (flat) TrnDestroy(flat);
    if (!gathered) return false;
    // Built in a buffer of its own because the chunk header needs the size first, and the checksum
    // needs these bytes without the header.
    TArray<u8> maps(1024);
    MsProgressPush(progress, 0.8f);
    bool built = PathDataBuildMaps(MAP_FORM_BLOATED, u32(input.propIndices.size()), input.segments.data(),
                                   u32(input.segments.size()), input.links.data(), u32(input.links.size()),
                                   input.seeds.data(), u32(input.seeds.size()), progress, &maps);
    MsProgressPop(progress);
    if (!built) return false;
    std::vector<u16> propIds = input.propIndices;
    // Without props the list still needs the entry for map 0 if that map was built. The first four
    // bytes of the buffer are the number of maps.
    if (propIds.empty() && LeGet32(maps.Ptr()) > 0) propIds.assign(1, 0);
    MsChunkWrite(MAP_FORM_BLOATED, 8, maps.Count(), nullptr, out);
    for (u8 v : maps) out->Add(v);
    checksum ^= CrcCompute(0, maps.Ptr(), maps.Count());
    // 4. Prop ids.
    MsChunkWrite(MAP_FORM_BLOATED, 12, 2 + 2 * u32(propIds.size()), nullptr, out);
    IPath::Put16(out, u32(propIds.size()));
    for (u16 p : propIds) IPath::Put16(out, p);
    // 5. Obstacles.
    TArray<u8> items(256);
    // Without zones there are no items, but the grid is still built and written, because
    // PathImport expects its chunk.
    if (zones) ZnCollect(zones, 2, 1, &items);
    PathObstacleSet grid;
    PathObstacleGridBuild(rect, items.Ptr(), items.Count() / kPathZoneItemSize, &grid);
    TArray<u8> gridBytes(256);
    PathObstacleGridWrite(grid, &gridBytes);
    MsChunkWrite(MAP_FORM_BLOATED, 13, gridBytes.Count(), nullptr, out);
    for (u8 v : gridBytes) out->Add(v);
    // The checksum is the exclusive or of two CRCs, one over the maps' bytes and one over the
    // grid's. Seeds and prop ids don't enter into it.
    checksum ^= CrcCompute(0, gridBytes.Ptr(), gridBytes.Count());
    // 6. Checksum.
    if (!MsChunkExpect(MAP_FORM_STRIPPED, &at, end, 14, nullptr) || end - at < 5) return false;
    u32 stored = LeGet32(at);
    at += 5;
    MsChunkWrite(MAP_FORM_BLOATED, 14, 5, nullptr, out);
    IPath::Put32(out, stored);
    // A difference from the stored checksum doesn't stop the bloating. The stored value is passed
    // on, and this byte tells PathImport whether the rebuilt data matched it.
    out->Add(stored != checksum ? 1 : 0);
    // 7. End.
    if (!MsChunkNext(MAP_FORM_STRIPPED, &at, end, &id, nullptr) || id != MS_CHUNK_END) return false;
    MsChunkWrite(MAP_FORM_BLOATED, MS_CHUNK_END, 0, nullptr, out);
    return true;
}
