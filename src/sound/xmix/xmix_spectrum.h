#pragma once
// Wave data and spectra of what a channel produced lately, from the history
// ring its head unit fills as it mixes.

#include "sound/xmix/xmix.h"

class ChannelSoftware;
struct XMixDspUnit;

// The magnitude spectrum of the newest n samples (n a power of two, 128 to
// 16384) of one channel of a ring of frames: windowed (0 none, 1 triangle,
// 2 Hamming, 3 Hanning, 4 Blackman, 5 Blackman-Harris), 2.5 x |bin| clipped
// to 1, n/2 - 1 values; values[n/2 - 1] is written as 0.
XMixResult XMixFftSpectrum(const float* ring, u32 start, u32 ringLength, float* values, u32 n, s32 channel,
                           s32 stride, s32 window);

// From the history of a channel's head unit, for what it plays on channels
// channels (0: nothing). 31 without a head unit, 36 without a sound or DSP, 37 for a channel past the
// sound's or a count the history cannot serve.
XMixResult XMixHeadGetWaveData(XMixDspUnit* head, s32 channels, float* values, s32 count, s32 which);
XMixResult XMixHeadGetSpectrum(XMixDspUnit* head, s32 channels, float* values, s32 count, s32 which, s32 window);
XMixResult ChannelSoftwareGetWaveData(ChannelSoftware* channel, float* values, s32 count, s32 which);
XMixResult ChannelSoftwareGetSpectrum(ChannelSoftware* channel, float* values, s32 count, s32 which, s32 window);

// The cosine of x turns from the quarter-wave table.
float XMixFftCos(float x);
