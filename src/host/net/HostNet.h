#pragma once
// Our own small network layer: non-blocking TCP sockets whose readiness is
// reported as messages posted to a window of the window layer, and host-name
// lookups whose answers arrive the same way.
//
// One poll thread watches every socket that asked for messages (unless the
// window's thread watches its own, see NetWatchFromThisThread). Each kind of
// readiness is reported once and then waits until the owner has acted on it:
//   read     after a receive that found nothing waiting (would-block);
//   write    after a send that did not take everything;
//   connect  once, when a started connection succeeded or failed; a
//            successful one is followed by a write message;
//   close    once, when the connection broke or was shut down; the socket is
//            not watched any more after that.
// Error numbers are the ones the program compares against (10035 would-block,
// 10057 not connected, ...), mapped from errno.

#include "base/rtl/Types.h"
#include "host/win/HostWin.h"

namespace host {

// A socket of this layer; 0 = none. Numbers are never reused in one process,
// so a late message never names a newer socket.
using NetSock = u32;

// Error numbers.
enum : u32 {
    NetErrInterrupted = 10004,
    NetErrBadHandle = 10009,
    NetErrAccess = 10013,
    NetErrFault = 10014,
    NetErrInvalid = 10022,
    NetErrTooManyFiles = 10024,
    NetErrWouldBlock = 10035,
    NetErrInProgress = 10036,
    NetErrAlready = 10037,
    NetErrNotSocket = 10038,
    NetErrMsgSize = 10040,
    NetErrAddrInUse = 10048,
    NetErrAddrNotAvail = 10049,
    NetErrNetDown = 10050,
    NetErrNetUnreach = 10051,
    NetErrConnAborted = 10053,
    NetErrConnReset = 10054,
    NetErrNoBuffers = 10055,
    NetErrIsConn = 10056,
    NetErrNotConn = 10057,
    NetErrShutdown = 10058,
    NetErrTimedOut = 10060,
    NetErrConnRefused = 10061,
    NetErrHostUnreach = 10065,
    NetErrHostNotFound = 11001,
    NetErrTryAgain = 11002,
    NetErrNoRecovery = 11003,
    NetErrNoData = 11004,
};
u32 NetErrorFromErrno(int err);

// Events (the low word of a select message's lp; the error number is the high word).
enum : u32 {
    NetEventRead = 1,
    NetEventWrite = 2,
    NetEventConnect = 16,
    NetEventClose = 32,
};
inline intptr_t NetSelectParam(u32 event, u32 error) {
    return intptr_t(u32(event & 0xFFFF) | (error << 16));
}

// A TCP socket for IPv4, non-blocking. 0 on failure, with the error in *error.
NetSock NetSocketCreate(u32* error);
// Closes the socket and stops watching it; no message for it is posted after
// this returns (messages already posted stay in the window's queue).
void NetClose(NetSock s);
// Kernel buffer sizes; 0 leaves that one alone. 0 or an error.
u32 NetSetBufferSizes(NetSock s, u32 sendBytes, u32 receiveBytes);
// TCP no-delay (Nagle's algorithm off when on). 0 or an error.
u32 NetSetNoDelay(NetSock s, bool on);

// Posts msg to win for the events asked for: wp = the socket, lp =
// NetSelectParam(event, error). Call before NetConnect. 0 or an error.
u32 NetSelect(NetSock s, WinId win, u32 msg, u32 events);

// On: sockets selected from now on for windows of the calling thread are
// watched by the thread itself while it waits for its messages (MsgGet or
// MsgWait; MsgPeek alone does not watch), instead of by the poll thread, so
// data arriving wakes the thread at once. Reports and their rules are the
// same. Off, or when the thread ends: its sockets go back to the poll thread.
// 0 or an error (the poll thread then goes on watching).
u32 NetWatchFromThisThread(bool on);

// Starts a connection to an IPv4 address and port, both in network byte order.
// -> 0 connected, NetErrWouldBlock in progress, else the error. Whatever the
// result, the connect message follows with the outcome.
u32 NetConnect(NetSock s, u32 addressNet, u16 portNet);
// Sends what the kernel takes now (never raising a signal). -> bytes sent, or
// -1 with the error in *error.
s32 NetSend(NetSock s, const void* data, u32 length, u32* error);
// Receives up to length bytes; 0 is the peer's end (or a length of 0). -> bytes
// or -1 with the error in *error.
s32 NetRecv(NetSock s, void* buffer, u32 length, u32* error);
// Shuts both directions down. 0 or an error.
u32 NetShutdown(NetSock s);
// The socket's pending error (cleared by reading it), also the one a finished
// connect reported. 0 or an error; the call itself failing gives its error.
u32 NetGetPendingError(NetSock s);
// Address and port of the peer, in network byte order. 0 or an error
// (NetErrNotConn while there is no connection).
u32 NetGetPeer(NetSock s, u32* addressNet, u16* portNet);

// ---------------------------------------------------------------------------
// Host-name lookups (IPv4)

constexpr u32 kNetHostMaxAddresses = 32;
// What a lookup fills in: the address family (2), the address length (4) and
// the addresses in network byte order.
struct NetHostAnswer {
    u16 family = 0;
    u16 addressLength = 0;
    u32 count = 0;
    u32 addresses[kNetHostMaxAddresses] = {};
};

// Starts resolving name; when done, fills *answer and posts msg to win with
// wp = the request and lp = answer size | error << 16. Names under the
// reserved domain "invalid" fail at once without asking the network.
// -> the request (never 0), or 0 when it could not be started.
u32 NetLookupStart(const char* name, WinId win, u32 msg, NetHostAnswer* answer);
// After this returns the request neither writes its answer nor posts.
// false when it was not outstanding any more (its message may be on the way).
bool NetLookupCancel(u32 request);
// A lookup started without a window (win 0) posts nothing: its caller polls.
// -> true once it was answered, with its error (0 when *answer holds the
// addresses) in *error; the request is then done. false while it runs.
bool NetLookupPoll(u32 request, u32* error);

// ---------------------------------------------------------------------------
// Failure switches for tests of the callers' failure paths

enum class NetFault : u32 {
    SocketCreate = 1,  // creating a socket fails (too many open files)
    LookupStart = 2,   // a lookup cannot be started
    LookupHold = 4,    // answers are held back until the switch is cleared
};
void NetFaultSet(NetFault f, bool on);
bool NetFaultIsSet(NetFault f);

}  // namespace host
