// The NavKit adapter without its library: nothing is loaded, so every
// operation answers as for a position off the mesh.

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/map/PeApi.h"

const s32 kPeAgentShape[12] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};

u32 PeErrorHandler::Error(const char16_t* type, const char16_t* description, void*) {
    LogPrintA(2, "Path error (%S): %S", type ? type : u"", description ? description : u"");
    return 0;
}

PeObject* PeCreate() {
    // The library is absent on this platform: the adapter starts inactive.
    return new PeObject;
}

PeObject* PeImport(u32 size, const u8* data) {
    KV_ASSERTM(!size || data, "PeObject: size without data");
    return PeCreate();
}

void PeDestroy(PeObject* pe) {
    if (!pe) return;
    delete pe->errors;
    delete pe;
}

bool PeIsActive(const PeObject* pe) {
    return pe && pe->mesh;
}

bool PeQueryAltitude(const PeObject*, const float*, float* altitude) {
    KV_ASSERT(altitude);
    *altitude = 0;
    return false;
}

void PeFindPath(const PeObject*, const PathPoint&, const PathPoint&, u32, u32* count, PathPoint*) {
    KV_ASSERT(count);
    *count = 0;
}

void PeWalk(const PeObject*, const PathPoint&, const float*, u32, u32, u32* count, PathPoint*) {
    KV_ASSERT(count);
    *count = 0;
}
