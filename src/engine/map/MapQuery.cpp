#include "engine/map/MapQuery.h"

#include "engine/map/Map.h"

float MapQueryAltitudeAt(const MapPos* position, float scale) {
    if (!MapGetCurrent()) return 0.0f;  // no map: the agents' flat ground
    float altitude = 0.0f;
    MapQueryAltitude(position, &altitude, scale, nullptr);
    return altitude;
}
