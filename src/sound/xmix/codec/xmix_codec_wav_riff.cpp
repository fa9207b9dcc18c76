// The WAV codec's chunk walk. Every size in a chunk header comes from the file:
// counts are bounded by their chunk, positions are 64-bit, nesting is limited.

#include <algorithm>
#include <cstring>

#include "base/rtl/ByteLe.h"
#include "sound/xmix/codec/xmix_codec_wav.h"
#include "sound/xmix/xmix_file.h"
#include "sound/xmix/xmix_memory.h"

namespace {

// Walks the chunks of a WAV file and stores what it finds in the codec: the format bytes, the data
// range, the first sampler loop and the labelled cue points. The walk keeps its own position and
// seeks to each chunk header, so the chunk readers may stop anywhere inside their chunk. LIST
// chunks are walked by recursion. Reaching the end of the file ends the walk without an error, and
// what was gathered until then is kept.
const char kSrc[] = "xmix_codec_wav_riff";
constexpr u32 kMaxListDepth = 4;
constexpr u32 kMaxFmtBytes = 64 * 1024;
constexpr u32 kCueRecordBytes = 24;
constexpr u32 kMaxCues = 65536;
constexpr u32 kSmplBytes = 60;

bool Is(const u8* id, const char* name) {
    // Exactly four bytes are compared, so short names need their trailing space, as in "fmt ".
    return std::memcmp(id, name, 4) == 0;
}

XMixResult Read(WavCodec* wav, void* buffer, u32 bytes, u32* got) {
    return XMixFileRead(wav->base.state.file, buffer, 1, bytes, got);
}

XMixResult ReadFmt(WavCodec* wav, u32 size) {
    // A header of more than 64 KiB is no WAV header: nothing is allocated for it.
    if (size > kMaxFmtBytes) return kXMixErrFormat;
    // A later "fmt " chunk replaces an earlier one.
    XMixMemFree(wav->fmt, kSrc, __LINE__, 0);
    wav->fmtSize = 0;
    // At least 40 zeroed bytes are allocated, so the codec can read the extensible fields of a
    // short chunk; fmtSize keeps the real size.
    wav->fmt = static_cast<u8*>(XMixMemCalloc(std::max(size, kXMixWavOutputFormatBytes), kSrc, __LINE__, 0));
    if (!wav->fmt) return kXMixErrMemory;
    wav->fmtSize = size;
    u32 got = 0;
    return Read(wav, wav->fmt, size, &got);
}

XMixResult ReadCues(WavCodec* wav, u32 size) {
    if (size < 4) return kXMixOk;
    u8 word[4];
    u32 got = 0;
    XMixResult r = Read(wav, word, 4, &got);
    if (r != kXMixOk) return r;
    // A 52-byte chunk has room for (52 - 4) / 24 = 2 records, whatever count it states.
    u32 count = std::min(LeGet32(word), (size - 4) / kCueRecordBytes);
    // The chunk's size is only a claim: no more records than the file holds, and never a huge table.
    const XMixFile* file = wav->base.state.file;
    u32 at = 0;
    if (file->length >= 0 && XMixFileTell(wav->base.state.file, &at) == kXMixOk) {
        count = std::min<u32>(count, u32(std::max<s64>(s64(file->length) - at, 0)) / kCueRecordBytes);
    }
    count = std::min(count, kMaxCues);
    if (count == 0) return kXMixOk;
    XMixWavFreeCues(wav);
    // The cap of 65536 cues at 264 bytes each comes to about 17 MB, so the 32-bit product cannot
    // overflow.
    wav->cues = static_cast<XMixWavCue*>(XMixMemCalloc(count * u32(sizeof(XMixWavCue)), kSrc, __LINE__, 0));
    if (!wav->cues) return kXMixErrMemory;
    for (u32 i = 0; i < count; ++i) {
        u8 record[kCueRecordBytes];
        r = Read(wav, record, kCueRecordBytes, &got);
        if (r != kXMixOk) return r;
        wav->cues[i].id = LeGet32(record);
        wav->cues[i].offset = LeGet32(record + 20);
        // The count grows only after a whole record is read, so a failure midway leaves just the
        // filled entries visible.
        wav->cueCount = i + 1;
    }
    return kXMixOk;
}

XMixResult ReadLabel(WavCodec* wav, u32 size) {
    // Labels are matched against cues already read, so one that comes before its "cue " chunk is
    // dropped.
    if (!wav->cues || size < 4) return kXMixOk;
    u8 word[4];
    u32 got = 0;
    XMixResult r = Read(wav, word, 4, &got);
    if (r != kXMixOk) return r;
    const u32 id = LeGet32(word);
    for (u32 i = 0; i < wav->cueCount; ++i) {
        if (wav->cues[i].id != id) continue;
        // A long label keeps what fits, terminated.
        char* label = wav->cues[i].label;
        std::memset(label, 0, kXMixWavLabelBytes);
        // At most 255 bytes are read into the cleared buffer, which leaves the terminating zero in
        // place.
        return Read(wav, label, std::min(size - 4, kXMixWavLabelBytes - 1), &got);
    }
    return kXMixOk;
}

XMixResult ReadSampler(WavCodec* wav, u32 size) {
    if (size < kSmplBytes) return kXMixOk;
    u8 smpl[kSmplBytes];
    u32 got = 0;
    XMixResult r = Read(wav, smpl, kSmplBytes, &got);
    if (r != kXMixOk) return r;
    // The 60 bytes are a 36-byte header and one 24-byte loop record. Offset 28 is the number of
    // loops; 44 and 48 are the first loop's start and end, and further loops are not read.
    if (got == kSmplBytes && LeGet32(smpl + 28) != 0) {
        wav->loopStart = LeGet32(smpl + 44);
        wav->loopEnd = LeGet32(smpl + 48);
    }
    return kXMixOk;
}

}  // namespace

void XMixWavFreeCues(WavCodec* wav) {
    XMixMemFree(wav->cues, kSrc, __LINE__, 0);
    wav->cues = nullptr;
    wav->cueCount = 0;
}

XMixResult XMixWavWalkChunks(WavCodec* wav, u64 end, u32 depth) {
    XMixFile* file = wav->base.state.file;
    u32 at = 0;
    XMixResult r = XMixFileTell(file, &at);
    if (r != kXMixOk) return r;
    u64 position = at;
    // The enclosing size includes the four-byte form or list type, which has already been read.
    u64 counter = 4;
    bool stopped = false;
    while (counter < end && !stopped) {
        // Files are below 2 GiB: a chunk that points past that ends the walk.
        if (position > 0x7FFFFFFF) return kXMixOk;
        r = XMixFileSeek(file, s32(position), 0);
        if (r != kXMixOk) return r == kXMixErrFileEof ? kXMixOk : r;
        u8 header[8];
        u32 got = 0;
        r = Read(wav, header, 8, &got);
        if (r == kXMixErrFileEof || (r == kXMixOk && got < 8)) return kXMixOk;
        if (r != kXMixOk) return r;
        const u32 size = LeGet32(header + 4);
        if (Is(header, "fmt ")) {
            r = ReadFmt(wav, size);
        } else if (Is(header, "cue ")) {
            r = ReadCues(wav, size);
        } else if (Is(header, "LIST")) {
            // A list nested too deeply is not entered, but the walk still steps over it.
            if (depth < kMaxListDepth && size >= 4) {
                u8 type[4];
                r = Read(wav, type, 4, &got);
                if (r == kXMixOk) r = XMixWavWalkChunks(wav, size, depth + 1);
            }
        } else if (Is(header, "labl")) {
            r = ReadLabel(wav, size);
        } else if (Is(header, "smpl")) {
            r = ReadSampler(wav, size);
        } else if (Is(header, "data")) {
            if (wav->dataOffset < 0) {
                // The first data chunk wins. Its size is stored as claimed, and Open cuts it to
                // the file's length.
                wav->wave->lengthBytes = size;
                wav->dataOffset = s64(position + 8);
                // Without seeking, the walk could not return to the data after passing it, so
                // chunks behind it are given up.
                if (!(file->flags & kXMixFileSeekable)) stopped = true;
            }
        }
        if (r == kXMixErrFileEof) return kXMixOk;
        if (r != kXMixOk) return r;
        // Chunks are padded to an even length: a size of 5 advances 5 + 8 + 1 = 14 bytes.
        const u64 step = u64(size) + 8 + (size & 1);
        counter += step;
        position += step;
    }
    return kXMixOk;
}
