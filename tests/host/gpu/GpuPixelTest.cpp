// Pixels drawn by the device on a 16 x 16 target with alpha, against values
// computed here: coverage, texture formats, blending, depth, fog, the stage combiner.

#include "GpuTestKit.h"

#include <functional>

#include <sys/resource.h>

namespace host::test {
namespace {

// Draws small shapes on the device and compares the pixels read back, alpha included, with values
// worked out in the test. SetUp leaves the quad program bound; a test then picks the texture or
// the vertex colour as the stage output, clears, draws and reads back. States last from draw to
// draw within a test, so the table-driven tests set again whatever another row may have changed.
// The free functions between the tests compute expected colours without the device. Objects a test
// creates are unbound and released at its end.
class GpuPixelTest : public GpuFixture {
protected:
    void SetUp() override {
        // Has to come before the base SetUp, so that the format is in place when the fixture sets
        // itself up; useQuadProgram comes after it because it works on the fixture's device.
        format_ = GpuFormat::A8R8G8B8;
        GpuFixture::SetUp();
        useQuadProgram();
    }

    // Passes the sampled texel through unchanged. Colour and alpha have separate operations, so
    // both pairs are needed for the texture's alpha to reach the target.
    void selectTexture(u32 stage = 0) {
        dev_->setTextureStageState(stage, GpuTss::ColorOp, GpuTop::SelectArg1);
        dev_->setTextureStageState(stage, GpuTss::ColorArg1, GpuTa::Texture);
        dev_->setTextureStageState(stage, GpuTss::AlphaOp, GpuTop::SelectArg1);
        dev_->setTextureStageState(stage, GpuTss::AlphaArg1, GpuTa::Texture);
    }

    // Passes the interpolated vertex colour through with its alpha, so that a pixel shows exactly
    // what its vertices carried, whatever texture is bound.
    void selectDiffuse() {
        dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
        dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Diffuse);
        dev_->setTextureStageState(0, GpuTss::AlphaOp, GpuTop::SelectArg1);
        dev_->setTextureStageState(0, GpuTss::AlphaArg1, GpuTa::Diffuse);
    }

    // No rectangles means the whole target. The depth goes back to 1, the farthest value, so that
    // a later phase of a test is not hidden behind what an earlier one drew.
    void clearTo(u32 color) { dev_->clear(0, nullptr, GpuClear::Target | GpuClear::Depth, color, 1.0f, 0); }
};

// ---- coverage ----

TEST_F(GpuPixelTest, CoverageFollowsPixelCentresAndTheTopLeftRule) {
    selectDiffuse();
    clearTo(0);
    // Edges through pixel centres: left and top edges are in, right and bottom out.
    QuadVertex q[4] = {{2, 2, 0, 0xFF0000FF, 0, 0}, {6, 2, 0, 0xFF0000FF, 0, 0},
                       {2, 6, 0, 0xFF0000FF, 0, 0}, {6, 6, 0, 0xFF0000FF, 0, 0}};
    // Pixels 2 to 5 are in on both axes, 16 in all. The edge between the strip's two triangles
    // also runs through centres, at (5,3), (4,4) and (3,5), and these must be filled by one
    // triangle or the other.
    drawStrip(q, 4);
    std::vector<u32> px = readBack();
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            EXPECT_EQ(px[y * kSize + x], (x >= 2 && x < 6 && y >= 2 && y < 6) ? 0xFF0000FFu : 0u) << x << "," << y;

    // A fan of triangles with shared, slanted edges: additive blending shows any
    // pixel drawn twice or missed.
    clearTo(0);
    // With both factors at one a draw adds to the target: a pixel covered once holds 0x01010101,
    // one covered twice would hold 0x02020202.
    dev_->setRenderState(GpuRs::AlphaBlendEnable, 1);
    dev_->setRenderState(GpuRs::SrcBlend, GpuBlend::One);
    dev_->setRenderState(GpuRs::DestBlend, GpuBlend::One);
    const float cx = 7.13f, cy = 6.91f;
    // No pixel centre lies within 0.04 pixels of the outline.
    const float ring[6][2] = {{1.4f, 2.71f}, {9.61f, 0.75f}, {14.75f, 5.1f}, {13.14f, 14.41f}, {5.72f, 13.33f},
                              {0.78f, 8.52f}};
    // Triangle i spans the centre and ring points i and i + 1; the remainder closes the ring from
    // point 5 back to point 0. Neighbours share an edge with the same end points, named in
    // opposite order.
    for (int i = 0; i < 6; ++i) {
        const float* a = ring[i];
        const float* b = ring[(i + 1) % 6];
        QuadVertex tri[3] = {{cx, cy, 0, 0x01010101, 0, 0}, {a[0], a[1], 0, 0x01010101, 0, 0},
                             {b[0], b[1], 0, 0x01010101, 0, 0}};
        // Direct draw calls need a scene opened around them, unlike drawStrip and drawQuad, which
        // the tests call on their own.
        ASSERT_EQ(dev_->beginScene(), GpuStatus::Ok);
        ASSERT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::TriangleList, 1, tri, sizeof(QuadVertex)), GpuStatus::Ok);
        dev_->endScene();
    }
    px = readBack();
    u32 covered = 0;
    for (u32 c : px) {
        // Catches double coverage at once; pixels missed along an edge show up only in the count
        // compared at the end.
        ASSERT_TRUE(c == 0 || c == 0x01010101) << std::hex << c;
        covered += c != 0;
    }
    // Pixel centres inside the hexagon, counted directly.
    u32 inside = 0;
    for (u32 y = 0; y < kSize; ++y) {
        for (u32 x = 0; x < kSize; ++x) {
            // A centre is inside when it lies on the same side of all six edges. The ring runs
            // clockwise on screen with y downwards, which makes the cross product positive inside:
            // for centre (7,7) and the first edge it is about 46. Since no centre is close to the
            // outline, the strict comparison needs no rule for ties.
            bool in = true;
            for (int i = 0; i < 6 && in; ++i) {
                const float* a = ring[i];
                const float* b = ring[(i + 1) % 6];
                in = (b[0] - a[0]) * (float(y) - a[1]) - (b[1] - a[1]) * (float(x) - a[0]) > 0;
            }
            inside += in;
        }
    }
    EXPECT_EQ(covered, inside);
}

TEST_F(GpuPixelTest, IndicesOutsideTheBoundVerticesSkipOnlyTheirTriangles) {
    selectDiffuse();
    clearTo(0);
    // Corners half a pixel outside the first and last centres make the four vertices span the
    // whole 16 x 16 target.
    const QuadVertex v[4] = {{-0.5f, -0.5f, 0, 0xFFFF0000, 0, 0}, {15.5f, -0.5f, 0, 0xFFFF0000, 0, 0},
                             {-0.5f, 15.5f, 0, 0xFFFF0000, 0, 0}, {15.5f, 15.5f, 0, 0xFFFF0000, 0, 0}};
    GpuVertexBuffer* vb = nullptr;
    GpuIndexBuffer* ib = nullptr;
    ASSERT_EQ(dev_->createVertexBuffer(sizeof v, GpuUsage::WriteOnly, 0, GpuPool::Managed, &vb), GpuStatus::Ok);
    // Twelve bytes hold the six 16-bit indices and no more, which the refused draw further down
    // relies on.
    ASSERT_EQ(dev_->createIndexBuffer(12, GpuUsage::WriteOnly, GpuFormat::Index16, GpuPool::Managed, &ib),
              GpuStatus::Ok);
    void* p;
    // Offset and size 0 lock the whole buffer; the same holds for the index buffer.
    vb->lock(0, 0, &p, 0);
    std::memcpy(p, v, sizeof v);
    vb->unlock();
    const u16 idx[6] = {0, 1, 2, 2, 1, 40};  // the second triangle reads past the buffer
    ib->lock(0, 0, &p, 0);
    std::memcpy(p, idx, sizeof idx);
    ib->unlock();
    dev_->setStreamSource(0, vb, 0, sizeof(QuadVertex));
    dev_->setIndices(ib);
    ASSERT_EQ(dev_->beginScene(), GpuStatus::Ok);
    // Index 40 is no reason to refuse the call: it reports Ok, draws triangle 0, 1, 2 and leaves
    // out the other.
    EXPECT_EQ(dev_->drawIndexedPrimitive(GpuPrimitive::TriangleList, 0, 0, 4, 0, 2), GpuStatus::Ok);
    // A base vertex that moves every index out of the buffer draws nothing.
    EXPECT_EQ(dev_->drawIndexedPrimitive(GpuPrimitive::TriangleList, 100, 0, 4, 0, 2), GpuStatus::Ok);
    // Starting at index 4, two triangles would need indices 4 to 9 of a buffer that ends at 5.
    // Running out of indices fails the call, while an index naming a missing vertex only costs its
    // triangle.
    EXPECT_EQ(dev_->drawIndexedPrimitive(GpuPrimitive::TriangleList, 0, 0, 4, 4, 2), GpuStatus::InvalidCall);
    dev_->endScene();
    std::vector<u32> px = readBack();
    EXPECT_EQ(px[0], 0xFFFF0000u);                  // first triangle: upper left
    EXPECT_EQ(px[kSize * kSize - 1], 0u);           // second: lower right, skipped
    // The device must stop referring to the buffers before the test gives up its own references to
    // them.
    dev_->setStreamSource(0, nullptr, 0, 0);
    dev_->setIndices(nullptr);
    vb->release();
    ib->release();
}

TEST_F(GpuPixelTest, IndexedUserDrawsNeedAVertexCountAndReadNoFurther) {
    selectDiffuse();
    clearTo(0);
    const QuadVertex v[3] = {{-0.5f, -0.5f, 0, 0xFF00FF00, 0, 0},
                             {15.5f, -0.5f, 0, 0xFF00FF00, 0, 0},
                             {-0.5f, 15.5f, 0, 0xFF00FF00, 0, 0}};
    const u16 idx[6] = {0, 1, 2, 0, 1, 3};  // the second triangle names a vertex past the caller's three
    ASSERT_EQ(dev_->beginScene(), GpuStatus::Ok);
    // The vertex count is 0 here. The call is refused although indices 0 to 2 would fit the array,
    // because the count is all the device knows about the length of the caller's memory.
    EXPECT_EQ(dev_->drawIndexedPrimitiveUP(GpuPrimitive::TriangleList, 0, 0, 1, idx, GpuFormat::Index16, v,
                                           sizeof(QuadVertex)),
              GpuStatus::InvalidCall);
    // Checked before the next draw, while the count can still show that the refused call produced
    // no pixels.
    EXPECT_EQ(dev_->pixelsDrawn(), 0u);
    // With a count of 3, vertices 0 to 2 may be read. The second triangle names vertex 3 and is
    // dropped, while the first is still drawn and the call reports Ok.
    EXPECT_EQ(dev_->drawIndexedPrimitiveUP(GpuPrimitive::TriangleList, 0, 3, 2, idx, GpuFormat::Index16, v,
                                           sizeof(QuadVertex)),
              GpuStatus::Ok);
    dev_->endScene();
    EXPECT_EQ(pixel(0, 0), 0xFF00FF00u);
}

// Vertex numbers that nothing bounds (a stride-0 stream, program inputs outside
// the layout) far apart in a few indices: the draw must cost what the indices
// cost. The child runs with little address space, so a slot per number in the
// span fails there instead of filling the machine's memory.
TEST_F(GpuPixelTest, FarApartIndicesOfUnboundedVerticesCostOnlyTheirCount) {
    // The numbers span 0xF0000001 values, about four thousand million, so even one byte for each
    // would be far more than the 1 GiB the child is allowed.
    const u32 idx[3] = {0, 0xF0000000u, 1};
    GpuVertexBuffer* vb = nullptr;
    GpuIndexBuffer* ib = nullptr;
    // Room for one vertex only. It is filled with zeros, so positions read from it coincide: the
    // test is about cost and status, not about pixels.
    ASSERT_EQ(dev_->createVertexBuffer(sizeof(QuadVertex), GpuUsage::WriteOnly, 0, GpuPool::Managed, &vb),
              GpuStatus::Ok);
    ASSERT_EQ(dev_->createIndexBuffer(sizeof idx, GpuUsage::WriteOnly, GpuFormat::Index32, GpuPool::Managed, &ib),
              GpuStatus::Ok);
    void* p;
    vb->lock(0, 0, &p, 0);
    std::memset(p, 0, sizeof(QuadVertex));
    vb->unlock();
    ib->lock(0, 0, &p, 0);
    std::memcpy(p, idx, sizeof idx);
    ib->unlock();
    // A program reading only an input no layout here holds.
    ShaderWriter w;
    w.dcl(GpuDeclUsage::TexCoord, 5, ShaderReg::v(3)).mov(ShaderReg::oPos(), ShaderReg::v(3));
    std::vector<u32> tokens = w.finish();
    GpuShader* outside = nullptr;
    ASSERT_EQ(dev_->createVertexShader(tokens.data(), tokens.size(), &outside), GpuStatus::Ok);
    // Three zeroed vertices to go with the count of 3 passed below; the program bound for that
    // draw takes no input from them.
    const QuadVertex user[3]{};

    // Runs only in the child process that EXPECT_EXIT starts, so neither the memory limit nor the
    // exit touches the test program itself. Results are gathered in ok and leave the child as its
    // exit code.
    auto drawCapped = [&] {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // One GiB for both the soft and the hard limit. Address and thread sanitizer builds go
        // without it, since those tools reserve far more address space than that for themselves.
        rlimit cap{u64(1) << 30, u64(1) << 30};
        setrlimit(RLIMIT_AS, &cap);
#endif
        bool ok = dev_->beginScene() == GpuStatus::Ok;
        dev_->setIndices(ib);
        dev_->setStreamSource(0, vb, 0, 0);  // stride 0: every vertex reads the same bytes
        ok &= dev_->drawIndexedPrimitive(GpuPrimitive::TriangleList, 0, 0, 1, 0, 1) == GpuStatus::Ok;
        dev_->setVertexShader(outside);
        // The stride is an ordinary one again; what leaves the vertex numbers unbounded now is the
        // program, whose only input is not in the layout.
        dev_->setStreamSource(0, vb, 0, sizeof(QuadVertex));
        ok &= dev_->drawIndexedPrimitive(GpuPrimitive::TriangleList, 0, 0, 1, 0, 1) == GpuStatus::Ok;
        ok &= dev_->drawIndexedPrimitiveUP(GpuPrimitive::TriangleList, 0, 3, 1, idx, GpuFormat::Index32, user,
                                           sizeof(QuadVertex)) == GpuStatus::Ok;
        ok &= dev_->endScene() == GpuStatus::Ok;
        // The child has to end here with a code: EXPECT_EXIT counts a statement that simply
        // returns as a failure. Running out of memory earlier would end the child in another way
        // and fail the test too.
        std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(drawCapped(), ::testing::ExitedWithCode(0), "");
    dev_->setStreamSource(0, nullptr, 0, 0);
    dev_->setIndices(nullptr);
    outside->release();
    vb->release();
    ib->release();
}

// ---- textures ----

TEST_F(GpuPixelTest, AlphaBlendedA4R4G4B4Quad) {
    u16 texels[16];
    // Alpha counts up and red down, while 7 and 3 are odd, so green and blue also take each of the
    // 16 values once. Texel 5 has alpha 5, red 10, green 3 and blue 15, which is 0x5A3F.
    for (u32 i = 0; i < 16; ++i) texels[i] = u16((i << 12) | ((15 - i) << 8) | ((i * 7 % 16) << 4) | (i * 3 % 16));
    GpuTexture* tex = makeTexture(4, 4, GpuFormat::A4R4G4B4, texels, 8, 4);
    ASSERT_NE(tex, nullptr);
    // An alpha of 0x80 rather than 255 lets the blending of the alpha channel be checked along
    // with the colours.
    const u32 background = 0x80336699;
    clearTo(background);
    dev_->setTexture(0, tex);
    selectTexture();
    dev_->setRenderState(GpuRs::AlphaBlendEnable, 1);
    dev_->setRenderState(GpuRs::SrcBlend, GpuBlend::SrcAlpha);
    dev_->setRenderState(GpuRs::DestBlend, GpuBlend::InvSrcAlpha);
    // Four pixels for four texels on both axes, so pixel (x + 4, y + 4) samples texel (x, y) at
    // its centre.
    drawQuad(4, 4, 8, 8, 0, 0xFFFFFFFF);
    std::vector<u32> px = readBack();
    for (u32 y = 0; y < 4; ++y) {
        for (u32 x = 0; x < 4; ++x) {
            u16 t = texels[y * 4 + x];
            // Multiplying by 17 repeats the four bits, so 0xA becomes 0xAA and 15 becomes 255.
            u32 a = (t >> 12) * 17;
            u32 expected = 0;
            for (int s = 0; s < 32; s += 8) {
                // An 8-bit channel at shift s comes from the four bits at s / 2: red at 16 from
                // bits 8 to 11.
                u32 src = s == 24 ? a : ((t >> (s / 2)) & 15) * 17;
                // Alpha is blended with the same factors as colour. For texel 5 it is 85, and the
                // result is (85 * 85 + 128 * 170) / 255 = 113.7, rounded to 114.
                expected |= u32(std::lround((src * a + Ch(background, s) * (255 - a)) / 255.0)) << s;
            }
            EXPECT_EQ(px[(y + 4) * kSize + x + 4], expected) << x << "," << y;
        }
    }
    // Pixel (3,3) touches the quad's upper left corner from outside and must keep the background.
    EXPECT_EQ(px[3 * kSize + 3], background);
    dev_->setTexture(0, nullptr);
    tex->release();
}

// An independent decode of the block formats.
u32 Expand565(u16 c) {
    // The top bits are repeated below, so that 0 stays 0 and the largest value reaches 255: 31
    // gives 248 + 7. The word 0xF800 becomes 0xFFFF0000.
    u32 r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return Argb(255, (r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
}

u32 Mix(u32 a, u32 b, u32 wa, u32 wb) {  // (wa * a + wb * b) / (wa + wb), rounded, per channel
    u32 out = 0;
    // Half the divisor is added before the division, which rounds to nearest. Red and blue mixed 2
    // to 1 give (510 + 1) / 3 = 170 for red and (255 + 1) / 3 = 85 for blue.
    for (int s = 0; s < 32; s += 8) out |= ((wa * Ch(a, s) + wb * Ch(b, s) + (wa + wb) / 2) / (wa + wb)) << s;
    return out;
}

void ReferenceDecode(GpuFormat f, const u8* block, u32 out[16]) {
    // A Dxt1 block is only the eight colour bytes; the other two formats put eight bytes of alpha
    // in front of them.
    const u8* color = f == GpuFormat::Dxt1 ? block : block + 8;
    u16 c0 = u16(color[0] | color[1] << 8), c1 = u16(color[2] | color[3] << 8);
    u32 pal[4] = {Expand565(c0), Expand565(c1), 0, 0};
    // In Dxt1 the order of the end points chooses the palette, and equal ones fall into the branch
    // with transparent black. Dxt3 and Dxt5 use four colours whatever the order. The comparison is
    // made on the packed 16-bit words, not on the expanded colours.
    if (f != GpuFormat::Dxt1 || c0 > c1) {
        pal[2] = Mix(pal[0], pal[1], 2, 1);
        pal[3] = Mix(pal[0], pal[1], 1, 2);
    } else {
        pal[2] = Mix(pal[0], pal[1], 1, 1);
        pal[3] = 0;  // transparent black
    }
    // One byte per row of four texels, with the leftmost texel in the lowest two bits: 0xE4
    // selects palette entries 0, 1, 2, 3 from left to right.
    for (int i = 0; i < 16; ++i) out[i] = pal[(color[4 + i / 4] >> (2 * (i % 4))) & 3];
    // Two texels to a byte, the low half first: 0x10, 0x32 give the alphas 0, 17, 34, 51. The
    // alpha the palette supplied is replaced.
    if (f == GpuFormat::Dxt3) {
        for (int i = 0; i < 16; ++i) out[i] = (out[i] & 0x00FFFFFF) | (((block[i / 2] >> (4 * (i % 2))) & 15) * 17u) << 24;
    }
    if (f == GpuFormat::Dxt5) {
        u32 a0 = block[0], a1 = block[1];
        u32 alpha[8] = {a0, a1};
        // Entries 2 to 7 lie between the end points. With 200 and 40 there are six steps, the
        // first (6 * 200 + 40 + 3) / 7 = 177. When a0 is not larger there are four, with 30 and
        // 220 starting at (4 * 30 + 220 + 2) / 5 = 68, and entry 6 is 0.
        for (u32 k = 1; k <= 6; ++k)
            alpha[k + 1] = a0 > a1 ? ((7 - k) * a0 + k * a1 + 3) / 7 : k <= 4 ? ((5 - k) * a0 + k * a1 + 2) / 5 : 0;
        // Entry 7 is full opacity in the four-step form; it has to be set after the loop, which
        // leaves a 0 there.
        if (a0 <= a1) alpha[7] = 255;
        for (int i = 0; i < 16; ++i) {
            // The 3-bit codes form one run of 48 bits from byte 2 on and cross byte borders: texel
            // 2 takes bits 6 and 7 of the first byte and bit 0 of the next. That is why a code is
            // put together bit by bit.
            u32 bit = 3 * i;
            u32 code = 0;
            for (int k = 0; k < 3; ++k) code |= ((block[2 + (bit + k) / 8] >> ((bit + k) % 8)) & 1) << k;
            out[i] = (out[i] & 0x00FFFFFF) | (alpha[code] << 24);
        }
    }
}

TEST_F(GpuPixelTest, BlockCompressedQuadsShowTheReferenceDecode) {
    const u8 dxt1[4][8] = {
        {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x1B, 0x4E, 0xB1},  // four colours, red to blue
        {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xE4, 0x1B, 0x33},  // c0 < c1: a half-way colour and transparency
        {0x10, 0x84, 0x10, 0x84, 0x55, 0xAA, 0xFF, 0x00},  // equal endpoints
        {0x3C, 0x5A, 0x34, 0x12, 0x93, 0x6C, 0xC6, 0x39},
    };
    // The colour halves repeat the four Dxt1 blocks, so the block with c0 < c1 must now decode to
    // four colours and no transparency. The alpha halves cover a0 above, below and equal to a1.
    const u8 dxt5[4][16] = {
        {200, 40, 0x88, 0xC6, 0xFA, 0x05, 0x39, 0x77, 0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x1B, 0x4E, 0xB1},
        {30, 220, 0xFF, 0xB6, 0x6D, 0xDB, 0x92, 0x24, 0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xE4, 0x1B, 0x33},
        {0, 255, 0x53, 0x9C, 0xFE, 0x11, 0x22, 0x33, 0x10, 0x84, 0x10, 0x84, 0x55, 0xAA, 0xFF, 0x00},
        {255, 255, 0, 0, 0, 0, 0, 0, 0x3C, 0x5A, 0x34, 0x12, 0x93, 0x6C, 0xC6, 0x39},
    };
    // The first block holds the alpha values 0 to 15 in texel order; the last two are fully
    // transparent and fully opaque over the same kind of colour data.
    const u8 dxt3[4][16] = {
        {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x1B, 0x4E, 0xB1},
        {0xFF, 0x00, 0xF0, 0x0F, 0x5A, 0xA5, 0x12, 0x34, 0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xE4, 0x1B, 0x33},
        {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0x55, 0xAA, 0xFF, 0x00},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3C, 0x5A, 0x34, 0x12, 0x93, 0x6C, 0xC6, 0x39},
    };
    selectTexture();
    for (GpuFormat f : {GpuFormat::Dxt1, GpuFormat::Dxt3, GpuFormat::Dxt5}) {
        const u8* blocks = f == GpuFormat::Dxt1 ? &dxt1[0][0] : f == GpuFormat::Dxt3 ? &dxt3[0][0] : &dxt5[0][0];
        // Rows are counted in blocks for these formats: the texture is 8 texels high but has two
        // rows, each of two blocks.
        const u32 blockBytes = f == GpuFormat::Dxt1 ? 8 : 16;
        // Two rows of two blocks.
        GpuTexture* tex = makeTexture(8, 8, f, blocks, 2 * blockBytes, 2);
        ASSERT_NE(tex, nullptr);
        dev_->setTexture(0, tex);
        // A clear value unlike the decoded colours, so a pixel the quad missed cannot pass for a
        // texel.
        clearTo(0x12345678);
        drawQuad(0, 0, 8, 8, 0, 0xFFFFFFFF);
        std::vector<u32> px = readBack();
        for (u32 b = 0; b < 4; ++b) {
            u32 ref[16];
            ReferenceDecode(f, blocks + b * blockBytes, ref);
            for (u32 i = 0; i < 16; ++i) {
                // Block b sits at column b % 2, row b / 2, and texel i within it the same way with
                // 4: block 3, texel 6 is pixel (6,5).
                u32 x = (b % 2) * 4 + i % 4, y = (b / 2) * 4 + i / 4;
                EXPECT_EQ(px[y * kSize + x], ref[i]) << "format " << std::hex << u32(f) << " block " << b
                                                     << " texel " << i;
            }
        }
        dev_->setTexture(0, nullptr);
        tex->release();
    }
}

TEST_F(GpuPixelTest, SamplingAddressesFiltersAndChoosesMipLevels) {
    // Address modes over a 2 x 1 texture drawn with coordinates 0..2.
    const u32 two[2] = {0xFF000000, 0xFFFFFFFF};
    GpuTexture* t2 = makeTexture(2, 1, GpuFormat::A8R8G8B8, two, 8, 1);
    dev_->setTexture(0, t2);
    selectTexture();
    // Eight pixels share the coordinates 0 to 2, so pixel x samples u = (x + 0.5) / 4. A texel
    // covers two pixels; pixels 4 to 7 lie beyond 1, where the address mode decides.
    QuadVertex q[4] = {{-0.5f, -0.5f, 0, 0, 0, 0}, {7.5f, -0.5f, 0, 0, 2, 0}, {-0.5f, 0.5f, 0, 0, 0, 1},
                       {7.5f, 0.5f, 0, 0, 2, 1}};
    struct Row {
        u32 address;
        u32 filter;
        u32 expected[8];
    };
    // Beyond 1, wrapping starts again with black, clamping stays on the last texel, and mirroring
    // runs backwards through white to black. The table leaves alpha out of the black entries; it
    // is added in the comparison.
    const Row rows[] = {
        {GpuAddress::Wrap, GpuFilter::Point, {0, 0, ~0u, ~0u, 0, 0, ~0u, ~0u}},
        {GpuAddress::Clamp, GpuFilter::Point, {0, 0, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u}},
        {GpuAddress::Mirror, GpuFilter::Point, {0, 0, ~0u, ~0u, ~0u, ~0u, 0, 0}},
    };
    for (const Row& r : rows) {
        dev_->setSamplerState(0, GpuSamp::AddressU, r.address);
        dev_->setSamplerState(0, GpuSamp::MagFilter, r.filter);
        drawStrip(q, 4);
        std::vector<u32> px = readBack();
        for (u32 x = 0; x < 8; ++x)
            EXPECT_EQ(px[x], r.expected[x] | 0xFF000000u) << "address " << r.address << " x " << x;
    }
    // Linear filtering halfway between the texel centres, clamped at the edges.
    dev_->setSamplerState(0, GpuSamp::AddressU, GpuAddress::Clamp);
    dev_->setSamplerState(0, GpuSamp::MagFilter, GpuFilter::Linear);
    // Coordinates 0 to 1 over four pixels enlarge the two texels by two, so the magnification
    // filter is the one at work.
    QuadVertex half[4] = {{-0.5f, -0.5f, 0, 0, 0, 0}, {3.5f, -0.5f, 0, 0, 1, 0}, {-0.5f, 0.5f, 0, 0, 0, 1},
                          {3.5f, 0.5f, 0, 0, 1, 1}};
    drawStrip(half, 4);
    std::vector<u32> px = readBack();
    // Pixel x samples at u = (x + 0.5) / 4: texel positions -0.25, 0.25, 0.75, 1.25.
    const u32 grey[4] = {0, 63, 191, 255};
    for (u32 x = 0; x < 4; ++x) EXPECT_EQ(px[x], 0xFF000000u | grey[x] * 0x010101u) << x;
    dev_->setTexture(0, nullptr);
    t2->release();

    // A mip chain whose levels are flat colours; a 2 x 2 quad shows an 8 x 8
    // texture at level 2.
    GpuTexture* mip = nullptr;
    // A level count of 0 asks for the full chain, here four levels with sides 8, 4, 2 and 1.
    ASSERT_EQ(dev_->createTexture(8, 8, 0, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, &mip), GpuStatus::Ok);
    // With one colour per level, any sample tells which level it came from, wherever in the level
    // it was taken.
    const u32 levelColor[4] = {0xFF100000, 0xFF002000, 0xFF000030, 0xFF404040};
    for (u32 l = 0; l < 4; ++l) {
        GpuLockedRect lr;
        ASSERT_EQ(mip->lockRect(l, lr, nullptr, 0), GpuStatus::Ok);
        u32 side = 8 >> l;
        for (u32 y = 0; y < side; ++y)
            for (u32 x = 0; x < side; ++x) reinterpret_cast<u32*>(static_cast<u8*>(lr.bits) + y * lr.pitch)[x] = levelColor[l];
        mip->unlockRect(l);
    }
    dev_->setTexture(0, mip);
    dev_->setSamplerState(0, GpuSamp::MinFilter, GpuFilter::Point);
    struct MipRow {
        u32 mipFilter, maxMipLevel, lod;
        u32 expected;
    };
    // Eight texels over two pixels are four texels per pixel, and log2(4) = 2. Without a mip
    // filter the most detailed level allowed is used, which either the sampler's limit or the
    // texture's lod can raise. The linear row lands exactly on level 2, so level 3 gets no weight.
    const MipRow mipRows[] = {
        {GpuFilter::Point, 0, 0, levelColor[2]},
        {GpuFilter::None, 0, 0, levelColor[0]},
        {GpuFilter::None, 1, 0, levelColor[1]},
        {GpuFilter::None, 0, 3, levelColor[3]},
        {GpuFilter::Linear, 0, 0, levelColor[2]},
    };
    // All three settings are written for each row, so a limit from the row before cannot carry
    // over.
    for (const MipRow& r : mipRows) {
        dev_->setSamplerState(0, GpuSamp::MipFilter, r.mipFilter);
        dev_->setSamplerState(0, GpuSamp::MaxMipLevel, r.maxMipLevel);
        mip->setLod(r.lod);
        drawQuad(0, 0, 2, 2, 0, 0xFFFFFFFF);
        EXPECT_EQ(pixel(1, 1), r.expected) << "mip filter " << r.mipFilter << " lod " << r.lod;
    }
    dev_->setTexture(0, nullptr);
    mip->release();
}

TEST_F(GpuPixelTest, TextureCoordinatesArePerspectiveCorrect) {
    // Clip-space positions straight through, w 1 on the left and 3 on the right.
    ShaderWriter w;
    w.dcl(GpuDeclUsage::Position, 0, ShaderReg::v(0))
        .dcl(GpuDeclUsage::TexCoord, 0, ShaderReg::v(1))
        .mov(ShaderReg::oPos(), ShaderReg::v(0))
        .mov(ShaderReg::oT(0), ShaderReg::v(1));
    std::vector<u32> tokens = w.finish();
    GpuShader* program = nullptr;
    GpuVertexLayout* layout = nullptr;
    ASSERT_EQ(dev_->createVertexShader(tokens.data(), tokens.size(), &program), GpuStatus::Ok);
    // Four floats of position, then two of texture coordinates from byte 16, which matches the six
    // floats in a row of v below; the stride passed to the draw is the size of such a row.
    const GpuVertexElement elements[] = {{0, 0, GpuDeclType::Float4, 0, GpuDeclUsage::Position, 0},
                                         {0, 16, GpuDeclType::Float2, 0, GpuDeclUsage::TexCoord, 0},
                                         GpuVertexElementEnd};
    ASSERT_EQ(dev_->createVertexLayout(elements, &layout), GpuStatus::Ok);
    dev_->setVertexShader(program);
    dev_->setVertexLayout(layout);
    clearTo(0);
    u32 stripes[16];
    // Sixteen different reds, 0 to 240 in steps of 16, so that a pixel's colour names the texel it
    // read.
    for (u32 i = 0; i < 16; ++i) stripes[i] = 0xFF000000u | (i * 16) << 16;
    GpuTexture* tex = makeTexture(16, 1, GpuFormat::A8R8G8B8, stripes, 64, 1);
    dev_->setTexture(0, tex);
    selectTexture();
    const float w0 = 1.0f, w1 = 3.0f;
    // x and y are plus or minus w, so after the division by w the corners land on those of the
    // target although the two sides have different depths.
    const float v[4][6] = {{-w0, w0, 0, w0, 0, 0}, {w1, w1, 0, w1, 1, 0}, {-w0, -w0, 0, w0, 0, 1}, {w1, -w1, 0, w1, 1, 1}};
    ASSERT_EQ(dev_->beginScene(), GpuStatus::Ok);
    ASSERT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::TriangleStrip, 2, v, sizeof v[0]), GpuStatus::Ok);
    dev_->endScene();
    std::vector<u32> px = readBack();
    u32 checked = 0;
    for (u32 x = 0; x < kSize; ++x) {
        // Clip-space -1 maps to screen position 0, which is itself a pixel centre, so there is no
        // half pixel to add here.
        double t = x / 16.0;  // screen-space position of the pixel centre across the quad
        // u / w and 1 / w change linearly across the screen, u alone does not. For x = 10, t is
        // 0.625 and u is 0.2083 / 0.5833 * 16 = 5.7, so stripe 5; plain interpolation would give
        // stripe 10.
        double u = (t / w1) / ((1 - t) / w0 + t / w1) * 16.0;
        if (u - std::floor(u) < 0.05 || u - std::floor(u) > 0.95) continue;  // too close to a texel edge
        EXPECT_EQ(px[7 * kSize + x], stripes[u32(u)]) << x;
        ++checked;
    }
    // Keeps the skipping above from emptying the test. Pixels 0, 8 and 12 fall exactly on texel
    // edges; the other 13 are compared.
    EXPECT_GT(checked, 10u);
    dev_->setTexture(0, nullptr);
    dev_->setVertexShader(nullptr);
    dev_->setVertexLayout(nullptr);
    tex->release();
    program->release();
    layout->release();
}

// ---- depth and fog ----

TEST_F(GpuPixelTest, DepthTestKeepsTheNearestAndWritesOnlyWhenAsked) {
    selectDiffuse();
    clearTo(0);
    // Leaves depth 0.5 in columns 0 to 7; the green quad then passes only where the cleared depth
    // remains and leaves 0.7 in columns 8 to 15.
    drawQuad(0, 0, 8, 16, 0.5f, 0xFFFF0000);   // red, near
    drawQuad(0, 0, 16, 16, 0.7f, 0xFF00FF00);  // green behind it
    dev_->setRenderState(GpuRs::DepthWrite, 0);
    drawQuad(4, 0, 12, 16, 0.3f, 0xFF0000FF);  // blue in front, depth unchanged
    dev_->setRenderState(GpuRs::DepthWrite, 1);
    // Passes over 0.7 and fails over 0.5. Blue therefore survives in columns 4 to 7 but is painted
    // over in 8 to 11, where its own 0.3 would have kept it had it been written.
    drawQuad(0, 0, 16, 16, 0.6f, 0xFFFFFFFF);  // white between red and green
    std::vector<u32> px = readBack();
    for (u32 x = 0; x < kSize; ++x) {
        u32 expected = x < 4 ? 0xFFFF0000 : x < 8 ? 0xFF0000FF : 0xFFFFFFFF;
        EXPECT_EQ(px[5 * kSize + x], expected) << x;
    }
    // Other comparisons, and no test at all.
    dev_->setRenderState(GpuRs::DepthFunc, GpuCmp::Greater);
    drawQuad(0, 0, 16, 1, 0.55f, 0xFF123456);  // only over the red part (0.5)
    // At 0.99 this quad is behind what is there and would fail a nearest-wins test; it must appear
    // because the test is off.
    dev_->setRenderState(GpuRs::DepthEnable, 0);
    drawQuad(0, 1, 16, 2, 0.99f, 0xFF654321);
    px = readBack();
    EXPECT_EQ(px[0], 0xFF123456u);
    EXPECT_EQ(px[10], 0xFFFFFFFFu);
    EXPECT_EQ(px[kSize + 10], 0xFF654321u);
}

// Equal depths: less refuses them, less-or-equal takes them; a run 13 pixels
// wide, so whole groups and a remainder. Depth is written only where the alpha
// test let the pixel through.
TEST_F(GpuPixelTest, DepthTiesAndDepthBehindTheAlphaTest) {
    selectDiffuse();
    clearTo(0);
    // Covers pixels 1 to 13 of rows 0 and 1. Row 0 then meets the strict comparison at the same
    // depth and row 1 the one that accepts equality, so the two rows must end in different
    // colours.
    drawQuad(1, 0, 14, 2, 0.5f, 0xFFFF0000);
    dev_->setRenderState(GpuRs::DepthFunc, GpuCmp::Less);
    drawQuad(1, 0, 14, 1, 0.5f, 0xFF00FF00);
    dev_->setRenderState(GpuRs::DepthFunc, GpuCmp::LessEqual);
    drawQuad(1, 1, 14, 2, 0.5f, 0xFF0000FF);
    std::vector<u32> px = readBack();
    for (u32 x = 1; x < 14; ++x) {
        EXPECT_EQ(px[x], 0xFFFF0000u) << x;
        EXPECT_EQ(px[kSize + x], 0xFF0000FFu) << x;
    }
    // Pixels 0 and 14 border the run on either side and must be untouched by its first and last
    // groups.
    EXPECT_EQ(px[0], 0u);
    EXPECT_EQ(px[14], 0u);

    // Alpha rising from 0 on the left to 255 on the right, tested against 0x80.
    clearTo(0);
    dev_->setRenderState(GpuRs::AlphaTestEnable, 1);
    dev_->setRenderState(GpuRs::AlphaFunc, GpuCmp::GreaterEqual);
    dev_->setRenderState(GpuRs::AlphaRef, 0x80);
    const QuadVertex ramp[4] = {{0.5f, 3.5f, 0.2f, 0x00FF0000, 0, 0},
                                {13.5f, 3.5f, 0.2f, 0xFFFF0000, 1, 0},
                                {0.5f, 5.5f, 0.2f, 0x00FF0000, 0, 1},
                                {13.5f, 5.5f, 0.2f, 0xFFFF0000, 1, 1}};
    drawStrip(ramp, 4);
    // The probing quads have to pass the alpha test by not having one; only depth may decide where
    // they land.
    dev_->setRenderState(GpuRs::AlphaTestEnable, 0);
    // Where the ramp was dropped the depth must still be 1, so green passes and writes 0.3. Where
    // it was kept the depth is 0.2, which refuses both this quad and the next.
    drawQuad(0, 4, 16, 6, 0.3f, 0xFF00FF00);  // behind the kept pixels only
    drawQuad(0, 4, 16, 6, 0.25f, 0xFF0000FF);  // in front of that, behind the kept ones
    px = readBack();
    for (u32 y = 4; y < 6; ++y) {
        u32 kept = 0;
        for (u32 x = 0; x < kSize; ++x) {
            // The kept pixels carry their rising alpha, so only the colour is compared. Green may
            // not remain, since the blue quad in front of it covers the same pixels.
            const u32 c = px[y * kSize + x] & 0x00FFFFFF;
            ASSERT_TRUE(c == 0xFF0000 || c == 0x0000FF) << x << "," << y << " " << std::hex << c;
            // The ramp covers pixels 1 to 13; it keeps its right part.
            if (c == 0xFF0000) {
                EXPECT_TRUE(x >= 1 && x <= 13) << x;
                ++kept;
            } else if (x >= 1 && x <= 13) {
                EXPECT_EQ(kept, 0u) << "a dropped pixel right of a kept one at " << x;
            }
        }
        // Pixel 7 gets an alpha of 127.5, right at the reference value, so either outcome is
        // accepted: the bounds only demand that the test kept some of the ramp and dropped some.
        EXPECT_GT(kept, 3u);
        EXPECT_LT(kept, 12u);
    }
}

TEST_F(GpuPixelTest, FogBlendsTowardsTheFogColourByTheProgramsFogOutput) {
    selectDiffuse();
    clearTo(0);
    // The fog colour has alpha 0 and the drawn colour 0x80, so any fog leaking into the alpha
    // channel would show.
    const u32 fogColor = 0x00FF8010, color = 0x80204060;
    dev_->setRenderState(GpuRs::FogEnable, 1);
    dev_->setRenderState(GpuRs::FogColor, fogColor);
    // Two plain mixtures, the two ends, two values to be clamped, and one that is not a number.
    const float factors[] = {1.0f, 0.75f, 0.3f, 0.0f, 2.0f, -1.0f, NAN};
    for (u32 i = 0; i < std::size(factors); ++i) {
        setFog(factors[i]);
        // Each factor has a band two rows high; seven bands take 14 of the 16 rows.
        drawQuad(0, float(2 * i), 16, float(2 * i + 2), 0, color);
    }
    std::vector<u32> px = readBack();
    for (u32 i = 0; i < std::size(factors); ++i) {
        // Only a NaN differs from itself; it counts as 0, which is full fog, because clamp would
        // hand it back unchanged.
        float f = factors[i] == factors[i] ? std::clamp(factors[i], 0.0f, 1.0f) : 0.0f;
        // The factor is rounded to eight bits before mixing: 0.75 becomes 191. Red is then (32 *
        // 191 + 255 * 64) / 255 = 87.97, so 88.
        u32 k = u32(std::lround(f * 255.0));
        u32 expected = color & 0xFF000000;
        for (int s = 0; s < 24; s += 8)
            expected |= u32(std::lround((Ch(color, s) * k + Ch(fogColor, s) * (255 - k)) / 255.0)) << s;
        EXPECT_EQ(px[(2 * i + 1) * kSize + 5], expected) << "fog " << factors[i];
    }
}

// ---- the stage combiner ----

struct StageSpec {
    // The first six values follow the order colour then alpha. The defaults let a row leave out
    // the last two, and arg0 serves the colour and the alpha operation alike.
    u32 colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, arg0 = GpuTa::Current,
        result = GpuTa::Current;
};

// One to three stages, and a function giving the final pixel from the texel, the vertex colour and
// the texture factor, in that order.
struct CombinerRow {
    const char* name;
    std::vector<StageSpec> stages;
    std::function<u32(u32 t, u32 d, u32 f)> expected;
};

template <class F>
u32 PerChannel(u32 a, u32 b, F f) {
    // Results above 255 are cut to 255 here, so f may overshoot. It must not go below zero: in
    // unsigned arithmetic that wraps to a huge number and would come out as 255.
    u32 out = 0;
    for (int s = 0; s < 32; s += 8) out |= std::min<u32>(255, f(Ch(a, s), Ch(b, s))) << s;
    return out;
}
// The weight belongs to the first colour: 255 gives a, 0 gives b, with rounding to nearest in
// between.
u32 LerpBy(u32 a, u32 b, u32 w) {
    return PerChannel(a, b, [w](u32 x, u32 y) { return u32(std::lround((x * w + y * (255 - w)) / 255.0)); });
}

TEST_F(GpuPixelTest, EachStageOperationCombinesItsArguments) {
    using namespace GpuTa;
    using namespace GpuTop;
    // The three colours differ from one another in all four channels, so taking the wrong argument
    // changes the result. Texture minus diffuse is positive in alpha and red and negative in green
    // and blue, which exercises both sides of the subtraction.
    const u32 T = 0x80C04020, D = 0x40306090, F = 0xC0A01030;
    // Uses one operation with the same arguments for colour and alpha, so that the expected value
    // can treat the four channels alike.
    auto same = [](u32 op, u32 a1, u32 a2) { return StageSpec{op, a1, a2, op, a1, a2}; };
    const CombinerRow rows[] = {
        {"select first", {same(SelectArg1, Texture, Diffuse)}, [](u32 t, u32, u32) { return t; }},
        {"select second", {same(SelectArg2, Texture, Diffuse)}, [](u32, u32 d, u32) { return d; }},
        {"modulate", {same(Modulate, Texture, Diffuse)},
         [](u32 t, u32 d, u32) { return PerChannel(t, d, [](u32 x, u32 y) { return Mul8(x, y); }); }},
        {"modulate 2x", {same(Modulate2x, Texture, Diffuse)},
         [](u32 t, u32 d, u32) { return PerChannel(t, d, [](u32 x, u32 y) { return 2 * Mul8(x, y); }); }},
        {"add", {same(GpuTop::Add, Texture, Diffuse)},
         [](u32 t, u32 d, u32) { return PerChannel(t, d, [](u32 x, u32 y) { return x + y; }); }},
        {"add smooth", {same(AddSmooth, Texture, Diffuse)},
         [](u32 t, u32 d, u32) { return PerChannel(t, d, [](u32 x, u32 y) { return x + Mul8(y, 255 - x); }); }},
        {"subtract", {same(Subtract, Texture, Diffuse)},
         [](u32 t, u32 d, u32) { return PerChannel(t, d, [](u32 x, u32 y) { return x > y ? x - y : 0; }); }},
        {"modulate alpha, add colour", {{ModulateAlphaAddColor, Texture, Diffuse, SelectArg1, Texture, Diffuse}},
         [](u32 t, u32 d, u32) {
             // The second argument is scaled by the first one's alpha and added to the first.
             // Alpha itself comes from the texture, as the alpha operation merely selects it.
             u32 rgb = PerChannel(t, d, [t](u32 x, u32 y) { return x + Mul8(t >> 24, y); });
             return (rgb & 0x00FFFFFF) | (t & 0xFF000000);
         }},
        {"blend by texture alpha", {same(BlendTextureAlpha, TFactor, Diffuse)},
         [](u32 t, u32 d, u32 f) { return LerpBy(f, d, t >> 24); }},
        {"blend by premultiplied texture alpha", {same(BlendTextureAlphaPm, Texture, Diffuse)},
         [](u32 t, u32 d, u32) {
             return PerChannel(t, d, [t](u32 x, u32 y) { return x + Mul8(y, 255 - (t >> 24)); });
         }},
        {"blend by current alpha", {same(BlendCurrentAlpha, Texture, TFactor)},
         [](u32 t, u32 d, u32 f) { return LerpBy(t, f, d >> 24); }},
        {"texture factor", {same(SelectArg1, TFactor, Diffuse)}, [](u32, u32, u32 f) { return f; }},
        {"complement", {same(SelectArg1, Texture | Complement, Diffuse)}, [](u32 t, u32, u32) { return ~t; }},
        {"alpha replicate", {same(SelectArg1, Texture | AlphaReplicate, Diffuse)},
         [](u32 t, u32, u32) { return (t >> 24) * 0x01010101u; }},
        {"current from the stage before", {same(Modulate, Texture, Diffuse), same(GpuTop::Add, Current, TFactor)},
         [](u32 t, u32 d, u32 f) {
             return PerChannel(PerChannel(t, d, [](u32 x, u32 y) { return Mul8(x, y); }), f,
                               [](u32 x, u32 y) { return x + y; });
         }},
        {"result into the temporary",
         {{SelectArg1, Texture, Diffuse, SelectArg1, Texture, Diffuse, Current, Temp},
          same(Modulate, Temp, Current)},
         [](u32 t, u32 d, u32) { return PerChannel(t, d, [](u32 x, u32 y) { return Mul8(x, y); }); }},
        {"multiply-add", {{MultiplyAdd, Texture, Diffuse, MultiplyAdd, Texture, Diffuse, TFactor}},
         [](u32 t, u32 d, u32 f) {
             // The extra argument is the one added: factor + texture * diffuse.
             return PerChannel(f, PerChannel(t, d, [](u32 x, u32 y) { return Mul8(x, y); }),
                               [](u32 x, u32 y) { return x + y; });
         }},
        {"dot product", {same(DotProduct3, Texture, Diffuse)},
         [](u32 t, u32 d, u32) {
             s32 sum = 0;
             // Channels are read as signed values from -255 to 255. Here the sum is 129 * -159 +
             // -127 * -63 + -191 * 33 = -18813, so the result is cut to 0. It goes into all four
             // channels, alpha included.
             for (int s = 0; s < 24; s += 8) sum += (2 * s32(Ch(t, s)) - 255) * (2 * s32(Ch(d, s)) - 255);
             u32 v = sum <= 0 ? 0u : std::min<u32>(255, u32(std::lround(sum / 255.0)));
             return v * 0x01010101u;
         }},
    };
    // A single texel, so the quad's coordinates have no influence on what is sampled.
    GpuTexture* tex = makeTexture(1, 1, GpuFormat::A8R8G8B8, &T, 4, 1);
    dev_->setRenderState(GpuRs::TextureFactor, F);
    for (const CombinerRow& row : rows) {
        // Three stages are written whatever the row's length; those past its end are disabled, so
        // that the second stage of one row cannot act on the next.
        for (u32 s = 0; s < 3; ++s) {
            const bool on = s < row.stages.size();
            const StageSpec st = on ? row.stages[s] : StageSpec{GpuTop::Disable, Texture, Current, GpuTop::Disable,
                                                                Texture, Current};
            dev_->setTexture(s, s == 0 ? tex : nullptr);
            dev_->setTextureStageState(s, GpuTss::ColorOp, st.colorOp);
            dev_->setTextureStageState(s, GpuTss::ColorArg1, st.colorArg1);
            dev_->setTextureStageState(s, GpuTss::ColorArg2, st.colorArg2);
            dev_->setTextureStageState(s, GpuTss::ColorArg0, st.arg0);
            dev_->setTextureStageState(s, GpuTss::AlphaOp, st.alphaOp);
            dev_->setTextureStageState(s, GpuTss::AlphaArg1, st.alphaArg1);
            dev_->setTextureStageState(s, GpuTss::AlphaArg2, st.alphaArg2);
            dev_->setTextureStageState(s, GpuTss::AlphaArg0, st.arg0);
            // In the row that writes to Temp, Current still holds the vertex colour at the second
            // stage, so that stage multiplies the texture by the diffuse colour.
            dev_->setTextureStageState(s, GpuTss::ResultArg, st.result);
        }
        clearTo(0);
        drawQuad(0, 0, 4, 4, 0, D);
        EXPECT_EQ(pixel(2, 2), row.expected(T, D, F)) << row.name;
    }
    dev_->setTexture(0, nullptr);
    tex->release();
}

// ---- the rest of the pixel pipeline ----

struct PipelineRow {
    const char* name;
    std::function<void(GpuDevice9*)> setup;
    u32 source, dest;
    // Since ~0u is taken as a mark, no row can expect an opaque white pixel.
    std::function<u32(u32 s, u32 d)> expected;  // ~0u: the pixel is left alone
};

TEST_F(GpuPixelTest, BlendingAlphaTestCullingAndWriteMask) {
    auto rs = [](u32 state, u32 value) {
        // Captured by value: the returned function runs long after the arguments of this call are
        // gone.
        return [=](GpuDevice9* d) { d->setRenderState(state, value); };
    };
    auto blend = [](u32 src, u32 dst, u32 op = GpuBlendOp::Add) {
        return [=](GpuDevice9* d) {
            d->setRenderState(GpuRs::AlphaBlendEnable, 1);
            d->setRenderState(GpuRs::SrcBlend, src);
            d->setRenderState(GpuRs::DestBlend, dst);
            d->setRenderState(GpuRs::BlendOp, op);
        };
    };
    // Computes source * fs + target * fd per channel, with the factors as functions returning 0 to
    // 255 so that they may depend on the channel. The sum is divided and rounded once, then cut to
    // 255.
    auto factorSum = [](u32 s, u32 d, auto fs, auto fd) {
        u32 out = 0;
        for (int k = 0; k < 32; k += 8) {
            long v = std::lround((Ch(s, k) * fs(s, d, k) + Ch(d, k) * fd(s, d, k)) / 255.0);
            out |= u32(std::min(255L, v)) << k;
        }
        return out;
    };
    // In the maximum row both factors are zero: were they applied, the result would be 0, so the
    // row shows that this operation ignores them. The two alpha test rows use 0x80 and 0x7F, on
    // either side of the reference value.
    const PipelineRow rows[] = {
        {"additive", blend(GpuBlend::One, GpuBlend::One), 0x80804020, 0x40A0E010,
         [](u32 s, u32 d) { return PerChannel(s, d, [](u32 x, u32 y) { return x + y; }); }},
        {"modulate with the target", blend(GpuBlend::DestColor, GpuBlend::Zero), 0x80804020, 0x40A0E010,
         [&](u32 s, u32 d) {
             // The factor follows the channel, so alpha is multiplied by the target's alpha. For
             // red this is 128 * 160 / 255 = 80.3, so 80.
             return factorSum(s, d, [](u32, u32 d2, int k) { return Ch(d2, k); }, [](u32, u32, int) { return 0u; });
         }},
        {"inverse target alpha", blend(GpuBlend::InvDestAlpha, GpuBlend::SrcColor), 0x80804020, 0x40A0E010,
         [&](u32 s, u32 d) {
             // One factor for all four channels: the target's alpha is 0x40, which leaves 191.
             return factorSum(s, d, [](u32, u32 d2, int) { return 255 - (d2 >> 24); },
                              [](u32 s2, u32, int k) { return Ch(s2, k); });
         }},
        {"reverse subtract", blend(GpuBlend::One, GpuBlend::One, GpuBlendOp::RevSubtract), 0x10204080, 0x40A0E010,
         [](u32 s, u32 d) { return PerChannel(d, s, [](u32 x, u32 y) { return x > y ? x - y : 0; }); }},
        {"maximum", blend(GpuBlend::Zero, GpuBlend::Zero, GpuBlendOp::Max), 0x10F04080, 0x40A0E010,
         [](u32 s, u32 d) { return PerChannel(s, d, [](u32 x, u32 y) { return std::max(x, y); }); }},
        {"alpha test passes",
         [](GpuDevice9* d) {
             d->setRenderState(GpuRs::AlphaTestEnable, 1);
             d->setRenderState(GpuRs::AlphaFunc, GpuCmp::GreaterEqual);
             d->setRenderState(GpuRs::AlphaRef, 0x80);
         },
         0x80123456, 0x40A0E010, [](u32 s, u32) { return s; }},
        {"alpha test rejects",
         [](GpuDevice9* d) {
             d->setRenderState(GpuRs::AlphaTestEnable, 1);
             d->setRenderState(GpuRs::AlphaFunc, GpuCmp::GreaterEqual);
             d->setRenderState(GpuRs::AlphaRef, 0x80);
         },
         0x7F123456, 0x40A0E010, [](u32, u32) { return ~0u; }},
        {"clockwise triangles culled", rs(GpuRs::CullMode, GpuCull::Clockwise), 0x80123456, 0x40A0E010,
         [](u32, u32) { return ~0u; }},
        {"counter-clockwise culling keeps them", rs(GpuRs::CullMode, GpuCull::CounterClockwise), 0x80123456,
         0x40A0E010, [](u32 s, u32) { return s; }},
        {"green and alpha only", rs(GpuRs::ColorWriteEnable, 0xA), 0x80123456, 0x40A0E010,
         [](u32 s, u32 d) { return (s & 0xFF00FF00) | (d & 0x00FF00FF); }},
    };
    selectDiffuse();
    for (const PipelineRow& row : rows) {
        // Undoes what a setup may have changed, so it has to come before row.setup. The blend
        // factors and the alpha function need no reset, because they matter only when a row
        // switches its feature on and sets them itself.
        dev_->setRenderState(GpuRs::AlphaBlendEnable, 0);
        dev_->setRenderState(GpuRs::BlendOp, GpuBlendOp::Add);
        dev_->setRenderState(GpuRs::AlphaTestEnable, 0);
        dev_->setRenderState(GpuRs::CullMode, GpuCull::None);
        dev_->setRenderState(GpuRs::ColorWriteEnable, 0xF);
        clearTo(row.dest);
        row.setup(dev_);
        drawQuad(0, 0, 4, 4, 0, row.source);  // clockwise on screen
        u32 expected = row.expected(row.source, row.dest);
        EXPECT_EQ(pixel(1, 1), expected == ~0u ? row.dest : expected) << row.name;
    }
}

TEST_F(GpuPixelTest, TransformedVerticesWithGouraudFlatAndSpecularColours) {
    // The members must keep the order and sizes the vertex format set below implies: position with
    // rhw, then diffuse, then specular, 24 bytes in all.
    struct Vertex {
        float x, y, z, rhw;
        u32 diffuse, specular;
    };
    // Without a vertex program the positions are taken as screen positions, so no matrix is
    // involved.
    dev_->setVertexShader(nullptr);
    dev_->setFvf(GpuFvf::XyzRhw | GpuFvf::Diffuse | GpuFvf::Specular);
    selectDiffuse();
    clearTo(0);
    // Red rises from 0 at the left edge to 255 at the right edge.
    const Vertex ramp[4] = {{-0.5f, -0.5f, 0, 1, 0xFF000000, 0}, {15.5f, -0.5f, 0, 1, 0xFFFF0000, 0},
                            {-0.5f, 1.5f, 0, 1, 0xFF000000, 0}, {15.5f, 1.5f, 0, 1, 0xFFFF0000, 0}};
    ASSERT_EQ(dev_->beginScene(), GpuStatus::Ok);
    ASSERT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::TriangleStrip, 2, ramp, sizeof(Vertex)), GpuStatus::Ok);
    // The shading mode changes between draws of one scene and the pixels are read only at the end,
    // so each draw has to keep the mode it was issued with.
    dev_->setRenderState(GpuRs::ShadeMode, GpuShade::Flat);
    Vertex flat[4] = {{-0.5f, 1.5f, 0, 1, 0xFF00FF00, 0}, {15.5f, 1.5f, 0, 1, 0xFFFF0000, 0},
                      {-0.5f, 3.5f, 0, 1, 0xFF0000FF, 0}, {15.5f, 3.5f, 0, 1, 0xFFFF00FF, 0}};
    // One triangle of a list uses only the first three vertices, whose colours are green, red and
    // blue; flat shading must show green alone.
    ASSERT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::TriangleList, 1, flat, sizeof(Vertex)), GpuStatus::Ok);
    dev_->setRenderState(GpuRs::ShadeMode, GpuShade::Gouraud);
    // Enabled only now; the earlier vertices carry a specular colour of 0, which would add nothing
    // anyway.
    dev_->setRenderState(GpuRs::SpecularEnable, 1);
    const Vertex spec[4] = {{-0.5f, 3.5f, 0, 1, 0xFF405060, 0xFFE01020}, {15.5f, 3.5f, 0, 1, 0xFF405060, 0xFFE01020},
                            {-0.5f, 5.5f, 0, 1, 0xFF405060, 0xFFE01020}, {15.5f, 5.5f, 0, 1, 0xFF405060, 0xFFE01020}};
    ASSERT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::TriangleStrip, 2, spec, sizeof(Vertex)), GpuStatus::Ok);
    dev_->endScene();
    std::vector<u32> px = readBack();
    for (u32 x = 0; x < kSize; ++x) {
        // Pixel x lies (x + 0.5) / 16 of the way across, since the ramp starts half a pixel left
        // of centre 0: red is 8 at x = 0 and 247 at x = 15.
        u32 red = u32(std::lround((x + 0.5) / 16.0 * 255.0));
        EXPECT_EQ(px[x], 0xFF000000u | red << 16) << x;
    }
    EXPECT_EQ(px[2 * kSize + 1], 0xFF00FF00u);  // the first vertex's colour across the triangle
    // Red is 0x40 + 0xE0 = 0x120, cut to 0xFF; green is 0x60 and blue 0x80.
    EXPECT_EQ(px[4 * kSize + 3], 0xFFFF6080u);  // diffuse plus specular, saturated
}


u32 Expand(u32 v, u32 bits) {  // an n-bit channel to eight bits by repeating its top bits
    // Five bits 0x11 become 0x88 + 0x04 = 0x8C. Widths other than 4, 5 and 6 return the value as
    // it is.
    return bits == 4 ? v * 17 : bits == 5 ? (v << 3) | (v >> 2) : bits == 6 ? (v << 2) | (v >> 4) : v;
}

TEST_F(GpuPixelTest, EachTextureFormatReadsAsItsColour) {
    struct Row {
        GpuFormat format;
        // In memory order, lowest byte first, so an A8R8G8B8 texel is written blue, green, red,
        // alpha.
        std::vector<u8> bytes;  // two texels
        u32 expected[2];
    };
    const u32 r5 = 0x11, g6 = 0x2A, b5 = 0x07;
    const u16 rgb565 = u16(r5 << 11 | g6 << 5 | b5);
    // The two words differ only in the top bit. The format with alpha reads it as 255 or 0; the X
    // format must ignore it and report 255.
    const u16 argb1555 = u16(0x8000 | r5 << 10 | 0x15 << 5 | b5), xrgb1555 = u16(r5 << 10 | 0x15 << 5 | b5);
    // Formats without alpha must read as opaque whatever their spare byte holds, hence 0x00 and
    // 0x7F there. In the A4L4 texel 0x9C the alpha is 9 * 17 = 153 and the luminance 12 * 17 =
    // 204.
    const Row rows[] = {
        {GpuFormat::A8R8G8B8, {0x33, 0x22, 0x11, 0x80, 0xDD, 0xEE, 0xFF, 0x00}, {0x80112233, 0x00FFEEDD}},
        {GpuFormat::X8R8G8B8, {0x33, 0x22, 0x11, 0x00, 0xDD, 0xEE, 0xFF, 0x7F}, {0xFF112233, 0xFFFFEEDD}},
        {GpuFormat::R5G6B5, {u8(rgb565), u8(rgb565 >> 8), 0x1F, 0xF8},
         {Argb(255, Expand(r5, 5), Expand(g6, 6), Expand(b5, 5)), 0xFFFF00FF}},
        {GpuFormat::A1R5G5B5, {u8(argb1555), u8(argb1555 >> 8), u8(xrgb1555), u8(xrgb1555 >> 8)},
         {Argb(255, Expand(r5, 5), Expand(0x15, 5), Expand(b5, 5)), Argb(0, Expand(r5, 5), Expand(0x15, 5), Expand(b5, 5))}},
        {GpuFormat::X1R5G5B5, {u8(xrgb1555), u8(xrgb1555 >> 8), 0x00, 0x7C},
         {Argb(255, Expand(r5, 5), Expand(0x15, 5), Expand(b5, 5)), 0xFFFF0000}},
        {GpuFormat::A8, {0x80, 0x00}, {0x80000000, 0x00000000}},
        {GpuFormat::L8, {0x40, 0xC0}, {0xFF404040, 0xFFC0C0C0}},
        {GpuFormat::A8L8, {0x40, 0x80, 0xFF, 0x00}, {0x80404040, 0x00FFFFFF}},
        {GpuFormat::A4L4, {0x9C, 0x0F}, {Argb(153, 204, 204, 204), 0x00FFFFFF}},
    };
    selectTexture();
    for (const Row& r : rows) {
        // The texture is one row high, so the total byte count is also the length of a row.
        GpuTexture* tex = makeTexture(2, 1, r.format, r.bytes.data(), u32(r.bytes.size()), 1);
        ASSERT_NE(tex, nullptr);
        dev_->setTexture(0, tex);
        clearTo(0x12345678);
        drawQuad(0, 0, 2, 1, 0, 0xFFFFFFFF);
        std::vector<u32> px = readBack();
        EXPECT_EQ(px[0], r.expected[0]) << "format " << u32(r.format);
        EXPECT_EQ(px[1], r.expected[1]) << "format " << u32(r.format);
        dev_->setTexture(0, nullptr);
        tex->release();
    }
}

TEST_F(GpuPixelTest, ManagedTexturesShowChangesOnlyOnceMarkedDirty) {
    const u32 texels[2] = {0xFFFF0000, 0xFF00FF00};
    GpuTexture* tex = makeTexture(2, 1, GpuFormat::A8R8G8B8, texels, 8, 1);
    dev_->setTexture(0, tex);
    selectTexture();
    // This first draw is needed: it makes the device take its copy of the texels, against which
    // the later changes are judged.
    drawQuad(0, 0, 2, 1, 0, 0xFFFFFFFF);
    EXPECT_EQ(pixel(0, 0), 0xFFFF0000u);

    GpuLockedRect lr;
    // The flag lets the texture's memory change without recording it, so the next draw has no
    // reason to copy it again.
    ASSERT_EQ(tex->lockRect(0, lr, nullptr, GpuLock::NoDirtyUpdate), GpuStatus::Ok);
    static_cast<u32*>(lr.bits)[0] = 0xFF0000FF;
    tex->unlockRect(0);
    drawQuad(0, 0, 2, 1, 0, 0xFFFFFFFF);
    EXPECT_EQ(pixel(0, 0), 0xFFFF0000u);  // the uploaded copy is unchanged
    // Covers only texel 0, the one that was changed.
    GpuRect first{0, 0, 1, 1};
    ASSERT_EQ(tex->addDirtyRect(&first), GpuStatus::Ok);
    drawQuad(0, 0, 2, 1, 0, 0xFFFFFFFF);
    EXPECT_EQ(pixel(0, 0), 0xFF0000FFu);

    // Without the flag the lock itself records the change, and no addDirtyRect is needed before
    // the new texel shows.
    ASSERT_EQ(tex->lockRect(0, lr, nullptr, 0), GpuStatus::Ok);
    static_cast<u32*>(lr.bits)[1] = 0xFFFFFF00;
    tex->unlockRect(0);
    drawQuad(0, 0, 2, 1, 0, 0xFFFFFFFF);
    EXPECT_EQ(pixel(1, 0), 0xFFFFFF00u);
    dev_->setTexture(0, nullptr);
    tex->release();
}

TEST_F(GpuPixelTest, ClippingAndTheViewportPlaceWhatIsDrawn) {
    ShaderWriter w;
    // Positions pass through untouched, so the vertices below are in clip space. No colour is
    // written, and the checks therefore only ask whether a pixel is non-zero.
    w.dcl(GpuDeclUsage::Position, 0, ShaderReg::v(0)).mov(ShaderReg::oPos(), ShaderReg::v(0));
    std::vector<u32> tokens = w.finish();
    GpuShader* program = nullptr;
    GpuVertexLayout* layout = nullptr;
    ASSERT_EQ(dev_->createVertexShader(tokens.data(), tokens.size(), &program), GpuStatus::Ok);
    const GpuVertexElement elements[] = {{0, 0, GpuDeclType::Float4, 0, GpuDeclUsage::Position, 0},
                                         GpuVertexElementEnd};
    ASSERT_EQ(dev_->createVertexLayout(elements, &layout), GpuStatus::Ok);
    dev_->setVertexShader(program);
    dev_->setVertexLayout(layout);
    // The stride of 16 is the four floats the layout describes. An assertion failing in here ends
    // only the lambda, not the test.
    auto draw = [&](const float (*v)[4], u32 triangles, GpuPrimitive type) {
        ASSERT_EQ(dev_->beginScene(), GpuStatus::Ok);
        ASSERT_EQ(dev_->drawPrimitiveUP(type, triangles, v, 16), GpuStatus::Ok);
        dev_->endScene();
    };
    auto count = [&] {
        u32 n = 0;
        for (u32 c : readBack()) n += c != 0;
        return n;
    };

    // Depth runs from -1 on the left to 1 on the right: the left half is in front of the near plane.
    clearTo(0);
    // The near plane is at z = 0, halfway across. Pixel 2 has a depth of -0.75 and must be cut
    // away; pixel 12 has 0.5 and stays.
    const float nearQuad[4][4] = {{-1, 1, -1, 1}, {1, 1, 1, 1}, {-1, -1, -1, 1}, {1, -1, 1, 1}};
    draw(nearQuad, 2, GpuPrimitive::TriangleStrip);
    std::vector<u32> px = readBack();
    EXPECT_EQ(px[5 * kSize + 2], 0u);
    EXPECT_NE(px[5 * kSize + 12], 0u);

    // A triangle far beyond the guard band still covers the screen exactly.
    clearTo(0);
    // In pixels the corners lie tens of thousands away, while the slanted edge passes far outside
    // the screen, so all 256 pixels are inside.
    const float huge[3][4] = {{-4000, 4000, 0.5f, 1}, {9000, 4000, 0.5f, 1}, {-4000, -9000, 0.5f, 1}};
    draw(huge, 1, GpuPrimitive::TriangleList);
    EXPECT_EQ(count(), kSize * kSize);

    // The viewport maps clip space onto its rectangle only.
    clearTo(0);
    // Clip space -1 to 1 becomes 4 to 12 across and 2 to 8 down. These edges run through pixel
    // centres, so the left and top ones count as inside and columns 12 and rows 8 stay empty.
    ASSERT_EQ(dev_->setViewport({4, 2, 8, 6, 0, 1}), GpuStatus::Ok);
    const float full[4][4] = {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}, {1, -1, 0.5f, 1}};
    draw(full, 2, GpuPrimitive::TriangleStrip);
    px = readBack();
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x)
            EXPECT_EQ(px[y * kSize + x] != 0, x >= 4 && x < 12 && y >= 2 && y < 8) << x << "," << y;
    // 10 + 8 = 18 is more than the 16 pixels of the target; the rectangle is refused, not cut to
    // fit.
    EXPECT_EQ(dev_->setViewport({10, 0, 8, 8, 0, 1}), GpuStatus::InvalidCall);  // beyond the target

    dev_->setVertexShader(nullptr);
    dev_->setVertexLayout(nullptr);
    program->release();
    layout->release();
}


TEST_F(GpuPixelTest, LinesCoverOnePixelPerStepAlongTheirLongerAxis) {
    struct Vertex {
        float x, y, z, rhw;
        u32 diffuse;
    };
    dev_->setVertexShader(nullptr);
    dev_->setFvf(GpuFvf::XyzRhw | GpuFvf::Diffuse);
    selectDiffuse();
    // Runs the same lines with and without their end pixel; the clear inside the loop keeps the
    // first round's end pixels from showing in the second.
    for (u32 lastPixel : {1u, 0u}) {
        clearTo(0);
        dev_->setRenderState(GpuRs::LastPixel, lastPixel);
        const Vertex list[4] = {{2, 3, 0, 1, 0xFFFF0000}, {8, 3, 0, 1, 0xFFFF0000},    // across
                                {12, 9, 0, 1, 0xFF00FF00}, {12, 5, 0, 1, 0xFF00FF00}};  // upwards
        // A falling diagonal, then a rising line that ends between pixel centres. The second one
        // moves 4.4 across and 2.4 up, so it is stepped by column.
        const Vertex strip[3] = {{0, 10, 0, 1, 0xFF0000FF}, {5, 15, 0, 1, 0xFF0000FF}, {9.4f, 12.6f, 0, 1, 0xFF0000FF}};
        ASSERT_EQ(dev_->beginScene(), GpuStatus::Ok);
        EXPECT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::LineList, 2, list, sizeof(Vertex)), GpuStatus::Ok);
        EXPECT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::LineStrip, 2, strip, sizeof(Vertex)), GpuStatus::Ok);
        dev_->endScene();
        std::vector<u32> px = readBack();
        const u32 last = lastPixel ? 1 : 0;
        // The line from 2 to 8 fills pixels 2 to 7, and 8 only when the end pixel is asked for.
        for (u32 x = 0; x < kSize; ++x)
            EXPECT_EQ(px[3 * kSize + x], x >= 2 && x < 8 + last ? 0xFFFF0000u : 0u) << "across, x " << x;
        // Drawn from 9 up to 5, so the end pixel is the one with the smallest y: rows 6 to 9, and
        // 5 as well when it is asked for.
        for (u32 y = 0; y < kSize; ++y)
            EXPECT_EQ(px[y * kSize + 12], y <= 9 && y > 5 - last ? 0xFF00FF00u : 0u) << "upwards, y " << y;
        // The diagonal takes one pixel per column on the way down.
        for (u32 x = 0; x < 5; ++x) EXPECT_EQ(px[(10 + x) * kSize + x], 0xFF0000FFu) << "diagonal, x " << x;
        u32 blue = 0;
        for (u32 c : px) blue += c == 0xFF0000FFu;
        // The joint at (5,15) belongs to both segments but is one pixel. Even without end pixels
        // it is filled, as the start of the second segment, so the setting changes the total by
        // only one.
        EXPECT_EQ(blue, lastPixel ? 10u : 9u);  // 5 + 4 steps, and the last segment's end pixel
    }
}

}  // namespace
}  // namespace host::test
