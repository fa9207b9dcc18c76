#pragma once
// The shore layer's stream from a plain description, with overrides of the
// magic, version and counts, a left-out end marker and trailing bytes for
// malformed fixtures. Test tool only.

#include "mapwrite/EnvWrite.h"  // kLayerShore

#include <optional>
#include <vector>

namespace mapw {

struct ShoreChainRecord {
    u32 flags = 0;  // bit 0 closed
    float height = 0.0f, strength = 1.0f, frequency = 0.0f;
    std::vector<float> points;  // x, y pairs
    std::optional<u32> pointCount;  // the stored count unless given
    u32 name = 0;
};

struct ShoreSet {
    u32 magic = 0x53484F52, version = 3;
    std::vector<ShoreChainRecord> chains;
    std::optional<u32> chainCount;
    bool end = true;
    Bytes tail;
};

Bytes ShoreStream(const ShoreSet& s);

}  // namespace mapw
