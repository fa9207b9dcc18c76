// CRC-32 throughput of ours beside zlib's on 1 MiB buffers.
#include "base/rtl/Crc.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

// Runs several CRC-32 routines over one shared noise buffer through the same timing loop, so that
// their rates differ only by the routine.
constexpr size_t kSize = 1 << 20;

const std::vector<u8>& Buffer() {
    static const std::vector<u8> buf = [] {
        std::mt19937 gen(1);
        std::vector<u8> v(kSize);
        for (auto& b : v) b = u8(gen());
        return v;
    }();
    return buf;
}

template <class F>
void Run(benchmark::State& state, F compute) {
    // Fetched before the loop, so filling the buffer on first use is not timed.
    const auto& buf = Buffer();
    u32 crc = 0;
    for (auto _ : state) {
        // Each result seeds the next call, which makes every iteration depend on the one before.
        crc = compute(crc, buf.data(), buf.size());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(s64(state.iterations()) * s64(kSize));
}

void BM_CrcCompute(benchmark::State& state) {
    Run(state, CrcCompute);
}
void BM_CrcSliced(benchmark::State& state) {
    Run(state, ICrc::ComputeSliced);
}
// The 16-byte folding, for comparison with the wide one CrcCompute picks where it can.
void BM_CrcClmul(benchmark::State& state) {
    // Leaves before Run, so the folding code is not executed on a processor without the
    // instruction.
    if (!ICrc::HasClmul()) return state.SkipWithError("no carry-less multiply");
    Run(state, ICrc::ComputeClmul);
}
void BM_ZlibCrc32(benchmark::State& state) {
    Run(state, [](u32 c, const u8* p, size_t n) { return u32(crc32(c, p, uInt(n))); });
}

}  // namespace

BENCHMARK(BM_CrcCompute);
BENCHMARK(BM_CrcSliced);
BENCHMARK(BM_CrcClmul);
BENCHMARK(BM_ZlibCrc32);
BENCHMARK_MAIN();
