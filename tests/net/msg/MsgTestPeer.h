#pragma once
// The server's side of a message connection for tests: a key block with a
// private value known to the test, OpenSSL's arithmetic for the server's half
// of the key agreement, the server key packet, and the two ciphers. The
// client's sends are caught through the I/O layer's socket-send slot.

#include "OsslOracle.h"
#include "net/msg/MsgConn.h"
#include "net/msg/MsgFormat.h"
#include "net/msg/MsgKey.h"
#include "platform/io/ExeIo.h"

#include <cstring>

namespace kvtest {

// A 136-byte key block {1, g = 2, p, Y = g^y mod p} and the server's y.
struct KeyBlock {
    Bytes block;
    Bytes p, y;

    explicit KeyBlock(u32 seed = 1) {
        std::mt19937 rng(seed);
        p = RandomBytes(rng, 64);
        p[63] |= 0x80;
        p[0] |= 1;
        y = RandomBytes(rng, 64);
        BN_CTX* ctx = BN_CTX_new();
        BIGNUM *bp = OsslBn(p), *by = OsslBn(y), *bg = BN_new(), *bY = BN_new();
        BN_set_word(bg, 2);
        BN_mod_exp(bY, bg, by, bp, ctx);
        Bytes Y(64);
        BN_bn2lebinpad(bY, Y.data(), 64);
        block = {1, 0, 0, 0, 2, 0, 0, 0};
        block.insert(block.end(), p.begin(), p.end());
        block.insert(block.end(), Y.begin(), Y.end());
        BN_free(bp), BN_free(by), BN_free(bg), BN_free(bY);
        BN_CTX_free(ctx);
    }

    // The first 20 bytes of K = X^y mod p in the byte form (whole words).
    Bytes Mask(const Bytes& clientPublic) const {
        BN_CTX* ctx = BN_CTX_new();
        BIGNUM *bx = OsslBn(clientPublic), *bp = OsslBn(p), *by = OsslBn(y), *bk = BN_new();
        BN_mod_exp(bk, bx, by, bp, ctx);
        Bytes k = OsslLe(bk);
        while (k.size() % 4) k.push_back(0);
        k.resize(20, 0);
        BN_free(bx), BN_free(bp), BN_free(by), BN_free(bk);
        BN_CTX_free(ctx);
        return k;
    }
};

// Everything the fake socket was given, in order.
struct SendLog {
    static Bytes& Bytes_() {
        static Bytes b;
        return b;
    }
    static u32 Send(ExeIoSocket*, const void* data, u32 length) {
        const u8* p = static_cast<const u8*>(data);
        Bytes_().insert(Bytes_().end(), p, p + length);
        return 1;
    }
};

// Installs the recording send for the test's lifetime.
struct SendHook {
    u32 (*saved)(ExeIoSocket*, const void*, u32);
    SendHook() : saved(ExeIoGetBackend().socketSend) {
        ExeIoGetBackend().socketSend = SendLog::Send;
        SendLog::Bytes_().clear();
    }
    ~SendHook() { ExeIoGetBackend().socketSend = saved; }
    SendHook(const SendHook&) = delete;
    SendHook& operator=(const SendHook&) = delete;
    Bytes Take() {
        Bytes b;
        b.swap(SendLog::Bytes_());
        return b;
    }
};

inline ExeIoSocket* FakeSocket() {
    static u8 socket;
    return reinterpret_cast<ExeIoSocket*>(&socket);
}

// The server's half of one connection.
struct Peer {
    const KeyBlock& keys;
    Bytes clientPublic;
    Bytes connectionKey;
    Rc4State toClient{}, fromClient{};

    explicit Peer(const KeyBlock& k) : keys(k), connectionKey(20) {
        for (u32 i = 0; i < 20; ++i) connectionKey[i] = u8(0xC0 + i * 3);
    }

    // Reads the client key packet; false when it is malformed.
    bool TakeClientKey(const Bytes& sent) {
        if (sent.size() < 2 || sent[0] != 0 || sent[1] != sent.size() || (sent.size() - 2) % 4) return false;
        clientPublic.assign(sent.begin() + 2, sent.end());
        return true;
    }

    Bytes ServerKey() {
        const Bytes mask = keys.Mask(clientPublic);
        Bytes packet = {1, 22};
        for (u32 i = 0; i < 20; ++i) packet.push_back(connectionKey[i] ^ mask[i]);
        MsgRc4Init(&toClient, 20, connectionKey.data());
        fromClient = toClient;
        return packet;
    }

    Bytes Encrypt(const Bytes& plain) {
        Bytes out(plain.size());
        MsgRc4Crypt(&toClient, u32(plain.size()), plain.data(), out.data());
        return out;
    }

    Bytes Decrypt(const Bytes& cipher) {
        Bytes out(cipher.size());
        MsgRc4Crypt(&fromClient, u32(cipher.size()), cipher.data(), out.data());
        return out;
    }
};

inline void AppendBytes(void* context, const void* data, u32 length) {
    auto* out = static_cast<Bytes*>(context);
    const u8* p = static_cast<const u8*>(data);
    out->insert(out->end(), p, p + length);
}

// The wire bytes of one message.
inline Bytes Wire(const u32* d, u32 wordCount, const std::vector<uintptr_t>& args) {
    Bytes out;
    MsgEncodeArgs(d, wordCount, args.data(), u32(args.size()), AppendBytes, &out);
    return out;
}

}  // namespace kvtest
