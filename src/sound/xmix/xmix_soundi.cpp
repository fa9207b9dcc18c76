// The sound object: what the record path uses of it.

#include "sound/xmix/xmix_soundi.h"

#include "sound/xmix/xmix_systemi.h"

XMixResult XMixSoundObject::lock(u32, u32, void**, void**, u32*, u32*) {
    return kXMixErrUnsupportedKind;
}

XMixResult XMixSoundObject::unlock(void*, void*, u32, u32) {
    return kXMixErrUnsupportedKind;
}

XMixResult XMixSoundObject::getLength(u32* out, u32 unit) {
    if (!out) return kXMixErrInvalidParam;
    switch (unit) {
    case kXMixTimeUnitPcm: *out = length; return kXMixOk;
    case kXMixTimeUnitMs:
        *out = defaultFrequency == 0.0f || length == kXMixLengthUnknown
                   ? kXMixLengthUnknown
                   : u32(u64(length) * 1000u / u64(defaultFrequency));
        return kXMixOk;
    case kXMixTimeUnitPcmBytes:
        if (length == kXMixLengthUnknown) {
            *out = kXMixLengthUnknown;
            return kXMixOk;
        }
        if (mode & kXMixModeCompressedSample) {
            *out = length * u32(channels) * 2;
            return kXMixOk;
        }
        return XMixGetBytesFromSamples(length, out, channels, format);
    default: return kXMixErrInvalidParam;
    }
}

XMixResult XMixSoundObject::getFormat(u32* typeOut, u32* formatOut, s32* channelsOut, u32* bitsOut) {
    if (typeOut) *typeOut = type;
    if (formatOut) *formatOut = format;
    if (channelsOut) *channelsOut = channels;
    if (bitsOut) return XMixGetBitsFromFormat(format, bitsOut);
    return kXMixOk;
}
