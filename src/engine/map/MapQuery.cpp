// No map carries terrain heights yet (README, "Not yet built").
#include "engine/map/MapQuery.h"

float MapQueryAltitudeAt(const MapPos*, float) {
    return 0.0f;
}
