// DSP units, the graph operations and the unit read.

#include "sound/xmix/xmix_dspi.h"

#include <atomic>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "sound/xmix/xmix_convert.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
const char kSrc[] = "xmix_dspi";

// Rounds up to a 16-byte boundary, so 0x1009 becomes 0x1010. Buffers passed here are allocated
// with 16 bytes to spare.
float* Align16(void* raw) {
    return reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t(15));
}

using GraphLock = XMixDspGraphLock;

// The mixer lock alone: for flags the mixer reads during a pass.
XMixCrit* MixerCrit(XMixSystemObject* system) {
    return system ? system->mixerLock : nullptr;
}

// Guards the command lists and, as the same dspCommandLock, the connection pool.
XMixCrit* CommandCrit(XMixSystemObject* system) {
    return system ? system->dspCommandLock : nullptr;
}

// Applies queued changes first, so that a locked query sees the graph as its caller left it.
// Callers passing lock as false get the graph as it stands.
void RunCommandsFirst(XMixDspUnit* unit, bool lock) {
    if (lock && unit->system) XMixSystemRunDspCommands(unit->system, true);
}

// A sound card unit cannot feed another unit. A resampler takes just inputs that feed nothing else
// yet, since it pulls them at its own pace and another reader would get out of step.
bool RefusedAsInput(const XMixDspUnit* unit, const XMixDspUnit* input) {
    if (input->description.category == kXMixDspCategorySoundCard) return true;
    return unit->description.category == kXMixDspCategoryResampler && input->outputCount > 0;
}

// Gives the unit a buffer that other units do not write to. It is needed with more than one
// consumer: the result must last until the final one has read it, and shared depth and scratch
// buffers are reused before then.
XMixResult EnsureOwnBuffer(XMixDspUnit* unit) {
    if (unit->ownBuffer) return kXMixOk;
    unit->ownBuffer = XMixMemCalloc(XMixSystemMixBufferBytes(unit->system) + 16, kSrc, __LINE__, 0);
    if (!unit->ownBuffer) return kXMixErrMemory;
    // currentBuffer gets the aligned address, while ownBuffer keeps the raw one for freeing.
    unit->currentBuffer = Align16(unit->ownBuffer);
    return kXMixOk;
}

// Call after lowering outputCount, as a unit with two or more consumers keeps its buffer.
// Otherwise the unit returns to the shared buffer of its depth, or to none when it is outside the
// tree.
void DropOwnBuffer(XMixDspUnit* unit) {
    if (!unit->ownBuffer || unit->outputCount > 1) return;
    XMixMemFree(unit->ownBuffer, kSrc, __LINE__, 0);
    unit->ownBuffer = nullptr;
    unit->currentBuffer = unit->depth >= 0 ? XMixSystemGetDepthBuffer(unit->system, unit->depth) : nullptr;
}

// Moves a node from the free list to the tail of the pending list, so commands stay in the order
// they were queued. The nodes are recycled and nothing is allocated here.
XMixResult QueueCommand(XMixDspUnit* unit, XMixDspUnit* other, DspConnection* connection, s32 kind, s32 extra) {
    XMixSystemObject* system = unit->system;
    if (!system) return kXMixErrUninitialised;
    XMixCritHold guard(CommandCrit(system));
    // With no node free, the pending commands are run on the spot to get some back. If that yields
    // none, the call fails instead of waiting.
    if (system->freeCommands.next == &system->freeCommands) XMixSystemRunDspCommands(system, true);
    XMixDspCommand* node = system->freeCommands.next;
    if (node == &system->freeCommands) return kXMixErrInternal;
    node->previous->next = node->next;
    node->next->previous = node->previous;
    node->target = unit;
    node->other = other;
    node->connection = connection;
    node->kind = kind;
    node->extra = extra;
    node->next = &system->pendingCommands;
    node->previous = system->pendingCommands.previous;
    system->pendingCommands.previous->next = node;
    system->pendingCommands.previous = node;
    return kXMixOk;
}

// A negative channel count clears nothing, where a plain cast to unsigned would give a huge size.
void Zero(float* buffer, u32 length, s32 channels) {
    std::memset(buffer, 0, sizeof(float) * length * u32(channels > 0 ? channels : 0));
}

// Returns a scratch buffer different from the one given, so a callback can read one and write the
// other. Null, or a buffer that is neither of the two, yields scratch[0].
float* OtherScratch(XMixSystemObject* system, const float* notThis) {
    return system->scratch[0] == notThis ? system->scratch[1] : system->scratch[0];
}

XMixResult NoCallback() {
    return kXMixErrUnsupported;
}

// Frame by frame at the ring's stride; lanes past the result's channels are 0.
void AppendHistory(XMixDspUnit* unit, const float* result, u32 length, s32 channels) {
    const u32 stride = u32(unit->historyStride);
    // Channels beyond the ring's stride are dropped.
    const u32 copied = std::min(u32(channels), stride);
    for (u32 i = 0; i < length; ++i) {
        float* frame = unit->history + size_t(unit->historyPosition) * stride;
        std::memcpy(frame, result + size_t(i) * u32(channels), sizeof(float) * copied);
        std::memset(frame + copied, 0, sizeof(float) * (stride - copied));
        // The position is the next slot to write and so, once the ring is full, the oldest frame.
        // With 4 slots and position 3, two frames go to slots 3 and 0 and the position ends at 1.
        if (++unit->historyPosition == unit->historyLength) unit->historyPosition = 0;
    }
}
}  // namespace

XMixDspGraphLock::XMixDspGraphLock(XMixSystemObject* system, bool take)
    : m_command(take && system ? system->dspCommandLock : nullptr),
      m_mixer(take && system ? system->mixerLock : nullptr) {}

// Gives the unit a ring of its latest output frames, which DspFilterRead fills. Asking for the
// current length keeps the contents; another length drops the old ring first, so a failure leaves
// the unit without history. The mixer lock keeps a pass from writing to the ring while it is
// swapped.
XMixResult DspFilterHistoryAlloc(XMixDspUnit* unit, u32 length) {
    if (length == 0) return kXMixErrInvalidParam;
    XMixCritHold guard(MixerCrit(unit->system));
    if (unit->history && unit->historyLength == length) return kXMixOk;
    XMixMemFree(unit->history, kSrc, __LINE__, 0);
    unit->history = nullptr;
    unit->historyLength = 0;
    unit->historyPosition = 0;
    s32 stride = 2;
    if (unit->system) {
        // Wide enough for the system's outputs and its inputs, then limited to the 16 channels the
        // matrices know.
        stride = std::max(unit->system->outputChannels, unit->system->maxInputChannels);
    }
    stride = std::clamp(stride, 1, kXMixMaxMatrixChannels);
    // Computed in 64 bits because the allocator call takes 32: 67108864 frames of 16 channels are
    // 2^32 bytes, which would wrap to 0.
    u64 bytes = u64(length) * u64(stride) * sizeof(float);
    if (bytes > 0xFFFFFFF0u) return kXMixErrMemory;
    unit->history = static_cast<float*>(XMixMemCalloc(u32(bytes), kSrc, __LINE__, 0));
    if (!unit->history) return kXMixErrMemory;
    unit->historyLength = length;
    unit->historyStride = stride;
    return kXMixOk;
}

// Each out pointer may be null. The position counts frames, not floats, and the buffer pointer
// holds until the ring is next reallocated or freed.
void DspFilterHistoryGet(const XMixDspUnit* unit, float** buffer, u32* position, u32* length) {
    if (buffer) *buffer = unit->history;
    if (position) *position = unit->historyPosition;
    if (length) *length = unit->historyLength;
}

void DspFilterHistoryFree(XMixDspUnit* unit) {
    XMixCritHold guard(MixerCrit(unit->system));
    XMixMemFree(unit->history, kSrc, __LINE__, 0);
    unit->history = nullptr;
    unit->historyLength = 0;
    unit->historyPosition = 0;
}

// Counterpart of the placement new in XMixDspCreate: the destructor is run by hand, then the block
// is returned. The unit must not be touched afterwards.
void XMixDspUnit::free() {
    this->~XMixDspUnit();
    XMixMemFree(this, kSrc, __LINE__, 0);
}

// The base class cannot produce sound; XMixDspFilter and SoundCardUnit override this.
XMixResult XMixDspUnit::read(void*, float**, u32*, s32, s32*, s32) {
    return kXMixErrInternal;
}

// Checks the channel count against the category and then copies the description, so a refused one
// leaves the unit unchanged. The copy is shallow: the parameters table stays the caller's and must
// outlive the unit.
XMixResult XMixDspUnit::setDescription(const DspDescription* d) {
    if (!d || d->channels < 0) return kXMixErrInvalidParam;
    // Without a system, an effect is limited to two channels.
    s32 outputChannels = 2;
    if (system) XMixSystemGetSoftwareFormat(system, nullptr, nullptr, &outputChannels, nullptr, nullptr, nullptr);
    switch (d->category) {
    case kXMixDspCategoryEffect:
        if (d->channels > outputChannels) return kXMixErrTooManyChannels;
        break;
    case 1:
    case 2:
    case 3:
    case 4:
        if (d->channels <= 0) return kXMixErrInvalidParam;
        break;
    case kXMixDspCategorySoundCard:
    case kXMixDspCategoryChannelGroup: break;
    case kXMixDspCategoryResampler:
        if (d->channels != 0) return kXMixErrInvalidParam;
        break;
    default: return kXMixErrInvalidParam;
    }
    description = *d;
    // The unit starts out inactive, and DspFilterRead skips inactive inputs until the flag is set.
    flags &= ~(kXMixDspActive | kXMixDspInserted);
    state.speakerMask = 0xFFFF;
    return kXMixOk;
}

// With recursive set, the inputs are moved before the unit itself. Their errors are ignored and
// just this unit's callback result comes back. A unit reached by two paths gets the call twice.
XMixResult XMixDspUnit::setPosition(u32 position, bool recursive) {
    if (recursive) {
        s32 count = 0;
        XMixDspGetNumInputs(this, &count, true);
        for (s32 i = 0; i < count; ++i) {
            XMixDspUnit* input = nullptr;
            // The count was taken before the loop, so an input that has gone in the meantime
            // simply fails the lookup and is passed over.
            if (XMixDspGetInput(this, i, &input, nullptr, true) == kXMixOk && input) input->setPosition(position, true);
        }
    }
    if (!description.setPosition) return kXMixOk;
    // Callbacks receive the state and not the unit, so the instance pointer is set ahead of the
    // call.
    state.instance = this;
    return description.setPosition(&state, position);
}

// Takes the unit apart from the outside in: stop it, leave the graph, free the buffers, leave the
// plugin list, then call the release callback. If stopping fails, it returns with nothing
// dismantled.
XMixResult XMixDspUnit::release(bool freeMemory) {
    if (system) {
        XMixResult stopped = XMixSystemStopDSP(system, this);
        if (stopped != kXMixOk) return stopped;
        XMixSystemRunDspCommands(system, true);
    }
    XMixResult r = XMixDspRemoveNow(this, true);
    if (r != kXMixOk) {
        r = XMixDspQueueDisconnect(this, nullptr);
        if (r != kXMixOk) return r;
    }
    // The command runner must never meet a freed unit.
    if (system) {
        XMixCritHold guard(CommandCrit(system));
        XMixSystemDropDspCommands(system, this);
    }
    // The buffers go after the graph links, since a linked unit could still be read by the mixer.
    XMixMemFree(ownBuffer, kSrc, __LINE__, 0);
    ownBuffer = nullptr;
    currentBuffer = nullptr;
    DspFilterHistoryFree(this);
    // A null next means the unit is on no plugin list.
    if (link.next) {
        static_cast<XMixPluginLink*>(link.previous)->next = link.next;
        static_cast<XMixPluginLink*>(link.next)->previous = link.previous;
        link.next = link.previous = nullptr;
    }
    // The callback finds links, mix buffer and history already gone, but the unit itself still
    // exists, as the state lives inside it. Hence the memory is freed last.
    if (description.release) {
        state.instance = this;
        description.release(&state);
    }
    if (freeMemory) free();
    return kXMixOk;
}

XMixResult XMixDspUnit::getSystemObject(XMixSystemObject** out) {
    if (!out) return kXMixErrInvalidParam;
    *out = system;
    return kXMixOk;
}

// The connection is handed back before it is linked: the graph changes when the queued command
// runs, and the cycle check is left to that moment.
XMixResult XMixDspUnit::addInput(XMixDspUnit* unit, DspConnection** connection) {
    if (!system) return kXMixErrUninitialised;
    return XMixDspQueueAddInput(this, unit, true, nullptr, connection);
}

// Acts at once, unlike addInput, and joins the neighbours when the unit has one on each side.
XMixResult XMixDspUnit::remove() {
    return XMixDspRemoveNow(this, true);
}

XMixResult XMixDspUnit::reset() {
    if (!description.reset) return NoCallback();
    state.instance = this;
    return description.reset(&state);
}

// Out-of-range values are clamped, not refused. std::clamp needs minimum to be no greater than
// maximum, so parameter descriptions must respect that.
XMixResult XMixDspUnit::setParameter(s32 index, float value) {
    if (!description.setParameter) return NoCallback();
    if (index < 0 || index >= description.parameterCount || !description.parameters) return kXMixErrInvalidParam;
    // A clamp lets not-a-number through, and the units turn values into indices.
    if (!std::isfinite(value)) return kXMixErrInvalidParam;
    const DspParameterDescription& p = description.parameters[index];
    value = std::clamp(value, p.minimum, p.maximum);
    state.instance = this;
    return description.setParameter(&state, index, value);
}

XMixResult XMixDspUnit::getParameter(s32 index, float* value, char* text, s32 textLength) {
    if (!description.getParameter) return NoCallback();
    if (index < 0 || index >= description.parameterCount) return kXMixErrInvalidParam;
    float v = 0.0f;
    // Leaves the callback room for 32 characters and a terminator.
    char buffer[33] = {};
    state.instance = this;
    XMixResult r = description.getParameter(&state, index, &v, buffer);
    if (r != kXMixOk) return r;
    if (value) *value = v;
    if (text && textLength > 0) {
        // At most 16 characters, and a terminator when the buffer has room for one.
        s32 n = std::min({textLength, 16, s32(std::strlen(buffer))});
        std::memcpy(text, buffer, size_t(n));
        if (n < textLength) {
            text[n] = '\0';
        } else {
            // Reached when n equals textLength, which is at least 1, so the index is valid. With
            // textLength 5 and the text 12345678, five characters are copied and the last is
            // overwritten, giving 1234.
            text[n - 1] = '\0';
        }
    }
    return kXMixOk;
}

XMixResult XMixDspUnit::getNumParameters(s32* out) {
    if (!out) return kXMixErrInvalidParam;
    *out = description.parameterCount;
    return kXMixOk;
}

// Each output may be null. Name and label are copied as whole arrays, so the caller's buffers must
// be as large as the fields in DspParameterDescription.
XMixResult XMixDspUnit::getParameterInfo(s32 index, char* name, char* label, char* text, s32 textLength,
                                         float* minimum, float* maximum) {
    if (index < 0 || index >= description.parameterCount || !description.parameters) return kXMixErrInvalidParam;
    const DspParameterDescription& p = description.parameters[index];
    if (name) std::memcpy(name, p.name, sizeof(p.name));
    if (label) std::memcpy(label, p.label, sizeof(p.label));
    if (text && textLength > 0) {
        const char* source = p.description ? p.description : "";
        std::strncpy(text, source, size_t(textLength));
        // strncpy adds no terminator when the source fills the buffer.
        text[textLength - 1] = '\0';
    }
    if (minimum) *minimum = p.minimum;
    if (maximum) *maximum = p.maximum;
    return kXMixOk;
}

XMixResult XMixDspUnit::showConfigDialog(void* window, bool show) {
    if (!description.configDialog) return NoCallback();
    state.instance = this;
    return description.configDialog(&state, window, show);
}

// The name is copied at full field size, whatever the length of the text, so the caller's buffer
// must be that large.
XMixResult XMixDspUnit::getInfo(char* name, u32* version, s32* channelCount, s32* width, s32* height) {
    if (name) std::memcpy(name, description.name, sizeof(description.name));
    if (version) *version = description.version;
    if (channelCount) *channelCount = description.channels;
    if (width) *width = description.dialogWidth;
    if (height) *height = description.dialogHeight;
    return kXMixOk;
}

XMixResult XMixDspUnit::getType(s32* out) {
    if (out) *out = description.typeKey;
    return kXMixOk;
}

// Frequency is stored as given; volume is held to 0 to 1, pan to -1 to 1 and priority to 0 to 256.
XMixResult XMixDspUnit::setDefaults(float frequency, float volume, float pan, s32 priority) {
    defaultFrequency = frequency;
    defaultVolume = std::clamp(volume, 0.0f, 1.0f);
    defaultPan = std::clamp(pan, -1.0f, 1.0f);
    defaultPriority = std::clamp(priority, 0, 256);
    return kXMixOk;
}

XMixResult XMixDspUnit::getDefaults(float* frequency, float* volume, float* pan, s32* priority) {
    if (frequency) *frequency = defaultFrequency;
    if (volume) *volume = defaultVolume;
    if (pan) *pan = defaultPan;
    if (priority) *priority = defaultPriority;
    return kXMixOk;
}

XMixResult XMixDspUnit::setUserData(void* data) {
    userData = data;
    return kXMixOk;
}

XMixResult XMixDspUnit::getUserData(void** out) {
    if (!out) return kXMixErrInvalidParam;
    *out = userData;
    return kXMixOk;
}

XMixResult XMixDspFilter::read(void*, float** out, u32* length, s32 inChannels, s32* outChannels, s32 speakerMode) {
    return DspFilterRead(this, out, length, inChannels, outChannels, speakerMode);
}

// Runs the graph below and then converts the float result into the device's sample format. Despite
// its name, in is the device buffer to be filled, and inChannels is its channel count. With in
// null the float result is returned unconverted.
XMixResult SoundCardUnit::read(void* in, float** out, u32* length, s32 inChannels, s32* outChannels,
                               s32 speakerMode) {
    float* result = nullptr;
    s32 channelsOut = inChannels;
    XMixResult r = DspFilterRead(this, &result, length, inChannels, &channelsOut, speakerMode);
    if (r != kXMixOk) return r;
    u32 format = description.format;
    if (in && result) {
        s32 c = std::min(channelsOut, inChannels);
        u32 bytes = 0;
        // Size of one sample in the device format, which is the offset between neighbouring
        // channels in an interleaved frame.
        XMixGetBytesFromSamples(1, &bytes, 1, format);
        for (s32 ch = 0; ch < inChannels; ++ch) {
            u8* destination = static_cast<u8*>(in) + u32(ch) * bytes;
            if (ch < c) {
                XMixConvertSamples(destination, result + ch, format, kXMixFormatFloat, *length, u32(inChannels),
                                   u32(channelsOut), 1.0f);
            } else {
                static const float kSilence = 0.0f;
                // Device channels without a counterpart in the result are filled with silence. The
                // source step of 0 reads the same zero for each frame. A 6-channel device with a
                // stereo result gets channels 2 to 5 this way.
                XMixConvertSamples(destination, &kSilence, format, kXMixFormatFloat, *length, u32(inChannels), 0,
                                   1.0f);
            }
        }
        // From here the pointer refers to device-format samples, although its type is still float.
        result = static_cast<float*>(in);
        channelsOut = inChannels;
    }
    if (out) *out = result;
    if (outChannels) *outChannels = channelsOut;
    return kXMixOk;
}

// Pulls one block through the unit: reads each input, mixes them by their connections, runs the
// unit's callback and records the result. It recurses through input->read, so a call on the last
// unit drives the whole tree. On return, out points into a buffer owned by the graph, which the
// caller must use before that buffer is written again.
XMixResult DspFilterRead(XMixDspUnit* unit, float** out, u32* length, s32 requested, s32* outChannels,
                         s32 speakerMode) {
    XMixSystemObject* system = unit->system;
    if (!system || !system->scratch[0]) return kXMixErrUninitialised;
    // At most one mixer block is produced per call, and the shortened length is reported back.
    u32 len = std::min(*length, system->dspBlockLength);
    *length = len;
    requested = std::clamp(requested, 1, kXMixMaxMatrixChannels);
    // Assume silence; the flag is cleared as soon as an input or the callback contributes. The
    // consumer reads it to leave idle inputs out of its mix.
    unit->flags |= kXMixDspIdle;
    // Already read in this pass by another consumer: hand out the same result instead of running
    // the callback again, which would advance its state twice.
    if (unit->flags & kXMixDspProcessed) {
        *out = unit->lastResult;
        *outChannels = unit->channels;
        unit->flags &= ~kXMixDspIdle;
        return kXMixOk;
    }
    // Still being read further up the call chain means the graph has a cycle, and failing here
    // ends the recursion.
    if (unit->flags & kXMixDspReading) return kXMixErrInternal;
    unit->flags |= kXMixDspReading;
    // Normally the buffer of the unit's depth. Inputs lie one level deeper and use another buffer,
    // so they do not overwrite the mix being built here.
    float* target = unit->currentBuffer ? unit->currentBuffer : OtherScratch(system, nullptr);
    float* result = target;
    s32 channels = requested;
    bool zeroed = false;
    // A resampler pulls its inputs itself, at its own pace.
    const bool pullsInputs = unit->description.category == kXMixDspCategoryResampler && unit->description.read;
    // No mix will fill the target, so the callback is given silence as input.
    if (unit->inputCount == 0 || pullsInputs) {
        Zero(target, len, requested);
        zeroed = true;
    }
    bool mixed = false;
    XMixResult r = kXMixOk;
    for (XMixDspLink* link = unit->inputs.next; link != &unit->inputs && !pullsInputs; link = link->next) {
        DspConnection* c = link->owner;
        XMixDspUnit* input = c->input;
        if (!input) continue;
        bool usable = (input->flags & kXMixDspActive) &&
                      !(input->flags & (kXMixDspFinished | kXMixDspPendingDisconnect));
        float* inBuffer = nullptr;
        s32 inChannels = 0;
        if (usable) {
            system->scratchIndex ^= 1;
            u32 inLength = len;
            r = input->read(nullptr, &inBuffer, &inLength, requested, &inChannels, speakerMode);
            // Set here by the consumer, not by the unit itself, and kept until
            // XMixDspClearProcessed.
            input->flags |= kXMixDspProcessed;
            if (r != kXMixOk) break;
            // A unit that ran without producing sound is treated like an inactive one, which saves
            // mixing zeros.
            if (input->flags & kXMixDspIdle) usable = false;
        } else {
            input->flags |= kXMixDspProcessed;
        }
        if (!usable) {
            if (!mixed) {
                // While all inputs so far are silent, the unit keeps the channel count of its last
                // block, or takes the requested one if it has none.
                channels = unit->channels > 0 ? std::min(unit->channels, kXMixMaxMatrixChannels) : requested;
                // Clears the wider of the two layouts, as a later input may still be mixed into
                // this target with the requested channel count.
                if (!zeroed) Zero(target, len, std::max(channels, requested));
                zeroed = true;
                result = target;
            }
            continue;
        }
        unit->flags &= ~kXMixDspIdle;
        inChannels = std::clamp(inChannels, 1, kXMixMaxMatrixChannels);
        // A single input at full volume can be used without mixing when its levels are unset or
        // form an identity. A sound card unit does not accept unset levels, because its result has
        // to come out in the requested channel count.
        bool passThrough = unit->inputCount <= 1 && c->volume == 1.0f &&
                           ((!c->levelsSet && unit->description.category != kXMixDspCategorySoundCard) ||
                            DspConnectionIsIdentity(c, inChannels, requested) == kXMixOk);
        // A callback with a fixed channel count should not be handed a buffer of another width, so
        // such an input goes through the matrix first.
        if (passThrough && unit->description.read && unit->description.channels > 0 &&
            inChannels != unit->description.channels) {
            passThrough = false;
        }
        if (passThrough) {
            // Skipping the mix also skips the stepping of a ramp, so it is finished here and
            // cannot resume from an old level later.
            DspConnectionSnapRamp(c);
            // With several consumers the samples are copied to the unit's own buffer, because the
            // input's buffer may be reused before the others read it. Otherwise the input's buffer
            // is passed on without a copy.
            if (unit->outputCount > 1 && unit->description.category != kXMixDspCategoryResampler &&
                unit->ownBuffer) {
                float* own = Align16(unit->ownBuffer);
                if (inBuffer) {
                    std::memmove(own, inBuffer, sizeof(float) * len * u32(inChannels));
                } else {
                    Zero(own, len, inChannels);
                }
                result = own;
            } else {
                result = inBuffer;
            }
            channels = inChannels;
            // Pass-through requires a single input, so no link is skipped.
            break;
        }
        // First mix with unset levels: choose defaults for this pair of channel counts.
        // DspConnectionSetIdentity resets the volume to 1, so it is used when the volume is 1
        // already; otherwise a centred pan keeps the volume.
        if (!c->levelsSet) {
            if (inChannels == requested && c->volume == 1.0f) {
                DspConnectionSetIdentity(c);
            } else {
                DspConnectionSetPan(c, 0.0f, requested, inChannels, speakerMode);
                // Default levels apply from the first sample; without the snap a new sound would
                // fade in over 64 samples.
                DspConnectionSnapRamp(c);
            }
            c->levelsSet = 1;
        }
        // An input may hand back the very buffer this unit mixes into. It is moved aside before
        // the target is cleared, or its samples would be lost.
        if (inBuffer == target) {
            float* copy = OtherScratch(system, target);
            std::memcpy(copy, inBuffer, sizeof(float) * len * u32(inChannels));
            inBuffer = copy;
        }
        // XMixDspConnectionMix adds to its output, so the target must be zero before the first
        // input and left alone afterwards.
        if (!mixed && !zeroed) Zero(target, len, requested);
        zeroed = true;
        mixed = true;
        XMixDspConnectionMix(c, target, inBuffer, requested, inChannels, len);
        result = target;
        channels = requested;
    }
    // Cleared before the error check, so one failed read does not block the unit in later passes.
    unit->flags &= ~kXMixDspReading;
    if (r != kXMixOk) return r;
    if (unit->description.read && !(unit->flags & kXMixDspBypass)) {
        // A description with 0 channels means the callback follows the width of its input.
        s32 callbackChannels = unit->description.channels > 0 ? unit->description.channels : channels;
        callbackChannels = std::min(callbackChannels, kXMixMaxMatrixChannels);
        // Output goes to a scratch buffer other than the input, so the callback can read and write
        // without overlap.
        float* callbackOut = OtherScratch(system, result);
        // Cleared for callbacks with a fixed channel count; one that follows its input has to
        // write the whole block itself.
        if (unit->description.channels > 0) Zero(callbackOut, len, callbackChannels);
        unit->state.instance = unit;
        r = unit->description.read(&unit->state, result, callbackOut, len, channels, callbackChannels);
        if (r != kXMixOk) return r;
        result = callbackOut;
        channels = callbackChannels;
        // A callback may make sound from silent input, as a generator or an echo does, so its unit
        // counts as active.
        unit->flags &= ~kXMixDspIdle;
    }
    // Callback output lies in scratch, which the next unit may overwrite. With several consumers
    // it is moved to the unit's own buffer, so lastResult stays valid for the rest of the pass.
    if (unit->outputCount > 1 && unit->ownBuffer) {
        float* own = Align16(unit->ownBuffer);
        if (result != own) std::memmove(own, result, sizeof(float) * len * u32(channels));
        result = own;
    }
    // Recorded after the callback, so the history shows what consumers receive.
    if (unit->history && result) AppendHistory(unit, result, len, channels);
    unit->channels = channels;
    unit->lastResult = result;
    *out = result;
    *outChannels = channels;
    return kXMixOk;
}

namespace {
// The zeroed struct leaves the callbacks null and channels at 0, and the copy stops one short of
// the name's size to keep a terminator.
DspDescription MakeDescription(const char* name, u32 category) {
    DspDescription d = {};
    std::strncpy(d.name, name, sizeof(d.name) - 1);
    d.version = kXMixPluginVersion;
    d.category = category;
    d.format = kXMixFormatFloat;
    return d;
}
}  // namespace

// The static is built on the first call, and C++ guarantees that happens once even with several
// threads. The pointer stays valid for the rest of the program.
const DspDescription* DspSoundCardDescription() {
    static const DspDescription d = MakeDescription("XMix SoundCard Unit", kXMixDspCategorySoundCard);
    return &d;
}

const DspDescription* DspChannelGroupTargetDescription() {
    static const DspDescription d = MakeDescription("XMix ChannelGroup Target Unit", kXMixDspCategoryChannelGroup);
    return &d;
}

// Allocates zeroed memory, constructs the class matching the category in it, then applies the
// description and calls the create callback. The out pointer is null on a creation failure.
XMixResult XMixDspCreate(XMixSystemObject* system, const DspDescription* description, XMixDspUnit** out) {
    if (!out || !description) return kXMixErrInvalidParam;
    *out = nullptr;
    bool soundCard = description->category == kXMixDspCategorySoundCard;
    u32 size = soundCard ? sizeof(SoundCardUnit) : sizeof(XMixDspFilter);
    // A description may ask for more room than the class needs, for data placed behind it; those
    // bytes start as zero.
    void* block = XMixMemCalloc(std::max(size, description->instanceSize), kSrc, __LINE__, 0);
    if (!block) return kXMixErrMemory;
    XMixDspUnit* unit = soundCard ? static_cast<XMixDspUnit*>(new (block) SoundCardUnit())
                                  : static_cast<XMixDspUnit*>(new (block) XMixDspFilter());
    unit->system = system;
    // The lists must be valid rings before the create callback can see the unit.
    XMixDspLinkInit(&unit->inputs, nullptr);
    XMixDspLinkInit(&unit->outputs, nullptr);
    // Points at the unit's own flag to start with; code using the pointer tests it for null.
    unit->finishRequest = &unit->ownFinish;
    unit->state.instance = unit;
    XMixResult r = unit->setDescription(description);
    if (r == kXMixOk && description->create) r = description->create(&unit->state);
    // The release callback is not called here, so a create callback that fails has to undo its own
    // work.
    if (r != kXMixOk) {
        unit->free();
        return r;
    }
    *out = unit;
    return kXMixOk;
}

// With lock set, queued commands are applied before counting; without it, the count excludes
// changes still in the queue.
XMixResult XMixDspGetNumInputs(XMixDspUnit* unit, s32* out, bool lock) {
    if (!out) return kXMixErrInvalidParam;
    RunCommandsFirst(unit, lock);
    XMixCritHold guard(CommandCrit(lock ? unit->system : nullptr));
    *out = unit->inputCount;
    return kXMixOk;
}

XMixResult XMixDspGetNumOutputs(XMixDspUnit* unit, s32* out, bool lock) {
    if (!out) return kXMixErrInvalidParam;
    RunCommandsFirst(unit, lock);
    XMixCritHold guard(CommandCrit(lock ? unit->system : nullptr));
    *out = unit->outputCount;
    return kXMixOk;
}

namespace {
// Shared by the input and output lookups. The index follows the order of linking, since new links
// go to the tail, and it may shift after any disconnect.
XMixResult GetLinked(XMixDspUnit* unit, s32 index, XMixDspUnit** other, DspConnection** connection, bool lock,
                     bool inputs) {
    RunCommandsFirst(unit, lock);
    XMixCritHold guard(CommandCrit(lock ? unit->system : nullptr));
    s32 count = inputs ? unit->inputCount : unit->outputCount;
    if (index < 0 || index >= count) return kXMixErrInvalidParam;
    XMixDspLink* head = inputs ? &unit->inputs : &unit->outputs;
    // The count promised a link but the ring is empty or too short; that is an internal error and
    // not a bad index.
    if (head->next == head) return kXMixErrInternal;
    XMixDspLink* link = head->next;
    for (s32 i = 0; i < index && link != head; ++i) link = link->next;
    if (link == head) return kXMixErrInternal;
    if (other) *other = inputs ? link->owner->input : link->owner->output;
    if (connection) *connection = link->owner;
    return kXMixOk;
}

// Depth-first search through the inputs for other, with a unit counting as reaching itself. The
// second test bounds the recursion if a cycle already exists.
bool Reaches(XMixDspUnit* unit, XMixDspUnit* other, s32 depth) {
    if (unit == other) return true;
    if (depth > static_cast<s32>(kXMixDepthBuffers)) return true;  // deeper than any graph: treat as a cycle
    for (XMixDspLink* link = unit->inputs.next; link != &unit->inputs; link = link->next) {
        if (link->owner->input && Reaches(link->owner->input, other, depth + 1)) return true;
    }
    return false;
}
}  // namespace

XMixResult XMixDspGetInput(XMixDspUnit* unit, s32 index, XMixDspUnit** input, DspConnection** connection,
                           bool lock) {
    return GetLinked(unit, index, input, connection, lock, true);
}

XMixResult XMixDspGetOutput(XMixDspUnit* unit, s32 index, XMixDspUnit** output, DspConnection** connection,
                            bool lock) {
    return GetLinked(unit, index, output, connection, lock, false);
}

// kXMixOk means other is unit itself or lies somewhere among its inputs, at any depth;
// kXMixErrInvalidParam means it does not.
XMixResult XMixDspIsInputOf(XMixDspUnit* unit, XMixDspUnit* other, bool lock) {
    RunCommandsFirst(unit, lock);
    XMixCritHold guard(CommandCrit(lock ? unit->system : nullptr));
    return Reaches(unit, other, 0) ? kXMixOk : kXMixErrInvalidParam;
}

// Links input to unit at once. A connection prepared by XMixDspQueueAddInput is used with the
// levels it has; with none given, a reset one is taken from the pool.
XMixResult XMixDspAddInputNow(XMixDspUnit* unit, XMixDspUnit* input, bool checkCycle, DspConnection* connection,
                              DspConnection** out, bool lock) {
    if (!input) return kXMixErrInvalidParam;
    if (RefusedAsInput(unit, input)) return kXMixErrDspConnection;
    // The new link would close a loop if unit already feeds input, so the search starts at input
    // and looks for unit.
    if (checkCycle && XMixDspIsInputOf(input, unit, false) == kXMixOk) return kXMixErrDspConnection;
    GraphLock guard(unit->system, lock);
    if (!connection) {
        if (!unit->system || !unit->system->connectionPool) return kXMixErrUninitialised;
        // With lock set, this takes dspCommandLock while the guard above holds it, so the lock has
        // to allow re-entry by the same thread.
        XMixResult r = DspConnectionPoolAlloc(unit->system->connectionPool, &connection, lock);
        if (r != kXMixOk) return r;
        DspConnectionReset(connection);
    }
    XMixDspLinkAppend(&unit->inputs, &connection->inputLink);
    ++unit->inputCount;
    XMixDspLinkAppend(&input->outputs, &connection->outputLink);
    ++input->outputCount;
    connection->input = input;
    connection->output = unit;
    XMixResult r = kXMixOk;
    // A depth of 0 or more means unit is in the played tree, so the new branch is given depths and
    // buffers. Otherwise that waits until unit itself is attached.
    if (unit->depth >= 0) r = XMixDspSetTreeDepth(input, unit->depth + 1);
    // A second consumer makes the shared depth buffer insufficient, as the result now has to
    // outlast several reads.
    if (r == kXMixOk && input->outputCount > 1) r = EnsureOwnBuffer(input);
    if (out) *out = connection;
    return r;
}

// Takes the connection from the pool now and leaves the linking to a queued command, so the caller
// can already set levels or volume on it. A template passes on its levels, volume and ramp.
XMixResult XMixDspQueueAddInput(XMixDspUnit* unit, XMixDspUnit* input, bool checkCycle,
                                const DspConnection* templateConnection, DspConnection** out) {
    if (!input) return kXMixErrInvalidParam;
    if (RefusedAsInput(unit, input)) return kXMixErrDspConnection;
    if (!unit->system || !unit->system->connectionPool) return kXMixErrUninitialised;
    DspConnection* connection = nullptr;
    XMixResult r = DspConnectionPoolAlloc(unit->system->connectionPool, &connection, true);
    if (r != kXMixOk) return r;
    DspConnectionReset(connection);
    if (templateConnection) DspConnectionCopy(connection, templateConnection);
    r = QueueCommand(unit, input, connection,
                     checkCycle ? kXMixDspCmdAddInputChecked : kXMixDspCmdAddInput, 0);
    if (r != kXMixOk) {
        // The command that would have owned the connection does not exist, so it goes back to the
        // pool.
        DspConnectionPoolFree(unit->system->connectionPool, connection, true);
        return r;
    }
    if (out) *out = connection;
    return kXMixOk;
}

// Cuts the first connection found from input to unit; if the pair is joined twice, the second one
// stays. A null input cuts all of the unit's connections in both directions.
XMixResult XMixDspDisconnectNow(XMixDspUnit* unit, XMixDspUnit* input, bool lock) {
    GraphLock guard(unit->system, lock);
    if (!input) {
        // Each inner call lowers the count by one, which ends the loop. The lock is held already,
        // hence the false.
        while (unit->inputCount > 0) {
            XMixDspUnit* first = unit->inputs.next->owner->input;
            XMixResult r = XMixDspDisconnectNow(unit, first, false);
            if (r != kXMixOk) return r;
        }
        while (unit->outputCount > 0) {
            XMixDspUnit* first = unit->outputs.next->owner->output;
            XMixResult r = XMixDspDisconnectNow(first, unit, false);
            if (r != kXMixOk) return r;
        }
        return kXMixOk;
    }
    DspConnection* found = nullptr;
    for (XMixDspLink* link = unit->inputs.next; link != &unit->inputs; link = link->next) {
        if (link->owner->input == input) {
            found = link->owner;
            break;
        }
    }
    if (!found) return kXMixErrDspNotFound;
    XMixDspLinkRemove(&found->inputLink);
    --unit->inputCount;
    XMixDspLinkRemove(&found->outputLink);
    --input->outputCount;
    // The counts are lowered first because DropOwnBuffer decides by outputCount.
    DropOwnBuffer(unit);
    DropOwnBuffer(input);
    // Without consumers the input has left the tree, and -1 keeps branches added to it later from
    // being given buffers.
    if (input->outputCount == 0) input->depth = -1;
    // Cached results may point into buffers just given up, so both units must compute anew on the
    // next read.
    XMixDspClearProcessed(unit);
    XMixDspClearProcessed(input);
    if (!unit->system || !unit->system->connectionPool) return kXMixErrUninitialised;
    return DspConnectionPoolFree(unit->system->connectionPool, found, lock);
}

// The count is taken once and the first link cut that many times. With lock set, the graph lock is
// taken for each cut, not for the whole run.
XMixResult XMixDspDisconnectAllNow(XMixDspUnit* unit, bool inputs, bool outputs, bool lock) {
    if (inputs) {
        for (s32 n = unit->inputCount; n > 0; --n) {
            XMixResult r = XMixDspDisconnectNow(unit, unit->inputs.next->owner->input, lock);
            if (r != kXMixOk) return r;
        }
    }
    if (outputs) {
        for (s32 n = unit->outputCount; n > 0; --n) {
            XMixResult r = XMixDspDisconnectNow(unit->outputs.next->owner->output, unit, lock);
            if (r != kXMixOk) return r;
        }
    }
    return kXMixOk;
}

XMixResult XMixDspQueueDisconnect(XMixDspUnit* unit, XMixDspUnit* input) {
    // Held across queueing and flagging, so another thread that takes this lock sees both steps or
    // neither.
    XMixCritHold guard(CommandCrit(unit->system));
    XMixResult r = QueueCommand(unit, input, nullptr, kXMixDspCmdDisconnect, 0);
    if (r == kXMixOk) {
        // The flag makes DspFilterRead skip the leaving unit from the next read on, before the
        // command has run. The mixer lock nests inside the command lock; other code taking both
        // must keep that order.
        XMixCritHold mixer(MixerCrit(unit->system));
        (input ? input : unit)->flags |= kXMixDspPendingDisconnect;
    }
    return r;
}

XMixResult XMixDspQueueDisconnectAll(XMixDspUnit* unit, bool inputs, bool outputs) {
    if (!inputs && !outputs) return kXMixOk;
    s32 kind = inputs && outputs ? kXMixDspCmdDisconnectBoth
                                 : (inputs ? kXMixDspCmdDisconnectInputs : kXMixDspCmdDisconnectOutputs);
    XMixCritHold guard(CommandCrit(unit->system));
    XMixResult r = QueueCommand(unit, nullptr, nullptr, kind, 0);
    // Cutting the inputs alone sets no flag, since the unit may still be heard through its
    // outputs.
    if (r == kXMixOk && outputs) {
        XMixCritHold mixer(MixerCrit(unit->system));
        unit->flags |= kXMixDspPendingDisconnect;
    }
    return r;
}

// Here extra carries the index. The place is looked up when the command runs, so the index refers
// to the graph at that time.
XMixResult XMixDspQueueInsertInput(XMixDspUnit* unit, XMixDspUnit* input, s32 index) {
    if (!input) return kXMixErrInvalidParam;
    if (!unit->system || !unit->system->connectionPool) return kXMixErrUninitialised;
    DspConnection* connection = nullptr;
    XMixResult r = DspConnectionPoolAlloc(unit->system->connectionPool, &connection, true);
    if (r != kXMixOk) return r;
    DspConnectionReset(connection);
    r = QueueCommand(unit, input, connection, kXMixDspCmdInsert, index);
    if (r != kXMixOk) DspConnectionPoolFree(unit->system->connectionPool, connection, true);
    return r;
}

// Puts input between unit and its input at index: former to unit becomes former to input to unit.
// If nothing is at that index, input is simply added. The new link goes to the tail, so of two
// inputs, replacing index 0 leaves the other one first.
XMixResult XMixDspInsertInputNow(XMixDspUnit* unit, XMixDspUnit* input, s32 index, DspConnection* connection,
                                 bool lock) {
    // An inserted unit is taken out so that its old neighbours are joined again; any other unit
    // just loses all its connections.
    XMixResult r = (input->flags & kXMixDspInserted) ? XMixDspRemoveNow(input, lock)
                                                      : XMixDspDisconnectNow(input, nullptr, lock);
    if (r != kXMixOk) return r;
    XMixDspUnit* former = nullptr;
    if (XMixDspGetInput(unit, index, &former, nullptr, false) == kXMixOk && former) {
        r = XMixDspDisconnectNow(unit, former, lock);
        if (r != kXMixOk) return r;
    }
    r = XMixDspAddInputNow(unit, input, false, connection, nullptr, lock);
    if (r != kXMixOk) return r;
    // No connection is passed, so this link starts with reset levels and those between former and
    // unit are gone.
    if (former) r = XMixDspAddInputNow(input, former, false, nullptr, nullptr, lock);
    return r;
}

// With exactly one input and one output the neighbours are joined, so the chain keeps playing. In
// other shapes there is no single pair to join and all connections are cut. The joining connection
// is new and does not inherit levels.
XMixResult XMixDspRemoveNow(XMixDspUnit* unit, bool lock) {
    if (unit->inputCount == 1 && unit->outputCount == 1) {
        unit->flags &= ~kXMixDspActive;
        // Both neighbours must be noted first, because the disconnect empties the lists they are
        // read from.
        XMixDspUnit* before = unit->inputs.next->owner->input;
        XMixDspUnit* after = unit->outputs.next->owner->output;
        XMixResult r = XMixDspDisconnectNow(unit, nullptr, lock);
        if (r != kXMixOk) return r;
        r = XMixDspAddInputNow(after, before, false, nullptr, nullptr, lock);
        unit->flags &= ~kXMixDspInserted;
        return r;
    }
    if (unit->inputCount == 0 && unit->outputCount == 0) return kXMixOk;
    unit->flags &= ~kXMixDspInserted;
    return XMixDspDisconnectNow(unit, nullptr, lock);
}

// Assigns depths down the input tree, one more per level, along with the buffer shared by units of
// that depth.
XMixResult XMixDspSetTreeDepth(XMixDspUnit* unit, s32 depth) {
    // A unit with several consumers keeps its greatest depth: at 4 through one path, a visit with
    // 2 changes nothing.
    if (unit->outputCount > 1 && depth < unit->depth) return kXMixOk;
    // Deeper than any graph can be: only a cycle made without the check gets here.
    if (depth >= static_cast<s32>(kXMixDepthBuffers)) return kXMixErrDspConnection;
    unit->depth = depth;
    float* buffer = XMixSystemGetDepthBuffer(unit->system, depth);
    if (!buffer) return kXMixErrMemory;
    // A unit with its own buffer goes on using it, since several consumers depend on it.
    if (!unit->ownBuffer) unit->currentBuffer = buffer;
    for (XMixDspLink* link = unit->inputs.next; link != &unit->inputs; link = link->next) {
        if (!link->owner->input) continue;
        XMixResult r = XMixDspSetTreeDepth(link->owner->input, depth + 1);
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

// Prepares the unit and all inputs below it for a new read by forgetting cached results. This is
// also where a finish request becomes the finished flag, so a unit finishing by request still
// plays the block in progress.
void XMixDspClearProcessed(XMixDspUnit* unit) {
    unit->flags &= ~kXMixDspProcessed;
    if (unit->finishRequest && *unit->finishRequest) {
        unit->flags |= kXMixDspFinished;
        *unit->finishRequest = 0;
    }
    for (XMixDspLink* link = unit->inputs.next; link != &unit->inputs; link = link->next) {
        XMixDspUnit* input = link->owner->input;
        if (!input) break;
        XMixDspClearProcessed(input);
    }
}

void XMixDspSetFinished(XMixDspUnit* unit, bool finished, bool immediate) {
    // The mixer reads both the request and the flag during a pass.
    XMixCritHold mixer(MixerCrit(unit->system));
    if (!finished) {
        // Both are cleared, as a request left pending would finish the restarted unit at the next
        // XMixDspClearProcessed.
        if (unit->finishRequest) *unit->finishRequest = 0;
        unit->flags &= ~kXMixDspFinished;
        return;
    }
    // Immediate sets the flag now; otherwise just the request is raised, and XMixDspClearProcessed
    // acts on it.
    if (immediate) {
        if (unit->finishRequest) *unit->finishRequest = 0;
        unit->flags |= kXMixDspFinished;
        return;
    }
    if (unit->finishRequest) *unit->finishRequest = 1;
}

void XMixDspSetDescriptionUserData(XMixDspUnit* unit, void* data) {
    unit->description.userData = data;
}

// Hands out 1, 2, 3 and so on, from any thread. When the counter wraps from 4294967295 to 0, the 0
// is skipped, so it can mean no identity; numbers may repeat after that.
u32 XMixDspNewIdentity() {
    static std::atomic<u32> next{0};
    u32 id = ++next;
    return id ? id : ++next;
}
