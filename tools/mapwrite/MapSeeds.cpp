// Writes the map harnesses' seeds with the map writer: mapwrite_seeds <corpus folder>.
#include "mapwrite/MapWrite.h"
#include "mapwrite/PathWrite.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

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
    v.tiles.resize(24);
    v.tiles[5].values.assign(256, 7);
    Save(dir + "/map_streams/visdata", mapw::VisDataStream(v), 4, true);
    Save(dir + "/map_streams/sized", {1, 2, 0, 0, 0, 7, 7, 255, 0, 0, 0, 0}, 5, true);
    Save(dir + "/map_streams/compact", {1, 2, 3, 255}, 6, true);
    // The path layer: Bloated streams from rectangle sets (two maps and a link,
    // a floor with a hole), and Stripped ones behind a zone-item count.
    if (auto two = mapw::PathFromRects({{{0, 0, 100, 100}, {0, 100, 40, 200}}, {{100, 20, 200, 80}}})) {
        const float rect[4] = {-3072, -3072, 3072, 3072};
        two->grid = mapw::PathGridOf(rect, {{50, 50, 10}, {-1074, 500, 20}});
        Save(dir + "/path_stream/two_maps", mapw::PathBloated(*two));
    }
    if (auto hole = mapw::PathFromRects({{{0, 0, 64, 16}, {0, 16, 16, 48}, {48, 16, 64, 48}, {0, 48, 64, 64}}}))
        Save(dir + "/path_stream/hole", mapw::PathBloated(*hole));
    Save(dir + "/path_bloat/plain", mapw::PathStripped(5, {{1, 2}, {3, 4}}, 0x1234), 0, true);
    mapw::Bytes item(48, 0);
    const float obstacle[3] = {100, -200, 30};
    std::memcpy(&item[4], &obstacle[0], 4);
    std::memcpy(&item[8], &obstacle[1], 4);
    std::memcpy(&item[40], &obstacle[2], 4);
    mapw::Bytes withItem = item;
    mapw::Bytes stripped = mapw::PathStripped(5, {}, 0);
    withItem.insert(withItem.end(), stripped.begin(), stripped.end());
    Save(dir + "/path_bloat/one_item", withItem, 1, true);
    return 0;
}
