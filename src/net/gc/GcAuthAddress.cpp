/*
 * Stores one server address with the time it was written in an archive stream and mirrors it in
 * memory. Remembering writes the stream first and then the mirror. Loading takes the mirror and
 * reads the stream only when nothing has been remembered since the start or the last forget. The
 * mirror and its flag are used under s_lock.
 */
#include "net/gc/GcAuthAddress.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Time.h"
#include "platform/storage/File.h"

#include <mutex>

namespace {

constexpr u32 kFileId = 2;
constexpr u32 kStream = 2;

std::mutex s_lock;
bool s_remembered = false;
u8 s_address[kExeIoAddrBytes];
u32 (*s_now)() = nullptr;

u32 Now() { return s_now ? s_now() : TimeGetSeconds2001(); }

}  // namespace

void GcAuthLoadAddress(u8 out[kExeIoAddrBytes]) {
    KV_ASSERT(out);
    {
        std::lock_guard<std::mutex> g(s_lock);
        if (s_remembered) {
            MemCopy(out, s_address, kExeIoAddrBytes);
            return;
        }
    }
    MemZero(out, kExeIoAddrBytes);
    if (!ArchiveStreamExists(nullptr, kFileId, kStream)) return;
    HFile file = ArchiveFileOpen(nullptr, kFileId, kStream, kFileRead, nullptr);
    if (!file) return;
    u32 size = 0;
    const u8* data = static_cast<const u8*>(FileRead(file, &size));
    if (data && size == kGcAuthAddressBytes) {
        const u32 written = LeGet32(data + kExeIoAddrBytes);
        // The unsigned difference also turns away a stamp from the future: a record written at
        // 1000 passes at 44199 and fails at 44200, and a clock at 999 gives 4294967295.
        if (Now() - written <= kGcAuthAddressMaxAge) MemCopy(out, data, kExeIoAddrBytes);
    }
    if (data) FileFreeData(file, data);
    HandleClose(file);
}

void GcAuthRememberAddress(const u8 address[kExeIoAddrBytes]) {
    KV_ASSERT(address);
    std::lock_guard<std::mutex> g(s_lock);
    if (s_remembered && MemCompare(s_address, address, kExeIoAddrBytes) == 0) return;
    HFile file = ArchiveFileOpen(nullptr, kFileId, kStream, kFileWrite, nullptr);
    // Returning before the mirror is set lets a later call with the same address try the file
    // again.
    if (!file) return;
    u8 record[kGcAuthAddressBytes];
    MemCopy(record, address, kExeIoAddrBytes);
    LePut32(record + kExeIoAddrBytes, Now());
    FileWrite(file, record, sizeof record);
    HandleClose(file);
    MemCopy(s_address, address, kExeIoAddrBytes);
    s_remembered = true;
}

void GcAuthForgetAddress() {
    std::lock_guard<std::mutex> g(s_lock);
    s_remembered = false;
}

void GcAuthSetClock(u32 (*now)()) { s_now = now; }
