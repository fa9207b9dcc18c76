#pragma once
// The XMix device. Until its output is built it answers as the default device, so
// choosing it makes the engine's start fail and the game stays silent.

#include "sound/SndDevice.h"

class XMixDevice : public SoundDevice {
protected:
    ~XMixDevice() = default;
};

SoundDevice* XMixDeviceGet();
