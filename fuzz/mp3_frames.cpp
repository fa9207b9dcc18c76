// Arbitrary bytes through the MP3 decoder to the end of the data, then a reopen
// and one more frame.
#include "sound/Mp3Api.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_ready = Mp3Initialize() != 0;
    (void)s_ready;
    static std::unique_ptr<Mp3Stream> stream = std::make_unique<Mp3Stream>();
    u8 pcm[IMp3::kFramePcmBytes];
    u32 bytes = u32(size);
    if (!Mp3Open(stream.get(), data, bytes, nullptr))
        return 0;
    // Every call consumes at least one byte, so this ends; zero-sample frames go on.
    for (u32 frames = 0; frames <= bytes; ++frames) {
        u8* cursor = pcm;
        u32 room = sizeof(pcm);
        u32 before = stream->parsePos;
        if (Mp3Decode(stream.get(), &cursor, &room) == 0 && stream->parsePos == before)
            break;
        if (stream->parsePos >= bytes)
            break;
    }
    if (Mp3Open(stream.get(), data, bytes, nullptr)) {
        u8* cursor = pcm;
        u32 room = sizeof(pcm);
        Mp3Decode(stream.get(), &cursor, &room);
    }
    return 0;
}
