/*
 * Keeps the message tables that connections look codes up in. Registration finds or creates a
 * channel and copies each entry into the slot given by the low 16 bits of its first descriptor
 * word. A connection then acquires a counted reference and reads the tables without the lock. That
 * works because registration asserts that the registry holds the sole reference, so the tables
 * stay fixed while a connection uses them. The lock guards the list and the reference counts.
 */
#include "net/msg/MsgChannel.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/List.h"
#include "net/msg/MsgFormat.h"

#include <mutex>
#include <new>

struct MsgChannel : CRefObject {
    TLink link;
    u32 kind = 0;
    u32 side = 0;
    u32 largestRecord = 0;
    TArray<MsgSendEntry> send{32};
    TArray<MsgRecvEntry> recv{32};
};

namespace IMsgChannel {

struct Registry {
    std::mutex lock;
    TList<MsgChannel> channels{ListLinkOffset(&MsgChannel::link)};
    ~Registry() {
        std::lock_guard<std::mutex> g(lock);
        while (MsgChannel* c = ListFirst(channels)) {
            ListUnlink(channels, c);
            c->Release();
        }
    }
};

Registry& R() {
    static Registry r;
    return r;
}

// Registry lock held.
MsgChannel* FindLocked(u32 kind, u32 side) {
    for (MsgChannel* c = ListFirst(R().channels); c; c = ListNext(R().channels, c))
        if (c->kind == kind && c->side == side) return c;
    return nullptr;
}

template <class Entry>
void Grow(TArray<Entry>& table, const Entry* entries, u32 count) {
    u32 top = 0;
    for (u32 i = 0; i < count; ++i) {
        KV_ASSERT(entries[i].wordCount != 0 && entries[i].descriptor != nullptr);
        const u32 code = entries[i].descriptor[0] & 0xFFFF;
        // The table must reach the highest code: entries with codes 3 and 9 need 10 slots. The
        // unused slots are zeroed, and their wordCount of 0 marks them empty.
        if (code + 1 > top) top = code + 1;
    }
    if (top > table.Count()) table.SetCountZeroed(top);
}

}  // namespace IMsgChannel

using namespace IMsgChannel;

void MsgChannelRegister(u32 kind, u32 side, const MsgSendEntry* send, u32 sendCount,
                        const MsgRecvEntry* recv, u32 recvCount) {
    KV_ASSERT(send != nullptr || sendCount == 0);
    KV_ASSERT(recv != nullptr || recvCount == 0);
    std::lock_guard<std::mutex> g(R().lock);
    MsgChannel* c = FindLocked(kind, side);
    if (!c) {
        c = new MsgChannel;
        // This is the registry's own reference, given back on unregistering or at process exit.
        c->AddRef();
        c->kind = kind;
        c->side = side;
        ListInsert(R().channels, c, LIST_INSERT_BEFORE, nullptr);
    }
    // Tables may not change under a connection that holds the channel.
    KV_ASSERT(c->RefCount() == 1);

    // The small limit goes to one direction of the kinds below 128: sending on side 0, receiving
    // on any other side. Kinds from 128 up get the large limit both ways.
    const u32 sendLimit = side == 0 && kind < 128 ? kMsgFieldLimitSmall : kMsgFieldLimitLarge;
    const u32 recvLimit = side != 0 && kind < 128 ? kMsgFieldLimitSmall : kMsgFieldLimitLarge;
    Grow(c->send, send, sendCount);
    for (u32 i = 0; i < sendCount; ++i) {
        MsgSendEntry& slot = c->send[send[i].descriptor[0] & 0xFFFF];
        // Checked before the copy, so a second module cannot replace a code that is already taken.
        KV_ASSERT(slot.wordCount == 0);
        slot = send[i];
        KV_ASSERT(MsgFormatValidate(slot.descriptor, slot.wordCount, sendLimit) <= kMsgRecordLimit);
    }
    Grow(c->recv, recv, recvCount);
    for (u32 i = 0; i < recvCount; ++i) {
        KV_ASSERT(recv[i].handler != nullptr);
        MsgRecvEntry& slot = c->recv[recv[i].descriptor[0] & 0xFFFF];
        KV_ASSERT(slot.wordCount == 0);
        slot = recv[i];
        const u32 size = MsgFormatValidate(slot.descriptor, slot.wordCount, recvLimit);
        KV_ASSERT(size <= kMsgRecordLimit);
        // Receiving records alone count here, since the value sizes the area a connection decodes
        // into.
        if (size > c->largestRecord) c->largestRecord = size;
    }
}

void MsgChannelUnregister(u32 kind, u32 side) {
    std::lock_guard<std::mutex> g(R().lock);
    MsgChannel* c = FindLocked(kind, side);
    if (!c) return;
    ListUnlink(R().channels, c);
    c->Release();
}

MsgChannel* MsgChannelAcquire(u32 kind, u32 side, u32* largestRecord) {
    std::lock_guard<std::mutex> g(R().lock);
    MsgChannel* c = FindLocked(kind, side);
    if (!c) return nullptr;
    // Taken under the same lock as the lookup, so an unregister cannot drop the channel in
    // between.
    c->AddRef();
    if (largestRecord) *largestRecord = c->largestRecord;
    return c;
}

void MsgChannelRelease(MsgChannel* channel) {
    KV_ASSERT(channel != nullptr);
    std::lock_guard<std::mutex> g(R().lock);
    channel->Release();
}

const MsgSendEntry* MsgChannelFindSend(const MsgChannel* channel, u32 code) {
    KV_ASSERT(channel != nullptr);
    KV_ASSERT(code < channel->send.Count() && channel->send[code].wordCount != 0);
    return &channel->send[code];
}

const MsgRecvEntry* MsgChannelFindRecv(const MsgChannel* channel, u32 code) {
    KV_ASSERT(channel != nullptr);
    // Covers both a code past the table and a gap inside it. The code comes from the peer, so it
    // yields null where the sending lookup asserts.
    if (code >= channel->recv.Count() || channel->recv[code].wordCount == 0) return nullptr;
    return &channel->recv[code];
}

u32 MsgChannelGetKind(const MsgChannel* channel) {
    return channel->kind;
}
