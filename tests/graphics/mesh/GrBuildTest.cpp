/*
 * Builds boxes, quads, cylinders, discs and single-colour cube textures, and checks the geometry
 * and pixels that come out. A shape goes through ReadGeoset or ReadModel, which copy its vertices
 * and indices into a Mesh and free the handle, so the checks work on plain data. General checks
 * cover counts, index ranges and winding, and later tests pin down vertex order, seams and texture
 * coordinates. The fixture supplies the material that model builders need.
 */
#include "graphics/mesh/GrBuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/core/GrGeoset.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/core/GrModel.h"
#include "graphics/texture/GrTexture.h"

namespace {

// Holds copies, so it stays valid after the geoset or model it was read from is freed.
struct Mesh {
    std::vector<GrBuildVertex> vertices;
    std::vector<u16> indices;
    u32 format = 0;
};

// Indices are looked up by the geoset id and vertices by the data id, and count is reused for
// both. The cast holds only for the GR_BUILD_FORMAT layout, so the format is kept for
// ExpectWellFormed to check.
Mesh Read(CIGrGeoset* geoset) {
    u32 geosetId, dataId;
    GrGeosetGetIds(geoset, &geosetId, &dataId);
    Mesh m;
    u32 count, span;
    const u16* indices;
    GrGeosetGetIndexData(geosetId, &count, &indices, &span);
    m.indices.assign(indices, indices + count);
    const void* vertices;
    GrGeosetGetVertexData(dataId, &count, &vertices, &m.format);
    const auto* v = static_cast<const GrBuildVertex*>(vertices);
    m.vertices.assign(v, v + count);
    return m;
}

// Takes over the handle and frees it once the copy is made, so the caller can pass a new geoset
// straight in.
Mesh ReadGeoset(HHandle geoset) {
    Mesh m = Read(GrGeosetFromHandle(geoset));
    HandleFree(geoset);
    return m;
}

Mesh ReadModel(HHandle model) {
    GrModel* object = GrModelFromHandle(model);
    EXPECT_EQ(object->parts.size(), 1u);
    Mesh m = Read(object->parts[0].geoset);
    HandleFree(model);
    return m;
}

// Every triangle's corners exist, and every vertex is used.
void ExpectWellFormed(const Mesh& m, const char* what) {
    EXPECT_EQ(m.format, GR_BUILD_FORMAT) << what;
    EXPECT_EQ(m.indices.size() % 3, 0u) << what;
    std::vector<bool> used(m.vertices.size());
    for (u16 i : m.indices) {
        // Must come before the write below, which would otherwise run past the end of the vector.
        ASSERT_LT(i, m.vertices.size()) << what;
        used[i] = true;
    }
    for (size_t i = 0; i < used.size(); ++i) EXPECT_TRUE(used[i]) << what << " vertex " << i;
}

// The face normal of a triangle, from its winding.
float NormalDot(const Mesh& m, u32 triangle) {
    // Takes the cross product of two edges from corner a and its dot product with a's normal. A
    // positive result means that the winding agrees with the normal. The value grows with the
    // triangle's area, so only its sign has meaning.
    const GrBuildVertex& a = m.vertices[m.indices[3 * triangle]];
    const GrBuildVertex& b = m.vertices[m.indices[3 * triangle + 1]];
    const GrBuildVertex& c = m.vertices[m.indices[3 * triangle + 2]];
    const float e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                        e1[0] * e2[1] - e1[1] * e2[0]};
    return n[0] * a.nx + n[1] * a.ny + n[2] * a.nz;
}

class GrBuildShape : public testing::Test {
protected:
    void SetUp() override {
        const u8 grey[4] = {128, 128, 128, 255};
        material = GrMaterialCreateColorDefault(grey);
    }
    // Creating a model does not use up this handle: one test builds several models with it, and it
    // is freed once here.
    void TearDown() override { HandleFree(material); }
    HGrMaterial material = nullptr;
};

}  // namespace

TEST_F(GrBuildShape, ShapesHaveTheirCountsAndConsistentWinding) {
    const float min[3] = {-1, -2, -3}, max[3] = {1, 2, 3};
    const float rect[4] = {0, 0, 2, 1};
    const float centre[3] = {1, 1, 0.5f}, heights[2] = {0, 4};
    struct Case {
        const char* what;
        Mesh mesh;
        size_t vertices, indices;
    };
    // The counts follow from the layout. A cylinder of n segments has two caps of n + 2 vertices
    // and a side of 2(n + 1), so n = 3 gives 10 + 8 = 18. Its 4n triangles take 12n indices, here
    // 36, and n = 16 gives 70 and 192. A disc has no repeated rim vertex, so 5 segments need 6
    // vertices and 15 indices.
    const Case cases[] = {
        {"box", ReadGeoset(GrGeosetCreateBox(min, max)), 26, 48},
        {"quad", ReadGeoset(GrGeosetCreateQuad(rect, 1, 5)), 4, 6},
        {"model quad", ReadModel(GrModelCreateQuad(rect, 0, 5, material)), 4, 6},
        {"cylinder", ReadGeoset(GrGeosetCreateCylinder(centre, heights, 2, 3)), 18, 36},
        {"model cylinder", ReadModel(GrModelCreateCylinder(centre, heights, 2, 16, material)), 70,
         192},
        {"disc", ReadModel(GrModelCreateDisc(centre, 5, 2, 1, material)), 6, 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mesh.vertices.size(), c.vertices) << c.what;
        EXPECT_EQ(c.mesh.indices.size(), c.indices) << c.what;
        ExpectWellFormed(c.mesh, c.what);
        // Every triangle winds counter-clockwise seen from the side its normals face.
        for (u32 t = 0; t < c.mesh.indices.size() / 3; ++t) {
            const float d = NormalDot(c.mesh, t);
            if (std::fabs(d) < 1e-5f) continue;  // a side triangle with a rim normal
            EXPECT_GT(d, 0) << c.what << " triangle " << t;
        }
    }
}

TEST_F(GrBuildShape, BoxVerticesFollowTheLayout) {
    const float min[3] = {0, 0, 0}, max[3] = {2, 4, 6};
    const Mesh m = ReadGeoset(GrGeosetCreateBox(min, max));
    ASSERT_EQ(m.vertices.size(), 26u);
    // Each cap has a centre and four corners, at 0 to 4 and 5 to 9, and then each side has four
    // vertices of its own. Going round the sides, u gains 0.25 per face, from 0.25 at vertex 13 to
    // 1 at vertex 23. On the sides v is 0.25 at the bottom and 0.75 at the top, and the cap
    // centres take 0 and 1.
    const struct {
        u32 index;
        GrBuildVertex v;
    } rows[] = {
        {0, {1, 2, 0, 0, 0, -1, 0, 0}},
        {3, {2, 4, 0, 0, 0, -1, 0.5f, 0.25f}},
        {5, {1, 2, 6, 0, 0, 1, 0, 1}},
        {13, {2, 0, 6, 0, -1, 0, 0.25f, 0.75f}},
        {17, {2, 4, 6, 1, 0, 0, 0.5f, 0.75f}},
        {19, {0, 4, 0, 0, 1, 0, 0.75f, 0.25f}},
        {23, {0, 0, 0, -1, 0, 0, 1, 0.25f}},
    };
    for (const auto& r : rows) {
        const GrBuildVertex& v = m.vertices[r.index];
        const float got[8] = {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v};
        const float want[8] = {r.v.x, r.v.y, r.v.z, r.v.nx, r.v.ny, r.v.nz, r.v.u, r.v.v};
        // Halves and quarters are exact in floating point, so no tolerance is needed.
        for (u32 k = 0; k < 8; ++k) EXPECT_EQ(got[k], want[k]) << "vertex " << r.index << "." << k;
    }
    // The two caps use 4 triangles each, 24 indices in all, so the first side starts at index 24.
    const std::vector<u16> sides(m.indices.begin() + 24, m.indices.begin() + 30);
    EXPECT_EQ(sides, (std::vector<u16>{10, 11, 12, 12, 11, 13}));
}

TEST_F(GrBuildShape, TheCylinderRimClosesExactly) {
    const float centre[2] = {0.3f, -0.7f}, heights[2] = {1, -1};
    const Mesh m = ReadGeoset(GrGeosetCreateCylinder(centre, heights, 1.5f, 3));
    ASSERT_EQ(m.vertices.size(), 18u);
    // With n segments, the first cap has its centre at 0 and its rim from 1 to n + 1, the second
    // its centre at n + 2 and its rim from n + 3 to 2n + 3. The side follows from 2n + 4 with its
    // two rings interleaved, hence the step of 2n from first to last. For n = 3 the pairs are 1
    // and 4, 6 and 9, 10 and 16, 11 and 17.
    const u32 n = 3;
    // The last rim vertex of each ring repeats the first bit for bit.
    const u32 rings[][2] = {{1, n + 1}, {n + 3, 2 * n + 3}, {2 * n + 4, 2 * n + 4 + 2 * n},
                            {2 * n + 5, 2 * n + 5 + 2 * n}};
    for (const auto& r : rings) {
        const GrBuildVertex& a = m.vertices[r[0]];
        const GrBuildVertex& b = m.vertices[r[1]];
        // Compared exactly, since rounding in the sine and cosine of a full turn could leave a
        // hairline gap at the seam. The repeated vertex exists so that u can end at 1 instead of
        // jumping back to 0.
        EXPECT_EQ(a.x, b.x) << r[0];
        EXPECT_EQ(a.y, b.y) << r[0];
        EXPECT_EQ(a.nx, b.nx) << r[0];
        EXPECT_EQ(b.u, 1.0f) << r[0];
    }
    // Height 2, radius 1.5: the rim sits atan2(1, 1.5) / pi above and below 0.5.
    const float off = std::atan2(1.0f, 1.5f) / 3.14159265f;
    EXPECT_FLOAT_EQ(m.vertices[1].v, 0.5f + off);
    EXPECT_FLOAT_EQ(m.vertices[n + 3].v, 0.5f - off);
    EXPECT_EQ(m.vertices[0].z, -1.0f);  // the cap at the second height
}

TEST_F(GrBuildShape, QuadAndDiscCoordinateModes) {
    // The rectangle is 4 wide and 2 high, so a corner at x = -2 with u = -1 shows that mode 7
    // gives the corner's sign and not its position. Mode 1 runs v the other way, from 1 at vertex
    // 0 to 0 at vertex 1.
    const float rect[4] = {-2, -1, 2, 1};
    const Mesh once = ReadGeoset(GrGeosetCreateQuad(rect, 1, 0));
    const Mesh corners = ReadGeoset(GrGeosetCreateQuad(rect, 7, 0));
    const float onceUv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    const float cornerUv[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(once.vertices[i].u, onceUv[i][0]) << i;
        EXPECT_EQ(once.vertices[i].v, onceUv[i][1]) << i;
        EXPECT_EQ(corners.vertices[i].u, cornerUv[i][0]) << i;
        EXPECT_EQ(corners.vertices[i].v, cornerUv[i][1]) << i;
    }
    EXPECT_EQ(once.indices, (std::vector<u16>{0, 1, 2, 2, 1, 3}));

    const float centre[3] = {0, 0, 3};
    const Mesh disc = ReadModel(GrModelCreateDisc(centre, 4, 2, 1, material));
    EXPECT_EQ(disc.vertices[0].u, 0.5f);
    EXPECT_NEAR(disc.vertices[2].u, 0.5f, 1e-6);  // a quarter turn: (0, 2)
    EXPECT_NEAR(disc.vertices[2].v, 0.0f, 1e-6);
    EXPECT_NEAR(disc.vertices[2].y, 2.0f, 1e-6);
    // The last triangle closes the fan between rim vertex 4 and rim vertex 1, because the disc
    // does not repeat its first rim vertex.
    EXPECT_EQ(std::vector<u16>(disc.indices.end() - 3, disc.indices.end()),
              (std::vector<u16>{0, 1, 4}));
    // Mode 0 puts the centre at 0 and divides the offset by the radius: y = 2 over radius 2 gives
    // v = 1, where mode 1 gave 0.
    const Mesh plain = ReadModel(GrModelCreateDisc(centre, 4, 2, 0, material));
    EXPECT_EQ(plain.vertices[0].u, 0.0f);
    EXPECT_NEAR(plain.vertices[2].v, 1.0f, 1e-6);
}

TEST_F(GrBuildShape, DegenerateShapesAreRefused) {
    // Only y is below its minimum, so one bad axis is enough for the box to be refused.
    const float min[3] = {0, 0, 0}, below[3] = {1, -1, 1};
    EXPECT_DEATH(GrGeosetCreateBox(min, below), "box maximum below its minimum");
    const float centre[3] = {0, 0, 0}, heights[2] = {0, 1};
    // Two segments would enclose no area. Three, used in the tests above, is the smallest count
    // accepted.
    EXPECT_DEATH(GrGeosetCreateCylinder(centre, heights, 1, 2), "at least 3 segments");
    EXPECT_DEATH(GrModelCreateDisc(centre, 2, 1, 0, material), "at least 3 segments");
}

TEST(GrBuildColour, CubeFacesAllHoldTheColour) {
    const struct {
        u8 rgba[4];
        u32 format;
        u32 pixel;  // A8R8G8B8 as decoded
    } cases[] = {
        {{0, 0, 0, 0}, DXT1, 0x00FFFFFF},  // the all-ones block: transparent
        {{255, 0, 0, 255}, DXT1, 0xFFFF0000},
        {{0, 255, 0, 128}, DXT5, 0x8000FF00},
    };
    // Full and zero channels survive the 5:6:5 rounding and DXT5 keeps alpha in 8 bits, so pixels
    // can be compared exactly. The input is in r, g, b, a order and the result has alpha on top:
    // {0, 255, 0, 128} becomes 0x8000FF00.
    for (const auto& c : cases) {
        HHandle cube = GrTextureCubeCreateColor(c.rgba, 0);
        CIGrTextureData* data = GrTextureGetData(cube);
        EXPECT_EQ(data->GetFormat(), c.format);
        // Reads each face separately, so a face left unfilled would fail under its own number. The
        // 16 pixels are one 4 by 4 block.
        for (u32 face = 0; face < 6; ++face) {
            u32 pixels[16];
            DdiTextureCubeBlt(data->Id(), face, pixels, A8R8G8B8, 16, 0);
            for (u32 p : pixels) EXPECT_EQ(p, c.pixel) << "face " << face;
        }
        HandleFree(cube);
    }
}
