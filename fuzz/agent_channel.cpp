// The agent channel with its real handlers on the shared game channel, beside
// the game connection's own: a keyed connection receives the input, encrypted
// with the server's cipher and cut into blocks, with client-time advances
// between the blocks. Behind it a store with a map rectangle and a map with
// one obstacle. A bad value is dropped with its line; when the framing breaks
// the connection closes and a fresh one takes the rest. Nothing may crash or
// read out of bounds.

#include "NetFuzzKit.h"
#include "base/rtl/Prop.h"
#include "client/CliRegister.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgStore.h"
#include "engine/agent/AgFakeMap.h"
#include "net/gc/GcGameCmd.h"
#include "net/msg/MsgChannel.h"

namespace {

void Listen(const AgNotification*, s32) {}

void Kind(u32, u32 kindData, u32, AgNotifyProc* callback, void**, float* radii, u32* tags) {
    // Kind data picks: refused, plain, or with contact radii.
    if (kindData % 7 == 3) return;
    *callback = Listen;
    if (kindData % 5 == 1) {
        radii[0] = 120;
        radii[1] = 60;
        tags[0] = tags[1] = 1;
    }
}

MsgConn* Open(const netfuzz::Keys& keys, Rc4State* server) {
    MsgConn* conn =
        MsgConnCreate(netfuzz::FakeSocket(), 0, [](void*, u32) { return 1; }, 136, keys.block.data(), 20, keys.seed);
    uintptr_t user[2] = {};
    MsgConnReceive(conn, keys.serverKey, 22, user);
    MsgRc4Init(server, 20, keys.connectionKey);
    AgApiSetConnection(conn);
    return conn;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static netfuzz::Keys* keys = [] {
        CliRegisterAll();
        GcGameRegister();
        GcGameSetFrameCounter([] { return 0u; });
        return new netfuzz::Keys(0);
    }();
    if (size < 2) return 0;
    u32 cutter = data[0] | u32(data[1]) << 8;
    data += 2;
    size -= 2;
    // Each input starts from an empty store, so that a finding replays alone.
    if (void* store = PropGet(kPropSlotAgent)) {
        AgStoreDestroy(store);
        PropSet(kPropSlotAgent, nullptr);
    }
    agfake::Current().obstacles = {{300, 0, 60}};
    agfake::Install();
    const float bounds[4] = {-3000, -3000, 3000, 3000};
    AgApiSetMapBounds(bounds);
    for (u32 kind = 1; kind <= 5; ++kind) AgApiRegisterKind(kind, Kind);
    netfuzz::Sent().clear();
    Rc4State server;
    MsgConn* conn = Open(*keys, &server);
    std::vector<u8> bytes(data, data + size);
    for (size_t at = 0; at < bytes.size();) {
        cutter = cutter * 1103515245u + 12345u;
        size_t n = 1 + (cutter >> 16) % 97;
        if (n > bytes.size() - at) n = bytes.size() - at;
        MsgRc4Crypt(&server, u32(n), bytes.data() + at, bytes.data() + at);
        uintptr_t user[2] = {};
        if (!MsgConnReceive(conn, bytes.data() + at, u32(n), user)) {
            MsgConnDestroy(conn, 0, 0);
            conn = Open(*keys, &server);
        }
        if ((cutter >> 8) & 1) AgApiAdvanceClientTime(s32((cutter >> 9) % 400));
        at += n;
        netfuzz::Sent().clear();
    }
    AgApiSetConnection(nullptr);
    MsgConnDestroy(conn, 0, 0);
    AgApiRemoveAll(1);
    return 0;
}
