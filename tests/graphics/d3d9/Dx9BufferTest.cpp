// The Direct3D 9 back end's vertex and index buffers on the software device:
// placement in shared and dedicated buffers, lock hints, frames, compaction,
// release of idle buffers and the geoset caches.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Dx9Kit.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrFvf.h"
#include "graphics/core/GrId.h"
#include "graphics/d3d9/Dx9Buffer.h"
#include "host/gpu/GpuDiag.h"
#include "host/win/HostDisplay.h"

using namespace host;
using IDx9::DxBufferAlloc;
using IDx9::DxDevice;

namespace {

// Drives the buffer functions with one made-up geoset and checks placement, lock flags and GPU
// call counts. The callbacks reach the geoset through gGeo, so SetUp prepares both before it opens
// the device. Prepare fetches and uploads geometry, which can stay cached until a release, a
// reset, compaction or long idleness drops it; fetch counters and the lock log tell a fresh upload
// from a cached one. Per-frame space is emptied and old buffers are given up at the end of a
// frame, so tests end frames explicitly.
constexpr u32 kDev = 1;

// A geoset the fake core hands out: vertices of one format and 16-bit indices.
struct FakeGeoset {
    u32 format = GR_FVF_POSITION;
    std::vector<u8> vertices;
    std::vector<u16> indices;
    // Reported to the back end as it stands and not derived from the vertices, so a test can make
    // it too small for them.
    u32 span = 0;
    // Count how often the back end asked for the data; an unchanged count means that it used what
    // it had cached.
    u32 vertexFetches = 0, indexFetches = 0;
    std::vector<float> distances;  // per vertex, for the triangle sort
};
// The callbacks are plain functions without a context argument, so they find the running test's
// geoset here.
FakeGeoset* gGeo = nullptr;
std::vector<std::pair<u32, u32>> gIdBits;
// A palette as long as the largest bone index the tests use.
struct Palette {
    GrMatrix m[64];
    Palette() {
        // Identity matrices, so a skinned position comes out as it went in.
        for (GrMatrix& x : m) x = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 0};
    }
} gPalette;
std::vector<std::string> gLog;

// Hands out the geoset's own storage and not a copy, so a sort done on it shows in geo.indices.
void GetIndexData(u32, u32* count, const u16** indices, u32* span) {
    ++gGeo->indexFetches;
    *count = u32(gGeo->indices.size());
    *indices = gGeo->indices.data();
    *span = gGeo->span;
}
// The count follows from the byte size and the stride of the format: 48 bytes of bare positions
// are 4 vertices.
void GetVertexData(u32, u32* count, const void** vertices, u32* format) {
    ++gGeo->vertexFetches;
    *count = u32(gGeo->vertices.size() / GrFvfGetSize(gGeo->format));
    *vertices = gGeo->vertices.data();
    *format = gGeo->format;
}
void IdSetBit(u32, u32 type, u32 id) { gIdBits.push_back({type, id}); }
void ModelTransform(u32, u32, const GrMatrix** out) { *out = gPalette.m; }
void TransformGet(u32, u32, u32, const float** out) {
    // One fixed plane is enough, because PlaneDistances does not look at it.
    static const float plane[4] = {0, 0, 1, 0};
    *out = plane;
}
// Ignores vertices and plane and returns the distances the test has set, which puts the triangle
// order in the test's hands. At least count distances must be there.
void PlaneDistances(float* out, const void*, u32, u32 count, const float*) {
    for (u32 i = 0; i < count; ++i) out[i] = gGeo->distances[i];
}
// Keeps the low byte of each UTF-16 unit, which is exact for ASCII text.
void Sink(u32, const char16_t* text) {
    std::string s;
    for (const char16_t* p = text; *p; ++p) s += char(*p);
    gLog.push_back(s);
}

class Dx9BufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dx9PrepareTestHost();
        // Starts from the core's own table and replaces what these tests need. This has to come
        // before the device is opened, since the device is given a pointer to the table.
        table = core.Table();
        table.GrGeosetGetIndexData = GetIndexData;
        table.GrGeosetGetVertexData = GetVertexData;
        table.GrIdSetBit = IdSetBit;
        table.DdiModelGetTransform = ModelTransform;
        table.DdiTransformGet = TransformGet;
        table.DdiFvfPlaneDistances = PlaneDistances;
        table.DdiFvfConvert = DdiFvfConvert;
        gGeo = &geo;
        gIdBits.clear();
        gLog.clear();
        d = Dx9OpenTestDevice(kDev, core, &table, 64, 48);
        ASSERT_TRUE(d && d->device);
        log().setEnabled(true);
        // Cleared last so that calls made while opening the device do not count in a test.
        log().clear();
    }
    void TearDown() override {
        Dx9CloseTestDevice(kDev);
        gGeo = nullptr;
    }
    GpuCallLog& log() { return d->device->callLog(); }
    // The flags of each lock in call order. A lock goes with an upload here, so tests also use the
    // number of entries.
    std::vector<u32> LockFlags() {
        std::vector<u32> out;
        for (const GpuCallEntry& e : log().entries())
            if (e.call == GpuCall::LockBuffer) out.push_back(e.c);
        return out;
    }
    // A triangle list of n position-only vertices at z = i.
    void MakeGeoset(u32 vertices, std::vector<u16> indices) {
        geo.format = GR_FVF_POSITION;
        geo.vertices.assign(size_t(vertices) * 12, 0);
        for (u32 i = 0; i < vertices; ++i) {
            float z = float(i);
            std::memcpy(&geo.vertices[size_t(i) * 12 + 8], &z, 4);
        }
        geo.indices = std::move(indices);
        geo.span = vertices;
    }
    // Index data have id 3 and vertex data id 5, so that mixing up the two caches would show.
    // Repeated calls ask for the same geoset.
    Dx9GeosetBuffers Prepare(u32 flags = 0, u32 materialFlags = 0) {
        Dx9GeosetDraw draw;
        draw.indexDataId = 3;
        draw.vertexDataId = 5;
        draw.geosetFlags = flags;
        Dx9GeosetBuffers out;
        Dx9BufferPrepareGeoset(d, materialFlags, draw, &out);
        return out;
    }

    Dx9Core core;
    GrDdiCallbacks table{};
    FakeGeoset geo;
    DxDevice* d = nullptr;
};

TEST_F(Dx9BufferTest, LargeRequestsGetABufferOfExactlyTheirSize) {
    struct Case {
        u32 bytes;
        bool dedicated;
        u32 created;
    } cases[] = {{174760, false, 262144}, {174762, true, 174762}, {200000, true, 200000}};
    // The switch lies between 174761 and 174762 bytes, about two thirds of the 262144-byte shared
    // buffer. Index sizes are even, so the loop tests 174760 and 174762 on either side of it.
    for (const Case& c : cases) {
        log().clear();
        // Taken in each round, because the shared buffer of the first case is still there in the
        // later ones.
        u32 before = DxBufferBlockCount(d);
        DxBufferAlloc* a = Dx9BufferAllocateIndices(d, c.bytes / 2, 0);
        ASSERT_TRUE(a);
        Dx9BufferInfo info = Dx9BufferDescribe(a);
        EXPECT_EQ(info.dedicated, c.dedicated) << c.bytes;
        EXPECT_EQ(info.chunkCapacity, c.created);
        // This holds for the shared case because it runs first and finds no shared index buffer
        // yet; after another shared request the existing one could serve it.
        ASSERT_EQ(log().count(GpuCall::CreateBuffer), 1u);
        EXPECT_EQ(log().entries()[0].a, c.created);
        EXPECT_EQ(log().entries()[0].b, GpuUsage::Dynamic | GpuUsage::WriteOnly);
        Dx9BufferFree(a);
        EXPECT_EQ(DxBufferBlockCount(d), before + (c.dedicated ? 0 : 1)) << "freeing a dedicated buffer releases it";
    }
    // 174761 bytes (an odd size, so vertices of stride 1) are still shared.
    DxBufferAlloc* v = Dx9BufferAllocateVertices(d, 0x2, 1, 174761, nullptr, 0);
    ASSERT_TRUE(v);
    EXPECT_FALSE(Dx9BufferDescribe(v).dedicated);
    EXPECT_EQ(Dx9BufferDescribe(v).chunkCapacity, 262144u);
}

TEST_F(Dx9BufferTest, VerticesStartOnAWholeStride) {
    // 25 vertices of 4 bytes fill 0 to 99. The next allocation has stride 36 and must start on a
    // multiple of it, so it goes to 108. The 8 skipped bytes count as its own: 8 + 360 = 368
    // reserved, and the fill becomes 100 + 368 = 468.
    DxBufferAlloc* first = Dx9BufferAllocateVertices(d, 0x2, 4, 25, nullptr, 0);
    DxBufferAlloc* second = Dx9BufferAllocateVertices(d, 0x2, 36, 10, nullptr, 0);
    ASSERT_TRUE(first && second);
    Dx9BufferInfo info = Dx9BufferDescribe(second);
    EXPECT_EQ(info.chunk, Dx9BufferDescribe(first).chunk);
    EXPECT_EQ(info.offset, 108u);
    EXPECT_EQ(info.reserved, 8u + 360u);
    EXPECT_EQ(info.chunkFill, 468u);
    u32 firstElement = 0, count = 0;
    // The start is given in vertices, 108 / 36 = 3, which is possible only because the offset is a
    // whole number of strides.
    Dx9BufferGetRange(second, &firstElement, &count);
    EXPECT_EQ(firstElement, 3u);
    EXPECT_EQ(count, 10u);
    // Indices and vertices never share a buffer; per-frame and static neither.
    EXPECT_NE(Dx9BufferDescribe(Dx9BufferAllocateIndices(d, 4, 0)).chunk, info.chunk);
    EXPECT_NE(Dx9BufferDescribe(Dx9BufferAllocateVertices(d, 0x2, 4, 1, nullptr, 1)).chunk, info.chunk);
}

TEST_F(Dx9BufferTest, PerFrameSpaceIsDiscardedOnceAFrameAndEmptiedAtItsEnd) {
    // The last argument chooses per-frame space with 1 and static space with 0. 30 indices take 60
    // bytes, so b follows a at offset 60.
    DxBufferAlloc* a = Dx9BufferAllocateIndices(d, 30, 1);
    DxBufferAlloc* b = Dx9BufferAllocateIndices(d, 30, 1);
    DxBufferAlloc* s = Dx9BufferAllocateIndices(d, 30, 0);
    ASSERT_TRUE(a && b && s);
    const void* chunk = Dx9BufferDescribe(a).chunk;
    EXPECT_EQ(Dx9BufferDescribe(b).chunk, chunk);
    EXPECT_EQ(Dx9BufferDescribe(b).offset, 60u);
    ASSERT_TRUE(Dx9BufferLock(d, a));
    Dx9BufferUnlock(a);
    ASSERT_TRUE(Dx9BufferLock(d, b));
    Dx9BufferUnlock(b);
    ASSERT_TRUE(Dx9BufferLock(d, s));
    Dx9BufferUnlock(s);
    // 0x2800 holds Direct3D's discard flag 0x2000, and 0x1800 its no-overwrite flag 0x1000, both
    // with 0x800. The first per-frame lock of a frame may throw the old contents away; b's must
    // not, or the data just written for a would be lost.
    EXPECT_EQ(LockFlags(), (std::vector<u32>{0x2800, 0x1800, 0x1800}));
    // The unlock that follows the last lock leaves no entry of its own.
    EXPECT_EQ(log().entries().back().call, GpuCall::LockBuffer);

    Dx9BufferEndFrame(d);
    DxBufferAlloc* c = Dx9BufferAllocateIndices(d, 30, 1);
    EXPECT_EQ(Dx9BufferDescribe(c).chunk, chunk);
    EXPECT_EQ(Dx9BufferDescribe(c).offset, 0u) << "the frame's end empties per-frame space";
    log().clear();
    ASSERT_TRUE(Dx9BufferLock(d, c));
    Dx9BufferUnlock(c);
    EXPECT_EQ(LockFlags(), (std::vector<u32>{0x2800})) << "a new frame discards again";

    // This compatibility bit takes away the lock hints, for per-frame and static space alike.
    d->adapter.compatibility |= 0x100;
    log().clear();
    for (DxBufferAlloc* x : {c, s}) {
        ASSERT_TRUE(Dx9BufferLock(d, x));
        Dx9BufferUnlock(x);
    }
    EXPECT_EQ(LockFlags(), (std::vector<u32>{0, 0}));
}

TEST_F(Dx9BufferTest, AMostlyDeadBufferIsCompactedAndItsGeosetUploadedAgain) {
    MakeGeoset(4, {0, 1, 2, 2, 1, 3});
    Dx9GeosetBuffers g = Prepare();
    ASSERT_TRUE(g.vertices && g.indices);
    // Fill the geoset's vertex buffer past three quarters with space that dies.
    std::vector<DxBufferAlloc*> dead;
    // Five times 40000 bytes after the geoset's 48 give 200048, more than three quarters of
    // 262144, which is 196608. Once they are freed, 48 bytes are still alive.
    for (int i = 0; i < 5; ++i) dead.push_back(Dx9BufferAllocateVertices(d, 0x2, 4, 10000, nullptr, 0));
    for (DxBufferAlloc* a : dead) {
        ASSERT_EQ(Dx9BufferDescribe(a).chunk, Dx9BufferDescribe(g.vertices).chunk);
        Dx9BufferFree(a);
    }
    EXPECT_EQ(Dx9BufferDescribe(g.vertices).chunkFill, 200048u);
    log().clear();
    Dx9BufferEndFrame(d);
    // The allocation loses its place but stays valid for its holders, so it can still be described
    // and the next Prepare knows that an upload is due.
    EXPECT_FALSE(Dx9BufferDescribe(g.vertices).placed);
    EXPECT_TRUE(Dx9BufferDescribe(g.indices).placed) << "a lively buffer is left alone";
    // One discarding lock on the emptied buffer is all: the live bytes are not moved but read from
    // the core again below.
    EXPECT_EQ(LockFlags(), (std::vector<u32>{GpuLock::Discard}));

    geo.vertexFetches = 0;
    Dx9GeosetBuffers again = Prepare();
    EXPECT_EQ(geo.vertexFetches, 1u);
    ASSERT_TRUE(again.vertices);
    EXPECT_TRUE(Dx9BufferDescribe(again.vertices).placed);
    EXPECT_EQ(Dx9BufferDescribe(again.vertices).offset, 0u);
    EXPECT_EQ(again.indices, g.indices);
}

TEST_F(Dx9BufferTest, BuffersUnboundFor600FramesAreReleased) {
    MakeGeoset(3, {0, 1, 2});
    Dx9GeosetBuffers g = Prepare();
    ASSERT_TRUE(g.vertices);
    Dx9BufferTouch(g.vertices);  // used in frame 1
    // Idle time is the frame number less the frame of last use: 601 - 1 = 600 is still within the
    // limit, 602 - 1 = 601 is not.
    Dx9BufferSetFrameNumber(d, 601);
    Dx9BufferEndFrame(d);
    EXPECT_TRUE(Dx9BufferDescribe(g.vertices).placed) << "600 frames idle are still kept";
    Dx9BufferEndFrame(d);  // frame 602
    EXPECT_FALSE(Dx9BufferDescribe(g.vertices).placed);
    EXPECT_FALSE(Dx9BufferDescribe(g.indices).placed) << "never bound at all";
    log().clear();
    Dx9GeosetBuffers again = Prepare();
    ASSERT_TRUE(again.vertices && again.indices);
    EXPECT_TRUE(Dx9BufferDescribe(again.vertices).placed);
    EXPECT_EQ(log().count(GpuCall::CreateBuffer), 2u) << "uploaded into new buffers";
}

TEST_F(Dx9BufferTest, TheFrameNumberSkipsZero) {
    // Adding 1 wraps this number to 0, and the count has to go on at 1 instead.
    Dx9BufferSetFrameNumber(d, 0xFFFFFFFF);
    Dx9BufferEndFrame(d);
    EXPECT_EQ(Dx9BufferFrameNumber(d), 1u);
}

TEST_F(Dx9BufferTest, GeosetsStayResidentAndBindOnlyWhenTheBufferChanges) {
    MakeGeoset(3, {0, 1, 2});
    Dx9GeosetBuffers g = Prepare();
    ASSERT_TRUE(g.vertices && g.indices);
    EXPECT_EQ(g.vertexSpan, 3u);
    EXPECT_EQ(g.fvfCode, Dx9FvfToCode(GR_FVF_POSITION));
    EXPECT_EQ(g.softwareSkinned, 0u);
    // Compared in order: vertex data are marked first, then index data, once each.
    EXPECT_EQ(gIdBits, (std::vector<std::pair<u32, u32>>{{GR_ID_GEOSET_DATA_B, 5}, {GR_ID_GEOSET_DATA_A, 3}}));
    EXPECT_EQ(core.counters[14], 3u);
    log().clear();
    Dx9GeosetBuffers again = Prepare();
    EXPECT_EQ(again.vertices, g.vertices);
    EXPECT_EQ(again.indices, g.indices);
    EXPECT_EQ(LockFlags().size(), 0u) << "no upload for a resident geoset";

    // The second round finds both buffers bound already, as remembered in drawState, and makes no
    // call.
    for (int i = 0; i < 2; ++i) {
        Dx9BufferBindVertices(d, &d->drawState, g.vertices);
        Dx9BufferBindIndices(d, &d->drawState, g.indices);
    }
    EXPECT_EQ(log().count(GpuCall::SetStreamSource), 1u);
    EXPECT_EQ(log().count(GpuCall::SetIndices), 1u);
    // The same buffer, but with stride 24 instead of 12. The stride is part of a stream binding,
    // so comparing the buffer alone would keep the old stride for the new vertices.
    DxBufferAlloc* wider = Dx9BufferAllocateVertices(d, 0x2, 24, 2, nullptr, 0);
    ASSERT_EQ(Dx9BufferDescribe(wider).chunk, Dx9BufferDescribe(g.vertices).chunk);
    Dx9BufferBindVertices(d, &d->drawState, wider);
    EXPECT_EQ(log().count(GpuCall::SetStreamSource), 2u) << "another stride binds again";
}

TEST_F(Dx9BufferTest, DepthSortedGeosetsAreSortedAndUploadedAtEveryDraw) {
    MakeGeoset(6, {0, 1, 2, 3, 4, 5});
    geo.distances = {1, 1, 1, 5, 0, 0};  // sums 3 and 5: the second triangle first
    for (int draw = 0; draw < 2; ++draw) {
        log().clear();
        Dx9GeosetBuffers g = Prepare(DX9_SORT_SUM);
        ASSERT_TRUE(g.indices);
        EXPECT_TRUE(Dx9BufferDescribe(g.indices).perFrameChunk);
        EXPECT_EQ(LockFlags().size(), draw == 0 ? 2u : 1u) << "indices again, vertices stay";
        // The sort works in place on the indices the core handed out.
        EXPECT_EQ(geo.indices, (std::vector<u16>{3, 4, 5, 0, 1, 2}));
        // The order depends on the view, so a cached copy could be wrong at the next draw.
        EXPECT_TRUE(d->indexCache[3].alloc == nullptr) << "sorted indices are never cached";
        // Back to the unsorted order; otherwise the second draw would start from sorted indices
        // and prove nothing.
        geo.indices = {0, 1, 2, 3, 4, 5};
    }
}

TEST_F(Dx9BufferTest, TriangleKeysOrderDescendingWithIndexTies) {
    // Triangle 0 1 2 has distances 0, 2 and 4: minimum 0, maximum 4, sum 6. Triangle 3 4 5 has 1,
    // 3 and 3: minimum 1, maximum 3, sum 7. The larger key goes first.
    const float dist[] = {0, 2, 4, 1, 3, 3};
    struct Case {
        u32 flag;
        std::vector<u16> in, out;
    } cases[] = {
        {DX9_SORT_MIN, {0, 1, 2, 3, 4, 5}, {3, 4, 5, 0, 1, 2}},  // min 0 vs 1
        {DX9_SORT_MAX, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},  // max 4 vs 3
        {DX9_SORT_SUM, {0, 1, 2, 3, 4, 5}, {3, 4, 5, 0, 1, 2}},  // 6 vs 7
        {DX9_SORT_SUM, {4, 5, 3, 0, 2, 1, 3, 4, 5}, {3, 4, 5, 4, 5, 3, 0, 2, 1}},  // equal sums by first index
        {DX9_SORT_SUM, {3, 5, 4, 3, 4, 5}, {3, 4, 5, 3, 5, 4}},                    // then by the second
        {DX9_SORT_MIN, {2, 1, 0}, {2, 1, 0}},
    };
    for (Case& c : cases) {
        // Whole triangles move, and the order of the three indices within each is kept, since
        // changing it could flip the winding. In the fourth case the sums 7, 6, 7 tie between 4 5
        // 3 and 3 4 5, and the smaller first index puts 3 4 5 in front.
        Dx9BufferSortTriangles(c.in.data(), u32(c.in.size() / 3), dist, c.flag);
        EXPECT_EQ(c.in, c.out) << c.flag;
    }
}

TEST_F(Dx9BufferTest, TheLargestBoneIndexChoosesSoftwareSkinning) {
    // Position and bone index; the first vertex's bone is beyond the palette.
    geo.format = GR_FVF_POSITION | GR_FVF_MATRIX_INDEX;
    // 16 bytes a vertex: 12 of position, then 4 of bone index starting at byte 12.
    geo.vertices.assign(3 * 16, 0);
    u32 bone = 40;
    std::memcpy(&geo.vertices[12], &bone, 4);
    geo.indices = {0, 1, 2};
    geo.span = 3;
    // With 40 bones the valid indices are 0 to 39, so bone 40 is just out of range and the
    // vertices are skinned in software.
    d->boneCount = 40;
    Dx9GeosetBuffers g = Prepare();
    ASSERT_TRUE(g.vertices);
    EXPECT_EQ(g.softwareSkinned, 1u);
    // Software skinning writes bare positions, as the bone index has been used up. The result fits
    // one pose, hence the per-frame space and the empty cache entry.
    EXPECT_EQ(g.fvfCode, Dx9FvfToCode(GR_FVF_POSITION));
    EXPECT_TRUE(Dx9BufferDescribe(g.vertices).perFrameChunk);
    EXPECT_TRUE(d->vertexCache[5].alloc == nullptr);
    EXPECT_EQ(core.counters[15], 3u);

    // With 41 bones index 40 becomes valid: the vertices keep their bone index and the upload is
    // cached.
    d->boneCount = 41;
    Dx9BufferEndFrame(d);
    Dx9GeosetBuffers hw = Prepare();
    EXPECT_EQ(hw.softwareSkinned, 0u);
    EXPECT_EQ(hw.fvfCode, Dx9FvfToCode(geo.format));
    EXPECT_EQ(d->vertexCache[5].alloc, hw.vertices);
}

TEST_F(Dx9BufferTest, AWriteBeyondTheLockedRangeIsNotMadeAndLoggedOnce) {
    // Software skinning sizes the buffer by the span the index data report.
    geo.format = GR_FVF_POSITION | GR_FVF_MATRIX_INDEX;
    geo.vertices.assign(4 * 16, 0);
    geo.indices = {0, 1, 2};
    // A span of 2 makes room for two skinned positions, 24 bytes, while the geoset holds four
    // vertices.
    geo.span = 2;
    d->adapter.compatibility |= 0x20000;
    LogAddSink(Sink);
    for (int i = 0; i < 2; ++i) {
        Dx9GeosetBuffers g = Prepare();
        // The draw still gets a buffer although its vertices did not fit.
        EXPECT_TRUE(g.vertices);
        Dx9BufferEndFrame(d);
    }
    // Removed again so that later tests do not log into gLog.
    LogRemoveSink(Sink);
    u32 lines = 0;
    for (const std::string& s : gLog) lines += s.find("Exception while outputting dynamic geoset vertices") == 0;
    EXPECT_EQ(lines, 1u);
}

TEST_F(Dx9BufferTest, CreationRetriesAfterEvictingThenInSystemMemory) {
    // A single failure: managed resources are evicted and the second create succeeds.
    GpuFaults::get().outOfVideoMemoryOnNextCreate = true;
    DxBufferAlloc* a = Dx9BufferAllocateIndices(d, 8, 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(log().count(GpuCall::CreateBuffer), 2u);
    EXPECT_EQ(log().count(GpuCall::EvictManaged), 1u);
    // With no video memory the third attempt takes system memory.
    GpuFaults::get().videoMemoryBytes = 0;
    log().clear();
    // 200000 bytes are above the limit for sharing, so the buffer made above cannot serve this
    // request and a new one has to be created.
    DxBufferAlloc* b = Dx9BufferAllocateIndices(d, 100000, 0);
    ASSERT_TRUE(b);
    EXPECT_EQ(log().count(GpuCall::CreateBuffer), 3u);
}

// A geoset's data dies and its id goes to the next geoset: the back end must
// read that one afresh, not draw the dead one's cached geometry.
TEST_F(Dx9BufferTest, AReleasedGeosetIdIsUploadedAfreshAndTheOtherKindStays) {
    struct Case {
        u32 kind, id;
        u32 vertexFetches, uploads;
    } cases[] = {
        {GR_ID_GEOSET_DATA_B, 5, 1, 1},
        {GR_ID_GEOSET_DATA_A, 3, 0, 1},
        {GR_ID_GEOSET_DATA_B, 99, 0, 0},  // beyond the cache: nothing to drop
        {GR_ID_GEOSET_DATA_A, 5, 0, 0},   // a vertex id is no index id
    };
    for (const Case& c : cases) {
        MakeGeoset(3, {0, 1, 2});
        const Dx9GeosetBuffers first = Prepare();
        ASSERT_TRUE(first.vertices && first.indices);
        GrDdiReleaseObject r = GrDdiMake<GrDdiReleaseObject>();
        r.idType = c.kind;
        r.id = c.id;
        ASSERT_EQ(Send(kDev, r), u32(DDI_OK));
        // Set back after the first Prepare so that the count covers only what the release caused.
        geo.vertexFetches = 0;
        log().clear();
        const Dx9GeosetBuffers next = Prepare();
        EXPECT_EQ(geo.vertexFetches, c.vertexFetches) << c.kind << " " << c.id;
        EXPECT_EQ(LockFlags().size(), c.uploads) << c.kind << " " << c.id;
        // Data that were not released have to keep their allocation. For the released kind the
        // pointers are not compared, since a new allocation may get the old address.
        if (c.kind == GR_ID_GEOSET_DATA_B || !c.uploads) {
            EXPECT_EQ(next.indices, first.indices);
        }
        if (c.kind == GR_ID_GEOSET_DATA_A || !c.uploads) {
            EXPECT_EQ(next.vertices, first.vertices);
        }
        // Empties the caches so that the next case starts with a first upload.
        Send(kDev, ResetCmd(0xFFFFFFFF));
    }
}

TEST_F(Dx9BufferTest, AResetForgetsEveryBufferAndTheBindings) {
    MakeGeoset(3, {0, 1, 2});
    Dx9GeosetBuffers g = Prepare();
    Dx9BufferBindVertices(d, &d->drawState, g.vertices);
    ASSERT_EQ(Send(kDev, ResetCmd(0xFFFFFFFF)), u32(DDI_OK));
    EXPECT_EQ(DxBufferBlockCount(d), 0u);
    EXPECT_TRUE(d->vertexCache.empty());
    // If the old pointer stayed, a new buffer at the same address would pass for bound and its
    // bind would be skipped.
    EXPECT_EQ(d->drawState.stream0, nullptr);
    geo.vertexFetches = 0;
    Prepare();
    EXPECT_EQ(geo.vertexFetches, 1u);
}

}  // namespace
