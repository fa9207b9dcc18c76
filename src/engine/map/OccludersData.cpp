// The occluder layer's stream: compact sub-chunks.
#include "engine/map/OccludersData.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "engine/map/PathApi.h"
#include "engine/services/MsChunk.h"

#include <cmath>
#include <cstring>

// Reads two header words, the magic and version 1, then a sub-chunk holding a 16-bit count and the
// records: one byte of point count, a 32-bit tag and 12 bytes per point. A truncated record or a
// wrong ending discards everything already added and gives null.
Occluders* OccludersLoad(u32 size, const u8* data, const char16_t*) {
    if (!data || size < 8 || LeGet32(data) != kOccludersMagic || LeGet32(data + 4) != 1) return nullptr;
    Occluders* occluders = OccludersCreate();
    const u8* at = data + 8;
    const u8* end = data + size;
    u32 id = 0, skipped = 0;
    bool ok = MsChunkExpect(MAP_FORM_STRIPPED, &at, end, 0, nullptr) && end - at >= 2;
    if (ok) {
        u32 count = LeGet16(at);
        at += 2;
        occluders->occluders.reserve(occluders->occluders.size() + count);
        std::vector<Vec3> points;
        for (u32 k = 0; k < count && ok; ++k) {
            if (end - at < 5) {
                ok = false;
                break;
            }
            u32 n = at[0], tag = LeGet32(at + 1);
            at += 5;
            // n comes from one byte, so 12 * n is at most 3060 and cannot overflow.
            if (u32(end - at) < 12 * n) {
                ok = false;
                break;
            }
            points.clear();
            bool finite = true;
            // The cursor moves past every point even after a non-finite one, so a skipped occluder
            // still leaves it at the next record.
            for (u32 j = 0; j < n; ++j, at += 12) {
                Vec3 p = {IPath::GetF(at), IPath::GetF(at + 4), IPath::GetF(at + 8)};
                finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
                points.push_back(p);
            }
            // The culling reads four corners; without finite points there is no centre.
            if (n != 4 || !finite) {
                ++skipped;
                continue;
            }
            OccludersAdd(occluders, points.data(), n, tag);
        }
        // The list must be followed by the end chunk, otherwise the load fails even though all
        // records were read.
        ok = ok && MsChunkNext(MAP_FORM_STRIPPED, &at, end, &id, nullptr) && id == MS_CHUNK_END;
    }
    if (!ok) {
        OccludersDestroy(occluders);
        return nullptr;
    }
    if (skipped) LogPrintA(2, "Occluders: %u occluders without four finite points skipped", skipped);
    return occluders;
}
