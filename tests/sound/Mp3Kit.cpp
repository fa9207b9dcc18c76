/*
 * Loads MP3 fixtures and turns a whole MP3 in memory into interleaved samples in three ways, so
 * that tests can compare them. Our decoder runs frame by frame, libmpg123 is fed the bytes
 * directly, and ffmpeg runs as a command on files in a temporary folder. Each result carries rate
 * and channels beside the samples. Failures are not reported as errors: the result just stays
 * empty or short, so callers must check it.
 */
#include "sound/Mp3Kit.h"

#include "sound/Mp3Api.h"

#include <mpg123.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <unistd.h>

namespace Mp3Kit {

std::vector<u8> ReadFixture(const char* name) {
    std::ifstream in(std::string(KV_TEST_DATA) + "/sound/" + name, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Pcm DecodeOurs(const std::vector<u8>& data) {
    Mp3Initialize();
    auto stream = std::make_unique<Mp3Stream>();
    Pcm out;
    SndWaveFormat format{};
    if (!Mp3Open(stream.get(), data.data(), u32(data.size()), &format))
        return out;
    out.rate = format.samplesPerSec;
    out.channels = format.channels;
    u8 frame[IMp3::kFramePcmBytes];
    for (;;) {
        u8* cursor = frame;
        u32 room = sizeof(frame);
        u32 before = stream->parsePos;
        s32 result = Mp3Decode(stream.get(), &cursor, &room);
        const s16* samples = reinterpret_cast<const s16*>(frame);
        // The decoder lowers room by the bytes it wrote; a full 4608 byte frame adds 2304 samples.
        out.samples.insert(out.samples.end(), samples, samples + (sizeof(frame) - room) / 2);
        // A result of 0 may be a frame without output, so only 0 with an unmoved position is the
        // end.
        if (result == 0 && stream->parsePos == before)
            break;
        if (result < 0)
            break;
    }
    return out;
}

FloatPcm DecodeOracle(const std::vector<u8>& data) {
    FloatPcm out;
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    int error = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &error);
    if (!mh)
        return out;
    // Gapless trimming would cut encoder delay and padding, and the sample counts would no longer
    // match ours.
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clearing all formats and allowing only float at each rate keeps the stream's own rate and
    // channels.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    mpg123_open_feed(mh);
    mpg123_feed(mh, data.data(), data.size());
    for (;;) {
        off_t frame = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        int r = mpg123_decode_frame(mh, &frame, &audio, &bytes);
        // This result carries no audio, only the format of the frames that follow.
        if (r == MPG123_NEW_FORMAT) {
            long rate;
            int channels, encoding;
            mpg123_getformat(mh, &rate, &channels, &encoding);
            out.rate = u32(rate);
            out.channels = u32(channels);
            continue;
        }
        // All data was fed at once, so a request for more input also means the end.
        if (r != MPG123_OK)
            break;
        const float* f = reinterpret_cast<const float*>(audio);
        out.samples.insert(out.samples.end(), f, f + bytes / sizeof(float));
    }
    mpg123_delete(mh);
    return out;
}

FloatPcm DecodeFfmpeg(const std::vector<u8>& data) {
    FloatPcm out;
    // mkdtemp writes the final name into this array, so it cannot be a constant.
    char folder[] = "/tmp/kv_mp3_ffmpeg_XXXXXX";
    if (!mkdtemp(folder))
        return out;
    const std::string in = std::string(folder) + "/in.mp3", wav = std::string(folder) + "/out.wav";
    {
        // The inner scope closes the file before ffmpeg reads it.
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    // 32-bit float samples in a WAV file, at the stream's own rate and channels.
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + in + "' -c:a pcm_f32le '" + wav + "'";
    std::vector<u8> bytes;
    if (std::system(command.c_str()) == 0) {
        std::ifstream f(wav, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(folder);
    // Reads n bytes, lowest first, without a bounds check; callers check the range.
    auto word = [&](size_t at, u32 n) {
        u32 v = 0;
        for (u32 i = 0; i < n; ++i) v |= u32(bytes[at + i]) << (8 * i);
        return v;
    };
    // Chunks start after the 12 byte RIFF header, each with a 4 byte name and a 4 byte size.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const u32 size = word(at + 4, 4);
        if (!std::memcmp(&bytes[at], "fmt ", 4) && at + 16 <= bytes.size()) {
            out.channels = word(at + 10, 2);
            out.rate = word(at + 12, 4);
        } else if (!std::memcmp(&bytes[at], "data", 4)) {
            // A size larger than the file is cut to the bytes present.
            const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 4;
            out.samples.resize(n);
            std::memcpy(out.samples.data(), &bytes[at + 8], n * 4);
            break;
        }
        // Chunks are padded to even length: size 5 advances by 14.
        at += 8 + size + (size & 1);
    }
    return out;
}

}  // namespace Mp3Kit
