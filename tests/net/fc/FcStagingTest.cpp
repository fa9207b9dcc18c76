/*
 * Tests three independent routines: the staging stream, the classing of a byte block and the
 * comparison of two file tables. A stream holds the data, zeros up to a multiple of four, then a
 * 12-byte trailer with the size at offset 4 and the transfer size at offset 8. One test builds
 * streams and restores them; the next writes its trailers by hand, so that FcStagingRestore alone
 * is tried on lengths that do not fit.
 */
#include "net/fc/FcStaging.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Riff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The step of 13 makes neighbouring bytes differ, so data restored from a shifted position would
// not compare equal.
std::vector<u8> Bytes(u32 n, u8 seed) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) v[i] = u8(seed + i * 13);
    return v;
}

TEST(FcStaging, RoundTripsCompressedAndVerifiedBytesWithPadding) {
    struct Case {
        u32 size, transferSize, streamBytes;
    } cases[] = {
        {5, 3, 4 + 12},     // compressed, padded by one
        {8, 0, 8 + 12},     // decompressed, no padding
        {9, 9, 12 + 12},    // stored as sent
        {1, 0, 4 + 12},
    };
    for (const Case& c : cases) {
        // A transfer size of 0 means the data is held at its full size; otherwise the transfer
        // size counts the bytes. For {5, 3} that is 3 bytes, padded to 4, and 16 with the trailer.
        const std::vector<u8> data = Bytes(c.transferSize ? c.transferSize : c.size, u8(c.size));
        TArray<u8> stream;
        FcStagingBuild(data.data(), 0xABCD1234, c.size, c.transferSize, stream);
        ASSERT_EQ(stream.Count(), c.streamBytes);
        FcStaged s{};
        ASSERT_EQ(FcStagingRestore(stream.Count(), stream.Ptr(), &s), 1u) << c.size;
        EXPECT_EQ(s.crc, 0xABCD1234u);
        EXPECT_EQ(s.size, c.size);
        EXPECT_EQ(s.transferSize, c.transferSize);
        EXPECT_EQ(std::vector<u8>(s.data, s.data + data.size()), data);
        for (u32 i = u32(data.size()); i < c.streamBytes - 12; ++i) EXPECT_EQ(stream[i], 0) << "padding";
    }
}

TEST(FcStaging, MalformedStreamsAreRefused) {
    auto stream = [](u32 dataBytes, u32 size, u32 transferSize) {
        std::vector<u8> v(dataBytes + 12, 0);
        LePut32(v.data() + dataBytes + 4, size);
        LePut32(v.data() + dataBytes + 8, transferSize);
        return v;
    };
    // With size 0x3F00001 the transfer size 4 matches the data, so the length check alone would
    // let it pass.
    struct Case {
        const char* what;
        std::vector<u8> bytes;
    } cases[] = {
        {"empty", {}},
        {"12 bytes: a trailer alone", std::vector<u8>(12, 0)},
        {"size 0", stream(4, 0, 0)},
        {"transfer size above size", stream(8, 5, 6)},
        {"bytes longer than the trailer says", stream(8, 4, 0)},
        {"bytes shorter than the trailer says", stream(4, 5, 0)},
        {"size above a file's limit", stream(4, 0x3F00001, 4)},
        {"size near 4 GiB", stream(4, 0xFFFFFFFF, 0)},
    };
    for (const Case& c : cases) {
        FcStaged s{};
        EXPECT_EQ(FcStagingRestore(u32(c.bytes.size()), c.bytes.data(), &s), 0u) << c.what;
    }
}

TEST(DnBloat, ClassifiesByTheFirstBytes) {
    auto riff = [](u32 type) {
        std::vector<u8> v = {'f', 'f', 'n', 'q', u8(type), 0, 0, 0, 0};
        return v;
    };
    // A tag needs four bytes. After ffnq the fifth byte picks the class: 1, 4, 6 and 7 are
    // corrupt, while 9 is none.
    struct Case {
        std::vector<u8> bytes;
        u32 type;
    } cases[] = {
        {{}, kDnBloatNone},
        {{'A', 'T', 'E'}, kDnBloatNone},
        {{'A', 'T', 'E', 'X', 1}, kDnBloatTexture},
        {{'A', 'T', 'T', 'X'}, kDnBloatTerrainTexture},
        {{'a', 'b', 'c', 'd', 'e', 'f'}, kDnBloatNone},
        {riff(1), kDnBloatCorrupt},
        {riff(2), kDnBloatModel},
        {riff(3), kDnBloatMap},
        {riff(4), kDnBloatCorrupt},
        {riff(5), kDnBloatModel5},
        {riff(6), kDnBloatCorrupt},
        {riff(7), kDnBloatCorrupt},
        {riff(8), kDnBloatChunked8},
        {riff(9), kDnBloatNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DnBloatClassify(u32(c.bytes.size()), c.bytes.data()), c.type)
            << std::string(c.bytes.begin(), c.bytes.end());
}

TEST(FcDepVanished, ListsTheOldFilesTheNewTableDropped) {
    TArray<FcPair> oldTable, newTable, gone;
    for (FcPair p : {FcPair{0xB3, 0x30}, FcPair{0xB1, 0x10}, FcPair{0xB2, 0x20}, FcPair{0xB4, 0x40}}) oldTable.Add(p);
    // Files match by fileId, the second value, alone: 0x10 counts as kept although its base
    // changes from 0xB1 to 0xC1.
    for (FcPair p : {FcPair{0xC2, 0x20}, FcPair{0xC5, 0x50}, FcPair{0xC1, 0x10}}) newTable.Add(p);
    FcDepVanished(oldTable, newTable, gone);
    ASSERT_EQ(gone.Count(), 2u);
    EXPECT_EQ(gone[0].fileId, 0x30u);
    EXPECT_EQ(gone[0].baseId, 0xB3u);
    EXPECT_EQ(gone[1].fileId, 0x40u);
}

}  // namespace
