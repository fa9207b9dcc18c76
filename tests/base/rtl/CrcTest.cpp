/*
 * Runs four CRC-32 routines behind one function type through the same inputs and compares them
 * with a known value and with zlib. Impls builds the table of routines, and the loops skip an
 * entry whose Has check fails, because that routine cannot be relied on to run there. Running
 * values go in and come out in finished form, so a result can be fed straight into the next call.
 */
#include "base/rtl/Crc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

using CrcProc = u32 (*)(u32, const void*, size_t);

struct CrcImpl {
    const char* name;
    CrcProc proc;
    bool available;
};

std::vector<CrcImpl> Impls() {
    return {{"dispatch", CrcCompute, true},
            {"sliced", ICrc::ComputeSliced, true},
            {"clmul", ICrc::ComputeClmul, ICrc::HasClmul()},
            {"wide", ICrc::ComputeWide, ICrc::HasWide()}};
}

std::vector<u8> RandomBytes(size_t n, u32 seed) {
    std::mt19937 gen(seed);
    std::vector<u8> v(n);
    for (auto& b : v) b = u8(gen());
    return v;
}

TEST(Crc, CheckValueAndContinuation) {
    const char* digits = "123456789";
    for (const auto& impl : Impls()) {
        if (!impl.available) continue;
        SCOPED_TRACE(impl.name);
        EXPECT_EQ(impl.proc(0, digits, 9), 0xCBF43926u);
        EXPECT_EQ(impl.proc(impl.proc(0, digits, 5), digits + 5, 4), 0xCBF43926u);
        EXPECT_EQ(impl.proc(0x12345678, nullptr, 0), 0x12345678u);
        EXPECT_EQ(impl.proc(0, digits, 0), 0u);
    }
}

// zlib's crc32 is the oracle: every length up to a few folding blocks, at every
// alignment, with a non-zero running value, plus some large odd lengths.
TEST(Crc, MatchesZlibOnRandomBuffers) {
    const std::vector<u8> buf = RandomBytes(70000, 7);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    // The furthest read ends at 15 + 69983 = 69998, inside the 70000 bytes.
    for (size_t n : {511, 512, 513, 1023, 4096, 4111, 65535, 69983}) lengths.push_back(n);
    for (const auto& impl : Impls()) {
        if (!impl.available) continue;
        SCOPED_TRACE(impl.name);
        for (size_t len : lengths)
            for (size_t off = 0; off < 16; ++off) {
                const u8* p = buf.data() + off;
                // Multiplying by an odd constant and keeping the low 32 bits gives each length its
                // own running value; length 0 gives 0.
                const u32 seed = u32(len * 2654435761u);
                ASSERT_EQ(impl.proc(seed, p, len), crc32(seed, p, uInt(len)))
                    << "length " << len << " offset " << off;
            }
    }
}

TEST(Crc, ContinuesAcrossSplitsLikeOneBuffer) {
    const std::vector<u8> buf = RandomBytes(5000, 11);
    const u32 whole = u32(crc32(0, buf.data(), uInt(buf.size())));
    // The cuts put the boundary on both sides of 64 bytes and at one byte from either end.
    for (size_t cut : {1, 3, 63, 64, 65, 1000, 4999}) {
        u32 c = CrcCompute(0, buf.data(), cut);
        EXPECT_EQ(CrcCompute(c, buf.data() + cut, buf.size() - cut), whole) << cut;
    }
}

TEST(CrcDeathTest, NullDataWithLengthIsFatal) {
    EXPECT_EXIT(CrcCompute(0, nullptr, 1), testing::ExitedWithCode(1), "Crc.cpp");
}

}  // namespace
