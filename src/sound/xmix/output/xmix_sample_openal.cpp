// Samples of the OpenAL output.

#include "sound/xmix/output/xmix_sample_openal.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
const char kSrc[] = "xmix_sample_openal";

// Block-coded data has no fixed byte size per frame, so lockRaw skips the frame arithmetic for
// these two formats and leaves margin and loopEnd at 0, which also keeps its restore step from
// running.
bool BlockCoded(u32 format) {
    return format == 7 || format == 10;
}
}  // namespace

// The heap block wins when there is one; otherwise the inline area serves, but only for a
// guardSize from 1 to its own size. A guardSize of 0 gives null, which lockRaw takes as nothing to
// restore.
const void* OpenALSample::marginStore() const {
    if (guardBlock) return guardBlock;
    return guardSize > 0 && guardSize <= sizeof(guardInline) ? guardInline : nullptr;
}

XMixResult OpenALSample::lockRaw(u32 offset, u32 bytes, void** ptr1, void** ptr2, u32* len1, u32* len2) {
    auto clear = [&] {
        if (ptr1) *ptr1 = nullptr;
        if (ptr2) *ptr2 = nullptr;
        if (len1) *len1 = 0;
        if (len2) *len2 = 0;
    };
    // Cleared before any check, so a failed lock leaves no stale pointer or length with the
    // caller.
    clear();
    u32 margin = 0, loopEnd = 0;
    if (!BlockCoded(format)) {
        XMixResult r = XMixGetBytesFromSamples(4, &margin, channels, format);
        if (r == kXMixOk) r = XMixGetBytesFromSamples(loopStart + loopLength, &loopEnd, channels, format);
        if (r != kXMixOk) return r;
    }
    // With 16-bit stereo and a loop ending at frame 1000, loopEnd is 4000 and margin 16, so
    // offsets 4000 to 4015 count as guard frames. The sum is taken in 64 bits so that it cannot
    // wrap.
    if (offset >= loopEnd && u64(offset) < u64(loopEnd) + margin && format >= kXMixFormatPcm8 &&
        format <= kXMixFormatFloat && marginStore() && guardApplied && data) {
        std::memcpy(static_cast<u8*>(data) + guardAt, marginStore(), guardSize);
        // Cleared so that a later lock does not copy the stored bytes over what the caller has
        // written since.
        guardApplied = 0;
    }
    // Longer than the data, the second region would run past its end.
    if (!data || offset >= dataSize || bytes > dataSize) return kXMixErrInvalidParam;
    if (ptr1) *ptr1 = static_cast<u8*>(data) + offset;
    // With dataSize 1000, offset 900 and bytes 300, the first region is the last 100 bytes and the
    // second the first 200 bytes of the data.
    if (u64(offset) + bytes > dataSize) {
        if (len1) *len1 = dataSize - offset;
        if (ptr2) *ptr2 = data;
        if (len2) *len2 = offset + bytes - dataSize;
    } else if (len1) {
        *len1 = bytes;
    }
    return kXMixOk;
}

XMixResult OpenALSample::release(bool freeMemory) {
    // Without a system there is nobody to stop the channels, so nothing is freed on this path.
    if (!system) return kXMixErrUninitialised;
    while (openState != kXMixOpenReady && openState != kXMixOpenError) XMixSleep(2);
    // The channels read the data directly, so they must stop before it is freed. If stopping
    // fails, the sample keeps everything and release can be called again.
    XMixResult r = XMixSystemStopSound(system, this);
    if (r != kXMixOk) return r;
    XMixMemFree(raw, kSrc, __LINE__, 0);
    XMixMemFree(guardBlock, kSrc, __LINE__, 0);
    raw = data = guardBlock = nullptr;
    guardApplied = 0;
    // The base is told not to free the record, because ownsRecord is still read afterwards and
    // decides that here. A record supplied by the caller of OpenALSampleCreate is left alone.
    r = XMixSampleSound::release(false);
    if (freeMemory && ownsRecord) XMixSoundFree(this);
    return r;
}

XMixResult OpenALSample::setDataPointer(void* pointer) {
    data = pointer;
    return kXMixOk;
}

XMixResult OpenALSampleCreate(XMixSystemObject* system, u32 mode, const XMixWaveFormat* format,
                              OpenALSample** sample) {
    if (!sample) return kXMixErrInvalidParam;
    if (format) {
        u32 bits = 0;
        XMixResult r = XMixGetBitsFromFormat(format->format, &bits);
        if (r != kXMixOk) return r;
        if (bits == 0 && format->format != kXMixFormatNone) return kXMixErrFormat;
    }
    bool created = false;
    if (!*sample) {
        void* block = XMixMemCalloc(sizeof(OpenALSample), kSrc, __LINE__, 0);
        if (!block) return kXMixErrMemory;
        *sample = new (block) OpenALSample();
        (*sample)->ownsRecord = 1;
        created = true;
    }
    OpenALSample* s = *sample;
    s->system = system;
    s->mode = mode;
    // Undoes only what this call made; a record handed in stays with its caller, with whatever
    // fields were set so far. The pointers are nulled so that release(true) does not free the
    // buffers twice.
    auto fail = [&](XMixResult r) {
        if (created) {
            // Released without a system it keeps its memory: free it here.
            XMixMemFree(s->guardBlock, kSrc, __LINE__, 0);
            XMixMemFree(s->raw, kSrc, __LINE__, 0);
            s->guardBlock = s->raw = nullptr;
            if (s->system) {
                s->release(true);
            } else {
                XMixSoundFree(s);
            }
            *sample = nullptr;
        }
        return r;
    };
    if (format) {
        if (BlockCoded(format->format)) {
            s->dataSize = format->lengthBytes;
            s->guardSize = 0;
        } else {
            XMixResult r = XMixGetBytesFromSamples(format->lengthPcm, &s->dataSize, format->channels, format->format);
            if (r == kXMixOk) r = XMixGetBytesFromSamples(4, &s->guardSize, format->channels, format->format);
            if (r != kXMixOk) return fail(r);
            if (s->guardSize > sizeof(s->guardInline)) {
                s->guardBlock = XMixMemCalloc(s->guardSize, kSrc, __LINE__, 0);
                if (!s->guardBlock) return fail(kXMixErrMemory);
            }
        }
        s->format = format->format;
        s->channels = format->channels;
        s->length = format->lengthPcm;
        s->loopStart = 0;
        s->loopLength = format->lengthPcm;
        if (!(mode & kXMixModeCallerData)) {
            // Room for a margin on each side plus 16 bytes of alignment slack. For 1000 frames of
            // 16-bit stereo that is 4000 + 32 + 16 = 4048 bytes. If raw is 0x1004, data becomes
            // 0x1020, 28 bytes in, and the rear margin ends at byte 4044.
            s->raw = XMixMemCalloc(s->dataSize + 2 * s->guardSize + 16, kSrc, __LINE__, 0);
            if (!s->raw) return fail(kXMixErrMemory);
            s->data = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(s->raw) + s->guardSize + 15) &
                                              ~uintptr_t(15));
        }
    }
    return kXMixOk;
}
