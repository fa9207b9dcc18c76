// The network crypto kernels beside OpenSSL in the same run: SHA-1 over 1 MiB
// and over 28-byte inputs, RC4 in 1460-byte blocks, and modular exponentiation
// at 512 bits (the key agreement) and 2048 bits with e = 65537 (the credential
// encryption). OpenSSL is measured on its plain code paths: the program sets
// OPENSSL_ia32cap=0:0 and starts itself again before libcrypto initialises
// (pass --unmasked for a reference run with the processor's extensions).

#include <benchmark/benchmark.h>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "net/msg/BigNum.h"
#include "net/crypt/CptApi.h"
#include "net/msg/MsgKey.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The generator is seeded explicitly and its sequence is fixed by the C++ standard, so two
// benchmarks that pass the same size and seed work on identical bytes. Each byte is the low 8 bits
// of one 32-bit draw.
std::vector<u8> Random(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> b(n);
    for (u8& x : b) x = u8(rng());
    return b;
}

void ShaOurs(benchmark::State& state) {
    const std::vector<u8> data = Random(size_t(state.range(0)), 1);
    u8 out[20];
    for (auto _ : state) {
        CptHash(kCptHashSha1, out, u32(data.size()), data.data());
        benchmark::DoNotOptimize(out);
    }
    // The product is formed in 64 bits: at 1 MiB an iteration, 2048 iterations already reach 2^31
    // bytes.
    state.SetBytesProcessed(s64(state.iterations()) * state.range(0));
}

void ShaOpenSsl(benchmark::State& state) {
    const std::vector<u8> data = Random(size_t(state.range(0)), 1);
    u8 out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    const EVP_MD* md = EVP_sha1();
    for (auto _ : state) {
        // The one-shot call sets up and releases a digest context each time, a cost that is lost
        // in the 1 MiB case but weighs on the 28-byte one.
        EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(s64(state.iterations()) * state.range(0));
}

// With its padding byte and 8-byte length, a 28-byte message takes 37 bytes and fits one 64-byte
// SHA-1 block. That case therefore shows the cost of a single block plus the call, while 1 MiB
// shows the bulk rate.
BENCHMARK(ShaOurs)->Arg(1 << 20)->Arg(28);
BENCHMARK(ShaOpenSsl)->Arg(1 << 20)->Arg(28);

void Rc4Ours(benchmark::State& state) {
    const std::vector<u8> key = Random(20, 2), data = Random(1460, 3);
    std::vector<u8> out(1460);
    Rc4State rc4;
    // The key is set once, outside the timed loop. The cipher state then runs on from block to
    // block, so the figure covers the keystream and not the key schedule.
    MsgRc4Init(&rc4, 20, key.data());
    for (auto _ : state) {
        MsgRc4Crypt(&rc4, 1460, data.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(s64(state.iterations()) * 1460);
}

void Rc4OpenSsl(benchmark::State& state) {
    const std::vector<u8> key = Random(20, 2), data = Random(1460, 3);
    std::vector<u8> out(1460);
    // OpenSSL 3 keeps RC4 in its legacy provider, so this fetch depends on main having loaded that
    // provider before the benchmarks run.
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The order matters: the cipher is chosen first without a key, then the length is changed from
    // RC4's default of 16 bytes to 20, and the key is given last so that all 20 bytes are used.
    EVP_EncryptInit_ex2(ctx, rc4, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_set_key_length(ctx, 20);
    EVP_EncryptInit_ex2(ctx, nullptr, key.data(), nullptr, nullptr);
    int n = 0;
    for (auto _ : state) {
        EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), 1460);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(s64(state.iterations()) * 1460);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc4);
}

BENCHMARK(Rc4Ours);
BENCHMARK(Rc4OpenSsl);

// Operands: modulus of bits (odd, top bit set), base below it, and either a
// full-length exponent or 65537.
struct Operands {
    std::vector<u8> m, base, exponent;
    // The bytes are little-endian, so back() is the most significant. Setting the modulus's top
    // bit and clearing the base's keeps the base smaller at equal length. The seeds 4, 5 and 6
    // keep the operands different from each other, yet the same for both libraries.
    Operands(u32 bits, bool e65537) : m(Random(bits / 8, 4)), base(Random(bits / 8, 5)) {
        m.back() |= 0x80;
        m[0] |= 1;
        base.back() &= 0x7F;
        // The bytes {1, 0, 1} read as 1 + 0 * 256 + 1 * 65536 = 65537.
        exponent = e65537 ? std::vector<u8>{1, 0, 1} : Random(bits / 8, 6);
    }
};

void ModExpOurs(benchmark::State& state) {
    const Operands op(u32(state.range(0)), state.range(1) != 0);
    BigNum m, b, e, r;
    // Each number, the result included, is initialised before its first use and freed after the
    // loop; the result is reused by all iterations.
    for (BigNum* n : {&m, &b, &e, &r}) BigNumInit(n);
    BigNumFromBytes(&m, u32(op.m.size()), op.m.data());
    BigNumFromBytes(&b, u32(op.base.size()), op.base.data());
    BigNumFromBytes(&e, u32(op.exponent.size()), op.exponent.data());
    for (auto _ : state) {
        BigNumModExp(&r, &b, &e, &m);
        benchmark::DoNotOptimize(r.words);
    }
    for (BigNum* n : {&m, &b, &e, &r}) BigNumFree(n);
}

void ModExpOpenSsl(benchmark::State& state) {
    const Operands op(u32(state.range(0)), state.range(1) != 0);
    BN_CTX* ctx = BN_CTX_new();
    // The little-endian reader matches the byte order of Operands; the usual BN_bin2bn would
    // reverse the bytes and move the top and odd bits to the wrong ends.
    BIGNUM* m = BN_lebin2bn(op.m.data(), int(op.m.size()), nullptr);
    BIGNUM* b = BN_lebin2bn(op.base.data(), int(op.base.size()), nullptr);
    BIGNUM* e = BN_lebin2bn(op.exponent.data(), int(op.exponent.size()), nullptr);
    BIGNUM* r = BN_new();
    for (auto _ : state) {
        BN_mod_exp(r, b, e, m, ctx);
        benchmark::DoNotOptimize(r);
    }
    BN_free(m), BN_free(b), BN_free(e), BN_free(r);
    BN_CTX_free(ctx);
}

// The first argument is the size in bits, the second picks the exponent: 0 for full length, 1 for
// 65537.
BENCHMARK(ModExpOurs)->Args({512, 0})->Args({2048, 1});
BENCHMARK(ModExpOpenSsl)->Args({512, 0})->Args({2048, 1});

}  // namespace

int main(int argc, char** argv) {
    bool unmasked = false;
    // Collects the arguments for the benchmark library without the program's own flag.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--unmasked") == 0)
            unmasked = true;
        else
            args.push_back(argv[i]);
    }
    // libcrypto reads its capability mask when it loads: start again with it set.
    if (!unmasked && !std::getenv("OPENSSL_ia32cap")) {
        // The new process inherits this variable, and finding it set is what stops it from
        // starting itself again. A value already set by the user is kept for the same reason.
        setenv("OPENSSL_ia32cap", "0:0", 1);
        // The original argv is passed on unchanged. execv returns only on failure, and then the
        // run goes on in this process.
        execv("/proc/self/exe", argv);
    }
    // Loading any provider explicitly turns off the automatic loading of the default one, so that
    // one has to be loaded by name as well.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* plain = OSSL_PROVIDER_load(nullptr, "default");
    // The count is taken before the null is appended, which gives the library the usual argv
    // layout: count entries, then a null pointer.
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (legacy) OSSL_PROVIDER_unload(legacy);
    if (plain) OSSL_PROVIDER_unload(plain);
    return 0;
}
