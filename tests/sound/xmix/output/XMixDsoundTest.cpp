/*
 * Tests the DirectSound output against a simulated sound card: driver enumeration, caps, init,
 * hardware samples, lost buffers and the mixing buffer, up to a sample played through the public
 * system interface. Most tests call the output's description functions directly on a state taken
 * from a rig, in the order init, start, stop, close. Faults set before those calls decide what the
 * card offers or refuses. The playback tests run on a manual clock: they advance 1 ms, wake the
 * mixer thread, wait until it is done, and finally compare what the device's memory sink collected
 * with a 440 Hz sine. Faults, clock mode, sink choice and reported Windows version are global, so
 * the fixture restores them after a test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "sound/xmix/XMixVoiceRig.h"
#include "host/audio/HostAudioDs.h"
#include "platform/system/OsSystemInfo.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/output/xmix_output_dsound.h"

namespace {

using xmixtest::Rig;

class XMixDsound : public ::testing::Test {
protected:
    // Devices play into memory, never into the machine's sound card; the card
    // offers no 3-D listener unless a test says so.
    void SetUp() override {
        host::AudioClientUseMemorySinks(true);
        host::DsSetFaults(NoListener());
    }
    // Static, so that a test can also start from this set and add a fault of its own, as the
    // failing buffer creation does further down.
    static host::DsFaults NoListener() {
        host::DsFaults f;
        f.no3d = true;
        return f;
    }
    void TearDown() override {
        host::DsSetFaults({});
        host::AudioSetFaults({});
        host::AudioClientUseMemorySinks(false);
        host::AudioClockProcess().setManual(false);
        // Some tests report 5.1 to get the Windows XP behaviour; this puts 6.1 back for the tests
        // that follow.
        OsSetReportedWindowsVersion(6, 1);
    }
    // A system on the DirectSound output, mixing 16-bit PCM.
    struct Made {
        // Builds the rig but does not initialise the output. Tests use that gap to change voice
        // limits or init flags on the system, which have to be in place before init reads them.
        Rig rig{kXMixOutputDirectSound, 1024};
        OutputState* state;
        OutputDescription* d;
        XMixOutputObject* output;
        Made() {
            output = rig.system->output;
            state = &output->state;
            d = &output->description;
        }
        // Driver 0, stereo, 4 blocks of 1024 samples. Rate and format are passed by address, so
        // they point at this call's own copies and the caller's values stay as they are.
        XMixResult init(s32 rate = 48000) {
            u32 format = kXMixFormatPcm16;
            return d->initEx(state, 0, 0, &rate, 2, &format, nullptr, 1024, 4, nullptr, nullptr, nullptr);
        }
        XMixResult caps(u32* caps, s32* low, s32* high, s32* mode, s32* hw2D, s32* hw3D, s32* total) {
            return d->getDriverCapsExtended(state, 0, caps, low, high, mode, hw2D, hw3D, total);
        }
        // Null while the output is closed: the handle starts as null and the result of getHandle
        // is ignored, so tests use this to tell whether a device is open.
        host::DsDevice* device() {
            void* handle = nullptr;
            d->getHandle(state, &handle);
            return static_cast<host::DsDevice*>(handle);
        }
        // The caller releases the sample. A failed creation is reported here but does not end the
        // test, and then null comes back.
        DirectSoundSample* sample(u32 format, s32 channels, u32 length, u32 mode = 0x2) {
            XMixWaveFormat wave = {format, channels, length, 0, 0};
            void* made = nullptr;
            EXPECT_EQ(d->createSample(state, mode, &wave, &made), kXMixOk);
            return static_cast<DirectSoundSample*>(made);
        }
    };
};

// Starts without a 3-D listener, like the fixture, and lets the case change the rest. Case tables
// that use {} instead get a card that has the listener. The parameter is a plain function pointer,
// so the lambdas cannot capture anything.
host::DsFaults Faults(void (*change)(host::DsFaults&)) {
    host::DsFaults f;
    f.no3d = true;
    change(f);
    return f;
}

// The driver list holds at most 32 entries: 33 devices give 32 drivers. With no driver at all the
// count still succeeds with 0, while caps and init fail.
TEST_F(XMixDsound, DriversAreTheGuidEntriesOfTheEnumeration) {
    const struct {
        host::DsFaults faults;
        s32 count;
        XMixResult capsAndInit;
    } cases[] = {
        {{}, 1, kXMixOk},
        {Faults([](host::DsFaults& f) { f.noDriver = true; }), 0, kXMixErrOutputInit},  // the primary entry alone
        {Faults([](host::DsFaults& f) { f.devices = 33; }), 32, kXMixOk},
    };
    for (const auto& c : cases) {
        host::DsSetFaults(c.faults);
        Made m;
        s32 count = -1;
        ASSERT_EQ(m.d->getDriverCount(m.state, &count), kXMixOk);
        EXPECT_EQ(count, c.count);
        // Every output pointer is null here, so the call also shows that a caller may leave out
        // values it does not want.
        EXPECT_EQ(m.caps(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), c.capsAndInit) << c.count;
        EXPECT_EQ(m.init(), c.capsAndInit) << c.count;
        EXPECT_EQ(m.device() != nullptr, c.capsAndInit == kXMixOk);
        char name[64];
        XMixGuid guid;
        if (count > 0) {
            ASSERT_EQ(m.d->getDriverInfo(m.state, 0, name, sizeof(name), &guid), kXMixOk);
            EXPECT_STREQ(name, "Speakers (Korvane Audio Host)");
            EXPECT_EQ(std::memcmp(guid.bytes, host::kDsDeviceGuid, 16), 0);
            ASSERT_EQ(m.d->getDriverInfo(m.state, count - 1, name, 9, nullptr), kXMixOk);
            EXPECT_EQ(std::strlen(name), 8u);  // at most length - 1 characters
        }
        // Indices end at count - 1. With no driver this asks for index 0, which is refused just
        // the same.
        EXPECT_EQ(m.d->getDriverInfo(m.state, count, name, sizeof(name), &guid), kXMixErrInvalidParam);
        EXPECT_EQ(m.d->getDriverCount(m.state, nullptr), kXMixErrInvalidParam);
        m.d->close(m.state);
    }
}

TEST_F(XMixDsound, CapsFollowTheCardsVoices) {
    // Hardware voices count when the card reports plausible numbers: 8 free mixing buffers and 16
    // free 3-D ones are passed on as 8 and 16. A 3-D maximum of 201 makes the 16 free ones drop to
    // 0, and so does an emulated driver, which also sets caps to 0x2. Speaker setup 0x10008 still
    // gives 7.1, so the bit above the low half does not disturb the choice.
    const struct {
        host::DsFaults faults;
        u32 caps;
        s32 hw2D, hw3D, mode;
    } cases[] = {
        {{}, 0x0, 32, 0, kXMixSpeakerStereo},  // no free hardware buffers: 32 emulated
        {Faults([](host::DsFaults& f) { f.freeHwMixing = 8; f.maxHw3DAll = 64; f.freeHw3D = 16; }), 0x1, 8, 16,
         kXMixSpeakerStereo},
        {Faults([](host::DsFaults& f) { f.maxHw3DAll = 201; f.freeHw3D = 16; }), 0x0, 32, 0, kXMixSpeakerStereo},
        {Faults([](host::DsFaults& f) { f.emulatedDriver = true; f.maxHw3DAll = 64; f.freeHw3D = 16; }), 0x2, 32, 0,
         kXMixSpeakerStereo},
        {Faults([](host::DsFaults& f) { f.speakerConfig = 6; }), 0x0, 32, 0, kXMixSpeaker51},
        {Faults([](host::DsFaults& f) { f.speakerConfig = 0x10008; }), 0x0, 32, 0, kXMixSpeaker71},
        {Faults([](host::DsFaults& f) { f.speakerConfig = 9; }), 0x0, 32, 0, -7},  // unknown: left alone
    };
    for (const auto& c : cases) {
        host::DsSetFaults(c.faults);
        Made m;
        // The starting values are ones that no case expects from the driver, except the mode's -7:
        // the last case expects it back, which proves that an unknown speaker setup writes
        // nothing.
        u32 caps = 0xFFFF;
        s32 low = 0, high = 0, mode = -7, hw2D = -1, hw3D = -1, total = -1;
        ASSERT_EQ(m.caps(&caps, &low, &high, &mode, &hw2D, &hw3D, &total), kXMixOk);
        EXPECT_EQ(caps, c.caps) << c.hw2D << "/" << c.hw3D;
        EXPECT_EQ(hw2D, c.hw2D);
        EXPECT_EQ(hw3D, c.hw3D);
        EXPECT_EQ(total, c.hw2D + c.hw3D);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(low, 100);
        EXPECT_EQ(high, 200000);
        // Caps leaves the output closed, and finds version 8 (no system directory for the Direct3D 9 probe).
        EXPECT_EQ(m.device(), nullptr);
        // The version reads 0 after the caps call, and asking for the driver count is enough to
        // make it 8, with no init needed.
        EXPECT_EQ(DirectSoundGetVersion(m.state), 0);
        s32 count = 0;
        ASSERT_EQ(m.d->getDriverCount(m.state, &count), kXMixOk);
        EXPECT_EQ(DirectSoundGetVersion(m.state), 8);
    }
    // The system keeps the counts for its hardware-channel query.
    host::DsSetFaults({});
    // Asks through the system instead of the driver: the caps query comes first, then the
    // hardware-channel query returns 32 + 0 = 32. The 3-D count starts at -1 because its expected
    // value is 0.
    Made m;
    s32 mode = 0, hw2D = 0, hw3D = -1, total = 0;
    ASSERT_EQ(XMixSystemGetDriverCaps(m.rig.system, 0, nullptr, nullptr, nullptr, &mode), kXMixOk);
    EXPECT_EQ(mode, kXMixSpeakerStereo);
    ASSERT_EQ(XMixSystemGetHardwareChannels(m.rig.system, &hw2D, &hw3D, &total), kXMixOk);
    EXPECT_EQ(hw2D, 32);
    EXPECT_EQ(hw3D, 0);
    EXPECT_EQ(total, 32);
}

TEST_F(XMixDsound, InitMakesTheVoicePoolsAndAtLeastHalfASecondOfBuffer) {
    // The pool gets the card's 32 emulated voices, cut to the maximum: 16 when at most 16 are
    // wanted. If that falls short of the minimum, as 32 does of 40, there is no pool. Extra blocks
    // come on top of the 4 asked for. At 48000 Hz a block of 1024 lasts 21.3 ms, so 20 more are
    // needed to reach half a second; at 8000 Hz it lasts 128 ms, so none are.
    const struct {
        s32 min2D, max2D;
        s32 pool;
        s32 rate;
        s32 extra;
    } cases[] = {
        {0, 1000, 32, 48000, 20},  // 24 blocks: 512 ms, where 23 would be 490
        {0, 16, 16, 48000, 20},
        {40, 1000, 0, 48000, 20},  // fewer voices than the least asked for: none
        {0, 1000, 32, 8000, 0},    // 4 blocks are 512 ms already
    };
    for (const auto& c : cases) {
        Made m;
        // The limits are read during init, so they are set before it.
        m.rig.system->minHardware2D = c.min2D;
        m.rig.system->maxHardware2D = c.max2D;
        ASSERT_EQ(m.init(c.rate), kXMixOk);
        // Stays 0 when there is no pool, which lets the check below serve both kinds of case.
        s32 count = 0;
        if (c.pool) {
            ASSERT_NE(m.output->pool, nullptr);
            XMixChannelPoolGetCount(m.output->pool, &count);
        } else {
            EXPECT_EQ(m.output->pool, nullptr);
        }
        EXPECT_EQ(count, c.pool);
        EXPECT_EQ(m.output->pool2, nullptr);  // the card offers no 3-D listener
        EXPECT_EQ(m.output->extraBlocks, c.extra);
        m.d->close(m.state);
        EXPECT_EQ(m.output->pool, nullptr);
    }
}

TEST_F(XMixDsound, InitFailuresCloseTheOutput) {
    // The card refuses at a different point in each case: the cooperative level, the primary
    // buffer's format, or the driver itself. The error differs, but what is left must be the same:
    // no open device and no voice pool, without the test calling close.
    const struct {
        host::DsFaults faults;
        XMixResult result;
    } cases[] = {
        {Faults([](host::DsFaults& f) { f.cooperativeRefused = true; }), kXMixErrOutputCooperative},
        {Faults([](host::DsFaults& f) { f.primaryFormatRefused = true; }), kXMixErrOutputFormat},
        {Faults([](host::DsFaults& f) { f.noDriver = true; }), kXMixErrOutputInit},
    };
    for (const auto& c : cases) {
        host::DsSetFaults(c.faults);
        Made m;
        EXPECT_EQ(m.init(), c.result);
        EXPECT_EQ(m.device(), nullptr);
        EXPECT_EQ(m.output->pool, nullptr);
    }
}

TEST_F(XMixDsound, HardwareSamplesTheCardCanTake) {
    Made m;
    ASSERT_EQ(m.init(), kXMixOk);
    // Two refusals have to be kept apart: kXMixErrNeedsSoftware for formats 7 and 10, and
    // kXMixErrFormat for the others that the buffer cannot hold. The last case fails later, when
    // the card is asked to create the buffer.
    const struct {
        u32 format;
        s32 channels;
        u32 mode;
        XMixResult result;
    } cases[] = {
        {kXMixFormatPcm16, 2, 0x2, kXMixOk},
        {kXMixFormatPcm8, 1, 0x20002, kXMixOk},
        {kXMixFormatPcm16, 6, 0x2, kXMixErrFormat},  // more than stereo needs version 9
        {kXMixFormatPcm24, 2, 0x2, kXMixErrFormat},
        {kXMixFormatFloat, 2, 0x2, kXMixErrFormat},
        {7, 2, 0x2, kXMixErrNeedsSoftware},
        {10, 2, 0x2, kXMixErrNeedsSoftware},
        {6, 2, 0x2, kXMixErrFormat},
        {kXMixFormatPcm16, 1, 0x20012, kXMixErrOutputCreateBuffer},  // no 3-D buffers on this card
    };
    for (const auto& c : cases) {
        XMixWaveFormat wave = {c.format, c.channels, 1000, 0, 0};
        void* made = nullptr;
        EXPECT_EQ(m.d->createSample(m.state, c.mode, &wave, &made), c.result) << c.format << " x" << c.channels;
        EXPECT_EQ(made != nullptr, c.result == kXMixOk);
        if (made) {
            // Releasing at once also keeps the peak checked below right: the largest buffer in
            // this loop is 4000 bytes, less than the 4500 reached later.
            EXPECT_EQ(DirectSoundSampleRelease(static_cast<DirectSoundSample*>(made)), kXMixOk);
        }
    }
    // Sound memory counts the buffers made; the peak stays.
    DirectSoundSample* a = m.sample(kXMixFormatPcm16, 2, 1000);
    // 1000 stereo 16-bit samples take 4000 bytes and 500 mono 8-bit ones 500, together 4500. The
    // output has not been started, so no mixing buffer is part of the sum.
    DirectSoundSample* b = m.sample(kXMixFormatPcm8, 1, 500);
    u32 current = 0, peak = 0, total = 1;
    ASSERT_EQ(m.d->soundMemory(m.state, &current, &peak, &total), kXMixOk);
    EXPECT_EQ(current, 4500u);
    DirectSoundSampleRelease(a);
    ASSERT_EQ(m.d->soundMemory(m.state, &current, &peak, &total), kXMixOk);
    EXPECT_EQ(current, 500u);
    EXPECT_EQ(peak, 4500u);
    EXPECT_EQ(total, 0u);
    DirectSoundSampleRelease(b);
    // Adds the fault to the fixture's own set, as DsSetFaults is given a whole set of faults and
    // not a single change.
    host::DsFaults f = NoListener();
    f.bufferCreateFails = true;
    host::DsSetFaults(f);
    XMixWaveFormat wave = {kXMixFormatPcm16, 2, 1000, 0, 0};
    void* made = nullptr;
    EXPECT_EQ(m.d->createSample(m.state, 0x2, &wave, &made), kXMixErrOutputCreateBuffer);
    EXPECT_EQ(made, nullptr);
    s32 limit = 0;
    // The limit depends on the mode: 1 channel with the 0x10 bit set, 8 without it.
    m.d->sampleChannelLimit(m.state, 0x12, &limit);
    EXPECT_EQ(limit, 1);
    m.d->sampleChannelLimit(m.state, 0x2, &limit);
    EXPECT_EQ(limit, 8);
    m.d->close(m.state);
}

// The bytes the card holds, read past the sample's own lock.
std::vector<u8> Held(DirectSoundSample* s) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    // Goes to the card's buffer directly, because the sample's own unlock converts 8-bit data and
    // would change the bytes just by reading them. A lock from 0 over the whole size does not
    // wrap, so the first part holds everything. The argument order differs from
    // DirectSoundSampleLock: here each pointer is followed by its length.
    EXPECT_EQ(s->buffer->lock(0, s->byteSize, &p1, &l1, &p2, &l2, 0), host::DsResult::Ok);
    std::vector<u8> bytes(static_cast<u8*>(p1), static_cast<u8*>(p1) + l1);
    s->buffer->unlock(p1, l1, p2, l2);
    return bytes;
}

TEST_F(XMixDsound, EightBitDataBecomesUnsignedOnUnlock) {
    Made m;
    ASSERT_EQ(m.init(), kXMixOk);
    DirectSoundSample* s = m.sample(kXMixFormatPcm8, 1, 6);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Held(s), std::vector<u8>(6, 128));  // a new buffer holds silence
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    // A lock past the end comes in two parts.
    ASSERT_EQ(DirectSoundSampleLock(s, 4, 6, &p1, &p2, &l1, &l2), kXMixOk);
    ASSERT_EQ(l1, 2u);
    ASSERT_EQ(l2, 4u);
    // Two bytes go to offsets 4 and 5, the other four wrap round to offsets 0 to 3. Unlock adds
    // 0x80 to each, modulo 256, so 0x00 and 0x01 end up as 0x80 and 0x81 at the back, while 0x7F,
    // 0x80, 0xFF and 0x10 become 0xFF, 0x00, 0x7F and 0x90 at the front.
    const u8 signedBytes[6] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x10};
    std::memcpy(p1, signedBytes, 2);
    std::memcpy(p2, signedBytes + 2, 4);
    ASSERT_EQ(DirectSoundSampleUnlock(s, p1, p2, l1, l2), kXMixOk);
    EXPECT_EQ(Held(s), (std::vector<u8>{0xFF, 0x00, 0x7F, 0x90, 0x80, 0x81}));
    // An offset may not reach the buffer's size: in 6 bytes the last valid one is 5.
    EXPECT_EQ(DirectSoundSampleLock(s, 6, 1, &p1, &p2, &l1, &l2), kXMixErrInvalidParam);
    DirectSoundSampleRelease(s);
    m.d->close(m.state);
}

TEST_F(XMixDsound, ALostBufferIsRestoredAndPlaysOnAfterOneFailedPass) {
    Made m;
    ASSERT_EQ(m.init(), kXMixOk);
    // 1024 stereo 16-bit samples make 4096 bytes, the length of the locks below.
    DirectSoundSample* s = m.sample(kXMixFormatPcm16, 2, 1024, 0x2002A);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->buffer->play(0, 0, host::kDsPlayLooping), host::DsResult::Ok);
    host::DsLoseBuffers();
    u32 status = 0;
    s->buffer->getStatus(&status);
    EXPECT_EQ(status, host::kDsStatusLost);
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    // The first lock after the loss restores the buffer and sets it playing and looping again, yet
    // still reports failure, so the caller must lock again before writing. The second lock then
    // succeeds.
    EXPECT_EQ(DirectSoundSampleLock(s, 0, 4096, &p1, &p2, &l1, &l2), kXMixErrOutputDriverCall);
    s->buffer->getStatus(&status);
    EXPECT_EQ(status, host::kDsStatusPlaying | host::kDsStatusLooping);
    ASSERT_EQ(DirectSoundSampleLock(s, 0, 4096, &p1, &p2, &l1, &l2), kXMixOk);
    EXPECT_EQ(DirectSoundSampleUnlock(s, p1, p2, l1, l2), kXMixOk);
    DirectSoundSampleRelease(s);
    m.d->close(m.state);
}

TEST_F(XMixDsound, TheMixerTriesALostMixingBufferAgainNextPass) {
    host::AudioClockProcess().setManual(true);
    Made m;
    // Keeps the mixer thread asleep, as nothing wakes it here. The test can then call the mix
    // function on its own thread without the two mixing at once.
    m.rig.system->initFlags |= kXMixInitEventDrivenMixer;  // the thread mixes only when woken
    ASSERT_EQ(m.init(), kXMixOk);
    ASSERT_EQ(m.d->start(m.state), kXMixOk);
    auto* polled = static_cast<OutputPolled*>(m.output);
    host::AudioClockProcess().advance(50);  // past a block or two
    host::DsLoseBuffers();
    const s32 before = polled->lastBlock;
    // A failed pass must leave lastBlock where it was. If it moved on, the blocks due in this pass
    // would count as mixed and keep their old contents; left alone, the next pass fills them.
    EXPECT_EQ(XMixOutputPolledMix(polled), kXMixErrOutputDriverCall);
    EXPECT_EQ(polled->lastBlock, before);
    u32 status = 0;
    DirectSoundGetMixSample(m.state)->buffer->getStatus(&status);
    EXPECT_EQ(status, host::kDsStatusPlaying | host::kDsStatusLooping);  // restored and playing
    EXPECT_EQ(XMixOutputPolledMix(polled), kXMixOk);
    EXPECT_NE(polled->lastBlock, before);
    ASSERT_EQ(m.d->stop(m.state), kXMixOk);
    m.d->close(m.state);
}

TEST_F(XMixDsound, CloseWhileMixingStopsTheMixerAndFreesTheBufferFirst) {
    // Neither the manual clock nor the event-driven flag is set here, so the mixer thread runs by
    // itself while close is called.
    Made m;
    ASSERT_EQ(m.init(), kXMixOk);
    ASSERT_EQ(m.d->start(m.state), kXMixOk);
    ASSERT_NE(DirectSoundGetMixSample(m.state), nullptr);
    u32 current = 0;
    m.d->soundMemory(m.state, &current, nullptr, nullptr);
    // The mixing buffer is the one sample in memory: 4 + 20 blocks of 1024 stereo 16-bit samples,
    // 98304 bytes.
    EXPECT_EQ(current, 24u * 1024u * 4u);
    ASSERT_EQ(m.d->close(m.state), kXMixOk);
    EXPECT_EQ(DirectSoundGetMixSample(m.state), nullptr);
    // Close has already stopped the mixer, so a later stop finds the output uninitialised and
    // returns an error.
    EXPECT_EQ(m.d->stop(m.state), kXMixErrUninitialised);
}

TEST_F(XMixDsound, AtWindowsXpASinePlaysThroughTheMixingBuffer) {
    OsSetReportedWindowsVersion(5, 1);
    {
        // A separate system shows that the automatic choice falls on DirectSound when Windows
        // reports 5.1. It is released before the rig of the main part is made.
        XMix::System other;
        ASSERT_EQ(XMix::System_Create(&other), kXMixOk);
        ASSERT_EQ(XMixSystemSetOutput(other.address(), kXMixOutputAuto), kXMixOk);
        EXPECT_STREQ(other.address()->output->description.name, "XMix DirectSound Output");
        other.release();
    }
    host::AudioClockProcess().setManual(true);
    host::AudioClientUseMemorySinks(true);
    Made m;
    // The mixer thread mixes when woken, so that the test sets the pace.
    m.rig.system->initFlags |= kXMixInitEventDrivenMixer;
    ASSERT_EQ(m.init(), kXMixOk);
    m.rig.addSine(440.0);
    ASSERT_EQ(m.d->start(m.state), kXMixOk);
    auto* polled = static_cast<OutputPolled*>(m.output);
    DirectSoundSample* mix = DirectSoundGetMixSample(m.state);
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->length, 24u * 1024u);
    EXPECT_EQ(mix->byteSize, 24u * 1024u * 4u);
    // Runs clock and mixer in step: 1 ms passes, the thread is woken, and the wait on mixDone
    // holds the test until the pass is over. Without that wait the device could overtake the
    // mixer, and the result would depend on thread timing.
    for (int ms = 0; ms < 2000; ++ms) {
        host::AudioClockProcess().advance(1);
        ASSERT_EQ(XMixThreadWake(&polled->thread, 0), kXMixOk);
        ASSERT_EQ(XMixSemWait(polled->mixDone), kXMixOk);
        if (ms == 1000) {
            u32 play = 0, write = 0, position = 0;
            // The position follows the write cursor, not the play cursor, and counts samples:
            // write is in bytes, 4 to a stereo 16-bit sample. The cursors must differ here, or the
            // check could not tell which one was used.
            ASSERT_EQ(mix->buffer->getCurrentPosition(&play, &write), host::DsResult::Ok);
            ASSERT_EQ(m.d->getPosition(m.state, &position), kXMixOk);
            EXPECT_EQ(position, write / 4);
            EXPECT_NE(write, play);
        }
    }
    host::DsDevice* device = m.device();
    // Copied before stop and close, while the device that owns the sink is still open.
    const std::vector<float> stereo = device->memorySink()->samples();
    ASSERT_EQ(m.d->stop(m.state), kXMixOk);
    EXPECT_EQ(DirectSoundGetMixSample(m.state), nullptr);
    // 2000 steps of 1 ms at 48000 Hz are 96000 samples on each of two channels.
    ASSERT_EQ(stereo.size(), 2u * 96000u);
    // The sound starts once the mixer has filled the blocks ahead of the
    // device; from half a second on the left channel is the centred sine.
    std::vector<float> left;
    // Samples are interleaved, so index 2 * 24000 is the left channel at half a second and a step
    // of 2 stays on the left.
    for (size_t i = 2 * 24000; i < stereo.size(); i += 2) left.push_back(stereo[i]);
    // A centred sound reaches each side at sqrt(0.5), about 0.707, and the tolerance is two steps
    // of 16-bit output.
    xmixtest::ExpectSine440(left, std::sqrt(0.5), 2.0 / 32768.0);
    m.d->close(m.state);
}

}  // namespace

namespace {

// With the card's 3-D listener the output builds its 3-D pool; the listener's
// update has nothing to do yet, and the sine plays through the mixing buffer
// as without it.
TEST_F(XMixDsound, WithAListenerThe3dPoolIsBuiltAndTheSineStillPlays) {
    // Takes back the fixture's no3d fault. This has to come before init, which decides there
    // whether to build the 3-D pool.
    host::DsSetFaults({});
    OsSetReportedWindowsVersion(5, 1);
    host::AudioClockProcess().setManual(true);
    Made m;
    m.rig.system->initFlags |= kXMixInitEventDrivenMixer;
    ASSERT_EQ(m.init(), kXMixOk);
    EXPECT_NE(m.output->pool2, nullptr);
    EXPECT_EQ(m.d->update(m.state), kXMixOk);
    m.rig.addSine(440.0);
    ASSERT_EQ(m.d->start(m.state), kXMixOk);
    auto* polled = static_cast<OutputPolled*>(m.output);
    for (int ms = 0; ms < 2000; ++ms) {
        host::AudioClockProcess().advance(1);
        ASSERT_EQ(XMixThreadWake(&polled->thread, 0), kXMixOk);
        ASSERT_EQ(XMixSemWait(polled->mixDone), kXMixOk);
    }
    const std::vector<float> stereo = m.device()->memorySink()->samples();
    ASSERT_EQ(m.d->stop(m.state), kXMixOk);
    std::vector<float> left;
    // Skips the first half second, in which the device is still playing the silence from before
    // the first mixed blocks.
    for (size_t i = 2 * 24000; i < stereo.size(); i += 2) left.push_back(stereo[i]);
    xmixtest::ExpectSine440(left, std::sqrt(0.5), 2.0 / 32768.0);
    m.d->close(m.state);
}

}  // namespace

namespace {

// A looping 440 Hz sine of one second, 48000 Hz float mono.
SampleSoftware* Sine440(XMixSystemObject* system, std::vector<float>& data) {
    // 440 Hz fits exactly 440 cycles into the 48000 samples, so the end runs into the start
    // without a click when the sample loops. The data is written to the caller's vector and so
    // outlives this function.
    data.resize(48000);
    for (u32 n = 0; n < 48000; ++n) data[n] = float(std::sin(2.0 * M_PI * 440.0 * double(n) / 48000.0));
    return xmixtest::MakeSoftwareSample(system, kXMixFormatFloat, 1, 48000, data.data(), 48000.0f,
                                        kXMixModeLoopNormal | kXMixModeSoftware);
}

// The whole road: create, set up, init on DirectSound, play a sample on a
// channel, close.
TEST_F(XMixDsound, AnInitialisedSystemPlaysASampleOnAChannel) {
    host::AudioClockProcess().setManual(true);
    XMix::System handle;
    ASSERT_EQ(XMix::System_Create(&handle), kXMixOk);
    // Buffer size and output are chosen before init, which opens the device with them.
    ASSERT_EQ(handle.setDSPBufferSize(1024, 4), kXMixOk);
    ASSERT_EQ(handle.setOutput(kXMixOutputDirectSound), kXMixOk);
    ASSERT_EQ(handle.init(4, kXMixInitEventDrivenMixer, nullptr), kXMixOk);
    XMixSystemObject* system = handle.address();
    std::vector<float> data;
    SampleSoftware* sample = Sine440(system, data);
    XMix::Channel channel;
    ASSERT_EQ(handle.playSound(-1, XMix::Sound(sample), false, &channel), kXMixOk);
    auto* polled = static_cast<OutputPolled*>(system->output);
    // Two seconds are longer than the one-second sample, so the part compared below also crosses
    // the point where the loop starts over.
    for (int ms = 0; ms < 2000; ++ms) {
        host::AudioClockProcess().advance(1);
        ASSERT_EQ(XMixThreadWake(&polled->thread, 0), kXMixOk);
        ASSERT_EQ(XMixSemWait(polled->mixDone), kXMixOk);
    }
    void* device = nullptr;
    ASSERT_EQ(system->output->description.getHandle(&system->output->state, &device), kXMixOk);
    const std::vector<float> stereo = static_cast<host::DsDevice*>(device)->memorySink()->samples();
    // Allows more than two seconds of output, because the comparison stops at 96000 samples per
    // channel anyway.
    ASSERT_GE(stereo.size(), 2u * 96000u);
    std::vector<float> left;
    for (size_t i = 2 * 24000; i < 2u * 96000u; i += 2) left.push_back(stereo[i]);
    xmixtest::ExpectSine440(left, std::sqrt(0.5), 2.0 / 32768.0);
    // The channel is stopped and the system closed before the sample is released, so nothing can
    // still be mixing from it. The handle goes last, as the system object behind it is used until
    // then.
    ASSERT_EQ(channel.stop(), kXMixOk);
    ASSERT_EQ(XMixSystemClose(system), kXMixOk);
    sample->release(true);
    ASSERT_EQ(handle.release(), kXMixOk);
}

}  // namespace
