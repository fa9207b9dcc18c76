/*
 * Lays out an image and its mip levels in one heap block, and checks and resizes such blocks; it
 * also packs single colours. Creation, resizing and validation share one walk, from the smallest
 * level to the largest with each start rounded up to 4 bytes. LevelsBytes measures it, FillTable
 * writes its pointers and ValidateTable replays it, so the three must change together.
 * Smallest-first order lets ImgMemResize add or drop large levels at the block's end while the
 * small ones stay put.
 */
#include "image/ImgMem.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"
#include "base/rtl/RtlMath.h"
#include "image/ImgChannel.h"

static_assert(IMG_MEM_SLOT == sizeof(u8*), "a level slot holds one pointer");
static_assert(sizeof(u8**) == IMG_MEM_SLOT, "a cube face slot holds one pointer");

namespace {

constexpr size_t kCubeFaces = 6;
constexpr size_t kCubeHeader = kCubeFaces * IMG_MEM_SLOT;
// Slack a heap block may have beyond the layout and still count as canonical.
constexpr size_t kSlackLimit = 4096;

u64 Align4(u64 v) { return (v + 3) & ~u64(3); }
// Each cube face starts with its own pointer table, so faces keep pointer alignment.
u64 AlignFace(u64 v) { return (v + IMG_MEM_SLOT - 1) & ~u64(IMG_MEM_SLOT - 1); }

u32 LevelCount(ImgSize size, u32 levelLimit) {
    u32 count = ImgCalcLevelCount(size);
    if (levelLimit && levelLimit < count) count = levelLimit;
    KV_ASSERT(count != 0);
    return count;
}

// At least five slots more than levels and no fewer than 12: 4 levels give 12 slots, 9 give 14.
// The spare slots let ImgMemResize add levels in place, and the first of them is the null that
// ends its count of the old levels.
u32 SlotCount(u32 count) { return count + 5 > 12 ? count + 5 : 12; }

// Bytes of the levels of a chain, smallest first, each start 4-aligned.
u64 LevelsBytes(GrPixelFormat format, ImgSize size, u32 count) {
    u64 total = 0;
    // For L8 at 4 x 4 the levels hold 1, 4 and 16 bytes, so the running total goes 4, 8, 24.
    for (u32 k = count; k-- > 0;) total = Align4(total + ImgCalcLevelBytes(format, size, k));
    return total;
}

// Writes slots 0 .. count-1 for levels laid out smallest first after the header,
// and zeroes the spare slots up to slots.
void FillTable(u8** table, u8* base, size_t header, GrPixelFormat format, ImgSize size, u32 count,
               u32 slots) {
    u64 offset = header;
    for (u32 k = count; k-- > 0;) {
        table[k] = base + offset;
        offset = Align4(offset + ImgCalcLevelBytes(format, size, k));
    }
    for (u32 k = count; k < slots; ++k) table[k] = nullptr;
}

size_t CheckedSize(u64 total) {
    KV_ASSERT(total <= MEM_MAX_SIZE);
    return size_t(total);
}

// Checks one face or image whose table starts at base. expectedSlots is 0 when it
// is taken from the smallest level's offset (the non-cube case).
bool ValidateTable(u8* const* table, const u8* base, GrPixelFormat format, ImgSize size, u32 count,
                   size_t paletteBytes, u32 slots) {
    u64 offset = u64(slots) * IMG_MEM_SLOT + paletteBytes;
    for (u32 k = count; k-- > 0;) {
        if (table[k] != base + offset) return false;
        offset = Align4(offset + ImgCalcLevelBytes(format, size, k));
    }
    // Spare slots must be null too, since ImgMemResize would count a stray pointer as a level.
    for (u32 k = count; k < slots; ++k)
        if (table[k]) return false;
    return true;
}

// Slot count of a table whose smallest level (slot count-1) starts headerExtra
// bytes after the slots; 0 when the offset cannot be one creation gives.
u32 SlotsFromSmallest(u8* const* table, const u8* base, u32 count, size_t headerExtra,
                      size_t blockBytes) {
    const u8* smallest = table[count - 1];
    if (smallest < base || smallest > base + blockBytes) return 0;
    const size_t offset = size_t(smallest - base);
    if (offset < headerExtra || (offset - headerExtra) % IMG_MEM_SLOT) return 0;
    const size_t slots = (offset - headerExtra) / IMG_MEM_SLOT;
    KV_ASSERT(count < slots);
    return u32(slots);
}

}  // namespace

u32 ImgCalcLevelCount(ImgSize size) {
    KV_ASSERT(size.width != 0 && size.height != 0);
    const u32 m = size.width > size.height ? size.width : size.height;
    const u32 h = MathHighBit(m);
    u32 count = h + 1;
    // The bit below the top one decides the rounding: 12 is binary 1100, counts like 16 and gives
    // 5, while 10 is 1010, counts like 8 and gives 4. A side of 1 has no lower bit to test.
    if ((m & (m - 1)) && h > 0 && (m >> (h - 1) & 1)) ++count;
    return count;
}

u64 ImgCalcLevelBytes(u32 bitsPerPixel, ImgBlockSize block, ImgSize size, u32 level) {
    KV_ASSERT(block.width && !(block.width & (block.width - 1)));
    KV_ASSERT(block.height && !(block.height & (block.height - 1)));
    // Shifting a 32-bit value by 32 or more is undefined, so such levels go straight to the
    // minimum side of 1.
    u64 w = level < 32 ? size.width >> level : 0;
    u64 h = level < 32 ? size.height >> level : 0;
    if (!w) w = 1;
    if (!h) h = 1;
    // The mask works only because block sides are powers of two. A 1 x 1 level in 4 x 4 blocks at
    // 4 bits per pixel counts as 16 pixels and takes 8 bytes.
    w = (w + block.width - 1) & ~u64(block.width - 1);
    h = (h + block.height - 1) & ~u64(block.height - 1);
    return w * h * bitsPerPixel / 8;
}

u64 ImgCalcLevelBytes(GrPixelFormat format, ImgSize size, u32 level) {
    return ImgCalcLevelBytes(ImgFormatBitsPerPixel(format), ImgFormatBlockSize(format), size,
                             level);
}

u8** ImgMemCreate(GrPixelFormat format, ImgSize size, u32 levelLimit, u32** outPalette) {
    KV_ASSERT(format < GR_PIXEL_FORMAT_COUNT);
    const u32 count = LevelCount(size, levelLimit);
    const bool palette = outPalette && (ImgFormatFlags(format) & IMG_FMT_PALETTE);
    if (outPalette) *outPalette = nullptr;
    const u32 slots = SlotCount(count);
    KV_ASSERT(count < slots);
    // The palette sits between table and levels. It is reserved only when the caller passes
    // outPalette, so withPalette in ImgMemValidate has to match that choice.
    const size_t header = slots * IMG_MEM_SLOT + (palette ? IMG_MEM_PALETTE_BYTES : 0);
    const size_t total = CheckedSize(header + LevelsBytes(format, size, count));
    u8* block = static_cast<u8*>(MemAlloc(total, 0, __FILE_NAME__, __LINE__));
    u8** table = reinterpret_cast<u8**>(block);
    FillTable(table, block, header, format, size, count, slots);
    if (palette) *outPalette = reinterpret_cast<u32*>(block + slots * IMG_MEM_SLOT);
    return table;
}

u8*** ImgMemCreateCube(GrPixelFormat format, ImgSize size, u32 levelLimit) {
    KV_ASSERT(format < GR_PIXEL_FORMAT_COUNT);
    KV_ASSERT(!(ImgFormatFlags(format) & IMG_FMT_PALETTE));
    const u32 count = LevelCount(size, levelLimit);
    const u32 slots = SlotCount(count);
    const size_t header = slots * IMG_MEM_SLOT;
    // Rounding the face size up keeps the next face's pointer table aligned; the levels alone end
    // only on a 4-byte boundary.
    const size_t face = CheckedSize(AlignFace(header + LevelsBytes(format, size, count)));
    u8* block = static_cast<u8*>(
        MemAlloc(CheckedSize(u64(face) * kCubeFaces + kCubeHeader), 0, __FILE_NAME__, __LINE__));
    u8*** cube = reinterpret_cast<u8***>(block);
    for (size_t i = 0; i < kCubeFaces; ++i) {
        u8* base = block + kCubeHeader + i * face;
        cube[i] = reinterpret_cast<u8**>(base);
        FillTable(cube[i], base, header, format, size, count, slots);
    }
    return cube;
}

// Keeps the smallest levels, which both chains share: going from 4 to 5 levels, old level 0
// becomes level 1. The shared levels need the same byte sizes in both chains, because offsets and
// copy lengths are computed from the new size alone.
u8** ImgMemResize(u8** image, GrPixelFormat format, ImgSize size, u32 levelLimit) {
    KV_ASSERT(format < GR_PIXEL_FORMAT_COUNT);
    KV_ASSERT(!(ImgFormatFlags(format) & IMG_FMT_PALETTE));
    KV_ASSERT(image && image[0]);
    u32 e = 0;
    while (image[e]) ++e;
    const u32 c = LevelCount(size, levelLimit);
    if (c == e) return image;
    u8* block = reinterpret_cast<u8*>(image);
    // The smallest level directly follows the header, so its offset gives the header size, even
    // when an earlier resize left a table longer than SlotCount would give.
    const size_t header = size_t(image[e - 1] - block);
    if (header / IMG_MEM_SLOT >= c + 1) {
        const size_t total = CheckedSize(header + LevelsBytes(format, size, c));
        // A block that kept much more than the levels need would no longer be
        // canonical (a shrink in place keeps the block's size): copy instead.
        if (MemRealloc(block, total, MEM_INPLACE, __FILE_NAME__, __LINE__) &&
            MemSize(block) <= total + kSlackLimit) {
            // No pixels move: the shared levels keep their distance from the block's start, and
            // only their slot numbers shift.
            FillTable(image, block, header, format, size, c, u32(header / IMG_MEM_SLOT));
            return image;
        }
    }
    // After a shrink in place the table is still the old one and the shared levels lie within the
    // kept bytes, so image can still be copied from.
    u8** fresh = ImgMemCreate(format, size, levelLimit, nullptr);
    if (c > e) {
        for (u32 k = 0; k < e; ++k)
            MemCopy(fresh[k + c - e], image[k], size_t(ImgCalcLevelBytes(format, size, k + c - e)));
    } else {
        for (u32 k = 0; k < c; ++k)
            MemCopy(fresh[k], image[k + e - c], size_t(ImgCalcLevelBytes(format, size, k)));
    }
    MemFree(block);
    return fresh;
}

u32 ImgMemValidate(u8* const* image, GrPixelFormat format, ImgSize size, u32 levelLimit,
                   bool withPalette) {
    KV_ASSERT(format < GR_PIXEL_FORMAT_COUNT);
    if (!image) return 0;
    const u32 count = LevelCount(size, levelLimit);
    const u8* base = reinterpret_cast<const u8*>(image);
    const size_t blockBytes = MemSize(image);
    // Ensures that slot count-1 can be read before SlotsFromSmallest uses it.
    if (blockBytes <= IMG_MEM_SLOT * (count + 1)) return 0;
    const size_t paletteBytes =
        withPalette && (ImgFormatFlags(format) & IMG_FMT_PALETTE) ? IMG_MEM_PALETTE_BYTES : 0;
    // The slot count is derived from the block because a resize in place keeps the table: 9 levels
    // cut to 4 still have 14 slots, not 12.
    const u32 slots = SlotsFromSmallest(image, base, count, paletteBytes, blockBytes);
    if (!slots) return 0;
    const u64 total = u64(slots) * IMG_MEM_SLOT + paletteBytes + LevelsBytes(format, size, count);
    if (blockBytes < total || blockBytes > total + kSlackLimit) return 0;
    return ValidateTable(image, base, format, size, count, paletteBytes, slots) ? 1 : 0;
}

u32 ImgMemValidateCube(u8** const* cube, GrPixelFormat format, ImgSize size, u32 levelLimit) {
    KV_ASSERT(format < GR_PIXEL_FORMAT_COUNT);
    if (!cube) return 0;
    const u32 count = LevelCount(size, levelLimit);
    const u8* block = reinterpret_cast<const u8*>(cube);
    const size_t blockBytes = MemSize(cube);
    if (blockBytes <= IMG_MEM_SLOT * count + kCubeHeader + IMG_MEM_SLOT) return 0;
    const u8* face0 = reinterpret_cast<const u8*>(cube[0]);
    if (face0 != block + kCubeHeader) return 0;
    // Face 0 sets the slot count for all six faces, and the size test below confirms there is room
    // for them before the other five tables are read.
    const u32 slots =
        SlotsFromSmallest(cube[0], face0, count, 0, blockBytes - kCubeHeader);
    if (!slots) return 0;
    const u64 face = AlignFace(u64(slots) * IMG_MEM_SLOT + LevelsBytes(format, size, count));
    const u64 total = face * kCubeFaces + kCubeHeader;
    if (blockBytes < total || blockBytes > total + kSlackLimit) return 0;
    for (size_t i = 0; i < kCubeFaces; ++i) {
        const u8* base = block + kCubeHeader + i * face;
        if (reinterpret_cast<const u8*>(cube[i]) != base) return 0;
        if (!ValidateTable(cube[i], base, format, size, count, 0, slots)) return 0;
    }
    return 1;
}

// Alpha is masked, not narrowed, so it must arrive as a 4-bit value: a top byte of 0xF0 gives
// alpha 0, and 0x0F gives 15.
u16 ImgPackA4R4G4B4(u32 c) {
    const auto& n = ImgChannelNarrow;
    return u16(((c >> 24) & 0xF) << 12 | n.from8to4[(c >> 16) & 0xFF] << 8 |
               n.from8to4[(c >> 8) & 0xFF] << 4 | n.from8to4[c & 0xFF]);
}

u16 ImgPackA1R5G5B5(u32 c) {
    const auto& n = ImgChannelNarrow;
    return u16(((c >> 24) & 1) << 15 | n.from8to5[(c >> 16) & 0xFF] << 10 |
               n.from8to5[(c >> 8) & 0xFF] << 5 | n.from8to5[c & 0xFF]);
}

u16 ImgPackR5G6B5(u32 c) {
    const auto& n = ImgChannelNarrow;
    return u16(n.from8to5[(c >> 16) & 0xFF] << 11 | n.from8to6[(c >> 8) & 0xFF] << 5 |
               n.from8to5[c & 0xFF]);
}

u16 ImgPackX1R5G5B5(u32 c) { return u16(ImgPackA1R5G5B5(c) & 0x7FFF); }

u16 ImgPackA8L8(u32 c) { return u16((c >> 24) << 8 | ImgLuminance(c)); }

// Here alpha is a full 8-bit value narrowed through the table, unlike in ImgPackA4R4G4B4.
u8 ImgPackA4L4(u32 c) {
    return u8(ImgChannelNarrow.from8to4[c >> 24] << 4 | ImgChannelNarrow.from8to4[ImgLuminance(c)]);
}
