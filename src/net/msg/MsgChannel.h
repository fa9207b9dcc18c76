#pragma once
// Message channels: the sending (client to server) and receiving (server to
// client, with a handler each) tables of one protocol, indexed by message
// code, in one process-wide registry keyed by (kind, side). Kind 3 is the
// authentication server, kind 0 the game server, shared by several modules.

#include "base/rtl/Types.h"

struct MsgChannel;

// Returns nonzero to go on; 0 fails the connection.
using MsgHandlerProc = int (*)(const void* record, void* user);

struct MsgSendEntry {
    const u32* descriptor;
    u32 wordCount;  // 0: empty
};

struct MsgRecvEntry {
    const u32* descriptor;
    u32 wordCount;  // 0: empty
    MsgHandlerProc handler;
};

// Adds the entries to channel (kind, side), creating it when absent. Tables may
// be null with count 0. A malformed table, a code registered twice, a record
// above 8192 bytes or a channel that a connection holds is fatal.
void MsgChannelRegister(u32 kind, u32 side, const MsgSendEntry* send, u32 sendCount,
                        const MsgRecvEntry* recv, u32 recvCount);
// Removes the channel; connections that hold it keep it alive.
void MsgChannelUnregister(u32 kind, u32 side);
// A counted reference and the largest receiving record, or null.
MsgChannel* MsgChannelAcquire(u32 kind, u32 side, u32* largestRecord);
void MsgChannelRelease(MsgChannel* channel);
// A code without a sending entry is fatal.
const MsgSendEntry* MsgChannelFindSend(const MsgChannel* channel, u32 code);
// Null for a code without a receiving entry.
const MsgRecvEntry* MsgChannelFindRecv(const MsgChannel* channel, u32 code);
u32 MsgChannelGetKind(const MsgChannel* channel);
