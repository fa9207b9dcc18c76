#pragma once
// A stand-in OpenAL library for the OpenAL output's tests: it exports the
// entry points the output resolves, does what a test configures, and records
// every call. Built as a shared object for tests only, never shipped.

extern "C" {

struct FakeAlDevice {
    char listName[64];  // as the device list gives it
    char ownName[64];   // as the opened device names itself
    int opens;          // 0: alcOpenDevice fails
    int context;        // 0: alcCreateContext fails
    int major;
    int minor;
};

struct FakeAlConfig {
    int deviceCount;
    FakeAlDevice devices[40];
    char extensions[128];  // names separated by spaces ("EAX4.0 EAX-RAM")
    int eaxProcs;          // alGetProcAddress gives EAXSet and EAXGet
    int bufferModeProcs;   // and EAXSetBufferMode, EAXGetBufferMode
    int sourceLimit;       // alGenSources grants this many, then reports an error
    int processed;         // AL_BUFFERS_PROCESSED: this many of the queued ones (-1: all)
    int unqueueFails;      // alSourceUnqueueBuffers reports an error
    int speakerConfig;     // EAXGet of the EAX 5.0 speaker configuration
    int slotLocked;        // EAXGet of an effect slot's lock
    unsigned char slotEffect[16];  // EAXGet of a locked slot's effect
    int failEaxProperty;   // an EAX call on this property reports an error (-1: none)
};

struct FakeAlEaxCall {
    int set;  // 1 EAXSet, 0 EAXGet
    unsigned char guid[16];
    unsigned property;
    unsigned source;
    unsigned size;
    unsigned char bytes[128];
};

// One device "Fake Device" of version 1.1, 256 sources, no extensions; the
// log, the sources, the buffers and the EAX values forgotten.
void FakeAlReset();
void FakeAlGetConfig(FakeAlConfig* config);
void FakeAlSetConfig(const FakeAlConfig* config);
// The calls so far, one line each ("alSourcePlay 3"); the text's length.
int FakeAlLog(char* out, int size);
void FakeAlClearLog();
int FakeAlEaxCount();
int FakeAlEaxAt(int index, FakeAlEaxCall* out);
// Sources alive, the buffers queued on a source, a buffer's 16-bit data.
int FakeAlLiveSources();
int FakeAlQueued(unsigned source);
int FakeAlBufferSamples(unsigned buffer, short* out, int max);

}  // extern "C"
