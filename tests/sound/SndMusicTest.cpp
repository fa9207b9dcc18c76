// Music: the queue of pieces streamed from MP3 files on the decode thread, their
// fades and volumes, music started by scripts, and the music add-on (a stand-in
// library of the tests' own, found through the registry stand-in).
#include "base/rtl/OsStr.h"
#include "base/rtl/Riff.h"
#include "sound/Melodia.h"
#include "sound/Mp3Kit.h"
#include "sound/SndCache.h"
#include "sound/SndKit.h"
#include "sound/SndMusic.h"
#include "sound/SndScript.h"
#include "sound/SndScriptWriter.h"
#include "sound/SndThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <string>

namespace sndtest {
namespace {

// Queues music pieces and checks what reaches a mute sound device. A piece enters the queue
// through a handle, the decode thread reads its data beside the test, and frames run by the test
// move the queue on, so a condition is polled until it holds instead of being read once. Results
// are then read from the device's record of plays and volumes and from the queue's own state. The
// add-on tests open a real shared library, choose its behaviour before the engine loads it, and
// read its call counters; some of them call the link functions directly without starting the
// engine.
std::u16string Program(const char* native) {
    char16_t path[1024];
    OsPathFromNative(path, native, 1024);
    return path;
}

// The three fixtures differ in format, which is how a test knows which piece reached the device: a
// is 44100 Hz with two channels, b has one channel, and c runs at 48000 Hz.
class SndMusicTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        m_a = WriteFile("a.mp3", Mp3Kit::ReadFixture("joint44.mp3"));
        m_b = WriteFile("b.mp3", Mp3Kit::ReadFixture("mono44.mp3"));
        m_c = WriteFile("c.mp3", Mp3Kit::ReadFixture("stereo48.mp3"));
        ASSERT_FALSE(Mp3Kit::ReadFixture("joint44.mp3").empty());
    }
    void TearDown() override {
        for (HMusic m : m_music) HandleClose(m);
        SndTest::TearDown();
    }
    // Every handle made here is closed by TearDown. A test that closes one itself must empty
    // m_music first, or the handle would be closed twice.
    HMusic Music(const std::u16string& name, u32 flags = 3) {
        SndPlayRequest request{};
        request.params.flags = flags;
        m_music.push_back(SndMusicCreate(name.c_str(), &request));
        return m_music.back();
    }
    // Updates until the condition holds (the decode thread works beside); a
    // finished task goes only at a purge, which needs the clock to move.
    template <typename Pred>
    bool Until(Pred done, u32 ms = 0) {
        // The frame runs before the condition is tested, so even a condition that already holds
        // sees one more update.
        return WaitFor([&] {
            Frame(ms);
            return done();
        });
    }
    // Looks at the head of the queue, not at a given piece. State 2 is playing; a piece fading out
    // at the head shows 3.
    bool Playing() { return ISndMusic::FirstState() == 2; }
    // Searches the whole record instead of the last entry, because a fade may already have set a
    // later volume when the test looks.
    bool HasVolume(s32 v) {
        return WaitFor([&] {
            const std::vector<s32> all = g_mute.VolumesNow();
            return std::find(all.begin(), all.end(), v) != all.end();
        });
    }

    std::u16string m_a, m_b, m_c;
    std::vector<HMusic> m_music;
};

TEST_F(SndMusicTest, APiecePlaysFromItsFileAndFollowsTheMusicVolume) {
    StartMute();
    EXPECT_EQ(SndGetMusicAddOnState(), 0u) << "no MusicPath: no add-on";
    HMusic a = Music(m_a);
    EXPECT_TRUE(SndMusicIsAlive(a));
    ASSERT_TRUE(Until([&] { return Playing(); }));
    EXPECT_EQ(g_mute.plays, 1u);
    EXPECT_EQ(g_mute.lastFormat.channels, 2);
    EXPECT_TRUE(g_mute.lastPlay.flags & kSndFlagStreamed);
    EXPECT_EQ(g_mute.lastPlay.categoryKey, kSndCategoryMusicKey);
    const s32 before = g_mute.lastPlay.volume;
    EXPECT_EQ(before, SndGetCategoryTotal(3));

    // Emptied so that the size check further down counts just the changes made from here on.
    g_mute.volumes.clear();
    SndSetCategoryVolume(3, 0.5f);
    ASSERT_FALSE(g_mute.volumes.empty());
    EXPECT_EQ(g_mute.volumes.back(), SndVolumeToMb(0.5f));
    SndSetCategoryVolume(1, 0.1f);
    EXPECT_EQ(g_mute.volumes.size(), 1u) << "another category leaves the music alone";
    SndMusicSetVolume(a, 0.5f);
    // The piece's own volume is added to its category's in hundredths of a decibel: -602 for the
    // category and -602 for the piece give -1204.
    EXPECT_EQ(g_mute.volumes.back(), 2 * SndVolumeToMb(0.5f));
}

TEST_F(SndMusicTest, ANewerPieceFadesTheOldOneOverASecondAndStartsAfterIt) {
    StartMute();
    HMusic a = Music(m_a);
    ASSERT_TRUE(Until([&] { return Playing(); }));
    const s32 start = g_mute.lastPlay.volume;
    // Queuing B turns A to state 3 at once, but B gets no voice while A fades, so the device still
    // counts one play.
    HMusic b = Music(m_b);
    EXPECT_EQ(ISndMusic::FirstState(), 3u) << "stopping";
    EXPECT_EQ(g_mute.plays, 1u);
    // The fade is linear in volume, not in decibels: after 500 of 1000 ms the factor is 0.5, which
    // adds -602 to the starting value.
    g_now += 500;
    EXPECT_TRUE(HasVolume(start + SndVolumeToMb(0.5f))) << "half way through a 1000 ms fade";
    ASSERT_TRUE(Until([&] { return g_mute.plays == 2; }));
    EXPECT_FALSE(SndMusicIsAlive(a));
    EXPECT_TRUE(SndMusicIsAlive(b));
    EXPECT_EQ(g_mute.lastFormat.channels, 1) << "B";
    EXPECT_EQ(ISndMusic::QueueLength(), 1u);
}

TEST_F(SndMusicTest, APieceWithFlag8000PlaysToItsEnd) {
    StartMute();
    // Without 0x8000 the arrival of B would put A in state 3, as in the test before; with it A
    // stays in state 2 and B waits for A's data to run out.
    HMusic a = Music(m_a, 3 | 0x8000);
    ASSERT_TRUE(Until([&] { return Playing(); }));
    HMusic b = Music(m_b);
    EXPECT_EQ(ISndMusic::FirstState(), 2u) << "A plays on";
    // The mute device plays by the clock: A's ring of about 4 s plays out.
    ASSERT_TRUE(Until([&] { return g_mute.plays == 2; }, 100));
    EXPECT_FALSE(SndMusicIsAlive(a));
    EXPECT_TRUE(SndMusicIsAlive(b));
}

TEST_F(SndMusicTest, TheNewestOfSeveralWaitingPiecesPlaysNext) {
    StartMute();
    Music(m_a);
    ASSERT_TRUE(Until([&] { return Playing(); }));
    HMusic b = Music(m_b);
    HMusic c = Music(m_c);
    // A is still fading at the head while B and C wait behind it, hence three entries.
    EXPECT_EQ(ISndMusic::QueueLength(), 3u);
    ASSERT_TRUE(Until([&] { return g_mute.plays == 2; }, 20));
    EXPECT_FALSE(SndMusicIsAlive(b)) << "dropped unplayed";
    EXPECT_TRUE(SndMusicIsAlive(c));
    EXPECT_EQ(g_mute.lastFormat.samplesPerSec, 48000u) << "C";
}

TEST_F(SndMusicTest, FadeAllIsCappedAt3500Ms) {
    StartMute();
    Music(m_a);
    ASSERT_TRUE(Until([&] { return Playing(); }));
    const s32 start = g_mute.lastPlay.volume;
    SndMusicFadeAll(10000);
    // Half of the capped 3500 ms, so the factor is 0.5. With the full 10000 ms it would still be
    // 0.825 here and the expected volume would not appear yet.
    g_now += 1750;
    EXPECT_TRUE(HasVolume(start + SndVolumeToMb(0.5f)));
    ASSERT_TRUE(Until([&] { return ISndMusic::QueueLength() == 0; }));
}

TEST_F(SndMusicTest, AFileThatCannotBeOpenedIsLoggedOnceAndTheQueueMovesOn) {
    StartMute();
    HMusic gone = Music(u"C:\\no\\such\\music.mp3");
    // Two frames, because a piece left in the queue after its failure would be tried and logged
    // again in the second.
    Frame(0);
    Frame(0);
    EXPECT_FALSE(SndMusicIsAlive(gone));
    // rfind from position 0 tests for a prefix; the text after the bracket is not compared.
    const auto logged = std::count_if(LogLines().begin(), LogLines().end(), [](const std::string& l) {
        return l.rfind("Music 'C:\\no\\such\\music.mp3' failed to open (", 0) == 0;
    });
    EXPECT_EQ(logged, 1);
    Music(m_a);
    EXPECT_TRUE(Until([&] { return Playing(); }));

    // A chunked asset is no music: dropped without a message.
    const std::u16string asset = WriteFile("x.mp3", ScriptWriter().Push(1).Asset());
    // The failure logged above must go first, or the check for an empty log would find it.
    LogLines().clear();
    HMusic script = Music(asset);
    ASSERT_TRUE(Until([&] { return !SndMusicIsAlive(script); }, 20));
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(SndMusicTest, MusicWhileSoundIsOffIsAHandleWithoutMusic) {
    // StartMute is not called, so sound is off. The caller still gets a handle, which can be given
    // a volume and is closed by TearDown like the others.
    HMusic m = Music(m_a);
    EXPECT_FALSE(SndMusicIsAlive(m));
    SndMusicSetVolume(m, 0.5f);
    EXPECT_EQ(ISndMusic::QueueLength(), 0u);
}

TEST_F(SndMusicTest, AScriptStartsMusicAndHandsTheAddOnItsCallbacks) {
    StartMute();
    ScriptWriter w;
    const s32 index = w.String(m_a);
    // Operands are popped from the top: the string index first, then 11, 22 and 33, which is why
    // callbacks[0] is 11. kMusicAlive leaves its answer in stack slot 0, and the later pushes are
    // used up by their own instructions.
    w.Push(33).Push(22).Push(11).Push(index).Do(ScriptWriter::kMusicCallbacks).Do(ScriptWriter::kMusicAlive);
    w.Push(7).Do(ScriptWriter::kMusicParams).Push(100).Do(ScriptWriter::kSleep);
    const std::vector<u8> asset = w.Asset();
    // The riff is opened over the bytes of asset, so asset is a named variable that outlives it.
    HRiff riff = RiffOpen(RIFF_IN_PLACE, u32(asset.size()), asset.data());
    HSndScriptCode code = SndScriptCodeCreate(u"music", riff);
    HandleClose(riff);
    HSndScriptContext context = SndScriptContextCreate(code, {0, 0, 0}, 0, 0);
    HandleClose(code);
    EXPECT_EQ(SndScriptRun(context), 100u);
    const ISndScript::State state = ISndScript::Inspect(context);
    EXPECT_EQ(state.hasMusic, 1u);
    EXPECT_EQ(state.stack[0], 1) << "its music is alive";
    const SndMusicStartRecord& r = ISndMusic::StartRecord();
    EXPECT_EQ(r.callbacks[0], 11u);
    EXPECT_EQ(r.callbacks[1], 22u);
    EXPECT_EQ(r.callbacks[2], 33u);
    EXPECT_EQ(r.valueA, 7u);
    EXPECT_EQ(SndGetParam(kSndParamMusicA), 7u);
    EXPECT_TRUE(Until([&] { return Playing(); }));
    SndScriptStop(context, 0);
    EXPECT_EQ(ISndScript::Inspect(context).hasMusic, 0u);
    HandleClose(context);
}

// ---- The music add-on ----

using SetupProc = void (*)(int mode, int channels, int rate, int bits);
using CallsProc = int (*)(int which);
using FieldProc = u32 (*)(int index);

class SndAddOnTest : public SndMusicTest {
protected:
    void SetUp() override {
        SndMusicTest::SetUp();
        Use(KV_MELODIA_DIR);
    }
    void TearDown() override {
        // The order matters: the base closes the music handles first, then the link lets go of the
        // add-on, and the test's own reference to the library goes last.
        SndMusicTest::TearDown();
        MusicLinkUnload();
        if (m_library) dlclose(m_library);
    }
    // Registers the folder and opens the library there, for its test exports.
    void Use(const char* folder) {
        SetMusicPath(Program(folder).c_str());
        const std::string path = std::string(folder) + "/ml_Korvane.so";
        // dlopen counts references and gives the same instance for the same file, so the settings
        // and counters reached here are those the engine's link uses. This reference also keeps
        // the code mapped after MusicLinkUnload, when tests still call m_calls.
        m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << dlerror();
        m_setup = reinterpret_cast<SetupProc>(dlsym(m_library, "MelodiaTestSetup"));
        // The tests read these counters: 0 initialise, 1 destroy, 3 start, 4 stop, 6 data
        // requests.
        m_calls = reinterpret_cast<CallsProc>(dlsym(m_library, "MelodiaTestCalls"));
        m_field = reinterpret_cast<FieldProc>(dlsym(m_library, "MelodiaTestStartField"));
        ASSERT_TRUE(m_setup && m_calls && m_field);
        // Mode 0 is the working add-on, here mono at 22050 Hz so that it can't be mistaken for a
        // fixture file. In the tests below mode 1 fails to initialise, 2 gives a zero format, 3
        // reports more data than asked and 4 delivers none.
        m_setup(0, 1, 22050, 16);
    }

    void* m_library = nullptr;
    SetupProc m_setup = nullptr;
    CallsProc m_calls = nullptr;
    FieldProc m_field = nullptr;
};

TEST_F(SndAddOnTest, TicketsCountStartsAndOnlyTheCurrentOneIsHeard) {
    ASSERT_EQ(MusicLinkLoad(), 1u);
    EXPECT_EQ(MusicLinkGetState(), 2u);
    EXPECT_EQ(m_calls(0), 1) << "initialised once";
    // Six words in a row; the loop below checks that fields 0 to 5 arrive in this order.
    SndMusicStartRecord record = {1, 5, 6, {7, 8, 9}};
    EXPECT_EQ(MusicLinkStart(&record), 1u);
    EXPECT_EQ(MusicLinkGetState(), 3u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m_field(i), std::vector<u32>({1, 5, 6, 7, 8, 9})[size_t(i)]);
    // A second start gives ticket 2 and makes ticket 1 stale: its volume then reads 0 and its stop
    // is not passed on to the library, so counter 4 stays 0.
    EXPECT_EQ(MusicLinkStart(&record), 2u);
    EXPECT_EQ(MusicLinkGetVolume(1), 0) << "a stale ticket";
    EXPECT_EQ(MusicLinkGetVolume(2), -300);
    MusicLinkStop(1);
    EXPECT_EQ(m_calls(4), 0);
    EXPECT_EQ(MusicLinkGetState(), 3u);
    MusicLinkStop(2);
    EXPECT_EQ(m_calls(4), 1);
    EXPECT_EQ(MusicLinkGetState(), 2u);
    // TearDown unloads once more, so unloading has to be repeatable.
    MusicLinkUnload();
    EXPECT_EQ(m_calls(1), 1) << "destroyed before the library goes";
    EXPECT_EQ(MusicLinkGetState(), 0u);
}

TEST_F(SndAddOnTest, AnUnusableAddOnLeavesStateOne) {
    m_setup(1, 0, 0, 0);  // initialise fails
    EXPECT_EQ(MusicLinkLoad(), 0u);
    EXPECT_EQ(MusicLinkGetState(), 1u);
    EXPECT_EQ(m_calls(1), 0) << "never initialised: not destroyed";
    MusicLinkUnload();
    EXPECT_EQ(MusicLinkGetState(), 1u) << "a registered add-on stays visible";

    SndMusicStartRecord record = {1, 0, 0, {0, 0, 0}};
    // Tickets begin at 1, so 0 means that nothing was started.
    EXPECT_EQ(MusicLinkStart(&record), 0u);

    // A relative folder is never searched for.
    SetMusicPath(u"melodia_addon");
    EXPECT_EQ(MusicLinkLoad(), 0u);
    EXPECT_EQ(MusicLinkGetState(), 1u);
}

TEST_F(SndAddOnTest, TheLibraryMustExportAllEightNames) {
    // SetUp has already opened the complete library; it is closed here because Use overwrites
    // m_library and the reference would be lost.
    dlclose(m_library);
    m_library = nullptr;
    Use(KV_MELODIA_NOLOG_DIR);
    EXPECT_EQ(MusicLinkLoad(), 0u);
    EXPECT_EQ(MusicLinkGetState(), 1u);
    // The missing name is noticed before initialise is called.
    EXPECT_EQ(m_calls(0), 0);
}

TEST_F(SndAddOnTest, TheAddOnPlaysInPlaceOfTheFile) {
    StartMute();
    // StartMute has loaded the registered add-on by itself; no MusicLinkLoad is needed.
    EXPECT_EQ(SndGetMusicAddOnState(), 2u);
    // A path that can't be opened: trying it would leave a "failed to open" line, so the empty log
    // below proves that the add-on came first.
    HMusic m = Music(u"C:\\never\\opened.mp3");
    Frame(0);
    EXPECT_EQ(SndGetMusicAddOnState(), 3u);
    EXPECT_EQ(IMelodia::CurrentTicket(), 1u);
    ASSERT_TRUE(Until([&] { return Playing(); }));
    EXPECT_TRUE(LogLines().empty()) << "the named file was never opened";
    EXPECT_EQ(g_mute.lastFormat.channels, 1);
    EXPECT_EQ(g_mute.lastFormat.samplesPerSec, 22050u);
    EXPECT_EQ(g_mute.lastPlay.volumeOffset, -300) << "the add-on's volume";
    EXPECT_GT(m_calls(6), 0) << "data was pulled";
    HandleClose(m);
    m_music.clear();
    SndMusicStopAll();
    ASSERT_TRUE(Until([&] { return ISndMusic::QueueLength() == 0; }, 20));
    // The stop is counted by the stream, which may come after the queue is already empty, so it is
    // waited for separately.
    EXPECT_TRUE(WaitFor([&] { return m_calls(4) == 1; })) << "the stream stopped the add-on";
}

TEST_F(SndAddOnTest, MusicWithFlag10000000PlaysItsOwnFile) {
    StartMute();
    Music(m_a, 3 | 0x10000000);
    ASSERT_TRUE(Until([&] { return Playing(); }));
    EXPECT_EQ(m_calls(3), 0) << "never offered to the add-on";
    EXPECT_EQ(g_mute.lastFormat.samplesPerSec, 44100u);
}

TEST_F(SndAddOnTest, AZeroFormatEndsTheMusicWithoutADivision) {
    // Set before StartMute, so the mode is in force when the engine loads the add-on.
    m_setup(2, 0, 0, 0);
    StartMute();
    HMusic m = Music(u"C:\\never\\opened.mp3");
    ASSERT_TRUE(Until([&] { return !SndMusicIsAlive(m); }));
    EXPECT_EQ(g_mute.plays, 0u);
    EXPECT_TRUE(WaitFor([&] {
        Frame(200);
        return m_calls(4) == 1;
    }));
}

TEST_F(SndAddOnTest, ADataReportAboveTheAskIsCut) {
    m_setup(3, 0, 0, 0);
    ASSERT_EQ(MusicLinkLoad(), 1u);
    SndMusicStartRecord record = {1, 0, 0, {0, 0, 0}};
    const u32 ticket = MusicLinkStart(&record);
    // The 64 bytes past the request are a guard: they keep 0xAB unless something writes beyond the
    // 4000 bytes asked for.
    std::vector<u8> buffer(4000 + 64, 0xAB);
    EXPECT_EQ(MusicLinkGetData(ticket, buffer.data(), 4000), 4000u);
    EXPECT_TRUE(std::all_of(buffer.begin() + 4000, buffer.end(), [](u8 b) { return b == 0xAB; }));
    m_setup(4, 0, 0, 0);  // nothing to deliver
    EXPECT_EQ(MusicLinkGetData(ticket, buffer.data(), 4000), 0u);
    EXPECT_EQ(MusicLinkGetData(ticket + 1, buffer.data(), 4000), 0u) << "not the current ticket";
}

TEST(SndAddOnFormat, OnlyConsistentPcmIsAccepted) {
    // The numbers must agree: 2 channels of 16 bits make a block of 4 bytes, and 44100 x 4 is
    // 176400 bytes per second. The last three refused cases agree in themselves and fail on a
    // limit instead: 9 channels, 7999 Hz and 24 bits.
    struct Case {
        SndWaveFormat f;
        bool ok;
    } cases[] = {
        {{1, 2, 44100, 176400, 4, 16, 0}, true},  {{1, 1, 8000, 8000, 1, 8, 0}, true},
        {{1, 8, 192000, 3072000, 16, 16, 0}, true}, {{1, 0, 0, 0, 0, 0, 0}, false},
        {{2, 2, 44100, 176400, 4, 16, 0}, false}, {{1, 2, 44100, 176400, 0, 16, 0}, false},
        {{1, 2, 44100, 0, 4, 16, 0}, false},      {{1, 9, 44100, 793800, 18, 16, 0}, false},
        {{1, 2, 7999, 31996, 4, 16, 0}, false},   {{1, 2, 44100, 264600, 6, 24, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ISndThread::AddOnFormatUsable(c.f), c.ok) << c.f.channels << " " << c.f.samplesPerSec;
}

}  // namespace
}  // namespace sndtest
