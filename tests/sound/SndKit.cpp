/*
 * Runs the sound engine under test control, with recorded device calls, a clock moved by hand and
 * files in a temporary folder. The fixture shuts the engine down, resets its state and installs
 * three recording devices, the clock and a log sink; a test then starts the engine and steps it
 * frame by frame. Device calls go into one shared list, so their order can be compared across
 * devices, and most of the playback work is passed on to the mute device. Teardown stops the
 * engine before it checks for leftover buffers and takes the devices away.
 */
#include "SndKit.h"

#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "host/registry/Registry.h"
#include "platform/system/OsReg.h"
#include "sound/SndCache.h"
#include "sound/SndScript.h"
#include "sound/SndUtility.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace sndtest {

RecordingDevice g_xmix("xmix");
RecordingDevice g_direct("direct");
RecordingDevice g_mute("mute");
std::atomic<u32> g_now{1000};

namespace {
std::string s_folder;

// The decode thread calls the device too.
std::mutex s_callLock;

void Note(const std::string& line) {
    std::lock_guard hold(s_callLock);
    // The lock covers this append only. Calls() hands the list out unlocked, so a test should read
    // it when no other thread is calling a device.
    Calls().push_back(line);
}

void OnLog(u32 level, const char16_t* text) {
    // Other levels are dropped, so a test can count the lines it expects. Each UTF-16 unit from
    // 0x80 up becomes one '?', which keeps the text plain ASCII.
    if (level != 2) return;
    std::string line;
    for (const char16_t* p = text; *p; ++p) line.push_back(*p < 0x80 ? char(*p) : '?');
    LogLines().push_back(line);
}

u32 Clock() {
    return g_now;
}
}  // namespace

std::vector<std::string>& Calls() {
    // Built on first use, so the list exists whichever static object asks for it first.
    static std::vector<std::string> calls;
    return calls;
}

std::vector<std::string>& LogLines() {
    static std::vector<std::string> lines;
    return lines;
}

// Clears the records and restores the default answers. Buffers held by the mute device underneath
// are not touched.
void RecordingDevice::Reset() {
    initializeResult = 1;
    channels2d = channels3d = eaxLevel = seriousError = 0;
    eax.clear();
    environments.clear();
    volumes.clear();
    listenerUpdates = plays = 0;
    lastPlay = {};
    lastFormat = {};
}

SoundDeviceBuffer* RecordingDevice::CreateSound(u32 flags, const SndWaveFormat* format, u32 length, const void* data) {
    // Passed on without a note, so creating a buffer never shows up in an expected call list.
    return MuteDevice::CreateSound(flags, format, length, data);
}

void RecordingDevice::Shutdown() {
    Note(std::string(m_name) + " Shutdown");
    MuteDevice::Shutdown();
}

SoundDeviceBuffer* RecordingDevice::DuplicateBuffer(SoundDeviceBuffer* buffer) {
    return MuteDevice::DuplicateBuffer(buffer);
}

u32 RecordingDevice::HasSeriousError() {
    Note("HasSeriousError");
    return seriousError;
}

u32 RecordingDevice::Initialize() {
    Note(std::string(m_name) + " Initialize");
    // With initializeResult at 0 the mute device is not started at all, though the attempt is
    // still noted.
    return initializeResult && MuteDevice::Initialize();
}

void RecordingDevice::Play(const SndPlayParams* params, const SndWaveFormat* format, SoundDeviceBuffer* buffer) {
    Note("Play");
    ++plays;
    // A null argument leaves the record of the previous play in place.
    if (params) lastPlay = *params;
    if (format) lastFormat = *format;
    MuteDevice::Play(params, format, buffer);
}

void RecordingDevice::ReleaseBuffer(SoundDeviceBuffer* buffer) {
    MuteDevice::ReleaseBuffer(buffer);
}

void RecordingDevice::Commit() {
    // Noted but not passed on, unlike UpdateListener.
    Note("Commit");
}

void RecordingDevice::UpdateListener(const SndVector* position, const SndVector* forward) {
    Note("UpdateListener");
    ++listenerUpdates;
    MuteDevice::UpdateListener(position, forward);
}

void RecordingDevice::SetEnvironment(const SndEnvironment* environment) {
    // Copies the record, so the caller's may go away after the call; it must not be null.
    environments.push_back(*environment);
}

void RecordingDevice::SetBufferEax(SoundDeviceBuffer*, const SndEaxRecord* record) {
    Note("SetBufferEax");
    eax.push_back(*record);
}

void RecordingDevice::SetVolume(SoundDeviceBuffer*, s32 volume) {
    std::lock_guard hold(s_callLock);
    volumes.push_back(volume);
}

std::vector<s32> RecordingDevice::VolumesNow() {
    // Returns a copy, because a fade may append to the list as soon as the lock is released.
    std::lock_guard hold(s_callLock);
    return volumes;
}

SndWaveFormat Format(u16 channels) {
    return SndWaveFormat{1, channels, 22050, 44100u * channels, u16(2 * channels), 16, 0};
}

void AddSound(const char16_t* name, u32 ms, u16 channels) {
    const SndWaveFormat format = Format(channels);
    // The size is computed in size_t so that long sounds don't overflow 32 bits. 100 ms of mono is
    // 44100 * 100 / 1000 = 4410 bytes, all zero and so silent.
    std::vector<u8> data(size_t(format.avgBytesPerSec) * ms / 1000);
    ISndCache::AddPcm(name, format, data.data(), u32(data.size()));
}

namespace {
std::string TempFolder() {
    if (s_folder.empty()) {
        // mkdtemp writes the final name into this array, so it can't be a string literal. The
        // folder is made once and serves every test until the process exits.
        char pattern[] = "/tmp/kvsndXXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        s_folder = pattern;
        std::atexit([] { std::filesystem::remove_all(s_folder); });
    }
    return s_folder;
}

std::u16string WriteBytes(const std::string& name, const std::string& bytes) {
    const std::string native = TempFolder() + "/" + name;
    // Opening with "wb" empties an existing file, so a name used again holds just the new bytes.
    std::FILE* file = std::fopen(native.c_str(), "wb");
    if (!file) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    char16_t path[1024];
    OsPathFromNative(path, native.c_str(), 1024);
    return path;
}
}  // namespace

void SetMusicPath(const char16_t* folder) {
    static u32 s_serial = 0;
    // Each call gets a new pair of folders, so a value set by an earlier test can't be read by a
    // later one. With a null folder the registry stays empty.
    const std::string root = TempFolder() + "/registry" + std::to_string(++s_serial);
    host::RegistrySetFolders(root + "/user", root + "/machine");
    if (!folder) return;
    HRegKey key = OsRegCreateKey(kRegCurrentUser, u"Software\\MusicLink", kRegAccessAll);
    OsRegSetString(key, u"MusicPath", folder);
    OsRegCloseKey(key);
}

std::u16string WriteProfile(const std::string& name, const std::u16string& text) {
    std::string bytes;
    // Writes each unit low byte first: the mark 0xFEFF becomes FF FE, and 'A' becomes 41 00.
    for (char16_t c : u"\uFEFF" + text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    return WriteBytes(name, bytes);
}

std::u16string WriteFile(const std::string& name, const std::vector<u8>& bytes) {
    return WriteBytes(name, std::string(bytes.begin(), bytes.end()));
}

void SndTest::SetUp() {
    // The engine stops before its state, tables and devices are replaced beneath it.
    SndShutdown();
    ISndMain::ResetState();
    ISndUtility::ResetState();
    ISndUtility::SetMapServices(nullptr, nullptr);
    ISndCache::ClearTable();
    SetMusicPath(nullptr);  // no add-on unless a test registers one
    g_now = 1000;
    ISndMain::SetClock(Clock);
    for (RecordingDevice* d : {&g_xmix, &g_direct, &g_mute}) d->Reset();
    ISndMain::SetDevices(&g_xmix, &g_direct, &g_mute);
    Calls().clear();
    LogLines().clear();
    LogAddSink(OnLog);
}

void SndTest::TearDown() {
    ISndMain::SetStepTrace(nullptr);
    SndShutdown();
    // Counted after the shutdown, when the engine has let go of its own buffers, and before the
    // devices are detached. Any buffer left here was never released.
    EXPECT_EQ(g_mute.BufferCount(), 0u) << "every buffer released";
    LogRemoveSink(OnLog);
    ISndMain::SetDevices(nullptr, nullptr, nullptr);
    ISndMain::SetClock(nullptr);
    host::RegistrySetFolders("", "");
}

void SndTest::StartMute() {
    SndSetDeviceChoice(kSndChoiceMute);
    SndInitialize(1);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(SndGetDevice(), &g_mute);
    SndUpdate();  // the first update starts the clock
}

void SndTest::Frame(u32 ms, SndVector listener) {
    // The clock moves first so that the update sees the new time. Without a listener argument the
    // listener goes back to the origin.
    g_now += ms;
    SndSetListener(listener, {0, 1, 0});
    SndUpdate();
}

}  // namespace sndtest
