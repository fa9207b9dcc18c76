/*
 * Checks models: how geosets with matrix lists turn into matrix slots and a blend program, and how
 * transforms, colours, bounds, ray tests, views and merged geometry behave on top of that. A
 * typical test builds geosets and fake materials, creates a model, loads a matrix on the shared
 * transform stack and calls a setter that takes the stack's current matrix into the model. Results
 * are then read from the model's fields or through the callbacks a back end would use. The
 * transform stacks are global, so a test has to set them before use and reset what would disturb
 * the next one.
 */
#include "graphics/core/GrModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/FakeServices.h"
#include "graphics/RecordingBackEnd.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrTrans.h"

namespace {

// A geoset of one vertex per part, each part with the given matrix list.
HGrGeoset SkinnedGeoset(const std::vector<std::vector<u32>>& lists) {
    // Passed on as raw bytes together with the format 0x0003, so the order and size of the fields
    // must stay in step with that format.
    struct Vertex {
        float x, y, z;
        u32 part;
    };
    std::vector<Vertex> vertices;
    std::vector<u32> counts, indices;
    for (u32 p = 0; p < lists.size(); ++p) {
        vertices.push_back({float(p), 0, 0, p});
        // The lists are stored end to end with one length each: {0}, {1, 2}, {4} gives the counts
        // 1, 2, 1 and the indices 0, 1, 2, 4.
        counts.push_back(u32(lists[p].size()));
        indices.insert(indices.end(), lists[p].begin(), lists[p].end());
    }
    // One triangle with no area is enough, because the tests that use this geoset look at matrices
    // and not at surfaces.
    const u16 triangle[3] = {0, 0, 0};
    return GrGeosetCreateEx(u32(vertices.size()), 0x0003, vertices.data(), 3, triangle,
                            u32(lists.size()), counts.data(), u32(indices.size()), indices.data(),
                            0);
}

// A right triangle in the plane of the given z, wound counter-clockwise as seen from above, so
// that it faces +z. The ray test relies on both the height and the facing.
HGrGeoset Triangle(float z) {
    const float v[9] = {0, 0, z, 1, 0, z, 0, 1, z};
    const u16 i[3] = {0, 1, 2};
    return GrGeosetCreate(3, GR_FVF_POSITION, v, 3, i, 0);
}

void ModelStackTranslate(float x, float y, float z) {
    // Without this reset the translation would add to whatever an earlier call left on the stack.
    GrTransIdentity(GR_TRANS_MODEL);
    const float v[3] = {x, y, z};
    GrTransTranslate(GR_TRANS_MODEL, v);
}

std::vector<u32> Program(GrModel* m) {
    return std::vector<u32>(m->program.begin(), m->program.end());
}

// The word with all bits set. In the expected programs, pairs of it frame the blend records; as a
// stage code it means that the entry is left alone.
constexpr u32 E = 0xFFFFFFFF;

// Owns the handles a test creates and the fake services behind its materials. TearDown runs before
// the members are destroyed, so models are freed while the fakes still exist.
class GrModelTest : public testing::Test {
protected:
    void TearDown() override {
        // Handles go in the order they were kept, so a geoset's handle is freed before that of the
        // model built on it. A handle the test frees itself must not be kept, or it would be freed
        // twice.
        for (HHandle h : handles) HandleFree(h);
        GrTransIdentity(GR_TRANS_MODEL);
    }
    HHandle Keep(HHandle h) {
        handles.push_back(h);
        return h;
    }
    FakeServices fakes;
    std::vector<HHandle> handles;
};

}  // namespace

TEST_F(GrModelTest, ARigidPartNeedsNoProgramRecord) {
    HGrGeoset geoset = Keep(Triangle(0));
    HGrMaterial material = fakes.Material(1, 0, 1, 4);
    HGrModel model = Keep(GrModelCreate(1, &geoset, &material, nullptr, nullptr));
    GrModel* m = GrModelFromHandle(model);
    // With no blended slot the program has no records, only the two framing pairs.
    EXPECT_EQ(Program(m), (std::vector<u32>{E, E, E, E}));
    EXPECT_EQ(m->homes.Count(), 1u);
    EXPECT_EQ(m->parts[0].color, 0xFFFFFFFFu);
    EXPECT_EQ(m->parts[0].viewId, E);
    ModelStackTranslate(5, 0, 0);
    GrModelSetTransform(model, 0);
    u32 count;
    const GrSphere* spheres = GrModelGetSpheres(m, &count);
    ASSERT_EQ(count, 1u);
    // The triangle's sphere is centred at x = 0.5, and the translation adds 5.
    EXPECT_FLOAT_EQ(spheres[0].x, 5.5f);
    EXPECT_FLOAT_EQ(m->parts[0].bound.x, 5.5f);
}

TEST_F(GrModelTest, BlendedAndUnusedTransformsGetTheirHomeSlots) {
    // Slot 0 holds transform 0 alone; slot 1 blends 1 and 2; slot 2 holds 4
    // alone; nothing uses 3.
    HGrGeoset geoset = Keep(SkinnedGeoset({{0}, {1, 2}, {4}}));
    HGrMaterial material = fakes.Material(1, 0, 1, 4);
    HGrModel model = Keep(GrModelCreate(1, &geoset, &material, nullptr, nullptr));
    GrModel* m = GrModelFromHandle(model);
    // Each entry is the slot where that transform is stored. Transforms 0, 1 and 4 find a place in
    // the three slots of the part. Transforms 3 and 2 get the extra slots 3 and 4, which makes
    // five matrices in all.
    EXPECT_EQ(std::vector<u32>(m->homes.begin(), m->homes.end()),
              (std::vector<u32>{0, 1, 4, 3, 2}));
    // The single record says that slot 1 is blended from slots 1 and 4, the homes of transforms 1
    // and 2.
    EXPECT_EQ(Program(m), (std::vector<u32>{E, E, 1, 1, 4, E, E}));
    EXPECT_EQ(m->matrices.Count(), 5u);

    // Slot 1 becomes the mean of transforms 1 and 2.
    ModelStackTranslate(2, 0, 0);
    GrModelSetTransform(model, 1);
    ModelStackTranslate(4, 0, 0);
    GrModelSetTransform(model, 2);
    u32 n;
    const GrMatrix* slots = GrModelGetPartMatrices(m, 0, &n);
    ASSERT_EQ(n, 3u);
    // The mean of the translations 2 and 4 is 3, and the mean of two unit scales stays 1.
    EXPECT_FLOAT_EQ(slots[1].m[3], 3);
    EXPECT_FLOAT_EQ(slots[1].m[0], 1);

    // Two slots blending one pair: the highest slot is the pair's best.
    HGrGeoset pair = Keep(SkinnedGeoset({{0, 1}, {0, 1}}));
    HGrModel second = Keep(GrModelCreate(1, &pair, &material, nullptr, nullptr));
    GrModel* s = GrModelFromHandle(second);
    EXPECT_EQ(std::vector<u32>(s->homes.begin(), s->homes.end()), (std::vector<u32>{1, 2}));
    // Transform 0 lives in slot 1 and transform 1 in the extra slot 2, so both records name 1 and
    // 2 as their sources: first for slot 0, then for slot 1.
    EXPECT_EQ(Program(s), (std::vector<u32>{E, E, 0, 1, 2, 1, 1, 2, E, E}));
}

TEST_F(GrModelTest, TransformsCarryOverWhenGeometryIsReplaced) {
    HGrGeoset three = Keep(SkinnedGeoset({{0}, {1}, {2}}));
    HGrGeoset two = Keep(SkinnedGeoset({{0}, {1}}));
    // The transforms are listed backwards so that slot and transform numbers differ, and a mix-up
    // of the two cannot pass unnoticed.
    HGrGeoset four = Keep(SkinnedGeoset({{3}, {2}, {1}, {0}}));
    HGrMaterial material = fakes.Material(1, 0, 1, 4);
    HGrModel model = Keep(GrModelCreate(1, &three, &material, nullptr, nullptr));
    GrModel* m = GrModelFromHandle(model);
    for (u32 i = 0; i < 3; ++i) {
        // Transform i is marked by its x translation, 10 + i, so it can be recognised after the
        // geometry changes.
        ModelStackTranslate(float(10 + i), 0, 0);
        GrModelSetTransform(model, i);
    }
    GrModelSetGeoset(model, 0, two);
    EXPECT_EQ(m->homes.Count(), 2u);
    EXPECT_EQ(GrModelGetTransformSlot(m, 1)->m[3], 11);
    // Goes from two transforms to four: 0 and 1 keep their values, while 2 and 3 start afresh. Had
    // transform 2 survived the smaller geometry, it would still read 12.
    GrModelSetGeosets(model, 1, &four);
    EXPECT_EQ(GrModelGetTransformSlot(m, 0)->m[3], 10);
    EXPECT_EQ(GrModelGetTransformSlot(m, 1)->m[3], 11);
    EXPECT_EQ(GrModelGetTransformSlot(m, 2)->m[3], 0);  // dropped with the two-part geometry
    EXPECT_EQ(GrModelGetTransformSlot(m, 3)->flags, 0u);
    u32 n;
    const GrMatrix* slots = GrModelGetPartMatrices(m, 0, &n);
    EXPECT_EQ(slots[3].m[3], 10);  // slot 3 holds transform 0
}

TEST_F(GrModelTest, ABadTransformWarnsEightTimesThenBecomesTheIdentitySilently) {
    HGrGeoset geoset = Keep(Triangle(0));
    HGrMaterial material = fakes.Material(1, 0, 1, 4);
    HGrModel model = Keep(GrModelCreate(1, &geoset, &material, nullptr, nullptr));
    // The warning names the model by this value, printed as 0xab, which is what the search below
    // looks for.
    GrModelSetUserValue(model, 0xAB);
    // Each graphics session, from its first device, warns eight times again.
    RecordingBackEnd back;
    for (u32 session = 0; session < 2; ++session) {
        HGrDevice device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        // Opened before the first bad transform so that each warning of the session passes through
        // this reader.
        LogQueueReader* reader = LogQueueOpenReader(0);
        u32 warnings = 0;
        for (u32 i = 0; i < 10; ++i) {
            ModelStackTranslate(1000000, 0, 0);
            GrModelSetTransform(model, 0);
            // Checked in all ten rounds: the bad matrix is replaced even after the warnings have
            // stopped.
            EXPECT_EQ(GrModelGetTransformSlot(GrModelFromHandle(model), 0)->m[3], 0);
            u32 level;
            // Empties the queue in each round and counts only lines that begin with the expected
            // text, so other log output does no harm.
            while (const char16_t* line = LogQueueRead(reader, &level))
                if (std::u16string(line).find(u"Bad transform (index 0) set on model 0xab") == 0)
                    ++warnings;
        }
        LogQueueCloseReader(reader);
        HandleFree(device);
        EXPECT_EQ(warnings, 8u) << "session " << session;
    }
    // A NaN in row 0 or the translation passes; a scale just below the limit too.
    GrMatrix m;
    GrMatrixIdentity(&m);
    // One less than the 1000000 refused above, and it must be stored unchanged.
    m.m[3] = 999999;
    GrTransLoad(GR_TRANS_MODEL, &m);
    GrModelSetTransform(model, 0);
    EXPECT_EQ(GrModelGetTransformSlot(GrModelFromHandle(model), 0)->m[3], 999999);
}

TEST_F(GrModelTest, ACloneCopiesEverythingButItsUpdatesStayItsOwn) {
    // Slot 1 blends transforms 0 and 1, so a change to either one in the copy shows in a blended
    // matrix.
    HGrGeoset geoset = Keep(SkinnedGeoset({{0}, {0, 1}}));
    HGrMaterial material = fakes.Material(1, 0, 1, 4, 2);
    HGrModel source = Keep(GrModelCreate(1, &geoset, &material, nullptr, nullptr));
    GrModelSetUserValue(source, 7);
    GrModelSetLayer(source, 3);
    const u32 words[4] = {1, 2, 3, 4};
    GrModelSetPartValue(source, 0, 9, words);
    ModelStackTranslate(1, 0, 0);
    GrModelSetTransform(source, 0);
    HGrModel copy = Keep(GrModelClone(source));
    GrModel* c = GrModelFromHandle(copy);
    GrModel* s = GrModelFromHandle(source);
    // User value and layer are not carried over and start at 0, although the source has 7 and 3.
    // Keyed values and texture slots are, and each part must name the clone as its model.
    EXPECT_EQ(c->userValue, 0u);
    EXPECT_EQ(c->layer, 0u);
    EXPECT_EQ(c->parts[0].modelId, c->Id());
    EXPECT_EQ(c->parts[0].keyedValues.Count(), 1u);
    EXPECT_EQ(c->textureSlots.Count(), 2u);
    ModelStackTranslate(50, 0, 0);
    GrModelSetTransform(copy, 1);
    u32 n;
    // The copy blends its inherited 1 with its own 50 into 25.5. The source still blends 1 with a
    // transform that was never set and is all zeros, giving 0.5.
    EXPECT_FLOAT_EQ(GrModelGetPartMatrices(c, 0, &n)[1].m[3], 25.5f);
    EXPECT_FLOAT_EQ(GrModelGetPartMatrices(s, 0, &n)[1].m[3], 0.5f);
    EXPECT_NE(GrModelGetSpheres(c, &n), GrModelGetSpheres(s, &n));
}

TEST_F(GrModelTest, SettersColoursKeyedValuesAndSlots) {
    HGrGeoset geosets[2] = {Keep(Triangle(0)), Keep(Triangle(1))};
    HGrMaterial materials[2] = {fakes.Material(1, GR_MATERIAL_BUMP, 1, 4, 3),
                                fakes.Material(2, 0, 2, 4, 5)};
    const u32 colors[2] = {0x11223344, 0x55667788};
    HGrModel model = Keep(GrModelCreate(2, geosets, materials, nullptr, colors));
    GrModel* m = GrModelFromHandle(model);
    // Only the first material has the bump flag, so its 3 counts for bump slots, while texture
    // slots take the larger of 3 and 5.
    EXPECT_EQ(m->bumpSlots.Count(), 3u);
    EXPECT_EQ(m->textureSlots.Count(), 5u);
    GrModelSetAlpha(model, 0x80);
    // Only the top byte changes, and it does so in each part.
    EXPECT_EQ(m->parts[0].color, 0x80223344u);
    EXPECT_EQ(m->parts[1].color, 0x80667788u);
    GrModelSetTextureTransform(model, 7);
    // Setting slot 7 grows the array from 5 to 8 entries.
    EXPECT_EQ(m->textureSlots.Count(), 8u);
    // The keys arrive unsorted and 5 comes twice. The entries must end up sorted by key, with the
    // second 5 adding none.
    for (u32 key : {5u, 1u, 9u, 5u}) {
        const u32 words[4] = {key, key, key, key + 1};
        GrModelSetPartValue(model, 1, key, words);
    }
    const TArray<GrKeyedValue>& values = m->parts[1].keyedValues;
    ASSERT_EQ(values.Count(), 3u);
    EXPECT_EQ(values[0].key, 1u);
    EXPECT_EQ(values[1].key, 5u);
    EXPECT_EQ(values[2].key, 9u);
    EXPECT_EQ(values[1].words[3], 6u);
    EXPECT_EQ(GrModelSetVisible(model, 0), 0u);
    EXPECT_EQ(m->parts[0].drawFlag, 0u);
    EXPECT_EXIT(GrModelSetPartColor(model, 2, colors), testing::ExitedWithCode(1), "GrModel.cpp");
    // The direction has length 2, and a ray must be given a unit vector.
    const float origin[3] = {0, 0, 0}, bad[3] = {0, 0, 2};
    float distance = 10;
    EXPECT_EXIT(GrModelIntersectRay(model, origin, bad, 0, &distance, 0),
                testing::ExitedWithCode(1), "Invalid unit vector");
}

TEST_F(GrModelTest, RayTestsSkipInvisibleFarAndExcludedParts) {
    HGrGeoset geosets[3] = {Keep(Triangle(5)), Keep(Triangle(6)), Keep(Triangle(8))};
    HGrMaterial materials[3] = {fakes.Material(1, 0, 1, 4),
                                fakes.Material(1, GR_MATERIAL_NO_RAY_TEST, 1, 4),
                                fakes.Material(1, 0, 1, 4)};
    // One flag per part: the third part is created invisible.
    const u32 flags[3] = {1, 1, 0};
    HGrModel model = Keep(GrModelCreate(3, geosets, materials, flags, nullptr));
    ModelStackTranslate(0, 0, 0);
    GrModelSetTransform(model, 0);  // a new model's transforms are zero matrices
    // From above, looking down: the triangles face +z.
    const float origin[3] = {0.2f, 0.2f, 10}, down[3] = {0, 0, -1};
    float distance = 100;
    EXPECT_EQ(GrModelIntersectRay(model, origin, down, 0, &distance, 0), 1u);
    EXPECT_FLOAT_EQ(distance, 4);  // part 2 (z 8) is invisible
    // The distance is also the limit for the search, so it is raised again; the 4 left by the last
    // call would hide the hit at 5.
    distance = 100;
    EXPECT_EQ(GrModelIntersectRay(model, origin, down, 0, &distance, 1), 1u);
    EXPECT_FLOAT_EQ(distance, 5);  // part 1 is excluded on request
    // Both parts that can be hit lie beyond this limit, so the call reports no hit and leaves the
    // distance as it was.
    distance = 2;
    EXPECT_EQ(GrModelIntersectRay(model, origin, down, 0, &distance, 0), 0u);
    EXPECT_EQ(distance, 2);
}

TEST_F(GrModelTest, TheBackEndsMatrixCallbacks) {
    HGrGeoset geoset = Keep(SkinnedGeoset({{0}, {1}}));
    HGrMaterial material = fakes.Material(1, GR_MATERIAL_BUMP, 1, 4, 2);
    HGrModel model = Keep(GrModelCreate(1, &geoset, &material, nullptr, nullptr));
    GrModel* m = GrModelFromHandle(model);
    GrModelSetUserValue(model, 0x77);
    EXPECT_EQ(DdiModelGetUserValue(m->Id()), 0x77u);
    ModelStackTranslate(1, 2, 3);
    // Only transform 1 is set, so the checks below look at the second matrix of each array.
    GrModelSetTransform(model, 1);
    const GrMatrix* first;
    DdiModelGetTransform(m->Id(), 0, &first);
    EXPECT_EQ(first[1].m[7], 2);
    u32 count;
    const float* bones;
    DdiModelGetBones(m->Id(), 0, &count, &bones);
    ASSERT_EQ(count, 2u);
    // Bones are 16 floats each and transposed, so the translation starts at element 12. The
    // 12-float rows read further down keep it in the last column, with z at element 11.
    EXPECT_EQ(bones[16 + 12], 1);  // translation in the fourth row
    EXPECT_EQ(bones[16 + 15], 1);
    const float* rows;
    GrTransGetModelMatrices(m->Id(), 0, &count, &rows);
    EXPECT_EQ(rows[12 + 11], 3);

    // Bump and texture slots by stage code; -1 leaves the entry alone.
    GrTransIdentity(GR_TRANS_BUMP);
    GrTransScale(GR_TRANS_BUMP, 2);
    GrModelSetBumpMatrix(model, 1);
    GrTransIdentity(GR_TRANS_TEXTURE);
    const float move[3] = {0.5f, 0.25f, 0};
    GrTransTranslate(GR_TRANS_TEXTURE, move);
    GrModelSetTextureTransform(model, 1);
    const u32 codes[3] = {0x101, E, 0};
    // Fills both output entries from slot 1 first, so that the later call with a -1 code has a
    // known value to leave in place.
    const u32 both[2] = {0x101, 0x101};
    const float* bumps;
    DdiModelGetBumpMatrices(m->Id(), 2, both, &bumps);
    EXPECT_EQ(bumps[4], 2);
    // Scales the 2 already on the stack to 3. Entry 0 is then refreshed to 3, while entry 1 keeps
    // the 2 from the call before, so the output must persist between calls.
    GrTransScale(GR_TRANS_BUMP, 1.5f);
    GrModelSetBumpMatrix(model, 1);
    DdiModelGetBumpMatrices(m->Id(), 2, codes, &bumps);
    EXPECT_EQ(bumps[0], 3);
    EXPECT_EQ(bumps[4], 2);
    // The third entry asks for the other layout, a full 16-float matrix whose corner is 1 even
    // though slot 0 was never set.
    const u32 flags3d[3] = {0, 0, 1};
    const float* textures;
    DdiModelGetTextureMatrices(m->Id(), 3, codes, flags3d, &textures);
    EXPECT_EQ(textures[8], 0.5f);  // 2-D layout: translation in the third row
    EXPECT_EQ(textures[9], 0.25f);
    EXPECT_EQ(textures[32 + 0], 0);  // slot 0 is still a zero matrix
    EXPECT_EQ(textures[32 + 15], 1);
    // The model has two bump slots, so index 2 is the first one out of range.
    const u32 past[1] = {2};
    EXPECT_EXIT(DdiModelGetBumpMatrices(m->Id(), 1, past, &bumps), testing::ExitedWithCode(1),
                "GrModel.cpp");

    // The depth rows of a view: the third row of P V M.
    GrTransIdentity(GR_TRANS_PROJECTION);
    GrTransIdentity(GR_TRANS_VIEW);
    GrTransScale(GR_TRANS_PROJECTION, 2);
    // Taken after the projection and view are loaded, because the view stands for the state
    // current at this moment.
    GrView* view = GrViewGetCurrent();
    const float* depth;
    DdiTransformGet(GrViewGetId(view), m->Id(), 0, &depth);
    EXPECT_EQ(depth[4 + 2], 2);
    // The projection doubles the model's z translation of 3. The offset of 4 skips the depth row
    // of the first matrix.
    EXPECT_EQ(depth[4 + 3], 6);
    // TearDown resets only the model stack, so the projection has to be restored here.
    GrTransIdentity(GR_TRANS_PROJECTION);
}

// A render group is the view of the current projection and camera: the
// models put into one group share it, and each model holds one reference.
TEST_F(GrModelTest, ModelsShareTheRenderGroupOfTheCurrentTransformState) {
    HGrGeoset geoset = Keep(Triangle(0));
    HGrMaterial material = fakes.Material(1, 0, 1, 4);
    HGrModel models[3];
    for (HGrModel& m : models) m = Keep(GrModelCreate(1, &geoset, &material, nullptr, nullptr));
    GrTransIdentity(GR_TRANS_PROJECTION);
    GrTransIdentity(GR_TRANS_VIEW);
    GrView* group = GrModelsSetView(3, models);
    EXPECT_EQ(group, GrViewGetCurrent());
    for (HGrModel m : models) EXPECT_EQ(GrModelFromHandle(m)->view, group);
    EXPECT_EQ(GrViewGetRefCount(group), 4u) << "the current-view cache and three models";
    EXPECT_EQ(GrModelsSetView(3, models), group) << "attaching again keeps one reference each";
    EXPECT_EQ(GrViewGetRefCount(group), 4u);

    // Another camera: a model attached now gets a new group and leaves the old.
    const float step[3] = {0, 0, 10};
    // Changing the camera does not touch the models: each stays in its old group until it is
    // attached again.
    GrTransTranslate(GR_TRANS_VIEW, step);
    EXPECT_EQ(GrModelSetView(models[0]), 2u) << "the cache and this model";
    GrView* moved = GrModelFromHandle(models[0])->view;
    EXPECT_NE(moved, group);
    EXPECT_EQ(moved, GrViewGetCurrent());
    // Four references lose two: the cache now holds the new view, and the first model has moved to
    // it.
    EXPECT_EQ(GrViewGetRefCount(group), 2u) << "the two models still in it";
    EXPECT_EQ(GrModelFromHandle(models[1])->view, group);
    GrTransIdentity(GR_TRANS_VIEW);
}

TEST_F(GrModelTest, AMergedModelBakesEachGeosetWithItsTransforms) {
    HGrGeoset parts[2] = {Keep(Triangle(0)), Keep(Triangle(0))};
    HGrMaterial material = fakes.Material(1, 0, 1, 4, 1);
    // Three rows for each geoset: the first moves by (10, 20, 0), the second scales by 2 and moves
    // up by 5. The arrays below gather them by row and not by geoset.
    const float a0[4] = {1, 0, 0, 10}, a1[4] = {0, 1, 0, 20}, a2[4] = {0, 0, 1, 0};
    const float b0[4] = {2, 0, 0, 0}, b1[4] = {0, 2, 0, 0}, b2[4] = {0, 0, 2, 5};
    const float* rows0[2] = {a0, b0};
    const float* rows1[2] = {a1, b1};
    const float* rows2[2] = {a2, b2};
    const float u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
    const float* us[2] = {u, u};
    const float* vs[2] = {v, v};
    // Stage 1 gets the translation as coordinates (code 1).
    HGrModel model = Keep(GrModelCreateMerged(2, parts, material, rows0, rows1, rows2, us, vs, 0x10));
    GrModel* m = GrModelFromHandle(model);
    ASSERT_EQ(m->parts.size(), 1u);
    CIGrGeoset* merged = m->parts[0].geoset;
    EXPECT_EQ(GrGeosetGetVertexCount(merged), 6u);
    EXPECT_EQ(GrGeosetGetIndexCount(merged), 6u);
    u32 vertexCount, format;
    const void* data;
    u32 geosetId, dataId;
    // Two ids come back: vertices are fetched with the data id, indices with the geoset id.
    GrGeosetGetIds(merged, &geosetId, &dataId);
    GrGeosetGetVertexData(dataId, &vertexCount, &data, &format);
    EXPECT_EQ(format, 0x0305u);  // position, normal, two sets
    const float* f = static_cast<const float*>(data);
    EXPECT_EQ(f[0], 10);            // first geoset moved by (10, 20)
    // A vertex is 10 floats: three for position, three for the normal and two for each coordinate
    // set, so set 1 starts at 8.
    EXPECT_EQ(f[8], 10);            // set 1 holds the translation
    EXPECT_EQ(f[9], 20);
    // Vertex 1 of the second geoset is vertex 4 of the merged one, since three vertices come
    // before it.
    EXPECT_EQ(f[10 * 4 + 0], 2);    // second geoset's vertex 1 scaled by 2
    EXPECT_EQ(f[10 * 4 + 2], 5);
    u32 indices;
    const u16* idx;
    GrGeosetGetIndexData(geosetId, &indices, &idx, &vertexCount);
    // Indices of the second geoset are shifted by those three vertices, so its 0 becomes 3.
    EXPECT_EQ(idx[3], 3);

    // The cylinder around the axis that holds the model's spheres.
    ModelStackTranslate(0, 0, 0);
    // The baked vertices already hold their placement, but the model's own transform starts as
    // zeros, so an identity must be set before the bounds mean anything.
    GrModelSetTransform(model, 0);
    GrModel* list[1] = {m};
    const float point[2] = {10, 20};
    float radius, heights[2];
    GrModelsComputeBounds(1, list, point, &radius, heights);
    // The axis runs through the first geoset, and the second lies near the origin, more than 10
    // away. Heights must cover z = 0 and z = 5; spheres reach past the triangles, hence the
    // inequalities.
    EXPECT_GT(radius, 10);
    EXPECT_LE(heights[0], 0);
    EXPECT_GE(heights[1], 5);
}
