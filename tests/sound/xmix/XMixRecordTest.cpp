#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "XMixRig.h"
#include "XMixSoundMaker.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_soundi.h"

namespace {

using xmixtest::Rig;

// A device's capture ring of 16-bit stereo frames: frame f holds {f, -f}.
struct Capture {
    static constexpr u32 kFrames = 1000;
    std::vector<s16> ring = std::vector<s16>(2 * kFrames);
    u32 position = 0;  // frames captured so far
    s32 stops = 0;
    double sineHz = 0.0;  // captures a sine at 8000 Hz instead of the counts
    void advance(u32 frames) {
        for (u32 i = 0; i < frames; ++i, ++position) {
            const s16 v = sineHz > 0.0 ? s16(16000.0 * std::sin(2.0 * M_PI * sineHz * double(position) / 8000.0))
                                       : s16(position);
            ring[2 * (position % kFrames)] = v;
            ring[2 * (position % kFrames) + 1] = s16(-s32(v));
        }
    }
};
Capture* g_capture;

// Both rings split a range that passes their end into two parts.
void SplitRange(u8* base, u32 size, u32 offset, u32 length, void** p1, void** p2, u32* l1, u32* l2) {
    offset %= size;
    *p1 = base + offset;
    *l1 = std::min(length, size - offset);
    *p2 = length > *l1 ? base : nullptr;
    *l2 = length - *l1;
}

XMixResult CaptureGetPosition(OutputState*, u32* position) {
    *position = g_capture->position % Capture::kFrames;
    return kXMixOk;
}
XMixResult CaptureLock(OutputState*, u32 offset, u32 length, void** p1, void** p2, u32* l1, u32* l2) {
    SplitRange(reinterpret_cast<u8*>(g_capture->ring.data()), Capture::kFrames * 4, offset, length, p1, p2, l1, l2);
    return kXMixOk;
}
XMixResult CaptureUnlock(OutputState*, void*, void*, u32, u32) {
    return kXMixOk;
}
XMixResult CaptureStop(OutputState*) {
    ++g_capture->stops;
    return kXMixOk;
}

// One second of 16-bit stereo at 8000 Hz, filled with 0x7777 and made into a
// sample through the raw codec, as sound creation will.
struct MadeSample {
    explicit MadeSample(XMixSystemObject* system) : source(2 * 8000, 0x7777) {
        XMixCreateSoundExInfo info = xmixtest::RawInfo(kXMixFormatPcm16, 2, 8000);
        XMixCodec* codec = xmixtest::OpenRaw(system, XMixFileCreate<XMixMemoryFile>(), source.data(),
                                             u32(source.size() * 2), &info, kXMixModeSoftware);
        EXPECT_NE(codec, nullptr);
        sample = codec ? xmixtest::MakeSample(system, codec) : nullptr;
    }
    ~MadeSample() {
        if (sample) sample->release(true);
    }
    const s16* data() const { return static_cast<const s16*>(sample->data); }
    std::vector<s16> source;
    SampleSoftware* sample = nullptr;
};

class XMixRecord : public ::testing::Test {
protected:
    void SetUp() override {
        g_capture = &m_capture;
        m_rig.system->initialised = 1;  // record stop asks for a running system
        m_output = m_rig.system->output;
        OutputDescription& d = m_output->description;
        d.recordGetPosition = CaptureGetPosition;
        d.recordLock = CaptureLock;
        d.recordUnlock = CaptureUnlock;
        d.recordStop = CaptureStop;
    }
    // What a system's close does: a record still running stops.
    void TearDown() override { XMixSystemRecordStop(m_rig.system); }
    void start(bool loop) {
        m_output->recording = 1;
        m_output->recordLoop = loop ? 1 : 0;
        m_output->recordTarget = m_sound.sample;
        m_output->recordFormat = kXMixFormatPcm16;
        m_output->recordBufferLength = Capture::kFrames;
        m_output->recordRate = 8000;
        m_output->recordBlockLength = 256;
        m_output->recordFloatBuffer = static_cast<float*>(XMixMemAlloc(256 * 2 * sizeof(float), "t", 1, 0, false));
    }
    // The device captures, then the mixer runs one block (which records first).
    void captureAndMix(u32 frames) {
        m_capture.advance(frames);
        std::vector<s16> out(2 * 256);
        ASSERT_EQ(XMixDspReadSoundCard(m_output, out.data(), 256), kXMixOk);
    }
    Rig m_rig{kXMixOutputNoSoundNrt, 256};
    Capture m_capture;
    MadeSample m_sound{m_rig.system};
    XMixOutputObject* m_output = nullptr;
};

TEST_F(XMixRecord, ALoopingRecordGoesOnFromTheStartOfItsSound) {
    start(true);
    for (int i = 0; i < 15; ++i) captureAndMix(600);  // 9000 frames: the sound's end is passed once
    EXPECT_EQ(m_output->recording, 1);
    EXPECT_EQ(m_output->recordWritePosition, 1000u);
    EXPECT_EQ(m_capture.stops, 0);
    for (u32 j = 0; j < 8000; ++j) {
        const s32 captured = j < 1000 ? s32(8000 + j) : s32(j);
        ASSERT_EQ(m_sound.data()[2 * j], captured) << j;
        ASSERT_EQ(m_sound.data()[2 * j + 1], -captured) << j;
    }
}

TEST_F(XMixRecord, ARecordWithoutLoopStopsAtItsSoundsEndAndKeepsItsStart) {
    start(false);
    for (int i = 0; i < 15; ++i) captureAndMix(600);
    EXPECT_EQ(m_output->recording, 0);
    EXPECT_EQ(m_output->recordTarget, nullptr);
    EXPECT_EQ(m_output->recordFloatBuffer, nullptr);
    EXPECT_EQ(m_capture.stops, 1);
    EXPECT_EQ(m_output->recordWritePosition, 8000u);
    for (u32 j = 0; j < 8000; ++j) ASSERT_EQ(m_sound.data()[2 * j], s32(j)) << j;
}

TEST_F(XMixRecord, AmountsRead) {
    start(true);
    u32 read = 1;
    m_output->recordBufferLength = 0;
    EXPECT_EQ(XMixOutputRecordUpdate(m_output, &read), kXMixErrInvalidParam);
    m_output->recordBufferLength = Capture::kFrames;
    m_capture.advance(600);
    ASSERT_EQ(XMixOutputRecordUpdate(m_output, &read), kXMixOk);
    EXPECT_EQ(read, 600u);
    EXPECT_EQ(m_output->recordReadPosition, 600u);
    EXPECT_EQ(m_output->recordWritePosition, 600u);
    // Resampling reads whole blocks and keeps one back, and nothing below three.
    m_output->recordResample = 1;
    m_output->recordBlockLength = 100;
    m_capture.advance(200);
    EXPECT_EQ(XMixOutputRecordUpdate(m_output, &read), kXMixOk);
    EXPECT_EQ(read, 0u);
    m_capture.advance(300);
    EXPECT_EQ(XMixOutputRecordUpdate(m_output, &read), kXMixOk);
    EXPECT_EQ(read, 400u);
    // Without a record position there is nothing to read.
    m_output->description.recordGetPosition = nullptr;
    EXPECT_EQ(XMixOutputRecordUpdate(m_output, &read), kXMixOk);
    EXPECT_EQ(read, 0u);
}

TEST_F(XMixRecord, FetchTurnsUnsignedBytesSignedAndWrapsItsReadPosition) {
    start(true);
    std::vector<u8> bytes = {0, 128, 255, 64, 192};
    static std::vector<u8>* s_bytes;
    s_bytes = &bytes;
    m_output->description.recordLock = [](OutputState*, u32 offset, u32 length, void** p1, void** p2, u32* l1,
                                          u32* l2) -> XMixResult {
        SplitRange(s_bytes->data(), u32(s_bytes->size()), offset, length, p1, p2, l1, l2);
        return kXMixOk;
    };
    m_output->recordFormat = kXMixFormatPcm8;
    m_output->recordBufferLength = 5;
    m_output->recordReadPosition = 3;
    float values[4] = {};
    ASSERT_EQ(XMixOutputRecordFetch(m_output, values, 4, 1), kXMixOk);
    EXPECT_EQ(values[0], -0.5f);  // 64
    EXPECT_EQ(values[1], 0.5f);   // 192
    EXPECT_EQ(values[2], -1.0f);  // 0, after the wrap
    EXPECT_EQ(values[3], 0.0f);   // 128
    EXPECT_EQ(m_output->recordReadPosition, 2u);
    m_output->description.recordLock = nullptr;
    EXPECT_EQ(XMixOutputRecordFetch(m_output, values, 1, 1), kXMixErrUnsupported);
}

TEST(XMixSoundObject, LengthInItsUnits) {
    XMixSoundObject sound;
    sound.format = kXMixFormatPcm16;
    sound.channels = 2;
    sound.defaultFrequency = 44100.0f;
    u32 value = 0;
    const struct {
        u32 unit, length, expected;
    } cases[] = {{kXMixTimeUnitPcm, 44100, 44100},
                 {kXMixTimeUnitMs, 44100, 1000},
                 {kXMixTimeUnitPcmBytes, 44100, 44100 * 4},
                 {kXMixTimeUnitMs, kXMixLengthUnknown, kXMixLengthUnknown},
                 {kXMixTimeUnitPcmBytes, kXMixLengthUnknown, kXMixLengthUnknown}};
    for (const auto& c : cases) {
        sound.length = c.length;
        ASSERT_EQ(sound.getLength(&value, c.unit), kXMixOk);
        EXPECT_EQ(value, c.expected) << c.unit;
    }
    EXPECT_EQ(sound.getLength(&value, 8), kXMixErrInvalidParam);  // raw bytes need a codec
    XMixSoundObject plain;
    void* p = nullptr;
    u32 l = 0;
    EXPECT_EQ(plain.lock(0, 4, &p, &p, &l, &l), kXMixErrUnsupportedKind);
}

// A resampled record reads whole blocks once three are there and keeps one
// back: a ring under four blocks is refused instead of stalling for ever.
TEST_F(XMixRecord, AResampledRecordRefusesARingUnderFourBlocks) {
    start(false);
    m_output->recordResample = 1;
    m_output->recordBlockLength = 256;
    m_output->recordBufferLength = 4 * 256 - 1;
    u32 read = 9;
    EXPECT_EQ(XMixOutputRecordUpdate(m_output, &read), kXMixErrInvalidParam);
    EXPECT_EQ(read, 0u);
    m_output->recordBufferLength = 4 * 256;
    EXPECT_EQ(XMixOutputRecordUpdate(m_output, &read), kXMixOk);
}

// A 440 Hz capture at 8000 Hz recorded into a sound of 16000 Hz keeps its
// frequency: the resampler makes two frames of every captured one.
TEST_F(XMixRecord, ARecordAtAnotherRateKeepsItsFrequency) {
    m_capture.sineHz = 440.0;
    m_sound.sample->defaultFrequency = 16000.0f;
    start(false);
    m_output->recordResample = 1;
    // Blocks small enough for the device's ring to hold the record's backlog.
    m_output->recordBlockLength = 128;
    for (int i = 0; i < 12; ++i) captureAndMix(300);
    // All but the last few blocks captured are read, as two frames each.
    const u32 written = m_output->recordWritePosition;
    EXPECT_GT(written, 2u * (3600u - 4u * 128u));
    EXPECT_LE(written, 2u * 3600u);
    std::vector<float> left;
    for (u32 j = 64; j < written; ++j) left.push_back(float(m_sound.data()[2 * j]) / 32768.0f);
    double best = 0.0, bestHz = 0.0;
    for (double hz = 380.0; hz <= 500.0; hz += 10.0) {
        const double v = xmixtest::Magnitude(left, hz, 16000.0);
        if (v > best) {
            best = v;
            bestHz = hz;
        }
    }
    EXPECT_EQ(bestHz, 440.0);
    // The level stays the capture's (0.49 of full scale, as a sine's RMS).
    double sum = 0.0;
    for (float v : left) sum += double(v) * v;
    EXPECT_NEAR(std::sqrt(sum / double(left.size())), 16000.0 / 32768.0 / std::sqrt(2.0), 0.01);
}

}  // namespace
