/*
 * Runs the OpenAL output against a fake library that keeps a configuration, a log of calls and the
 * contents of the buffers. A test sets up the fake's devices, extensions or failures, drives the
 * output through its driver functions, then compares the log and the output's own fields with what
 * the rules demand. AlMade is never handed the fake, so both meet through the process, and outputs
 * within one test share its log. Hence the order in many tests: configure, clear the log, make the
 * call, read the log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sound/xmix/output/XMixOpenALKit.h"
#include "sound/xmix/output/xmix_eax.h"
#include "sound/xmix/xmix_reverbi.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

using xmixtest::AlMade;
using xmixtest::FakeAl;

// Each test gets a new fixture and so a new FakeAl. The clock belongs to the process, so TearDown
// returns it to real time for the tests that follow.
class XMixOpenAL : public ::testing::Test {
protected:
    void TearDown() override { host::AudioClockProcess().setManual(false); }
    FakeAl al;
};

// Builds a device that is usable by default: it opens, gives a context and reports version 1.1.
// The name in the library's list and the one the opened device reports are separate, as the
// enumeration has to tell them apart.
FakeAlDevice Device(const char* list, const char* own, int opens = 1, int context = 1, int minor = 1) {
    FakeAlDevice d = {};
    std::snprintf(d.listName, sizeof(d.listName), "%s", list);
    std::snprintf(d.ownName, sizeof(d.ownName), "%s", own);
    d.opens = opens;
    d.context = context;
    d.major = 1;
    d.minor = minor;
    return d;
}

// Asks for the count first and then for each index below it. The count starts at -1, so a failed
// query gives an empty list instead of a loop over garbage.
std::vector<std::string> DriverNames(AlMade& m) {
    s32 count = -1;
    EXPECT_EQ(m.d->getDriverCount(m.state, &count), kXMixOk);
    std::vector<std::string> names;
    for (s32 i = 0; i < count; ++i) {
        char name[64] = {};
        EXPECT_EQ(m.d->getDriverName(m.state, i, name, sizeof(name)), kXMixOk);
        names.push_back(name);
    }
    return names;
}

TEST_F(XMixOpenAL, EnumerationListsEachUsableDeviceOnceByItsOwnName) {
    // Of the six, one won't open, one gives no context, one reports 1.0 and one repeats a name
    // already taken. The repeat shows only in the device's own name, as its list name differs.
    al.configure([](FakeAlConfig& c) {
        c.deviceCount = 6;
        c.devices[0] = Device("first", "First Device");
        c.devices[1] = Device("closed", "Closed", 0);
        c.devices[2] = Device("no context", "No Context", 1, 0);
        c.devices[3] = Device("old", "Old Device", 1, 1, 0);  // version 1.0
        c.devices[4] = Device("first again", "First Device");
        c.devices[5] = Device("second", "Second Device");
    });
    AlMade m;
    EXPECT_EQ(DriverNames(m), (std::vector<std::string>{"First Device", "Second Device"}));
    char small[4];
    // A name that doesn't fit is cut and still terminated: four bytes hold "Sec" and the NUL, and
    // the call succeeds.
    EXPECT_EQ(m.d->getDriverName(m.state, 1, small, sizeof(small)), kXMixOk);
    EXPECT_STREQ(small, "Sec");
    // Two devices were kept, so 2 is the first index out of range, although the library listed
    // six.
    EXPECT_EQ(m.d->getDriverName(m.state, 2, small, sizeof(small)), kXMixErrInvalidParam);
    EXPECT_EQ(m.d->getDriverCount(m.state, nullptr), kXMixErrInvalidParam);
    // Every device that opened is closed again.
    EXPECT_EQ(al.lines("alcOpenDevice").size(), 6u);
    // The device that refused to open has nothing to close. Six opens in total also show that the
    // list is built once: the count and name queries after the first don't open the devices again.
    EXPECT_EQ(al.lines("alcCloseDevice").size(), 5u);
}

TEST_F(XMixOpenAL, TheThirtyThirdDeviceIsNotListed) {
    al.configure([](FakeAlConfig& c) {
        // One more than the output keeps: indices 0 to 31 are listed, and the query still succeeds
        // without the last device.
        c.deviceCount = 33;
        for (int i = 0; i < 33; ++i) {
            const std::string name = "device " + std::to_string(i);
            c.devices[i] = Device(name.c_str(), name.c_str());
        }
    });
    AlMade m;
    const std::vector<std::string> names = DriverNames(m);
    ASSERT_EQ(names.size(), 32u);
    EXPECT_EQ(names.back(), "device 31");
}

TEST_F(XMixOpenAL, ALibraryMissingAnEntryPointFailsEveryQueryWith60) {
    // The module loads, but the lookup of its functions fails, which is a different path from a
    // library that isn't there. The query and init must both report it.
    host::AudioModuleAddForTest("openal32.dll", KV_XMIX_TESTMOD);  // a shared object without them
    AlMade m;
    s32 count = 0;
    EXPECT_EQ(m.d->getDriverCount(m.state, &count), kXMixErrOutputInit);
    EXPECT_EQ(m.init(), kXMixErrOutputInit);
}

TEST_F(XMixOpenAL, CapsFollowTheDriverNameAndTheEaxExtension) {
    // The low bits follow the name: 0x11 for "Card", 0x12 for the three software names. The
    // highest extension adds one more bit, so "MMSYSTEM" with EAX3.0 and EAX2.0 gives 0x12 + 0x200
    // = 0x212. The limits here are the ones announced by the query; init has its own, for example
    // 30 sources where 32 are announced for EAX2.0.
    const struct {
        const char* name;
        const char* extensions;
        u32 caps;
        s32 limit;
    } cases[] = {
        {"Card", "", 0x11, 8},
        {"Generic Software", "", 0x12, 8},
        {"DirectSound", "EAX2.0", 0x112, 32},
        {"MMSYSTEM", "EAX3.0 EAX2.0", 0x212, 64},
        {"Card", "EAX4.0 EAX3.0", 0x411, 64},
        {"Card", "EAX5.0 EAX4.0", 0x811, 128},
    };
    for (const auto& c : cases) {
        al.configure([&](FakeAlConfig& f) {
            f.devices[0] = Device(c.name, c.name);
            std::snprintf(f.extensions, sizeof(f.extensions), "%s", c.extensions);
        });
        // A new output for each case, because one that has already enumerated would keep the
        // devices of the previous configuration.
        AlMade m;
        u32 caps = 0;
        // 99 is no result the query gives, so it shows whether the mode was written at all.
        s32 low = 0, high = 0, mode = 99, hw2D = 0, hw3D = 0, total = 0;
        ASSERT_EQ(m.d->getDriverCapsExtended(m.state, 0, &caps, &low, &high, &mode, &hw2D, &hw3D, &total), kXMixOk);
        EXPECT_EQ(caps, c.caps) << c.name << " " << c.extensions;
        EXPECT_EQ(low, 44100);
        EXPECT_EQ(high, 44100);
        EXPECT_EQ(hw2D, c.limit);
        EXPECT_EQ(hw3D, c.limit);
        EXPECT_EQ(total, c.limit);
        // Without EAX 5.0 the speaker mode stays as the caller had it; with
        // it but without its entry points, stereo.
        EXPECT_EQ(mode, caps & 0x800 ? kXMixSpeakerStereo : 99) << c.extensions;
        EXPECT_EQ(m.d->getDriverCapsExtended(m.state, 1, &caps, &low, &high, &mode, &hw2D, &hw3D, &total),
                  kXMixErrInvalidParam);
    }
}

TEST_F(XMixOpenAL, Eax5CapsAnnounceTheVersionAndMapTheSpeakerConfiguration) {
    // The last two rows are configurations without a mapping, above and below the known range: the
    // caller's mode must survive them, and the query still succeeds.
    const struct {
        int config;
        s32 mode;
    } cases[] = {{0, kXMixSpeakerStereo}, {1, kXMixSpeakerStereo}, {2, kXMixSpeakerQuad}, {3, kXMixSpeaker51},
                 {4, kXMixSpeakerRaw},    {5, kXMixSpeaker71},     {6, 99},                {-1, 99}};
    for (const auto& c : cases) {
        al.configure([&](FakeAlConfig& f) {
            std::snprintf(f.extensions, sizeof(f.extensions), "EAX5.0");
            f.eaxProcs = 1;
            f.speakerConfig = c.config;
        });
        al.clearLog();
        AlMade m;
        s32 mode = 99;
        // Each output pointer may be null; only the speaker mode is wanted here.
        ASSERT_EQ(m.d->getDriverCapsExtended(m.state, 0, nullptr, nullptr, nullptr, &mode, nullptr, nullptr, nullptr),
                  kXMixOk);
        EXPECT_EQ(mode, c.mode) << c.config;
        const std::vector<FakeAlEaxCall> calls = al.eax();
        // Exactly two calls, and their order matters: the version is announced with a set before
        // the speaker configuration is read with a get.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].set, 1);
        EXPECT_EQ(calls[0].property, 8u);
        EXPECT_EQ(calls[0].size, 8u);
        // The eight bytes are two 32-bit values, read one by one from offsets 0 and 4.
        const u32 announced[2] = {IXMixEax::Get(calls[0].bytes), IXMixEax::Get(calls[0].bytes + 4)};
        EXPECT_EQ(announced[0], 6u);
        EXPECT_EQ(announced[1], 2u);
        EXPECT_EQ(calls[1].set, 0);
        EXPECT_EQ(calls[1].property, 7u);
    }
}

TEST_F(XMixOpenAL, InitTakesTheSourcesTheDeviceGrantsUpToTheEaxLimit) {
    // Sources obtained are the smaller of what the device grants and the level's limit, and the
    // hardware channels are what remains after one source per output channel. EAX5.0 with six
    // channels gives 128 - 6 = 122; EAX4.0 with 20 granted gives 20 - 2 = 18. Two sources are just
    // enough for stereo and leave no hardware channel, while one source makes init fail.
    const struct {
        const char* extensions;
        int procs;
        int granted;
        s32 channels;
        XMixResult result;
        s32 level;
        s32 sources;
        s32 hardware;
    } cases[] = {
        {"", 0, 256, 2, kXMixOk, kOpenALEaxNone, 8, 6},
        {"EAX2.0", 1, 256, 2, kXMixOk, kOpenALEax20, 30, 28},
        {"EAX3.0", 1, 256, 2, kXMixOk, kOpenALEax30, 60, 58},
        {"EAX4.0", 0, 256, 2, kXMixOk, kOpenALEaxNone, 60, 58},  // no EAXSet: no level, the limit stays
        {"EAX5.0", 1, 256, 6, kXMixOk, kOpenALEax50, 128, 122},
        {"EAX4.0", 1, 20, 2, kXMixOk, kOpenALEax40, 20, 18},
        {"", 0, 2, 2, kXMixOk, kOpenALEaxNone, 2, 0},
        {"", 0, 1, 2, kXMixErrOutputInit, kOpenALEaxNone, 1, 0},
    };
    for (const auto& c : cases) {
        al.configure([&](FakeAlConfig& f) {
            std::snprintf(f.extensions, sizeof(f.extensions), "%s", c.extensions);
            f.eaxProcs = c.procs;
            f.sourceLimit = c.granted;
        });
        AlMade m;
        EXPECT_EQ(m.init(c.channels), c.result) << c.extensions << " " << c.granted;
        OpenALOutput* o = m.data();
        EXPECT_EQ(o->eaxLevel, c.level) << c.extensions;
        EXPECT_EQ(o->sourcesObtained, c.sources) << c.extensions << " " << c.granted;
        // A failed init still leaves its level and source count to be checked, but has no pool to
        // look at.
        if (c.result != kXMixOk) continue;
        EXPECT_EQ(o->hardwareChannels, c.hardware);
        EXPECT_EQ(o->firstMixSource, c.hardware);
        s32 pooled = -1;
        ASSERT_NE(m.rig.system->output->pool, nullptr);
        XMixChannelPoolGetCount(m.rig.system->output->pool, &pooled);
        EXPECT_EQ(pooled, c.hardware);
        // Both pool pointers of the system's output name the same pool, so a change to one must
        // keep the other in step.
        EXPECT_EQ(m.rig.system->output->pool2, m.rig.system->output->pool);
        EXPECT_EQ(m.d->close(m.state), kXMixOk);
        // Close has to give the sources back: the fake is shared by all the cases, and leftovers
        // would count here.
        EXPECT_EQ(al.liveSources(), 0);
    }
}

TEST_F(XMixOpenAL, EaxRamMakesEveryBufferAccessible) {
    al.configure([](FakeAlConfig& f) {
        std::snprintf(f.extensions, sizeof(f.extensions), "EAX2.0 EAX-RAM");
        f.eaxProcs = 1;
        f.bufferModeProcs = 1;
        f.sourceLimit = 4;
    });
    AlMade m;
    ASSERT_EQ(m.init(), kXMixOk);
    const std::vector<std::string> modes = al.lines("EAXSetBufferMode");
    // One call per buffer, not one per source: four sources, each with kBlocks buffers. The mix's
    // sources are included.
    ASSERT_EQ(modes.size(), size_t(4 * AlMade::kBlocks));
    EXPECT_EQ(modes[0], "EAXSetBufferMode 1 " + std::to_string(m.data()->slots[0].buffers[0]) + " 131075");
}

TEST_F(XMixOpenAL, OutputChannelCountsWithoutAFormatFailAfterTheSourcesAndCloseFreesThem) {
    for (s32 channels : {3, 5}) {
        // The checks below count log lines over a whole run, device enumeration included, so each
        // round starts from an empty fake.
        al.reset();
        AlMade m;
        EXPECT_EQ(m.init(channels), kXMixErrOutputDriverCall) << channels;
        // The format is looked up only after the sources exist, so the failed init leaves all 8
        // alive. Close must therefore work after a failed init too.
        EXPECT_EQ(al.liveSources(), 8);
        EXPECT_EQ(m.d->close(m.state), kXMixOk);
        EXPECT_EQ(al.liveSources(), 0);
        // One delete per source, each covering that source's whole set of buffers.
        EXPECT_EQ(al.lines("alDeleteBuffers").size(), 8u);
        // Enumeration opens devices and contexts as well, so the two totals are compared with each
        // other instead of with a fixed number.
        EXPECT_EQ(al.lines("alcDestroyContext").size(), al.lines("alcCloseDevice").size());
    }
    AlMade m;
    ASSERT_EQ(m.init(6), kXMixOk);
    EXPECT_EQ(m.data()->mixFormat, 0x120B);  // the value the library gives "AL_FORMAT_51CHN16"
}

TEST_F(XMixOpenAL, InitFailuresOfTheDeviceGive60) {
    const struct {
        int opens;
        int context;
    } cases[] = {{0, 1}, {1, 0}};
    for (const auto& c : cases) {
        al.reset();
        AlMade m;
        s32 count = 0;
        // This query makes the output store its device list while the device still works. Without
        // it, init would meet the broken device during enumeration and never reach its own open.
        ASSERT_EQ(m.d->getDriverCount(m.state, &count), kXMixOk);
        ASSERT_EQ(count, 1);
        // The device stops working between the query and init.
        al.configure([&](FakeAlConfig& f) {
            f.devices[0].opens = c.opens;
            f.devices[0].context = c.context;
        });
        EXPECT_EQ(m.init(), kXMixErrOutputInit);
        EXPECT_EQ(m.data()->libraryLoaded, 0);  // closed: the library is unloaded
    }
    // With no device at all, init fails without a list entry to open.
    al.configure([](FakeAlConfig& f) { f.deviceCount = 0; });
    AlMade m;
    EXPECT_EQ(m.init(), kXMixErrOutputInit);
}

TEST_F(XMixOpenAL, StartQueuesEveryBlockOnTheFirstMixSourceAndPlaysIt) {
    // With the clock held still, the feeder adds no blocks of its own, so the exact counts below
    // belong to start alone.
    host::AudioClockProcess().setManual(true);
    AlMade m;
    ASSERT_EQ(m.init(), kXMixOk);
    OpenALOutput* o = m.data();
    const u32 mix = o->slots[o->firstMixSource].source;
    al.clearLog();
    ASSERT_EQ(m.d->start(m.state), kXMixOk);
    // The whole ring is queued before playing: one upload per block, and a single play call.
    EXPECT_EQ(al.queued(mix), AlMade::kBlocks);
    EXPECT_EQ(al.lines("alSourcePlay " + std::to_string(mix)).size(), 1u);
    EXPECT_EQ(al.lines("alBufferData").size(), size_t(AlMade::kBlocks));
    // Buffers are filled in order from the first. The size is in bytes: 256 stereo frames of 16
    // bits make 1024.
    EXPECT_EQ(al.lines("alBufferData")[0], "alBufferData " + std::to_string(o->slots[o->firstMixSource].buffers[0]) +
                                                " 0x1103 1024 44100");
    // The reserved sources are the mix's; the hardware ones stay free.
    for (s32 i = 0; i < o->sourcesObtained; ++i) EXPECT_EQ(o->slots[i].inUse, i >= o->firstMixSource) << i;
    ASSERT_EQ(m.d->stop(m.state), kXMixOk);
    EXPECT_EQ(al.queued(mix), 0);
    for (s32 i = 0; i < o->sourcesObtained; ++i) EXPECT_EQ(o->slots[i].inUse, 0) << i;
}

TEST_F(XMixOpenAL, PositionFollowsTheProcessedBlocksAndRestartsADryStream) {
    host::AudioClockProcess().setManual(true);
    AlMade m;
    ASSERT_EQ(m.init(), kXMixOk);
    ASSERT_EQ(m.d->start(m.state), kXMixOk);
    OpenALOutput* o = m.data();
    const u32 mix = o->slots[o->firstMixSource].source;
    // Set by hand so that the expected positions don't depend on how much has been streamed.
    o->writePosition = 2 * AlMade::kBlock;
    // The position is the write position plus the processed blocks, wrapped at the ring's length.
    // With blocks of 256 frames and a ring of 1024: 512 + 256 = 768, and 512 + 3 * 256 = 1280
    // wraps to 256. When all blocks are processed the source has run dry, so the position comes
    // back to 512 and the source is played again.
    const struct {
        int processed;
        u32 position;
        size_t restarts;
    } cases[] = {{0, 512, 0}, {1, 768, 0}, {3, 256, 0}, {AlMade::kBlocks, 512, 1}};
    for (const auto& c : cases) {
        al.configure([&](FakeAlConfig& f) { f.processed = c.processed; });
        al.clearLog();
        u32 position = 0;
        ASSERT_EQ(m.d->getPosition(m.state, &position), kXMixOk);
        EXPECT_EQ(position, c.position) << c.processed;
        EXPECT_EQ(al.lines("alSourcePlay " + std::to_string(mix)).size(), c.restarts) << c.processed;
    }
    EXPECT_EQ(m.d->getPosition(m.state, nullptr), kXMixErrInvalidParam);
    m.d->stop(m.state);
}

TEST_F(XMixOpenAL, UnlockRequeuesProcessedBuffersAndStopsWhenNoneComesBack) {
    host::AudioClockProcess().setManual(true);
    AlMade m;
    ASSERT_EQ(m.init(), kXMixOk);
    // The manual clock stands still: the feeder stays out of the way.
    ASSERT_EQ(m.d->start(m.state), kXMixOk);
    OpenALOutput* o = m.data();
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    // Offset and length are in bytes, so this asks for two blocks starting one block into the
    // ring. The range ends at 3072, before the ring's 4096 bytes do, so there is no second part
    // and p2 stays null.
    ASSERT_EQ(m.d->lock(m.state, 1024, 2048, &p1, &p2, &l1, &l2), kXMixOk);
    EXPECT_EQ(p1, o->mixBuffer + 1024);
    EXPECT_EQ(l1, 2048u);
    EXPECT_EQ(p2, nullptr);
    // Equal bytes make each 16-bit sample 0x1111, which is easy to find again in the buffer that
    // received them.
    std::memset(p1, 0x11, 2048);
    al.clearLog();
    ASSERT_EQ(m.d->unlock(m.state, p1, p2, l1, l2), kXMixOk);
    // Each 1024-byte block is traded singly: one processed buffer is taken off the queue, filled
    // and queued again, so 2048 bytes take two rounds.
    EXPECT_EQ(al.lines("alSourceUnqueueBuffers").size(), 2u);
    EXPECT_EQ(al.lines("alSourceQueueBuffers").size(), 2u);
    EXPECT_EQ(o->writePosition, s32(2 * AlMade::kBlock));
    const u32 first = o->slots[o->firstMixSource].buffers[0];
    // The buffer is chosen by queue order, not by the lock's offset: buffer 0 was queued first, so
    // it comes back first and takes the first locked block.
    EXPECT_EQ(al.samples(first)[0], 0x1111);
    // An unqueue OpenAL refuses leaves every buffer as it was.
    al.configure([](FakeAlConfig& f) { f.unqueueFails = 1; });
    al.clearLog();
    // Unlock still reports success when no buffer comes back. It uploads nothing and leaves the
    // write position alone, so the failure shows only in unqueueLogged.
    ASSERT_EQ(m.d->unlock(m.state, p1, p2, l1, l2), kXMixOk);
    EXPECT_TRUE(al.lines("alBufferData").empty());
    EXPECT_EQ(o->writePosition, s32(2 * AlMade::kBlock));
    EXPECT_EQ(o->unqueueLogged, 1);
    m.d->stop(m.state);
}

TEST_F(XMixOpenAL, TheFeederStreamsTheMixIntoTheMixSource) {
    host::AudioClockProcess().setManual(true);
    AlMade m;
    ASSERT_EQ(m.init(), kXMixOk);
    m.rig.addSine(440.0);
    al.configure([](FakeAlConfig& f) { f.processed = 1; });  // the device plays one block per period
    ASSERT_EQ(m.d->start(m.state), kXMixOk);
    // Drops the uploads made by start, so that the ones counted below come from the feeder.
    al.clearLog();
    // Steps of one millisecond let the feeder run at its own period. 200 ms are 8820 frames, or
    // about 34 blocks, so asking for four leaves a wide margin.
    for (int ms = 0; ms < 200; ++ms) host::AudioClockProcess().advance(1);
    ASSERT_EQ(m.d->stop(m.state), kXMixOk);
    const std::vector<std::string> filled = al.lines("alBufferData");
    ASSERT_GE(filled.size(), 4u);
    // The newest block the device took holds the sine on both channels.
    const u32 buffer = u32(std::stoul(filled.back().substr(std::strlen("alBufferData "))));
    const std::vector<short> stereo = al.samples(buffer);
    ASSERT_EQ(stereo.size(), 2u * AlMade::kBlock);
    std::vector<float> left;
    for (size_t i = 0; i < stereo.size(); i += 2) {
        // The samples are interleaved; a sine in the centre must be identical on both sides.
        EXPECT_EQ(stereo[i], stereo[i + 1]);
        left.push_back(float(stereo[i]) / 32768.0f);
    }
    float peak = 0.0f;
    for (float v : left) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.5f);
}

TEST_F(XMixOpenAL, TheListenerIsSetWhenItOrTheSettingsChangeAlsoAfterANewInit) {
    AlMade m;
    XMixSystemObject* system = m.rig.system;
    // The second round starts from a closed output, to show that init forgets the settings last
    // sent to OpenAL; if it kept them, the first update would send nothing.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(m.init(), kXMixOk);
        // With both flags cleared, the calls that follow can only come from the settings being new
        // to this init, not from a moving listener.
        system->listeners[0].moved = system->listeners[0].turned = 0;
        al.clearLog();
        ASSERT_EQ(m.d->update(m.state), kXMixOk);
        EXPECT_EQ(al.lines("alListenerfv").size(), 3u) << round;
        EXPECT_EQ(al.lines("alDopplerFactor").size(), 1u);
        // Rolloff on every source, the mix's too.
        EXPECT_EQ(al.lines("alSourcef").size(), size_t(m.data()->sourcesObtained));
        al.clearLog();
        ASSERT_EQ(m.d->update(m.state), kXMixOk);
        // With nothing changed, a second update must stay silent towards the library.
        EXPECT_TRUE(al.lines("alListenerfv").empty());
        system->listeners[0].moved = 1;
        system->listeners[0].position = {1.0f, 2.0f, 3.0f};
        ASSERT_EQ(m.d->update(m.state), kXMixOk);
        // Left-handed: z is negated for OpenAL.
        EXPECT_EQ(al.lines("alListenerfv 0x1004"), (std::vector<std::string>{"alListenerfv 0x1004 1 2 -3"}));
        // The system and its listener live on into the next round, so the flag and the position
        // are put back first.
        system->listeners[0].moved = 0;
        system->listeners[0].position = {};
        ASSERT_EQ(m.d->close(m.state), kXMixOk);
    }
}

TEST_F(XMixOpenAL, PostMixServesHalfTheChannelsInTurnWithACursorPerOutput) {
    AlMade a, b;
    ASSERT_EQ(a.init(), kXMixOk);
    ASSERT_EQ(b.init(), kXMixOk);
    ASSERT_EQ(a.data()->hardwareChannels, 6);
    // Each call serves half of the 6 hardware channels, so the cursor goes from 0 to 3 and then
    // wraps to 0. The second output stands at 0 meanwhile, which a cursor shared between outputs
    // would not.
    ASSERT_EQ(a.d->postMix(a.state), kXMixOk);
    EXPECT_EQ(a.data()->cursor, 3);
    EXPECT_EQ(b.data()->cursor, 0);
    ASSERT_EQ(a.d->postMix(a.state), kXMixOk);
    EXPECT_EQ(a.data()->cursor, 0);
    ASSERT_EQ(b.d->postMix(b.state), kXMixOk);
    EXPECT_EQ(b.data()->cursor, 3);
    a.d->close(a.state);
    // A new init puts the cursor back to the start.
    ASSERT_EQ(a.init(), kXMixOk);
    EXPECT_EQ(a.data()->cursor, 0);
}

// Reverb properties: where each EAX level sends them.
TEST_F(XMixOpenAL, ReverbPropertiesGoToEachLevelsSetAfterTheMixSourcesAreMuted) {
    using IXMixEax::MakeGuid;
    const IXMixEax::Guid kEax4Slot1 = MakeGuid(0x1D433B88, 0xF0F6, 0x4637, 0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD);
    const IXMixEax::Guid kEax5Slot2 = MakeGuid(0x3C0F5252, 0x9834, 0x46F0, 0xA1, 0xD8, 0x5B, 0x95, 0xC4, 0xA0, 0x0A, 0x30);
    const IXMixEax::Guid kEax2Listener = IXMixEax::kEax2Listener;
    const IXMixEax::Guid kEax3Listener = IXMixEax::kEax3Listener;
    // EAX2.0 and EAX3.0 have one reverb, held by the listener, so the instance is 0. From EAX4.0
    // on the instance picks an effect slot: 1 and 2 go to different GUIDs, and a slot needs
    // preparing before it takes properties.
    const struct {
        const char* extension;
        s32 instance;
        u32 muteProperty;
        IXMixEax::Guid target;
        u32 size;
        u32 slotBytes;  // the slot's preparation (0: none)
    } cases[] = {
        {"EAX2.0", 0, 4, kEax2Listener, 56, 0},
        {"EAX3.0", 0, 7, kEax3Listener, 112, 0},
        {"EAX4.0", 1, 7, kEax4Slot1, 112, 28},
        {"EAX5.0", 2, 7, kEax5Slot2, 112, 36},
    };
    for (const auto& c : cases) {
        // Prepared slots are remembered for the whole process, not per output. Without this, a
        // slot prepared earlier would skip the two calls expected below.
        OpenALForgetPreparedSlotsForTest();
        al.configure([&](FakeAlConfig& f) {
            std::snprintf(f.extensions, sizeof(f.extensions), "%s", c.extension);
            f.eaxProcs = 1;
        });
        AlMade m;
        ASSERT_EQ(m.init(), kXMixOk);
        XMixReverbProperties p = XMixReverbOffPreset();
        p.Instance = c.instance;
        p.Room = -1234;
        p.Environment = -1;
        al.clearLog();
        ASSERT_EQ(m.d->setReverbProperties(m.state, &p), kXMixOk) << c.extension;
        std::vector<FakeAlEaxCall> calls = al.eax();
        OpenALOutput* o = m.data();
        size_t at = 0;
        // One mute per mix source comes first, in slot order; the hardware channels' sources get
        // none. After the loop, at is the index of the first call that follows the mutes.
        for (s32 i = o->firstMixSource; i < o->sourcesObtained; ++i, ++at) {
            ASSERT_LT(at, calls.size());
            EXPECT_EQ(calls[at].property, c.muteProperty) << c.extension;
            EXPECT_EQ(calls[at].source, o->slots[i].source);
            EXPECT_EQ(s32(IXMixEax::Get(calls[at].bytes)), -10000);
        }
        if (c.slotBytes) {
            ASSERT_LT(at + 1, calls.size());
            EXPECT_EQ(calls[at].property, 0x10004u);  // the lock is read first
            EXPECT_EQ(calls[at + 1].property, 0x10001u);
            EXPECT_EQ(calls[at + 1].size, c.slotBytes);
            EXPECT_EQ(std::memcmp(calls[at + 1].guid, c.target.b, 16), 0);
            // The preparation's data opens with the effect to load, as a 16-byte GUID.
            EXPECT_EQ(std::memcmp(calls[at + 1].bytes, IXMixEax::kEaxReverbEffect.b, 16), 0);
            at += 2;
        }
        // The properties must be the last call. With two mix sources that makes 3 calls in all for
        // EAX2.0, and 5 for EAX4.0 with its two slot calls.
        ASSERT_EQ(calls.size(), at + 1) << c.extension;
        EXPECT_EQ(std::memcmp(calls[at].guid, c.target.b, 16), 0) << c.extension;
        EXPECT_EQ(calls[at].property, 1u);
        EXPECT_EQ(calls[at].size, c.size);
        EXPECT_EQ(IXMixEax::Get(calls[at].bytes + (c.size == 56 ? 36 : 0)), 0u);  // a negative environment sends 0
        // The two blocks are laid out differently: the 56-byte one has the room at offset 0 and
        // the environment at 36, the 112-byte one has the environment at 0 and the room at 12.
        EXPECT_EQ(s32(IXMixEax::Get(calls[at].bytes + (c.size == 56 ? 0 : 12))), -1234);
        // Muted once per init; the slot prepared once per process.
        al.clearLog();
        ASSERT_EQ(m.d->setReverbProperties(m.state, &p), kXMixOk);
        EXPECT_EQ(al.eax().size(), 1u) << c.extension;
    }
}

TEST_F(XMixOpenAL, ASlotLockedOnAnotherEffectCannotTakeTheReverb) {
    al.configure([](FakeAlConfig& f) {
        std::snprintf(f.extensions, sizeof(f.extensions), "EAX4.0");
        f.eaxProcs = 1;
        // The slot is locked while it holds something other than the reverb, so it can't be loaded
        // and the instance is refused.
        f.slotLocked = 1;
    });
    AlMade m;
    ASSERT_EQ(m.init(), kXMixOk);
    XMixReverbProperties p = XMixReverbOffPreset();
    p.Instance = 2;
    EXPECT_EQ(m.d->setReverbProperties(m.state, &p), kXMixErrReverbInstance);
    // The same locked slot is accepted once it already holds the reverb, as nothing needs loading.
    // It also shows that the earlier refusal isn't remembered.
    al.configure([](FakeAlConfig& f) { std::memcpy(f.slotEffect, IXMixEax::kEaxReverbEffect.b, 16); });
    EXPECT_EQ(m.d->setReverbProperties(m.state, &p), kXMixOk);
    // Property 1 is the reverb block itself, so the slot is fine and only the final call fails;
    // the error is then the driver's, not the instance's.
    al.configure([](FakeAlConfig& f) { f.failEaxProperty = 1; });
    EXPECT_EQ(m.d->setReverbProperties(m.state, &p), kXMixErrOutputDriverCall);
    EXPECT_EQ(m.d->setReverbProperties(m.state, nullptr), kXMixErrInvalidParam);
}

}  // namespace
