#pragma once
// Output objects: the base every back end is built on, the polled base with
// its mixer thread, the software output that owns the software channels, the
// emulated output of virtual channels, and the mix entry every back end calls.

#include <cstdio>

#include "sound/xmix/xmix_plugin.h"
#include "sound/xmix/xmix_pools.h"
#include "sound/xmix/xmix_sample_software.h"
#include "sound/xmix/xmix_thread.h"

struct XMixCrit;
struct XMixDspUnit;

class XMixOutputObject {
public:
    virtual ~XMixOutputObject() = default;
    virtual void release();
    // mode bit 0x10 asks the second pool.
    virtual XMixResult getFreeChannel(u32 mode, ChannelReal** channels, s32 wanted, s32 ignored, s32* got,
                                      bool allowKeptBack);

    XMixPluginLink link = {};
    XMixSystemObject* system = nullptr;
    OutputState state = {};
    XMixChannelPool* pool = nullptr;
    XMixChannelPool* pool2 = nullptr;
    u8 driversEnumerated[2] = {};
    s32 extraBlocks = 0;
    // What the last driver-caps query reported.
    s32 hardware2D = 0;
    s32 hardware3D = 0;
    s32 hardwareTotal = 0;
    // Recording.
    u8 recording = 0;
    u32 recordWritePosition = 0;
    u8 recordLoop = 0;
    u32 recordFormat = 0;
    u32 recordReadPosition = 0;
    u32 recordBufferLength = 0;
    XMixSoundObject* recordTarget = nullptr;
    s32 recordRate = 0;
    u8 recordResample = 0;
    u32 recordBlockLength = 0;
    XMixDspUnit* recordResampler = nullptr;  // made by the first read that converts the rate
    float* recordFloatBuffer = nullptr;
    void* recordBuffer = nullptr;
    OutputDescription description = {};
    // The timer-driven feeder, for outputs that start it.
    float timerPeriod = 0.0f;  // ms
    u32 timerId = 0;
    u8 timerActive = 0;
    u8 timerPrioritySet = 0;
    XMixCrit* feederLock = nullptr;
    s32 nextBlock = 0;
    ChannelGroup* musicGroup = nullptr;  // the last channel group named "music"
};

class OutputPolled : public XMixOutputObject {
public:
    // Stops a mixer thread still running and frees the mix-done semaphore.
    void release() override;

    XMixThread thread;
    s32 lastBlock = 0;
    u8 eventDriven = 0;
    XMixSem* mixDone = nullptr;
};

// An output with its own block of channels in one pool (both its pools).
class XMixOutputWithChannels : public XMixOutputObject {
public:
    void release() override;

    void* channelBlock = nullptr;  // channelCount channels constructed in place, channelSize bytes apart
    s32 channelCount = 0;
    size_t channelSize = 0;

protected:
    // Defined for the software and the emulated voices.
    template <typename T>
    XMixResult makeChannels(s32 count, void* extra);
};

class XMixOutputSoftware : public XMixOutputWithChannels {
public:
    XMixResult createChannels(s32 count);
};

// Makes the output object of a description: polled when its polling is 1.
XMixResult XMixOutputCreate(XMixSystemObject* system, const OutputDescription* description, XMixOutputObject** out);
XMixResult XMixOutputSoftwareCreate(XMixSystemObject* system, XMixOutputSoftware** out);
// Ties a new output object to its system and its state to the object.
void XMixOutputInitBase(XMixOutputObject* output, XMixSystemObject* system);
XMixOutputObject* XMixOutputFromState(OutputState* state);
// The head of a back end's description: its name, polling and type, every
// entry null, and the room of an instance: the output object (Object) rounded
// up to 16, then the back end's own data (Own). The back end sets its entries.
template <typename Object, typename Own>
OutputDescription* XMixOutputDescribe(OutputDescription* record, const char* name, u32 polling, s32 type) {
    *record = {};
    record->name = name;
    record->version = kXMixPluginVersion;
    record->polling = polling;
    record->outputType = type;
    record->instanceSize = ((u32(sizeof(Object)) + 15) & ~u32(15)) + u32(sizeof(Own));
    return record;
}
// The entries of a back end that plays through a driver of its own list.
inline void XMixOutputDescribeDriver(OutputDescription* record, decltype(OutputDescription::getDriverCount) count,
                                     decltype(OutputDescription::getDriverName) name,
                                     decltype(OutputDescription::getDriverCaps) caps,
                                     decltype(OutputDescription::init) init, decltype(OutputDescription::close) close,
                                     decltype(OutputDescription::getHandle) handle) {
    record->getDriverCount = count;
    record->getDriverName = name;
    record->getDriverCaps = caps;
    record->init = init;
    record->close = close;
    record->getHandle = handle;
}
// The entries of a back end that records (caps and unlock may be null).
inline void XMixOutputDescribeRecording(OutputDescription* record, decltype(OutputDescription::recordDriverCount) count,
                                        decltype(OutputDescription::recordDriverInfo) info,
                                        decltype(OutputDescription::recordDriverCaps) caps,
                                        decltype(OutputDescription::recordStart) start,
                                        decltype(OutputDescription::recordStop) stop,
                                        decltype(OutputDescription::recordGetPosition) position,
                                        decltype(OutputDescription::recordLock) lock,
                                        decltype(OutputDescription::recordUnlock) unlock) {
    record->recordDriverCount = count;
    record->recordDriverInfo = info;
    record->recordDriverCaps = caps;
    record->recordStart = start;
    record->recordStop = stop;
    record->recordGetPosition = position;
    record->recordLock = lock;
    record->recordUnlock = unlock;
}
// A back end's GetHandle: the member of its data the system hands out.
template <typename T, typename H>
XMixResult XMixOutputGetHandle(T* data, H T::*member, void** handle) {
    if (!handle || !data) return kXMixErrInvalidParam;
    *handle = data->*member;
    return kXMixOk;
}
// A back end's own data: it lies behind its output object, from objectSize
// rounded up to 16, in the room the description's object size asks for (the
// object came zeroed from XMix memory). Null when that room is missing.
void* XMixOutputPluginData(OutputState* state, u32 objectSize, u32 dataSize);

// The mix entry: pulls the soundcard unit into buffer for length frames.
XMixResult XMixDspReadSoundCard(XMixOutputObject* output, void* buffer, u32 length);
XMixResult XMixOutputReadFromMixer(OutputState* state, void* buffer, u32 length);

// How often blocks of blockLength frames at rate are looked after: 10 ms for
// blocks of 20 ms or more, else a third of a block, at least 1 ms.
float XMixBlockRefillPeriod(u32 blockLength, s32 rate);

// The mixer thread of polled outputs.
u32 XMixSoftwareMixerInterval(u32 blockLength, s32 rate);
XMixResult XMixSoftwareMixerStart(OutputPolled* output);
XMixResult XMixSoftwareMixerStop(OutputPolled* output);
XMixResult XMixOutputPolledMix(OutputPolled* output);

// The feeder: a periodic timer that mixes every block the output's play
// position has passed into the output's buffer through its own position,
// lock and unlock. Start without a timer gives 60.
XMixResult OutputTimerStart(XMixOutputObject* output);
XMixResult OutputTimerStop(XMixOutputObject* output);
// One run of the timer (under the feeder lock).
XMixResult OutputTimerFeed(XMixOutputObject* output);
// Asks for the calling thread to be scheduled as a "Pro Audio" task.
void XMixJoinProAudioClass();

// A range of a ring of size bytes: p1 from offset up to the end, p2 the rest
// from the start (null and 0 when the range does not pass the end).
void XMixRingSplit(u8* base, u32 size, u32 offset, u32 length, void** p1, void** p2, u32* l1, u32* l2);

// The record path: moves what the device captured since the last call into
// the record target sound. readSamples (may be null) gets the samples taken.
XMixResult XMixOutputRecordUpdate(XMixOutputObject* output, u32* readSamples);
// Writes samples of the record buffer, at the sound's rate, into the sound.
XMixResult XMixOutputRecordRead(XMixOutputObject* output, u32 samples);
// Frees the record's resampler (when the record stops).
void XMixOutputRecordResamplerFree(XMixOutputObject* output);
// Takes samples frames of channels at the read position as floats.
XMixResult XMixOutputRecordFetch(XMixOutputObject* output, float* buffer, u32 samples, s32 channels);

// A software sample: the sample record the software channels play from.
struct XMixWaveFormat {
    u32 format;
    s32 channels;
    u32 lengthPcm;    // frames
    u32 lengthBytes;  // for the compressed formats
    u32 speakerMask = 0;  // the channels' speakers; 0: by the system's speaker mode
};

constexpr u32 kXMixModeCallerData = 0x10000000;

XMixResult XMixOutputSoftwareCreateSample(XMixOutputSoftware* output, u32 mode, const XMixWaveFormat* format,
                                          SampleSoftware** sample);

// What the WAV writer keeps in its state's plug-in data.
constexpr s32 kXMixWavNameLength = 256;
struct XMixWavWriterData {
    char fileName[kXMixWavNameLength];
    void* block;
    u32 blockLength;
    u32 blockBytes;
    s32 channels;
    s32 rate;
    u32 bits;
    u32 dataBytes;
    u32 format;
    std::FILE* file;
    bool full;  // the next block would pass what the header's sizes can say
};

// The simple outputs' WAV header: 68 bytes.
constexpr u32 kXMixWavHeaderBytes = 68;
void XMixWavWriterMakeHeader(u8* header, u32 format, s32 channels, s32 rate, u32 bits, u32 dataBytes);
