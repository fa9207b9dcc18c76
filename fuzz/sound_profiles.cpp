// Category and environment files of any shape load without harm, and the engine
// then runs its updates with zone sounds, positioned sounds and occlusion over
// whatever they hold.
#include "ProfileFuzzKit.h"
#include "base/rtl/OsStr.h"
#include "sound/SndCache.h"
#include "sound/SndMain.h"
#include "sound/SndScript.h"
#include "sound/SndSound.h"
#include "SndScriptWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// The engine's clock moves only when the frame loop advances it. It is not set back between
// inputs, because the engine lives on and would see time run backwards.
u32 s_now = 1000;
u32 Clock() {
    return s_now;
}
u32 MapHere() {
    return 1;
}
// The fraction follows the clock, so it varies between frames yet repeats for the same time: 1000
// % 7 is 6, giving 6/7. It ranges from 0 to 6/7 and never reaches 1.
u32 Sight(const float*, const float*, u32, float* fraction) {
    *fraction = float(s_now % 7) / 7.0f;
    return 1;
}

// Stores the text as UTF-16 units, low byte first, replacing the file of the previous input, and
// returns the path in the form the loaders take.
std::u16string Write(const char* name, const std::u16string& text) {
    static const std::string folder = [] {
        // Memory-backed where there is one: two files are rewritten per input.
        char pattern[] = "/dev/shm/kvsndfuzzXXXXXX";
        if (!mkdtemp(pattern)) {
            // The template is written afresh because a failed mkdtemp may leave it altered; this
            // one is shorter, so it fits the array.
            std::strcpy(pattern, "/tmp/kvsndfuzzXXXXXX");
            if (!mkdtemp(pattern)) std::abort();
        }
        return std::string(pattern);
    }();
    // Registered after the folder string is built, so at exit it runs before that string is
    // destroyed.
    static const bool cleanup = (std::atexit([] { std::filesystem::remove_all(folder); }), true);
    (void)cleanup;
    const std::string native = folder + "/" + name;
    std::FILE* file = std::fopen(native.c_str(), "wb");
    if (!file) std::abort();
    for (char16_t c : text) {
        std::fputc(c & 0xFF, file);
        std::fputc(c >> 8, file);
    }
    std::fclose(file);
    char16_t path[1024];
    OsPathFromNative(path, native.c_str(), 1024);
    return path;
}

// The name is built from one digit, so signal must be 0 to 5 to match a script registered below.
HSound Zone(u32 signal) {
    const std::u16string name = u"zone" + std::u16string(1, char16_t(u'0' + signal));
    return SndPlay(name.c_str(), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        ISndMain::SetClock(Clock);
        ISndUtility::SetMapServices(MapHere, Sight);
        // Mono 16-bit at 22050 Hz is 44100 bytes a second, so the zeroed buffer is one second of
        // silence.
        const SndWaveFormat format = {1, 1, 22050, 44100, 2, 16, 0};
        static u8 pcm[44100];
        ISndCache::AddPcm(u"hum", format, pcm, sizeof pcm);
        // Zone scripts 0..5: each signals its index, then sleeps 50 ms at a time.
        for (s32 i = 0; i < 6; ++i) {
            sndtest::ScriptWriter w;
            w.Push(i).Do(sndtest::ScriptWriter::kSignal);
            // Taken after the signal, so the jump repeats only the sleep: a zone signals once and
            // then keeps running until it is stopped.
            const u16 loop = w.Here();
            w.Push(50).Do(sndtest::ScriptWriter::kSleep).Jump(sndtest::ScriptWriter::kJump, loop);
            const std::u16string name = u"zone" + std::u16string(1, char16_t(u'0' + i));
            ISndCache::AddScript(name.c_str(), w.Asset());
        }
        // One engine for the whole run: the mute device's start is costly under
        // the sanitizers.
        SndSetDeviceChoice(kSndChoiceMute);
        SndSetQuality(3);
        SndInitialize(1);
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    // The first byte shares out the rest between the two files. With size 101 and data[0] 51,
    // split is 1 + 100 * 51 / 255 = 21: 20 bytes of categories, 80 of environments. 0 leaves the
    // first file empty, 255 the second.
    const size_t split = 1 + (size - 1) * data[0] / 255;
    const std::u16string categories = Write("categories.ini", profilefuzz::Units(data + 1, split - 1));
    const std::u16string environments = Write("reverb.ini", profilefuzz::Units(data + split, size - split));

    SndLoadCategorySettings(categories.c_str());
    SndLoadReverbSettings(environments.c_str());
    SndSetEax(1);
    SndUpdate();

    HSound sounds[8];
    // Choices come from the input's tail, which is also file content; inputs too short for that
    // fall back to zones 0 to 3.
    for (u32 i = 0; i < 4; ++i) sounds[i] = Zone(i < size ? data[size - 1 - i] % 6 : i);
    for (u32 i = 0; i < 4; ++i) {
        SndPlayRequest request{};
        const u8 b = i + 1 < size ? data[i + 1] : 0;
        request.params.flags = kSndFlag3d | kSndFlagCategoryKey | (b & 1 ? kSndFlagLoop : 0u);
        // Keys are spaced 23 apart, from 0x30000000 up to 5865 above it, whether or not the loaded
        // file has such a category.
        request.params.categoryKey = 0x30000000u + b * 23u;
        request.params.position = {float(b) * 40.0f, float(i) * 300.0f, 0};
        sounds[4 + i] = SndPlayRequestRun(u"hum", &request);
    }
    for (u32 frame = 0; frame < 12; ++frame) {
        // Steps grow from 100 to 1750, 11100 in all, so short and long gaps between updates are
        // both run while the listener moves away from the origin.
        s_now += 100 + frame * 150;
        SndSetListener({float(frame) * 500.0f, 0, 0}, {0, 1, 0});
        SndUpdate();
    }
    for (HSound h : sounds) HandleClose(h);
    // The engine is shared by all inputs, so sounds still playing must be stopped before the next
    // one.
    SndStopAll(100);
    ISndUtility::ResetState();  // categories and environments go with their sounds
    return 0;
}
