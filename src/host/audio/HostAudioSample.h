#pragma once
// Helpers the audio host's faces share.

#include "host/audio/HostAudio.h"

namespace host {

// One sample of bits (8, 16, 24 or 32) as a float; 8-bit samples are
// unsigned when eightUnsigned, float ones 32-bit.
float AudioSampleToFloat(const u8* p, u32 bits, bool isFloat, bool eightUnsigned);

// Reads a WAV file into memory (AudioWavParse); false when it cannot.
bool AudioWavRead(const char* path, AudioWavData* out);

}  // namespace host
