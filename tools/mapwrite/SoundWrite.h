#pragma once
// The sound-region layer's stream from a plain description, with overrides of
// the count, a left-out sub-chunk and trailing bytes for malformed fixtures.
// Test tool only.

#include "mapwrite/EnvWrite.h"  // kLayerSound

#include <optional>
#include <vector>

namespace mapw {

struct SoundRegionRecord {
    u16 ambient = 0xFFFF, music = 0xFFFF;  // name indexes, 0xFFFF none
    s32 x = 0, y = 0;
    u32 inner = 0, outer = 0, middle = 0;  // stored in this order
};

struct SoundRegionSet {
    u32 magic = 0x6D736E64, version = 2;
    u16 defaultAmbient = 0xFFFF, defaultMusic = 0xFFFF;
    std::vector<SoundRegionRecord> regions;
    std::optional<u16> regionCount;  // the stored count unless given
    u32 skipChunk = 0xFFFFFFFF;      // a sub-chunk id left out (0, 1 or 255)
    Bytes tail;
};

Bytes SoundRegionStream(const SoundRegionSet& s);

}  // namespace mapw
