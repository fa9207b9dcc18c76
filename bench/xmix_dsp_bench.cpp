// The software channels' DSP per 1024-frame block: each resampling kernel by
// stored format and channel count (the vector 16-bit linear kernel beside its
// scalar form), each filter unit at 2 and 8 channels, and the spectrum at
// N = 1024, 4096 and 16384 beside FFTW's real transform with the same magnitudes.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <random>
#include <vector>

#include "sound/xmix/dsp/xmix_dsp_filter.h"
#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_resample.h"
#include "sound/xmix/xmix_spectrum.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

constexpr u32 kBlock = 1024;

// range(0) picks from this table and from the names below, so both must keep the same order.
const XMixResampleProc kKernels[] = {XMixResampleNone, XMixResampleLinear, XMixResampleCubic, XMixResampleSpline};
const char* const kKernelNames[] = {"none", "linear", "cubic", "spline"};

// Stored data of every format, with room for the kernels' taps around it.
std::vector<u8> Data(u32 frames, s32 channels) {
    // Four bytes a sample, enough for float data, and 16 frames more than asked for.
    std::vector<u8> d(size_t(frames + 16) * size_t(channels) * 4);
    std::mt19937 random(5);
    for (u8& b : d) b = u8(random());
    // Float data must be numbers.
    return d;
}

void BM_Kernel(benchmark::State& state) {
    const s32 kernel = s32(state.range(0));
    const u32 format = u32(state.range(1));
    const s32 channels = s32(state.range(2));
    // A setting that outlives the call, so it is set for every case and put back to the vector
    // form after the loop.
    XMixResampleSetVector(state.range(3) != 0);
    std::vector<u8> data = Data(4 * kBlock, channels);
    // Random bytes read as floats would include NaNs, infinities and denormals, which can change
    // the speed of the arithmetic. These values run from -0.5 to 0.495.
    if (format == kXMixFormatFloat) {
        auto* f = reinterpret_cast<float*>(data.data());
        for (size_t i = 0; i < data.size() / 4; ++i) f[i] = float(i % 200) / 200.0f - 0.5f;
    }
    // Starts 32 bytes per channel into the buffer, which is 8 frames of 4-byte samples, so taps
    // before the position still read inside it.
    const void* start = data.data() + size_t(8) * size_t(channels) * 4;
    std::vector<float> out(size_t(kBlock) * size_t(channels));
    // Speeds are 32.32 fixed point, so 1.37 is multiplied by 2 to the 32nd. A block then covers
    // about 1403 source frames, well within the 4096 stored. The kernel without interpolation runs
    // at the unit speed instead.
    const u64 speed = kernel == 0 ? kXMixSpeedOne : u64(1.37 * 4294967296.0);
    for (auto _ : state) {
        // The kernel gets a pointer to the position and may move it, so it is set to frame 2 again
        // for each pass; every pass then reads the same frames.
        u64 position = u64(2) << 32;
        kKernels[kernel](out.data(), kBlock, start, format, &position, speed, channels);
        benchmark::DoNotOptimize(out.data());
    }
    XMixResampleSetVector(true);
    state.SetLabel(std::string(kKernelNames[kernel]) + (state.range(3) ? "" : " scalar"));
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void KernelArgs(benchmark::internal::Benchmark* b) {
    for (s64 k = 0; k < 4; ++k) {
        for (s64 format = 1; format <= 5; ++format) {
            for (s64 channels : {1, 2}) b->Args({k, format, channels, 1});
        }
    }
    // The vector kernel's scalar form.
    b->Args({1, 2, 1, 0});
    b->Args({1, 2, 2, 0});
}
BENCHMARK(BM_Kernel)->Apply(KernelArgs);

// Owns a system with no audible output, set up for blocks of kBlock frames. The buffer size and
// output are chosen before init, and the destructor releases the system, so units made on it must
// be released first.
struct System {
    System() {
        XMix::System_Create(&handle);
        system = handle.address();
        XMixSystemSetDSPBufferSize(system, kBlock, 4);
        XMixSystemSetOutput(system, kXMixOutputNoSoundNrt);
        system->sampleRate = 44100;
        handle.init(0, kXMixInitStreamFromUpdate, nullptr);
    }
    ~System() { handle.release(); }
    XMix::System handle;
    XMixSystemObject* system = nullptr;
};

void BM_Filter(benchmark::State& state) {
    const DspDescription* descriptions[] = {XMixDspLowpassGetDescription(), XMixDspItLowpassGetDescription(),
                                            XMixDspLowpassSimpleGetDescription(), XMixDspHighpassGetDescription(),
                                            XMixDspParamEqGetDescription()};
    const DspDescription* d = descriptions[state.range(0)];
    const s32 channels = s32(state.range(1));
    System s;
    XMixDspUnit* unit = nullptr;
    XMixDspCreate(s.system, d, &unit);
    std::vector<float> in(size_t(kBlock) * size_t(channels)), out(in.size());
    std::mt19937 random(9);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (float& v : in) v = noise(random);
    for (auto _ : state) {
        // Calls the unit's read directly, without the mixer around it, so only the filter's own
        // work is timed. The unit's state carries over from block to block while the input stays
        // the same.
        d->read(&unit->state, in.data(), out.data(), kBlock, channels, channels);
        benchmark::DoNotOptimize(out.data());
    }
    // Before s goes out of scope, since the unit was created on that system.
    unit->release(true);
    state.SetLabel(d->name);
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Filter)->ArgsProduct({{0, 1, 2, 3, 4}, {2, 8}});

std::vector<float> Signal(u32 n) {
    std::vector<float> x(n);
    // Two sines with a peak of at most 0.6. The slower one repeats about every 203 samples, so its
    // energy doesn't fall on a single bin.
    for (u32 i = 0; i < n; ++i) x[i] = float(0.4 * std::sin(0.031 * i) + 0.2 * std::sin(0.47 * i));
    return x;
}

void BM_Spectrum(benchmark::State& state) {
    const u32 n = u32(state.range(0));
    std::vector<float> ring = Signal(n), values(n / 2);
    for (auto _ : state) {
        XMixFftSpectrum(ring.data(), 0, n, values.data(), n, 0, 1, 3);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetLabel("ours, Hanning");
}
BENCHMARK(BM_Spectrum)->Arg(1024)->Arg(4096)->Arg(16384);

// The peer: FFTW's single-precision real transform with the same window (made
// once, as a caller of FFTW would) and the same clipped magnitudes. range(1):
// the planner, estimate (the peer of record) or measure.
void BM_SpectrumFftw(benchmark::State& state) {
    const u32 n = u32(state.range(0));
    const bool measure = state.range(1) != 0;
    std::vector<float> signal = Signal(n), values(n / 2), window(n);
    // A Hann window with the 1/n scale folded in: 0 at the start and 1/n in the middle. The
    // transform itself isn't normalised, so without that factor the magnitudes would grow with n.
    for (u32 i = 0; i < n; ++i) window[i] = 0.5f * (1.0f - std::cos(float(2.0 * M_PI) * float(i) / float(n))) / float(n);
    float* in = fftwf_alloc_real(n);
    // A real transform of n values yields n / 2 + 1 complex ones; the rest would be their mirror
    // images.
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    // Planned outside the timing. Measuring overwrites both arrays, so the input may only be
    // filled afterwards, as the loop does.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(s32(n), in, out, measure ? FFTW_MEASURE : FFTW_ESTIMATE);
    for (auto _ : state) {
        for (u32 i = 0; i < n; ++i) in[i] = window[i] * signal[i];
        fftwf_execute(plan);
        // Stops one short of the end: for n = 1024 it fills values 0 to 510, and 511 stays 0. A
        // full-scale sine exactly on a bin has magnitude 0.25 after the window, so 0.625 here;
        // louder results are clipped at 1.
        for (u32 k = 0; k + 1 < n / 2; ++k) {
            values[k] = std::min(1.0f, 2.5f * std::sqrt(out[k][0] * out[k][0] + out[k][1] * out[k][1]));
        }
        benchmark::DoNotOptimize(values.data());
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    state.SetLabel(measure ? "FFTW measure, Hanning" : "FFTW estimate, Hanning");
}
BENCHMARK(BM_SpectrumFftw)->ArgsProduct({{1024, 4096, 16384}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
