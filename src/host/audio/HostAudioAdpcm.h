#pragma once
// IMA ADPCM in WAVE files (format tag 0x11), decoded to 16-bit PCM: what the
// library's WAV codec asks of a compression manager, for this one format.
// Formats are the "fmt " chunk's bytes as stored (little-endian).

#include "base/rtl/Types.h"

namespace host {

constexpr u16 kAdpcmImaTag = 0x11;

// The PCM a format decodes to.
struct AdpcmPcmFormat {
    u16 channels = 0;
    u32 rate = 0;
    u16 blockAlign = 0;      // bytes of one frame
    u16 bitsPerSample = 0;   // 16
};

// 16-bit PCM of the same channels and rate; false for any other format tag.
bool AdpcmSuggest(const u8* fmt, u32 fmtBytes, AdpcmPcmFormat* pcm);

struct AdpcmStream;
// Checks the format: 1 or 2 channels, 4 bits a sample, a block align of at
// least 4 bytes a channel, and samples per block that agree with it. Null
// when it cannot be decoded.
AdpcmStream* AdpcmOpen(const u8* fmt, u32 fmtBytes);
void AdpcmClose(AdpcmStream* stream);
// The decoded bytes of the whole blocks in sourceBytes.
u64 AdpcmSize(const AdpcmStream* stream, u64 sourceBytes);
u32 AdpcmBlockAlign(const AdpcmStream* stream);
// Decodes the whole source blocks that fit the destination; a trailing
// partial block is left alone. -> decoded bytes; *used the source bytes taken.
u32 AdpcmConvert(AdpcmStream* stream, const u8* source, u32 sourceBytes, u8* destination, u32 destinationBytes,
                 u32* used);

}  // namespace host
