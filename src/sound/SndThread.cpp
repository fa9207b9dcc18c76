#include "sound/SndThread.h"

#include "sound/Mp3Api.h"

u32 SndDecodeThreadStart() {
    Mp3Initialize();
    return 1;
}

void SndDecodeThreadStop() {}
void SndDecodePurge() {}
void SndDecodeFadeBuffer(SoundDeviceBuffer*, s32, u32) {}

u32 SndDecodeTaskCount() {
    return 0;
}

namespace {

u32 ReadLe32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

}  // namespace

u32 ISndThread::ReadAmpHeader(const u8* data, u32 length, u32* leading, u32* trailing) {
    *leading = 0;
    *trailing = 0;
    if (!data || length <= 10 || data[0] != 'A' || data[1] != 'M' || data[2] != 'P')
        return 0;
    *leading = ReadLe32(data + 3);
    *trailing = ReadLe32(data + 7);
    return kAmpHeaderBytes;
}

void ISndThread::TrimSkips(std::vector<u8>& pcm, const SndWaveFormat& format, u32 leading, u32 trailing) {
    u64 align = format.blockAlign ? format.blockAlign : u64(format.channels) * (format.bitsPerSample / 8);
    u64 front = u64(leading) * align;
    u64 back = u64(trailing) * align;
    if (front + back >= pcm.size()) {
        pcm.clear();
        return;
    }
    pcm.erase(pcm.end() - ptrdiff_t(back), pcm.end());
    pcm.erase(pcm.begin(), pcm.begin() + ptrdiff_t(front));
}

u32 SndDecodeShouldStream(const void* data, u32 length, u32 flags) {
    if (length <= ISndThread::kWholeDecodeMax)
        return 0;
    if (!(flags & (0x10 | 0x4000)))
        return 1;
    u32 leading, trailing;
    ISndThread::ReadAmpHeader(static_cast<const u8*>(data), length, &leading, &trailing);
    return leading == 0 && trailing == 0;
}
