#pragma once
// A map for the agent tests and the agent channel's fuzz harness: a rectangle
// with circular obstacles. The trace is the time until the moving circle first
// touches an obstacle (the hit point its centre); a point inside an obstacle
// or outside the rectangle is off the path; paths are straight.

#include "engine/map/MapPath.h"

#include <vector>

namespace agfake {

struct Obstacle {
    float x, y, r;
};

struct Map {
    float rect[4] = {-100000, -100000, 100000, 100000};
    std::vector<Obstacle> obstacles;
};

// The map the provider answers from (installed with Install).
Map& Current();
void Install();
void Uninstall();

}  // namespace agfake
