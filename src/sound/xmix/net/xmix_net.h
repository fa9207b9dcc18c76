#pragma once
// The library's TCP layer (IPv4, POSIX sockets): connect with a time-out that
// also covers the host-name look-up, listen, accept, whole sends and receives,
// and lines; the status line of an HTTP or ICY response; Base64. Only result
// codes leave it.

#include "sound/xmix/xmix.h"

using XMixSocket = s32;
constexpr XMixSocket kXMixNoSocket = -1;

// The process-wide time-out of look-ups, connects and every send and receive.
constexpr u32 kXMixNetTimeoutMs = 5000;

XMixResult XMixNetInit();
XMixResult XMixNetShutdown();
// 0; 42 no socket; 50 refused or timed out; 52 the name not resolved within the time-out.
XMixResult XMixNetConnect(const char* host, u32 port, XMixSocket* out);
// Non-blocking, on 127.0.0.1 only, backlog 3.
XMixResult XMixNetListen(u32 port, XMixSocket* out);
// 53 when no connection waits.
XMixResult XMixNetAccept(XMixSocket listener, XMixSocket* out);
XMixResult XMixNetClose(XMixSocket socket);
// Ends both directions: a receive waiting on the socket in another thread returns.
XMixResult XMixNetShutdownSocket(XMixSocket socket);
XMixResult XMixNetWrite(XMixSocket socket, const void* data, u32 length, u32* written);
// Receives exactly size bytes: 22 the peer closed, 51 error or time-out, 53 would block (non-blocking sockets).
XMixResult XMixNetRead(XMixSocket socket, void* buffer, u32 size, u32* read);
// One line without CR and LF, at most size - 1 characters stored, terminated.
XMixResult XMixNetReadLine(XMixSocket socket, char* buffer, u32 size);

// Tests: the time-out in ms (0 restores 5000).
void XMixNetSetTimeoutForTest(u32 ms);
u32 XMixNetTimeout();

// Protocols of a status line.
constexpr s32 kXMixNetHttp10 = 0;
constexpr s32 kXMixNetHttp11 = 1;
constexpr s32 kXMixNetIcy = 2;

// Ends the two tokens in place; 0 or 37.
XMixResult XMixNetParseStatusLine(char* line, s32 length, s32* protocol, s32* status);

struct XMixBase64Input {
    const char* text;  // NUL-terminated
};
// RFC 4648 with padding, NUL-terminated; 37 when it does not fit.
XMixResult XMixBase64Encode(const XMixBase64Input* input, char* out, s32 outLength);
