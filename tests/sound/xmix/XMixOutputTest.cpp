/*
 * Checks the WAV writer, the no-sound outputs and the thread of the software mixer. One test calls
 * the WAV header builder directly; the others build a Rig for an output type and drive its output
 * through the function pointers in its description. For the WAV writer the order is init, start,
 * any number of updates, stop and close, after which the file is read back and compared byte by
 * byte or sample by sample. The thread test instead wakes a running mixer and waits for each pass
 * while it changes the graph.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "XMixRig.h"
#include "host/audio/HostAudio.h"
#include "sound/xmix/xmix_convert.h"
#include "sound/xmix/xmix_os_misc.h"

namespace {

using xmixtest::Rig;

// Putting the value together from bytes works on any host byte order and at unaligned offsets. The
// casts come before the shifts so that a top byte of 0x80 or more does not shift into the sign of
// an int.
u32 Le32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}
u32 Le16(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8;
}

// A file that cannot be opened gives an empty vector, which the size checks then catch.
std::vector<u8> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

TEST(XMixWavHeader, TagExtensionAndSubFormatFollowTheFormat) {
    const u8 floatGuid[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    // Six float channels need the extended tag with 22 extra bytes, which fill offsets 38 to 59.
    // The two stereo cases use a plain tag and an extension size of 0.
    const struct {
        u32 format;
        s32 channels;
        u32 bits, tag, extension;
    } cases[] = {{kXMixFormatFloat, 6, 32, 0xFFFE, 22}, {kXMixFormatFloat, 2, 32, 3, 0}, {kXMixFormatPcm16, 2, 16, 1, 0}};
    for (const auto& c : cases) {
        u8 h[kXMixWavHeaderBytes];
        XMixWavWriterMakeHeader(h, c.format, c.channels, 48000, c.bits, 1000);
        // The size at offset 4 leaves out the first 8 of the 68 header bytes: 1000 + 68 - 8 =
        // 1060.
        EXPECT_EQ(Le32(h + 4), 1060u);
        EXPECT_EQ(Le32(h + 16), 40u);
        EXPECT_EQ(Le16(h + 20), c.tag) << c.channels;
        EXPECT_EQ(Le16(h + 22), u32(c.channels));
        // For six channels of 32 bits this is 32 * 48000 * 6 / 8 = 1152000 bytes per second, and
        // the frame size checked next is 24 bytes.
        EXPECT_EQ(Le32(h + 28), c.bits * 48000 * u32(c.channels) / 8);
        EXPECT_EQ(Le16(h + 32), c.bits * u32(c.channels) / 8);
        EXPECT_EQ(Le16(h + 36), c.extension);
        if (c.tag == 0xFFFE) {
            EXPECT_EQ(Le16(h + 38), c.bits);
            EXPECT_EQ(std::memcmp(h + 44, floatGuid, 16), 0);
        } else {
            // The room for the extension is there even when unused and must be zero, so that the
            // data chunk starts at offset 60 for each format.
            for (int i = 36; i < 60; ++i) EXPECT_EQ(h[i], 0) << i;
        }
        EXPECT_EQ(std::memcmp(h + 60, "data", 4), 0);
        EXPECT_EQ(Le32(h + 64), 1000u);
    }
}

class XMixWavWriter : public ::testing::Test {
protected:
    void TearDown() override { std::remove(m_path.c_str()); }
    // The target path travels as the last argument of init, while rate and format are passed as
    // null. A failing init is returned as it is and start is not tried.
    XMixResult initAndStart(XMixOutputObject* output, u32 blockLength) {
        XMixResult r = output->description.init(&output->state, 0, 0, nullptr, 2, nullptr, blockLength, 4,
                                                const_cast<char*>(m_path.c_str()));
        return r != kXMixOk ? r : output->description.start(&output->state);
    }
    // One file per test: ctest runs them side by side.
    std::string m_path = ::testing::TempDir() + "xmix_" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
};

TEST_F(XMixWavWriter, StopWithoutUpdateLeavesAnEmptyValidFile) {
    Rig rig(kXMixOutputWavWriterNrt);
    XMixOutputObject* output = rig.system->output;
    ASSERT_EQ(initAndStart(output, 1024), kXMixOk);
    ASSERT_EQ(output->description.stop(&output->state), kXMixOk);
    ASSERT_EQ(output->description.close(&output->state), kXMixOk);
    std::vector<u8> file = ReadFile(m_path);
    // Only the header is there: 68 bytes, with 68 - 8 = 60 at offset 4 and a data size of 0.
    ASSERT_EQ(file.size(), 68u);
    EXPECT_EQ(Le32(file.data() + 4), 60u);
    EXPECT_EQ(Le32(file.data() + 64), 0u);
    char name[32];
    // The name is a fixed one, not the path given to init, and can be asked for after close.
    output->description.getDriverName(&output->state, 0, name, sizeof(name));
    EXPECT_STREQ(name, "xmixoutput.wav");
}

TEST_F(XMixWavWriter, AFileThatCannotBeCreatedGives23) {
    Rig rig(kXMixOutputWavWriterNrt);
    XMixOutputObject* output = rig.system->output;
    // The writer does not create missing folders. Stop and close still succeed after the failure,
    // so a caller can clean up in the same way on both paths.
    m_path = ::testing::TempDir() + "no such folder/x.wav";
    EXPECT_EQ(initAndStart(output, 1024), kXMixErrFileNotFound);
    EXPECT_EQ(output->description.stop(&output->state), kXMixOk);
    EXPECT_EQ(output->description.close(&output->state), kXMixOk);
}

TEST_F(XMixWavWriter, StopsAppendingBeforeTheSizesWouldWrap) {
    Rig rig(kXMixOutputWavWriterNrt, 256);
    XMixOutputObject* output = rig.system->output;
    ASSERT_EQ(initAndStart(output, 256), kXMixOk);
    auto* data = static_cast<XMixWavWriterData*>(output->state.pluginData);
    ASSERT_EQ(output->description.update(&output->state), kXMixOk);
    // One block is 256 frames of two 16-bit samples, 256 * 4 = 1024 bytes.
    EXPECT_EQ(data->dataBytes, 1024u);
    // As if nearly 4 GiB were written already: one more block would not fit.
    const u32 nearlyFull = 0xFFFFFFFFu - 60 - 1023;
    // This is the smallest count at which a block no longer fits: adding 1024 bytes and the 60 of
    // the header would give 0xFFFFFFFF + 1, which wraps to 0.
    data->dataBytes = nearlyFull;
    ASSERT_EQ(output->description.update(&output->state), kXMixOk);
    ASSERT_EQ(output->description.update(&output->state), kXMixOk);
    EXPECT_EQ(data->dataBytes, nearlyFull);
    ASSERT_EQ(output->description.stop(&output->state), kXMixOk);
    output->description.close(&output->state);
    std::vector<u8> file = ReadFile(m_path);
    // Only the first block reached the disk, while the sizes in the header come from the counter
    // set above.
    ASSERT_EQ(file.size(), 68u + 1024u);
    EXPECT_EQ(Le32(file.data() + 4), nearlyFull + 60);
    EXPECT_EQ(Le32(file.data() + 64), nearlyFull);
}

// Two sines at set volumes and pans, written by the WAV writer; every sample
// is checked against the gains worked out here, and sox reads the file.
TEST_F(XMixWavWriter, AMixOfTwoSinesIsWrittenExactly) {
    Rig rig(kXMixOutputWavWriterNrt, 512);
    XMixOutputObject* output = rig.system->output;
    ASSERT_EQ(initAndStart(output, 512), kXMixOk);
    struct Voice {
        double frequency;
        float volume, pan;
    } voices[] = {{440.0, 0.5f, -0.5f}, {1000.0, 0.25f, 0.75f}};
    for (const Voice& v : voices) {
        DspConnection* c = nullptr;
        rig.addSine(v.frequency, &c);
        ASSERT_EQ(DspConnectionSetVolume(c, v.volume), kXMixOk);
        ASSERT_EQ(DspConnectionSetPan(c, v.pan, 2, 1, kXMixSpeakerStereo), kXMixOk);
        // Has to follow the volume and pan calls, since it makes the levels set so far take effect
        // at once; a ramp would make the first frames differ from the fixed gains below.
        DspConnectionSnapRamp(c);  // steady levels from the first frame
    }
    const u32 blocks = 6;
    for (u32 i = 0; i < blocks; ++i) ASSERT_EQ(output->description.update(&output->state), kXMixOk);
    ASSERT_EQ(output->description.stop(&output->state), kXMixOk);
    output->description.close(&output->state);

    std::vector<u8> file = ReadFile(m_path);
    const u32 frames = blocks * 512;
    ASSERT_EQ(file.size(), 68u + frames * 4);
    u32 mismatches = 0;
    for (u32 n = 0; n < frames; ++n) {
        // The expected pan law keeps the power constant. For the first voice a = (-0.5 + 1) / 2 =
        // 0.25, so left gets 0.5 * sqrt(0.75) = 0.433 and right 0.5 * sqrt(0.25) = 0.25. Both
        // voices together peak near 0.52, well below clipping.
        float side[2] = {0.0f, 0.0f};
        for (const Voice& v : voices) {
            float s = float(std::sin(2.0 * M_PI * v.frequency * double(n) / 48000.0));
            float a = (v.pan + 1.0f) / 2.0f;
            side[0] += s * (v.volume * std::sqrt(1.0f - a));
            side[1] += s * (v.volume * std::sqrt(a));
        }
        for (int ch = 0; ch < 2; ++ch) {
            s16 expected = 0;
            // The mixer's own converter makes the expected value, so its scaling and rounding
            // match; a difference of one 16-bit step is accepted.
            XMixConvertSamples(&expected, &side[ch], kXMixFormatPcm16, kXMixFormatFloat, 1, 1, 1, 1.0f);
            // Frame 10, right channel, lies at 68 + 40 + 2 = 110. The cast to s16 brings back the
            // sign that Le16 drops.
            s32 got = s16(Le16(file.data() + 68 + 4 * n + 2 * u32(ch)));
            if (std::abs(got - expected) > 1) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0u);

    // Comes last because skipping ends the test; the sample checks above have run by then.
    if (std::system("sox --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    // Returns the first line with its newline, hence the "\n" in the expected values, or an empty
    // string when nothing was printed.
    auto ask = [&](const char* option) {
        std::string command = std::string("sox --i ") + option + " '" + m_path + "'";
        FILE* p = popen(command.c_str(), "r");
        char line[128] = {};
        if (!std::fgets(line, sizeof(line), p)) line[0] = 0;
        pclose(p);
        return std::string(line);
    };
    EXPECT_EQ(ask("-r"), "48000\n");
    EXPECT_EQ(ask("-c"), "2\n");
    EXPECT_EQ(ask("-s"), std::to_string(frames) + "\n");
    EXPECT_EQ(ask("-b"), "16\n");
}

TEST(XMixNoSound, LocksSplitOnlyWhenTheyPassTheBufferEnd) {
    Rig rig(kXMixOutputNoSound, 100);
    XMixOutputObject* output = rig.system->output;
    s32 rate = 48000;
    u32 format = kXMixFormatPcm16;
    ASSERT_EQ(output->description.init(&output->state, 0, 0, &rate, 2, &format, 100, 4, nullptr), kXMixOk);
    // The buffer holds 4 blocks of 100 frames of 4 bytes, 1600 bytes. A lock from 1400 over 400
    // bytes is split into 200 at the end and 200 at the start, one from 1200 ends exactly at the
    // edge and stays whole, and offset 1700 is taken as 100.
    const u32 size = 100 * 4 * 4;
    const struct {
        u32 offset, length, first, second;
    } cases[] = {{0, 400, 400, 0}, {1200, 400, 400, 0}, {1400, 400, 200, 200}, {1600 + 100, 100, 100, 0}};
    for (const auto& c : cases) {
        void* p1 = nullptr;
        // Both start non-zero, so a lock without a second part has to clear them.
        void* p2 = reinterpret_cast<void*>(1);
        u32 l1 = 0, l2 = 9;
        ASSERT_EQ(output->description.lock(&output->state, c.offset, c.length, &p1, &p2, &l1, &l2), kXMixOk);
        EXPECT_EQ(l1, c.first) << c.offset;
        EXPECT_EQ(l2, c.second) << c.offset;
        EXPECT_EQ(p2 != nullptr, c.second != 0) << c.offset;
        EXPECT_LE((c.offset % size) + l1, size);
    }
    output->description.close(&output->state);
}

TEST(XMixNoSound, NonRealTimeUpdatePullsOneBlock) {
    Rig rig(kXMixOutputNoSoundNrt, 256);  // initialised on it
    XMixOutputObject* output = rig.system->output;
    ASSERT_EQ(output->description.update(&output->state), kXMixOk);
    EXPECT_EQ(rig.system->mixedSamples, 256u);
}

// The mixer thread pulls while another thread changes the graph; each pass is
// started and awaited through semaphores, never by waiting for time.
TEST(XMixMixerThread, RunsBesideGraphChanges) {
    host::AudioClock& clock = host::AudioClockProcess();
    clock.setManual(true);
    {
        // The inner scope destroys the rig before the clock runs freely again.
        Rig rig(kXMixOutputNoSound, 480);
        // Set before the mixer starts, because the loop below depends on the mixDone semaphore
        // being there.
        rig.system->initFlags |= kXMixInitEventDrivenMixer;
        auto* output = static_cast<OutputPolled*>(rig.system->output);
        s32 rate = 48000;
        u32 format = kXMixFormatPcm16;
        ASSERT_EQ(output->description.init(&output->state, 0, 0, &rate, 2, &format, 480, 4, nullptr), kXMixOk);
        ASSERT_EQ(XMixSoftwareMixerStart(output), kXMixOk);
        ASSERT_NE(output->mixDone, nullptr);
        std::vector<XMixDspUnit*> added;
        for (int pass = 0; pass < 40; ++pass) {
            // 10 ms at 48000 Hz are 480 frames, exactly one block. The clock moves before the wake
            // so that the pass finds that time elapsed.
            clock.advance(10);
            XMixThreadWake(&output->thread, 0);
            if (pass % 3 == 0) {
                added.push_back(rig.addSine(200.0 + pass));
            } else if (!added.empty()) {
                XMixDspUnit* unit = added.back();
                added.pop_back();
                // Runs between the wake and the wait, so it can overlap the mixer's pass. The unit
                // added in pass 0 is disconnected in pass 1; the one added in pass 3 only leads to
                // a volume change in pass 4 and stays connected.
                if (pass % 2) {
                    XMixDspQueueDisconnect(rig.system->targetUnit, unit);
                } else {
                    DspConnection* c = nullptr;
                    XMixDspGetInput(rig.system->targetUnit, 0, nullptr, &c, true);
                    XMixSystemLockDSP(rig.system);
                    if (c) DspConnectionSetVolume(c, 0.5f);
                    XMixSystemUnlockDSP(rig.system);
                }
            }
            // Takes one signal per pass, which keeps the test and the mixer in step.
            ASSERT_EQ(XMixSemWait(output->mixDone), kXMixOk);
        }
        ASSERT_EQ(XMixSoftwareMixerStop(output), kXMixOk);
        EXPECT_GT(rig.system->mixedSamples, 0u);
        output->description.close(&output->state);
    }
    clock.setManual(false);
}

}  // namespace
