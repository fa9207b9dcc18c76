// Arbitrary bytes as a file through the tag reader and the WAV codec (IMA
// ADPCM included), from memory and as a non-seekable stream: opened, read to
// the end, and seeked to positions drawn from the input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sound/xmix/codec/xmix_codec_tag.h"
#include "sound/xmix/codec/xmix_codec_wav.h"
#include "sound/xmix/xmix_file.h"
#include "sound/xmix/xmix_pluginfactory.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

XMixSystemObject* System() {
    static XMix::System handle = [] {
        XMix::System h;
        XMix::System_Create(&h);
        h.setOutput(kXMixOutputNoSoundNrt);
        h.init(4, kXMixInitStreamFromUpdate, nullptr);
        XMixSystemLoadPlugins(h.address());
        return h;
    }();
    return handle.address();
}

XMixCodec* Open(CodecDescription* d, XMixFile* file, XMixResult* result) {
    XMixCodec* codec = nullptr;
    if (XMixPluginFactoryCreateCodec(System()->plugins, d, &codec) != kXMixOk) abort();
    codec->file = file;
    codec->state.file = file;
    codec->state.fileSize = file->size;
    codec->system = System();
    XMixFileSeek(file, 0, 0);
    *result = d->open(&codec->state, 0, nullptr);
    return codec;
}

void Run(const uint8_t* data, size_t size, bool seekable, const uint8_t* seeks, size_t seekCount) {
    auto* file = XMixFileCreate<XMixMemoryFile>();
    if (!seekable) file->flags &= ~kXMixFileSeekable;
    if (XMixFileOpen(file, data, u32(size), false, nullptr) != kXMixOk) {
        XMixFileFree(file);
        return;
    }
    XMixResult r = kXMixOk;
    XMixCodec* tags = Open(XMixCodecTagGetDescription(), file, &r);
    if (r == kXMixOk) abort();  // the tag reader never opens a sound
    tags->file = nullptr;
    tags->state.file = nullptr;
    XMixCodecRelease(tags);
    XMixCodec* wav = Open(XMixCodecWavGetDescription(), file, &r);
    if (r == kXMixOk) {
        XMixCodecWaveFormat wave = {};
        XMixCodecGetWaveFormat(wav, 0, &wave);
        if (wave.channels < 1 || wave.channels > 16 || wave.frequency <= 0) abort();
        std::vector<uint8_t> buffer(4096);
        for (int i = 0; i < 4096; ++i) {
            u32 got = 0;
            if (wav->description.read(&wav->state, buffer.data(), u32(buffer.size()), &got) != kXMixOk || !got) break;
            if (got > buffer.size()) abort();
        }
        for (size_t i = 0; i + 2 <= seekCount; i += 2) {
            const u32 position = (u32(seeks[i]) << 8 | seeks[i + 1]) * 7;
            XMixCodecSetPosition(wav, 0, position, (seeks[i] & 1) ? kXMixTimeUnitRawBytes : kXMixTimeUnitPcm);
            u32 got = 0;
            wav->description.read(&wav->state, buffer.data(), 1 + seeks[i + 1] * 3, &got);
        }
    }
    XMixCodecRelease(wav);  // closes and frees the file
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The last byte says how many of the bytes before it are seek positions.
    const size_t seeks = size ? std::min<size_t>(data[size - 1], size - 1) : 0;
    const size_t body = size ? size - 1 - seeks : 0;
    Run(data, body, true, data + body, seeks);
    Run(data, body, false, data + body, seeks);
    return 0;
}
