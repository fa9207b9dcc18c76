// Writes the map harnesses' seeds with the map writer: mapwrite_seeds <corpus folder>.
#include "mapwrite/EnvWrite.h"
#include "mapwrite/LayerWrite.h"
#include "mapwrite/MapWrite.h"
#include "mapwrite/PathWrite.h"
#include "mapwrite/ShoreWrite.h"
#include "mapwrite/SoundWrite.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Writes the optional pick byte ahead of the stream; picked is separate from pick because 0 is
// itself a valid pick. The subfolders have to exist already: fopen creates none, and a file that
// cannot be opened is skipped.
void Save(const std::string& path, const mapw::Bytes& bytes, u8 pick = 0, bool picked = false) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (picked) std::fwrite(&pick, 1, 1, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string dir = argv[1];
    mapw::Map m;
    m.mission = mapw::Mission{};
    m.mission->list1 = {{1, 2, 3, 4}};
    m.light = mapw::Lights{};
    m.light->lights = {{1, 2, 3, 10, 20, 1, 2, 3, 128}};
    m.visData = mapw::VisData{};
    m.visData->tiles.resize(4);
    m.visData->tiles[0].values.assign(256, 4);
    m.deps = {{6, {u"water.tex"}}};
    m.chunks = {{mapw::DataId(6, 2), {1, 2, 3}}};
    Save(dir + "/map_image/client", mapw::Write(m));
    // The second seed reuses the same map, so mission, light and visibility data stay. The map and
    // its dependency entry each hold a form, and both are switched.
    m.form = mapw::kFormStripped;
    m.deps[0].form = mapw::kFormStripped;
    m.chunks = {{mapw::DataId(6, 1), {1, 2, 3}}, {mapw::DataId(2, 1), {9}}};
    Save(dir + "/map_image/stripped", mapw::Write(m));
    Save(dir + "/map_streams/deps", mapw::DepsChunk({6, {u"a.tex", u"b"}}), 0, true);
    Save(dir + "/map_streams/params", mapw::ParamsStream({}), 1, true);
    Save(dir + "/map_streams/mission", mapw::MissionStream(*m.mission), 2, true);
    Save(dir + "/map_streams/light", mapw::LightStream(*m.light), 3, true);
    mapw::VisData v;
    v.columns = 4;
    v.rows = 6;
    // One tile for each cell, 4 x 6 = 24; only tile 5 gets values, so filled and empty tiles are
    // mixed.
    v.tiles.resize(24);
    v.tiles[5].values.assign(256, 7);
    Save(dir + "/map_streams/visdata", mapw::VisDataStream(v), 4, true);
    // Written by hand: id 1, size 2 in four bytes with the low byte first, two body bytes, then
    // 255 with a zero size.
    Save(dir + "/map_streams/sized", {1, 2, 0, 0, 0, 7, 7, 255, 0, 0, 0, 0}, 5, true);
    Save(dir + "/map_streams/compact", {1, 2, 3, 255}, 6, true);
    // The path layer: Bloated streams from rectangle sets (two maps and a link,
    // a floor with a hole), and Stripped ones behind a zone-item count.
    if (auto two = mapw::PathFromRects({{{0, 0, 100, 100}, {0, 100, 40, 200}}, {{100, 20, 200, 80}}})) {
        // The seed is written only if PathFromRects returned a result; the grid is added before
        // the stream is made.
        const float rect[4] = {-3072, -3072, 3072, 3072};
        two->grid = mapw::PathGridOf(rect, {{50, 50, 10}, {-1074, 500, 20}});
        Save(dir + "/path_stream/two_maps", mapw::PathBloated(*two));
    }
    // The four rectangles form a 64 x 64 frame around an opening from 16 to 48 on both axes.
    if (auto hole = mapw::PathFromRects({{{0, 0, 64, 16}, {0, 16, 16, 48}, {48, 16, 64, 48}, {0, 48, 64, 64}}}))
        Save(dir + "/path_stream/hole", mapw::PathBloated(*hole));
    Save(dir + "/path_bloat/plain", mapw::PathStripped(5, {{1, 2}, {3, 4}}, 0x1234), 0, true);
    // A 48-byte zone item, zero except for three floats at offsets 4, 8 and 40.
    mapw::Bytes item(48, 0);
    const float obstacle[3] = {100, -200, 30};
    std::memcpy(&item[4], &obstacle[0], 4);
    std::memcpy(&item[8], &obstacle[1], 4);
    std::memcpy(&item[40], &obstacle[2], 4);
    mapw::Bytes withItem = item;
    mapw::Bytes stripped = mapw::PathStripped(5, {}, 0);
    withItem.insert(withItem.end(), stripped.begin(), stripped.end());
    // The leading byte is the number of zone items here: 1 for the item in front of the stream,
    // against 0 in the plain seed.
    Save(dir + "/path_bloat/one_item", withItem, 1, true);

    // Props: a Bloated body (mode byte 0, then the name count) and a Stripped
    // one (mode byte 1, then 0: with names) over the harness's models.
    mapw::PropsBloated bloated;
    // The first prop keeps its defaults and the second gets points, so one seed covers a prop with
    // an empty list and one with a filled list.
    bloated.props.resize(2);
    bloated.props[1].points = {{1, 2}, {3, 4}};
    bloated.outlines = {{1, 2, 3, 1, 2, 0, 0}};
    bloated.groups = {0, 1};
    bloated.links = {{5, 6}, {7, 8}};
    bloated.ids = {{9, 1}};
    bloated.textures = std::vector<mapw::PropTextureEntry>{{0, 1}};
    mapw::Bytes b = {0, 2};
    mapw::Bytes body = mapw::PropsBloatedStream(bloated);
    b.insert(b.end(), body.begin(), body.end());
    Save(dir + "/props_stream/bloated", b);
    mapw::PropsStripped stripped3;
    mapw::CompactProp c0, c1, c2;
    c0.position[0] = 100;
    // The negative value exercises the signed 16-bit offsets.
    c0.offsets = {{-3, 5}, {4, 4}};
    c1.name = 1;
    c1.flags = 0x12;
    c2.name = 2;
    c2.a = 64;
    stripped3.props = {c0, c1, c2};
    stripped3.ids = {{1, 0}, {2, 2}};
    stripped3.textures = std::vector<mapw::PropTextureEntry>{{1, 0}};
    b = {1, 0};
    body = mapw::PropsStrippedStream(stripped3);
    b.insert(b.end(), body.begin(), body.end());
    Save(dir + "/props_stream/stripped", b);

    // Sight: 64 bytes of query (two segments, a radius, states) then the stream.
    mapw::Sight sight;
    for (int k = 0; k < 5; ++k) {
        // Five boxes 50 wide with gaps of 50 along x, from 0-50 up to 400-450.
        const float lo[3] = {k * 100.0f, 0, -50}, hi[3] = {k * 100.0f + 50, 50, 50};
        mapw::SightObject o;
        // The | binds tighter than the conditional, so odd boxes get flags 4 and even ones 8 | 1 =
        // 9.
        o.hulls = {mapw::BoxHull(lo, hi, k % 2 ? 4 : 8 | 1)};
        o.propId = k;
        // Has to match the extents given to BoxHull. The matrix stays the identity, so local and
        // world coordinates are the same here.
        o.footprint[0] = lo[0], o.footprint[1] = lo[1], o.footprint[2] = hi[0], o.footprint[3] = hi[1];
        sight.objects.push_back(o);
    }
    // Makes the tree split: the root keeps box 2 and has boxes 0 and 1 below on one side, 3 and 4
    // on the other. Those pairs stay together, because the next split is on y and each box
    // straddles 25.
    sight.leafSize = 1;
    mapw::Bytes query;
    // Fourteen floats and the two words after them make the 64 bytes. The first segment runs along
    // x from -10 to 600 at y = 25 and z = 0, through all five boxes; the second goes back at z =
    // 10.
    for (float v : {-10.f, 25.f, 0.f, 600.f, 25.f, 0.f, 600.f, 25.f, 10.f, -10.f, 25.f, 10.f, 5.f, 2.f}) mapw::PutF(query, v);
    mapw::Put32(query, 0);
    mapw::Put32(query, 0x5555);
    body = mapw::SightBloatedStream(sight);
    query.insert(query.end(), body.begin(), body.end());
    Save(dir + "/sight_stream/boxes", query);

    // The small streams behind their pick byte.
    mapw::Collision coll;
    // Groups of 3 and 1 points, with the total of 4 worked out by CollisionStream.
    coll.groups = {{{0, 0, 0}, {10, 0, 1}, {10, 10, 2}}, {{5, 5, 0}}};
    Save(dir + "/map_small_streams/collision", mapw::CollisionStream(coll), 0, true);
    mapw::CubeMaps cubes;
    // The second sample carries 20 filler bytes in place of a DDS image, while its stored length
    // is still right.
    cubes.samples = {{1, 2, 3, 1, mapw::DdsCube(4, 2, {1, 2, 3, 4, 5, 6})}, {0, 0, 0, 0, mapw::Bytes(20, 1)}};
    Save(dir + "/map_small_streams/cubemap", mapw::CubeMapStream(cubes), 1, true);
    mapw::OccluderSet occ;
    // The middle occluder has a single point, between two with four points each.
    occ.occluders = {{1, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}}, {2, {{5, 5, 5}}},
                     {3, {{100, 0, 0}, {101, 0, 0}, {101, 0, 1}, {100, 0, 1}}}};
    Save(dir + "/map_small_streams/occluders", mapw::OccluderStream(occ), 2, true);

    // The environment behind its name count: regions, tags and a polygon.
    mapw::Environment env;
    // Added behind the default rows, so index 1 exists in the cloud, fog and wind tables, which
    // the first region's record refers to.
    env.clouds.push_back({128, 10, 900, 20, 30, 0});
    env.fogs.push_back({0x102030, 100, 1100, -10, -20});
    env.winds.push_back({10, 70, 128, 40});
    env.regions = {{{1, 0, 1, 0, 0, 0, 0, 1}, 0, 0, 100, 200}, {{0, 0, 1, 0, 0, 0, 0, 0}, 300, 300, 0, 50}};
    env.tags = {{1, 0, 0}, {2, 1, 1}, {3, 0xFFFF, 0}};
    env.polygons = std::vector<mapw::EnvPolygon>{{1, {{250, 250}, {350, 250}, {350, 350}}}};
    Save(dir + "/env_stream/regions", mapw::EnvironmentStream(env), 2, true);
    // The upper half of the version is now nonzero, so each sky record gains its sixteenth byte.
    // Resetting polygons removes chunk 12, and the rest of env is unchanged.
    env.version = 0x00010010;
    env.polygons.reset();
    Save(dir + "/env_stream/long_sky", mapw::EnvironmentStream(env), 1, true);

    // The layer streams behind their pick byte: water, sized and compact locations.
    Save(dir + "/map_layer_streams/water", mapw::WaterStream({}), 0, true);
    mapw::Locations loc;
    loc.chunks = {{0, {{1, 2, 64, 65535}, {3, 4, 0, 0}}}, {1, {{5, 6, 7, 8}}}};
    const mapw::Bytes compact = mapw::LocationsStream(loc);
    Save(dir + "/map_layer_streams/compact", compact, 2, true);

    // The sound regions behind their name count: defaults and overlapping regions.
    mapw::SoundRegionSet sound;
    sound.defaultAmbient = 1;
    sound.defaultMusic = 7;
    sound.regions = {{0, 3, 0, 0, 100, 300, 200}, {2, 4, 150, 0, 50, 400, 50}, {0, 0xFFFF, -80, 20, 10, 90, 90}};
    Save(dir + "/sound_regions/regions", mapw::SoundRegionStream(sound), 7, true);

    // Shores (pick 3) and sound regions (pick 4) behind their pick byte.
    mapw::ShoreSet shores;
    mapw::ShoreChainRecord open, closed;
    open.points = {-5000, -5000, -2000, -4000, 1000, -4500};
    open.frequency = 0.5f;
    closed.flags = 1;
    // Only this chain sets flags, and its list does not return to its first pair 0, 0.
    closed.points = {0, 0, 4000, 100, 3900, 3800, 200, 4100};
    closed.strength = 0.25f;
    shores.chains = {open, closed};
    Save(dir + "/map_layer_streams/shores", mapw::ShoreStream(shores), 3, true);
    // The same stream as in the sound_regions seed, but led by pick 4 instead of the name count 7.
    Save(dir + "/map_layer_streams/sounds", mapw::SoundRegionStream(sound), 4, true);
    return 0;
}
