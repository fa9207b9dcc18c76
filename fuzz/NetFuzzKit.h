#pragma once
// Shared by the protocol harnesses: a key-agreement block over a one-word
// modulus (any modulus works, and a small one keeps each run cheap), the
// server's key packet for a fixed seed, the server's cipher, a socket whose
// sends are caught, and a reader that cuts the input into blocks.

#include "base/rtl/ByteLe.h"
#include "base/rtl/Mem.h"
#include "net/gc/GcConn.h"
#include "net/msg/BigNum.h"
#include "net/msg/MsgConn.h"
#include "net/msg/MsgFormat.h"
#include "net/msg/MsgKey.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/File.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

#include <vector>

namespace netfuzz {

inline std::vector<u8>& Sent() {
    static std::vector<u8> sent;
    return sent;
}

inline u32 CatchSend(ExeIoSocket*, const void* data, u32 length) {
    const u8* p = static_cast<const u8*>(data);
    Sent().insert(Sent().end(), p, p + length);
    return 1;
}

inline ExeIoSocket* FakeSocket() {
    return reinterpret_cast<ExeIoSocket*>(&Sent());
}

// The fake socket has no real one behind it: its sends are caught, its Nagle
// and shutdown calls ignored. Process-wide until the caller puts them back.
inline void CatchSocketCalls() {
    ExeIoGetBackend().socketSend = CatchSend;
    ExeIoGetBackend().socketSetNagle = [](ExeIoSocket*, u32) {};
    ExeIoGetBackend().socketShutdown = [](ExeIoSocket*, u32) {};
}

struct Keys {
    std::vector<u8> block;
    u8 seed[20];
    u8 serverKey[22];
    u8 connectionKey[20];

    // kind: a registered channel kind, used once to learn the client's X.
    explicit Keys(u32 kind) {
        CatchSocketCalls();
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
        Sent().clear();
        MsgConn* c = MsgConnCreate(FakeSocket(), kind, [](void*, u32) { return 1; }, 136, block.data(), 20, seed);
        BigNum bx, bk;
        BigNumInit(&bx);
        BigNumInit(&bk);
        BigNumFromBytes(&bx, u32(Sent().size() - 2), Sent().data() + 2);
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

    GcConnectPayload Payload(u32 id) const {
        GcConnectPayload p{};
        p.socket = FakeSocket();
        p.kind = 0;
        p.id = id;
        MemCopy(p.seed, seed, 20);
        return p;
    }
};

// A default archive of its own in a temporary folder (the protocol keeps its
// remembered address, machine id and file 10 there).
inline void UseTempArchive() {
    char folder[] = "/tmp/kvfuzzXXXXXX";
    if (!mkdtemp(folder)) std::abort();
    std::u16string path;
    for (const char* c = folder; *c; ++c) path += char16_t(*c);
    path += u"/data.dat";
    u32 error = 0;
    HArchive archive = ArchiveOpen(path.c_str(), 3, &error, nullptr);
    if (!archive) std::abort();
    ArchiveSetDefault(archive);
}

// Encodes one message in argument form into bytes.
inline std::vector<u8> Encode(const u32* format, u32 words, const uintptr_t* args, u32 count) {
    std::vector<u8> out;
    MsgEncodeArgs(format, words, args, count,
                  [](void* context, const void* data, u32 length) {
                      auto* o = static_cast<std::vector<u8>*>(context);
                      const u8* p = static_cast<const u8*>(data);
                      o->insert(o->end(), p, p + length);
                  },
                  &out);
    return out;
}

}  // namespace netfuzz
