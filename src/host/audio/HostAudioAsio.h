#pragma once
// What the program's ASIO output expects of an ASIO driver, in our own terms:
// the driver's interface with its slots in their published order, the records
// it fills, and the small table of in-process classes that stands in for the
// platform's object creation. Nothing is registered in that table by the host
// itself, so on this machine there is no ASIO driver; tests register one.

#include "host/audio/HostAudio.h"

namespace host {

// Driver results.
constexpr s32 kAsioOk = 0;
constexpr s32 kAsioSuccess = 0x3F4847A0;
constexpr s32 kAsioNotPresent = -1000;
constexpr s32 kAsioHardwareFault = -999;
constexpr s32 kAsioInvalidParameter = -998;
constexpr s32 kAsioInvalidMode = -997;
constexpr s32 kAsioNoMemory = -994;

// Sample types: 16, 24 (packed), 32-bit integers, 32 and 64-bit floats, the
// 32-bit containers of 16, 18, 20 and 24 significant bits, big-endian (0..11)
// and little-endian (16..27).
constexpr s32 kAsioInt16Msb = 0;
constexpr s32 kAsioInt24Msb = 1;
constexpr s32 kAsioInt32Msb = 2;
constexpr s32 kAsioFloat32Msb = 3;
constexpr s32 kAsioFloat64Msb = 4;
constexpr s32 kAsioInt32Msb16 = 8;
constexpr s32 kAsioInt32Msb24 = 11;
constexpr s32 kAsioInt16Lsb = 16;
constexpr s32 kAsioInt24Lsb = 17;
constexpr s32 kAsioInt32Lsb = 18;
constexpr s32 kAsioFloat32Lsb = 19;
constexpr s32 kAsioFloat64Lsb = 20;
constexpr s32 kAsioInt32Lsb16 = 24;
constexpr s32 kAsioInt32Lsb24 = 27;

struct AsioBufferInfo {
    s32 isInput;
    s32 channel;
    void* buffers[2];  // the two halves the driver switches between
};

struct AsioChannelInfo {
    s32 channel;
    s32 isInput;
    s32 isActive;
    s32 group;
    s32 type;
    char name[32];
};

// Time of a buffer switch: flags 1 (system time valid) and 2 (sample position valid).
struct AsioTime {
    u32 flags;
    u64 samplePosition;
    u64 systemTimeNs;
    double sampleRate;
};

struct AsioCallbacks {
    void (*bufferSwitch)(s32 index, s32 directProcess);
    void (*sampleRateChanged)(double rate);
    s32 (*message)(s32 selector, s32 value, void* data, double* extra);
    AsioTime* (*bufferSwitchTimeInfo)(AsioTime* time, s32 index, s32 directProcess);
};

class AsioDriver {
public:
    virtual ~AsioDriver() = default;
    virtual bool init(void* systemReference) = 0;
    virtual void getDriverName(char* name) = 0;  // 32 bytes
    virtual s32 getDriverVersion() = 0;
    virtual void getErrorMessage(char* text) = 0;  // 124 bytes
    virtual s32 start() = 0;
    virtual s32 stop() = 0;
    virtual s32 getChannels(s32* inputs, s32* outputs) = 0;
    virtual s32 getLatencies(s32* input, s32* output) = 0;
    virtual s32 getBufferSize(s32* minimum, s32* maximum, s32* preferred, s32* granularity) = 0;
    virtual s32 canSampleRate(double rate) = 0;
    virtual s32 getSampleRate(double* rate) = 0;
    virtual s32 setSampleRate(double rate) = 0;
    virtual s32 getClockSources(void* sources, s32* count) = 0;
    virtual s32 setClockSource(s32 reference) = 0;
    virtual s32 getSamplePosition(u64* samples, u64* timeNs) = 0;
    virtual s32 getChannelInfo(AsioChannelInfo* info) = 0;
    virtual s32 createBuffers(AsioBufferInfo* infos, s32 count, s32 size, const AsioCallbacks* callbacks) = 0;
    virtual s32 disposeBuffers() = 0;
    virtual s32 controlPanel() = 0;
    virtual s32 future(s32 selector, void* data) = 0;
    virtual s32 outputReady() = 0;
    // The object's last reference goes.
    virtual void release() = 0;
};

// The in-process classes: a CLSID names a maker of objects.
using AudioClassMaker = void* (*)();
void AudioClassRegisterForTest(const u8* clsid, AudioClassMaker maker);
void AudioClassClearForTest();
// Makes an object of the class; false (out null) when no class has that CLSID.
bool AudioClassCreate(const u8* clsid, void** out);

}  // namespace host
