// Battle music, music cues and the agents' sounds, against a recorder of the
// sound engine calls with a parameter table the test sets.

#include "AvKit.h"

#include "avatars/AvManager.h"
#include "avatars/AvMusic.h"
#include "avatars/AvSound.h"
#include "avatars/AvTrigger.h"
#include "base/rtl/Random.h"
#include "net/LogCapture.h"
#include "platform/storage/File.h"

#include <map>
#include <set>

using namespace avtest;

namespace {

// Replaces the sound engine with a recorder and checks which calls the music and sound code makes.
// Every hook writes to one shared Recorder, which also holds the answers the code gets back:
// parameter values, quality and sound handles. The fixture installs the hooks before the avatar
// modules start and removes them after those have stopped. Tests place characters, send events,
// step the music clock and then read the recorded calls in order.
struct Call {
    std::string op;
    u32 key = 0;  // parameter key, flags, or file id of a played sound
    u32 value = 0;
    Vec3 at = {};
    float distance = 0;
};

// The params map holds what the engine reports. Recorded setParam calls do not change it, so a
// test moves the music state by writing here itself.
struct Recorder {
    std::vector<Call> calls;
    std::map<u32, u32> params;
    u32 quality = 2;
    SndTriggerProc trigger = nullptr;
    u32 sounds = 0;
};

// A function static, because the hooks are plain function pointers and their lambdas cannot
// capture anything.
Recorder& Rec() {
    static Recorder r;
    return r;
}

// Turns a played name back into its file id, so that the tests can compare numbers.
u32 IdOf(const char16_t* name) {
    return FileNameToId(name);
}

// The entries are matched to the members of AvSoundCalls by position, so their order must follow
// that struct. A parameter the test has not set reads as 0.
const AvSoundCalls kRecorder = {
    [](SndTriggerProc cb, u32 key, u32) {
        Rec().trigger = cb;
        Rec().calls.push_back({"addTrigger", key});
    },
    [](u32 key) { Rec().calls.push_back({"removeTrigger", key}); },
    [](u32 key) { return Rec().params.count(key) ? Rec().params[key] : 0u; },
    [](u32 key, u32 value) { Rec().calls.push_back({"setParam", key, value}); },
    []() { return Rec().quality; },
    [](const char16_t* name, u32 flags, const SndVector& p, float value) -> HSound {
        Rec().calls.push_back({"play", IdOf(name), flags, {p.x, p.y, p.z}});
        Rec().calls.back().distance = value;
        // A counter dressed up as a handle: it starts at 1, so it is not null, and must not be
        // dereferenced.
        return reinterpret_cast<HSound>(uintptr_t(++Rec().sounds));
    },
    [](HSound, u32 key, s32 value) { Rec().calls.push_back({"soundParam", key, u32(value)}); },
    [](HSound) { Rec().calls.push_back({"detach"}); },
    [](u32 a, u32 b) { Rec().calls.push_back({"music", a, b}); },
};

class AvSoundTest : public AvTest {
protected:
    void SetUp() override {
        Rec() = Recorder{};
        // Installed before the base set-up, so that calls made while the modules start already
        // reach the recorder; the trigger callback is caught there.
        AvSetSoundHooksForTest(&kRecorder);
        AvTest::SetUp();
        AvSetFocusPoint({0, 0, 0});
        RandomMwcSeed(&random, 7, 11);
        PropSet(kPropSlotRandom, &random);
        // Drops the calls made during start-up but keeps the trigger, which a later test calls by
        // hand.
        Rec().calls.clear();
    }
    void TearDown() override {
        // The generator is a member of the fixture, so the slot must not keep pointing at it.
        PropSet(kPropSlotRandom, nullptr);
        AvTest::TearDown();
        AvSetSoundHooksForTest(nullptr);
    }
    void Char(u32 id, float x, float y, u32 allegiance, u32 level, u32 charFlags = 0) {
        Agent(id, x, y);
        AvCreateCharView(id, id);
        SetCharacter(id, allegiance, level, charFlags);
    }
    RandomMwc random;
    // Returns copies, so the result stays usable after the recorded calls are cleared.
    static std::vector<Call> Of(const std::string& op) {
        std::vector<Call> out;
        for (const Call& c : Rec().calls)
            if (c.op == op) out.push_back(c);
        return out;
    }
    static u32 LastParam(u32 key) {
        // Returned when the key was not set since the last clear, which keeps that case apart from
        // a value of 0.
        u32 v = 0xFFFFFFFF;
        for (const Call& c : Rec().calls)
            if (c.op == "setParam" && c.key == key) v = c.value;
        return v;
    }
    // Steps the music alone (the frame's other modules play no part).
    static void Step(float seconds, u32 frames = 1) {
        for (u32 k = 0; k < frames; ++k) AvMusicUpdate(seconds);
    }
    // Two allies of level 10, hostile levels chosen to give a ratio.
    void Battlefield(u32 hostileLevel, u32 hostileFlags = 0) {
        // The ratio is hostile level over allied level: 10 gives 1 and 2 gives 0.2. With flag
        // 0x800 a hostile counts four times, so level 5 gives 20 / 10 = 2. The counter raised here
        // is lowered by the test itself.
        Char(1, 0, 0, 1, 10, 0x20000);
        Char(2, 0, 100, 3, hostileLevel, hostileFlags);
        AvCharCounterRaise();
    }
};

TEST_F(AvSoundTest, WithoutHostilesBattleNeverStarts) {
    Char(1, 0, 0, 1, 10, 0x20000);
    AvCharCounterRaise();
    AvMusicCombatEvent();
    // Five seconds in all, with one ally, no hostile and therefore a ratio of 0.
    Step(0.5f, 10);
    EXPECT_EQ(AvMusicGetRatio(), 0.0f);
    EXPECT_EQ(AvMusicInBattle(), 0u) << "a combat event alone does not start battle";
    EXPECT_EQ(LastParam(kAvMusicBattle), 0u);
    AvCharCounterLower();
}

TEST_F(AvSoundTest, BattleEndsByRatioAndTime) {
    // The lower ratio ends battle sooner: 1 / 10 waits 5 seconds after the last event, 2 / 10
    // waits 30.
    struct Case {
        u32 hostile;      // level, against allies of 10
        float endsAfter;  // seconds after the last combat event
    } cases[] = {{1, 5.0f}, {2, 30.0f}};
    u32 ally = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostile);
        Char(ally, 0, 0, 1, 10, 0x20000);
        // Starts at level 10, a ratio of 1, to get battle going; the level drops to the case's
        // value once battle is on. Each case uses new ids.
        Char(ally + 1, 0, 100, 3, 10);
        AvCharCounterRaise();
        Rec().params[kAvMusicState] = 0;
        AvMusicCombatEvent();
        Step(1.0f);
        ASSERT_EQ(AvMusicInBattle(), 1u);
        Rec().params[kAvMusicState] = 2;
        SetCharacter(ally + 1, 3, c.hostile);
        AvMusicCombatEvent();
        Step(1.0f);  // ratio 0.1 or 0.2 now, timer 1
        EXPECT_NEAR(AvMusicGetRatio(), c.hostile / 10.0f, 1e-6);
        // The counter is lowered before the wait in one case and after it in the other, so one
        // raise still meets one lower.
        if (c.hostile == 2) AvCharCounterLower();
        // Starts at 1 for the second already stepped since the event. Steps of 0.5 add up exactly
        // in floating point, so the equality check holds, and the limit of 60 ends the loop if
        // battle does not.
        float t = 1.0f;
        while (AvMusicInBattle() && t < 60.0f) {
            Step(0.5f);
            t += 0.5f;
        }
        EXPECT_EQ(t, c.endsAfter);
        if (c.hostile == 1) AvCharCounterLower();
        AvRemoveCharView(ally);
        AvRemoveCharView(ally + 1);
        ally += 2;
    }
}

TEST_F(AvSoundTest, EndingWithABossSetsTheBossFlagBeforeTheMusicChanges) {
    Battlefield(5, 0x800);  // ratio 20 / 10
    AvMusicCombatEvent();
    Step(1.0f);
    ASSERT_EQ(AvMusicInBattle(), 1u);
    Rec().params[kAvMusicState] = 0;
    Step(0.1f);
    EXPECT_EQ(Of("music").back().key, 2u) << "battle music starts";
    Rec().params[kAvMusicState] = 2;
    AvCharCounterLower();
    Rec().calls.clear();
    // 35 seconds, enough to pass the 30 second wait.
    Step(0.5f, 70);
    ASSERT_EQ(AvMusicInBattle(), 0u);
    // Gathers the boss and strong settings and the music calls in the order they were made. A boss
    // entry ends in its value, the others in their key: setParam1 is the boss flag set to 1, and
    // music0 is a music call with key 0.
    std::vector<std::string> order;
    for (const Call& c : Rec().calls)
        if ((c.op == "setParam" && (c.key == kAvMusicBoss || c.key == kAvMusicStrong)) || c.op == "music")
            order.push_back(c.op + std::to_string(c.key == kAvMusicBoss ? c.value : c.key));
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "setParam1") << "boss flag 1 first";
    EXPECT_EQ(order[2], "music0");
    EXPECT_EQ(LastParam(kAvMusicStrong), 1u) << "ratio 2 is a strong enemy";
}

TEST_F(AvSoundTest, TheSoundTriggerEndsBattleAtOnceOnlyAtALowRatio) {
    Battlefield(10);
    AvMusicCombatEvent();
    Step(1.0f);
    ASSERT_TRUE(Rec().trigger);
    Rec().params[kAvMusicState] = 2;
    // Called by hand in place of the engine. At ratio 1 it must leave the battle running.
    Rec().trigger(0);
    EXPECT_EQ(AvMusicInBattle(), 1u) << "ratio 1";
    SetCharacter(2, 3, 2);
    // The step brings the ratio up to date with the new level before the trigger reads it. A ratio
    // of 0.2 would otherwise wait 30 seconds; the trigger ends battle without any step.
    Step(1.0f);
    Rec().calls.clear();
    Rec().trigger(0);
    EXPECT_EQ(AvMusicInBattle(), 0u) << "ratio 0.2";
    ASSERT_EQ(Of("music").size(), 1u);
    EXPECT_EQ(Of("music")[0].key, 0u);
    AvCharCounterLower();
}

TEST_F(AvSoundTest, CuesKeepFourPerTypeAndOnePerAgent) {
    Rec().params[kAvMusicState] = 1;
    for (u32 id = 1; id <= 6; ++id) Char(id, 0, 0, 1, 1);
    const Vec3 near = {0, 0, 0};
    // This key files its cues under type 2. Agents 1 to 5 ask in turn and four places exist, so
    // agent 1 drops out and the list starts at 2.
    for (u32 id = 1; id <= 5; ++id) AvMusicCue(AvGetView(id), near, 0x31939CBB);
    u32 cues[4];
    ASSERT_EQ(AvMusicGetCues(2, cues), 4u);
    EXPECT_EQ(cues[0], 2u) << "the fifth dropped the oldest";
    // The other key belongs to type 0. Agent 3 leaves the type 2 list when it joins this one, so
    // the limit of one cue per agent holds across types.
    AvMusicCue(AvGetView(3), near, 0x363540B9);
    EXPECT_EQ(AvMusicGetCues(2, cues), 3u) << "the agent's first cue is replaced";
    EXPECT_EQ(AvMusicGetCues(0, cues), 1u);
    AvMusicCue(AvGetView(6), {0, 0, -3000}, 0x363540B9);
    AvMusicCue(AvGetView(6), near, 0x12345678);
    EXPECT_EQ(AvMusicGetCues(0, cues), 1u) << "far from the camera or an unknown key";
    // 11.9 seconds is just short of the limit; the 0.2 after it makes 12.1.
    Step(11.9f);
    EXPECT_EQ(AvMusicGetCues(0, cues), 1u);
    Step(0.2f);
    EXPECT_EQ(AvMusicGetCues(0, cues), 0u) << "expired after 12 s of cue clock";
    Rec().params[kAvMusicState] = 2;
    Step(0.1f);
    EXPECT_EQ(AvMusicGetCues(2, cues), 0u) << "battle music releases every cue";
}

TEST_F(AvSoundTest, ImpactsPickAMaterialBitAtRandom) {
    const Vec3 at = {1, 2, 3};
    std::map<u32, u32> seen;
    // Two material bits are set, so about 200 of the 400 plays should fall to each. The fixed seed
    // makes the counts repeatable, and a limit of 150 leaves room for chance.
    for (u32 k = 0; k < 400; ++k) AvSoundPlayImpact(nullptr, 1, 0x2 | 0x8, at, 0, 0, 0, 0);
    for (const Call& c : Of("play")) ++seen[c.key];
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_GT(seen[87269], 150u);  // class 1, bit 2
    EXPECT_GT(seen[79828], 150u);  // class 1, bit 8
    Rec().calls.clear();
    for (u32 k = 0; k < 20; ++k) AvSoundPlayImpact(nullptr, 2, 0x10, at, 0, 0, 0, 1);
    for (const Call& c : Of("play")) {
        if (c.key == 78952) continue;  // the crowd: the window is full from above
        EXPECT_EQ(c.key, 175210u) << "one bit is always used";
        // The last argument of 1 adds 0x2000 to the flags; the movement test shows the same
        // difference between 0x2041 and 0x41.
        EXPECT_EQ(c.value, 0x2001u);
    }
}

TEST_F(AvSoundTest, ImpactClassesMasksAndFlags) {
    const Vec3 at = {};
    // A file of 0 means nothing may play. The values a and b each add one sound parameter when
    // they are not 0, and a sound that plays is detached exactly once.
    struct Case {
        u32 cls, mask, a, b, file;
        u32 params;  // how many sound parameters
    } cases[] = {
        {0, 0x4, 0, 0, 78981, 0},      // no model sound: class 3's row
        {9, 0x4, 1, 0, 107746, 1},     // no row: the class's default
        {7, 0x200, 1, 1, 79085, 2},
        {2, 0x400, 0, 0, 0, 0},        // past the table: class 2 has no default
        {8, 0x800, 0, 0, 111858, 0},   // no material bit: the default
        {0, 0, 0, 0, 0, 0},
        {15, 0x1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        Rec().calls.clear();
        AvSoundPlayImpact(nullptr, c.cls, c.mask, at, 0, c.a, c.b, 0);
        const auto plays = Of("play");
        if (!c.file) {
            EXPECT_TRUE(plays.empty());
            continue;
        }
        ASSERT_EQ(plays.size(), 1u);
        EXPECT_EQ(plays[0].key, c.file);
        EXPECT_EQ(Of("soundParam").size(), c.params);
        EXPECT_EQ(Of("detach").size(), 1u);
    }
}

TEST_F(AvSoundTest, TheCrowdSoundNeedsMoreThan15ImpactsInSixSeconds) {
    const Vec3 at = {};
    u32 crowd = 0;
    for (u32 k = 0; k < 15; ++k) AvSoundPlayImpact(nullptr, 3, 0x1, at, 0, 0, 0, 0);
    for (const Call& c : Of("play")) crowd += c.key == 78953;
    EXPECT_EQ(crowd, 0u);
    // The calls are not cleared in between, so the count that follows also covers the first 15,
    // which added nothing. The crowd sound comes by chance, not with each impact, hence a range
    // rather than a number.
    for (u32 k = 0; k < 200; ++k) AvSoundPlayImpact(nullptr, 3, 0x1, at, 0, 0, 0, 0);
    for (const Call& c : Of("play")) crowd += c.key == 78953;
    EXPECT_GT(crowd, 10u);
    EXPECT_LT(crowd, 70u);
    // Seven seconds later the window has forgotten them.
    AvTriggersAdvance(7.0f);
    Rec().calls.clear();
    for (u32 k = 0; k < 15; ++k) AvSoundPlayImpact(nullptr, 3, 0x1, at, 0, 0, 0, 0);
    for (const Call& c : Of("play")) EXPECT_NE(c.key, 78953u);
}

TEST_F(AvSoundTest, MovementSoundsByFlagAndQuality) {
    const Vec3 at = {};
    // Where two flags are set, one decides: 0x20 wins over 0x2, and 0x200 over 0x40. Quality 1
    // plays the agent's own sounds, those of others need quality 2, and 0 plays none.
    struct Case {
        u32 set, flags, own, quality, file;
    } cases[] = {
        {1, 0x20 | 0x2, 1, 1, 230128}, {1, 0x2, 1, 1, 230029},  {1, 0x200 | 0x40, 1, 1, 230095},
        {1, 0x40, 1, 1, 230062},       {0, 0x40, 1, 1, 230073}, {0, 0x1, 1, 2, 0},
        {1, 0x20, 0, 1, 0},            {1, 0x20, 0, 2, 230128}, {1, 0x20, 1, 0, 0},
    };
    for (const Case& c : cases) {
        Rec().calls.clear();
        Rec().quality = c.quality;
        AvSoundPlayMovement(c.set, c.flags, at, c.own);
        const auto plays = Of("play");
        ASSERT_EQ(plays.size(), c.file ? 1u : 0u) << c.flags;
        if (c.file) {
            EXPECT_EQ(plays[0].key, c.file);
            EXPECT_EQ(plays[0].value, c.own ? 0x2041u : 0x41u);
        }
    }
}

TEST_F(AvSoundTest, SweepActionMoodAndKinds) {
    // The values fit 1000 x time - 220 with a floor of 100: 0.5555 gives 555 - 220 = 335 after
    // cutting the fraction, while 0.3 gives 80 and is raised to 100.
    const float times[][2] = {{1.0f, 780}, {0.3f, 100}, {0.0f, 100}, {0.5555f, 335}};
    for (const auto& t : times) {
        Rec().calls.clear();
        AvSoundPlaySweep({0, 0, 0}, {100, 0, 0}, t[0], 0);
        ASSERT_EQ(Of("soundParam").size(), 1u);
        EXPECT_EQ(Of("soundParam")[0].key, 0xF604410Cu);
        EXPECT_EQ(Of("soundParam")[0].value, u32(t[1])) << t[0];
        // The sound is placed close to the end of the sweep, not at its start or middle.
        EXPECT_FLOAT_EQ(Of("play")[0].at.x, 90.0f);
    }
    Rec().calls.clear();
    AvSoundPlayAction(5, 0x10, 3, {}, 1);
    const auto p = Of("soundParam");
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[2].value, 4u);
    EXPECT_EQ(Of("play")[0].value, 0x2001u);

    Rec().calls.clear();
    AvSetMusicMood(0);
    AvSetMusicMood(22);
    // 22 is the highest mood accepted here; 23 makes no call, which leaves two in the record.
    AvSetMusicMood(23);
    const auto m = Of("music");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].key, 4u);
    EXPECT_EQ(m[0].value, 0x3060A72Du);
    EXPECT_EQ(m[1].key, 0u);
    EXPECT_EQ(m[1].value, 0x3000074Bu);

    // Kinds without a class of their own, such as 0, 9 and 99, fall back to class 3.
    const u32 kinds[][2] = {{3, 9}, {4, 12}, {5, 13}, {6, 8}, {7, 10}, {8, 14}, {11, 11}, {0, 3}, {9, 3}, {99, 3}};
    for (const auto& k : kinds) EXPECT_EQ(AvSoundClassForKind(k[0]), k[1]) << k[0];
}

TEST_F(AvSoundTest, SteppedKeysAndTheirLimits) {
    EXPECT_EQ(AvSoundSteppedKey(0), 0xD5197425u);
    EXPECT_EQ(AvSoundSteppedKey(3), 0xD51976C0u);
    std::set<u32> keys;
    // A set drops duplicates, so its size matches the key count only if no two keys collide.
    for (u32 k = 0; k < kAvSoundSteppedKeys; ++k) keys.insert(AvSoundSteppedKey(k));
    EXPECT_EQ(keys.size(), size_t(kAvSoundSteppedKeys)) << "no two stepped keys alike";
    kvtest::LogCapture log;
    // A step count of 0 is reported and stops the call before anything reaches the sound engine.
    AvSoundPlayStepped(nullptr, 0, 1, 0, {}, 0);
    EXPECT_EQ(log.Count("AvSoundPlayStepped: step count 0"), 1u);
    EXPECT_TRUE(Rec().calls.empty());
}

// A writer-made model carrying stepped sound lists: each place of the table
// plays its own list; a place without a list, or past the table, plays nothing.
TEST_F(AvSoundTest, SteppedSoundsPlayTheListsTheirPlacesName) {
    auto Name = [](u32 id) {
        char16_t name[16];
        FileIdToName(id, name);
        return std::u16string(name);
    };
    MwModel m = mdltest::InstModel();
    struct List {
        // Deliberately not sorted by place, so a lookup that relied on the order in which lists
        // were added would pick the wrong file.
        u32 index, a, b, file;
    } lists[] = {{1, 3, 2, 5004}, {0, 1, 1, 5001}, {1, 10, 12, 5005}, {1, 1, 1, 5002}, {0, 2, 1, 5003}};
    for (const List& l : lists) ASSERT_TRUE(MwAddSteppedSoundList(m, l.index, l.a, l.b, {Name(l.file)}));
    // The writer refuses both places, so the model holds just the five lists above.
    EXPECT_FALSE(MwAddSteppedSoundList(m, 0, 1, 0, {Name(5009)})) << "b = 0 names no place";
    EXPECT_FALSE(MwAddSteppedSoundList(m, 0, 11, 12, {Name(5009)})) << "past the table";
    HModel model = ModelCreateSimple(Store(910, m).c_str(), nullptr);
    ASSERT_TRUE(ModelIsReady(model));
    models.push_back(model);

    // Index is part of the place: 3, 2 has a list under index 1 and plays nothing under index 0.
    // The last case lies past the table and must stay silent too.
    struct Case {
        u32 index, a, b, file;  // 0: nothing plays
    } cases[] = {
        {0, 1, 1, 5001}, {1, 1, 1, 5002}, {0, 2, 1, 5003}, {0, 0, 1, 5003},  // a = 0 reads as 2
        {1, 3, 2, 5004}, {1, 10, 12, 5005}, {0, 3, 2, 0},  {0, 11, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.a << " " << c.b);
        Rec().calls.clear();
        AvSoundPlayStepped(model, c.index, c.a, c.b, {1, 2, 3}, 1);
        const auto plays = Of("play");
        ASSERT_EQ(plays.size(), c.file ? 1u : 0u);
        if (c.file) {
            EXPECT_EQ(plays[0].key, c.file);
            EXPECT_EQ(plays[0].value, 0x2041u);
        }
    }
}

}  // namespace
