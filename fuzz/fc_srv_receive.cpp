// The file-server client's receive path: any bytes from a current server, cut
// into reads by sizes taken from the input, against a fake file cache and
// scripted sockets. A refused stream must drop the server; a file handed on
// must have the sizes its header announced.
#include "base/rtl/ByteLe.h"
#include "net/fc/FcSrv.h"
#include "net/gc/NetSettings.h"
#include "platform/io/ExeIo.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

u32 g_now = 1000;
u32 Now() {
    return g_now;
}
u32 g_changes = 0;

const FcSrvCache kCache = {
    [](u32, u32, u32) { ++g_changes; },
    [](u32, u32, u32 size, u32 transferSize, u8* data) -> u32 {
        Check(data && size && transferSize && transferSize <= size && size <= kFcSrvMaxFileBytes);
        delete[] data;
        return 1;
    },
    [](u32) {},
};

std::vector<uintptr_t> g_pending;
u32 g_key = 0;
u32 Connect(u32* outId, const u8*, ExeIoSocketNotify, u32 key, const void*, u32, u32, u32) {
    g_key = key;
    *outId = 1;
    return 10035;
}
u32 Send(ExeIoSocket*, const void*, u32) {
    return 0;
}
void Shutdown(ExeIoSocket*, u32) {}
void Close(ExeIoSocketNotify, u32) {}
void Free(ExeIoSocket*) {}
void Lookup(u32* key, ExeAddrLookupProc, const char16_t*, u32, uintptr_t user) {
    *key = 1;
    g_pending.push_back(user);
}
void Cancel(ExeAddrLookupProc callback, u32) {
    std::vector<uintptr_t> pending;
    pending.swap(g_pending);
    for (uintptr_t u : pending) callback(u, u"", 0, nullptr);
}

void Setup() {
    ExeIoBackend& b = ExeIoGetBackend();
    b.socketConnect = Connect;
    b.socketSend = Send;
    b.socketShutdown = Shutdown;
    b.socketClose = Close;
    b.socketFree = Free;
    b.socketSetNagle = [](ExeIoSocket*, u32) {};
    ExeIoEnsureStarted();
    NetSettingsSetDomain("");
    FcSrvSetClock(Now);
    FcSrvSetLookup(Lookup, Cancel);
    FcSrvSetCache(&kCache);
    NetSettingsSetFileServer(1, u"file-server");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    g_changes = 0;
    FcSrvStart(0);
    u8 address[kExeIoAddrBytes];
    ExeAddrMake(address, 0x7F000001, 6112);
    std::erase(g_pending, uintptr_t(0));
    FcSrvOnLookup(0, u"file-server", 1, address);
    ExeIoSocket* socket = reinterpret_cast<ExeIoSocket*>(uintptr_t(64));
    uintptr_t user = 0;
    ExeIoSocketNote note{};
    note.key = g_key;
    Check(FcSrvOnSocket(socket, kExeIoSocketConnected, &note, &user) == 1);
    // The first byte chooses the read sizes; the rest is the stream, in a
    // buffer as large as the socket layer's.
    const u32 cut = size ? 1 + data[0] * 11 : 1;
    std::vector<u8> pending;
    u32 result = 1;
    for (size_t at = size ? 1 : 0; at < size && result;) {
        const size_t n = std::min<size_t>(cut, size - at);
        pending.insert(pending.end(), data + at, data + at + n);
        at += n;
        if (pending.size() > kExeIoSocketReceiveBytes) pending.resize(kExeIoSocketReceiveBytes);
        ExeIoSocketNote d{};
        d.data = pending.data();
        d.length = u32(pending.size());
        result = FcSrvOnSocket(socket, kExeIoSocketData, &d, &user);
        Check(d.consumed <= d.length);
        if (result) pending.erase(pending.begin(), pending.begin() + d.consumed);
        g_now += 7;
    }
    if (!result) Check(FcSrvGetStatus() != 2);
    ExeIoSocketNote c{};
    FcSrvOnSocket(socket, kExeIoSocketClosed, &c, &user);
    FcSrvStop();
    return 0;
}
