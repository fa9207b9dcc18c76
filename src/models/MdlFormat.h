#pragma once
// The runtime skeleton chunk walked section by section: the loader parses it
// and the bloat checks the animation files it merges with the same walk.

#include "base/rtl/Types.h"

constexpr u32 MODEL_FORMAT_VERSION = 38;
constexpr u32 MDL_STREAM_BLOATED_MODEL = 2;
constexpr u32 MDL_STREAM_COLLISION = 11;
constexpr u32 kMdlSkeletonHeader = 88;
constexpr u32 kMdlGeometryHeader = 84;

// Runtime sections of chunk 4001 in their order.
enum MdlSkelSection : u32 {
    kSkBounds, kSkAttach, kSkBoneTracks, kSkVisibility, kSkEvents, kSkSequences, kSkDeformers,
    kSkSounds, kSkTexAnims, kSkColors, kSkTracks54, kSkTracks55, kSkTracks56, kSkTracks57, kSkSpawns,
    kSkSectionCount
};

struct MdlSkelLayout {
    u32 offset[kSkSectionCount];  // from the chunk start
    u32 size[kSkSectionCount];
    u32 count[kSkSectionCount];
    u32 end;  // the byte after the last section
};

// 0, or the load code of the first section that does not fit: 6 a version
// other than 38, 3 a short header, then the section's own code.
u32 MdlSkelWalk(u32 size, const u8* chunk, MdlSkelLayout* out);
