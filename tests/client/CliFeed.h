#pragma once
// Server messages as bytes through a message connection of the shared game
// channel in its keyed state, as the protocol fuzz harnesses feed them; and
// the ids of what the client sent back. Each Open registers the shared
// channel afresh: the game modules' tables and the game connection's own.

#include "NetFuzzKit.h"
#include "client/CliRegister.h"
#include "net/gc/GcGameCmd.h"
#include "net/msg/MsgChannel.h"
#include "net/msg/MsgFormat.h"

#include <vector>

namespace kvtest {

class CliFeed {
public:
    void Open() {
        MsgChannelUnregister(0, 0);
        CliRegisterAll();
        GcGameRegister();
        saved = ExeIoGetBackend();
        static netfuzz::Keys keys(0);
        netfuzz::CatchSocketCalls();
        conn = MsgConnCreate(netfuzz::FakeSocket(), 0, [](void*, u32) { return 1; }, 136, keys.block.data(), 20,
                             keys.seed);
        uintptr_t user[2] = {};
        MsgConnReceive(conn, keys.serverKey, 22, user);
        MsgRc4Init(&toClient, 20, keys.connectionKey);
        MsgRc4Init(&fromClient, 20, keys.connectionKey);
        netfuzz::Sent().clear();
        sentIds.clear();
    }
    void Close() {
        if (conn) MsgConnDestroy(conn, 0, 0);
        conn = nullptr;
        GcGameUnregister();
        // A later test's real connection must reach the real socket layer.
        ExeIoGetBackend().socketSend = saved.socketSend;
        ExeIoGetBackend().socketSetNagle = saved.socketSetNagle;
        ExeIoGetBackend().socketShutdown = saved.socketShutdown;
    }
    // False once the connection refused the bytes.
    bool Feed(std::vector<u8> bytes) {
        MsgRc4Crypt(&toClient, u32(bytes.size()), bytes.data(), bytes.data());
        uintptr_t user[2] = {};
        return MsgConnReceive(conn, bytes.data(), u32(bytes.size()), user) != 0;
    }
    // The wire form of a record of a server-to-client message.
    static std::vector<u8> Wire(const void* record, u32 size) {
        u32 id;
        std::memcpy(&id, record, 4);
        const MsgRecvEntry* e = nullptr;
        if (MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr)) {
            e = MsgChannelFindRecv(ch, id);
            MsgChannelRelease(ch);
        }
        std::vector<u8> out;
        if (!e) return out;
        MsgEncodeRecord(e->descriptor, e->wordCount, record, size,
                        [](void* context, const void* data, u32 length) {
                            auto* o = static_cast<std::vector<u8>*>(context);
                            o->insert(o->end(), static_cast<const u8*>(data), static_cast<const u8*>(data) + length);
                        },
                        &out);
        return out;
    }
    // The bytes the client sent since the last call, deciphered.
    std::vector<u8> SentBytes() {
        MsgConnFlushNow(conn);
        std::vector<u8> raw;
        raw.swap(netfuzz::Sent());
        MsgRc4Crypt(&fromClient, u32(raw.size()), raw.data(), raw.data());
        return raw;
    }
    // The ids of the field-less messages the client sent since the last call.
    std::vector<u32> Sent() {
        MsgConnFlushNow(conn);
        std::vector<u8>& raw = netfuzz::Sent();
        MsgRc4Crypt(&fromClient, u32(raw.size()), raw.data(), raw.data());
        pending.insert(pending.end(), raw.begin(), raw.end());
        raw.clear();
        std::vector<u32> ids;
        for (size_t i = 0; i + 1 < pending.size(); i += 2) ids.push_back(pending[i] | u32(pending[i + 1]) << 8);
        pending.clear();
        return ids;
    }

    MsgConn* conn = nullptr;
    std::vector<u32> sentIds;

private:
    ExeIoBackend saved{};
    Rc4State toClient{}, fromClient{};
    std::vector<u8> pending;
};

}  // namespace kvtest
