/*
 * Turns the text description of a map into the bytes of a map file and proves the result by
 * loading it. MapDescribe parses the statements into a MapDescription and checks them one by one
 * and then against each other. MapMake hands that description to the Add functions, which each
 * append a chunk and usually a list of dependency names to one mapw::Map, and then serialises it.
 * Records refer to other files by index into their layer's name list, so a list's order must match
 * the indexes given out. MapMake then bloats and loads the bytes with the engine's own readers and
 * compares what comes back with the description. TerrainTextureMake stands apart and builds a
 * ground texture.
 */
#include "KcMap.h"
#include "KcManifest.h"

#include "base/rtl/OsStr.h"
#include "base/rtl/Str.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/File.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/Crc.h"
#include "base/rtl/Riff.h"
#include "engine/map/MapData.h"
#include "engine/map/PathApi.h"
#include "engine/map/PropsApi.h"
#include "engine/map/EnvLayer.h"
#include "engine/map/LocApi.h"
#include "engine/map/MapWater.h"
#include "engine/map/ShrLayer.h"
#include "engine/map/SoundApi.h"
#include "mapwrite/LayerWrite.h"
#include "mapwrite/PathWrite.h"
#include "engine/services/MsProgress.h"
#include "mapwrite/EnvWrite.h"
#include "mapwrite/MapWrite.h"
#include "mapwrite/ShoreWrite.h"
#include "mapwrite/SoundWrite.h"
#include "mapwrite/ZoneWrite.h"
#include "terrain/ZnApi.h"
#include "trnwrite/TwLayer.h"
#include "trnwrite/TwTexture.h"

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <unistd.h>

namespace kvcontent {

namespace {

// An angle of pi divides to 127 and -pi to -127, so the range MapDescribe accepts fits a signed
// byte with nothing left to clamp.
constexpr float kAngleStep = 0.02473695f;  // 2 pi / 254

// Numbers as strtof reads them, so that "nan" and "inf" reach the checks.
bool ReadFloats(std::istringstream& in, float* out, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        std::string word;
        char* end = nullptr;
        // Running out of words fails the read. The values read before that stay in out, so a
        // caller must not use out after false.
        if (!(in >> word)) return false;
        out[i] = std::strtof(word.c_str(), &end);
        // strtof stops at the first character it cannot use, so anything left over, as in "12x",
        // refuses the word.
        if (*end) return false;
    }
    return true;
}

// The checksum of a bloated map's path layer: CRC-32 of its sub-chunks 8 and 13, XORed.
u32 PathChecksumOf(const TArray<u8>& image) {
    HRiff riff = RiffOpen(RIFF_IN_PLACE, image.Count(), image.Ptr());
    const u32 id = MapChunkId(MAP_LAYER_PATH, MAP_FORM_BLOATED);
    u32 size = 0, crc = 0;
    const u8* body = static_cast<const u8*>(RiffGetChunk(riff, id, &size));
    // Skips the 12 bytes that precede the sub-chunks, then walks records of a one-byte id, a
    // four-byte little-endian length and the payload. The loop needs all five header bytes inside
    // the body, and a null body gives no pass, so the result is then 0.
    for (const u8* at = body ? body + 12 : nullptr; at && at + 5 <= body + size;) {
        const u32 sub = at[0], n = LeGet32(at + 1);
        // A length that runs past the body ends the walk before the payload is read. The compare
        // is made in 64 bits and without adding n to the pointer, so a huge length cannot wrap
        // round.
        if (u64(n) > u64(body + size - at - 5)) break;
        if (sub == 8 || sub == 13) crc ^= CrcCompute(0, at + 5, n);
        // A record with a 10-byte payload moves the position by 15.
        at += 5 + n;
    }
    if (body) RiffReleaseChunk(riff, id);
    HandleClose(riff);
    return crc;
}

// Reads a decimal number from 0 to 255 and leaves out alone on failure. It goes through a u32
// because a stream reads a u8 as a single character, so "7" would give 55.
bool ReadByte(std::istringstream& in, u8* out) {
    u32 v = 0;
    // The stream turns "-1" into 4294967295 without failing, so the upper limit is what refuses
    // negative numbers too.
    if (!(in >> v) || v > 255) return false;
    *out = u8(v);
    return true;
}

// Reads one word as hexadecimal, with or without 0x, up to max. Callers pass 0xFFFFFF for a colour
// without alpha and 0xFFFFFFFF for one with it.
bool ReadHex(std::istringstream& in, u32* out, u32 max) {
    std::string word;
    char* end = nullptr;
    if (!(in >> word)) return false;
    const unsigned long v = std::strtoul(word.c_str(), &end, 16);
    // strtoul accepts a minus sign and negates within the unsigned type, so a negative word could
    // wrap into the range. The sign is therefore refused by itself.
    if (*end || v > max || word[0] == '-') return false;
    *out = u32(v);
    return true;
}

// One group of an environment, its arguments after its name. -> the usage
// for an error, empty when read.
std::string ReadGroup(const std::string& group, std::istringstream& in, MapDescription::EnvGroups* g) {
    // Each branch fills a local group and stores it in g after all of its arguments have passed,
    // so a group counts as given when it is complete. Texture ids outside the group structs go
    // straight into g. Each branch takes a fixed number of words, which lets a caller read another
    // group from the same stream afterwards. The usage texts start with the group's name, and
    // MapDescribe relies on that for "clouds".
    if (group == "cloud") {
        mapw::EnvCloud c;
        if (!(in >> g->cloudTexture) || !ReadByte(in, &c.opacity) || !ReadByte(in, &c.alphaFade) ||
            !(in >> c.altitude) || !ReadByte(in, &c.textureScale) || !ReadByte(in, &c.scrollSpeed))
            return "cloud TEXTURE OPACITY FADE ALTITUDE SCALE SCROLL";
        g->cloud = c;
    } else if (group == "post") {
        mapw::EnvPost p;
        if (!ReadByte(in, &p.post0) || !ReadByte(in, &p.post1) || !ReadByte(in, &p.post2) ||
            !ReadHex(in, &p.colour, 0xFFFFFF))
            return "post POST0 POST1 POST2 RRGGBB";
        g->post = p;
    } else if (group == "fog") {
        mapw::EnvFog f;
        if (!ReadHex(in, &f.colour, 0xFFFFFF) || !(in >> f.start >> f.end) || f.start >= f.end)
            return "fog RRGGBB START END, START < END";
        g->fog = f;
    } else if (group == "light") {
        mapw::EnvLight l;
        if (!ReadHex(in, &l.colour, 0xFFFFFF) || !ReadByte(in, &l.intensity)) return "light RRGGBB INTENSITY";
        g->light = l;
    } else if (group == "lighttexture") {
        u32 t = 0;
        if (!(in >> t)) return "lighttexture TEXTURE";
        g->lightTexture = t;
    } else if (group == "sky") {
        u32 t = 0;
        if (!(in >> t)) return "sky TEXTURE";
        g->sky = t;
    } else if (group == "water") {
        mapw::EnvWater w;
        // The level goes through ReadFloats so that "nan" is parsed as a number and then refused
        // by isfinite.
        if (!ReadFloats(in, &w.level, 1) || !std::isfinite(w.level) || !ReadHex(in, &w.colour0, 0xFFFFFFFF) ||
            !ReadHex(in, &w.colour1, 0xFFFFFFFF) || !(in >> g->waterTextures[0] >> g->waterTextures[1]))
            return "water LEVEL AARRGGBB AARRGGBB TEXTURE0 TEXTURE1";
        g->water = w;
    } else if (group == "wind") {
        mapw::EnvWind w;
        if (!ReadByte(in, &w.azimuth) || !ReadByte(in, &w.elevation) || !ReadByte(in, &w.gust) ||
            !ReadByte(in, &w.strength))
            return "wind AZIMUTH ELEVATION GUST STRENGTH";
        g->wind = w;
    } else {
        // The caller puts "expected " in front of this text, so it has to read on from that word.
        return "a group: cloud, post, fog, light, lighttexture, sky, water or wind";
    }
    return {};
}

// True when none of the n values is NaN or infinite; NaN would otherwise slip through plain range
// comparisons, which are false for it.
bool Finite(const float* v, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// A gentle ridge north to south, two textures of our own split along x = 0
// (the west one ranked below), lit by the layer's own sun.
void AddTerrain(const MapDescription& d, mapw::Map* m) {
    trnwrite::Layer l;
    // One column or row per 96 units. The sides are multiples of 3072, which is 32 times 96, so
    // the division leaves no remainder: a side of 3072 gives 32 and the longest, 193536, gives
    // 2016.
    l.width = u32((d.rect[2] - d.rect[0]) / 96.0f);
    l.height = u32((d.rect[3] - d.rect[1]) / 96.0f);
    l.heights = trnwrite::RidgeHeights(l.width, l.height, 320);
    // Ponds: round hollows, deepest at the middle, in steps of 16 (z grows
    // downwards; the rows run from the north edge).
    for (const MapDescription::Pond& p : d.ponds)
        for (u32 y = 0; y < l.height; ++y)
            for (u32 x = 0; x < l.width; ++x) {
                // The offset of this grid point from the pond's centre. Row 0 lies on the north
                // edge, so y is counted down from rect[3] while x is counted up from rect[0].
                const float wx = d.rect[0] + 96.0f * float(x) - p.x, wy = d.rect[3] - 96.0f * float(y) - p.y;
                // f is 1 at the centre and falls with the square of the distance to 0 at the rim.
                // Halfway out it is 0.75. Points on or beyond the rim keep the ridge's height.
                const float f = 1.0f - (wx * wx + wy * wy) / (p.radius * p.radius);
                if (f <= 0) continue;
                s32& h = l.heights[size_t(y) * l.width + x];
                // Since z grows downwards, the larger value is the deeper one, so a pond cannot
                // raise ground that is already lower, and where ponds overlap the deeper wins. A
                // depth of 100 at the centre gives 6.25 steps, rounded to 6, so a height of 96.
                h = std::max(h, s32(std::lround(p.depth * f / 16.0f)) * 16);
            }
    l.materials.assign(size_t(l.width) * l.height, 0);
    // Material 1 covers the columns from half the width on. That is x = 0 for a rectangle centred
    // on it: from -1536 to 1536 there are 32 columns, and column 16 lies at 0.
    for (u32 y = 0; y < l.height; ++y)
        for (u32 x = l.width / 2; x < l.width; ++x) l.materials[size_t(y) * l.width + x] = 1;
    l.materialBytes = {0, 1};
    l.surfaceCodes = {0, 0};
    std::vector<u8> layer;
    trnwrite::WriteLayer(l, layer);
    m->chunks.push_back({mapw::DataId(mapw::kLayerTerrain, mapw::kFormStripped), layer});
    // The names go out in the order of d.terrainTextures, west then east, which is the order of
    // materials 0 and 1 above.
    std::vector<std::u16string> names;
    for (u32 id : d.terrainTextures) {
        char16_t n[8] = {};
        FileIdToName(id, n);
        names.push_back(n);
    }
    m->deps.push_back(mapw::Deps(mapw::kLayerTerrain, names));
}

// The zones' layer: each zone its own definition with one level-1 entry of
// its model (radius 12), the polygon clockwise.
void AddZoneLayer(const MapDescription& d, mapw::Map* m) {
    znwrite::Layer l;
    // Zones do not share definitions, even when they name the same model, so a zone and its
    // definition are tied by the id k + 1 and both must be given the same number.
    for (size_t k = 0; k < d.zones.size(); ++k) {
        const MapDescription::Zone& z = d.zones[k];
        char16_t name[8] = {};
        FileIdToName(z.model, name);
        znwrite::Entry e;
        e.radiusSelf = 12;
        e.density = 0.6f;
        e.scale = 0.25f;
        e.noise = 1;
        e.models = {{name, 1.0f, 0}};
        znwrite::Def def;
        def.id = u32(k + 1);
        def.entries = {e};
        l.defs.push_back(def);
        znwrite::Zone zone;
        zone.defId = u32(k + 1);
        // Differs from zone to zone. With the 255 zones that MapDescribe allows, k + 3 reaches
        // 257, so the last two seeds wrap to 0 and 1.
        zone.seed = u8(k + 3);
        zone.levelHeight = z.level;
        // Corners in the order (x0, y0), (x0, y1), (x1, y1), (x1, y0), which is clockwise with y
        // pointing north. It holds because MapDescribe demands x0 < x1 and y0 < y1.
        zone.xy = {z.box[0], z.box[1], z.box[0], z.box[3], z.box[2], z.box[3], z.box[2], z.box[1]};
        l.zones.push_back(zone);
    }
    mapw::AddZones(m, l);
}

// The props' layer: compact records naming their models by file-id name
// through the layer's dependency list.
void AddProps(const MapDescription& d, mapw::Map* m) {
    mapw::PropsStripped s;
    std::vector<u32> models;
    for (const MapDescription::Prop& p : d.props) {
        auto at = std::find(models.begin(), models.end(), p.model);
        // Each model enters the list once, in order of first use. The insert may move the vector's
        // storage, so the iterator has to be taken again from its result.
        if (at == models.end()) at = models.insert(models.end(), p.model);
        mapw::CompactProp c;
        // The position in models is the prop's name index. It fits 16 bits because a map holds at
        // most 65535 props and so no more models than that.
        c.name = u16(at - models.begin());
        std::copy(p.position, p.position + 3, c.position);
        s.props.push_back(c);
    }
    // Built from models in the same order, since the indexes already stored in the props count
    // through this list.
    std::vector<std::u16string> names;
    for (u32 id : models) {
        char16_t n[8] = {};
        FileIdToName(id, n);
        names.push_back(n);
    }
    m->chunks.push_back({mapw::DataId(mapw::kLayerProps, mapw::kFormStripped), mapw::PropsStrippedStream(s)});
    m->deps.push_back(mapw::Deps(mapw::kLayerProps, names));
}

// The props' bloat looks their models up in the default archive. Without
// one, the check runs over an empty scratch archive: the props then stand
// without outlines, which the check does not read.
class ScratchArchive {
public:
    ScratchArchive() {
        // With a default archive in place m_archive stays null, and the destructor then leaves
        // that archive alone.
        if (ArchiveHasDefault()) return;
        ExeIoEnsureStarted();
        // The process id keeps concurrent runs apart, and the serial number keeps apart the
        // archives made within one run.
        static u32 serial = 0;
        m_path = std::filesystem::temp_directory_path() /
                 ("kvcontent-map-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".dat");
        char16_t path[1024];
        OsPathFromNative(path, m_path.string().c_str(), 1024);
        u32 error = 0;
        // If the open fails, no default is set and nothing is reported here; MapMake simply goes
        // on without an archive.
        m_archive = ArchiveOpen(path, kFileWrite, &error, nullptr);
        if (m_archive) ArchiveSetDefault(m_archive);
    }
    ~ScratchArchive() {
        if (!m_archive) return;
        // The default is cleared before the handle is closed, so that it never refers to a closed
        // archive. The file is removed last, once nothing holds it.
        ArchiveSetDefault(nullptr);
        HandleClose(m_archive);
        // The overload with an error code does not throw on a failed removal, which a destructor
        // must not do.
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
    }
    // A copy would close the same handle and clear the default a second time.
    ScratchArchive(const ScratchArchive&) = delete;
    ScratchArchive& operator=(const ScratchArchive&) = delete;

private:
    HArchive m_archive = nullptr;
    std::filesystem::path m_path;
};

}  // namespace

// Builds the DDS bytes of one ground texture, with look being "grass" or "rock". Any other look
// returns false and leaves out untouched.
bool TerrainTextureMake(const std::string& look, std::vector<u8>* out) {
    trnwrite::Texture t;
    const bool grass = look == "grass";
    if (!grass && look != "rock") return false;
    for (u32 q = 0; q < 4; ++q) {
        // color0 moves with the quadrant while color1 stays the same in all four. For grass color0
        // runs 0x2BE5, 0x2C05, 0x2C25, 0x2C45, and for rock 0x8C51, 0x9492, 0x9CD3, 0xA514, so
        // neither run overflows 16 bits.
        trnwrite::TextureQuadrant& k = t.quadrants[q];
        // Two shades per quadrant; the alpha shapes make the transition tiles.
        k.color0 = grass ? u16(0x2BE5 + q * 0x20) : u16(0x8C51 + q * 0x841);
        k.color1 = grass ? u16(0x1A83) : u16(0x5AEB);
        k.indices = u8(q);
        k.shape = q == 0 ? trnwrite::AlphaShape::Flat : q == 1 ? trnwrite::AlphaShape::RampX : trnwrite::AlphaShape::RampY;
        k.alpha = 15;
    }
    *out = trnwrite::TextureDds(t);
    return true;
}

// Parses a whole description into a local MapDescription and copies it to out when every check has
// passed, so out is unchanged on failure and *error tells why. Each statement runs through one
// lambda that either stores its values and returns true or gives a reason. The limits checked here
// are what MapMake's narrowing casts rely on, so a limit must not be raised without looking at the
// field it ends in.
bool MapDescribe(const std::string& text, MapDescription* out, std::string* error) {
    MapDescription d;
    std::set<std::string> seen;
    const bool read = ReadStatements(text, [&](const std::string& word, std::istringstream& in, std::string* why) {
        auto fail = [&](const std::string& reason) {
            *why = reason;
            return false;
        };
        // The words listed here may repeat and are never put into seen. Any other word is
        // inserted, and a second insertion fails. A new repeatable statement has to be added to
        // this list, or its second use is refused.
        if (word != "point" && word != "path" && word != "prop" && word != "zone" && word != "soundregion" &&
            word != "location" && word != "shore" && word != "envregion" && word != "region" && word != "tag" &&
            word != "polygon" && word != "pond" &&
            !seen.insert(word).second)
            return fail("'" + word + "' given twice");
        if (word == "rect") {
            if (!ReadFloats(in, d.rect, 4)) return fail("expected 'rect X0 Y0 X1 Y1'");
            if (!mapw::RectValid(d.rect))
                return fail("the rectangle breaks the rule: finite, x0 < x1, y0 < y1, each side a multiple of 3072 "
                            "and at most 193536");
        } else if (word == "version") {
            // MapMake puts the version into the top byte of a 32-bit word, hence the limit of 255.
            if (!(in >> d.version) || d.version > 255) return fail("expected 'version V', 0 to 255");
        } else if (word == "keys") {
            if (!(in >> d.keys[0] >> d.keys[1] >> d.keys[2] >> d.keys[3])) return fail("expected 'keys K0 K1 K2 K3'");
        } else if (word == "camera") {
            if (!ReadFloats(in, d.eye, 3) || !ReadFloats(in, d.target, 3))
                return fail("expected 'camera EX EY EZ TX TY TZ'");
            if (!Finite(d.eye, 3) || !Finite(d.target, 3)) return fail("the mission camera is not finite");
        } else if (word == "point") {
            // Lists 0 and 1 take points with an angle and a value, list 2 bare positions, so the
            // list number decides how the rest of the line is read.
            u32 list = 0;
            if (!(in >> list) || list > 2) return fail("expected 'point LIST ...' with a list 0 to 2");
            if (list == 2) {
                std::array<float, 2> p{};
                if (!(in >> p[0] >> p[1]) || !Finite(p.data(), 2)) return fail("expected 'point 2 X Y'");
                d.list2.push_back(p);
            } else {
                // Read as doubles so that a fraction or an overlong number can be seen and
                // refused. A double holds every 32-bit integer exactly, so nothing is lost in the
                // cast below.
                double x = 0, y = 0, angle = 0;
                MapPoint p;
                if (!(in >> x >> y >> angle >> p.value) || x != std::trunc(x) || y != std::trunc(y) ||
                    std::fabs(x) > 2147483647.0 || std::fabs(y) > 2147483647.0 || !(std::fabs(angle) <= 3.1415927))
                    return fail("expected 'point LIST X Y ANGLE VALUE': whole x and y, an angle from -pi to pi");
                p.x = s32(x), p.y = s32(y);
                // Stored in steps of kAngleStep, so an angle of 1.0 becomes 40.43 steps and is
                // kept as 40.
                p.angle = s8(std::lround(angle / kAngleStep));
                if ((list ? d.lists[1] : d.lists[0]).size() == 0xFFFF) return fail("a list holds at most 65535 points");
                d.lists[list].push_back(p);
            }
            // Checked after the push, unlike lists 0 and 1, which are checked before it; both ways
            // stop at 65535 points.
            if (list == 2 && d.list2.size() > 0xFFFF) return fail("a list holds at most 65535 points");
        } else if (word == "environment") {
            // The colours are hexadecimal and the distances decimal. The base setting sticks to
            // the stream, so it has to be switched back before each number of the other kind.
            if (!(in >> std::hex >> d.fogColor >> std::dec >> d.fogStart >> d.fogEnd >> std::hex >> d.lightColor >>
                  std::dec) ||
                d.fogColor > 0xFFFFFF || d.lightColor > 0xFFFFFF || d.fogStart >= d.fogEnd)
                return fail("expected 'environment FOG_RRGGBB FOG_START FOG_END LIGHT_RRGGBB' with start < end");
            d.hasEnvironment = true;
        } else if (word == "sky") {
            // A zero id means no sky: AddEnvironment would write it as index 0xFFFF, and the check
            // after the reading takes 0 as "not given".
            if (!(in >> d.skyTexture) || !d.skyTexture) return fail("expected 'sky TEXTURE_FILE_ID'");
        } else if (word == "path") {
            std::array<float, 2> p{};
            if (!ReadFloats(in, p.data(), 2) || !Finite(p.data(), 2) || std::fabs(p[0]) >= 131071 ||
                std::fabs(p[1]) >= 131071)
                return fail("expected 'path X Y' inside +-131071");
            if (d.pathSeeds.size() == 0xFFFF) return fail("a map holds at most 65535 path seeds");
            d.pathSeeds.push_back(p);
        } else if (word == "terrain") {
            // Neither id may be 0, because a non-zero first texture is the sign by which the pond
            // check and MapMake know that there is terrain.
            if (!(in >> d.terrainTextures[0] >> d.terrainTextures[1]) || !d.terrainTextures[0] || !d.terrainTextures[1])
                return fail("expected 'terrain WEST_TEXTURE_ID EAST_TEXTURE_ID'");
        } else if (word == "prop") {
            MapDescription::Prop p;
            if (!(in >> p.model) || !p.model || !ReadFloats(in, p.position, 3))
                return fail("expected 'prop MODEL_FILE_ID X Y Z'");
            if (!Finite(p.position, 3)) return fail("the prop's position is not finite");
            if (d.props.size() == 0xFFFF) return fail("a map holds at most 65535 props");
            d.props.push_back(p);
        } else if (word == "zone") {
            MapDescription::Zone z;
            if (!(in >> z.model) || !z.model || !ReadFloats(in, &z.level, 1) || !ReadFloats(in, z.box, 4))
                return fail("expected 'zone MODEL_FILE_ID LEVEL_HEIGHT X0 Y0 X1 Y1'");
            // The comparisons are written as !(a < b), so equal edges are refused along with
            // reversed ones.
            if (!Finite(&z.level, 1) || !Finite(z.box, 4) || !(z.box[0] < z.box[2]) || !(z.box[1] < z.box[3]) ||
                std::fabs(z.level) >= 25000)
                return fail("a zone needs a finite rectangle with x0 < x1, y0 < y1 and a level inside +-25000");
            if (d.zones.size() == 255) return fail("a map holds at most 255 zones here");
            d.zones.push_back(z);
        } else if (word == "sounds") {
            // An id of 0 is allowed and becomes the index 0xFFFF in AddSounds.
            if (!(in >> d.ambient >> d.music)) return fail("expected 'sounds AMBIENT_FILE_ID MUSIC_FILE_ID' (0: none)");
            d.hasSounds = true;
        } else if (word == "soundregion") {
            MapDescription::SoundRegion r;
            if (!(in >> r.x >> r.y >> r.inner >> r.middle >> r.outer >> r.ambient >> r.music))
                return fail("expected 'soundregion X Y INNER MIDDLE OUTER AMBIENT_FILE_ID MUSIC_FILE_ID'");
            if (r.inner == 0 || r.middle < r.inner || r.outer < r.middle)
                return fail("a soundregion needs 0 < INNER <= MIDDLE <= OUTER");
            if (d.soundRegions.size() == 0xFFFF) return fail("a map holds at most 65535 sound regions");
            d.soundRegions.push_back(r);
            // A region alone is enough to have the sound layer written, without a 'sounds'
            // statement.
            d.hasSounds = true;
        } else if (word == "envregion") {
            // A short form of 'region' with just a fog group. Both go into d.regions and share one
            // numbering, counted from 0 in the order given, which 'tag' and 'polygon' use.
            MapDescription::EnvRegion r;
            mapw::EnvFog f;
            if (!(in >> r.x >> r.y >> r.inner >> r.outer) || !ReadHex(in, &f.colour, 0xFFFFFF) ||
                !(in >> f.start >> f.end) || r.outer < r.inner || f.start >= f.end)
                return fail("expected 'envregion X Y INNER OUTER FOG_RRGGBB START END' with INNER <= OUTER, "
                            "START < END");
            r.groups.fog = f;
            // With the default at entry 0 of a table, 65534 regions take its indexes up to 65534,
            // which fits 16 bits and stays clear of 0xFFFF.
            if (d.regions.size() == 0xFFFE) return fail("a map holds at most 65534 environment regions here");
            d.regions.push_back(r);
        } else if (word == "region") {
            MapDescription::EnvRegion r;
            if (!(in >> r.x >> r.y >> r.inner >> r.outer) || r.outer < r.inner)
                return fail("expected 'region X Y INNER OUTER GROUP ...' with INNER <= OUTER");
            std::set<std::string> named;
            // ReadGroup takes exactly its own arguments, so the next word is again a group's name.
            // In "fog 8090A0 500 9000 sky 14050" the fog takes three words and the sky one, after
            // which the line is at its end and the loop stops.
            for (std::string group; in >> group;) {
                if (!named.insert(group).second) return fail("the region names its " + group + " twice");
                const std::string usage = ReadGroup(group, in, &r.groups);
                if (!usage.empty()) return fail("expected " + usage);
            }
            if (named.empty()) return fail("a region overrides at least one group");
            if (d.regions.size() == 0xFFFE) return fail("a map holds at most 65534 environment regions here");
            d.regions.push_back(r);
        } else if (word == "clouds" || word == "water" || word == "wind") {
            // These statements set the map's defaults with the same reader that the regions use.
            // The statement is called "clouds" but the group "cloud", so the name is mapped on the
            // way in, and in the usage text the first five letters are exchanged for "clouds".
            const std::string usage = ReadGroup(word == "clouds" ? "cloud" : word, in, &d.defaults);
            if (!usage.empty()) return fail("expected " + (word == "clouds" ? "clouds" + usage.substr(5) : usage));
        } else if (word == "tag") {
            MapDescription::EnvTag t;
            u32 id = 0;
            std::string region, off;
            // The id is read into 32 bits so that one above 65535 is refused, not cut short.
            if (!(in >> id >> region) || id > 0xFFFF) return fail("expected 'tag ID REGION|default [off]', an id to 65535");
            t.id = u16(id);
            if (region != "default") {
                // The index is checked against the regions read so far, so a tag has to come after
                // its region. With two regions above it, 0 and 1 are valid.
                u32 index = 0;
                if (!ParseU32(region, &index) || index >= d.regions.size())
                    return fail("the tag names no region given above it: '" + region + "'");
                t.region = s32(index);
            }
            // The word is optional: a failed read here means the line has ended, which is no
            // error.
            if (in >> off) {
                if (off != "off") return fail("expected 'off' or nothing after the tag's region");
                t.off = true;
            }
            if (d.tags.size() == 0xFFFF) return fail("a map holds at most 65535 tags");
            d.tags.push_back(t);
        } else if (word == "polygon") {
            MapDescription::EnvPolygon p;
            if (!(in >> p.region) || p.region >= d.regions.size())
                return fail("expected 'polygon REGION X Y ...' naming a region given above it");
            std::vector<float> v;
            // Takes every number to the end of the line into one flat list, which is paired up
            // afterwards. Six numbers give three points, the fewest a polygon may have.
            for (std::string token; in >> token;) {
                char* end = nullptr;
                v.push_back(std::strtof(token.c_str(), &end));
                if (*end || !std::isfinite(v.back())) return fail("a polygon point is not a finite number: '" + token + "'");
            }
            if (v.size() % 2) return fail("a polygon point needs its x and y");
            for (size_t i = 0; i + 1 < v.size(); i += 2) p.points.push_back({v[i], v[i + 1]});
            if (p.points.size() < 3 || p.points.size() > 255) return fail("a polygon has 3 to 255 points");
            if (d.polygons.size() == 0xFFFF) return fail("a map holds at most 65535 polygons");
            d.polygons.push_back(p);
        } else if (word == "waterlayer") {
            // The id names the first of 32 consecutive files; MapMake derives the others from it.
            if (!(in >> d.waterQuality >> d.waterFrames) || d.waterQuality > 1 || !d.waterFrames)
                return fail("expected 'waterlayer QUALITY(0|1) FIRST_FRAME_TEXTURE_ID'");
            d.hasWater = true;
        } else if (word == "pond") {
            MapDescription::Pond p;
            float v[4];
            // AddTerrain divides by the radius squared, so 0 must not get through. NaN and
            // infinity are stopped by Finite.
            if (!ReadFloats(in, v, 4) || !Finite(v, 4) || !(v[2] > 0) || !(v[3] > 0) || v[3] > 4000)
                return fail("expected 'pond X Y RADIUS DEPTH', a positive radius and a depth to 4000");
            p = {v[0], v[1], v[2], v[3]};
            d.ponds.push_back(p);
        } else if (word == "location") {
            MapDescription::Location l;
            float v[3];
            // The value is stored in 16 bits and the list number picks one of two chunks, so both
            // are limited here, before AddLocations casts them.
            if (!(in >> l.list) || l.list > 1 || !ReadFloats(in, v, 3) || !(in >> l.value) || !Finite(v, 3) ||
                l.value > 0xFFFF || !(std::fabs(v[2]) <= 3.1415927f))
                return fail("expected 'location LIST(0|1) X Y ANGLE VALUE': an angle from -pi to pi, a value to 65535");
            l.x = v[0], l.y = v[1], l.angle = v[2];
            if (d.locations.size() == 0xFFFF) return fail("a map holds at most 65535 locations here");
            d.locations.push_back(l);
        } else if (word == "shore") {
            MapDescription::Shore c;
            std::string kind;
            if (!(in >> c.texture >> kind) || !c.texture || (kind != "open" && kind != "closed") ||
                !ReadFloats(in, &c.height, 1) || !Finite(&c.height, 1))
                return fail("expected 'shore TEXTURE_FILE_ID open|closed HEIGHT X Y X Y ...'");
            c.closed = kind == "closed";
            // The rest of the line is one flat run of coordinates, x and y in turn, and it is kept
            // flat in the chain.
            for (std::string token; in >> token;) {
                char* end = nullptr;
                const float v = std::strtof(token.c_str(), &end);
                if (*end || !std::isfinite(v)) return fail("a shore point is not a finite number: '" + token + "'");
                c.points.push_back(v);
            }
            if (c.points.size() < 4 || c.points.size() % 2) return fail("a shore needs two points or more, x y each");
            if (d.shores.size() == 0xFFFF) return fail("a map holds at most 65535 shores here");
            d.shores.push_back(c);
        } else {
            return fail("unknown statement '" + word + "'");
        }
        return true;
    }, error);
    if (!read) return false;
    // These four statements can only occur once and are therefore recorded in seen, which is what
    // makes this test work. A repeatable word could not be demanded this way.
    for (const char* need : {"rect", "version", "keys", "camera"})
        if (!seen.count(need)) return *error = std::string("the map needs '") + need + "'", false;
    // Dependencies between statements are tested after the whole text is read, so a 'sky' may
    // stand above its 'environment' and a 'pond' above its 'terrain'.
    if (d.skyTexture && !d.hasEnvironment) return *error = "a 'sky' needs an 'environment'", false;
    if (d.hasSounds && !d.hasEnvironment) return *error = "sounds need an 'environment'", false;
    if (!d.regions.empty() && !d.hasEnvironment) return *error = "an 'envregion' or 'region' needs an 'environment'", false;
    if ((d.defaults.cloud || d.defaults.water || d.defaults.wind) && !d.hasEnvironment)
        return *error = "'clouds', 'water' and 'wind' need an 'environment'", false;
    if (!d.ponds.empty() && !d.terrainTextures[0]) return *error = "a 'pond' needs the 'terrain'", false;
    *out = d;
    return true;
}

namespace {

// The sound layer: the defaults and the regions, each sound named by index
// into the layer's name list of file-id names.
void AddSounds(const MapDescription& d, mapw::Map* m) {
    std::vector<std::u16string> names;
    // Gives a sound's index in names, adding it on first use. With a default ambient of 15001, no
    // music and a region using 15001 again, the indexes are 0, 0xFFFF and 0, and the list holds
    // one name.
    auto index = [&](u32 id) -> u16 {
        if (!id) return 0xFFFF;
        char16_t n[8] = {};
        FileIdToName(id, n);
        auto it = std::find(names.begin(), names.end(), std::u16string(n));
        if (it != names.end()) return u16(it - names.begin());
        names.push_back(n);
        return u16(names.size() - 1);
    };
    mapw::SoundRegionSet set;
    set.defaultAmbient = index(d.ambient);
    set.defaultMusic = index(d.music);
    for (const MapDescription::SoundRegion& r : d.soundRegions) {
        mapw::SoundRegionRecord rec;
        rec.x = r.x;
        rec.y = r.y;
        rec.inner = r.inner;
        rec.middle = r.middle;
        rec.outer = r.outer;
        rec.ambient = index(r.ambient);
        rec.music = index(r.music);
        set.regions.push_back(rec);
    }
    // Has to come after all calls of index, since each may still add a name. A layer whose sounds
    // are all 0 gets no dependency list.
    if (!names.empty()) m->deps.push_back(mapw::Deps(mapw::kLayerSound, names));
    m->chunks.push_back({mapw::DataId(mapw::kLayerSound, mapw::kFormStripped), mapw::SoundRegionStream(set)});
}

// The environment layer, in its compact form in every map file: the default
// groups at entry 0 of each table, each region's groups as entries of their
// own after them, the textures by index into the layer's name list.
void AddEnvironment(const MapDescription& d, mapw::Map* m) {
    std::vector<std::u16string> names;
    // The same scheme as for the sounds: an id of 0 gives 0xFFFF, and a texture used by several
    // groups is listed once.
    auto index = [&](u32 id) -> u16 {
        if (!id) return 0xFFFF;
        char16_t n[8] = {};
        FileIdToName(id, n);
        auto it = std::find(names.begin(), names.end(), std::u16string(n));
        if (it != names.end()) return u16(it - names.begin());
        names.push_back(n);
        return u16(names.size() - 1);
    };
    mapw::Environment e;
    // The 'environment' statement and the sky fill entry 0 of their tables first; the defaults
    // from 'clouds', 'water' and 'wind' follow through put.
    e.fogs[0].colour = d.fogColor;
    e.fogs[0].start = d.fogStart;
    e.fogs[0].end = d.fogEnd;
    e.lights[0].colour = d.lightColor;
    e.skies[0].sky0 = index(d.skyTexture);
    // -> the group's entries with the given ones set; their table indexes in record.
    auto put = [&](const MapDescription::EnvGroups& g, mapw::EnvRecord* record) {
        // Without a record the value replaces entry 0; with one it is appended and its index noted
        // in the record's slot for that group. The returned pointer aims into the table and ends
        // with the next append to it, so the callers use it at once. The group numbers 0 to 7 are
        // the slots of EnvRecord and must not be renumbered.
        auto entry = [&](auto& table, const auto& value, u32 group) {
            if (record) {
                table.push_back(value);
                (*record)[group] = u16(table.size() - 1);
                return &table.back();
            }
            table[0] = value;
            return &table[0];
        };
        if (g.cloud) entry(e.clouds, *g.cloud, 0)->texture = index(g.cloudTexture);
        if (g.post) entry(e.posts, *g.post, 1);
        if (g.fog) entry(e.fogs, *g.fog, 2);
        if (g.light) entry(e.lights, *g.light, 3);
        // The entry is made with a placeholder 0, which is overwritten at once by the name index.
        if (g.lightTexture) *entry(e.lightTextures, u16(0), 4) = index(*g.lightTexture);
        if (g.sky) entry(e.skies, mapw::EnvSky{}, 5)->sky0 = index(*g.sky);
        if (g.water) {
            mapw::EnvWater* w = entry(e.waters, *g.water, 6);
            w->texture0 = index(g.waterTextures[0]);
            w->texture1 = index(g.waterTextures[1]);
        }
        if (g.wind) entry(e.winds, *g.wind, 7);
    };
    put(d.defaults, nullptr);
    for (const MapDescription::EnvRegion& r : d.regions) {
        // Starts with every slot at 0, so a group that the region does not override refers to the
        // default entry. The first region to override the fog appends entry 1 and gets 1 in slot
        // 2, with the other slots still 0.
        mapw::EnvRecord record = {};
        put(r.groups, &record);
        e.regions.push_back({record, r.x, r.y, r.inner, r.outer});
    }
    // A negative region stands for the default and is written as 0xFFFF. Others are written as
    // they are, as e.regions has the same order as d.regions.
    for (const MapDescription::EnvTag& t : d.tags)
        e.tags.push_back({t.id, t.region < 0 ? u16(0xFFFF) : u16(t.region), u8(t.off ? 1 : 0)});
    // The polygon table is created when there is at least one polygon and is otherwise left
    // absent.
    if (!d.polygons.empty()) {
        e.polygons.emplace();
        for (const MapDescription::EnvPolygon& p : d.polygons) e.polygons->emplace_back(u16(p.region), p.points);
    }
    // As with the sounds, the list is complete only after every region has been through put.
    if (!names.empty()) m->deps.push_back(mapw::Deps(mapw::kLayerEnvironment, names));
    m->chunks.push_back({mapw::DataId(mapw::kLayerEnvironment, mapw::kFormStripped), mapw::EnvironmentStream(e)});
}

// The locations layer in its compact form, list 0's points before list 1's.
void AddLocations(const MapDescription& d, mapw::Map* m) {
    mapw::Locations l;
    for (u8 list = 0; list < 2; ++list) {
        std::vector<mapw::LocPoint> points;
        for (const MapDescription::Location& p : d.locations) {
            if (p.list != list) continue;
            const float turns = p.angle / 6.2831855f;
            // The angle becomes 256ths of a turn, and the mask folds negative ones into 0 to 255.
            // A quarter turn back gives -64 and so 192, while pi and -pi both give 128.
            points.push_back({p.x, p.y, u8(s32(std::lround(turns * 256.0f)) & 0xFF), u16(p.value)});
        }
        // A list without points gets no chunk at all.
        if (!points.empty()) l.chunks.push_back({list, points});
    }
    m->chunks.push_back({mapw::DataId(mapw::kLayerLocations, mapw::kFormStripped), mapw::LocationsStream(l)});
}

// The shore layer: each chain's texture by index into the layer's name list.
void AddShores(const MapDescription& d, mapw::Map* m) {
    std::vector<std::u16string> names;
    mapw::ShoreSet set;
    for (const MapDescription::Shore& c : d.shores) {
        char16_t n[8] = {};
        FileIdToName(c.texture, n);
        // Chains with the same texture share one name, and r.name below is its position in the
        // list.
        auto it = std::find(names.begin(), names.end(), std::u16string(n));
        if (it == names.end()) it = names.insert(names.end(), n);
        mapw::ShoreChainRecord r;
        r.flags = c.closed ? 1 : 0;
        r.height = c.height;
        r.points = c.points;
        r.name = u32(it - names.begin());
        set.chains.push_back(r);
    }
    m->deps.push_back(mapw::Deps(mapw::kLayerShore, names));
    m->chunks.push_back({mapw::DataId(mapw::kLayerShore, mapw::kFormStripped), mapw::ShoreStream(set)});
}

}  // namespace

// Builds the map, writes it to out, then checks it by bloating and loading it under the name made
// from fileId. It expects a description that MapDescribe has accepted. Since out is filled before
// the check, it may hold bytes after a failure, and a caller has to go by the return value.
bool MapMake(const MapDescription& d, u32 fileId, std::vector<u8>* out, std::string* error) {
    char16_t name[8] = {};
    FileIdToName(fileId, name);
    mapw::Map m;
    m.form = mapw::kFormStripped;
    m.params = mapw::Params{};
    std::copy(d.rect, d.rect + 4, m.params->rect);
    // The version sits in the top byte, with bit 0x20 added from version 3 on: version 2 gives
    // 0x02000000 and version 3 gives 0x03000020.
    m.params->word = d.version << 24 | (d.version >= 3 ? 0x20u : 0u);
    std::copy(d.keys, d.keys + 4, m.params->keys);
    m.params->maskName = name;
    mapw::Mission mission;
    std::copy(d.eye, d.eye + 3, mission.eye);
    std::copy(d.target, d.target + 3, mission.target);
    for (u32 l = 0; l < 2; ++l)
        for (const MapPoint& p : d.lists[l]) (l ? mission.list1 : mission.list0).push_back({p.x, p.y, p.angle, p.value});
    for (const auto& p : d.list2) mission.list2.push_back({p[0], p[1]});
    m.mission = mission;
    if (d.terrainTextures[0]) AddTerrain(d, &m);
    if (!d.props.empty()) AddProps(d, &m);
    if (!d.zones.empty()) AddZoneLayer(d, &m);
    if (d.hasEnvironment) AddEnvironment(d, &m);
    if (d.hasWater) {
        mapw::Water w;
        w.quality = u8(d.waterQuality);
        m.chunks.push_back({mapw::DataId(mapw::kLayerWater, mapw::kFormStripped), mapw::WaterStream(w)});
        std::vector<std::u16string> frames;
        // A first id of 15000 names the files 15000 to 15031, in this order.
        for (u32 k = 0; k < 32; ++k) {
            char16_t n[8] = {};
            FileIdToName(d.waterFrames + k, n);
            frames.push_back(n);
        }
        m.deps.push_back(mapw::Deps(mapw::kLayerWater, frames));
    }
    if (d.hasSounds) AddSounds(d, &m);
    if (!d.locations.empty()) AddLocations(d, &m);
    if (!d.shores.empty()) AddShores(d, &m);
    m.chunks.push_back({mapw::DataId(mapw::kLayerSight, mapw::kFormStripped), mapw::SightStrippedStream()});
    // The path chunk must stay the last one added, because the second pass replaces the body of
    // m.chunks.back(). Its checksum is written as 0 for now, since the real one comes out of the
    // bloated map.
    if (!d.pathSeeds.empty())
        m.chunks.push_back({mapw::DataId(mapw::kLayerPath, mapw::kFormStripped), mapw::PathStripped(0, d.pathSeeds, 0)});
    *out = mapw::Write(m);
    if (out->empty()) return *error = "the map writer refused the map", false;
    // Through the program's readers: re-bloated as the first load does, then loaded.
    ScratchArchive scratch;
    // The scratch archive declared above lives until the function returns, so it covers both
    // bloats and the load.
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    TArray<u8> bloated;
    if (!MapBloat(name, u32(out->size()), out->data(), 0, 2, &progress, &bloated, nullptr, 0))
        return *error = "the map does not bloat", false;
    if (!d.pathSeeds.empty()) {
        // The second pass stores the checksum the rebuilt path maps give.
        m.chunks.back().body = mapw::PathStripped(0, d.pathSeeds, PathChecksumOf(bloated));
        *out = mapw::Write(m);
        // Empties the first result, so that the load below sees the image of the rewritten map
        // alone.
        bloated.SetCount(0);
        MsProgressInit(&progress, nullptr, 0);
        if (!MapBloat(name, u32(out->size()), out->data(), 0, 2, &progress, &bloated, nullptr, 0))
            return *error = "the map does not bloat", false;
    }
    MsProgressInit(&progress, nullptr, 0);
    MapContext* map = MapLoadImage(0, name, 0, bloated.Count(), bloated.Ptr(), &progress);
    if (!map) return *error = "the map does not load", false;
    const MapParams& p = map->params;
    // A version of 0 is expected to come back from the loader as 0x01000000, so that is what the
    // comparison uses in its place.
    const u32 word = d.version ? m.params->word : 0x01000000u;
    // Floats are compared exactly, because they should pass through writer and reader with their
    // bits unchanged.
    bool same = std::equal(d.rect, d.rect + 4, p.rect) && std::equal(d.keys, d.keys + 4, p.keys) && p.word == word &&
                map->mission.eye.x == d.eye[0] && map->mission.eye.y == d.eye[1] && map->mission.eye.z == d.eye[2] &&
                map->mission.target.x == d.target[0] && map->mission.target.y == d.target[1] &&
                map->mission.target.z == d.target[2] && (!d.hasEnvironment || map->environment);
    const PathContext* path = map->path;
    // Without seeds there is nothing to prove. With seeds the path maps must exist and agree with
    // the checksum stored by the second pass.
    const bool pathValid = d.pathSeeds.empty() || (path && !path->set.maps.empty() && !path->set.checksumMismatch);
    const Props* props = map->props;
    const u32 propCount = props ? PropsGetCount(props) : 0;
    const size_t zoneCount = map->zones ? map->zones->zones.zones.size() : 0;
    const SoundRegions* sounds = map->sounds;
    const size_t soundCount = sounds ? sounds->regions.size() : 0;
    const EnvLayer* environment = map->environment;
    const size_t regionCount = environment ? environment->regions.size() : 0;
    const size_t tagCount = environment ? environment->tags.size() : 0;
    // The number of outline points for each region, in region order, to be compared with the
    // counts from the description.
    std::vector<size_t> outlines;
    if (environment)
        for (const IEnv::Region* r : environment->regions) outlines.push_back(r->polygon.size());
    // A map without a water layer still gets one of its own; a written one
    // names its frames.
    bool water = true;
    if (d.hasWater) {
        char16_t first[8] = {};
        FileIdToName(d.waterFrames, first);
        const char16_t* got = map->water ? WaterFrameName(map->water, 0) : nullptr;
        water = got && std::u16string(got) == first;
    }
    const LocLayer* locations = map->locations;
    const size_t locationCount = locations ? locations->lists[0].size() + locations->lists[1].size() : 0;
    const Shores* shores = map->shores;
    const size_t shoreCount = shores ? shores->chains.size() : 0;
    // Everything needed from the map has been copied into counts and flags by now. The pointers
    // taken from it must not be followed after this, and sounds is used below just for its null
    // test.
    MapDestroy(map);
    if (regionCount != d.regions.size())
        return *error = "the map loads with another number of environment regions than written", false;
    if (tagCount != d.tags.size()) return *error = "the map loads with another number of tags than written", false;
    // Several polygons may belong to one region, and their points are added up: polygons of 3 and
    // 4 points for region 0 make 7. The index is in range because MapDescribe refuses a polygon
    // for an unknown region.
    std::vector<size_t> written(d.regions.size(), 0);
    for (const MapDescription::EnvPolygon& p : d.polygons) written[p.region] += p.points.size();
    if (outlines != written) return *error = "the map's regions load with other outlines than written", false;
    if (!water) return *error = "the map loads without its water layer's frames", false;
    if (locationCount != d.locations.size())
        return *error = "the map loads with another number of locations than written", false;
    if (shoreCount != d.shores.size()) return *error = "the map loads with another number of shores than written", false;
    // The layer has to be there even when no regions were given, since the default ambient and
    // music sounds live in it as well.
    if (d.hasSounds && (!sounds || soundCount != d.soundRegions.size()))
        return *error = "the map loads with another number of sound regions than written", false;
    if (zoneCount != d.zones.size()) return *error = "the map loads with another number of zones than written", false;
    if (propCount != d.props.size()) return *error = "the map loads with another number of props than written", false;
    if (!same) return *error = "the map loads with other parameters or another camera than written", false;
    if (!pathValid) return *error = "the map's path maps do not build or do not match their checksum", false;
    return true;
}

}  // namespace kvcontent
