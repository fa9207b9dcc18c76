#pragma once
// Helpers the audio host's faces share.

#include <memory>

#include "host/audio/HostAudio.h"

namespace host {

// One sample of bits (8, 16, 24 or 32) as a float; 8-bit samples are
// unsigned when eightUnsigned, float ones 32-bit.
float AudioSampleToFloat(const u8* p, u32 bits, bool isFloat, bool eightUnsigned);

// Reads a WAV file into memory (AudioWavParse); false when it cannot.
bool AudioWavRead(const char* path, AudioWavData* out);

// Writes a float sample as bits (8 signed, 16, 24 or 32) or as a 32-bit float.
void AudioSamplePut(u8* p, float v, u32 bits, bool isFloat);

// A face's stereo endpoint at the host's mix rate and the sink that consumes
// it: a memory sink when tests chose them, else the default sink.
struct AudioFaceOutput {
    std::unique_ptr<AudioEndpoint> endpoint;
    std::unique_ptr<AudioSink> sink;
    std::unique_ptr<AudioMemorySink> memorySink;
};
void AudioFaceOutputOpen(AudioFaceOutput* out);

// What the capture devices hear, as chosen when the object was made
// (AudioCaptureSetSine or AudioCaptureSetWav): frame at a capture rate.
class AudioCaptureSource {
public:
    AudioCaptureSource();
    float at(u64 frame, u32 channel, u32 rate) const;

private:
    double m_hz = 0.0;
    std::shared_ptr<const AudioWavData> m_wav;
};

}  // namespace host
