// Arbitrary bytes as a memory file with a key, a block size, a start offset
// and an element size drawn from the input, read and seeked by a script from
// the same input. A buffered file must serve exactly what an unbuffered one
// serves; then the bytes go through the raw codec into a sample and a stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "sound/xmix/xmix_codec.h"
#include "sound/xmix/xmix_file.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_pluginfactory.h"
#include "sound/xmix/xmix_sample.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word() { return uint32_t(byte()) | uint32_t(byte()) << 8; }
};

// The system only has its plugins loaded and is never initialized; the codec factory is what
// RawCodec takes from it.
XMixSystemObject* System() {
    static XMixSystemObject* system = [] {
        XMix::System handle;
        XMix::System_Create(&handle);
        XMixSystemLoadPlugins(handle.address());
        return handle.address();
    }();
    return system;
}

// Returns an opened codec that the caller must release or hand to a sound, or null after undoing
// its own steps.
XMixCodec* RawCodec(const std::vector<uint8_t>& body, XMixCreateSoundExInfo* info, u32 mode) {
    XMixSystemObject* system = System();
    CodecDescription* d = nullptr;
    for (s32 i = 0; XMixPluginFactoryGetCodec(system->plugins, i, &d) == kXMixOk; ++i) {
        if (d->codecType == 16) break;
    }
    XMixCodec* codec = nullptr;
    if (!d || XMixPluginFactoryCreateCodec(system->plugins, d, &codec) != kXMixOk) return nullptr;
    auto* file = XMixFileCreate<XMixMemoryFile>();
    if (XMixFileOpen(file, body.data(), u32(body.size()), false, nullptr) != kXMixOk) {
        XMixFileFree(file);
        XMixCodecRelease(codec);
        return nullptr;
    }
    // Ownership of the file passes to the codec here. The failure path above has to free both,
    // while from now on releasing the codec is enough.
    codec->file = file;
    codec->state.file = file;
    codec->state.fileSize = u32(file->length);
    if (codec->description.open(&codec->state, mode, info) != kXMixOk) {
        XMixCodecRelease(codec);
        return nullptr;
    }
    return codec;
}

void ThroughTheRawCodec(const std::vector<uint8_t>& body, Input& in) {
    XMixCreateSoundExInfo info = {};
    info.size = sizeof(info);
    info.format = 1 + in.byte() % 6;  // 6 is refused for software sounds
    info.channels = 1 + in.byte() % 3;
    info.defaultFrequency = 8000;
    XMixCodec* codec = RawCodec(body, &info, kXMixModeSoftware);
    if (!codec) return;
    XMixCodecWaveFormat wave = {};
    if (XMixCodecGetWaveFormat(codec, 0, &wave) != kXMixOk) abort();
    XMixWaveFormat format = {wave.format, wave.channels, wave.lengthPcm, wave.lengthBytes};
    SampleSoftware* sample = nullptr;
    // The sample does not hold the codec yet, so this failure path releases it by hand; once it is
    // assigned below, sample->release covers it.
    if (XMixOutputSoftwareCreateSample(nullptr, kXMixModeSoftware, &format, &sample) != kXMixOk) {
        XMixCodecRelease(codec);
        return;
    }
    sample->codec = codec;
    sample->system = System();
    u32 read = 0;
    const XMixResult r = XMixSoundLoadData(sample, 0, wave.lengthPcm, &read);
    // A load may come up short of the announced length, so end of file is as good as success; the
    // bytes that did arrive are still compared.
    if (r != kXMixOk && r != kXMixErrFileEof) abort();
    if (read > sample->dataSize) abort();
    // Raw data loads unchanged, except that 16-bit data reads whole elements.
    if (read && std::memcmp(sample->data, body.data(), read) != 0) abort();

    // The same data as a stream with a small ring, looping or not.
    XMixCodec* streamCodec = RawCodec(body, &info, kXMixModeSoftware);
    // The stream has a codec of its own, as the first one stays with the sample. An empty sound
    // skips the stream, and the last branch then releases this codec.
    if (streamCodec && wave.lengthPcm > 0) {
        void* block = XMixMemCalloc(sizeof(XMixStreamSound), "fuzz", __LINE__, 0);
        auto* stream = new (block) XMixStreamSound();
        stream->system = System();
        stream->codec = streamCodec;
        stream->format = wave.format;
        stream->channels = wave.channels;
        stream->length = wave.lengthPcm;
        stream->loopLength = wave.lengthPcm;
        stream->mode = kXMixModeStream | ((in.byte() & 1) ? kXMixModeLoopNormal : kXMixModeLoopOff);
        stream->streamLoopCount = in.byte() % 4;
        // The ring holds 1 to 64 samples: a byte of 200 gives 1 + 200 % 64 = 9.
        XMixWaveFormat ringFormat = {wave.format, wave.channels, 1 + in.byte() % 64u, 0};
        SampleSoftware* ring = nullptr;
        if (XMixOutputSoftwareCreateSample(nullptr, kXMixModeSoftware, &ringFormat, &ring) == kXMixOk) {
            ring->codec = streamCodec;
            ring->parent = stream;
            stream->streamSample = ring;
            for (int i = 0; i < 16; ++i) {
                const uint8_t op = in.byte();
                if (op & 0x80) {
                    // Targets run from 0 to two values beyond the last sample: for a length of 10
                    // they are 0 to 11, so the end itself and one past it are tried.
                    XMixStreamSeek(stream, in.word() % (wave.lengthPcm + 2), kXMixTimeUnitPcm);
                } else {
                    u32 got = 0;
                    // op is at most 127 here and the next byte at most 255, so both arguments can
                    // exceed a ring of 64 samples or fewer.
                    XMixStreamFill(stream, op, in.byte(), &got, op & 0x40);
                }
            }
        } else {
            // Without a ring the codec is released by hand, and the pointer is cleared first so
            // that stream->release does not release it again.
            stream->codec = nullptr;
            XMixCodecRelease(streamCodec);
        }
        stream->release(true);
    } else if (streamCodec) {
        XMixCodecRelease(streamCodec);
    }
    sample->release(true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    char key[4] = {};
    const uint8_t keyLength = in.byte() % 4;
    // Setting the low bit keeps each key character non-zero (0x40 becomes 0x41), so the key has
    // exactly keyLength characters; with three at most, the last element of the array stays the
    // terminator.
    for (uint8_t i = 0; i < keyLength; ++i) key[i] = char(in.byte() | 1);
    const u32 block = (in.byte() % 8) * 64;  // 0: unbuffered
    const u32 start = in.byte();
    const u32 element = 1u << (in.byte() % 3);
    const bool swap = in.byte() & 1;
    // The word is read first: it moves the cursor the body starts at.
    const u32 wanted = in.word() % 4096;
    // The body is cut to what the input still holds: if 300 bytes are wanted and 40 remain, it
    // gets 40 and the script below has no steps.
    const size_t bodySize = std::min<size_t>(wanted, size - std::min(size, in.at));
    std::vector<uint8_t> body(data + in.at, data + in.at + bodySize);
    in.at += bodySize;

    // Both files get the same bytes, key, swap flag and start offset and differ only in block
    // size, so a mismatch points to the buffering.
    XMixMemoryFile* files[2] = {XMixFileCreate<XMixMemoryFile>(), XMixFileCreate<XMixMemoryFile>()};
    files[0]->blockSize = block;
    files[1]->blockSize = 0;
    for (XMixMemoryFile* f : files) {
        if (XMixFileOpen(f, body.data(), u32(body.size()), false, keyLength ? key : nullptr) != kXMixOk) abort();
        if (swap) f->flags |= kXMixFileSwapBytes;
        XMixFileSetStartOffset(f, start);
    }
    std::vector<uint8_t> a(5000), b(5000);
    for (int step = 0; step < 32 && in.at < in.size; ++step) {
        const uint8_t op = in.byte();
        if (op % 3 == 0) {
            const s32 offset = s32(in.word()) - 2000;
            // op is a multiple of 3 here, and its quotient selects the origin: 6 gives 2, and 9
            // gives the refused 3.
            const s32 origin = op / 3 % 4;  // 3 is refused
            const XMixResult x = XMixFileSeek(files[0], offset, origin);
            const XMixResult y = XMixFileSeek(files[1], offset, origin);
            // Positions are compared after refused seeks too, so a refusal must leave both files
            // at the same place.
            if (x != y || files[0]->position != files[1]->position) abort();
        } else {
            // The limit keeps a read inside the 5000-byte buffers: with 4-byte elements count is
            // at most 1249, which is 4996 bytes.
            const u32 count = in.word() % (5000 / element);
            u32 ra = 0, rb = 0;
            const XMixResult x = XMixFileRead(files[0], a.data(), element, count, &ra);
            const XMixResult y = XMixFileRead(files[1], b.data(), element, count, &rb);
            if (x != y || ra != rb || ra > count) abort();
            // Only the elements reported as read are compared; what follows them in the buffers
            // may be left from earlier steps.
            if (std::memcmp(a.data(), b.data(), size_t(ra) * element) != 0) abort();
        }
    }
    for (XMixMemoryFile* f : files) {
        XMixFileClose(f);
        XMixFileFree(f);
    }
    // The cursor carries on from the script, so input beyond its 32 steps drives the codec run.
    // With none left the bytes read as zero, which gives format 1 and one channel.
    ThroughTheRawCodec(body, in);
    return 0;
}
