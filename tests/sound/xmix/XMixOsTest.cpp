/*
 * Exercises the operating-system layer of the mixer: files, loaded libraries, the device-list
 * check, critical sections, the disk lock and the clocks. The file tests share a fixture that
 * makes a temporary folder for a test and deletes it afterwards. The other tests act on state that
 * belongs to the whole process, such as the host's module table, its faults, its clock and the
 * mixer's global record. Faults, clock mode and disk lock are put back at the end of the tests
 * that change them, because later tests in the same process read the same state.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/audio/HostAudio.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"

namespace {

class XMixOsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so the template has to be a writable array and is
        // copied to m_dir only after the call.
        char tmpl[] = "/tmp/xmixosXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    // The path goes into the shell command unquoted, which works because the template holds no
    // blanks or shell characters.
    void TearDown() override { std::system(("rm -rf " + m_dir).c_str()); }

    // Byte i has the value i & 0xFF, so within the first 256 bytes a value read back is also its
    // file offset.
    std::string write(const std::string& name, u32 bytes) {
        std::string path = m_dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        for (u32 i = 0; i < bytes; ++i) std::fputc(int(i & 0xFF), f);
        std::fclose(f);
        return path;
    }

    std::string m_dir;
};

TEST_F(XMixOsFiles, ReadsSeeksAndReportsTheEnd) {
    std::string path = write("hundred.raw", 100);
    u32 size = 0;
    XMixOsFileHandle file = kXMixInvalidFile;
    ASSERT_EQ(XMixOsFileOpen(path.c_str(), "rb", false, &size, &file), kXMixOk);
    EXPECT_EQ(size, 100u);
    // From offset 60 only 40 of the 100 bytes remain. The read below asks for 100, gets bytes 60
    // to 99 and reports the end together with the count 40, so a caller must use the count even
    // when the result is not kXMixOk.
    ASSERT_EQ(XMixOsFileSeek(file, 60), kXMixOk);
    u8 buffer[100] = {};
    u32 read = 0;
    EXPECT_EQ(XMixOsFileRead(file, buffer, 100, &read), kXMixErrFileEof);
    EXPECT_EQ(read, 40u);
    EXPECT_EQ(buffer[0], 60);
    EXPECT_EQ(buffer[39], 99);
    // Having met the end does not stick: after a seek back, a read that fits gives kXMixOk again.
    ASSERT_EQ(XMixOsFileSeek(file, 0), kXMixOk);
    EXPECT_EQ(XMixOsFileRead(file, buffer, 10, &read), kXMixOk);
    EXPECT_EQ(read, 10u);
    EXPECT_EQ(XMixOsFileClose(file), kXMixOk);
    EXPECT_EQ(XMixOsFileClose(kXMixInvalidFile), kXMixErrFileBad);
    EXPECT_EQ(XMixOsFileRead(kXMixInvalidFile, buffer, 1, &read), kXMixErrFileBad);
}

TEST_F(XMixOsFiles, OpenFailures) {
    std::string plain = write("plain", 4);
    struct Case {
        std::string name;
        XMixResult result;
    };
    // A path component of 5000 characters is longer than the file system accepts, and is reported
    // like a missing file.
    const Case cases[] = {
        {m_dir + "/missing.wav", kXMixErrFileNotFound},
        {plain + "/below", kXMixErrFileNotFound},  // a file used as a folder
        {m_dir + "/" + std::string(5000, 'x'), kXMixErrFileNotFound},
        {m_dir, kXMixErrFileBad},  // a folder is no file
    };
    for (const Case& c : cases) {
        u32 size = 7;
        // The handle starts at 3, so the check below shows that a failed open overwrites the
        // caller's value with the invalid handle.
        XMixOsFileHandle file = 3;
        EXPECT_EQ(XMixOsFileOpen(c.name.c_str(), "rb", false, &size, &file), c.result) << c.name.substr(0, 80);
        EXPECT_EQ(file, kXMixInvalidFile);
    }
}

TEST_F(XMixOsFiles, NamesInTheProgramsSpellingOpen) {
    std::string path = write("h\xc3\xa9llo.raw", 3);  // "héllo.raw" in UTF-8
    std::u16string wide;
    // Widening char by char is right only for ASCII, which the folder name is. The accented letter
    // is one UTF-16 unit but two bytes on disk, so the open has to convert the name rather than
    // narrow it.
    for (char c : m_dir + "/") wide += char16_t(c);
    wide += u"h\u00e9llo.raw";
    u32 size = 0;
    XMixOsFileHandle file = kXMixInvalidFile;
    ASSERT_EQ(XMixOsFileOpen(wide.c_str(), "rb", true, &size, &file), kXMixOk);
    EXPECT_EQ(size, 3u);
    XMixOsFileClose(file);

    // Turns /tmp/... into C:\tmp\..., which must lead to the same three-byte file.
    std::string windows = "C:" + path;
    for (char& c : windows) c = c == '/' ? '\\' : c;
    ASSERT_EQ(XMixOsFileOpen(windows.c_str(), "rb", false, &size, &file), kXMixOk);
    EXPECT_EQ(size, 3u);
    XMixOsFileClose(file);
}

// A size that 32 bits cannot hold is refused instead of reported short.
TEST_F(XMixOsFiles, FilesOfFourGibibytesAreRefused) {
    std::string path = m_dir + "/huge.raw";
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // The size is 0x100000010; cut to 32 bits it would read as 16.
    ASSERT_EQ(ftruncate(fd, off_t(0x100000000ll) + 16), 0);  // sparse
    close(fd);
    u32 size = 0;
    XMixOsFileHandle file = kXMixInvalidFile;
    EXPECT_EQ(XMixOsFileOpen(path.c_str(), "rb", false, &size, &file), kXMixErrFileBad);
    EXPECT_EQ(file, kXMixInvalidFile);
}

TEST(XMixOs, LibrariesLoadThroughTheHostTable) {
    host::AudioModuleAddForTest("XMixTest.dll", KV_XMIX_TESTMOD);
    void* module = nullptr;
    // The name differs in case from the registered one, so the lookup must ignore case.
    ASSERT_EQ(XMixLibraryLoad("xmixtest.DLL", &module), kXMixOk);
    void* entry = nullptr;
    ASSERT_EQ(XMixLibraryGetSymbol(module, "XMixTestModuleAnswer", &entry), kXMixOk);
    EXPECT_EQ(reinterpret_cast<int (*)()>(entry)(), 42);
    EXPECT_EQ(XMixLibraryGetSymbol(module, "NoSuchEntry", &entry), kXMixErrFormat);
    EXPECT_EQ(XMixLibraryGetSymbol(module, "NoSuchEntry", nullptr), kXMixErrInvalidParam);
    EXPECT_EQ(XMixLibraryFree(module), kXMixOk);

    EXPECT_EQ(XMixLibraryLoad("nosuch.dll", &module), kXMixErrFileNotFound);
    EXPECT_EQ(XMixLibraryLoad(nullptr, &module), kXMixErrInvalidParam);
    EXPECT_EQ(XMixLibraryLoad("xmixtest.dll", nullptr), kXMixErrInvalidParam);
    EXPECT_EQ(XMixLibraryGetSymbol(nullptr, "x", &entry), kXMixErrInvalidParam);
    EXPECT_EQ(XMixLibraryFree(nullptr), kXMixErrInvalidParam);
}

TEST(XMixOs, DeviceListChangesAreReportedOnce) {
    // Starts as true so that the first check proves the call wrote false.
    bool changed = true;
    ASSERT_EQ(XMixDeviceListChanged(&changed), kXMixOk);
    EXPECT_FALSE(changed);
    XMixDeviceListChanged(&changed);
    EXPECT_FALSE(changed);
    host::AudioFaults faults;
    // A changed device count is reported by the next call, which also makes it the new baseline.
    // Clearing the faults below changes the count back and is therefore reported too.
    faults.waveOutCount = 2;
    host::AudioSetFaults(faults);
    XMixDeviceListChanged(&changed);
    EXPECT_TRUE(changed);
    XMixDeviceListChanged(&changed);
    EXPECT_FALSE(changed);
    host::AudioSetFaults({});
    XMixDeviceListChanged(&changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(XMixDeviceListChanged(nullptr), kXMixErrInvalidParam);
}

TEST(XMixOs, CriticalSectionsAreReentrantAndCheckTheirArguments) {
    XMixCrit* crit = nullptr;
    ASSERT_EQ(XMixCritCreate(&crit, false), kXMixOk);
    EXPECT_EQ(XMixCritEnter(crit), kXMixOk);
    // The second enter comes from the same thread and would hang on a lock that is not reentrant.
    // Each enter is paired with a leave.
    EXPECT_EQ(XMixCritEnter(crit), kXMixOk);
    EXPECT_EQ(XMixCritLeave(crit), kXMixOk);
    EXPECT_EQ(XMixCritLeave(crit), kXMixOk);
    EXPECT_EQ(XMixCritFree(crit), kXMixOk);

    XMixCrit* a = nullptr;
    XMixCrit* b = nullptr;
    // With true, both calls hand out the same shared section, so freeing it through one pointer
    // must not disturb the other holder.
    XMixCritCreate(&a, true);
    XMixCritCreate(&b, true);
    EXPECT_EQ(a, b);
    EXPECT_EQ(XMixCritFree(a), kXMixOk);  // the static section stays usable
    EXPECT_EQ(XMixCritEnter(b), kXMixOk);
    XMixCritLeave(b);

    EXPECT_EQ(XMixCritCreate(nullptr, false), kXMixErrInvalidParam);
    EXPECT_EQ(XMixCritEnter(nullptr), kXMixErrInvalidParam);
    EXPECT_EQ(XMixCritLeave(nullptr), kXMixErrInvalidParam);
    EXPECT_EQ(XMixCritFree(nullptr), kXMixErrInvalidParam);
}

TEST(XMixOs, DiskLockSetsTheBusyFlag) {
    XMixGlobalState* global = XMixGetGlobalState();
    // The first system initialised in the process makes the lock and keeps it:
    // it is set aside so that the test sees the state before any system.
    XMixCrit* const made = global->diskLock;
    global->diskLock = nullptr;
    EXPECT_EQ(XMixDiskLock(true), kXMixErrInvalidParam);  // no system made it yet
    // A lock attempt that fails must leave the busy flag alone.
    EXPECT_EQ(global->diskBusy, 0u);
    ASSERT_EQ(XMixCritCreate(&global->diskLock, false), kXMixOk);
    EXPECT_EQ(XMixDiskLock(true), kXMixOk);
    EXPECT_EQ(global->diskBusy, 1u);
    EXPECT_EQ(XMixDiskLock(false), kXMixOk);
    EXPECT_EQ(global->diskBusy, 0u);
    // The test's own lock is freed before the kept pointer returns; in the other order the
    // process's lock would be freed instead.
    XMixCritFree(global->diskLock);
    global->diskLock = made;
}

TEST(XMixOs, ClocksReadTheHostClock) {
    host::AudioClock& clock = host::AudioClockProcess();
    // In manual mode time moves only through advance, so the differences below are exact. Unsigned
    // subtraction keeps them right even if a 32-bit counter wraps in between.
    clock.setManual(true);
    u32 ms0 = 0, ms1 = 0, us0 = 0, us1 = 0;
    XMixTimeGetMs(&ms0);
    XMixTimeGetUs(&us0);
    clock.advance(1000);
    XMixTimeGetMs(&ms1);
    XMixTimeGetUs(&us1);
    EXPECT_EQ(ms1 - ms0, 1000u);
    EXPECT_EQ(us1 - us0, 1000000u);
    // The clock is shared by the process and would stand still for later tests if it stayed
    // manual.
    clock.setManual(false);
    EXPECT_EQ(XMixTimeGetMs(nullptr), kXMixErrInvalidParam);
    EXPECT_EQ(XMixTimeGetUs(nullptr), kXMixErrInvalidParam);
    u32 id = 0;
    EXPECT_EQ(XMixGetCurrentThreadId(&id), kXMixOk);
    EXPECT_NE(id, 0u);
}

}  // namespace
