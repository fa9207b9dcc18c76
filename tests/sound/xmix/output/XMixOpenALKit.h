#pragma once
// The OpenAL output's tests: a system whose output is an OpenAL output that
// the test drives, on the stand-in library (which records every call) or on
// the real one.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/audio/HostAudio.h"
#include "sound/xmix/XMixRig.h"
#include "sound/xmix/module/XMixFakeOpenAL.h"
#include "sound/xmix/output/xmix_channel_openal.h"
#include "sound/xmix/output/xmix_output_openal.h"
#include "sound/xmix/output/xmix_sample_openal.h"

namespace xmixtest {

// The stand-in library, loaded by the test too so that its state outlives
// the output's unloading.
class FakeAl {
public:
    FakeAl() {
        // Opening a library that is already loaded yields the same copy, so what the output does
        // to it is visible through the pointers found here.
        m_so = dlopen(KV_XMIX_FAKEAL, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(m_so, nullptr) << dlerror();
        find(reset, "FakeAlReset");
        find(getConfig, "FakeAlGetConfig");
        find(setConfig, "FakeAlSetConfig");
        find(logText, "FakeAlLog");
        find(clearLog, "FakeAlClearLog");
        find(eaxCount, "FakeAlEaxCount");
        find(eaxAt, "FakeAlEaxAt");
        find(liveSources, "FakeAlLiveSources");
        find(queued, "FakeAlQueued");
        find(bufferSamples, "FakeAlBufferSamples");
        reset();
        host::AudioModuleAddForTest("openal32.dll", KV_XMIX_FAKEAL);
        OpenALForgetPreparedSlotsForTest();
    }
    ~FakeAl() {
        host::AudioModuleRemoveForTest("openal32.dll");
        if (m_so) dlclose(m_so);
    }
    void configure(const std::function<void(FakeAlConfig&)>& change) {
        // Reads the settings, changes them and writes them back, so fields that change leaves
        // alone keep their values from earlier calls.
        FakeAlConfig c;
        getConfig(&c);
        change(c);
        setConfig(&c);
    }
    std::string log() {
        // The first call just asks for the length. The text gets one byte more for the terminator,
        // which is cut off again: 10 characters use 11 bytes.
        std::string text(size_t(logText(nullptr, 0)) + 1, '\0');
        logText(text.data(), int(text.size()));
        text.resize(text.size() - 1);
        return text;
    }
    // Lines of the log that start with prefix.
    std::vector<std::string> lines(const std::string& prefix) {
        std::vector<std::string> found;
        const std::string text = log();
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            // The match is plain text: "alSourcef" also finds alSourcefv lines, while "alSourcef "
            // with the space does not.
            if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return found;
    }
    std::vector<FakeAlEaxCall> eax() {
        std::vector<FakeAlEaxCall> calls(static_cast<size_t>(eaxCount()));
        for (size_t i = 0; i < calls.size(); ++i) eaxAt(int(i), &calls[i]);
        return calls;
    }
    std::vector<short> samples(u32 buffer) {
        std::vector<short> out(65536);
        const int n = bufferSamples(buffer, out.data(), int(out.size()));
        // A negative count gives an empty result instead of a huge size.
        out.resize(size_t(std::max(n, 0)));
        return out;
    }

    // These types must match the library's functions exactly, since the cast in find checks
    // nothing.
    void (*reset)() = nullptr;
    void (*getConfig)(FakeAlConfig*) = nullptr;
    void (*setConfig)(const FakeAlConfig*) = nullptr;
    int (*logText)(char*, int) = nullptr;
    void (*clearLog)() = nullptr;
    int (*eaxCount)() = nullptr;
    int (*eaxAt)(int, FakeAlEaxCall*) = nullptr;
    int (*liveSources)() = nullptr;
    int (*queued)(unsigned) = nullptr;
    int (*bufferSamples)(unsigned, short*, int) = nullptr;

private:
    template <typename T>
    void find(T& fn, const char* name) {
        fn = m_so ? reinterpret_cast<T>(dlsym(m_so, name)) : nullptr;
        // A failed ASSERT leaves just find, so the constructor goes on to the next name.
        ASSERT_NE(fn, nullptr) << name;
    }
    void* m_so = nullptr;
};

// A system on an OpenAL output nothing has initialised yet, mixing 16-bit
// PCM at 44100 Hz in blocks of 256 frames (or as given), 4 of them.
struct AlMade {
    static constexpr u32 kBlock = 256;
    static constexpr s32 kBlocks = 4;
    u32 block;
    Rig rig;
    OutputState* state;
    OutputDescription* d;
    explicit AlMade(u32 blockLength = kBlock) : block(blockLength), rig(kXMixOutputOpenAl, blockLength) {
        rig.system->sampleRate = 44100;
        state = &rig.system->output->state;
        d = &rig.system->output->description;
    }
    ~AlMade() {
        // Samples were made through this output, so they go before it closes. close also runs when
        // init was never called.
        releaseSamples();
        d->close(state);
    }
    XMixResult init(s32 channels = 2, s32 driver = 0) {
        // Both are passed by address and dropped on return, so a caller does not see what the
        // output made of them.
        s32 rate = 48000;
        u32 format = kXMixFormatFloat;
        return d->init(state, driver, 0, &rate, channels, &format, block, kBlocks, nullptr);
    }
    OpenALOutput* data() { return OpenALData(state); }
    OpenALChannel* channel(s32 i) { return OpenALChannelAt(data(), i); }
    // A sample of frames frames of 16-bit PCM filled by value(frame, channel).
    OpenALSample* sample(s32 channels, u32 frames, u32 mode, const std::function<s16(u32, s32)>& value) {
        XMixWaveFormat format = {kXMixFormatPcm16, channels, frames, 0, 0};
        void* made = nullptr;
        EXPECT_EQ(d->createSample(state, mode, &format, &made), kXMixOk);
        auto* s = static_cast<OpenALSample*>(made);
        // mode must not ask for caller data, as data would be null here. Samples are interleaved:
        // in stereo, frame 3 of channel 1 is pcm[7].
        auto* pcm = static_cast<s16*>(s->data);
        for (u32 f = 0; f < frames; ++f) {
            for (s32 c = 0; c < channels; ++c) pcm[f * u32(channels) + u32(c)] = value(f, c);
        }
        s->defaultFrequency = 44100.0f;
        s->mode = mode;
        s->loopStart = 0;
        s->loopLength = frames;
        samples.push_back(s);
        return s;
    }
    void releaseSamples() {
        for (OpenALSample* s : samples) s->release(true);
        // Emptying the list lets a test call this early; the destructor then releases nothing
        // twice.
        samples.clear();
    }
    std::vector<OpenALSample*> samples;
};

inline s16 Sine16(u32 frame, double hz, double gain = 0.5) {
    // The rate is fixed at 44100 Hz, and a gain up to 1 stays within 16 bits. At the default 0.5
    // the peak is about 16384.
    return s16(std::lround(32767.0 * gain * std::sin(2.0 * M_PI * hz * double(frame) / 44100.0)));
}

}  // namespace xmixtest
