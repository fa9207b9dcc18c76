// Sound scripts: the interpreter's runs, its errors and limits, and scripts
// played by name through the engine.
#include "base/rtl/Riff.h"
#include "sound/SndCache.h"
#include "sound/SndKit.h"
#include "sound/SndScript.h"
#include "sound/SndScriptWriter.h"
#include "sound/SndSound.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

namespace sndtest {
namespace {

using W = ScriptWriter;

// Assembles small bytecode scripts, runs them and inspects the interpreter's state afterwards.
// Make turns the written code into a context, SndScriptRun executes it until it sleeps or halts
// and answers the milliseconds until it wants to run again, and State shows the program counter,
// stack, locals and the pending play request. A program counter of -1 means that the script is
// halted and will not execute further instructions. The last two tests leave this path and play a
// script by name, where the engine's frames run it.
class SndScriptTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        // The lengths matter: beep ends within a few frames, while long outlasts the tests that
        // need a sound still playing.
        AddSound(u"beep", 100);
        AddSound(u"long", 10000);
        StartMute();
    }
    void TearDown() override {
        HandleClose(m_context);
        m_context = nullptr;
        SndTest::TearDown();
    }
    // A context over the script (the previous one goes).
    HSndScriptContext Make(const W& w, u32 flags = 0) {
        // On a test's first call m_context is still null, so closing a null handle has to do
        // nothing.
        HandleClose(m_context);
        const std::vector<u8> asset = w.Asset();
        HRiff riff = RiffOpen(RIFF_IN_PLACE, u32(asset.size()), asset.data());
        HSndScriptCode code = SndScriptCodeCreate(u"snd", riff);
        HandleClose(riff);
        m_context = SndScriptContextCreate(code, {0, 0, 0}, 0, flags);
        HandleClose(code);  // the context holds the code
        return m_context;
    }
    ISndScript::State State() { return ISndScript::Inspect(m_context); }
    // The state is a temporary, but the request it points to belongs to the context. The reference
    // is good until Make replaces the context, and a play instruction resets what it shows.
    const SndPlayRequest& Request() { return *static_cast<const SndPlayRequest*>(State().request); }

    HSndScriptContext m_context = nullptr;
};

TEST_F(SndScriptTest, SleepAnswersItsDelayAndTheAppendedHaltEndsTheScript) {
    HSndScriptContext c = Make(W().Push(100).Do(W::kSleep));
    EXPECT_EQ(SndScriptRun(c), 100u);
    // A push takes five bytes, its opcode and a 32-bit operand, and the sleep one, which gives 6.
    EXPECT_EQ(State().pc, 6) << "the next run starts after the sleep";
    EXPECT_EQ(SndScriptRun(c), 0u);
    EXPECT_EQ(State().pc, -1);
}

TEST_F(SndScriptTest, AnEndlessLoopStopsAfter499InstructionsForGood) {
    // Six instructions per turn: 83 turns and the load of the 84th make 499.
    HSndScriptContext c = Make(W().Local(W::kLoad, 0).Push(1).Do(W::kAdd).Local(W::kStore, 0).Do(W::kDrop).Jump(W::kJump, 0));
    EXPECT_EQ(SndScriptRun(c), 0u);
    EXPECT_EQ(State().pc, -1);
    EXPECT_EQ(State().locals[0], 83);
    EXPECT_EQ(SndScriptRun(c), 0u);
    EXPECT_EQ(State().locals[0], 83);
}

TEST_F(SndScriptTest, SleepOutsideItsRangeHaltsAndAnswersOne) {
    // Zero and a negative delay lie below the range and 300001 is one past its end. The answer 1
    // tells the error from a normal end, which answers 0; the second sleep in the script is not
    // reached.
    for (s32 delay : {0, -5, 300001}) {
        HSndScriptContext c = Make(W().Push(delay).Do(W::kSleep).Push(10).Do(W::kSleep));
        EXPECT_EQ(SndScriptRun(c), 1u) << delay;
        EXPECT_EQ(State().pc, -1);
        EXPECT_EQ(SndScriptRun(c), 0u);
    }
    HSndScriptContext c = Make(W().Push(300000).Do(W::kSleep));
    EXPECT_EQ(SndScriptRun(c), 300000u);
}

TEST_F(SndScriptTest, RangeErrorsTakeTheLowerBoundAndHalt) {
    // Values are in hundredths. One that is out of range is not moved to the nearest limit: 250
    // becomes the lower bound 0.2, and the pan of 150 below becomes -1.0, not 1.0.
    HSndScriptContext c = Make(W().Push(250).Do(W::kPitch).Push(5).Do(W::kSleep));
    EXPECT_EQ(SndScriptRun(c), 0u) << "halted before the sleep";
    EXPECT_FLOAT_EQ(Request().params.pitch, 0.2f);
    EXPECT_TRUE(State().flags & kSndFlagPitch);
    EXPECT_EQ(State().pc, -1);

    c = Make(W().Push(150).Do(W::kPan).Push(5).Do(W::kSleep));
    EXPECT_EQ(SndScriptRun(c), 0u);
    EXPECT_FLOAT_EQ(Request().params.pan, -1.0f);

    c = Make(W().Push(-50).Do(W::kPan).Push(5).Do(W::kSleep));
    EXPECT_EQ(SndScriptRun(c), 5u) << "in range: no error";
    EXPECT_FLOAT_EQ(Request().params.pan, -0.5f);
}

TEST_F(SndScriptTest, StackErrorsUseTheFirstSlotAndHalt) {
    // Jump-if-zero on an empty stack reads the first slot (0) and halts instead of jumping.
    W w;
    w.Jump(W::kJumpZero, 0);
    const u16 target = w.Here();
    w.Push(7).Do(W::kSleep);
    // The target wasn't known when the jump was written, so its low operand byte is filled in now;
    // the script is short enough for one byte. Had the jump been taken, the run would answer 7
    // instead of 0.
    w.code[1] = u8(target);
    HSndScriptContext c = Make(w);
    EXPECT_EQ(SndScriptRun(c), 0u);
    EXPECT_EQ(State().pc, -1);

    // 33 pushes: the last is dropped and halts.
    W many;
    // Pushes 0 to 32. The stack holds 32 entries, so the value 32 is lost and 31 stays on top.
    for (int i = 0; i < 33; ++i) many.Push(i);
    c = Make(many);
    EXPECT_EQ(SndScriptRun(c), 0u);
    EXPECT_EQ(State().depth, 32u);
    EXPECT_EQ(State().stack[31], 31);

    // A local past 31 is local 0.
    c = Make(W().Push(9).Local(W::kStore, 40).Push(5).Do(W::kSleep));
    EXPECT_EQ(SndScriptRun(c), 0u);
    EXPECT_EQ(State().locals[0], 9);
}

TEST_F(SndScriptTest, BadOpcodesAndCutInstructionsHaltAtOnce) {
    // Depth 1 afterwards shows that the first push ran and the one after the bad opcode did not.
    HSndScriptContext c = Make(W().Push(1).Raw({48}).Push(5).Do(W::kSleep));
    EXPECT_EQ(SndScriptRun(c), 0u);
    EXPECT_EQ(State().depth, 1u);
    c = Make(W().Raw({2, 1, 0}));  // a push cut short (the appended halt is its third byte)
    EXPECT_EQ(SndScriptRun(c), 0u);
    EXPECT_EQ(State().depth, 0u);
    EXPECT_EQ(State().pc, -1);
}

TEST_F(SndScriptTest, EnvelopePointsKeepTheirOrderAndStartAtZero) {
    // time, value, point: a point at 500 ms then one at 200 ms.
    HSndScriptContext c = Make(W().Push(500).Push(-100).Do(W::kVolumePoint).Push(200).Push(-200).Do(W::kVolumePoint).Push(5).Do(W::kSleep));
    EXPECT_EQ(SndScriptRun(c), 5u);
    const auto& points = Request().volume.points;
    ASSERT_EQ(points.size(), 2u) << "the earlier time is ignored; the first point gained one at 0";
    EXPECT_EQ(points[0].time, 0u);
    EXPECT_EQ(points[0].mb, -100);
    EXPECT_EQ(points[1].time, 500u);
    EXPECT_EQ(State().flags & 0x80080u, 0x80080u);

    // The value is a percentage, so 150 is stored as 1.5.
    c = Make(W().Push(0).Push(150).Do(W::kPitchPoint).Push(5).Do(W::kSleep));
    EXPECT_EQ(SndScriptRun(c), 5u);
    ASSERT_EQ(Request().pitch.points.size(), 1u) << "a first point at 0 stands alone";
    EXPECT_FLOAT_EQ(Request().pitch.points[0].value, 1.5f);
}

TEST_F(SndScriptTest, RandomWithAvoidNeverGivesTheAvoidedValue) {
    std::set<s32> seen;
    // The range is 1 to 3 and 2 is avoided. Many seeds are needed to see both remaining values and
    // to give a wrong 2 a real chance to show up.
    for (u32 seed = 1; seed <= 300; ++seed) {
        SndScriptSeed(seed);
        Make(W().Push(2).Push(3).Push(1).Do(W::kRandomAvoid));
        SndScriptRun(m_context);
        ASSERT_EQ(State().depth, 1u);
        seen.insert(State().stack[0]);
    }
    EXPECT_EQ(seen, (std::set<s32>{1, 3}));
}

TEST_F(SndScriptTest, ArithmeticWrapsAndRandomRangesSpanTheWholeWord) {
    // INT_MAX + 1 must wrap to INT_MIN and INT_MIN - 1 to INT_MAX. The range from INT_MIN to
    // INT_MAX has 2^32 values, a count that is 0 in 32 bits. Four results stay on the stack, since
    // the distance and the sleep use up their operands.
    HSndScriptContext c = Make(W().Push(INT_MAX).Push(1).Do(W::kAdd).Push(INT_MIN).Push(1).Do(W::kSub)
                                   .Push(INT_MIN).Push(INT_MAX).Do(W::kRandom)
                                   .Push(INT_MIN).Push(INT_MAX).Push(INT_MAX).Do(W::kRandomAvoid)
                                   .Push(0x40000001).Do(W::kDistance).Push(5).Do(W::kSleep));
    EXPECT_EQ(SndScriptRun(c), 5u);
    EXPECT_EQ(State().depth, 4u);
    EXPECT_EQ(State().stack[0], INT_MIN);
    EXPECT_EQ(State().stack[1], INT_MAX);
    EXPECT_NE(State().stack[3], INT_MIN) << "avoided: the top of the range was drawn or moved below";
    EXPECT_FLOAT_EQ(Request().params.distance, 12.0f) << "0x40000001 x 12 wraps to 12";
}

TEST_F(SndScriptTest, EnvelopesAndMappingsStopGrowingAtTheirLimits) {
    // One point per run: time n, -100.
    W w;
    const u16 loop = w.Here();
    // Storing to a local leaves the value on the stack, where it serves as the time of the point.
    // The counter in local 0 survives the sleep, so times rise from run to run.
    w.Local(W::kLoad, 0).Push(1).Do(W::kAdd).Local(W::kStore, 0).Push(-100).Do(W::kVolumePoint);
    w.Push(1).Do(W::kSleep).Jump(W::kJump, loop);
    HSndScriptContext c = Make(w);
    // The bound on runs ends the test if the limit should ever fail to halt the script.
    u32 runs = 0;
    while (SndScriptRun(c) == 1 && runs < 1000) ++runs;
    EXPECT_EQ(Request().volume.points.size(), size_t(ISndScript::kMaxEnvelopePoints));
    EXPECT_EQ(State().pc, -1);
    // The first run adds two points, at 0 and at 1, so after r runs there are r + 1. The list is
    // full one run early, and the next point halts the script.
    EXPECT_EQ(runs, ISndScript::kMaxEnvelopePoints - 1) << "a point at 0, then one per run";

    // One key per run: key n, value n.
    W m;
    // The counter is loaded again after the store because the mapping takes two operands, the
    // value and above it the key.
    m.Local(W::kLoad, 0).Push(1).Do(W::kAdd).Local(W::kStore, 0).Local(W::kLoad, 0).Do(W::kMap);
    m.Push(1).Do(W::kSleep).Jump(W::kJump, 0);
    c = Make(m);
    runs = 0;
    while (SndScriptRun(c) == 1 && runs < 5000) ++runs;
    EXPECT_EQ(runs, ISndScript::kMaxMappings);
    // One more than the mappings kept: the run that was refused had already raised the counter.
    EXPECT_EQ(State().locals[0], s32(ISndScript::kMaxMappings) + 1);
    EXPECT_EQ(State().pc, -1);
}

TEST_F(SndScriptTest, PlayingAnIndexPastTheTableHalts) {
    W w;
    const s32 longSound = w.String(u"long");
    w.Push(longSound).Do(W::kPlay).Push(5).Do(W::kPlay).Push(5).Do(W::kSleep);
    HSndScriptContext c = Make(w);
    // Index 5 lies past a table of one name. The halted script still answers 100 instead of 0,
    // because its context has to stay until the sound has ended.
    EXPECT_EQ(SndScriptRun(c), 100u) << "halted, while the sound it started plays";
    EXPECT_EQ(State().pc, -1);
    EXPECT_EQ(State().sounds, 1u);
    EXPECT_EQ(g_mute.plays, 1u);

    c = Make(W().Push(0).Do(W::kPlay).Push(5).Do(W::kSleep));
    EXPECT_EQ(SndScriptRun(c), 0u) << "an empty table: nothing plays";
    EXPECT_EQ(g_mute.plays, 1u);
}

TEST_F(SndScriptTest, PlayResetsTheRequestToTheBaseFlags) {
    W w;
    const s32 beep = w.String(u"beep");
    w.Push(50).Do(W::kPan).Push(0).Push(-300).Do(W::kVolumePoint).Push(beep).Do(W::kPlay).Push(5).Do(W::kSleep);
    // Of the two flags given, the priority flag passes the base mask and the loop flag does not.
    // The pan and the point at time 0 reach the device with the play, where the point's -300 is
    // the starting offset, and are gone from the request afterwards.
    HSndScriptContext c = Make(w, kSndFlagPriority | kSndFlagLoop);
    EXPECT_EQ(SndScriptRun(c), 5u);
    EXPECT_EQ(g_mute.plays, 1u);
    EXPECT_TRUE(g_mute.lastPlay.flags & kSndFlagPan);
    EXPECT_FLOAT_EQ(g_mute.lastPlay.pan, 0.5f);
    EXPECT_EQ(g_mute.lastPlay.volumeOffset, -300);
    EXPECT_EQ(State().flags, kSndFlagPriority | 1u) << "base flags: (flags & 0x8001A000) | 1";
    EXPECT_TRUE(Request().volume.points.empty());
}

TEST_F(SndScriptTest, CategoryFadeOutsideItsLimitsHaltsWithoutAFade) {
    const s32 before = SndGetCategoryTotal(1);
    // The operands are time, level in percent and category, so the category is on top of the
    // stack. 7 and -1 lie on either side of the valid ones.
    for (s32 index : {7, -1}) {
        HSndScriptContext c = Make(W().Push(0).Push(50).Push(index).Do(W::kCategoryFade).Push(5).Do(W::kSleep));
        EXPECT_EQ(SndScriptRun(c), 0u) << index;
    }
    HSndScriptContext c = Make(W().Push(0).Push(150).Push(1).Do(W::kCategoryFade).Push(5).Do(W::kSleep));
    EXPECT_EQ(SndScriptRun(c), 0u) << "a level above 1";
    // Gives a fade started by mistake the time to show in the total.
    Frame(200);
    EXPECT_EQ(SndGetCategoryTotal(1), before);

    c = Make(W().Push(0).Push(50).Push(1).Do(W::kCategoryFade).Push(5).Do(W::kSleep));
    EXPECT_EQ(SndScriptRun(c), 5u);
    Frame(200);
    // The script's fade is added to the category's own volume and doesn't replace it: from the
    // default -193 the total goes to -193 - 602 = -795.
    EXPECT_EQ(SndGetCategoryTotal(1), before + SndVolumeToMb(0.5f));
}

TEST_F(SndScriptTest, ParametersMappingsAndSignals) {
    // Setting a parameter and adding a mapping both take the value first and the key on top. The
    // two lookups leave 77 in slot 0 and 42 in slot 1, and the signal uses up its 3.
    HSndScriptContext c = Make(W().Push(77).Push(0x1234).Do(W::kSetParam).Push(0x1234).Do(W::kGetParam)
                                   .Push(42).Push(9).Do(W::kMap).Push(9).Do(W::kMapped).Push(3).Do(W::kSignal)
                                   .Push(5).Do(W::kSleep));
    EXPECT_EQ(SndScriptGetSignal(c), ~0u) << "-1 before any signal";
    SndScriptSetMapping(c, 10, 5);
    EXPECT_EQ(SndScriptRun(c), 5u);
    EXPECT_EQ(SndGetParam(0x1234), 77u);
    EXPECT_EQ(State().stack[0], 77);
    EXPECT_EQ(State().stack[1], 42);
    // Taking a signal clears the mark that one is waiting, so the second take answers 0, but its
    // value can still be read.
    EXPECT_EQ(SndScriptTakeSignal(c), 1u);
    EXPECT_EQ(SndScriptTakeSignal(c), 0u);
    EXPECT_EQ(SndScriptGetSignal(c), 3u);
}

TEST_F(SndScriptTest, AScriptPlayedByNameLivesWhileItsSoundsPlay) {
    W w;
    const s32 beep = w.String(u"beep");
    w.Push(beep).Do(W::kPlay);
    ISndCache::AddScript(u"scr", w.Asset());
    HSound h = SndPlay(u"scr", 0);
    EXPECT_TRUE(SndIsActive(h));
    Frame(10);
    EXPECT_EQ(g_mute.plays, 1u);
    EXPECT_EQ(SndGetStat(2), 1u) << "the script sound waits on its timer";
    // The loop is limited to five frames so that a script that never ends fails the test instead
    // of hanging it.
    for (int i = 0; i < 5 && SndIsActive(h); ++i) Frame(100);
    EXPECT_FALSE(SndIsActive(h)) << "its sound ended, then the script answered 0";
    HandleClose(h);
}

TEST_F(SndScriptTest, StoppingAScriptStopsItsSounds) {
    W w;
    const s32 sound = w.String(u"long");
    w.Push(sound).Do(W::kPlay).Push(1000).Do(W::kSleep);
    ISndCache::AddScript(u"scr", w.Asset());
    HSound h = SndPlay(u"scr", 0);
    Frame(10);
    EXPECT_EQ(SndSoundsQueuedCount(), 1u) << "the child has a voice";
    // The sound started by the script goes in the same call, with no further frame needed,
    // although the script was in the middle of its 1000 ms sleep.
    SndStop(h, 0);
    EXPECT_EQ(SndSoundsQueuedCount(), 0u);
    EXPECT_EQ(SndGetStat(2), 0u);
    HandleClose(h);
}

}  // namespace
}  // namespace sndtest
