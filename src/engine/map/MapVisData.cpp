/*
 * Decodes the visibility stream and merges one tile's low heights into a caller's grid.
 * VisDataImport checks the header and the size of the offset table, copies the rest of the stream
 * and passes the bias to the visibility module. VisDataLowerTile then finds a tile through that
 * table and unpacks its run-length bytes, lowering entries but raising none.
 */
#include "engine/map/MapVisData.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "engine/map/MapVis.h"

#include <cmath>
#include <cstring>

namespace {

float GetF(const u8* p) {
    u32 v = LeGet32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// A partial tile counts as a whole one: a span of 6200 units gives 3. Empty, reversed, NaN and
// huge spans give 0.
u32 Tiles(float lo, float hi) {
    float n = std::ceil((hi - lo) / 3072.0f);
    return n > 0.0f && n < 65536.0f ? u32(n) : 0u;
}

}  // namespace

MapVisData* VisDataImport(const float rect[4], u32 size, const u8* data) {
    KV_ASSERT(rect);
    if (!data || size < 16 || LeGet32(data) != kMapVisDataMagic || LeGet32(data + 4) != 0) return nullptr;
    float bias = GetF(data + 8);
    u32 n = LeGet32(data + 12);
    if (n > size - 16) return nullptr;
    u32 columns = Tiles(rect[0], rect[2]), rows = Tiles(rect[1], rect[3]);
    // Widened to 64 bits so that a large tile count cannot wrap and pass the test.
    if (u64(columns) * rows * 4 > n) return nullptr;
    MapVisData* v = new MapVisData;
    v->columns = columns;
    v->rows = rows;
    v->data.SetCount(n);
    if (n) std::memcpy(v->data.Ptr(), data + 16, n);
    if (std::isfinite(bias)) MapVisSetHeightBias(bias);
    return v;
}

void VisDataDestroy(MapVisData* visData) {
    KV_ASSERT(visData);
    delete visData;
}

void VisDataLowerTile(const MapVisData* visData, u32 column, u32 row, float out[256][2]) {
    KV_ASSERT(visData && out);
    if (column >= visData->columns || row >= visData->rows) return;
    const u8* base = visData->data.Ptr();
    u32 n = visData->data.Count();
    u32 offset = LeGet32(base + (row * visData->columns + column) * 4);
    if (offset == 0xFFFFFFFFu || offset >= n || n - offset < 8) return;
    const u8* p = base + offset + 8;
    const u8* end = base + n;
    float b = GetF(base + offset), s = GetF(base + offset + 4);
    u32 k = 0;
    s32 previous = -1;
    while (k < 256) {
        if (p >= end) return;
        u8 d = *p++;
        float value = float(d) * s + b;
        if (d != 0 && value < out[k][0]) out[k][0] = value;
        ++k;
        // Two equal bytes in a row are followed by a repeat count: 5, 5, 3 fills five entries.
        // Clearing `previous` afterwards lets the next byte start a new run.
        if (s32(d) == previous) {
            if (p >= end) return;
            u32 e = *p++;
            if (k + e > 256) return;
            if (d != 0)
                for (u32 i = 0; i < e; ++i)
                    if (value < out[k + i][0]) out[k + i][0] = value;
            k += e;
            previous = -1;
        } else {
            previous = d;
        }
    }
}
