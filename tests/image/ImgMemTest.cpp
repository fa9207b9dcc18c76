/*
 * Checks the blocks that hold an image with its mip levels: a pointer table first, then an
 * optional palette, then the levels from smallest to largest. The tests create a block, compare
 * offsets or pixels, and ask ImgMemValidate, which gives 1 for an intact block and 0 for a damaged
 * or mismatched one. Table, palette and pixels share one allocation, so one MemFree on the table
 * pointer releases them together. Further tests cover the size calculations, cubes with six faces
 * in one block, and the pixel packers.
 */
#include "image/ImgMem.h"

#include <gtest/gtest.h>

#include "base/rtl/Heap.h"

namespace {

// The table opens the block, so its own address is the base from which a level's offset is
// measured.
size_t Offset(u8* const* image, u32 level) {
    return size_t(image[level] - reinterpret_cast<const u8*>(image));
}

// The count is not plain halving down to 1: 12 counts like 16 and gives 5 levels, while 9 counts
// like 8 and gives 4.
TEST(ImgMem, LevelCounts) {
    struct Case {
        ImgSize size;
        u32 levels;
    };
    const Case cases[] = {{{256, 64}, 9}, {{1, 1}, 1}, {{12, 12}, 5}, {{9, 9}, 4},
                          {{3, 3}, 3},    {{2, 1}, 2}, {{1, 1024}, 11}, {{5, 7}, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(ImgCalcLevelCount(c.size), c.levels) << c.size.width << " x " << c.size.height;
}

TEST(ImgMem, TwelveByTwelveChain) {
    u8** image = ImgMemCreate(A8R8G8B8, {12, 12}, 0, nullptr);
    // The chain ends in two 1 x 1 levels, because 3 halves to 1 and the count still asks for a
    // fifth level.
    const u32 sides[] = {12, 6, 3, 1, 1};
    for (u32 k = 0; k < 5; ++k) {
        ASSERT_NE(image[k], nullptr);
        EXPECT_EQ(ImgCalcLevelBytes(A8R8G8B8, {12, 12}, k), u64(sides[k]) * sides[k] * 4);
    }
    EXPECT_EQ(image[5], nullptr);
    EXPECT_EQ(ImgMemValidate(image, A8R8G8B8, {12, 12}, 0, false), 1u);
    MemFree(image);
}

TEST(ImgMem, LevelBytesRoundToBlocks) {
    EXPECT_EQ(ImgCalcLevelBytes(DXT1, {1, 1}, 0), 8u);
    EXPECT_EQ(ImgCalcLevelBytes(DXT5, {2, 2}, 0), 16u);
    EXPECT_EQ(ImgCalcLevelBytes(DXT1, {16, 16}, 4), 8u);
    EXPECT_EQ(ImgCalcLevelBytes(R8G8B8, {5, 3}, 0), 45u);
    // This overload takes bits per pixel and the block size: 5 x 3 pixels need 2 x 1 blocks of 16
    // pixels at 4 bits, so 2 x 8 bytes.
    EXPECT_EQ(ImgCalcLevelBytes(4, {4, 4}, {5, 3}, 0), 16u);
    // Sides whose product passes 32 bits.
    EXPECT_EQ(ImgCalcLevelBytes(A8R8G8B8, {65536, 32768}, 0), u64(65536) * 32768 * 4);
}

TEST(ImgMem, PalettizedLayout) {
    u32* palette = nullptr;
    u8** image = ImgMemCreate(P8, {16, 16}, 0, &palette);
    const size_t table = 12 * sizeof(void*);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(reinterpret_cast<u8*>(palette) - reinterpret_cast<u8*>(image), ptrdiff_t(table));
    EXPECT_EQ(Offset(image, 4), table + 1024);
    // Smallest first, each start 4-aligned: 1, 4, 16, 64 bytes, then level 0.
    EXPECT_EQ(Offset(image, 3), table + 1024 + 4);
    EXPECT_EQ(Offset(image, 2), table + 1024 + 8);
    EXPECT_EQ(Offset(image, 1), table + 1024 + 24);
    EXPECT_EQ(Offset(image, 0), table + 1024 + 88);
    EXPECT_EQ(ImgMemValidate(image, P8, {16, 16}, 0, true), 1u);
    // Without a palette its bytes would be spare slots, which must be zero.
    for (u32 i = 0; i < 256; ++i) palette[i] = 0xFF000000u | i;
    EXPECT_EQ(ImgMemValidate(image, P8, {16, 16}, 0, false), 0u);
    MemFree(image);

    // Starts as a non-null dummy, so the check below proves that creation itself writes null for a
    // format without a palette.
    u32* none = reinterpret_cast<u32*>(1);
    u8** plain = ImgMemCreate(A8R8G8B8, {16, 16}, 0, &none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(Offset(plain, 4), table);
    MemFree(plain);
}

TEST(ImgMem, LevelLimit) {
    u8** image = ImgMemCreate(DXT1, {64, 64}, 3, nullptr);
    EXPECT_NE(image[2], nullptr);
    EXPECT_EQ(image[3], nullptr);
    EXPECT_EQ(ImgMemValidate(image, DXT1, {64, 64}, 3, false), 1u);
    // A limit of 0 asks for the full chain of 7 levels, so a block that stops after 3 does not
    // match.
    EXPECT_EQ(ImgMemValidate(image, DXT1, {64, 64}, 0, false), 0u);
    MemFree(image);
}

TEST(ImgMem, GrowsInPlaceWhileTheTableHasRoom) {
    // 10 levels leave a table of 15 slots: room for 14 levels.
    u8** image = ImgMemCreate(L8, {512, 1}, 0, nullptr);
    ASSERT_EQ(Offset(image, 9), 15 * sizeof(void*));
    for (u32 k = 0; k < 10; ++k) image[k][0] = u8(100 + k);
    EXPECT_EQ(ImgMemResize(image, L8, {512, 1}, 0), image);

    u8** grown = ImgMemResize(image, L8, {8192, 1}, 0);
    ASSERT_EQ(ImgCalcLevelCount({8192, 1}), 14u);
    // The old levels keep their offsets and pixels as levels 4 to 13.
    for (u32 k = 0; k < 10; ++k) EXPECT_EQ(grown[k + 4][0], u8(100 + k));
    EXPECT_EQ(ImgMemValidate(grown, L8, {8192, 1}, 0, false), 1u);
    // Growing may move the block, so the offset is compared only when the address stayed the same.
    if (grown == image) {
        EXPECT_EQ(Offset(grown, 13), 15 * sizeof(void*));
    }

    // Beyond 14 levels the table is too small: a new block.
    u8** bigger = ImgMemResize(grown, L8, {16384, 1}, 0);
    EXPECT_EQ(ImgMemValidate(bigger, L8, {16384, 1}, 0, false), 1u);
    // Going from 512 to 16384 puts five levels in front, so old level 9 is now level 14 and old
    // level 0 is level 5.
    EXPECT_EQ(bigger[14][0], u8(109));
    EXPECT_EQ(bigger[5][0], u8(100));

    u8** shrunk = ImgMemResize(bigger, L8, {64, 1}, 0);
    EXPECT_EQ(ImgMemValidate(shrunk, L8, {64, 1}, 0, false), 1u);
    // Shrinking from 16384 to 64 drops the eight largest levels. New level k was level k + 8,
    // which was level k + 3 of the first image, hence 103 + k.
    for (u32 k = 0; k < 7; ++k) EXPECT_EQ(shrunk[k][0], u8(103 + k));
    MemFree(shrunk);
}

TEST(ImgMem, ValidationFindsDamage) {
    const auto fresh = [] { return ImgMemCreate(A8R8G8B8, {32, 32}, 0, nullptr); };
    u8** image = fresh();
    image[7] = image[0];  // a spare slot that is not zero
    EXPECT_EQ(ImgMemValidate(image, A8R8G8B8, {32, 32}, 0, false), 0u);
    MemFree(image);

    // Level 0 lies last in the block, level 5 first and level 3 between them, so a shifted pointer
    // must be noticed at either end and in the middle.
    for (u32 level : {0u, 3u, 5u}) {
        image = fresh();
        image[level] += 4;
        EXPECT_EQ(ImgMemValidate(image, A8R8G8B8, {32, 32}, 0, false), 0u) << level;
        MemFree(image);
    }

    image = fresh();
    const size_t used = MemSize(image);
    u8* grown = static_cast<u8*>(MemRealloc(image, used + 4097, 0, __FILE__, __LINE__));
    u8** moved = reinterpret_cast<u8**>(grown);
    // Rebuild the table for the block's new place, as creation would.
    u8** model = fresh();
    // Each pointer keeps its offset from the block start and null slots stay null, so the excess
    // block size is what the validation has left to refuse.
    for (u32 k = 0; k < 12; ++k)
        moved[k] = model[k] ? grown + (model[k] - reinterpret_cast<u8*>(model)) : nullptr;
    EXPECT_EQ(ImgMemValidate(moved, A8R8G8B8, {32, 32}, 0, false), 0u);
    EXPECT_EQ(ImgMemValidate(model, A8R8G8B8, {32, 32}, 0, false), 1u);
    EXPECT_EQ(ImgMemValidate(nullptr, A8R8G8B8, {32, 32}, 0, false), 0u);
    EXPECT_EQ(ImgMemValidate(model, A8R8G8B8, {64, 32}, 0, false), 0u);
    MemFree(model);
    MemFree(grown);
}

TEST(ImgMem, CubeLayout) {
    u8*** cube = ImgMemCreateCube(DXT5, {8, 8}, 0);
    const u8* block = reinterpret_cast<const u8*>(cube);
    const size_t header = 6 * sizeof(void*);
    // A face is its own 12-slot table plus its levels: 8 x 8 takes four 16-byte blocks, and 4 x 4,
    // 2 x 2 and 1 x 1 take one each.
    const size_t face = 12 * sizeof(void*) + 64 + 16 + 16 + 16;
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(reinterpret_cast<const u8*>(cube[i]) - block, ptrdiff_t(header + i * face));
        EXPECT_EQ(cube[i][3] - reinterpret_cast<u8*>(cube[i]), ptrdiff_t(12 * sizeof(void*)));
    }
    EXPECT_EQ(ImgMemValidateCube(cube, DXT5, {8, 8}, 0), 1u);
    EXPECT_EQ(ImgMemValidateCube(cube, DXT5, {8, 8}, 2), 0u);
    cube[4][11] = cube[4][0];
    EXPECT_EQ(ImgMemValidateCube(cube, DXT5, {8, 8}, 0), 0u);
    MemFree(cube);
}

// A face whose levels end on a 4-byte boundary must not leave the next face's
// pointer table misaligned.
TEST(ImgMem, CubeFacesKeepPointerAlignment) {
    // With 2 x 2, the levels take 4 bytes (2 padded to 4) and 8 bytes. The face ends 12 bytes
    // after its table, which is no multiple of an 8-byte pointer.
    for (ImgSize size : {ImgSize{1, 1}, ImgSize{2, 2}, ImgSize{3, 5}, ImgSize{16, 4}}) {
        u8*** cube = ImgMemCreateCube(R5G6B5, size, 0);
        for (u32 i = 0; i < 6; ++i)
            EXPECT_EQ(reinterpret_cast<uintptr_t>(cube[i]) % alignof(u8*), 0u) << size.width << "x" << size.height << " face " << i;
        EXPECT_EQ(ImgMemValidateCube(cube, R5G6B5, size, 0), 1u);
        MemFree(cube);
    }
}

TEST(ImgMem, Packers) {
    // The alpha of the first two packers is already narrowed in the top byte.
    EXPECT_EQ(ImgPackA4R4G4B4(0x0F8844CCu), 0xF84Cu);
    EXPECT_EQ(ImgPackA1R5G5B5(0x01FF0000u), 0xFC00u);
    // Bit 24 alone decides the alpha bit; the seven set bits above it are ignored.
    EXPECT_EQ(ImgPackA1R5G5B5(0xFEFF0000u), 0x7C00u);
    // Red 0x10 becomes 2, green 0x20 becomes 8 and blue 0x30 becomes 6: 0x1000 | 0x100 | 6.
    EXPECT_EQ(ImgPackR5G6B5(0xFF102030u), 0x1106u);
    EXPECT_EQ(ImgPackX1R5G5B5(0xFFFFFFFFu), 0x7FFFu);
    EXPECT_EQ(ImgPackA8L8(0x80FF0000u), 0x8038u);
    EXPECT_EQ(ImgPackA4L4(0x88FFFFFFu), 0x8Fu);
}

}  // namespace
