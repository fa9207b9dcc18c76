#pragma once
// A message connection: one socket of the I/O layer turned into a two-way
// stream of messages of one channel. It runs the raw handshake packets until
// the connection key is agreed, then encrypts what it sends and decrypts what
// it receives. Outgoing messages collect in a 1460-byte buffer that is sent
// when full or by a pass over a pending-flush list, at most a given number of
// times per window. Incoming bytes are decoded by a resumable decoder: one
// message may arrive in any number of blocks. Game thread only, except the
// bandwidth counters.

#include "base/rtl/Types.h"
#include "net/msg/MsgChannel.h"

struct ExeIoSocket;
struct MsgConn;
struct MsgFlushList;

constexpr u32 kMsgSendBufferBytes = 1460;
constexpr u32 MSG_CONN_WAIT_KEY = 1;
constexpr u32 MSG_CONN_ENCRYPTED = 2;
// Handshake packet types.
constexpr u32 MSG_HS_CLIENT_KEY = 0;
constexpr u32 MSG_HS_SERVER_KEY = 1;
constexpr u32 MSG_HS_SERVER_NOTICE = 2;

// Value 0: the key is agreed (return nonzero to accept). Other values are a
// server notice during the handshake; the receive fails after it.
using MsgConnCallback = int (*)(void* user, u32 value);

// Null when channel (kind, 0) is not registered, or (logged) when the key
// block is not a valid 136-byte block of version 1. Seed length 0 draws 20
// random bytes; otherwise at least 20 are given. Sends the client key packet.
MsgConn* MsgConnCreate(ExeIoSocket* socket, u32 kind, MsgConnCallback callback, u32 paramSize,
                       const void* params, u32 seedLength, const void* seed);
// Frees the socket when asked; clears entry propIndex of the context's
// connection slot when not 0. Unsent bytes are dropped.
void MsgConnDestroy(MsgConn* conn, u32 freeSocket, u32 propIndex);
// 1: every byte was used. 0: the connection failed (now and for every later
// block; logged once); its owner closes it.
u32 MsgConnReceive(MsgConn* conn, const void* data, u32 length, void* user);
// Encode one message into the send buffer; dropped before the key is agreed.
// A null connection drops the message (logged once).
void MsgConnSend(MsgConn* conn, u32 size, const void* record);
void MsgConnSendArgs(MsgConn* conn, const uintptr_t* words, u32 count);
void MsgConnFlushNow(MsgConn* conn);
// The key exchange: agree on the connection's seed and send the client key
// packet; and a whole server key packet (type 1, 22 bytes) in state 1. -> 0
// when the callback refused the key.
void MsgConnStartKeyExchange(MsgConn* conn, u32 blockSize, const void* block);
u32 MsgConnOnServerKey(MsgConn* conn, void* user, const u8* packet);
void MsgConnSetNagle(MsgConn* conn, u32 enabled);
void MsgConnSetFlushLimit(MsgConn* conn, u32 windowMs, u32 most);
void MsgConnSetFlushList(MsgConn* conn, MsgFlushList* list);
u32 MsgConnGetState(const MsgConn* conn);
u32 MsgConnIsAlive(const MsgConn* conn);
// Bytes waiting in the send buffer.
u32 MsgConnGetPending(const MsgConn* conn);
// Nonzero while received bytes of an unfinished message (or handshake packet)
// wait for the rest: a close now cuts that message short.
u32 MsgConnIsMidMessage(const MsgConn* conn);

MsgFlushList* MsgFlushListCreate(u32 intervalMs);
void MsgFlushListDestroy(MsgFlushList* list);
// Seconds until the next pass; +infinity for an empty list.
float MsgFlushListGetWait(const MsgFlushList* list);
void MsgFlushListFlush(MsgFlushList* list);

// Bandwidth counters of the process: direction 0 receive, 1 send.
void MsgPerfAdd(u32 direction, u32 bytes);
u32 MsgPerfGetRate(u32 direction);

// Tests: the millisecond clock of the flush limiter, the flush lists and the
// bandwidth counters (null: the context's clock), and a fresh set of counters.
void MsgSetClock(u32 (*now)());
void MsgPerfReset();
