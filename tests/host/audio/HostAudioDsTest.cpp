/*
 * Drives a DirectSound-style device through its module entry points and checks results, cursors
 * and the samples it produces. The clock is advanced by hand and sound goes to memory sinks, so a
 * test can fill a buffer, play it, run some milliseconds and read back what was heard. The fixture
 * creates its device on first use, which lets a test choose faults beforehand. Faults, clock mode
 * and sink mode are set outside the device, so TearDown restores them after releasing it; the list
 * of supported properties is left for the tests themselves to clear.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/audio/HostAudioDs.h"

namespace {

class HostAudioDs : public ::testing::Test {
protected:
    void SetUp() override {
        // Manual time and memory sinks are chosen before a device exists, so each device lives
        // wholly under them. TearDown keeps the mirrored order and releases the device before
        // switching back.
        host::AudioClockProcess().setManual(true);
        host::AudioClientUseMemorySinks(true);
        host::AudioModule* module = host::AudioModuleOpen("DSOUND.DLL");
        ASSERT_NE(module, nullptr);
        m_create = reinterpret_cast<host::DsCreateProc>(host::AudioModuleSymbol(module, "DirectSoundCreate8"));
        m_enumerate = reinterpret_cast<host::DsEnumerateProc>(host::AudioModuleSymbol(module, "DirectSoundEnumerateA"));
        // The two procedures are called long after this close, so they have to stay valid without
        // the module handle.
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
    // Creates the device on the first call and returns the same one afterwards. It expects
    // cooperative level 2 to be granted, so faults that refuse that level must be cleared before a
    // test first calls it.
    host::DsDevice* device() {
        if (!m_device) {
            EXPECT_EQ(m_create(nullptr, &m_device, nullptr), host::DsResult::Ok);
            // Only the address matters: it serves as a window handle, and being static it outlives
            // the call.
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
        // Four bytes a frame: two channels of 16 bits each.
        desc.bytes = frames * 4;
        desc.format = &format;
        host::DsBuffer* b = nullptr;
        EXPECT_EQ(device()->createSoundBuffer(desc, &b), host::DsResult::Ok);
        void* p1 = nullptr;
        void* p2 = nullptr;
        u32 l1 = 0, l2 = 0;
        // With flag 0x2 the length of 0 is ignored and the whole buffer is lent. Without the flag
        // a length of 0 is refused, as the lock test checks.
        EXPECT_EQ(b->lock(0, 0, &p1, &l1, &p2, &l2, 0x2), host::DsResult::Ok);  // the whole buffer
        EXPECT_EQ(l1, frames * 4);
        for (u32 i = 0; i < frames; ++i) {
            // 0.5 becomes 16383.5 and rounds to 16384, and 0.25 becomes 8191.75 and rounds to
            // 8192. The error is far below the 1e-4 that the level checks allow.
            const s16 l = s16(std::lround(left * 32767.0f)), r = s16(std::lround(right * 32767.0f));
            std::memcpy(static_cast<u8*>(p1) + 4 * i, &l, 2);
            std::memcpy(static_cast<u8*>(p1) + 4 * i + 2, &r, 2);
        }
        EXPECT_EQ(b->unlock(p1, l1, p2, l2), host::DsResult::Ok);
        return b;
    }
    // The frames the sink took that were not silent.
    std::vector<float> heard() {
        // Reads everything the sink has collected since the device was made, so the device must
        // already exist. A frame is dropped only when both channels are zero, which keeps left and
        // right paired. Tests that count frames therefore need levels other than zero.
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
        // Time moves in steps of one millisecond, so work tied to the clock gets a turn at each
        // step and not one long jump.
        for (u32 i = 0; i < ms; ++i) host::AudioClockProcess().advance(1);
    }

    host::DsCreateProc m_create = nullptr;
    host::DsEnumerateProc m_enumerate = nullptr;
    // Owned by the fixture. A test that releases it early must also set it to null, or TearDown
    // would release it a second time.
    host::DsDevice* m_device = nullptr;
};

TEST_F(HostAudioDs, EnumerationGivesThePrimaryEntryThenTheDevices) {
    struct Seen {
        std::vector<bool> guids;
        std::vector<std::string> names;
        size_t stopAfter;
    };
    // The lambda captures nothing, so it converts to a plain callback and finds its record through
    // the context pointer. Its result says whether to go on: with stopAfter 2 it returns false at
    // the second entry.
    auto record = [](const u8* guid, const char* description, const char*, void* context) {
        auto* seen = static_cast<Seen*>(context);
        seen->guids.push_back(guid != nullptr);
        seen->names.push_back(description);
        return seen->names.size() < seen->stopAfter;
    };
    Seen all{{}, {}, 100};
    ASSERT_EQ(m_enumerate(record, &all), host::DsResult::Ok);
    // The primary entry comes with a null GUID and the real device with one of its own.
    EXPECT_EQ(all.guids, (std::vector<bool>{false, true}));
    EXPECT_EQ(all.names[1], "Speakers (Korvane Audio Host)");
    host::DsFaults f;
    // Three devices and the primary entry would make four callbacks, so a count of two can come
    // only from the early stop.
    f.devices = 3;
    host::DsSetFaults(f);
    Seen two{{}, {}, 2};
    ASSERT_EQ(m_enumerate(record, &two), host::DsResult::Ok);
    EXPECT_EQ(two.names.size(), 2u);  // the callback stopped it
    // The third device can be created by its GUID; a fourth does not exist.
    u8 guid[16];
    std::memcpy(guid, host::kDsDeviceGuid, 16);
    // A device's GUID is the base GUID with its index added to the last byte. Adding 2 names the
    // third device; the further 1 below names a fourth, which is beyond the three configured.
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
    // Without a driver the primary entry is still reported, so finding an entry does not mean that
    // a device can be created.
    EXPECT_EQ(none.guids, (std::vector<bool>{false}));
}

TEST_F(HostAudioDs, ABufferIsHeardAtItsFrequencyVolumeAndPan) {
    // The sink runs at 48000 Hz, so 480 frames last 480 * 48000 / frequency: 960 at 24000 and 240
    // at 96000. Volume and pan are in hundredths of a decibel: -600 gives 10^(-6/20) = 0.501. A
    // positive pan lowers the left side, 1000 giving 0.316, and a negative one the right, -2000
    // giving 0.1.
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
        // Each case gets a new device because heard() reads the whole sink, and frames of an
        // earlier case would spoil the count.
        if (m_device) m_device->release();
        m_device = nullptr;
        host::DsBuffer* b = buffer(480, 0.5f, 0.25f);
        ASSERT_EQ(b->setFrequency(c.frequency), host::DsResult::Ok);
        ASSERT_EQ(b->setVolume(c.volume), host::DsResult::Ok);
        ASSERT_EQ(b->setPan(c.pan), host::DsResult::Ok);
        ASSERT_EQ(b->play(0, 0, 0), host::DsResult::Ok);
        // The longest case is 960 frames, or 20 ms, so 100 ms covers playback and whatever is
        // queued ahead of it.
        Run(100);
        // Starts at 1 so that the 0 expected below has to come from the call.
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
    // 4800 frames last 100 ms and the loop runs for 60, so the play cursor does not wrap and can
    // be compared with the total heard so far.
    host::DsBuffer* b = buffer(4800, 0.5f, 0.5f);
    ASSERT_EQ(b->play(0, 0, host::kDsPlayLooping), host::DsResult::Ok);
    u32 status = 0;
    b->getStatus(&status);
    EXPECT_EQ(status, host::kDsStatusPlaying | host::kDsStatusLooping);
    for (u32 ms = 1; ms <= 60; ++ms) {
        Run(1);
        u32 play = 0, write = 0;
        ASSERT_EQ(b->getCurrentPosition(&play, &write), host::DsResult::Ok);
        // Two floats make a frame heard and four bytes a frame in the buffer, so size / 2 * 4 is
        // the cursor in bytes. The non-zero level matters, since heard() skips silent frames.
        ASSERT_EQ(play, heard().size() / 2 * 4) << ms;
        ASSERT_GE(write, play);
        // The write cursor leads by no more than the frames still queued at the endpoint, at four
        // bytes each.
        ASSERT_LE(write - play, m_device->endpoint()->queued() * 4) << ms;
    }
    ASSERT_EQ(b->stop(), host::DsResult::Ok);
    ASSERT_EQ(b->setCurrentPosition(4 * 100), host::DsResult::Ok);
    u32 play = 0, write = 0;
    // On a stopped buffer nothing is mixed ahead, so both cursors sit at the position just set:
    // 100 frames, or 400 bytes.
    b->getCurrentPosition(&play, &write);
    EXPECT_EQ(play, 400u);
    EXPECT_EQ(write, 400u);
    // 19200 is the buffer's size, one past its last byte. A position must lie inside the buffer.
    EXPECT_EQ(b->setCurrentPosition(4 * 4800), host::DsResult::InvalidArg);
    b->release();
}

TEST_F(HostAudioDs, LocksLendTwoPartsOnceAtATime) {
    host::DsBuffer* b = buffer(100, 0.0f, 0.0f);
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    // The buffer has 400 bytes, so 80 from offset 360 wrap: 40 bytes up to the end, then 40 from
    // the start.
    ASSERT_EQ(b->lock(360, 80, &p1, &l1, &p2, &l2, 0), host::DsResult::Ok);
    EXPECT_EQ(l1, 40u);
    EXPECT_EQ(l2, 40u);
    // The parts lie side by side in memory although the second belongs at offset 0, so the
    // pointers are not simply the buffer's start plus an offset. Each part must be written through
    // its own pointer.
    EXPECT_EQ(p2, static_cast<u8*>(p1) + 40);
    void* q1 = nullptr;
    u32 k1 = 0;
    EXPECT_EQ(b->lock(0, 4, &q1, &k1, nullptr, nullptr, 0), host::DsResult::InvalidArg);  // already lent
    std::memset(p1, 0x11, 40);
    std::memset(p2, 0x22, 40);
    // A refused unlock leaves the loan in force, which is why the correct call on the next line
    // still succeeds.
    EXPECT_EQ(b->unlock(&l1, l1, p2, l2), host::DsResult::InvalidArg);  // not what was lent
    ASSERT_EQ(b->unlock(p1, l1, p2, l2), host::DsResult::Ok);
    ASSERT_EQ(b->lock(0, 400, &p1, &l1, &p2, &l2, 0), host::DsResult::Ok);
    // The second part landed in bytes 0 to 39 and the first in 360 to 399, with the bytes between
    // untouched. A range that does not wrap yields a null second pointer.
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
    // The refusal of the cooperative level has to go before device() is first called, since that
    // helper expects level 2 to succeed.
    f = {};
    f.primaryFormatRefused = true;
    f.bufferCreateFails = true;
    f.no3d = true;
    host::DsSetFaults(f);
    host::DsBufferDesc primaryDesc;
    primaryDesc.flags = host::kDsBufferPrimary | host::kDsBufferCtrl3D;
    host::DsBuffer* primary = nullptr;
    // The primary buffer is created in spite of bufferCreateFails, which strikes the ordinary
    // buffer further down. With no3d the 3-D flag is accepted here too, and the lack shows only
    // when the listener is asked for.
    ASSERT_EQ(device()->createSoundBuffer(primaryDesc, &primary), host::DsResult::Ok);
    EXPECT_EQ(primary->setFormat(host::DsWaveFormat()), host::DsResult::BadFormat);
    // Set to a non-null address so that the check below proves a failed query clears its output.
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
    // Losing buffers also ends playback: the status is exactly the lost bit, without playing or
    // looping. After restore the buffer has to be started again.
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
    // Cleared by hand because TearDown releases any device still stored here.
    m_device = nullptr;
    Run(10);
    EXPECT_EQ(b->stop(), host::DsResult::Ok);
    b->release();
}

// A mono 3-D buffer of a constant level, playing looped.
host::DsBuffer* Mono3d(host::DsDevice* device, float level, u32 extraFlags = 0) {
    host::DsWaveFormat format;
    format.rate = 48000;
    format.channels = 1;
    format.blockAlign = 2;
    // 48000 frames of 2 bytes a second. The 960 bytes allocated below are 480 frames, a loop of 10
    // ms.
    format.bytesPerSecond = 96000;
    host::DsBufferDesc desc;
    desc.flags = 0x80 | host::kDsBufferCtrl3D | extraFlags;
    desc.bytes = 960;
    desc.format = &format;
    host::DsBuffer* b = nullptr;
    EXPECT_EQ(device->createSoundBuffer(desc, &b), host::DsResult::Ok);
    void *p1 = nullptr, *p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    EXPECT_EQ(b->lock(0, 960, &p1, &l1, &p2, &l2, 0), host::DsResult::Ok);
    const s16 v = s16(std::lround(level * 32767.0f));
    for (u32 i = 0; i < 480; ++i) std::memcpy(static_cast<u8*>(p1) + 2 * i, &v, 2);
    b->unlock(p1, l1, p2, l2);
    EXPECT_EQ(b->play(0, 0, host::kDsPlayLooping), host::DsResult::Ok);
    return b;
}

TEST_F(HostAudioDs, TheListenerPlacesThreeDimensionalBuffers) {
    host::DsBufferDesc primaryDesc;
    primaryDesc.flags = host::kDsBufferPrimary | host::kDsBufferCtrl3D;
    host::DsBuffer* primary = nullptr;
    ASSERT_EQ(device()->createSoundBuffer(primaryDesc, &primary), host::DsResult::Ok);
    void* face = nullptr;
    ASSERT_EQ(primary->queryInterface(host::DsInterface::Listener3D, &face), host::DsResult::Ok);
    auto* listener = static_cast<host::DsListener*>(face);
    // Facing +y with the top at -z (the game's frame): +x is on the right.
    listener->setOrientation({0, 1, 0}, {0, 0, -1}, host::kDsDeferred);
    listener->commitDeferredSettings();
    // With minimum 2 and maximum 20 the gain is 2 / distance, the distance being held between
    // them: 2/8 = 0.25 at 8, and 2/20 = 0.1 at 40. Straight ahead, both sides get 1/sqrt(2) of the
    // level, so the power stays equal. The mute flag turns the clamped case into silence.
    const struct {
        host::DsVector at;
        u32 flags;
        float left, right;
    } cases[] = {
        {{0, 2, 0}, 0, 0.5f * 0.70710678f, 0.5f * 0.70710678f},  // ahead, inside the minimum: full, centred
        {{8, 0, 0}, 0, 0.0f, 0.5f * 0.25f},                     // to the right at 4 x the minimum
        {{-8, 0, 0}, 0, 0.5f * 0.25f, 0.0f},
        {{0, 40, 0}, 0, 0.5f * 0.1f * 0.70710678f, 0.5f * 0.1f * 0.70710678f},  // clamped at the maximum
        {{0, 40, 0}, host::kDsBufferMute3DAtMax, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        host::DsBuffer* b = Mono3d(device(), 0.5f, c.flags);
        ASSERT_EQ(b->queryInterface(host::DsInterface::Buffer3D, &face), host::DsResult::Ok);
        auto* place = static_cast<host::Ds3DBuffer*>(face);
        place->setMinDistance(2.0f, host::kDsDeferred);
        place->setMaxDistance(20.0f, host::kDsDeferred);
        place->setPosition(c.at, host::kDsDeferred);
        // The deferred settings belong to the buffer and survive the release of this interface.
        // They take effect at the listener's commit on the next line.
        place->release();
        listener->commitDeferredSettings();
        Run(100);
        // All cases share one device and the sink keeps adding up, so only the last frame is
        // compared, after 100 ms have carried the new placement through the queue.
        const std::vector<float> all = m_device->memorySink()->samples();
        ASSERT_GE(all.size(), 2u);
        EXPECT_NEAR(all[all.size() - 2], c.left, 1e-3) << c.at.x << "," << c.at.y;
        EXPECT_NEAR(all[all.size() - 1], c.right, 1e-3) << c.at.x << "," << c.at.y;
        b->release();
    }
    primary->release();
}

TEST_F(HostAudioDs, DuplicatesShareTheDataAndHardwareVoicesAreCounted) {
    host::DsBuffer* b = buffer(100, 0.5f, 0.5f);
    host::DsBuffer* copy = nullptr;
    ASSERT_EQ(device()->duplicateSoundBuffer(b, &copy), host::DsResult::Ok);
    void *p1 = nullptr, *p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    // The write goes through the original after the copy was made, so seeing it in the copy shows
    // shared memory and not a snapshot.
    ASSERT_EQ(b->lock(0, 4, &p1, &l1, &p2, &l2, 0), host::DsResult::Ok);
    std::memset(p1, 0x7F, 4);
    b->unlock(p1, l1, p2, l2);
    b->release();  // the copy keeps the data
    ASSERT_EQ(copy->lock(0, 4, &p1, &l1, &p2, &l2, 0), host::DsResult::Ok);
    EXPECT_EQ(static_cast<u8*>(p1)[3], 0x7F);
    copy->unlock(p1, l1, p2, l2);
    copy->release();

    host::DsWaveFormat format;
    host::DsBufferDesc desc;
    desc.flags = 0x80 | host::kDsBufferLocHardware;
    desc.bytes = 400;
    desc.format = &format;
    host::DsBuffer* hard = nullptr;
    EXPECT_EQ(device()->createSoundBuffer(desc, &hard), host::DsResult::Failed) << "no hardware voices by default";
    host::DsFaults f;
    f.hardwareVoices = 1;
    host::DsSetFaults(f);
    ASSERT_EQ(device()->createSoundBuffer(desc, &hard), host::DsResult::Ok);
    host::DsBuffer* second = nullptr;
    // The first buffer is not playing, yet the only voice is taken: a buffer created in hardware
    // holds its voice from creation until release.
    EXPECT_EQ(device()->createSoundBuffer(desc, &second), host::DsResult::Failed);
    u32 flags = 0;
    hard->getCaps(&flags, nullptr);
    EXPECT_TRUE(flags & host::kDsBufferLocHardware);
    // The recording property set answers for the sets a test names.
    void* face = nullptr;
    EXPECT_EQ(hard->queryInterface(host::DsInterface::PropertySet, &face), host::DsResult::NoInterface);
    host::DsPropertyId id{{1, 2, 3}, 7};
    // The property interface exists only once some property is declared supported. Support goes by
    // GUID and number together: 7 is answered and 8 of the same set is not.
    host::DsSetPropertySupport({id});
    ASSERT_EQ(hard->queryInterface(host::DsInterface::PropertySet, &face), host::DsResult::Ok);
    auto* set = static_cast<host::DsPropertySet*>(face);
    u32 support = 0;
    set->querySupport(id.guid, 7, &support);
    EXPECT_EQ(support, 3u);
    set->querySupport(id.guid, 8, &support);
    EXPECT_EQ(support, 0u);
    const u8 bytes[3] = {9, 8, 7};
    set->set(id.guid, 7, nullptr, 0, bytes, 3);
    set->release();
    // The recorded call can be taken after the interface is released, and support queries are not
    // recorded, so exactly one entry is expected.
    const std::vector<host::DsPropertyCall> calls = host::DsTakePropertyCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].data, (std::vector<u8>{9, 8, 7}));
    // TearDown does not clear this list, so the test does it to keep later ones unaffected.
    host::DsSetPropertySupport({});
    hard->release();
    ASSERT_EQ(device()->createSoundBuffer(desc, &hard), host::DsResult::Ok) << "the voice is free again";
    hard->release();
}

// A deferred buffer takes a hardware voice by playing on the card and holds it
// while it plays; its property set answers what was set last.
TEST_F(HostAudioDs, APlayOnTheCardHoldsAVoiceWhileItPlays) {
    host::DsFaults f;
    f.hardwareVoices = 1;
    host::DsSetFaults(f);
    // A deferred buffer takes no voice when created, so two of them fit beside a single voice. The
    // choice falls at play().
    host::DsBuffer* a = buffer(4800, 0.5f, 0.5f, 0xE0 | host::kDsBufferLocDefer);
    host::DsBuffer* b = buffer(4800, 0.5f, 0.5f, 0xE0 | host::kDsBufferLocDefer);
    EXPECT_EQ(a->play(0, 0, host::kDsPlayLocHardware), host::DsResult::Ok);
    EXPECT_EQ(host::DsHardwareVoicesInUse(), 1u);
    EXPECT_EQ(b->play(0, 0, host::kDsPlayLocHardware), host::DsResult::Failed);
    // The refused hardware play does not spoil the buffer; it can still play in software.
    EXPECT_EQ(b->play(0, 0, host::kDsPlayLocSoftware), host::DsResult::Ok);
    host::DsPropertyId id{{4, 5, 6}, 1};
    host::DsSetPropertySupport({id});
    void* face = nullptr;
    // b is playing in software and has no property set, while a holds the voice and does.
    EXPECT_EQ(b->queryInterface(host::DsInterface::PropertySet, &face), host::DsResult::NoInterface);
    ASSERT_EQ(a->queryInterface(host::DsInterface::PropertySet, &face), host::DsResult::Ok);
    auto* set = static_cast<host::DsPropertySet*>(face);
    u8 got[4] = {};
    u32 n = 0;
    EXPECT_EQ(set->get(id.guid, 1, nullptr, 0, got, 4, &n), host::DsResult::Failed);  // nothing set yet
    const u8 bytes[2] = {7, 9};
    set->set(id.guid, 1, nullptr, 0, bytes, 2);
    ASSERT_EQ(set->get(id.guid, 1, nullptr, 0, got, 4, &n), host::DsResult::Ok);
    // The size returned is that of the stored value, 2, and not the room offered, 4.
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(got[1], 9);
    set->release();
    host::DsSetPropertySupport({});
    EXPECT_EQ(a->stop(), host::DsResult::Ok);
    EXPECT_EQ(host::DsHardwareVoicesInUse(), 0u);
    // b is still playing in software here and moves to the voice that a gave up by stopping. It is
    // then released without a stop, and the final count shows that release frees the voice as
    // well.
    EXPECT_EQ(b->play(0, 0, host::kDsPlayLocHardware), host::DsResult::Ok);
    a->release();
    b->release();
    EXPECT_EQ(host::DsHardwareVoicesInUse(), 0u);
}

// The whole 3-D record: given at once or deferred until the listener's commit;
// head-relative places the sound in the listener's own frame.
TEST_F(HostAudioDs, ThreeDRecordsTakeEffectAtOnceOrAtTheCommit) {
    host::DsBufferDesc primaryDesc;
    primaryDesc.flags = host::kDsBufferPrimary | host::kDsBufferCtrl3D;
    host::DsBuffer* primary = nullptr;
    ASSERT_EQ(device()->createSoundBuffer(primaryDesc, &primary), host::DsResult::Ok);
    void* face = nullptr;
    ASSERT_EQ(primary->queryInterface(host::DsInterface::Listener3D, &face), host::DsResult::Ok);
    auto* listener = static_cast<host::DsListener*>(face);
    // A last argument of 0 applies the setting at once, while kDsDeferred holds it back until the
    // commit.
    ASSERT_EQ(listener->setPosition({0, 0, 0}, 0), host::DsResult::Ok);
    host::DsWaveFormat format;
    format.channels = 1;
    format.blockAlign = 2;
    format.rate = 48000;
    host::DsBufferDesc desc;
    desc.flags = 0xB0;  // 3-D, frequency, volume
    desc.bytes = 96000;
    desc.format = &format;
    host::DsBuffer* b = nullptr;
    ASSERT_EQ(device()->createSoundBuffer(desc, &b), host::DsResult::Ok);
    ASSERT_EQ(b->queryInterface(host::DsInterface::Buffer3D, &face), host::DsResult::Ok);
    auto* b3 = static_cast<host::Ds3DBuffer*>(face);
    host::Ds3DParams p;
    // The record is read first and then edited, so fields the test does not touch go back with
    // their current values.
    ASSERT_EQ(b3->getAllParameters(&p), host::DsResult::Ok);
    EXPECT_EQ(p.mode, host::kDs3DModeNormal);
    p.position = {5, 0, 0};
    p.velocity = {1, 2, 3};
    p.insideConeAngle = 90;
    p.coneOutsideVolume = -600;
    ASSERT_EQ(b3->setAllParameters(p, 0), host::DsResult::Ok);
    host::Ds3DParams back;
    ASSERT_EQ(b3->getAllParameters(&back), host::DsResult::Ok);
    EXPECT_EQ(back.velocity.z, 3.0f);
    EXPECT_EQ(back.insideConeAngle, 90u);
    EXPECT_EQ(back.coneOutsideVolume, -600);
    p.position = {-5, 0, 0};
    ASSERT_EQ(b3->setAllParameters(p, host::kDsDeferred), host::DsResult::Ok);
    // Deferred changes pile up in order. The record above still carries the normal mode, so this
    // later call decides the mode that the commit applies.
    ASSERT_EQ(b3->setMode(host::kDs3DModeHeadRelative, host::kDsDeferred), host::DsResult::Ok);
    ASSERT_EQ(b3->getAllParameters(&back), host::DsResult::Ok);
    EXPECT_EQ(back.position.x, 5.0f);  // not yet
    ASSERT_EQ(listener->commitDeferredSettings(), host::DsResult::Ok);
    ASSERT_EQ(b3->getAllParameters(&back), host::DsResult::Ok);
    EXPECT_EQ(back.position.x, -5.0f);
    EXPECT_EQ(back.mode, host::kDs3DModeHeadRelative);
    // The size field is checked on both reading and writing, so a record of another size is
    // refused either way.
    p.size = 60;
    EXPECT_EQ(b3->setAllParameters(p, 0), host::DsResult::InvalidArg);
    EXPECT_EQ(b3->getAllParameters(&p), host::DsResult::InvalidArg);
    b3->release();
    b->release();
    primary->release();
}

TEST_F(HostAudioDs, DriverFaultsOfTheDirectSoundDevice) {
    // SetUp opens the same module in capitals, so the name is matched without regard to case.
    host::AudioModule* module = host::AudioModuleOpen("dsound.dll");
    auto getId = reinterpret_cast<host::DsGetDeviceIdProc>(host::AudioModuleSymbol(module, "GetDeviceID"));
    host::AudioModuleClose(module);
    ASSERT_NE(getId, nullptr);
    u8 id[16] = {};
    // The default playback id resolves to the GUID of the first device.
    ASSERT_EQ(getId(host::kDsDefaultPlaybackId, id), host::DsResult::Ok);
    EXPECT_EQ(std::memcmp(id, host::kDsDeviceGuid, 16), 0);

    static char window;
    host::DsFaults f;
    f.longDescRefused = true;
    f.priorityRefused = true;
    f.no3dPrimary = true;
    host::DsSetFaults(f);
    host::DsDevice* d = nullptr;
    ASSERT_EQ(m_create(nullptr, &d, nullptr), host::DsResult::Ok);
    // Only level 2 is refused under this fault. The test uses its own device because device()
    // insists on that level.
    EXPECT_EQ(d->setCooperativeLevel(&window, 2), host::DsResult::Failed);
    EXPECT_EQ(d->setCooperativeLevel(&window, 1), host::DsResult::Ok);
    host::DsBufferDesc desc;
    desc.flags = host::kDsBufferPrimary | host::kDsBufferCtrl3D;
    host::DsBuffer* b = nullptr;
    // Both buffer faults apply to this request, and the size is judged first. Cutting it to 20
    // gets past that check and reaches the refusal of a 3-D primary buffer; dropping the 3-D flag
    // then lets the call succeed.
    EXPECT_EQ(d->createSoundBuffer(desc, &b), host::DsResult::InvalidArg) << "36 bytes refused";
    desc.size = 20;
    EXPECT_EQ(d->createSoundBuffer(desc, &b), host::DsResult::Failed) << "no 3-D primary buffer";
    desc.flags = host::kDsBufferPrimary;
    ASSERT_EQ(d->createSoundBuffer(desc, &b), host::DsResult::Ok);
    b->release();
    // The driver goes away after two more calls.
    f = {};
    // Two buffer creations use up the count, and the releases between them do not. Afterwards both
    // the existing device and the creation of a new one report that there is no driver.
    f.noDriverAfter = 2;
    host::DsSetFaults(f);
    EXPECT_EQ(d->createSoundBuffer(desc, &b), host::DsResult::Ok);
    b->release();
    EXPECT_EQ(d->createSoundBuffer(desc, &b), host::DsResult::Ok);
    b->release();
    EXPECT_EQ(d->createSoundBuffer(desc, &b), host::DsResult::NoDriver);
    host::DsDevice* other = nullptr;
    EXPECT_EQ(m_create(nullptr, &other, nullptr), host::DsResult::NoDriver);
    d->release();
    // Cleared before the fixture's device is first made below, since creation would otherwise
    // still report no driver.
    host::DsSetFaults({});
    // The listener's commit may fault.
    f = {};
    f.commitThrows = true;
    host::DsSetFaults(f);
    desc.flags = host::kDsBufferPrimary | host::kDsBufferCtrl3D;
    desc.size = 36;
    ASSERT_EQ(device()->createSoundBuffer(desc, &b), host::DsResult::Ok);
    void* face = nullptr;
    ASSERT_EQ(b->queryInterface(host::DsInterface::Listener3D, &face), host::DsResult::Ok);
    // The fault arrives as a C++ exception out of the commit and not as a result code, so a caller
    // that checks only results would miss it.
    EXPECT_THROW(static_cast<host::DsListener*>(face)->commitDeferredSettings(), std::exception);
    b->release();
}

}  // namespace
