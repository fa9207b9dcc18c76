#include <gtest/gtest.h>

#include <cmath>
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
using xmixtest::Sine16;

class XMixOpenALChannel : public ::testing::Test {
protected:
    // The order matters: al registers the library before m exists, and since members are destroyed
    // in reverse, m closes its output while the library is still registered.
    FakeAl al;
    AlMade m;
};

constexpr u32 kModeLoopOff = 0x1;
constexpr u32 kMode2D = 0x8;
constexpr u32 kMode3D = 0x10;

TEST_F(XMixOpenALChannel, SourcesFollowTheSpeakersAndTheSoundsChannels) {
    // A sound takes the smaller of its own channel count and the speaker count: 6 channels on quad
    // give 4 sources, 8 on 5.1 give 6.
    const struct {
        s32 speakerMode;
        s32 soundChannels;
        s32 sources;
    } cases[] = {
        {kXMixSpeaker51, 1, 1}, {kXMixSpeakerMono, 2, 1}, {kXMixSpeakerStereo, 2, 2},
        {kXMixSpeakerQuad, 6, 4}, {kXMixSpeaker51, 8, 6},   {kXMixSpeakerStereo, 8, 2},
    };
    al.configure([](FakeAlConfig& f) { f.sourceLimit = 10; });
    ASSERT_EQ(m.init(2), kXMixOk);  // 8 sources for channels, 2 for the mix
    for (const auto& c : cases) {
        m.rig.system->speakerMode = c.speakerMode;
        OpenALSample* s = m.sample(c.soundChannels, 512, kModeLoopOff | kMode2D, [](u32, s32) { return s16(0); });
        OpenALChannel* ch = m.channel(0);
        ASSERT_EQ(ch->allocate(s), kXMixOk);
        EXPECT_EQ(ch->sourceCount, c.sources) << c.speakerMode << " " << c.soundChannels;
        // Sources come from the lowest free slots, so this holds only because stop freed what the
        // round before took.
        for (s32 i = 0; i < ch->sourceCount; ++i) EXPECT_EQ(ch->sources[i], &m.data()->slots[i]);
        ASSERT_EQ(ch->stop(true), kXMixOk);
        EXPECT_EQ(ch->sourceCount, 0);
        for (s32 i = 0; i < m.data()->firstMixSource; ++i) EXPECT_EQ(m.data()->slots[i].inUse, 0);
    }
}

TEST_F(XMixOpenALChannel, AStereoSoundOnAMonoSystemPlaysItsFirstChannel) {
    m.rig.system->speakerMode = kXMixSpeakerMono;
    ASSERT_EQ(m.init(2), kXMixOk);
    // The second channel is a constant 12000, far outside the tolerance of 2 for nearly the whole
    // sine, so mixing it in would show.
    OpenALSample* s = m.sample(2, 4096, kModeLoopOff | kMode2D,
                               [](u32 f, s32 c) { return c == 0 ? Sine16(f, 440.0) : s16(12000); });
    OpenALChannel* ch = m.channel(0);
    ASSERT_EQ(ch->allocate(s), kXMixOk);
    ASSERT_EQ(ch->sourceCount, 1);
    ASSERT_EQ(ch->start(), kXMixOk);
    al.clearLog();
    ASSERT_EQ(ch->service(), kXMixOk);
    const u32 source = ch->sources[0]->source;
    EXPECT_EQ(al.queued(source), AlMade::kBlocks);
    EXPECT_EQ(al.lines("alSourcePlayv"), (std::vector<std::string>{"alSourcePlayv " + std::to_string(source)}));
    // The blocks follow one another through the first channel.
    for (s32 b = 0; b < AlMade::kBlocks; ++b) {
        const std::vector<short> pcm = al.samples(ch->sources[0]->buffers[b]);
        ASSERT_EQ(pcm.size(), AlMade::kBlock);
        // A step of 17 checks 16 frames of a block, from 0 to 255. The frame number runs on across
        // blocks, so a repeated or skipped block would be out of phase.
        for (u32 k = 0; k < AlMade::kBlock; k += 17) {
            EXPECT_NEAR(pcm[k], Sine16(u32(b) * AlMade::kBlock + k, 440.0), 2) << b << " " << k;
        }
    }
    ch->stop(true);
}

TEST_F(XMixOpenALChannel, AChannelPlaysWithTheSourcesLeftAndWithoutAnyServiceDoesNothing) {
    ASSERT_EQ(m.init(2), kXMixOk);
    OpenALOutput* o = m.data();
    ASSERT_EQ(o->firstMixSource, 6);
    OpenALSample* s = m.sample(2, 1024, kModeLoopOff | kMode2D, [](u32 f, s32) { return Sine16(f, 440.0); });
    for (s32 i = 0; i < 5; ++i) o->slots[i].inUse = 1;
    OpenALChannel* ch = m.channel(0);
    ASSERT_EQ(ch->allocate(s), kXMixOk);
    EXPECT_EQ(ch->sourceCount, 1);
    EXPECT_EQ(ch->sources[0], &o->slots[5]);
    ch->stop(true);
    // stop has freed slot 5, so the flags are set again. With no slot left, allocate and start
    // still succeed.
    for (s32 i = 0; i < 6; ++i) o->slots[i].inUse = 1;
    ASSERT_EQ(ch->allocate(s), kXMixOk);
    EXPECT_EQ(ch->sourceCount, 0);
    ASSERT_EQ(ch->start(), kXMixOk);
    al.clearLog();
    ASSERT_EQ(ch->service(), kXMixOk);
    EXPECT_EQ(al.log(), "");
    ch->stop(true);
}

TEST_F(XMixOpenALChannel, SourcesThatRanDryRestartTogether) {
    ASSERT_EQ(m.init(2), kXMixOk);
    OpenALSample* s = m.sample(2, 44100, kModeLoopOff | kMode2D, [](u32 f, s32) { return Sine16(f, 440.0); });
    OpenALChannel* ch = m.channel(0);
    ASSERT_EQ(ch->allocate(s), kXMixOk);
    ASSERT_EQ(ch->sourceCount, 2);
    ASSERT_EQ(ch->start(), kXMixOk);
    ASSERT_EQ(ch->service(), kXMixOk);  // the first fill
    const std::string both =
        "alSourcePlayv " + std::to_string(ch->sources[0]->source) + " " + std::to_string(ch->sources[1]->source);
    // processed is how many queued blocks the library reports as played. With 3 of 4 done a block
    // is still queued, so the sources are refilled and left running; with 4 of 4 the queue ran
    // empty, so they must be played again, both in one call to stay in step.
    const struct {
        int processed;
        size_t refills;
        size_t restarts;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {3, 3, 0}, {AlMade::kBlocks, AlMade::kBlocks, 1}};
    for (const auto& c : cases) {
        al.configure([&](FakeAlConfig& f) { f.processed = c.processed; });
        al.clearLog();
        ASSERT_EQ(ch->service(), kXMixOk);
        EXPECT_EQ(al.lines("alSourceUnqueueBuffers").size(), 2 * c.refills) << c.processed;
        EXPECT_EQ(al.lines("alSourcePlayv"), std::vector<std::string>(c.restarts, both)) << c.processed;
        EXPECT_EQ(al.queued(ch->sources[0]->source), AlMade::kBlocks);
    }
    // Nothing comes back: the pass ends without filling a buffer it has not got.
    al.configure([](FakeAlConfig& f) { f.unqueueFails = 1; f.processed = 2; });
    al.clearLog();
    ASSERT_EQ(ch->service(), kXMixOk);
    EXPECT_TRUE(al.lines("alBufferData").empty());
    // Paused, the channel is not served.
    al.configure([](FakeAlConfig& f) { f.unqueueFails = 0; });
    ASSERT_EQ(ch->setPaused(true), kXMixOk);
    EXPECT_EQ(al.lines("alSourcePausev").size(), 1u);
    al.clearLog();
    ASSERT_EQ(ch->service(), kXMixOk);
    EXPECT_EQ(al.log(), "");
    ASSERT_EQ(ch->setPaused(false), kXMixOk);
    EXPECT_EQ(al.lines("alSourcePlayv"), (std::vector<std::string>{both}));
    ch->stop(true);
}

TEST_F(XMixOpenALChannel, TwoDSourcesStandAtTheirSpeakersAndPanTurnsThem) {
    ASSERT_EQ(m.init(2), kXMixOk);
    OpenALSample* s = m.sample(2, 1024, kModeLoopOff | kMode2D, [](u32, s32) { return s16(0); });
    OpenALChannel* ch = m.channel(0);
    ASSERT_EQ(ch->allocate(s), kXMixOk);
    const std::string a = std::to_string(ch->sources[0]->source), b = std::to_string(ch->sources[1]->source);
    al.clearLog();
    ASSERT_EQ(ch->start(), kXMixOk);
    // 0x1004 is AL_POSITION. The stereo speakers stand 30 degrees either side of straight ahead,
    // which is -z in OpenAL: sin 30 = 0.5, cos 30 = 0.866.
    EXPECT_EQ(al.lines("alSource3f"), (std::vector<std::string>{"alSource3f " + a + " 0x1004 -0.5 0 -0.866",
                                                                  "alSource3f " + b + " 0x1004 0.5 0 -0.866"}));
    EXPECT_EQ(al.lines("alSourcei " + a + " 0x202"), (std::vector<std::string>{"alSourcei " + a + " 0x202 1"}));
    al.clearLog();
    ASSERT_EQ(ch->setPan(-1.0f, 0.0f), kXMixOk);
    // Full left puts the first source back on the left speaker. The digits tell the paths apart:
    // start wrote -0.866, setPan gives -0.866025.
    EXPECT_EQ(al.lines("alSource3f " + a), (std::vector<std::string>{"alSource3f " + a + " 0x1004 -0.5 0 -0.866025"}));
    EXPECT_EQ(ch->set3DAttributes(), kXMixErrInvalidParam);
    EXPECT_EQ(ch->set3DMinMaxDistance(), kXMixErrInvalidParam);
    // The plain variant has no reverb properties: 47 for a 2-D sound.
    XMixReverbChannelProperties p = {};
    EXPECT_EQ(ch->setReverbProperties(&p), kXMixErrNeeds3D);
    ch->stop(true);
}

TEST_F(XMixOpenALChannel, ThreeDSoundsTakeTheirPlaceFromThePublicChannel) {
    ASSERT_EQ(m.init(2), kXMixOk);
    OpenALSample* s = m.sample(1, 1024, kModeLoopOff | kMode3D, [](u32, s32) { return s16(0); });
    OpenALChannel* ch = m.channel(0);
    XMixChannelObject publicChannel;
    XMixChannelConstruct(&publicChannel, 0, m.rig.system);
    ch->publicChannel = &publicChannel;
    ASSERT_EQ(ch->allocate(s), kXMixOk);
    ASSERT_EQ(ch->start(), kXMixOk);
    EXPECT_EQ(ch->setPan(0.5f, 0.0f), kXMixErrInvalidParam);
    const std::string a = std::to_string(ch->sources[0]->source);
    m.rig.system->listenerCount = 1;
    m.rig.system->listeners[0].position = {0.0f, 0.0f, 0.0f};
    // Without software rolloff the position goes out with z negated, as OpenAL's z axis points the
    // other way, and the minimum distance becomes the reference. With it, just the direction is
    // kept: (3, 0, 4) is 5 units away and becomes (0.6, 0, -0.8). At distance 1 with reference 1,
    // OpenAL's default distance model adds no falloff of its own. A source at the listener has no
    // direction to scale and stays at zero.
    const struct {
        u32 mode;
        XMixVector at;
        const char* position;
        const char* reference;
    } cases[] = {
        {0, {3.0f, 0.0f, 4.0f}, "3 0 -4", "2"},
        {kOpenALSoftwareRolloff & 0x04000000, {3.0f, 0.0f, 4.0f}, "0.6 0 -0.8", "1"},  // one unit towards it
        {kOpenALSoftwareRolloff & 0x00200000, {0.0f, 0.0f, 0.0f}, "0 0 0", "1"},       // at the listener
    };
    for (const auto& c : cases) {
        ch->mode = (ch->mode & ~kOpenALSoftwareRolloff) | c.mode;
        publicChannel.position = c.at;
        publicChannel.minDistance = 2.0f;
        al.clearLog();
        ASSERT_EQ(ch->set3DAttributes(), kXMixOk);
        EXPECT_EQ(al.lines("alSourcefv " + a + " 0x1004"),
                  (std::vector<std::string>{"alSourcefv " + a + " 0x1004 " + c.position}));
        EXPECT_EQ(al.lines("alSourcef " + a + " 0x1020"),
                  (std::vector<std::string>{"alSourcef " + a + " 0x1020 " + c.reference}));
    }
    ch->stop(true);
    // publicChannel is a local and dies before the fixture's m closes the output, so the channel
    // must not keep the pointer.
    ch->publicChannel = nullptr;
}

// Adds EAX. init sets the extension string before the output is initialised, because the output
// settles its EAX level then. play returns a channel that holds a source for a mono 3-D sound but
// has not been started, which is enough for property calls.
class XMixOpenALEax : public XMixOpenALChannel {
protected:
    void init(const char* extension) {
        al.configure([&](FakeAlConfig& f) {
            std::snprintf(f.extensions, sizeof(f.extensions), "%s", extension);
            f.eaxProcs = 1;
        });
        ASSERT_EQ(m.init(2), kXMixOk);
    }
    OpenALChannel* play() {
        OpenALSample* s = m.sample(1, 1024, kModeLoopOff | kMode3D, [](u32, s32) { return s16(0); });
        OpenALChannel* ch = m.channel(0);
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile
        // in a function that returns one.
        EXPECT_EQ(ch->allocate(s), kXMixOk);
        return ch;
    }
};

TEST_F(XMixOpenALEax, Eax4ChoosesTheSlotsOfTheInstancesAndReportsThemBack) {
    init("EAX4.0");
    OpenALChannel* ch = play();
    const IXMixEax::Guid slot0 =
        IXMixEax::MakeGuid(0xC4D79F1E, 0xF1AC, 0x436B, 0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69);
    // Bits 0x08 to 0x40 of Flags choose the instances. One or two come back as given, and none is
    // reported as 0x08. The low bits 0x3 are kept beside them.
    const struct {
        u32 instances;
        u32 reported;
    } cases[] = {{0x20, 0x20}, {0x08 | 0x20, 0x08 | 0x20}, {0x10, 0x10}, {0, 0x08}};
    for (const auto& c : cases) {
        XMixReverbChannelProperties p = XMixReverbChannelDefaults();
        p.Flags = c.instances | 0x3;
        p.Room = -500;
        al.clearLog();
        ASSERT_EQ(ch->setReverbProperties(&p), kXMixOk) << c.instances;
        XMixReverbChannelProperties back = {};
        ASSERT_EQ(ch->getReverbProperties(&back), kXMixOk);
        EXPECT_EQ(back.Flags & 0x78, c.reported) << c.instances;
        EXPECT_EQ(back.Flags & 0x7, 0x3u);
        EXPECT_EQ(back.Room, -500);
        // No instance: slot 0; instance 2 alone: slot 2 first.
        const u8* first = c.instances == 0 ? slot0.b : c.instances == 0x20 ? IXMixEax::kEax4Slots[3].b : nullptr;
        // The first 16 of the 32 bytes are a slot id. With two instances, or 0x10 alone, first is
        // null and no id is compared.
        for (const FakeAlEaxCall& call : al.eax()) {
            if (first && call.set && call.property == 27) {
                EXPECT_EQ(std::memcmp(call.bytes, first, 16), 0) << c.instances;
                EXPECT_EQ(call.size, 32u);
            }
        }
    }
    // Three instances get the same refusal while the library fails property calls, so that check
    // comes before a driver error is reported. The default properties pass it and meet the driver
    // error.
    XMixReverbChannelProperties three = XMixReverbChannelDefaults();
    three.Flags = 0x08 | 0x10 | 0x20;
    EXPECT_EQ(ch->setReverbProperties(&three), kXMixErrUnsupported);
    al.configure([](FakeAlConfig& f) { f.failEaxProperty = 1; });
    EXPECT_EQ(ch->setReverbProperties(&three), kXMixErrUnsupported);
    XMixReverbChannelProperties one = XMixReverbChannelDefaults();
    EXPECT_EQ(ch->setReverbProperties(&one), kXMixErrOutputDriverCall);
    ch->stop(true);
}

TEST_F(XMixOpenALEax, EachLevelResetsASoundsSourcesToItsSet) {
    // calls is the number of EAX calls allocate causes: one at levels 2 and 3, two at 4, three at
    // 5. The last one is property 1 on the channel's source, and its size depends on the level.
    const struct {
        const char* extension;
        u32 lastProperty;
        u32 lastSize;
        size_t calls;
    } cases[] = {{"EAX2.0", 1, 52, 1}, {"EAX3.0", 1, 72, 1}, {"EAX4.0", 1, 72, 2}, {"EAX5.0", 1, 76, 3}};
    for (const auto& c : cases) {
        al.reset();
        // The level is settled at init, so a round needs an output of its own; the fixture's m
        // stays uninitialised. made is closed at the end of the round, before the next reset.
        AlMade made;
        al.configure([&](FakeAlConfig& f) {
            std::snprintf(f.extensions, sizeof(f.extensions), "%s", c.extension);
            f.eaxProcs = 1;
        });
        ASSERT_EQ(made.init(2), kXMixOk);
        OpenALSample* s = made.sample(1, 1024, kModeLoopOff | kMode3D, [](u32, s32) { return s16(0); });
        OpenALChannel* ch = made.channel(0);
        al.clearLog();
        ASSERT_EQ(ch->allocate(s), kXMixOk);
        const std::vector<FakeAlEaxCall> calls = al.eax();
        ASSERT_EQ(calls.size(), c.calls) << c.extension;
        EXPECT_EQ(calls.back().property, c.lastProperty);
        EXPECT_EQ(calls.back().size, c.lastSize) << c.extension;
        EXPECT_EQ(calls.back().source, ch->sources[0]->source);
        ch->stop(true);
    }
}

TEST_F(XMixOpenALEax, OcclusionGoesThroughTheReverbProperties) {
    init("EAX3.0");
    OpenALChannel* ch = play();
    XMixChannelObject publicChannel;
    XMixChannelConstruct(&publicChannel, 0, m.rig.system);
    ch->publicChannel = &publicChannel;
    ASSERT_EQ(ch->setOcclusion(0.5f, 0.75f), kXMixOk);
    XMixReverbChannelProperties back = {};
    ASSERT_EQ(ch->getReverbProperties(&back), kXMixOk);
    EXPECT_EQ(back.DirectHF, -602);  // trunc(2000 log10(0.5))
    EXPECT_EQ(back.Direct, -151);    // a quarter, rounded down
    // This is trunc(2000 log10(0.25)), where 0.25 is 1 - 0.75.
    EXPECT_EQ(back.Room, -1204);
    ch->stop(true);
    ch->publicChannel = nullptr;
}

TEST_F(XMixOpenALEax, Eax5SpeakerLevelsMapSpeakersToTheirIds) {
    init("EAX5.0");
    m.rig.system->speakerMode = kXMixSpeaker51;
    OpenALSample* s = m.sample(2, 1024, kModeLoopOff | kMode2D, [](u32, s32) { return s16(0); });
    OpenALChannel* ch = m.channel(0);
    ASSERT_EQ(ch->allocate(s), kXMixOk);
    ASSERT_EQ(ch->sourceCount, 2);
    // Ids are not unique: speakers 0, 8 and 9 share id 1. Valid speakers run from 0 to 10, so 11
    // and -1 are refused below.
    const struct {
        s32 speaker;
        u32 id;
    } cases[] = {{0, 1}, {1, 3}, {2, 2}, {3, 9}, {4, 7}, {5, 5}, {6, 8}, {7, 4}, {8, 1}, {9, 1}, {10, 6}};
    const float levels[3] = {1.0f, 0.5f, 0.25f};
    for (const auto& c : cases) {
        al.clearLog();
        ASSERT_EQ(ch->setSpeakerLevels(c.speaker, levels, 3), kXMixOk);
        // A call carries the speaker id in its first 4 bytes and the level in the next 4. Three
        // levels meet two sources, so the third is dropped; 1.0 becomes 0 and 0.5 becomes 2000
        // log10(0.5), cut to -602.
        std::vector<FakeAlEaxCall> pairs;
        for (const FakeAlEaxCall& call : al.eax()) {
            if (call.set && call.property == 29) pairs.push_back(call);
        }
        ASSERT_EQ(pairs.size(), 2u) << c.speaker;  // one per source, no more
        EXPECT_EQ(IXMixEax::Get(pairs[0].bytes), c.id);
        EXPECT_EQ(s32(IXMixEax::Get(pairs[0].bytes + 4)), 0);
        EXPECT_EQ(s32(IXMixEax::Get(pairs[1].bytes + 4)), -602);
    }
    EXPECT_EQ(ch->setSpeakerLevels(11, levels, 3), kXMixErrInvalidParam);
    EXPECT_EQ(ch->setSpeakerLevels(-1, levels, 3), kXMixErrInvalidParam);
    ch->stop(true);
}

// Samples.

TEST_F(XMixOpenALChannel, ASampleLockGivesItsOwnBytesAndWrapsPastTheEnd) {
    ASSERT_EQ(m.init(2), kXMixOk);
    // Sample values equal their frame numbers, so a value tells where it came from. 100 mono
    // 16-bit frames are 200 bytes, and the loop of 40 frames from frame 10 ends at frame 50, where
    // the guard begins.
    OpenALSample* s = m.sample(1, 100, 0x2, [](u32 f, s32) { return s16(f); });
    s->loopStart = 10;
    s->loopLength = 40;
    ASSERT_EQ(SampleSoftwareRefreshGuard(s), kXMixOk);
    const s16* pcm = static_cast<const s16*>(s->data);
    ASSERT_EQ(pcm[50], 10);  // the guard frames repeat the loop start
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    // Byte 102 is frame 51. The lock also restores frame 50, although that lies before the locked
    // range.
    ASSERT_EQ(s->lockRaw(102, 4, &p1, &p2, &l1, &l2), kXMixOk);
    EXPECT_EQ(static_cast<s16*>(p1)[0], 51);
    EXPECT_EQ(pcm[50], 50);
    ASSERT_EQ(s->lockRaw(190, 20, &p1, &p2, &l1, &l2), kXMixOk);
    EXPECT_EQ(p1, static_cast<const u8*>(s->data) + 190);
    EXPECT_EQ(l1, 10u);
    EXPECT_EQ(p2, s->data);
    EXPECT_EQ(l2, 10u);
    // An offset equal to the size is already out of range, and the outputs are cleared so that no
    // pointer from the lock before survives.
    EXPECT_EQ(s->lockRaw(200, 2, &p1, &p2, &l1, &l2), kXMixErrInvalidParam);
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(l1 + l2, 0u);
}

TEST_F(XMixOpenALChannel, SamplesTakeTheirLayoutFromTheFormatRecord) {
    ASSERT_EQ(m.init(2), kXMixOk);
    // bytes is frames x channels x sample size: 100 x 2 x 2 = 400, or 800 for float. margin is
    // four frames: 4 x 2 = 8, 4 x 4 = 16, 4 x 8 = 32. The 8 bytes fit inside the sample object;
    // the larger two are stored apart.
    const struct {
        u32 format;
        s32 channels;
        u32 mode;
        u32 bytes;
        u32 margin;
        bool inlineMargin;
        bool data;
    } cases[] = {
        {kXMixFormatPcm16, 1, 0, 200, 8, true, true},
        {kXMixFormatPcm16, 2, 0, 400, 16, false, true},
        {kXMixFormatFloat, 2, kXMixModeCallerData, 800, 32, false, false},
    };
    for (const auto& c : cases) {
        XMixWaveFormat format = {c.format, c.channels, 100, 77, 0};
        void* made = nullptr;
        ASSERT_EQ(m.d->createSample(m.state, c.mode, &format, &made), kXMixOk) << c.format;
        auto* s = static_cast<OpenALSample*>(made);
        EXPECT_EQ(s->dataSize, c.bytes) << c.format;
        EXPECT_EQ(s->guardSize, c.margin);
        EXPECT_EQ(s->marginStore() == s->guardInline, c.inlineMargin);
        EXPECT_EQ(s->marginStore() != nullptr, c.margin > 0);
        EXPECT_EQ(s->data != nullptr, c.data);
        EXPECT_EQ(s->raw != nullptr, c.data);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s->data) % 16, 0u);
        // At least one margin lies between raw and data, so the two pointers differ and must not
        // be taken for each other.
        if (s->data) {
            EXPECT_GE(static_cast<u8*>(s->data) - static_cast<u8*>(s->raw), ptrdiff_t(c.margin));
        }
        std::vector<u8> own(c.bytes, 0x5A);
        if (!c.data) {
            ASSERT_EQ(s->setDataPointer(own.data()), kXMixOk);
            EXPECT_EQ(s->data, own.data());
        }
        // Release frees what the sample made, never the caller's data.
        EXPECT_EQ(s->release(true), kXMixOk);
        EXPECT_EQ(own[0], 0x5A);
    }
    // Formats without a sample size are refused, as the software samples refuse them.
    XMixWaveFormat coded = {7, 1, 100, 77, 0};
    void* made = nullptr;
    EXPECT_EQ(m.d->createSample(m.state, 0, &coded, &made), kXMixErrFormat);
    EXPECT_EQ(made, nullptr);
    // The format is bad here too, so this result shows that the out pointer is checked first.
    EXPECT_EQ(m.d->createSample(m.state, 0, &coded, nullptr), kXMixErrInvalidParam);
}

}  // namespace

namespace {

TEST_F(XMixOpenALChannel, AUnitPlaysThroughTheResamplerIntoTheSources) {
    ASSERT_EQ(m.init(2), kXMixOk);
    // setupDsp takes the place of allocate: the PCM comes from a unit, here a 441 Hz sine, 100
    // samples per cycle at 44100 Hz. Its plugin data is set before service first runs it.
    XMixDspUnit* unit = m.rig.addPlain(xmixtest::SineDescription());
    m.rig.sines.push_back(new xmixtest::Sine{441.0, 44100.0, 0});
    unit->state.pluginData = m.rig.sines.back();
    OpenALChannel* ch = m.channel(0);
    ASSERT_EQ(ch->setupDsp(unit), kXMixOk);
    ASSERT_EQ(ch->sourceCount, 1);
    ASSERT_EQ(ch->start(), kXMixOk);
    ASSERT_EQ(ch->service(), kXMixOk);
    std::vector<float> x;
    for (s32 b = 0; b < AlMade::kBlocks; ++b) {
        for (short v : al.samples(ch->sources[0]->buffers[b])) x.push_back(float(v) / 32768.0f);
    }
    ASSERT_EQ(x.size(), size_t(AlMade::kBlocks) * AlMade::kBlock);
    // The peak rules out silence, and the comparison with 882 Hz rules out a tone whose second
    // harmonic has grown through distortion.
    float peak = 0.0f;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.5f);
    EXPECT_GT(xmixtest::Magnitude(x, 441.0, 44100.0), 4.0 * xmixtest::Magnitude(x, 882.0, 44100.0));
    ASSERT_EQ(ch->stop(true), kXMixOk);
    EXPECT_EQ(ch->resampler, nullptr);
}

}  // namespace
