// The user reader codec: the format comes from the caller's description, and
// the data from the sound's own read path, so every read counts as complete.

#include "sound/xmix/codec/xmix_codec_user.h"

#include "sound/xmix/xmix_file.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

// Turns a caller's description of raw samples into a codec. Open fills the wave format held inside
// the codec object itself, so Close has nothing to release, and reading and positioning do no work
// on the data.
struct UserCodec {
    XMixCodec base;
    XMixCodecWaveFormat wave;
};

XMixResult Open(CodecState* state, u32, void* extraInfo) {
    auto* user = reinterpret_cast<UserCodec*>(state);
    user->base.soundType = 19;
    state->subsoundCount = 0;
    state->waveFormat = nullptr;
    XMixResult r = XMixFileSeek(state->file, 0, 0);
    if (r != kXMixOk) return r;
    state->waveFormat = &user->wave;
    const auto* extra = static_cast<const XMixCreateSoundExInfo*>(extraInfo);
    if (!extra) return kXMixErrInvalidParam;
    // The accepted formats run from PCM8 to float, both included; the sample count below is
    // derived from the one given.
    if (extra->format < kXMixFormatPcm8 || extra->format > kXMixFormatFloat) return kXMixErrFormat;
    r = state->file->getSize(&user->wave.lengthBytes);
    if (r != kXMixOk) return r;
    user->wave.format = extra->format;
    user->wave.channels = extra->channels;
    user->wave.frequency = extra->defaultFrequency;
    // The two lengths have different sources: lengthBytes is the file's size, lengthPcm comes from
    // the length the caller declared.
    r = XMixGetSamplesFromBytes(extra->length, &user->wave.lengthPcm, extra->channels, extra->format);
    if (r != kXMixOk) return r;
    // Two bytes a channel whatever the format.
    user->wave.blockAlign = u32(extra->channels > 0 ? extra->channels : 0) * 16 / 8;
    return kXMixOk;
}

XMixResult Read(CodecState*, void*, u32 size, u32* read) {
    // The buffer is left untouched and the full size reported, so no end of data is ever signalled
    // from here.
    if (read) *read = size;
    return kXMixOk;
}

XMixResult SetPosition(CodecState*, s32, u32, u32) {
    return kXMixOk;
}

XMixResult Close(CodecState*) {
    return kXMixOk;
}

}  // namespace

CodecDescription* XMixCodecUserGetDescription() {
    static CodecDescription record;
    XMixCodecDescribe<UserCodec>(&record, "XMix User Reader Codec", 19, kXMixTimeUnitPcm, Open, Close, Read,
                               SetPosition);
    return &record;
}
