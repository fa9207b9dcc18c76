#pragma once
// A fixed description of the machine, sent to the authentication server at login.

#include "base/rtl/Types.h"

constexpr u32 kOsSystemInfoVersion = 3;
constexpr u32 kOsSystemInfoBytes = 92;

// State flags.
constexpr u32 kOsInfoModem = 0x1;            // the connection goes through a modem
constexpr u32 kOsInfoNoConnectionState = 0x2;  // the connection state could not be read
constexpr u32 kOsInfoDvd = 0x4;              // a DVD drive is present
constexpr u32 kOsInfoNoDrives = 0x8;         // the drives could not be examined

// The record in memory; OsSystemInfoToBytes gives its 92-byte form.
struct OsSystemInfo {
    u8 version;
    u16 size;
    u8 processors;
    u16 cpuFeatures;  // OsCpuInfo's mask
    u16 cpuMhz;       // 0 without a time-stamp counter
    u16 cpuSignature; // family, model, stepping
    char cpuVendor[12];
    u8 osMajor;
    u8 osMinor;
    u16 memoryMb;
    u32 flags;
    u32 videoDeviceId;
    u32 videoDriverBuild;
    u32 videoVendorId;
    u16 videoMemoryMb;
    u16 directXLevel;
    char soundText1[24];
    char soundText2[16];
    u32 soundWord;
};

void OsGetSystemInfo(OsSystemInfo* out);

// The pieces of the record, each from its Linux source.
// Connection flags: no system service tells a modem connection here, so
// kOsInfoNoConnectionState.
u32 OsGetInternetState();
// kOsInfoDvd, kOsInfoNoDrives or 0, from the system's block devices.
u32 OsHasDvdDrive();
// The first display adapter's PCI ids; the driver build has no source here (0).
void OsGetAdapterIdentity(u32* vendorId, u32* deviceId, u32* driverBuild);
// Local video memory in MiB: no source here, 0.
u32 OsGetVideoMemory();
// The Direct3D level the record reports: none of its libraries exist here, 0.
u32 OsGetDirectXVersion();
// A system library's file version (high and low words): no such libraries
// here, so false and 0.
bool OsGetFileVersion(const char* library, u32* high, u32* low);
// Little-endian, field by field, at the offsets the server reads.
void OsSystemInfoToBytes(const OsSystemInfo& info, u8 out[kOsSystemInfoBytes]);

// Kept for every later OsGetSystemInfo; texts cut at 24 and 16 characters.
void OsSetSoundInfo(const char* text1, const char* text2, u32 a, u32 b, u32 c);

// The Windows version the record reports: there is none on Linux, and the server
// expects one. A setting, 6.1 unless changed.
constexpr u8 kOsDefaultWindowsMajor = 6;
constexpr u8 kOsDefaultWindowsMinor = 1;
void OsSetReportedWindowsVersion(u8 major, u8 minor);
// The reported version as a version word: major | minor << 8.
u32 OsGetReportedWindowsVersion();

// Processor clock in MHz from the time-stamp counter over at least ms
// milliseconds, at the thread's normal priority.
u32 OsMeasureCpuMhz(u32 ms);

// The sources, apart so that tests can give them a folder of their own.
// PCI ids of the first display adapter under drmRoot ("/sys/class/drm"): false
// when none can be read.
bool OsReadAdapterIds(const char* drmRoot, u32* vendorId, u32* deviceId);
// Optical drives from blockRoot ("/sys/class/block") and cdromInfo
// ("/proc/sys/dev/cdrom/info"): kOsInfoDvd, kOsInfoNoDrives or 0.
u32 OsReadOpticalDrives(const char* blockRoot, const char* cdromInfo);

// Direct3D level from the libraries' file versions (high and low words; 0 when
// the library is absent). There are no such libraries here, so the record says 0.
u32 OsDirectXLevelFromVersions(bool hasD3d9, u32 d3d8High, u32 d3d8Low, u32 ddrawHigh, u32 ddrawLow);
// A version is at least a.b.c.d when its major number is a and then its minor is
// above b, or b with the low word at least c.d.
bool OsFileVersionAtLeast(u32 high, u32 low, u32 a, u32 b, u32 c, u32 d);

// Memory figures in megabytes, and the load in percent.
struct OsMemoryInfo {
    u32 totalPhysicalMb;
    u32 availablePhysicalMb;
    u32 totalPageFileMb;  // physical memory plus swap
    u32 availablePageFileMb;
    u32 totalVirtualMb;  // the process's address space
    u32 availableVirtualMb;
    u32 load;
};
void OsMemoryStatus(OsMemoryInfo* out);
// A fixed installed-memory figure for tests; 0 returns to the kernel's.
void OsSetInstalledMemoryMb(u32 mb);
