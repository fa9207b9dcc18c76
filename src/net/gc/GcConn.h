#pragma once
// The server connection manager: the TCP connections to the authentication
// server (kind 3) and the game server (kind 0). It finds the authentication
// server (a host-name lookup, a remembered preferred address, a random pick
// among the addresses found), connects with a fixed number of retries and
// carries every socket and lookup event to the game thread as a posted event
// (codes below). Its state is guarded by one lock, held for the whole of each
// socket notification; GcSrv is its game-thread half.

#include "base/rtl/Types.h"
#include "platform/io/ExeAddr.h"
#include "platform/io/ExeIo.h"

struct GcConnRecord;

constexpr u32 kGcKindGame = 0;
constexpr u32 kGcKindAuth = 3;
constexpr u32 kGcDefaultPort = 6112;
constexpr u32 kGcAuthHelloBytes = 16;

// Posted event codes (posted events of the game context).
constexpr u32 kGcPostFailed = 4;     // key 0, u32 kind: every attempt failed
constexpr u32 kGcPostConnected = 5;  // key 0, GcConnectPayload
constexpr u32 kGcPostClosed = 6;     // key = connection id
constexpr u32 kGcPostDestroy = 7;    // key = connection id, posted by the game thread
constexpr u32 kGcPostData = 8;       // key = connection id, the bytes
constexpr u32 kGcPostLookup = 9;     // a lookup of the authentication host finished

// Built on the socket thread when a connection is up; handed to the protocol
// with notification 1 (its size is sizeof, not a wire size: it holds pointers).
struct GcConnectPayload {
    ExeIoSocket* socket;
    GcConnRecord* record;
    u8 address[kExeIoAddrBytes];
    u32 kind;
    u32 id;
    u8 seed[20];  // seeds the key agreement
};

// Game thread, once at start: the calling thread's event context receives
// every post; port is the client port; the server-set index becomes 1.
void GcConnSetEventTarget(u32 port);
// Chooses the server set (0 at start, 1 keeps the current one) and makes sure
// an authentication connection is being made. -> 1 when the index changed.
u32 GcConnSelect(u32 index, const u8 preferred[kExeIoAddrBytes]);
// -1 while a lookup or an attempt runs; else 58 when addresses are known (all
// attempts failed), else 26 (no address was found).
s32 GcConnGetStatus();
// Opens a connection of kind to address (its port replaced by the client
// port) with 2 retries, sending the initial bytes once connected.
void GcConnOpen(u32 kind, const u8 address[kExeIoAddrBytes], const void* data, u32 length);
// The authsrv option: a dotted address with an optional ":port" (6112 without)
// becomes the whole, fixed address list -> 1. Anything else (a host name too)
// is refused: logged, the fixed mark cleared -> 0.
u32 GcConnSetAuthServer(const char16_t* text);
// Closes every open socket of the kind.
void GcConnCloseKind(u32 kind);
// Stops lookups and notifications, clears the event target, closes every socket.
void GcConnShutdown();
// After GcConnShutdown: waits until no record and no lookup is left, at most
// ms. -> false (logged) when some were still left: the socket or lookup layer
// never reported their end. Going on is safe, since every late report finds
// no event target and only releases.
bool GcConnWaitIdle(u32 ms);
constexpr u32 kGcIdleWaitMs = 10000;

// Game thread, on kGcPostConnected: takes the reference the post carries ->
// the record, or null when the manager dropped it at shutdown (the payload's
// record and socket must then not be touched).
GcConnRecord* GcConnClaim(const GcConnRecord* record, u32 id);
// Releases one reference of a record (the game thread's, from GcSrv).
void GcConnRelease(GcConnRecord* record);
ExeIoSocket* GcConnGetSocket(const GcConnRecord* record);
u32 GcConnGetKind(const GcConnRecord* record);

// Tests: the lookup (null: the platform's) and its cancel, the random
// generator's seed (0: drawn from the random pool at GcConnSetEventTarget),
// and the counter of live records and lookups.
using GcLookupProc = void (*)(u32* outKey, ExeAddrLookupProc callback, const char16_t* host, u32 defaultPort,
                              uintptr_t user);
using GcLookupCancelProc = void (*)(ExeAddrLookupProc callback, u32 key);
void GcConnSetLookup(GcLookupProc lookup, GcLookupCancelProc cancel);
void GcConnSetRandomSeed(u32 seed);
s32 GcConnGetLiveCount();
void GcConnGetPreferred(u8 out[kExeIoAddrBytes]);
// The notification procedure of every socket of this module, and the lookup completion.
u32 GcConnOnSocket(ExeIoSocket* socket, u32 notification, ExeIoSocketNote* note, uintptr_t* user);
void GcConnOnLookup(uintptr_t tag, const char16_t* host, u32 count, const u8* addresses);
