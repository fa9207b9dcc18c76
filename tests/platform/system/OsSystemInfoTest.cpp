/*
 * Checks the system record taken from the running host, its byte form, and the helpers that work
 * out a DirectX level, the graphics adapter's ids and the optical drives. Fields that depend on
 * the host are compared with the same system call or only bounded, while the readers of system
 * files run on fake trees in a temporary folder. The sound texts and the reported Windows version
 * have to be set before the record is taken, and the version is put back at the end because it
 * outlives the case.
 */
#include "platform/system/OsSystemInfo.h"

#include "base/rtl/OsStr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(OsSystemInfo, RecordIsFilledAndLaidOutByteForByte) {
    OsSetSoundInfo("OpenAL Soft on a very long device name", "Stereo", 2, 3, 4);
    OsSetReportedWindowsVersion(kOsDefaultWindowsMajor, kOsDefaultWindowsMinor);
    OsSystemInfo info;
    OsGetSystemInfo(&info);
    EXPECT_EQ(info.version, 3);
    EXPECT_EQ(info.size, 92);
    // The count is capped before the cast to one byte; 300 processors would otherwise wrap to 44.
    EXPECT_EQ(info.processors, u8(std::min<long>(sysconf(_SC_NPROCESSORS_ONLN), 255)));
    EXPECT_GT(info.memoryMb, 0);
    EXPECT_EQ(info.osMajor, 6);
    EXPECT_EQ(info.osMinor, 1);
    EXPECT_TRUE(info.flags & kOsInfoNoConnectionState);
    EXPECT_EQ(info.directXLevel, 0);
    if (info.cpuFeatures & kOsCpuTsc) {
        EXPECT_GT(info.cpuMhz, 0);
    }

    u8 bytes[kOsSystemInfoBytes];
    OsSystemInfoToBytes(info, bytes);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 0);
    // Two-byte fields are stored low byte first, so 92 is byte 2 and byte 3 is 0.
    EXPECT_EQ(bytes[2] | bytes[3] << 8, 92);
    EXPECT_EQ(bytes[4], info.processors);
    EXPECT_EQ(bytes[8] | bytes[9] << 8, info.cpuMhz);
    EXPECT_EQ(0, std::memcmp(bytes + 12, info.cpuVendor, 12));
    EXPECT_EQ(bytes[24], 6);
    EXPECT_EQ(bytes[25], 1);
    EXPECT_EQ(bytes[28] & 0x2, 0x2);
    // Sound texts are cut to their fields, without terminator when full.
    EXPECT_EQ(0, std::memcmp(bytes + 48, "OpenAL Soft on a very lo", 24));
    // A short text is padded with zeros to the end of its field: 6 letters and 10 zeros make 16
    // bytes.
    EXPECT_EQ(0, std::memcmp(bytes + 72, "Stereo\0\0\0\0\0\0\0\0\0\0", 16));
    u32 word = u32(bytes[88]) | u32(bytes[89]) << 8 | u32(bytes[90]) << 16 | u32(bytes[91]) << 24;
    // The three sound numbers share one word: 4 in the low four bits, 2 from bit 4 and 3 from bit
    // 16, which gives 0x30024.
    EXPECT_EQ(word, 4u | ((2u | 3u << 12) << 4));

    OsSetReportedWindowsVersion(5, 1);
    OsGetSystemInfo(&info);
    EXPECT_EQ(info.osMajor, 5);
    OsSetReportedWindowsVersion(kOsDefaultWindowsMajor, kOsDefaultWindowsMinor);
}

TEST(OsSystemInfo, DirectXLevelFromLibraryVersions) {
    // Packs two 16-bit version parts into one word, so 5.1 becomes 0x00050001.
    auto hi = [](u32 a, u32 b) { return a << 16 | b; };
    EXPECT_EQ(OsDirectXLevelFromVersions(true, 0, 0, 0, 0), 0x9020u);
    EXPECT_EQ(OsDirectXLevelFromVersions(false, hi(5, 1), hi(2600, 901), 0, 0), 0x8161u);
    EXPECT_EQ(OsDirectXLevelFromVersions(false, hi(4, 8), hi(1, 881), 0, 0), 0x8120u);
    EXPECT_EQ(OsDirectXLevelFromVersions(false, hi(5, 1), hi(2600, 880), hi(4, 8), hi(0, 400)), 0x8020u);
    EXPECT_EQ(OsDirectXLevelFromVersions(false, hi(5, 1), hi(2600, 880), hi(5, 1), hi(2258, 399)), 0u);
    EXPECT_TRUE(OsFileVersionAtLeast(hi(4, 9), 0, 4, 8, 1, 901));   // a newer minor
    EXPECT_FALSE(OsFileVersionAtLeast(hi(6, 0), hi(9999, 9999), 5, 1, 2600, 901));  // another major
}

// Fake /sys trees in a temporary folder.
class OsSystemSources : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kvsysXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override {
        std::string rm = "rm -rf '" + m_dir + "'";
        std::system(rm.c_str());
    }
    void Write(const std::string& rel, const char* text) {
        std::string path = m_dir + "/" + rel;
        // Makes each parent folder in turn: for "drm/card1/device/vendor" these are drm, drm/card1
        // and drm/card1/device. mkdir fails on a folder that is already there, and that result is
        // ignored on purpose. A name without a slash needs no folder.
        for (size_t at = path.find('/', m_dir.size() + 1); at != std::string::npos; at = path.find('/', at + 1))
            mkdir(path.substr(0, at).c_str(), 0755);
        // Mode "w" empties an existing file, so a second Write to the same name replaces the text.
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    }
    std::string m_dir;
};

TEST_F(OsSystemSources, FirstAdapterIdsAndMissingOnes) {
    u32 vendor = 0, device = 0;
    EXPECT_FALSE(OsReadAdapterIds((m_dir + "/drm").c_str(), &vendor, &device));
    Write("drm/card1/device/vendor", "0x1002\n");
    Write("drm/card1/device/device", "0x73bf\n");
    // A connector entry such as card0-HDMI-A-1 is not an adapter, so its 0x9999 must not be
    // returned.
    Write("drm/card0-HDMI-A-1/device/vendor", "0x9999\n");
    Write("drm/card0/device/vendor", "0x10de\n");  // no device id: skipped
    EXPECT_TRUE(OsReadAdapterIds((m_dir + "/drm").c_str(), &vendor, &device));
    EXPECT_EQ(vendor, 0x1002u);
    EXPECT_EQ(device, 0x73BFu);
}

TEST_F(OsSystemSources, OpticalDrives) {
    std::string block = m_dir + "/block", info = m_dir + "/cdrom";
    EXPECT_EQ(OsReadOpticalDrives(block.c_str(), info.c_str()), kOsInfoNoDrives);
    Write("cdrom", "CD-ROM information\n\ndrive name:\t\tsr0\nCan read DVD:\t\t0\n");
    EXPECT_EQ(OsReadOpticalDrives(block.c_str(), info.c_str()), 0u);
    // The table has one column per drive: sr1 cannot read DVDs and sr0 can, and one capable drive
    // is enough for the flag.
    Write("cdrom", "drive name:\t\tsr1\tsr0\nCan read DVD:\t\t0\t1\n");
    EXPECT_EQ(OsReadOpticalDrives(block.c_str(), info.c_str()), kOsInfoDvd);
    unlink(info.c_str());
    // Without the information file the drive's model text under the block folder decides.
    Write("block/sr0/device/model", "DVD-RW AD-7200S\n");
    EXPECT_EQ(OsReadOpticalDrives(block.c_str(), info.c_str()), kOsInfoDvd);
}

}  // namespace
