#pragma once
// The "Zones" layer of a map image: the zones writer's source form and the
// model names the map stores beside it as the layer's dependency list.

#include "mapwrite/MapWrite.h"
#include "znwrite/ZwLayer.h"

namespace mapw {

// Adds the layer's source stream (as the map's form says, normally Stripped)
// and its dependency list.
void AddZones(Map* map, const znwrite::Layer& zones);

}  // namespace mapw
