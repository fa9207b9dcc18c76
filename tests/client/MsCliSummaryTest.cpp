// Character summary blocks of versions 3 to 6.

#include "client/MsCliSummary.h"

#include "base/rtl/ByteLe.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<u8>;

// A version-3 block: five words at 12..31 (the first is dropped), the count at
// 32 and 4-byte entries from 33.
Bytes Version3(u32 count, u32 word0) {
    // Three entries give 33 + 4 * 3 = 45 bytes.
    Bytes b(33 + 4 * count, 0);
    LePut16(b.data(), 3);
    LePut16(b.data() + 2, 0x1234);
    LePut32(b.data() + 4, 77);
    LePut32(b.data() + 8, word0);
    // The words hold 100 to 104, each different, so the test can tell that 100 is the dropped one:
    // 101 to 104 arrive in words 2 to 5.
    for (u32 i = 0; i < 5; ++i) LePut32(b.data() + 12 + 4 * i, 100 + i);
    b[32] = u8(count);
    for (u32 i = 0; i < count; ++i) {
        LePut16(b.data() + 33 + 4 * i, u16(10 + i));
        LePut16(b.data() + 35 + 4 * i, u16(20 + i));
    }
    // With no entries the block has only 33 bytes, so it is padded to 37, the header size of the
    // later versions; one entry already reaches 37.
    if (b.size() < 37) b.resize(37);
    return b;
}

// A version-4 or -5 block with 4-byte entries.
Bytes Version45(u32 version, u32 count, u32 size) {
    // The size does not follow from the count, so a caller can make a block too short for the
    // entries it claims.
    Bytes b(size, 0);
    LePut16(b.data(), u16(version));
    b[32] = u8(count);
    return b;
}

u32 Read(const Bytes& b, MsCliSummary* s) {
    // The 7 gives the check below its meaning: the reader has to store 0 itself, for refused
    // blocks as well as accepted ones.
    u32 flag = 7;
    u32 ok = MsCliReadCharacterSummary(u32(b.size()), b.data(), s, &flag);
    EXPECT_EQ(flag, 0u);
    return ok;
}

}  // namespace

TEST(MsCliSummary, VersionThreeBecomesVersionSix) {
    MsCliSummary s;
    ASSERT_EQ(Read(Version3(3, 7u << 20), &s), 1u);
    EXPECT_EQ(s.words[23], 0x1234u);
    EXPECT_EQ(s.words[24], 77u);
    EXPECT_EQ(s.words[0], 7u << 20);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(s.words[2 + i], 101 + i);
    EXPECT_EQ(s.words[1], 2u) << "bits 20-23 of word 0 are 7";
    EXPECT_EQ(s.words[27], 1u);
    EXPECT_EQ(s.words[6], 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(s.words[7 + i], 10 + i);
        EXPECT_EQ(s.words[12 + i], 20 + i);
        EXPECT_EQ(s.words[17 + i], 0u);
    }
    // Word 0 is now 0, so word 1 becomes 1 instead of 2.
    ASSERT_EQ(Read(Version3(0, 0), &s), 1u);
    EXPECT_EQ(s.words[1], 1u);
}

TEST(MsCliSummary, RefusedBlocks) {
    MsCliSummary s;
    // Version 6 takes 5 bytes an entry: 37 + 5 * 5 = 62. The block is accepted at exactly that
    // size and refused one byte shorter.
    Bytes six(37 + 25, 0);
    LePut16(six.data(), 6);
    six[32] = 5;
    EXPECT_EQ(Read(six, &s), 1u);
    six.pop_back();
    EXPECT_EQ(Read(six, &s), 0u) << "count 5 needs 62 bytes";

    const Bytes short3 = Version3(3, 0);
    struct Case {
        Bytes block;
        const char* what;
    } cases[] = {
        {Version45(2, 0, 40), "version 2"},
        {Version45(7, 0, 40), "version 7"},
        {Bytes{6}, "one byte"},
        {Version45(4, 6, 37 + 24), "version 4 with six entries"},
        {Version45(5, 6, 37 + 24), "version 5 with six entries"},
        {Version45(4, 3, 37 + 11), "version 4 cut short"},
        {Version45(5, 3, 37 + 11), "version 5 cut short"},
        {Version45(5, 0, 36), "version 5 without its header"},
        {Bytes(short3.begin(), short3.end() - 1), "version 3 cut short"},
    };
    for (const Case& c : cases) {
        // Each block in a buffer of its own size, so that a read past it is seen.
        Bytes exact(c.block);
        EXPECT_EQ(Read(exact, &s), 0u) << c.what;
    }
}

TEST(MsCliSummary, AWrittenBlockReadsBackEqual) {
    MsCliSummary s{};
    s.words[0] = 0xDEADBEEF;
    s.words[1] = 9;
    for (u32 i = 2; i < 6; ++i) s.words[i] = i * 1000;
    s.words[6] = 5;
    for (u32 i = 0; i < 5; ++i) {
        // Five entries fill words 7 to 11, 12 to 16 and 17 to 21. 60000 needs all 16 bits and 254
        // nearly fills a byte, so a narrower or signed read would show.
        s.words[7 + i] = 60000 + i;
        s.words[12 + i] = i;
        s.words[17 + i] = 250 + i;
    }
    s.words[22] = 31;
    s.words[23] = 65535;
    s.words[24] = 12;
    s.words[25] = 1;
    s.words[26] = 15;
    s.words[27] = 1;
    TArray<u8> block;
    block.Add(0xAA);  // written after what the array holds
    MsCliWriteCharacterSummary(&s, &block);
    ASSERT_EQ(block.Count(), 1u + 37 + 25);
    MsCliSummary back;
    u32 flag;
    // Skips the 0xAA byte, which is not part of the block.
    ASSERT_EQ(MsCliReadCharacterSummary(block.Count() - 1, block.Ptr() + 1, &back, &flag), 1u);
    for (u32 i = 0; i < kMsCliSummaryWords; ++i) EXPECT_EQ(back.words[i], s.words[i]) << i;
}
