#include "KcModel.h"

#include <cstring>
#include <sstream>

#include "mdlwrite/MwModel.h"
#include "platform/storage/File.h"

namespace {

u32 FloatBits(float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

// One face: four corners counter-clockwise seen from where it shows.
void Face(MwPart& p, const float (&c)[4][3], const float (&n)[3], bool inside) {
    const u16 base = u16(p.positions.size() / 3);
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (u32 k = 0; k < 4; ++k) {
        p.positions.insert(p.positions.end(), c[k], c[k] + 3);
        for (u32 j = 0; j < 3; ++j) p.normals.push_back(inside ? -n[j] : n[j]);
        p.coords.insert(p.coords.end(), uv[k], uv[k] + 2);
    }
    const u16 order[6] = {0, 1, 2, 0, 2, 3}, flipped[6] = {0, 2, 1, 0, 3, 2};
    for (u16 i : inside ? flipped : order) p.indices.push_back(u16(base + i));
}

}  // namespace

bool ModelMake(const std::string& source, std::vector<u8>* out, std::string* error) {
    std::istringstream in(source);
    std::string word;
    float size[3] = {}, at[3] = {}, point[3] = {};
    u32 key = 0, texture = 0;
    bool inside = false;
    if (!(in >> word) || word != "box" || !(in >> size[0] >> size[1] >> size[2]))
        return *error = "expected 'box W D H ...'", false;
    while (in >> word) {
        if (word == "at") {
            if (!(in >> at[0] >> at[1] >> at[2])) return *error = "expected 'at X Y Z'", false;
        } else if (word == "point") {
            if (!(in >> key >> point[0] >> point[1] >> point[2]) || !key)
                return *error = "expected 'point KEY X Y Z' with a nonzero key", false;
        } else if (word == "texture") {
            if (!(in >> texture) || !texture) return *error = "expected 'texture ID'", false;
        } else if (word == "inside") {
            inside = true;
        } else {
            return *error = "unknown word '" + word + "'", false;
        }
    }
    if (!(size[0] > 0 && size[1] > 0 && size[2] > 0)) return *error = "a box needs a positive size", false;
    if (!texture) return *error = "a box needs a texture", false;

    const float x0 = at[0] - size[0] / 2, x1 = at[0] + size[0] / 2;
    const float y0 = at[1] - size[1] / 2, y1 = at[1] + size[1] / 2;
    const float zb = at[2], zt = at[2] - size[2];  // z down: the top is the smaller z
    MwPart p;
    p.setCount = 1;
    Face(p, {{x0, y0, zt}, {x1, y0, zt}, {x1, y1, zt}, {x0, y1, zt}}, {0, 0, -1}, inside);  // top
    Face(p, {{x0, y1, zb}, {x1, y1, zb}, {x1, y0, zb}, {x0, y0, zb}}, {0, 0, 1}, inside);   // bottom
    Face(p, {{x0, y0, zb}, {x1, y0, zb}, {x1, y0, zt}, {x0, y0, zt}}, {0, -1, 0}, inside);  // front
    Face(p, {{x1, y1, zb}, {x0, y1, zb}, {x0, y1, zt}, {x1, y1, zt}}, {0, 1, 0}, inside);   // back
    Face(p, {{x0, y1, zb}, {x0, y0, zb}, {x0, y0, zt}, {x0, y1, zt}}, {-1, 0, 0}, inside);  // left
    Face(p, {{x1, y0, zb}, {x1, y1, zb}, {x1, y1, zt}, {x1, y0, zt}}, {1, 0, 0}, inside);   // right

    MwModel m;
    m.parts = {p};
    MwMaterial material;
    material.stages = {MwStage{}};
    m.materials = {material};
    char16_t name[8] = {};
    FileIdToName(texture, name);
    m.textures = {name};
    m.sequences = {MwSequence{}};
    m.bounds = std::vector<u8>(16, 0);
    MwBoneTrack bone;
    bone.values = {FloatBits(0), FloatBits(0), FloatBits(0), key ? 0x100u : 0u};
    m.tracks = {bone};
    m.trackWord = 2;
    if (key) {
        m.attachPoints.resize(24, 0);
        std::memcpy(&m.attachPoints[0], &key, 4);
        std::memcpy(&m.attachPoints[4], point, 12);
    }
    *out = MwWriteModel(m);
    return true;
}
