// The WAV codec: formats, the chunk walk and its bounds, loops, cues, IMA
// ADPCM against sox's decoding, seeking and the direct data check.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sound/xmix/codec/XMixCodecKit.h"
#include "sound/xmix/XMixRunning.h"
#include "sound/xmix/codec/xmix_codec_wav.h"
#include "sound/xmix/xmix_soundi.h"

namespace {

using namespace xmixtest;

// The body of the first chunk with that id in a RIFF file.
Bytes ChunkOf(const Bytes& file, const char* id) {
    // The walk starts after the 12 bytes of RIFF, size and WAVE, and goes on while a full 8-byte
    // chunk header fits. The chunk sizes are taken as they stand, so the file given has to be well
    // formed.
    for (size_t i = 12; i + 8 <= file.size();) {
        const u32 n = u32(file[i + 4]) | u32(file[i + 5]) << 8 | u32(file[i + 6]) << 16 | u32(file[i + 7]) << 24;
        if (std::memcmp(&file[i], id, 4) == 0) return Bytes(file.begin() + i + 8, file.begin() + i + 8 + n);
        // Chunks are padded to an even length that their size field leaves out: a body of 3 bytes
        // takes 8 + 3 + 1 = 12.
        i += 8 + n + (n & 1);
    }
    return {};
}

// Values wrap once i x step passes 32767. The longest ramp here, 3000 samples in steps of 5, ends
// at 14995 and stays clear of that.
std::vector<s16> Ramp(u32 n, s32 step = 3) {
    std::vector<s16> v(n);
    for (u32 i = 0; i < n; ++i) v[i] = s16(i * step);
    return v;
}

CodecDescription* Wav() {
    return XMixCodecWavGetDescription();
}

TEST(XMixCodecWav, FormatsOfFixturesAndWrittenFiles) {
    Running s(4);
    const Bytes pcm16 = Pcm16(Ramp(64));
    const Bytes other = ExtensibleBody(2, 8000, 16, 2, 3);  // ADPCM's sub-format: not PCM or float
    // Rows that are refused leave format and channels at 0, since the loop compares them just for
    // files that open.
    struct Case {
        const char* name;
        Bytes file;
        XMixResult result;
        u32 format;
        s32 channels;
    } cases[] = {
        {"8-bit", Fixture("wav_pcm8.wav"), kXMixOk, kXMixFormatPcm8, 1},
        {"24-bit extensible", Fixture("wav_pcm24.wav"), kXMixOk, kXMixFormatPcm24, 2},
        {"24-bit plain", Wave(Fmt(1, 1, 8000, 24) + Data(Bytes(30, 7))), kXMixOk, kXMixFormatPcm24, 1},
        {"32-bit float", Fixture("wav_float32.wav"), kXMixOk, kXMixFormatFloat, 1},
        {"4 channels extensible", Fixture("wav_ext16.wav"), kXMixOk, kXMixFormatPcm16, 4},
        {"16-bit", Wave(Fmt(1, 2, 44100, 16) + Data(pcm16)), kXMixOk, kXMixFormatPcm16, 2},
        {"64-bit float", Fixture("wav_float64.wav"), kXMixErrFormat, 0, 0},
        {"other sub-format", Wave(Chunk("fmt ", other) + Data(pcm16)), kXMixErrFormat, 0, 0},
        {"MPEG tag", Wave(Fmt(85, 2, 44100, 0, 1) + Data(pcm16)), kXMixErrFormat, 0, 0},
        {"12 bits", Wave(Fmt(1, 1, 8000, 12, 2) + Data(pcm16)), kXMixErrFormat, 0, 0},
        {"0 channels", Wave(Fmt(1, 0, 8000, 16, 2) + Data(pcm16)), kXMixErrFormat, 0, 0},
        {"17 channels", Wave(Fmt(1, 17, 8000, 16) + Data(pcm16)), kXMixErrFormat, 0, 0},
        {"rate 0", Wave(Fmt(1, 1, 0, 16) + Data(pcm16)), kXMixErrFormat, 0, 0},
        {"block align 0", Wave(Chunk("fmt ", FmtBody(1, 1, 8000, 16, 0)) + Data(pcm16)), kXMixOk, kXMixFormatPcm16, 1},
        {"fmt above 64 KiB", Wave(Chunk("fmt ", FmtBody(1, 1, 8000, 16) + Bytes(70000, 0)) + Data(pcm16)),
         kXMixErrFormat, 0, 0},
        {"no fmt", Wave(Data(pcm16)), kXMixErrFormat, 0, 0},
        {"no data", Wave(Fmt(1, 1, 8000, 16)), kXMixErrFormat, 0, 0},
        {"not WAVE", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, kXMixErrFormat, 0, 0},
        {"empty", Bytes{}, kXMixErrFormat, 0, 0},
    };
    // A block align of 0 is written by FmtBody as channels x bytes: make one really 0.
    Bytes& zeroAlign = cases[13].file;
    // The field lies 12 bytes into the fmt body, after the 12-byte file header and the 8-byte
    // chunk header, at byte 32. Mono 16-bit has a block align of 2, so clearing the low byte makes
    // the whole field 0. The index 13 above depends on the order of the table.
    zeroAlign[12 + 8 + 12] = 0;
    cases[13].result = kXMixErrFormat;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedCodec wav(s.system, Wav(), c.file);
        EXPECT_EQ(wav.result, c.result);
        // A failed EXPECT does not stop the loop, so the actual result is tested as well before
        // the wave format is asked for.
        if (c.result != kXMixOk || wav.result != kXMixOk) continue;
        const XMixCodecWaveFormat w = wav.wave();
        EXPECT_EQ(w.format, c.format);
        EXPECT_EQ(w.channels, c.channels);
    }
}

TEST(XMixCodecWav, SamplesReadAsStoredExceptEightBitsLoseTheirOffset) {
    Running s(4);
    for (const char* name : {"wav_pcm8.wav", "wav_pcm24.wav", "wav_float32.wav", "wav_ext16.wav"}) {
        SCOPED_TRACE(name);
        const Bytes file = Fixture(name);
        Bytes expected = ChunkOf(file, "data");
        const bool eight = std::strcmp(name, "wav_pcm8.wav") == 0;
        if (eight) {
            // 8-bit WAV samples are unsigned around 128 and the codec returns them signed: 128
            // becomes 0 and 0 becomes -128, the byte 0x80.
            for (u8& b : expected) b = u8(b - 128);
        }
        OpenedCodec wav(s.system, Wav(), file);
        ASSERT_EQ(wav.result, kXMixOk);
        const XMixCodecWaveFormat w = wav.wave();
        EXPECT_EQ(w.lengthBytes, expected.size());
        u32 bytes = 0;
        // Converting the sample count back to bytes has to give the chunk's size again, which ties
        // lengthPcm to lengthBytes for each format.
        XMixGetBytesFromSamples(w.lengthPcm, &bytes, w.channels, w.format);
        EXPECT_EQ(bytes, expected.size());
        // A piece of 1000 bytes is no multiple of the 6-byte frame of 24-bit stereo, so reads also
        // stop inside a frame.
        EXPECT_EQ(wav.readAll(1000), expected);
        // Data can be used in place when the stored bytes already are the samples. The 8-bit file
        // needs its offset removed, so the check refuses it.
        EXPECT_EQ(XMixCodecFromState(&wav.codec->state)->description.directDataCheck(&wav.codec->state),
                  eight ? kXMixErrNotInPlace : kXMixOk);
    }
}

TEST(XMixCodecWav, DataBeforeFmtNeedsASeekableFile) {
    Running s(4);
    const Bytes pcm = Pcm16(Ramp(100));
    // The codec meets the samples before it knows their format, and has to go back to them after
    // reading fmt. A stream cannot go back, so the same bytes are refused there.
    const Bytes file = Wave(Data(pcm) + Fmt(1, 1, 22050, 16));
    OpenedCodec seekable(s.system, Wav(), file, true);
    ASSERT_EQ(seekable.result, kXMixOk);
    EXPECT_EQ(seekable.wave().lengthPcm, 100u);
    EXPECT_EQ(seekable.readAll(), pcm);
    OpenedCodec stream(s.system, Wav(), file, false);
    EXPECT_EQ(stream.result, kXMixErrFormat);
    // In the usual order a stream opens.
    OpenedCodec ordered(s.system, Wav(), Wave(Fmt(1, 1, 22050, 16) + Data(pcm)), false);
    ASSERT_EQ(ordered.result, kXMixOk);
    EXPECT_EQ(ordered.readAll(), pcm);
}

TEST(XMixCodecWav, TheChunkWalkIsBounded) {
    Running s(4);
    const Bytes pcm = Pcm16(Ramp(50));
    const Bytes fmt = Fmt(1, 1, 8000, 16);
    Bytes deep = fmt;
    // Each turn wraps the previous bytes in one more list, leaving fmt four levels down. The walk
    // still finds it there but gives up at five.
    for (int i = 0; i < 4; ++i) deep = List("wrap", deep);
    Bytes tooDeep = List("wrap", deep);
    struct Case {
        const char* name;
        Bytes file;
        XMixResult result;
    } cases[] = {
        // An odd chunk is followed by its pad byte; without that the walk would miss fmt.
        {"odd chunk", Wave(Chunk("junk", Bytes{1, 2, 3}) + fmt + Data(pcm)), kXMixOk},
        {"fmt 4 lists deep", Wave(deep + Data(pcm)), kXMixOk},
        {"fmt 5 lists deep", Wave(tooDeep + Data(pcm)), kXMixErrFormat},
        // Sizes near 4 GiB end the walk instead of wrapping it back to the start.
        {"huge chunk after data", Wave(fmt + Data(pcm) + Chunk("junk", Bytes{}, 0xFFFFFFF0), 0xFFFFFFFF), kXMixOk},
        {"huge list", Wave(fmt + Data(pcm) + List("INFO", Bytes{}) + Chunk("junk", Bytes{}, 0xFFFFFFFE), 0xFFFFFFFF),
         kXMixOk},
        // Cues are counted by what the file holds, not by what the chunk claims.
        {"cue chunk claiming 4 GiB", Wave(fmt + Data(pcm) + Chunk("cue ", Bytes{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFF0),
                                          0xFFFFFFFF),
         kXMixOk},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedCodec wav(s.system, Wav(), c.file);
        ASSERT_EQ(wav.result, c.result);
        if (c.result == kXMixOk) {
            // Reading the samples back shows that walking the chunks after data did not disturb
            // the position or length of the data.
            EXPECT_EQ(wav.readAll(), pcm);
        }
    }
}

TEST(XMixCodecWav, ADataChunkLongerThanTheFileEndsWithTheFile) {
    Running s(4);
    const Bytes pcm = Pcm16(Ramp(40));
    // The chunk claims 0x7FFFFF00 bytes but holds 80. The length follows the file: 80 bytes, or 40
    // mono 16-bit samples.
    OpenedCodec wav(s.system, Wav(), Wave(Fmt(1, 1, 8000, 16) + Chunk("data", pcm, 0x7FFFFF00)));
    ASSERT_EQ(wav.result, kXMixOk);
    EXPECT_EQ(wav.wave().lengthBytes, pcm.size());
    EXPECT_EQ(wav.wave().lengthPcm, 40u);
}

TEST(XMixCodecWav, SamplerLoopsAreClampedToTheSound) {
    Running s(4);
    const Bytes pcm = Pcm16(Ramp(1000));
    struct Case {
        u32 start, end, loops;
        // The sound has samples 0 to 999. A loop of 10 to 5000 is cut to end at 999, while one
        // that starts at 1000 lies outside and is dropped, as is the loop when the chunk counts
        // none.
        u32 mode, loopStart, loopEnd;
    } cases[] = {
        {1000, 1000, 1, 0, 0, 0},
        {0, 100, 1, kXMixModeLoopNormal, 0, 100},
        {10, 5000, 1, kXMixModeLoopNormal, 10, 999},
        {1000, 2000, 1, 0, 0, 0},
        {0, 100, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " x" << c.loops);
        // The sampler chunk stands before data, so the sound's length is not yet known when the
        // loop is read and the clamp has to take the later chunk into account.
        OpenedCodec wav(s.system, Wav(), Wave(Fmt(1, 1, 8000, 16) + Sampler(c.start, c.end, c.loops) + Data(pcm)));
        ASSERT_EQ(wav.result, kXMixOk);
        const XMixCodecWaveFormat w = wav.wave();
        EXPECT_EQ(w.mode, c.mode);
        EXPECT_EQ(w.loopStart, c.loopStart);
        EXPECT_EQ(w.loopEnd, c.loopEnd);
    }
}

TEST(XMixCodecWav, ImaAdpcmDecodesToSoxsSamples) {
    Running s(4);
    for (const char* name : {"wav_ima_mono", "wav_ima_stereo"}) {
        SCOPED_TRACE(name);
        // The .s16 file holds the decoded samples without a header, so its size gives the expected
        // length: bytes / 2 / channels.
        const Bytes reference = Fixture(std::string(name) + ".s16");
        OpenedCodec wav(s.system, Wav(), Fixture(std::string(name) + ".wav"));
        ASSERT_EQ(wav.result, kXMixOk);
        const XMixCodecWaveFormat w = wav.wave();
        EXPECT_EQ(w.format, kXMixFormatPcm16);
        EXPECT_EQ(w.lengthPcm, reference.size() / 2 / u32(w.channels));
        // The file stores packed ADPCM codes and the samples exist only after decoding, so there
        // is nothing to use in place.
        EXPECT_EQ(wav.codec->description.directDataCheck(&wav.codec->state), kXMixErrNotInPlace);
        // Asked for less than a block at a time, nothing is lost between reads.
        EXPECT_EQ(wav.readAll(100), reference);
    }
}

TEST(XMixCodecWav, SeekingInsideAnAdpcmBlockEqualsReadingThereFromTheStart) {
    Running s(4);
    const Bytes reference = Fixture("wav_ima_mono.s16");
    OpenedCodec wav(s.system, Wav(), Fixture("wav_ima_mono.wav"));
    ASSERT_EQ(wav.result, kXMixOk);
    // ADPCM samples build on the ones before them, so a seek into a block has to decode from the
    // block's start and drop what precedes the target.
    for (u32 sample : {0u, 1u, 300u, 505u, 700u, 5000u, 10099u}) {
        SCOPED_TRACE(sample);
        ASSERT_EQ(XMixCodecSetPosition(wav.codec, 0, sample, kXMixTimeUnitPcm), kXMixOk);
        u8 got[20] = {};
        u32 n = 0;
        // One mono sample is 2 bytes, so sample 300 is compared with the reference at byte 600.
        wav.codec->description.read(&wav.codec->state, got, 2, &n);
        ASSERT_EQ(n, 2u);
        EXPECT_EQ(0, std::memcmp(got, reference.data() + sample * 2, 2));
    }
}

TEST(XMixCodecWav, OtherCompressedTagsAreRefused) {
    Running s(4);
    // Each variant changes one field of a fmt body that the codec accepts, so the refusal comes
    // from that field alone.
    Bytes ima = ChunkOf(Fixture("wav_ima_mono.wav"), "fmt ");
    Bytes gsm = ima;
    // Bytes 0 and 1 hold the format tag, low byte first.
    gsm[0] = 0x31;
    Bytes badBlock = ima;
    badBlock[18] = 7;  // samples per block that disagree with the block align
    Bytes threeChannels = ima;
    // Bytes 2 and 3 hold the channel count; mono and stereo open in the ADPCM test above, three
    // channels do not.
    threeChannels[2] = 3;
    for (const Bytes& body : {gsm, badBlock, threeChannels}) {
        OpenedCodec wav(s.system, Wav(), Wave(Chunk("fmt ", body) + Data(Bytes(512, 0))));
        EXPECT_EQ(wav.result, kXMixErrFormat);
    }
}

// In memory mode the name argument carries the data and info.length its size in bytes. Callers
// pass temporaries that are gone after the call, so the sound has to keep its own copy. A failed
// creation returns null, which callers check.
XMixSoundObject* CreateFromMemory(Running& s, const Bytes& bytes, u32 mode = kXMixModeSoftware | kXMixMode2D) {
    XMixCreateSoundExInfo info = {};
    info.size = kXMixCreateSoundExInfoSize;
    info.length = u32(bytes.size());
    XMix::Sound sound;
    EXPECT_EQ(s.handle.createSound(reinterpret_cast<const char*>(bytes.data()), mode | kXMixModeOpenMemory, &info,
                                   &sound),
              kXMixOk);
    if (sound.address()) s.sounds.push_back(sound.address());
    return sound.address();
}

TEST(XMixCodecWav, CuesWithLabelsBecomeSyncPoints) {
    Running s(4);
    const Bytes pcm = Pcm16(Ramp(2000));
    const std::string longLabel(300, 'x');
    // The cue chunk claims a million cues but holds three; a short labl is skipped.
    Bytes cue = Cue({{1, 100}, {2, 1500}, {3, 1999}}, 1000000);
    // Labels find their cue by id, not by order: cue 2 has no usable label and keeps an empty
    // name. The last labl holds 2 bytes, too few for the 4-byte id.
    const Bytes labels = List("adtl", Label(1, "intro") + Label(3, longLabel) + Chunk("labl", Bytes{2, 0}));
    XMixSoundObject* sound = CreateFromMemory(s, Wave(Fmt(1, 1, 8000, 16) + Data(pcm) + cue + labels));
    ASSERT_NE(sound, nullptr);
    s32 count = 0;
    ASSERT_EQ(sound->getNumSyncPoints(&count), kXMixOk);
    ASSERT_EQ(count, 3);
    struct Want {
        u32 offset;
        // The 300-character label is cut to 255.
        std::string name;
    } want[] = {{100, "intro"}, {1500, ""}, {1999, std::string(255, 'x')}};
    for (s32 i = 0; i < count; ++i) {
        XMixSyncPoint* point = nullptr;
        ASSERT_EQ(sound->getSyncPoint(i, &point), kXMixOk);
        // The buffer is larger than the longest label, so the cut at 255 does not come from the
        // size passed to getSyncPointInfo.
        char name[512] = {};
        u32 offset = 0;
        ASSERT_EQ(sound->getSyncPointInfo(point, name, sizeof(name), &offset, kXMixTimeUnitPcm), kXMixOk);
        EXPECT_EQ(offset, want[i].offset);
        EXPECT_EQ(std::string(name), want[i].name);
    }
}

TEST(XMixCodecWav, SoundsFromWavFilesPlayTheirSamples) {
    Running s(4);
    const std::vector<s16> ramp = Ramp(3000, 5);
    XMixSoundObject* sound = CreateFromMemory(s, Wave(Fmt(1, 1, 8000, 16) + Data(Pcm16(ramp))));
    ASSERT_NE(sound, nullptr);
    u32 length = 0;
    EXPECT_EQ(sound->getLength(&length, kXMixTimeUnitPcm), kXMixOk);
    EXPECT_EQ(length, 3000u);
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    // 3000 samples of 2 bytes are 6000 bytes. The lock spans the whole sound from offset 0, so it
    // comes back as one piece in p1.
    ASSERT_EQ(sound->lock(0, 6000, &p1, &p2, &l1, &l2), kXMixOk);
    ASSERT_EQ(l1, 6000u);
    EXPECT_EQ(0, std::memcmp(p1, ramp.data(), 6000));
    sound->unlock(p1, p2, l1, l2);
}

}  // namespace
