// The MP3 decoder beside libmpg123 (its default decoder and its generic scalar
// one, the fair comparison) on the same 30 s, 128 kbit/s stereo image in memory:
// 16-bit output, frames per second and real-time factor.
#include "sound/Mp3Api.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kSeconds = 30.0;

// 30 copies of the one-second joint-stereo fixture (its first frame has no
// reservoir bytes, so the copies join cleanly).
const std::vector<u8>& Image() {
    // The static local is filled on the first call and kept, so all the decoders read the same
    // bytes. Callers fetch it before their timed loop, which keeps the file read out of the
    // results.
    static const std::vector<u8> image = [] {
        std::ifstream in(std::string(KV_TEST_DATA) + "/sound/joint44.mp3", std::ios::binary);
        std::vector<u8> one((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (one.empty())
            std::fprintf(stderr, "mp3_bench: tests/data/sound/joint44.mp3 is missing\n");
        std::vector<u8> all;
        for (int i = 0; i < int(kSeconds); ++i)
            all.insert(all.end(), one.begin(), one.end());
        return all;
    }();
    return image;
}

// Both counts are totals over all iterations, and kIsRate divides them by the elapsed time. A
// sample here covers both channels: one pass over 30 s gives 1,323,000 samples, which is 30 s of
// audio, and a pass taking 0.1 s would show as 300.
void Report(benchmark::State& state, u64 frames, u64 samples) {
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    // audio seconds per second of decoding
    state.counters["realtime"] = benchmark::Counter(double(samples) / 44100.0, benchmark::Counter::kIsRate);
}

void Ours(benchmark::State& state) {
    const std::vector<u8>& image = Image();
    Mp3Initialize();
    auto stream = std::make_unique<Mp3Stream>();
    std::vector<u8> pcm(IMp3::kFramePcmBytes);
    u64 frames = 0, samples = 0;
    for (auto _ : state) {
        // Opening again in each iteration starts the stream from the beginning of the image. The
        // set-up is timed here just as the handle creation is in Mpg123.
        Mp3Open(stream.get(), image.data(), u32(image.size()), nullptr);
        for (;;) {
            // Mp3Decode takes the cursor and the room by address and lowers the room by what it
            // wrote. Both are reset for each frame, so each frame reuses the same buffer.
            u8* cursor = pcm.data();
            u32 room = u32(pcm.size());
            if (Mp3Decode(stream.get(), &cursor, &room) != 1)
                break;
            ++frames;
            // Four bytes make one stereo 16-bit sample, so a frame that writes 4608 bytes counts
            // as 1152.
            samples += (pcm.size() - room) / 4;
        }
        benchmark::DoNotOptimize(pcm.data());
    }
    Report(state, frames, samples);
}

void Mpg123(benchmark::State& state, const char* decoder) {
    const std::vector<u8>& image = Image();
#if MPG123_API_VERSION < 46
    // Library versions before API 46 need this call before a handle is made; later ones need no
    // global set-up.
    mpg123_init();
#endif
    u64 frames = 0, samples = 0;
    for (auto _ : state) {
        int error = 0;
        mpg123_handle* mh = mpg123_new(decoder, &error);
        if (!mh) {
            state.SkipWithError("mpg123_new failed");
            return;
        }
        // Gapless mode would trim the padding samples at the ends and change the sample count.
        mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
        // Clearing the format list and then allowing a single entry pins the output to 44.1 kHz,
        // stereo, 16-bit, which the division by 4 below relies on. Both calls must come before the
        // stream is opened.
        mpg123_format_none(mh);
        mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(mh);
        mpg123_feed(mh, image.data(), image.size());
        for (;;) {
            off_t num = 0;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            int r = mpg123_decode_frame(mh, &num, &audio, &bytes);
            // This result announces the output format and carries no audio, so it is not counted
            // as a frame.
            if (r == MPG123_NEW_FORMAT)
                continue;
            // The whole image was fed at once, so a request for more data means the end of it; an
            // error leaves the loop the same way.
            if (r != MPG123_OK)
                break;
            ++frames;
            samples += bytes / 4;
            benchmark::DoNotOptimize(audio);
        }
        mpg123_delete(mh);
    }
    Report(state, frames, samples);
}

void BM_Mp3(benchmark::State& state, int which) {
    if (which == 0)
        Ours(state);
    else
        Mpg123(state, which == 1 ? nullptr : "generic");
}

}  // namespace

BENCHMARK_CAPTURE(BM_Mp3, ours, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Mp3, mpg123, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Mp3, mpg123_generic, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
