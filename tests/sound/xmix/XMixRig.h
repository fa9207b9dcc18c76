#pragma once
// A running system assembled by hand, as an initialisation will: set-up
// calls, an output, a soundcard unit over a mixing unit, and test units that
// make sound through a read callback.

#include <gtest/gtest.h>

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

class Rig {
public:
    explicit Rig(s32 outputType = kXMixOutputNoSoundNrt, u32 blockLength = 1024) {
        EXPECT_EQ(XMix::System_Create(&handle), kXMixOk);
        system = handle.address();
        EXPECT_EQ(XMixSystemSetDSPBufferSize(system, blockLength, 4), kXMixOk);
        if (outputType) {
            EXPECT_EQ(XMixSystemSetOutput(system, outputType), kXMixOk);
        }
        EXPECT_EQ(XMixSystemSetUpMixer(system), kXMixOk);
    }
    ~Rig() {
        for (XMixDspUnit* unit : units) unit->release(true);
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
    std::vector<XMixDspUnit*> units;
    std::vector<Sine*> sines;
    SineOwner owner{sines};
};

}  // namespace xmixtest
