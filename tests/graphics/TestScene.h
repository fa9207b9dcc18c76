#pragma once
// A small scene for drawing tests: a camera at the origin looking along +z and
// one triangle model per spec, each with a fake material of a chosen sort
// value, kind and data id, placed at a chosen distance and layer. Describe
// turns the draw batches the back end received into a short text.

#include <string>
#include <vector>

#include "FakeServices.h"
#include "RecordingBackEnd.h"
#include "graphics/core/GrModel.h"

struct SceneModel {
    char tag;
    u32 sortValue;
    u32 kind;
    u32 dataId;
    float z;
    u32 lit = 0;
    u32 layer = 0;
};

class TestScene {
public:
    // Models need fake materials: the scene uses the active FakeServices.
    TestScene(FakeServices& fakes, const std::vector<SceneModel>& models);
    ~TestScene();
    TestScene(const TestScene&) = delete;
    TestScene& operator=(const TestScene&) = delete;

    // "M<kind> D<data> <tag><group>[/<light set>]" per command, batches split
    // by " | ".
    std::string Describe(const RecordingBackEnd& back) const;
    HGrModel Model(char tag) const;

    std::vector<HGrModel> models;
    std::vector<char> tags;
    std::vector<HHandle> geosets;
};
