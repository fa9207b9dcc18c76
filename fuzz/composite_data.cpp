// The composite data file: arbitrary bytes parsed as file 13290, then every
// list lookup (with its home-race fallback), the records the lists name and
// the API's file lists. Nothing may crash or read out of bounds.

#include "avatars/CpsApi.h"
#include "avatars/CpsData.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > (1u << 22)) return 0;
    if (!CpsDataLoadBytes(data, u32(size))) return 0;
    std::vector<u32> ids;
    for (u32 race = 0; race <= CpsDataGetRaceCount(); ++race)
        for (u32 p = 0; p < kCpsProfessionCount; ++p)
            for (u32 t = 0; t < kCpsTypeCount; ++t) {
                u32 n = 0;
                const u16* list = CpsDataGetCompositeList(t, race, p, &n);
                for (u32 i = 0; i < n && ids.size() < 64; ++i) {
                    ids.push_back(list[i]);
                    CpsCompositeMatches(list[i], p, t);
                    CpsIsItemComposite(list[i]);
                }
            }
    std::vector<u32> files;
    CpsGetManifestFiles(u32(ids.size()), ids.data(), &files);
    CpsCollectAllFiles(&files);
    return 0;
}
