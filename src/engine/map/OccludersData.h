#pragma once
// The occluder layer's records, shared by its modules.

#include "engine/map/OccludersApi.h"

#include <memory>
#include <vector>

namespace IOccluders {

struct Occluder {
    u32 tag = 0;
    std::vector<Vec3> points;
    Vec3 centre = {};
    HHandle debugModel = nullptr;  // nothing here makes one
};

struct Node {
    Occluder* pivot[2] = {};
    float radius[2] = {};
    std::unique_ptr<Node> child[2];
};

}  // namespace IOccluders

struct Occluders {
    std::vector<std::unique_ptr<IOccluders::Occluder>> occluders;
    IOccluders::Node root;
    bool dirty = true;
    bool debugModels = false;
};
