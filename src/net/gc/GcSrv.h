#pragma once
// The game-thread half of the server connection manager: one record per live
// connection, and the handler of the manager's posted events, which hands
// connect, data and close notifications to the protocol of the connection's
// kind.

#include "base/rtl/Types.h"
#include "platform/io/ExeIo.h"

// Notifications of a protocol procedure.
constexpr u32 kGcNoteFailed = 0;     // every attempt failed; no record
constexpr u32 kGcNoteConnected = 1;  // data: GcConnectPayload; 0 refuses (closed at once)
constexpr u32 kGcNoteClosing = 2;
constexpr u32 kGcNoteClosed = 3;     // the record is destroyed after the call
constexpr u32 kGcNoteData = 4;       // 0 closes the connection

// (notification, socket, length, data, the protocol's state word) -> int.
using GcProtocolProc = int (*)(u32 notification, ExeIoSocket* socket, u32 length, const void* data,
                               uintptr_t* state);

// The protocols of kinds 3 and 0 and the request queue's step after each
// event. Until they are set, a connection is refused and logged.
struct GcSrvProcs {
    GcProtocolProc auth;
    GcProtocolProc game;
    void (*stepRequests)();
};
void GcSrvSetProcs(const GcSrvProcs& procs);

// Registers the handler of posted events on the calling thread's context.
void GcSrvStart();
// Undoes GcSrvStart (the API shuts down): a later start registers once again.
void GcSrvStop();
// The handler of posted events (codes 4 to 9; others are left alone).
struct EvtInfo;
void GcSrvOnEvent(const EvtInfo* info, const void* payload);
// Kind 0 the game protocol, kind 3 the authentication protocol.
GcProtocolProc GcSrvGetProtocol(u32 kind);
// Closes the socket of every record.
void GcSrvCloseAll();
// Notification 3 to each record's protocol, then destroys it, until none is left.
void GcSrvDestroyAll();
// Live records (tests).
u32 GcSrvGetCount();
