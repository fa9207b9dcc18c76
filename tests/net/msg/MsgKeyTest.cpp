// Key agreement against OpenSSL's modular exponentiation, and the message
// layer's RC4 by its properties (its key mix has no outside oracle).

#include "net/msg/MsgKey.h"

#include "MsgTestPeer.h"

namespace {

using kvtest::Bytes;

Bytes Words(const BigNum& n) {
    u32 length = 0;
    const u8* p = BigNumBytes(&n, &length);
    return Bytes(p, p + length);
}

TEST(MsgKeyTest, ClientAndSharedValuesMatchOpenSsl) {
    BN_CTX* ctx = BN_CTX_new();
    for (u32 seedValue : {1u, 2u, 3u}) {
        kvtest::KeyBlock keys(seedValue);
        std::mt19937 rng(seedValue);
        Bytes seed = kvtest::RandomBytes(rng, 20);
        if (seedValue == 3) seed[16] = seed[17] = seed[18] = seed[19] = 0;  // a four-word seed
        BigNum shared, client, s, x;
        for (BigNum* n : {&shared, &client, &s, &x}) BigNumInit(n);
        MsgKeyAgree(136, keys.block.data(), 20, seed.data(), &shared, &client);
        // x is the seed expanded to 512 bits (no oracle for the expansion).
        BigNumFromBytes(&s, 20, seed.data());
        BigNumFromSeed(&x, 512, &s);
        const Bytes xb = Words(x);
        BIGNUM *bx = kvtest::OsslBn(xb), *bp = kvtest::OsslBn(keys.p), *bg = BN_new(), *r = BN_new();
        BIGNUM* bY = kvtest::OsslBn(Bytes(keys.block.begin() + 72, keys.block.end()));
        BN_set_word(bg, 2);
        BN_mod_exp(r, bg, bx, bp, ctx);
        Bytes expectX = kvtest::OsslLe(r);
        while (expectX.size() % 4) expectX.push_back(0);
        EXPECT_EQ(Words(client), expectX);
        BN_mod_exp(r, bY, bx, bp, ctx);
        Bytes expectK = kvtest::OsslLe(r);
        while (expectK.size() % 4) expectK.push_back(0);
        EXPECT_EQ(Words(shared), expectK);
        // The server's side, from X and its private value, reaches the same K.
        Bytes k20 = Words(shared);
        k20.resize(20, 0);
        EXPECT_EQ(keys.Mask(Words(client)), k20);
        BN_free(bx), BN_free(bp), BN_free(bg), BN_free(r), BN_free(bY);
        for (BigNum* n : {&shared, &client, &s, &x}) BigNumFree(n);
    }
    BN_CTX_free(ctx);
}

TEST(MsgKeyTest, ABadBlockAgreesNothing) {
    kvtest::KeyBlock keys;
    Bytes v2 = keys.block;
    v2[0] = 2;
    const Bytes seed(20, 9);
    for (const auto& [size, block] : {std::pair{u32(136), v2.data()}, std::pair{u32(135), keys.block.data()}}) {
        BigNum shared, client;
        BigNumInit(&shared);
        BigNumInit(&client);
        MsgKeyAgree(size, block, 20, seed.data(), &shared, &client);
        EXPECT_EQ(shared.count + client.count, 0u);
        BigNumFree(&shared);
        BigNumFree(&client);
    }
}

Bytes Stream(const Bytes& key, const std::vector<u32>& pieces, const Bytes& data) {
    Rc4State state;
    MsgRc4Init(&state, u32(key.size()), key.data());
    Bytes out(data.size());
    u32 at = 0;
    for (u32 n : pieces) {
        MsgRc4Crypt(&state, n, data.data() + at, out.data() + at);
        at += n;
    }
    return out;
}

TEST(MsgKeyTest, TheCipherIsOneStreamPerStateAndShortKeysArePaddedWithZeros) {
    std::mt19937 rng(104);
    const Bytes data = kvtest::RandomBytes(rng, 30);
    const Bytes key20 = kvtest::RandomBytes(rng, 20);
    EXPECT_EQ(Stream(key20, {10, 20}, data), Stream(key20, {30}, data));
    EXPECT_NE(Stream(key20, {30}, data), data);
    Bytes key5(key20.begin(), key20.begin() + 5);
    Bytes padded = key5;
    padded.resize(20, 0);
    EXPECT_EQ(Stream(key5, {30}, data), Stream(padded, {30}, data));
    Bytes other = key20;
    other[19] ^= 1;
    EXPECT_NE(Stream(other, {30}, data), Stream(key20, {30}, data)) << "every key byte counts";
    // A copy of the state decrypts what the original encrypted.
    Rc4State send;
    MsgRc4Init(&send, 20, key20.data());
    Rc4State receive = send;
    Bytes cipher(30), plain(30);
    MsgRc4Crypt(&send, 30, data.data(), cipher.data());
    MsgRc4Crypt(&receive, 30, cipher.data(), plain.data());
    EXPECT_EQ(plain, data);
    EXPECT_DEATH(MsgRc4Init(&send, 21, Bytes(21).data()), "MsgKey");
}

TEST(MsgKeyTest, TheStreamIsRc4OverTheMixedKey) {
    // The mixed key is not visible, but the stream after the schedule must be
    // RC4's: the shared core against OpenSSL with a 20-byte key.
    std::mt19937 rng(5);
    const Bytes key = kvtest::RandomBytes(rng, 20);
    const Bytes data = kvtest::RandomBytes(rng, 3000);
    Rc4State state;
    Rc4Schedule(&state, key.data(), 20);
    Bytes out(data.size());
    for (u32 at = 0; at < data.size(); at += 1460) {
        const u32 n = u32(std::min<size_t>(1460, data.size() - at));
        MsgRc4Crypt(&state, n, data.data() + at, out.data() + at);
    }
    EXPECT_EQ(out, kvtest::OsslRc4(key, data));
}

}  // namespace

// The loopback server mixes the key with its own, separate code and runs RC4
// through OpenSSL: both must give the same stream for every key length.
#include "loopsrv/LsCrypto.h"

namespace {

TEST(MsgKeyTest, TheMixedStreamMatchesTheLoopbackServersOwnMixingAndOpenSslRc4) {
    ASSERT_TRUE(loopsrv::CryptoInit());
    std::mt19937 rng(20);
    for (u32 length = 0; length <= 20; ++length) {
        const Bytes key = kvtest::RandomBytes(rng, length);
        const Bytes data = kvtest::RandomBytes(rng, 1500);
        u8 mixed[20];
        loopsrv::MixKey(key.data(), length, mixed);
        loopsrv::Rc4 theirs;
        ASSERT_TRUE(theirs.Init(mixed));
        Bytes expected(data.size());
        theirs.Crypt(data.data(), data.size(), expected.data());
        EXPECT_EQ(Stream(key, {700, 800}, data), expected) << length;
    }
}

}  // namespace
