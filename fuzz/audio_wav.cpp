// Any bytes either parse to a sound whose frames fill whole frames of its
// channels, within what the bytes could hold, or are refused.
#include <cstdint>
#include <cstdlib>

#include "host/audio/HostAudio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::AudioWavData wav;
    if (!host::AudioWavParse(data, size, &wav)) return 0;
    if (wav.channels < 1 || wav.channels > 8 || wav.frames.size() % wav.channels != 0) abort();
    if (wav.frames.size() > size) abort();  // at least one byte per sample
    return 0;
}
