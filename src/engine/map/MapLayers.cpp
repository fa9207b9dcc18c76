/*
 * Passes the names of layer calls to an optional recorder and collects the path's debug models.
 */
#include "engine/map/MapLayers.h"
#include "engine/map/MapData.h"
#include "engine/map/PathApi.h"

#include <cfloat>

namespace IMapLayers {

namespace {
void (*s_recorder)(const char* call) = nullptr;
}

void SetRecorder(void (*recorder)(const char* call)) {
    s_recorder = recorder;
}

void Record(const char* call) {
    if (s_recorder) s_recorder(call);
}

void PathDebugDraw(MapContext* map, TArray<HHandle>* list) {
    // Recorded before the path is tested, so the call shows even without one.
    Record("PathDebugDraw");
    if (map->path) PathDebugModelCollect(map->path, list);
}

}  // namespace IMapLayers
