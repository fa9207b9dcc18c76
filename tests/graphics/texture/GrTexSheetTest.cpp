#include "graphics/texture/GrTexSheet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<u32> RectOf(const u32* r) { return std::vector<u32>(r, r + 4); }

}  // namespace

TEST(GrTexSheet, FourQuartersFillASheetAndFreedRoomIsReused) {
    HGrTextureSheet sheet = GrTextureSheetCreate({256, 256});
    const std::vector<std::vector<u32>> places = {
        {0, 0, 128, 128}, {128, 0, 256, 128}, {0, 128, 128, 256}, {128, 128, 256, 256}};
    HGrTexture pieces[4];
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(GrTextureSheetIsFull(sheet), 0u);
        u32 rect[4];
        pieces[i] = GrTextureSheetAlloc(sheet, {128, 128}, rect);
        ASSERT_NE(pieces[i], nullptr);
        EXPECT_EQ(RectOf(rect), places[i]) << i;
    }
    EXPECT_EQ(GrTextureSheetIsFull(sheet), 1u);
    EXPECT_EQ(GrTextureSheetAlloc(sheet, {4, 4}, nullptr), nullptr);
    // Pieces are textures on the sheet's one texture.
    EXPECT_EQ(GrTextureGetData(pieces[0]), GrTextureGetData(pieces[3]));

    HandleFree(pieces[2]);
    EXPECT_EQ(GrTextureSheetIsFull(sheet), 0u);
    u32 rect[4];
    pieces[2] = GrTextureSheetAlloc(sheet, {128, 128}, rect);
    EXPECT_EQ(RectOf(rect), places[2]);

    for (HGrTexture p : pieces) HandleFree(p);
    CIGrTextureSheet* s = static_cast<CIGrTextureSheet*>(HandleGetObject(sheet, FourCC("grts")));
    const CIGrRectangleSheet::Node* root = s->packer.Root();
    EXPECT_EQ(root->first, nullptr);  // merged back into one free root
    EXPECT_EQ(root->used, 0u);
    EXPECT_EQ(s->packer.FreeArea(), 256u * 256u);
    HandleFree(sheet);
}

TEST(GrTexSheet, CanFitTriesSmallRequestsAndTrustsLargeOnes) {
    CIGrRectangleSheet packer(256, 256);
    // Left free: 192 x 64 beside the 64 x 64 block, 192 x 128 beside the 64 x 128 one.
    ASSERT_NE(packer.Alloc(256, 64), nullptr);
    ASSERT_NE(packer.Alloc(64, 64), nullptr);
    ASSERT_NE(packer.Alloc(64, 128), nullptr);
    EXPECT_EQ(packer.CanFit(32, 32), 1u);
    EXPECT_EQ(packer.CanFit(256, 256), 0u);  // more than the free area
    // A quarter of the sheet or more is answered from the free area alone,
    // although no 256 x 128 rectangle is left whole.
    EXPECT_EQ(packer.CanFit(256, 128), 1u);
    EXPECT_EQ(packer.Alloc(256, 128), nullptr);
    EXPECT_EQ(packer.FreeArea(), 192u * 64 + 192 * 128);
    // A trial that finds room leaves the tree as it was.
    EXPECT_EQ(packer.CanFit(16, 16), 1u);
    EXPECT_EQ(packer.FreeArea(), 192u * 64 + 192 * 128);
}

TEST(GrTexSheet, CopiesLandInThePieceAndOutliveTheSheet) {
    CIGrTextureSheet* sheet = GrTextureSheetCreateEx({64, 64}, A8R8G8B8, 0x20);
    std::vector<u32> pixels(8 * 4, 0xFF00FF00);
    u8* levels[1] = {reinterpret_cast<u8*>(pixels.data())};
    u32 first[4], second[4];
    CIGrTexture* a = GrTextureSheetAllocCopy(sheet, {6, 3}, levels, A8R8G8B8, {8, 4}, 1, first);
    CIGrTexture* b = GrTextureSheetAllocCopy(sheet, {6, 3}, levels, A8R8G8B8, {8, 4}, 1, second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(RectOf(first), (std::vector<u32>{0, 0, 6, 3}));
    EXPECT_EQ(RectOf(second), (std::vector<u32>{6, 0, 12, 3}));
    std::vector<u32> out(64 * 64);
    DdiTextureBlt(a->data->Id(), out.data(), A8R8G8B8, 64 * 4, 0);
    EXPECT_EQ(out[2 * 64 + 11], 0xFF00FF00u);
    u32 rect[4];
    EXPECT_EQ(GrTextureSheetPieceGetRect(b, rect), 1u);
    GrTextureSheetDestroy(sheet);
    // The pieces keep the texture alive; releasing one frees only its record.
    EXPECT_EQ(GrTextureSheetPieceGetRect(b, rect), 0u);
    DdiTextureBlt(b->data->Id(), out.data(), A8R8G8B8, 64 * 4, 0);
    EXPECT_EQ(out[0], 0xFF00FF00u);
    a->Release();
    b->Release();
}
