/*
 * Imports, converts and owns the zones layer of a map. Import walks the bloated stream's chunks in
 * a fixed order, because each depends on the one before: textures index the model names collected
 * with the definitions, zones look up definitions, and coverage is checked against the zones. The
 * first failure logs a reason, ends the chain and destroys the half-built object. Bloating reads
 * the source form, rebuilds the definition and zone chunks, copies the texture and end chunks
 * unchanged, and appends the coverage produced while creating the zones.
 */
#include "terrain/ZnApi.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/services/MsChunk.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Three u32 values.
constexpr u32 kDefFixed = 12;   // id, N, M
// 4 + 1 + 4 + 4 + 4 + 16 bytes. The vertices come on top, so this is the least a zone can take.
constexpr u32 kZoneFixed = 33;  // id, seed, level, n, offset, rectangle
// The id, the seed, a u16 level and the vertex count: 4 + 1 + 2 + 4 bytes.
constexpr u32 kSourceZoneFixed = 11;
constexpr u32 kZonePartitionScale = 16;  // cells of 16 x 96 units
constexpr float kZonePartitionCell = 96.0f * float(kZonePartitionScale);

// A bounded little-endian reader; every read checks the bytes left.
struct Reader {
    // A failed read leaves p where it was. Copies of a reader advance independently, which is why
    // the chunk readers can take theirs by value.
    const u8* p;
    const u8* end;
    u64 Left() const { return u64(end - p); }
    bool U8(u8* v) {
        if (Left() < 1) return false;
        *v = *p++;
        return true;
    }
    bool U16(u16* v) {
        if (Left() < 2) return false;
        *v = u16(p[0] | p[1] << 8);
        p += 2;
        return true;
    }
    bool U32(u32* v) {
        if (Left() < 4) return false;
        *v = u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
        p += 4;
        return true;
    }
    bool F32(float* v) {
        u32 bits;
        if (!U32(&bits)) return false;
        std::memcpy(v, &bits, 4);
        return true;
    }
};

void PutU32(TArray<u8>* out, u32 v) {
    for (u32 i = 0; i < 4; ++i) out->Add(u8(v >> (8 * i)));
}

void PutBytes(TArray<u8>* out, const u8* p, u64 n) {
    for (u64 i = 0; i < n; ++i) out->Add(p[i]);
}

// Returns false so that callers can write "condition || Fail(...)" or return it directly; in
// ZnBloat it becomes 0.
bool Fail(const char* why) {
    LogPrintA(1, "Zones: Failed to read the layer: %s", why);
    return false;
}

// The name block: zero-terminated strings ended by an empty one.
struct Names {
    const char16_t* p;
    bool Take(std::u16string* out) {
        // The closing empty string is not consumed, so further calls keep failing instead of
        // running past the block.
        if (!p || !*p) return false;
        out->assign(p);
        p += out->size() + 1;
        return true;
    }
};

bool ReadDefinitions(ZnZones* z, Reader r, Names* names) {
    u32 count;
    if (!r.U32(&count)) return Fail("no definition count");
    // Multiplied in 64 bits, so a huge count cannot wrap round and pass.
    if (u64(count) * kDefFixed > r.Left()) return Fail("definition count past the chunk");
    for (u32 k = 0; k < count; ++k) {
        u32 id, n, m;
        if (!r.U32(&id) || !r.U32(&n) || !r.U32(&m)) return Fail("a definition record is cut");
        // Each entry takes five 4-byte fields, one noise byte and a 4-byte model count, 25 in all;
        // each model takes a threshold and a flag word, 8 in all. Once this holds, the array reads
        // below cannot fail, so their results are not tested, and the vectors are bounded by the
        // stream's size.
        if (u64(n) * 25 + u64(m) * 8 > r.Left()) return Fail("definition arrays past the chunk");
        std::vector<ZnEntrySource> entries(n);
        // The stream stores one whole array per field, so every loop fills a single field across
        // all entries.
        for (auto& e : entries) r.U32(&e.fadeband);
        for (auto& e : entries) r.F32(&e.radiusSelf);
        for (auto& e : entries) r.F32(&e.radiusLower);
        for (auto& e : entries) r.F32(&e.density);
        for (auto& e : entries) r.F32(&e.scale);
        for (auto& e : entries) r.U8(&e.noise);
        u64 total = 0;
        for (auto& e : entries) {
            r.U32(&e.modelCount);
            total += e.modelCount;
        }
        // ZnDefCreate asserts that the counts agree, so a malformed stream has to be turned away
        // before the call.
        if (total != m) return Fail("entry model counts do not add up");
        std::vector<float> thresholds(m);
        std::vector<u32> flags(m);
        for (float& t : thresholds) r.F32(&t);
        for (u32& f : flags) r.U32(&f);
        std::vector<std::u16string> modelNames(m);
        for (std::u16string& s : modelNames) {
            if (!names->Take(&s)) return Fail("the name block runs out");
            // Repeats are kept: the texture list addresses this array by position.
            z->names.push_back(s);
        }
        ZnZoneDef* def = nullptr;
        // The name is empty because the bloated form carries none; log lines then fall back on the
        // id.
        switch (ZnDefCreate(&z->defs, id, u"", entries, thresholds, flags, modelNames, &def)) {
        case ZnDefResult::BadId:
            return Fail("a definition id above 65535");
        case ZnDefResult::Occupied:
            return Fail("a definition id taken twice");
        case ZnDefResult::Created:
            break;
        }
    }
    return true;
}

bool ReadTextures(ZnZones* z, Reader r) {
    u8 n;
    if (!r.U8(&n)) return Fail("no texture count");
    // Three textures need 12 bytes of indices and 2 bytes of codes, as two codes share a byte.
    if (u64(n) * 4 + (u64(n) + 1) / 2 > r.Left()) return Fail("texture list past the chunk");
    std::vector<u32> index(n);
    for (u32& i : index) {
        r.U32(&i);
        if (i >= z->names.size()) return Fail("a texture names no model");
    }
    std::vector<u8> codes((n + 1) / 2);
    for (u8& c : codes) r.U8(&c);
    ZnTexturesClear(&z->models);
    // Even entries use the low four bits and odd ones the high four: texture 3 reads the upper
    // half of codes[1]. Codes therefore stay within 0 to 15, inside the range ZnTextureSize
    // accepts.
    for (u32 i = 0; i < n; ++i) ZnTextureAdd(&z->models, z->names[index[i]], (codes[i / 2] >> (4 * (i % 2))) & 15);
    return true;
}

bool ReadZones(ZnZones* z, Reader r) {
    u32 count;
    if (!r.U32(&count)) return Fail("no zone count");
    if (u64(count) * kZoneFixed > r.Left()) return Fail("zone count past the chunk");
    std::vector<float> xy;
    for (u32 k = 0; k < count; ++k) {
        u32 defId, n;
        u8 seed;
        float level;
        if (!r.U32(&defId) || !r.U8(&seed) || !r.F32(&level) || !r.U32(&n)) return Fail("a zone record is cut");
        // The 20 bytes are the coverage offset and rectangle behind the vertices, so the reads up
        // to the rectangle need no further test.
        if (u64(n) * 8 + 20 > r.Left()) return Fail("zone vertices past the chunk");
        xy.resize(size_t(n) * 2);
        for (float& v : xy) r.F32(&v);
        u32 offset, rect[4];
        r.U32(&offset);
        for (u32& v : rect) r.U32(&v);
        // The record has been read in full by now, so skipping a zone leaves the reader at the
        // next one. The same holds for the other skips below.
        if (n > ZN_MAX_VERTICES) {
            LogPrintA(2, "Zone vertex count exceeded 100");
            continue;
        }
        // Id 0 means no definition: such a zone is kept with a null def, whereas an unknown id
        // drops the zone.
        ZnZoneDef* def = defId ? ZnDefFind(&z->defs, defId) : nullptr;
        if (defId && !def) {
            LogPrintA(2, "Zones: zone %u names the missing definition %u and is skipped", k, defId);
            continue;
        }
        const s32 coverage[4] = {s32(rect[0]), s32(rect[1]), s32(rect[2]), s32(rect[3])};
        if (!ZnZoneCreate(&z->zones, z->rect, defId, xy.data(), n, seed, std::round(level), &offset, coverage)) {
            LogPrintA(2, "Zones: zone %u is no polygon (fewer than three vertices or a value not finite) and is skipped", k);
            continue;
        }
        z->zones.zones.back().def = def;
        // One reference per zone that has a definition; ReleaseZones gives back exactly these.
        if (def) ZnDefAddRef(def);
    }
    z->zones.zones.shrink_to_fit();
    z->zones.vertices.shrink_to_fit();
    // Tagged once the list has stopped moving: the tags point at the zones.
    if (z->partition.created)
        for (IZones::Zone& zone : z->zones.zones) PartitionUpdateRect(&z->partition, &zone, zone.bounds);
    return true;
}

bool ReadCoverage(ZnZones* z, Reader r) {
    z->zones.coverage.assign(r.p, r.end);
    // Every zone's block must lie inside the grid it indexes.
    for (const IZones::Zone& zone : z->zones.zones) {
        // Widened to 64 bits, since the difference of two s32 values may not fit in 32. Four cells
        // share a byte, hence the width must be a multiple of 4: a block of 8 x 4 takes 8 bytes.
        const s64 w = s64(zone.coverage[2]) - zone.coverage[0], h = s64(zone.coverage[3]) - zone.coverage[1];
        if (w < 0 || h < 0 || w % 4) return Fail("a zone's coverage rectangle is not one");
        if (u64(zone.coverageOffset) + u64(w) * u64(h) / 4 > z->zones.coverage.size())
            return Fail("a zone's coverage lies past the grid");
    }
    return true;
}

// The next long chunk: its id and a reader over its payload.
bool NextChunk(Reader* r, u32 id, Reader* payload) {
    const u8* at = r->p;
    u32 size = 0;
    // The caller's reader moves only when the expected chunk is found; its payload reader ends
    // with the chunk, so a record cannot run into the next one.
    if (!MsChunkExpect(MAP_FORM_BLOATED, &at, r->end, id, &size)) return false;
    *payload = {at, at + size};
    r->p = at + size;
    return true;
}

void ReleaseZones(ZnZones* z) {
    // References go first, because destroying the table asserts that no definition remains. The
    // partition goes before the zones that its tags point at.
    for (IZones::Zone& zone : z->zones.zones)
        if (zone.def) ZnDefRelease(zone.def);
    PartitionDestroy(&z->partition);
    z->zones = ZnZoneSet{};
    ZnDefTableDestroy(&z->defs);
}

}  // namespace

ZnZones* ZnCreate(const float rect[4], u32 flags) {
    KV_ASSERT(rect);
    ZnZones* z = new ZnZones;
    for (u32 i = 0; i < 4; ++i) z->rect[i] = rect[i];
    z->flags = flags;
    PartitionInit(&z->partition);
    // Tells the partition where each zone keeps its own cell record; set before anything is
    // tagged.
    z->partition.recordOffset = u32(offsetof(IZones::Zone, cells));
    const float columns = (rect[2] - rect[0]) / kZonePartitionCell, rows = (rect[3] - rect[1]) / kZonePartitionCell;
    // A rectangle 49152 units wide gives 32 columns. Inverted rectangles and values that are not
    // numbers fail the comparisons too and end in the branch without a partition.
    if (columns >= 0.0f && columns < 255.5f && rows >= 0.0f && rows < 255.5f)
        PartitionCreate(&z->partition, rect, kZonePartitionScale);
    else
        LogPrintA(2, "Zones: the map's rectangle is too large for the zone partition; every zone is asked for every cell");
    ZnPlacementInit(z);
    return z;
}

ZnZones* ZnImport(const float rect[4], u32 flags, u32 size, const u8* data, const char16_t* names) {
    KV_ASSERTM(data || !size, "ZnImport: a size without bytes");
    ZnZones* z = ZnCreate(rect, flags);
    Reader r = {data, data + size};
    Names block = {names};
    u32 magic = 0, version = 0;
    Reader payload{};
    bool ok = r.U32(&magic) && r.U32(&version);
    // The version is a u32 here but a single byte in the source form, so a source stream cannot be
    // read by this path.
    if (!ok || magic != ZN_MAGIC || version != ZN_VERSION) ok = Fail("not a zones stream of version 10");
    // Every step is guarded by ok, so after a failure nothing further is read and only the first
    // reason is logged.
    ok = ok && (NextChunk(&r, 1, &payload) || Fail("no definitions")) && ReadDefinitions(z, payload, &block);
    ok = ok && (NextChunk(&r, 2, &payload) || Fail("no texture list")) && ReadTextures(z, payload);
    ok = ok && (NextChunk(&r, 3, &payload) || Fail("no zones")) && ReadZones(z, payload);
    ok = ok && (NextChunk(&r, 4, &payload) || Fail("no coverage")) && ReadCoverage(z, payload);
    ok = ok && (NextChunk(&r, MS_CHUNK_END, &payload) || Fail("no end"));
    if (!ok) {
        ZnDestroy(z);
        return nullptr;
    }
    // Placement is refilled only once all chunks have been accepted.
    ZnPlacementRefill(z);
    return z;
}

void ZnDestroy(ZnZones* z) {
    KV_ASSERTM(z, "ZnDestroy: no zones");
    // Placement is torn down while the zones and definitions still exist.
    ZnPlacementDestroy(z);
    ReleaseZones(z);
    delete z;
}

void ZnSetTerrain(ZnZones* z, TrnTerrain* terrain) {
    KV_ASSERT(z);
    // Only stores the pointer; placement is not refilled here.
    z->terrain = terrain;
}

void ZnSetEnvironment(ZnZones* z, void* environment) {
    KV_ASSERT(z);
    z->environment = environment;
}

namespace {

// A source chunk 1 or 3: its id, the u32 the bloat does not read, the count.
bool SourceChunk(Reader* r, u8 id, u32* count) {
    u8 got;
    u32 skipped;
    return r->U8(&got) && got == id && r->U32(&skipped) && r->U32(count);
}

// Copies the next long chunk of the given id byte for byte.
bool CopyChunk(Reader* r, u32 id, TArray<u8>* out) {
    // Taken before NextChunk moves the reader, so the chunk's header is copied along with its
    // payload.
    const u8* start = r->p;
    Reader payload{};
    if (!NextChunk(r, id, &payload)) return false;
    PutBytes(out, start, u64(r->p - start));
    return true;
}

bool BloatDefinitions(Reader* r, TArray<u8>* out) {
    u32 count;
    if (!SourceChunk(r, 1, &count)) return Fail("source: no definitions");
    // A source definition also holds a name of at least its two-byte terminator, so 14 bytes is
    // the least it can take.
    if (u64(count) * (kDefFixed + 2) > r->Left()) return Fail("source: definition count past the stream");
    u32 sizePos = 0;
    // The size is unknown yet: a 0 is written, its position kept in sizePos, and MsChunkPatchSize
    // fills it in once the payload is complete.
    MsChunkWrite(MAP_FORM_BLOATED, 1, 0, &sizePos, out);
    PutU32(out, count);
    for (u32 k = 0; k < count; ++k) {
        u32 id, n, m;
        if (!r->U32(&id)) return Fail("source: a definition record is cut");
        // Steps over the UTF-16 name up to and including its zero; c starts at 1 only to enter the
        // loop.
        for (u16 c = 1; c != 0;)
            if (!r->U16(&c)) return Fail("source: a definition name has no end");
        if (!r->U32(&n) || !r->U32(&m)) return Fail("source: a definition record is cut");
        const u64 arrays = u64(n) * 25 + u64(m) * 8;
        if (arrays > r->Left()) return Fail("source: definition arrays past the stream");
        PutU32(out, id);
        PutU32(out, n);
        PutU32(out, m);
        // The arrays have the same layout in both forms, so they are copied whole. Whether the
        // model counts add up is left to ReadDefinitions.
        PutBytes(out, r->p, arrays);
        r->p += arrays;
    }
    MsChunkPatchSize(MAP_FORM_BLOATED, sizePos, out);
    return true;
}

bool BloatZones(Reader* r, const float rect[4], ZnZoneSet* set, TArray<u8>* out) {
    u32 count;
    if (!SourceChunk(r, 3, &count)) return Fail("source: no zones");
    if (u64(count) * kSourceZoneFixed > r->Left()) return Fail("source: zone count past the stream");
    std::vector<u32> ids;
    std::vector<float> xy;
    for (u32 k = 0; k < count; ++k) {
        u32 defId, n;
        u8 seed;
        u16 q;
        if (!r->U32(&defId) || !r->U8(&seed) || !r->U16(&q) || !r->U32(&n)) return Fail("source: a zone record is cut");
        if (u64(n) * 8 > r->Left()) return Fail("source: zone vertices past the stream");
        xy.resize(size_t(n) * 2);
        for (float& v : xy) r->F32(&v);
        // The factor is 50000 / 65536, which spreads the u16 over -25000 to just under 25000;
        // 32768 becomes 0.
        const float level = float(q) * 0.762939453125f - 25000.0f;
        if (!ZnZoneCreate(set, rect, 0, xy.data(), n, seed, level, nullptr, nullptr)) {
            LogPrintA(2, "Zones: source zone %u is no polygon (fewer than three vertices or a value not finite) and is skipped", k);
            continue;
        }
        // Pushed only for zones that were created, which keeps ids[i] matched with set->zones[i].
        // The set itself gets definition id 0, so the real id survives only here.
        ids.push_back(defId);
    }
    u32 sizePos = 0;
    MsChunkWrite(MAP_FORM_BLOATED, 3, 0, &sizePos, out);
    // Skipped zones change the count, which is why writing waits until all zones have been
    // created.
    PutU32(out, u32(set->zones.size()));
    for (size_t i = 0; i < set->zones.size(); ++i) {
        const IZones::Zone& z = set->zones[i];
        u32 bits;
        PutU32(out, ids[i]);
        out->Add(z.seed);
        std::memcpy(&bits, &z.levelHeight, 4);
        PutU32(out, bits);
        PutU32(out, z.vertexCount);
        // firstVertex counts x, y pairs, so it is doubled to index the flat float array.
        for (u32 v = 0; v < 2 * z.vertexCount; ++v) {
            std::memcpy(&bits, &set->vertices[2 * z.firstVertex + v], 4);
            PutU32(out, bits);
        }
        PutU32(out, z.coverageOffset);
        for (s32 c : z.coverage) PutU32(out, u32(c));
    }
    MsChunkPatchSize(MAP_FORM_BLOATED, sizePos, out);
    return true;
}

}  // namespace

u32 ZnBloat(const float rect[4], u32, u32 size, const u8* data, TArray<u8>* out) {
    KV_ASSERTM(out && rect && (data || !size), "ZnBloat: no data or output");
    Reader r = {data, data + size};
    u32 magic = 0;
    u8 version = 0;
    // Short-circuiting matters: the version is tested only if both reads succeeded.
    if (!r.U32(&magic) || !r.U8(&version) || magic != ZN_MAGIC || version != ZN_VERSION)
        return Fail("source: not a zones stream of version 10");
    PutU32(out, ZN_MAGIC);
    PutU32(out, ZN_VERSION);
    if (!BloatDefinitions(&r, out)) return 0;
    // The texture list refers to model names by position, and no definition is dropped above, so
    // it stays valid unchanged.
    if (!CopyChunk(&r, 2, out)) return Fail("source: no texture list");
    ZnZoneSet set;
    if (!BloatZones(&r, rect, &set, out)) return 0;
    u32 sizePos = 0;
    MsChunkWrite(MAP_FORM_BLOATED, 4, 0, &sizePos, out);
    // Written after BloatZones because creating the zones is what fills the set's coverage; the
    // offsets stored with the zones refer to this block.
    PutBytes(out, set.coverage.data(), set.coverage.size());
    MsChunkPatchSize(MAP_FORM_BLOATED, sizePos, out);
    if (!CopyChunk(&r, MS_CHUNK_END, out)) return Fail("source: no end");
    return 1;
}
