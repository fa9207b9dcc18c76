#pragma once
// The composite API: the start and stop of the composite models, their
// once-a-frame update, and lookups in the composite data. Game thread only.

#include "base/rtl/Types.h"

#include <vector>

// Loads the composite data file. Null when loaded; otherwise why the program
// cannot go on (the file is missing or corrupt).
const char* CpsStart();
void CpsStop();
// Once a frame by the screens that show composites: the pending composites do
// their deferred work. The seconds are not used.
void CpsUpdate(float seconds);

const u16* CpsGetCompositeList(u32 type, u32 race, u32 profession, u32* count);
// Bits 22..31 of the header; 20 for id 0 and ids past the records.
u32 CpsGetCompositeType(u32 id);
u32 CpsIsItemComposite(u32 id);
u32 CpsCompositeMatches(u32 id, u32 profession, u32 type);
// Appends the file ids of each composite (a non-item composite is logged and
// still listed); DEV composites add nothing.
void CpsGetManifestFiles(u32 count, const u32* ids, std::vector<u32>* out);
// Appends the files of every composite from id 1 on, each texture as its
// low-resolution companion (t + 1).
void CpsCollectAllFiles(std::vector<u32>* out);
