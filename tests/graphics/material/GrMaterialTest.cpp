/*
 * Creates materials from layers, explicit stages, programs and plain colours, then checks what
 * they share and what they bind to. The usual path runs from a material handle to its object,
 * through Info to the shading and texture set ids, and on to the Ddi calls that list textures or
 * fill in stage records. Equal creations share objects by reference count, so each test frees its
 * handles, and a handle left open would keep ids live. Two further tests cover the encoding of
 * colour blocks and texture sets that follow an edited texture.
 */
#include "graphics/material/GrMaterial.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "net/LogCapture.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/material/GrMatProgram.h"
#include "graphics/texture/GrTexture.h"

namespace {

// Callers vary only the red byte to get different textures, and alpha 0xFF keeps them opaque. The
// caller owns the handle and frees it.
HHandle ColourTexture(u8 r) {
    const u8 rgba[4] = {r, 0x20, 0x30, 0xFF};
    return GrTextureCreateColorEx(rgba, 0);
}

GrMaterialDrawInfo Info(HGrMaterial m) {
    GrMaterialDrawInfo info{};
    GrMaterialGetDrawInfo(GrMaterialFromHandle(m), &info);
    return info;
}

}  // namespace

TEST(GrMaterial, EqualCreationsShareOneObjectUntilTheLastHandleCloses) {
    HHandle t = ColourTexture(1);
    const u32 ops[] = {0};
    HGrMaterial a = GrMaterialCreate(1, &t, ops, nullptr, nullptr, nullptr, 0, 0);
    HGrMaterial b = GrMaterialCreate(1, &t, ops, nullptr, nullptr, nullptr, 0, 0);
    // Each creation returns a handle of its own, even though both lead to one object, so each has
    // to be freed.
    ASSERT_NE(a, b);
    EXPECT_EQ(GrMaterialFromHandle(a), GrMaterialFromHandle(b));
    // Other flags: a new material on the same shading and texture set.
    HGrMaterial c = GrMaterialCreate(1, &t, ops, nullptr, nullptr, nullptr, 0x1, 0);
    EXPECT_NE(GrMaterialFromHandle(c), GrMaterialFromHandle(a));
    const GrMaterialDrawInfo info = Info(a);
    // The flags 0x1 set the materials apart but do not enter into the texture set, so both use the
    // same one.
    EXPECT_EQ(info.textureSetId, Info(c).textureSetId);
    EXPECT_EQ(info.sortOrder, 2u);
    EXPECT_EQ(GrMaterialGetKind(GrMaterialFromHandle(a)), info.shadingId);
    EXPECT_EQ(GrMatHasProgram(GrMaterialFromHandle(a)), 0u);
    HandleFree(a);
    HandleFree(c);
    // Handle b still holds the shared object, so its shading id must outlive a and c. Once b goes,
    // the shading and the texture set go with it.
    EXPECT_EQ(GrIdIsLive(GR_ID_MATERIAL, info.shadingId), 1u);
    HandleFree(b);
    EXPECT_EQ(GrIdIsLive(GR_ID_MATERIAL, info.shadingId), 0u);
    EXPECT_EQ(GrIdIsLive(GR_ID_TEXTURE_SET, info.textureSetId), 0u);
    HandleFree(t);
}

TEST(GrMaterial, ALaterReplacingLayerDropsTheLayersBeneathIt) {
    HHandle t[3] = {ColourTexture(1), ColourTexture(2), ColourTexture(3)};
    // Op 0 in layer 1 replaces whatever lies beneath, so layer 0 with its op 7 disappears. Layers
    // 1 and 2 move down to stages 0 and 1, and the set holds t[1] and t[2].
    const u32 ops[] = {7, 0, 4};
    const s32 coords[] = {5, 1, 0};
    HGrMaterial m = GrMaterialCreate(3, t, ops, nullptr, coords, nullptr, 0, 0);
    const GrMaterialDrawInfo info = Info(m);
    u32 count = 0;
    const u32* ids = nullptr;
    DdiTextureSetGetIds(info.textureSetId, &count, &ids);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(ids[0], GrTextureGetData(t[1])->Id());
    EXPECT_EQ(ids[1], GrTextureGetData(t[2])->Id());
    EXPECT_EQ(GrMaterialGetCoordSetCount(GrMaterialFromHandle(m)), 2u);  // layer 0's 5 dropped
    // Goes in as the number of records each pass may use and comes back as the number written:
    // here two stages and a terminator make 3.
    u32 limits[8] = {8, 8, 8, 8, 8, 8, 8, 8};
    GrStageRecord records[8];
    u32 flags = 0, last = 0;
    ASSERT_EQ(DdiMaterialBind(info.shadingId, 0, limits, records, &flags, &last), 1u);
    EXPECT_EQ(limits[0], 3u);
    EXPECT_EQ(records[0].textureSlot, 0);
    EXPECT_EQ(records[0].coordSource, 1);
    EXPECT_EQ(records[1].colourOp, 4u);
    EXPECT_EQ(records[1].coordSource, 0);
    EXPECT_EQ(last, 1u);
    HandleFree(m);
    for (HHandle h : t) HandleFree(h);
}

TEST(GrMaterial, ColourMaterialsAndSortOrderRules) {
    kvtest::LogCapture log;
    // Only the alpha differs: 255 gives an opaque material with order 2, 128 a translucent one
    // with order 11.
    const u8 opaque[4] = {10, 20, 30, 255}, half[4] = {10, 20, 30, 128};
    HGrMaterial a = GrMaterialCreateColorDefault(opaque);
    HGrMaterial b = GrMaterialCreateColorDefault(half);
    EXPECT_EQ(Info(a).sortOrder, 2u);
    EXPECT_EQ(Info(a).shadingFlags & GR_SHADING_TRANSLUCENT, 0u);
    EXPECT_EQ(Info(b).sortOrder, 11u);
    EXPECT_NE(Info(b).shadingFlags & GR_SHADING_TRANSLUCENT, 0u);

    HHandle t = ColourTexture(9);
    // Each row asks for a sort order and names the one it should get. An order that does not suit
    // the material is replaced by the default and logged: op 0 with 5 becomes 2, op 7 with 2
    // becomes 11. An order of 0 also gives the default, but without a message, so its line is
    // null.
    struct Case {
        u32 op, sort, expected;
        const char* line;
    } cases[] = {
        {0, 5, 2, "Sort order 5 not valid for opaque material"},
        {0, 13, 13, nullptr},
        {7, 2, 11, "Sort order 2 not valid for translucent material"},
        {7, 7, 7, nullptr},
        {0, 0, 2, nullptr},
    };
    for (const Case& c : cases) {
        log.Clear();
        HGrMaterial m = GrMaterialCreate(1, &t, &c.op, nullptr, nullptr, nullptr, 0, c.sort);
        EXPECT_EQ(Info(m).sortOrder, c.expected) << c.op << " " << c.sort;
        // Counts every "not valid" message first, so that a row without a line proves silence and
        // a row with one proves there was no second message.
        EXPECT_EQ(log.Count("not valid"), c.line ? 1u : 0u);
        if (c.line) {
            EXPECT_EQ(log.Count(c.line), 1u);
        }
        HandleFree(m);
    }
    const u32 op = 0;
    // An order of 17 ends the process, unlike the unsuitable orders above, which are corrected.
    EXPECT_DEATH(GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 17), "");
    HandleFree(t);
    HandleFree(a);
    HandleFree(b);
}

TEST(GrMaterial, APassOverItsLimitGivesTheFallbackRecords) {
    HHandle t = ColourTexture(4);
    const u32 blends[] = {0}, counts[] = {3}, args[] = {1, 1, 1}, colour[] = {0, 13, 13},
              alpha[] = {16, 16, 16};
    // The texture is given twice with a null between, yet the set holds one id. Stage 1 therefore
    // gets slot -1, and stage 2 goes back to slot 0.
    const HHandle textures[] = {t, nullptr, t};
    HGrMaterial m = GrMaterialCreateStages(1, blends, counts, 3, args, textures, colour, alpha,
                                           nullptr, nullptr, nullptr, 0, 0);
    const GrMaterialDrawInfo info = Info(m);
    u32 count = 0;
    const u32* ids = nullptr;
    DdiTextureSetGetIds(info.textureSetId, &count, &ids);
    EXPECT_EQ(count, 1u);  // null textures are not in the set
    // Three stages and the terminator need exactly 4 records. The other entries become 0, which
    // does no harm as only pass 0 is bound.
    u32 limits[8] = {4};
    GrStageRecord records[8];
    u32 flags = 0, last = 0;
    ASSERT_EQ(DdiMaterialBind(info.shadingId, 0, limits, records, &flags, &last), 1u);
    EXPECT_EQ(limits[0], 4u);
    EXPECT_EQ(records[1].textureSlot, -1);
    EXPECT_EQ(records[2].textureSlot, 0);
    EXPECT_EQ(records[3].alphaOp, 24u);
    EXPECT_EQ(records[3].argument, u32(INT_MAX));
    EXPECT_EQ(DdiMaterialQuery(info.shadingId), 0u);

    // One record short of the 4 needed. The bind returns 0 but still writes two usable records and
    // sets the limit to 2, so a caller must read the limit again after a failure.
    limits[0] = 3;
    EXPECT_EQ(DdiMaterialBind(info.shadingId, 0, limits, records, &flags, &last), 0u);
    EXPECT_EQ(limits[0], 2u);
    const GrStageRecord fallback[2] = {{0x10, 0, 16, 0, -1, -1, -1, -1, -1},
                                       {0, 0, 24, 0, -1, -1, -1, -1, -1}};
    // Compares all the bytes of both records, so a field left unset by the fallback would show up.
    EXPECT_EQ(std::memcmp(records, fallback, sizeof fallback), 0);
    HandleFree(m);
    HandleFree(t);
}

TEST(GrMaterial, ProgramMaterialsNameTheirProgramsInTheTerminator) {
    const u32 code[] = {0xFFFF0101, 1};
    HHandle program = GrMaterialProgramCreate(0, sizeof code, code, 0, nullptr);
    HHandle t = ColourTexture(5);
    const u32 counts[] = {1}, blends[] = {7};
    // The null after the program list means that no programs of the other kind are given, so a
    // single program is enough.
    HGrMaterial m = GrMaterialCreateFromPrograms(1, &program, nullptr, counts, &t, nullptr, nullptr,
                                                 nullptr, blends, 0, 0);
    CIGrMaterial* object = GrMaterialFromHandle(m);
    EXPECT_EQ(GrMatHasProgram(object), 1u);
    const GrMaterialDrawInfo info = Info(m);
    EXPECT_EQ(info.sortOrder, 11u);  // blend 7: translucent
    u32 limits[8] = {8};
    GrStageRecord records[8];
    u32 flags = 0, last = 0;
    ASSERT_EQ(DdiMaterialBind(info.shadingId, 0, limits, records, &flags, &last), 1u);
    // One stage puts the terminator at index 1, and its program field carries the program's id.
    EXPECT_EQ(records[1].program, s32(GrMaterialProgramFromHandle(program)->Id()));
    EXPECT_EQ(records[0].argument, 3u);
    EXPECT_NE(flags & GR_SHADING_PROGRAMS, 0u);
    HandleFree(program);  // the shading keeps the program
    EXPECT_EQ(DdiMaterialBind(info.shadingId, 0, limits, records, &flags, &last), 1u);
    HandleFree(m);
    HandleFree(t);
}

TEST(GrBuild, ColourBlocks) {
    u8 block[16];
    const u8 clear[4] = {1, 2, 3, 0};
    // Alpha 0 and alpha 255 both return 15, while an alpha in between returns 19, a format whose
    // block stores alpha separately.
    EXPECT_EQ(GrColorBlock(clear, block), 15u);
    // With all bits set the two end colours are equal, which selects the three-colour mode of a
    // DXT1 block, and each pixel index is 3, the transparent entry.
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(block[i], 0xFF) << i;
    const u8 half[4] = {255, 0, 0, 128};
    EXPECT_EQ(GrColorBlock(half, block), 19u);
    // The block opens with its two alpha end points. Both are 128, so whichever index a pixel has,
    // its alpha is 128.
    EXPECT_EQ(block[0], 128);
    EXPECT_EQ(block[1], 128);
    const u8 opaque[4] = {255, 0, 0, 255};
    EXPECT_EQ(GrColorBlock(opaque, block), 15u);
    // The end colours are 16-bit values stored low byte first. Pure red fills the top five bits,
    // giving 31.
    const u32 c0 = block[0] | block[1] << 8, c1 = block[2] | block[3] << 8;
    EXPECT_EQ(c0 >> 11, 31u);  // red in 5:6:5
    EXPECT_GT(c0, c1);          // four-colour (opaque) mode
}

TEST(GrMaterial, TextureSetIdsFollowACopyOnWriteClone) {
    const u32 size[2] = {8, 8};
    HGrTexture blank = GrTextureCreateBlank(A8R8G8B8, size, 0, 0);
    HGrTexture clone = GrTextureCloneHandle(blank);  // one data, two handle objects
    const u32 ops[] = {0};
    HGrMaterial m = GrMaterialCreate(1, &clone, ops, nullptr, nullptr, nullptr, 0, 0);
    GrMaterialDrawInfo info = Info(m);
    u32 count = 0;
    const u32* ids = nullptr;
    DdiTextureSetGetIds(info.textureSetId, &count, &ids);
    ASSERT_EQ(count, 1u);
    // Kept as a value, because the list is fetched again after the edit.
    const u32 before = ids[0];
    EXPECT_EQ(before, GrTextureGetData(blank)->Id());

    // The counter may already have moved in earlier tests, so only its growth by one is checked.
    const u32 clones = GrTextureGetCloneCount();
    GrTextureRemoveLevel(clone, 1);  // the edit gives the clone data of its own
    ASSERT_EQ(GrTextureGetCloneCount(), clones + 1);
    // The set id is unchanged but now lists the clone's new data, so the set follows the texture
    // handle's object and not the data it had at creation.
    DdiTextureSetGetIds(info.textureSetId, &count, &ids);
    ASSERT_EQ(count, 1u);
    EXPECT_NE(ids[0], before);
    EXPECT_EQ(ids[0], GrTextureGetData(clone)->Id());
    HandleFree(m);
    HandleFree(clone);
    HandleFree(blank);
}
