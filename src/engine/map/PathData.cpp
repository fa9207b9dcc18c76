// The path-map builder as it stands until the builder from the map's
// geometry exists: map 0 is one trapezoid, the map rectangle, found through
// a one-leaf search DAG, with no links and no prop maps. It writes the maps
// in the path stream's layout.

#include "base/rtl/EdAssert.h"
#include "engine/map/PathApi.h"
#include "engine/services/MsChunk.h"

#include <cmath>
#include <cstring>

namespace {

void Put32(TArray<u8>* out, u32 v) {
    for (int i = 0; i < 4; ++i) out->Add(u8(v >> (8 * i)));
}
void PutF(TArray<u8>* out, float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    Put32(out, v);
}

}  // namespace

bool PathDataBuildMaps(const float rect[4], TArray<u8>* out, std::vector<u16>* propIds) {
    KV_ASSERT(rect && out && propIds);
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(rect[i])) return false;
    if (!(rect[2] > rect[0]) || !(rect[3] > rect[1])) return false;
    Put32(out, 1);
    const u32 counts[8] = {0, 0, 1, 0, 0, 1, 0, 0};
    MsChunkWrite(MAP_FORM_BLOATED, 0, 32, nullptr, out);
    for (u32 c : counts) Put32(out, c);
    MsChunkWrite(MAP_FORM_BLOATED, 11, 0, nullptr, out);
    MsChunkWrite(MAP_FORM_BLOATED, 1, 0, nullptr, out);
    MsChunkWrite(MAP_FORM_BLOATED, 2, 44, nullptr, out);
    for (int i = 0; i < 4; ++i) Put32(out, kPathNone32);
    out->Add(0xFF);
    out->Add(0xFF);
    out->Add(0xFF);
    out->Add(0xFF);
    PutF(out, rect[3]);
    PutF(out, rect[1]);
    PutF(out, rect[0]);
    PutF(out, rect[2]);
    PutF(out, rect[0]);
    PutF(out, rect[2]);
    MsChunkWrite(MAP_FORM_BLOATED, 3, 1, nullptr, out);
    out->Add(kPathNodeLeaf);
    MsChunkWrite(MAP_FORM_BLOATED, 4, 0, nullptr, out);
    MsChunkWrite(MAP_FORM_BLOATED, 5, 0, nullptr, out);
    MsChunkWrite(MAP_FORM_BLOATED, 6, 4, nullptr, out);
    Put32(out, 0);
    MsChunkWrite(MAP_FORM_BLOATED, 10, 0, nullptr, out);
    MsChunkWrite(MAP_FORM_BLOATED, 9, 0, nullptr, out);
    propIds->assign(1, 0);
    return true;
}
