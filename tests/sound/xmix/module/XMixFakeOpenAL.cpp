// A stand-in OpenAL library for tests (see XMixFakeOpenAL.h).

#include "sound/xmix/module/XMixFakeOpenAL.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// C linkage keeps the names unmangled and default visibility keeps them exported, so they can be
// looked up by name when this is built as a shared library.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kInvalidName = 0xA001;
constexpr int kInvalidValue = 0xA003;
constexpr int kInvalidOperation = 0xA004;

// The queue holds buffer names, oldest at the front. Nothing plays by itself: the state changes
// through the play, pause and stop calls, and buffers leave the queue when they are unqueued or
// the source's buffer is set to 0.
struct Source {
    std::deque<unsigned> queue;
    int state = 0x1011;  // initial
};

// Holds what the fake knows, guarded by one lock. Helpers such as Log and Fail rely on the caller
// holding it; the mutex is not recursive, so they must not lock again or call an entry point that
// does.
struct State {
    std::mutex lock;
    FakeAlConfig config;
    std::string log;
    std::vector<FakeAlEaxCall> eax;
    std::map<std::string, std::vector<unsigned char>> eaxValues;  // by guid, property, source
    std::map<unsigned, Source> sources;
    std::map<unsigned, std::vector<short>> buffers;
    unsigned nextSource = 1;
    unsigned nextBuffer = 1001;
    int error = 0;
    // Room for 40 names of up to 64 characters with their zeros, plus the zero that closes the
    // list.
    char deviceList[40 * 65 + 1];
    int openDevice = -1;  // the device the current context lies on
};

// Built on the first call, whichever function makes it. Defaults such as the one device and the
// source limit come from ResetLocked, so FakeAlReset belongs at the start of a test.
State& S() {
    static State s;
    return s;
}

void Log(State& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Log(State& s, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    // An entry is cut at 511 characters, so a long list of names may lose its end.
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s.log += line;
    s.log += '\n';
}

void Fail(State& s, int code) {
    // The first error stays until alGetError fetches it, as in OpenAL; later ones are dropped.
    if (!s.error) s.error = code;
}

std::string Key(const void* guid, unsigned property, unsigned source) {
    // The explicit length of 16 matters, because a guid may hold zero bytes. The slash below keeps
    // property 1 with source 23 apart from property 12 with source 3.
    std::string k(static_cast<const char*>(guid), 16);
    k += std::to_string(property) + "/" + std::to_string(source);
    return k;
}

// The caller holds the lock. After the memset, fields for which 0 would not do are set again.
void ResetLocked(State& s) {
    std::memset(&s.config, 0, sizeof(s.config));
    s.config.deviceCount = 1;
    FakeAlDevice& d = s.config.devices[0];
    std::snprintf(d.listName, sizeof(d.listName), "Fake Device");
    std::snprintf(d.ownName, sizeof(d.ownName), "Fake Device");
    d.opens = d.context = 1;
    d.major = d.minor = 1;
    s.config.sourceLimit = 256;
    // 0 is a possible property number, so -1 stands for no failing property.
    s.config.failEaxProperty = -1;
    s.log.clear();
    s.eax.clear();
    s.eaxValues.clear();
    s.sources.clear();
    s.buffers.clear();
    s.nextSource = 1;
    s.nextBuffer = 1001;
    s.error = 0;
    s.openDevice = -1;
}

bool HasExtension(const State& s, const char* name) {
    // The spaces on both sides make this a whole-word match: with "EAX2.0 EAX3.0" in the config,
    // "EAX3.0" is found and "EAX" is not.
    const std::string all = std::string(" ") + s.config.extensions + " ";
    return all.find(std::string(" ") + name + " ") != std::string::npos;
}

int DeviceIndex(const void* device) {
    // Handles are the index plus 1, so that device 0 is not a null pointer; null gives -1.
    return device ? int(reinterpret_cast<intptr_t>(device)) - 1 : -1;
}

// EAX.

int EaxCall(int set, const void* guid, unsigned property, unsigned source, void* value, unsigned size) {
    // Both directions end here. A set stores the bytes under guid, property and source; a get
    // returns the last stored bytes or, for a few properties, a value from the config. The call is
    // recorded either way, with as many bytes as the record holds.
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    FakeAlEaxCall call = {};
    call.set = set;
    std::memcpy(call.guid, guid, 16);
    call.property = property;
    call.source = source;
    call.size = size;
    if (set && value) std::memcpy(call.bytes, value, std::min<unsigned>(size, sizeof(call.bytes)));
    // A refused call is still recorded, but it neither stores nor returns a value. The code is
    // returned and also left for alGetError.
    if (int(property) == s.config.failEaxProperty) {
        s.eax.push_back(call);
        Fail(s, kInvalidOperation);
        return kInvalidOperation;
    }
    const std::string key = Key(guid, property, source);
    if (set) {
        s.eaxValues[key].assign(static_cast<unsigned char*>(value), static_cast<unsigned char*>(value) + size);
    } else if (value) {
        auto found = s.eaxValues.find(key);
        // Cleared first, so a stored value shorter than the request is followed by zeros and an
        // unknown property reads as zeros.
        std::memset(value, 0, size);
        // A value set earlier wins over the config, so changing the config afterwards does not
        // alter what is read back.
        if (found != s.eaxValues.end()) {
            std::memcpy(value, found->second.data(), std::min<size_t>(size, found->second.size()));
        } else if (property == 7 && size == 4) {
            std::memcpy(value, &s.config.speakerConfig, 4);
        } else if (property == 0x10004 && size == 4) {
            std::memcpy(value, &s.config.slotLocked, 4);
        } else if (property == 0x10002 && size == 16) {
            std::memcpy(value, s.config.slotEffect, 16);
        }
        std::memcpy(call.bytes, value, std::min<unsigned>(size, sizeof(call.bytes)));
    }
    s.eax.push_back(call);
    return 0;
}

int EaxSet(const void* guid, unsigned property, unsigned source, void* value, unsigned size) {
    return EaxCall(1, guid, property, source, value, size);
}
int EaxGet(const void* guid, unsigned property, unsigned source, void* value, unsigned size) {
    return EaxCall(0, guid, property, source, value, size);
}
char EaxSetBufferMode(int n, const unsigned* buffers, int value) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    Log(s, "EAXSetBufferMode %d %u %d", n, n > 0 ? buffers[0] : 0u, value);
    return 1;
}
int EaxGetBufferMode(unsigned, int*) {
    return 0;
}

}  // namespace

// Control of the fake.

FAKE_EXPORT void FakeAlReset() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    ResetLocked(s);
}
FAKE_EXPORT void FakeAlGetConfig(FakeAlConfig* config) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    *config = s.config;
}
FAKE_EXPORT void FakeAlSetConfig(const FakeAlConfig* config) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // Replaces the whole config, so change a copy from FakeAlGetConfig to keep the other fields.
    // Live sources, buffers and stored EAX values stay.
    s.config = *config;
}
FAKE_EXPORT int FakeAlLog(char* out, int size) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (out && size > 0) {
        const size_t n = std::min(s.log.size(), size_t(size - 1));
        std::memcpy(out, s.log.data(), n);
        out[n] = 0;
    }
    // The full length comes back even when the copy was cut. For a log of 10 characters and a size
    // of 5, 4 characters and a zero are written and 10 is returned; a null out just measures.
    return int(s.log.size());
}
FAKE_EXPORT void FakeAlClearLog() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // Clears the records but not the sources, buffers or stored EAX values, so a test can look at
    // one step by itself.
    s.log.clear();
    s.eax.clear();
}
FAKE_EXPORT int FakeAlEaxCount() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return int(s.eax.size());
}
FAKE_EXPORT int FakeAlEaxAt(int index, FakeAlEaxCall* out) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (index < 0 || size_t(index) >= s.eax.size()) return 0;
    *out = s.eax[size_t(index)];
    return 1;
}
FAKE_EXPORT int FakeAlLiveSources() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return int(s.sources.size());
}
FAKE_EXPORT int FakeAlQueued(unsigned source) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.sources.find(source);
    // -1 marks an unknown source, 0 an existing one with an empty queue.
    return found == s.sources.end() ? -1 : int(found->second.queue.size());
}
FAKE_EXPORT int FakeAlBufferSamples(unsigned buffer, short* out, int max) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    auto found = s.buffers.find(buffer);
    if (found == s.buffers.end()) return -1;
    // At most max samples are copied, yet the return is the full count, so a caller can notice a
    // short copy.
    const int n = std::min(int(found->second.size()), max);
    if (n > 0) std::memcpy(out, found->second.data(), size_t(n) * 2);
    return int(found->second.size());
}

// The library's entry points.

#define LOCKED        \
    State& s = S();   \
    std::lock_guard<std::mutex> guard(s.lock)

// Entry points with empty bodies are there to be found by name. Those with output pointers leave
// them unwritten, so a caller must not count on a value.
FAKE_EXPORT void alEnable(int) {}
FAKE_EXPORT void alDisable(int) {}
FAKE_EXPORT char alIsEnabled(int) { return 0; }
FAKE_EXPORT char alGetBoolean(int) { return 0; }
FAKE_EXPORT int alGetInteger(int) { return 0; }
FAKE_EXPORT float alGetFloat(int) { return 0.0f; }
FAKE_EXPORT double alGetDouble(int) { return 0.0; }
FAKE_EXPORT void alGetBooleanv(int, char*) {}
FAKE_EXPORT void alGetIntegerv(int, int*) {}
FAKE_EXPORT void alGetFloatv(int, float*) {}
FAKE_EXPORT void alGetDoublev(int, double*) {}
FAKE_EXPORT const char* alGetString(int) { return "fake"; }
FAKE_EXPORT int alGetError() {
    LOCKED;
    const int e = s.error;
    s.error = 0;
    return e;
}
FAKE_EXPORT char alIsExtensionPresent(const char* name) {
    LOCKED;
    return name && HasExtension(s, name) ? 1 : 0;
}
FAKE_EXPORT void* alGetProcAddress(const char* name) {
    LOCKED;
    if (!name) return nullptr;
    // The EAX functions are hidden unless the config offers them. Names of the exported al
    // functions are not answered here and give null.
    if (s.config.eaxProcs && std::strcmp(name, "EAXSet") == 0) return reinterpret_cast<void*>(&EaxSet);
    if (s.config.eaxProcs && std::strcmp(name, "EAXGet") == 0) return reinterpret_cast<void*>(&EaxGet);
    if (s.config.bufferModeProcs && std::strcmp(name, "EAXSetBufferMode") == 0) {
        return reinterpret_cast<void*>(&EaxSetBufferMode);
    }
    if (s.config.bufferModeProcs && std::strcmp(name, "EAXGetBufferMode") == 0) {
        return reinterpret_cast<void*>(&EaxGetBufferMode);
    }
    return nullptr;
}
FAKE_EXPORT int alGetEnumValue(const char* name) {
    static const struct {
        const char* name;
        int value;
    } kValues[] = {{"AL_FORMAT_MONO16", 0x1101},  {"AL_FORMAT_STEREO16", 0x1103}, {"AL_FORMAT_QUAD16", 0x1205},
                   {"AL_FORMAT_51CHN16", 0x120B}, {"AL_FORMAT_61CHN16", 0x120E},  {"AL_FORMAT_71CHN16", 0x1211},
                   {"AL_STORAGE_ACCESSIBLE", 0x20003}};
    for (const auto& v : kValues) {
        if (name && std::strcmp(name, v.name) == 0) return v.value;
    }
    return 0;
}
FAKE_EXPORT void alListeneri(int, int) {}
FAKE_EXPORT void alListenerf(int, float) {}
FAKE_EXPORT void alListener3f(int, float, float, float) {}
FAKE_EXPORT void alListenerfv(int param, const float* v) {
    LOCKED;
    Log(s, "alListenerfv 0x%x %g %g %g", param, v[0], v[1], v[2]);
}
FAKE_EXPORT void alGetListeneri(int, int*) {}
FAKE_EXPORT void alGetListenerf(int, float*) {}
FAKE_EXPORT void alGetListener3f(int, float*, float*, float*) {}
FAKE_EXPORT void alGetListenerfv(int, float*) {}
FAKE_EXPORT void alGenSources(int n, unsigned* out) {
    LOCKED;
    for (int i = 0; i < n; ++i) {
        // Names made before the limit was reached stay alive. With a limit of 4 and 3 live
        // sources, a request for 2 writes one name and then fails.
        if (int(s.sources.size()) >= s.config.sourceLimit) {
            Fail(s, kInvalidValue);
            Log(s, "alGenSources refused");
            return;
        }
        // Names are not reused after a delete, so a name in the log stands for one source until a
        // reset.
        out[i] = s.nextSource++;
        s.sources[out[i]] = Source();
        Log(s, "alGenSources %u", out[i]);
    }
}
FAKE_EXPORT void alDeleteSources(int n, const unsigned* names) {
    LOCKED;
    for (int i = 0; i < n; ++i) {
        s.sources.erase(names[i]);
        Log(s, "alDeleteSources %u", names[i]);
    }
}
FAKE_EXPORT char alIsSource(unsigned name) {
    LOCKED;
    return s.sources.count(name) ? 1 : 0;
}
FAKE_EXPORT void alSourcei(unsigned source, int param, int value) {
    LOCKED;
    // Logged before the lookup, so a call on an unknown source still shows in the log.
    Log(s, "alSourcei %u 0x%x %d", source, param, value);
    auto found = s.sources.find(source);
    if (found == s.sources.end()) return Fail(s, kInvalidName);
    // Setting the source's buffer to 0 detaches its queue, as in OpenAL. The buffers themselves
    // live on.
    if (param == 0x1009 && value == 0) found->second.queue.clear();
}
FAKE_EXPORT void alSourcef(unsigned source, int param, float value) {
    LOCKED;
    Log(s, "alSourcef %u 0x%x %g", source, param, value);
}
FAKE_EXPORT void alSource3f(unsigned source, int param, float x, float y, float z) {
    LOCKED;
    Log(s, "alSource3f %u 0x%x %g %g %g", source, param, x, y, z);
}
FAKE_EXPORT void alSourcefv(unsigned source, int param, const float* v) {
    LOCKED;
    Log(s, "alSourcefv %u 0x%x %g %g %g", source, param, v[0], v[1], v[2]);
}
FAKE_EXPORT void alGetSourcei(unsigned source, int param, int* value) {
    LOCKED;
    auto found = s.sources.find(source);
    if (found == s.sources.end()) return Fail(s, kInvalidName);
    const int queued = int(found->second.queue.size());
    // A negative setting reports the whole queue as processed; otherwise the queue caps it, so 5
    // with 3 queued gives 3. Parameters other than the two handled here leave value unwritten.
    if (param == 0x1016) *value = s.config.processed < 0 ? queued : std::min(queued, s.config.processed);
    if (param == 0x1010) *value = found->second.state;
}
FAKE_EXPORT void alGetSourcef(unsigned, int, float*) {}
FAKE_EXPORT void alGetSourcefv(unsigned, int, float*) {}

namespace {
// The caller holds the lock. A batch makes one log line, such as "alSourcePlayv 1 2", so starting
// sources together can be told from starting them one by one. Unknown names are logged without an
// error.
void SetStates(State& s, const char* name, int n, const unsigned* names, int state) {
    std::string line = name;
    for (int i = 0; i < n; ++i) {
        line += " " + std::to_string(names[i]);
        auto found = s.sources.find(names[i]);
        if (found != s.sources.end()) found->second.state = state;
    }
    Log(s, "%s", line.c_str());
}
}  // namespace

FAKE_EXPORT void alSourcePlayv(int n, const unsigned* names) {
    LOCKED;
    SetStates(s, "alSourcePlayv", n, names, 0x1012);
}
FAKE_EXPORT void alSourcePausev(int n, const unsigned* names) {
    LOCKED;
    SetStates(s, "alSourcePausev", n, names, 0x1013);
}
FAKE_EXPORT void alSourceStopv(int n, const unsigned* names) {
    LOCKED;
    // A stop keeps the queue; unqueueing or setting the buffer to 0 empties it.
    SetStates(s, "alSourceStopv", n, names, 0x1014);
}
FAKE_EXPORT void alSourcePlay(unsigned name) {
    LOCKED;
    SetStates(s, "alSourcePlay", 1, &name, 0x1012);
}
FAKE_EXPORT void alSourcePause(unsigned name) {
    LOCKED;
    SetStates(s, "alSourcePause", 1, &name, 0x1013);
}
FAKE_EXPORT void alSourceStop(unsigned name) {
    LOCKED;
    SetStates(s, "alSourceStop", 1, &name, 0x1014);
}
FAKE_EXPORT void alGenBuffers(int n, unsigned* out) {
    LOCKED;
    for (int i = 0; i < n; ++i) {
        out[i] = s.nextBuffer++;
        // The lookup alone creates the empty entry, so the name is valid before data arrives.
        s.buffers[out[i]];
    }
}
FAKE_EXPORT void alDeleteBuffers(int n, const unsigned* names) {
    LOCKED;
    std::string line = "alDeleteBuffers";
    for (int i = 0; i < n; ++i) {
        s.buffers.erase(names[i]);
        line += " " + std::to_string(names[i]);
    }
    Log(s, "%s", line.c_str());
}
FAKE_EXPORT char alIsBuffer(unsigned name) {
    LOCKED;
    return s.buffers.count(name) ? 1 : 0;
}
FAKE_EXPORT void alBufferData(unsigned buffer, int format, const void* data, int size, int rate) {
    LOCKED;
    Log(s, "alBufferData %u 0x%x %d %d", buffer, format, size, rate);
    auto found = s.buffers.find(buffer);
    if (found == s.buffers.end()) return Fail(s, kInvalidName);
    // The size is in bytes, so 4800 bytes become 2400 samples, with channels left interleaved. The
    // copy lets the caller reuse its memory at once.
    found->second.assign(static_cast<const short*>(data), static_cast<const short*>(data) + size / 2);
}
FAKE_EXPORT void alGetBufferi(unsigned, int, int*) {}
FAKE_EXPORT void alGetBufferf(unsigned, int, float*) {}
FAKE_EXPORT void alSourceQueueBuffers(unsigned source, int n, const unsigned* names) {
    LOCKED;
    auto found = s.sources.find(source);
    if (found == s.sources.end()) return Fail(s, kInvalidName);
    for (int i = 0; i < n; ++i) {
        found->second.queue.push_back(names[i]);
        Log(s, "alSourceQueueBuffers %u %u", source, names[i]);
    }
}
FAKE_EXPORT void alSourceUnqueueBuffers(unsigned source, int n, unsigned* names) {
    LOCKED;
    auto found = s.sources.find(source);
    if (found == s.sources.end()) return Fail(s, kInvalidName);
    for (int i = 0; i < n; ++i) {
        // Buffers leave from the front whatever the processed setting says. Asked for 3 with 2
        // queued, it writes two names and refuses the third; those two stay removed.
        if (s.config.unqueueFails || found->second.queue.empty()) {
            Log(s, "alSourceUnqueueBuffers %u refused", source);
            return Fail(s, kInvalidValue);
        }
        names[i] = found->second.queue.front();
        found->second.queue.pop_front();
        Log(s, "alSourceUnqueueBuffers %u %u", source, names[i]);
    }
}
FAKE_EXPORT void alDistanceModel(int) {}
FAKE_EXPORT void alDopplerFactor(float value) {
    LOCKED;
    Log(s, "alDopplerFactor %g", value);
}
FAKE_EXPORT void alDopplerVelocity(float) {}
FAKE_EXPORT void alSpeedOfSound(float value) {
    LOCKED;
    Log(s, "alSpeedOfSound %g", value);
}

FAKE_EXPORT const char* alcGetString(void* device, int param) {
    LOCKED;
    if (param != 0x1005) return "";
    if (!device) {
        // The list: names, each ending with a zero, and an empty name.
        char* at = s.deviceList;
        // The list is built in the shared state so that the pointer stays valid after the lock is
        // released; the next call rewrites it. It stops at 40 devices, the room in the array.
        for (int i = 0; i < s.config.deviceCount && i < 40; ++i) {
            const size_t n = std::strlen(s.config.devices[i].listName);
            std::memcpy(at, s.config.devices[i].listName, n + 1);
            at += n + 1;
        }
        *at = 0;
        return s.deviceList;
    }
    const int i = DeviceIndex(device);
    // An opened device may report a name other than the one it is listed under.
    return i >= 0 && i < s.config.deviceCount ? s.config.devices[i].ownName : "";
}
FAKE_EXPORT void alcGetIntegerv(void* device, int param, int, int* value) {
    LOCKED;
    const int i = DeviceIndex(device);
    if (i < 0 || i >= s.config.deviceCount) return;
    if (param == 0x1000) *value = s.config.devices[i].major;
    if (param == 0x1001) *value = s.config.devices[i].minor;
}
FAKE_EXPORT void* alcOpenDevice(const char* name) {
    LOCKED;
    Log(s, "alcOpenDevice %s", name ? name : "(default)");
    for (int i = 0; i < s.config.deviceCount; ++i) {
        const FakeAlDevice& d = s.config.devices[i];
        // A null name takes the first device. The first match decides: if it is set not to open,
        // later devices are not tried.
        if (name && std::strcmp(name, d.listName) != 0 && std::strcmp(name, d.ownName) != 0) continue;
        return d.opens ? reinterpret_cast<void*>(intptr_t(i + 1)) : nullptr;
    }
    return nullptr;
}
FAKE_EXPORT char alcCloseDevice(void* device) {
    LOCKED;
    Log(s, "alcCloseDevice %d", DeviceIndex(device));
    return 1;
}
FAKE_EXPORT void* alcCreateContext(void* device, const int*) {
    LOCKED;
    const int i = DeviceIndex(device);
    if (i < 0 || i >= s.config.deviceCount || !s.config.devices[i].context) return nullptr;
    // A context is the device index plus 1001, which keeps it apart from device handles: device 0
    // has handle 1 and context 1001.
    return reinterpret_cast<void*>(intptr_t(i + 1001));
}
FAKE_EXPORT char alcMakeContextCurrent(void* context) {
    LOCKED;
    s.openDevice = context ? int(reinterpret_cast<intptr_t>(context)) - 1001 : -1;
    return 1;
}
FAKE_EXPORT void alcProcessContext(void*) {}
FAKE_EXPORT void* alcGetCurrentContext() { return nullptr; }
FAKE_EXPORT void* alcGetContextsDevice(void*) { return nullptr; }
FAKE_EXPORT void alcSuspendContext(void*) {}
FAKE_EXPORT void alcDestroyContext(void* context) {
    LOCKED;
    Log(s, "alcDestroyContext %d", int(reinterpret_cast<intptr_t>(context)) - 1001);
}
FAKE_EXPORT int alcGetError(void*) { return 0; }
FAKE_EXPORT char alcIsExtensionPresent(void*, const char*) { return 0; }
FAKE_EXPORT void* alcGetProcAddress(void*, const char*) { return nullptr; }
FAKE_EXPORT int alcGetEnumValue(void*, const char*) { return 0; }
