// The output base, the polled output and its mixer thread, the software and
// emulated outputs, and the mix entry.

#include "sound/xmix/xmix_output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "sound/xmix/xmix_channel_software.h"
#include "sound/xmix/xmix_convert.h"
#include "sound/xmix/dsp/xmix_dsp_resampler.h"
#include "sound/xmix/output/xmix_output_emulated.h"
#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_soundi.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
const char kSrc[] = "xmix_output";

// Allocates at least sizeof(T) bytes, or more when size asks for it. The surplus behind the object
// is where XMixOutputPluginData later places a plugin's own data. Answers null when the allocation
// fails.
template <typename T>
T* Construct(u32 size) {
    void* block = XMixMemCalloc(std::max<u32>(size, sizeof(T)), kSrc, __LINE__, 0);
    return block ? new (block) T() : nullptr;
}

// Thread entry for one mix pass. The result of the pass is dropped, so a failed pass is not
// reported through the thread's return value.
int PolledMixProc(void* data) {
    XMixOutputPolledMix(static_cast<OutputPolled*>(data));
    return 0;
}

}  // namespace

// Call it after the description has been filled in: it makes the description's link a ring of one
// pointing at itself, and a later copy would overwrite that with the source's neighbours.
// state.object is what XMixOutputFromState reads back.
void XMixOutputInitBase(XMixOutputObject* output, XMixSystemObject* system) {
    output->system = system;
    output->state.object = output;
    output->state.readFromMixer = XMixOutputReadFromMixer;
    output->description.link = {&output->description.link, &output->description.link, nullptr};
}

// The object was built by placement new in a library block, so it is destroyed by hand and its
// memory given back separately. The resampler goes first, while its field can still be read.
// Nothing may use the output afterwards.
void XMixOutputObject::release() {
    XMixOutputRecordResamplerFree(this);
    this->~XMixOutputObject();
    XMixMemFree(this, kSrc, __LINE__, 0);
}

// Bit 0x10 of mode selects pool2, otherwise pool is used. After makeChannels both name the same
// pool. An output without the selected pool answers kXMixErrNoChannel, and the unnamed argument
// has no effect.
XMixResult XMixOutputObject::getFreeChannel(u32 mode, ChannelReal** channels, s32 wanted, s32, s32* got,
                                            bool allowKeptBack) {
    if (!channels) return kXMixErrInvalidParam;
    XMixChannelPool* chosen = (mode & 0x10) ? pool2 : pool;
    if (!chosen) return kXMixErrNoChannel;
    return XMixChannelPoolAllocate(chosen, channels, -1, wanted, got, allowKeptBack);
}

// The mixer thread works on this object, so it is stopped before the base frees the memory.
void OutputPolled::release() {
    XMixSoftwareMixerStop(this);
    XMixOutputObject::release();
}

// Also cleans up after a makeChannels that failed halfway, since channelCount covers just the
// channels that were constructed. pool2 is an alias of pool there, so one release serves both
// pointers.
void XMixOutputWithChannels::release() {
    if (pool) XMixChannelPoolRelease(pool);
    pool = pool2 = nullptr;
    for (s32 i = 0; i < channelCount; ++i) {
        // Steps by channelSize because the elements are of a type derived from ChannelReal and may
        // be larger than it.
        reinterpret_cast<ChannelReal*>(static_cast<u8*>(channelBlock) + size_t(i) * channelSize)->~ChannelReal();
    }
    XMixMemFree(channelBlock, kSrc, __LINE__, 0);
    channelBlock = nullptr;
    channelCount = 0;
    XMixOutputObject::release();
}

// Builds the pool and then count channels of type T in one block, registering each with the pool.
// A count of 0 succeeds without a pool. On failure the finished parts stay in the members, and
// release() takes them down.
template <typename T>
XMixResult XMixOutputWithChannels::makeChannels(s32 count, void* extra) {
    if (!system) return kXMixErrUninitialised;
    if (count == 0) return kXMixOk;
    auto* made = static_cast<XMixChannelPool*>(XMixMemCalloc(sizeof(XMixChannelPool), kSrc, __LINE__, 0));
    if (!made) return kXMixErrMemory;
    XMixChannelPoolInit(made);
    pool = made;
    pool2 = made;
    XMixResult r = XMixChannelPoolSetup(made, system, this, count);
    if (r != kXMixOk) return r;
    // Rounds the stride up to a multiple of 16, so that each channel keeps the block's alignment
    // up to 16 bytes: a 100-byte type takes 112.
    channelSize = (sizeof(T) + 15) & ~size_t(15);
    channelBlock = XMixMemCalloc(u32(count) * u32(channelSize), kSrc, __LINE__, 0);
    if (!channelBlock) return kXMixErrMemory;
    for (s32 i = 0; i < count; ++i) {
        ChannelReal* channel = new (static_cast<u8*>(channelBlock) + size_t(i) * channelSize) T();
        // Counted before the pool is told, so that a channel whose registration fails is still
        // destroyed by release().
        channelCount = i + 1;
        r = XMixChannelPoolSetChannel(made, i, channel, extra);
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

XMixResult XMixOutputSoftware::createChannels(s32 count) {
    // The argument is evaluated before makeChannels can reject a null system, hence the test here.
    return makeChannels<ChannelSoftware>(count, system ? system->targetUnit : nullptr);
}

// The template's body is in this source file, so the emulated output's version has to be
// instantiated here for other files to link to it.
template XMixResult XMixOutputWithChannels::makeChannels<ChannelEmulated>(s32, void*);

// A polling value of exactly 1 builds an OutputPolled, which has the mixer thread's fields; other
// values build the plain base. *out is written on success and left alone on failure.
XMixResult XMixOutputCreate(XMixSystemObject* system, const OutputDescription* description,
                            XMixOutputObject** out) {
    if (!description || !out) return kXMixErrInvalidParam;
    XMixOutputObject* output = description->polling == 1
                                   ? static_cast<XMixOutputObject*>(Construct<OutputPolled>(description->instanceSize))
                                   : Construct<XMixOutputObject>(description->instanceSize);
    if (!output) return kXMixErrMemory;
    output->description = *description;
    XMixOutputInitBase(output, system);
    *out = output;
    return kXMixOk;
}

XMixResult XMixOutputSoftwareCreate(XMixSystemObject* system, XMixOutputSoftware** out) {
    if (!out) return kXMixErrInvalidParam;
    XMixOutputSoftware* output = Construct<XMixOutputSoftware>(0);
    if (!output) return kXMixErrMemory;
    XMixOutputInitBase(output, system);
    output->description.name = "XMix Software Output";
    output->description.version = kXMixPluginVersion;
    output->description.outputType = -2;
    output->description.instanceSize = 664;
    // The limit is 16 channels whatever the mode, and a null pointer is accepted.
    output->description.sampleChannelLimit = [](OutputState*, u32, s32* channels) -> XMixResult {
        if (channels) *channels = 16;
        return kXMixOk;
    };
    *out = output;
    return kXMixOk;
}

XMixOutputObject* XMixOutputFromState(OutputState* state) {
    return state ? static_cast<XMixOutputObject*>(state->object) : nullptr;
}

// Finds the plugin's data behind the object in the same block, at objectSize rounded up to 16.
// With objectSize 200 and dataSize 64 the offset is 208, so instanceSize must be at least 272,
// else the answer is null. The first success is kept in the state, and later calls return it
// without looking at the sizes again.
void* XMixOutputPluginData(OutputState* state, u32 objectSize, u32 dataSize) {
    if (!state) return nullptr;
    if (!state->pluginData) {
        XMixOutputObject* output = XMixOutputFromState(state);
        const u32 offset = (objectSize + 15) & ~u32(15);
        if (!output || output->description.instanceSize < offset + dataSize) return nullptr;
        state->pluginData = reinterpret_cast<u8*>(output) + offset;
    }
    return state->pluginData;
}

// Mixes length frames into buffer, one DSP block at a time, by running the sound card unit. Both
// the polled mixer and readFromMixer arrive here. The buffer must hold length frames in the
// system's software format.
XMixResult XMixDspReadSoundCard(XMixOutputObject* output, void* buffer, u32 length) {
    if (!output || !buffer || length == 0) return kXMixErrInvalidParam;
    XMixSystemObject* system = output->system;
    if (!system) return kXMixErrUninitialised;
    u32 format = 0;
    s32 channels = 0;
    XMixSystemGetSoftwareFormat(system, nullptr, &format, &channels, nullptr, nullptr, nullptr);
    u32 frameBytes = 0;
    XMixGetBytesFromSamples(1, &frameBytes, channels, format);
    XMixDspUnit* root = system->soundcardUnit;
    if (!root) return kXMixErrInvalidParam;
    XMixSystemRunDspCommands(system, false);
    XMixSystemLockDSP(system);
    // Taken inside the DSP lock and left before it, which agrees with kXMixRankDsp being lower
    // than kXMixRankMixer.
    if (system->mixerLock) XMixCritEnter(system->mixerLock);
    // Recording advances once per call, ahead of the mix and under the same locks.
    if (output->recording) XMixOutputRecordUpdate(output, nullptr);
    u8* write = static_cast<u8*>(buffer);
    u32 left = length;
    while (left > 0) {
        system->inMix = 1;
        system->scratchIndex = 0;
        // With 1000 frames wanted and a block of 512, the passes ask for 512 and then 488. The
        // unit receives a pointer to the count and may change it.
        u32 frames = std::min(left, system->dspBlockLength);
        float* result = nullptr;
        s32 resultChannels = channels;
        root->execute(write, &result, &frames, channels, &resultChannels, system->speakerMode);
        system->inMix = 0;
        // A unit that reports no frames counts as having done the full request; otherwise left
        // would not shrink and the loop would not end.
        if (frames == 0) frames = std::min(left, system->dspBlockLength);
        // The unit may answer with a buffer of its own instead of the one offered, and then the
        // frames have to be copied over.
        if (result && reinterpret_cast<u8*>(result) != write) {
            std::memcpy(write, result, size_t(frames) * frameBytes);
        }
        XMixDspClearProcessed(root);
        write += size_t(frames) * frameBytes;
        left -= frames;
    }
    // Runs once for the whole request, not per block, while both locks are still held.
    if (output->description.postMix) output->description.postMix(&output->state);
    if (system->mixerLock) XMixCritLeave(system->mixerLock);
    // Counted under the DSP lock, where channels read it as their start clock.
    system->mixedSamples += length;
    XMixSystemUnlockDSP(system);
    if (system->sampleRate > 0) {
        // The clock counts milliseconds with 32 fraction bits and moves on by one block per call.
        // A block of 480 at 48000 Hz adds 10 ms, that is 10 * 2^32.
        double ms = double(system->dspBlockLength) / double(system->sampleRate) * 1000.0;
        XMixGetGlobalState()->mixClock += u64(ms * 4294967296.0);
    }
    // Threads that follow the mixer wait here; with none waiting the count
    // stops at its maximum.
    if (MeteredSection* mixed = XMixGetMixSemaphore()) XMixSemSignal(mixed, 0);
    return kXMixOk;
}

// The callback that XMixOutputInitBase puts in the state. A null state turns into a null output,
// which the mix entry refuses as an invalid parameter.
XMixResult XMixOutputReadFromMixer(OutputState* state, void* buffer, u32 length) {
    return XMixDspReadSoundCard(XMixOutputFromState(state), buffer, length);
}

// Gives a wake-up period in ms that is shorter than the block, so that the thread can look more
// than once per block: a fixed 10 from 20 ms upwards, a third below that. 1024 frames at 48000 Hz
// last 21.3 ms and give 10; 512 last 10.7 ms and give about 3.6. Very short blocks and a rate of 0
// or less give 1.
float XMixBlockRefillPeriod(u32 blockLength, s32 rate) {
    if (rate <= 0) return 1.0f;
    float interval = float(blockLength) * 1000.0f / float(rate);
    interval = interval >= 20.0f ? 10.0f : interval * 0.33333334f;
    return interval < 1.0f ? 1.0f : interval;
}

u32 XMixSoftwareMixerInterval(u32 blockLength, s32 rate) {
    // The fraction is cut off, so 3.6 becomes 3. The lower bound of 1.0 keeps the result from
    // reaching 0.
    return u32(XMixBlockRefillPeriod(blockLength, rate));
}

// Starts the thread in one of two ways: event-driven with a semaphore that reports finished
// passes, or with a period derived from the block's duration. The init flag can switch
// event-driven mode on but not off, so an output may have chosen it already.
XMixResult XMixSoftwareMixerStart(OutputPolled* output) {
    XMixSystemObject* system = output->system;
    if (!system) return kXMixErrUninitialised;
    if (system->initFlags & kXMixInitEventDrivenMixer) output->eventDriven = 1;
    XMixResult r;
    if (output->eventDriven) {
        r = XMixThreadCreate(&output->thread, "XMix mixer thread", PolledMixProc, output, 3, 16384, 0, true, 0);
        if (r != kXMixOk) return r;
        // Made after the thread, which is why a mix pass tests mixDone before signalling it. If
        // this fails the thread stays in the output for XMixSoftwareMixerStop to destroy.
        return XMixSemCreate(&output->mixDone);
    }
    u32 interval = XMixSoftwareMixerInterval(system->dspBlockLength, system->sampleRate);
    return XMixThreadCreate(&output->thread, "XMix mixer thread", PolledMixProc, output, 3, 16384, 0, false,
                            interval);
}

// The thread goes first because its passes signal mixDone. The answer is the thread's result, and
// the semaphore is freed even when that is an error.
XMixResult XMixSoftwareMixerStop(OutputPolled* output) {
    XMixResult r = XMixThreadDestroy(&output->thread);
    if (output->mixDone) {
        XMixSemFree(output->mixDone);
        output->mixDone = nullptr;
    }
    return r;
}

// One pass of the polled mixer: asks the device where it is and refills the blocks from lastBlock
// up to, but not including, the current one. With 4 blocks of 1024, no extra blocks and lastBlock
// 0, position 3000 lies in block 2, so blocks 0 and 1 are mixed and lastBlock ends at 2.
XMixResult XMixOutputPolledMix(OutputPolled* output) {
    XMixSystemObject* system = output->system;
    if (!system) return kXMixErrUninitialised;
    u32 blockLength = 0;
    s32 blocks = 0;
    XMixSystemGetDSPBufferSize(system, &blockLength, &blocks);
    blocks += output->extraBlocks;
    u32 format = 0;
    s32 channels = 0;
    XMixSystemGetSoftwareFormat(system, nullptr, &format, &channels, nullptr, nullptr, nullptr);
    u32 position = 0;
    OutputDescription& d = output->description;
    XMixResult r = kXMixOk;
    if (d.getPosition) {
        r = d.getPosition(&output->state, &position);
        if (r != kXMixOk) return r;
    }
    // Started after the early returns. From here on errors leave the loop by break, so the timer
    // is ended and mixDone signalled on failure too.
    XMixProfileTimerStart(&system->dspTimer);
    if (blocks > 0 && blockLength > 0 && d.lock) {
        s32 current = s32((position / blockLength) % u32(blocks));
        while (output->lastBlock != current) {
            // Extra blocks shift the write position back around the ring. With 4 blocks plus 2
            // extra, lastBlock 1 gives -1, which wraps to block 5.
            s32 block = output->lastBlock - output->extraBlocks;
            if (block < 0) block += blocks;
            u32 blockBytes = 0, offset = 0;
            XMixGetBytesFromSamples(blockLength, &blockBytes, channels, format);
            XMixGetBytesFromSamples(u32(block) * blockLength, &offset, channels, format);
            void* p1 = nullptr;
            void* p2 = nullptr;
            u32 l1 = 0, l2 = 0;
            r = d.lock(&output->state, offset, blockBytes, &p1, &p2, &l1, &l2);
            if (r != kXMixOk) break;
            u32 samples = 0;
            XMixGetSamplesFromBytes(l1, &samples, channels, format);
            // Offsets are whole blocks, so in a ring made of whole blocks the range cannot cross
            // the end and lies entirely in p1.
            if (p1 && samples) r = XMixDspReadSoundCard(output, p1, samples);
            if (r != kXMixOk) break;
            if (d.unlock) r = d.unlock(&output->state, p1, p2, l1, l2);
            if (r != kXMixOk) break;
            // Moves on after a successful unlock, so a block that failed is tried again in the
            // next pass.
            output->lastBlock = (output->lastBlock + 1) % blocks;
        }
    }
    if (output->mixDone) XMixSemSignal(output->mixDone, 0);
    XMixProfileTimerEnd(&system->dspTimer, 95);
    return r;
}

// Splits a range of a ring into the part up to its end and the part that wraps to the start. Size
// 4096, offset 3072 and length 2048 give 1024 bytes at the offset and 1024 at base. Expects offset
// and length to be no larger than size.
void XMixRingSplit(u8* base, u32 size, u32 offset, u32 length, void** p1, void** p2, u32* l1, u32* l2) {
    *p1 = base + offset;
    // The sum is made in 64 bits so that it cannot overflow. A range that ends exactly at the
    // ring's end stays in one piece.
    if (u64(offset) + length > size) {
        *l1 = size - offset;
        *p2 = base;
        *l2 = length - *l1;
    } else {
        *l1 = length;
        *p2 = nullptr;
        *l2 = 0;
    }
}

// Works out how many frames the device has captured since the last read and passes them on to
// XMixOutputRecordRead. readSamples receives that count, in frames at the capture rate, and is 0
// after an early return. An output without recordGetPosition succeeds with nothing to do.
XMixResult XMixOutputRecordUpdate(XMixOutputObject* output, u32* readSamples) {
    if (readSamples) *readSamples = 0;
    if (!output->description.recordGetPosition) return kXMixOk;
    if (output->recordBufferLength == 0) return kXMixErrInvalidParam;
    // Resampled reads wait for three blocks and keep one back: a ring of
    // fewer than four blocks never holds enough, and the record would stall.
    if (output->recordResample && u64(output->recordBufferLength) < 4 * u64(output->recordBlockLength))
        return kXMixErrInvalidParam;
    u32 position = 0;
    XMixResult r = output->description.recordGetPosition(&output->state, &position);
    if (r != kXMixOk) return r;
    s64 available = s64(position) - s64(output->recordReadPosition);
    // The device has wrapped past the ring's end: position 100 with a read position of 900 in a
    // ring of 1000 gives -800, so 200 frames.
    if (available < 0) available += output->recordBufferLength;
    if (available < 0 || available > s64(output->recordBufferLength)) available = 0;
    u32 read = u32(available);
    if (output->recordResample) {
        u32 block = output->recordBlockLength;
        if (block == 0 || read < 3 * block) {
            read = 0;
        } else {
            // Rounds down to whole blocks and holds one back. With blocks of 512, 1800 frames make
            // 3 whole blocks and 1024 are read; below 1536 nothing is.
            read = (read / block - 1) * block;
        }
    }
    if (readSamples) *readSamples = read;
    return read > 0 ? XMixOutputRecordRead(output, read) : kXMixOk;
}

namespace {
// The record resampler's source: the device's capture buffer.
XMixResult RecordFill(void* user, float* block, u32 frames, s32 channels, u32* got, bool* ended) {
    *ended = false;
    *got = frames;
    XMixResult r = XMixOutputRecordFetch(static_cast<XMixOutputObject*>(user), block, frames, channels);
    // got already promises a full block, so a failed fetch hands over silence instead of whatever
    // the buffer held.
    if (r != kXMixOk) std::memset(block, 0, sizeof(float) * size_t(frames) * size_t(channels));
    return r;
}

// Captured frames at the record rate become frames at the sound's rate.
XMixResult RecordResamplerCreate(XMixOutputObject* output, float soundRate, s32 channels) {
    const DspDescription d = DspResamplerDescription();
    XMixDspUnit* unit = nullptr;
    XMixResult r = XMixDspCreate(output->system, &d, &unit);
    if (r != kXMixOk) return r;
    r = DspResamplerInit(unit, output->recordBlockLength, channels);
    if (r != kXMixOk) {
        // The output does not own the unit yet, so it has to be released here.
        unit->release(true);
        return r;
    }
    DspResampler* fields = DspResamplerFields(unit);
    // rate is the sound's side of the conversion, while the frequency set below is the capture
    // side. From 48000 to 24000 Hz, two captured frames go into each one produced.
    fields->rate = soundRate;
    fields->fill = RecordFill;
    fields->fillUser = output;
    DspResamplerSetFrequency(unit, float(output->recordRate));
    // Stored last, so a recordResampler that is set has been fully prepared.
    output->recordResampler = unit;
    return kXMixOk;
}
}  // namespace

// The resampler's own resources are freed while the unit still exists. Clearing the pointer lets
// this be called again and lets a later record build a new one.
void XMixOutputRecordResamplerFree(XMixOutputObject* output) {
    if (!output->recordResampler) return;
    DspResamplerFree(output->recordResampler);
    output->recordResampler->release(true);
    output->recordResampler = nullptr;
}

// Moves captured frames into the sound being recorded: fetch or resample into the float buffer,
// lock the sound, convert to its format, unlock. samples counts frames at the capture rate, but
// the loop and the write position count frames of the sound.
XMixResult XMixOutputRecordRead(XMixOutputObject* output, u32 samples) {
    XMixSoundObject* sound = output->recordTarget;
    if (!sound || !output->recordFloatBuffer || output->recordBlockLength == 0 || output->recordRate <= 0) {
        return kXMixErrInvalidParam;
    }
    u32 format = 0;
    s32 channels = 0;
    XMixResult r = sound->getFormat(nullptr, &format, &channels, nullptr);
    if (r != kXMixOk) return r;
    u32 length = 0;
    r = sound->getLength(&length, kXMixTimeUnitPcm);
    if (r != kXMixOk) return r;
    // Only plain PCM can take converted frames.
    if (format < kXMixFormatPcm8 || format > kXMixFormatFloat || channels < 1 || channels > kXMixMaxMatrixChannels ||
        length == 0 || length == kXMixLengthUnknown) {
        return kXMixErrFormat;
    }
    u32 frameBytes = 0;
    XMixGetBytesFromSamples(1, &frameBytes, channels, format);
    // Built on the first read, when the target's channel count and frequency are known, and kept
    // for later reads so that it carries on across them.
    if (output->recordResample && !output->recordResampler) {
        XMixResult made = RecordResamplerCreate(output, sound->defaultFrequency, channels);
        if (made != kXMixOk) return made;
    }
    // The same span of time at the sound's rate: 1024 frames captured at 48000 Hz are 512 at
    // 24000. A fraction of a frame is dropped.
    u32 left = u32(double(samples) * double(sound->defaultFrequency) / double(output->recordRate));
    while (left > 0) {
        u32 n = std::min(left, output->recordBlockLength);
        // A record that does not loop ends at the sound's end: a part past it
        // would wrap over the start of what was recorded.
        if (!output->recordLoop) {
            if (output->recordWritePosition >= length) return XMixSystemRecordStop(output->system);
            n = std::min(n, length - output->recordWritePosition);
        }
        float* frames = output->recordFloatBuffer;
        // Either way n frames at the sound's rate arrive. The resampler pulls its input through
        // RecordFill, so in both cases it is XMixOutputRecordFetch that moves the read position.
        r = output->recordResampler ? DspResamplerProduce(output->recordResampler, frames, n, channels)
                                    : XMixOutputRecordFetch(output, frames, n, channels);
        if (r != kXMixOk) return r;
        void* p1 = nullptr;
        void* p2 = nullptr;
        u32 l1 = 0, l2 = 0;
        r = sound->lock(output->recordWritePosition * frameBytes, n * frameBytes, &p1, &p2, &l1, &l2);
        if (r != kXMixOk) return r;
        // A looping record may run over the sound's end, and the lock then returns two parts. At
        // position 900 of 1000 with n 200, each part takes 100 frames.
        const u32 f1 = p1 ? std::min(l1 / frameBytes, n) : 0;
        const u32 f2 = p2 ? std::min(l2 / frameBytes, n - f1) : 0;
        if (f1) XMixConvertSamples(p1, frames, format, kXMixFormatFloat, f1 * u32(channels), 1, 1, 1.0f);
        if (f2) {
            XMixConvertSamples(p2, frames + size_t(f1) * u32(channels), format, kXMixFormatFloat,
                               f2 * u32(channels), 1, 1, 1.0f);
        }
        r = sound->unlock(p1, p2, l1, l2);
        if (r != kXMixOk) return r;
        output->recordWritePosition += n;
        left -= n;
        if (f2 == 0 && output->recordWritePosition < length) continue;
        if (!output->recordLoop) {
            // Frees the float buffer and forgets the sound: nothing of them is touched after.
            return XMixSystemRecordStop(output->system);
        }
        // Continues the loop after the wrap: 1100 in a sound of 1000 becomes 100, and landing
        // exactly on the end becomes 0.
        output->recordWritePosition =
            output->recordWritePosition > length ? output->recordWritePosition - length : 0;
    }
    return kXMixOk;
}

// Reads frames from the device's ring as floats and moves the read position past them. The caller
// decides how many are ready; nothing here compares the request with the capture position.
XMixResult XMixOutputRecordFetch(XMixOutputObject* output, float* buffer, u32 samples, s32 channels) {
    OutputDescription& d = output->description;
    if (!buffer || channels < 1 || output->recordBufferLength == 0) return kXMixErrInvalidParam;
    if (!d.recordLock) return kXMixErrUnsupported;
    u32 frameBytes = 0, bits = 0;
    XMixResult r = XMixGetBytesFromSamples(1, &frameBytes, channels, output->recordFormat);
    if (r != kXMixOk) return r;
    XMixGetBitsFromFormat(output->recordFormat, &bits);
    if (output->recordFormat < kXMixFormatPcm8 || output->recordFormat > kXMixFormatFloat || frameBytes == 0) {
        return kXMixErrFormat;
    }
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    r = d.recordLock(&output->state, output->recordReadPosition * frameBytes, samples * frameBytes, &p1, &p2, &l1,
                     &l2);
    if (r != kXMixOk) return r;
    const u32 valueBytes = bits / 8;
    const u32 wanted = samples * u32(channels);
    // Counted in single values, not frames, and capped at the request so that a longer region from
    // the device cannot overrun buffer.
    const u32 v1 = p1 ? std::min(l1 / valueBytes, wanted) : 0;
    const u32 v2 = p2 ? std::min(l2 / valueBytes, wanted - v1) : 0;
    if (output->recordFormat == kXMixFormatPcm8) {
        // The device's 8-bit data is unsigned; the conversion reads signed bytes.
        for (u32 i = 0; i < v1; ++i) static_cast<u8*>(p1)[i] -= 128;
        for (u32 i = 0; i < v2; ++i) static_cast<u8*>(p2)[i] -= 128;
    }
    if (v1) XMixConvertSamples(buffer, p1, kXMixFormatFloat, output->recordFormat, v1, 1, 1, 1.0f);
    if (v2) XMixConvertSamples(buffer + v1, p2, kXMixFormatFloat, output->recordFormat, v2, 1, 1, 1.0f);
    // What the device could not hand over is silence, not an older block.
    if (v1 + v2 < wanted) std::memset(buffer + v1 + v2, 0, sizeof(float) * (wanted - v1 - v2));
    if (d.recordUnlock) {
        r = d.recordUnlock(&output->state, p1, p2, l1, l2);
        if (r != kXMixOk) return r;
    }
    // Moves by the full request, including any part filled with silence: 4600 plus 480 in a ring
    // of 4800 gives 280. After a failed lock or unlock it stays where it was.
    output->recordReadPosition = (output->recordReadPosition + samples) % output->recordBufferLength;
    return kXMixOk;
}

// Prepares a sample's format fields and its memory. A sample passed in through *sample is reused;
// with null there, a new one is made. A null format leaves the sizes already in the sample in
// force.
XMixResult XMixOutputSoftwareCreateSample(XMixOutputSoftware* output, u32 mode, const XMixWaveFormat* format,
                                          SampleSoftware** sample) {
    if (!sample) return kXMixErrInvalidParam;
    u32 bits = 0;
    // Checked before anything is allocated. kXMixFormatNone passes, but other formats need a
    // known, non-zero bit size.
    if (format && format->format != kXMixFormatNone &&
        (XMixGetBitsFromFormat(format->format, &bits) != kXMixOk || bits == 0)) {
        return kXMixErrFormat;
    }
    bool created = false;
    if (!*sample) {
        void* block = XMixMemCalloc(sizeof(SampleSoftware), kSrc, __LINE__, 0);
        if (!block) return kXMixErrMemory;
        *sample = new (block) SampleSoftware();
        (*sample)->ownsRecord = 1;
        created = true;
    }
    SampleSoftware* s = *sample;
    s->system = output ? output->system : nullptr;
    s->mode = mode;
    // Undoes just what this call created: a new sample is released and *sample reset, while one
    // supplied by the caller remains with the caller.
    auto fail = [&](XMixResult r) {
        if (created) {
            s->release(true);
            *sample = nullptr;
        }
        return r;
    };
    if (format) {
        s->format = format->format;
        s->channels = format->channels;
        s->length = format->lengthPcm;
        s->loopStart = 0;
        s->loopLength = format->lengthPcm;
        // For these formats the byte length is taken as given and there is no guard. For the
        // others it is computed from the frame count, with a guard of 4 frames, which is 16 bytes
        // for 16-bit stereo.
        if (format->format == 7 || format->format == 9 || format->format == 10) {
            s->dataSize = format->lengthBytes;
            s->guardSize = 0;
        } else {
            XMixGetBytesFromSamples(format->lengthPcm, &s->dataSize, format->channels, format->format);
            XMixGetBytesFromSamples(4, &s->guardSize, format->channels, format->format);
            // A small guard fits the array inside the sample; a larger one needs a block of its
            // own.
            if (s->guardSize > sizeof(s->guardInline)) {
                s->guardBlock = XMixMemCalloc(s->guardSize, kSrc, __LINE__, 0);
                if (!s->guardBlock) return fail(kXMixErrMemory);
            }
        }
    }
    if (!(mode & kXMixModeCallerData)) {
        // Room for the data, a guard on each side, and 16 bytes to absorb the alignment.
        s->raw = XMixMemCalloc(s->dataSize + 2 * s->guardSize + 16, kSrc, __LINE__, 0);
        if (!s->raw) return fail(kXMixErrMemory);
        // Skips the front guard, then rounds up to 16. If raw ends in 0x08 and the guard is 16,
        // data starts 24 bytes in and 24 remain behind it. The shift is at most 15, so the rear
        // guard still fits. raw stays the pointer that was allocated.
        s->data = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(s->raw) + s->guardSize + 15) &
                                          ~uintptr_t(15));
    } else {
        // The caller brings the data, so no memory is made and data stays null until it is set
        // elsewhere.
        s->raw = nullptr;
        s->data = nullptr;
    }
    return kXMixOk;
}
