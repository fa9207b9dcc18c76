// The composite data file: arbitrary bytes parsed as file 13290, then every
// list lookup (with its home-race fallback), the records the lists name, the
// API's file lists, and the body choice of appearance words taken from the
// bytes. Nothing may crash or read out of bounds.

#include "avatars/CpsApi.h"
#include "avatars/CpsData.h"
#include "avatars/CpsPlayer.h"

#include <cstring>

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
    for (size_t at = 0; at + 4 <= size && at < 64; at += 4) {
        u32 word;
        std::memcpy(&word, data + at, 4);
        u32 race = 0, sex = 0, profession = 0;
        if (CpsFindCompositeAssets(word, word >> 31, &race, &sex, &profession))
            CpsGetSkeletonGeometry(word >> 31, race, sex, profession);
        CpsProfessionScale(word, sex & 1, word % 11);
    }
    return 0;
}
