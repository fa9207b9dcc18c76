/*
 * Checks the cloth simulation from creation and stepping to the vertices handed to a back end. The
 * usual path is to build a small sheet, hang it in a one-part model, step it with GrClothUpdate,
 * and then read a level's current and previous positions directly or through OutputVertices. The
 * model has to exist and carry its transform before the update, because the update takes the
 * cloth's attachment from it. The model transform and the enable switch are shared between tests,
 * so the fixture restores both and frees the handles afterwards.
 */
#include "graphics/effects/GrCloth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/FakeServices.h"
#include "graphics/core/GrDdiCallbacks.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"

namespace {

// A w x h sheet in the x-y plane, row after row, particle (x, y) at
// (x, -y, 0) times the spacing; texture set k holds (x + k, y).
struct Sheet {
    u32 w = 2, h = 2;
    u32 sets = 1;
    // Pinned particles come first in the sheet: with 2 pinned, particles 0 and 1 are held and the
    // rest are free.
    u32 pinned = 0;
    u32 flags = 0;
    float spacing = 1;

    u32 Count() const { return w * h; }
    // Packs 3 + 2 x sets floats per particle, the stride GrClothCreate is given data in. In the
    // default sheet particle 3 becomes 1, -1, 0, 1, 1: texture v grows downwards while y falls.
    std::vector<float> Records() const {
        std::vector<float> r;
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                r.insert(r.end(), {x * spacing, -(y * spacing), 0});
                for (u32 k = 0; k < sets; ++k) r.insert(r.end(), {float(x + k), float(y)});
            }
        return r;
    }
    // Splits each cell into two triangles, counter-clockwise seen from +z. The default sheet gives
    // 0, 2, 1 and 1, 2, 3. Comparing y + 1 with h, not y with h - 1, keeps the unsigned arithmetic
    // from wrapping when a side is 0.
    std::vector<u16> Indices() const {
        std::vector<u16> i;
        for (u32 y = 0; y + 1 < h; ++y)
            for (u32 x = 0; x + 1 < w; ++x) {
                const u16 a = u16(y * w + x), b = u16(a + 1), c = u16(a + w), d = u16(c + 1);
                i.insert(i.end(), {a, c, b, b, c, d});
            }
        return i;
    }
    // Horizontal and vertical neighbours at the spacing.
    void Structural(std::vector<u16>* pairs, std::vector<float>* rests) const {
        // Each particle links only to its right and lower neighbour, so no pair appears twice. The
        // default sheet yields (0,1), (0,2), (1,3) and (2,3), each with the spacing as rest
        // length.
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                const u16 a = u16(y * w + x);
                if (x + 1 < w) pairs->insert(pairs->end(), {a, u16(a + 1)}), rests->push_back(spacing);
                if (y + 1 < h) pairs->insert(pairs->end(), {a, u16(a + w)}), rests->push_back(spacing);
            }
    }
};

GrMatrix Translation(float x, float y, float z) {
    GrMatrix m;
    GrMatrixIdentity(&m);
    // The offset sits in the last column of a row-by-row matrix, hence elements 3, 7 and 11.
    m.m[3] = x, m.m[7] = y, m.m[11] = z;
    return m;
}

// The comparison includes the limit, so a tolerance of 0 asks for equal coordinates. A NaN makes
// it false.
bool Near(const Vec3& a, const Vec3& b, float tolerance = 1e-5f) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}

std::string Str(const Vec3& v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// Gravity is at right angles to the sheet, so a falling particle changes z while x and y stay
// readable as rest coordinates.
const float kGravity[3] = {0, 0, -9.8f};
const float kNone[3] = {0, 0, 0};

class GrClothTest : public testing::Test {
protected:
    void TearDown() override {
        // Frees cloths and models alike, in the order they were kept. Resetting the transform and
        // the switch matters even after a failed assertion, since the next test would otherwise
        // start with cloth off or the model displaced.
        for (HHandle h : handles) HandleFree(h);
        GrTransIdentity(GR_TRANS_MODEL);
        GrClothSetEnabled(1);
    }
    // Records a handle for TearDown and passes it on. A null handle is returned but not recorded,
    // so callers can still test for a refused creation.
    HHandle Keep(HHandle h) {
        if (h) handles.push_back(h);
        return h;
    }
    // The sheet gets no constraints here, so its free particles move independently unless a test
    // adds some. The local vectors need to live only for the duration of the call.
    HGrCloth Create(const Sheet& s, const u32* bones = nullptr) {
        const std::vector<float> records = s.Records();
        const std::vector<u16> indices = s.Indices();
        return Keep(GrClothCreate(s.sets, s.Count(), records.data(), u32(indices.size()),
                                  indices.data(), s.pinned, bones, 1, nullptr, 0, nullptr, s.flags));
    }
    // A one-part model around the cloth, attached at the given matrix.
    HGrModel Hang(HGrCloth cloth, const GrMatrix& at) {
        HGrMaterial material = fakes.Material(1, 0, 1, 4);
        HGrModel model = Keep(GrModelCreate(1, &cloth, &material, nullptr, nullptr));
        Move(model, at);
        return model;
    }
    // The matrix goes in through the shared model transform, from which GrModelSetTransform sets
    // the model's transform 0. The cloth notices the move at its next update, not here.
    void Move(HGrModel model, const GrMatrix& at) {
        GrTransLoad(GR_TRANS_MODEL, &at);
        GrModelSetTransform(model, 0);
    }

    FakeServices fakes;
    std::vector<HHandle> handles;
};

TEST_F(GrClothTest, StepsFollowTheFixedRate) {
    struct Case {
        std::vector<float> elapsed;
        std::vector<bool> steps;
        float accumulator;  // after the last call
    };
    // The expected values follow a count-down: elapsed time is subtracted, a step is due once
    // nothing is left, and the step adds 1/30. Four calls of 0.02 leave about 0.0133, 0.0267,
    // 0.0067 (no step) and 0.02. After 0.5 the debt is dropped, so a long frame gives one step and
    // an accumulator of 0.
    const Case cases[] = {
        {{0.02f, 0.02f, 0.02f, 0.02f}, {true, true, false, true}, 0.02f},
        {{0.5f}, {true}, 0},
        // The first update places the cloth even without elapsed time.
        {{0, 0}, {true, false}, kGrClothStep},
        {{kGrClothStep, kGrClothStep}, {true, true}, 0},
    };
    for (const Case& c : cases) {
        // A fresh cloth per case, because the accumulator carries over from one update to the
        // next.
        Sheet s;
        HGrCloth h = Create(s);
        HGrModel model = Hang(h, Translation(0, 0, 0));
        CIGrCloth* cloth = GrClothFromHandle(h);
        for (size_t i = 0; i < c.elapsed.size(); ++i) {
            // Particle 3 is free and gravity moves it in each step, so an unchanged position means
            // that no step was taken. The copy is needed because the update changes the level in
            // place.
            const Vec3 before = cloth->m_levels[0].positions[3];
            GrClothUpdate(h, 1, c.elapsed[i], model, 0, kGravity, 1);
            const bool stepped = !Near(cloth->m_levels[0].positions[3], before, 0);
            EXPECT_EQ(stepped, c.steps[i]) << "call " << i << " of " << c.elapsed.size();
        }
        EXPECT_NEAR(cloth->m_accumulator, c.accumulator, 1e-6f);
    }
}

TEST_F(GrClothTest, AJumpOfMoreThanFortyUnitsCarriesTheClothWithoutVelocity) {
    // Particle 0 pinned, 1 to 3 free; no gravity, so only the attachment moves them.
    Sheet s;
    s.pinned = 1;
    HGrCloth h = Create(s);
    HGrModel model = Hang(h, Translation(0, 0, 0));
    CIGrCloth* cloth = GrClothFromHandle(h);
    GrClothUpdate(h, 1, kGrClothStep, model, 0, kNone, 1);
    const GrClothLevel& level = cloth->m_levels[0];
    // Copied, because level is a reference and its arrays change with the updates below.
    std::vector<Vec3> rest(level.positions.begin(), level.positions.end());

    Move(model, Translation(50, 0, 0));
    GrClothUpdate(h, 1, kGrClothStep, model, 0, kNone, 1);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_TRUE(Near(level.positions[i], {rest[i].x + 50, rest[i].y, rest[i].z}))
            << i << " " << Str(level.positions[i]);
        // Velocity is the difference between current and previous position, so equal values mean
        // that the jump left none behind.
        EXPECT_TRUE(Near(level.previous[i], level.positions[i], 0)) << i;
    }
    // The bounds stay in the attachment's space.
    EXPECT_NEAR(cloth->Bounds().x, 0.5f, 1e-4f);
    EXPECT_NEAR(cloth->Bounds().y, -0.5f, 1e-4f);

    // 30 more units is no jump: the free particles lag behind, dragged by
    // -(30 / (1/30)) x (1/30)^2 = -1 along x, and keep that velocity.
    Move(model, Translation(80, 0, 0));
    GrClothUpdate(h, 1, kGrClothStep, model, 0, kNone, 1);
    EXPECT_TRUE(Near(level.positions[0], {rest[0].x + 80, rest[0].y, rest[0].z}));
    // The jump left the sheet at +50, so the drag of -1 puts the free particles at +49 while
    // pinned particle 0 follows to +80. No constraint is set that could pull them after it.
    for (u32 i = 1; i < 4; ++i) {
        EXPECT_TRUE(Near(level.positions[i], {rest[i].x + 49, rest[i].y, rest[i].z}, 2e-3f))
            << i << " " << Str(level.positions[i]);
        EXPECT_NEAR(level.positions[i].x - level.previous[i].x, -1, 2e-3f) << i;
    }
}

TEST_F(GrClothTest, SwitchingLevelsKeepsSharedParticlesAndRebuildsTheDropped) {
    // Level 0: a 2 x 2 sheet with particle 0 pinned; level 1 drops particle 3.
    Sheet s;
    s.pinned = 1;
    HGrCloth h = Create(s);
    // Level 1 keeps particles 0 to 2 and the sheet's first triangle. The weights and parents tell
    // how to rebuild dropped particle 3: half of particle 0 plus a quarter each of 1 and 2.
    const u16 triangle[3] = {0, 2, 1};
    const float weights[3] = {0.5f, 0.25f, 0.25f};
    const u16 parents[3] = {0, 1, 2};
    ASSERT_EQ(GrClothAddLod(h, 3, 3, triangle, weights, parents), 1u);
    HGrModel model = Hang(h, Translation(0, 0, 0));
    CIGrCloth* cloth = GrClothFromHandle(h);
    GrClothUpdate(h, 1, kGrClothStep, model, 0, kGravity, 1);
    GrClothUpdate(h, 1, kGrClothStep, model, 0, kGravity, 1);
    const GrClothLevel& l0 = cloth->m_levels[0];
    const GrClothLevel& l1 = cloth->m_levels[1];

    // The shared particles must take over both positions and previous positions; with the
    // positions alone they would lose the speed gained in the two steps before.
    GrClothSetLod(h, 1);
    EXPECT_EQ(cloth->m_level, 1u);
    // The normals and the reported counts follow the current level, not the largest one.
    EXPECT_EQ(cloth->m_normals.Count(), 3u);
    EXPECT_EQ(cloth->GetVertexCount(), 3u);
    EXPECT_EQ(cloth->GetIndexCount(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_TRUE(Near(l1.positions[i], l0.positions[i], 0));
        EXPECT_TRUE(Near(l1.previous[i], l0.previous[i], 0));
    }
    // These steps move level 1 alone, so level 0 now holds old positions and the switch back has
    // to copy from level 1.
    GrClothUpdate(h, 1, kGrClothStep, model, 0, kGravity, 1);
    GrClothUpdate(h, 1, kGrClothStep, model, 0, kGravity, 1);
    GrClothSetLod(h, 7);  // clamped: stays at 1
    EXPECT_EQ(cloth->m_level, 1u);

    GrClothSetLod(h, 0);
    EXPECT_EQ(cloth->m_level, 0u);
    EXPECT_EQ(cloth->m_normals.Count(), 4u);
    for (u32 i = 0; i < 3; ++i) EXPECT_TRUE(Near(l0.positions[i], l1.positions[i], 0));
    // Worked on the rest positions (0,0), (1,0) and (0,-1), the weights give (0.25, -0.25), not
    // particle 3's own corner (1,-1). A match therefore shows that the weights were used.
    const Vec3 expected = {0.5f * l1.positions[0].x + 0.25f * l1.positions[1].x +
                               0.25f * l1.positions[2].x,
                           0.5f * l1.positions[0].y + 0.25f * l1.positions[1].y +
                               0.25f * l1.positions[2].y,
                           0.5f * l1.positions[0].z + 0.25f * l1.positions[1].z +
                               0.25f * l1.positions[2].z};
    EXPECT_TRUE(Near(l0.positions[3], expected)) << Str(l0.positions[3]);
    // A rebuilt particle has no history on level 1, so it starts without velocity.
    EXPECT_TRUE(Near(l0.previous[3], l0.positions[3], 0));
    EXPECT_LT(l0.positions[3].z, 0);  // it fell with the others, not left where level 0 had it
}

TEST_F(GrClothTest, TwoSidedOutputRepeatsTheFrontWithNegatedNormals) {
    Sheet s;
    s.w = s.h = 10;
    s.sets = 2;
    s.pinned = 10;
    s.flags = GR_CLOTH_TWO_SIDED;
    HGrCloth h = Create(s);
    HGrModel model = Hang(h, Translation(0, 0, 0));
    CIGrCloth* cloth = GrClothFromHandle(h);
    EXPECT_EQ(cloth->GetFormat(), 0x0305u);
    // 40 bytes are ten floats: three for the position, three for the normal and two for each of
    // the two texture sets.
    EXPECT_EQ(cloth->m_vertexSize, 40u);
    // Both calls step although the first lasts just 0.01: the first update is due at once and
    // leaves about 0.0233, which the following 0.03 uses up.
    GrClothUpdate(h, 4, 0.01f, model, 0, kGravity, 1);
    GrClothUpdate(h, 4, 0.03f, model, 0, kGravity, 1);

    ASSERT_EQ(cloth->GetVertexCount(), 200u);
    const u32 front = u32(s.Indices().size());
    ASSERT_EQ(cloth->GetIndexCount(), 2 * front);
    // The 8 extra bytes hold a marker behind the last vertex; the first of them is checked after
    // the output to catch a write past the end.
    std::vector<u8> out(200 * 40 + 8, 0xCD);
    std::vector<u16> indices(2 * front);
    u32 transformed = 0;
    const GrMatrix identity = Translation(0, 0, 0);
    cloth->OutputVertices(200, out.data(), 0x0305, 2 * front, indices.data(), &identity, nullptr,
                          &transformed, 0);
    EXPECT_EQ(transformed, 1u);
    EXPECT_EQ(out[200 * 40], 0xCD);
    // Vertex i + 100 is the back of vertex i. Floats 3 to 5, the normal, change sign; position and
    // texture coordinates are the same.
    for (u32 i = 0; i < 100; ++i) {
        float a[10], b[10];
        std::memcpy(a, &out[i * 40], 40);
        std::memcpy(b, &out[(i + 100) * 40], 40);
        for (u32 k = 0; k < 10; ++k)
            ASSERT_EQ(b[k], (k >= 3 && k < 6) ? -a[k] : a[k]) << "vertex " << i << " float " << k;
        // Two texture sets of (x + k, y).
        EXPECT_EQ(a[6], float(i % 10));
        EXPECT_EQ(a[8], float(i % 10 + 1));
        EXPECT_EQ(a[9], float(i / 10));
    }
    // A flat sheet facing +z after its first step: the front normals point along z.
    float n[3];
    // Vertex 55 lies in row 5, column 5, away from the edges and the pinned top row. Its normal
    // starts 12 bytes in, and the x test scales with n[2], so the normal need not have unit
    // length.
    std::memcpy(n, &out[55 * 40 + 12], 12);
    EXPECT_NE(n[2], 0);
    EXPECT_NEAR(n[0], 0, 1e-3f * std::fabs(n[2]));
    const std::vector<u16> list = s.Indices();
    // Back triangles run in the opposite order so that they face the other way. The first one, 0,
    // 10, 1, comes back as 101, 110, 100.
    for (u32 t = 0; t < front; t += 3) {
        EXPECT_EQ(indices[t], list[t]);
        EXPECT_EQ(indices[front + t], list[t + 2] + 100);
        EXPECT_EQ(indices[front + t + 1], list[t + 1] + 100);
        EXPECT_EQ(indices[front + t + 2], list[t] + 100);
    }
}

TEST_F(GrClothTest, OutputInterpolatesBetweenTheLastTwoSteps) {
    Sheet s;
    s.pinned = 2;
    HGrCloth h = Create(s);
    const GrMatrix at = Translation(5, 0, 0);
    HGrModel model = Hang(h, at);
    CIGrCloth* cloth = GrClothFromHandle(h);
    GrClothUpdate(h, 1, kGrClothStep, model, 0, kGravity, 1);
    const GrMatrix palette[1] = {at};
    struct Case {
        float elapsed;
        float f;  // share of the current step drawn
    };
    // A step leaves the accumulator at 1/30 minus the time past the step.
    // The last call takes no step: three quarters of the way to the next one.
    const Case cases[] = {{kGrClothStep, 1}, {1e-7f, 0}, {kGrClothStep * 0.75f, 0.75f}};
    for (const Case& c : cases) {
        GrClothUpdate(h, 1, c.elapsed, model, 0, kGravity, 1);
        EXPECT_NEAR(1 - cloth->m_accumulator / kGrClothStep, c.f, 1e-4f);
        std::vector<float> out(4 * 8);
        std::vector<u16> indices(6);
        u32 transformed = 0;
        cloth->OutputVertices(4, out.data(), cloth->GetFormat(), 6, indices.data(), palette, nullptr,
                              &transformed, 0);
        const GrClothLevel& l = cloth->m_levels[0];
        // Particles 0 and 1 are pinned and are not blended between steps, so the loop starts at
        // the first free one.
        for (u32 i = 2; i < 4; ++i) {
            const Vec3 expected = {l.previous[i].x + (l.positions[i].x - l.previous[i].x) * c.f,
                                   l.previous[i].y + (l.positions[i].y - l.previous[i].y) * c.f,
                                   l.previous[i].z + (l.positions[i].z - l.previous[i].z) * c.f};
            EXPECT_TRUE(Near({out[8 * i], out[8 * i + 1], out[8 * i + 2]}, expected, 1e-4f))
                << c.elapsed << " particle " << i;
        }
        // Pinned particles are drawn at their rest positions under the palette.
        EXPECT_TRUE(Near({out[8], out[9], out[10]}, {6, 0, 0}));
    }
}

TEST_F(GrClothTest, OutputCarriesTheClothToTheRenderTimePose) {
    // Simulated at x = 0; drawn with the part moved to x = 10 and skinned
    // particles pulled towards their bound rest positions.
    Sheet s;
    s.pinned = 1;
    s.flags = GR_CLOTH_SKIN_WEIGHTS;
    HGrCloth h = Create(s);
    // One weight per free particle, so the first belongs to particle 1: it stays purely simulated,
    // 2 is fully bound to its rest position and 3 lies halfway.
    const float weights[3] = {0, 1, 0.5f};
    ASSERT_EQ(GrClothSetSkinWeights(h, 3, weights), 1u);
    HGrModel model = Hang(h, Translation(0, 0, 0));
    CIGrCloth* cloth = GrClothFromHandle(h);
    GrClothUpdate(h, 1, kGrClothStep, model, 0, kGravity, 1);
    // Two whole steps leave the accumulator at 0, so the output shows the current positions
    // without blending in the previous ones.
    GrClothUpdate(h, 1, kGrClothStep, model, 0, kGravity, 1);
    const GrClothLevel& l = cloth->m_levels[0];
    const GrMatrix palette[1] = {Translation(10, 0, 0)};
    std::vector<float> out(4 * 8);
    std::vector<u16> indices(6);
    u32 transformed = 0;
    cloth->OutputVertices(4, out.data(), cloth->GetFormat(), 6, indices.data(), palette, nullptr,
                          &transformed, 0);
    auto at = [&](u32 i) { return Vec3{out[8 * i], out[8 * i + 1], out[8 * i + 2]}; };
    // The part moved by 10 between simulation and drawing, so the simulated result is carried
    // along by 10.
    const Vec3 sim1 = {l.positions[1].x + 10, l.positions[1].y, l.positions[1].z};
    EXPECT_TRUE(Near(at(1), sim1, 1e-4f)) << Str(at(1));
    // Weight 1 ignores the simulation: rest position (0,-1,0) plus 10 in x, with no trace of the
    // fall.
    EXPECT_TRUE(Near(at(2), {10, -1, 0})) << Str(at(2));
    const Vec3 sim3 = {l.positions[3].x + 10, l.positions[3].y, l.positions[3].z};
    // Weight 0.5 takes the midpoint between the carried simulation and the bound rest position
    // (11,-1,0).
    EXPECT_TRUE(Near(at(3), {(sim3.x + 11) / 2, (sim3.y - 1) / 2, sim3.z / 2}, 1e-4f))
        << Str(at(3));
}

TEST_F(GrClothTest, ConstraintsCollidersAndPinsApplyPerIteration) {
    struct Collider {
        u32 kind;
        Vec3 centre, direction;
        float radius;
    };
    // A tolerance of 0 marks the cases where the collider must leave the particle exactly where it
    // was: on the sphere's surface, behind the cylinder's base and above the plane.
    struct Case {
        const char* name;
        Vec3 start;
        std::vector<Collider> colliders;
        Vec3 end;
        float tolerance;
    };
    // Particle 1 is free; the sheet is a pair so the others stay out of the way.
    const Case cases[] = {
        {"sphere surface", {2, 0, 0}, {{GR_CLOTH_SPHERE, {0, 0, 0}, {0, 0, 1}, 2}}, {2, 0, 0}, 0},
        {"inside sphere", {1, 0, 0}, {{GR_CLOTH_SPHERE, {0, 0, 0}, {0, 0, 1}, 2}}, {1.6f, 0, 0}, 1e-5f},
        {"behind cylinder", {0.5f, 0, -0.1f}, {{GR_CLOTH_CYLINDER, {0, 0, 0}, {0, 0, 1}, 1}},
         {0.5f, 0, -0.1f}, 0},
        {"inside cylinder", {0.5f, 0, 2}, {{GR_CLOTH_CYLINDER, {0, 0, 0}, {0, 0, 3}, 1}},
         {0.8f, 0, 2}, 2e-2f},
        {"below plane", {3, 4, 0.5f}, {{GR_CLOTH_PLANE, {0, 0, 1}, {0, 0, 2}, 0}}, {3, 4, 1}, 1e-2f},
        {"above plane", {3, 4, 1.5f}, {{GR_CLOTH_PLANE, {0, 0, 1}, {0, 0, 2}, 0}}, {3, 4, 1.5f}, 0},
        // In order of addition: the plane lifts it into the sphere, which pushes it out.
        {"plane then sphere", {0, 0, -3}, {{GR_CLOTH_PLANE, {0, 0, 0}, {0, 0, 1}, 0},
                                           {GR_CLOTH_SPHERE, {0, 0, 1}, {0, 0, 1}, 2}},
         {0, 0, -0.6f}, 3e-2f},
    };
    // A push outwards is approximate: the offset is scaled by 2r² / (d² + r²). Inside the sphere,
    // d = 1 and r = 2 give 8/5 = 1.6, short of the surface at 2; the cylinder turns 0.5 into 0.8
    // and leaves z alone. In the last case the plane lifts z from -3 to 0, one below the sphere's
    // centre, and the sphere pushes it to 1 - 1.6 = -0.6. The other order would end elsewhere.
    for (const Case& c : cases) {
        // Two particles of five floats each. The pinned one sits at x = -100, far from the
        // colliders, and the free one starts at the case's position.
        const float records[10] = {-100, 0, 0, 0, 0, c.start.x, c.start.y, c.start.z, 0, 0};
        const u32 bones[1] = {0};
        HGrCloth h = Keep(GrClothCreate(1, 2, records, 0, nullptr, 1, bones, 1, nullptr, 0,
                                        nullptr, 0));
        for (const Collider& k : c.colliders)
            ASSERT_EQ(GrClothAddCollider(h, k.kind, 0, &k.centre.x, &k.direction.x, k.radius), 1u);
        HGrModel model = Hang(h, Translation(0, 0, 0));
        // One iteration and no gravity, so a single pass over the colliders accounts for the whole
        // movement.
        GrClothUpdate(h, 1, kGrClothStep, model, 0, kNone, 1);
        const Vec3 end = GrClothFromHandle(h)->m_levels[0].positions[1];
        EXPECT_TRUE(Near(end, c.end, c.tolerance)) << c.name << " " << Str(end);
    }
}

TEST_F(GrClothTest, RelaxationMovesBothEndsByTheApproximateCorrection) {
    // Two free particles 3 apart with rest length 2: each moves 0.5 (9 - 4) / (9 + 4)
    // of the gap towards the other, within the reciprocal tables' error.
    const float records[10] = {0, 0, 0, 0, 0, 3, 0, 0, 0, 0};
    HGrCloth h = Keep(GrClothCreate(1, 2, records, 0, nullptr, 0, nullptr, 1, nullptr, 0, nullptr, 0));
    const u16 pair[2] = {1, 0};
    const float rest = 2;
    ASSERT_EQ(GrClothSetConstraints(h, 0, 1, pair, &rest), 1u);
    HGrModel model = Hang(h, Translation(0, 0, 0));
    CIGrCloth* cloth = GrClothFromHandle(h);
    GrClothUpdate(h, 1, kGrClothStep, model, 0, kNone, 1);
    // About 0.577, so the ends finish near 0.577 and 2.423. They are then 1.846 apart, closer than
    // the rest length of 2, because one pass corrects too far.
    const float k = 0.5f * 5 / 13 * 3;
    EXPECT_NEAR(cloth->m_levels[0].positions[0].x, k, 0.01f);
    EXPECT_NEAR(cloth->m_levels[0].positions[1].x, 3 - k, 0.01f);

    // No iterations: no constraint, and a pinned particle falls like the rest.
    Sheet s;
    s.pinned = 2;
    std::vector<u16> pairs;
    std::vector<float> rests;
    s.Structural(&pairs, &rests);
    HGrCloth free = Create(s);
    ASSERT_EQ(GrClothSetConstraints(free, 0, u32(rests.size()), pairs.data(), rests.data()), 1u);
    HGrModel other = Hang(free, Translation(0, 0, 0));
    // Pins and constraints are applied inside the iterations, so with 0 of them even pinned
    // particles 0 and 1 fall. From rest, the drop is g x dt² = 9.8 / 900, about 0.0109, without
    // the factor of one half.
    GrClothUpdate(free, 0, kGrClothStep, other, 0, kGravity, 1);
    const GrClothLevel& l = GrClothFromHandle(free)->m_levels[0];
    for (u32 i = 0; i < 4; ++i)
        EXPECT_NEAR(l.positions[i].z, -9.8f * kGrClothStep * kGrClothStep, 1e-6f) << i;
}

TEST_F(GrClothTest, ConstraintsAreKeptSortedByParticle) {
    Sheet s;
    s.w = s.h = 3;
    HGrCloth h = Create(s);
    // Given out of order on purpose. Sorting goes by first particle, then second, and the rest
    // length travels with its pair: (4,1) with rest 3 moves to fourth place. Its ends are not
    // swapped, although 4 is greater than 1.
    const u16 pairs[10] = {4, 5, 0, 3, 4, 1, 0, 1, 2, 5};
    const float rests[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(GrClothSetConstraints(h, 0, 5, pairs, rests), 1u);
    const TArray<GrClothConstraint>& list = GrClothFromHandle(h)->m_levels[0].constraints;
    std::vector<std::vector<float>> got;
    for (const GrClothConstraint& k : list) got.push_back({float(k.first), float(k.second), k.rest});
    const std::vector<std::vector<float>> want = {{0, 1, 4}, {0, 3, 2}, {2, 5, 5}, {4, 1, 3}, {4, 5, 1}};
    EXPECT_EQ(got, want);
}

TEST_F(GrClothTest, WithClothOffNothingMovesOrDraws) {
    Sheet s;
    HGrCloth h = Create(s);
    HGrModel model = Hang(h, Translation(0, 0, 0));
    CIGrCloth* cloth = GrClothFromHandle(h);
    GrClothUpdate(h, 1, kGrClothStep, model, 0, kGravity, 1);
    const Vec3 before = cloth->m_levels[0].positions[3];
    // The switch affects existing cloths too: updates leave the particles alone and both counts
    // read 0, so a caller that sizes its draw by them draws nothing.
    GrClothSetEnabled(0);
    GrClothUpdate(h, 1, kGrClothStep, model, 0, kGravity, 1);
    EXPECT_TRUE(Near(cloth->m_levels[0].positions[3], before, 0));
    EXPECT_EQ(cloth->GetVertexCount(), 0u);
    EXPECT_EQ(cloth->GetIndexCount(), 0u);
    GrClothSetEnabled(1);
    EXPECT_EQ(cloth->GetVertexCount(), 4u);
    EXPECT_EQ(cloth->GetIndexCount(), 6u);
    // The cloth picks up again from the positions it had, without being created anew.
    GrClothUpdate(h, 1, kGrClothStep, model, 0, kGravity, 1);
    EXPECT_FALSE(Near(cloth->m_levels[0].positions[3], before, 0));
}

TEST_F(GrClothTest, WritersAreRegisteredForOneToFourSets) {
    struct Case {
        u32 sets;
        GrFvf format;
        u32 size;
    };
    // The size is 24 bytes for position and normal plus 8 per texture set, so four sets give 24 +
    // 32 = 56.
    const Case cases[] = {{1, 0x0105, 32}, {2, 0x0305, 40}, {3, 0x0705, 48}, {4, 0x0F05, 56}};
    for (const Case& c : cases) {
        Sheet s;
        s.sets = c.sets;
        CIGrCloth* cloth = GrClothFromHandle(Create(s));
        EXPECT_EQ(cloth->GetFormat(), c.format);
        EXPECT_EQ(cloth->m_vertexSize, c.size);
        for (u32 flip = 0; flip < 2; ++flip) {
            const GrClothVertexWriter* w = GrClothFindWriter(c.sets, flip);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->texSetCount, c.sets);
            EXPECT_EQ(w->flip, flip);
        }
    }
    // Outside one to four sets there is no writer, and the lookup answers null instead of picking
    // the nearest.
    EXPECT_EQ(GrClothFindWriter(0, 0), nullptr);
    EXPECT_EQ(GrClothFindWriter(5, 1), nullptr);

    const Vec3 p[2] = {{1, 2, 3}, {4, 5, 6}};
    const Vec3 n[2] = {{0, 0, 1}, {0, 1, 0}};
    const float uv[2] = {0.25f, 0.75f};
    float out[2 * 8];
    // Starts at the second particle, so the result also shows that the writer reads from the
    // pointers it is handed. The flipping writer turns normal (0,1,0) into (0,-1,0); a zero of
    // either sign passes, as -0 equals 0.
    GrClothFindWriter(1, 1)->Write(out, p + 1, n + 1, reinterpret_cast<const u8*>(uv), 1);
    const float want[8] = {4, 5, 6, -0.0f, -1, -0.0f, 0.25f, 0.75f};
    for (u32 k = 0; k < 8; ++k) EXPECT_EQ(out[k], want[k]) << k;
}

TEST_F(GrClothTest, DamagedModelDataIsRefused) {
    const Sheet s;
    const std::vector<float> r = s.Records();
    const std::vector<u16> good = s.Indices();
    // The sheet has particles 0 to 3, so 4 is the first index that does not exist.
    const u16 far[3] = {0, 1, 4};
    // With two pinned particles, the second refers to matrix 1, while the part has matrix 0 alone.
    const u32 bones[2] = {0, 1};
    const u32 fiveMatrices[1] = {5};
    struct Case {
        const char* name;
        u32 sets, count, indexCount;
        const u16* indices;
        u32 pinned;
        const u32* bones;
        const u32* matricesPerPart;
        u32 flags;
    };
    const Case cases[] = {
        {"index past the particles", 1, 4, 3, far, 0, nullptr, nullptr, 0},
        {"half a triangle", 1, 4, 5, good.data(), 0, nullptr, nullptr, 0},
        {"bone past the part's matrices", 1, 4, 6, good.data(), 2, bones, nullptr, 0},
        {"more pinned than particles", 1, 4, 6, good.data(), 5, nullptr, nullptr, 0},
        {"no texture set", 0, 4, 6, good.data(), 0, nullptr, nullptr, 0},
        {"five texture sets", 5, 4, 6, good.data(), 0, nullptr, nullptr, 0},
        {"five matrices in a slot", 1, 4, 6, good.data(), 0, nullptr, fiveMatrices, 0},
    };
    for (const Case& c : cases) {
        // Sized from the case's own set count, so that even the five-set case has a full buffer of
        // 13 floats per particle and the refusal cannot come from short data.
        const std::vector<float> records(size_t(c.count) * (3 + 2 * c.sets), 0);
        EXPECT_EQ(GrClothCreate(c.sets, c.count, records.data(), c.indexCount, c.indices, c.pinned,
                                c.bones, 1, c.matricesPerPart, 0, nullptr, c.flags),
                  nullptr)
            << c.name;
    }

    // Back faces of a two-sided cloth index count + i: 32767 particles fit in 16 bits.
    std::vector<float> big(32768 * 5, 0);
    const u16 triangle[3] = {0, 1, 2};
    EXPECT_EQ(GrClothCreate(1, 32768, big.data(), 3, triangle, 0, nullptr, 1, nullptr, 0, nullptr,
                            GR_CLOTH_TWO_SIDED),
              nullptr);
    HGrCloth largest = Keep(GrClothCreate(1, 32767, big.data(), 3, triangle, 0, nullptr, 1,
                                          nullptr, 0, nullptr, GR_CLOTH_TWO_SIDED));
    ASSERT_NE(largest, nullptr);
    // The back triangle is 0, 1, 2 reversed and shifted by 32767, so its last index is 0 + 32767.
    // The highest particle, 32766, would reach 65533.
    EXPECT_EQ(GrClothFromHandle(largest)->m_indices[0][5], 32767u);

    // Levels, constraints, weights and colliders.
    Sheet pinned;
    pinned.pinned = 2;
    HGrCloth h = Create(pinned);
    const float w[3] = {1, 0, 0};
    const u16 parentFar[3] = {0, 1, 3};
    const u16 parents[3] = {0, 1, 2};
    const u16 pairFar[2] = {0, 4};
    // Particle 3 exists on level 0 but not on level 1, which has three. Constraint indices are
    // checked against the level they are meant for.
    const u16 pairPastLevel1[2] = {3, 0};
    const u16 pair[2] = {0, 1};
    const float zero = 0, one = 1;
    const float centre[3] = {0, 0, 0};
    // A level may not drop pinned particles, and this cloth has two.
    EXPECT_EQ(GrClothAddLod(h, 1, 0, nullptr, w, parents), 0u) << "fewer than the pinned";
    EXPECT_EQ(GrClothAddLod(h, 5, 0, nullptr, w, parents), 0u) << "more than level 0";
    EXPECT_EQ(GrClothAddLod(h, 3, 3, far, w, parents), 0u) << "index past the level";
    EXPECT_EQ(GrClothAddLod(h, 3, 0, nullptr, w, parentFar), 0u) << "parent past the level";
    EXPECT_EQ(GrClothSetConstraints(h, 1, 1, pair, &one), 0u) << "no level 1 yet";
    EXPECT_EQ(GrClothAddLod(h, 3, 0, nullptr, w, parents), 1u);
    // A level that has been added cannot be added again; the first one stays in place and takes
    // the constraint below.
    EXPECT_EQ(GrClothAddLod(h, 3, 0, nullptr, w, parents), 0u) << "a second level 1";
    EXPECT_EQ(GrClothSetConstraints(h, 0, 1, pairFar, &one), 0u);
    EXPECT_EQ(GrClothSetConstraints(h, 1, 1, pairPastLevel1, &one), 0u);
    // A rest length of zero is refused, while the same pair with length 1 is accepted on level 1.
    EXPECT_EQ(GrClothSetConstraints(h, 0, 1, pair, &zero), 0u);
    EXPECT_EQ(GrClothSetConstraints(h, 1, 1, pair, &one), 1u);
    // The cloth was created without GR_CLOTH_SKIN_WEIGHTS, and three weights do not match its two
    // free particles.
    EXPECT_EQ(GrClothSetSkinWeights(h, 3, w), 0u);
    EXPECT_EQ(GrClothAddCollider(h, 3, 0, centre, centre, 1), 0u);
    // A refused collider must leave no half-added entry in the list.
    EXPECT_EQ(GrClothFromHandle(h)->m_colliders.Count(), 0u);

    // A collider on a transform the model lacks is left out of the step.
    ASSERT_EQ(GrClothAddCollider(h, GR_CLOTH_SPHERE, 9, centre, centre, 100), 1u);
    HGrModel model = Hang(h, Translation(0, 0, 0));
    GrClothUpdate(h, 1, kGrClothStep, model, 0, kGravity, 1);
    EXPECT_LT(GrClothFromHandle(h)->m_levels[0].positions[3].z, 0);
}

TEST_F(GrClothTest, ANonUniformlyScaledAttachmentStillBoundsTheCloth) {
    Sheet s;
    s.pinned = 2;
    HGrCloth h = Create(s);
    GrMatrix at = Translation(3, 0, 0);
    at.m[0] = 2, at.m[5] = 1, at.m[10] = 4;
    // The entries are written by hand, so the flags that describe the scaling have to be set by
    // hand as well.
    at.flags = GR_MATRIX_SCALE | GR_MATRIX_NONUNIFORM;
    HGrModel model = Hang(h, at);
    GrClothUpdate(h, 1, kGrClothStep, model, 0, kNone, 1);
    // The sheet is placed by the matrix and bounded back in its own space.
    const GrBounds& b = GrClothFromHandle(h)->Bounds();
    // In x the placed sheet runs from 3 to 5. Taken back through the matrix it runs from 0 to 1,
    // which gives centre 0.5 and half extent 0.5.
    EXPECT_NEAR(b.x, 0.5f, 1e-4f);
    EXPECT_NEAR(b.y, -0.5f, 1e-4f);
    EXPECT_NEAR(b.hx, 0.5f, 1e-4f);
}

TEST_F(GrClothTest, MisuseByTheBackEndIsFatal) {
    Sheet s;
    HGrCloth h = Create(s);
    CIGrCloth* cloth = GrClothFromHandle(h);
    std::vector<float> out(64);
    std::vector<u16> indices(6);
    u32 transformed;
    const GrMatrix identity = Translation(0, 0, 0);
    // EXPECT_DEATH runs the call in a child process and looks for the text in its error output, so
    // the cloth here stays usable for the second check. The first call asks for the two-set format
    // on a one-set cloth, the second offers room for 3 indices where 6 are needed.
    EXPECT_DEATH(cloth->OutputVertices(4, out.data(), 0x0305, 6, indices.data(), &identity,
                                       nullptr, &transformed, 0),
                 "GrCloth");
    EXPECT_DEATH(cloth->OutputVertices(4, out.data(), 0x0105, 3, indices.data(), &identity,
                                       nullptr, &transformed, 0),
                 "GrCloth");
}

}  // namespace

namespace {

TEST_F(GrClothTest, ABackEndReadsTheClothThroughTheCallbackTable) {
    // The vertices come already placed by the part's palette (flag 1), in
    // the cloth's own format, with the counts the table reports.
    Sheet s;
    s.pinned = 2;
    HGrCloth h = Create(s);
    HGrModel model = Hang(h, Translation(0, 0, 0));
    GrClothUpdate(h, 1, kGrClothStep, model, 0, kGravity, 1);
    // A back end knows the cloth by its id, not by its handle or pointer, so the table's functions
    // are called with this number.
    const u32 id = GrClothFromHandle(h)->Id();
    const GrDdiCallbacks& table = GrDdiCallbackTable;
    EXPECT_EQ(table.DdiGeometryGetFormat(id), 0x0105u);
    ASSERT_EQ(table.DdiGeometryGetVertexCount(id), 4u);
    ASSERT_EQ(table.DdiGeometryGetIndexCount(id), 6u);
    const GrMatrix palette[1] = {Translation(0, 0, 7)};
    float out[4 * 8];
    u16 indices[6];
    u32 transformed = 0;
    // Format and counts must match what the table has just reported; a return value of 1 means
    // that the vertices were written.
    EXPECT_EQ(table.DdiGeometryOutput(4, out, 0x0105, 6, indices, id,
                                      GrViewGetId(GrViewGetCurrent()), palette, &transformed, 0),
              1u);
    EXPECT_EQ(transformed, 1u);
    // One vertex is 8 floats, so particle 1 begins at out[8]; its x of 1 is unchanged and its z is
    // the palette's 7.
    EXPECT_EQ(out[8 + 0], 1);  // pinned particle 1 at its rest position, moved up 7
    EXPECT_EQ(out[8 + 2], 7);
    const std::vector<u16> list = s.Indices();
    // A one-sided cloth hands out its index list unchanged, with no back faces added.
    EXPECT_EQ(std::vector<u16>(indices, indices + 6), list);
}

}  // namespace
