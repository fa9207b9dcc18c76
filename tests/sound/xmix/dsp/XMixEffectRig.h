/*
 * Lets a test set parameters, choose a speaker mask and push interleaved samples straight into an
 * effect's read callback, with no mixer in between. An EffectRig comes first and an EffectUnit is
 * then made on its system; the unit has to go first, because the rig owns the system it was
 * created on. The unit's state carries over from one read to the next, so consecutive calls behave
 * as one stream. The free functions make test signals and measure results.
 */
#pragma once
// A system of a chosen rate and output channel count, and one effect unit on
// it that a test drives through its callbacks block by block.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "sound/xmix/XMixRig.h"
#include "sound/xmix/dsp/xmix_dsp_effect.h"

namespace xmixtest {

class EffectRig {
public:
    // The rate and channel counts replace what the Rig set up, so they are in place before a unit
    // is created on the system.
    explicit EffectRig(s32 rate = 44100, s32 outputChannels = 2, u32 blockLength = 1024) : m_rig(kXMixOutputNoSoundNrt, blockLength) {
        system = m_rig.system;
        system->sampleRate = rate;
        system->outputChannels = outputChannels;
        system->maxInputChannels = outputChannels;
    }
    XMixSystemObject* system = nullptr;

private:
    Rig m_rig;
};

struct EffectUnit {
    EffectUnit(XMixSystemObject* system, const DspDescription* description) {
        // The result is only stored, so a test can assert on created before it uses the unit.
        created = XMixDspCreate(system, description, &unit);
    }
    ~EffectUnit() {
        if (unit) unit->release(true);
    }
    XMixResult set(s32 index, float value) { return unit->setParameter(index, value); }
    float get(s32 index, std::string* text = nullptr) {
        // An unlikely value, so a callback that writes nothing shows up when the caller compares.
        float v = -12345.0f;
        char buffer[32] = {};
        EXPECT_EQ(unit->getParameter(index, &v, buffer, sizeof(buffer)), kXMixOk);
        if (text) *text = buffer;
        return v;
    }
    void mask(u16 m) { unit->state.speakerMask = m; }
    XMixResult read(const float* in, float* out, u32 frames, s32 channels) {
        return unit->description.read(&unit->state, const_cast<float*>(in), out, frames, channels, channels);
    }
    // The whole signal in blocks of the given length.
    std::vector<float> run(const std::vector<float>& in, s32 channels = 1, u32 block = 1024) {
        std::vector<float> out(in.size());
        const u32 frames = u32(in.size() / size_t(channels));
        for (u32 at = 0; at < frames; at += block) {
            // The last block may be short: 2500 frames in blocks of 1024 are read as 1024, 1024
            // and 452.
            const u32 n = std::min(block, frames - at);
            // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a
            // value.
            EXPECT_EQ(read(in.data() + size_t(at) * size_t(channels), out.data() + size_t(at) * size_t(channels), n,
                           channels),
                      kXMixOk);
        }
        return out;
    }
    template <typename T>
    T* fields() {
        return DspEffectFields<T>(&unit->state);
    }
    XMixDspUnit* unit = nullptr;
    XMixResult created = -1;
};

inline std::vector<float> EffectNoise(size_t n, float amplitude = 0.5f, u32 seed = 7) {
    // The fixed seed gives a test the same signal on every run.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) x = d(random);
    return v;
}

// A sine of the frequency on every channel.
inline std::vector<float> EffectSine(u32 frames, s32 channels, double hz, double rate, float amplitude = 0.5f) {
    std::vector<float> v(size_t(frames) * size_t(channels));
    for (u32 i = 0; i < frames; ++i) {
        const float x = amplitude * float(std::sin(2.0 * M_PI * hz * double(i) / rate));
        for (s32 c = 0; c < channels; ++c) v[size_t(i) * size_t(channels) + size_t(c)] = x;
    }
    return v;
}

// The samples of one channel.
inline std::vector<float> Channel(const std::vector<float>& v, s32 channels, s32 c) {
    std::vector<float> out;
    for (size_t i = size_t(c); i < v.size(); i += size_t(channels)) out.push_back(v[i]);
    return out;
}

// Covers from up to but not including to; an empty range would divide zero by zero.
inline double Rms(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(to - from));
}

// Zero, a normal number or a finite value: no subnormal, NaN or infinity.
inline bool Tame(float v) {
    return std::isfinite(v) && (v == 0.0f || std::fpclassify(v) == FP_NORMAL);
}

}  // namespace xmixtest
