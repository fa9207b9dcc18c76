// The message connection's receive path on outside bytes, cut into blocks of
// sizes taken from the input. Mode 0: raw handshake packets before the key is
// agreed. Mode 1: message bytes after the key, encrypted here with the
// server's cipher so that the decoder sees exactly the input. The channel uses
// every field kind and an array. A malformed message must fail the connection
// (receive returns 0, then 0 for good); nothing may crash or read out of bounds.

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"
#include "net/msg/BigNum.h"
#include "net/msg/MsgConn.h"
#include "net/msg/MsgFormat.h"
#include "net/msg/MsgKey.h"
#include "platform/io/ExeIo.h"

#include <cstdlib>
#include <vector>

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

std::vector<u8> s_sent;
u32 CatchSend(ExeIoSocket*, const void* data, u32 length) {
    const u8* p = static_cast<const u8*>(data);
    s_sent.insert(s_sent.end(), p, p + length);
    return 1;
}

struct Setup {
    std::vector<u8> block;
    u8 seed[20];
    u8 serverKey[22];
    u8 connectionKey[20];

    Setup() {
        const MsgRecvEntry recv[] = {{kAll, 17, Handler}, {kString, 2, Handler}, {kWord, 2, Handler},
                                     {kArray, 5, Handler}};
        MsgChannelRegister(kKind, 0, nullptr, 0, recv, 4);
        ExeIoGetBackend().socketSend = CatchSend;
        // A group over a one-word modulus (any modulus works, and a small one
        // keeps each run's key agreement cheap): p, g = 2, the server's y and Y.
        u8 p[64] = {0xFB, 0xFF, 0xFF, 0xFF}, y[64];
        for (u32 i = 0; i < 64; ++i) y[i] = u8(i * 91 + 5);
        BigNum bp, by, bg, bY;
        for (BigNum* n : {&bp, &by, &bg, &bY}) BigNumInit(n);
        BigNumFromBytes(&bp, 64, p);
        BigNumFromBytes(&by, 64, y);
        BigNumFromU32(&bg, 2);
        BigNumModExp(&bY, &bg, &by, &bp);
        block.assign(136, 0);
        LePut32(block.data(), 1);
        LePut32(block.data() + 4, 2);
        MemCopy(block.data() + 8, p, 64);
        u32 length = 0;
        const u8* Y = BigNumBytes(&bY, &length);
        MemCopy(block.data() + 72, Y, length);
        for (u32 i = 0; i < 20; ++i) seed[i] = u8(i + 1), connectionKey[i] = u8(0xA0 + i);
        // The client's X for this seed, and the server's answer to it.
        MsgConn* c = MsgConnCreate(reinterpret_cast<ExeIoSocket*>(&s_sent), kKind, Callback, 136, block.data(),
                                   20, seed);
        BigNum bx, bk;
        BigNumInit(&bx);
        BigNumInit(&bk);
        BigNumFromBytes(&bx, u32(s_sent.size() - 2), s_sent.data() + 2);
        BigNumModExp(&bk, &bx, &by, &bp);
        u8 mask[20] = {};
        const u8* k = BigNumBytes(&bk, &length);
        MemCopy(mask, k, length < 20 ? length : 20);
        serverKey[0] = 1;
        serverKey[1] = 22;
        for (u32 i = 0; i < 20; ++i) serverKey[2 + i] = connectionKey[i] ^ mask[i];
        MsgConnDestroy(c, 0, 0);
        for (BigNum* n : {&bp, &by, &bg, &bY, &bx, &bk}) BigNumFree(n);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static Setup setup;
    if (size < 3) return 0;
    const u32 mode = data[0] & 1;
    u32 cutter = data[1] | u32(data[2]) << 8;
    data += 3;
    size -= 3;
    s_sent.clear();
    MsgConn* c = MsgConnCreate(reinterpret_cast<ExeIoSocket*>(&s_sent), kKind, Callback, 136, setup.block.data(),
                               20, setup.seed);
    std::vector<u8> bytes(data, data + size);
    if (mode == 1) {
        if (MsgConnReceive(c, setup.serverKey, 22, nullptr) != 1) std::abort();
        Rc4State server;
        MsgRc4Init(&server, 20, setup.connectionKey);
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
