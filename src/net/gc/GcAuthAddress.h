#pragma once
// The remembered authentication server address: archive file 2, stream 2 of
// the default archive, 28 bytes {24-byte socket address, u32 seconds since
// 2001 when it was written}.

#include "base/rtl/Types.h"
#include "platform/io/ExeIo.h"

constexpr u32 kGcAuthAddressBytes = kExeIoAddrBytes + 4;
// A remembered address older than this is not used.
constexpr u32 kGcAuthAddressMaxAge = 43199;

// The address remembered in this run, else the file's when it holds exactly
// 28 bytes written at most 43199 seconds ago; otherwise zeros.
void GcAuthLoadAddress(u8 out[kExeIoAddrBytes]);
// Writes the address with the current time unless it equals the one already
// remembered in this run; keeps it in memory once the file could be opened.
void GcAuthRememberAddress(const u8 address[kExeIoAddrBytes]);
// Tests: forget the copy in memory.
void GcAuthForgetAddress();
// Tests: the clock that dates and ages the record (null: the system's), so an
// age at the limit does not depend on a second passing during the test.
void GcAuthSetClock(u32 (*now)());
