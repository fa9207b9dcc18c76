#include "mapwrite/SoundWrite.h"

namespace mapw {

Bytes SoundRegionStream(const SoundRegionSet& s) {
    Bytes b;
    Put32(b, s.magic);
    Put32(b, s.version);
    if (s.skipChunk != 0) {
        Put8(b, 0);
        Put16(b, s.defaultAmbient);
        Put16(b, s.defaultMusic);
    }
    if (s.skipChunk != 1) {
        Put8(b, 1);
        Put16(b, s.regionCount ? *s.regionCount : u16(s.regions.size()));
        for (const SoundRegionRecord& r : s.regions) {
            Put16(b, r.ambient);
            Put16(b, r.music);
            Put32(b, u32(r.x));
            Put32(b, u32(r.y));
            Put32(b, r.inner);
            Put32(b, r.outer);
            Put32(b, r.middle);
        }
    }
    if (s.skipChunk != 255) Put8(b, 255);
    b.insert(b.end(), s.tail.begin(), s.tail.end());
    return b;
}

}  // namespace mapw
