#include "sound/Mp3Kit.h"

#include "sound/Mp3Api.h"

#include <mpg123.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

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
        out.samples.insert(out.samples.end(), samples, samples + (sizeof(frame) - room) / 2);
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
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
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
        if (r == MPG123_NEW_FORMAT) {
            long rate;
            int channels, encoding;
            mpg123_getformat(mh, &rate, &channels, &encoding);
            out.rate = u32(rate);
            out.channels = u32(channels);
            continue;
        }
        if (r != MPG123_OK)
            break;
        const float* f = reinterpret_cast<const float*>(audio);
        out.samples.insert(out.samples.end(), f, f + bytes / sizeof(float));
    }
    mpg123_delete(mh);
    return out;
}

}  // namespace Mp3Kit
