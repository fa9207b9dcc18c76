// The map's frame calls on its sound regions. A map without them (a server
// map) plays no map sounds.

#include "engine/map/MapData.h"
#include "engine/map/MapLayers.h"
#include "engine/map/SoundApi.h"

namespace IMapLayers {

void SoundRegionsUpdate(MapContext* map, const Vec3& target) {
    Record("SoundRegionsUpdate");
    if (map->sounds) ::SoundRegionsUpdate(map->sounds, target);
}

void SoundRegionsSetCinematic(MapContext* map, u32 music, u32 ambient) {
    Record(music ? (ambient ? "SoundRegionsCinematic 1 1" : "SoundRegionsCinematic 1 0")
                 : (ambient ? "SoundRegionsCinematic 0 1" : "SoundRegionsCinematic 0 0"));
    if (map->sounds) SoundRegionsEnable(map->sounds, music, ambient);
}

}  // namespace IMapLayers
