#pragma once
// "SFX Reverb": the listener reverb properties in millibels and seconds turned
// into the settings of the aSfxDsp engine. Set parameter only stores a target;
// the next read applies every changed target before it runs the engine.

#include "sound/xmix/dsp/aSfxDsp.h"
#include "sound/xmix/xmix_plugin.h"

DspDescription* XMixDspSfxReverbGetDescription();

// The engine-facing properties, in the order the engine is configured from.
struct SfxReverbProperties {
    s32 room;
    s32 roomHF;
    float roomRolloffFactor;
    float decayTime;
    float decayHFRatio;
    s32 reflections;
    float reflectionsDelay;
    s32 reverb;
    float reverbDelay;
    float diffusion;
    float density;
    float hfReference;
};

struct DspSfxReverb {
    aSfxDsp engine;
    s32 stages;
    SfxReverbProperties current;
    SfxReverbProperties target;
    bool dirty;
    float dryLevel;  // mB
    float dryAmplitude;
    s32 roomLF, targetRoomLF;
    float lfReference, targetLfReference;
    s32 rate;
    u16 lastMask;
};

// The unit's own fields (null for a null state or another kind of unit).
DspSfxReverb* XMixDspSfxReverbFields(DspState* state);
