#pragma once
// The XMix device: the engine's default device. It plays every engine buffer
// as an XMix sound made from raw PCM in memory on one XMix system that mixes
// in software, and calls the system's update once per frame.

#include "sound/SndDevice.h"

struct XMixSystemObject;
class XMixOutputObject;

class XMixDevice : public SoundDevice {
protected:
    ~XMixDevice() = default;
};

SoundDevice* XMixDeviceGet();

// Tests: the output the next Initialize sets before init (0: the library's
// own choice), the driver data and init flags it hands to init (a test that
// drives a polled output's mixer asks for the event-driven mixer); and the
// running system.
void XMixDevSetTestOutput(s32 outputType, void* extraDriverData, u32 initFlags = 0);
// Tests: called with the test output's object as soon as it is made, before
// the drivers are enumerated, so a test can give it drivers and caps of its own.
void XMixDevSetTestOutputPatch(void (*patch)(XMixOutputObject* output));
XMixSystemObject* XMixDevGetSystem();
// Tests: the channel of a buffer's latest play (0 before the first).
u32 XMixDevGetChannel(SoundDeviceBuffer* buffer);
// Tests: the device report is written again by the next Initialize.
void XMixDevResetForTest();
