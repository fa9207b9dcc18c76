// Software samples: their lock and the loop guard frames.

#include "sound/xmix/xmix_sample_software.h"

#include <algorithm>
#include <cstring>

#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
const char kSrc[] = "xmix_sample_software";

u8* GuardSave(SampleSoftware* s) {
    return s->guardBlock ? static_cast<u8*>(s->guardBlock) : s->guardInline;
}

bool HasSaveBuffer(const SampleSoftware* s) {
    return s->guardSize > 0 && (s->guardBlock || s->guardSize <= sizeof(s->guardInline));
}

u32 ValueBytes(u32 format) {
    return format == kXMixFormatFloat ? 4u : format;  // formats 1-4 are 1-4 bytes a value
}

void PutBack(SampleSoftware* s) {
    if (!s->guardApplied || !s->data) return;
    std::memcpy(static_cast<u8*>(s->data) + s->guardAt, GuardSave(s), s->guardSize);
    s->guardApplied = 0;
}

// The loop's start and end in bytes; false for a loop outside the data, which
// gets no guard (the room after the data is 4 frames).
bool LoopBytes(const SampleSoftware* s, u32* start, u32* end) {
    return XMixGetBytesFromSamples(s->loopStart, start, s->channels, s->format) == kXMixOk &&
           XMixGetBytesFromSamples(s->loopStart + s->loopLength, end, s->channels, s->format) == kXMixOk &&
           *end <= s->dataSize && *start < *end;
}

// The unlocked range may hold bytes the guard frames copy: the loop's first
// frames, or for a ping-pong loop the frames before its end.
bool TouchesGuardSource(const SampleSoftware* s, const void* ptr, u32 len) {
    if (!ptr || !len) return false;
    const u8* data = static_cast<const u8*>(s->data);
    const u8* p = static_cast<const u8*>(ptr);
    if (p < data || p > data + s->dataSize) return true;
    u32 start = 0, end = 0;
    if (!LoopBytes(s, &start, &end)) return true;
    const u64 from = u64(p - data), to = from + len;
    const u64 g = s->guardSize;
    if (s->mode & kXMixModeLoopBidi) return from < end && to + 2 * g > end;
    return from < start + g && to > start;
}
}  // namespace

XMixResult SampleSoftwareRefreshGuard(SampleSoftware* s) {
    if (s->format < kXMixFormatPcm8 || s->format > kXMixFormatFloat || !HasSaveBuffer(s) || !s->data) return kXMixOk;
    const bool looping = s->mode & (kXMixModeLoopBidi | kXMixModeLoopNormal);
    u32 start = 0, end = 0;
    if (!looping || !LoopBytes(s, &start, &end)) {
        PutBack(s);
        return kXMixOk;
    }
    // A guard already at this loop end is rewritten in place: putting the
    // sample's own bytes back first would show them, for an instant, to a
    // mixer reading there.
    u8* data = static_cast<u8*>(s->data);
    if (!s->guardApplied || s->guardAt != end) {
        PutBack(s);
        std::memcpy(GuardSave(s), data + end, s->guardSize);
        s->guardAt = end;
        s->guardApplied = 1;
    }
    const u32 values = 4 * u32(std::max(s->channels, 1));
    const u32 valueBytes = ValueBytes(s->format);
    if (s->mode & kXMixModeLoopBidi) {
        const s64 channels = std::max(s->channels, 1);
        const s64 endValue = s64(end / valueBytes);
        for (u32 k = 0; k < values; ++k) {
            // Mirrored values before the loop end; never before the data.
            const s64 from = std::max<s64>(endValue - channels - s64(k), 0);
            std::memmove(data + end + k * valueBytes, data + from * valueBytes, valueBytes);
        }
    } else {
        // A loop shorter than 4 frames repeats itself in the guard.
        for (u32 i = 0; i < s->guardSize; ++i) data[end + i] = data[start + i % (end - start)];
    }
    return kXMixOk;
}

XMixResult SampleSoftware::lockRaw(u32 offset, u32 bytes, void** ptr1, void** ptr2, u32* len1, u32* len2) {
    if (!ptr1 || !len1) return kXMixErrInvalidParam;
    *ptr1 = nullptr;
    *len1 = 0;
    if (ptr2) *ptr2 = nullptr;
    if (len2) *len2 = 0;
    if (!data || offset >= dataSize || bytes > dataSize) return kXMixErrInvalidParam;
    // The caller sees the sample's own bytes, never the guard copy.
    if (guardApplied && u64(offset) + bytes > guardAt && offset < guardAt + guardSize) PutBack(this);
    *ptr1 = static_cast<u8*>(data) + offset;
    if (u64(offset) + bytes > dataSize) {
        *len1 = dataSize - offset;
        if (ptr2 && len2) {
            *ptr2 = data;
            *len2 = offset + bytes - dataSize;
        }
        if (guardApplied && guardAt < offset + bytes - dataSize) PutBack(this);
    } else {
        *len1 = bytes;
    }
    return kXMixOk;
}

XMixResult SampleSoftware::unlockRaw(void* ptr1, void* ptr2, u32 len1, u32 len2) {
    // A stream refills its ring while the mixer plays it: an unlock that changed
    // nothing the guard copies leaves the guard alone.
    if (guardApplied && !TouchesGuardSource(this, ptr1, len1) && !TouchesGuardSource(this, ptr2, len2)) return kXMixOk;
    return SampleSoftwareRefreshGuard(this);
}

XMixResult SampleSoftware::setLoopPoints(u32 start, u32 startUnit, u32 end, u32 endUnit) {
    XMixResult r = XMixSampleSound::setLoopPoints(start, startUnit, end, endUnit);
    if (r != kXMixOk) return r;
    return SampleSoftwareRefreshGuard(this);
}

XMixResult SampleSoftware::setMode(u32 bits) {
    XMixResult r = XMixSampleSound::setMode(bits);
    if (r != kXMixOk) return r;
    return SampleSoftwareRefreshGuard(this);
}

XMixResult SampleSoftware::release(bool freeMemory) {
    if (system) {
        // A sample still opening or busy is waited for.
        while (openState == kXMixOpenLoading || (internalFlags & kXMixSoundReading)) XMixSleep(2);
        XMixSystemStopSound(system, this);
    }
    XMixMemFree(raw, kSrc, __LINE__, 0);
    XMixMemFree(guardBlock, kSrc, __LINE__, 0);
    raw = data = guardBlock = nullptr;
    guardApplied = 0;
    XMixResult r = XMixSampleSound::release(false);
    if (freeMemory && ownsRecord) XMixSoundFree(this);
    return r;
}

void SampleSoftwareRelease(SampleSoftware* sample, bool freeMemory) {
    if (sample) sample->release(freeMemory);
}
