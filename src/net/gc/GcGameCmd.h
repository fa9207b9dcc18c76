#pragma once
// The game-server connection (channel kind 0): opened for the game-entry
// request, it runs its key exchange, is handed to the agents, answers the
// connection's own messages (result, close reason, frame-rate query, latency
// samples, server messages) and closes politely. Game thread only.
//
// Kept because the servers speak it: the game hello carries the account and
// play keys in the clear, before the key exchange.

#include "base/rtl/Types.h"

struct ExeIoSocket;
struct MsgConn;

constexpr u32 kGcGameHelloBytes = 64;
constexpr u32 kGcEventGameConnect = 30;
constexpr u32 kGcEventGameClosed = 31;
constexpr u32 kGcEventLatency = 162;
constexpr u32 kGcGameConnectBytes = 48;

// The request's poll: 0 while the connection is wanted and not failed, else
// the reason it ended.
s32 GcGameGetResult();
void GcGameClose();
// The protocol procedure of kind 0.
int GcGameOnSocket(u32 notification, ExeIoSocket* socket, u32 length, const void* data, uintptr_t* state);
void GcGameRegister();
void GcGameUnregister();

// Operation 0x10: event 30 {result, a, b, server address, c, d, e}.
void GcConnectGame(u32 a, u32 b, const u8 address[24], u32 c, u32 d, u32 e);
MsgConn* GcGetGameConn();
void GcGetPing(u32* latest, u32* average);

// The agents learn of the connection (or null) through this hook, installed
// by the start-up (the agents are built on this library, not below it).
using GcGameConnHook = void (*)(MsgConn* conn);
void GcGameSetConnServices(GcGameConnHook hook);
// Tests: the frame counter read for the frame-rate answer (null: the graphics core's).
void GcGameSetFrameCounter(u32 (*read)());
