// Sounds made by sound creation from a WAV file served over HTTP and over ICY
// play on the WAV writer sample for sample as the same file from disk.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/xmix/codec/XMixRiffWriter.h"
#include "sound/xmix/net/XMixLoopServer.h"
#include "sound/xmix/XMixRunning.h"
#include "sound/xmix/net/xmix_net.h"
#include "sound/xmix/xmix_channel_stream.h"
#include "sound/xmix/xmix_metadata.h"

namespace {

using namespace xmixtest;

// At 48000 Hz this is a quarter of a second. Play also stops collecting at this count, so whatever
// the writer adds after the sound's end does not enter the comparison.
constexpr u32 kFrames = 12000;

std::vector<s16> Source() {
    std::vector<s16> v(kFrames);
    // A ramp from -10000 to 9999 that wraps: frame 0 gives -10000, frame 1 gives -9963, and frame
    // 541 (20017 % 20000 = 17) gives -9983. As 37 and 20000 share no factor, no value repeats
    // within the 12000 frames, so a lost, doubled or shifted stretch of the stream shows up.
    for (u32 i = 0; i < kFrames; ++i) v[i] = s16((i * 37) % 20000 - 10000);
    return v;
}

// What one run leaves behind: the left channel as written to the WAV file, the TITLE tag and the
// sound's name, both read while the sound was still open.
struct Played {
    std::vector<s16> left;
    std::string title;
    std::string name;
};

// Streams the sound at name through the WAV writer and returns what it wrote.
Played Play(const std::string& name, u32 extraMode = 0) {
    const std::string path = ::testing::TempDir() + "xmix_net_play.wav";
    Played out;
    {
        // The inner block ends the system's life before the written file is opened for reading
        // below.
        Running s(4, kXMixOutputWavWriterNrt, const_cast<char*>(path.c_str()));
        XMix::Sound sound;
        EXPECT_EQ(s.handle.createSound(name.c_str(), kXMixModeStream | kXMixModeSoftware | kXMixMode2D |
                                                          kXMixModeLoopOff | extraMode,
                                       nullptr, &sound),
                  kXMixOk);
        // After a failed creation the result stays empty, so the caller's comparison fails instead
        // of this function using a null sound.
        if (!sound.address()) return out;
        s.sounds.push_back(sound.address());
        XMix::Channel ch = s.play(sound.address());
        // Hard left puts the mono source on the left side, the one side that is read back.
        EXPECT_EQ(ch.setPan(-1.0f), kXMixOk);
        XMixChannelObject* c = s.object(ch);
        auto* holder = static_cast<XMixChannelStream*>(c->real[0]);
        // The comparison is exact, so the new pan levels have to hold from the very first sample,
        // before any block is mixed.
        DspConnectionSnapRamp(static_cast<ChannelSoftware*>(holder->voices[0])->groupConnection);
        XMixOutputObject* output = s.system->output;
        bool playing = true;
        // Each round feeds the streams before the output takes a block. The limit of 200 rounds
        // keeps a stream that never finishes from hanging the test; the check after the loop
        // reports it.
        for (u32 blocks = 0; blocks < 200 && playing; ++blocks) {
            EXPECT_EQ(XMixSystemUpdateStreams(s.system), kXMixOk);
            EXPECT_EQ(output->description.update(&output->state), kXMixOk);
            ch.isPlaying(&playing);
        }
        EXPECT_FALSE(playing);
        XMixTagOut tag = {};
        if (sound.address()->getTag("TITLE", 0, &tag) == kXMixOk) out.title = static_cast<const char*>(tag.data);
        char soundName[256] = {};
        sound.address()->getName(soundName, sizeof(soundName));
        out.name = soundName;
        ch.stop();
        XMixSystemClose(s.system);
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<u8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    // One stereo frame of 16-bit samples is 4 bytes, and the first two are the left sample, low
    // byte first: F0 D8 gives 0xD8F0, which as s16 is -10000. The size test keeps a cut-off last
    // frame from being read.
    for (size_t at = 68; at + 4 <= file.size() && out.left.size() < kFrames; at += 4) {
        out.left.push_back(s16(file[at] | file[at + 1] << 8));
    }
    return out;
}

TEST(XMixNetSound, AWavFileStreamsOverHttpAndIcyAsFromDisk) {
    XMixNetSetTimeoutForTest(3000);
    const std::vector<s16> source = Source();
    const Bytes wav = Wave(Fmt(1, 1, 48000, 16) + Data(Pcm16(source)));
    const std::string disk = ::testing::TempDir() + "xmix_net_source.wav";
    {
        std::ofstream f(disk, std::ios::binary);
        f.write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    }
    const Played fromDisk = Play(disk);
    std::remove(disk.c_str());
    // The disk run is the baseline: it has to match the source before the network runs can say
    // anything about the network.
    ASSERT_EQ(fromDisk.left, source);

    const std::string body(wav.begin(), wav.end());
    // The server repeats its last script, so a player that connects more than once gets the same
    // answer each time.
    LoopServer http({Exchange{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body}},
                    8000);
    const Played overHttp = Play(http.url("/sound.wav"));
    EXPECT_EQ(overHttp.left, source);

    std::string icy;
    // After every 8192 bytes of sound comes one length byte counting units of 16, then that many
    // bytes of text. The first title is 26 characters, padded to 32, so its length byte is 2;
    // later blocks are empty and send just a zero byte.
    for (size_t at = 0, block = 0; at < body.size(); at += 8192, ++block) {
        icy += body.substr(at, 8192);
        // Text is due only between two pieces of sound, so nothing follows the last piece.
        if (at + 8192 >= body.size()) break;
        std::string m = block == 0 ? "StreamTitle='Band - Tune';" : "";
        m.resize((m.size() + 15) / 16 * 16, '\0');
        icy += char(m.size() / 16) + m;
    }
    LoopServer radio({Exchange{"ICY 200 OK\r\nicy-metaint:8192\r\nicy-name:Test\r\n\r\n" + icy}}, 8000);
    const Played overIcy = Play(radio.url("/live"));
    EXPECT_EQ(overIcy.left, source);
    // The part before the dash is not in the title.
    EXPECT_EQ(overIcy.title, "Tune");
    XMixNetSetTimeoutForTest(0);
}

TEST(XMixNetSound, AnId3TitleNamesTheSound) {
    // The title ahead of the WAV data must lose to the one in the tag behind it.
    const Bytes wav = Id3v2(3, {TextFrame("TIT2", 0, "not this")}) + Wave(Fmt(1, 1, 8000, 16) + Data(Bytes(400, 1))) +
                      Id3v1("Named by its tag", "", "", "", "", 0);
    Running s(4);
    XMixCreateSoundExInfo info = RawPcmInfo(0, 0, 0, u32(wav.size()));
    XMix::Sound sound;
    ASSERT_EQ(s.handle.createSound(reinterpret_cast<const char*>(wav.data()),
                                   kXMixModeOpenMemory | kXMixModeSoftware | kXMixMode2D, &info, &sound),
              kXMixOk);
    s.sounds.push_back(sound.address());
    char name[256] = {};
    sound.address()->getName(name, sizeof(name));
    EXPECT_STREQ(name, "Named by its tag");
}

}  // namespace
