// The path-map builder as it stands until the builder from the map's
// geometry exists: map 0 is one trapezoid, the map rectangle, found through
// a one-leaf search DAG, with no links and no prop maps. It writes the maps
// in the path stream's layout.

#include "base/rtl/EdAssert.h"
#include "engine/map/PathApi.h"
#include "engine/services/MsChunk.h"

#include <cmath>

bool PathDataBuildMaps(const float rect[4], TArray<u8>* out, std::vector<u16>* propIds) {
    KV_ASSERT(rect && out && propIds);
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(rect[i])) return false;
    if (!(rect[2] > rect[0]) || !(rect[3] > rect[1])) return false;
    IPath::Put32(out, 1);
    const u32 counts[8] = {0, 0, 1, 0, 0, 1, 0, 0};
    MsChunkWrite(MAP_FORM_BLOATED, 0, 32, nullptr, out);
    for (u32 c : counts) IPath::Put32(out, c);
    MsChunkWrite(MAP_FORM_BLOATED, 11, 0, nullptr, out);
    MsChunkWrite(MAP_FORM_BLOATED, 1, 0, nullptr, out);
    MsChunkWrite(MAP_FORM_BLOATED, 2, 44, nullptr, out);
    for (int i = 0; i < 4; ++i) IPath::Put32(out, kPathNone32);
    out->Add(0xFF);
    out->Add(0xFF);
    out->Add(0xFF);
    out->Add(0xFF);
    IPath::PutF(out, rect[3]);
    IPath::PutF(out, rect[1]);
    IPath::PutF(out, rect[0]);
    IPath::PutF(out, rect[2]);
    IPath::PutF(out, rect[0]);
    IPath::PutF(out, rect[2]);
    MsChunkWrite(MAP_FORM_BLOATED, 3, 1, nullptr, out);
    out->Add(kPathNodeLeaf);
    MsChunkWrite(MAP_FORM_BLOATED, 4, 0, nullptr, out);
    MsChunkWrite(MAP_FORM_BLOATED, 5, 0, nullptr, out);
    MsChunkWrite(MAP_FORM_BLOATED, 6, 4, nullptr, out);
    IPath::Put32(out, 0);
    MsChunkWrite(MAP_FORM_BLOATED, 10, 0, nullptr, out);
    MsChunkWrite(MAP_FORM_BLOATED, 9, 0, nullptr, out);
    propIds->assign(1, 0);
    return true;
}
