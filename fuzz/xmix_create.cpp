// Arbitrary bytes as raw PCM in memory with an extra-information record drawn
// from the same input, created blocking and non-blocking as samples and
// streams, then played, seeked, mixed, updated and released.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "sound/xmix/xmix.h"
#include "sound/xmix/xmix_async.h"
#include "sound/xmix/xmix_channeli.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

// Reads past the end give zero and leave the cursor at size, so even an empty input fills the
// whole creation record.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word() { return uint32_t(byte()) | uint32_t(byte()) << 8; }
    uint32_t dword() { return word() | word() << 16; }
};

// One system serves every input of the process: the lambda sets it up on the first call, and later
// calls return the same handle.
XMix::System& System() {
    static XMix::System handle = [] {
        XMix::System h;
        XMix::System_Create(&h);
        h.setOutput(kXMixOutputNoSoundNrt);
        h.setSoftwareChannels(8);
        h.init(16, kXMixInitStreamFromUpdate, nullptr);
        return h;
    }();
    return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    XMix::System& system = System();
    const uint8_t kind = in.byte();
    // The low seven bits of kind switch mode flags independently: 0x13 asks for a non-blocking
    // stream with a normal loop. Bits 16 and 32 may both be set, so the two loop flags also occur
    // together.
    u32 mode = kXMixModeOpenMemory | kXMixModeOpenRaw;
    mode |= (kind & 1) ? kXMixModeStream : kXMixModeSample;
    if (kind & 2) mode |= kXMixModeNonBlocking;
    if (kind & 4) mode |= kXMixMode3D;
    if (kind & 8) mode |= kXMixModeSoftware;
    if (kind & 16) mode |= kXMixModeLoopNormal;
    if (kind & 32) mode |= kXMixModeLoopBidi;
    if (kind & 64) mode |= 0x2000;  // open only
    XMixCreateSoundExInfo info = {};
    info.size = (kind & 128) ? s32(in.byte()) : kXMixCreateSoundExInfoSize;
    info.format = in.byte() % 12;
    info.channels = s32(in.byte() % 20);
    info.defaultFrequency = s32(in.dword() % 400000);
    info.decodeBufferSize = in.word() * (in.byte() % 4);
    info.initialSubsound = s32(in.byte() % 3) - 1;
    info.subsoundCount = s32(in.byte() % 3);
    info.speakerMap = s32(in.byte() % 4);
    info.suggestedSoundType = (in.byte() & 1) ? 16 : 0;
    info.initialSeekPosition = in.dword();
    info.initialSeekUnit = in.byte() % 10;
    info.fileOffset = in.word();
    const u32 seek = in.dword();
    const u32 seekUnit = 1u << (in.byte() % 4);
    const u32 lengthWord = in.word();
    const bool wholeBlock = in.byte() & 1;
    // The caller's length never passes its block; the raw data is what remains.
    const u32 body = u32(size - std::min(in.at, size));
    // The divisor is body + 1, which is never zero and lets the length reach the whole block: with
    // 10 bytes left, a word of 25 gives 25 % 11 = 3.
    info.length = wholeBlock ? body : lengthWord % (body + 1);
    std::vector<uint8_t> bytes(data + in.at, data + size);
    if (bytes.empty()) bytes.push_back(0);

    XMix::Sound sound;
    const XMixResult r = system.createSound(reinterpret_cast<const char*>(bytes.data()), mode, &info, &sound);
    XMixSoundObject* object = sound.address();
    if (r != kXMixOk || !object) {
        if (object) abort();  // a failed creation leaves nothing behind
        return 0;
    }
    if (mode & kXMixModeNonBlocking) {
        // The worker reads the caller's block: it stays alive until the open ends.
        for (int i = 0; i < 100000 && object->openState == kXMixOpenLoading; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        // The loop sleeps for at least five seconds in all (100000 times 50 microseconds), so an
        // open that is still loading here counts as hung.
        if (object->openState == kXMixOpenLoading) abort();
    }
    XMix::Channel channel;
    // The wait ends on any state other than loading, a failed open included. A refusal to play is
    // therefore accepted, while the release at the end must succeed either way.
    if (system.playSound(-1, sound, false, &channel) == kXMixOk) {
        channel.setPaused(true);
        XMixChannelObject* c = nullptr;
        if (XMixChannelValidate(channel, &c) == kXMixOk) XMixChannelSetPosition(c, seek, seekUnit);
        const XMixVector at = {float(seek % 100), 0.0f, 1.0f};
        channel.set3DAttributes(&at, nullptr);
        channel.setPaused(false);
        // Room for 1024 frames of two floats. The system update between the two mixes lets the
        // second one run on refreshed state.
        std::vector<float> out(2 * 1024);
        XMixDspReadSoundCard(system.address()->output, out.data(), 1024);
        system.update();
        XMixDspReadSoundCard(system.address()->output, out.data(), 1024);
        channel.stop();
    }
    system.update();
    if (sound.release() != kXMixOk) abort();
    return 0;
}
