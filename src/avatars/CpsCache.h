#pragma once
// The texture caches of the composite models: composite texture files shared
// between models by file and resolution, with an interim picture made from the
// low-resolution companion (file + 1) while a full file is still missing; and
// the hue-shifted skin textures of creatures, by character. Game thread only.

#include "base/rtl/Types.h"
#include "graphics/texture/GrTexture.h"

// Request flags.
constexpr u32 kCpsCacheLow = 0x1;      // low resolution
constexpr u32 kCpsCacheInterim = 0x2;  // a missing full file may be stood in for

// The caller owns a reference. `synthesized`, when given, says whether the
// answer is an interim picture.
HGrTexture CpsCacheGetTexture(u32 fileId, u32 flags, u32* synthesized);
// The creature skin texture kept for a character, or null (the caller owns a
// reference); Put keeps its own reference.
HGrTexture CpsCacheGetCreature(u32 characterId);
void CpsCachePutCreature(u32 characterId, HGrTexture texture);
// Frees every entry of both caches.
void CpsCacheFlushAll();
u32 CpsCacheGetCount();
