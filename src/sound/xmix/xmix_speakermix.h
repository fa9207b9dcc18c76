#pragma once
// The level matrix that carries a source's channels to the speakers of the
// system's speaker mode, from the eight speaker levels of a speaker mix.

#include "sound/xmix/xmix.h"

// The room callers give the matrix.
constexpr s32 kXMixSpeakerLevelsCapacity = 256;

// Writes rows (speakers of the mode) x inputs levels, row after row, and the
// column count; a count of 0 means nothing was written. Layout 0 ordinary, 1
// all-mono speaker map, 2 all-stereo. A source too wide for the caller's 256
// floats or for a connection's 16 columns gets count 0. Always 0.
XMixResult XMixCalcSpeakerLevels(float frontLeft, float frontRight, float centre, float lfe, float backLeft,
                                 float backRight, float sideLeft, float sideRight, s32 speakerMode, s32 inputs,
                                 s32 layout, float* matrix, s32* columns);

// The speaker rows of a mode (0 for raw and modes outside 0..7).
s32 XMixSpeakerModeRows(s32 speakerMode);
