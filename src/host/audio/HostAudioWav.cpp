// WAV files as a capture source: the reader.

#include <cstring>
#include <fstream>
#include <iterator>

#include "base/rtl/ByteLe.h"
#include "host/audio/HostAudio.h"
#include "host/audio/HostAudioSample.h"

namespace host {

namespace {

constexpr u16 kTagPcm = 1;
constexpr u16 kTagFloat = 3;
constexpr u16 kTagExtensible = 0xFFFE;
// 268435456 bytes, checked before the file is read into memory.
constexpr u32 kMaxFileBytes = 256u << 20;
// Every standard sub-format ends in these 14 bytes after its 16-bit tag.
constexpr u8 kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool IsId(const u8* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

}  // namespace

// Walks the chunks, checks the format and only then writes to out, so a false return leaves it as
// it was. Chunks of other kinds are skipped, and the first of each wanted kind counts.
bool AudioWavParse(const u8* bytes, size_t size, AudioWavData* out) {
    if (!bytes || !out || size < 12 || !IsId(bytes, "RIFF") || !IsId(bytes + 8, "WAVE")) return false;
    const u8* fmt = nullptr;
    u32 fmtBytes = 0;
    const u8* data = nullptr;
    u32 dataBytes = 0;
    size_t at = 12;
    // at never exceeds size here, so the unsigned subtraction cannot wrap.
    while (size - at >= 8) {
        const u8* chunk = bytes + at;
        const u32 length = LeGet32(chunk + 4);
        if (length > size - at - 8) return false;  // cut short
        if (IsId(chunk, "fmt ") && !fmt) {
            fmt = chunk + 8;
            fmtBytes = length;
        } else if (IsId(chunk, "data") && !data) {
            data = chunk + 8;
            dataBytes = length;
        }
        // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size_t(length) + (length & 1);
        if (at > size) break;  // a missing pad byte after the last chunk
    }
    if (!fmt || !data || fmtBytes < 16) return false;
    u16 tag = LeGet16(fmt);
    const u32 channels = LeGet16(fmt + 2);
    const u32 rate = LeGet32(fmt + 4);
    const u32 blockAlign = LeGet16(fmt + 12);
    const u32 bits = LeGet16(fmt + 14);
    if (tag == kTagExtensible) {
        // The extensible form keeps its real tag in the first two bytes of the sub-format at
        // offset 24; the 14 bytes after it must match the standard tail.
        if (fmtBytes < 40 || LeGet16(fmt + 16) < 22 || std::memcmp(fmt + 26, kSubFormatTail, 14) != 0) return false;
        tag = LeGet16(fmt + 24);
    }
    // Together with the bit depths allowed below, the match with blockAlign keeps it above zero
    // for the division that follows.
    if (channels < 1 || channels > 8 || rate < 1000 || rate > 384000 || blockAlign != bits / 8 * channels) return false;
    const bool isFloat = tag == kTagFloat;
    if (isFloat ? bits != 32 : (tag != kTagPcm || (bits != 8 && bits != 16 && bits != 24 && bits != 32))) return false;
    // A partial last frame is dropped: 10 bytes of 16-bit stereo give 2 frames.
    const u32 frames = dataBytes / blockAlign;
    out->rate = rate;
    out->channels = channels;
    out->frames.resize(size_t(frames) * channels);
    const u32 sampleBytes = bits / 8;
    for (size_t i = 0; i < out->frames.size(); ++i) {
        out->frames[i] = AudioSampleToFloat(data + i * sampleBytes, bits, isFloat, true);
    }
    return true;
}

bool AudioWavRead(const char* path, AudioWavData* out) {
    if (!path) return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    // tellg gives -1 on failure, which must be caught before the cast to unsigned.
    if (length < 0 || u64(length) > kMaxFileBytes) return false;
    file.seekg(0);
    std::vector<u8> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return AudioWavParse(bytes.data(), bytes.size(), out);
}

}  // namespace host
