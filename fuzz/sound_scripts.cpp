// A sound script of any bytes runs to its end on the mute device with a
// manual clock. The input: u16 (little-endian) length of the string chunk,
// the string chunk (UTF-16 units), then the byte code.
#include "base/rtl/Riff.h"
#include "sound/SndCache.h"
#include "sound/SndMain.h"
#include "sound/SndMusic.h"
#include "sound/SndScript.h"

#include <cstdint>
#include <vector>

namespace {

u32 s_now = 1000;
u32 Clock() {
    return s_now;
}

void Chunk(HRiff riff, u32 id, const uint8_t* data, size_t size) {
    if (!size) return;
    TArray<u8>* chunk = RiffBeginChunk(riff, id);
    for (size_t i = 0; i < size; ++i) chunk->Add(data[i]);
    RiffEndChunk(riff, id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        ISndMain::SetClock(Clock);
        const SndWaveFormat format = {1, 1, 22050, 44100, 2, 16, 0};
        static u8 pcm[22050];
        ISndCache::AddPcm(u"beep", format, pcm, sizeof pcm);
        ISndCache::AddPcm(u"hum", format, pcm, 2000);
        SndSetDeviceChoice(kSndChoiceMute);
        SndInitialize(1);
        SndUpdate();
        return true;
    }();
    (void)ready;
    if (size < 2) return 0;
    const size_t strings = std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8));
    HRiff riff = RiffCreate(8);
    Chunk(riff, 1, data + 2, strings);
    Chunk(riff, 2, data + 2 + strings, size - 2 - strings);
    HSndScriptCode code = SndScriptCodeCreate(u"fz", riff);
    HandleClose(riff);
    HSndScriptContext context = SndScriptContextCreate(code, {0, 0, 0}, 0, 0);
    HandleClose(code);
    // Runs until the script and what it started have ended, at most 64 runs.
    for (u32 run = 0; run < 64; ++run) {
        const u32 wait = SndScriptRun(context);
        if (!wait) break;
        s_now += wait < 5000 ? wait : 5000;
        SndUpdate();
    }
    SndScriptStop(context, 0);
    HandleClose(context);
    SndStopAll(100);
    SndMusicDestroyAll();
    s_now += 200;
    SndUpdate();
    return 0;
}
