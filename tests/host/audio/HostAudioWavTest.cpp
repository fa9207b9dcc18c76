/*
 * Checks the WAV parser on files built byte by byte, on damaged copies of them and on files
 * written by sox, then plays a WAV file as the capture source. Wav() builds the images for the
 * parser tests and, through Write(), the files for the capture test. Capture() opens a client on
 * the default capture device, moves the manual process clock and returns what was heard. The
 * capture source and the clock are shared by the process, so the fixture resets both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "host/audio/HostAudio.h"

namespace {

// A WAV file of the given format chunk fields and sample bytes.
std::vector<u8> Wav(u16 tag, u16 channels, u32 rate, u16 bits, const std::vector<u8>& samples,
                    u16 extensibleTag = 0) {
    const bool extensible = tag == 0xFFFE;
    // The longer chunk is the 16 basic bytes, a 2-byte size field and the 22 extra bytes that
    // field announces.
    const u32 fmtBytes = extensible ? 40 : 16;
    // The RIFF header takes 12 bytes and each chunk header 8, so with a plain format the samples
    // start at 44. An odd number of sample bytes gets no padding.
    std::vector<u8> w(12 + 8 + fmtBytes + 8 + samples.size());
    u8* p = w.data();
    std::memcpy(p, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes, which are the tag and the size field itself.
    LePut32(p + 4, u32(w.size() - 8));
    std::memcpy(p + 8, "WAVEfmt ", 8);
    LePut32(p + 16, fmtBytes);
    LePut16(p + 20, tag);
    LePut16(p + 22, channels);
    LePut32(p + 24, rate);
    LePut32(p + 28, rate * channels * bits / 8);
    LePut16(p + 32, u16(channels * bits / 8));
    LePut16(p + 34, bits);
    if (extensible) {
        LePut16(p + 36, 22);
        LePut16(p + 38, bits);
        LePut32(p + 40, 0x3);
        const u8 tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        // The sub-format fills 16 bytes: the real format tag in the first two, then the 14-byte
        // tail.
        LePut16(p + 44, extensibleTag);
        std::memcpy(p + 46, tail, 14);
    }
    // The format fields start at 20, so the data chunk begins at 36 for a plain file and at 60 for
    // an extensible one.
    u8* d = p + 20 + fmtBytes;
    std::memcpy(d, "data", 4);
    LePut32(d + 4, u32(samples.size()));
    std::memcpy(d + 8, samples.data(), samples.size());
    return w;
}

TEST(HostAudioWav, ReadsTheFormatsACaptureNeeds) {
    const float quarter = 0.25f;
    u8 floatBytes[4];
    // Copies the float as it lies in memory, which matches the file's byte order on a
    // little-endian host.
    std::memcpy(floatBytes, &quarter, 4);
    // Integer samples are divided by their full scale: 16-bit 0x4000 is 16384 / 32768 = 0.5. 8-bit
    // samples are unsigned around 0x80, so 0xC0 is 64 / 128 = 0.5 and 0xFF is 127 / 128.
    const struct {
        std::vector<u8> file;
        u32 channels;
        std::vector<float> frames;
    } cases[] = {
        {Wav(1, 1, 8000, 16, {0x00, 0x40, 0x00, 0xC0}), 1, {0.5f, -0.5f}},
        {Wav(1, 2, 8000, 8, {0x80, 0xC0, 0x00, 0xFF}), 2, {0.0f, 0.5f, -1.0f, 127.0f / 128.0f}},
        {Wav(1, 1, 44100, 24, {0x00, 0x00, 0x40}), 1, {0.5f}},
        {Wav(1, 1, 44100, 32, {0x00, 0x00, 0x00, 0xC0}), 1, {-0.5f}},
        {Wav(3, 1, 48000, 32, {floatBytes[0], floatBytes[1], floatBytes[2], floatBytes[3]}), 1, {0.25f}},
        {Wav(0xFFFE, 1, 48000, 16, {0x00, 0x20}, 1), 1, {0.25f}},
        {Wav(1, 1, 8000, 16, {0x00, 0x40, 0x00}), 1, {0.5f}},  // a partial frame is dropped
    };
    for (const auto& c : cases) {
        host::AudioWavData wav;
        ASSERT_TRUE(host::AudioWavParse(c.file.data(), c.file.size(), &wav));
        EXPECT_EQ(wav.channels, c.channels);
        ASSERT_EQ(wav.frames.size(), c.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_FLOAT_EQ(wav.frames[i], c.frames[i]) << i;
    }
}

TEST(HostAudioWav, RefusesWhatItCannotRead) {
    // A valid file of 48 bytes, 44 of header and 4 of samples. Most cases below spoil one thing in
    // it, so a refusal can be put down to that one field.
    const std::vector<u8> good = Wav(1, 1, 8000, 16, {0, 0, 0, 0});
    auto with = [&](size_t at, u8 value) {
        std::vector<u8> f = good;
        f[at] = value;
        return f;
    };
    std::vector<u8> cut = good;
    cut.resize(cut.size() - 1);  // the data chunk is cut short
    std::vector<u8> noData = good;
    // 36 bytes end exactly after the format chunk, so no data chunk header is left.
    noData.resize(36);
    // The offsets follow the layout in Wav(): 27 is the top byte of the rate and 43 the top byte
    // of the data size. Block align 4 is wrong because 16-bit mono needs 2.
    const std::vector<std::vector<u8>> cases = {
        {},
        std::vector<u8>(good.begin(), good.begin() + 11),
        with(0, 'X'),                          // not RIFF
        with(8, 'X'),                          // not WAVE
        with(20, 2),                           // a compressed tag
        with(22, 0),                           // no channels
        with(22, 9),                           // too many channels
        with(34, 12),                          // 12 bits
        with(32, 4),                           // block align that is not channels x bytes
        with(27, 0xFF),                        // an impossible rate
        with(16, 0xF0),                        // the fmt chunk longer than the file
        with(43, 0x7F),                        // the data chunk longer than the file
        cut,
        noData,
        Wav(3, 1, 8000, 16, {0, 0}),           // 16-bit float
        Wav(0xFFFE, 1, 8000, 16, {0, 0}, 2),   // an extensible compressed sub-format
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        host::AudioWavData wav;
        EXPECT_FALSE(host::AudioWavParse(cases[i].data(), cases[i].size(), &wav)) << i;
    }
    host::AudioWavData wav;
    EXPECT_FALSE(host::AudioWavParse(nullptr, 0, &wav));
}

TEST(HostAudioWav, ReadsWhatSoxWrites) {
    if (std::system("sox --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    const struct {
        const char* options;
        u32 channels;
    } cases[] = {{"-c 1 -b 16", 1}, {"-c 2 -b 24", 2}, {"-c 6 -b 16", 6}, {"-c 1 -e floating-point -b 32", 1}};
    for (const auto& c : cases) {
        const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_host_audio_sox.wav";
        // sox makes the tone itself, without an input file: 0.01 s at 8000 Hz is the 80 frames
        // expected below.
        const std::string command =
            std::string("sox -q -n -r 8000 ") + c.options + " " + path + " synth 0.01 sine 1000 vol 0.5";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // 64 KiB is far more than needed, as the largest case has 80 x 6 x 2 = 960 sample bytes.
        std::vector<u8> bytes(1 << 16);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        host::AudioWavData wav;
        ASSERT_TRUE(host::AudioWavParse(bytes.data(), bytes.size(), &wav)) << c.options;
        EXPECT_EQ(wav.rate, 8000u);
        EXPECT_EQ(wav.channels, c.channels);
        ASSERT_EQ(wav.frames.size(), 80u * c.channels);
        // sox's own reading of the file, as raw floats, is the oracle.
        const std::string raw = path + ".f32";
        ASSERT_EQ(std::system(("sox -q " + path + " -t f32 -e floating-point " + raw).c_str()), 0);
        // Room for one float more than expected, so that a longer raw file shows up as a size
        // mismatch instead of being cut to fit.
        std::vector<float> expected(wav.frames.size() + 1);
        f = std::fopen(raw.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        expected.resize(std::fread(expected.data(), 4, expected.size(), f));
        std::fclose(f);
        std::remove(raw.c_str());
        ASSERT_EQ(expected.size(), wav.frames.size());
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(wav.frames[i], expected[i], 1e-6f) << c.options << " " << i;
        std::remove(path.c_str());
    }
}

class HostAudioWavCapture : public ::testing::Test {
protected:
    void SetUp() override { host::AudioClockProcess().setManual(true); }
    void TearDown() override {
        // Setting a sine replaces a file source, so the next test does not inherit this one's
        // file.
        host::AudioCaptureSetSine(0.0);
        host::AudioClockProcess().setManual(false);
    }
    // 10 ms of the default capture device in stereo float at 48000 Hz.
    static std::vector<float> Capture() {
        host::AudioDeviceInfo device;
        // EXPECT is used throughout because ASSERT returns without a value, which a function
        // returning a vector cannot do.
        EXPECT_EQ(host::AudioDeviceGetDefault(host::AudioFlow::Capture, &device), host::AudioResult::Ok);
        std::unique_ptr<host::AudioClient> client;
        EXPECT_EQ(host::AudioClientOpen(device.id, &client), host::AudioResult::Ok);
        host::AudioWaveFormat format;
        EXPECT_EQ(client->initialize(false, 1000000, 0, format), host::AudioResult::Ok);
        EXPECT_EQ(client->start(), host::AudioResult::Ok);
        host::AudioClockProcess().advance(10);
        u8* data = nullptr;
        u32 frames = 0;
        EXPECT_EQ(client->getCaptureBuffer(&data, &frames), host::AudioResult::Ok);
        EXPECT_EQ(frames, 480u);
        std::vector<float> values(size_t(frames) * 2);
        // The samples are copied out before the buffer is released, since the pointer belongs to
        // the client.
        std::memcpy(values.data(), data, values.size() * 4);
        client->releaseCaptureBuffer(frames);
        return values;
    }
    static void Write(const std::string& path, const std::vector<u8>& file) {
        FILE* f = std::fopen(path.c_str(), "wb");
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(f, nullptr);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
};

TEST_F(HostAudioWavCapture, AFileIsHeardOnceAtTheCaptureRate) {
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_host_audio_capture.wav";
    // Mono at 24000 Hz: 0.5, -0.5, 0.25, then the end.
    Write(path, Wav(1, 1, 24000, 16, {0x00, 0x40, 0x00, 0xC0, 0x00, 0x20}));
    ASSERT_TRUE(host::AudioCaptureSetWav(path.c_str()));
    const std::vector<float> got = Capture();
    // Going from 24000 to 48000 Hz puts one interpolated frame after each source frame: (0.5 -
    // 0.5) / 2 = 0, (-0.5 + 0.25) / 2 = -0.125, and 0.25 fading to the silence after the end gives
    // 0.125.
    const float expected[] = {0.5f, 0.0f, -0.5f, -0.125f, 0.25f, 0.125f, 0.0f, 0.0f};
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_NEAR(got[2 * i], expected[i], 1e-6f) << i;
        EXPECT_NEAR(got[2 * i + 1], expected[i], 1e-6f) << i;  // mono on every channel
    }
    // Index 16 is the ninth stereo frame. Silence from there on shows that the file does not loop.
    for (size_t i = 16; i < got.size(); ++i) ASSERT_EQ(got[i], 0.0f) << i;
    // A file it cannot read leaves the source as it was.
    Write(path, {'R', 'I', 'F', 'F'});
    EXPECT_FALSE(host::AudioCaptureSetWav(path.c_str()));
    EXPECT_FALSE(host::AudioCaptureSetWav((::testing::TempDir() + "no_such_file.wav").c_str()));
    // The file on disk is now four bytes long, so 0.5 must come from the samples loaded earlier.
    // It also shows that a new client hears them from the start.
    EXPECT_NEAR(Capture()[0], 0.5f, 1e-6f);
    // A sine replaces the file.
    host::AudioCaptureSetSine(1000.0);
    // Index 2 is the left sample of the second frame, since a sine's first frame is zero and would
    // prove nothing.
    EXPECT_NEAR(Capture()[2], float(0.5 * std::sin(2.0 * M_PI * 1000.0 / 48000.0)), 1e-6f);
    std::remove(path.c_str());
}

}  // namespace
