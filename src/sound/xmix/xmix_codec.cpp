// The codec base: staged reads, lengths and positions in time units, tags and
// release.

#include "sound/xmix/xmix_codec.h"

#include <algorithm>
#include <cstring>

#include "sound/xmix/xmix_file.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_metadata.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
const char kSrc[] = "xmix_codec";

// The state's fileRead pointer leads here, so a codec's operations read through the state they are
// handed. The file's result and count pass back unchanged.
XMixResult FileRead(XMixFile* file, void* buffer, u32 bytes, u32* read) {
    return XMixFileRead(file, buffer, 1, bytes, read);
}

// The file layer takes a signed position. Anything above 0x7FFFFFFF is refused first, because
// 0x80000000 would turn negative in the cast.
XMixResult FileSeek(XMixFile* file, u32 position) {
    if (position > 0x7FFFFFFF) return kXMixErrFileCouldNotSeek;
    return XMixFileSeek(file, s32(position), 0);
}

// Reaches the codec from its state, which works only while the state is the codec's first member.
// Only a unique of exactly 1 counts as true; 2 or -1 adds the tag as not unique.
XMixResult TagAdd(CodecState* state, s32 kind, const char* name, const void* data, u32 length, s32 dataType,
                  s32 unique) {
    return XMixCodecAddTag(XMixCodecFromState(state), kind, name, data, length, dataType, unique == 1);
}

// The tag list is made on first need, so a codec without tags carries a null list. False means the
// list could not be created.
bool EnsureTags(XMixCodec* codec) {
    if (!codec->tags) codec->tags = XMixTagListCreate();
    return codec->tags != nullptr;
}
}  // namespace

// The zeroing covers the description, staging and file fields too, so those must be filled in
// after this call, not before it.
void XMixCodecConstruct(XMixCodec* codec) {
    std::memset(static_cast<void*>(codec), 0, sizeof(*codec));
    codec->state.fileRead = FileRead;
    codec->state.fileSeek = FileSeek;
    codec->state.addTag = TagAdd;
}

XMixResult XMixCodecGetWaveFormat(XMixCodec* codec, s32 index, XMixCodecWaveFormat* format) {
    if (!codec || !format) return kXMixErrInvalidParam;
    if (!codec->description.getWaveFormat) return kXMixErrUnsupported;
    return codec->description.getWaveFormat(&codec->state, index, format);
}

// Ends with the codec record itself being freed, so the caller's pointer is dead after kXMixOk.
// The record must therefore come from the XMixMem allocator.
XMixResult XMixCodecRelease(XMixCodec* codec) {
    if (!codec) return kXMixErrInvalidParam;
    // The codec closes first, while its state still points at an open file and at its other data.
    if (codec->description.close) codec->description.close(&codec->state);
    if (codec->file) {
        XMixFileClose(codec->file);
        XMixFileFree(codec->file);
        codec->file = nullptr;
        codec->state.file = nullptr;
    }
    if (codec->ownedBlock && codec->soundType == 8) XMixMemFree(codec->ownedBlock, kSrc, __LINE__, 0);
    codec->ownedBlock = nullptr;
    XMixTagListRelease(codec->tags);
    codec->tags = nullptr;
    XMixMemFree(codec, kSrc, __LINE__, 0);
    return kXMixOk;
}

// Without staging, the codec decodes straight into the caller's buffer. With it, data is decoded
// in blocks of stagingBlock bytes and copied out, and what the caller did not take waits for the
// next call. The count in read is valid even when the result is an error, since bytes may have
// been delivered before it.
XMixResult XMixCodecRead(XMixCodec* codec, void* buffer, u32 bytes, u32* read) {
    if (read) *read = 0;
    if (!codec || (!buffer && bytes)) return kXMixErrInvalidParam;
    if (!codec->description.read) return kXMixErrUnsupported;
    XMixResult r = kXMixOk;
    bool dataRead = false;
    u32 delivered = 0;
    if (!codec->staging || codec->stagingBlock == 0) {
        r = codec->description.read(&codec->state, buffer, bytes, &delivered);
        // Keeps the reported count within the caller's buffer size, whatever the codec says it
        // produced.
        delivered = std::min(delivered, bytes);
        if (r == kXMixOk) dataRead = true;
    } else {
        u8* out = static_cast<u8*>(buffer);
        // With a 4096-byte block and a request for 6000, the first pass copies 4096 and the second
        // decodes again and copies 1904. The read position stays at 1904, so the next call starts
        // with the 2192 bytes left over.
        while (delivered < bytes) {
            u32 take = bytes - delivered;
            // Position 0 doubles as the mark for an empty buffer: it always causes a new decode,
            // never a second copy of the old block.
            if (codec->stagingReadPosition == 0) {
                u32 got = 0;
                r = codec->description.read(&codec->state, codec->staging, codec->stagingBlock, &got);
                // The end of the data still delivers the bytes that came with it.
                if (r != kXMixOk && (r != kXMixErrFileEof || got == 0)) break;
                codec->stagingFilled = std::min(got, codec->stagingBlock);
                take = std::min(take, codec->stagingFilled);
                dataRead = true;
            }
            take = std::min(take, codec->stagingFilled - codec->stagingReadPosition);
            // A codec that succeeds with no bytes would otherwise keep this loop running forever.
            if (take == 0) break;
            std::memcpy(out + delivered, codec->staging + codec->stagingReadPosition, take);
            codec->stagingReadPosition += take;
            // Going back to 0 once the block is used up is what makes the next pass decode again.
            if (codec->stagingReadPosition >= codec->stagingFilled) codec->stagingReadPosition = 0;
            delivered += take;
            // Only the end of the data gets this far with an error. Staged bytes beyond this copy
            // are not lost: the read position is past 0, so the next call hands them out before
            // decoding more.
            if (r != kXMixOk) break;
        }
    }
    // Tags can turn up in the file while it is being read, so they are collected after a
    // successful decode. A failure to collect them does not change the read's result.
    if (dataRead) XMixCodecReadTags(codec);
    if (read) *read = delivered;
    return r;
}

// Merges the tags the file object holds into the codec's own list. A codec without a file has
// nothing to collect, which counts as success.
XMixResult XMixCodecReadTags(XMixCodec* codec) {
    if (!codec || !codec->file) return kXMixOk;
    XMixTagList* fileTags = nullptr;
    XMixResult r = codec->file->getTags(&fileTags);
    if (r != kXMixOk) return r;
    if (!EnsureTags(codec)) return kXMixErrMemory;
    return fileTags ? XMixTagListMerge(codec->tags, fileTags) : kXMixOk;
}

XMixResult XMixCodecGetLength(XMixCodec* codec, u32* length, u32 unit) {
    if (!codec || !length) return kXMixErrInvalidParam;
    if (unit == kXMixTimeUnitRawBytes) {
        // Raw bytes come from the wave format of the current sub-sound, so the answer changes
        // after a SetPosition to another one.
        XMixCodecWaveFormat wave = {};
        XMixResult r = XMixCodecGetWaveFormat(codec, codec->currentSubsound, &wave);
        if (r != kXMixOk) return r;
        *length = wave.lengthBytes;
        return kXMixOk;
    }
    if (!codec->description.getLength) {
        *length = 0;
        return kXMixErrUnsupported;
    }
    // The unit goes to the codec as it is; unlike XMixCodecSetPosition, no conversion is tried
    // here.
    return codec->description.getLength(&codec->state, length, unit);
}

XMixResult XMixCodecSetPosition(XMixCodec* codec, s32 subsound, u32 position, u32 unit) {
    if (!codec) return kXMixErrInvalidParam;
    const s32 count = codec->state.subsoundCount;
    // A negative index passes this check and means the current sub-sound. With a count of 0 the
    // index is not checked but replaced by 0 below.
    if (count > 0 && subsound >= count) return kXMixErrInvalidParam;
    if (!codec->description.setPosition) return kXMixErrUnsupported;
    if (subsound < 0) subsound = codec->currentSubsound;
    if (count == 0) subsound = 0;
    XMixCodecWaveFormat wave = {};
    XMixResult r = XMixCodecGetWaveFormat(codec, subsound, &wave);
    if (r != kXMixOk) return r;
    const u32 units = codec->description.timeUnits;
    // If the codec does not take the caller's unit, the position is converted to one it does,
    // trying PCM first, then PCM bytes, then milliseconds. Fractions are cut off: 1001 ms at 44100
    // Hz gives sample 44144, and that sample converts back to 1000 ms.
    if (!(units & unit)) {
        if (units & kXMixTimeUnitPcm) {
            if (unit == kXMixTimeUnitPcmBytes) {
                r = XMixGetSamplesFromBytes(position, &position, wave.channels, wave.format);
                if (r != kXMixOk) return r;
                unit = kXMixTimeUnitPcm;
            } else if (unit == kXMixTimeUnitMs) {
                position = u32(static_cast<long double>(position) * wave.frequency * 0.001L);
                unit = kXMixTimeUnitPcm;
            }
        } else if (units & kXMixTimeUnitPcmBytes) {
            // The two steps chain: milliseconds become samples, and the changed unit then lets the
            // next test turn samples into bytes.
            if (unit == kXMixTimeUnitMs) {
                position = u32(static_cast<long double>(position) * wave.frequency * 0.001L);
                unit = kXMixTimeUnitPcm;
            }
            if (unit == kXMixTimeUnitPcm) {
                r = XMixGetBytesFromSamples(position, &position, wave.channels, wave.format);
                if (r != kXMixOk) return r;
                unit = kXMixTimeUnitPcmBytes;
            }
        } else if (units & kXMixTimeUnitMs) {
            if (unit == kXMixTimeUnitPcmBytes) {
                r = XMixGetSamplesFromBytes(position, &position, wave.channels, wave.format);
                if (r != kXMixOk) return r;
                unit = kXMixTimeUnitPcm;
            }
            if (unit == kXMixTimeUnitPcm) {
                // A frequency of 0 gives position 0 instead of a division by zero.
                position = wave.frequency > 0 ? u32(static_cast<long double>(position) / wave.frequency * 1000.0L) : 0;
                unit = kXMixTimeUnitMs;
            }
        }
    }
    // Catches units with no conversion above, such as raw bytes for a codec that does not list
    // them.
    if (!(units & unit)) return kXMixErrFormat;
    // Staged bytes belong to the old place. They are dropped before the seek, so they are gone
    // even if the seek fails.
    codec->stagingReadPosition = 0;
    r = codec->description.setPosition(&codec->state, subsound, position, unit);
    // Reaching the end of the data counts as a successful seek. On other errors the current
    // sub-sound stays as it was.
    if (r != kXMixOk && r != kXMixErrFileEof) return r;
    codec->currentSubsound = subsound;
    return kXMixOk;
}

XMixResult XMixCodecGetPosition(XMixCodec* codec, u32* position, u32 unit) {
    if (!codec || !position) return kXMixErrInvalidParam;
    // Raw file bytes are the file's own position: no codec needs asking.
    if (unit == kXMixTimeUnitRawBytes) {
        u32 at = 0;
        if (codec->file) XMixFileTell(codec->file, &at);
        *position = codec->file ? at - codec->dataStart : 0;
        return kXMixOk;
    }
    if (!codec->description.getPosition) return kXMixErrUnsupported;
    // The unit must be one the codec lists; a position is not converted on the way out.
    if (!(codec->description.timeUnits & unit)) return kXMixErrFormat;
    return codec->description.getPosition(&codec->state, position, unit);
}

XMixResult XMixCodecAddTag(XMixCodec* codec, s32 kind, const char* name, const void* data, u32 length, s32 dataType,
                           bool unique) {
    if (!codec) return kXMixErrInvalidParam;
    if (!EnsureTags(codec)) return kXMixErrMemory;
    return XMixTagListAdd(codec->tags, kind, name, data, length, dataType, unique);
}

// The staging fields are cleared before the codec's own reset runs, so the next read decodes
// afresh. A codec without a reset operation succeeds.
XMixResult XMixCodecReset(XMixCodec* codec) {
    if (!codec) return kXMixErrInvalidParam;
    if (codec->staging && codec->stagingBlock) std::memset(codec->staging, 0, codec->stagingBlock);
    codec->stagingFilled = 0;
    codec->stagingReadPosition = 0;
    return codec->description.reset ? codec->description.reset(&codec->state) : kXMixOk;
}
