#pragma once
// DSP units and the graph they form. Every unit pulls its inputs, mixes them
// through their connections into its buffer, runs its own read, and hands the
// result to its output; the soundcard unit at the root is what an output reads.

#include "sound/xmix/xmix_dspconnection.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_plugin.h"

// Unit flags.
constexpr u32 kXMixDspProcessed = 0x01;
constexpr u32 kXMixDspActive = 0x02;
constexpr u32 kXMixDspBypass = 0x04;
constexpr u32 kXMixDspFinished = 0x08;
constexpr u32 kXMixDspIdle = 0x10;
constexpr u32 kXMixDspInserted = 0x20;
constexpr u32 kXMixDspReading = 0x40;  // inside its own read: a cycle is refused, not followed
constexpr u32 kXMixDspPendingDisconnect = 0x100;

// Description categories.
constexpr u32 kXMixDspCategoryEffect = 0;
constexpr u32 kXMixDspCategoryCodec = 4;  // a codec unit: decodes compressed sample data
constexpr u32 kXMixDspCategorySoundCard = 5;
constexpr u32 kXMixDspCategoryChannelGroup = 6;
constexpr u32 kXMixDspCategoryWaveTable = 6;  // the wavetable unit shares the group target's category
constexpr u32 kXMixDspCategoryResampler = 7;

// Both graph locks, command lock first (members are built in order and torn
// down in reverse): what a change of a unit's flags or links that both the
// command runner and the mixer read is made under.
class XMixDspGraphLock {
public:
    XMixDspGraphLock(XMixSystemObject* system, bool take);

private:
    XMixCritHold m_command;
    XMixCritHold m_mixer;
};

// A number of its own for each unit made (never 0), by which tools tell units apart.
u32 XMixDspNewIdentity();

struct XMixDspUnit {
    XMixDspUnit() = default;
    virtual ~XMixDspUnit() = default;
    virtual void free();
    virtual XMixResult read(void* in, float** out, u32* length, s32 inChannels, s32* outChannels, s32 speakerMode);
    XMixResult execute(void* in, float** out, u32* length, s32 inChannels, s32* outChannels, s32 speakerMode) {
        return read(in, out, length, inChannels, outChannels, speakerMode);
    }
    XMixResult setDescription(const DspDescription* description);
    XMixResult setPosition(u32 position, bool recursive);
    XMixResult release(bool freeMemory);
    XMixResult getSystemObject(XMixSystemObject** out);
    XMixResult addInput(XMixDspUnit* unit, DspConnection** connection);
    XMixResult remove();
    XMixResult reset();
    XMixResult setParameter(s32 index, float value);
    XMixResult getParameter(s32 index, float* value, char* text, s32 textLength);
    XMixResult getNumParameters(s32* out);
    XMixResult getParameterInfo(s32 index, char* name, char* label, char* description, s32 descriptionLength,
                                float* minimum, float* maximum);
    XMixResult showConfigDialog(void* window, bool show);
    XMixResult getInfo(char* name, u32* version, s32* channels, s32* width, s32* height);
    XMixResult getType(s32* out);
    XMixResult setDefaults(float frequency, float volume, float pan, s32 priority);
    XMixResult getDefaults(float* frequency, float* volume, float* pan, s32* priority);
    XMixResult setUserData(void* data);
    XMixResult getUserData(void** out);

    XMixPluginLink link = {};
    XMixSystemObject* system = nullptr;
    DspState state = {};
    XMixDspLink inputs = {};
    XMixDspLink outputs = {};
    s32 inputCount = 0;
    s32 outputCount = 0;
    void* ownBuffer = nullptr;  // raw block; mixing uses it aligned up to 16
    void* userData = nullptr;
    s32 depth = -1;
    s32 channels = 0;
    DspDescription description = {};
    void* foreignEffect = nullptr;  // a foreign plug-in's own record, kept as a mark
    void* foreignPlayer = nullptr;
    float defaultVolume = 1.0f;
    float defaultFrequency = 44100.0f;
    float defaultPan = 0.0f;
    s32 defaultPriority = 128;
    float* currentBuffer = nullptr;
    float* lastResult = nullptr;  // what a second pull in the same pass receives
    u32 flags = 0;
    u8* finishRequest = nullptr;
    u8 ownFinish = 0;
    // What the unit produced lately, for wave-data queries: a ring of
    // historyLength frames of historyStride floats each.
    float* history = nullptr;
    u32 historyPosition = 0;
    u32 historyLength = 0;
    s32 historyStride = 0;
    u32 identity = XMixDspNewIdentity();
};

// The frames a unit's history holds when a query first asks for one.
constexpr u32 kXMixDspHistoryFrames = 16384;

// Makes the unit's history ring of length frames (kept when it already has
// that length; otherwise made anew, written from 0); 42 without memory.
XMixResult DspFilterHistoryAlloc(XMixDspUnit* unit, u32 length);
void DspFilterHistoryGet(const XMixDspUnit* unit, float** buffer, u32* position, u32* length);
void DspFilterHistoryFree(XMixDspUnit* unit);

// The read of every filter-type unit: pull the inputs, mix, run the callback.
XMixResult DspFilterRead(XMixDspUnit* unit, float** out, u32* length, s32 requestedChannels, s32* outChannels,
                         s32 speakerMode);

struct XMixDspFilter : XMixDspUnit {
    XMixResult read(void* in, float** out, u32* length, s32 inChannels, s32* outChannels,
                    s32 speakerMode) override;
};

// The root: converts the mix to the output's format into the buffer it is given.
struct SoundCardUnit : XMixDspFilter {
    XMixResult read(void* in, float** out, u32* length, s32 inChannels, s32* outChannels,
                    s32 speakerMode) override;
};

// Makes a unit of the description's kind (a soundcard unit for category 5),
// sets its description and runs its create callback.
XMixResult XMixDspCreate(XMixSystemObject* system, const DspDescription* description, XMixDspUnit** out);
const DspDescription* DspSoundCardDescription();
const DspDescription* DspChannelGroupTargetDescription();

XMixResult XMixDspGetNumInputs(XMixDspUnit* unit, s32* out, bool lock);
XMixResult XMixDspGetNumOutputs(XMixDspUnit* unit, s32* out, bool lock);
XMixResult XMixDspGetInput(XMixDspUnit* unit, s32 index, XMixDspUnit** input, DspConnection** connection,
                           bool lock);
XMixResult XMixDspGetOutput(XMixDspUnit* unit, s32 index, XMixDspUnit** output, DspConnection** connection,
                            bool lock);
// 0 when other is unit itself or reachable through its inputs, else 37.
XMixResult XMixDspIsInputOf(XMixDspUnit* unit, XMixDspUnit* other, bool lock);
XMixResult XMixDspAddInputNow(XMixDspUnit* unit, XMixDspUnit* input, bool checkCycle, DspConnection* connection,
                              DspConnection** out, bool lock);
XMixResult XMixDspQueueAddInput(XMixDspUnit* unit, XMixDspUnit* input, bool checkCycle,
                                const DspConnection* templateConnection, DspConnection** out);
XMixResult XMixDspDisconnectNow(XMixDspUnit* unit, XMixDspUnit* input, bool lock);
XMixResult XMixDspDisconnectAllNow(XMixDspUnit* unit, bool inputs, bool outputs, bool lock);
XMixResult XMixDspQueueDisconnect(XMixDspUnit* unit, XMixDspUnit* input);
XMixResult XMixDspQueueDisconnectAll(XMixDspUnit* unit, bool inputs, bool outputs);
XMixResult XMixDspQueueInsertInput(XMixDspUnit* unit, XMixDspUnit* input, s32 index);
XMixResult XMixDspInsertInputNow(XMixDspUnit* unit, XMixDspUnit* input, s32 index, DspConnection* connection,
                                 bool lock);
XMixResult XMixDspRemoveNow(XMixDspUnit* unit, bool lock);
XMixResult XMixDspSetTreeDepth(XMixDspUnit* unit, s32 depth);
void XMixDspClearProcessed(XMixDspUnit* unit);
void XMixDspSetFinished(XMixDspUnit* unit, bool finished, bool immediate);
void XMixDspSetDescriptionUserData(XMixDspUnit* unit, void* data);
