// The authentication protocol's receive path with its real handlers: a link
// is made and started (message 0x01), a login and a store catalogue request
// wait for their replies (in either order) and archive file 10 may be
// downloading; then the input, encrypted with the server's cipher, arrives
// cut into blocks, with a queue step after each. A malformed message must fail
// the connection; nothing may crash or read out of bounds.

#include "NetFuzzKit.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcAuthCmd.h"
#include "net/gc/GcMsgTables.h"
#include "net/gc/GcReq.h"
#include "net/gc/GcSrv.h"
#include "net/gc/GcStore.h"
#include "net/gc/NetSettings.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool ready = [] {
        netfuzz::UseTempArchive();
        NetSettingsSetDomain("");
        GcConnSelect(0, nullptr);  // the first server set: no domain, so no lookup
        GcAuthRegister();
        GcAuthSetKeepaliveTimer(0);
        return true;
    }();
    (void)ready;
    static netfuzz::Keys keys(kGcAuthChannelKind);
    static u32 id = 0;
    if (size < 3) return 0;
    const u8 mode = data[0];
    u32 cutter = data[1] | u32(data[2]) << 8;
    data += 3;
    size -= 3;
    NetSettingsSetKeyParams(keys.block.data(), u32(keys.block.size()));
    netfuzz::Sent().clear();
    uintptr_t state = 0;
    GcConnectPayload p = keys.Payload(++id);
    if (!GcAuthOnSocket(kGcNoteConnected, netfuzz::FakeSocket(), sizeof p, &p, &state)) std::abort();
    if (!GcAuthOnSocket(kGcNoteData, netfuzz::FakeSocket(), 22, keys.serverKey, &state)) std::abort();
    Rc4State server;
    MsgRc4Init(&server, 20, keys.connectionKey);
    const uintptr_t start[] = {0x01, 0x1234, 5, uintptr_t(mode & 1), 0};
    std::vector<u8> bytes = netfuzz::Encode(IGcMsgTables::kAuthRecv01, 5, start, 5);
    const size_t startLength = bytes.size();
    bytes.insert(bytes.end(), data, data + size);
    MsgRc4Crypt(&server, u32(bytes.size()), bytes.data(), bytes.data());
    if (!GcAuthOnSocket(kGcNoteData, netfuzz::FakeSocket(), u32(startLength), bytes.data(), &state)) std::abort();
    if (mode & 2) GcStoreReadCatalogue();
    GcLogin(u"account", u"password", nullptr, nullptr, 0);
    if (!(mode & 2)) GcStoreReadCatalogue();
    bool failed = false;
    for (size_t at = startLength; at < bytes.size() && !failed;) {
        cutter = cutter * 1103515245u + 12345u;
        size_t n = 1 + (cutter >> 16) % 97;
        if (n > bytes.size() - at) n = bytes.size() - at;
        failed = !GcAuthOnSocket(kGcNoteData, netfuzz::FakeSocket(), u32(n), bytes.data() + at, &state);
        GcRunRequests();
        at += n;
    }
    GcAuthOnSocket(kGcNoteClosing, netfuzz::FakeSocket(), 0, nullptr, &state);
    GcAuthOnSocket(kGcNoteClosed, netfuzz::FakeSocket(), 0, nullptr, &state);
    GcRunRequests();
    GcDestroyRequests();
    return 0;
}
