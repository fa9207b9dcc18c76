#pragma once
// A small scripted client for the loopback server's own tests, built from the
// server's independent pieces (POSIX sockets, the field codec, OpenSSL). Every
// read waits at most the given time.

#include "base/rtl/Types.h"
#include "LsCodec.h"
#include "LsCrypto.h"

#include <memory>
#include <vector>

namespace loopsrv {

class Peer {
public:
    Peer();
    ~Peer();
    bool Connect(u16 port);
    bool SendRaw(const std::vector<u8>& bytes);
    // Exactly n bytes, or false on timeout or close.
    bool ReadRaw(size_t n, u32 timeoutMs, std::vector<u8>* out);
    // True when the server closed the connection (after any unread bytes).
    bool WaitClosed(u32 timeoutMs);

    static std::vector<u8> AuthHello();
    // The 64-byte game hello with the given keys (16 bytes each).
    static std::vector<u8> GameHello(const u8 accountKey[16], const u8 playKey[16]);
    // Sends the client key packet from the key block.
    bool SendKey(const std::vector<u8>& keyBlock);
    // Reads the 22-byte server key packet and starts both ciphers.
    bool ReadKey(u32 timeoutMs);
    // The connection key the server chose (after ReadKey).
    const u8* ConnectionKey() const { return ck_; }

    // Messages of the authentication role (game = the game connection's).
    void UseGameTables();
    bool Send(const Msg& m);
    // Encrypts and sends bytes as they are (messages the tables refuse).
    bool SendEncrypted(std::vector<u8> plain);
    bool Recv(u32 timeoutMs, Msg* out);
    // Exactly n decrypted bytes, undecoded (messages the tables refuse).
    bool RecvPlain(size_t n, u32 timeoutMs, std::vector<u8>* out);

private:
    int fd_ = -1;
    std::vector<u8> plain_;  // decrypted bytes not yet decoded
    u8 k20_[20] = {};
    u8 ck_[20] = {};
    std::unique_ptr<Rc4> rx_, tx_;
    Table out_, in_;
};

}  // namespace loopsrv
