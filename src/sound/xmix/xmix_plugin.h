#pragma once
// The description records through which outputs, codecs and DSP units present
// themselves, and the state records their callbacks receive. Fields keep their
// order; pointers are native, as nothing here is stored or sent.

#include "sound/xmix/xmix.h"

constexpr u32 kXMixPluginVersion = 0x10100;

struct OutputState;
struct DspState;
struct CodecState;

// Three link words of a registry copy: next, previous, owner.
struct XMixPluginLink {
    void* next;
    void* previous;
    void* owner;
};

using XMixOutputReadProc = XMixResult (*)(OutputState* state, void* buffer, u32 length);

// Lies inside every output object; every output callback receives it first.
struct OutputState {
    void* pluginData;
    XMixOutputReadProc readFromMixer;
    void* object;  // the output object the state lies in
};

struct OutputDescription {
    const char* name;
    u32 version;
    u32 polling;  // 1: the mixer thread fills the buffer through lock and unlock
    XMixResult (*getDriverCount)(OutputState* state, s32* count);
    XMixResult (*getDriverName)(OutputState* state, s32 index, char* name, s32 nameLength);
    XMixResult (*getDriverCaps)(OutputState* state, s32 index, u32* caps);
    XMixResult (*init)(OutputState* state, s32 driver, u32 flags, s32* rate, s32 channels, u32* format,
                       u32 blockLength, s32 blockCount, void* extraDriverData);
    XMixResult (*close)(OutputState* state);
    XMixResult (*update)(OutputState* state);
    XMixResult (*getHandle)(OutputState* state, void** handle);
    XMixResult (*getPosition)(OutputState* state, u32* position);
    XMixResult (*lock)(OutputState* state, u32 offset, u32 length, void** ptr1, void** ptr2, u32* len1, u32* len2);
    XMixResult (*unlock)(OutputState* state, void* ptr1, void* ptr2, u32 len1, u32 len2);
    XMixPluginLink link;
    s32 outputType;
    u32 instanceSize;
    void* reserved18;
    XMixResult (*sampleChannelLimit)(OutputState* state, u32 mode, s32* channels);
    XMixResult (*getDriverInfo)(OutputState* state, s32 index, char* name, s32 nameLength, XMixGuid* guid);
    XMixResult (*getDriverCapsSpeakerMode)(OutputState* state, s32 index, u32* caps, s32* minRate, s32* maxRate,
                                           s32* speakerMode);
    XMixResult (*getDriverCapsExtended)(OutputState* state, s32 index, u32* caps, s32* minRate, s32* maxRate,
                                        s32* speakerMode, s32* hardware2D, s32* hardware3D, s32* hardwareTotal);
    XMixResult (*initEx)(OutputState* state, s32 driver, u32 flags, s32* rate, s32 channels, u32* format,
                         s32* speakerMode, u32 blockLength, s32 blockCount, void* zero1, void* zero2,
                         void* extraDriverData);
    XMixResult (*start)(OutputState* state);
    XMixResult (*stop)(OutputState* state);
    void* reserved26;
    XMixResult (*createSample)(OutputState* state, u32 mode, void* format, void** sample);
    XMixResult (*soundMemory)(OutputState* state, u32* current, u32* peak, u32* total);
    XMixResult (*postMix)(OutputState* state);
    XMixResult (*recordDriverCount)(OutputState* state, s32* count);
    XMixResult (*recordDriverInfo)(OutputState* state, s32 index, char* name, s32 nameLength, XMixGuid* guid);
    XMixResult (*recordDriverCaps)(OutputState* state, s32 index, u32* caps, s32* minRate, s32* maxRate,
                                   s32* speakerMode);
    XMixResult (*recordStart)(OutputState* state, s32 driver, XMixSoundObject* sound, bool loop);
    XMixResult (*recordStop)(OutputState* state);
    XMixResult (*recordGetPosition)(OutputState* state, u32* position);
    XMixResult (*recordLock)(OutputState* state, u32 offset, u32 length, void** ptr1, void** ptr2, u32* len1,
                             u32* len2);
    XMixResult (*recordUnlock)(OutputState* state, void* ptr1, void* ptr2, u32 len1, u32 len2);
    XMixResult (*setReverbProperties)(OutputState* state, const void* properties);
};

struct XMixCodecWaveFormat;

struct CodecDescription {
    const char* name;
    u32 version;
    u32 flags;
    u32 timeUnits;  // the units setPosition takes: 1 ms, 2 PCM samples, 4 PCM bytes, 8 raw file bytes
    XMixResult (*open)(CodecState* state, u32 mode, void* extra);
    XMixResult (*close)(CodecState* state);
    XMixResult (*read)(CodecState* state, void* buffer, u32 size, u32* read);
    XMixResult (*getLength)(CodecState* state, u32* length, u32 unit);
    XMixResult (*setPosition)(CodecState* state, s32 subsound, u32 position, u32 unit);
    XMixResult (*getPosition)(CodecState* state, u32* position, u32 unit);
    XMixResult (*soundCreate)(CodecState* state, s32 subsound, XMixSoundObject* sound);
    XMixResult (*getWaveFormat)(CodecState* state, s32 index, XMixCodecWaveFormat* format);
    XMixPluginLink link;
    s32 codecType;
    u32 instanceSize;
    void* libraryHandle;  // of a plug-in loaded from a file
    XMixResult (*reset)(CodecState* state);
    XMixResult (*directDataCheck)(CodecState* state);
    XMixResult (*getMusicChannelCount)(CodecState* state, s32* count);
    XMixResult (*setMusicChannelVolume)(CodecState* state, s32 channel, float volume);
    XMixResult (*getMusicChannelVolume)(CodecState* state, s32 channel, float* volume);
};

// A codec's description: name, type, the units it seeks in, its instance and
// its four entries that every codec has; every other entry null, for the
// codec to set.
template <typename Instance>
CodecDescription* XMixCodecDescribe(CodecDescription* record, const char* name, s32 type, u32 timeUnits,
                                    decltype(CodecDescription::open) open, decltype(CodecDescription::close) close,
                                    decltype(CodecDescription::read) read,
                                    decltype(CodecDescription::setPosition) setPosition) {
    *record = {};
    record->name = name;
    record->version = kXMixPluginVersion;
    record->timeUnits = timeUnits;
    record->open = open;
    record->close = close;
    record->read = read;
    record->setPosition = setPosition;
    record->codecType = type;
    record->instanceSize = u32(sizeof(Instance));
    return record;
}

constexpr u32 kXMixDspNameLength = 32;
constexpr u32 kXMixDspParamNameLength = 16;

struct DspParameterDescription {
    float minimum;
    float maximum;
    float defaultValue;
    char name[kXMixDspParamNameLength];
    char label[kXMixDspParamNameLength];
    const char* description;
};

struct DspDescription {
    char name[kXMixDspNameLength];
    u32 version;
    s32 channels;  // 0: any
    XMixResult (*create)(DspState* state);
    XMixResult (*release)(DspState* state);
    XMixResult (*reset)(DspState* state);
    // Null: the unit only mixes its inputs.
    XMixResult (*read)(DspState* state, float* in, float* out, u32 length, s32 inChannels, s32 outChannels);
    XMixResult (*setPosition)(DspState* state, u32 position);
    s32 parameterCount;
    const DspParameterDescription* parameters;
    XMixResult (*setParameter)(DspState* state, s32 index, float value);
    XMixResult (*getParameter)(DspState* state, s32 index, float* value, char* text);
    XMixResult (*configDialog)(DspState* state, void* window, bool show);
    s32 dialogWidth;
    s32 dialogHeight;
    void* userData;
    XMixPluginLink link;
    u32 format;
    s32 typeKey;
    u32 instanceSize;
    u32 category;  // 0 ordinary, 5 soundcard, 6 wavetable, 7 resampler
    void* libraryHandle;   // of a plug-in loaded from a file
    void* pluginSpecific;  // a foreign plug-in's own record
    void* further26[2];
};

// Lies inside every DSP object.
struct DspState {
    void* instance;  // the object itself, written before each callback
    void* pluginData;
    u16 speakerMask;
};

using XMixOutputDescription = OutputDescription;
using XMixCodecDescription = CodecDescription;
using XMixDspDescription = DspDescription;

// Output types.
constexpr s32 kXMixOutputAuto = 0;
constexpr s32 kXMixOutputNoSound = 2;
constexpr s32 kXMixOutputNoSoundNrt = 4;
constexpr s32 kXMixOutputWavWriterNrt = 5;
constexpr s32 kXMixOutputDirectSound = 6;
constexpr s32 kXMixOutputWinMm = 7;
constexpr s32 kXMixOutputOpenAl = 8;
constexpr s32 kXMixOutputWasapi = 9;
constexpr s32 kXMixOutputAsio = 10;

// Description getters of the simple outputs: a record that lives for the
// process, zeroed and filled on each call.
OutputDescription* OutputNoSoundNrt();
OutputDescription* OutputNoSound();
OutputDescription* OutputWavWriterNrt();
