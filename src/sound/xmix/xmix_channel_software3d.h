#pragma once
// The 3-D layer of software voices: where the sound lies around the listener,
// its channels spread by the spread angle, each panned between the two
// nearest speakers with constant power, blended with the 2-D pan settings by
// the 3-D pan level, and handed on as speaker levels, frequency and volume.

#include "sound/xmix/xmix_channel_real.h"

class ChannelSoftware3D : public ChannelReal {
public:
    XMixResult allocate(XMixSoundObject* sound) override;
    // 0, 36 with nothing to play, 39 for a direction out of range (nothing changes).
    XMixResult update3D() override;

    float angle3D = 0.0f;  // degrees between the listener's forward and the sound, 0..180
};

// The output row of a speaker (0 front left .. 7 side right) in a speaker
// mode, -1 when the mode has no such speaker.
s32 XMixSpeakerRow(s32 speakerMode, s32 speaker);
