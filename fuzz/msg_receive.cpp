// The message connection's receive path on outside bytes, cut into blocks of
// sizes taken from the input. Mode 0: raw handshake packets before the key is
// agreed. Mode 1: message bytes after the key, encrypted here with the
// server's cipher so that the decoder sees exactly the input. The channel uses
// every field kind and an array. A malformed message must fail the connection
// (receive returns 0, then 0 for good); nothing may crash or read out of bounds.

#include "NetFuzzKit.h"

namespace {

constexpr u32 kKind = 131;
const u32 kAll[] = {1, 0x10, 0x1, 0x2, 0x3, 0x204, 0x308, 0x1409, 0x805, 0x5C0B, 0x6,
                    0x802B, 0xA, 0x1417, 0x30C, 0x404, 0x417};
const u32 kString[] = {2, 0x1417};
const u32 kWord[] = {0, 0x404};
const u32 kArray[] = {5, 0x80C, 0x104, 0x40B, 0x6};

int Handler(const void* record, void*) {
    // A word of 0xDEAD is refused, so that path is reached too.
    return MsgRecordGet32(record, 0) == 0 && MsgRecordGet32(record, 4) == 0xDEAD ? 0 : 1;
}

int Callback(void*, u32) {
    return 1;
}

// The channel is registered before the keys are made: making them connects once.
struct Setup {
    Setup() {
        const MsgRecvEntry recv[] = {{kAll, 17, Handler}, {kString, 2, Handler}, {kWord, 2, Handler},
                                     {kArray, 5, Handler}};
        MsgChannelRegister(kKind, 0, nullptr, 0, recv, 4);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static Setup channel;
    static netfuzz::Keys keys(kKind);
    if (size < 3) return 0;
    const u32 mode = data[0] & 1;
    u32 cutter = data[1] | u32(data[2]) << 8;
    data += 3;
    size -= 3;
    netfuzz::Sent().clear();
    MsgConn* c = MsgConnCreate(netfuzz::FakeSocket(), kKind, Callback, 136, keys.block.data(),
                               20, keys.seed);
    std::vector<u8> bytes(data, data + size);
    if (mode == 1) {
        if (MsgConnReceive(c, keys.serverKey, 22, nullptr) != 1) std::abort();
        Rc4State server;
        MsgRc4Init(&server, 20, keys.connectionKey);
        MsgRc4Crypt(&server, u32(bytes.size()), bytes.data(), bytes.data());
    }
    u32 failed = 0;
    for (size_t at = 0; at < bytes.size();) {
        cutter = cutter * 1103515245u + 12345u;
        size_t n = 1 + (cutter >> 16) % 97;
        if (n > bytes.size() - at) n = bytes.size() - at;
        const u32 ok = MsgConnReceive(c, bytes.data() + at, u32(n), nullptr);
        if (failed && ok) std::abort();  // a failed connection stays failed
        if (!ok) failed = 1;
        at += n;
    }
    if (failed != (MsgConnIsAlive(c) ? 0u : 1u)) std::abort();  // every failure is the connection's
    MsgConnDestroy(c, 0, 0);
    return 0;
}
