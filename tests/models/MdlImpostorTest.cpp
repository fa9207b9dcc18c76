/*
 * Drives the impostors without a graphics device: kFake answers in its place and counts the
 * pictures rendered. The fixture installs it together with a hook that reports each instance as
 * ready, then creates the impostor system and keeps the model handles. Tests make instances, pass
 * chosen cameras to ModelImpostorUpdate or ModelRender, and read back the blend, image, view and
 * material. Fades follow the clock value given to each update, so the expected blends can be
 * worked out exactly. Sector and cell size rules are tested without the fixture.
 */
#include "models/MdlImpostor.h"

#include "MdlPoseKit.h"

#include <cmath>
#include <vector>

using namespace mdltest;

namespace {

// Raising resets is how a test reports a device reset; renders goes up by one for each picture
// drawn.
struct FakeDevice {
    u32 caps = 0x20000;
    u32 resets = 0;
    u32 renders = 0;
};

// The hooks in kFake capture nothing, so they and the tests reach the same counters through this
// one static.
FakeDevice& Fake() {
    static FakeDevice d;
    return d;
}

const MdlImpostorDevice kFake{
    [] { return Fake().caps; }, [] { return Fake().resets; },
    [](ModelGeometry*, ModelSkeleton*, const float*, const float*, u32, const float*, const float*, float, HHandle,
       const float*, u32) -> u32 { return ++Fake().renders, 1u; }};

// A quad whose skeleton allows impostors, with bounds triple 0 {r, a, b}; its
// impostor distance is the least one, 3000.
MwModel FarModel(float r = 40, float a = 180, float b = 0) {
    MwModel m = InstModel();
    m.lights.clear();
    m.skeletonFlags = 0x02;
    m.bounds = Bytes(16, 0);
    // The triple goes to bytes 4 to 15; the first four bytes of bounds stay zero.
    for (u32 k = 0; k < 3; ++k) {
        const float v[3] = {r, a, b};
        std::memcpy(&m.bounds[4 + 4 * k], &v[k], 4);
    }
    return m;
}

// A horizontal unit direction in the sector.
void InSector(u32 sector, float* out) {
    for (u32 k = 0; k < 16; ++k) {
        // Steps of about 22.5 degrees from 0.2 radians give two samples per 45 degree sector, none
        // on an axis or diagonal where a tie would decide. Angles 0.2 and 0.593 both fall in
        // sector 3, and the first one is returned.
        const float t = 0.3927f * float(k) + 0.2f;
        if (ModelImpostorSector(std::cos(t), std::sin(t)) == sector) {
            out[0] = std::cos(t), out[1] = std::sin(t), out[2] = 0;
            return;
        }
    }
    ADD_FAILURE() << "no direction in sector " << sector;
}

// Puts the fake device in place around each test and owns the models made through Make.
class MdlImpostorTest : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        // The static outlives each test, so its counters start afresh here.
        Fake() = FakeDevice{};
        MdlImpostorSetDevice(&kFake);
        MdlDrawSetReadyCall([](ModelInstance*) { return 1u; });
        ModelImpostorsCreate();
    }
    void TearDown() override {
        // Models close before the impostors are released and before the base TearDown, which
        // expects no instance to be left.
        for (HModel h : m_models) HandleClose(h);
        ModelImpostorsRelease();
        MdlDrawSetReadyCall(nullptr);
        MdlImpostorSetDevice(nullptr);
        ModelFixture::TearDown();
    }
    // Handles are kept in creation order, so a test can reach the handle of its third model as
    // m_models[2]. Without a forward vector the instance keeps the facing it was created with.
    ModelInstance* Make(const std::u16string& name, const float* forward = nullptr) {
        const float origin[3] = {0, 0, 0};
        HModel h = ModelCreate(name.c_str(), origin, 0, nullptr);
        m_models.push_back(h);
        if (forward) ModelSetPosition(h, origin, forward);
        return ModelFromHandle(h);
    }
    // A view record whose camera looks at the origin from the direction, at the distance.
    static ModelViewRecord ViewFrom(const float* direction, float distance) {
        ModelViewRecord v{};
        // Only x and y are filled, so the direction's z is ignored and the eye stays at height 0.
        // Direction {1, 0, 0} at 4000 stores -4000 in eye[0].
        for (u32 k = 0; k < 2; ++k) v.eye[k] = -direction[k] * distance;
        v.full[0] = v.full[5] = v.full[10] = 1;
        return v;
    }
    std::vector<HModel> m_models;
};

TEST(MdlImpostorSector, EightDirectionsAndTheAxes) {
    struct Case {
        float x, y;
        u32 sector;
    } cases[] = {{2, 1, 3},  {-2, 1, 0},  {2, -1, 4},  {-2, -1, 7}, {1, 2, 2}, {-1, 2, 1}, {1, -2, 5},
                 {-1, -2, 6}, {1, 0, 4},  {-1, 0, 7},  {0, 1, 2},   {0, -1, 5}, {1, 1, 2}, {0, 0, 5}};
    // Ties follow one rule: x = 0 counts as positive, y = 0 as negative, and equal sizes go to the
    // y side. That puts {1, 0} with {2, -1} in sector 4, {1, 1} with {1, 2} in 2, and {0, 0} with
    // {1, -2} in 5.
    for (const Case& c : cases) EXPECT_EQ(ModelImpostorSector(c.x, c.y), c.sector) << c.x << " " << c.y;
}

TEST(MdlImpostorCells, TheFourBoundsCases) {
    // Both sides depend on the radius and height together: height 80 gives a cell 32 high at
    // radius 40 but 64 high at radius 46.
    struct Case {
        float r, height;
        u32 w, h;
    } cases[] = {{40, 80, 32, 32}, {46, 80, 64, 64}, {20, 100, 32, 64}, {100, 40, 64, 32}};
    for (const Case& c : cases) {
        const float bounds[3] = {c.r, c.height, 0};
        u32 w = 0, h = 0;
        ModelImpostorCellSize(bounds, &w, &h);
        EXPECT_EQ(w, c.w) << c.r;
        EXPECT_EQ(h, c.h) << c.r;
    }
}

TEST_F(MdlImpostorTest, FirstSightAndTheFadeAcrossTheDistance) {
    const std::u16string name = Store(0xD00, FarModel());
    ModelInstance* inst = Make(name);
    ASSERT_NE(inst->impostorSlot, 0u);
    EXPECT_TRUE(inst->flags & MDL_IMPOSTOR);
    // The distance is held squared, so 4000 (16,000,000) lies beyond it and 1000 (1,000,000)
    // within it.
    EXPECT_FLOAT_EQ(inst->impostorDistance, 3000.0f * 3000.0f);
    const float dir[3] = {1, 0, 0};
    const ModelViewRecord far = ViewFrom(dir, 4000), near = ViewFrom(dir, 1000);
    const float d2 = inst->impostorDistance;
    u32 updated = 0;
    // Far at first sight: the picture at once.
    EXPECT_EQ(ModelImpostorUpdate(inst->impostorSlot, &far, d2, 1000, 0, &updated), 1u);
    EXPECT_EQ(updated, 1u);
    EXPECT_EQ(ModelImpostorGetBlend(inst->impostorSlot), 150000);
    EXPECT_EQ(Fake().renders, 1u);
    // Nearer, it fades back over 150000 ticks; flag 0x02 holds it.
    ModelImpostorUpdate(inst->impostorSlot, &near, d2, 61000, 0, &updated);
    // 60000 ticks have passed since clock 1000, and 150000 - 60000 = 90000.
    EXPECT_EQ(ModelImpostorGetBlend(inst->impostorSlot), 90000);
    ModelImpostorUpdate(inst->impostorSlot, &near, d2, 91000, 0x02, &updated);
    EXPECT_EQ(ModelImpostorGetBlend(inst->impostorSlot), 90000);
    ModelImpostorUpdate(inst->impostorSlot, &near, d2, 300000, 0, &updated);
    // More ticks have passed than the 90000 left to fade, so the blend stops at 0 and does not go
    // negative.
    EXPECT_EQ(ModelImpostorGetBlend(inst->impostorSlot), 0);
    // With flag 0x01 a near model answers at once, not updated.
    EXPECT_EQ(ModelImpostorUpdate(inst->impostorSlot, &near, d2, 300000, 0x01, &updated), 0u);
    EXPECT_EQ(updated, 0u);

    // Near at first sight: the model, and it fades out going far.
    ModelInstance* other = Make(name);
    ModelImpostorUpdate(other->impostorSlot, &near, d2, 1000, 0, &updated);
    EXPECT_EQ(ModelImpostorGetBlend(other->impostorSlot), 0);
    ModelImpostorUpdate(other->impostorSlot, &far, d2, 101000, 0, &updated);
    // The fade out runs at the same rate: 101000 - 1000 = 100000 ticks. The next update overshoots
    // and stops at 150000.
    EXPECT_EQ(ModelImpostorGetBlend(other->impostorSlot), 100000);
    ModelImpostorUpdate(other->impostorSlot, &far, d2, 999000, 0, &updated);
    EXPECT_EQ(ModelImpostorGetBlend(other->impostorSlot), 150000);
}

TEST_F(MdlImpostorTest, SectorsTwoAndThreeUseTwoImagesOneSectorShares) {
    const std::u16string name = Store(0xD01, FarModel());
    float f2[3], f3[3], f3b[3];
    // InSector gives the same vector for the same sector, so f3 and f3b are equal and b and c face
    // alike.
    InSector(2, f2), InSector(3, f3), InSector(3, f3b);
    ModelInstance* a = Make(name, f2);
    ModelInstance* b = Make(name, f3);
    ModelInstance* c = Make(name, f3b);
    const u32 ia = ModelImpostorSlotImage(a->impostorSlot), ib = ModelImpostorSlotImage(b->impostorSlot);
    EXPECT_NE(ia, ib);
    EXPECT_EQ(ModelImpostorSlotImage(c->impostorSlot), ib);
    // The count is of slots using the image, here b and c; it drops to 1 once c turns away.
    EXPECT_EQ(ModelImpostorImageRefs(ib), 2u);
    // Turning into the other sector moves the slot to that image.
    ModelSetPosition(m_models[2], a->position, f2);
    EXPECT_EQ(ModelImpostorSlotImage(c->impostorSlot), ia);
    EXPECT_EQ(ModelImpostorImageRefs(ib), 1u);
}

TEST_F(MdlImpostorTest, BlendAlphaSplitsTheOpacity) {
    ModelInstance* inst = Make(Store(0xD02, FarModel()));
    const u32 slot = inst->impostorSlot;
    const float dir[3] = {1, 0, 0};
    const ModelViewRecord far = ViewFrom(dir, 4000), near = ViewFrom(dir, 1000);
    u32 updated, opacity = 0;
    ModelImpostorUpdate(slot, &far, inst->impostorDistance, 0, 0, &updated);
    // 255 x 150000 / 150000 truncates to 254: one left for the model, and done.
    EXPECT_EQ(ModelImpostorBlendAlpha(slot, &opacity, 255), 1u);
    // The value written back is the model's share, what remains after the quad has taken its own.
    // The return value is 1 only while the quad is fully faded in; one tick less, at 149999,
    // already gives 0.
    EXPECT_EQ(opacity, 1u);
    ModelImpostorUpdate(slot, &near, inst->impostorDistance, 1, 0, &updated);  // 149999
    EXPECT_EQ(ModelImpostorBlendAlpha(slot, &opacity, 255), 0u);
    ModelImpostorUpdate(slot, &near, inst->impostorDistance, 75000, 0, &updated);  // 75000
    EXPECT_EQ(ModelImpostorBlendAlpha(slot, &opacity, 200), 0u);
    // Half of 200 truncates to 99 for the quad, and 200 - 99 = 101 remains for the model.
    EXPECT_EQ(opacity, 101u);  // the quad takes truncate(99.9999993)
}

TEST_F(MdlImpostorTest, FullSheetsRankTheWantedViewsAndEvictTheRest) {
    // 64 x 64 cells: 14 sheets hold 224, the views of 28 images. Two model
    // files, each facing eight sectors with and without flag 0x40, give 32.
    const std::u16string names[2] = {Store(0xD03, FarModel(100, 200)), Store(0xD04, FarModel(100, 200))};
    // Ordered by file, then flag, then sector: index 29 = 16 + 8 + 5 is the second file with flag
    // 0x40 in sector 5.
    std::vector<ModelInstance*> slots;
    for (const std::u16string& name : names)
        for (u32 flag : {0u, 0x40u})
            for (u32 sector = 0; sector < 8; ++sector) {
                float f[3];
                InSector(sector, f);
                const float origin[3] = {0, 0, 0};
                HModel h = ModelCreate(name.c_str(), origin, flag, nullptr);
                m_models.push_back(h);
                ModelSetPosition(h, origin, f);
                slots.push_back(ModelFromHandle(h));
            }
    u32 updated;
    // 28 images times 8 camera sectors fill all 224 cells. Sector 7 is asked for last, so each
    // slot ends up showing view 7 of its image.
    for (u32 s = 0; s < 28; ++s)
        for (u32 k = 0; k < 8; ++k) {
            float d[3];
            InSector(k, d);
            const ModelViewRecord v = ViewFrom(d, 4000);
            ASSERT_EQ(ModelImpostorUpdate(slots[s]->impostorSlot, &v, slots[s]->impostorDistance, 1000, 0, &updated), 1u)
                << s << " " << k;
        }
    EXPECT_EQ(ModelImpostorResidentCount(), 224u);
    // In a later frame a picture of image 29 is wanted, and one resident picture.
    float d0[3];
    InSector(0, d0);
    const ModelViewRecord v0 = ViewFrom(d0, 4000);
    // No cell is free, so the update answers 0 and only counts the request; the picture gets its
    // cell in the tick.
    EXPECT_EQ(ModelImpostorUpdate(slots[29]->impostorSlot, &v0, slots[29]->impostorDistance, 900000, 0, &updated), 0u);
    EXPECT_EQ(ModelImpostorUpdate(slots[0]->impostorSlot, &v0, slots[0]->impostorDistance, 900000, 0, &updated), 1u);
    const u32 image29 = ModelImpostorSlotImage(slots[29]->impostorSlot);
    EXPECT_EQ(ModelImpostorGetView(image29, 0).requestCount, 1u);
    for (u32 s = 1; s < 28; ++s)  // slot 0 now shows its view 0
        EXPECT_EQ(ModelImpostorSlotMaterial(slots[s]->impostorSlot),
                  ModelImpostorGetView(ModelImpostorSlotImage(slots[s]->impostorSlot), 7).material);
    // The tick uses the clock of the two requests above, so it ranks those views as wanted and the
    // ones last asked for at 1000 as not.
    ModelImpostorTick(900000);
    // The wanted picture took a cell of an unwanted one; the requested
    // resident one stays.
    EXPECT_EQ(ModelImpostorGetView(image29, 0).resident, 1u);
    EXPECT_NE(ModelImpostorGetView(image29, 0).material, nullptr);
    EXPECT_EQ(ModelImpostorGetView(ModelImpostorSlotImage(slots[0]->impostorSlot), 0).resident, 1u);
    EXPECT_LE(ModelImpostorResidentCount(), 224u);
    // Slots whose picture was evicted show the blank material.
    u32 evicted = 0;
    for (u32 s = 1; s < 28; ++s) {
        const u32 image = ModelImpostorSlotImage(slots[s]->impostorSlot);
        if (ModelImpostorGetView(image, 7).resident) continue;
        ++evicted;
        EXPECT_EQ(ModelImpostorSlotMaterial(slots[s]->impostorSlot), ModelImpostorBlankMaterial()) << s;
    }
    // Slots whose view 7 is still resident are skipped above, so without this the loop could pass
    // without checking anything.
    EXPECT_GE(evicted, 1u);
}

TEST_F(MdlImpostorTest, RenderDrawsTheQuadFarAndTheModelWhenDisabled) {
    ModelInstance* inst = Make(Store(0xD05, FarModel()));
    HModel h = m_models[0];
    ModelViewChanged(4000, 0, 0, -1, 0, 0);
    ModelRenderList list;
    ModelRender(h, &list, 0, 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], ModelImpostorGetQuad(inst->impostorSlot));
    // Emptied so that the size below counts the second draw alone.
    list.clear();
    ModelDisableImpostors(1);
    ModelSetOpacity(h, 200);
    ModelRender(h, &list, 0, 0);
    // Turned back on before the assertions, because a failing ASSERT leaves the test at once and
    // the switch would stay set for later tests.
    ModelDisableImpostors(0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], inst->model);
    // With impostors disabled the quad takes no share, so the model keeps the whole 200.
    EXPECT_EQ(inst->opacity, 200u);
    // A reset draws the resident pictures again.
    const u32 renders = Fake().renders;
    ++Fake().resets;
    ModelImpostorTick(ModelGetClock());
    // Just one picture is resident, the one drawn for the far view, so the reset costs exactly one
    // render.
    EXPECT_EQ(Fake().renders, renders + 1);
}

TEST_F(MdlImpostorTest, BoundsThatGiveNoPictureLeaveTheModel) {
    MwModel m = FarModel(40, 180, 0);
    const float nan = std::nanf("");
    // Overwrites the radius with NaN. The instance is still created, but its slot is 0, which
    // means it has no impostor.
    std::memcpy(&m.bounds[4], &nan, 4);
    ModelInstance* inst = Make(Store(0xD06, m));
    EXPECT_EQ(inst->impostorSlot, 0u);
    EXPECT_FALSE(inst->flags & MDL_IMPOSTOR);
}

}  // namespace
