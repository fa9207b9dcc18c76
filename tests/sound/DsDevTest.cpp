// The DirectSound device on the audio host's DirectSound face: buffers, pan and
// volume as the memory sink hears them, the driver's refusals, hardware voices,
// EAX through a recording property set, the device report, and a driver that
// goes away while sound plays.
#include "host/audio/HostAudio.h"
#include "host/audio/HostAudioDs.h"
#include "platform/crash/EdReport.h"
#include "sound/DsDev.h"
#include "sound/SndCache.h"
#include "sound/SndKit.h"
#include "sound/SndThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace sndtest {
namespace {

// SndSetWindow only needs a non-null address; Initialize returns 0 when the window is null.
char s_window;

// 16-bit mono PCM at 44.1 kHz: 88200 bytes per second is 44100 frames of 2 bytes.
SndWaveFormat Mono44() {
    return SndWaveFormat{1, 1, 44100, 88200, 2, 16, 0};
}

// 441 Hz at 44100 frames per second repeats every 100 frames, so the 4410 and 44100 frame sounds
// hold whole periods and loop without a step. The peak of 16000 is what the expected levels are
// worked out from.
std::vector<u8> Sine(u32 frames) {
    std::vector<u8> bytes(size_t(frames) * 2);
    for (u32 i = 0; i < frames; ++i) {
        const s16 v = s16(std::lround(16000.0 * std::sin(2.0 * 3.14159265358979 * 441.0 * i / 44100.0)));
        std::memcpy(&bytes[size_t(i) * 2], &v, 2);
    }
    return bytes;
}

// Builds the list of properties a driver with the given EAX level supports. Support is cumulative:
// 5 gives all ten entries, 3 gives four and 2 gives two.
std::vector<host::DsPropertyId> EaxSets(u32 level) {
    static const struct {
        u32 level;
        const char* guid;
        u32 id;
    } kSets[] = {
        {5, "57E13437-B932-4AB2-B8BD-5266C1A887EE", 1},       {5, "91F9590F-C388-407A-84B0-1BAE0EF71ABC", 0x10001},
        {5, "8F5F7ACA-9608-4965-8137-8213C7B9D9DE", 0x10001}, {5, "3C0F5252-9834-46F0-A1D8-5B95C4A00A30", 0x10001},
        {5, "E2EB0EAA-E806-45E7-9F86-06C1571A6FA3", 0x10001}, {5, "5EDF82F0-24A7-4F38-8E64-2F09CA05DEE1", 1},
        {3, "A8FA6882-B476-11D3-BDB9-00C0F02DDF87", 1},       {3, "A8FA6881-B476-11D3-BDB9-00C0F02DDF87", 1},
        {2, "0306A6A8-B224-11D2-99E5-0000E8D8C722", 1},       {2, "0306A6A7-B224-11D2-99E5-0000E8D8C722", 1},
    };
    std::vector<host::DsPropertyId> out;
    for (const auto& s : kSets) {
        if (s.level > level) continue;
        host::DsPropertyId id{};
        IDsDev::GuidFromText(s.guid, id.guid);
        id.id = s.id;
        out.push_back(id);
    }
    return out;
}

// Runs the device against memory sinks and a hand-driven clock. Buffers made through Sound belong
// to the fixture; a test that releases one itself must also call Forget, or TearDown releases it a
// second time.
class DsDevTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        host::AudioClockProcess().setManual(true);
        host::AudioClientUseMemorySinks(true);
        // Faults and property support are global to the host, so they are cleared here and again
        // in TearDown to keep tests independent.
        host::DsSetFaults({});
        host::DsSetPropertySupport({});
        IDsDev::ResetForTest();
        SndSetWindow(&s_window);
    }
    void TearDown() override {
        // Buffers go back while the device still runs, before Shutdown.
        for (SoundDeviceBuffer* b : m_buffers) Dev()->ReleaseBuffer(b);
        Dev()->Shutdown();
        SndSetWindow(nullptr);
        host::DsSetFaults({});
        host::DsSetPropertySupport({});
        host::AudioClientUseMemorySinks(false);
        host::AudioClockProcess().setManual(false);
        SndTest::TearDown();
    }
    static SoundDevice* Dev() { return DsDeviceGet(); }
    // Starts from default faults, so each call replaces the earlier ones instead of adding to
    // them. The parameter is a plain function pointer, so the lambda cannot capture.
    static void Faults(void (*change)(host::DsFaults&)) {
        host::DsFaults f;
        change(f);
        host::DsSetFaults(f);
    }
    // Each frame takes 2 bytes, so the default 4410 frames make 8820 bytes. A failed creation is
    // returned as null and not recorded for release.
    SoundDeviceBuffer* Sound(u32 flags, u32 frames = 4410) {
        const SndWaveFormat f = Mono44();
        const std::vector<u8> data = Sine(frames);
        SoundDeviceBuffer* b = Dev()->CreateSound(flags, &f, u32(data.size()), data.data());
        if (b) m_buffers.push_back(b);
        return b;
    }
    // The buffer must still be in the list, since erasing the end iterator is undefined.
    void Forget(SoundDeviceBuffer* b) { m_buffers.erase(std::find(m_buffers.begin(), m_buffers.end(), b)); }
    static u32 Caps(SoundDeviceBuffer* b) {
        u32 flags = 0;
        IDsDev::FaceBuffer(b)->getCaps(&flags, nullptr);
        return flags;
    }
    // Root mean square of each side of what the sink took, over ms of play.
    static std::pair<double, double> Heard(u32 ms) {
        // The sink keeps all it has taken, so the size before playing marks where this measurement
        // starts.
        const size_t before = IDsDev::Face()->memorySink()->samples().size();
        for (u32 i = 0; i < ms; ++i) host::AudioClockProcess().advance(1);
        const std::vector<float> all = IDsDev::Face()->memorySink()->samples();
        double l = 0, r = 0;
        size_t n = 0;
        // Samples alternate left and right; the i + 1 test drops an unpaired last one.
        for (size_t i = before; i + 1 < all.size(); i += 2, ++n) {
            l += double(all[i]) * all[i];
            r += double(all[i + 1]) * all[i + 1];
        }
        // With nothing captured both sides read 0.0, which avoids a division by zero.
        return n ? std::pair{std::sqrt(l / double(n)), std::sqrt(r / double(n))} : std::pair{0.0, 0.0};
    }

    std::vector<SoundDeviceBuffer*> m_buffers;
};

TEST_F(DsDevTest, PanReachesTheSinkAsLeftAndRightLevels) {
    ASSERT_EQ(Dev()->Initialize(), 1u);
    // The RMS of a sine is its peak over the square root of two: 16000 / 32768 = 0.488, so about
    // 0.345. The centre case expects this on both sides, so pan only lowers the far side and never
    // splits the level between the two.
    const double full = 16000.0 / 32768.0 / std::sqrt(2.0);
    const struct {
        float pan;
        double left, right;
    } cases[] = {{-1.0f, full, 0.0}, {0.0f, full, full}, {1.0f, 0.0, full}};
    for (const auto& c : cases) {
        SoundDeviceBuffer* b = Sound(kSndFlagPan, 44100);
        SndPlayParams p{};
        p.flags = kSndFlagPan | kSndFlagLoop;
        p.pan = c.pan;
        Dev()->Play(&p, nullptr, b);
        Heard(60);  // what was queued before goes first
        const auto [l, r] = Heard(200);
        EXPECT_NEAR(l, c.left, 0.02) << c.pan;
        EXPECT_NEAR(r, c.right, 0.02) << c.pan;
        // Without the release this looping sound would still be heard in the next case's
        // measurement.
        Dev()->ReleaseBuffer(b);
        Forget(b);
    }
}

TEST_F(DsDevTest, VolumeBelowSilenceIsSilence) {
    ASSERT_EQ(Dev()->Initialize(), 1u);
    SoundDeviceBuffer* b = Sound(0, 44100);
    SndPlayParams p{};
    p.flags = kSndFlagLoop;
    p.volume = -20000;  // passed as -10000: anything lower the driver refuses
    Dev()->Play(&p, nullptr, b);
    Heard(60);
    const auto [l, r] = Heard(100);
    // Exactly zero, not nearly: -10000 hundredths of a decibel is a factor of 0.00001, and as a
    // plain gain it would leave small non-zero floats.
    EXPECT_EQ(l, 0.0);
    EXPECT_EQ(r, 0.0);
}

TEST_F(DsDevTest, ADriverTakingOnlyShortDescriptionsKeepsThemForEveryBuffer) {
    Faults([](host::DsFaults& f) { f.longDescRefused = true; });
    ASSERT_EQ(Dev()->Initialize(), 1u);
    // The size is settled during Initialize. The buffer and the listener below show that later
    // creations work with the short form too.
    EXPECT_EQ(IDsDev::DescriptionSize(), 20u);
    EXPECT_NE(Sound(0), nullptr);
    EXPECT_TRUE(IDsDev::HasListener());
}

TEST_F(DsDevTest, WithoutA3dPrimaryBuffer3dRequestsOnlyAddPan) {
    Faults([](host::DsFaults& f) { f.no3dPrimary = true; });
    ASSERT_EQ(Dev()->Initialize(), 1u);
    EXPECT_FALSE(IDsDev::HasListener());
    // The mask 0x50 joins the 3-D bit 0x10 and the pan bit 0x40. Without a listener a 3-D request
    // gets neither, and 3-D with pan gets pan alone.
    EXPECT_EQ(Caps(Sound(kSndFlag3d)) & 0x50, 0u);
    EXPECT_EQ(Caps(Sound(kSndFlag3d | kSndFlagPan)) & 0x50, 0x40u);
    const SndVector at{10, 0, 0}, ahead{0, 1, 0};
    // With no listener these calls must pass without effect; the environment must not reach the
    // property set either.
    Dev()->SetPosition(m_buffers[0], &at);
    Dev()->UpdateListener(&at, &ahead);
    SndEnvironment e{};
    Dev()->SetEnvironment(&e);
    EXPECT_TRUE(host::DsTakePropertyCalls().empty());

    // With the listener: 3-D control and muting past the maximum distance.
    Dev()->Shutdown();
    // The fault is lifted between Shutdown and the new start, because the listener is decided in
    // Initialize. The two earlier buffers stay in the list until TearDown.
    host::DsSetFaults({});
    ASSERT_EQ(Dev()->Initialize(), 1u);
    // Now the 3-D bit 0x10 and the mute bit 0x20000 are set, and pan stays off.
    EXPECT_EQ(Caps(Sound(kSndFlag3d)) & 0x20050, 0x20010u);
}

TEST_F(DsDevTest, EaxFiveIsReportedAndSentAsEaxThree) {
    Faults([](host::DsFaults& f) { f.hardwareVoices = 64; });
    host::DsSetPropertySupport(EaxSets(5));
    // The extra text is global; emptied here, it holds only what this start adds to it.
    IEdError::EdExtraText().SetCount(0);
    EXPECT_STREQ(Dev()->GetDeviceName(), "") << "before the first start";
    ASSERT_EQ(Dev()->Initialize(), 1u);
    EXPECT_EQ(Dev()->GetEaxLevel(), 5u);
    // Level 5 is what is detected and reported, while effects go out through the level 3 property
    // set.
    EXPECT_EQ(IDsDev::EffectiveEaxLevel(), 3u);
    EXPECT_EQ(Dev()->Get3dChannelCount(), 64u);
    EXPECT_EQ(Dev()->Get2dChannelCount(), 64u);
    EXPECT_STREQ(Dev()->GetDeviceName(), "Unknown Device");
    EXPECT_STREQ(Dev()->GetVendorName(), "Unknown Vendor");
    const TArray<char>& extra = IEdError::EdExtraText();
    const std::string report(extra.begin(), extra.end());
    EXPECT_NE(report.find("DirectSound Device Info"), std::string::npos);
    EXPECT_NE(report.find("3D channels  = 64\r\n2D channels  = 64\r\nEAX support  = EAX 5\r\nDevice count = 1\r\n"),
              std::string::npos)
        << report;

    // Drops the calls recorded during the start, so the single call counted below comes from
    // SetEnvironment.
    host::DsTakePropertyCalls();
    SndEnvironment e{};
    e.roomEffect = -1000;
    e.decayTime = 1.5f;
    Dev()->SetEnvironment(&e);
    const std::vector<host::DsPropertyCall> calls = host::DsTakePropertyCalls();
    ASSERT_EQ(calls.size(), 1u);
    u8 eax3[16];
    // This is the first level 3 entry of EaxSets, with the same id of 1.
    IDsDev::GuidFromText("A8FA6882-B476-11D3-BDB9-00C0F02DDF87", eax3);
    EXPECT_EQ(std::memcmp(calls[0].property.guid, eax3, 16), 0);
    EXPECT_EQ(calls[0].property.id, 1u);
    ASSERT_EQ(calls[0].data.size(), IDsDev::kEax3ListenerBytes);
    s32 room;
    float size;
    // The size sits at byte 4 and the room effect at byte 12. The test sets no size, yet 7.5 is
    // expected there; the room effect must arrive unchanged.
    std::memcpy(&size, &calls[0].data[4], 4);
    std::memcpy(&room, &calls[0].data[12], 4);
    EXPECT_EQ(size, 7.5f);
    EXPECT_EQ(room, -1000);
}

TEST_F(DsDevTest, AnEaxCapOfOneDetectsNone) {
    Faults([](host::DsFaults& f) { f.hardwareVoices = 64; });
    host::DsSetPropertySupport(EaxSets(5));
    IEdError::EdExtraText().SetCount(0);
    // The cap must be set before Initialize, where detection happens. The lowest set in EaxSets is
    // level 2, so a cap of 1 yields level 0, not 1.
    Dev()->SetMaxEaxLevel(1);
    ASSERT_EQ(Dev()->Initialize(), 1u);
    EXPECT_EQ(Dev()->GetEaxLevel(), 0u);
    const TArray<char>& extra = IEdError::EdExtraText();
    EXPECT_NE(std::string(extra.begin(), extra.end()).find("EAX support  = None"), std::string::npos);
    SndEnvironment e{};
    Dev()->SetEnvironment(&e);
    EXPECT_TRUE(host::DsTakePropertyCalls().empty());
}

TEST_F(DsDevTest, HardwareBuffersAreCountedAndLimitDuplicates) {
    // 300 voices exceed the device's own limit of 256, so it is that limit which stops
    // duplication, not a driver out of voices.
    Faults([](host::DsFaults& f) { f.hardwareVoices = 300; });
    ASSERT_EQ(Dev()->Initialize(), 1u);
    SndSetHardwareMode(0);
    SoundDeviceBuffer* soft = Sound(0);
    // A plain sound lands in software (bit 0x8) although voices are free; only the streamed ones
    // below add to the count.
    EXPECT_TRUE(Caps(soft) & 0x8);
    for (u32 i = 0; i < 256; ++i) ASSERT_NE(Sound(kSndFlagStreamed), nullptr);
    EXPECT_EQ(Dev()->GetHardwareBufferCount(), 256u);
    EXPECT_EQ(Dev()->DuplicateBuffer(soft), nullptr) << "the limit is reached and mode 0 makes no software copy";

    SndSetHardwareMode(1);
    // Duplicates are not recorded by the fixture, so the test releases them itself.
    SoundDeviceBuffer* copy = Dev()->DuplicateBuffer(soft);
    ASSERT_NE(copy, nullptr) << "mode 1: a software duplicate";
    EXPECT_TRUE(Caps(copy) & 0x8);
    Dev()->ReleaseBuffer(copy);

    // The last reference of a hardware buffer lowers the count; a shared one or a software one does not.
    SoundDeviceBuffer* hard = m_buffers.back();
    // With two references the first release leaves the count at 256 and the second lowers it to
    // 255.
    Dev()->AddRefBuffer(hard);
    Dev()->ReleaseBuffer(hard);
    EXPECT_EQ(Dev()->GetHardwareBufferCount(), 256u);
    Dev()->ReleaseBuffer(hard);
    Forget(hard);
    EXPECT_EQ(Dev()->GetHardwareBufferCount(), 255u);
    Dev()->ReleaseBuffer(soft);
    Forget(soft);
    EXPECT_EQ(Dev()->GetHardwareBufferCount(), 255u);

    // Below the limit, mode 0 copies into hardware by hand.
    SndSetHardwareMode(0);
    // The source is in software again, so the count stays at 255 until the hardware copy (bit 0x4)
    // makes it 256.
    SoundDeviceBuffer* source = Sound(0);
    SoundDeviceBuffer* hardCopy = Dev()->DuplicateBuffer(source);
    ASSERT_NE(hardCopy, nullptr);
    EXPECT_TRUE(Caps(hardCopy) & 0x4);
    EXPECT_EQ(Dev()->GetHardwareBufferCount(), 256u);
    Dev()->ReleaseBuffer(hardCopy);
    // The mode is global and this class does not set it in its own SetUp or TearDown, so the test
    // sets it before leaving.
    SndSetHardwareMode(2);
}

TEST_F(DsDevTest, ALostBufferIsRestoredOnceByLock) {
    ASSERT_EQ(Dev()->Initialize(), 1u);
    // 100 frames are 200 bytes, so the lock below spans the whole buffer and comes back as one
    // region of 200.
    SoundDeviceBuffer* b = Sound(0, 100);
    host::DsLoseBuffers();
    void *p1 = nullptr, *p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    ASSERT_EQ(Dev()->Lock(b, 0, 200, &p1, &l1, &p2, &l2), 1u);
    EXPECT_EQ(l1, 200u);
    EXPECT_EQ(std::vector<u8>(static_cast<u8*>(p1), static_cast<u8*>(p1) + l1), std::vector<u8>(200, 0))
        << "restored: the data must be written again";
    Dev()->Unlock(b, p1, l1, p2, l2);
}

TEST_F(DsDevTest, StartFailsWithoutAWindowOrADriver) {
    SndSetWindow(nullptr);
    EXPECT_EQ(Dev()->Initialize(), 0u);
    SndSetWindow(&s_window);
    // The window is back in place, so the missing driver is the only reason left to fail.
    Faults([](host::DsFaults& f) { f.noDriver = true; });
    EXPECT_EQ(Dev()->Initialize(), 0u);
    // Priority refused: the normal level, and the primary format is left alone.
    Faults([](host::DsFaults& f) { f.priorityRefused = true; });
    // The new faults replaced noDriver, so this also shows that failed starts do not block a later
    // one.
    EXPECT_EQ(Dev()->Initialize(), 1u);
}

TEST_F(DsDevTest, ListenerFaultsAreCaughtAndTheSecondIsSerious) {
    ASSERT_EQ(Dev()->Initialize(), 1u);
    // Set after the start, so that the commits made by UpdateListener are the ones that throw.
    Faults([](host::DsFaults& f) { f.commitThrows = true; });
    const SndVector at{0, 0, 0}, ahead{0, 1, 0};
    Dev()->UpdateListener(&at, &ahead);
    EXPECT_EQ(IDsDev::ListenerExceptions(), 1u);
    // One exception is only counted; the second raises the serious error.
    EXPECT_EQ(Dev()->HasSeriousError(), 0u);
    Dev()->UpdateListener(&at, &ahead);
    EXPECT_EQ(Dev()->HasSeriousError(), 1u);
    // The general line appears for each of the two exceptions, the one naming the call just once.
    EXPECT_EQ(std::count(LogLines().begin(), LogLines().end(), "DirectSound initialization exception caught"), 2);
    EXPECT_EQ(std::count(LogLines().begin(), LogLines().end(),
                         "DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings()."),
              1);
    // Clears the flag so that it does not outlast the test.
    Dev()->ClearSeriousError();
}

TEST_F(DsDevTest, ADriverGoneDuringPlayTurnsSoundOffAtTheNextUpdate) {
    ISndMain::SetDevices(&g_xmix, nullptr, &g_mute);  // the real DirectSound device
    AddSound(u"hum", 2000);
    // The device list and the choice must be in place before SndInitialize, which picks the device
    // from them.
    SndSetDeviceChoice(kSndChoiceDirect);
    SndInitialize(1);
    ASSERT_EQ(SndGetDevice(), DsDeviceGet());
    SndUpdate();
    HSound h = SndPlay(u"hum", 0);  // a one-shot: every update asks whether it plays
    ASSERT_TRUE(SndIsActive(h));
    // The driver disappears only once the sound is active, so the failure surfaces inside an
    // update and not at the start.
    Faults([](host::DsFaults& f) { f.noDriverAfter = 0; });
    Frame(10);
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(std::count(LogLines().begin(), LogLines().end(), "A serious sound error occurred, turning off sound."), 1);
    EXPECT_EQ(ISndThread::LiveTaskCount(), 0u);
    // The handle remains the test's to close even after sound has been turned off.
    HandleClose(h);
}

}  // namespace
}  // namespace sndtest
