// Writes the map harnesses' seeds with the map writer: mapwrite_seeds <corpus folder>.
#include "mapwrite/MapWrite.h"

#include <cstdio>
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
    return 0;
}
