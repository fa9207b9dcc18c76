#include "mapwrite/ZoneWrite.h"

namespace mapw {

void AddZones(Map* map, const znwrite::Layer& zones) {
    map->chunks.push_back({DataId(kLayerZones, map->form), znwrite::WriteSource(zones)});
    map->deps.push_back(Deps(kLayerZones, znwrite::ModelNames(zones)));
}

}  // namespace mapw
