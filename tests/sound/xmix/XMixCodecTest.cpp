/*
 * Reads sound data through codecs and checks what arrives, first with a fake codec that counts its
 * calls, then with the raw codec over memory and disk files. The fake shows how the base code
 * stages reads in blocks and converts seek positions; the raw tests follow the data on from file
 * to codec to sample or stream. A codec belongs to the sound made from it, so a test releases
 * either the codec or the sound, not both. Tag lists and single tags are tested on their own,
 * without a codec.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "XMixRig.h"
#include "XMixSoundMaker.h"
#include "sound/xmix/xmix_metadata.h"

namespace {

using namespace xmixtest;

// A codec whose read hands out counting bytes and whose set-position notes its call.
struct Fake {
    s32 reads = 0;
    u32 limit = 0xFFFFFFFF;  // bytes it has in all
    // Counts the bytes handed out so far and also sets the value of the next one, modulo 256.
    u32 served = 0;
    u32 lastPosition = 0;
    u32 lastUnit = 0;
    XMixCodecWaveFormat wave = {};
};
// The callbacks receive no pointer to the fixture, so they find its counters here. SetUp points it
// at the current test's Fake, which lasts as long as that test.
Fake* g_fake;

// Each byte is its own position in the stream, modulo 256, so a lost or repeated byte shows in the
// data. At the limit it hands out fewer bytes, down to 0, and still returns ok.
XMixResult FakeRead(CodecState*, void* buffer, u32 bytes, u32* read) {
    ++g_fake->reads;
    const u32 n = std::min(bytes, g_fake->limit - g_fake->served);
    for (u32 i = 0; i < n; ++i) static_cast<u8*>(buffer)[i] = u8(g_fake->served + i);
    g_fake->served += n;
    *read = n;
    return kXMixOk;
}

// Takes note of the position and unit after conversion and moves nothing, so a seek refused
// earlier leaves both as they were.
XMixResult FakeSetPosition(CodecState*, s32, u32 position, u32 unit) {
    g_fake->lastPosition = position;
    g_fake->lastUnit = unit;
    return kXMixOk;
}

XMixResult FakeWave(CodecState*, s32, XMixCodecWaveFormat* out) {
    *out = g_fake->wave;
    return kXMixOk;
}

class XMixCodecBase : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = &m_fake;
        // The codec is zeroed memory from the library's allocator, constructed in place;
        // XMixCodecRelease in TearDown ends its life.
        m_codec = static_cast<XMixCodec*>(XMixMemCalloc(sizeof(XMixCodec), "test", __LINE__, 0));
        XMixCodecConstruct(m_codec);
        m_codec->description.read = FakeRead;
        m_codec->description.setPosition = FakeSetPosition;
        m_codec->description.getWaveFormat = FakeWave;
        // 16-bit stereo makes four bytes per sample, which the conversions between samples and
        // bytes below rely on.
        m_fake.wave.format = kXMixFormatPcm16;
        m_fake.wave.channels = 2;
        m_fake.wave.frequency = 44100;
    }
    void TearDown() override { XMixCodecRelease(m_codec); }
    Fake m_fake;
    XMixCodec* m_codec = nullptr;
};

TEST_F(XMixCodecBase, StagedReadsComeInWholeBlocks) {
    std::vector<u8> staging(4608);
    // With a staging buffer set, the codec is asked for a whole block of 4608 bytes and the caller
    // is served from it. The first 1000 bytes cost one read; the next 4000 use the 3608 left over
    // and need just one more.
    m_codec->staging = staging.data();
    m_codec->stagingBlock = 4608;
    std::vector<u8> out(4000);
    u32 read = 0;
    ASSERT_EQ(XMixCodecRead(m_codec, out.data(), 1000, &read), kXMixOk);
    EXPECT_EQ(read, 1000u);
    EXPECT_EQ(m_fake.reads, 1);
    EXPECT_EQ(m_codec->stagingReadPosition, 1000u);
    ASSERT_EQ(XMixCodecRead(m_codec, out.data(), 4000, &read), kXMixOk);
    EXPECT_EQ(read, 4000u);
    EXPECT_EQ(m_fake.reads, 2);
    for (u32 i = 0; i < 4000; ++i) ASSERT_EQ(out[i], u8(1000 + i)) << i;  // 3608 staged, then 392 of a new block
    EXPECT_EQ(m_codec->stagingReadPosition, 392u);

    // A codec that runs dry ends the read with what it had, without an error.
    m_fake.limit = m_fake.served;
    // A position of 0 means that no staged bytes are left over, so this read has to go to the
    // codec. At 392 it would have been served from the block already there.
    m_codec->stagingReadPosition = 0;
    EXPECT_EQ(XMixCodecRead(m_codec, out.data(), 100, &read), kXMixOk);
    EXPECT_EQ(read, 0u);
}

TEST_F(XMixCodecBase, PositionsAreTurnedIntoTheCodecsUnit) {
    struct Case {
        u32 units;  // what the codec takes
        u32 position, unit;
        XMixResult result;
        u32 passed, passedUnit;
    };
    // The numbers follow from 44100 Hz and four bytes per sample: 1500 ms is 66150 samples, 400
    // bytes are 100 samples, 10 samples are 40 bytes and 44100 samples are 1000 ms. Raw bytes
    // cannot be converted, so that case fails and passes nothing on.
    const Case cases[] = {
        {kXMixTimeUnitPcm, 1500, kXMixTimeUnitMs, kXMixOk, 66150, kXMixTimeUnitPcm},
        {kXMixTimeUnitPcm, 400, kXMixTimeUnitPcmBytes, kXMixOk, 100, kXMixTimeUnitPcm},
        {kXMixTimeUnitPcmBytes, 10, kXMixTimeUnitPcm, kXMixOk, 40, kXMixTimeUnitPcmBytes},
        {kXMixTimeUnitMs, 44100, kXMixTimeUnitPcm, kXMixOk, 1000, kXMixTimeUnitMs},
        {kXMixTimeUnitPcm, 7, kXMixTimeUnitRawBytes, kXMixErrFormat, 0, 0},
    };
    for (const Case& c : cases) {
        // Cleared each time, so that the refused case cannot show the values of the case before
        // it.
        m_fake.lastPosition = m_fake.lastUnit = 0;
        m_codec->description.timeUnits = c.units;
        EXPECT_EQ(XMixCodecSetPosition(m_codec, -1, c.position, c.unit), c.result) << c.position;
        EXPECT_EQ(m_fake.lastPosition, c.passed) << c.position;
        EXPECT_EQ(m_fake.lastUnit, c.passedUnit) << c.position;
    }
    // With two subsounds the valid indexes are 0 and 1, so 2 is refused before the callback
    // matters.
    m_codec->state.subsoundCount = 2;
    EXPECT_EQ(XMixCodecSetPosition(m_codec, 2, 0, kXMixTimeUnitPcm), kXMixErrInvalidParam);
    m_codec->description.setPosition = nullptr;
    EXPECT_EQ(XMixCodecSetPosition(m_codec, 0, 0, kXMixTimeUnitPcm), kXMixErrUnsupported);
    // The fixture sets no length callback. The 9 shows that the failing call still writes 0 to the
    // result.
    u32 length = 9;
    EXPECT_EQ(XMixCodecGetLength(m_codec, &length, kXMixTimeUnitPcm), kXMixErrUnsupported);
    EXPECT_EQ(length, 0u);
}

TEST(XMixTags, UniqueTagsAreUpdatedAndReadOnce) {
    XMixTagList* list = XMixTagListCreate();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(XMixTagListAdd(list, 1, "TITLE", "first", 5, kXMixTagDataText, true), kXMixOk);
    // A unique tag of the same name is replaced in place, so the count stays 1 and the new text
    // counts as updated.
    ASSERT_EQ(XMixTagListAdd(list, 1, "TITLE", "second", 7, kXMixTagDataText, true), kXMixOk);
    s32 count = 0, updated = 0;
    XMixTagListGetCount(list, &count, &updated);
    EXPECT_EQ(count, 1);
    XMixTagOut tag = {};
    // Index 0 is the first tag of that name. Getting a tag reports it as updated and then marks it
    // read.
    ASSERT_EQ(XMixTagListGet(list, "TITLE", 0, &tag), kXMixOk);
    EXPECT_STREQ(static_cast<const char*>(tag.data), "second");
    EXPECT_TRUE(tag.updated);
    EXPECT_EQ(XMixTagListGet(list, nullptr, -1, &tag), kXMixErrTagNotFound);  // every tag was read

    // Without the unique flag both entries are kept: three tags in all, two of them unread, since
    // TITLE was read above.
    ASSERT_EQ(XMixTagListAdd(list, 1, "ARTIST", "a", 1, kXMixTagDataText, false), kXMixOk);
    ASSERT_EQ(XMixTagListAdd(list, 1, "ARTIST", "b", 1, kXMixTagDataText, false), kXMixOk);
    XMixTagListGetCount(list, &count, &updated);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(updated, 2);
    ASSERT_EQ(XMixTagListGet(list, "ARTIST", 1, &tag), kXMixOk);
    EXPECT_STREQ(static_cast<const char*>(tag.data), "b");
    // Index -1 asks for the next unread tag. "b" was just read by its index, so "a" is the one
    // left.
    ASSERT_EQ(XMixTagListGet(list, nullptr, -1, &tag), kXMixOk);
    EXPECT_STREQ(static_cast<const char*>(tag.data), "a");
    // With three tags the last index is 2.
    EXPECT_EQ(XMixTagListGet(list, nullptr, 3, &tag), kXMixErrTagNotFound);
    XMixTagListRelease(list);
}

TEST(XMixTags, TextGetsItsTerminatorAndHugeLengthsAreRefused) {
    struct Case {
        s32 type;
        u32 length, stored;
    };
    // 8-bit text gains one zero byte and both 16-bit kinds gain two, so 5 becomes 6 and 10 becomes
    // 12. Type 0 is stored at its own length.
    const Case cases[] = {{kXMixTagDataText, 5, 6}, {kXMixTagDataText16, 10, 12}, {kXMixTagDataText16Be, 10, 12},
                          {0, 4, 4}};
    const u8 bytes[10] = {'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0};
    for (const Case& c : cases) {
        XMixTag* tag = static_cast<XMixTag*>(XMixMemCalloc(sizeof(XMixTag), "test", __LINE__, 0));
        XMixTagInit(tag);
        ASSERT_EQ(XMixTagSet(tag, 0, "T", bytes, c.length, c.type), kXMixOk);
        EXPECT_EQ(tag->length, c.stored) << c.type;
        for (u32 i = c.length; i < c.stored; ++i) EXPECT_EQ(static_cast<u8*>(tag->data)[i], 0);
        XMixTagRelease(tag);
    }
    // A length that would wrap with its terminator is refused rather than allocated short.
    XMixTag* tag = static_cast<XMixTag*>(XMixMemCalloc(sizeof(XMixTag), "test", __LINE__, 0));
    XMixTagInit(tag);
    // 0xFFFFFFFF plus one terminator byte would wrap to 0 in 32 bits.
    EXPECT_EQ(XMixTagSet(tag, 0, "T", bytes, 0xFFFFFFFF, kXMixTagDataText), kXMixErrMemory);
    // The refused tag holds no data but is still valid, and is released like the others.
    EXPECT_EQ(tag->data, nullptr);
    XMixTagRelease(tag);
}

class XMixRawCodec : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/xmixrawXXXXXX";
        // mkdtemp replaces the X's in tmpl with a unique name, so each test writes into a
        // directory of its own.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        // The unsigned sum wraps below zero and the cast makes it negative: the ramp runs from
        // -9000 to 1999 * 13 - 9000 = 16987, within 16 bits.
        for (u32 i = 0; i < 2000; ++i) m_pcm.push_back(s16(i * 13 - 9000));
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    // Opens the 4000 bytes of m_pcm as raw data at 22050 Hz. The caller releases the codec, or
    // hands it to a sound that does. For a refused format the result is set and the codec is null.
    XMixCodec* openMemory(u32 format, s32 channels, u32 mode, XMixResult* result = nullptr) {
        XMixCreateSoundExInfo info = RawInfo(format, channels, 22050);
        return OpenRaw(m_rig.system, XMixFileCreate<XMixMemoryFile>(), m_pcm.data(), u32(m_pcm.size() * 2), &info,
                       mode, result);
    }
    Rig m_rig{0};
    std::string m_dir;
    std::vector<s16> m_pcm;
};

TEST_F(XMixRawCodec, RefusesCompressedOrUnknownSoftwareFormats) {
    struct Case {
        u32 format, mode;
        XMixResult result;
    };
    const Case cases[] = {{6, kXMixModeSoftware, kXMixErrFormat},
                          {kXMixFormatPcm16, kXMixModeSoftware | kXMixModeCompressedSample, kXMixErrFormat},
                          {kXMixFormatFloat, kXMixModeSoftware, kXMixOk},
                          {kXMixFormatPcm16, 0, kXMixOk}};
    for (const Case& c : cases) {
        // -1 is not an expected result, so a call that left it unwritten would fail the
        // comparison.
        XMixResult r = -1;
        XMixCodec* codec = openMemory(c.format, 1, c.mode, &r);
        EXPECT_EQ(r, c.result) << c.format;
        if (codec) XMixCodecRelease(codec);
    }
    XMixResult r = -1;
    OpenRaw(m_rig.system, XMixFileCreate<XMixMemoryFile>(), m_pcm.data(), 4, nullptr, 0, &r);
    EXPECT_EQ(r, kXMixErrInvalidParam);  // raw data needs the caller's description
}

TEST_F(XMixRawCodec, SeeksBySampleOrByRawByte) {
    XMixCodec* codec = openMemory(kXMixFormatPcm16, 2, kXMixModeSoftware);
    ASSERT_NE(codec, nullptr);
    XMixCodecWaveFormat wave = {};
    ASSERT_EQ(XMixCodecGetWaveFormat(codec, 0, &wave), kXMixOk);
    // 4000 bytes at four per stereo sample make 1000 samples.
    EXPECT_EQ(wave.lengthPcm, 1000u);
    EXPECT_EQ(wave.blockAlign, 4u);
    struct Case {
        u32 position, unit, byte;
    };
    // Sample positions are multiplied by the four-byte block, so 10 lands on byte 40 and the last
    // sample, 999, on 3996. A raw byte position is taken as it is: 41 is not rounded to a block.
    const Case cases[] = {{10, kXMixTimeUnitPcm, 40}, {41, kXMixTimeUnitRawBytes, 41}, {999, kXMixTimeUnitPcm, 3996}};
    for (const Case& c : cases) {
        ASSERT_EQ(XMixCodecSetPosition(codec, 0, c.position, c.unit), kXMixOk);
        u32 at = 0;
        ASSERT_EQ(XMixCodecGetPosition(codec, &at, kXMixTimeUnitRawBytes), kXMixOk);
        EXPECT_EQ(at, c.byte) << c.position;
    }
    XMixCodecRelease(codec);

    // An empty raw file has no samples; a seek lands at its start.
    XMixCreateSoundExInfo info = RawInfo(kXMixFormatPcm16, 2, 22050);
    // Gives the empty file a valid address although its length is 0.
    static const u8 nothing = 0;
    XMixCodec* empty = OpenRaw(m_rig.system, XMixFileCreate<XMixMemoryFile>(), &nothing, 0, &info, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(XMixCodecSetPosition(empty, 0, 10, kXMixTimeUnitPcm), kXMixOk);
    XMixCodecRelease(empty);
}

TEST_F(XMixRawCodec, PcmFromMemoryAndDiskReadsBackAsASample) {
    const std::string path = m_dir + "/tone.raw";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(m_pcm.data(), 2, m_pcm.size(), f);
    std::fclose(f);
    XMixCreateSoundExInfo info = RawInfo(kXMixFormatPcm16, 1, 22050);
    // The same samples come once from memory and once from disk, and both must give an identical
    // sample.
    XMixCodec* codecs[] = {openMemory(kXMixFormatPcm16, 1, kXMixModeSoftware),
                           OpenRaw(m_rig.system, XMixFileCreate<XMixDiskFile>(), path.c_str(), 0, &info,
                                   kXMixModeSoftware)};
    for (XMixCodec* codec : codecs) {
        ASSERT_NE(codec, nullptr);
        SampleSoftware* sample = MakeSample(m_rig.system, codec);
        ASSERT_NE(sample, nullptr);
        // In mono two bytes make a sample, so the same 4000 bytes now count as 2000.
        EXPECT_EQ(sample->length, 2000u);
        EXPECT_EQ(sample->defaultFrequency, 22050.0f);
        EXPECT_EQ(std::memcmp(sample->data, m_pcm.data(), m_pcm.size() * 2), 0);
        // The sample owns the codec, which owns its file.
        EXPECT_EQ(sample->release(true), kXMixOk);
    }
    // As a stream: the ring fills with the file's samples, block after block.
    XMixCodec* codec = OpenRaw(m_rig.system, XMixFileCreate<XMixDiskFile>(), path.c_str(), 0, &info,
                               kXMixModeSoftware);
    ASSERT_NE(codec, nullptr);
    // The ring holds 512 samples, far fewer than the file, so it has to be filled several times.
    XMixStreamSound* stream = MakeStream(m_rig.system, codec, 512);
    auto* ring = static_cast<SampleSoftware*>(stream->streamSample);
    for (u32 from = 0; from < 2000; from += 512) {
        u32 read = 0;
        // Each fill goes to offset 0 and overwrites the block before it, so the ring always starts
        // with the newest samples. 2000 = 3 * 512 + 464, so the fourth fill returns 464 samples,
        // still with ok.
        ASSERT_EQ(XMixStreamFill(stream, 0, 512, &read, false), kXMixOk);
        ASSERT_EQ(read, std::min<u32>(512, 2000 - from));
        EXPECT_EQ(std::memcmp(ring->data, m_pcm.data() + from, read * 2), 0) << from;
    }
    // The short last fill is what marks the stream as finished.
    EXPECT_TRUE(stream->internalFlags & kXMixSoundStreamFinished);
    // The stream's release is the last one here; the codec is not released separately.
    EXPECT_EQ(stream->release(true), kXMixOk);
}

}  // namespace
