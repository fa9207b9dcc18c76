// Draw batches on the Direct3D 8 back end: drawing order, passes over runs of
// items, the state a draw sends, and pixels on the software device.

#include "graphics/core/GrMatrix.h"
#include "graphics/d3d8/DxDraw.h"
#include "graphics/d3d8/DxKit.h"

using namespace dx8kit;

namespace {

// Geosets by id: vertices of position and colour (16 bytes) or position only (12).
struct Mesh {
    // The floats are packed without gaps: four per vertex in format 0x9 and three in the
    // position-only format.
    std::vector<float> vertices;  // x, y, z and the colour's bits
    u32 format = 0x9;
    std::vector<u16> indices;
};
// The callbacks look meshes up with operator[], so an unknown id becomes an empty mesh with zero
// counts. The pointers they hand out go into these vectors and hold only while the mesh is left
// unchanged.
std::map<u32, Mesh> gMeshes;

// Three floats take 12 bytes, and the colour of format 0x9 adds 4.
u32 Stride(u32 format) {
    return format == 0x9 ? 16 : 12;
}
// The span is the vertex count worked out from bytes: a Cover mesh in format 0x9 has 16 floats,
// and 64 / 16 = 4.
void IndexData(u32 id, u32* count, const u16** indices, u32* span) {
    const Mesh& g = gMeshes[id];
    *count = u32(g.indices.size());
    *indices = g.indices.data();
    *span = u32(g.vertices.size() * 4 / Stride(g.format));
}
void VertexData(u32 id, u32* count, const void** vertices, u32* format) {
    const Mesh& g = gMeshes[id];
    *count = u32(g.vertices.size() * 4 / Stride(g.format));
    *vertices = g.vertices.data();
    *format = g.format;
}
// Both formats have the device's layout already.
void Convert(void* dst, u32 format, const void* src, u32, u32 count, const GrMatrix*) {
    std::memcpy(dst, src, size_t(count) * Stride(format));
}
// Identity matrices and an eye at the origin mean that mesh positions already are clip-space
// positions.
void Camera(u32, float* view, float* projection, float* eye) {
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(view, kIdentity, 64);
    std::memcpy(projection, kIdentity, 64);
    eye[0] = eye[1] = eye[2] = 0;
}
// The matrix is static because the caller gets a pointer to it and not a copy.
void Bones(u32, u32, u32* count, const float** out) {
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    *count = 1;
    *out = kIdentity;
}
void TextureIds(u32, u32* count, const u32** ids) {
    *count = 0;
    *ids = nullptr;
}

// Carries a colour through a float vector by its bit pattern. Converting the number instead would
// store different bytes.
float Bits(u32 v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// n triangles covering the screen in one colour.
Mesh Cover(u32 colour, u32 triangles, u32 format = 0x9) {
    Mesh m;
    m.format = format;
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (const auto& c : corners) {
        m.vertices.insert(m.vertices.end(), {c[0], c[1], 0.5f});
        if (format == 0x9) m.vertices.push_back(Bits(colour));
    }
    const u16 quad[6] = {0, 1, 2, 0, 2, 3};
    // Alternates between the quad's halves: t = 0 takes 0, 1, 2, t = 1 takes 0, 2, 3, and t = 2
    // starts over. Any count from 2 up covers the screen, and the count serves to tell meshes
    // apart in the call log.
    for (u32 t = 0; t < triangles; ++t) m.indices.insert(m.indices.end(), quad + 3 * (t % 2), quad + 3 * (t % 2) + 3);
    return m;
}

// A batch command: header, then the inner commands.
class Batch {
public:
    // The header must come first in the buffer. Its batch size is filled in by Send, once the
    // inner commands are known.
    explicit Batch(u32 ambient = 0) {
        GrDdiDrawBatch h = GrDdiMake<GrDdiDrawBatch>();
        h.header.size = sizeof h;
        h.lightWord = ambient;
        Put(h);
    }
    Batch& Material(u32 id, u32 flags) {
        GrDdiBatchSetMaterial m = GrDdiMake<GrDdiBatchSetMaterial>();
        m.kind = id;
        m.flags = flags;
        return Put(m);
    }
    Batch& Textures(u32 id) {
        GrDdiBatchSetData t = GrDdiMake<GrDdiBatchSetData>();
        t.dataId = id;
        return Put(t);
    }
    Batch& Geoset(u32 id, u32 group = 0, u32 flags = 0) {
        GrDdiBatchDraw g = GrDdiMake<GrDdiBatchDraw>();
        g.header.opcode = DDI_BATCH_DRAW_GEOSET;
        g.geometryId = g.geosetDataId = id;
        g.group = group;
        g.materialWord = flags;
        g.viewId = 1;
        return Put(g);
    }
    // Patches the total length into the header before executing: batchSize covers the header and
    // all inner commands, header.size only the header. The header is copied out and back because
    // the buffer is raw bytes.
    u32 Send() {
        GrDdiDrawBatch h;
        std::memcpy(&h, bytes.data(), sizeof h);
        h.batchSize = u32(bytes.size());
        h.header.size = sizeof h;
        std::memcpy(bytes.data(), &h, sizeof h);
        return DxDdiExecute(kDev, u32(bytes.size()), bytes.data());
    }
    std::vector<u8> bytes;

private:
    template <typename T>
    Batch& Put(const T& cmd) {
        // The position is kept as an offset because resize may move the buffer.
        const size_t at = bytes.size();
        bytes.resize(at + sizeof cmd);
        std::memcpy(bytes.data() + at, &cmd, sizeof cmd);
        return *this;
    }
};

// A material of one untextured stage showing the vertex colour.
Material Plain(u32 passes = 1) {
    Material m;
    for (u32 p = 0; p < passes; ++p) m.passes.push_back({Stage(0x10 | 0x20, 0, 0, 0, -1), PassRecord(0)});
    return m;
}

// Replaces the core's geometry, camera, bone and texture callbacks with the small ones above, so
// each test only has to fill gMeshes and gMaterials.
class DxDrawTest : public DxKit {
protected:
    void SetUp() override {
        gMeshes.clear();
        DxKit::SetUp();
        table.GrGeosetGetIndexData = IndexData;
        table.GrGeosetGetVertexData = VertexData;
        table.DdiFvfConvert = Convert;
        table.DdiTransformGetCamera = Camera;
        table.DdiModelGetBones = Bones;
        table.DdiTextureSetGetIds = TextureIds;
        IDx8::gCallbacks = table;
    }
    // Primitive counts of the draws sent since the log was cleared.
    std::vector<u32> Draws() {
        // For both kinds of draw call the entry's b field holds the primitive count.
        std::vector<u32> out;
        for (const GpuCallEntry& e : d->device->callLog().entries())
            if (e.call == GpuCall::DrawIndexed || e.call == GpuCall::Draw) out.push_back(e.b);
        return out;
    }
};

// Items 0 and 2 share format 0x9 while item 1 is position only. Within one group the order becomes
// 0, 2, 1; once item 2 is in group 1 it may not move ahead of item 1, and the order stays 0, 1, 2.
TEST_F(DxDrawTest, DrawsKeepTheirGroupsAndGatherByVertexFormat) {
    gMeshes[1] = Cover(0, 1);
    gMeshes[2] = Cover(0, 2, 0x1);
    gMeshes[3] = Cover(0, 3);
    gMaterials[1] = Plain();
    struct Row {
        u32 groups[3];
        std::vector<u32> order;
    };
    for (const Row& row : {Row{{0, 0, 0}, {0, 2, 1}}, Row{{0, 0, 1}, {0, 1, 2}}}) {
        Batch b;
        b.Material(1, 0).Textures(0);
        for (u32 i = 0; i < 3; ++i) b.Geoset(i + 1, row.groups[i]);
        b.Send();
        EXPECT_EQ(DxDrawOrder(), row.order);
    }
}

// The meshes have 1, 2 and 3 triangles, so the counts name them. The first pass must run over all
// three before the second starts, not 1, 1, 2, 2, 3, 3.
TEST_F(DxDrawTest, AMultiPassMaterialDrawsEachPassOverItsRun) {
    for (u32 i = 1; i <= 3; ++i) gMeshes[i] = Cover(0, i);
    gMaterials[1] = Plain(2);
    d->device->callLog().clear();
    ASSERT_EQ(Batch().Material(1, 0).Textures(0).Geoset(1).Geoset(2).Geoset(3).Send(), u32(DDI_OK));
    EXPECT_EQ(Draws(), (std::vector<u32>{1, 2, 3, 1, 2, 3}));
    EXPECT_TRUE(SentState(0xFFFFFFFF, 23, 3)) << "the second pass tests depth for equality";
}

TEST_F(DxDrawTest, ABatchDrawsItsColourOnTheDevice) {
    // Two triangles are needed to cover the whole screen, including the pixel read back.
    gMeshes[1] = Cover(0xFF20C040, 2);
    gMaterials[1] = Plain();
    ASSERT_EQ(Send8(ClearCmd(0xFF000000, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH)), u32(DDI_OK));
    ASSERT_EQ(Batch().Material(1, 0x4).Textures(0).Geoset(1).Send(), u32(DDI_OK));
    ReadBack rb;
    ASSERT_EQ(Send8(ReadPixelsCommand(&rb)), u32(DDI_OK));
    ASSERT_TRUE(rb.gotPixels);
    // Half of all pixels is the start of the middle row when the height is even: in a 4 by 4
    // image, 8 + 2 = 10. The mask leaves alpha out.
    EXPECT_EQ(rb.pixels[rb.pixels.size() / 2 + rb.width / 2] & 0xFFFFFF, 0x20C040u);
    // Nothing stays bound after the batch.
    EXPECT_EQ(d->inBatch, 0u);
    EXPECT_EQ(d->drawState.materialCommand, nullptr);
}

TEST_F(DxDrawTest, AnEmptyBatchTouchesOnlyTheAmbientColour) {
    // The clear runs before the log is emptied, so states it sends are not counted against the
    // batch.
    ASSERT_EQ(Send8(ClearCmd(0xFF000000)), u32(DDI_OK));
    d->device->callLog().clear();
    EXPECT_EQ(Batch(0xFF102030).Send(), u32(DDI_OK));
    EXPECT_EQ(Sent(), (std::vector<std::vector<u32>>{{0xFFFFFFFF, 139, 0xFF102030}}));
}

// With identity view and projection the plane itself becomes the third column. A point at z = 2
// then gets z' = 2 - 2 = 0, which is the near plane in Direct3D's depth range.
TEST_F(DxDrawTest, ObliqueProjectionPutsTheNearPlaneOnTheClipPlane) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float plane[4] = {0, 0, 1, -2};
    float out[16];
    DxDrawObliqueProjection(identity, identity, plane, out);
    // Row vectors: z' = x * m[0][2] + y * m[1][2] + z * m[2][2] + w * m[3][2].
    EXPECT_EQ(std::vector<float>({out[2], out[6], out[10], out[14]}), std::vector<float>({0, 0, 1, -2}));
}

}  // namespace
