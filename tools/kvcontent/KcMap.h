#pragma once
// Maps of the test content set: a description (maps/NAME.ini) of the map's
// rectangle, parameter version, keys and mission camera and points, one
// statement a line (';' starts a comment):
//   rect X0 Y0 X1 Y1            the rectangle: finite, ordered, each side an
//                               exact multiple of 3072 and at most 193536
//   version V                   the parameter version, 0 to 255
//   keys K0 K1 K2 K3            the four map keys, as the program reads them
//   camera EX EY EZ TX TY TZ    the mission camera: eye and target (finite)
//   point 0|1 X Y ANGLE VALUE   a point of mission list 0 or 1 (whole world
//                               units; the angle in radians, -pi to pi)
//   point 2 X Y                 a point of mission list 2
//   terrain WEST EAST           the ground: a ridge along x = 0 wearing two
//                               terrain textures (file ids) west and east of it
//   prop MODEL X Y Z            a prop: model file MODEL standing at (X, Y, Z),
//                               facing +y at its own size
//   path X Y                    the seed of the map's path maps (the ground
//                               reachable from it is walkable); the map then
//                               carries a Path layer, its checksum found by a
//                               first bloat
//   sounds AMBIENT MUSIC        the map's default ambient sound and music (file
//                               ids, 0 for none); needs an environment
//   soundregion X Y INNER MIDDLE OUTER AMBIENT MUSIC
//                               a sound region: a circle at (X, Y) (whole
//                               units) with its three radii, 0 < INNER <=
//                               MIDDLE <= OUTER, and its sounds (0 for none)
//   location 0|1 X Y ANGLE VALUE
//                               a point of the locations layer's list 0 or 1
//                               (the angle in radians, -pi to pi; the value
//                               0 to 65535)
//   shore TEXTURE open|closed HEIGHT X Y X Y ...
//                               a shore chain of two points or more, its surf
//                               texture a file id
//   clouds|water|wind ARGS      the default environment's cloud, water or wind
//                               group (ARGS as the region groups below)
//   waterlayer QUALITY FRAME    the water layer: its reflection quality (0
//                               normal, 1 high) and its 32 bump frames, the
//                               texture files FRAME to FRAME + 31
//   pond X Y RADIUS DEPTH       a round hollow in the ground, DEPTH deep at
//                               its middle (whole units; needs the terrain)
//   region X Y INNER OUTER GROUP ARGS [GROUP ARGS ...]
//                               an environment region: a circle at (X, Y)
//                               (whole units), INNER <= OUTER, that overrides
//                               the groups it names with its own entries:
//                                 cloud TEXTURE OPACITY FADE ALTITUDE SCALE SCROLL
//                                 post POST0 POST1 POST2 RRGGBB
//                                 fog RRGGBB START END
//                                 light RRGGBB INTENSITY
//                                 lighttexture TEXTURE
//                                 sky TEXTURE
//                                 water LEVEL AARRGGBB AARRGGBB TEXTURE0 TEXTURE1
//                                 wind AZIMUTH ELEVATION GUST STRENGTH
//                               (bytes 0 to 255 but the altitude, start and
//                               end; textures are file ids, 0 for none); needs
//                               an environment
//   envregion X Y INNER OUTER FOG START END
//                               a region that overrides the fog alone
//   tag ID REGION|default [off] a tag naming a region (its number among the
//                               regions, from 0) or the default environment;
//                               "off" leaves the tagged region out of the blend
//   polygon REGION X Y X Y X Y ...
//                               the region's outline (3 to 255 points); its
//                               INNER is then the fade width
// Every statement but "point", "prop", "path", "zone", "soundregion",
// "location", "shore", "region", "envregion", "tag", "polygon" and "pond"
// once; rect, version, keys and camera needed.

#include "base/rtl/Types.h"
#include "mapwrite/EnvWrite.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kvcontent {

struct MapPoint {
    s32 x = 0, y = 0;
    s8 angle = 0;  // 2 pi / 254 a step
    u32 value = 0;
};
struct MapDescription {
    float rect[4] = {};
    u32 version = 0;
    u32 keys[4] = {};
    float eye[3] = {}, target[3] = {};
    std::vector<MapPoint> lists[2];
    std::vector<std::array<float, 2>> list2;
    u32 terrainTextures[2] = {};  // file ids of the ground west and east of x = 0; 0: no terrain layer
    // The default environment: fog colour (0xRRGGBB), start and end, and the
    // light's colour. No environment layer unless hasEnvironment.
    bool hasEnvironment = false;
    u32 fogColor = 0, fogStart = 0, fogEnd = 0, lightColor = 0;
    u32 skyTexture = 0;  // file id of the default environment's sky texture; 0: none
    std::vector<std::array<float, 2>> pathSeeds;
    struct Prop {
        u32 model = 0;
        float position[3] = {};
    };
    std::vector<Prop> props;
    // Ground-cover zones: rectangles, each growing one small model at a level height.
    struct Zone {
        u32 model = 0;
        float level = 0.0f;
        float box[4] = {};  // x0, y0, x1, y1
    };
    std::vector<Zone> zones;
    // Sound regions (file ids, 0 for none); no sound layer unless hasSounds.
    bool hasSounds = false;
    u32 ambient = 0, music = 0;
    struct SoundRegion {
        s32 x = 0, y = 0;
        u32 inner = 0, middle = 0, outer = 0;
        u32 ambient = 0, music = 0;
    };
    std::vector<SoundRegion> soundRegions;
    // Placed points of the locations layer: list 0 or 1, angle in radians,
    // value 0..65535. No locations layer when there are none.
    struct Location {
        u32 list = 0;
        float x = 0, y = 0, angle = 0;
        u32 value = 0;
    };
    std::vector<Location> locations;
    // Shore chains: a texture file id, closed or open, the surf's height and
    // two or more points.
    struct Shore {
        u32 texture = 0;
        bool closed = false;
        float height = 0;
        std::vector<float> points;  // x, y pairs
    };
    std::vector<Shore> shores;
    // Groups of an environment beyond the fog and light of "environment":
    // each as stored, its textures as file ids (0: none) in place of the
    // name indexes.
    struct EnvGroups {
        std::optional<mapw::EnvCloud> cloud;
        std::optional<mapw::EnvPost> post;
        std::optional<mapw::EnvFog> fog;
        std::optional<mapw::EnvLight> light;
        std::optional<u32> lightTexture, sky;
        std::optional<mapw::EnvWater> water;
        std::optional<mapw::EnvWind> wind;
        u32 cloudTexture = 0, waterTextures[2] = {};
    };
    EnvGroups defaults;  // cloud, water and wind only
    // Environment regions: a circle (or an outline) overriding some groups.
    struct EnvRegion {
        s32 x = 0, y = 0;
        u32 inner = 0, outer = 0;
        EnvGroups groups;
    };
    std::vector<EnvRegion> regions;
    struct EnvTag {
        u16 id = 0;
        s32 region = -1;  // -1: the default environment
        bool off = false;
    };
    std::vector<EnvTag> tags;
    struct EnvPolygon {
        u32 region = 0;
        std::vector<std::pair<float, float>> points;
    };
    std::vector<EnvPolygon> polygons;
    // The water layer: no layer unless hasWater.
    bool hasWater = false;
    u32 waterQuality = 0, waterFrames = 0;  // the first of 32 frame texture files
    struct Pond {
        float x = 0, y = 0, radius = 0, depth = 0;
    };
    std::vector<Pond> ponds;
};

bool MapDescribe(const std::string& text, MapDescription* out, std::string* error);
// A terrain texture source file (DDS) of a named look: "grass" or "rock".
bool TerrainTextureMake(const std::string& look, std::vector<u8>* out);
// The map file of a description for serving under a file id: Stripped chunk
// ids (a fetched map is re-bloated on its first load), keys masked with the
// file id's name. The tool's own check bloats it with the program's bloat and
// loads it with the program's map loader under that name: the rectangle,
// parameter word, keys, mission camera and props must come back as written.
bool MapMake(const MapDescription& d, u32 fileId, std::vector<u8>* out, std::string* error);

}  // namespace kvcontent
