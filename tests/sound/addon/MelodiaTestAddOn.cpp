// A stand-in for the music add-on, for tests only: it exports the eight names
// the binding looks for and delivers a 440 Hz sine in the format a test picks.
// MelodiaTestSetup lets a test choose a misbehaviour and the format.
// Built a second time without MelodiaSetLogging (KV_ADDON_NO_LOGGING).

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {
enum Mode { kNormal = 0, kInitFails = 1, kZeroFormat = 2, kOverReport = 3, kNothing = 4 };

int s_mode = kNormal;
uint16_t s_channels = 2;
uint32_t s_rate = 22050;
uint16_t s_bits = 16;
uint64_t s_frame = 0;
int s_calls[8] = {};  // in the order of the exports below
int s_playing = 0;
uint32_t s_lastStart[6] = {};

void Put16(unsigned char* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int MelodiaInitialize() {
    ++s_calls[0];
    return s_mode == kInitFails ? 0 : 1;
}

__attribute__((visibility("default"))) void MelodiaDestroy() {
    ++s_calls[1];
}

#ifndef KV_ADDON_NO_LOGGING
__attribute__((visibility("default"))) void MelodiaSetLogging(int) {
    ++s_calls[2];
}
#endif

__attribute__((visibility("default"))) int MelodiaStart(const void* record) {
    ++s_calls[3];
    const unsigned char* r = static_cast<const unsigned char*>(record);
    for (int i = 0; i < 6; ++i)
        s_lastStart[i] = uint32_t(r[4 * i]) | uint32_t(r[4 * i + 1]) << 8 | uint32_t(r[4 * i + 2]) << 16 |
                         uint32_t(r[4 * i + 3]) << 24;
    s_playing = 1;
    s_frame = 0;
    return 1;
}

__attribute__((visibility("default"))) void MelodiaStop() {
    ++s_calls[4];
    s_playing = 0;
}

__attribute__((visibility("default"))) int MelodiaGetFormat(void* out) {
    ++s_calls[5];
    unsigned char* f = static_cast<unsigned char*>(out);
    std::memset(f, 0, 18);
    if (s_mode == kZeroFormat) {
        Put16(f, 1);  // PCM with nothing else
        return 1;
    }
    const uint16_t align = uint16_t(s_channels * s_bits / 8);
    Put16(f, 1);
    Put16(f + 2, s_channels);
    Put32(f + 4, s_rate);
    Put32(f + 8, s_rate * align);
    Put16(f + 12, align);
    Put16(f + 14, s_bits);
    return 1;
}

__attribute__((visibility("default"))) uint32_t MelodiaGetData(void* destination, uint32_t length) {
    ++s_calls[6];
    if (s_mode == kNothing || !s_playing) return 0;
    const uint32_t align = s_channels * s_bits / 8;
    const uint32_t frames = length / align;
    unsigned char* out = static_cast<unsigned char*>(destination);
    for (uint32_t i = 0; i < frames; ++i, ++s_frame) {
        const double v = std::sin(2.0 * 3.14159265358979 * 440.0 * double(s_frame) / double(s_rate));
        for (uint32_t c = 0; c < s_channels; ++c) {
            unsigned char* p = out + i * align + c * (s_bits / 8);
            if (s_bits == 16)
                Put16(p, uint16_t(int16_t(v * 16000.0)));
            else
                *p = uint8_t(128 + int(v * 100.0));
        }
    }
    const uint32_t bytes = frames * align;
    return s_mode == kOverReport ? bytes + 1000 : bytes;
}

__attribute__((visibility("default"))) int MelodiaGetVolume() {
    ++s_calls[7];
    return -300;
}

// Tests: the behaviour (mode -1 keeps it) and the format (0 keeps a value);
// the call counts start again.
__attribute__((visibility("default"))) void MelodiaTestSetup(int mode, int channels, int rate, int bits) {
    if (mode >= 0) s_mode = mode;
    if (channels) s_channels = uint16_t(channels);
    if (rate) s_rate = uint32_t(rate);
    if (bits) s_bits = uint16_t(bits);
    std::memset(s_calls, 0, sizeof s_calls);
}

// Calls of export `which`, 0..7 in the order above.
__attribute__((visibility("default"))) int MelodiaTestCalls(int which) {
    return which >= 0 && which < 8 ? s_calls[which] : 0;
}

// Field 0..5 of the last start record.
__attribute__((visibility("default"))) uint32_t MelodiaTestStartField(int index) {
    return index >= 0 && index < 6 ? s_lastStart[index] : 0;
}
}
