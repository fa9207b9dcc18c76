/*
 * Checks the file dependency table: parsing it from little-endian words, the error for each kind
 * of malformed input, and the expansion of requested file ids into ordered lists. A table is a
 * header word 0, then records of base id, file id, needed file ids and a closing 0. Parsed records
 * stay in shared state between calls, so the fixture clears it around each test. FcDepReadPairs
 * judges its input alone, without looking at that state.
 */
#include "net/fc/FcDep.h"

#include "base/rtl/ByteLe.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

// Four bytes a word, lowest first: 0x20 becomes 20 00 00 00.
std::vector<u8> Words(std::initializer_list<u32> words) {
    std::vector<u8> out(words.size() * 4);
    u32 i = 0;
    for (u32 w : words) LePut32(out.data() + 4 * i++, w);
    return out;
}

std::vector<u32> Files(const TArray<FcPair>& pairs) {
    std::vector<u32> out;
    for (const FcPair& p : pairs) out.push_back(p.fileId);
    return out;
}

struct FcDepTest : ::testing::Test {
    void SetUp() override { FcDepClear(); }
    void TearDown() override {
        FcDepContextFree(context);
        FcDepClear();
    }
    // Requests carry base id 0, and the expansion fills in the real one from the table. A nonzero
    // `without` asks for no dependencies.
    TArray<FcPair> Expand(std::initializer_list<u32> ids, u32 without = 0) {
        TArray<FcPair> pairs;
        for (u32 id : ids) pairs.Add(FcPair{0, id});
        FcDepExpand(pairs, &context, without);
        return pairs;
    }
    // Passed by address so that expansion can set it, then reused by later calls in the same test.
    // It is still null in TearDown if the test expanded nothing.
    FcDepContext* context = nullptr;
};

TEST_F(FcDepTest, FormatErrorsAndSelfContradictionsLeaveNothingBehind) {
    struct Case {
        const char* what;
        std::vector<u8> data;
        u32 error;
    };
    // One complete record plus a stray byte: 17 bytes, not a whole number of words.
    std::vector<u8> ragged = Words({0, 0x10, 0x20, 0});
    ragged.push_back(7);
    const Case cases[] = {
        {"empty", {}, kFcDepShort},
        {"3 bytes", {0, 0, 0}, kFcDepShort},
        {"header 1", Words({1}), kFcDepBadHeader},
        {"one id only", Words({0, 0x10}), kFcDepShort},
        {"ragged tail", ragged, kFcDepShort},
        {"base id 0", Words({0, 0, 0x20, 0}), kFcDepZeroBaseId},
        {"file id 0", Words({0, 0x10, 0, 0}), kFcDepZeroFileId},
        {"list without its 0", Words({0, 0x10, 0x20, 0x21}), kFcDepUnterminated},
        {"record without a list", Words({0, 0x10, 0x20}), kFcDepUnterminated},
        {"file id twice", Words({0, 0x10, 0x20, 0, 0x11, 0x20, 0}), kFcDepDuplicate},
        {"dependency without record", Words({0, 0x10, 0x20, 0x99, 0}), kFcDepMissing},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FcDepParse(u32(c.data.size()), c.data.empty() ? nullptr : c.data.data()), c.error) << c.what;
        TArray<FcPair> pairs;
        // A leftover entry, so the count of 0 below shows that a failed read also empties the
        // caller's array.
        pairs.Add(FcPair{1, 2});
        EXPECT_EQ(FcDepReadPairs(u32(c.data.size()), c.data.data(), pairs), c.error) << c.what;
        EXPECT_EQ(pairs.Count(), 0u) << c.what;
        EXPECT_EQ(FcDepCount(), 0u) << c.what;
    }
}

TEST_F(FcDepTest, AHeaderAloneIsAnEmptyTable) {
    const std::vector<u8> t = Words({0});
    EXPECT_EQ(FcDepParse(4, t.data()), kFcDepOk);
    EXPECT_EQ(FcDepCount(), 0u);
}

TEST_F(FcDepTest, ClosureListsEachFileOnceAfterWhatItNeeds) {
    // F=0x30 needs G=0x20 and H=0x10 in that order; G needs H.
    const std::vector<u8> t = Words({0, 0xB1, 0x10, 0, 0xB2, 0x20, 0x10, 0, 0xB3, 0x30, 0x20, 0x10, 0,
                                     0xB4, 0x40, 0x10, 0});
    ASSERT_EQ(FcDepParse(u32(t.size()), t.data()), kFcDepOk);
    TArray<FcPair> got = Expand({0x30});
    EXPECT_EQ(Files(got), (std::vector<u32>{0x10, 0x20, 0x30}));
    EXPECT_EQ(got[2].baseId, 0xB3u);
    EXPECT_EQ(Files(Expand({0x30}, 1)), (std::vector<u32>{0x30}));
    // Unknown ids vanish; the first request's closure comes first; shared files once.
    EXPECT_EQ(Files(Expand({0x99, 0x40, 0x30})), (std::vector<u32>{0x10, 0x40, 0x20, 0x30}));
    u32 base = 0;
    EXPECT_EQ(FcDepFind(0x20, &base), 1u);
    EXPECT_EQ(base, 0xB2u);
    EXPECT_EQ(FcDepFind(0x99, &base), 0u);
    TArray<FcPair> all;
    FcDepAllFiles(all);
    EXPECT_EQ(Files(all), (std::vector<u32>{0x10, 0x20, 0x30, 0x40}));
}

TEST_F(FcDepTest, CyclesEnd) {
    // 0x10 and 0x20 need each other, and 0x30 needs itself. Starting at 0x10, the walk goes to
    // 0x20, finds 0x10 already under way, and so lists 0x20 first.
    const std::vector<u8> t = Words({0, 0xB1, 0x10, 0x20, 0, 0xB2, 0x20, 0x10, 0, 0xB3, 0x30, 0x30, 0});
    ASSERT_EQ(FcDepParse(u32(t.size()), t.data()), kFcDepOk);
    EXPECT_EQ(Files(Expand({0x10})), (std::vector<u32>{0x20, 0x10}));
    EXPECT_EQ(Files(Expand({0x30})), (std::vector<u32>{0x30}));
}

TEST_F(FcDepTest, ASecondTableMayNameTheFirstButNotRepeatIt) {
    const std::vector<u8> a = Words({0, 0xB1, 0x10, 0});
    const std::vector<u8> b = Words({0, 0xB2, 0x20, 0x10, 0});
    ASSERT_EQ(FcDepParse(u32(a.size()), a.data()), kFcDepOk);
    ASSERT_EQ(FcDepParse(u32(b.size()), b.data()), kFcDepOk);
    // The refused table leaves the two earlier records in place, and 0x20 still finds its 0x10
    // from the first table.
    EXPECT_EQ(FcDepParse(u32(a.size()), a.data()), kFcDepDuplicate);
    EXPECT_EQ(FcDepCount(), 2u);
    EXPECT_EQ(Files(Expand({0x20})), (std::vector<u32>{0x10, 0x20}));
    TArray<FcPair> pairs;
    EXPECT_EQ(FcDepReadPairs(u32(b.size()), b.data(), pairs), kFcDepMissing);  // read alone, 0x10 is missing
}

}  // namespace
