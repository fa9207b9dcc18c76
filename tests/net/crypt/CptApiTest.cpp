// SHA-1, the key mix and the RC4 key objects, against OpenSSL where it has
// the same function.

#include "net/crypt/CptApi.h"

#include "net/msg/OsslOracle.h"
#include "net/crypt/CptRc4.h"

#include <cstring>

namespace {

using kvtest::Bytes;

Bytes Hash(const Bytes& data) {
    Bytes out(20);
    CptHash(kCptHashSha1, out.data(), u32(data.size()), data.data());
    return out;
}

TEST(CptApiTest, HashIsSha1WithEachWordReversed) {
    const Bytes abc = {'a', 'b', 'c'};
    const Bytes h = Hash(abc);
    // The standard digest of abc starts A9 99 3E 36 47 06 81 6A; turning round each four-byte word
    // gives these bytes.
    EXPECT_EQ(Bytes(h.begin(), h.begin() + 8), (Bytes{0x36, 0x3E, 0x99, 0xA9, 0x6A, 0x81, 0x06, 0x47}));
    std::mt19937 rng(17);
    // Every padding case around the 56- and 64-byte block edges, and a long input.
    for (size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 100000}) {
        // Padding takes at least nine bytes, a marker and an 8-byte length: 55 bytes still fit
        // into one 64-byte block, 56 need a second.
        const Bytes data = kvtest::RandomBytes(rng, length);
        EXPECT_EQ(Hash(data), kvtest::OsslSha1Words(data)) << length;
    }
    // The same over several buffers.
    const void* parts[] = {"a", "bc"};
    const u32 lengths[] = {1, 2};
    Bytes v(20);
    CptHashVector(kCptHashSha1, v.data(), 2, lengths, parts);
    EXPECT_EQ(v, h);
}

TEST(CptApiTest, KeyDeriveRepeatsShortInputsAndFoldsLongOnes) {
    // The mix depends only on the 20 folded bytes.
    const Bytes eight = {1, 2, 3, 4, 5, 6, 7, 8};
    // Eight bytes twice and then the first four again fill the 20.
    const Bytes repeated = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
    Bytes long25(25);
    for (u32 i = 0; i < 25; ++i) long25[i] = u8(i * 7 + 1);
    Bytes folded(long25.begin(), long25.begin() + 20);
    // Bytes from 20 on are XORed back in from the start: byte 20 is 141 and byte 0 is 1, so the
    // folded byte 0 is 140.
    for (u32 i = 20; i < 25; ++i) folded[i - 20] ^= long25[i];
    const struct {
        Bytes a, b;
    } same[] = {{eight, repeated}, {long25, folded}};
    for (const auto& c : same) {
        TArray<u8> ka, kb;
        CptKeyDerive(kCptKeyRc4, u32(c.a.size()), c.a.data(), &ka);
        CptKeyDerive(kCptKeyRc4, u32(c.b.size()), c.b.data(), &kb);
        ASSERT_EQ(ka.Count(), 20u);
        EXPECT_EQ(Bytes(ka.begin(), ka.end()), Bytes(kb.begin(), kb.end()));
        // Equal keys alone would also come from plain folding; this shows that a further step
        // follows.
        EXPECT_NE(Bytes(ka.begin(), ka.end()), c.b) << "the bytes are mixed";
    }
}

TEST(CptApiTest, KeyObjectsCryptAsRc4AndKeepTheirStreamAcrossCalls) {
    std::mt19937 rng(4);
    const Bytes key = kvtest::RandomBytes(rng, 20);
    const Bytes data = kvtest::RandomBytes(rng, 8);
    HCryptKey h = CptKeyCreate(kCptKeyRc4, 20, key.data());
    TArray<u8> first, second;
    CptKeyCrypt(h, &first, 3, data.data());
    // Has to go on at keystream byte 3. If the stream started again, the joined output would
    // differ from the one-pass result from there on.
    CptKeyCrypt(h, &second, 5, data.data() + 3);
    Bytes both(first.begin(), first.end());
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(both, kvtest::OsslRc4(key, data));
    HandleClose(h);
    // The object is a valid RC4 key, but its handle carries another type code, and that alone must
    // stop the call. The statement runs in the death test's child process, so no handle is left
    // behind here.
    EXPECT_DEATH(CptKeyCrypt(HandleCreate(new CRc4Key(key.data(), 20), "HOther", FourCC("othr")), &first, 1,
                             data.data()),
                 "accessKey");
}

}  // namespace
