#pragma once
// The sound tests' kit: a device that records its calls and otherwise answers as
// the mute device, a manual sound clock, profile files written by the test, and a
// fixture that starts every test from a fresh engine.

#include "sound/MuteDev.h"
#include "sound/SndMain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace sndtest {

class RecordingDevice final : public MuteDevice {
public:
    explicit RecordingDevice(const char* name) : m_name(name) {}
    void Reset();

    // Answers.
    u32 initializeResult = 1;
    u32 channels2d = 0;
    u32 channels3d = 0;
    u32 eaxLevel = 0;
    u32 seriousError = 0;

    // What was asked.
    std::vector<SndEaxRecord> eax;
    std::vector<SndEnvironment> environments;
    std::vector<s32> volumes;
    u32 listenerUpdates = 0;
    u32 plays = 0;
    SndPlayParams lastPlay{};
    SndWaveFormat lastFormat{};

    SoundDeviceBuffer* CreateSound(u32 flags, const SndWaveFormat* format, u32 length, const void* data) override;
    void Shutdown() override;
    SoundDeviceBuffer* DuplicateBuffer(SoundDeviceBuffer* buffer) override;
    u32 HasSeriousError() override;
    const char* GetDeviceName() override { return m_name; }
    u32 GetEaxLevel() override { return eaxLevel; }
    u32 Get2dChannelCount() override { return channels2d; }
    u32 Get3dChannelCount() override { return channels3d; }
    u32 Initialize() override;
    void Play(const SndPlayParams* params, const SndWaveFormat* format, SoundDeviceBuffer* buffer) override;
    void ReleaseBuffer(SoundDeviceBuffer* buffer) override;
    void Commit() override;
    void UpdateListener(const SndVector* position, const SndVector* forward) override;
    void SetEnvironment(const SndEnvironment* environment) override;
    void SetBufferEax(SoundDeviceBuffer* buffer, const SndEaxRecord* record) override;
    void SetVolume(SoundDeviceBuffer* buffer, s32 volume) override;
    // The volumes so far, read under the lock the decode thread's fades take.
    std::vector<s32> VolumesNow();

private:
    const char* m_name;
};

// One log of device calls and update steps, shared by every recording device.
std::vector<std::string>& Calls();
std::vector<std::string>& LogLines();  // level-2 lines logged

extern RecordingDevice g_xmix;
extern RecordingDevice g_direct;
extern RecordingDevice g_mute;

// The manual sound clock.
extern std::atomic<u32> g_now;

// 22.05 kHz 16-bit: 44100 bytes a second.
SndWaveFormat Format(u16 channels);
// Registers a sound of ms milliseconds under name.
void AddSound(const char16_t* name, u32 ms, u16 channels = 1);

// A profile file (UTF-16 with its mark) in a temporary folder; its path.
std::u16string WriteProfile(const std::string& name, const std::u16string& text);
// A file of these bytes in the same folder; its path.
std::u16string WriteFile(const std::string& name, const std::vector<u8>& bytes);

// Waits for a condition the decode thread brings about (no timing assumed:
// the bound only stops a hang).
template <typename Pred>
bool WaitFor(Pred done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (u32 i = 0; std::chrono::steady_clock::now() < giveUp; ++i) {
        if (done()) return true;
        if (i < 1000)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
}

// Points the registry stand-in at this test's own folders; with a folder,
// "Software\MusicLink" holds it as "MusicPath".
void SetMusicPath(const char16_t* folder);

class SndTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the engine on the mute device and runs its first update.
    void StartMute();
    // Advances the clock, moves the listener (which commits it when due) and updates.
    void Frame(u32 ms, SndVector listener = {0, 0, 0});
};

}  // namespace sndtest
