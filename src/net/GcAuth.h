#pragma once
// The authentication-server override (option authsrv).

#include "base/rtl/Types.h"
#include "platform/io/ExeIo.h"

constexpr u32 kGcAuthDefaultPort = 6112;

// Parses a dotted IPv4 address with an optional ":port" (6112 without). On
// success it becomes the only authentication server; otherwise the override
// is off.
void GcSetAuthServer(const char16_t* text);
// 1 with the address when the override is on.
u32 GcGetAuthServerOverride(u8 out[kExeIoAddrBytes]);
