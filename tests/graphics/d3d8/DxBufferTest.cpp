// Vertex and index buffers of the Direct3D 8 back end: block sizes, alignment,
// idle release, wiping, per-frame space and geosets kept on the device.

#include "graphics/core/GrMatrix.h"
#include "graphics/d3d8/DxKit.h"

using namespace dx8kit;
using IDx9::DxBufferAlloc;

namespace {

// Geosets by data id: vertices of position and bone index, indices, vertex span.
struct Geoset {
    // Sixteen bytes make one vertex: the callbacks below divide the byte size by 16, so the 48
    // bytes of geoset 3 in the last test count as 3 vertices.
    std::vector<u8> vertices;
    u32 format = 0x3;
    std::vector<u16> indices;
};
// The callbacks hand out pointers into these vectors, so an entry must not change while the back
// end is still reading it. Looking up an unknown id with the index operator adds an empty geoset,
// which then reports no vertices and no indices.
std::map<u32, Geoset> gGeosets;
u32 gConverted = 0, gConvertedFormat = 0;
bool gPalette = false;

void IndexData(u32 id, u32* count, const u16** indices, u32* span) {
    const Geoset& g = gGeosets[id];
    *count = u32(g.indices.size());
    *indices = g.indices.data();
    *span = u32(g.vertices.size() / 16);
}
void VertexData(u32 id, u32* count, const void** vertices, u32* format) {
    const Geoset& g = gGeosets[id];
    *count = u32(g.vertices.size() / 16);
    *vertices = g.vertices.data();
    *format = g.format;
}
// Writes nothing to the destination and just records the call. A test that sets gConverted to 0
// beforehand can therefore tell whether vertices were converted again, and gPalette tells whether
// the conversion was handed bone matrices.
void Convert(void*, u32 format, const void*, u32, u32 count, const GrMatrix* palette) {
    gConverted = count;
    gConvertedFormat = format;
    gPalette = palette != nullptr;
}
void ModelTransform(u32, u32, const GrMatrix** out) {
    // Static, so the pointer stays good after the return. Eight matrices cover the bone indices 0
    // to 7 that the tests use.
    static GrMatrix palette[8];
    *out = palette;
}

// Skinned vertices with these bone indices.
std::vector<u8> Skinned(std::initializer_list<u32> bones) {
    std::vector<u8> out;
    for (u32 b : bones) {
        // The position stays zero; just the last four of the sixteen bytes, from offset 12, carry
        // the bone index.
        u8 v[16] = {};
        std::memcpy(v + 12, &b, 4);
        out.insert(out.end(), v, v + 16);
    }
    return out;
}

class DxBufferTest : public DxKit {
protected:
    void SetUp() override {
        gGeosets.clear();
        gConverted = gConvertedFormat = 0;
        DxKit::SetUp();
        // The back end works from gCallbacks, a copy of the table. Changing the table after the
        // kit's SetUp has no effect until it is copied again, which is why the assignment follows
        // the last entry.
        table.GrGeosetGetIndexData = IndexData;
        table.GrGeosetGetVertexData = VertexData;
        table.DdiFvfConvert = Convert;
        table.DdiModelGetTransform = ModelTransform;
        IDx8::gCallbacks = table;
        m = DxBufferGetManager(d);
        dev = DxBufferDeviceOf(d);
    }
    u32 Blocks() {
        u32 n = 0;
        for (DxBufferBlock* c = ListFirst(m->chunks); c; c = ListNext(m->chunks, c)) ++n;
        return n;
    }
    IDx9::DxBufferManager* m = nullptr;
    DxBufferDevice dev;
};

TEST_F(DxBufferTest, RequestsShareMegabyteBlocksUntilHalfOfOne) {
    struct Row {
        u32 bytes;
        u32 capacity;
    };
    // Half of a 0x100000 block is the limit: 0x7FFFF bytes still get a shared megabyte block,
    // while 0x80000 bytes get a block of exactly their own size.
    for (const Row& row : {Row{0x7FFFF, 0x100000}, Row{0x80000, 0x80000}, Row{0x200000, 0x200000}}) {
        const u32 before = Blocks();
        DxBufferAlloc* a = DxBufferAllocate(m, dev, true, 1, row.bytes, 0);
        ASSERT_TRUE(a && a->owner);
        EXPECT_EQ(a->owner->capacity, row.capacity) << std::hex << row.bytes;
        DxBufferFree(a);
        // A block the allocation took whole goes with it.
        EXPECT_EQ(Blocks(), before + (row.capacity == 0x100000 ? 1 : 0)) << std::hex << row.bytes;
    }
}

TEST_F(DxBufferTest, AllocationsAreAlignedToTheirStride) {
    DxBufferAlloc* a = DxBufferAllocate(m, dev, true, 2, 1, 0);
    DxBufferAlloc* b = DxBufferAllocate(m, dev, true, 6, 1, 0);
    DxBufferAlloc* c = DxBufferAllocate(m, dev, true, 6, 1, 0);
    // The first takes bytes 0 and 1. The second starts at the next multiple of 6 after 2, so it
    // reserves 4 bytes of padding and 6 of data, 10 in all. The third follows at 12 without
    // padding, which is element 2 when counted in strides of 6.
    EXPECT_EQ(std::vector<u32>({a->offset, b->offset, c->offset}), std::vector<u32>({0, 6, 12}));
    EXPECT_EQ(b->reserved, 10u);
    EXPECT_EQ(a->owner, c->owner);
    u32 first = 0, count = 0;
    DxBufferRange(c, &first, &count);
    EXPECT_EQ(std::vector<u32>({first, count}), std::vector<u32>({2, 1}));
}

TEST_F(DxBufferTest, IdleBlocksGoAfter601FramesAndMostlyDeadOnesAreWiped) {
    DxBufferAlloc* kept = DxBufferAllocate(m, dev, true, 4, 1000, 0);
    // The third argument differs from the one above, which puts the two in different blocks. In a
    // common block the uses of the first would keep the second alive too.
    DxBufferAlloc* idle = DxBufferAllocate(m, dev, false, 2, 1000, 0);
    DxBufferMarkUsed(kept);
    DxBufferMarkUsed(idle);
    // DxBufferNewFrame runs 601 times here, for f from 0 to 600, and the idle block must survive
    // them. The call after the loop is the 602nd and drops it.
    for (u32 f = 0; f <= 600; ++f) {
        DxBufferMarkUsed(kept);
        DxBufferNewFrame(m);
    }
    EXPECT_TRUE(idle->owner) << "600 frames";
    DxBufferMarkUsed(kept);
    DxBufferNewFrame(m);
    EXPECT_FALSE(idle->owner) << "601 frames";
    EXPECT_TRUE(kept->owner);

    // Over three quarters handed out, under a quarter alive: every allocation loses its place.
    DxBufferAlloc* big[2];
    for (DxBufferAlloc*& b : big) {
        // Each takes 4 * 0x1FC00 = 0x7F000 bytes, just under the half that would earn a block of
        // its own. Both together come to 0xFE000 of 0x100000, which leaves room for the 4000 bytes
        // handed out before.
        b = DxBufferAllocate(m, dev, true, 4, 0x1FC00, 0);
        ASSERT_EQ(b->owner, kept->owner);
    }
    // Freeing does not wipe the block by itself. The small allocation keeps its owner until
    // DxBufferNewFrame looks at the block.
    for (DxBufferAlloc* b : big) DxBufferFree(b);
    EXPECT_TRUE(kept->owner);
    DxBufferNewFrame(m);
    EXPECT_FALSE(kept->owner);
}

TEST_F(DxBufferTest, PerFrameSpaceStartsOverEachFrameAndItsFirstLockDiscards) {
    d->device->callLog().clear();
    DxBufferAlloc* a = DxBufferAllocate(m, dev, true, 4, 8, 1);
    DxBufferAlloc* b = DxBufferAllocate(m, dev, true, 4, 8, 1);
    ASSERT_TRUE(DxBufferLock(dev, a));
    DxBufferUnlock(a);
    ASSERT_TRUE(DxBufferLock(dev, b));
    DxBufferUnlock(b);
    std::vector<u32> flags;
    for (const GpuCallEntry& e : d->device->callLog().entries())
        if (e.call == GpuCall::LockBuffer) flags.push_back(e.c);
    // Both locks carry 0x800. The first adds 0x2000, the discarding lock of the test's name, and
    // the second has 0x1000 instead, because the first allocation's data in the same space must
    // survive.
    EXPECT_EQ(flags, (std::vector<u32>{0x2800, 0x1800}));
    DxBufferMarkUsed(a);
    DxBufferNewFrame(m);  // both go with their frame
    DxBufferAlloc* c = DxBufferAllocate(m, dev, true, 4, 8, 1);
    EXPECT_EQ(c->offset, 0u);
}

TEST_F(DxBufferTest, SkinnedGeosetsUseThePaletteOnlyWhenEveryBoneFits) {
    d->adapter.capabilities |= IDx8::DX8CAPS_VERTEX_SHADERS;
    struct Row {
        std::initializer_list<u32> bones;
        u32 shader;
    };
    u32 id = 1;
    // Bone 6 still fits the palette and bone 7 does not, whether it stands in the middle or first.
    // Each row takes a fresh id so that no cache entry of an earlier row answers for it.
    for (const Row& row : {Row{{0, 6, 2}, 1}, Row{{0, 7, 2}, 0}, Row{{7, 0}, 0}}) {
        // The indices stay at 0 and 1 because the last row has just two vertices.
        gGeosets[id] = Geoset{Skinned(row.bones), 0x3, {0, 1, 0}};
        GrDdiBatchDraw draw{};
        draw.geometryId = id;
        draw.geosetDataId = id;
        DxBufferGeometry out;
        DxBufferUploadGeoset(d, 0, draw, &out);
        ASSERT_TRUE(out.vertices && out.indices);
        EXPECT_EQ(out.shaderPath, row.shader) << id;
        EXPECT_EQ(out.softwareSkinned, 1 - row.shader) << id;
        EXPECT_EQ(gPalette, row.shader == 0) << id;
        // Software skinning drops the bone index and keeps nothing between frames.
        EXPECT_EQ(out.fvf, row.shader ? 0x1006u : 0x2u) << id;
        EXPECT_EQ(d->vertexCache[id].alloc != nullptr, row.shader == 1) << id;
        ++id;
    }
}

TEST_F(DxBufferTest, GeosetsStayUntilTheirIdsAreReleased) {
    gGeosets[3] = Geoset{std::vector<u8>(48), 0x1, {0, 1, 2}};
    GrDdiBatchDraw draw{};
    draw.geometryId = 3;
    draw.geosetDataId = 3;
    DxBufferGeometry first, again;
    DxBufferUploadGeoset(d, 0, draw, &first);
    // Cleared so that a conversion during the second upload would show; the cached buffers must be
    // handed out instead.
    gConverted = 0;
    DxBufferUploadGeoset(d, 0, draw, &again);
    EXPECT_EQ(gConverted, 0u);
    EXPECT_EQ(again.vertices, first.vertices);
    EXPECT_EQ(again.indices, first.indices);
    EXPECT_EQ(again.vertexCount, 3u);
    // One entry for each kind of data after two uploads: the ids are reported when the data is
    // first stored, not on reuse.
    EXPECT_EQ(gIdBits, (std::vector<std::pair<u32, u32>>{{GR_ID_GEOSET_DATA_B, 3}, {GR_ID_GEOSET_DATA_A, 3}}));

    GrDdiReleaseObject rel = GrDdiMake<GrDdiReleaseObject>();
    rel.idType = GR_ID_GEOSET_DATA_B;
    rel.id = 3;
    EXPECT_EQ(Send8(rel), u32(DDI_OK));
    EXPECT_EQ(d->vertexCache[3].alloc, nullptr);
    // Sorting asks for fresh per-frame indices every time.
    draw.materialWord = DX_SORT_SUM;
    DxBufferUploadGeoset(d, 0, draw, &again);
    // The vertices were released above and have to be converted again. The counter was still 0
    // from the cached upload.
    EXPECT_NE(gConverted, 0u);
    EXPECT_EQ(d->indexCache[3].alloc, nullptr);
    ASSERT_TRUE(again.indices);
    EXPECT_EQ(again.indices->owner->perFrame, 1u);
}

}  // namespace
