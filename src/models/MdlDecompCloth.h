#pragma once
// Cloth pieces: the stored mesh and per-vertex values become what the cloth
// objects simulate: distance constraints, a coarser mesh with its own
// constraints, and the triangles that carry the vertices it drops.

#include "base/rtl/Types.h"

#include <vector>

constexpr u32 kMdlClothStoredHeader = 31;
constexpr u32 kMdlClothRuntimeHeader = 46;
constexpr u8 kMdlClothNoReduced = 0x02;
constexpr u8 kMdlClothPerVertex = 0x40;

// Converts one stored piece at *cursor (moved past it) and appends the runtime
// piece. False when the piece does not fit before end or its weights name a
// vertex outside the unlocked ones.
bool MdlDecompClothPiece(const u8** cursor, const u8* end, std::vector<u8>* out);
