/*
 * Checks how a model's sequences are found, queried, played, faded and overlaid, by calling
 * through the model handle and then reading the state left in the instance. The fixture gives each
 * test a fresh model of six sequences whose times count 100000 to the second, so 150000 is 1.5
 * seconds. No clock runs here: a test writes a time or a fade progress straight into the instance
 * before the next call. Expected sequences are positions in, or pointers into, the skeleton's
 * sequence array.
 */
#include "models/MdlSeq.h"

#include "MdlInstKit.h"
#include "net/LogCapture.h"

using namespace mdltest;

namespace {

// Sequences by id: 2, 5 three times, 9 (start 0, end 150000), 12.
MwModel SeqModel() {
    MwModel m = InstModel();
    m.sequences = {{2, 0, 100000, 0, 0, 0, 0},      {5, 100000, 200000, 0, 0, 0, 51},
                   {5, 200000, 300000, 0, 0, 0, 52}, {5, 300000, 400000, 0, 0, 0, 53},
                   {9, 0, 150000, 0, 0, 0, 7},       {12, 500000, 600000, 0, 0, 0, 0}};
    // Deformer bones are stored one higher than the instance reports them: 4 and 2 for sequence 12
    // become 3 and 1, and 3 for sequence 9 becomes 2, so sorting by bone has to interleave the two
    // records.
    m.deformers = {{0, 12, 0, {4, 2}}, {0, 9, 0, {3}}};
    return m;
}

class MdlSeqTest : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        m_model = ModelCreateSimple(Store(0x800, SeqModel()).c_str(), nullptr);
        m_inst = ModelFromHandle(m_model);
        ASSERT_TRUE(m_inst->flags & MDL_VALID);
    }
    void TearDown() override {
        HandleClose(m_model);
        // The fallback table is set without naming a model, so it would outlive this one and could
        // change how the next test resolves unknown ids.
        ModelSequenceFallbacksFree();
        ModelFixture::TearDown();
    }
    u32 PrimaryIndex() const { return u32(m_inst->primary.sequence - m_inst->skeleton->sequences.data()); }

    HModel m_model = nullptr;
    ModelInstance* m_inst = nullptr;
};

TEST_F(MdlSeqTest, FindGivesTheFirstOfAnIdAndItsCount) {
    struct Case {
        u32 id, count, first;
    };
    // An absent id gives count 0 and the place where it would be inserted: 7 falls before 9 at
    // position 4, and 99 comes after all six at position 6.
    for (const Case& c : {Case{5, 3, 1}, Case{2, 1, 0}, Case{12, 1, 5}, Case{7, 0, 4}, Case{99, 0, 6}}) {
        u32 count = 77, first = 77;
        ModelFindSequence(m_model, c.id, &count, &first);
        EXPECT_EQ(count, c.count) << c.id;
        EXPECT_EQ(first, c.first) << c.id;
    }
    std::vector<u32> ids;
    ModelGetSequenceIds(m_model, &ids);
    EXPECT_EQ(ids, (std::vector<u32>{2, 5, 5, 5, 9, 12}));
}

TEST_F(MdlSeqTest, QueryGivesLengthAndReplacesABadIndex) {
    ModelSequenceInfo info{};
    // The return value is the last field of record 4, and the length is (150000 - 0) / 100000.
    EXPECT_EQ(ModelQuerySequence(m_model, 4, &info), 7u);
    EXPECT_EQ(info.id, 9u);
    EXPECT_FLOAT_EQ(info.length, 1.5f);
    kvtest::LogCapture log;
    // Six records end at index 5, so 6 is the first bad index; record 0, with id 2, answers in its
    // place.
    ModelQuerySequence(m_model, 6, &info);
    EXPECT_EQ(info.id, 2u);
    EXPECT_EQ(log.Count("Attempt to query invalid sequence 6 on model"), 1u);
}

TEST_F(MdlSeqTest, UnknownIdsFallBackOnceThenToTheFirstRecord) {
    // 40 falls back to 9; 41 to 40, which is not followed; 42 has none.
    const u32 table[3][2] = {{40, 9}, {41, 40}, {42, 0xFFFFFFFF}};
    struct Case {
        u32 id, index;
    };
    // The pass without a table comes first because the table stays in force once created.
    for (bool withTable : {false, true}) {
        if (withTable) ModelSequenceFallbacksCreate(3, table);
        for (const Case& c : {Case{40, withTable ? 4u : 0u}, Case{41, 0}, Case{42, 0}, Case{12, 5}}) {
            ModelPlaySequence(m_model, c.id, MDL_PLAY_NO_FADE);
            EXPECT_EQ(PrimaryIndex(), c.index) << c.id << " " << withTable;
        }
    }
}

TEST_F(MdlSeqTest, PlayStartsAtStartOrEndAndKeepsTimeWhenAsked) {
    ModelPlaySequenceIndex(m_model, 2, 0);
    EXPECT_EQ(m_inst->primary.time, 200000);
    ModelPlaySequenceIndex(m_model, 2, MDL_PLAY_AT_END);
    EXPECT_EQ(m_inst->primary.time, 300000);
    m_inst->primary.time = 250000;
    m_inst->flags &= ~MDL_DIRTY;
    ModelPlaySequenceIndex(m_model, 2, MDL_PLAY_KEEP_TIME | 0x40);
    EXPECT_EQ(m_inst->primary.time, 250000);
    EXPECT_EQ(m_inst->primary.flags, MDL_PLAY_KEEP_TIME | 0x40u);
    EXPECT_TRUE(m_inst->flags & MDL_DIRTY);
}

TEST_F(MdlSeqTest, ASecondPlayDuringAStrongFadeKeepsTheFade) {
    ModelPlaySequenceIndex(m_model, 0, MDL_PLAY_NO_FADE);
    ModelPlaySequenceIndex(m_model, 4, 0);
    EXPECT_EQ(m_inst->fadeDuration, 20000);
    EXPECT_EQ(m_inst->secondary.sequence, &m_inst->skeleton->sequences[0]);
    // A quarter through: the fading pose still weighs 0.75.
    m_inst->fadeElapsed = 5000;
    // Sequence 4 is dropped at once, and the new primary blends against sequence 0 instead.
    ModelPlaySequenceIndex(m_model, 5, 0);
    EXPECT_EQ(PrimaryIndex(), 5u);
    EXPECT_EQ(m_inst->secondary.sequence, &m_inst->skeleton->sequences[0]);
    EXPECT_EQ(m_inst->fadeElapsed, 5000);
    // Past half way the next play starts a fresh fade from the current pose.
    m_inst->fadeElapsed = 15000;
    // At 15000 of 20000 the old pose is down to 0.25, so sequence 5 takes its place as the fading
    // one.
    ModelPlaySequenceIndex(m_model, 1, 0);
    EXPECT_EQ(m_inst->secondary.sequence, &m_inst->skeleton->sequences[5]);
    EXPECT_EQ(m_inst->fadeElapsed, 0);
}

TEST_F(MdlSeqTest, ATimedOverlayIsNotReplacedWhileItRuns) {
    ModelPlayOverlaySequence(m_model, 4, 0.5f, 1.0f, 0.25f, 0.25f, 0.8f);
    EXPECT_TRUE(m_inst->flags & MDL_TIMED_OVERLAY);
    EXPECT_EQ(m_inst->secondary.time, 50000);
    EXPECT_EQ(m_inst->fadeDuration, 100000);
    EXPECT_EQ(m_inst->fadeIn, 25000);
    EXPECT_FLOAT_EQ(m_inst->fadeWeight, 0.8f);
    // Were this accepted, the duration would become 200000 and the sequence index 1.
    ModelPlayOverlaySequence(m_model, 1, 0, 2.0f, 0, 0, 1.0f);
    EXPECT_EQ(m_inst->secondary.sequence, &m_inst->skeleton->sequences[4]);
    EXPECT_EQ(m_inst->fadeDuration, 100000);
    // An offset past the end stops at the end.
    m_inst->flags &= ~MDL_TIMED_OVERLAY;
    ModelPlayOverlaySequence(m_model, 4, 9.0f, 1.0f, 0, 0, 1.0f);
    EXPECT_EQ(m_inst->secondary.time, 150000);
}

TEST_F(MdlSeqTest, DeformersJoinSortedByBoneAndLeaveByRecord) {
    ModelEnableDeformers(m_model, 12, 2.0f, 0);
    ModelEnableDeformers(m_model, 9, 0.5f, 0);
    ASSERT_EQ(m_inst->extra.size(), 3u);
    EXPECT_EQ(m_inst->extra[0].bone, 1u);
    EXPECT_EQ(m_inst->extra[1].bone, 2u);
    EXPECT_EQ(m_inst->extra[2].bone, 3u);
    EXPECT_FLOAT_EQ(m_inst->extra[0].weight, 1.0f);  // clamped
    EXPECT_EQ(m_inst->extra[1].time, 0u);
    // Sequence 12 runs from 500000 to 600000, so 0.5 lands at 550000.
    ModelSetDeformerPosition(m_model, 12, 0.5f);
    EXPECT_EQ(m_inst->extra[0].time, 550000u);
    // Enabling again restarts the time unless it is to be kept.
    ModelEnableDeformers(m_model, 12, 1.0f, MDL_PLAY_KEEP_TIME);
    EXPECT_EQ(m_inst->extra[0].time, 550000u);
    EXPECT_EQ(m_inst->extra.size(), 3u);
    ModelDisableDeformers(m_model, 12);
    ASSERT_EQ(m_inst->extra.size(), 1u);
    EXPECT_EQ(m_inst->extra[0].bone, 2u);
    kvtest::LogCapture log;
    ModelEnableDeformers(m_model, 5, 1.0f, 0);
    EXPECT_EQ(log.Count("has no deformers for sequence 0x5:0"), 1u);
}

TEST_F(MdlSeqTest, AModelWithoutSequencesIgnoresEveryCall) {
    MwModel m = InstModel();
    m.sequences.clear();
    HModel h = ModelCreateSimple(Store(0x801, m).c_str(), nullptr);
    u32 count = 77, first = 77;
    // Without sequences this call leaves its outputs unwritten, so 77 survives, while
    // ModelGetSequenceEvents below does set its count to 0.
    ModelFindSequence(h, 1, &count, &first);
    EXPECT_EQ(count, 77u);
    ModelSequenceInfo info{};
    EXPECT_EQ(ModelQuerySequence(h, 0, &info), 0u);
    ModelPlaySequence(h, 1, 0);
    ModelEnableDeformers(h, 1, 1, 0);
    EXPECT_EQ(ModelFromHandle(h)->primary.sequence, nullptr);
    u32 events = 5;
    EXPECT_EQ(ModelGetSequenceEvents(h, 0, &events), nullptr);
    EXPECT_EQ(events, 0u);
    HandleClose(h);
}

}  // namespace
