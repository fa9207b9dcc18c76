// Ghosts and flags: lifetimes, ending and release through the trigger queue,
// record reuse only after a render, following and beams whose agents go, and
// the flag array indexed by flag number.

#include "AvKit.h"

#include "avatars/AvChar.h"
#include "avatars/AvFlag.h"
#include "avatars/AvGhost.h"
#include "avatars/AvManager.h"
#include "avatars/AvTrigger.h"
#include "models/MdlPreload.h"
#include "models/MdlSeq.h"
#include "net/LogCapture.h"

using namespace avtest;

namespace {

// As a lifetime, infinity means that no end is scheduled by itself. Zero is different: it takes
// the length of the sequence.
constexpr float kInf = __builtin_inff();

class AvGhostTest : public AvTest {
protected:
    // Rendering is what frees released records for reuse. The collected models are dropped, and
    // time is moved separately through AvTriggersAdvance.
    void Render() {
        TArray<HModel> list;
        GhostsRender(&list, 0.0f);
    }
    // The single sequence has key 5, the one the ghosts below are created with.
    HModel Model(u32 id = 500) { return MakeModel(id, 20, 100, 0, {5}); }
};

TEST_F(AvGhostTest, LifetimeZeroLivesAsLongAsItsSequence) {
    HModel m = Model();
    ModelSequenceInfo info = {};
    ModelQuerySequence(m, 0, &info);
    // Keeps the first step, length - 0.25, well above zero. The second step of 0.5 then ends 0.25
    // past the end.
    ASSERT_GT(info.length, 0.5f);
    Ghost* g = GhostCreateFromModel(m, 5, 0.0f, {1, 2, 3}, 0);
    ASSERT_TRUE(g);
    EXPECT_EQ(GhostCount(1), 1u);
    AvTriggersAdvance(info.length - 0.25f);
    EXPECT_EQ(GhostCount(1), 1u);
    AvTriggersAdvance(0.5f);
    EXPECT_EQ(GhostCount(1), 0u) << "no effects to wait for: released at the end";
    // GhostCount takes a state: 1 is live, 2 is released but not yet rendered past, 0 is free.
    EXPECT_EQ(GhostCount(2), 1u);
    Render();
    EXPECT_EQ(GhostCount(0), 1u);
}

TEST_F(AvGhostTest, AnEndlessGhostLivesUntilEndedOrReleased) {
    HModel m = Model();
    Ghost* a = GhostCreateFromModel(m, 5, kInf, {}, 0);
    Ghost* b = GhostCreateFromModel(m, 5, kInf, {}, 0);
    AvTriggersAdvance(1.0e6f);
    EXPECT_EQ(GhostCount(1), 2u);
    u32 ended = 0;
    // The end callback can't capture, so it reaches the local counter through this pointer. It is
    // set again on each run, since the counter dies with the test.
    static u32* s_ended;
    s_ended = &ended;
    a->endCallback = [](Ghost*) { ++*s_ended; };
    b->endCallback = [](Ghost*) { ++*s_ended; };
    // Ends 2 from now: still alive after the first step of 1, gone when the second reaches exactly
    // 2.
    GhostEnd(a, 2.0f);
    AvTriggersAdvance(1.0f);
    EXPECT_EQ(GhostCount(1), 2u);
    AvTriggersAdvance(1.0f);
    EXPECT_EQ(GhostCount(1), 1u);
    EXPECT_EQ(ended, 1u);
    GhostRelease(b);
    EXPECT_EQ(GhostCount(1), 0u);
    EXPECT_EQ(ended, 1u) << "a release runs no end callback";
}

TEST_F(AvGhostTest, ARecordIsReusedOnlyAfterTheNextRender) {
    HModel m = Model();
    Ghost* a = GhostCreateFromModel(m, 5, kInf, {}, 0);
    GhostRelease(a);
    Ghost* b = GhostCreateFromModel(m, 5, kInf, {}, 0);
    EXPECT_NE(a, b) << "not within the frame that released it";
    Render();
    Ghost* c = GhostCreateFromModel(m, 5, kInf, {}, 0);
    // From here a and c are the same record, so only b and c are released. Releasing a as well
    // would release c twice.
    EXPECT_EQ(a, c);
    GhostRelease(b);
    GhostRelease(c);
}

TEST_F(AvGhostTest, SequenceRecordsPlayWhenTheirTriggerFiresAndGoWithTheGhost) {
    HModel m = MakeModel(501, 20, 100, 0, {5, 6});
    auto playing = [](HModel h) { return ModelFromHandle(h)->primary.sequence->id; };
    static u32 s_barriers;
    s_barriers = 0;
    // Leaks are judged against this starting count, not against zero.
    const u32 records = AvCharActionCount();

    Ghost* g = GhostCreateFromModel(m, 5, kInf, {}, 0);
    // Due at 0.5. The steps add up to 0.25, where sequence 5 still plays, and then 0.75, where 6
    // has taken over.
    GhostQueuePlay(g, AvCharSequenceRecord(0, 6), 0.5f);
    AvCharBarrier([] { ++s_barriers; });
    EXPECT_EQ(s_barriers, 0u) << "the barrier waits for the record";
    AvTriggersAdvance(0.25f);
    EXPECT_EQ(playing(m), 5u);
    AvTriggersAdvance(0.5f);
    EXPECT_EQ(playing(m), 6u);
    EXPECT_EQ(s_barriers, 1u);
    EXPECT_EQ(AvCharActionCount(), records);

    // Released before its trigger: the record is freed with the ghost's triggers.
    Ghost* h = GhostCreateFromModel(m, 5, kInf, {}, 0);
    GhostQueuePlay(h, AvCharSequenceRecord(0, 6), 1.0f);
    AvCharBarrier([] { ++s_barriers; });
    // No time passes here. The release itself frees the waiting record, and that lets the second
    // barrier run.
    GhostRelease(h);
    EXPECT_EQ(s_barriers, 2u);
    EXPECT_EQ(AvCharActionCount(), records);
    // A released ghost takes no new record.
    GhostQueuePlay(h, AvCharSequenceRecord(0, 6), 1.0f);
    // The refused record must be freed by the call, or the count would grow by one. No render has
    // run since the release, so h's record has not been reused.
    EXPECT_EQ(AvCharActionCount(), records);
    GhostRelease(g);
}

TEST_F(AvGhostTest, FromAFileNotLoadedOnlyWhenAskedNotToWait) {
    Store(501, mdltest::InstModel());  // stored, never opened
    Put(501, MDL_STREAM_BLOATED_MODEL, mdltest::Bytes(64, 1));
    MdlPreloadSetSizeCall([](HHandle) -> u32 { return 0; });  // still arriving
    const std::u16string name = Name(501);
    // With no flags, a model that is still arriving gives no ghost; GhostNoWait creates one
    // anyway.
    EXPECT_EQ(GhostCreateFromFile(name.c_str(), 5, kInf, {}, 0), nullptr);
    Ghost* g = GhostCreateFromFile(name.c_str(), 5, kInf, {}, GhostNoWait);
    // Reset before the assertion, which would otherwise leave the hook in place when it returns
    // early.
    MdlPreloadSetSizeCall(nullptr);
    ASSERT_TRUE(g);
    GhostRelease(g);
    ModelPreloadFlush();
}

TEST_F(AvGhostTest, AFollowerStaysWhereItLastStoodWhenItsOwnerGoes) {
    Agent(3, 100, 200);
    AvCreateCharView(3, 3);
    AvUpdateViews(0.1f);
    Ghost* g = GhostCreateFromModel(Model(), 5, kInf, {}, GhostRaise);
    GhostFollow(g, 3);
    // The ghost was created at the origin; following moves it to its owner only during a render.
    Render();
    EXPECT_EQ(g->position.x, 100.0f);
    EXPECT_EQ(g->position.y, 200.0f);
    // The height is compared with itself later, as GhostRaise may shift it. What matters is that
    // it stays put once the view is gone.
    const float z = g->position.z;
    AvRemoveCharView(3);
    Render();
    EXPECT_EQ(g->position.x, 100.0f);
    EXPECT_EQ(g->position.z, z);
    GhostRelease(g);
}

TEST_F(AvGhostTest, ABeamWithoutPosedViewsKeepsItsPlace) {
    Agent(3, 100, 200);
    Agent(4, 300, 200);
    AvCreateCharView(3, 3);
    AvCreateCharView(4, 4);
    // Starts at 7, 8, 9, so an x of 100 can only have come from the owner.
    Ghost* g = GhostCreateFromModel(Model(), 5, kInf, {7, 8, 9}, 0);
    g->owner = 3;
    g->attachKey = 0x1234;
    g->flags |= GhostFollowing;
    GhostBeamTo(g, 4);
    Render();  // unposed stand-in views: the beam fails, the owner's position holds
    EXPECT_EQ(g->position.x, 100.0f);
    // The target goes first and then the owner. With neither left to look up, the ghost keeps its
    // last position.
    AvRemoveCharView(4);
    AvRemoveCharView(3);
    Render();
    EXPECT_EQ(g->position.x, 100.0f);
    GhostRelease(g);
}

TEST_F(AvGhostTest, FlagsStayIndexedByNumber) {
    kvtest::LogCapture log;
    AvFlagPlace(2, {10, 20, 0});
    // Placing number 2 first grows the array to three entries, with 0 and 1 left empty.
    EXPECT_EQ(AvFlagCount(), 3u);
    EXPECT_EQ(AvFlagGet(0), nullptr);
    EXPECT_EQ(AvFlagGet(1), nullptr);
    ASSERT_NE(AvFlagGet(2), nullptr);
    EXPECT_EQ(AvFlagGet(2)->position.x, 10.0f);
    AvFlagPlace(3, {0, 0, 0});
    Ghost* three = AvFlagGet(3);
    ASSERT_TRUE(three);
    // Flag 2 ends by itself: flag 3 keeps its number.
    GhostEnd(AvFlagGet(2), 0.0f);
    // A step of zero is enough to fire an end that is already due. The entry is then emptied, not
    // erased, or flag 3 would slide down to number 2.
    AvTriggersAdvance(0.0f);
    EXPECT_EQ(AvFlagGet(2), nullptr);
    EXPECT_EQ(AvFlagGet(3), three);
    AvFlagRemove(3);
    EXPECT_EQ(AvFlagGet(3), nullptr);
    EXPECT_EQ(GhostCount(1), 0u);
    // Flags 0 to 3 exist at most, so 4 is the first number refused. It is logged and the array
    // doesn't grow.
    AvFlagPlace(4, {});
    EXPECT_EQ(log.Count("AvFlagPlace: no flag 4"), 1u);
    EXPECT_EQ(AvFlagCount(), 4u);
}

}  // namespace
