#pragma once
// The cube-map set's record, shared by its two modules.

#include "engine/map/CubeMapApi.h"

#include <vector>

struct MapCubeMapSet {
    std::vector<CubeMapSample> samples;
    HHandle grey = nullptr;
};
