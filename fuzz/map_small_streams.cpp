// The map's small layer streams: the first byte picks the collision data
// (parsed, then turned into path input), the cube-map set (with its DDS
// images) or the occluders (then collected around two cameras).
#include "engine/map/CollApi.h"
#include "engine/map/CubeMapApi.h"
#include "engine/map/OccludersApi.h"
#include "platform/io/ExeIo.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static bool ready = (ExeIoEnsureStarted(), true);
    (void)ready;
    if (!size || size > 0x100000) return 0;
    const u8* data = bytes + 1;
    const u32 n = u32(size - 1);
    switch (bytes[0] % 3) {
        case 0:
            if (MapCollision* c = CollCreateFromData(n, data, 1)) {
                std::vector<PathOutlinePoint> outline;
                std::vector<Vec2> cuts;
                CollToPathOutline(c, &outline, &cuts);
                CollDestroy(c);
            }
            break;
        case 1:
            if (MapCubeMapSet* s = CubeMapCreateFromStream(n, data, nullptr)) {
                const float p[3] = {1, 2, 3};
                CubeMapTextureNear(s, p);
                HHandle t = CubeMapGetTexture(s, 1);
                HandleClose(t);
                CubeMapDestroy(s);
            }
            break;
        default:
            if (Occluders* o = OccludersLoad(n, data, nullptr)) {
                std::vector<Vec3> points;
                u32 count = 0;
                OccludersCollect(o, {0, 0, 0}, &points, &count);
                OccludersCollect(o, {15000, -15000, 0}, &points, &count);
                OccludersDestroy(o);
            }
            break;
    }
    return 0;
}
