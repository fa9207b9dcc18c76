/*
 * Loads terrain textures and converts plain DXT3 images into the stored form, which is the main
 * image, then a container with a transition atlas and an average colour, then a 12-byte trailer.
 * Loading looks for the trailer first: with it the parts are read directly, without it the image
 * is converted in memory and the result goes through the same reader. The converted bytes are
 * written back if the file handle allows it. When creation cannot load a file it substitutes solid
 * white, so callers still get a usable texture.
 */
#include "terrain/TrnTexFile.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Riff.h"
#include "base/rtl/Str.h"
#include "graphics/texture/GrImage.h"
#include "platform/storage/File.h"

#include <cstring>

// The index is a mask with bit k set for corner k; the row names one or two quadrants to lay over
// each other. Single rows give the plain quadrants 0..3 the masks 12, 2, 5 and 8, and a half turn
// moves corner k to 3 - k, so quadrant 3 turned serves mask 1. Double rows are unions: 7 is 5 | 2,
// quadrants 2 and 1.
const u32 TrnTransitionTable[16][2] = {
    {0 | TRN_TEX_TURNED, 0},
    {3 | TRN_TEX_TURNED, TRN_TEX_NO_QUADRANT},
    {1, TRN_TEX_NO_QUADRANT},
    {0 | TRN_TEX_TURNED, TRN_TEX_NO_QUADRANT},
    {1 | TRN_TEX_TURNED, TRN_TEX_NO_QUADRANT},
    {2, TRN_TEX_NO_QUADRANT},
    {1 | TRN_TEX_TURNED, 1},
    {2, 1},
    {3, TRN_TEX_NO_QUADRANT},
    {3 | TRN_TEX_TURNED, 3},
    {2 | TRN_TEX_TURNED, TRN_TEX_NO_QUADRANT},
    {0 | TRN_TEX_TURNED, 3},
    {0, TRN_TEX_NO_QUADRANT},
    {0, 3 | TRN_TEX_TURNED},
    {0, 1},
    {2 | TRN_TEX_TURNED, 2},
};

namespace {

constexpr u32 kBlock = 16;  // bytes of a DXT3 block
constexpr u32 kContainerVersion = 7;
// The trailer is the container's offset, a zero word and the magic, four bytes each, with the
// offset first.
constexpr u32 kTrailer = 12;
const u8 kMagic[4] = {'X', 'T', 'T', 'A'};
// Full alpha, first end colour white and all indices 0, so every texel is opaque white.
const u8 kSolidBlock[kBlock] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

u8** NewImage(u32 side, u32 levels) {
    return GrImageAlloc(DXT3, ImgSize{side, side}, levels, nullptr);
}

u32 LevelBytes(u32 side, u32 level) {
    return u32(ImgCalcLevelBytes(DXT3, ImgSize{side, side}, level));
}

void FillSolid(u8** image, u32 side, u32 levels) {
    for (u32 k = 0; k < levels; ++k)
        for (u32 off = 0; off < LevelBytes(side, k); off += kBlock) std::memcpy(image[k] + off, kSolidBlock, kBlock);
}

// The pointers are cleared because the images may be replaced later or freed again by the
// destructor.
void FreeImages(TrnTexFile* tex) {
    GrImageFree(tex->atlas);
    GrImageFree(tex->full);
    tex->atlas = tex->full = nullptr;
}

void MakeSolid(TrnTexFile* tex) {
    FreeImages(tex);
    tex->atlas = NewImage(TRN_TEX_ATLAS_SIDE, TRN_TEX_ATLAS_LEVELS);
    tex->full = NewImage(TRN_TEX_SIDE, TRN_TEX_LEVELS);
    FillSolid(tex->atlas, TRN_TEX_ATLAS_SIDE, TRN_TEX_ATLAS_LEVELS);
    FillSolid(tex->full, TRN_TEX_SIDE, TRN_TEX_LEVELS);
    tex->averageColor = 0xFFFF;
}

// The name as the log shows it: a file-id name as its id.
void ShownName(const char16_t* name, char16_t* out, u32 capacity) {
    if (const u32 id = FileNameToId(name)) StrPrintfW(out, capacity, u"%#08x", id);
    else StrPrintfW(out, capacity, u"%s", name);
}

// An image of the format, side and at least `levels` levels, or null.
u8** LoadImage(u32 size, const u8* data, u32 side, u32 levels) {
    u8** image = nullptr;
    GrPixelFormat format = 0;
    ImgSize s = {};
    u32 count = 0;
    if (!GrImageLoadMemory(size, data, &image, nullptr, &format, &s, &count)) return nullptr;
    // Callers use fixed sides and level counts to address the image, so another shape is refused
    // here; more levels than asked for are accepted.
    if (format != DXT3 || s.width != side || s.height != side || count < levels) {
        GrImageFree(image);
        return nullptr;
    }
    return image;
}

bool HasTrailer(u32 size, const u8* data) {
    // The size test comes first, since the other two read backwards from the end of the data.
    return size >= kTrailer && std::memcmp(data + size - 4, kMagic, 4) == 0 && LeGet32(data + size - 8) == 0;
}

// The stored form's parts; false leaves tex unchanged.
bool ReadStored(TrnTexFile* tex, u32 size, const u8* data) {
    if (!HasTrailer(size, data)) return false;
    const u32 offset = LeGet32(data + size - kTrailer);
    // The container lies between the main image and the trailer.
    if (offset == 0 || offset >= size - kTrailer) return false;
    const u8* container = data + offset;
    const u32 containerSize = size - kTrailer - offset;
    if (RiffGetType(containerSize, container) == 0) return false;
    // The container is opened over the caller's bytes, so each chunk is used and released before
    // the handle is closed.
    HRiff riff = RiffOpen(RIFF_IN_PLACE, containerSize, container);
    if (!riff) return false;
    u32 atlasSize = 0, colorSize = 0;
    const u8* atlasData = static_cast<const u8*>(RiffGetChunk(riff, 1, &atlasSize));
    u8** atlas = atlasData ? LoadImage(atlasSize, atlasData, TRN_TEX_ATLAS_SIDE, TRN_TEX_ATLAS_LEVELS) : nullptr;
    if (atlasData) RiffReleaseChunk(riff, 1);
    const u8* color = static_cast<const u8*>(RiffGetChunk(riff, 2, &colorSize));
    u16 average = 0;
    if (color) {
        if (colorSize == 2) average = LeGet16(color);
        RiffReleaseChunk(riff, 2);
    }
    HandleClose(riff);
    // The main image is loaded only when the atlas is good and the colour chunk is exactly 2
    // bytes. It is given just the bytes before the container.
    u8** full = atlas && colorSize == 2 ? LoadImage(offset, data, TRN_TEX_SIDE, TRN_TEX_LEVELS) : nullptr;
    if (!full) {
        GrImageFree(atlas);
        return false;
    }
    // The old images go only now that both new ones are loaded, so a failed read leaves a texture
    // that still works.
    FreeImages(tex);
    tex->atlas = atlas;
    tex->full = full;
    tex->averageColor = average;
    return true;
}

bool Writable(HHandle file) {
    const CFile* f = static_cast<const CFile*>(HandleGetObject(file, FourCC("file")));
    return (f->flags & kFileWrite) != 0;
}

}  // namespace

TrnTexFile::~TrnTexFile() {
    // The object leaves its owner's table first, while its name and images still exist.
    if (owner) HashRemove(*owner, this);
    FreeImages(this);
    MemFree(name);
}

// Turns a block by 180 degrees without decoding it: the sixteen alphas and sixteen indices are
// reversed and the end colours stay. The result is built in a local block, so in and out may be
// the same.
void TrnTexTurnBlock(const u8* in, u8* out) {
    u8 block[kBlock];
    for (u32 i = 0; i < 8; ++i) block[i] = u8(in[7 - i] << 4 | in[7 - i] >> 4);
    std::memcpy(block + 8, in + 8, 4);
    for (u32 i = 0; i < 4; ++i) {
        const u8 b = in[15 - i];
        // Reverses the four 2-bit indices of a row: 0x1B becomes 0xE4.
        block[12 + i] = u8((b & 3) << 6 | (b & 0x0C) << 2 | (b & 0x30) >> 2 | (b & 0xC0) >> 6);
    }
    std::memcpy(out, block, kBlock);
}

// Turns each 32 x 32 quadrant of a 64 x 64 level about its own centre, so quadrants keep their
// places. Block row 1, column 9 goes to row 6, column 14. The buffers must differ, because blocks
// are written to places that are read later.
void TrnTexTurnLevel(const u8* in, u8* out) {
    for (u32 r = 0; r < 16; ++r)
        for (u32 c = 0; c < 16; ++c) {
            const u32 tr = 8 * (r / 8) + 7 - r % 8, tc = 8 * (c / 8) + 7 - c % 8;
            TrnTexTurnBlock(in + (r * 16 + c) * kBlock, out + (tr * 16 + tc) * kBlock);
        }
}

// Takes the colour of the block's first texel as 5-6-5. It stands for the whole texture because
// the caller passes the last mip level.
u16 TrnTexAverageColor(const u8* block) {
    const u16 c0 = LeGet16(block + 8), c1 = LeGet16(block + 10);
    auto expand = [](u16 c, u32 ch[3]) {
        const u32 r = c >> 11, g = (c >> 5) & 63, b = c & 31;
        ch[0] = r << 3 | r >> 2;
        ch[1] = g << 2 | g >> 4;
        ch[2] = b << 3 | b >> 2;
    };
    u32 a[3], b[3], t[3];
    expand(c0, a);
    expand(c1, b);
    switch (block[12] & 3) {
        case 0: std::memcpy(t, a, sizeof(t)); break;
        case 1: std::memcpy(t, b, sizeof(t)); break;
        case 2:
            for (u32 i = 0; i < 3; ++i) t[i] = (2 * a[i] + b[i] + 1) / 3;
            break;
        default:
            for (u32 i = 0; i < 3; ++i) t[i] = (a[i] + 2 * b[i] + 1) / 3;
            break;
    }
    // Rounds 8 bits back to 5 or 6; the subtraction keeps the top in range: 255 gives (255 - 7 +
    // 4) / 8 = 31.
    const u32 r = (t[0] - t[0] / 32 + 4) / 8, g = (t[1] - t[1] / 64 + 2) / 4, bl = (t[2] - t[2] / 32 + 4) / 8;
    return u16(r << 11 | g << 5 | bl);
}

// Reorders a level of 4 x 4 tiles so that each tile's blocks lie together, which lets the
// low-detail blend find a tile by multiplying. For side 128 a tile is 8 x 8 blocks, so tile 5
// starts at byte 5120, taken from block row 8, column 8. Levels under 4 blocks wide cannot be
// split and are copied unchanged.
void TrnTexTileMajor(const u8* in, u8* out, u32 side) {
    const u32 blocks = side / 4 ? side / 4 : 1;  // per row
    const u32 tile = blocks / 4 ? blocks / 4 : 1;  // blocks per tile side
    if (blocks < 4) {
        std::memcpy(out, in, size_t(blocks) * blocks * kBlock);
        return;
    }
    u8* o = out;
    for (u32 ty = 0; ty < 4; ++ty)
        for (u32 tx = 0; tx < 4; ++tx)
            for (u32 r = 0; r < tile; ++r)
                for (u32 c = 0; c < tile; ++c, o += kBlock)
                    std::memcpy(o, in + ((ty * tile + r) * blocks + tx * tile + c) * kBlock, kBlock);
}

// Converts a source image into the stored form in out. On failure out is left empty and 0 is
// returned, so a caller can tell from its count whether there is anything to write.
u32 TrnTexFileBloat(u32 size, const u8* data, TArray<u8>* out) {
    KV_ASSERT(out != nullptr);
    out->SetCount(0);
    if (!data || size == 0) return 0;
    u8** source = LoadImage(size, data, TRN_TEX_SIDE, 1);
    if (!source) return 0;
    u8** full = NewImage(TRN_TEX_SIDE, TRN_TEX_LEVELS);
    // Only the top level of the source is used; the smaller ones are built anew so that the full
    // set exists.
    std::memcpy(full[0], source[0], LevelBytes(TRN_TEX_SIDE, 0));
    GrImageFree(source);
    GrImageBuildMips(full, nullptr, GrImageMipArgs{DXT3, ImgSize{TRN_TEX_SIDE, TRN_TEX_SIDE}, 1, 0, 1.0f});
    bool ok = GrImageSaveMemory(*out, u"terrain.attx", full, nullptr, DXT3, ImgSize{TRN_TEX_SIDE, TRN_TEX_SIDE}, 0);
    // The main image ends here and the container follows, so this count is the offset the trailer
    // must carry.
    const u32 offset = out->Count();

    // The transition atlas from the 64 x 64 level and its turned copy.
    const ImgSize quarter = {64, 64};
    u8** turned = NewImage(64, 0);
    TrnTexTurnLevel(full[2], turned[0]);
    GrImageBuildMips(turned, nullptr, GrImageMipArgs{DXT3, quarter, 1, 0, 1.0f});
    u8** atlas = NewImage(TRN_TEX_ATLAS_SIDE, TRN_TEX_ATLAS_LEVELS);
    const ImgSize atlasSize = {TRN_TEX_ATLAS_SIDE, TRN_TEX_ATLAS_SIDE};
    for (u32 k = 0; k < 16; ++k) {
        const ImgPoint at = {32 * (k % 4), 32 * (k / 4)};
        for (u32 pass = 0; pass < 2; ++pass) {
            const u32 q = TrnTransitionTable[k][pass];
            if (q == TRN_TEX_NO_QUADRANT) continue;
            // Level 2 of the full image is 64 x 64, so full + 2 acts as an image of that size with
            // its own smaller levels, matching the turned copy. Each quadrant in it is 32 x 32,
            // the size of one atlas tile.
            const u8* const* src = (q & TRN_TEX_TURNED) ? turned : full + 2;
            const ImgRect rect = {32 * (q & 1), 32 * ((q >> 1) & 1), 32 * (q & 1) + 32, 32 * ((q >> 1) & 1) + 32};
            GrImageBltRect(atlas, nullptr, DXT3, at, atlasSize, src, nullptr, DXT3, rect, quarter,
                           TRN_TEX_ATLAS_LEVELS, pass);
        }
    }
    u8** tiled = NewImage(TRN_TEX_ATLAS_SIDE, TRN_TEX_ATLAS_LEVELS);
    // Tiles are rearranged only after all blits are done, since those need the usual row order.
    for (u32 k = 0; k < TRN_TEX_ATLAS_LEVELS; ++k) TrnTexTileMajor(atlas[k], tiled[k], TRN_TEX_ATLAS_SIDE >> k);
    TArray<u8> atlasBytes;
    ok = ok && GrImageSaveMemory(atlasBytes, u"atlas.dds", tiled, nullptr, DXT3, atlasSize, TRN_TEX_ATLAS_LEVELS);
    const u16 average = TrnTexAverageColor(full[TRN_TEX_LEVELS - 1]);
    GrImageFree(turned);
    GrImageFree(atlas);
    GrImageFree(tiled);
    GrImageFree(full);
    // A failed save is checked only after the images are freed, so both outcomes release them.
    if (!ok) {
        out->SetCount(0);
        return 0;
    }

    HRiff riff = RiffCreate(kContainerVersion);
    TArray<u8>* chunk = RiffBeginChunk(riff, 1);
    chunk->SetCount(atlasBytes.Count());
    std::memcpy(chunk->Ptr(), atlasBytes.Ptr(), atlasBytes.Count());
    RiffEndChunk(riff, 1);
    chunk = RiffBeginChunk(riff, 2);
    chunk->SetCount(2);
    LePut16(chunk->Ptr(), average);
    RiffEndChunk(riff, 2);
    RiffWrite(riff, out);
    HandleClose(riff);
    const u32 at = out->Count();
    out->SetCount(at + kTrailer);
    LePut32(out->Ptr() + at, offset);
    LePut32(out->Ptr() + at + 4, 0);
    std::memcpy(out->Ptr() + at + 8, kMagic, 4);
    return 1;
}

namespace {

// The stored form read, or a source-form file converted (once) and read from
// the converted bytes; `converted` receives them for a write-back.
bool LoadBytes(TrnTexFile* tex, u32 size, const u8* data, TArray<u8>* converted) {
    // The converted array stays empty on this path, which is how the file loader knows there is
    // nothing to write back.
    if (HasTrailer(size, data)) return ReadStored(tex, size, data);
    // Only a file without the trailer is in the source form; a damaged stored
    // file fails.
    char16_t shown[300];
    ShownName(tex->name ? tex->name : u"", shown, 300);
    LogPrintW(1, u"Bloating terrain texture: '%s'", shown);
    if (!TrnTexFileBloat(size, data, converted)) return false;
    return ReadStored(tex, converted->Count(), converted->Ptr());
}

}  // namespace

// Loads from memory; converted bytes are used for this load and then dropped, as there is no file
// to write them to.
u32 TrnTexFileLoadMemory(TrnTexFile* tex, u32 size, const u8* data) {
    KV_ASSERT(tex != nullptr && (data != nullptr || size == 0));
    TArray<u8> converted;
    return LoadBytes(tex, size, data, &converted) ? 1 : 0;
}

// A null handle or a failed read returns 0 and leaves tex as it was.
u32 TrnTexFileLoad(TrnTexFile* tex, HHandle file) {
    KV_ASSERT(tex != nullptr);
    if (!file) return 0;
    u32 size = 0;
    const u8* data = static_cast<const u8*>(FileRead(file, &size));
    if (!data) return 0;
    TArray<u8> converted;
    const bool ok = LoadBytes(tex, size, data, &converted);
    // Written back only through a writable handle (archive files); this load
    // has used the converted bytes whether or not the write takes.
    if (ok && converted.Count() && Writable(file)) FileWrite(file, converted.Ptr(), converted.Count());
    FileFreeData(file, data);
    return ok ? 1 : 0;
}

TrnTexFile* TrnTexFileCreateSolid() {
    auto* tex = new TrnTexFile;
    tex->name = StrDupW(u"SolidWhite");
    MakeSolid(tex);
    return tex;
}

// Always returns a texture. The name must be set before loading because the conversion message
// shows it, and a null file takes the same route as a bad one.
TrnTexFile* TrnTexFileCreate(const char16_t* name, HHandle file) {
    KV_ASSERT(name != nullptr);
    auto* tex = new TrnTexFile;
    tex->name = StrDupW(name);
    if (!TrnTexFileLoad(tex, file)) {
        MakeSolid(tex);
        char16_t shown[300];
        ShownName(name, shown, 300);
        LogPrintW(2, u"Terrain texture '%s' failed to load.Solid texture substituted.", shown);
    }
    return tex;
}
