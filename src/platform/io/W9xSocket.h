#pragma once
// The socket back end of the I/O layer: TCP client connections whose events
// arrive as select messages on the hidden window "IoSelectWindow" of the
// socket thread "W9xSock". Every notification runs on that thread. Received
// bytes are offered in place from a 2920-byte buffer; bytes the kernel does
// not take at once wait in the socket's send queue.

#include "platform/io/ExeIo.h"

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
// the id of a socket record and the bytes waiting in its send queue.
void W9xSocketSetLastId(u32 lastId);
u32 W9xSocketGetId(const ExeIoSocket* socket);
u32 W9xSocketGetQueued(ExeIoSocket* socket);
