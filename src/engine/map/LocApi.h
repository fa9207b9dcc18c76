#pragma once
// The map's locations: two lists of placed points, each with a ground
// position, a value and an angle. Downloaded maps store them quantised in the
// compact form; the bloat turns them into the sized form the map reads.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

#include <vector>

struct Location {
    float x, y, value, angle;
};

struct LocLayer {
    std::vector<Location> lists[2];
};

LocLayer* LocCreate();
// The sized form; null on a malformed stream.
LocLayer* LocImport(u32 size, const u8* data);
void LocDestroy(LocLayer* layer);
// Appends the sized form of a compact stream; false (out as it was) when
// the stream is malformed.
bool LocBloat(u32 size, const u8* data, TArray<u8>* out);
