// The map's layer streams on their own: the first byte picks the dependency
// chunk, map parameters, mission, light, visibility data (every tile then
// lowered) or a walk over tagged sub-chunks in either form.
#include "engine/map/MapData.h"
#include "engine/map/MapLight.h"
#include "engine/map/MapMission.h"
#include "engine/map/MapParams.h"
#include "engine/map/MapVis.h"
#include "engine/map/MapVisData.h"
#include "engine/services/MsChunk.h"

#include <cstdint>

// The first byte modulo 7 picks the reader and the rest is its stream, which may be empty.
// Remainders 5 and 6 share the default case and differ only in the chunk form.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (!size || size > 0x100000) return 0;
    const u8 pick = bytes[0];
    const u8* data = bytes + 1;
    const u32 n = u32(size - 1);
    switch (pick % 7) {
        case 0: {
            TArray<char16_t> names;
            if (MapDependenciesRead(n, data, &names)) {
                // MapDependenciesWrite gets a bare pointer without a count, so the list needs this
                // closing zero to mark its end.
                names.Add(0);
                TArray<u8> out;
                MapDependenciesWrite(names.Ptr(), &out);
            }
            break;
        }
        case 1: {
            MapParams p = {};
            MapParamsImport(&p, u"fuzz.map", n, data);
            MapParamsResetMode();
            break;
        }
        case 2: {
            MissionData m;
            MissionImport(&m, n, data);
            break;
        }
        case 3: {
            MapLights* lights = MapLightsCreate();
            MapLightsImport(lights, n, data);
            MapLightsDestroy(lights);
            break;
        }
        case 4: {
            const float rect[4] = {-6144, -9216, 6144, 9216};
            if (MapVisData* v = VisDataImport(rect, n, data)) {
                // Both bounds are inclusive, so the index equal to the count is lowered too: 2
                // rows and 3 columns make 12 calls, all writing to the same out.
                float out[256][2] = {};
                for (u32 r = 0; r <= v->rows; ++r)
                    for (u32 c = 0; c <= v->columns; ++c) VisDataLowerTile(v, c, r, out);
                VisDataDestroy(v);
            }
            // Runs even when the import refuses the data.
            MapVisReset();
            break;
        }
        default: {
            const u32 form = pick % 7 == 5 ? MAP_FORM_BLOATED : MAP_FORM_STRIPPED;
            const u8* cursor = data;
            const u8* end = data + n;
            // The cap ends the walk even if the cursor were to stop advancing.
            for (u32 steps = 0; steps < 100000; ++steps) {
                u32 id = 0, chunkSize = 0;
                if (!MsChunkNext(form, &cursor, end, &id, form == MAP_FORM_STRIPPED ? nullptr : &chunkSize)) break;
                if (id == MS_CHUNK_END) break;
                // Only the bloated form reports a size, so only there is the body skipped. The
                // step relies on MsChunkNext giving a size that fits before end; in the stripped
                // form the cursor moves only inside that call.
                if (form != MAP_FORM_STRIPPED) cursor += chunkSize;
            }
            break;
        }
    }
    return 0;
}
