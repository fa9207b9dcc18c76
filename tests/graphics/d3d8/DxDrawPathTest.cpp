// What one draw of a batch sends on the Direct3D 8 back end: the textures of
// its stages, texture transforms and bump matrices, the clip plane folded into
// the projection, dynamic geometry, and the light constants of generated
// programs; content that names what is not there draws as far as it can.

#include <cmath>
#include <limits>

#include "graphics/DrawKit.h"
#include "graphics/d3d8/DxDraw.h"
#include "graphics/d3d8/DxKit.h"
#include "net/LogCapture.h"

using namespace dx8kit;
using drawkit::Batch;
using drawkit::gScene;

namespace {

// Both colours are opaque ARGB words, so a comparison that ignores alpha has to mask with
// 0xFFFFFF.
constexpr u32 kRed = 0xFFFF0000, kGreen = 0xFF00FF00;

// A texture stage whose coordinates go through transform 0.
GrStageRecord Transformed(GrStageRecord r) {
    // The record is taken by value, so the caller's stage is left unchanged and the result can go
    // straight into a pass list.
    r.transform = 0;
    return r;
}

// The texture matrix of stage 0 the core hands out, and what it was asked.
const float kTexMatrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Each call to TexMatrices overwrites the whole record, so a test sees only the last request. Only
// the first transform and the first projected flag are kept.
struct TexAsk {
    u32 count = 0, transform = 0, projected = 0;
};
TexAsk gTexAsk;
void TexMatrices(u32, u32 count, const u32* transforms, const u32* projected, const float** out) {
    static std::vector<float> m;
    // The caller receives only a pointer, so the storage must outlive the call; it stays valid
    // until the next call reassigns it. The first matrix gets the test values and further ones
    // stay zero. The count must be at least 1, because a whole matrix is copied and element 0 of
    // both arrays is read.
    m.assign(16 * count, 0.0f);
    std::copy(kTexMatrix, kTexMatrix + 16, m.begin());
    gTexAsk = {count, transforms[0], projected[0]};
    *out = m.data();
}

// Dynamic geometry by id, in the layout the device takes.
struct Dynamic {
    u32 format = drawkit::kPosColour;
    std::vector<u8> vertices;
    std::vector<u16> indices;
    u32 count = 0;
};
std::map<u32, Dynamic> gDynamic;
// The lookups use at(), so an id the test never registered throws instead of drawing an empty
// default geometry.
u32 DynFormat(u32 id) {
    return gDynamic.at(id).format;
}
u32 DynVertexCount(u32 id) {
    return gDynamic.at(id).count;
}
u32 DynIndexCount(u32 id) {
    return u32(gDynamic.at(id).indices.size());
}
// Plays the core's part by filling buffers the back end provides. The expectations check that the
// back end asks for the counts reported by DynVertexCount and DynIndexCount, but a mismatch does
// not stop the copies. The vertex buffer must hold all the stored bytes.
u32 DynOutput(u32 count, void* vertices, u32, u32 indexCount, u16* indices, u32 id, u32, const GrMatrix*,
              u32* transformed, u32) {
    const Dynamic& g = gDynamic.at(id);
    EXPECT_EQ(count, g.count);
    EXPECT_EQ(indexCount, g.indices.size());
    std::memcpy(vertices, g.vertices.data(), g.vertices.size());
    // Geometry without indices skips the copy, so the index pointer is not touched when there is
    // nothing to write.
    if (indexCount) std::memcpy(indices, g.indices.data(), 2 * size_t(indexCount));
    *transformed = 0;
    return 1;
}
void ModelTransform(u32, u32, const GrMatrix** out) {
    *out = nullptr;
}

// A light command: directional or point, diffuse and ambient colour, direction
// or position, and for a point its range.
std::vector<u8> Light(u32 slot, bool point, const float diffuse[3], const float ambient[3], const float v[3],
                      float range = 0) {
    GrDdiSetLights l = GrDdiMake<GrDdiSetLights>();
    l.slot = slot;
    // Colours go in as blue, green, red: a diffuse of {0.5, 0.25, 0.125} fills words 1 to 3 with
    // 0.125, 0.25, 0.5. The direction or position takes words 7 to 9 and the range word 11.
    const float words[12] = {0, diffuse[2], diffuse[1], diffuse[0], ambient[2], ambient[1], ambient[0],
                             v[0], v[1], v[2], 0, range};
    std::memcpy(l.words, words, sizeof words);
    // The kind has to be written after the copy, which puts 0 in this word for both sorts of
    // light.
    l.words[0] = point ? 1 : 0;
    return drawkit::CommandBytes(l);
}

// Turns columns into rows, the layout expected in the program's constants: element 1 of the input
// lands at index 4 of the result, so kTexMatrix starts 1, 5, 9, 13.
std::vector<float> Transposed(const float* m) {
    std::vector<float> t(16);
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) t[c * 4 + r] = m[r * 4 + c];
    return t;
}

// Runs batches against a fake core and reads the outcome back from the device's state, its call
// log or its pixels. Texture set 50 holds one texture and set 51 none, so a test picks a textured
// or an untextured draw by the set it names.
class DxDrawPathTest : public DxKit {
protected:
    void SetUp() override {
        DxKit::SetUp();
        // The fake core goes in first, so that the entries assigned below replace whatever it put
        // in those places.
        drawkit::InstallFakeCore(table);
        table.DdiModelGetTextureMatrices = TexMatrices;
        table.DdiGeometryGetFormat = DynFormat;
        table.DdiGeometryGetVertexCount = DynVertexCount;
        table.DdiGeometryGetIndexCount = DynIndexCount;
        table.DdiGeometryOutput = DynOutput;
        table.DdiModelGetTransform = ModelTransform;
        // This assignment passes on the table as it stands, so every override has to be made
        // before it.
        IDx8::gCallbacks = table;
        DxDrawSetModelMatrices(drawkit::ModelMatrices);
        // These globals outlive a single test, so what an earlier one asked or registered is
        // dropped here.
        gTexAsk = {};
        gDynamic.clear();
        drawkit::Checker(100, kRed, kGreen);
        gScene.textureSets[50] = {100};
        gScene.textureSets[51] = {};
        drawkit::AddGeoset(1, drawkit::kPosTex, drawkit::Quad(-1, -1, 1, 1, 0.5f), drawkit::kQuad);
    }
    void TearDown() override {
        // The hook is taken out before the base class tears down, so it does not stay set beyond
        // this test.
        DxDrawSetModelMatrices(nullptr);
        DxKit::TearDown();
    }
    u32 Run(const std::vector<u8>& bytes) { return DxDdiExecute(kDev, u32(bytes.size()), bytes.data()); }
    u32 Run(const Batch& b) { return Run(b.Bytes()); }
    std::vector<float> Transform(u32 which) {
        host::GpuMatrix m;
        EXPECT_EQ(d->device->getTransform(which, m), GpuStatus::Ok);
        std::vector<float> out(16);
        std::memcpy(out.data(), &m.m, 64);
        return out;
    }
    // The count is in registers of four floats: Constants(50, 3) returns 12 values.
    std::vector<float> Constants(u32 first, u32 count) {
        std::vector<float> v(4 * size_t(count));
        EXPECT_EQ(d->device->getVertexShaderConstant(first, v.data(), count), GpuStatus::Ok);
        return v;
    }
    // Stage states are plain 32-bit words. A float state keeps its bit pattern there, so the bits
    // are copied and not converted as a number.
    float StageFloat(u32 stage, u32 state) {
        u32 bits = 0;
        d->device->getTextureStageState(stage, state, bits);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // Searches the log since it was last cleared. One matching bind is enough, and a later unbind
    // of the same stage does not change the answer.
    bool TextureBound(u32 stage) {
        for (const GpuCallEntry& e : d->device->callLog().entries())
            if (e.call == GpuCall::SetTexture && e.a == stage && e.b == 1) return true;
        return false;
    }
    // The centre pixel after a clear and the batch.
    u32 Centre(const Batch& b) {
        // Depth is cleared along with colour so that depth left by an earlier draw cannot reject
        // this one. The checks are EXPECT because ASSERT cannot be used in a function that returns
        // a value.
        EXPECT_EQ(Send8(ClearCmd(0xFF000000, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH)), u32(DDI_OK));
        EXPECT_EQ(Run(b), u32(DDI_OK));
        ReadBack rb;
        EXPECT_EQ(Send8(ReadPixelsCommand(&rb)), u32(DDI_OK));
        // Alpha is forced to opaque, so only the colour channels carry information. In a 4 by 4
        // image the index is 2 * 4 + 2 = 10. With no pixels the result is 0.
        return rb.pixels.empty() ? 0 : rb.pixels[(rb.height / 2) * rb.width + rb.width / 2] | 0xFF000000u;
    }
};

// Set 50 has one texture, so slot 0 is bound while slots 1 and 3 lie past the end. Those two still
// issue their draw call, and together they must leave a single log line.
TEST_F(DxDrawPathTest, AStageNamingATexturePastTheMaterialsListDrawsWithoutOneLoggedOnce) {
    struct Case {
        s32 slot;
        bool bound;
    } cases[] = {{0, true}, {1, false}, {3, false}};
    kvtest::LogCapture log;
    u32 material = 10;
    for (const Case& c : cases) {
        gScene.materials[material].passes = {{drawkit::Stage(0x3, 0, 0, c.slot), drawkit::Blend(0)}};
        // Clearing per case keeps the bind made for slot 0 from counting for the later slots.
        d->device->callLog().clear();
        ASSERT_EQ(Run(Batch().Material(material++).Textures(50).Geoset(1)), u32(DDI_OK)) << c.slot;
        EXPECT_EQ(TextureBound(0), c.bound) << c.slot;
        EXPECT_EQ(Count(GpuCall::DrawIndexed), 1u) << c.slot;
    }
    EXPECT_EQ(log.Count("past the 1 textures of the material"), 1u);
}

TEST_F(DxDrawPathTest, TextureTransformsGoToTheDeviceOrToTheProgramsConstants) {
    struct Case {
        u32 materialFlags;
        bool programs;
    } cases[] = {{0, false}, {0x20000000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.materialFlags);
        // The fixture is rebuilt by hand so that the second case starts without the state sent by
        // the first. The framework's own TearDown then closes the last SetUp.
        TearDown();
        SetUp();
        // Stage flag 0x1000000 asks for projected coordinates.
        gScene.materials[7].passes = {{Transformed(drawkit::Stage(0x3, 0, 0, 0, 0x1000000)), drawkit::Blend(0)}};
        ASSERT_EQ(Run(Batch().Material(7, c.materialFlags).Textures(50).Geoset(1)), u32(DDI_OK));
        EXPECT_EQ(gTexAsk.count, 1u);
        EXPECT_EQ(gTexAsk.transform, 0u);
        EXPECT_EQ(gTexAsk.projected, 1u);
        if (c.programs) {
            // The program reads the three rows that make u, v and q.
            const std::vector<float> rows = Transposed(kTexMatrix);
            // The expected registers 50 to 52 are {1, 5, 9, 13}, {2, 6, 10, 14} and {3, 7, 11,
            // 15}. The fourth row is left out of the comparison.
            EXPECT_EQ(Constants(50, 3), std::vector<float>(rows.begin(), rows.begin() + 12));
        } else {
            // Without a program the device gets the matrix exactly as the core gave it, not
            // transposed.
            EXPECT_EQ(Transform(host::GpuTransform::Texture0), std::vector<float>(kTexMatrix, kTexMatrix + 16));
        }
    }
}

TEST_F(DxDrawPathTest, BumpMatrixValuesOutsideTheRangeAreClampedLoggedOnce) {
    constexpr u32 kBumpOp = 23, kBumpMat00 = 7;
    gScene.materials[7].passes = {
        {Transformed(drawkit::Stage(0x3, kBumpOp, 0, 0, 0x800000)), drawkit::Blend(0)}};
    // NaN fails every ordered comparison, so it does not fall under either limit; the expected
    // result for it is 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> given, sent;
    } cases[] = {
        {{0.25f, -0.5f, 1, -1}, {0.25f, -0.5f, 1, -1}},
        {{2, -3, 0.5f, nan}, {1, -1, 0.5f, 0}},
        {{-7, 0, 0, 1.5f}, {-1, 0, 0, 1}},
    };
    kvtest::LogCapture log;
    for (const Case& c : cases) {
        drawkit::gBump = c.given;
        ASSERT_EQ(Run(Batch().Material(7, 0x4000).Textures(50).Geoset(1)), u32(DDI_OK));
        std::vector<float> sent;
        // The four matrix entries are consecutive stage states, 7 to 10, in the order of the given
        // values.
        for (u32 e = 0; e < 4; ++e) sent.push_back(StageFloat(0, kBumpMat00 + e));
        EXPECT_EQ(sent, c.sent);
    }
    // The second and third cases both need clamping, yet one message is expected for the whole
    // test.
    EXPECT_EQ(log.Count("outside -1..1 clamped"), 1u);
}

// Bit 0x1 of the adapter's workarounds selects folding. With the identity camera, the plane {0, 0,
// 1, -2} must replace the third column {0, 0, 1, 0}; with no plane set, or with the bit clear,
// that column stays as it was.
TEST_F(DxDrawPathTest, WithoutHardwareClipPlanesTheFirstPlaneIsFoldedIntoTheProjection) {
    gScene.materials[7].passes = {{drawkit::Stage(0x10, 0, 16, -1), drawkit::Blend(0)}};
    const GrDdiPlane first = {0, 0, 1, -2}, second = {1, 0, 0, 5};
    struct Case {
        u32 workaround;
        std::vector<GrDdiPlane> planes;
        std::vector<float> column;  // the projection's third column; the camera's projection is the identity
    } cases[] = {
        {0, {first, second}, {0, 0, 1, 0}},  // the device clips
        {0x1, {first}, {0, 0, 1, -2}},
        {0x1, {first, second}, {0, 0, 1, -2}},
        {0x1, {}, {0, 0, 1, 0}},
    };
    const u32 workarounds = d->adapter.workarounds;
    kvtest::LogCapture log;
    for (const Case& c : cases) {
        // Only bit 0x1 is changed, so the adapter's other workarounds remain in force during the
        // test.
        d->adapter.workarounds = (workarounds & ~0x1u) | c.workaround;
        GrDdiSetClipPlanes cmd = GrDdiMake<GrDdiSetClipPlanes>();
        cmd.count = u32(c.planes.size());
        std::vector<u8> bytes = drawkit::CommandBytes(cmd);
        for (const GrDdiPlane& p : c.planes) {
            const u8* at = reinterpret_cast<const u8*>(&p);
            bytes.insert(bytes.end(), at, at + sizeof p);
        }
        // The planes follow the fixed command, so the size in its first four bytes must be
        // rewritten to cover them. Otherwise it would still give the length without planes.
        const u32 size = u32(bytes.size());
        std::memcpy(bytes.data(), &size, 4);
        ASSERT_EQ(Run(bytes), u32(DDI_OK));
        // Twice: the camera is taken afresh in every batch.
        for (int i = 0; i < 2; ++i) ASSERT_EQ(Run(Batch().Material(7).Textures(51).Geoset(1)), u32(DDI_OK));
        const std::vector<float> p = Transform(host::GpuTransform::Projection);
        // Elements 2, 6, 10 and 14 form the third column of a matrix stored by rows.
        EXPECT_EQ((std::vector<float>{p[2], p[6], p[10], p[14]}), c.column) << c.workaround << " " << c.planes.size();
        EXPECT_EQ((std::vector<float>{p[0], p[5], p[15]}), (std::vector<float>{1, 1, 1}));
    }
    d->adapter.workarounds = workarounds;
    // Only the case with two planes and the bit set drops a plane. It draws two batches, so one
    // line also shows that the message is not repeated per batch.
    EXPECT_EQ(log.Count("only the first is used"), 1u);
}

TEST_F(DxDrawPathTest, DynamicGeometryIsWrittenByTheCoreAndDrawn) {
    gScene.materials[7].passes = {{drawkit::Stage(0x10, 0, 16, -1), drawkit::Blend(0)}};
    // Whole-screen quads: one indexed, one as six vertices.
    drawkit::AddGeoset(20, drawkit::kPosColour, drawkit::Quad(-1, -1, 1, 1, 0.5f, kRed), drawkit::kQuad);
    const std::vector<drawkit::V> q = drawkit::Quad(-1, -1, 1, 1, 0.5f, kGreen);
    // The quad's corners are written out as triangles 0, 1, 2 and 0, 2, 3. The empty index list is
    // what makes the expected call Draw and not DrawIndexed.
    drawkit::AddGeoset(21, drawkit::kPosColour, {q[0], q[1], q[2], q[0], q[2], q[3]}, {});
    // Reuses the bytes AddGeoset stored, so DynOutput hands out the same vertices and indices
    // under the same ids.
    for (u32 id : {20u, 21u}) {
        Dynamic& g = gDynamic[id];
        g.vertices = gScene.vertexData.at(id).vertices;
        g.count = gScene.vertexData.at(id).count;
        g.indices = gScene.indexData.at(id).first;
    }
    struct Case {
        u32 geometry, colour;
        GpuCall call;
    } cases[] = {{20, kRed, GpuCall::DrawIndexed}, {21, kGreen, GpuCall::Draw}};
    for (const Case& c : cases) {
        d->device->callLog().clear();
        EXPECT_EQ(Centre(Batch().Material(7).Textures(51).Dynaset(c.geometry)) & 0xFFFFFF, c.colour & 0xFFFFFF)
            << c.geometry;
        EXPECT_EQ(Count(c.call), 1u) << c.geometry;
    }
}

// Lights 0 and 2 directional, 1 a point light of range 2.
const float kDiffuse[3][3] = {{0.5f, 0.25f, 0.125f}, {0.75f, 0.5f, 0.25f}, {0.125f, 0.25f, 0.375f}};
// Each light adds to a different channel, so the summed ambient shows which lights took part: mask
// 0x7 gives 0.0625, 0.125, 0.25. These values are exact in binary, which allows comparing for
// equality.
const float kAmbient[3][3] = {{0.0625f, 0, 0}, {0, 0.125f, 0}, {0, 0, 0.25f}};
const float kVector[3][3] = {{0, 0, 1}, {0.5f, 0.25f, -1}, {-0.6f, 0, 0.8f}};

// Mask 0x7 selects directional lights 2 and 0 and point light 1. Directions are expected from
// constant 18 and their colours from 26, both with light 2 before light 0; the point light uses 34
// and 42.
TEST_F(DxDrawPathTest, ABatchLoadsItsDrawsLightsIntoConstantsHighestFirst) {
    drawkit::AddGeoset(2, GR_FVF_POSITION | GR_FVF_NORMAL, drawkit::Quad(-1, -1, 1, 1, 0.5f), drawkit::kQuad);
    gScene.materials[7].passes = {{drawkit::Stage(0x10, 0, 16, -1), drawkit::Blend(0)}};
    for (u32 i = 0; i < 3; ++i)
        ASSERT_EQ(Run(Light(i, i == 1, kDiffuse[i], kAmbient[i], kVector[i], 2)), u32(DDI_OK));
    auto Dir = [](u32 i) { return std::vector<float>{kVector[i][0], kVector[i][1], kVector[i][2], 0}; };
    auto Colour = [](u32 i) { return std::vector<float>{kDiffuse[i][0], kDiffuse[i][1], kDiffuse[i][2], 0}; };
    struct Case {
        u32 mask;
        std::vector<float> ambient, directions, colours;
        bool point;
    } cases[] = {
        {0x7, {0.0625f, 0.125f, 0.25f, 1}, {}, {}, true},
        {0x1, {0.0625f, 0, 0, 1}, {}, {}, false},
    };
    // The expected lists are built highest light first: light 2 fills the first register and light
    // 0 is appended after it.
    cases[0].directions = Dir(2), cases[0].colours = Colour(2);
    for (float v : Dir(0)) cases[0].directions.push_back(v);
    for (float v : Colour(0)) cases[0].colours.push_back(v);
    cases[1].directions = Dir(0), cases[1].colours = Colour(0);
    // Mask 0x1 runs second on the same device, so it also shows the counts falling: directional
    // lights from 2 to 1 and point lights from 1 to 0.
    for (const Case& c : cases) {
        ASSERT_EQ(Run(Batch().Material(7, 0x20000000).Textures(51).Geoset(2, 1, 0, c.mask)), u32(DDI_OK));
        const u32 dirs = u32(c.directions.size() / 4);
        EXPECT_EQ(s->dirLights, dirs) << c.mask;
        EXPECT_EQ(s->pointLights, c.point ? 1u : 0u) << c.mask;
        EXPECT_EQ(Constants(17, 1), c.ambient) << c.mask;
        EXPECT_EQ(Constants(18, dirs), c.directions) << c.mask;
        EXPECT_EQ(Constants(26, dirs), c.colours) << c.mask;
        if (c.point) {
            // For a range of 2 the fourth component beside the position is 1/16, while the range
            // itself travels with the colour.
            EXPECT_EQ(Constants(34, 1), (std::vector<float>{0.5f, 0.25f, -1, 1.0f / 16}));
            EXPECT_EQ(Constants(42, 1), (std::vector<float>{0.75f, 0.5f, 0.25f, 2}));
        }
    }
}

// The cases depend on their order, since each is compared with the mask the one before left on.
// Going from 0x5 to 0x3 changes bits 0x6: light 2 goes off, light 1 comes on, and light 0 gets no
// call.
TEST_F(DxDrawPathTest, FixedFunctionLightsAreSwitchedOnlyWhereTheMaskChanges) {
    drawkit::AddGeoset(2, GR_FVF_POSITION | GR_FVF_NORMAL, drawkit::Quad(-1, -1, 1, 1, 0.5f), drawkit::kQuad);
    gScene.materials[7].passes = {{drawkit::Stage(0x10, 0, 16, -1), drawkit::Blend(0)}};
    for (u32 i = 0; i < 3; ++i)
        ASSERT_EQ(Run(Light(i, i == 1, kDiffuse[i], kAmbient[i], kVector[i], 2)), u32(DDI_OK));
    struct Case {
        u32 mask;
        std::vector<std::pair<u32, u32>> switched;  // light, on
    } cases[] = {
        {0x5, {{2, 1}, {0, 1}}},
        {0x5, {}},
        {0x3, {{2, 0}, {1, 1}}},
    };
    for (const Case& c : cases) {
        // Emptying the log leaves only this batch's switches, without calls made by the light
        // commands or earlier cases.
        d->device->callLog().clear();
        ASSERT_EQ(Run(Batch().Material(7, 0x80000).Textures(51).Geoset(2, 1, 0, c.mask)), u32(DDI_OK));
        std::vector<std::pair<u32, u32>> switched;
        for (const GpuCallEntry& e : d->device->callLog().entries())
            if (e.call == GpuCall::LightEnable) switched.push_back({e.a, e.b});
        EXPECT_EQ(switched, c.switched) << c.mask;
    }
}

}  // namespace
