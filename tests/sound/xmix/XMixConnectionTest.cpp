/*
 * Exercises the mixing connection between two DSP units: a matrix of levels with a volume on top,
 * moved to new values by a ramp. The setters store the volume and the target levels and arm the
 * ramp; the mix call then steps the current levels towards volume times target while it adds the
 * input into the output. The fixture tests read these fields straight from the connection, so they
 * depend on the order of reset, set, snap and mix. The pool tests own a zeroed pool structure and
 * take it down in a fixed order: the pool's contents, the structure, then the system.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "XMixRig.h"
#include "sound/xmix/xmix_memory.h"

namespace {

using xmixtest::Rig;

// Gives each test a connection made by linking a new plain unit into the system's target unit.
// Neither pointer is freed here. What a test finds in the connection is whatever the link left
// there, so the bodies set the identity or reset before they check levels.
class XMixConnection : public ::testing::Test {
protected:
    void SetUp() override {
        m_unit = m_rig.addPlain();
        // A fatal failure here makes gtest skip the test body, so no test runs with a null m_c.
        ASSERT_EQ(XMixDspAddInputNow(m_rig.system->targetUnit, m_unit, true, nullptr, &m_c, true), kXMixOk);
    }
    Rig m_rig;
    XMixDspUnit* m_unit = nullptr;
    DspConnection* m_c = nullptr;
};

TEST_F(XMixConnection, RampsStartOnlyOnARealChange) {
    // The identity leaves the volume at 1, so setting 1 again is no change and must not arm a
    // ramp.
    DspConnectionSetIdentity(m_c);
    EXPECT_EQ(DspConnectionSetVolume(m_c, 1.0f), kXMixOk);
    EXPECT_EQ(m_c->rampLeft, 0);
    ASSERT_EQ(DspConnectionSetVolume(m_c, 0.5f), kXMixOk);
    EXPECT_EQ(m_c->rampLeft, kXMixRampSamples);
    // Ends the running ramp at once. Without it the zero expected below could not tell a new ramp
    // from what was left of the old one.
    DspConnectionSnapRamp(m_c);
    EXPECT_EQ(DspConnectionSetVolume(m_c, 0.5f), kXMixOk);
    EXPECT_EQ(m_c->rampLeft, 0);
    // The two diagonal cells move by 64 x 2 x 1e-8 / 64 in all: below the threshold.
    EXPECT_EQ(DspConnectionSetVolume(m_c, 0.5f + 1e-7f), kXMixOk);
    EXPECT_EQ(m_c->rampLeft, 0);
    // Clamped volumes, and the inverting one.
    DspConnectionSetVolume(m_c, 1.5f);
    // The stored volume stays within -1 to 1: 1.5 becomes 1 and -3 becomes -1, while -1 itself is
    // kept as a plain inversion.
    EXPECT_EQ(m_c->volume, 1.0f);
    DspConnectionSetVolume(m_c, -1.0f);
    EXPECT_EQ(m_c->volume, -1.0f);
    DspConnectionSetVolume(m_c, -3.0f);
    EXPECT_EQ(m_c->volume, -1.0f);
    EXPECT_EQ(DspConnectionIsIdentity(m_c, 2, 2), 63);
}

TEST_F(XMixConnection, RampLandsExactlyOnVolumeTimesTargetWhateverTheCallLengths) {
    const float levels[] = {0.3f, 0.1f, 0.7f, 0.9f};
    // The ramp takes 64 steps, so the three first lengths end it in different places: 10 leaves 54
    // steps for the second call, 64 ends it on the call boundary, and 100 ends it inside the first
    // call.
    for (u32 first : {10u, 64u, 100u}) {
        DspConnectionReset(m_c);
        ASSERT_EQ(DspConnectionSetLevels(m_c, levels, 2), kXMixOk);
        ASSERT_EQ(DspConnectionSetVolume(m_c, 0.8f), kXMixOk);
        // The longest pair of calls, 100 and 100, fills the 200 stereo frames exactly; a longer
        // call length needs larger buffers.
        std::vector<float> in(2 * 200, 1.0f), out(2 * 200, 0.0f);
        u32 done = 0;
        for (u32 length : {first, 100u}) {
            XMixDspConnectionMix(m_c, out.data() + 2 * done, in.data() + 2 * done, 2, 2, length);
            done += length;
        }
        EXPECT_EQ(m_c->rampLeft, 0) << first;
        for (s32 i = 0; i < 2; ++i) {
            // The comparison is exact on purpose. Adding up 64 rounded steps could miss the target
            // by a few bits, so the end of the ramp has to store the product itself. Row i is the
            // output and column j the input.
            for (s32 j = 0; j < 2; ++j) EXPECT_EQ(m_c->current[i][j], 0.8f * levels[i * 2 + j]) << first;
        }
        // After the ramp every frame gets the steady levels.
        EXPECT_FLOAT_EQ(out[2 * (done - 1)], 0.8f * (0.3f + 0.1f));
        // The input is all ones and the output began at zero, so a steady frame equals its row's
        // sum times the volume: 0.8 x 1.6 = 1.28 here.
        EXPECT_FLOAT_EQ(out[2 * (done - 1) + 1], 0.8f * (0.7f + 0.9f));
    }
}

TEST_F(XMixConnection, MixAppliesTheLevelsBeforeEachStep) {
    DspConnectionReset(m_c);
    const float levels[] = {1.0f, 0.5f};
    DspConnectionSetLevels(m_c, levels, 1);  // mono into two rows
    // The output starts at 0.25 rather than zero to show that the mix adds to what is there and
    // does not overwrite it.
    std::vector<float> in(3, 1.0f), out(6, 0.25f);
    XMixDspConnectionMix(m_c, out.data(), in.data(), 2, 1, 3);
    for (u32 s = 0; s < 3; ++s) {
        // After the reset the current levels are zero and each frame is mixed before the step, so
        // frame 0 gains nothing, frame 1 gains 1/64 and frame 2 gains 2/64. Stepping first would
        // shift each value by one frame.
        EXPECT_FLOAT_EQ(out[2 * s], 0.25f + float(s) * (1.0f / 64.0f));
        EXPECT_FLOAT_EQ(out[2 * s + 1], 0.25f + float(s) * (0.5f / 64.0f));
    }
    // Inverted volume, steady state, against the general sum.
    DspConnectionSnapRamp(m_c);
    // The snap before this line closes the earlier ramp and the one after it jumps straight to the
    // inverted levels, so the next mix has no ramp in it.
    DspConnectionSetVolume(m_c, -1.0f);
    DspConnectionSnapRamp(m_c);
    std::vector<float> out2(6, 0.0f);
    XMixDspConnectionMix(m_c, out2.data(), in.data(), 2, 1, 3);
    EXPECT_EQ(out2[4], -1.0f);
    EXPECT_EQ(out2[5], -0.5f);
    float got[4] = {};
    // Read back with a stride of 2, the single input column lands in cells 0 and 2 and the unset
    // second column reads 0. The levels come back without the volume: 1 and 0.5, although the
    // volume is -1.
    EXPECT_EQ(DspConnectionGetLevels(m_c, got, 2), kXMixOk);
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_EQ(got[1], 0.0f);
    EXPECT_EQ(got[2], 0.5f);
    EXPECT_EQ(DspConnectionSetLevels(m_c, nullptr, 1), kXMixErrInvalidParam);
}

TEST_F(XMixConnection, PanMatrices) {
    // Maps a pan from the range -1 to 1 onto 0 to 1: 0.5 becomes 0.75.
    const float a = (0.5f + 1.0f) / 2.0f;  // pan 0.5
    // With two or more input channels the pan acts as a balance: the side it moves towards stays
    // at 1 and the other falls, here to 2 x 0.25 = 0.5.
    const float l = 2.0f * (1.0f - a), r = 1.0f;
    struct Case {
        s32 mode, inputs;
        std::vector<float> row0, row1;
    };
    // For a mono input, modes 2 and 5 expect square roots, about 0.5 and 0.866, whose squares add
    // up to 1; mode 1000 expects the plain 0.25 and 0.75. Three inputs ignore the pan and pass the
    // first two channels straight through.
    const Case cases[] = {
        {2, 1, {std::sqrt(1.0f - a)}, {std::sqrt(a)}},
        {1000, 1, {1.0f - a}, {a}},
        {2, 2, {l, 0}, {0, r}},
        {2, 6, {l, 0, 0.707f * l, 0, -0.872f * l, -0.49f * l}, {0, r, 0.707f * r, 0, 0.49f * r, 0.872f * r}},
        {5, 1, {std::sqrt(1.0f - a)}, {std::sqrt(a)}},
        {2, 3, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        DspConnectionReset(m_c);
        ASSERT_EQ(DspConnectionSetPan(m_c, 0.5f, 2, c.inputs, c.mode), kXMixOk);
        EXPECT_EQ(m_c->levelsSet, 1);
        EXPECT_EQ(m_c->rampLeft, kXMixRampSamples);
        for (s32 k = 0; k < c.inputs; ++k) {
            // These are exact comparisons, so the expected cells are written as float expressions;
            // rounded decimals would fail.
            EXPECT_EQ(m_c->target[0][k], c.row0[size_t(k)]) << c.mode << "/" << c.inputs << " col " << k;
            EXPECT_EQ(m_c->target[1][k], c.row1[size_t(k)]) << c.mode << "/" << c.inputs << " col " << k;
        }
    }
    // Works on a copy, so the connection that is linked into the system keeps its input.
    DspConnection loose = *m_c;
    loose.input = nullptr;
    EXPECT_EQ(DspConnectionSetPan(&loose, 0.0f, 2, 1, 2), kXMixErrInternal);
}

// Each shape mixed twice from the same levels and input, once by the vector
// loops and once by the scalar ones, through a ramp and past it, in calls
// whose lengths leave odd frames and unaligned buffers.
TEST(XMixConnectionMix, VectorLoopsGiveTheScalarResults) {
    XMix::System handle;
    ASSERT_EQ(XMix::System_Create(&handle), kXMixOk);
    auto* pool = static_cast<DspConnectionPool*>(XMixMemCalloc(sizeof(DspConnectionPool), "t", 1, 0));
    ASSERT_EQ(DspConnectionPoolInit(pool, handle.address(), 0, 8, 8), kXMixOk);
    // The fixed seed gives the same levels and samples on each run, so a failure can be repeated.
    std::mt19937 random(71);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    const struct {
        s32 out, in;
    } shapes[] = {{2, 1}, {2, 2}, {6, 1}, {6, 2}, {6, 6}, {8, 1}, {8, 2}, {8, 8}, {4, 3}, {5, 7}, {1, 2}};
    // 261 frames in all. The 64-step ramp ends 26 frames into the third call, so ramped and steady
    // mixing meet inside one call.
    const u32 calls[] = {37, 1, 90, 133};
    u32 frames = 0;
    for (u32 n : calls) frames += n;
    for (const auto& shape : shapes) {
        // Eight rows are filled whatever the shape, because SetLevels is told only the row stride
        // and the pool was set up for eight outputs.
        std::vector<float> levels(size_t(8 * shape.in));
        for (float& v : levels) v = value(random);
        std::vector<float> in(size_t(frames) * u32(shape.in));
        for (float& v : in) v = value(random);
        std::vector<float> base(size_t(frames) * u32(shape.out));
        for (float& v : base) v = value(random);
        std::vector<float> results[2];
        for (int vector = 0; vector < 2; ++vector) {
            // The switch takes no connection, so it holds for the mixes that follow: results[0] is
            // scalar and results[1] is vector.
            XMixDspConnectionSetVectorMix(vector == 1);
            DspConnection* c = nullptr;
            ASSERT_EQ(DspConnectionPoolAlloc(pool, &c, false), kXMixOk);
            DspConnectionReset(c);
            ASSERT_EQ(DspConnectionSetLevels(c, levels.data(), shape.in), kXMixOk);
            ASSERT_EQ(DspConnectionSetVolume(c, 0.75f), kXMixOk);
            // Both passes must begin from the same contents, because the mix accumulates into its
            // output.
            results[vector] = base;
            u32 done = 0;
            for (u32 n : calls) {
                XMixDspConnectionMix(c, results[vector].data() + done * u32(shape.out),
                                     in.data() + done * u32(shape.in), shape.out, shape.in, n);
                done += n;
            }
            DspConnectionPoolFree(pool, c, false);
        }
        XMixDspConnectionSetVectorMix(true);
        float largest = 0.0f;
        for (size_t i = 0; i < base.size(); ++i) {
            const float scalar = results[0][i];
            largest = std::max(largest, std::fabs(scalar - base[i]));
            // The tolerance is absolute up to a magnitude of 1 and relative above it: a scalar
            // result of 3 allows a difference of 3e-6.
            ASSERT_NEAR(results[1][i], scalar, 1e-6f * std::max(1.0f, std::fabs(scalar)))
                << shape.out << " from " << shape.in << " at " << i;
        }
        EXPECT_GT(largest, 0.1f) << shape.out << " from " << shape.in;  // the mix did add something
    }
    // The pool gives up its blocks first, while the structure that points to them still exists;
    // the structure goes next and the system last.
    DspConnectionPoolRelease(pool);
    XMixMemFree(pool, "t", 1, 0);
    handle.release();
}

TEST(XMixConnectionPool, BlocksGrowToTheSlotLimitAndMatricesStaySixteenWide) {
    XMix::System handle;
    ASSERT_EQ(XMix::System_Create(&handle), kXMixOk);
    auto* pool = static_cast<DspConnectionPool*>(XMixMemCalloc(sizeof(DspConnectionPool), "t", 1, 0));
    // A matrix side may be 0 to 16; -1 and 17 are refused. The refused calls leave the structure
    // fit for the valid set-up that follows.
    EXPECT_EQ(DspConnectionPoolInit(pool, handle.address(), -1, 2, 6), kXMixErrInvalidParam);
    EXPECT_EQ(DspConnectionPoolInit(pool, handle.address(), 0, 17, 6), kXMixErrInvalidParam);
    EXPECT_EQ(DspConnectionPoolInit(pool, handle.address(), 0, 2, 17), kXMixErrInvalidParam);
    ASSERT_EQ(DspConnectionPoolInit(pool, handle.address(), 0, 2, 2), kXMixOk);
    EXPECT_EQ(pool->perBlock, 128);
    std::vector<DspConnection*> taken;
    DspConnection* c = nullptr;
    // Takes each connection the block slots can hold, 128 to a block, so the next request finds
    // neither a free connection nor a slot for a new block.
    for (s32 i = 0; i < 128 * kXMixConnectionBlocks; ++i) {
        ASSERT_EQ(DspConnectionPoolAlloc(pool, &c, false), kXMixOk) << i;
        taken.push_back(c);
    }
    EXPECT_EQ(DspConnectionPoolAlloc(pool, &c, false), kXMixErrInternal);
    EXPECT_EQ(DspConnectionPoolAlloc(pool, nullptr, false), kXMixErrInvalidParam);
    ASSERT_EQ(DspConnectionPoolFree(pool, taken[5], false), kXMixOk);
    ASSERT_EQ(DspConnectionPoolAlloc(pool, &c, false), kXMixOk);
    // The pool was full, so the one just returned is the only connection it can hand out.
    EXPECT_EQ(c, taken[5]);
    DspConnectionPoolRelease(pool);
    XMixMemFree(pool, "t", 1, 0);
    handle.release();
}

}  // namespace
