/*
 * Collects facts about the machine into one record and packs that record into a fixed byte layout.
 * OsGetSystemInfo drives the collection, calling the processor, memory, drive, display and version
 * helpers in turn, and OsSystemInfoToBytes then serialises the result. The sound fields and the
 * reported Windows version come from file-level state, so their setters must run before the record
 * is taken. OsMemoryStatus is a separate query with its own override, which does not affect the
 * record.
 */
#include "platform/system/OsSystemInfo.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <x86intrin.h>

namespace IOsSystemInfo {

struct SoundInfo {
    char text1[24];
    char text2[16];
    u32 word;
};
SoundInfo s_sound;
// Both halves share one atomic word, so a reader never sees a new major with an old minor. The
// default 6.1 is stored as 0x0106.
std::atomic<u32> s_windowsVersion{u32(kOsDefaultWindowsMajor) | u32(kOsDefaultWindowsMinor) << 8};

// Reads a small text file whole; false when it cannot be read.
bool ReadSmallFile(const char* path, char* out, size_t size) {
    FILE* f = std::fopen(path, "re");
    if (!f) return false;
    // One byte is held back for the terminator, so longer files are cut. An empty file counts as
    // unreadable.
    size_t n = std::fread(out, 1, size - 1, f);
    std::fclose(f);
    out[n] = 0;
    return n > 0;
}

bool ReadHexFile(const char* path, u32* value) {
    char text[32];
    if (!ReadSmallFile(path, text, sizeof(text))) return false;
    char* end = nullptr;
    // Base 16 accepts an optional 0x prefix and stops at the newline: "0x1234\n" gives 0x1234.
    // Text without a hex digit leaves end at the start and fails.
    unsigned long v = std::strtoul(text, &end, 16);
    if (end == text) return false;
    *value = u32(v);
    return true;
}

// "card0", "card12": an adapter, not one of its outputs ("card0-HDMI-A-1").
int CardNumber(const char* name) {
    // A bare "card" is refused as well, since it has no number.
    if (std::strncmp(name, "card", 4) != 0 || !name[4]) return -1;
    int n = 0;
    for (const char* p = name + 4; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        n = n * 10 + (*p - '0');
    }
    return n;
}

// Low byte first, whatever the host's order: 0x1234 becomes 34 12. Higher bits are dropped.
void WriteU16(u8* p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}

void WriteU32(u8* p, u32 v) {
    WriteU16(p, v);
    WriteU16(p + 2, v >> 16);
}

}  // namespace IOsSystemInfo

using namespace IOsSystemInfo;

// Directory order is not sorted, so the whole folder is scanned for the lowest-numbered card whose
// two ids can both be read.
bool OsReadAdapterIds(const char* drmRoot, u32* vendorId, u32* deviceId) {
    DIR* dir = opendir(drmRoot);
    if (!dir) return false;
    int best = -1;
    while (dirent* e = readdir(dir)) {
        int n = CardNumber(e->d_name);
        if (n < 0 || (best >= 0 && n >= best)) continue;
        char path[512];
        u32 vendor, device;
        std::snprintf(path, sizeof(path), "%s/%s/device/vendor", drmRoot, e->d_name);
        if (!ReadHexFile(path, &vendor)) continue;
        std::snprintf(path, sizeof(path), "%s/%s/device/device", drmRoot, e->d_name);
        if (!ReadHexFile(path, &device)) continue;
        // Set only after both reads succeed, so a card with one unreadable id neither blocks a
        // higher-numbered card nor leaves a mixed pair in the outputs.
        best = n;
        *vendorId = vendor;
        *deviceId = device;
    }
    closedir(dir);
    return best >= 0;
}

u32 OsReadOpticalDrives(const char* blockRoot, const char* cdromInfo) {
    bool examined = false;
    // The kernel's table of optical drives: one column per drive.
    char info[8192];
    if (ReadSmallFile(cdromInfo, info, sizeof(info))) {
        // Lines are split in place by overwriting each newline; next becomes null after the last
        // line and ends the loop.
        for (char* line = info; line && *line;) {
            char* next = std::strchr(line, '\n');
            if (next) *next++ = 0;
            if (std::strncmp(line, "drive name:", 11) == 0) {
                // Any non-blank character after the label is a drive name, which proves that at
                // least one drive was listed.
                for (const char* p = line + 11; *p; ++p)
                    if (*p != ' ' && *p != '\t') examined = true;
            } else if (std::strncmp(line, "Can read DVD:", 13) == 0) {
                // A 1 in any column is enough, whichever drive it belongs to.
                for (const char* p = line + 13; *p; ++p)
                    if (*p == '1') return kOsInfoDvd;
            }
            line = next;
        }
    }
    // Without that table, a drive whose model names DVD counts as one.
    if (DIR* dir = opendir(blockRoot)) {
        while (dirent* e = readdir(dir)) {
            if (std::strncmp(e->d_name, "sr", 2) != 0) continue;
            char path[512], model[128];
            std::snprintf(path, sizeof(path), "%s/%s/device/model", blockRoot, e->d_name);
            if (!ReadSmallFile(path, model, sizeof(model))) continue;
            examined = true;
            if (StrStrIA(model, "dvd")) {
                closedir(dir);
                return kOsInfoDvd;
            }
        }
        closedir(dir);
    }
    // 0 means drives were seen but none was recognised as DVD. Finding no drive at all gives
    // kOsInfoNoDrives.
    return examined ? 0 : kOsInfoNoDrives;
}

bool OsFileVersionAtLeast(u32 high, u32 low, u32 a, u32 b, u32 c, u32 d) {
    if ((high >> 16) != a) return false;
    u32 minor = high & 0xFFFF;
    return minor > b || (minor == b && low >= (c << 16 | d));
}

u32 OsDirectXLevelFromVersions(bool hasD3d9, u32 d3d8High, u32 d3d8Low, u32 ddrawHigh, u32 ddrawLow) {
    if (hasD3d9) return 0x9020;
    if (OsFileVersionAtLeast(d3d8High, d3d8Low, 4, 8, 1, 901) ||
        OsFileVersionAtLeast(d3d8High, d3d8Low, 5, 1, 2600, 901))
        return 0x8161;
    if (OsFileVersionAtLeast(d3d8High, d3d8Low, 4, 8, 1, 881) ||
        OsFileVersionAtLeast(d3d8High, d3d8Low, 5, 1, 2600, 881))
        return 0x8120;
    if (OsFileVersionAtLeast(ddrawHigh, ddrawLow, 4, 8, 0, 400) ||
        OsFileVersionAtLeast(ddrawHigh, ddrawLow, 5, 1, 2258, 400))
        return 0x8020;
    return 0;
}

u32 OsMeasureCpuMhz(u32 ms) {
    // A zero span could end the loop with elapsed at 0 and divide by zero below.
    if (ms == 0) ms = 1;
    // Start on a tick edge, so the measured span is whole milliseconds.
    u32 start = ExeTimeGetTickCount();
    while (ExeTimeGetTickCount() == start) {
    }
    start = ExeTimeGetTickCount();
    u64 t0 = __rdtsc();
    u32 elapsed;
    do {
        // Unsigned subtraction stays right when the tick counter wraps.
        elapsed = ExeTimeGetTickCount() - start;
    } while (elapsed < ms);
    u64 cycles = __rdtsc() - t0;
    // Cycles per millisecond over 1000 is MHz. The added term is worth 0.1 MHz, so 2999.9 becomes
    // 3000 but 2999.8 is cut to 2999.
    u64 mhz = (cycles + 100ull * elapsed) / (1000ull * elapsed);
    return mhz > 0xFFFF ? 0xFFFF : u32(mhz);
}

void OsSetSoundInfo(const char* text1, const char* text2, u32 a, u32 b, u32 c) {
    // Clearing first pads short texts with zeros and removes leftovers from an earlier call.
    MemZero(&s_sound, sizeof(s_sound));
    // Fixed fields of the record: cut, and not terminated when full.
    for (u32 i = 0; text1 && i < sizeof(s_sound.text1) && text1[i]; ++i) s_sound.text1[i] = text1[i];
    for (u32 i = 0; text2 && i < sizeof(s_sound.text2) && text2[i]; ++i) s_sound.text2[i] = text2[i];
    // c takes the low 4 bits, a the next 12 and b the rest: a=2, b=3, c=1 gives 0x30021. Nothing
    // is masked, so larger values run into their neighbours.
    s_sound.word = c | ((a | b << 12) << 4);
}

void OsSetReportedWindowsVersion(u8 major, u8 minor) {
    s_windowsVersion.store(u32(major) | u32(minor) << 8);
}

u32 OsGetReportedWindowsVersion() {
    return s_windowsVersion.load();
}

u32 OsGetInternetState() {
    return kOsInfoNoConnectionState;
}

u32 OsHasDvdDrive() {
    return OsReadOpticalDrives("/sys/class/block", "/proc/sys/dev/cdrom/info");
}

void OsGetAdapterIdentity(u32* vendorId, u32* deviceId, u32* driverBuild) {
    KV_ASSERT(vendorId && deviceId && driverBuild);
    *vendorId = *deviceId = *driverBuild = 0;
    if (!OsReadAdapterIds("/sys/class/drm", vendorId, deviceId)) *vendorId = *deviceId = 0;
}

u32 OsGetVideoMemory() {
    return 0;
}

bool OsGetFileVersion(const char* library, u32* high, u32* low) {
    KV_ASSERT(library && high && low);
    *high = *low = 0;
    return false;
}

u32 OsGetDirectXVersion() {
    u32 d3d8High, d3d8Low, ddrawHigh, ddrawLow, d3d9High, d3d9Low;
    const bool hasD3d9 = OsGetFileVersion("d3d9.dll", &d3d9High, &d3d9Low);
    OsGetFileVersion("d3d8.dll", &d3d8High, &d3d8Low);
    OsGetFileVersion("ddraw.dll", &ddrawHigh, &ddrawLow);
    return OsDirectXLevelFromVersions(hasD3d9, d3d8High, d3d8Low, ddrawHigh, ddrawLow);
}

void OsGetSystemInfo(OsSystemInfo* out) {
    KV_ASSERT(out);
    // Needed because the flags are ORed in below, and a failed memory query leaves its field at 0.
    MemZero(out, sizeof(*out));
    out->version = kOsSystemInfoVersion;
    out->size = kOsSystemInfoBytes;
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    out->processors = u8(cpus <= 0 ? 0 : cpus > 255 ? 255 : cpus);
    u32 signature = 0;
    OsCpuInfo(&out->cpuFeatures, out->cpuVendor, &signature);
    out->cpuSignature = u16(signature & 0xFFF);
    // This spins for about 100 ms, so the call is slow on processors with the counter.
    if (out->cpuFeatures & kOsCpuTsc) out->cpuMhz = u16(OsMeasureCpuMhz(100));
    u32 version = s_windowsVersion.load();
    out->osMajor = u8(version);
    out->osMinor = u8(version >> 8);
    struct sysinfo si {};
    if (sysinfo(&si) == 0) {
        u64 bytes = u64(si.totalram) * (si.mem_unit ? si.mem_unit : 1);
        // Adding half a MiB rounds to the nearest, and the clamp below stops large machines
        // wrapping in 16 bits.
        u64 mb = (bytes + (1u << 19)) >> 20;
        out->memoryMb = u16(mb > 0xFFFF ? 0xFFFF : mb);
    }
    out->flags |= OsGetInternetState();
    out->flags |= OsHasDvdDrive();
    OsGetAdapterIdentity(&out->videoVendorId, &out->videoDeviceId, &out->videoDriverBuild);
    u32 videoMb = OsGetVideoMemory();
    out->videoMemoryMb = u16(videoMb > 0xFFFF ? 0xFFFF : videoMb);
    out->directXLevel = u16(OsGetDirectXVersion());
    MemCopy(out->soundText1, s_sound.text1, sizeof(out->soundText1));
    MemCopy(out->soundText2, s_sound.text2, sizeof(out->soundText2));
    out->soundWord = s_sound.word;
}

void OsSystemInfoToBytes(const OsSystemInfo& info, u8 out[kOsSystemInfoBytes]) {
    // Bytes 1 and 5 are not written below, so this keeps them zero.
    MemZero(out, kOsSystemInfoBytes);
    out[0] = info.version;
    WriteU16(out + 2, info.size);
    out[4] = info.processors;
    WriteU16(out + 6, info.cpuFeatures);
    WriteU16(out + 8, info.cpuMhz);
    WriteU16(out + 10, info.cpuSignature);
    MemCopy(out + 12, info.cpuVendor, 12);
    out[24] = info.osMajor;
    out[25] = info.osMinor;
    WriteU16(out + 26, info.memoryMb);
    WriteU32(out + 28, info.flags);
    WriteU32(out + 32, info.videoDeviceId);
    WriteU32(out + 36, info.videoDriverBuild);
    WriteU32(out + 40, info.videoVendorId);
    WriteU16(out + 44, info.videoMemoryMb);
    WriteU16(out + 46, info.directXLevel);
    MemCopy(out + 48, info.soundText1, 24);
    MemCopy(out + 72, info.soundText2, 16);
    WriteU32(out + 88, info.soundWord);
}

namespace {

// 0 means no override.
std::atomic<u32> s_installedMbOverride{0};

// Rounds down, unlike the record's memory figure. A unit of 0 counts as one byte.
u32 OsBytesToMb(u64 units, u32 unit) {
    u64 mb = (units * (unit ? unit : 1)) >> 20;
    return u32(mb > 0xFFFFFFFFu ? 0xFFFFFFFFu : mb);
}

}  // namespace

void OsMemoryStatus(OsMemoryInfo* out) {
    *out = {};
    struct sysinfo si {};
    if (sysinfo(&si) == 0) {
        out->totalPhysicalMb = OsBytesToMb(si.totalram, si.mem_unit);
        out->availablePhysicalMb = OsBytesToMb(u64(si.freeram) + si.bufferram, si.mem_unit);
        out->totalPageFileMb = OsBytesToMb(u64(si.totalram) + si.totalswap, si.mem_unit);
        out->availablePageFileMb = OsBytesToMb(u64(si.freeram) + si.bufferram + si.freeswap, si.mem_unit);
    }
    // x86_64 gives a process 128 TiB of address space.
    out->totalVirtualMb = 1u << 27;
    out->availableVirtualMb = 1u << 27;
    if (u32 fixed = s_installedMbOverride.load()) {
        out->totalPhysicalMb = fixed;
        // Without this cap, available could exceed the total and the unsigned load below would
        // wrap.
        if (out->availablePhysicalMb > fixed)
            out->availablePhysicalMb = fixed;
    }
    // A zero total skips the division and leaves the load at 0. With 2000 of 8000 MB available,
    // the load is 100 - 25 = 75.
    if (out->totalPhysicalMb)
        out->load = 100 - u32(u64(out->availablePhysicalMb) * 100 / out->totalPhysicalMb);
}

void OsSetInstalledMemoryMb(u32 mb) {
    s_installedMbOverride.store(mb);
}
