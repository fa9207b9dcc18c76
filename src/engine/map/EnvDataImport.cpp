// The Environment layer's stream: a header, eight parameter tables, the
// default environment, the regions, the tags and optional polygons, each
// sub-chunk opened by its id byte alone (the compact form in every map file).

#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "engine/map/EnvLayer.h"
#include "engine/services/MsChunk.h"

#include <cmath>
#include <cstring>

namespace {

constexpr u32 kMagic = 0x92991030u;
// Maps a byte to an angle over the full circle: 64 gives a quarter turn, 128 a half, and 255 stops
// one step short of a whole turn.
constexpr float kTurn = 0.024543693f;  // 2 pi / 256
constexpr float kHalfPi = 1.5707964f, kTwoPi = 6.2831855f;

u16 Get16(const u8* p) {
    return LeGet16(p);
}
u32 Get32(const u8* p) {
    return LeGet32(p);
}
// Goes through the integer and memcpy, so p needs no alignment. Any bit pattern passes, NaN and
// infinity included; callers that need a finite value test it themselves.
float GetF(const u8* p) {
    const u32 v = LeGet32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// One parameter table, left in place: start points into the caller's stream, so it is good only
// while that buffer lives.
struct Table {
    const u8* start = nullptr;
    u32 count = 0;
    u32 size = 0;
};

struct Reader {
    const u8* cur;
    const u8* end;
    // Pointers into the caller's name list, in stream index order.
    std::vector<const char16_t*> names;
    Table tables[8];

    // 64 bits wide, so that count times size products are compared with it without wrapping.
    u64 Left() const { return u64(end - cur); }
    bool Expect(u32 id) {
        return MsChunkExpect(MAP_FORM_STRIPPED, &cur, end, id, nullptr);
    }
    // On failure neither the cursor nor n changes.
    bool Count(u16* n) {
        if (Left() < 2) return false;
        *n = Get16(cur);
        cur += 2;
        return true;
    }
    // The name at a stored index: false past the list.
    bool Name(const u8* p, const char16_t** out) const {
        const u16 index = Get16(p);
        // 0xFFFF means "no name" and succeeds with null, unlike an index past the list, which
        // fails the whole import.
        if (index == 0xFFFF) {
            *out = nullptr;
            return true;
        }
        if (index >= names.size()) return false;
        *out = names[index];
        return true;
    }
};

// Packed entry sizes in table order, the same order as kOverride and the cases of DecodeGroup; the
// three must change together. The sky's 15 becomes 16 in the long form.
constexpr u32 kRecordSize[8] = {10, 6, 19, 8, 2, 15, 57, 4};
constexpr u32 kOverride[8] = {ENV_OVERRIDE_CLOUD, ENV_OVERRIDE_POST,  ENV_OVERRIDE_FOG,   ENV_OVERRIDE_LIGHT,
                              ENV_OVERRIDE_LIGHT_TEXTURE, ENV_OVERRIDE_SKY, ENV_OVERRIDE_WATER, ENV_OVERRIDE_WIND};

void Colour(const u8* p, u8* out) {
    out[0] = p[0], out[1] = p[1], out[2] = p[2];
}

// Decodes one table entry into its group; false on a bad name or water kind.
bool DecodeGroup(const Reader& rd, u32 table, const u8* p, bool longSky, EnvParams* e) {
    // Reads p without bounds checks: the caller must have shown that a whole entry lies there. A
    // failure can leave the group half written.
    switch (table) {
    case 0:
        // Byte fractions divide by 256, so 128 gives 0.5 and 255 gives 0.99609375, never a full 1.
        e->cloud.opacity = p[0] / 256.0f;
        e->cloud.alphaFade = p[1] / 256.0f;
        e->cloud.altitude = float(Get32(p + 2));
        // Runs from 1 for byte 0 up to 15.94140625 for 255; 128 gives 8.5.
        e->cloud.textureScale = 1.0f + p[6] * 0.05859375f;
        e->cloud.scrollSpeed = p[7] / 256.0f;
        return rd.Name(p + 8, &e->cloud.texture);
    case 1:
        e->post.post0 = p[0] / 256.0f;
        e->post.post1 = p[1] / 256.0f;
        e->post.post2 = p[2] / 256.0f;
        Colour(p + 3, e->post.postColor);
        return true;
    case 2:
        Colour(p, e->fog.fogColor);
        e->fog.fogStart = float(Get32(p + 3));
        e->fog.fogEnd = float(Get32(p + 7));
        // The haze distances are signed and the fog distances are not: 0xFFFFFFFF is -1 here but
        // about 4.29e9 above.
        e->fog.hazeNear = float(s32(Get32(p + 11)));
        e->fog.hazeFar = float(s32(Get32(p + 15)));
        return true;
    case 3:
        Colour(p, e->light.lightColor);
        e->light.lightIntensity = p[3] / 256.0f;
        Colour(p + 4, e->light.secondColor);
        e->light.secondIntensity = p[7] / 256.0f;
        return true;
    case 4:
        return rd.Name(p, &e->lightTexture);
    case 5:
        e->sky.value0 = p[0] / 256.0f;
        e->sky.value2 = p[9] / 256.0f;
        // Spreads 16 bits over -1 up to just under 1: 0 gives -1, 32768 gives 0.
        e->sky.value3 = Get16(p + 10) / 32768.0f - 1.0f;
        e->sky.value4 = Get16(p + 12) / 32768.0f - 1.0f;
        e->sky.value5 = p[14] / 256.0f;
        // Byte 15 exists only in the long form; in the short one it already belongs to whatever
        // follows the entry.
        e->sky.value1 = longSky ? p[15] / 256.0f : 0.0f;
        return rd.Name(p + 1, &e->sky.sky0) && rd.Name(p + 3, &e->sky.sky1) && rd.Name(p + 5, &e->sky.sky2) &&
               rd.Name(p + 7, &e->sky.sky3);
    case 6: {
        if (p[0] > 3) return false;
        e->water.kind = p[0];
        e->water.waterFlags = Get32(p + 1) & 7u;
        e->water.waterLevel = GetF(p + 5);
        // Nine floats fill bytes 9 to 44, which puts the colours at 45 and 49 and the two name
        // indexes at 53 and 55, 57 bytes in all.
        for (u32 k = 0; k < 9; ++k) e->water.water[k] = GetF(p + 9 + 4 * k);
        // A level or value that is not finite would reach the water mesh and
        // the visibility's reference height.
        if (!std::isfinite(e->water.waterLevel)) return false;
        for (float v : e->water.water)
            if (!std::isfinite(v)) return false;
        e->water.waterColor0 = Get32(p + 45);
        e->water.waterColor1 = Get32(p + 49);
        return rd.Name(p + 53, &e->water.waterTexture0) && rd.Name(p + 55, &e->water.waterTexture1);
    }
    default: {
        e->wind.azimuth = p[0] * kTurn;
        float elevation = p[1] * kTurn;
        // Angles past a quarter turn wrap to negative ones: byte 64 stays at a quarter turn up,
        // 192 becomes a quarter turn down.
        if (elevation > kHalfPi) elevation -= kTwoPi;
        e->wind.elevation = elevation;
        e->wind.gust = p[2] / 256.0f;
        // 3.90625 is 1000 / 256, so 128 gives 500.
        e->wind.strength = p[3] * 3.90625f;
        return true;
    }
    }
}

// The 16-byte environment record: eight table indexes. The names it sets
// point into the reader's list until the caller shares them.
bool DecodeEnvironment(const Reader& rd, const u8* p, bool longSky, EnvParams* e) {
    for (u32 t = 0; t < 8; ++t) {
        const u16 index = Get16(p + 2 * t);
        const Table& table = rd.tables[t];
        // An empty table fails here even for index 0, so each table needs at least one entry. This
        // check also covers DecodeGroup's reads, as the table's full extent was checked when it
        // was opened.
        if (index >= table.count) return false;
        if (!DecodeGroup(rd, t, table.start + u64(index) * table.size, longSky, e)) return false;
        // Index 0 is decoded but sets no bit: a region whose only nonzero index is the third
        // overrides fog alone.
        if (index) e->overrides |= kOverride[t];
    }
    return true;
}

// Shares the names an environment took from the reader's list.
void ShareNames(EnvParams* e) {
    // Called only after the whole record has decoded, so a rejected record leaves no counted names
    // behind.
    const char16_t** fields[8] = {&e->water.waterTexture0, &e->water.waterTexture1, &e->cloud.texture,
                                  &e->lightTexture,        &e->sky.sky3,            &e->sky.sky0,
                                  &e->sky.sky1,            &e->sky.sky2};
    for (const char16_t** f : fields) *f = EnvInternName(*f);
}

}  // namespace

// Tag and polygon records index layer->regions from 0, so the layer must arrive without regions. A
// false return can leave it partly filled.
bool EnvReadStream(EnvLayer* layer, u32 size, const u8* data, const char16_t* names) {
    if (!data) return false;
    Reader rd{data, data + size, {}, {}};
    for (const char16_t* n = names; n && *n; n += StrLenW(n) + 1) rd.names.push_back(n);

    if (rd.Left() < 8 || Get32(rd.cur) != kMagic) return false;
    const u32 version = Get32(rd.cur + 4);
    // The low half must be 16; a nonzero high half selects the 16-byte sky entry, so 0x00010010 is
    // long and 0x00000010 short.
    if ((version & 0xFFFF) != 16) return false;
    const bool longSky = (version >> 16) != 0;
    rd.cur += 8;

    for (u32 t = 0; t < 8; ++t) {
        u16 count = 0;
        if (!rd.Expect(t) || !rd.Count(&count)) return false;
        Table& table = rd.tables[t];
        table.size = t == 5 && longSky ? 16 : kRecordSize[t];
        if (u64(count) * table.size > rd.Left()) return false;
        table.start = rd.cur;
        table.count = count;
        rd.cur += u64(count) * table.size;
    }

    // The default's record is 16 bytes of table indexes and one byte for the sun's elevation.
    if (!rd.Expect(8) || rd.Left() < 17) return false;
    // Must come before the pointers are cleared, while they still tell which references to drop. A
    // later failure then finds nulls in layer->def, not released names.
    EnvParamsReleaseNames(&layer->def);
    EnvParams def = layer->def;
    def.overrides = 0;
    def.cloud.texture = def.lightTexture = nullptr;
    def.sky.sky0 = def.sky.sky1 = def.sky.sky2 = def.sky.sky3 = nullptr;
    def.water.waterTexture0 = def.water.waterTexture1 = nullptr;
    layer->def = def;  // no names held while decoding
    def.light.sunAngle = rd.cur[16] * kTurn;
    if (!DecodeEnvironment(rd, rd.cur, longSky, &def)) return false;
    ShareNames(&def);
    // The default counts as defining every group, whatever its indexes were.
    def.overrides = 0xFFFFFFFFu;
    layer->def = def;
    rd.cur += 17;

    u16 regionCount = 0;
    if (!rd.Expect(9) || !rd.Count(&regionCount)) return false;
    for (u32 i = 0; i < regionCount; ++i) {
        if (rd.Left() < 32) return false;
        const u8* p = rd.cur;
        EnvParams e = layer->def;
        e.overrides = 0;
        // The copy took the default's name pointers without references of its own, so they are
        // cleared before decoding.
        e.cloud.texture = e.lightTexture = nullptr;
        e.sky.sky0 = e.sky.sky1 = e.sky.sky2 = e.sky.sky3 = nullptr;
        e.water.waterTexture0 = e.water.waterTexture1 = nullptr;
        // Every group decodes its entry (index 0 too); the region keeps the
        // default's sun elevation.
        if (!DecodeEnvironment(rd, p, longSky, &e)) return false;
        e.x = float(s32(Get32(p + 16)));
        e.y = float(s32(Get32(p + 20)));
        // Radii are stored plain and kept squared. Double avoids the 32-bit wrap: 65536 squared is
        // already 2^32.
        const double inner = Get32(p + 24), outer = Get32(p + 28);
        e.inner = float(inner * inner);
        e.outer = float(outer * outer);
        ShareNames(&e);
        auto* region = new IEnv::Region;
        region->params = e;
        layer->regions.push_back(region);
        rd.cur += 32;
    }

    u16 tagCount = 0;
    if (!rd.Expect(11) || !rd.Count(&tagCount) || u64(tagCount) * 5 > rd.Left()) return false;
    for (u32 i = 0; i < tagCount; ++i, rd.cur += 5) {
        const u32 id = Get16(rd.cur), env = Get16(rd.cur + 2);
        // 0xFFFF tags the default environment; any other value must name a region read above.
        if (env != 0xFFFF && env >= layer->regions.size()) return false;
        auto* tag = new IEnv::Tag{id, env == 0xFFFF ? 0xFFFFFFFFu : env, rd.cur[4] & 1u};
        IEnv::Tag*& slot = env == 0xFFFF ? layer->defTag : layer->regions[env]->tag;
        // One tag per environment: a later record replaces an earlier one.
        if (slot) {
            // Another environment may use the same id, so the entry goes only if it points at the
            // tag being replaced, and before the delete, which would leave it dangling.
            auto it = layer->tags.find(slot->id);
            if (it != layer->tags.end() && it->second == slot) layer->tags.erase(it);
            delete slot;
        }
        slot = tag;
        layer->tags.emplace(id, tag);
    }

    // The polygon chunk is optional, so its id is peeked at; without it the cursor stays put for
    // the closing id.
    if (rd.Left() >= 1 && rd.cur[0] == 12) {
        ++rd.cur;
        u16 count = 0;
        if (!rd.Count(&count)) return false;
        for (u32 i = 0; i < count; ++i) {
            if (rd.Left() < 3) return false;
            const u32 n = rd.cur[0], index = Get16(rd.cur + 1);
            rd.cur += 3;
            if (u64(n) * 8 > rd.Left() || index >= layer->regions.size()) return false;
            IEnv::Region* r = layer->regions[index];
            for (u32 k = 0; k < n; ++k, rd.cur += 8) {
                const Vec2 pt = {GetF(rd.cur), GetF(rd.cur + 4)};
                if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) return false;
                // Points append, so a region listed twice gets one polygon from both records and a
                // circle around all of them.
                r->polygon.push_back(pt);
            }
            // Without points the region stays a circle: its centre and radius
            // are left as stored.
            if (r->polygon.empty()) continue;
            Vec2 centre;
            // Replaces the stored centre and outer value; inner keeps what the region record gave.
            PointsBoundingCircle(r->polygon.data(), u32(r->polygon.size()), &centre, &r->params.outer);
            // Finite points can still sum past the float range.
            if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(r->params.outer)) return false;
            r->params.x = centre.x;
            r->params.y = centre.y;
        }
    }
    // The closing id must come next, so a stream cut off after its last whole record still fails.
    return rd.Expect(255);
}
