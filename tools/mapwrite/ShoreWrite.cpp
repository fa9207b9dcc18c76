#include "mapwrite/ShoreWrite.h"

namespace mapw {

Bytes ShoreStream(const ShoreSet& s) {
    Bytes b;
    Put32(b, s.magic);
    Put32(b, s.version);
    Put32(b, s.chainCount ? *s.chainCount : u32(s.chains.size()));
    for (const ShoreChainRecord& c : s.chains) {
        Put32(b, c.flags);
        PutF(b, c.height);
        PutF(b, c.strength);
        PutF(b, c.frequency);
        Put32(b, c.pointCount ? *c.pointCount : u32(c.points.size() / 2));
        for (float v : c.points) PutF(b, v);
        Put32(b, c.name);
    }
    if (s.end) {
        Put8(b, 255);
        Put32(b, 0);
    }
    b.insert(b.end(), s.tail.begin(), s.tail.end());
    return b;
}

}  // namespace mapw
