/*
 * Keeps two maps of shared textures, one reference per entry, and hands callers duplicated
 * handles. A composite request picks a file by its flags, answers from the map when it can, and
 * otherwise loads the file or builds a doubled picture from the companion. Such a picture stays
 * only until a full request finds the real file in the archive. Creature textures are merely
 * stored and looked up; making them is the caller's work.
 */
#include "avatars/CpsCache.h"

#include "avatars/CpsData.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "graphics/texture/GrImage.h"
#include "platform/storage/File.h"

#include <unordered_map>

namespace {

constexpr u32 kLowKey = 0x80000000;

struct Entry {
    // Nonzero while the texture is a doubled low-resolution picture, which a later full request
    // may replace.
    u32 synthesized;
    HGrTexture texture;
};

struct Caches {
    std::unordered_map<u32, Entry> files{8};
    std::unordered_map<u32, HGrTexture> creatures{8};
};

Caches& C() {
    static Caches c;
    return c;
}

bool Exists(u32 fileId) {
    if (!ArchiveHasDefault()) return false;
    char16_t name[4];
    FileIdToName(fileId, name);
    return ArchiveStreamExistsByName(nullptr, name);
}

// A full-resolution stand-in: the low-resolution file doubled, its own levels
// below the doubled one. Null when the file cannot be read.
HGrTexture Synthesize(u32 lowFile) {
    char16_t name[4];
    FileIdToName(lowFile, name);
    u8** image = nullptr;
    GrPixelFormat format;
    ImgSize size;
    u32 levels = 0;
    if (!ArchiveHasDefault() || !GrImageLoadFile(name, &image, nullptr, &format, &size, &levels)) return nullptr;
    // A 64x64 file with 7 levels becomes 128x128 with 8: level 0 is resampled, and levels 1 to 7
    // are the file's own.
    const ImgSize big{size.width * 2, size.height * 2};
    u8** doubled = GrImageAlloc(format, big, levels + 1, nullptr);
    KV_ASSERTM(doubled, "CpsCache: image");
    GrImageResample(doubled[0], nullptr, {format, big, image[0], nullptr, format, size, 0.0f});
    GrImageBlt(doubled + 1, nullptr, format, image, nullptr, format, size, levels, 0);
    const u32 dims[2] = {big.width, big.height};
    HGrTexture t = GrTextureCreate(doubled, format, dims, levels + 1, GR_TEX_DYNAMIC);
    KV_ASSERTM(t, "CpsCache: texture");
    GrImageFree(image);
    GrImageFree(doubled);
    return t;
}

}  // namespace

HGrTexture CpsCacheGetTexture(u32 fileId, u32 flags, u32* synthesized) {
    KV_ASSERTM(fileId != 0, "CpsCache");
    const u32 low = flags & kCpsCacheLow;
    const u32 interimAllowed = flags & kCpsCacheInterim;
    const u32 key = fileId | (low ? kLowKey : 0);
    // The last file id has no companion after it (ids come from the data file).
    const bool companion = fileId < kCpsLastFileId;
    // Low without the interim flag reads the companion, so 500 opens 501; low with it reads 500
    // itself, which is cut to half resolution further down.
    const u32 file = low && !interimAllowed && companion ? fileId + 1 : fileId;
    const bool exists = Exists(file);
    auto& files = C().files;
    if (auto it = files.find(key); it != files.end()) {
        if (!it->second.synthesized || low || !exists) {
            if (synthesized) *synthesized = it->second.synthesized;
            return HandleDuplicate(it->second.texture);
        }
        HandleFree(it->second.texture);
        files.erase(it);
    }
    Entry e{0, nullptr};
    if (interimAllowed && !low && !exists && companion) {
        e.texture = Synthesize(fileId + 1);
        e.synthesized = e.texture != nullptr;
    }
    if (!e.texture) {
        char16_t name[4];
        FileIdToName(file, name);
        if (!exists) LogPrintA(2, "Composite texture file %u missing.", file);
        e.texture = GrTextureLoad(name, GR_TEX_DYNAMIC);
        KV_ASSERTM(e.texture, "CpsCache: texture");
        // The full file serves at half resolution.
        if (low && interimAllowed) GrTextureRemoveLevel(e.texture, 1);
    }
    files[key] = e;
    if (synthesized) *synthesized = e.synthesized;
    return HandleDuplicate(e.texture);
}

HGrTexture CpsCacheGetCreature(u32 characterId) {
    auto it = C().creatures.find(characterId);
    return it == C().creatures.end() ? nullptr : HandleDuplicate(it->second);
}

void CpsCachePutCreature(u32 characterId, HGrTexture texture) {
    KV_ASSERTM(texture, "CpsCache");
    auto& creatures = C().creatures;
    // Only the map's reference is dropped here; the caller's own keeps the texture alive if the
    // same one is put again.
    if (auto it = creatures.find(characterId); it != creatures.end()) HandleFree(it->second);
    creatures[characterId] = HandleDuplicate(texture);
}

void CpsCacheFlushAll() {
    for (auto& [key, e] : C().files) HandleFree(e.texture);
    for (auto& [id, t] : C().creatures) HandleFree(t);
    C().files.clear();
    C().creatures.clear();
}

u32 CpsCacheGetCount() {
    return u32(C().files.size() + C().creatures.size());
}
