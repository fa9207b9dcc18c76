#include "graphics/texture/MdlImp.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "base/rtl/Riff.h"
#include "graphics/texture/GrImage.h"
#include "platform/storage/File.h"

namespace {

constexpr u32 kFirstStream = 1;
constexpr u32 kSecondStream = 12;
constexpr u32 kPlaceholderFlags = GR_TEX_DYNAMIC;

u32 UnpackUnavailable(u32 fileId) {
    LOG_KEYED(2, "MdlImp: unpacking the UI pictures of model 0x%x is not available", fileId);
    return 0;
}

// A 4 x 4 DXT1 texture of three levels, each the fully transparent block.
HGrTexture MakePlaceholder(u32 flags) {
    static const u8 block[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const u8* levels[3] = {block, block, block};
    const u32 size[2] = {4, 4};
    return GrTextureCreate(levels, DXT1, size, 3, flags);
}

MdlImpHooks s_hooks{UnpackUnavailable, MakePlaceholder};

void LoadStream(u32 id, u32 stream, HGrTexture* out, u32 flags) {
    if (!out || !ArchiveStreamExists(nullptr, id, stream)) return;
    char16_t name[8] = {};
    FileIdStreamToName(id, stream, name);
    *out = GrTextureLoad(name, flags);
}

// The picture of a UI-image chunk, or the placeholder when it does not decode;
// none when the chunk is malformed.
HGrTexture FromChunk(const u8* chunk, u32 size, u32 flags) {
    if (size < 16 || LeGet32(chunk) != 1 || LeGet32(chunk + 8) != 1) return nullptr;
    // The picture starts at the offset word and runs to the chunk's end.
    const u32 offset = LeGet32(chunk + 12);
    if (offset < 16 || offset > size) return nullptr;
    u8** image = nullptr;
    GrPixelFormat format;
    ImgSize imageSize;
    u32 levels = 0;
    if (!GrImageLoadMemory(size - offset, chunk + offset, &image, nullptr, &format, &imageSize, &levels))
        return s_hooks.createPlaceholder(kPlaceholderFlags);  // "MdlImp: load image failed" is a debug trace
    // A picture no texture can hold fails as a texture file of that size does.
    if (!GrTextureSizeIsValid(imageSize)) {
        GrImageFree(image);
        LOG_KEYED(2, "MdlImp: a UI picture of %u x %u cannot be a texture", imageSize.width, imageSize.height);
        return s_hooks.createPlaceholder(kPlaceholderFlags);
    }
    const u32 dims[2] = {imageSize.width, imageSize.height};
    return GrTextureCreate(image, format, dims, levels, flags | GR_TEX_ADOPT);
}

}  // namespace

void MdlImpSetServices(const MdlImpHooks& hooks) {
    s_hooks.unpackUiImpostor = hooks.unpackUiImpostor ? hooks.unpackUiImpostor : UnpackUnavailable;
    s_hooks.createPlaceholder = hooks.createPlaceholder ? hooks.createPlaceholder : MakePlaceholder;
}

void MdlImpLoadUiImages(const char16_t* name, HGrTexture* first, u32 firstFlags, HGrTexture* second,
                        u32 secondFlags) {
    if (first) *first = nullptr;
    if (second) *second = nullptr;
    if (!name) return;
    if (const u32 id = FileNameToId(name)) {
        if (!ArchiveStreamExists(nullptr, id, kFirstStream) && !s_hooks.unpackUiImpostor(id)) return;
        LoadStream(id, kFirstStream, first, firstFlags);
        LoadStream(id, kSecondStream, second, secondFlags);
        return;
    }
    // A plain file serves the first picture only.
    if (!first) return;
    HFile file = FileOpen(name, kFileRead, nullptr);
    if (!file) return;
    u32 size = 0;
    const u8* data = static_cast<const u8*>(FileRead(file, &size));
    const u32 type = data ? RiffGetType(size, data) : 0;
    if (type == 2 || type == 5) {
        HRiff riff = RiffOpen(RIFF_IN_PLACE, size, data);
        u32 chunkSize = 0;
        if (const void* chunk = RiffGetChunk(riff, kMdlImpUiChunk, &chunkSize)) {
            *first = FromChunk(static_cast<const u8*>(chunk), chunkSize, firstFlags);
            RiffReleaseChunk(riff, kMdlImpUiChunk);
        }
        HandleClose(riff);
    }
    if (data) FileFreeData(file, data);
    HandleClose(file);
}
