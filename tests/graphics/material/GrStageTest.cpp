/*
 * Checks how layers of ops and flags become passes of stage records. GrStageBuild fills one pass
 * at a time and reports the last one, then GrStageComplete fills in arguments, coordinate sources
 * and transforms, so it has to run on records already built. Passes are turned into short strings
 * to compare whole layouts at once. The flag rules are tested on their own, in a form that returns
 * the bad layer and a form that ends the process.
 */
#include "graphics/material/GrStage.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// One pass as text: "colour/alpha@slot" per stage, then "|blend".
struct Pass {
    std::string text;
    std::vector<GrStageRecord> records;
    u32 last = 0;
};

// Asks for passes 0, 1, 2 and so on until the builder sets last, with 8 as a stop in case it never
// does. If a pass is refused, the test is marked as failed and the passes built so far are
// returned.
std::vector<Pass> BuildAll(const std::vector<u32>& ops, const std::vector<u32>& flags, u32 limit,
                           bool complete) {
    std::vector<Pass> passes;
    std::vector<u32> limits(8, limit);
    for (u32 p = 0; p < 8; ++p) {
        limits[p] = limit;
        Pass pass;
        pass.records.resize(limit);
        if (!GrStageBuild(u32(ops.size()), ops.data(), flags.data(), p, limits.data(),
                          pass.records.data(), &pass.last)) {
            ADD_FAILURE() << "pass " << p << " not built";
            break;
        }
        // The builder has replaced the limit with the number of records it wrote, so the unused
        // tail is cut off before it is read.
        pass.records.resize(limits[p]);
        if (complete) GrStageComplete(pass.records.data(), limits[p], nullptr, nullptr);
        for (const GrStageRecord& r : pass.records) {
            // The terminator is known by its alpha op, and its colour op holds the blend of the
            // whole pass.
            if (r.alphaOp == kGrStageTerminator) {
                pass.text += "|" + std::to_string(r.colourOp);
            } else {
                pass.text += std::to_string(r.colourOp) + "/" + std::to_string(r.alphaOp) + "@" +
                             std::to_string(r.textureSlot) + " ";
            }
        }
        passes.push_back(pass);
        if (pass.last) break;
    }
    return passes;
}

std::string Describe(const std::vector<Pass>& passes) {
    std::string s;
    for (const Pass& p : passes) s += (s.empty() ? "" : " ; ") + p.text;
    return s;
}

}  // namespace

TEST(GrStage, TheBuilderSpreadsLayersOverPassesByTheLimit) {
    // A limit of 2 leaves room for one stage beside the terminator, so three layers need three
    // passes. The op 3 of each later layer then becomes the blend of its pass, and its stage uses
    // op 0: "0/16@1 |3".
    struct Case {
        std::vector<u32> ops, flags;
        u32 limit;
        const char* passes;
    } cases[] = {
        // Modulated by the vertex colour: the first emitter's stage.
        {{0}, {0x22}, 8, "13/16@0 |0"},
        {{0, 3, 3}, {0, 0, 0}, 8, "0/16@0 3/16@1 3/16@2 |0"},
        {{0, 3, 3}, {0, 0, 0}, 2, "0/16@0 |0 ; 0/16@1 |3 ; 0/16@2 |3"},
        // A later layer marked as a new group starts a new pass.
        {{0, 3, 3}, {0, 0x400000, 0}, 8, "0/16@0 |0 ; 0/16@1 |3 ; 0/16@2 |3"},
        // A translucent blend lets the first stage compute alpha too.
        {{7}, {0}, 8, "0/0@0 |7"},
    };
    for (const Case& c : cases) {
        const auto passes = BuildAll(c.ops, c.flags, c.limit, false);
        EXPECT_EQ(Describe(passes), c.passes) << c.limit;
        // Stops the test here if no pass was built, since back() needs at least one.
        ASSERT_FALSE(passes.empty());
        EXPECT_EQ(passes.back().last, 1u);
    }
    const auto modulated = BuildAll({0}, {0x22}, 8, true);
    ASSERT_EQ(modulated.size(), 1u);
    // The flags 0x22 turn op 0 into colour op 13, and completing the stage gives it the argument
    // 0x401. With null coordinates the source falls back to 0, the layer's index.
    const GrStageRecord& stage = modulated[0].records[0];
    EXPECT_EQ(stage.colourOp, 13u);
    EXPECT_EQ(stage.argument, 0x401u);
    EXPECT_EQ(stage.coordSource, 0);
    const GrStageRecord& end = modulated[0].records[1];
    EXPECT_EQ(end.colourOp, 0u);
    EXPECT_EQ(end.textureSlot, -1);
    EXPECT_EQ(end.coordSource, INT_MAX);
    EXPECT_EQ(end.argument, 0u);
}

TEST(GrStage, CompletingTakesArgumentsAndCoordinatesFromTheLayers) {
    // A single limit is enough, because only pass 0 is built.
    std::vector<u32> limits = {8};
    GrStageRecord records[8];
    u32 last = 0;
    const u32 ops[] = {0, 3};
    const u32 flags[] = {0, 0x800};
    ASSERT_EQ(GrStageBuild(2, ops, flags, 0, limits.data(), records, &last), 1u);
    ASSERT_EQ(limits[0], 3u);
    // Negative values are passed through as given: source -2 and transform -1 are not taken as
    // missing.
    const s32 coords[] = {1, -2};
    const s32 transforms[] = {-1, 4};
    GrStageComplete(records, limits[0], coords, transforms);
    EXPECT_EQ(records[0].argument, 0x1u);
    EXPECT_EQ(records[0].coordSource, 1);
    EXPECT_EQ(records[1].coordSource, -2);
    EXPECT_EQ(records[1].transform, 4);
    EXPECT_EQ(records[1].colourOp, 3u);
    EXPECT_EQ(records[2].program, -1);
}

TEST(GrStage, FlagRulesRejectContradictoryLayers) {
    struct Case {
        std::vector<u32> flags;
        u32 bad;  // index + 1 of the first bad layer, 0 when valid
    } cases[] = {
        {{0}, 0},
        {{0x22}, 0},
        {{0x28}, 1},                 // colour from both constant and vertex
        {{0x100022}, 1},             // blend op with modulate
        {{0x22, 0x50 | 0x2}, 2},     // alpha from both
        {{0x200000}, 1},             // vertex-only without an op
        {{0x2}, 1},                  // an op without a source
        {{0x20}, 1},                 // a source without an op
        {{0x100020, 0x0A}, 1},       // blend op beside a constant colour
    };
    for (const Case& c : cases) {
        // Counts layers from one so that 0 can mean valid: {0x22, 0x52} gives 2, as the first
        // layer is fine.
        EXPECT_EQ(GrStageCheckFlags(u32(c.flags.size()), c.flags.data()), c.bad) << c.flags[0];
    }
    const u32 both = 0x28;
    // Uses the same rules, but ends the process where GrStageCheckFlags returned 1 for these
    // flags.
    EXPECT_DEATH(GrStageValidateFlags(1, &both), "");
    const u32 blendModulate = 0x100022;
    EXPECT_DEATH(GrStageValidateFlags(1, &blendModulate), "");
}

TEST(GrStage, LayersThatCannotBeBuiltAreRefusedNotFatal) {
    std::vector<u32> limits = {8};
    GrStageRecord records[8];
    u32 last = 0;
    const u32 badOp[] = {0, 16};
    const u32 none[] = {0, 0};
    // The first layer is valid, yet op 16 in the second makes the whole build return 0.
    EXPECT_EQ(GrStageBuild(2, badOp, none, 0, limits.data(), records, &last), 0u);
    // A pass beyond the last one does not exist.
    std::vector<u32> two = {8, 8};
    // One layer fits into pass 0, so pass 1 has nothing to build. The limits need two entries here
    // because the pass number is the index into them.
    const u32 one[] = {0};
    EXPECT_EQ(GrStageBuild(1, one, none, 1, two.data(), records, &last), 0u);
}
