#pragma once
// The socket back end of the I/O layer: TCP client connections whose events
// arrive as select messages on the hidden window "IoSelectWindow" of the
// socket thread "W9xSock". Every notification runs on that thread. Received
// bytes are offered in place from a 2920-byte buffer; bytes the kernel does
// not take at once wait in the socket's send queue.

#include "base/rtl/Types.h"
#include "platform/ExeIo.h"

// Notification kinds.
constexpr u32 kExeIoSocketFailed = 0;     // connect failed; the socket is null and freed after
constexpr u32 kExeIoSocketConnected = 1;  // result 0: shut down and close
constexpr u32 kExeIoSocketClosed = 2;     // reported once; no record
constexpr u32 kExeIoSocketData = 4;       // result 0: shut down without the close message

// Bytes of the receive buffer (two Ethernet-sized TCP segments).
constexpr u32 kExeIoSocketReceiveBytes = 2920;

// The record handed to a notification procedure.
struct ExeIoSocketNote {
    u32 key;        // kinds 0 and 1: the connect key
    u32 reserved;   // 0
    u8* data;       // kind 4: the receive buffer
    u32 length;     // kind 4: bytes in the buffer
    u32 consumed;   // kind 4: bytes the procedure consumed (0 on entry); the rest stays
    u8 local[24];   // kinds 0 and 1: zero
    u8 peer[24];    // kind 1: the peer's socket address; kind 0: zero
    u32 firstByte;  // kinds 0 and 1: the first byte of the initial data, or 0
};

// The back end's operations (see ExeIo.h for the public ones).
u32 W9xSocketConnect(u32* outId, const u8* address, ExeIoSocketNotify notify, u32 key,
                     const void* data, u32 length, u32 sendBuffer, u32 receiveBuffer);
void W9xSocketClose(ExeIoSocketNotify notify, u32 socketId);
u32 W9xSocketSend(ExeIoSocket* socket, const void* data, u32 length);
void W9xSocketShutdown(ExeIoSocket* socket, u32 post);
void W9xSocketFree(ExeIoSocket* socket);
// TCP no-delay set to the opposite of enabled.
void W9xSocketSetNagle(ExeIoSocket* socket, u32 enabled);

// Part of the I/O layer's shutdown: closes the select window and waits for
// the socket thread. A later connect starts it again.
void W9xSocketStopThread();

// Test settings: the socket id handed out last (ids wrap from 0xFFFFFFFF to 1),
// and the id of a socket record.
void W9xSocketSetLastId(u32 lastId);
u32 W9xSocketGetId(const ExeIoSocket* socket);
