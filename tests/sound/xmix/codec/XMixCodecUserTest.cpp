// The user reader codec and sounds whose data the caller's callbacks supply.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sound/xmix/codec/XMixCodecKit.h"
#include "sound/xmix/XMixRunning.h"
#include "sound/xmix/codec/xmix_codec_user.h"
#include "sound/xmix/net/xmix_file_net.h"

namespace {

using namespace xmixtest;

// The length is in bytes, not samples; the codec derives the sample count from it, the format and
// the channels.
XMixCreateSoundExInfo UserInfo(u32 format, s32 channels, s32 rate, u32 length) {
    XMixCreateSoundExInfo info = {};
    info.size = kXMixCreateSoundExInfoSize;
    info.format = format;
    info.channels = channels;
    info.defaultFrequency = rate;
    info.length = length;
    return info;
}

TEST(XMixCodecUser, DescribesTheCallersData) {
    Running s(4);
    struct Case {
        u32 format;
        s32 channels;
        u32 length;
        XMixResult result;
        u32 samples;
        // 176400 bytes of 16-bit stereo at 4 bytes a frame are 44100 samples, and 1600 bytes of
        // four float channels at 16 a frame are 100.
        u32 blockAlign;
    } cases[] = {
        {0, 2, 100, kXMixErrFormat, 0, 0},
        {6, 2, 100, kXMixErrFormat, 0, 0},
        {kXMixFormatPcm16, 2, 176400, kXMixOk, 44100, 4},
        {kXMixFormatFloat, 4, 1600, kXMixOk, 100, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        XMixCreateSoundExInfo info = UserInfo(c.format, c.channels, 44100, c.length);
        OpenedCodec user(s.system, XMixCodecUserGetDescription(), Bytes(16, 0), true, 0, &info);
        ASSERT_EQ(user.result, c.result);
        // A refused open leaves no wave format to compare.
        if (c.result != kXMixOk) continue;
        const XMixCodecWaveFormat w = user.wave();
        EXPECT_EQ(w.lengthPcm, c.samples);
        EXPECT_EQ(w.blockAlign, c.blockAlign);
        EXPECT_EQ(w.frequency, 44100);
    }
}

TEST(XMixCodecUser, AReadClaimsEverythingAndTouchesNothing) {
    Running s(4);
    XMixCreateSoundExInfo info = UserInfo(kXMixFormatPcm16, 1, 8000, 8000);
    OpenedCodec user(s.system, XMixCodecUserGetDescription(), Bytes(16, 0), true, 0, &info);
    ASSERT_EQ(user.result, kXMixOk);
    // The file behind the codec holds 16 bytes, yet a read of 4096 reports them all. The 0xAB
    // pattern shows that the buffer was left as it was.
    std::vector<u8> buffer(4096, 0xAB);
    u32 read = 0;
    EXPECT_EQ(user.codec->description.read(&user.codec->state, buffer.data(), 4096, &read), kXMixOk);
    EXPECT_EQ(read, 4096u);
    EXPECT_EQ(buffer, std::vector<u8>(4096, 0xAB));
}

// The caller's file: a ramp of 16-bit samples served through the four callbacks.
struct CallerFile {
    std::vector<s16> samples;
    u32 position = 0;
    int opens = 0, closes = 0;
};
// UOpen and UClose reach the test's file through this pointer, while URead and USeek use the
// handle that UOpen gave out. It has to be set before the open and stay set until the close.
CallerFile* g_file = nullptr;

XMixResult UOpen(const void*, bool, u32* size, void** handle, void**) {
    ++g_file->opens;
    *size = u32(g_file->samples.size() * 2);
    *handle = g_file;
    return kXMixOk;
}
XMixResult UClose(void*, void*) {
    ++g_file->closes;
    return kXMixOk;
}
XMixResult URead(void* handle, void* buffer, u32 bytes, u32* read, void*) {
    auto* f = static_cast<CallerFile*>(handle);
    const u32 total = u32(f->samples.size() * 2);
    // The inner min keeps the unsigned subtraction from wrapping after a seek past the end: with 8
    // bytes in total and position 10 it gives 8 - 8 = 0 bytes left.
    const u32 n = std::min(bytes, total - std::min(total, f->position));
    std::memcpy(buffer, reinterpret_cast<const u8*>(f->samples.data()) + f->position, n);
    f->position += n;
    *read = n;
    // A short read returns its bytes together with the end-of-file result. A read that stops
    // exactly at the end still returns kXMixOk, and the next one reports the end.
    return n < bytes ? kXMixErrFileEof : kXMixOk;
}
XMixResult USeek(void* handle, u32 position, void*) {
    static_cast<CallerFile*>(handle)->position = position;
    return kXMixOk;
}

TEST(XMixCodecUser, ASoundFromCallbacksPlaysTheirData) {
    Running s(4);
    CallerFile file;
    for (int i = 0; i < 500; ++i) file.samples.push_back(s16(i * 11));
    g_file = &file;
    XMixCreateSoundExInfo info = RawPcmInfo(kXMixFormatPcm16, 1, 8000, 0);
    info.userOpen = reinterpret_cast<void*>(UOpen);
    info.userClose = reinterpret_cast<void*>(UClose);
    info.userRead = reinterpret_cast<void*>(URead);
    info.userSeek = reinterpret_cast<void*>(USeek);
    XMix::Sound sound;
    // UOpen ignores the name, so no file called "caller" has to exist. The raw mode takes the
    // format from info, as the ramp has no header.
    ASSERT_EQ(s.handle.createSound("caller", kXMixModeOpenRaw | kXMixModeSoftware | kXMixMode2D, &info, &sound),
              kXMixOk);
    s.sounds.push_back(sound.address());
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 l1 = 0, l2 = 0;
    // 500 samples of 2 bytes are 1000 bytes, so the lock covers the whole sound.
    ASSERT_EQ(sound.address()->lock(0, 1000, &p1, &p2, &l1, &l2), kXMixOk);
    EXPECT_EQ(0, std::memcmp(p1, file.samples.data(), 1000));
    sound.address()->unlock(p1, p2, l1, l2);
    EXPECT_EQ(file.opens, 1);
    EXPECT_EQ(file.closes, 1);  // the data is in memory: the file is closed
    g_file = nullptr;
}

// The file gets no callbacks of its own, so the system's are used. When those are missing too,
// each call still succeeds, with a size of 0 and nothing read.
TEST(XMixCodecUser, ACallbackFileFallsBackToTheSystemsFunctions) {
    CallerFile data;
    data.samples = {1, 2, 3, 4};
    g_file = &data;
    const XMixFileSystemCallbacks system = {UOpen, UClose, URead, USeek};
    for (bool withSystem : {true, false}) {
        SCOPED_TRACE(withSystem);
        auto* file = XMixFileCreate<XMixUserCallbackFile>();
        file->userCallbacks = withSystem ? &system : nullptr;
        u32 size = 0;
        EXPECT_EQ(file->reallyOpen("x", &size), kXMixOk);
        EXPECT_EQ(size, withSystem ? 8u : 0u);
        u8 buffer[8] = {};
        // Starting from 99 shows that the read writes the count even when it delivers nothing.
        u32 got = 99;
        EXPECT_EQ(file->reallyRead(buffer, 8, &got), kXMixOk);
        EXPECT_EQ(got, withSystem ? 8u : 0u);
        EXPECT_EQ(file->reallySeek(2), kXMixOk);
        EXPECT_EQ(file->reallyClose(), kXMixOk);
        file->userCallbacks = nullptr;
        XMixFileFree(file);
    }
    g_file = nullptr;
}

}  // namespace
