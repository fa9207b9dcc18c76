// The effect units per 1024-frame block at 2 channels (and 8 where a unit
// takes more than two), with the real-time factor in CPU time; the SFX reverb
// with its targets changing every block; the pitch shifter at N = 1024, 2048
// and 4096; and the library's transform (the pitch shifter's) beside FFTW's
// complex transform of the same size, in place.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <random>
#include <vector>

#include "sound/xmix/dsp/xmix_dsp_chorus.h"
#include "sound/xmix/dsp/xmix_dsp_compressor.h"
#include "sound/xmix/dsp/xmix_dsp_distortion.h"
#include "sound/xmix/dsp/xmix_dsp_echo.h"
#include "sound/xmix/dsp/xmix_dsp_flange.h"
#include "sound/xmix/dsp/xmix_dsp_itecho.h"
#include "sound/xmix/dsp/xmix_dsp_normalize.h"
#include "sound/xmix/dsp/xmix_dsp_oscillator.h"
#include "sound/xmix/dsp/xmix_dsp_pitchshift.h"
#include "sound/xmix/dsp/xmix_dsp_reverb.h"
#include "sound/xmix/xmix_fft.h"
#include "sound/xmix/dsp/xmix_dsp_sfxreverb.h"
#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

constexpr u32 kBlock = 1024;
constexpr double kRate = 44100.0;

using Getter = DspDescription* (*)();
// range(0) indexes this table, and UnitArgs walks it to its end, so a new entry gets its cases
// without further changes.
const Getter kUnits[] = {XMixDspOscillatorGetDescription, XMixDspEchoGetDescription,
                         XMixDspFlangeGetDescription,     XMixDspDistortionGetDescription,
                         XMixDspNormalizeGetDescription,  XMixDspPitchShiftGetDescription,
                         XMixDspChorusGetDescription,     XMixDspReverbGetDescription,
                         XMixDspItEchoGetDescription,     XMixDspCompressorGetDescription,
                         XMixDspSfxReverbGetDescription};

struct System {
    explicit System(s32 channels) {
        XMix::System_Create(&handle);
        system = handle.address();
        XMixSystemSetDSPBufferSize(system, kBlock, 4);
        XMixSystemSetOutput(system, kXMixOutputNoSoundNrt);
        handle.init(0, kXMixInitStreamFromUpdate, nullptr);
        // The rate and channel counts are written straight into the system object, after init and
        // before a unit is created on it.
        system->sampleRate = s32(kRate);
        system->outputChannels = channels;
        system->maxInputChannels = channels;
    }
    ~System() { handle.release(); }
    XMix::System handle;
    XMixSystemObject* system = nullptr;
};

// The same seed every time, so calls with the same length return the same samples and the cases
// can be compared.
std::vector<float> Noise(size_t n) {
    std::vector<float> v(n);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (float& x : v) x = d(random);
    return v;
}

// Seconds of sound per second of CPU time.
void RealTime(benchmark::State& state, u64 frames) {
    // The frames as seconds of sound, divided by the measured time: 1000 blocks are 1,024,000
    // frames or about 23.2 seconds, so taking 0.1 seconds of CPU gives 232. frames must be the
    // total over all iterations, as the plain rate flag does no scaling.
    state.counters["x_realtime"] =
        benchmark::Counter(double(frames) / kRate, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(s64(frames));
}

// Creates the unit on a system of its own, then times its read block by block. change, when not
// null, is called before each block with the block's number, and its cost is part of the timing.
void Run(benchmark::State& state, const DspDescription* d, s32 channels, void (*change)(XMixDspUnit*, u64)) {
    System s(channels);
    XMixDspUnit* unit = nullptr;
    if (XMixDspCreate(s.system, d, &unit) != kXMixOk) {
        // Reports the case as failed and leaves before the loop; the system is still released by
        // its destructor.
        state.SkipWithError("create failed");
        return;
    }
    // A description with a channel count above 0 fixes the output's width; otherwise the output is
    // as wide as the input. The output buffer must be sized from this, not from channels.
    const s32 outChannels = d->channels > 0 ? d->channels : channels;
    std::vector<float> in = Noise(size_t(kBlock) * size_t(channels)), out(size_t(kBlock) * size_t(outChannels));
    u64 blocks = 0;
    for (auto _ : state) {
        if (change) change(unit, blocks);
        d->read(&unit->state, in.data(), out.data(), kBlock, channels, outChannels);
        benchmark::DoNotOptimize(out.data());
        ++blocks;
    }
    // The unit goes before the system it was created on, which is released when s leaves scope.
    unit->release(true);
    state.SetLabel(std::string(d->name) + " " + std::to_string(channels) + "ch");
    RealTime(state, blocks * kBlock);
}

void BM_Unit(benchmark::State& state) {
    Run(state, kUnits[state.range(0)](), s32(state.range(1)), nullptr);
}

// Apply calls this while the benchmarks register, before main and before a System exists, so the
// description getters used here must work without one.
void UnitArgs(benchmark::internal::Benchmark* b) {
    for (s64 i = 0; i < s64(std::size(kUnits)); ++i) {
        b->Args({i, 2});
        // The oscillator writes one channel and the IT echo works on two.
        const s32 type = kUnits[i]()->typeKey;
        if (type != 2 && type != 16 && type != 13) b->Args({i, 8});
    }
}
// CPU time is taken over the whole process, so work done on other threads counts against the
// real-time factor too.
BENCHMARK(BM_Unit)->Apply(UnitArgs)->MeasureProcessCPUTime();

// Every block sets new targets, so every block ramps and crossfades.
void BM_SfxReverbChanging(benchmark::State& state) {
    // The lambda captures nothing, which lets it pass as the plain function pointer Run takes.
    // Even blocks, the first included, set one group of values and odd blocks the other, so no two
    // blocks in a row have the same targets.
    Run(state, XMixDspSfxReverbGetDescription(), 2, [](XMixDspUnit* unit, u64 block) {
        const bool odd = block & 1;
        unit->setParameter(1, odd ? -500.0f : -200.0f);
        unit->setParameter(4, odd ? 1.2f : 2.4f);
        unit->setParameter(7, odd ? 0.01f : 0.03f);
        unit->setParameter(9, odd ? 0.02f : 0.05f);
        unit->setParameter(10, odd ? 60.0f : 90.0f);
        unit->setParameter(11, odd ? 70.0f : 100.0f);
    });
}
BENCHMARK(BM_SfxReverbChanging)->MeasureProcessCPUTime();

void PitchArgs(benchmark::internal::Benchmark* b) {
    for (s64 n : {1024, 2048, 4096}) b->Arg(n);
}
// The size is set through the unit before the run.
void BM_PitchShiftSize(benchmark::State& state) {
    System s(2);
    XMixDspUnit* unit = nullptr;
    const DspDescription* d = XMixDspPitchShiftGetDescription();
    XMixDspCreate(s.system, d, &unit);
    // Both parameters are set before the loop, so any work the unit does on a change of size stays
    // out of the timing.
    unit->setParameter(1, float(state.range(0)));
    unit->setParameter(0, 1.5f);
    std::vector<float> in = Noise(size_t(kBlock) * 2), out(in.size());
    u64 blocks = 0;
    for (auto _ : state) {
        d->read(&unit->state, in.data(), out.data(), kBlock, 2, 2);
        benchmark::DoNotOptimize(out.data());
        ++blocks;
    }
    unit->release(true);
    state.SetLabel("N = " + std::to_string(state.range(0)) + ", stereo");
    RealTime(state, blocks * kBlock);
}
BENCHMARK(BM_PitchShiftSize)->Apply(PitchArgs)->MeasureProcessCPUTime();

void BM_PitchFft(benchmark::State& state) {
    const s32 n = s32(state.range(0));
    // Counts up to the exponent the transform takes in place of the size: 4096 gives 12.
    u32 log2n = 0;
    while ((1 << log2n) < n) ++log2n;
    // Two floats per complex value, so n = 1024 needs 2048 floats, and as many for the scratch
    // space.
    std::vector<float> x = Noise(size_t(2 * n)), scratch(size_t(2 * n));
    for (auto _ : state) {
        XMixFftTransform(x.data(), log2n, -1, scratch.data());
        benchmark::DoNotOptimize(x.data());
    }
    state.SetLabel("ours");
}
BENCHMARK(BM_PitchFft)->Arg(1024)->Arg(2048)->Arg(4096);

// The peer: one plan, complex, in place. range(1): the planner, estimate (the
// peer of record) or measure.
void BM_PitchFftFftw(benchmark::State& state) {
    const s32 n = s32(state.range(0));
    const bool measure = state.range(1) != 0;
    fftwf_complex* x = fftwf_alloc_complex(size_t(n));
    // The same array as input and output makes the transform run in place, and the forward sign is
    // the -1 passed to our own.
    fftwf_plan plan = fftwf_plan_dft_1d(n, x, x, FFTW_FORWARD, measure ? FFTW_MEASURE : FFTW_ESTIMATE);
    // Filled only after planning, because a measuring planner overwrites the array. The noise is
    // the same sequence BM_PitchFft starts from, taken in pairs as real and imaginary parts.
    const std::vector<float> v = Noise(size_t(2 * n));
    for (s32 i = 0; i < n; ++i) {
        x[i][0] = v[size_t(2 * i)];
        x[i][1] = v[size_t(2 * i + 1)];
    }
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(x);
    }
    fftwf_destroy_plan(plan);
    // Memory from FFTW's allocator has to go back through its own free.
    fftwf_free(x);
    state.SetLabel(measure ? "FFTW measure" : "FFTW estimate");
}
BENCHMARK(BM_PitchFftFftw)->ArgsProduct({{1024, 2048, 4096}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
