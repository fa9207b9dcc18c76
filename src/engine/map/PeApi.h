#pragma once
// The NavKit adapter: the map's NavKit layer, a navigation mesh for a vendor
// library. There is no such library here, so the adapter is always inactive
// and the map answers every path question from its trapezoid maps. The
// layer's body is carried, not read.

#include "base/rtl/Types.h"
#include "engine/map/PathApi.h"

struct PeErrorHandler {
    virtual ~PeErrorHandler() = default;
    // Logs "Path error (type): description"; returns 0.
    virtual u32 Error(const char16_t* type, const char16_t* description, void* unused);
};

struct PeObject {
    void* root = nullptr;    // the library's root interface: none here
    void* mesh = nullptr;    // the loaded mesh: none here, so inactive
    u32 shape = 0;
    PeErrorHandler* errors = nullptr;
    void* module = nullptr;
};

// The agent shape the library would be given: six vertices in this order.
extern const s32 kPeAgentShape[12];

PeObject* PeCreate();
// The layer's data is carried; the adapter stays inactive (never null).
PeObject* PeImport(u32 size, const u8* data);
void PeDestroy(PeObject* pe);
bool PeIsActive(const PeObject* pe);
// As for a point off the mesh: altitude 0, false.
bool PeQueryAltitude(const PeObject* pe, const float point[2], float* altitude);
// As for points off the mesh: count 0.
void PeFindPath(const PeObject* pe, const PathPoint& start, const PathPoint& goal, u32 n, u32* count, PathPoint* out);
void PeWalk(const PeObject* pe, const PathPoint& start, const float displacement[2], u32 stop, u32 n, u32* count,
            PathPoint* out);
