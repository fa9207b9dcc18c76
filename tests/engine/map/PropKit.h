#pragma once
// Writer-made prop models in the map tests' temporary archive.

#include "MapKit.h"
#include "engine/map/PropsApi.h"
#include "engine/map/MapVis.h"
#include "mdlwrite/MwModel.h"
#include "models/MdlBuild.h"

#include <cstring>

namespace maptest {

inline void PutWord(std::vector<u8>& b, u32 v) {
    for (int i = 0; i < 4; ++i) b.push_back(u8(v >> (8 * i)));
}
inline void PutFloat(std::vector<u8>& b, float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    PutWord(b, v);
}

// A model collision record: flags, group, link, peer, x, y, z.
struct CollRec {
    u8 flags = 0, group = 0, link = 0, peer = 0;
    float x = 0, y = 0, z = 0;
};

inline std::vector<u8> CollisionRecords(const std::vector<CollRec>& recs) {
    std::vector<u8> b;
    for (const CollRec& r : recs) {
        b.insert(b.end(), {r.flags, r.group, r.link, r.peer});
        PutFloat(b, r.x);
        PutFloat(b, r.y);
        PutFloat(b, r.z);
    }
    return b;
}

// A bounds record of set 0: radius and the two height bounds.
inline std::vector<u8> Bounds(float radius, float first, float second) {
    std::vector<u8> b;
    PutWord(b, 0);
    PutFloat(b, radius);
    PutFloat(b, first);
    PutFloat(b, second);
    return b;
}

// Two crossed walls through the model's origin (in its x = 0 and y = 0
// planes, |z| up to height), drawn and as collision mesh 1, so that rays
// across the prop hit it whichever way the model is turned.
inline MwModel WallModel(float half = 100.0f, float height = 200.0f) {
    MwModel m;
    MwPart p;
    p.indices = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    p.positions = {-half, 0, -height, half, 0, -height, -half, 0, height, half, 0, height,
                   0, -half, -height, 0, half, -height, 0, -half, height, 0, half, height};
    p.normals = {0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0};
    p.setCount = 1;
    p.coords = {0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1};
    m.parts = {p};
    MwMaterial mat;
    mat.stages = {MwStage{}};
    m.materials = {mat};
    m.textures = {u"wall.dds"};
    std::vector<u8> mesh;
    PutWord(mesh, 12);
    PutWord(mesh, 8);
    for (u16 i : p.indices) mesh.insert(mesh.end(), {u8(i), u8(i >> 8)});
    for (float v : p.positions) PutFloat(mesh, v);
    m.collisionMeshes = {mesh};
    m.sequences = {{1, 0, 10000000, 0, 0, 0, 0}};  // 100 s: no wrap within a test
    MwBoneTrack t;
    t.values = {1, 2, 3, 4};
    m.tracks = {t};
    m.trackWord = 2;
    return m;
}

class PropFixture : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        OpenArchive();
        ModelKeepCache(1);
        MapVisClearMasks();
    }
    void TearDown() override {
        MapSetCurrent(nullptr);
        ModelKeepCache(0);
        ModelFlushCaches();
        MapFixture::TearDown();
    }
    std::u16string StoreModel(u32 id, const MwModel& m) {
        Put(id, 0, MwWriteModel(m));
        return IdName(id);
    }
};

}  // namespace maptest
