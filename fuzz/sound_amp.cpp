// Bytes as an archive sound file: the "AMP" header, the decode of what follows
// to its end, the trim of the skips, and the level meter over the result.
#include "sound/Mp3Api.h"
#include "sound/SndFilter.h"
#include "sound/SndThread.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_ready = Mp3Initialize() != 0;
    (void)s_ready;
    static std::unique_ptr<Mp3Stream> stream = std::make_unique<Mp3Stream>();
    u32 bytes = u32(size);
    u32 leading, trailing;
    u32 skip = ISndThread::ReadAmpHeader(data, bytes, &leading, &trailing);
    SndDecodeShouldStream(data, bytes, 0x10);
    SndWaveFormat format{};
    if (!Mp3Open(stream.get(), data, bytes, &format))
        return 0;
    (void)skip;
    std::vector<u8> pcm;
    for (u32 frames = 0; frames <= bytes && stream->parsePos < bytes; ++frames) {
        size_t at = pcm.size();
        pcm.resize(at + IMp3::kFramePcmBytes);
        u8* cursor = pcm.data() + at;
        u32 room = IMp3::kFramePcmBytes;
        Mp3Decode(stream.get(), &cursor, &room);
        pcm.resize(pcm.size() - room);
    }
    ISndThread::TrimSkips(pcm, format, leading, trailing);
    SndLevelMeter* meter = SndFilterCreate();
    SndFilterInit(meter, &format, bytes);
    SndFilterProcess(meter, reinterpret_cast<const s16*>(pcm.data()), u32(pcm.size()));
    SndFilterAdvance(meter, 3);
    for (int i = 0; i < 4; ++i)
        SndFilterGetValue(meter);
    SndFilterDestroy(meter);
    return 0;
}
