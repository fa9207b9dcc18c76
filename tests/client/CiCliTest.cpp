// The cinematics channel fed as bytes: scripts gathered in chunks, parsed,
// queued by scene and stepped as the game view would.

#include "client/CiCliApi.h"

#include "CliKit.h"
#include "engine/agent/AgApi.h"

#include <cmath>

namespace {

using namespace kvtest;
using loopsrv::Num;
using loopsrv::Text;

// One list shared by the captureless lambdas below and by Listen, since neither can carry a
// pointer to the fixture. Tests compare it whole, so an unexpected call or a wrong order fails as
// much as a missing one.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

// With %g a value prints to six significant digits and without trailing zeros, which hides float
// rounding: 0.1f * 3 reads "0.3" and 1.0 reads "1".
std::string Str(float f) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", double(f));
    return b;
}

// At namespace scope because SetUp hands over its address, which has to stay good across tests.
// Members not assigned here stay null from the s{} below.
const CiCliServices kServices = [] {
    CiCliServices s{};
    // A different volume for each category (0 gives 0.1, 4 gives 0.5), so a volume restored to the
    // wrong category shows up in the recorded line.
    s.GetCategoryVolume = [](u32 c) { return 0.1f * float(c + 1); };
    s.SetCategoryVolume = [](u32 c, float v) { Calls().push_back("volume " + std::to_string(c) + " " + Str(v)); };
    s.ChannelFade = [](u32 c, u32 ms, float l) {
        // Fades of 0 or 250 ms are left out, so an expected list names just those of another
        // length, such as the 400 ms fade of the volume test.
        if (ms != 0 && ms != 250) Calls().push_back("fade " + std::to_string(c) + " " + std::to_string(ms) + " " + Str(l));
    };
    s.EffectStart = [](float f) { Calls().push_back("effect " + Str(f)); };
    s.EffectParams = [](float a, float b) { Calls().push_back("params " + Str(a) + " " + Str(b)); };
    s.AvPlayCinematicAnimation = [](u32 a, u32 n, u32 l, u32 o) {
        Calls().push_back("animate " + std::to_string(a) + " " + std::to_string(n) + " " + std::to_string(l) + " " +
                          std::to_string(o));
    };
    s.RequestFiles = [](u32 n, const u32* ids, u32 flags) {
        // Records the count but just the first id, and reads it unchecked, so a request needs at
        // least one id. Two files 11 and 12 with flags 0x10 give "files 2 11 16".
        Calls().push_back("files " + std::to_string(n) + " " + std::to_string(ids[0]) + " " + std::to_string(flags));
    };
    return s;
}();

// Message 264 with a chunk of script bytes.
loopsrv::Msg Chunk(std::vector<u8> b) {
    // Taken before the vector is moved from, as the count goes into the message ahead of the
    // bytes.
    const u32 n = u32(b.size());
    return {264, {Num(n), loopsrv::Bytes(std::move(b))}};
}

// Script bytes.
struct Bytes {
    std::vector<u8> b;
    // Keeps the low eight bits, which is why U16 and U32 can pass shifted values without masking
    // them.
    Bytes& U8(u32 v) {
        b.push_back(u8(v));
        return *this;
    }
    // Low byte first: 2500 is 0x09C4 and goes out as C4 09. U32 builds on this with the low half
    // first.
    Bytes& U16(u32 v) { return U8(v).U8(v >> 8); }
    Bytes& U32(u32 v) { return U16(v).U16(v >> 16); }
    // One U16 per UTF-16 unit, then a zero unit as the end mark. Passing end = false leaves the
    // mark out to make a broken script.
    Bytes& Str(const std::u16string& t, bool end = true) {
        for (char16_t u : t) U16(u);
        if (end) U16(0);
        return *this;
    }
    // The common head: opcode, extra byte (when the script has them), scene, ms.
    Bytes& Head(u32 op, u32 scene, u32 ms, int extra = -1) {
        // Six bytes without the extra byte, seven with it. Whether extra is given has to agree
        // with the script's first byte, 0 for without and 1 for with, or the fields after the
        // opcode are read one byte off.
        U8(op);
        if (extra >= 0) U8(u32(extra));
        return U8(scene).U32(ms);
    }
};

// Adds recording cinematic services and a listener that plays the part of the game view to the
// client fixture. Tests send scripts and orders through the connection, then call Step, and look
// at Calls, the broadcasts heard and the camera values left in the members.
class CiCliTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        CiCliSetServices(&kServices);
        // Has to follow the base SetUp, which installs RecordBroadcast as the hook. Listen takes
        // its place and passes on to it, so HeardCount and Last still work.
        CliSetBroadcastHooksForTest(Listen);
        Calls().clear();
        // The flag is static and outlives a test, so one that switched it off and stopped early
        // must not affect the next.
        answer = true;
    }
    void TearDown() override {
        // Withdrawn before the base destroys the context table, the reverse of the order in SetUp.
        CiCliSetServices(nullptr);
        CliTest::TearDown();
    }
    // Static because the hook is a plain function, which is also why the answer flag is static. A
    // camera question is answered in place and not recorded. Fade-in and text broadcasts are noted
    // in Calls and then recorded like the rest.
    static void Listen(u32 code, uintptr_t first, uintptr_t second) {
        if (code == UI_MSG_CINEMATIC_CAMERA) {
            // Leaves the asker's values untouched, as if no game view were there to fill them in.
            if (!answer) return;
            const auto* ask = reinterpret_cast<const CiCliCameraAsk*>(first);
            // The eye stands 100 units along +x from the look-at point, so an eye x of 110 in a
            // test means the game's own camera.
            const float at[3] = {10, 20, 0}, eye[3] = {110, 20, 0};
            for (int i = 0; i < 3; ++i) {
                ask->lookAt[i] = at[i];
                ask->eye[i] = eye[i];
            }
            return;
        }
        if (code == UI_MSG_CINEMATIC_FADE_IN) {
            float s;
            // The payload is a pointer to one float of seconds, copied out by its bytes.
            std::memcpy(&s, reinterpret_cast<const void*>(first), 4);
            Calls().push_back("fade in " + Str(s));
        }
        if (code == UI_MSG_CINEMATIC_TEXT) {
            const auto* t = reinterpret_cast<const CiCliText*>(first);
            Calls().push_back("text " + std::to_string(t->ms));
        }
        RecordBroadcast(code, first, second);
    }
    // The script through 264 in chunks of at most 1024 bytes, ended by an empty one.
    bool Script(const std::vector<u8>& bytes) {
        // An 8-byte script makes one chunk and the closing empty one. An empty script skips the
        // loop and sends just the closing chunk.
        for (size_t at = 0; at < bytes.size(); at += 1024) {
            const std::vector<u8> part(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + 1024));
            if (!Send(Chunk(part))) return false;
        }
        return Send(Chunk({}));
    }
    // The camera members go in and out, so a step that leaves the camera alone keeps the values of
    // the step before. Bit 0 of the returned flags is what the tests read as the end of the
    // script.
    u32 Step(float dt) {
        u32 flags = 0;
        CiCliStep(eye, lookAt, dt, &fov, &flags);
        return flags;
    }
    static bool answer;
    float eye[3] = {}, lookAt[3] = {}, fov = 0;
};

bool CiCliTest::answer = true;

TEST_F(CiCliTest, TheFirstByteSaysWhetherCommandsCarryTheExtraByte) {
    struct Case {
        u32 first;
        std::vector<u8> bytes;
    } cases[] = {
        {0, Bytes().U8(0).Head(10, 0, 0).U16(2500).b},
        {1, Bytes().U8(1).Head(10, 0, 0, 9).U16(2500).b},
    };
    // Both scripts hold the same fade of 2500 ms, heard as 2.5 seconds. If the second were read
    // without its extra byte, the 9 would be taken for the scene and the later fields would shift.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Calls().clear();
        LogCapture log;
        ASSERT_TRUE(Script(c.bytes));
        ASSERT_TRUE(Send({260, {Num(0)}}));
        Step(0.01f);
        EXPECT_EQ(Calls(), std::vector<std::string>{"fade in 2.5"});
        EXPECT_EQ(log.Count("Invalid cinematic script"), 0u);
    }
}

TEST_F(CiCliTest, ChunksMakeOneScriptAndAStartDropsWhatCameBefore) {
    // One leading byte, a six-byte head and one field make eight. The cut after three bytes falls
    // inside the head, between scene and time, so neither chunk could be parsed alone.
    const std::vector<u8> script = Bytes().U8(0).Head(83, 0, 0).U8(50).b;
    ASSERT_EQ(script.size(), 8u);
    ASSERT_TRUE(Send(Chunk({script.begin(), script.begin() + 3})));
    ASSERT_TRUE(Send(Chunk({script.begin() + 3, script.end()})));
    ASSERT_TRUE(Send(Chunk({})));
    ASSERT_TRUE(Send({260, {Num(0)}}));
    Step(0.01f);
    // The field of 50 arrives as 0.5, a hundredth of its value.
    EXPECT_EQ(Calls(), std::vector<std::string>{"params 0.5 0"});

    LogCapture log;
    ASSERT_TRUE(Send(Chunk({script.begin(), script.begin() + 3})));
    // The start throws away the three bytes gathered so far. The five that follow are the zero
    // time and the 50, so the parser meets opcode 0 after the leading byte. Had the three been
    // kept, the eight bytes would form the valid script above and nothing would be logged.
    ASSERT_TRUE(Send({261, {Num(1)}}));
    // The list of broadcasts runs since SetUp, so a count of one also shows that playing a scene
    // by 260 in the first half did not announce a start.
    EXPECT_EQ(HeardCount(UI_MSG_CINEMATIC_STARTED), 1u);
    ASSERT_TRUE(Send(Chunk({script.begin() + 3, script.end()})));
    ASSERT_TRUE(Send(Chunk({})));
    EXPECT_EQ(log.Count("Invalid cinematic script received"), 1u) << "five bytes from an opcode without fields";
}

TEST_F(CiCliTest, ScenesCameraAndCommandsPlayOnOneTimeline) {
    // Scene 2 comes in two runs with scene 3 between them, and the later run replaces the earlier
    // one.
    const std::vector<u8> script = Bytes()
                                       .U8(0)
                                       .Head(50, 2, 100).U32(7).U32(12)
                                       .Head(25, 3, 0).U8(200).U8(0)
                                       .Head(82, 2, 0).U16(1500)
                                       .Head(23, 1, 0).U16(300).U16(90).U8(0).U8(0)
                                       .b;
    ASSERT_TRUE(Script(script));
    ASSERT_TRUE(Send({263, {}}));
    EXPECT_EQ(Last(UI_MSG_CINEMATIC_PLAYING)->first != 0, true);
    ASSERT_TRUE(Send({262, {Num(7), Num(0), Text(u"Aria")}}));

    ASSERT_TRUE(Send({260, {Num(2)}}));
    // Half a second is well past the 100 ms of the animation command, so its absence means that it
    // was dropped and not that it is still due.
    Step(0.5f);
    EXPECT_EQ(Calls(), std::vector<std::string>{"effect 1.5"})
        << "scene 2 holds only its last run: the animation at 100 ms went with the earlier run";
    EXPECT_NEAR(eye[0], 110, 1e-3) << "the camera starts from the game's";
    EXPECT_NEAR(lookAt[1], 20, 1e-3);

    ASSERT_TRUE(Send({260, {Num(3)}}));
    Step(0.1f);
    EXPECT_FLOAT_EQ(fov, kCiCliDefaultFov) << "a key of 200 degrees plays as 75";

    ASSERT_TRUE(Send({260, {Num(1)}}));
    Step(0.1f);
    // The camera turns around the game's look-at point (10, 20): x is 10 + 300 * cos 90 = 10 and y
    // is 20 + 300 * sin 90 = 320.
    EXPECT_NEAR(eye[0], 10, 1e-2);
    EXPECT_NEAR(eye[1], 320, 1e-2) << "distance 300 at a yaw of 90 degrees";

    ASSERT_TRUE(Send({258, {}}));
    EXPECT_EQ(Step(0.1f) & 1, 1u) << "a skip ends the script";
    EXPECT_NEAR(eye[0], 110, 1e-2) << "at the start camera";
    EXPECT_EQ(HeardCount(UI_MSG_CINEMATIC_ENDED), 1u);
    EXPECT_EQ(CiCliIsPlaying(), 0u);
    CiCliRequestSkip();
    EXPECT_TRUE(SentCodes().empty()) << "no script, no skip request";
}

TEST_F(CiCliTest, ActorsOfKindFiveAreAcceptedAndPlayTheirTokens) {
    EXPECT_EQ(CiCliIsPlaying(), 0u);  // makes the context, as the table's constructors do in the game
    const float inf = __builtin_inff();
    // Written out instead of using Spawn, which fixes the third field, the agent kind, at 1.
    ASSERT_TRUE(Send({34,
                      {Num(40), Num(0), Num(kCiCliActorKind), Num(0), Point(0, 0), Num(0), Point(1, 0), Num(0),
                       Float(100), Float(1), Float(10), Num(0), Float(0), Num(0), Num(0), Num(0), Num(0), Point(0, 0),
                       Point(inf, inf), Num(0), Num(0), Point(inf, inf), Num(0)}}));
    AgApiAdvanceClientTime(0);
    ASSERT_EQ(AgIsAgentKnown(40), 1u) << "the store keeps the actor";
    u32 kind = 0;
    void* info = nullptr;
    EXPECT_EQ(AgGetAgentInfo(40, &kind, &info), 1u);
    EXPECT_EQ(kind, kCiCliActorKind);

    // The commands name characters by token. The 262 messages below tie token 7 to agent 40, which
    // exists, and token 8 to agent 41, which was not created, so one animation is expected from
    // two commands.
    ASSERT_TRUE(Script(Bytes().U8(0).Head(50, 0, 0).U32(7).U32(12).Head(51, 0, 0).U32(8).U32(13).b));
    ASSERT_TRUE(Send({263, {}}));
    ASSERT_TRUE(Send({262, {Num(7), Num(40), Text(u"Actor")}}));
    ASSERT_TRUE(Send({262, {Num(8), Num(41), Text(u"Nobody")}}));
    ASSERT_TRUE(Send({260, {Num(0)}}));
    Step(0.1f);
    EXPECT_EQ(Calls(), std::vector<std::string>{"animate 40 12 0 0"}) << "an unknown agent does nothing";
}

// A look-at on a character whose agent the world does not hold keeps the
// point it had, with one line (the server names the agent).
TEST_F(CiCliTest, ALookAtOnACharacterOfAnUnknownAgentKeepsItsPoint) {
    ASSERT_TRUE(Script(Bytes().U8(0).Head(33, 0, 0).U8(7).b));
    ASSERT_TRUE(Send({263, {}}));
    ASSERT_TRUE(Send({262, {Num(7), Num(41), Text(u"Nobody")}}));
    LogCapture log;
    ASSERT_TRUE(Send({260, {Num(0)}}));
    // The second step shows that the point also holds after the step that first met the unknown
    // agent.
    Step(0.1f);
    Step(0.1f);
    EXPECT_GE(log.Count("Character token 7 invalid agent"), 1u);
    EXPECT_NEAR(lookAt[0], 10, 1e-3) << "the game's look-at point stays";
    EXPECT_NEAR(lookAt[1], 20, 1e-3);
    EXPECT_EQ(CiCliIsPlaying(), 1u);
}

TEST_F(CiCliTest, FileRequestsWaitWhileACinematicPlays) {
    const u32 a[2] = {11, 12}, b[1] = {21}, c[1] = {31};
    CiCliRequestFiles(2, a, 0x10);
    EXPECT_EQ(Calls(), std::vector<std::string>{"files 2 11 16"}) << "no cinematic: at once";
    Calls().clear();
    ASSERT_TRUE(Send({261, {Num(0)}}));
    CiCliRequestFiles(1, b, 3);
    // Given other flags than the request before it, so the expected list shows that the two are
    // neither merged nor swapped.
    CiCliRequestFiles(1, c, 1);
    EXPECT_TRUE(Calls().empty()) << "held while it plays";
    // After this message the next step reports the end, and that is when the held requests go out.
    ASSERT_TRUE(Send({265, {}}));
    EXPECT_EQ(Step(0.1f) & 1, 1u);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"files 1 21 3", "files 1 31 1"})) << "issued in order at the end";
    Calls().clear();
    ASSERT_TRUE(Send({261, {Num(0)}}));
    CiCliRequestFiles(1, b, 3);
    CiCliReset();
    EXPECT_EQ(Calls(), std::vector<std::string>{"files 1 21 3"}) << "a reset issues them too";
}

TEST_F(CiCliTest, SavedVolumesReturnAndLevelsAreClampedBeforeTheFade) {
    // Category 9 is limited to 3 and passed on as 4. Level 250 is limited to 100 and passed on as
    // 1. The 400 ms keeps the fade out of the lengths that ChannelFade leaves unrecorded.
    ASSERT_TRUE(Script(Bytes().U8(0).Head(13, 0, 0).U8(9).U8(250).U16(400).b));
    ASSERT_TRUE(Send({263, {}}));
    ASSERT_TRUE(Send({260, {Num(0)}}));
    ASSERT_TRUE(Send({265, {}}));
    // The end was ordered but no step has run yet, so the script still counts as playing and the
    // request is sent.
    CiCliRequestSkip();
    EXPECT_EQ(SentCodes(), std::vector<u32>{105});
    EXPECT_EQ(Step(0.1f) & 1, 1u);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"fade 4 400 1", "volume 0 0.1", "volume 1 0.2", "volume 2 0.3",
                                                 "volume 3 0.4", "volume 4 0.5"}))
        << "category 9 counts as 3 (category 4) and level 250 as 100";
}

TEST_F(CiCliTest, BrokenScriptsAndCamerasAreCaughtWithOneLine) {
    struct Case {
        const char* name;
        std::vector<u8> bytes;
        const char* line;
    } cases[] = {
        {"a string without its end", Bytes().U8(0).Head(34, 0, 0).Str(u"hello", false).b,
         "Invalid cinematic script received"},
        {"an empty script", {}, "Invalid cinematic script received"},
        {"an opcode past the table", Bytes().U8(0).U8(200).b, "Invalid cinematic script received"},
        {"a sound of file 0", Bytes().U8(0).Head(14, 1, 0).U32(0).U8(0).b, "Cinematic sound without a file"},
        {"a camera distance of 0", Bytes().U8(0).Head(23, 1, 0).U16(0).U16(0).U8(0).U8(0).b,
         "Cinematic Camera: mission="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Run by hand so that each case starts on a fresh context table and no script is left from
        // the case before. The framework's own TearDown then takes down the last SetUp. The log
        // capture starts afterwards and counts just this case.
        TearDown();
        SetUp();
        LogCapture log;
        ASSERT_TRUE(Script(c.bytes));
        ASSERT_TRUE(Send({263, {}}));
        ASSERT_TRUE(Send({260, {Num(1)}}));
        Step(0.1f);
        EXPECT_EQ(log.Count(c.line), 1u);
        EXPECT_TRUE(std::isfinite(eye[0]) && std::isfinite(fov));
        if (std::string(c.name) == "a camera distance of 0") {
            // With distance 0 the eye would fall on the look-at point and there would be no
            // direction to look in. The logged line was counted before this extra step.
            Step(0.1f);
            EXPECT_NEAR(eye[0], 110, 1e-2) << "the previous camera stays";
        }
    }
    {
        SCOPED_TRACE("a script past the byte limit");
        LogCapture log;
        const std::vector<u8> block(1024, 1);
        // Running to and including the quotient sends one block more than fits: a limit of 4096
        // would get five blocks, 5120 bytes. No empty chunk follows, so the content of the blocks
        // does not matter here.
        for (u32 i = 0; i <= kCiCliScriptLimit / 1024; ++i) ASSERT_TRUE(Send(Chunk(block)));
        EXPECT_EQ(log.Count("Cinematic script past"), 1u);
    }
    {
        SCOPED_TRACE("no game view answers");
        answer = false;
        ASSERT_TRUE(Script(Bytes().U8(0).Head(28, 0, 0).b));
        ASSERT_TRUE(Send({263, {}}));
        ASSERT_TRUE(Send({260, {Num(1)}}));
        EXPECT_EQ(CiCliIsPlaying(), 1u);
        answer = true;
    }
}

TEST_F(CiCliTest, AGroupRepeatsFromTheNextStepSoZeroTimeCannotSpin) {
    // Extra byte 4 groups a fade and the repeat order (3 more times).
    ASSERT_TRUE(Script(Bytes().U8(1).Head(10, 0, 0, 4).U16(1000).Head(90, 0, 0, 4).U8(3).b));
    ASSERT_TRUE(Send({263, {}}));
    ASSERT_TRUE(Send({260, {Num(0)}}));
    // Six steps where four are enough: the first plays the fade, the next three repeat it, and the
    // last two would show a repeat too many.
    for (int i = 0; i < 6; ++i) Step(0.0f);
    EXPECT_EQ(Calls(), std::vector<std::string>(4, "fade in 1")) << "once, then three repeats, one per step";
}

}  // namespace
