#pragma once
// The DirectSound device: the engine's device over the audio host's DirectSound
// face ("dsound.dll"), with its 3-D listener, hardware voices and the driver's
// EAX property sets. The game thread drives it; the decode thread locks,
// unlocks, fades and releases streamed buffers beside it, so its shared
// counters and flags are atomic and the face guards its own buffers.

#include "sound/SndDevice.h"

namespace host {
class DsBuffer;
class DsDevice;
}  // namespace host

// The device's name in the design is DsDevice too; DsDeviceGet is the one instance.
class DsDevice : public SoundDevice {
protected:
    ~DsDevice() = default;
};

SoundDevice* DsDeviceGet();

namespace IDsDev {
// The property set and id of the EAX listener and buffer sets sent at each level.
constexpr u32 kEax2ListenerBytes = 56;
constexpr u32 kEax3ListenerBytes = 112;
constexpr u32 kEax2BufferBytes = 52;
constexpr u32 kEax3BufferBytes = 72;
// The GUID of a set in its byte layout, from its text form.
void GuidFromText(const char* text, u8* out);
u32 DescriptionSize();  // 36, or 20 once the driver refused 36
u32 EffectiveEaxLevel();
u32 ListenerExceptions();
bool HasListener();
// Tests: the face objects behind the device and its buffers.
host::DsDevice* Face();
host::DsBuffer* FaceBuffer(SoundDeviceBuffer* buffer);
// Tests: as before the first start of the process (no report written, no names,
// the default limits).
void ResetForTest();
}  // namespace IDsDev
