// The software mixer: N sine units through the DSP graph (each over its own
// connection, panned into stereo) into 16-bit blocks of 1024 frames, as a
// real-time factor (seconds of sound mixed per second of CPU time), with the
// connections' vector loops and with the scalar ones.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

constexpr u32 kBlock = 1024;
constexpr double kRate = 48000.0;

// A block of sine worked out once: the figure is the mixer's, not a sine's.
struct Oscillator {
    std::vector<float> block;
};

XMixResult OscillatorRead(DspState* state, float*, float* out, u32 length, s32, s32) {
    auto* o = static_cast<Oscillator*>(state->pluginData);
    std::memcpy(out, o->block.data(), sizeof(float) * length);
    return kXMixOk;
}

void BM_MixSines(benchmark::State& state) {
    const s32 units = s32(state.range(0));
    XMixDspConnectionSetVectorMix(state.range(1) != 0);
    XMix::System handle;
    XMix::System_Create(&handle);
    XMixSystemObject* system = handle.address();
    XMixSystemSetDSPBufferSize(system, kBlock, 4);
    XMixSystemSetOutput(system, kXMixOutputNoSoundNrt);
    XMixSystemSetSoftwareChannels(system, units);
    if (handle.init(0, kXMixInitStreamFromUpdate, nullptr) != kXMixOk) {
        state.SkipWithError("set-up failed");
        return;
    }
    DspDescription d = {};
    d.channels = 1;
    d.read = OscillatorRead;
    std::vector<Oscillator> oscillators(static_cast<size_t>(units));
    std::vector<XMixDspUnit*> made;
    for (s32 i = 0; i < units; ++i) {
        double w = 2.0 * M_PI * (110.0 + 7.0 * i) / kRate;
        oscillators[size_t(i)].block.resize(kBlock);
        for (u32 n = 0; n < kBlock; ++n) oscillators[size_t(i)].block[n] = float(std::sin(w * n));
        XMixDspUnit* unit = nullptr;
        XMixDspCreate(system, &d, &unit);
        unit->state.pluginData = &oscillators[size_t(i)];
        unit->flags |= kXMixDspActive;
        DspConnection* c = nullptr;
        XMixDspAddInputNow(system->targetUnit, unit, false, nullptr, &c, true);
        DspConnectionSetVolume(c, 1.0f / float(units));
        DspConnectionSetPan(c, -1.0f + 2.0f * float(i) / float(units), 2, 1, kXMixSpeakerStereo);
        made.push_back(unit);
    }
    std::vector<s16> out(2 * kBlock);
    for (auto _ : state) {
        XMixDspReadSoundCard(system->output, out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime"] =
        benchmark::Counter(double(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
    for (XMixDspUnit* unit : made) unit->release(true);
    handle.release();
    XMixDspConnectionSetVectorMix(true);
}

// Second argument: 1 the vector loops, 0 the scalar ones.
BENCHMARK(BM_MixSines)
    ->ArgsProduct({{32, 64, 128}, {1, 0}})
    ->ArgNames({"units", "vector"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
