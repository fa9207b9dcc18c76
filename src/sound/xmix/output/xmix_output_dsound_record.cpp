// Recording through the DirectSound output: a capture buffer the size of the
// sound recorded into, which the core's record machinery reads behind.

#include <cstring>

#include "sound/xmix/output/xmix_output_dsoundi.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

// Gives the output its recording callbacks, which share the capture device, capture buffer and
// target sound held in the output's DirectSoundOutput. The driver count, driver info and start
// calls first go through one enumeration step that loads the library and fills the driver list
// once. Starting opens a device and a buffer sized from the target sound; position, lock and
// unlock then work on that buffer until a stop or a new start closes it. Without a buffer those
// three return a driver error.
const char kSrc[] = "xmix_output_dsound_record";

// Returns true even for an entry it skips, so that one full list or failed allocation does not end
// the enumeration. The name is allocated here and belongs to the driver list.
bool EnumerateOne(const u8* guid, const char* description, const char*, void* context) {
    auto* d = static_cast<DirectSoundOutput*>(context);
    // The primary capture entry has no GUID: it is the default device again.
    if (d->recordCount >= kDirectSoundMaxDrivers || !guid) return true;
    const u32 length = description ? u32(std::strlen(description)) : 0;
    // The extra zeroed byte ends the string, as the copy below leaves the terminator out; a null
    // description gives an empty name.
    auto* name = static_cast<char*>(XMixMemCalloc(length + 1, kSrc, __LINE__, 0));
    if (!name) return true;
    if (length) std::memcpy(name, description, length);
    DirectSoundDriver& entry = d->recordDrivers[d->recordCount++];
    entry.name = name;
    std::memcpy(entry.guid.bytes, guid, 16);
    return true;
}

XMixResult Enumerate(OutputState* state, DirectSoundOutput** out) {
    DirectSoundOutput* d = DirectSoundData(state);
    XMixOutputObject* output = XMixOutputFromState(state);
    if (!d || !output) return kXMixErrUninitialised;
    XMixResult r = DirectSoundLoad(d);
    if (r != kXMixOk) return r;
    *out = d;
    // The list is kept until this flag is cleared, so driver indices stay the same between calls.
    // The caller already has its data pointer by now.
    if (output->driversEnumerated[1]) return kXMixOk;
    DirectSoundFreeNames(d->recordDrivers, &d->recordCount);
    if (d->captureEnumerate) d->captureEnumerate(EnumerateOne, d);
    output->driversEnumerated[1] = 1;
    return kXMixOk;
}

XMixResult RecordDriverCount(OutputState* state, s32* count) {
    if (!count) return kXMixErrInvalidParam;
    DirectSoundOutput* d = nullptr;
    XMixResult r = Enumerate(state, &d);
    if (r != kXMixOk) return r;
    *count = d->recordCount;
    return kXMixOk;
}

XMixResult RecordDriverInfo(OutputState* state, s32 index, char* name, s32 length, XMixGuid* guid) {
    DirectSoundOutput* d = nullptr;
    XMixResult r = Enumerate(state, &d);
    if (r != kXMixOk) return r;
    if (index < 0 || index >= d->recordCount) return kXMixErrInvalidParam;
    if (name && length > 0) {
        // Copies at most length - 1 characters, since strncpy adds no terminator to a name that
        // fills the space; a length of 1 gives an empty string.
        std::strncpy(name, d->recordDrivers[index].name, size_t(length - 1));
        name[length - 1] = '\0';
    }
    if (guid) *guid = d->recordDrivers[index].guid;
    return kXMixOk;
}

XMixResult RecordStop(OutputState* state) {
    DirectSoundOutput* d = DirectSoundData(state);
    if (d) DirectSoundRecordClose(d);
    return kXMixOk;
}

XMixResult RecordStart(OutputState* state, s32 driver, XMixSoundObject* sound, bool loop) {
    if (!sound) return kXMixErrInvalidParam;
    DirectSoundOutput* d = nullptr;
    XMixResult r = Enumerate(state, &d);
    if (r != kXMixOk) return r;
    if (!d->captureCreate) return kXMixErrOutputDriverCall;
    // A negative index is the default device; one past the list is no device.
    const u8* guid = nullptr;
    if (driver >= 0) {
        if (driver >= d->recordCount) return kXMixErrInvalidParam;
        guid = d->recordDrivers[driver].guid.bytes;
    }
    // Comes after the index check, so a bad driver number leaves a running recording alone. From
    // here on the old one is gone, even if the new one fails to start.
    DirectSoundRecordClose(d);
    if (d->captureCreate(guid, &d->capture, nullptr) != host::DsResult::Ok || !d->capture) {
        // Cleared so that a later close does not release a pointer left by a failed create.
        d->capture = nullptr;
        return kXMixErrOutputDriverCall;
    }
    u32 bits = 0;
    XMixGetBitsFromFormat(sound->format, &bits);
    const u32 channels = u32(sound->channels > 0 ? sound->channels : 0);
    host::DsWaveFormat format;
    format.tag = host::kDsFormatExtensible;
    format.channels = u16(channels);
    format.rate = u32(sound->defaultFrequency + 0.5f);
    format.bits = u16(bits);
    // Bytes for one sample across the channels: 16 bits in stereo give 16 * 2 / 8 = 4, and at
    // 44100 Hz 176400 bytes per second.
    format.blockAlign = u16(bits * channels / 8);
    format.bytesPerSecond = format.rate * format.blockAlign;
    format.extraSize = 22;
    format.validBits = u16(bits);
    format.channelMask = 0;
    format.subFormatFloat = sound->format == kXMixFormatFloat;
    host::DsCaptureBufferDesc desc;
    // The sound's length counts samples, so 44100 of them at 4 bytes each make a 176400-byte
    // buffer.
    desc.bytes = u32(u64(format.blockAlign) * sound->length);
    desc.format = &format;
    if (d->capture->createCaptureBuffer(desc, &d->captureBuffer) != host::DsResult::Ok || !d->captureBuffer) {
        d->captureBuffer = nullptr;
        DirectSoundRecordClose(d);
        return kXMixErrFormat;
    }
    // Only borrowed: closing drops the pointer without releasing the sound, which must outlive the
    // recording because the position is worked out from its format and length.
    d->recordSound = sound;
    if (d->captureBuffer->start(loop ? host::kDsCaptureLooping : 0) != host::DsResult::Ok) {
        DirectSoundRecordClose(d);
        return kXMixErrOutputDriverCall;
    }
    return kXMixOk;
}

XMixResult RecordGetPosition(OutputState* state, u32* position) {
    DirectSoundOutput* d = DirectSoundData(state);
    if (!position) return kXMixErrInvalidParam;
    if (!d || !d->captureBuffer || !d->recordSound) return kXMixErrOutputDriverCall;
    u32 read = 0;
    // Asks for the read cursor rather than the capture cursor, as only data behind the read cursor
    // is complete.
    if (d->captureBuffer->getCurrentPosition(nullptr, &read) != host::DsResult::Ok) return kXMixErrOutputDriverCall;
    XMixSoundObject* s = d->recordSound;
    u32 bytes = 0, bits = 0;
    XMixGetBytesFromSamples(s->length, &bytes, s->channels, s->format);
    XMixGetBitsFromFormat(s->format, &bits);
    if (read >= bytes || bits == 0 || s->channels < 1) {
        *position = 0;
        return kXMixErrOutputDriverCall;
    }
    *position = u32(u64(read) * 8 / bits / u32(s->channels));
    return kXMixOk;
}

// A failing lock lends nothing, so that nothing is copied from nowhere.
XMixResult RecordLock(OutputState* state, u32 offset, u32 length, void** p1, void** p2, u32* l1, u32* l2) {
    DirectSoundOutput* d = DirectSoundData(state);
    if (!p1 || !p2 || !l1 || !l2) return kXMixErrInvalidParam;
    *p1 = *p2 = nullptr;
    *l1 = *l2 = 0;
    if (!d || !d->captureBuffer) return kXMixErrOutputDriverCall;
    // Offset and length are in bytes. A range running past the buffer's end comes back in two
    // parts, the second starting at the buffer's beginning.
    if (d->captureBuffer->lock(offset, length, p1, l1, p2, l2, 0) != host::DsResult::Ok) {
        *p1 = *p2 = nullptr;
        *l1 = *l2 = 0;
        return kXMixErrOutputDriverCall;
    }
    return kXMixOk;
}

XMixResult RecordUnlock(OutputState* state, void* p1, void* p2, u32 l1, u32 l2) {
    DirectSoundOutput* d = DirectSoundData(state);
    if (!d || !d->captureBuffer) return kXMixErrOutputDriverCall;
    // The buffer takes each pointer with its length, unlike this callback's order; they must be
    // the values the lock gave.
    return d->captureBuffer->unlock(p1, l1, p2, l2) == host::DsResult::Ok ? kXMixOk : kXMixErrOutputDriverCall;
}

}  // namespace

// Can be called repeatedly or on a half-opened recording, since each pointer is tested and then
// cleared. The buffer goes before the device that created it.
void DirectSoundRecordClose(DirectSoundOutput* d) {
    if (d->captureBuffer) {
        d->captureBuffer->stop();
        d->captureBuffer->release();
    }
    d->captureBuffer = nullptr;
    if (d->capture) d->capture->release();
    d->capture = nullptr;
    d->recordSound = nullptr;
}

void DirectSoundRecordDescribe(OutputDescription* record) {
    record->recordDriverCount = RecordDriverCount;
    record->recordDriverInfo = RecordDriverInfo;
    record->recordStart = RecordStart;
    record->recordStop = RecordStop;
    record->recordGetPosition = RecordGetPosition;
    record->recordLock = RecordLock;
    record->recordUnlock = RecordUnlock;
}
