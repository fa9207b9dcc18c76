// The composite data file: arbitrary bytes stored and loaded as file 13290, then every
// list lookup (with its home-race fallback), the records the lists name, the
// API's file lists, and the body choice of appearance words taken from the
// bytes with player composites built for some. Nothing may crash or read out of bounds.

#include "avatars/CpsApi.h"
#include "avatars/CpsData.h"
#include "avatars/CpsPlayer.h"

#include "base/rtl/OsStr.h"
#include "models/MdlBuild.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/File.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Player models open their files in an empty scratch archive.
void StartArchive() {
    static const bool started = [] {
        ExeIoEnsureStarted();
        const std::string native = "/tmp/kv_fuzz_composite_data_" + std::to_string(getpid()) + ".dat";
        std::remove(native.c_str());
        char16_t path[1024];
        OsPathFromNative(path, native.c_str(), 1024);
        ArchiveSetDefault(ArchiveOpen(path, kFileWrite, nullptr, nullptr));
        static const MdlSoundCalls silent{[](const char16_t*, u32, const float*, u32) -> HSound { return nullptr; },
                                          [](HSound, u32, u32) {}, [](HSound, u32) {}};
        MdlBuildSetSoundHooksForTest(&silent);
        return true;
    }();
    (void)started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > (1u << 22)) return 0;
    StartArchive();
    if (size % 16 == 0) {
        // In through the start-up's load: the bytes as the stored file. A refused
        // file is reported back, and a corrupt one is deleted to be fetched
        // again. Storing is slow, so only these sizes take this road.
        HFile file = ArchiveFileOpen(nullptr, kCpsDataFileId, 0, kFileWrite, nullptr);
        if (!file) abort();
        FileWrite(file, data, u32(size));
        HandleClose(file);
        if (const char* failure = CpsStart()) {
            if (std::strstr(failure, "corrupt")) {
                HFile left = FileOpenId(kCpsDataFileId, kFileRead, nullptr);
                if (left) abort();
            }
            return 0;
        }
    } else if (!CpsDataLoadBytes(data, u32(size))) {
        return 0;
    }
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
        // A player composite in that look wearing composites named by the
        // words that follow, then changing its look and reporting its items.
        if (at == 0 && size >= 16) {
            HModel model = nullptr;
            HCompositePlayer player = CpsCreatePlayer(word >> 31, (word >> 30) & 1, word, nullptr, &model, nullptr);
            if (!player) continue;
            auto* c = static_cast<CICompositePlayer*>(HandleGetObject(player, kCpsHandleKey));
            for (size_t i = 4; i + 4 <= size && i < 36; i += 4) {
                u32 item;
                std::memcpy(&item, data + i, 4);
                if (item & 0xFFFF) c->SetItem(item & 0xFFFF, item >> 16, item & 0x20000000, item >> 24);
                c->SetVisible(item & 0xFF, (item >> 8) & 0xFF, (item >> 16) & 0xFF, item >> 24);
            }
            CpsUpdate(0);
            std::memcpy(&word, data + 8, 4);
            float scale = 0;
            CpsSetAppearance(player, word, &scale);
            CpsUpdate(0);
            CpsItemList list{};
            CpsGetItemList(player, &list);
            CpsClearItems(player);
            CpsUpdate(0);
            HandleClose(model);
            HandleClose(player);
        }
        CpsProfessionScale(word, sex & 1, word % 11);
    }
    return 0;
}
