// The game connection's own messages with their real handlers: a game-entry
// request opens the connection (the connect itself is faked), the key is
// agreed, and the input, encrypted with the server's cipher, arrives cut into
// blocks. A malformed message or a close reason must fail the connection;
// nothing may crash or read out of bounds.

#include "NetFuzzKit.h"
#include "base/rtl/Prop.h"
#include "events/EvtApi.h"
#include "net/gc/GcGameCmd.h"
#include "net/gc/GcMsgTables.h"
#include "net/gc/GcReq.h"
#include "net/gc/GcSrv.h"
#include "net/gc/NetSettings.h"

#include <cstdlib>

namespace {
u32 NoConnect(u32* outId, const u8*, ExeIoSocketNotify, u32, const void*, u32, u32, u32) {
    *outId = 1;
    return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    // The key exchange starts the connection's timers, which belong to the
    // calling thread's event context: the harness thread works in one of its
    // own for each input, and leaves it after, since the process tears down
    // its default context at exit. The context is never stepped (the timers
    // only wait) nor handed to the I/O layer's workers, whose poll would
    // outlive it at exit.
    static PropContextTable* const table = [] {
        static const EvtTestHooks kNoWorkers{[](u32 (*)(u32, u32)) {}, [](u32 (*)(u32, u32)) {}, [] {}, nullptr};
        EvtSetHooksForTest(&kNoWorkers);
        return EvtContextNew(0, nullptr, 0, nullptr)->table;
    }();
    struct InContext {
        InContext() { PropSetContextTable(table); }
        ~InContext() { PropSetContextTable(nullptr); }
    } const inContext;
    static const bool ready = [] {
        GcGameRegister();
        GcGameSetFrameCounter([] { return 0u; });
        ExeIoGetBackend().socketConnect = NoConnect;
        return true;
    }();
    (void)ready;
    static netfuzz::Keys keys(kGcGameChannelKind);
    static u32 id = 0;
    if (size < 2) return 0;
    u32 cutter = data[0] | u32(data[1]) << 8;
    data += 2;
    size -= 2;
    NetSettingsSetKeyParams(keys.block.data(), u32(keys.block.size()));
    netfuzz::Sent().clear();
    GcGameUnregister();
    GcGameRegister();  // a fresh result
    const u8 address[24] = {2, 0, 0, 1, 127, 0, 0, 1};
    GcConnectGame(1, 2, address, 3, 4, 5);
    uintptr_t state = 0;
    GcConnectPayload p = keys.Payload(++id);
    if (!GcGameOnSocket(kGcNoteConnected, netfuzz::FakeSocket(), sizeof p, &p, &state)) std::abort();
    if (!GcGameOnSocket(kGcNoteData, netfuzz::FakeSocket(), 22, keys.serverKey, &state)) std::abort();
    if (!GcGetGameConn()) std::abort();
    GcRunRequests();
    Rc4State server;
    MsgRc4Init(&server, 20, keys.connectionKey);
    std::vector<u8> bytes(data, data + size);
    MsgRc4Crypt(&server, u32(bytes.size()), bytes.data(), bytes.data());
    bool failed = false;
    for (size_t at = 0; at < bytes.size() && !failed;) {
        cutter = cutter * 1103515245u + 12345u;
        size_t n = 1 + (cutter >> 16) % 97;
        if (n > bytes.size() - at) n = bytes.size() - at;
        failed = !GcGameOnSocket(kGcNoteData, netfuzz::FakeSocket(), u32(n), bytes.data() + at, &state);
        GcRunRequests();
        at += n;
    }
    GcGameOnSocket(kGcNoteClosing, netfuzz::FakeSocket(), 0, nullptr, &state);
    GcGameOnSocket(kGcNoteClosed, netfuzz::FakeSocket(), 0, nullptr, &state);
    GcRunRequests();
    GcDestroyRequests();
    return 0;
}
