#pragma once
// MP3 helpers of the sound tests: fixtures, whole decodes with our decoder and
// with the two reference decoders, libmpg123 and ffmpeg's (the oracles; the
// program never links or runs either).

#include "base/rtl/Types.h"

#include <vector>

namespace Mp3Kit {

struct Pcm {
    u32 rate = 0;
    u32 channels = 0;
    std::vector<s16> samples;  // interleaved
};

struct FloatPcm {
    u32 rate = 0;
    u32 channels = 0;
    std::vector<float> samples;  // interleaved, full scale 1.0
};

std::vector<u8> ReadFixture(const char* name);  // from tests/data/sound; empty when missing
Pcm DecodeOurs(const std::vector<u8>& data);
FloatPcm DecodeOracle(const std::vector<u8>& data);  // libmpg123
// ffmpeg's decoder through the `ffmpeg` command; empty samples when it cannot run.
FloatPcm DecodeFfmpeg(const std::vector<u8>& data);

}  // namespace Mp3Kit
