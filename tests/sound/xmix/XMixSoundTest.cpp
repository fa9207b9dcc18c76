/*
 * Checks sound objects at three levels: a bare sound for unit conversion, loop points, defaults
 * and sync points; a stereo sample split into two mono sub-samples; and a stream that refills a
 * small ring from a raw codec over memory. The fixtures write a known ramp of values into the
 * data, so a misplaced sample shows up as a wrong number. The sample tests lock, edit and unlock,
 * then look directly at the sub-samples. The stream tests set the loop first, then seek or fill,
 * and compare what reached the ring with the expected ranges.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "XMixRig.h"
#include "XMixSoundMaker.h"

namespace {

using namespace xmixtest;

template <typename Kind>
Kind* NewSound() {
    // Zeroed storage comes from the library's allocator and the object is built in place. The
    // tests therefore end these objects with release or XMixSoundFree, never with delete.
    void* block = XMixMemCalloc(sizeof(Kind), "test", __LINE__, 0);
    return new (block) Kind();
}

TEST(XMixSoundObject, BytesFromSamplesByFormat) {
    struct Case {
        u32 format;
        u32 samples;
        s32 channels;
        XMixResult result;
        u32 bytes;
    };
    // Block formats count whole blocks per channel: format 6 packs 28 samples into 16 bytes, so 56
    // samples of format 8 take 32. Formats 9 and 10 ignore the channel count (100 samples of two
    // channels stay 100 bytes), while 24-bit PCM multiplies it in: 10 * 2 * 3 = 60. Format 0
    // succeeds with zero bytes; 11 is refused.
    const Case cases[] = {{6, 28, 1, kXMixOk, 16},       {7, 64, 1, kXMixOk, 36},   {8, 56, 1, kXMixOk, 32},
                          {9, 100, 2, kXMixOk, 100},     {10, 7, 4, kXMixOk, 7},    {0, 100, 2, kXMixOk, 0},
                          {kXMixFormatPcm24, 10, 2, kXMixOk, 60}, {11, 1, 1, kXMixErrFormat, 0}};
    for (const Case& c : cases) {
        u32 bytes = 0;
        EXPECT_EQ(XMixGetBytesFromSamples(c.samples, &bytes, c.channels, c.format), c.result) << c.format;
        EXPECT_EQ(bytes, c.bytes) << c.format;
    }
    // The way back must agree with the table: 36 bytes of format 7 are 64 samples again, and three
    // channels of format 9 still leave 100.
    u32 samples = 0;
    EXPECT_EQ(XMixGetSamplesFromBytes(36, &samples, 1, 7), kXMixOk);
    EXPECT_EQ(samples, 64u);
    EXPECT_EQ(XMixGetSamplesFromBytes(100, &samples, 3, 9), kXMixOk);
    EXPECT_EQ(samples, 100u);
    // The conversion divides by the channel count for PCM, so zero channels has to be an error.
    EXPECT_EQ(XMixGetSamplesFromBytes(100, &samples, 0, kXMixFormatPcm16), kXMixErrInvalidParam);
}

TEST(XMixSoundObject, LoopPointsDefaultsAndLengths) {
    XMixSoundObject s;
    s.length = 1000;
    s.format = kXMixFormatPcm16;
    u32 start = 0, end = 0;
    // An end of 0 stands for the whole sound, which gives a loop length of 1000 rather than an
    // empty loop.
    ASSERT_EQ(s.setLoopPoints(0, kXMixTimeUnitPcm, 0, kXMixTimeUnitPcm), kXMixOk);
    EXPECT_EQ(s.loopStart, 0u);
    EXPECT_EQ(s.loopLength, 1000u);
    // A start beyond the end is refused, and the loop set before stays in force.
    EXPECT_EQ(s.setLoopPoints(500, kXMixTimeUnitPcm, 400, kXMixTimeUnitPcm), kXMixErrInvalidParam);
    EXPECT_EQ(s.loopLength, 1000u);
    EXPECT_EQ(s.setLoopPoints(0, 8, 10, kXMixTimeUnitPcm), kXMixErrFormat);
    // Each end may have its own unit. At two bytes a sample, byte 200 is sample 100, and the end
    // at sample 600 reads back as byte 1200.
    ASSERT_EQ(s.setLoopPoints(200, kXMixTimeUnitPcmBytes, 600, kXMixTimeUnitPcm), kXMixOk);
    ASSERT_EQ(s.getLoopPoints(&start, kXMixTimeUnitPcm, &end, kXMixTimeUnitPcmBytes), kXMixOk);
    EXPECT_EQ(start, 100u);
    EXPECT_EQ(end, 1200u);

    // Out-of-range defaults are clamped, not refused: volume 2 becomes 1, pan -3 becomes -1 and
    // priority 300 becomes 256.
    ASSERT_EQ(s.setDefaults(48000.0f, 2.0f, -3.0f, 300), kXMixOk);
    float frequency = 0, volume = 0, pan = 0;
    s32 priority = 0;
    s.getDefaults(&frequency, &volume, &pan, &priority);
    EXPECT_EQ(frequency, 48000.0f);
    EXPECT_EQ(volume, 1.0f);
    EXPECT_EQ(pan, -1.0f);
    EXPECT_EQ(priority, 256);
    EXPECT_EQ(s.set3DMinMaxDistance(5.0f, 1.0f), kXMixErrInvalidParam);

    s.defaultFrequency = 44100.0f;
    s.length = 44100;
    u32 ms = 0;
    ASSERT_EQ(s.getLength(&ms, kXMixTimeUnitMs), kXMixOk);
    EXPECT_EQ(ms, 1000u);
    // The unknown length is a marker, not a count, so it must pass through the conversion to
    // milliseconds unscaled.
    s.length = kXMixLengthUnknown;
    ASSERT_EQ(s.getLength(&ms, kXMixTimeUnitMs), kXMixOk);
    EXPECT_EQ(ms, kXMixLengthUnknown);

    struct LoopCase {
        s32 count;
        u32 loopBit;
    };
    // Setting the count also rewrites the loop bits of the mode: 0 turns looping off and 3 turns
    // it on. The mask 0x7 shows that no earlier loop bit is left beside the new one.
    const LoopCase loops[] = {{0, kXMixModeLoopOff}, {3, kXMixModeLoopNormal}};
    for (const LoopCase& c : loops) {
        ASSERT_EQ(s.setLoopCount(c.count), kXMixOk);
        s32 count = -9;
        s.getLoopCount(&count);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(s.mode & 0x7, c.loopBit);
    }
    // The 3-D mode bits exclude each other; a hardware sound keeps its own.
    s.setMode(kXMixMode3D);
    EXPECT_EQ(s.mode & (kXMixMode2D | kXMixMode3D), kXMixMode3D);
    s.mode |= kXMixModeHardware;
    s.setMode(kXMixMode2D);
    EXPECT_EQ(s.mode & (kXMixMode2D | kXMixMode3D), kXMixMode3D);
}

TEST(XMixSoundObject, SyncPointsKeepOffsetOrderAndReleaseOnce) {
    auto* s = NewSound<XMixSoundObject>();
    // Offsets arrive out of order and one occurs twice. The list sorts by offset and puts an equal
    // offset after the earlier one, so the order becomes b, a, c.
    const struct {
        u32 offset;
        const char* name;
    } points[] = {{100, "a"}, {50, "b"}, {100, "c"}};
    for (const auto& p : points) {
        XMixSyncPoint* made = nullptr;
        ASSERT_EQ(s->addSyncPoint(p.offset, kXMixTimeUnitPcm, p.name, &made, 0, true), kXMixOk);
    }
    // A refused unit must add nothing, which the count of 3 below confirms.
    EXPECT_EQ(s->addSyncPoint(1, 8, "x", nullptr, 0, false), kXMixErrInvalidParam);
    s32 count = 0;
    ASSERT_EQ(s->getNumSyncPoints(&count), kXMixOk);
    ASSERT_EQ(count, 3);
    const char* order[] = {"b", "a", "c"};
    for (s32 i = 0; i < 3; ++i) {
        XMixSyncPoint* p = nullptr;
        ASSERT_EQ(s->getSyncPoint(i, &p), kXMixOk);
        char name[8] = {};
        u32 offset = 0;
        ASSERT_EQ(s->getSyncPointInfo(p, name, sizeof(name), &offset, kXMixTimeUnitPcm), kXMixOk);
        EXPECT_STREQ(name, order[i]);
        // The index follows the sorted place, not the order of insertion: "a" was added first but
        // ends at 1.
        EXPECT_EQ(p->index, u32(i));
    }
    XMixSyncPoint* p = nullptr;
    EXPECT_EQ(s->getSyncPoint(3, &p), kXMixErrInvalidParam);
    char name[16];
    ASSERT_EQ(s->getName(name, sizeof(name)), kXMixOk);
    // A sound that was never named answers with this text instead of failing.
    EXPECT_STREQ(name, "(null)");
    // This release ends the handle but keeps the memory, which is why a second call can still
    // answer with an error. XMixSoundFree then gives the storage back.
    EXPECT_EQ(s->release(false), kXMixOk);
    EXPECT_EQ(s->release(false), kXMixErrInvalidHandle);
    XMixSoundFree(s);
}

// Two mono sub-samples of 16-bit data behind one stereo sample.
class XMixSamples : public ::testing::Test {
protected:
    void SetUp() override {
        m_stereo = NewSound<XMixSampleSound>();
        m_stereo->format = kXMixFormatPcm16;
        m_stereo->channels = 2;
        m_stereo->length = 500;
        m_stereo->subsampleCount = 2;
        for (s32 i = 0; i < 2; ++i) {
            XMixWaveFormat format = {kXMixFormatPcm16, 1, 500, 0};
            SampleSoftware* sub = nullptr;
            ASSERT_EQ(XMixOutputSoftwareCreateSample(nullptr, kXMixModeSoftware, &format, &sub), kXMixOk);
            auto* data = static_cast<s16*>(sub->data);
            // Sample k holds 1000 + k in the first sub-sample and 2000 + k in the second, so a
            // value tells both its channel and its position.
            for (s32 k = 0; k < 500; ++k) data[k] = s16((i + 1) * 1000 + k);
            m_stereo->subsamples[i] = sub;
        }
    }
    // Only the parent is released here; the tests never release the sub-samples themselves.
    void TearDown() override { m_stereo->release(true); }
    XMixSampleSound* m_stereo = nullptr;
};

TEST_F(XMixSamples, AMultiChannelLockInterleavesItsSubSamples) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    // Offset and length are bytes of the interleaved data. At 4 bytes a stereo frame, 400 is frame
    // 100 and the length covers 100 frames, so the first pair is 1100 and 2100.
    ASSERT_EQ(m_stereo->lock(400, 400, &p1, &p2, &l1, &l2), kXMixOk);
    ASSERT_EQ(l1, 400u);
    EXPECT_EQ(p2, nullptr);
    auto* frames = static_cast<s16*>(p1);
    for (s32 k = 0; k < 100; ++k) {
        ASSERT_EQ(frames[2 * k], s16(1000 + 100 + k)) << k;
        ASSERT_EQ(frames[2 * k + 1], s16(2000 + 100 + k)) << k;
    }
    // The interleaved view cannot be the sub-samples' own memory, as each holds one channel.
    // Unlock has to split the edit again, and frame 0 of the view lands at sample 100 of each.
    frames[0] = -1;
    frames[1] = -2;
    ASSERT_EQ(m_stereo->unlock(p1, p2, l1, l2), kXMixOk);
    EXPECT_EQ(static_cast<s16*>(static_cast<SampleSoftware*>(m_stereo->subsamples[0])->data)[100], -1);
    EXPECT_EQ(static_cast<s16*>(static_cast<SampleSoftware*>(m_stereo->subsamples[1])->data)[100], -2);

    m_stereo->mode |= kXMixModeCompressedSample;
    EXPECT_EQ(m_stereo->lock(0, 4, &p1, &p2, &l1, &l2), kXMixErrFormat);
    // The bit is cleared so that the next refusal can come only from the null pointer.
    m_stereo->mode &= ~kXMixModeCompressedSample;
    EXPECT_EQ(m_stereo->lock(0, 4, nullptr, &p2, &l1, &l2), kXMixErrInvalidParam);
    EXPECT_EQ(m_stereo->kindOperation(), kXMixErrNeedsSoftware);
}

TEST_F(XMixSamples, SettersReachEverySubSample) {
    ASSERT_EQ(m_stereo->setDefaults(32000.0f, 0.5f, 0.25f, 10), kXMixOk);
    // The outside angle of 400 is clamped to 360 before it reaches the sub-samples.
    ASSERT_EQ(m_stereo->set3DConeSettings(90.0f, 400.0f, 0.5f), kXMixOk);
    for (s32 i = 0; i < 2; ++i) {
        XMixSampleSound* sub = m_stereo->subsamples[i];
        EXPECT_EQ(sub->defaultFrequency, 32000.0f);
        EXPECT_EQ(sub->defaultVolume, 0.5f);
        EXPECT_EQ(sub->defaultPan, 0.25f);
        EXPECT_EQ(sub->defaultPriority, 10);
        EXPECT_EQ(sub->coneOutsideAngle, 360.0f);
    }
    // A refused value changes nothing below.
    EXPECT_EQ(m_stereo->set3DMinMaxDistance(2.0f, 1.0f), kXMixErrInvalidParam);
    EXPECT_EQ(m_stereo->subsamples[0]->minDistance, 1.0f);
}

// A stream over 1000 samples of 16-bit mono whose sample k holds k, with a ring of 256.
class XMixStreams : public ::testing::Test {
protected:
    void SetUp() override {
        // The vector is filled before its pointer goes to the memory file, since a later push_back
        // could move the data. The 1000 samples make the 2000 bytes passed below.
        for (s32 k = 0; k < 1000; ++k) m_pcm.push_back(s16(k));
        XMixCreateSoundExInfo info = RawInfo(kXMixFormatPcm16, 1, 8000);
        XMixCodec* codec = OpenRaw(m_rig.system, XMixFileCreate<XMixMemoryFile>(), m_pcm.data(), 2000, &info,
                                   kXMixModeSoftware);
        ASSERT_NE(codec, nullptr);
        m_stream = MakeStream(m_rig.system, codec, 256);
        // The ring loops whatever the stream's own mode is; the stream's loop settings decide only
        // what is written into it.
        ring()->setMode(kXMixModeLoopNormal);
    }
    // TearDown runs before the fixture's members are destroyed, so the stream goes while the
    // system in m_rig still exists.
    void TearDown() override { m_stream->release(true); }
    SampleSoftware* ring() { return static_cast<SampleSoftware*>(m_stream->streamSample); }
    // Fills the ring a quarter at a time and gathers what was written, until the stream finishes.
    std::vector<s16> play(u32 limit = 10000) {
        std::vector<s16> heard;
        u32 p = 0;
        // The limit ends the gathering when a stream loops without end; otherwise the finished
        // flag does.
        while (heard.size() < limit && !(m_stream->internalFlags & kXMixSoundStreamFinished)) {
            u32 read = 0;
            const XMixResult r = XMixStreamFill(m_stream, p, 64, &read, false);
            EXPECT_TRUE(r == kXMixOk || r == kXMixErrFileEof) << r;
            auto* data = static_cast<s16*>(ring()->data);
            // Only the samples reported as read are kept, as the last quarter may be short. Since
            // p is at most 192, a quarter never crosses the ring's end and one plain copy is
            // enough.
            heard.insert(heard.end(), data + p, data + p + read);
            p = (p + 64) % 256;
        }
        return heard;
    }
    // Both ends are included, like the loop points.
    static std::vector<s16> Range(s32 from, s32 to) {
        std::vector<s16> v;
        for (s32 k = from; k <= to; ++k) v.push_back(s16(k));
        return v;
    }
    // Output type 0 makes the rig keep its initialised non-real-time output instead of replacing
    // it.
    Rig m_rig{0};
    std::vector<s16> m_pcm;
    XMixStreamSound* m_stream = nullptr;
};

TEST_F(XMixStreams, AWholeSoundLoopTwicePlaysThreeTimes) {
    m_stream->setMode(kXMixModeLoopNormal);
    // The count is the number of repeats after the first pass, so 2 gives 3000 samples.
    ASSERT_EQ(m_stream->setLoopCount(2), kXMixOk);
    std::vector<s16> want;
    for (int i = 0; i < 3; ++i) {
        const std::vector<s16> pass = Range(0, 999);
        want.insert(want.end(), pass.begin(), pass.end());
    }
    EXPECT_EQ(play(), want);
    EXPECT_TRUE(m_stream->internalFlags & kXMixSoundStreamFinished);
}

TEST_F(XMixStreams, AShorterLoopRunsOnToTheEndOnItsLastPass) {
    m_stream->setMode(kXMixModeLoopNormal);
    ASSERT_EQ(m_stream->setLoopPoints(100, kXMixTimeUnitPcm, 499, kXMixTimeUnitPcm), kXMixOk);
    ASSERT_EQ(m_stream->setLoopCount(2), kXMixOk);
    // The loop's end is included: the first pass plays 0 to 499, the second 100 to 499, and the
    // last 100 to 999 because no repeat remains. That makes 500 + 400 + 900 samples.
    std::vector<s16> want = Range(0, 499);
    for (const auto& part : {Range(100, 499), Range(100, 999)}) want.insert(want.end(), part.begin(), part.end());
    EXPECT_EQ(play(), want);
    // A looping stream cannot be sent past its loop's end.
    m_stream->setLoopCount(-1);
    EXPECT_EQ(XMixStreamSeek(m_stream, 600, kXMixTimeUnitPcm), kXMixErrInvalidParam);
    // A seek inside the loop is accepted and also clears the finished flag that play() left set.
    EXPECT_EQ(XMixStreamSeek(m_stream, 300, kXMixTimeUnitPcm), kXMixOk);
    EXPECT_EQ(m_stream->position, 300u);
    EXPECT_FALSE(m_stream->internalFlags & kXMixSoundStreamFinished);
}

TEST_F(XMixStreams, TheEndOfANonLoopingStreamLeavesSilence) {
    auto* data = static_cast<s16*>(ring()->data);
    // A marker value separates silence that was written from samples never touched.
    std::fill(data, data + 256, s16(0x7777));
    ASSERT_EQ(XMixStreamSeek(m_stream, 900, kXMixTimeUnitPcm), kXMixOk);
    u32 read = 0;
    // From 900 only 100 samples remain. The range wraps: sound goes to 200..255 and 0..43, silence
    // to 44..143. Running out this way still returns success, with the short count in read.
    ASSERT_EQ(XMixStreamFill(m_stream, 200, 200, &read, false), kXMixOk);
    EXPECT_EQ(read, 100u);
    EXPECT_TRUE(m_stream->internalFlags & kXMixSoundStreamFinished);
    for (u32 k = 0; k < 200; ++k) {
        const u32 at = (200 + k) % 256;
        ASSERT_EQ(data[at], k < 100 ? s16(900 + k) : s16(0)) << k;
    }
    EXPECT_EQ(data[144], s16(0x7777));  // outside the range asked for
    // A flush after a seek back fills the whole ring from there.
    ASSERT_EQ(XMixStreamSeek(m_stream, 0, kXMixTimeUnitPcm), kXMixOk);
    ASSERT_EQ(XMixStreamFlush(m_stream), kXMixOk);
    EXPECT_EQ(data[255], s16(255));
}

TEST_F(XMixStreams, AStreamIsReadAsWritten) {
    ASSERT_EQ(XMixStreamFlush(m_stream), kXMixOk);
    const std::vector<s16> first(static_cast<s16*>(ring()->data), static_cast<s16*>(ring()->data) + 256);
    EXPECT_EQ(first, Range(0, 255));
    EXPECT_TRUE(m_stream->isStream());
    // A value outside the expected answer proves that the call wrote the state.
    u32 state = 9;
    EXPECT_EQ(m_stream->getOpenState(&state, nullptr, nullptr), kXMixOk);
    EXPECT_EQ(state, kXMixOpenReady);
    // While the stream is loading, a change of the loop count is refused. The ready state is put
    // back before TearDown releases the stream.
    m_stream->openState = kXMixOpenLoading;
    EXPECT_EQ(m_stream->setLoopCount(1), kXMixErrNotReady);
    m_stream->openState = kXMixOpenReady;
}

}  // namespace
