/*
 * Loads images by trying the readers' probes on the bytes until one accepts, saves them through a
 * writer found by the name's extension, and converts, scales and builds mip levels. An image is an
 * array of level pointers from ImgMemCreate, released with a single MemFree. Loading allocates the
 * full chain even when the data holds fewer levels, so GrImageBuildMips and the ATEX expansion can
 * fill the rest in place. Scaling works on A8R8G8B8 texels, so other formats go through Convert
 * into a temporary copy and back. The stepped expansion keeps its progress in an ImgAtexBloatState
 * between calls.
 */
#include "graphics/texture/GrImage.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "graphics/core/GrPerf.h"
#include "image/ImgAtex.h"
#include "image/ImgBmp.h"
#include "image/ImgDds.h"
#include "image/ImgJpeg.h"
#include "image/ImgPal.h"
#include "image/ImgScale.h"
#include "image/ImgPcx.h"
#include "image/ImgPsd.h"
#include "image/ImgTga.h"
#include "platform/storage/File.h"

namespace IGrImage {

using Probe = bool (*)(const u8*, u32, GrPixelFormat*, ImgSize*, u32*);
using Reader = bool (*)(const u8*, u32, GrPixelFormat, ImgSize, u32, u8* const*, u32*);

// Fits the DDS probe to the Probe signature by dropping the kind it can report. GrImageLoadDds
// asks for the kind itself, because it takes cube maps only.
bool DdsProbe2d(const u8* d, u32 n, GrPixelFormat* f, ImgSize* s, u32* l) {
    return ImgDdsProbe(d, n, f, s, l, nullptr);
}

// Probed in this order; the first that accepts decides.
const struct {
    Probe probe;
    // Gets the format and size its own probe reported, so the two functions of a row must belong
    // to the same file format.
    Reader read;
} kReaders[] = {
    {ImgAtexProbe, ImgAtexRead}, {DdsProbe2d, ImgDdsRead},     {ImgBmpProbe, ImgBmpRead},
    {ImgDcxProbe, ImgDcxRead}, {ImgPcxProbe, ImgPcxRead}, {ImgPsdProbe, ImgPsdRead},
    {ImgTgaProbe, ImgTgaRead},
};

// The wrappers from here to RawWrite give writers with different parameters the one Writer
// signature: they drop the palette where the writer takes none and fix the extra argument, here
// the magic number.
bool AtexWrite(const u8* const* i, const u32*, GrPixelFormat f, ImgSize s, u32 l, TArray<u8>& o) {
    return ImgAtexWrite(i, f, s, l, IMG_ATEX_MAGIC, o);
}
bool AttxWrite(const u8* const* i, const u32*, GrPixelFormat f, ImgSize s, u32 l, TArray<u8>& o) {
    return ImgAtexWrite(i, f, s, l, IMG_ATTX_MAGIC, o);
}
bool BmpWrite(const u8* const* i, const u32* p, GrPixelFormat f, ImgSize s, u32 l, TArray<u8>& o) {
    return ImgBmpWrite(i, p, f, s, l, false, o);
}
// Shares ImgBmpWrite with BmpWrite; only the flag differs, so the extension alone selects between
// the two outputs.
bool RleWrite(const u8* const* i, const u32* p, GrPixelFormat f, ImgSize s, u32 l, TArray<u8>& o) {
    return ImgBmpWrite(i, p, f, s, l, true, o);
}
bool DdsWrite(const u8* const* i, const u32*, GrPixelFormat f, ImgSize s, u32 l, TArray<u8>& o) {
    return ImgDdsWrite(i, f, s, l, o);
}
bool JpgWrite(const u8* const* i, const u32*, GrPixelFormat f, ImgSize s, u32 l, TArray<u8>& o) {
    return ImgJpegWrite(i, f, s, l, o);
}
bool RawWrite(const u8* const* i, const u32*, GrPixelFormat f, ImgSize s, u32 l, TArray<u8>& o) {
    return ImgRawWrite(i, f, s, l, o);
}

using Writer = bool (*)(const u8* const*, const u32*, GrPixelFormat, ImgSize, u32, TArray<u8>&);
const struct {
    // Must be lower case: FindWriter folds the letters of the name but not those of this table.
    const char* extension;
    Writer write;
} kWriters[] = {
    {"atex", AtexWrite}, {"attx", AttxWrite},  {"bmp", BmpWrite}, {"dcx", ImgDcxWrite},
    {"dds", DdsWrite},   {"jpg", JpgWrite}, {"pcx", ImgPcxWrite}, {"psd", ImgPsdWrite},
    {"raw", RawWrite},   {"rle", RleWrite},    {"tga", ImgTgaWrite},
};

// Returns null when no extension matches. For "shots.old/Map.TGA" the file part is "Map.TGA" and
// the extension "TGA", which matches "tga"; the dot in the folder name is never looked at.
Writer FindWriter(const char16_t* name) {
    const char16_t* part = name;
    for (const char16_t* p = name; *p; ++p)
        if (*p == u'/' || *p == u'\\') part = p + 1;
    // Starting at the file part makes a name without a dot its own extension. BloatStep relies on
    // this when it saves under the bare name "atex".
    const char16_t* ext = part;
    for (const char16_t* p = part; *p; ++p)
        if (*p == u'.') ext = p + 1;
    for (const auto& w : kWriters) {
        const char* e = w.extension;
        const char16_t* x = ext;
        while (*e && *x) {
            char16_t c = *x;
            if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
            if (c != char16_t(*e)) break;
            ++e;
            ++x;
        }
        // Both strings must end together, so neither "jp" nor "jpgx" matches "jpg". A name that
        // ends in a dot has an empty extension and matches nothing.
        if (!*e && !*x) return w.write;
    }
    return nullptr;
}

// Halves each side k times but never below 1: a 64 x 4 image at level 3 is 8 x 1, since 4 >> 3
// would give 0.
ImgSize LevelSize(ImgSize s, u32 k) {
    return {s.width >> k ? s.width >> k : 1, s.height >> k ? s.height >> k : 1};
}

// A limit of 0 means the full chain, and a limit above the chain is cut to it, so callers can't
// index past the levels an image of this size has.
u32 ChainLimit(ImgSize size, u32 levelLimit) {
    u32 n = ImgCalcLevelCount(size);
    return levelLimit && levelLimit < n ? levelLimit : n;
}

// Must run before memory is allocated for a size read from file data. The chain is summed in 64
// bits and multiplied by the faces, so large sizes can't wrap below the limit. The side limit
// alone isn't enough: 16384 x 16384 in A8R8G8B8 needs 1 GiB for its first level and is refused.
bool SizeAllowed(GrPixelFormat format, ImgSize size, u32 faces) {
    if (!size.width || !size.height || size.width > GR_IMAGE_MAX_SIDE ||
        size.height > GR_IMAGE_MAX_SIDE)
        return false;
    u64 bytes = 0;
    for (u32 k = 0, n = ImgCalcLevelCount(size); k < n; ++k)
        bytes += ImgCalcLevelBytes(format, size, k);
    return bytes * faces <= GR_IMAGE_MAX_CHAIN_BYTES;
}

// levelCount levels from level first on, in groups the converter takes at once.
void Convert(u8* const* dst, const u32* dstPalette, GrPixelFormat dstFormat, const u8* const* src,
             const u32* srcPalette, GrPixelFormat srcFormat, ImgSize size, u32 first,
             u32 levelCount, u32 mode, const char* operation) {
    // Keeps the highest step count of all groups, so a conversion split into several calls is
    // reported at most once.
    u32 worst = 1;
    // Here levelCount is the level to stop before, counted from level 0, not a number of levels
    // after first. With first 3 and levelCount 4 only level 3 is converted; with first equal to
    // levelCount nothing is.
    for (u32 k = first; k < levelCount; k += IMG_BLT_MAX_LEVELS) {
        u32 count = levelCount - k < IMG_BLT_MAX_LEVELS ? levelCount - k : IMG_BLT_MAX_LEVELS;
        // Each group starts at a smaller level, so the converter must be given that level's size
        // rather than the size of level 0.
        ImgSize s = LevelSize(size, k);
        u32 steps = 1;
        ImgBltConvert(dst + k, dstPalette, dstFormat, nullptr, src + k, srcPalette, srcFormat,
                      nullptr, &s, count, mode, &steps);
        if (steps > worst) worst = steps;
    }
    // Internal conversions pass a null operation and so stay out of the performance report.
    if (worst == 2 && operation)
        GrPerfReportBlit(__FILE__, __LINE__, operation, dstFormat, srcFormat, mode);
}

}  // namespace IGrImage

using namespace IGrImage;

u8** GrImageAlloc(GrPixelFormat format, ImgSize size, u32 levelLimit, u32** outPalette) {
    return ImgMemCreate(format, size, levelLimit, outPalette);
}

// Forwards to the typed form, so outPalette must be null or really point to a u32*; the cast can't
// check it.
void* GrImageAlloc(u32 format, const u32* size, u32 levels, void* outPalette) {
    return GrImageAlloc(format, ImgSize{size[0], size[1]}, levels,
                        static_cast<u32**>(outPalette));
}

void GrImageFree(void* image) {
    if (image) MemFree(image);
}

u32 GrImageLevelCount(ImgSize size) { return ImgCalcLevelCount(size); }

// Returns false with every requested output cleared when the data is empty, not recognised, too
// large or cut short. On success the caller owns *outImage and frees it with GrImageFree, which
// also ends the life of the palette.
bool GrImageLoadMemory(u32 byteCount, const u8* data, u8*** outImage, u32** outPalette,
                       GrPixelFormat* outFormat, ImgSize* outSize, u32* outLevelCount) {
    KV_ASSERT(!outPalette || outImage);
    // Cleared before the first possible return, so a caller never sees stale pointers after a
    // failure.
    if (outImage) *outImage = nullptr;
    if (outPalette) *outPalette = nullptr;
    if (outFormat) *outFormat = GR_PIXEL_FORMAT_NONE;
    if (outSize) *outSize = {0, 0};
    if (outLevelCount) *outLevelCount = 0;
    if (!data || !byteCount) return false;
    GrPixelFormat format = GR_PIXEL_FORMAT_NONE;
    ImgSize size = {0, 0};
    u32 levels = 0;
    Reader read = nullptr;
    for (const auto& r : kReaders)
        if (r.probe(data, byteCount, &format, &size, &levels)) {
            read = r.read;
            break;
        }
    if (!read) return false;
    // The size comes straight from the data, so it is checked before ImgMemCreate allocates by it.
    if (!SizeAllowed(format, size, 1)) {
        LOG_KEYED(2, "Image of %u x %u refused: too large or empty", size.width, size.height);
        return false;
    }
    const u32 chain = ImgCalcLevelCount(size);
    // A header may claim more levels than the size allows. Without this cut the reader would be
    // asked for levels that the image has no memory for.
    if (levels > chain) levels = chain;
    const bool palettised = ImgFormatFlags(format) & IMG_FMT_PALETTE;
    u8** image = nullptr;
    u32* palette = nullptr;
    // A caller that wants only the format of a palettised image still needs the pixels read: the
    // format reported depends on whether the palette has alpha, and the palette is known only
    // after reading.
    if (outImage || (outFormat && palettised)) {
        // The limit of 0 allocates the full chain, while the reader is asked for just the levels
        // found. The levels above those have memory but no content until someone builds them.
        image = ImgMemCreate(format, size, 0, palettised ? &palette : nullptr);
        if (!read(data, byteCount, format, size, levels, image, palette)) {
            LOG_KEYED(2, "Image data shorter than its header says");
            MemFree(image);
            return false;
        }
    }
    if (palettised && !outPalette) {
        const GrPixelFormat direct = ImgPalHasAlpha(palette) ? A8R8G8B8 : R8G8B8;
        // Replaces image and frees the old block together with its palette, which is why the
        // palette pointer is cleared right after.
        if (outImage) Depalettize(&image, palette, {direct, size, levels});
        palette = nullptr;
        format = direct;
    }
    if (outImage) {
        *outImage = image;
    } else if (image) {
        // The image was read only to learn the format, so it is dropped here and nothing may point
        // into it any longer.
        MemFree(image);
        palette = nullptr;
    }
    if (outPalette) *outPalette = palette;
    if (outFormat) *outFormat = format;
    if (outSize) *outSize = size;
    if (outLevelCount) *outLevelCount = levels;
    return true;
}

bool GrImageLoadFile(const char16_t* fileName, u8*** outImage, u32** outPalette,
                     GrPixelFormat* outFormat, ImgSize* outSize, u32* outLevelCount) {
    HFile file = FileOpen(fileName, kFileRead, nullptr);
    // A file that can't be opened is passed on as empty data, so the outputs are cleared in one
    // place and false is returned.
    if (!file)
        return GrImageLoadMemory(0, nullptr, outImage, outPalette, outFormat, outSize,
                                 outLevelCount);
    u32 size = 0;
    const u8* data = static_cast<const u8*>(FileRead(file, &size));
    bool ok = GrImageLoadMemory(size, data, outImage, outPalette, outFormat, outSize,
                                outLevelCount);
    // The bytes are released only after decoding, because the loader reads from them directly, and
    // before the file handle they came from is closed.
    FileFreeData(file, data);
    HandleClose(file);
    return ok;
}

bool GrImageLoadDds(u32 byteCount, const u8* data, u8**** outCubeImage, GrPixelFormat* outFormat,
                    ImgSize* outSize, u32* outLevelCount) {
    if (outCubeImage) *outCubeImage = nullptr;
    if (outFormat) *outFormat = GR_PIXEL_FORMAT_NONE;
    if (outSize) *outSize = {0, 0};
    if (outLevelCount) *outLevelCount = 0;
    GrPixelFormat format;
    ImgSize size;
    u32 levels, kind;
    if (!data || !ImgDdsProbe(data, byteCount, &format, &size, &levels, &kind)) return false;
    // Plain DDS images fail here and belong to GrImageLoadMemory. The size check counts six faces,
    // so a cube map reaches the byte limit at a sixth of the chain size a flat image may have.
    if (kind != IMG_DDS_CUBE || !SizeAllowed(format, size, 6)) return false;
    if (outCubeImage) {
        u8*** cube = ImgMemCreateCube(format, size, 0);
        if (!ImgDdsReadCube(data, byteCount, format, size, levels, cube)) {
            LOG_KEYED(2, "Cube map with fewer than six faces refused");
            MemFree(cube);
            return false;
        }
        *outCubeImage = cube;
    } else {
        // The same check without reading.
        u64 face = 0;
        for (u32 k = 0; k < levels; ++k) face += ImgCalcLevelBytes(format, size, k);
        // The DDS magic and header take 4 + 124 = 128 bytes ahead of the six faces. The sum is
        // formed in 64 bits before it is compared with the byte count.
        if (128 + 6 * face > byteCount) return false;
    }
    if (outFormat) *outFormat = format;
    if (outSize) *outSize = size;
    if (outLevelCount) *outLevelCount = levels;
    return true;
}

// An unknown extension returns false and leaves outBytes as it was; once a writer is found, the
// old content is dropped even if the writer then fails.
bool GrImageSaveMemory(TArray<u8>& outBytes, const char16_t* name, const u8* const* image,
                       const u32* palette, GrPixelFormat format, ImgSize size, u32 levelLimit) {
    KV_ASSERT(name && image);
    if (ImgFormatFlags(format) & IMG_FMT_PALETTE) KV_ASSERT(palette != nullptr);
    Writer write = FindWriter(name);
    if (!write) return false;
    outBytes.SetCount(0);
    return write(image, palette, format, size, ChainLimit(size, levelLimit), outBytes);
}

bool GrImageSaveFile(const char16_t* fileName, const u8* const* image, const u32* palette,
                     GrPixelFormat format, ImgSize size, u32 levelLimit) {
    TArray<u8> bytes(256);
    // Encoding finishes before the file is opened for writing, so an unknown extension or a failed
    // writer doesn't touch an existing file.
    if (!GrImageSaveMemory(bytes, fileName, image, palette, format, size, levelLimit))
        return false;
    HFile file = FileOpen(fileName, kFileWrite, nullptr);
    if (!file) return false;
    FileWrite(file, bytes.Ptr(), bytes.Count());
    HandleClose(file);
    return true;
}

// Both images have the same size and need memory for every level converted. A palettised side must
// bring its palette; a levelLimit of 0 converts the full chain.
void GrImageBlt(u8* const* dst, const u32* dstPalette, GrPixelFormat dstFormat,
                const u8* const* src, const u32* srcPalette, GrPixelFormat srcFormat,
                ImgSize size, u32 levelLimit, u32 mode) {
    if (ImgFormatFlags(dstFormat) & IMG_FMT_PALETTE) KV_ASSERT(dstPalette != nullptr);
    if (ImgFormatFlags(srcFormat) & IMG_FMT_PALETTE) KV_ASSERT(srcPalette != nullptr);
    Convert(dst, dstPalette, dstFormat, src, srcPalette, srcFormat, size, 0,
            ChainLimit(size, levelLimit), mode, "GrImageBlt()");
}

void GrImageBltRect(u8* const* dst, const u32* dstPalette, GrPixelFormat dstFormat,
                    ImgPoint dstPoint, ImgSize dstSize, const u8* const* src,
                    const u32* srcPalette, GrPixelFormat srcFormat, ImgRect srcRect,
                    ImgSize srcSize, u32 levelLimit, u32 mode) {
    const u32 b = ImgFormatBlockSize(dstFormat).width;
    // Compressed formats can only be addressed in whole blocks. The destination's block width is
    // the unit for both rectangles: with a width of 4, an x of 8 passes and an x of 6 asserts.
    auto aligned = [b](u32 v) { return v % b == 0; };
    // A power of two has a single bit set, so 16 & 15 is 0 while 12 & 11 is 8. The first test
    // keeps 0 out.
    auto pow2 = [](u32 v) { return v && !(v & (v - 1)); };
    KV_ASSERT(aligned(dstPoint.x) && aligned(dstPoint.y) && aligned(dstSize.width) &&
              aligned(dstSize.height));
    KV_ASSERT(aligned(srcRect.left) && aligned(srcRect.top) && aligned(srcRect.right) &&
              aligned(srcRect.bottom) && aligned(srcSize.width) && aligned(srcSize.height));
    KV_ASSERT(pow2(dstSize.width) && pow2(dstSize.height) && pow2(srcSize.width) &&
              pow2(srcSize.height));
    u32 levels = ImgCalcLevelCount(dstSize);
    u32 other = ImgCalcLevelCount(srcSize);
    // The shorter of the two chains decides, since a level must exist on both sides.
    if (other < levels) levels = other;
    if (levelLimit && levelLimit < levels) levels = levelLimit;
    // The rectangle form makes a single converter call, unlike Convert, so levels beyond what one
    // call takes are left untouched.
    if (levels > IMG_BLT_MAX_LEVELS) levels = IMG_BLT_MAX_LEVELS;
    u32 steps = 1;
    ImgBltConvertEx(dst, dstPalette, dstFormat, dstPoint, dstSize, nullptr, src, srcPalette,
                    srcFormat, srcRect, srcSize, nullptr, levels, mode, &steps);
    if (steps == 2) GrPerfReportBlit(__FILE__, __LINE__, "GrImageBlt()", dstFormat, srcFormat, mode);
}

// Converts only args.levelCount levels; the rest of the new chain has memory but no content. The
// palette may lie inside the old image, so the conversion must come before the free, and callers
// must not use that palette afterwards.
void Depalettize(u8*** image, const u32* palette, const GrImageDepalettizeArgs& args) {
    u8** direct = ImgMemCreate(args.format, args.size, 0, nullptr);
    Convert(direct, nullptr, args.format, *image, palette, P8, args.size, 0, args.levelCount, 0,
            "Depalettize()");
    MemFree(*image);
    *image = direct;
}

// Fills the levels from firstLevel up to, but not including, levelCount, which counts from level
// 0: with 1 and 4, levels 1, 2 and 3 are built. The image must have memory for them, and the
// levels below firstLevel must already be filled. If nothing is left to build, it returns without
// changes.
void GrImageBuildMips(u8* const* image, const u32* palette, const GrImageMipArgs& args) {
    KV_ASSERT(args.format < GR_PIXEL_FORMAT_COUNT && args.firstLevel >= 1);
    const u32 chain = ImgCalcLevelCount(args.size);
    const u32 count = args.levelCount == 0 || args.levelCount > chain ? chain : args.levelCount;
    if (args.firstLevel >= count) return;
    u8** work = nullptr;
    u8* const* argb = image;
    if (args.format != A8R8G8B8) {
        work = ImgMemCreate(A8R8G8B8, args.size, count, nullptr);
        Convert(work, nullptr, A8R8G8B8, image, palette, args.format, args.size, 0,
                args.firstLevel, 0, nullptr);
        argb = work;
    }
    // Ascending order is required, because each level is scaled from the one just before it. That
    // is also why firstLevel must be at least 1.
    for (u32 k = args.firstLevel; k < count; ++k)
        ImgScaleResample(reinterpret_cast<u32*>(argb[k]), LevelSize(args.size, k),
                         reinterpret_cast<const u32*>(argb[k - 1]), LevelSize(args.size, k - 1),
                         args.filter);
    if (work) {
        // Only the new levels are written back, so the existing ones don't lose quality in a round
        // trip through A8R8G8B8.
        Convert(image, palette, args.format, work, nullptr, A8R8G8B8, args.size, args.firstLevel,
                count, 0, nullptr);
        MemFree(work);
    }
}

// Scales one level. Each side that isn't A8R8G8B8 gets a one-level temporary; when both already
// are, the scaler reads src and writes dst directly.
void GrImageResample(u8* dst, const u32* dstPalette, const GrImageResampleArgs& a) {
    KV_ASSERT(a.dstFormat < GR_PIXEL_FORMAT_COUNT && a.srcFormat < GR_PIXEL_FORMAT_COUNT);
    KV_ASSERT(a.dstSize.width && a.dstSize.height && a.srcSize.width && a.srcSize.height);
    u8** srcTemp = nullptr;
    u8** dstTemp = nullptr;
    const u8* src = a.src;
    if (a.srcFormat != A8R8G8B8) {
        srcTemp = ImgMemCreate(A8R8G8B8, a.srcSize, 1, nullptr);
        // Convert takes arrays of level pointers, so the bare pointer is wrapped in an array of
        // one.
        const u8* levels[1] = {a.src};
        Convert(srcTemp, nullptr, A8R8G8B8, levels, a.srcPalette, a.srcFormat, a.srcSize, 0, 1,
                0, nullptr);
        src = srcTemp[0];
    }
    u8* out = dst;
    if (a.dstFormat != A8R8G8B8) {
        dstTemp = ImgMemCreate(A8R8G8B8, a.dstSize, 1, nullptr);
        out = dstTemp[0];
    }
    ImgScaleResample(reinterpret_cast<u32*>(out), a.dstSize, reinterpret_cast<const u32*>(src),
                     a.srcSize, a.filter);
    if (dstTemp) {
        u8* levels[1] = {dst};
        Convert(levels, dstPalette, a.dstFormat, dstTemp, nullptr, A8R8G8B8, a.dstSize, 0, 1, 0,
                nullptr);
        MemFree(dstTemp);
    }
    if (srcTemp) MemFree(srcTemp);
}

// Progress of one expansion. The owner is whoever holds the state pointer, until ImgAtexBloat or
// GrImageBloatAtex frees it and clears the pointer.
struct ImgAtexBloatState {
    u8** image;
    GrPixelFormat format;
    u32 width, height;
    u32 levelsRead;
    u32 levelsWanted;
    // The next level to scale in phase 2; nextConvert is the same for phase 3. Both start at
    // levelsRead, the first level the file didn't supply.
    u32 nextBuild;
    u32 nextConvert;
    // Equal to image when the image is already A8R8G8B8, otherwise a separate full chain.
    // FreeState compares the two to avoid freeing one block twice.
    u8** argb;
    u32 phase;  // 0 load, 1 to A8R8G8B8, 2 build, 3 back, 4 save
};

namespace IGrImage {

void FreeState(ImgAtexBloatState* s) {
    if (s->argb && s->argb != s->image) MemFree(s->argb);
    if (s->image) MemFree(s->image);
    delete s;
}

// One step; true while more remain, else result holds the outcome. Moving
// from one phase to the next costs no call.
bool BloatStep(ImgAtexBloatState* s, u32 byteCount, const u8* data, TArray<u8>& outBytes,
               s32* result) {
    // Still 0 x 0 during the load. Phase 0 therefore returns after storing the real size, and the
    // next call picks it up here.
    const ImgSize size = {s->width, s->height};
    for (;;) {
        switch (s->phase) {
        case 0: {
            // The full-colour working copy of the whole chain counts against the
            // loader's limit too: a small file may name a huge image.
            GrPixelFormat named;
            ImgSize loaded;
            if (ImgAtexProbe(data, byteCount, &named, &loaded, nullptr) &&
                !SizeAllowed(A8R8G8B8, loaded, 1)) {
                LOG_KEYED(2, "Image of %u x %u refused: too large to expand", loaded.width, loaded.height);
                *result = 0;
                return false;
            }
            // Without a palette output, palettised data arrives as direct colour, so the later
            // phases never need a palette. An image with more than one level is accepted only in
            // DXTN.
            if (!GrImageLoadMemory(byteCount, data, &s->image, nullptr, &s->format, &loaded,
                                   &s->levelsRead) ||
                (s->levelsRead != 1 && s->format != DXTN)) {
                LOG_KEYED(3, "DnBloat: load failed");
                *result = 0;
                return false;
            }
            s->width = loaded.width;
            s->height = loaded.height;
            s->levelsWanted = ImgCalcLevelCount(loaded);
            s->nextBuild = s->nextConvert = s->levelsRead;
            s->argb = s->image;
            s->phase = s->format == A8R8G8B8 ? 2 : 1;
            return true;
        }
        case 1:
            s->argb = ImgMemCreate(A8R8G8B8, size, 0, nullptr);
            Convert(s->argb, nullptr, A8R8G8B8, s->image, nullptr, s->format, size, 0,
                    s->levelsRead, 0, nullptr);
            s->phase = 2;
            return true;
        case 2:
            // One level per call. With a chain of 7 levels and one level read, levels 1 to 6 take
            // six calls.
            if (s->nextBuild < s->levelsWanted) {
                const u32 k = s->nextBuild++;
                ImgScaleResample(reinterpret_cast<u32*>(s->argb[k]), LevelSize(size, k),
                                 reinterpret_cast<const u32*>(s->argb[k - 1]),
                                 LevelSize(size, k - 1), 1.0f);
                return true;
            }
            s->phase = 3;
            break;
        case 3:
            // Writes only the built levels back, leaving the loaded ones as they came. An A8R8G8B8
            // image was built in place and has nothing to convert.
            if (s->format != A8R8G8B8 && s->nextConvert < s->levelsWanted) {
                const u32 k = s->nextConvert++;
                Convert(s->image, nullptr, s->format, s->argb, nullptr, A8R8G8B8, size, k, k + 1,
                        0, nullptr);
                return true;
            }
            s->phase = 4;
            break;
        default: {
            const bool ok =
                GrImageSaveMemory(outBytes, u"atex", s->image, nullptr, s->format, size, 0);
            if (!ok) LOG_KEYED(3, "DnBloat: save failed");
            *result = ok ? 1 : 0;
            return false;
        }
        }
    }
}

}  // namespace IGrImage

// The data is read in the first step only, and outBytes is written in the last. For a non-A8R8G8B8
// image with 7 levels and one read, the load, the conversion, six builds and six conversions back
// return 1, and the 15th call saves. Since a successful save returns 1 too, callers must look at
// *state to see whether it is over.
s32 ImgAtexBloat(u32 byteCount, const u8* data, TArray<u8>& outBytes, ImgAtexBloatState** state) {
    ImgAtexBloatState* s = state ? *state : nullptr;
    if (!s) {
        s = new ImgAtexBloatState{};
        if (state) *state = s;
    }
    s32 result = 0;
    for (;;) {
        if (!BloatStep(s, byteCount, data, outBytes, &result)) break;
        if (state) return 1;
    }
    FreeState(s);
    if (state) *state = nullptr;
    return result;
}

s32 GrImageBloatAtex(u32 byteCount, const u8* data, TArray<u8>& outBytes,
                     ImgAtexBloatState** state) {
    // Tested on every call, not just the first, so the caller must keep passing the same data
    // until the end. Bad data in the middle of an expansion abandons it and frees its state.
    if (!data || byteCount < 4 || LeGet32(data) != IMG_ATEX_MAGIC) {
        if (state && *state) {
            FreeState(*state);
            *state = nullptr;
        }
        return 0;
    }
    return ImgAtexBloat(byteCount, data, outBytes, state);
}
