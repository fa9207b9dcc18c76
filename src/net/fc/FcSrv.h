#pragma once
// The file-server client: finds the file servers, measures them, keeps one
// connection to the best and speaks the file protocol with it (plain TCP,
// little-endian): batches of requests out; files in as a header followed by
// data packets, acknowledged through a flow-control window that follows the
// measured round trip. Each complete file goes to the file cache.
//
// Everything from a server is outside bytes: a message that breaks the
// protocol drops that server, and the cache asks the next one again.

#include "base/rtl/Types.h"
#include "net/fc/FcDep.h"
#include "platform/io/ExeAddr.h"
#include "platform/storage/ExeFile.h"

constexpr u32 kFcSrvHosts = 12;
constexpr u32 kFcSrvDefaultPort = 6112;
constexpr u32 kFcSrvFallbackPort = 80;
constexpr u32 kFcSrvMaxFileBytes = 0x3F00000;
constexpr u32 kFcSrvMaxMessageBytes = 32772;
constexpr u32 kFcSrvMaxBatch = 16;

// Message types.
constexpr u8 kFcMsgHello = 0;
constexpr u8 kFcMsgIgnored1 = 1;
constexpr u8 kFcMsgServerInfo = 2;
constexpr u8 kFcMsgRequest = 3;
constexpr u8 kFcMsgFileHeader = 5;
constexpr u8 kFcMsgFileData = 6;
constexpr u8 kFcMsgAck = 7;
constexpr u8 kFcMsgKeepAlive = 8;
constexpr u8 kFcMsgIgnored9 = 9;
constexpr u8 kFcMsgCancel = 15;
constexpr u8 kFcMsgWindow = 16;

// The cache's side, called outside the server lock.
struct FcSrvCache {
    // A server became current (rootId non-zero) or the current one was lost (all 0).
    void (*serverChanged)(u32 rootId, u32 depTableId, u32 info);
    // A complete file; the cache owns data (delete[]) whatever it answers.
    // 0 refuses it (the server is then dropped).
    u32 (*fileArrived)(u32 baseId, u32 crc, u32 size, u32 transferSize, u8* data);
    void (*cancelReply)(u32 baseId);
};
void FcSrvSetCache(const FcSrvCache* cache);
// The archive whose profile file keeps the port ("File", "ClientPort"): read
// at the start, written 17 maintenance ticks after a change. Null: the port
// lives in memory only.
constexpr u32 kFcSrvProfileFileId = 1;
void FcSrvSetArchive(ExeArchiveFile* archive);

void FcSrvStart(u32 hostParameter);
// Closes everything and waits until no lookup, socket or connect is left.
void FcSrvStop();
void FcSrvSendRequests(u32 count, const FcPair* pairs);  // {base id, older base id or 0}
void FcSrvSendCancel();
void FcSrvSetMode(u32 mode);  // 0 bulk, 1 interactive
void FcSrvSetTransferActive(u32 active);
void FcSrvDropCurrent();
// 2 a server is current, 1 servers are known, 0 lookups run, 4 none can be found.
u32 FcSrvGetStatus();
void FcSrvGetTransfer(u32* received, u32* size, u32* total);
// Why the file servers last failed the client, in words for a person (empty
// while nothing failed since the start): no server configured, a name not
// found, a connection refused, a malformed reply and which, a connection
// dropped mid-file, a server gone silent. Copied into out (size bytes).
void FcSrvGetFault(char* out, u32 size);
// The file cache found a file the server sent bad: kept (and logged) as the last fault.
void FcSrvNoteFault(const char* text);
// Whether a file server sent what the client could not read (a malformed
// reply or a damaged file) since the start, rather than only not being reached.
bool FcSrvSentUnreadable();
u32 FcSrvGetPort();

// ---- Test seams ----
// The millisecond clock every timing rule reads (null: the steady clock).
void FcSrvSetClock(u32 (*now)());
// Replaces the address lookup (null: ExeAddrLookup / ExeAddrCancel).
using FcSrvLookupProc = void (*)(u32* outKey, ExeAddrLookupProc callback, const char16_t* host,
                                 u32 defaultPort, uintptr_t user);
using FcSrvCancelProc = void (*)(ExeAddrLookupProc callback, u32 key);
void FcSrvSetLookup(FcSrvLookupProc lookup, FcSrvCancelProc cancel);
// One maintenance step, as the 300 ms timer runs it.
void FcSrvMaintain();
// Tests: the next starts create no maintenance timer; the test runs the steps.
void FcSrvSetManualForTest(u32 manual);
// The socket and lookup callbacks, for tests that drive them directly.
u32 FcSrvOnSocket(ExeIoSocket* socket, u32 kind, ExeIoSocketNote* note, uintptr_t* user);
void FcSrvOnLookup(uintptr_t host, const char16_t* name, u32 count, const u8* addresses);
// Port for new addresses (until the next start reads the profile).
void FcSrvSetPort(u32 port);
// Latency of the current server, or ~0 when none.
u32 FcSrvGetCurrentLatency();
// The window last sent to the current server.
u32 FcSrvGetWindowSent();
