#pragma once
// Writer-made prop models in the map tests' temporary archive.

#include "MapKit.h"
#include "engine/map/PrApi.h"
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

// A wall across the x axis (y = 0) from -half to half, z from -height to 0,
// drawn and as collision mesh 1.
inline MwModel WallModel(float half = 100.0f, float height = 200.0f) {
    MwModel m;
    MwPart p;
    p.indices = {0, 1, 2, 2, 1, 3};
    p.positions = {-half, 0, 0, half, 0, 0, -half, 0, -height, half, 0, -height};
    m.parts = {p};
    MwMaterial mat;
    m.materials = {mat};
    std::vector<u8> mesh;
    PutWord(mesh, 6);
    PutWord(mesh, 4);
    for (u16 i : {0, 1, 2, 2, 1, 3}) mesh.insert(mesh.end(), {u8(i), u8(i >> 8)});
    for (float v : p.positions) PutFloat(mesh, v);
    m.collisionMeshes = {mesh};
    m.sequences = {{1, 0, 100000, 0, 0, 0, 0}};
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
