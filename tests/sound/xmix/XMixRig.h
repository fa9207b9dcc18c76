#pragma once
// A running system: set-up calls and an initialisation without a stream
// thread, and test units that make sound through a read callback. Tests of an
// output back end's own callbacks get a system initialised on the
// non-real-time output whose output object is then replaced by one of the
// type under test that nothing has initialised yet: the test drives it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_systemi.h"

namespace xmixtest {

// A sine of one channel; the frequency and the phase live in the unit's plug-in data.
struct Sine {
    double frequency;
    double rate;
    u64 frame;
};

inline XMixResult SineRead(DspState* state, float*, float* out, u32 length, s32, s32 outChannels) {
    auto* sine = static_cast<Sine*>(state->pluginData);
    for (u32 i = 0; i < length; ++i) {
        float v = float(std::sin(2.0 * M_PI * sine->frequency * double(sine->frame + i) / sine->rate));
        for (s32 c = 0; c < outChannels; ++c) out[i * u32(outChannels) + u32(c)] = v;
    }
    sine->frame += length;
    return kXMixOk;
}

inline const DspDescription* SineDescription() {
    static const DspDescription d = [] {
        DspDescription x = {};
        std::snprintf(x.name, sizeof(x.name), "test sine");
        x.version = kXMixPluginVersion;
        x.channels = 1;
        x.read = SineRead;
        x.format = kXMixFormatFloat;
        return x;
    }();
    return &d;
}

// Goertzel: the magnitude of one frequency over the samples.
inline double Magnitude(const std::vector<float>& x, double hz, double rate) {
    const double w = 2.0 * M_PI * hz / rate, c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (float v : x) {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2);
}

// Checks one channel of a centred 440 Hz sine of peak gain at 48000 Hz:
// its level within 0.1 dB, its DFT peak at 440 Hz among 400..480 Hz, and no
// step between samples steeper than the sine's own (plus slack).
inline void ExpectSine440(const std::vector<float>& x, double gain, double slack) {
    double sum = 0.0, steepest = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        sum += double(x[i]) * x[i];
        if (i) steepest = std::max(steepest, std::fabs(double(x[i]) - x[i - 1]));
    }
    const double rms = std::sqrt(sum / double(x.size()));
    EXPECT_NEAR(20.0 * std::log10(rms / (gain / std::sqrt(2.0))), 0.0, 0.1);
    EXPECT_LE(steepest, gain * 2.0 * M_PI * 440.0 / 48000.0 * 1.01 + slack);  // no block out of place
    double best = 0.0, bestHz = 0.0;
    for (double hz = 400.0; hz <= 480.0; hz += 10.0) {
        const double v = Magnitude(x, hz, 48000.0);
        if (v > best) {
            best = v;
            bestHz = hz;
        }
    }
    EXPECT_EQ(bestHz, 440.0);
}

class Rig {
public:
    explicit Rig(s32 outputType = kXMixOutputNoSoundNrt, u32 blockLength = 1024) {
        EXPECT_EQ(XMix::System_Create(&handle), kXMixOk);
        system = handle.address();
        EXPECT_EQ(XMixSystemSetDSPBufferSize(system, blockLength, 4), kXMixOk);
        EXPECT_EQ(XMixSystemSetOutput(system, kXMixOutputNoSoundNrt), kXMixOk);
        EXPECT_EQ(handle.init(0, kXMixInitStreamFromUpdate, nullptr), kXMixOk);
        if (outputType && outputType != kXMixOutputNoSoundNrt) {
            ReplaceOutput(system, outputType);
            replaced = true;
        }
    }
    // The output object changes as before initialisation; the system answers
    // the set-up calls again until the rig ends it.
    static void ReplaceOutput(XMixSystemObject* system, s32 outputType) {
        system->initialised = 0;
        EXPECT_EQ(XMixSystemSetOutput(system, outputType), kXMixOk);
    }
    ~Rig() {
        for (XMixDspUnit* unit : units) unit->release(true);
        if (replaced) system->initialised = 1;
        handle.release();
    }
    // An active sine unit connected below the mixing unit.
    XMixDspUnit* addSine(double frequency, DspConnection** connection = nullptr) {
        sines.push_back(new Sine{frequency, double(system->sampleRate), 0});
        XMixDspUnit* unit = nullptr;
        EXPECT_EQ(XMixDspCreate(system, SineDescription(), &unit), kXMixOk);
        unit->state.pluginData = sines.back();
        unit->flags |= kXMixDspActive;
        units.push_back(unit);
        EXPECT_EQ(XMixDspAddInputNow(system->targetUnit, unit, true, nullptr, connection, true), kXMixOk);
        return unit;
    }
    XMixDspUnit* addPlain(const DspDescription* description = DspChannelGroupTargetDescription()) {
        XMixDspUnit* unit = nullptr;
        EXPECT_EQ(XMixDspCreate(system, description, &unit), kXMixOk);
        unit->flags |= kXMixDspActive;
        units.push_back(unit);
        return unit;
    }
    struct SineOwner {
        std::vector<Sine*>& list;
        ~SineOwner() {
            for (Sine* s : list) delete s;
        }
    };

    XMix::System handle;
    XMixSystemObject* system = nullptr;
    bool replaced = false;
    std::vector<XMixDspUnit*> units;
    std::vector<Sine*> sines;
    SineOwner owner{sines};
};

}  // namespace xmixtest
