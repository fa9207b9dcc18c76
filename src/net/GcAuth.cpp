/*
 * Holds one process-wide server address. GcSetAuthServer parses outside the lock, then changes
 * flag and bytes together under s_lock, so a reader cannot get a half-written address.
 */
#include "net/GcAuth.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "platform/io/ExeAddr.h"

#include <mutex>

namespace {
std::mutex s_lock;
u8 s_address[kExeIoAddrBytes];
u32 s_override = 0;
}  // namespace

void GcSetAuthServer(const char16_t* text) {
    KV_ASSERT(text);
    u8 address[kExeIoAddrBytes];
    const u32 parsed = ExeAddrParse(address, text, kGcAuthDefaultPort);
    std::lock_guard<std::mutex> lock(s_lock);
    // Text that does not parse also switches off an earlier override.
    s_override = parsed ? 1 : 0;
    if (!parsed) return;
    MemCopy(s_address, address, sizeof address);
    LogPrintW(1, u"AuthSrv (%s)", text);
}

u32 GcGetAuthServerOverride(u8 out[kExeIoAddrBytes]) {
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_override) MemCopy(out, s_address, kExeIoAddrBytes);
    return s_override;
}
