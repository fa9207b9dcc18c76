/*
 * Exercises dynamic geometry through its handle interface and reads the results back from the
 * object behind the handle. An update locks the vertices, writes them and ends with a call that
 * sets the bounds; indices have a separate lock and unlock pair. The output call then copies the
 * current update into caller buffers. The last test breaks this order, or asks for output that
 * differs from the update, and expects the process to die.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/core/GrDyn.h"

namespace {

CIGrDynaset* Object(HGrDynaset h) {
    // The downcast is unchecked, so the handle must come from GrDynasetCreate.
    return static_cast<CIGrDynaset*>(GrIdObjectFromHandle(GR_ID_GEOMETRY, h));
}

}  // namespace

TEST(GrDynaset, VertexSizesFollowTheFormat) {
    struct Case {
        GrFvf format;
        u32 size;
    };
    // 0x0401 has a gap in its sets: they are counted up to the highest.
    const Case cases[] = {{0x0109, 24}, {0x0009, 16}, {0x0101, 20}, {0x0301, 28},
                          {0x0135, 56}, {0x0401, 36}, {0x004B, 32}};
    // Sizes are sums of the elements: 0x0109 is 12 bytes of position, 4 of colour and 8 for one
    // texture set, 24 in total.
    for (const Case& c : cases) {
        HGrDynaset d = GrDynasetCreate(c.format, 0);
        EXPECT_EQ(Object(d)->m_vertexSize, c.size) << std::hex << c.format;
        EXPECT_EQ(Object(d)->GetFormat(), c.format);
        HandleFree(d);
    }
}

TEST(GrDynaset, AnUpdateIsCopiedOutAsItStands) {
    HGrDynaset d = GrDynasetCreate(0x0109, 0);
    CIGrDynaset* g = Object(d);
    EXPECT_EQ(g->GetVertexCount(), 0u);
    u8* v = static_cast<u8*>(GrDynasetLockVertices(d, 8));
    for (u32 i = 0; i < 192; ++i) v[i] = u8(i);
    // Setting the bounds also ends the vertex lock; without it the later lock in this test would
    // be fatal.
    EXPECT_EQ(GrDynasetSetBounds(d, {0, 0, 0}, {1, 2, 3}), 0u);
    u16* idx = GrDynasetLockIndices(d, 12);
    const u16 quads[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    std::memcpy(idx, quads, sizeof quads);
    GrDynasetUnlockIndices(d);

    // Both buffers are larger than the output (8 spare bytes, 1 spare index) and prefilled, so a
    // write past the end changes a sentinel.
    std::vector<u8> out(200, 0xCD);
    std::vector<u16> indices(13, 0xCDCD);
    // Starts at a value other than 0 so that the check below proves the call wrote it.
    u32 transformed = 9;
    EXPECT_EQ(g->GetVertexCount(), 8u);
    EXPECT_EQ(g->GetIndexCount(), 12u);
    g->OutputVertices(8, out.data(), 0x0109, 12, indices.data(), nullptr, nullptr, &transformed, 0);
    EXPECT_EQ(transformed, 0u);
    for (u32 i = 0; i < 192; ++i) ASSERT_EQ(out[i], u8(i)) << i;
    EXPECT_EQ(out[192], 0xCD);  // 8 vertices of 0x0109 are 192 bytes
    EXPECT_EQ(std::vector<u16>(indices.begin(), indices.begin() + 12),
              std::vector<u16>(quads, quads + 12));
    EXPECT_EQ(indices[12], 0xCDCD);

    // An update of no vertices is ended by setting the bounds; the
    // outside box clears them.
    GrDynasetLockVertices(d, 0);
    GrDynasetSetBounds(d, {-2e6f, 0, 0}, {0, 0, 0});
    EXPECT_EQ(g->GetVertexCount(), 0u);
    GrDynasetSetIndices(d, 0, nullptr);
    EXPECT_EQ(g->GetIndexCount(), 0u);
    g->OutputVertices(0, out.data(), 0x0109, 0, nullptr, nullptr, nullptr, &transformed, 0);
    GrDynasetLockVertices(d, 1);  // the previous lock was ended
    GrDynasetSetBounds(d, {0, 0, 0}, {0, 0, 0});
    HandleFree(d);
}

TEST(GrDynaset, MisuseIsFatal) {
    HGrDynaset d = GrDynasetCreate(0x0109, 0);
    GrDynasetLockVertices(d, 2);
    // The death happens in a child process, so here the first lock is still held and the next line
    // can end it.
    EXPECT_DEATH(GrDynasetLockVertices(d, 2), "GrDyn");
    GrDynasetSetBounds(d, {0, 0, 0}, {0, 0, 0});
    EXPECT_DEATH(GrDynasetSetBounds(d, {0, 0, 0}, {0, 0, 0}), "GrDyn");
    EXPECT_DEATH(GrDynasetUnlockIndices(d), "GrDyn");
    GrDynasetLockIndices(d, 3);
    EXPECT_DEATH(GrDynasetLockIndices(d, 3), "GrDyn");
    GrDynasetUnlockIndices(d);
    std::vector<u8> out(64);
    std::vector<u16> indices(3);
    u32 transformed;
    CIGrDynaset* g = Object(d);
    // The format asked for differs from the one the object was created with; the next check keeps
    // the format but asks for 3 vertices where the update holds 2.
    EXPECT_DEATH(g->OutputVertices(2, out.data(), 0x0009, 3, indices.data(), nullptr, nullptr,
                                   &transformed, 0),
                 "GrDyn");
    EXPECT_DEATH(g->OutputVertices(3, out.data(), 0x0109, 3, indices.data(), nullptr, nullptr,
                                   &transformed, 0),
                 "GrDyn");
    HandleFree(d);
}
