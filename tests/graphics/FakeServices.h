#pragma once
// Test fakes of the material and light services that models and the renderer
// call: materials with a chosen draw description, readiness and stage count,
// and a light module that hands out one slot per selection and refuses once a
// batch holds a chosen number of slots. Installed while the object lives.

#include <vector>

#include "base/rtl/Handle.h"
#include "graphics/core/GrServices.h"

class FakeMaterial final : public CRefObject {
public:
    GrMaterialDrawInfo info = {};
    u32 ready = 1;
    u32 stages = 1;
    u32 coordSets = 1;
};

struct FakeTextureRequest {
    FakeMaterial* material;
    u32 deviceId;
    u32 parameterIndex;
    float priority;
};

struct FakeLightSelect {
    u32 deviceId;
    CRefObject* zone;
    CRefObject* extraZone;
    u32 includePointLights;
    u32 usedBefore;
    u32 answer;
};

class FakeServices {
public:
    FakeServices();
    ~FakeServices();
    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;

    // A material handle owned by the fixture (freed at its end).
    HHandle Material(u32 kind, u32 flags, u32 dataId, u32 sortOrder, u32 stages = 1);
    static FakeMaterial* Object(HHandle material);
    // A light-zone handle owned by the fixture.
    HHandle Zone();

    std::vector<FakeTextureRequest> requests;
    u32 requestCount = 0;
    // Off: requests are only counted (a benchmark keeps its fixture's share small).
    bool keepRequests = true;
    std::vector<FakeLightSelect> selects;
    // Light zones and selections go to the real light module.
    u32 realLights = 0;
    u32 slotLimit = 32;  // a selection that would pass this many used slots is refused
    u32 lightWord = 0;
    CRefObject* currentZone = nullptr;

private:
    std::vector<HHandle> m_handles;
    const GrMaterialLightServices* m_previous;
};

// The one fixture installed now.
FakeServices* FakeServicesActive();
