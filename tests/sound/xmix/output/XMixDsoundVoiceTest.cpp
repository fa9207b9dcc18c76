// Hardware voices of the DirectSound output and the EAX reverb behind them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/audio/HostAudioDs.h"
#include "sound/xmix/XMixRig.h"
#include "sound/xmix/output/xmix_output_dsound.h"
#include "sound/xmix/xmix_channeli.h"
#include "sound/xmix/xmix_reverbi.h"
#include "sound/xmix/xmix_soundi.h"

namespace {

using xmixtest::Rig;

// A published GUID, "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", in its byte layout.
struct Guid {
    u8 b[16];
};
// The first three groups of the text are numbers and the last two are plain bytes, so the field
// widths in the format string split the fourth group into d[0] and d[1] and the fifth into d[2] to
// d[7].
Guid G(const char* text) {
    unsigned a, b, c, d[8];
    std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
                &d[6], &d[7]);
    // The three numeric groups are stored low byte first and the remaining eight bytes in the
    // order they are written. "0306A6A8-B224-11D2-99E5-..." therefore becomes A8 A6 06 03 24 B2 D2
    // 11 99 E5 and so on, which lets the tests compare GUIDs with memcmp.
    Guid g = {{u8(a), u8(a >> 8), u8(a >> 16), u8(a >> 24), u8(b), u8(b >> 8), u8(c), u8(c >> 8)}};
    for (int i = 0; i < 8; ++i) g.b[8 + i] = u8(d[i]);
    return g;
}
const Guid kEax2Listener = G("0306A6A8-B224-11D2-99E5-0000E8D8C722");
const Guid kEax2Buffer = G("0306A6A7-B224-11D2-99E5-0000E8D8C722");
const Guid kEax3Listener = G("A8FA6882-B476-11D3-BDB9-00C0F02DDF87");
const Guid kEax3Buffer = G("A8FA6881-B476-11D3-BDB9-00C0F02DDF87");
const Guid kEax4Context = G("1D4870AD-0DEF-43C0-A40C-523632296342");
// Indexed by FX slot, not by reverb instance: the tests below expect instance 0 in slot 0,
// instance 1 in slot 2 and instance 2 in slot 3.
const Guid kEax4Slot[4] = {G("C4D79F1E-F1AC-436B-A81D-A738E7045469"), G("08C00E96-74BE-4491-93AA-E8AD35A49117"),
                           G("1D433B88-F0F6-4637-919F-60E7E06B5EDD"), G("EFFF08EA-C7D8-44AB-93AD-6DBD5F910064")};
const Guid kEax4Source = G("1B86B823-22DF-4EAE-8B3C-1278CE544227");
const Guid kReverbEffect = G("0CF95C8F-A3CC-4849-B0B6-832ECC1822DF");

host::DsPropertyId Id(const Guid& g, u32 id) {
    host::DsPropertyId p;
    std::memcpy(p.guid, g.b, 16);
    p.id = id;
    return p;
}
// Keeps the ids in the order given. They all belong to the one property set g, so a mixed list
// such as Eax4() has to be built by hand.
std::vector<host::DsPropertyId> Ids(const Guid& g, std::initializer_list<u32> ids) {
    std::vector<host::DsPropertyId> out;
    for (u32 id : ids) out.push_back(Id(g, id));
    return out;
}
// Support list that makes init settle on EAX 4.0: one context property, two source properties and
// three properties for each of the four slots, 15 entries in all.
std::vector<host::DsPropertyId> Eax4() {
    std::vector<host::DsPropertyId> out = {Id(kEax4Context, 1), Id(kEax4Source, 1), Id(kEax4Source, 27)};
    for (const Guid& g : kEax4Slot) {
        out.push_back(Id(g, 0x10001));
        out.push_back(Id(g, 1));
        out.push_back(Id(g, 5));
    }
    return out;
}
// The id alone is not enough, because several sets use the same small numbers; the full 16 GUID
// bytes have to match too.
bool Is(const host::DsPropertyCall& call, const Guid& g, u32 id) {
    return call.property.id == id && std::memcmp(call.property.guid, g.b, 16) == 0;
}
// Reads word i as little-endian bytes, whatever the host's order: F0 D8 FF FF gives 0xFFFFD8F0,
// which is -10000. The index is in words and is not range-checked, so data must hold at least 4 *
// i + 4 bytes.
s32 Word(const std::vector<u8>& data, size_t i) {
    return s32(u32(data[4 * i]) | u32(data[4 * i + 1]) << 8 | u32(data[4 * i + 2]) << 16 | u32(data[4 * i + 3]) << 24);
}
// Copies the bits through memcpy because reading an integer through a float pointer would break
// the aliasing rules. The tests can then compare with ==, as a float passed through untouched
// keeps its exact bits.
float FloatWord(const std::vector<u8>& data, size_t i) {
    const u32 bits = u32(Word(data, i));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

class XMixDsoundVoice : public ::testing::Test {
protected:
    // A card with hardware 2-D and 3-D voices and a 3-D listener, playing
    // into memory on the manual clock.
    void SetUp() override {
        // With the manual clock, time moves only when a test advances it, so the amount of audio
        // rendered does not depend on how fast the machine runs.
        host::AudioClockProcess().setManual(true);
        host::AudioClientUseMemorySinks(true);
        host::DsFaults f;
        f.freeHwMixing = 4;
        f.maxHw3DAll = 8;
        f.freeHw3D = 4;
        f.hardwareVoices = 16;
        host::DsSetFaults(f);
        // The default is a card without EAX. A test that wants a level must set its support list
        // before Made::init, since init is what probes for it.
        host::DsSetPropertySupport({});
    }
    // The host settings live outside the fixture, so they are put back here; otherwise the next
    // suite in the process would inherit the fake card and the stopped clock.
    void TearDown() override {
        host::DsSetPropertySupport({});
        host::DsSetFaults({});
        host::AudioClientUseMemorySinks(false);
        host::AudioClockProcess().setManual(false);
    }

    // One opened output with the samples made on it. The members are initialised in declaration
    // order, and output, state and d are taken from rig, so rig has to stay first.
    struct Made {
        Rig rig{kXMixOutputDirectSound, 1024};
        XMixOutputObject* output = rig.system->output;
        OutputState* state = &output->state;
        OutputDescription* d = &output->description;
        XMixChannelObject owner;  // the public channel the voices report to
        std::vector<DirectSoundSample*> samples;

        // The body runs before the members are destroyed, so the samples are released and the
        // output is closed while the rig still exists. Tests that look at what close does end the
        // scope of a Made and then inspect the host.
        ~Made() {
            for (DirectSoundSample* s : samples) s->release(true);
            d->close(state);
        }
        XMixResult init() {
            // Rate and format are passed by address, so they need variables of their own; what the
            // call leaves in them is not looked at.
            s32 rate = 48000;
            u32 format = kXMixFormatPcm16;
            return d->initEx(state, 0, 0, &rate, 2, &format, nullptr, 1024, 4, nullptr, nullptr, nullptr);
        }
        host::DsDevice* device() {
            void* handle = nullptr;
            d->getHandle(state, &handle);
            return static_cast<host::DsDevice*>(handle);
        }
        // A 16-bit mono sample of a 440 Hz sine at 48000 Hz, peak 0.5.
        DirectSoundSample* sine(u32 mode) {
            XMixWaveFormat wave = {kXMixFormatPcm16, 1, 48000, 0, 0};
            void* made = nullptr;
            EXPECT_EQ(d->createSample(state, mode, &wave, &made), kXMixOk);
            auto* s = static_cast<DirectSoundSample*>(made);
            // Callers get null when no sample was made and must check for it; such a sample is not
            // recorded for release either.
            if (!s) return nullptr;
            s->defaultFrequency = 48000.0f;
            void* p1 = nullptr;
            void* p2 = nullptr;
            u32 l1 = 0, l2 = 0;
            // 96000 bytes are 48000 frames of 16-bit mono, one second at 48000 Hz. That holds
            // exactly 440 periods of the tone, so a loop joins its end to its start without a
            // jump.
            EXPECT_EQ(DirectSoundSampleLock(s, 0, 96000, &p1, &p2, &l1, &l2), kXMixOk);
            // l1 counts bytes, hence the halving to get samples. The range starts at offset 0, and
            // the first part of the lock is the one that is filled.
            for (u32 n = 0; n < l1 / 2; ++n) {
                const s16 v = s16(std::lround(0.5 * 32767.0 * std::sin(2.0 * M_PI * 440.0 * n / 48000.0)));
                std::memcpy(static_cast<u8*>(p1) + 2 * n, &v, 2);
            }
            EXPECT_EQ(DirectSoundSampleUnlock(s, p1, p2, l1, l2), kXMixOk);
            // From here on the destructor owns the release, so tests must not release the sample
            // themselves.
            samples.push_back(s);
            return s;
        }
        // Voice i of the 2-D or 3-D pool, given the sample the way the core binds it.
        DirectSoundChannel* voice(bool threeD, s32 i, DirectSoundSample* s) {
            ChannelReal* real = nullptr;
            EXPECT_EQ(XMixChannelPoolGetChannel(threeD ? output->pool2 : output->pool, i, &real), kXMixOk);
            auto* v = dynamic_cast<DirectSoundChannel*>(real);
            // Given no sample, the voice comes back unbound, and a pool entry of another type
            // comes back as null. Tests therefore check the sample or the voice before using it.
            if (!v || !s) return v;
            v->sound = s;
            v->mode = s->mode;
            v->loopCount = -1;
            // The voice reads its 3-D settings from this record during allocate, so a test that
            // wants particular distances or cones has to fill in owner before it calls voice().
            v->publicChannel = &owner;
            v->flags = kXMixRealAllocated | kXMixRealPaused;  // as the core starts it: paused
            EXPECT_EQ(v->allocate(s), kXMixOk);
            return v;
        }
    };

    // Steps one millisecond at a time instead of jumping, so work driven by the clock sees every
    // step in between.
    static void Run(u32 ms) {
        for (u32 i = 0; i < ms; ++i) host::AudioClockProcess().advance(1);
    }
    // from counts stereo frames and side is 0 for left or 1 for right, so frame 4800 on the right
    // starts at index 9601. With no samples in range the result is 0.0 and not a division by zero.
    static double Rms(const std::vector<float>& stereo, size_t from, int side) {
        double sum = 0.0;
        size_t n = 0;
        for (size_t i = from * 2 + size_t(side); i < stereo.size(); i += 2, ++n) sum += double(stereo[i]) * stereo[i];
        return n ? std::sqrt(sum / double(n)) : 0.0;
    }
};

// The scale is 2000 * log10(gain), cut off at -10000: 0.5 gives -602, and 0.000001 would give
// -12000 but is held at -10000. A gain of 0 has no logarithm and takes a floor that depends on the
// sample type, -8000 for float samples. Pan applies the same scale to what remains on the quieter
// side, negative towards the left.
TEST_F(XMixDsoundVoice, GainAndPanBecomeHundredthsOfADecibel) {
    const struct {
        float gain;
        bool floatSample;
        s32 volume;
    } volumes[] = {{1.0f, false, 0}, {0.0f, false, -10000}, {0.0f, true, -8000}, {0.5f, false, -602},
                   {0.000001f, false, -10000}};
    for (const auto& v : volumes) EXPECT_EQ(DirectSoundVolume(v.gain, v.floatSample), v.volume) << v.gain;
    const struct {
        float pan;
        s32 value;
    } pans[] = {{0.0f, 0}, {-1.0f, -10000}, {1.0f, 10000}, {-0.5f, -602}, {0.5f, 602}};
    for (const auto& p : pans) EXPECT_EQ(DirectSoundPan(p.pan), p.value) << p.pan;
}

// A looping sine on a 2-D voice plays on the card: left louder than right by
// the pan, pausing stops it and gives the voice back, resuming plays it again.
TEST_F(XMixDsoundVoice, ASineOnAHardwareVoicePlaysPausesAndResumes) {
    Made m;
    ASSERT_EQ(m.init(), kXMixOk);
    DirectSoundSample* s = m.sine(kXMixModeLoopNormal);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->softwareLocation, 0);  // the card mixes 2-D voices
    DirectSoundChannel* v = m.voice(false, 0, s);
    ASSERT_NE(v, nullptr);
    // 100 Hz is the lowest frequency DirectSound accepts for a buffer.
    EXPECT_EQ(v->minFrequency, 100.0f);
    EXPECT_EQ(v->setFrequency(48000.0f), kXMixOk);
    EXPECT_EQ(v->setVolume(1.0f), kXMixOk);
    EXPECT_EQ(v->setPan(-0.5f, 1.0f), kXMixOk);
    // The count need not be zero here, as an open output can hold a voice for its probe sample, so
    // the test compares against this starting value.
    const u32 before = host::DsHardwareVoicesInUse();
    EXPECT_EQ(v->start(), kXMixOk);  // paused: nothing plays yet
    bool playing = false;
    EXPECT_EQ(v->isPlaying(&playing), kXMixOk);
    // isPlaying reports that the voice has been started, even while it is paused; the buffer's own
    // status, read next, shows that the card is not running it.
    EXPECT_TRUE(playing);
    u32 status = 0;
    ASSERT_EQ(v->buffer->getStatus(&status), host::DsResult::Ok);
    EXPECT_EQ(status & host::kDsStatusPlaying, 0u);
    EXPECT_EQ(v->setPaused(false), kXMixOk);
    // The test plays the core's part here and updates the flags by hand, which replaces both the
    // allocated and the paused bits.
    v->flags = kXMixRealPlaying;
    ASSERT_EQ(v->buffer->getStatus(&status), host::DsResult::Ok);
    EXPECT_EQ(status, host::kDsStatusPlaying | host::kDsStatusLooping);
    // A hardware voice is taken when the buffer begins to play, not when it is allocated.
    EXPECT_EQ(host::DsHardwareVoicesInUse(), before + 1);
    Run(1500);  // longer than the sample: it loops
    std::vector<float> heard = m.device()->memorySink()->samples();
    ASSERT_GE(heard.size(), 2u * 48000u);
    // Measuring starts at frame 4800, 100 ms in, so the start of playback does not pull the level
    // down.
    const double left = Rms(heard, 4800, 0), right = Rms(heard, 4800, 1);
    // The RMS of a sine is its peak over the square root of two, here 0.5 / 1.414 = 0.354.
    EXPECT_NEAR(left, 0.5 / std::sqrt(2.0), 0.01);
    // Pan -0.5 turns the right side down by 602 hundredths of a decibel, and 10^(-6.02 / 20) is
    // 0.5.
    EXPECT_NEAR(right / left, 0.5, 0.01);
    std::vector<float> mono;
    for (size_t i = 2 * 4800; i < heard.size(); i += 2) mono.push_back(heard[i]);
    // A level check alone would also pass for noise. Comparing 440 Hz with its neighbour 400 Hz
    // shows that the tone is played at its proper pitch.
    EXPECT_GT(xmixtest::Magnitude(mono, 440.0, 48000.0), 10.0 * xmixtest::Magnitude(mono, 400.0, 48000.0));

    EXPECT_EQ(v->setPaused(true), kXMixOk);
    EXPECT_EQ(host::DsHardwareVoicesInUse(), before);
    // This counts floats, two to a frame, so the check below halves it before adding 2400 frames,
    // 50 ms, for the output to run dry.
    const size_t paused = m.device()->memorySink()->samples().size();
    Run(200);
    heard = m.device()->memorySink()->samples();
    EXPECT_LT(Rms(heard, paused / 2 + 2400, 0), 1e-6);  // the lead mixed before the pause has drained
    EXPECT_EQ(v->setPaused(false), kXMixOk);
    ASSERT_EQ(v->buffer->getStatus(&status), host::DsResult::Ok);
    EXPECT_EQ(status, host::kDsStatusPlaying | host::kDsStatusLooping);
    // Resuming takes a hardware voice again, as pausing gave it up; playback can thus depend on
    // one being free at that moment.
    EXPECT_EQ(host::DsHardwareVoicesInUse(), before + 1);

    EXPECT_EQ(v->stop(true), kXMixOk);
    // stop(true) also gives up the buffer, so isPlaying has to answer without one, and it says
    // false instead of failing.
    EXPECT_EQ(v->buffer, nullptr);
    EXPECT_EQ(host::DsHardwareVoicesInUse(), before);
    EXPECT_EQ(v->isPlaying(&playing), kXMixOk);
    EXPECT_FALSE(playing);
}

// With 16-bit mono at 48000 Hz, 250 ms is 12000 samples or 24000 bytes, so the three units should
// land on the same byte and read back alike in every unit.
TEST_F(XMixDsoundVoice, PositionsInMillisecondsSamplesAndBytesMeetAtOneByte) {
    Made m;
    ASSERT_EQ(m.init(), kXMixOk);
    DirectSoundChannel* v = m.voice(false, 1, m.sine(kXMixModeLoopOff));
    ASSERT_NE(v, nullptr);
    const struct {
        u32 value, unit;
    } cases[] = {{250, kXMixTimeUnitMs}, {12000, kXMixTimeUnitPcm}, {24000, kXMixTimeUnitPcmBytes}};
    for (const auto& c : cases) {
        // Going back to the start first makes sure that a case passes through its own seek and not
        // through the position left by the one before.
        ASSERT_EQ(v->setPosition(0, kXMixTimeUnitPcm), kXMixOk);
        ASSERT_EQ(v->setPosition(c.value, c.unit), kXMixOk) << c.unit;
        u32 bytes = 0, samples = 0, ms = 0;
        EXPECT_EQ(v->getPosition(&bytes, kXMixTimeUnitPcmBytes), kXMixOk);
        EXPECT_EQ(v->getPosition(&samples, kXMixTimeUnitPcm), kXMixOk);
        EXPECT_EQ(v->getPosition(&ms, kXMixTimeUnitMs), kXMixOk);
        EXPECT_EQ(bytes, 24000u) << c.unit;
        EXPECT_EQ(samples, 12000u);
        EXPECT_EQ(ms, 250u);
    }
    u32 out = 0;
    // An unsupported unit is refused both when setting and when getting.
    EXPECT_EQ(v->setPosition(1, 8), kXMixErrFormat);
    EXPECT_EQ(v->getPosition(&out, 8), kXMixErrFormat);
    EXPECT_EQ(v->setPan(0.0f, 1.0f), kXMixOk);
}

// A 3-D voice gets its whole record at allocation; while it plays, later
// changes wait for the output's update to commit them with the listener.
TEST_F(XMixDsoundVoice, ThreeDRecordAtOnceThenChangesWaitForTheCommit) {
    Made m;
    ASSERT_EQ(m.init(), kXMixOk);
    ASSERT_NE(m.output->pool2, nullptr);
    // These go in before voice() because allocation copies them into the buffer's 3-D record.
    m.owner.minDistance = 2.0f;
    m.owner.maxDistance = 50.0f;
    m.owner.coneInsideAngle = 90.5f;
    m.owner.coneOutsideAngle = 180.0f;
    m.owner.coneOutsideVolume = 0.5f;
    m.owner.coneOrientation = {0.0f, 0.0f, -1.0f};
    DirectSoundSample* s = m.sine(kXMixModeLoopNormal | kXMixMode3D | 0x40000);  // head-relative
    DirectSoundChannel* v = m.voice(true, 0, s);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->buffer3D, nullptr);
    host::Ds3DParams p;
    ASSERT_EQ(v->buffer3D->getAllParameters(&p), host::DsResult::Ok);
    EXPECT_EQ(p.minDistance, 2.0f);
    EXPECT_EQ(p.maxDistance, 50.0f);
    // Cone angles are whole degrees on the card, so 90.5 is cut to 90.
    EXPECT_EQ(p.insideConeAngle, 90u);
    EXPECT_EQ(p.outsideConeAngle, 180u);
    // The outside volume uses the same hundredths of a decibel as the voice volume: 0.5 becomes
    // -602.
    EXPECT_EQ(p.coneOutsideVolume, -602);
    EXPECT_EQ(p.coneOrientation.z, -1.0f);
    EXPECT_EQ(p.mode, host::kDs3DModeHeadRelative);
    EXPECT_EQ(v->setPan(0.5f, 1.0f), kXMixErrFormat);  // a 3-D buffer has no pan

    // Clearing the paused bit is what switches the voice to deferred changes; a paused voice takes
    // them at once, as the next test relies on.
    v->flags = kXMixRealPlaying;
    m.owner.position = {3.0f, 0.0f, 4.0f};
    EXPECT_EQ(v->set3DAttributes(), kXMixOk);
    ASSERT_EQ(v->buffer3D->getAllParameters(&p), host::DsResult::Ok);
    EXPECT_EQ(p.position.x, 0.0f);  // not yet
    // The output's update is the commit point. Without this call the card would keep the old
    // position although set3DAttributes returned success.
    ASSERT_EQ(m.d->update(m.state), kXMixOk);
    ASSERT_EQ(v->buffer3D->getAllParameters(&p), host::DsResult::Ok);
    EXPECT_EQ(p.position.x, 3.0f);
    EXPECT_EQ(p.position.z, 4.0f);
}

// Several listeners leave only the distance; virtual positions sit at the
// listener plus the scaled direction, and at the listener there is none.
TEST_F(XMixDsoundVoice, ThreeDPlacementBesidesOneListener) {
    Made m;
    ASSERT_EQ(m.init(), kXMixOk);
    DirectSoundChannel* v = m.voice(true, 1, m.sine(kXMixMode3D));
    ASSERT_NE(v, nullptr);
    XMixSystemObject* system = m.rig.system;
    system->listeners[0].position = {1.0f, 2.0f, 3.0f};
    // With the listener at (1, 2, 3): two listeners ignore the position and put the sound at (0,
    // 0, distance), here 7. In virtual mode the direction (0, 0, 10) is cut to length one and
    // multiplied by scale3D, so z is 3 + 2 = 5, and the minimum distance becomes 1. A sound at the
    // listener has no direction to normalise and stays where the listener is. Otherwise the
    // position goes through unchanged.
    const struct {
        s32 listeners;
        u8 virtualPosition;
        XMixVector at;
        host::DsVector placed;
        float minDistance;
    } cases[] = {
        {2, 0, {9.0f, 9.0f, 9.0f}, {0.0f, 0.0f, 7.0f}, 4.0f},
        {1, 1, {1.0f, 2.0f, 13.0f}, {1.0f, 2.0f, 5.0f}, 1.0f},
        {1, 1, {1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}, 1.0f},  // at the listener
        {1, 0, {1.0f, 2.0f, 13.0f}, {1.0f, 2.0f, 13.0f}, 4.0f},
    };
    // Differs from any distance that could be worked out from the positions below, so a z of 7 can
    // only have come from this field.
    m.owner.distance = 7.0f;
    m.owner.minDistance = 4.0f;
    system->scale3D = 2.0f;
    for (const auto& c : cases) {
        system->listenerCount = c.listeners;
        system->virtualPosition = c.virtualPosition;
        m.owner.position = c.at;
        ASSERT_EQ(v->set3DAttributes(), kXMixOk);  // paused: at once
        host::Ds3DParams p;
        ASSERT_EQ(v->buffer3D->getAllParameters(&p), host::DsResult::Ok);
        EXPECT_EQ(p.position.x, c.placed.x) << c.listeners << int(c.virtualPosition);
        EXPECT_EQ(p.position.y, c.placed.y);
        EXPECT_EQ(p.position.z, c.placed.z);
        EXPECT_EQ(p.minDistance, c.minDistance);
    }
    // Puts back the plain single-listener setup before m closes the output and destroys the rig.
    system->listenerCount = 1;
    system->virtualPosition = 0;
}

TEST_F(XMixDsoundVoice, InitProbesTheNewestEaxTheCardOffersAndCloseTearsItDown) {
    // Written in the order the probe asks. Bits 0, 1, 2, 11, 12 and 13 make up the expected mask,
    // 0x7 + 0x3800 = 0x3807.
    std::vector<host::DsPropertyId> eax2Partial = Ids(kEax2Listener, {0, 1, 11, 12, 13, 2});
    const struct {
        const char* name;
        std::vector<host::DsPropertyId> support;
        s32 level;
        u32 mask;
        Guid roomSet;
        u32 roomId;
    } cases[] = {
        {"EAX 4.0", Eax4(), kDsEax40, 0, kEax4Slot[0], 5},
        {"EAX 3.0 ids 0-11", Ids(kEax3Listener, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), kDsEax30, 0xFFF,
         kEax3Listener, 5},
        // Asked in the order 0, 1, 11, 12, 13, 2, 3: the probe stops at 3.
        {"EAX 2.0", eax2Partial, kDsEax20, 0x3807, kEax2Listener, 2},
    };
    for (const auto& c : cases) {
        // Has to come before init, which probes once and picks the class of the 3-D voices from
        // the result.
        host::DsSetPropertySupport(c.support);
        {
            Made m;
            ASSERT_EQ(m.init(), kXMixOk) << c.name;
            EXPECT_EQ(DirectSoundGetEaxLevel(m.state), c.level) << c.name;
            EXPECT_EQ(DirectSoundGetEaxMask(m.state), c.mask) << c.name;
            // Taking the calls also empties the log, so the next take shows just what happened
            // since.
            std::vector<host::DsPropertyCall> calls = host::DsTakePropertyCalls();
            ASSERT_EQ(calls.size(), 1u) << c.name;
            EXPECT_TRUE(Is(calls[0], c.roomSet, c.roomId)) << c.name;
            // -10000 is the bottom of the scale, so init leaves the room effect silent until a
            // reverb is set.
            EXPECT_EQ(Word(calls[0].data, 0), -10000);
            ChannelReal* real = nullptr;
            ASSERT_EQ(XMixChannelPoolGetChannel(m.output->pool2, 0, &real), kXMixOk);
            // The level chosen by the probe also decides the voice class in the 3-D pool, since
            // each level addresses its source properties differently.
            const bool variant = c.level == kDsEax40   ? dynamic_cast<DirectSoundChannelEax4*>(real) != nullptr
                                 : c.level == kDsEax30 ? dynamic_cast<DirectSoundChannelEax3*>(real) != nullptr
                                                       : dynamic_cast<DirectSoundChannelEax2*>(real) != nullptr;
            EXPECT_TRUE(variant) << c.name;
            EXPECT_EQ(host::DsHardwareVoicesInUse(), 1u);  // the probe sample's
        }
        // m is gone by now, so these are the calls made while closing.
        const std::vector<host::DsPropertyCall> calls = host::DsTakePropertyCalls();
        if (c.level == kDsEax40) {
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_TRUE(Is(calls[0], kEax4Slot[2], 1));
            EXPECT_TRUE(Is(calls[1], kEax4Slot[3], 1));
            // On EAX 4.0 closing sends four zero bytes to property 1 of slots 2 and 3; slots 0 and
            // 1 get nothing.
            EXPECT_EQ(calls[0].data, std::vector<u8>(4, 0));
        } else {
            ASSERT_EQ(calls.size(), 1u) << c.name;
            EXPECT_TRUE(Is(calls[0], c.roomSet, c.roomId));
            // At the older levels closing turns the room down to silence once more.
            EXPECT_EQ(Word(calls[0].data, 0), -10000);
        }
        EXPECT_EQ(host::DsHardwareVoicesInUse(), 0u) << c.name;
    }
    // Without support the voices are plain and the card is told nothing.
    host::DsSetPropertySupport({});
    Made m;
    ASSERT_EQ(m.init(), kXMixOk);
    EXPECT_EQ(DirectSoundGetEaxLevel(m.state), kDsEaxNone);
    const XMixReverbProperties off = XMixReverbOffPreset();
    // Without EAX the call still succeeds, so callers need no special case for a card that has no
    // reverb.
    EXPECT_EQ(m.d->setReverbProperties(m.state, &off), kXMixOk);
    EXPECT_TRUE(host::DsTakePropertyCalls().empty());
}

// Each value carries the index of its word in the structure: Direct is word 0 and -100,
// ObstructionLFRatio is word 5 and 0.05, AirAbsorptionFactor is word 16 and 0.16. A value that
// turns up in the wrong place therefore tells where it came from. Flags, word 17, leaves the
// instance bits clear.
XMixReverbChannelProperties Numbered() {
    XMixReverbChannelProperties p = {};
    p.Direct = -100;
    p.DirectHF = -101;
    p.Room = -102;
    p.RoomHF = -103;
    p.Obstruction = -104;
    p.ObstructionLFRatio = 0.05f;
    p.Occlusion = -106;
    p.OcclusionLFRatio = 0.07f;
    p.OcclusionRoomRatio = 0.08f;
    p.OcclusionDirectRatio = 0.09f;
    p.Exclusion = -110;
    p.ExclusionLFRatio = 0.11f;
    p.OutsideVolumeHF = -112;
    p.DopplerFactor = 0.13f;
    p.RolloffFactor = 0.14f;
    p.RoomRolloffFactor = 0.15f;
    p.AirAbsorptionFactor = 0.16f;
    p.Flags = 0x3;
    return p;
}

// Per-voice reverb: EAX 2.0 maps the 18 words onto its 13, EAX 3.0 takes them
// as they are, EAX 4.0 names the FX slots of the instances first.
TEST_F(XMixDsoundVoice, VoiceReverbGoesToEachLevelsSourceProperties) {
    {
        host::DsSetPropertySupport(Ids(kEax2Listener, {0, 1, 11, 12, 13, 2, 3, 5, 6, 7, 8, 9, 10, 14, 4, 15}));
        Made m;
        ASSERT_EQ(m.init(), kXMixOk);
        DirectSoundChannel* v = m.voice(true, 0, m.sine(kXMixMode3D));
        ASSERT_NE(v, nullptr);
        // Throws away what init and the binding of the voice sent, so that the count below covers
        // just the call under test.
        host::DsTakePropertyCalls();
        const XMixReverbChannelProperties in = Numbered();
        ASSERT_EQ(v->setReverbProperties(&in), kXMixOk);
        const std::vector<host::DsPropertyCall> calls = host::DsTakePropertyCalls();
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_TRUE(Is(calls[0], kEax2Buffer, 1));
        // 13 words of 4 bytes.
        ASSERT_EQ(calls[0].data.size(), 52u);
        const s32 ints[] = {-100, -101, -102, -103};
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Word(calls[0].data, i), ints[i]);
        // After the first four words the two layouts part: word 4 here is word 15 of the public
        // structure, 5 is 4, 9 is 8, 10 is 12, 11 is 16 and 12 is 17.
        EXPECT_EQ(FloatWord(calls[0].data, 4), 0.15f);  // room rolloff
        EXPECT_EQ(Word(calls[0].data, 5), -104);
        EXPECT_EQ(FloatWord(calls[0].data, 9), 0.08f);
        EXPECT_EQ(Word(calls[0].data, 10), -112);
        EXPECT_EQ(FloatWord(calls[0].data, 11), 0.16f);
        EXPECT_EQ(Word(calls[0].data, 12), 3);
        // Filled with nonzero values beforehand, so the zeros checked below must have been written
        // by the call.
        XMixReverbChannelProperties out = Numbered();
        ASSERT_EQ(v->getReverbProperties(&out), kXMixOk);
        EXPECT_EQ(out.Direct, -100);
        EXPECT_EQ(out.OcclusionRoomRatio, 0.08f);
        EXPECT_EQ(out.AirAbsorptionFactor, 0.16f);
        EXPECT_EQ(out.OcclusionDirectRatio, 0.0f);  // words 9, 10, 11, 13, 14 read back 0
        EXPECT_EQ(out.Exclusion, 0);
        EXPECT_EQ(out.ExclusionLFRatio, 0.0f);
        EXPECT_EQ(out.DopplerFactor, 0.0f);
        EXPECT_EQ(out.RolloffFactor, 0.0f);
    }
    {
        // Six ids are enough for EAX 3.0; the probe does not need the complete set to choose the
        // level.
        host::DsSetPropertySupport(Ids(kEax3Listener, {0, 1, 2, 3, 4, 5}));
        Made m;
        ASSERT_EQ(m.init(), kXMixOk);
        DirectSoundChannel* v = m.voice(true, 0, m.sine(kXMixMode3D));
        ASSERT_NE(v, nullptr);
        host::DsTakePropertyCalls();
        const XMixReverbChannelProperties in = Numbered();
        ASSERT_EQ(v->setReverbProperties(&in), kXMixOk);
        std::vector<host::DsPropertyCall> calls = host::DsTakePropertyCalls();
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_TRUE(Is(calls[0], kEax3Buffer, 1));
        // 18 words of 4 bytes, each at the same index as in the public structure.
        ASSERT_EQ(calls[0].data.size(), 72u);
        EXPECT_EQ(FloatWord(calls[0].data, 14), 0.14f);
        // Occlusion: direct / 4, direct and room, in hundredths of a decibel.
        m.owner.directLevel = 1.0f;
        ASSERT_EQ(v->setOcclusion(0.5f, 0.75f), kXMixOk);
        calls = host::DsTakePropertyCalls();
        ASSERT_EQ(calls.size(), 1u);
        // Occlusion 0.5 leaves a gain of 0.5, or -602, and 0.75 leaves 0.25, or -1204. The shift
        // rounds down, so the direct word is -151, where dividing by 4 would give -150.
        EXPECT_EQ(Word(calls[0].data, 0), -602 >> 2);
        EXPECT_EQ(Word(calls[0].data, 1), -602);
        EXPECT_EQ(Word(calls[0].data, 2), -1204);
        EXPECT_EQ(Word(calls[0].data, 3), -103);  // the rest as it was
    }
    {
        host::DsSetPropertySupport(Eax4());
        Made m;
        ASSERT_EQ(m.init(), kXMixOk);
        DirectSoundChannel* v = m.voice(true, 0, m.sine(kXMixMode3D));
        ASSERT_NE(v, nullptr);
        host::DsTakePropertyCalls();
        XMixReverbChannelProperties in = Numbered();
        // Bits 0x8, 0x10 and 0x20 select instances 0, 1 and 2; 0x1 is an ordinary flag. Instances
        // 0 and 2 are chosen here, which means slots 0 and 3.
        in.Flags = 0x8 | 0x20 | 0x1;
        ASSERT_EQ(v->setReverbProperties(&in), kXMixOk);
        std::vector<host::DsPropertyCall> calls = host::DsTakePropertyCalls();
        ASSERT_EQ(calls.size(), 2u);
        ASSERT_TRUE(Is(calls[0], kEax4Source, 27));
        EXPECT_EQ(std::memcmp(calls[0].data.data(), kEax4Slot[0].b, 16), 0);
        EXPECT_EQ(std::memcmp(calls[0].data.data() + 16, kEax4Slot[3].b, 16), 0);
        ASSERT_TRUE(Is(calls[1], kEax4Source, 1));
        EXPECT_EQ(Word(calls[1].data, 17), 0x1);  // the instance bits stay out
        // The source call carries two slot GUIDs, so three instances cannot be expressed and the
        // request is refused. Nothing may reach the card either: the count of 2 further down
        // includes any call made here.
        in.Flags = 0x8 | 0x10 | 0x20;
        EXPECT_EQ(v->setReverbProperties(&in), kXMixErrUnsupported);
        in.Flags = 0x20;  // instance 2 alone
        ASSERT_EQ(v->setReverbProperties(&in), kXMixOk);
        calls = host::DsTakePropertyCalls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(std::memcmp(calls[0].data.data(), kEax4Slot[3].b, 16), 0);
        EXPECT_EQ(calls[0].data[16] | calls[0].data[31], 0);  // the null GUID second
        XMixReverbChannelProperties out = {};
        ASSERT_EQ(v->getReverbProperties(&out), kXMixOk);
        // The card never sees the instance bits, yet reading back returns them, so the voice has
        // to remember the choice itself.
        EXPECT_EQ(out.Flags & 0x78, 0x20u);
    }
}

// The listener's reverb goes to each level's set; EAX 4.0 instance 1 lives in
// FX slot 2, which holds the reverb effect once loaded.
TEST_F(XMixDsoundVoice, ListenerReverbGoesToEachLevelsSet) {
    XMixReverbProperties p = XMixReverbOffPreset();
    p.Environment = -1;  // sent as 0
    p.Room = -1234;
    // Bit 0x100 must not reach the card: 0x1F3 arrives as 0xF3.
    p.Flags = 0x1F3;
    // EAX 2.0 takes 14 words, room first and environment at word 9. The later levels take 28
    // words, environment first and room at word 3. The flags come last in both, at word 13 or 27.
    const struct {
        std::vector<host::DsPropertyId> support;
        s32 instance;
        Guid set;
        size_t bytes;
        size_t roomWord, environmentWord, flagsWord;
    } cases[] = {
        {Ids(kEax2Listener, {0, 1, 11, 12, 13, 2}), 0, kEax2Listener, 56, 0, 9, 13},
        {Ids(kEax3Listener, {0, 1, 2}), 0, kEax3Listener, 112, 3, 0, 27},
        {Eax4(), 0, kEax4Slot[0], 112, 3, 0, 27},
        {Eax4(), 1, kEax4Slot[2], 112, 3, 0, 27},
        {Eax4(), 1, kEax4Slot[2], 112, 3, 0, 27},  // loaded already
        {Eax4(), 2, kEax4Slot[3], 112, 3, 0, 27},
    };
    for (const auto& c : cases) {
        host::DsSetPropertySupport(c.support);
        Made m;
        ASSERT_EQ(m.init(), kXMixOk);
        host::DsTakePropertyCalls();
        p.Instance = c.instance;
        ASSERT_EQ(m.d->setReverbProperties(m.state, &p), kXMixOk);
        std::vector<host::DsPropertyCall> calls = host::DsTakePropertyCalls();
        ASSERT_FALSE(calls.empty());
        // Whether the effect is loaded here depends on what ran earlier in the process, so one
        // call and two calls are both accepted.
        if (calls.size() == 2) {
            // The effect goes into the slot the first time it is used in the process.
            ASSERT_TRUE(Is(calls[0], c.set, 0x10001));
            // The load record is the effect's GUID in words 0 to 3, followed by the three words 0,
            // 1 and 1.
            EXPECT_EQ(std::memcmp(calls[0].data.data(), kReverbEffect.b, 16), 0);
            EXPECT_EQ(Word(calls[0].data, 4), 0);
            EXPECT_EQ(Word(calls[0].data, 5), 1);
            EXPECT_EQ(Word(calls[0].data, 6), 1);
            // With the load removed, the checks below are the same for a first use and for a later
            // one.
            calls.erase(calls.begin());
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(Is(calls[0], c.set, 1)) << c.instance;
        ASSERT_EQ(calls[0].data.size(), c.bytes);
        EXPECT_EQ(Word(calls[0].data, c.roomWord), -1234);
        EXPECT_EQ(Word(calls[0].data, c.environmentWord), 0);
        EXPECT_EQ(Word(calls[0].data, c.flagsWord), 0xF3);
        EXPECT_EQ(m.d->setReverbProperties(m.state, nullptr), kXMixErrInvalidParam);
    }
    // Slot 2 was used above: it never takes the effect a second time.
    host::DsSetPropertySupport(Eax4());
    // A new rig and output, yet the slot still counts as loaded: that knowledge outlives the
    // closing of an output.
    Made m;
    ASSERT_EQ(m.init(), kXMixOk);
    host::DsTakePropertyCalls();
    p.Instance = 1;
    ASSERT_EQ(m.d->setReverbProperties(m.state, &p), kXMixOk);
    EXPECT_EQ(host::DsTakePropertyCalls().size(), 1u);
}

}  // namespace
