#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/audio/HostAudioDs.h"

namespace {

class HostAudioDs : public ::testing::Test {
protected:
    void SetUp() override {
        host::AudioClockProcess().setManual(true);
        host::AudioClientUseMemorySinks(true);
        host::AudioModule* module = host::AudioModuleOpen("DSOUND.DLL");
        ASSERT_NE(module, nullptr);
        m_create = reinterpret_cast<host::DsCreateProc>(host::AudioModuleSymbol(module, "DirectSoundCreate8"));
        m_enumerate = reinterpret_cast<host::DsEnumerateProc>(host::AudioModuleSymbol(module, "DirectSoundEnumerateA"));
        EXPECT_EQ(host::AudioModuleSymbol(module, "DirectSoundCaptureCreate8"), nullptr);  // no capture yet
        host::AudioModuleClose(module);
        ASSERT_NE(m_create, nullptr);
        ASSERT_NE(m_enumerate, nullptr);
    }
    void TearDown() override {
        if (m_device) m_device->release();
        host::DsSetFaults({});
        host::AudioClientUseMemorySinks(false);
        host::AudioClockProcess().setManual(false);
    }
    host::DsDevice* device() {
        if (!m_device) {
            EXPECT_EQ(m_create(nullptr, &m_device, nullptr), host::DsResult::Ok);
            static char window;
            EXPECT_EQ(m_device->setCooperativeLevel(&window, 2), host::DsResult::Ok);
        }
        return m_device;
    }
    // A 16-bit stereo buffer holding frames of (left, right).
    host::DsBuffer* buffer(u32 frames, float left, float right, u32 flags = 0xE0) {
        host::DsWaveFormat format;
        format.rate = 48000;
        host::DsBufferDesc desc;
        desc.flags = flags;
        desc.bytes = frames * 4;
        desc.format = &format;
        host::DsBuffer* b = nullptr;
        EXPECT_EQ(device()->createSoundBuffer(desc, &b), host::DsResult::Ok);
        void* p1 = nullptr;
        void* p2 = nullptr;
        u32 l1 = 0, l2 = 0;
        EXPECT_EQ(b->lock(0, 0, &p1, &l1, &p2, &l2, 0x2), host::DsResult::Ok);  // the whole buffer
        EXPECT_EQ(l1, frames * 4);
        for (u32 i = 0; i < frames; ++i) {
            const s16 l = s16(std::lround(left * 32767.0f)), r = s16(std::lround(right * 32767.0f));
            std::memcpy(static_cast<u8*>(p1) + 4 * i, &l, 2);
            std::memcpy(static_cast<u8*>(p1) + 4 * i + 2, &r, 2);
        }
        EXPECT_EQ(b->unlock(p1, l1, p2, l2), host::DsResult::Ok);
        return b;
    }
    // The frames the sink took that were not silent.
    std::vector<float> heard() {
        std::vector<float> all = m_device->memorySink()->samples(), out;
        for (size_t i = 0; i + 1 < all.size(); i += 2) {
            if (all[i] != 0.0f || all[i + 1] != 0.0f) {
                out.push_back(all[i]);
                out.push_back(all[i + 1]);
            }
        }
        return out;
    }
    static void Run(u32 ms) {
        for (u32 i = 0; i < ms; ++i) host::AudioClockProcess().advance(1);
    }

    host::DsCreateProc m_create = nullptr;
    host::DsEnumerateProc m_enumerate = nullptr;
    host::DsDevice* m_device = nullptr;
};

TEST_F(HostAudioDs, EnumerationGivesThePrimaryEntryThenTheDevices) {
    struct Seen {
        std::vector<bool> guids;
        std::vector<std::string> names;
        size_t stopAfter;
    };
    auto record = [](const u8* guid, const char* description, const char*, void* context) {
        auto* seen = static_cast<Seen*>(context);
        seen->guids.push_back(guid != nullptr);
        seen->names.push_back(description);
        return seen->names.size() < seen->stopAfter;
    };
    Seen all{{}, {}, 100};
    ASSERT_EQ(m_enumerate(record, &all), host::DsResult::Ok);
    EXPECT_EQ(all.guids, (std::vector<bool>{false, true}));
    EXPECT_EQ(all.names[1], "Speakers (Korvane Audio Host)");
    host::DsFaults f;
    f.devices = 3;
    host::DsSetFaults(f);
    Seen two{{}, {}, 2};
    ASSERT_EQ(m_enumerate(record, &two), host::DsResult::Ok);
    EXPECT_EQ(two.names.size(), 2u);  // the callback stopped it
    // The third device can be created by its GUID; a fourth does not exist.
    u8 guid[16];
    std::memcpy(guid, host::kDsDeviceGuid, 16);
    guid[15] = u8(guid[15] + 2);
    host::DsDevice* d = nullptr;
    ASSERT_EQ(m_create(guid, &d, nullptr), host::DsResult::Ok);
    d->release();
    guid[15] = u8(guid[15] + 1);
    EXPECT_EQ(m_create(guid, &d, nullptr), host::DsResult::NoDriver);
    f.noDriver = true;
    host::DsSetFaults(f);
    EXPECT_EQ(m_create(nullptr, &d, nullptr), host::DsResult::NoDriver);
    Seen none{{}, {}, 100};
    m_enumerate(record, &none);
    EXPECT_EQ(none.guids, (std::vector<bool>{false}));
}

TEST_F(HostAudioDs, ABufferIsHeardAtItsFrequencyVolumeAndPan) {
    const struct {
        u32 frequency;
        s32 volume, pan;
        u32 heardFrames;
        float left, right;
    } cases[] = {
        {48000, 0, 0, 480, 0.5f, 0.25f},
        {24000, 0, 0, 960, 0.5f, 0.25f},
        {96000, 0, 0, 240, 0.5f, 0.25f},
        {48000, -600, 0, 480, 0.5f * 0.50118723f, 0.25f * 0.50118723f},
        {48000, 0, 1000, 480, 0.5f * 0.31622777f, 0.25f},
        {48000, 0, -2000, 480, 0.5f, 0.25f * 0.1f},
    };
    for (const auto& c : cases) {
        if (m_device) m_device->release();
        m_device = nullptr;
        host::DsBuffer* b = buffer(480, 0.5f, 0.25f);
        ASSERT_EQ(b->setFrequency(c.frequency), host::DsResult::Ok);
        ASSERT_EQ(b->setVolume(c.volume), host::DsResult::Ok);
        ASSERT_EQ(b->setPan(c.pan), host::DsResult::Ok);
        ASSERT_EQ(b->play(0, 0, 0), host::DsResult::Ok);
        Run(100);
        u32 status = 1;
        b->getStatus(&status);
        EXPECT_EQ(status, 0u);  // played once, to its end
        const std::vector<float> got = heard();
        ASSERT_EQ(got.size(), 2u * c.heardFrames) << c.frequency;
        for (size_t i = 0; i < got.size(); i += 2) {
            ASSERT_NEAR(got[i], c.left, 1e-4f) << c.frequency << " " << c.volume << " " << c.pan << " @" << i;
            ASSERT_NEAR(got[i + 1], c.right, 1e-4f) << i;
        }
        b->release();
    }
}

TEST_F(HostAudioDs, ThePlayCursorIsWhatWasHeardAndTheWriteCursorWhatWasMixed) {
    host::DsBuffer* b = buffer(4800, 0.5f, 0.5f);
    ASSERT_EQ(b->play(0, 0, host::kDsPlayLooping), host::DsResult::Ok);
    u32 status = 0;
    b->getStatus(&status);
    EXPECT_EQ(status, host::kDsStatusPlaying | host::kDsStatusLooping);
    for (u32 ms = 1; ms <= 60; ++ms) {
        Run(1);
        u32 play = 0, write = 0;
        ASSERT_EQ(b->getCurrentPosition(&play, &write), host::DsResult::Ok);
        ASSERT_EQ(play, heard().size() / 2 * 4) << ms;
        ASSERT_GE(write, play);
        ASSERT_LE(write - play, m_device->endpoint()->queued() * 4) << ms;
    }
    ASSERT_EQ(b->stop(), host::DsResult::Ok);
    ASSERT_EQ(b->setCurrentPosition(4 * 100), host::DsResult::Ok);
    u32 play = 0, write = 0;
    b->getCurrentPosition(&play, &write);
    EXPECT_EQ(play, 400u);
    EXPECT_EQ(write, 400u);
    EXPECT_EQ(b->setCurrentPosition(4 * 4800), host::DsResult::InvalidArg);
    b->release();
}

TEST_F(HostAudioDs, LocksLendTwoPartsOnceAtATime) {
    host::DsBuffer* b = buffer(100, 0.0f, 0.0f);
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    ASSERT_EQ(b->lock(360, 80, &p1, &l1, &p2, &l2, 0), host::DsResult::Ok);
    EXPECT_EQ(l1, 40u);
    EXPECT_EQ(l2, 40u);
    EXPECT_EQ(p2, static_cast<u8*>(p1) + 40);
    void* q1 = nullptr;
    u32 k1 = 0;
    EXPECT_EQ(b->lock(0, 4, &q1, &k1, nullptr, nullptr, 0), host::DsResult::InvalidArg);  // already lent
    std::memset(p1, 0x11, 40);
    std::memset(p2, 0x22, 40);
    EXPECT_EQ(b->unlock(&l1, l1, p2, l2), host::DsResult::InvalidArg);  // not what was lent
    ASSERT_EQ(b->unlock(p1, l1, p2, l2), host::DsResult::Ok);
    ASSERT_EQ(b->lock(0, 400, &p1, &l1, &p2, &l2, 0), host::DsResult::Ok);
    EXPECT_EQ(static_cast<u8*>(p1)[0], 0x22);
    EXPECT_EQ(static_cast<u8*>(p1)[39], 0x22);
    EXPECT_EQ(static_cast<u8*>(p1)[40], 0x00);
    EXPECT_EQ(static_cast<u8*>(p1)[399], 0x11);
    EXPECT_EQ(p2, nullptr);
    ASSERT_EQ(b->unlock(p1, l1, p2, l2), host::DsResult::Ok);
    const struct {
        u32 offset, bytes;
    } refused[] = {{400, 4}, {0, 404}, {0, 0}};
    for (const auto& r : refused) EXPECT_EQ(b->lock(r.offset, r.bytes, &p1, &l1, &p2, &l2, 0), host::DsResult::InvalidArg);
    b->release();
}

TEST_F(HostAudioDs, FaultSwitches) {
    static char window;
    host::DsFaults f;
    f.cooperativeRefused = true;
    host::DsSetFaults(f);
    host::DsDevice* d = nullptr;
    ASSERT_EQ(m_create(nullptr, &d, nullptr), host::DsResult::Ok);
    EXPECT_EQ(d->setCooperativeLevel(&window, 2), host::DsResult::Failed);
    d->release();
    f = {};
    f.primaryFormatRefused = true;
    f.bufferCreateFails = true;
    f.no3d = true;
    host::DsSetFaults(f);
    host::DsBufferDesc primaryDesc;
    primaryDesc.flags = host::kDsBufferPrimary | host::kDsBufferCtrl3D;
    host::DsBuffer* primary = nullptr;
    ASSERT_EQ(device()->createSoundBuffer(primaryDesc, &primary), host::DsResult::Ok);
    EXPECT_EQ(primary->setFormat(host::DsWaveFormat()), host::DsResult::BadFormat);
    void* listener = &window;
    EXPECT_EQ(primary->queryInterface(host::DsInterface::Listener3D, &listener), host::DsResult::NoInterface);
    EXPECT_EQ(listener, nullptr);
    primary->release();
    host::DsWaveFormat format;
    host::DsBufferDesc desc;
    desc.flags = 0xE0;
    desc.bytes = 400;
    desc.format = &format;
    host::DsBuffer* b = nullptr;
    EXPECT_EQ(device()->createSoundBuffer(desc, &b), host::DsResult::OutOfMemory);
    host::DsSetFaults({});
    // A lost buffer answers so until restored, which leaves it silent.
    b = buffer(100, 0.5f, 0.5f);
    ASSERT_EQ(b->play(0, 0, host::kDsPlayLooping), host::DsResult::Ok);
    host::DsLoseBuffers();
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0, status = 0;
    EXPECT_EQ(b->lock(0, 4, &p1, &l1, &p2, &l2, 0), host::DsResult::BufferLost);
    EXPECT_EQ(b->play(0, 0, host::kDsPlayLooping), host::DsResult::BufferLost);
    b->getStatus(&status);
    EXPECT_EQ(status, host::kDsStatusLost);
    ASSERT_EQ(b->restore(), host::DsResult::Ok);
    ASSERT_EQ(b->play(0, 0, host::kDsPlayLooping), host::DsResult::Ok);
    ASSERT_EQ(b->lock(0, 400, &p1, &l1, &p2, &l2, 0), host::DsResult::Ok);
    EXPECT_EQ(std::vector<u8>(static_cast<u8*>(p1), static_cast<u8*>(p1) + l1), std::vector<u8>(400, 0));
    b->unlock(p1, l1, p2, l2);
    // A buffer may outlive its device: it no longer plays but answers safely.
    m_device->release();
    m_device = nullptr;
    Run(10);
    EXPECT_EQ(b->stop(), host::DsResult::Ok);
    b->release();
}

}  // namespace
