// Writes fuzz seeds made by the model writer into two folders: for mdl_bloat
// a u16 model length, the stored model, then a stored animation file; for
// mdl_load a selector byte and the bloated model.
#include "mdlwrite/MwModel.h"
#include "models/MdlDecomp.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

MwModel Model() {
    MwModel m;
    MwPart p;
    p.indices = {0, 1, 2, 2, 1, 3};
    p.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    p.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
    p.setCount = 1;
    p.coords = {0, 0, 1, 0, 0, 1, 1, 1};
    m.parts = {p};
    m.reduceFirst = 0.5f;
    MwBoneTrack t;
    t.positionTimes = {0, 100};
    t.positions = {0, 0, 0, 1, 1, 1};
    t.rotationTimes = {0, 50};
    t.rotations = {{100, 200, 300}, {400, 500, 600}};
    m.tracks = {t};
    m.eventTimes = {1};
    m.eventValues = {2};
    m.sequences = {{3, 0, 100, 0, 1, 0, 0}, {7, 0, 100, 0, 0, 0, 0}};
    m.sounds = {{1, 3, 0, 0, 0, 1, 2, 3}};
    m.soundNames = {u"a"};
    MwClothPiece c;
    c.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, 0, 1, 2, 0};
    c.indices = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5};
    c.lockedCount = 2;
    c.table3 = {0, 0};
    c.weights = {{4, 200}};
    m.cloth = {c};
    m.collision = std::vector<u8>(16, 1);
    m.bounds = std::vector<u8>(16, 0);
    return m;
}

void Write(const std::string& path, const std::vector<u8>& model, const std::vector<u8>& anim) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    u8 len[2] = {u8(model.size()), u8(model.size() >> 8)};
    std::fwrite(len, 1, 2, f);
    std::fwrite(model.data(), 1, model.size(), f);
    std::fwrite(anim.data(), 1, anim.size(), f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mdlwrite_seeds <bloat seed folder> <load seed folder>\n");
        return 2;
    }
    std::string dir = argv[1];
    for (u8 selector : {0, 1}) {
        std::vector<u8> stored = MwWriteModel(Model());
        MdlBloatOutput out;
        MdlBloatConvert(u"seed", u32(stored.size()), stored.data(), &out);
        out.model.insert(out.model.begin(), selector);
        std::string path = std::string(argv[2]) + (selector ? "/stream2" : "/loose");
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(out.model.data(), 1, out.model.size(), f);
            std::fclose(f);
        }
    }
    MwModel model = Model();
    MwModel anim = Model();
    anim.parts.clear();
    anim.cloth.clear();
    anim.sequences = {{7, 0, 100, 0, 1, 0, 0}};
    Write(dir + "/model_anim", MwWriteModel(model), MwWriteModel(anim));
    model.type = 5;
    model.image = {1, 2, 3};
    Write(dir + "/type5", MwWriteModel(model), {});
    return 0;
}
