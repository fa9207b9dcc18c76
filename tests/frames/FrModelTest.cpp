/*
 * Checks the geometry, materials and textures built for frames by looking at the fake graphics
 * objects behind the returned handles. Quads, nine-slice panels and dashed outlines come back as
 * models, while image lists hand out numbered cells on texture pages and materials to draw them
 * with. Frame y grows upwards but texture v grows downwards, so lower vertices carry the larger v.
 * Some tests compare counts of live objects, so they close their handles, and clear the texture
 * cache where they filled it, before counting.
 */
#include "frames/FrModel.h"
#include "frames/FrTestUtil.h"
#include "graphics/material/GrStage.h"

#include <cmath>
#include <string>

namespace kvtest {
namespace {

using ModelTest = FrameTest;

struct Vertex {
    float x, y, z, u, v;
};

// The buffer is a flat run of five floats per vertex, so vertex 2 occupies floats 10 to 14. The
// index must stay below vertices.size() / 5.
Vertex At(const FakeGr::Model* m, u32 i) {
    const float* v = &m->vertices[5 * i];
    return {v[0], v[1], v[2], v[3], v[4]};
}

TEST_F(ModelTest, AQuadHasFourVerticesTwoTrianglesAndTheFrameModelSettings) {
    HHandle h = FrModelQuad({10, 20, 30, 60}, {0.1f, 0.2f}, {0.3f, 0.4f}, nullptr);
    FakeGr::Model* m = FakeModel(h);
    ASSERT_EQ(m->vertices.size(), 20u);
    // Vertices run left to right, lower row first. The lower row at y 20 takes v 0.4 and the upper
    // row at y 60 takes 0.2, which keeps the image upright.
    const Vertex expected[4] = {
        {10, 20, 0, 0.1f, 0.4f}, {30, 20, 0, 0.3f, 0.4f}, {10, 60, 0, 0.1f, 0.2f},
        {30, 60, 0, 0.3f, 0.2f}};
    for (u32 i = 0; i < 4; ++i) {
        const Vertex v = At(m, i);
        EXPECT_EQ(v.x, expected[i].x);
        EXPECT_EQ(v.y, expected[i].y);
        EXPECT_EQ(v.z, 0);
        EXPECT_FLOAT_EQ(v.u, expected[i].u);
        EXPECT_FLOAT_EQ(v.v, expected[i].v);
    }
    // The two triangles share the diagonal from vertex 1 to vertex 2 and wind the same way.
    EXPECT_EQ(m->indices, (std::vector<u16>{0, 2, 1, 1, 2, 3}));
    EXPECT_EQ(m->userValue, 0x66726D65u);
    EXPECT_EQ(m->layer, 6u);
    EXPECT_EQ(m->transforms, 1u);
    EXPECT_EQ(Gr().liveGeosets, 0u) << "the model holds its geometry";
    HandleClose(h);
}

TEST_F(ModelTest, ATextureQuadCutsItsPixelsWithHalfTexelInsets) {
    // The cursors hold textures of their own, so the final check compares with this count and not
    // with zero.
    const u32 cursorTextures = Gr().liveTextures;  // the standard cursors'
    HHandle h = FrModelTextureQuad({0, 0, 32, 16}, u"Ui/Panel.tex", {64, 32}, {16, 8}, {32, 16},
                                   13, 0);
    FakeGr::Model* m = FakeModel(h);
    // Vertex 2 is the upper left and vertex 1 the lower right corner, so the two cover all four
    // texture edges. Half a texel inwards, u runs from 16.5 / 64 to 47.5 / 64 and v from 8.5 / 32
    // to 23.5 / 32.
    const Vertex top = At(m, 2), bottom = At(m, 1);
    EXPECT_FLOAT_EQ(top.u, 16.0f / 64 + 0.5f / 64);
    EXPECT_FLOAT_EQ(bottom.u, 48.0f / 64 - 0.5f / 64);
    EXPECT_FLOAT_EQ(top.v, 8.0f / 32 + 0.5f / 32);
    EXPECT_FLOAT_EQ(bottom.v, 24.0f / 32 - 0.5f / 32);
    FakeGr::Material* mat = FakeMaterial(m->material);
    ASSERT_EQ(mat->ops.size(), 1u);
    EXPECT_EQ(mat->ops[0], 13u);
    EXPECT_EQ(mat->layerFlags[0], 0x192u);
    EXPECT_EQ(mat->flags, 0x3E0u);
    EXPECT_EQ(mat->sort, 12u);
    // The texture cache loads a name once, with flags 48.
    HHandle again = FrModelTextureQuad({0, 0, 8, 8}, u"Ui/Panel.tex", {64, 32}, {0, 0}, {8, 8},
                                       7, 0x100000);
    EXPECT_EQ(Gr().Calls("load"), (std::vector<std::string>{"load Ui/Panel.tex 48"}));
    EXPECT_EQ(FakeMaterial(FakeModel(again)->material)->layerFlags[0], 0x1001E0u);
    EXPECT_EQ(FakeMaterial(FakeModel(again)->material)->sort, 0u);
    HandleClose(h);
    HandleClose(again);
    FrameClearModelTextures();
    EXPECT_EQ(Gr().liveTextures, cursorTextures);
}

TEST_F(ModelTest, NineSliceGridAndANarrowPanelWithoutAMiddleColumn) {
    struct Case {
        FrRectF rect;
        float xs[4];
    };
    // The side insets are 8 and 12. A width of 10 cannot hold them, so they shrink in proportion:
    // 10 * 8 / 20 = 4 and 10 * 12 / 20 = 6, and both inner columns meet at 4. In the inverted
    // rectangle the insets change sign: 100 - 8 = 92 and 0 + 12 = 12.
    const Case cases[] = {
        {{0, 0, 100, 50}, {0, 8, 88, 100}},
        {{0, 0, 10, 50}, {0, 4, 4, 10}},        // narrower than 8 + 12
        {{100, 0, 0, 50}, {100, 92, 12, 0}},    // inverted: insets still inward
    };
    for (const Case& c : cases) {
        HHandle h = FrModelNineSlice(c.rect, {8, 4, 12, 4}, u"Ui/Nine.tex", {64, 64}, 7, 0);
        FakeGr::Model* m = FakeModel(h);
        // Four columns by four rows make 16 vertices, and nine cells of two triangles make 54
        // indices, even when the middle column has no width.
        ASSERT_EQ(m->vertices.size(), 16u * 5);
        ASSERT_EQ(m->indices.size(), 54u);
        for (u32 col = 0; col < 4; ++col) EXPECT_FLOAT_EQ(At(m, col).x, c.xs[col]) << col;
        const float h0 = 0.5f / 64;
        // Squeezes 0..1 into the span between the centres of the outermost texels, half a texel in
        // from either side.
        auto mapped = [h0](float u) { return h0 + (1 - 2 * h0) * u; };
        // The texture columns follow the insets as drawn, so a narrow panel shows 4 and 6 texels
        // of its borders, cropped and not squeezed. The absolute value is needed for the inverted
        // rectangle, whose differences are negative.
        const float left = std::fabs(c.xs[1] - c.xs[0]), right = std::fabs(c.xs[3] - c.xs[2]);
        EXPECT_FLOAT_EQ(At(m, 0).u, mapped(0));
        EXPECT_FLOAT_EQ(At(m, 1).u, mapped(left / 64));
        EXPECT_FLOAT_EQ(At(m, 2).u, mapped(1 - right / 64));
        EXPECT_FLOAT_EQ(At(m, 3).u, mapped(1));
        EXPECT_FLOAT_EQ(At(m, 12).v, mapped(0)) << "the upper edge shows the texture's top";
        HandleClose(h);
    }
}

TEST_F(ModelTest, ADashedOutlineRepeatsItsPatternEvery32Units) {
    HHandle h = FrModelDashedRect({0, 0, 64, 32}, 0xFF00FF00u, 0x0F0F0F0Fu);
    FakeGr::Model* m = FakeModel(h);
    FakeGr::Material* mat = FakeMaterial(m->material);
    ASSERT_EQ(mat->textures.size(), 1u);
    EXPECT_EQ(mat->ops[0], 7u);
    EXPECT_EQ(mat->layerFlags[0], 0x400312u);
    FakeGr::Texture* t = FakeTexture(mat->textures[0]);
    ASSERT_EQ(t->pixels.size(), 32u * 32);
    // Pattern bits count from the lowest: 0x0F lights pixels 0 to 3 and leaves 4 to 7 clear, and
    // the pattern repeats after 8.
    for (u32 x = 0; x < 32; ++x)
        for (u32 y : {0u, 31u}) EXPECT_EQ(t->pixels[y * 32 + x], (x % 8) < 4 ? 0xFF00FF00u : 0u);
    ASSERT_EQ(m->vertices.size(), 8u * 5);
    EXPECT_EQ(m->indices.size(), 12u);
    // Vertices 0 and 1 span the long side, 2 and 3 the short one, so u advances by length / 32.
    EXPECT_FLOAT_EQ(At(m, 1).u - At(m, 0).u, 2) << "64 units: two repeats";
    EXPECT_FLOAT_EQ(At(m, 3).u - At(m, 2).u, 1) << "32 units: one";
    HandleClose(h);
}

TEST_F(ModelTest, ImageListCellsPagesAndMaterials) {
    const u32 cursorTextures = Gr().liveTextures;  // the standard cursors'
    HFrameImageList list = FrameImageListCreate(0, 7, 0, {24, 24});
    const u32 first = FrameImageListAllocEntry(list);
    const u32 second = FrameImageListAllocEntry(list);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
    FrUv size, origin;
    // Allocating entries makes no texture. The page is made when an entry is asked for, which is
    // why two entries lead to one blank call below, for the second entry's page.
    HHandle mat = FrameImageListGetEntry(list, second, &size, &origin);
    EXPECT_EQ(Gr().Calls("blank"), (std::vector<std::string>{"blank 32x32 112"}));
    // The 24-unit cell sits on a 32-unit page. Half a texel is taken off at either side, so the
    // usable width is 23 / 32, starting at 0.5 / 32.
    EXPECT_FLOAT_EQ(size.u, 24.0f / 32 - 1.0f / 32);
    EXPECT_FLOAT_EQ(origin.u, 0.5f / 32);
    u32 page, x, y;
    FrImgListGetCell(FrameImageListFromHandle(list), second, &page, &x, &y);
    EXPECT_EQ(page, 1u) << "one cell per page";
    EXPECT_EQ(FakeMaterial(mat)->flags, 0x3E0u);
    // The caller owns the material it got from the entry; left open, it would show in the live
    // count at the end.
    HandleClose(mat);
    FrameImageListFreeEntry(list, first);
    EXPECT_EQ(FrameImageListAllocEntry(list), first) << "a freed entry comes back first";
    HandleClose(list);
    EXPECT_EQ(Gr().liveTextures, cursorTextures);
    EXPECT_EQ(Gr().liveMaterials, 0u);
}

TEST_F(ModelTest, ALoadedImageListCutsCellsRowByRow) {
    HFrameImageList list = FrameImageListLoad(0, 7, 0, {32, 32}, {128, 64}, u"Ui/Icons.tex", 8);
    FrImgList* l = FrameImageListFromHandle(list);
    u32 page, x, y;
    // A page of 128 by 64 holds 4 by 2 cells of 32, so entry 5 is column 1, row 1 of page 0.
    FrImgListGetCell(l, 5, &page, &x, &y);
    EXPECT_EQ(page, 0u);
    EXPECT_EQ(x, 32u);
    EXPECT_EQ(y, 32u);
    // The 8 loaded cells count as used, so the first free entry lies on a new page.
    EXPECT_EQ(FrameImageListAllocEntry(list), 8u);
    const s32 at[2] = {0, 0};
    HHandle texture = FakeGrServices().GrTextureLoad(u"Src.tex", 0);
    FrameImageListSetEntry(list, 8, texture, at, 7, 1);
    // Entry 8 is the first cell of page 1, made blank on first use.
    EXPECT_EQ(Gr().Calls("blank"), (std::vector<std::string>{"blank 128x64 112"}));
    EXPECT_EQ(Gr().Calls("blt"), (std::vector<std::string>{"blt 0,0 0,0,32,32 7 1"}));
    HandleClose(texture);
    HandleClose(list);
}

TEST_F(ModelTest, ImageListMisuseIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HFrameImageList list = FrameImageListCreate(0, 7, 0, {24, 24});
    const u32 e = FrameImageListAllocEntry(list);
    FrameImageListFreeEntry(list, e);
    // Death statements run in a child process, so the list here stays intact for the checks that
    // follow.
    EXPECT_DEATH(FrameImageListFreeEntry(list, e), "entry is free");
    EXPECT_DEATH(FrameImageListFreeEntry(list, 5), "beyond the used range");
    EXPECT_DEATH(FrameImageListCreate(0, 7, 0, {513, 24}), "cell size");
    // This push adds the second layer, the last one allowed, so the same call below must die.
    FrameImageListPush(list, 0, 7, 0);
    EXPECT_DEATH(FrameImageListPush(list, 0, 7, 0), "third layer");
    HandleClose(list);
}

// Hover lights and icon lists name only the vertex-colour blend; whichever
// way the texture comes, the device must get layer flags it accepts (it
// asserts on the blend without a colour source), and a named source stands.
TEST_F(ModelTest, TheVertexColourBlendReachesTheDeviceWithAColourSource) {
    struct Case {
        const char* way;
        u32 flags, expected;
    };
    // The blend 0x100000 alone gains 0x1E0. With 0x20 or 0x40 already named it gains just 0x180
    // and keeps its own source: 0x100020 becomes 0x1001A0, and 0x100040 becomes 0x1001C0.
    const Case cases[] = {
        {"quad", 0x100000, 0x1001E0},      {"quad", 0x100020, 0x1001A0},
        {"quad", 0, 0x192},                {"nine", 0x100000, 0x1001E0},
        {"created", 0x100000, 0x1001E0},   {"loaded", 0x100000, 0x1001E0},
        {"loaded", 0x100040, 0x1001C0},    {"loaded", 0, 0x180},
        {"pushed", 0x100000, 0x1001E0},
    };
    for (const Case& c : cases) {
        const std::string way = c.way;
        HHandle model = nullptr, material = nullptr, list = nullptr;
        if (way == "quad") {
            model = FrModelTextureQuad({0, 0, 32, 32}, u"Ui/Hover.tex", {32, 32}, {0, 0}, {32, 32},
                                       14, c.flags);
        } else if (way == "nine") {
            model = FrModelNineSlice({0, 0, 96, 96}, {8, 8, 8, 8}, u"Ui/Hover.tex", {32, 32}, 14,
                                     c.flags);
        } else if (way == "created") {
            list = FrameImageListCreate(21, 0, c.flags, {56, 56});
        } else if (way == "loaded") {
            list = FrameImageListLoad(21, 14, c.flags, {32, 32}, {32, 32}, u"Ui/Hover.tex", 1);
        } else {
            list = FrameImageListCreate(0, 7, 0, {56, 56});
            FrameImageListPush(list, 21, 14, c.flags);
        }
        if (list) {
            // A loaded list starts with its one cell in use; the others need an allocation before
            // entry 0 exists.
            if (way != "loaded") FrameImageListAllocEntry(list);
            FrUv size, origin;
            material = FrameImageListGetEntry(list, 0, &size, &origin);
        } else {
            // This material belongs to the model, so unlike the one from an image list it is not
            // closed separately below.
            material = FakeModel(model)->material;
        }
        const std::vector<u32>& flags = FakeMaterial(material)->layerFlags;
        ASSERT_FALSE(flags.empty()) << way;
        // A pushed layer comes after the list's own, so the last flags are the ones under test in
        // all five ways.
        EXPECT_EQ(flags.back(), c.expected) << way << " " << std::hex << c.flags;
        EXPECT_EQ(GrStageCheckFlags(u32(flags.size()), flags.data()), 0u)
            << way << " " << std::hex << c.flags;
        // Closing comes last because flags refers into the material.
        if (list) HandleClose(material), HandleClose(list);
        if (model) HandleClose(model);
    }
    FrameClearModelTextures();
}

}  // namespace
}  // namespace kvtest
