#pragma once
// What the creation tests share: composite data with faces and hair styles.

#include "kvcontent/KcWriters.h"

namespace kvtest {

// n faces and n hair styles of both sexes (races 0 and 1) for profession 1;
// nothing for the other professions.
inline kvcontent::CompositeData CrVariants(u16 n) {
    kvcontent::CompositeData d;
    d.races = 2;
    d.records.push_back(kvcontent::CompositeRecord{});
    u16 id = 1;
    for (u32 race = 0; race < 2; ++race)
        for (u32 type : {10u, 11u, 12u, 13u}) {
            kvcontent::CompositeRecord r;
            r.words[0] = type << 22 | 0x21;
            std::vector<u16> ids;
            for (u16 i = 0; i < n; ++i) {
                d.records.push_back(r);
                ids.push_back(id++);
            }
            d.lists[{race, 1, type}] = ids;
        }
    return d;
}

}  // namespace kvtest
