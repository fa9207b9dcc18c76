// The composite data file, read against the content tools' writer both ways,
// its lookups, its load from the archive, and the API's data lookups.

#include "avatars/CpsApi.h"
#include "avatars/CpsData.h"
#include "kvcontent/KcWriters.h"
#include "platform/storage/ArchiveTestUtil.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using kvcontent::CompositeData;
using kvcontent::CompositeRecord;
using kvcontent::CompositeWrite;

// Words 1 and up are values, and bit w - 1 of the header says that word w is present. Rec(11, 0,
// {{1, a}, {2, b}, {3, c}}) therefore gets the low bits 0x7. Word 0 must not appear in the list,
// since its bit would need a shift by -1.
CompositeRecord Rec(u32 type, u32 profession, std::initializer_list<std::pair<u32, u32>> words, u32 flags = 0) {
    CompositeRecord r;
    r.words[0] = type << 22 | profession << 18 | flags;
    for (auto [word, value] : words) {
        r.words[word] = value;
        r.words[0] |= 1u << (word - 1);
    }
    return r;
}

// Two races: professions 1 and 7 of race 0, profession 7 of race 1; a skeleton,
// a face and an item.
CompositeData Sample() {
    CompositeData d;
    d.races = 2;
    // The key is race, profession, type. The lists hold five ids in all, a number that the size
    // sum in DamagedFilesFailAndTrailingBytesAreIgnored relies on.
    d.lists[{0, 1, 1}] = {1};
    d.lists[{0, 1, 11}] = {2, 3};
    d.lists[{1, 7, 11}] = {3};
    d.lists[{0, 9, 14}] = {4};
    // A list id is an index into this vector, so record 0 is an empty filler that no list names.
    // Reordering the records changes what the lists and the literal ids in the tests refer to.
    d.records = {CompositeRecord{}, Rec(1, 0, {{1, 14500}, {6, 14501}}), Rec(11, 0, {{1, 14505}, {2, 14600}, {3, 14602}}),
                 Rec(11, 7, {{6, 14506}}), Rec(14, 9, {{11, 14700}, {7, 14610}}, kCpsHeaderOverlay)};
    return d;
}

// The loaded tables as a writer description.
CompositeData Loaded() {
    CompositeData d;
    d.races = CpsDataGetRaceCount();
    for (u32 race = 0; race < d.races; ++race)
        for (u32 p = 0; p < kCpsProfessionCount; ++p)
            for (u32 t = 0; t < kCpsTypeCount; ++t) {
                // The getter takes type, race, profession, while the map key is race, profession,
                // type. Cells that give null get no key, because an empty vector under a key would
                // make the maps differ. CpsDataGetCompositeList would not do here: its fallback to
                // another race would fill cells the file left empty.
                u32 n = 0;
                if (const u16* ids = CpsDataGetCell(t, race, p, &n)) d.lists[{race, p, t}] = {ids, ids + n};
            }
    u32 count = 0;
    const CpsRecord* r = CpsDataGetComposites(&count);
    for (u32 i = 0; i < count; ++i) {
        CompositeRecord c;
        std::copy(r[i].words, r[i].words + kCpsRecordWords, c.words);
        d.records.push_back(c);
    }
    return d;
}

// The record counts are compared first, so indexing b by a's positions stays in range. Every word
// counts, including those whose presence bit is clear, so a value left behind in an absent word
// shows up.
bool Equal(const CompositeData& a, const CompositeData& b) {
    if (a.races != b.races || a.lists != b.lists || a.records.size() != b.records.size()) return false;
    for (size_t i = 0; i < a.records.size(); ++i)
        if (!std::equal(a.records[i].words, a.records[i].words + 12, b.records[i].words)) return false;
    return true;
}

u32 Load(const std::vector<u8>& bytes) {
    return CpsDataLoadBytes(bytes.data(), u32(bytes.size()));
}

class CpsDataTest : public ::testing::Test {
protected:
    // The loaded tables are global, so each test must drop them or the next one would start with
    // its composites.
    void TearDown() override { CpsDataClear(); }
};

TEST_F(CpsDataTest, WriterDescriptionsLoadIntoEqualTablesAndWriteBackToTheSameBytes) {
    CompositeData noRaces;
    noRaces.records = {CompositeRecord{}, Rec(3, 0, {})};
    CompositeData bare;  // a header without presence bits
    bare.races = 1;
    bare.records = {CompositeRecord{}, CompositeRecord{}};
    for (const CompositeData& d : {Sample(), noRaces, bare}) {
        const std::vector<u8> bytes = CompositeWrite(d);
        ASSERT_EQ(Load(bytes), 1u);
        const CompositeData back = Loaded();
        EXPECT_TRUE(Equal(back, d));
        // Equal tables alone would not show that the writer is deterministic. Writing the loaded
        // description again also pins the byte layout.
        EXPECT_EQ(CompositeWrite(back), bytes);
    }
    // The count starts at 7, so reading 0 afterwards proves that the lookup writes it even when it
    // returns null.
    u32 n = 7;
    EXPECT_EQ(CpsDataGetCompositeList(1, 0, 1, &n), nullptr) << "no races: every lookup is empty";
    EXPECT_EQ(n, 0u);
}

TEST_F(CpsDataTest, DamagedFilesFailAndTrailingBytesAreIgnored) {
    const std::vector<u8> good = CompositeWrite(Sample());
    // With 2 races, 11 professions and 20 types there are 440 counts of two bytes, so the sum is 1
    // + 880 + 10 = 891. The cut at 301 bytes falls well inside that part, while a cut at exactly
    // 891 leaves valid lists and no records, which still parses.
    const u32 listsEnd = 1 + 2 * 11 * 20 * 2 + 2 * 5;  // the race byte, every count, five ids
    struct Case {
        const char* name;
        std::vector<u8> bytes;
        u32 parses;
    } cases[] = {
        {"empty", {}, 0},
        {"cut inside the lists", {good.begin(), good.begin() + 301}, 0},
        {"cut inside a record's values", {good.begin(), good.end() - 2}, 0},
        {"cut after the lists", {good.begin(), good.begin() + listsEnd}, 1},
        {"one trailing byte", [&] { auto b = good; b.push_back(9); return b; }(), 1},
        {"three trailing bytes", [&] { auto b = good; b.insert(b.end(), {1, 2, 3}); return b; }(), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Load(c.bytes), c.parses) << c.name;
        // The failing cases run before the first success, so this concerns what the damaged file
        // itself brought in. Both cut files begin with a race byte of 2, yet the count must read
        // 0.
        if (!c.parses) {
            EXPECT_EQ(CpsDataGetRaceCount(), 0u) << c.name << ": nothing of it is kept";
        }
    }
}

// The ids are split over two cells, 40000 and then 25535 or 25536, so neither list reaches the
// limit alone and only their sum decides. There are no records here although the ids name record
// 1, so the accepted load also shows that ids are not checked against the records.
TEST_F(CpsDataTest, ThePoolHoldsAtMost65535Ids) {
    for (u32 total : {65535u, 65536u}) {
        CompositeData d;
        d.races = 1;
        d.lists[{0, 1, 3}] = std::vector<u16>(40000, 1);
        d.lists[{0, 2, 3}] = std::vector<u16>(total - 40000, 1);
        EXPECT_EQ(Load(CompositeWrite(d)), total < 65536 ? 1u : 0u) << total;
    }
}

TEST_F(CpsDataTest, ListLookupsFallBackToTheHomeRaceOnly) {
    ASSERT_EQ(Load(CompositeWrite(Sample())), 1u);
    struct Case {
        u32 type, race, profession;
        std::vector<u16> want;
    } cases[] = {
        {11, 0, 1, {2, 3}},
        {11, 1, 1, {2, 3}},  // empty cell: profession 1's home race is 0
        {11, 0, 7, {3}},     // profession 7's home race is 1
        {11, 2, 1, {}},      // past the races: no fallback
        {14, 1, 9, {4}},     // profession 9's home race 2 is past the races: race 0
        {12, 0, 1, {}},
    };
    // An empty result comes back with n at 0, which makes an empty vector to compare with. In the
    // second case race 1 has a type 11 list for profession 7 only, so the answer for profession 1
    // comes from race 0.
    for (const Case& c : cases) {
        u32 n = 0;
        const u16* ids = CpsDataGetCompositeList(c.type, c.race, c.profession, &n);
        EXPECT_EQ((std::vector<u16>{ids, ids + n}), c.want) << c.type << " " << c.race << " " << c.profession;
    }
    // Values stay at their own word index and are not packed together: word 11 of record 4 is read
    // at index 11. Valid ids run from 1 to 4, as 0 is the filler and 5 is one past the end.
    EXPECT_EQ(CpsDataGetComposite(4)->words[11], 14700u);
    EXPECT_EQ(CpsDataGetComposite(0), nullptr);
    EXPECT_EQ(CpsDataGetComposite(5), nullptr);
}

TEST_F(CpsDataTest, LoadingFromTheArchive) {
    filetest::TempFolder dir;
    u32 error = 0;
    HArchive archive = ArchiveOpen(dir.Path("data.dat").c_str(), kFileWrite, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    ArchiveSetDefault(archive);
    // The assertion inside the lambda leaves only the lambda, not the test. The file is closed
    // before it returns, so each load that follows opens a finished file.
    auto store = [](const std::vector<u8>& bytes) {
        HFile f = FileOpenId(kCpsDataFileId, kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
    };
    const char* failure = nullptr;
    EXPECT_EQ(CpsDataLoad(kCpsDataFileId, &failure), 0u);
    EXPECT_STREQ(failure, "Failed to open composite data file (file 13290, 0 bytes)");

    const std::vector<u8> good = CompositeWrite(Sample());
    // The first 301 bytes can be opened but not parsed, which separates this failure from the
    // missing file above. The size in the message is the size that was stored.
    store({good.begin(), good.begin() + 301});
    EXPECT_EQ(CpsDataLoad(kCpsDataFileId, &failure), 0u);
    EXPECT_STREQ(failure, "Failed to parse composite data file (corrupt) (file 13290, 301 bytes)");
    EXPECT_FALSE(ArchiveStreamExists(nullptr, kCpsDataFileId, 0)) << "deleted, so that it is fetched again";

    store(good);
    // A null result means there is no failure text. The race count then proves that the tables
    // came from the stored file, since both earlier loads failed.
    EXPECT_EQ(CpsStart(), nullptr);
    EXPECT_EQ(CpsDataGetRaceCount(), 2u);
    // The default is reset before the handle it refers to is closed. The folder goes out of scope
    // at the end of the test, so the archive file has to be closed by then.
    ArchiveSetDefault(nullptr);
    HandleClose(archive);
    EXPECT_TRUE(filetest::WaitClosed(dir.Path("data.dat")));
}

TEST_F(CpsDataTest, ApiLookupsAndFileLists) {
    CompositeData d = Sample();
    // This becomes record 5, which leaves 6 as the first id past the end. Ids 0 and 6 both report
    // type 20, one more than the highest type.
    d.records.push_back(Rec(15, 1, {{1, 14800}, {2, 14802}}, kCpsHeaderDev));
    ASSERT_EQ(Load(CompositeWrite(d)), 1u);
    EXPECT_EQ(CpsGetCompositeType(0), 20u);
    EXPECT_EQ(CpsGetCompositeType(6), 20u);
    EXPECT_EQ(CpsGetCompositeType(2), 11u);
    EXPECT_EQ(CpsIsItemComposite(4), 1u);
    EXPECT_EQ(CpsIsItemComposite(2), 0u);
    EXPECT_EQ(CpsCompositeMatches(4, 9, 14), 1u);
    EXPECT_EQ(CpsCompositeMatches(4, 8, 14), 0u);

    archive_test::LogCapture log;
    std::vector<u32> files;
    const u32 face = 2;
    // The request logs the non-item but still lists its files, with the texture ids exactly as the
    // record holds them.
    CpsGetManifestFiles(1, &face, &files);
    EXPECT_EQ(files, (std::vector<u32>{14505, 14600, 14602}));
    EXPECT_TRUE(log.Has("Non-item composite 2 requested for manifest"));

    files.clear();
    CpsCollectAllFiles(&files);
    // Words 1, 6 and 11 keep their ids, while words 2, 3 and 7 are raised by one: 14600 becomes
    // 14601 and 14610 becomes 14611. Files follow record order and then word order, so 14611 from
    // word 7 precedes 14700 from word 11, although Rec was given them the other way round.
    EXPECT_EQ(files, (std::vector<u32>{14500, 14501, 14505, 14601, 14603, 14506, 14611, 14700}))
        << "textures as their low-resolution companions; nothing of the development composite";
}

}  // namespace
