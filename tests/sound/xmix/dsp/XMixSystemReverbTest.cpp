/*
 * Plays a one-sample click through a whole sound system that writes its mix to a WAV file, once
 * dry and once with the first reverb instance set, and compares the recordings. PlayClick builds
 * the system, pumps the output by hand, closes it and parses the file; the test then measures
 * energy in windows counted from the click.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/xmix/XMixRunning.h"
#include "sound/xmix/xmix_reverbi.h"

namespace {

// A click on a channel of a system that writes its mix to a WAV file, with or
// without its first reverb instance set; the left channel as written.
std::vector<s16> PlayClick(bool reverb) {
    const std::string path = ::testing::TempDir() + "xmix_reverb_click.wav";
    const u32 blocks = 40;
    {
        xmixtest::Running s(4, kXMixOutputWavWriterNrt, const_cast<char*>(path.c_str()));
        std::vector<float> click(4800, 0.0f);
        click[0] = 1.0f;
        SampleSoftware* sample = xmixtest::MakeSoftwareSample(s.system, kXMixFormatFloat, 1, 4800, click.data(),
                                                              48000.0f, kXMixModeLoopOff | kXMixModeSoftware);
        s.sounds.push_back(sample);
        if (reverb) {
            XMixReverbProperties room = XMixReverbOffPreset(0);
            room.Environment = 3;
            room.Room = 0;
            room.Reflections = 0;
            room.ReflectionsDelay = 0.02f;
            room.Reverb = 0;
            room.ReverbDelay = 0.03f;
            room.DecayTime = 0.5f;
            room.Diffusion = 100.0f;
            room.Density = 100.0f;
            EXPECT_EQ(XMixSystemSetReverbProperties(s.system, &room, false), kXMixOk);
            EXPECT_NE(s.system->mainReverb.instances[0].unit, nullptr);
        }
        s.play(sample);
        XMixOutputObject* output = s.system->output;
        // Calling update by hand drives the mixing; 40 calls should give about 40 blocks of 1024
        // frames.
        for (u32 b = 0; b < blocks; ++b) EXPECT_EQ(output->description.update(&output->state), kXMixOk);
        // Closing comes before the file is opened for reading, so that the written data is
        // complete.
        EXPECT_EQ(XMixSystemClose(s.system), kXMixOk);
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<u8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    std::vector<s16> left;
    // Skips the first 68 bytes, then takes the low and high byte of the left sample from each
    // 4-byte stereo frame.
    for (size_t at = 68; at + 4 <= file.size(); at += 4) left.push_back(s16(file[at] | file[at + 1] << 8));
    EXPECT_GE(left.size(), size_t(blocks - 1) * 1024);
    return left;
}

double Energy(const std::vector<s16>& v, size_t from, size_t to) {
    double e = 0.0;
    // The upper end is clamped, so a window past the recording adds 0.
    for (size_t i = from; i < std::min(to, v.size()); ++i) e += double(v[i]) * v[i];
    return e;
}

TEST(XMixSystemReverb, AClickIsHeardWithItsReverberationAfterTheReflectionsDelay) {
    const std::vector<s16> dry = PlayClick(false), wet = PlayClick(true);
    size_t click = 0;
    while (click < dry.size() && dry[click] == 0) ++click;
    ASSERT_LT(click, dry.size());
    EXPECT_GT(dry[click], 10000);
    EXPECT_EQ(Energy(dry, click + 1, dry.size()), 0.0);

    EXPECT_NEAR(wet[click], dry[click], 1);
    // This is 960 frames at 48000 Hz; up to just before that point the wet mix must be silent
    // after the click.
    const size_t reflections = size_t(0.02 * 48000.0);
    EXPECT_EQ(Energy(wet, click + 1, click + reflections - 1), 0.0);
    // The windows run from 20 to 200 ms and from 400 to 600 ms after the click, with a decay time
    // of 0.5 s.
    const double early = Energy(wet, click + reflections, click + 9600), late = Energy(wet, click + 19200, click + 28800);
    EXPECT_GT(early, 0.0);
    EXPECT_GT(late, 0.0);
    EXPECT_LT(late, early / 10.0);
}

}  // namespace
