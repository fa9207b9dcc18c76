// Writes fuzz seeds made by the model writer into two folders: for mdl_bloat
// a u16 model length, the stored model, then a stored animation file; for
// mdl_load a selector byte and the bloated model. A third folder, when given,
// gets stored models for mdl_create, and a bundle of a skeleton and two
// parts with a seam for its combining.
#include "mdlwrite/MwModel.h"
#include "base/rtl/ByteLe.h"
#include "models/MdlDecomp.h"
#include "models/MdlLoad.h"

#include <array>
#include <cstdio>
#include <cstring>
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

// Materials of both kinds with slot codes, a light animation, emitters,
// obstacles, a collision mesh, a texture animation, a spawn event, deformer
// lists and track records.
MwModel Tables() {
    MwModel m = Model();
    m.textures = {u"a.tga", u"b.tga"};
    m.shaders = {u"s.fx"};
    m.stageFormat = 1;
    MwMaterial a;
    a.blend = 0x07;
    a.sort = 9;
    a.stages = {{0x0009, -1, 0, 1, 0, 1}, {0x0045, 2, 5, 12, 0x81, 5}};
    m.materials = {a};
    MwShaderMaterial s;
    s.refs = {{0x0105, 0, 0, 0, 1, 2}};
    s.args = {{2, 6, "tint"}};
    s.slots = {{1, 5}, {0, 0}};
    m.shaderMaterials = {s};
    m.lights = std::vector<u8>(28, 0);
    MwLightAnim anim;
    anim.colorTimes = {0.5f};
    anim.colors = {1, 2, 3};
    anim.outerTimes = {1.0f};
    anim.outer = {2.0f};
    m.lightAnims = {anim};
    m.emitters = {{0xFFFFFFFF, 0, {5, 1}, {}, {}}, {2, 1, {3}, {}, {}}};
    m.obstacleTypes = {1, 9};
    std::vector<u8> mesh = {3, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0, 2, 0};
    mesh.resize(mesh.size() + 36, 0);
    m.collisionMeshes = {mesh};
    MwTexAnim t;
    t.values = {0, 0, 0, 1, 5};
    t.aTimes = {0, 10};
    t.aValues = {1, 2, 3, 4, 5, 6};
    m.texAnims = {t};
    m.spawnModels = {u"spark"};
    m.spawns = {{1, 0, 0}};
    m.attachPoints = std::vector<u8>(24, 0);
    m.deformers = {{0, 7, 1, {2}}, {0, 3, 0, {1, 2}}};
    // A part-colour track, a visibility channel and a one-byte track.
    m.skeletonRaw[0x40] = {1, {5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 255}};
    m.skeletonRaw[0x80] = {1, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 50, 0, 0, 0}};
    m.skeletonRaw[0x2000] = {1, {9, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7}};
    return m;
}

u32 Word(float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

// The cloth strip with one texture set, which the cloth layer needs to draw it.
void DrawableCloth(MwModel& m) {
    MwClothPiece& c = m.cloth[0];
    std::vector<float> v;
    for (size_t k = 0; k + 2 < c.vertices.size(); k += 3) {
        v.insert(v.end(), c.vertices.begin() + k, c.vertices.begin() + k + 3);
        v.insert(v.end(), {c.vertices[k], c.vertices[k + 1] / 2});
    }
    c.vertices = v;
    c.setCount = 1;
}

// Every part kind: two geosets, a surface emitter and a ring emitter, cloth,
// a bolt and a streak, on two attach points.
MwModel Effects() {
    MwModel m = Model();
    DrawableCloth(m);
    m.parts.push_back(m.parts[0]);
    m.textures = {u"a.tga"};
    MwMaterial plain;
    plain.stages = {{0, 0, 0, 0, 0, 0}};
    m.materials = {plain, plain};
    m.attachPoints = std::vector<u8>(48, 0);
    m.attachPoints[24] = 1;
    for (u32 kind : {2u, 0u}) {
        MwEmitter e;
        e.material = 1;
        e.pointKeys = {1, 0};
        e.fields = {kind, Word(0.1f), 0, 0, Word(10), Word(4), 0, 0, 0, 0, Word(1), Word(2), 0};
        e.pointFields = {{0, Word(1), 0, 0, Word(5), 0, 0, 0, 0, 0, 0, Word(1), Word(1), 0},
                         {0, Word(1), 0, 0, Word(5), 0, 0, 0, 0, 0, 0, Word(1), Word(1), 1}};
        m.emitters.push_back(e);
    }
    MwLightning l;
    l.words = {1, 0x102, Word(0.2f), Word(0.4f), Word(20), 8, 0, Word(10), Word(2), Word(1)};
    l.ends = {{0, 0, Word(0.5f), 0, Word(1), 1}};
    l.targets = {{1, 2, 0, Word(1)}};
    m.lightning = {l};
    m.streaks.definitions = {{0, 0, 0xFFFFFFFF, 0}};
    std::array<u32, 21> src{};
    src[2] = Word(50), src[3] = Word(5), src[4] = Word(1), src[7] = 1;
    m.streaks.sources = {src};
    return m;
}

// A seed should load: says so on stderr when a part of it does not.
void CheckLoads(const MwModel& m, const std::vector<u8>& file) {
    for (size_t at = 5; at + 8 <= file.size();) {
        u32 id = LeGet32(&file[at]), size = LeGet32(&file[at + 4]);
        const u8* chunk = &file[at + 8];
        u32 code = 0;
        if (id == 4000) {
            ModelGeometry g;
            g.textures = m.textures;
            g.shaders = m.shaders;
            code = MdlLoadParseGeometry(&g, size, chunk);
        } else if (id == 4001) {
            ModelSkeleton s;
            s.soundNames = m.soundNames;
            s.spawnNames = m.spawnModels;
            code = MdlLoadParseSkeleton(&s, size, chunk);
        }
        if (code) std::fprintf(stderr, "mdlwrite_seeds: chunk %u of a seed fails with %u\n", id, code);
        at += 8 + size;
    }
}

// A bare skeleton that allows combining: two bones, one sequence, an attach point.
MwModel CombineSkeleton() {
    MwModel m;
    MwBoneTrack a, b;
    a.positionTimes = {0, 100};
    a.positions = {0, 0, 0, 1, 1, 1};
    b.values = {0, 0, 0, 0x100};
    m.tracks = {a, b};
    m.trackWord = 3;
    m.skeletonFlags = 0x01;
    m.attachPoints = std::vector<u8>(24, 0);
    m.attachPoints[0] = 5, m.attachPoints[16] = 1;
    m.sequences = {{3, 0, 100, 0, 0, 0, 0}};
    m.bounds = std::vector<u8>(16, 0);
    return m;
}

// A part on a bone whose corner 0 is a seam vertex; vertices carry their bone word.
MwModel CombinePart(u8 bone, float x) {
    MwModel m = Model();
    m.cloth.clear();
    m.tracks.clear();
    m.sequences.clear();
    m.sounds.clear();
    m.soundNames.clear();
    m.eventTimes.clear();
    m.eventValues.clear();
    m.bounds.clear();
    m.geometryFlags = 0x01;
    m.parts[0].positions[0] = x;
    m.parts[0].bones = {bone};
    m.parts[0].locked = {0, 1, 2};
    m.textures = {u"a.tga"};
    MwMaterial plain;
    plain.stages = {{0, 0, 0, 0, 0, 0}};
    m.materials = {plain};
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
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: mdlwrite_seeds <bloat seed folder> <load seed folder> [create seed folder]\n");
        return 2;
    }
    std::string dir = argv[1];
    for (bool tables : {false, true}) {
        for (u8 selector : {0, 1}) {
            MwModel model = tables ? Tables() : Model();
            std::vector<u8> stored = MwWriteModel(model);
            MdlBloatOutput out;
            MdlBloatConvert(u"seed", u32(stored.size()), stored.data(), &out);
            CheckLoads(model, out.model);
            out.model.insert(out.model.begin(), selector);
            std::string path = std::string(argv[2]) + (selector ? "/stream2" : "/loose") + (tables ? "_tables" : "");
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(out.model.data(), 1, out.model.size(), f);
                std::fclose(f);
            }
        }
    }
    MwModel model = Model();
    MwModel anim = Model();
    anim.parts.clear();
    anim.cloth.clear();
    anim.sequences = {{7, 0, 100, 0, 1, 0, 0}};
    Write(dir + "/model_anim", MwWriteModel(model), MwWriteModel(anim));
    Write(dir + "/tables_anim", MwWriteModel(Tables()), MwWriteModel(anim));
    model.type = 5;
    model.image = {1, 2, 3};
    Write(dir + "/type5", MwWriteModel(model), {});
    if (argc == 4) {
        // Instances: two materials, a light and an ambient sound, then the tables.
        MwModel inst = Model();
        inst.parts.push_back(inst.parts[0]);
        inst.parts[1].material = 1;
        inst.textures = {u"a.tga", u"b.tga"};
        MwMaterial plain;
        plain.stages = {{0, 0, 0, 0, 0, 1}};
        inst.materials = {plain, plain};
        inst.materials[1].stages[0].texture = 1;
        inst.lights = std::vector<u8>(28, 0);
        inst.sounds.push_back({0, 0xD3BDF2C9u, 0, 0, 9, 4, 5, 6});
        inst.attachPoints = std::vector<u8>(24, 0);
        inst.skeletonFlags = 0x04;
        DrawableCloth(inst);
        const std::pair<const char*, MwModel> seeds[] = {
            {"/instance", inst}, {"/tables", Tables()}, {"/plain", Model()}, {"/effects", Effects()}};
        for (const auto& [file, m] : seeds) {
            std::vector<u8> bytes = MwWriteModel(m);
            if (FILE* f = std::fopen((std::string(argv[3]) + file).c_str(), "wb")) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            }
        }
        // The second part of "combine_cloud" carries a cloud on bone 1 whose
        // point hangs on the skeleton's attach point.
        MwModel cloudy = CombinePart(1, 1);
        MwEmitter e;
        e.bone = 1;
        e.pointKeys = {2};
        e.fields = {0, Word(0.1f), 0, 0, Word(10), Word(4), 0, 0, 0, 0, Word(1), Word(2), 0};
        e.pointFields = {{0, Word(1), 0, 0, Word(5), 0, 0, 0, 0, 0, 0, Word(1), Word(1), 0}};
        cloudy.emitters = {e};
        const std::pair<const char*, MwModel> bundles[] = {{"/combine", CombinePart(1, 1)}, {"/combine_cloud", cloudy}};
        for (const auto& [file, second] : bundles) {
            const std::vector<std::vector<u8>> files = {MwWriteModel(CombineSkeleton()),
                                                        MwWriteModel(CombinePart(0, 0)), MwWriteModel(second)};
            std::vector<u8> bundle = {'K', 'V', 'C', 'B', 3};
            for (size_t k = 0; k + 1 < files.size(); ++k)
                for (u32 b = 0; b < 4; ++b) bundle.push_back(u8(files[k].size() >> (8 * b)));
            for (const std::vector<u8>& f : files) bundle.insert(bundle.end(), f.begin(), f.end());
            if (FILE* f = std::fopen((std::string(argv[3]) + file).c_str(), "wb")) {
                std::fwrite(bundle.data(), 1, bundle.size(), f);
                std::fclose(f);
            }
        }
    }
    return 0;
}
