// The archive store's staging streams and the clean-up after a new dependency
// table, over temporary archives.
#include "net/fc/FcArchive.h"

#include "base/compress/CmpApi.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/Crc.h"
#include "net/fc/FcDep.h"
#include "../LogCapture.h"
#include "graphics/texture/GrImage.h"
#include "image/ImgAtex.h"
#include "image/ImgDxt.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/FileTestUtil.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

std::vector<u8> Words(std::initializer_list<u32> words) {
    std::vector<u8> out(words.size() * 4);
    u32 i = 0;
    for (u32 w : words) LePut32(out.data() + 4 * i++, w);
    return out;
}

class FcArchiveTest : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }
    void Open() {
        u32 error = 0;
        archive = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
    }
    void Close() {
        if (!archive) return;
        ExeFileReleaseArchive(archive);
        archive = nullptr;
        ASSERT_TRUE(filetest::WaitClosed(path));
    }
    void Write(u32 id, u32 stream, const std::vector<u8>& bytes, u32 flags = 0) {
        u32 opened = 0;
        ExeFileWriteStream(archive, id, stream, bytes.data(), u32(bytes.size()), flags, &opened);
        ExeFileCloseStream(archive, id, stream, &opened);
    }
    bool Has(u32 id) {
        u32 low = 0, high = 0;
        return ExeFileGetIdRange(archive, id, &low, &high) != 0;
    }
    filetest::TempFolder folder;
    std::u16string path = folder.Path("Korvane.dat");
    ExeArchiveFile* archive = nullptr;
};

TEST_F(FcArchiveTest, AStagedDownloadComesBackInTheNextRun) {
    const std::vector<u8> bytes = {1, 2, 3, 4, 5, 6, 7};
    FcArchiveStage(archive, 0x3001, bytes.data(), 0xFEEDBEEF, 40, u32(bytes.size()));
    Close();
    Open();
    FcStaged staged{};
    TArray<u8> restored;
    ASSERT_EQ(FcArchiveRestore(archive, 0x3001, &staged, restored), kFcRestoreOk);
    EXPECT_EQ(staged.crc, 0xFEEDBEEFu);
    EXPECT_EQ(staged.size, 40u);
    EXPECT_EQ(staged.transferSize, 7u);
    EXPECT_EQ(std::vector<u8>(restored.begin(), restored.end()), bytes);
    EXPECT_EQ(FcArchiveRestore(archive, 0x3002, &staged, restored), kFcRestoreNone);
}

TEST_F(FcArchiveTest, AMalformedStagingStreamIsDeletedWithItsId) {
    Write(0x3001, 0, {9, 9, 9});
    Write(0x3001, kFcStagingStreamId, std::vector<u8>(12, 0), kExeFileStoreRaw);
    FcStaged staged{};
    TArray<u8> restored;
    EXPECT_EQ(FcArchiveRestore(archive, 0x3001, &staged, restored), kFcRestoreMalformed);
    EXPECT_FALSE(Has(0x3001));
}

TEST_F(FcArchiveTest, ANewTableThatDropsAFileDeletesItsFourIds) {
    // File 0x2001 at version 0x3001 (and an older one), file 0x2002 at 0x3002.
    Write(0x3001, 0, {1});
    ExeFileLinkId(archive, 0x2001, 0x3001);
    Write(0x3000 | kFcPreviousBit, 0, {0});
    ExeFileLinkId(archive, 0x2001 | kFcPreviousBit, 0x3000 | kFcPreviousBit);
    Write(0x3001 | kFcPreviousBit, 0, {2});
    Write(0x3002, 0, {3});
    ExeFileLinkId(archive, 0x2002, 0x3002);
    const std::vector<u8> oldTable = Words({0, 0x3001, 0x2001, 0, 0x3002, 0x2002, 0});
    const std::vector<u8> newTable = Words({0, 0x3003, 0x2002, 0});
    const std::vector<u8> corrupt = Words({0, 0x3003, 0x2002, 0x2009, 0});  // a dependency without record
    EXPECT_EQ(FcArchiveDropVanished(archive, u32(oldTable.size()), oldTable.data(), u32(corrupt.size()),
                                    corrupt.data()),
              kFcDepMissing);
    EXPECT_TRUE(Has(0x2001));
    EXPECT_EQ(FcArchiveDropVanished(archive, u32(oldTable.size()), oldTable.data(), u32(newTable.size()),
                                    newTable.data()),
              0u);
    for (u32 id : {0x3001u, 0x2001u, 0x3001u | kFcPreviousBit, 0x2001u | kFcPreviousBit}) EXPECT_FALSE(Has(id)) << id;
    EXPECT_TRUE(Has(0x3000 | kFcPreviousBit));  // not among the four: left to the clean-up
    EXPECT_TRUE(Has(0x3002));
    EXPECT_TRUE(Has(0x2002));
}

// The socket thread asks about files and hands arrivals over while the store
// timer verifies and commits others: each side keeps to what the lock gives it
// (run under the thread sanitizer too), and every file lands whole.
TEST_F(FcArchiveTest, QueriesAndArrivalsGoOnWhileThePassCommits) {
    ExeIoEnsureStarted();
    FcArchiveStart(archive);
    constexpr u32 kFiles = 24;
    std::vector<std::vector<u8>> contents;
    for (u32 i = 0; i < kFiles; ++i) {
        std::vector<u8> bytes(3000 + i * 500);
        for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = u8((b * (i + 3)) ^ (b >> 7));
        contents.push_back(bytes);
    }
    auto base = [](u32 i) { return 0x4000 + i; };
    auto file = [](u32 i) { return 0x2100 + i; };
    for (u32 i = 0; i < kFiles; ++i) {
        u32 dict = 0, held = 0;
        ASSERT_EQ(FcArchiveQuery(1, base(i), file(i), &dict, &held), 0u);
        u8 id[4];
        LePut32(id, base(i));
        const std::vector<u8>& c = contents[i];
        const u32 crc = CrcCompute(CrcCompute(0, c.data(), u32(c.size())), id, 4);
        u8* data = new u8[c.size()];
        std::copy(c.begin(), c.end(), data);
        FcArchiveReceive(base(i), 0, crc, u32(c.size()), u32(c.size()), data);
        // Meanwhile ask again about every file so far, raising some.
        for (u32 j = 0; j <= i; ++j) FcArchiveQuery(j % 2 ? 2 : 1, base(j), file(j), &dict, &held);
    }
    for (int wait = 0; wait < 5000 && FcArchiveJobCount(); ++wait) {
        u32 dict = 0, held = 0;
        for (u32 j = 0; j < kFiles; ++j) FcArchiveQuery(1, base(j), file(j), &dict, &held);
        ExeIoSleep(1);
    }
    EXPECT_EQ(FcArchiveJobCount(), 0u);
    FcArchiveStop();
    for (u32 i = 0; i < kFiles; ++i) {
        u32 opened = 0, size = 0;
        ASSERT_TRUE(ExeFileOpenStream(archive, file(i), 0, kExeFileRead, &opened)) << i;
        const u8* data = ExeFileReadStream(archive, file(i), 0, &size);
        EXPECT_EQ(std::vector<u8>(data, data + size), contents[i]) << i;
        ExeFileFreeData(data);
        ExeFileCloseStream(archive, file(i), 0, &opened);
    }
}

// What arrives is converted into the client's form by its type: a texture of
// one level is expanded to its full chain, a model is kept as it came (its
// conversion converts nothing yet), a texture that cannot be expanded is a
// corrupt file and is not stored.
TEST_F(FcArchiveTest, ArrivalsAreConvertedByTheirType) {
    ExeIoEnsureStarted();
    const ImgSize size = {16, 8};
    u8** im = GrImageAlloc(DXT5, size, 1, nullptr);
    for (u32 i = 0; i < 8; ++i) {
        ImgDxtSolidAlphaBlock(im[0] + 16 * i, 200);
        ImgDxtSolidBlock(im[0] + 16 * i + 8, 0xFF204080u, false);
    }
    TArray<u8> texture;
    ASSERT_TRUE(GrImageSaveMemory(texture, u"t.atex", im, nullptr, DXT5, size, 1));
    GrImageFree(im);
    TArray<u8> expanded;
    ASSERT_EQ(GrImageBloatAtex(texture.Count(), texture.Ptr(), expanded, nullptr), 1);
    std::vector<u8> model = {'f', 'f', 'n', 'q', 2, 0, 0, 0, 9, 9, 9, 9};
    std::vector<u8> badTexture = {'A', 'T', 'E', 'X', 1, 2, 3};
    struct Case {
        u32 base, file;
        std::vector<u8> bytes, stored;
    } cases[] = {
        {0x4101, 0x2201, std::vector<u8>(texture.begin(), texture.end()),
         std::vector<u8>(expanded.begin(), expanded.end())},
        {0x4102, 0x2202, model, model},
        {0x4103, 0x2203, badTexture, {}},
    };
    FcArchiveStart(archive);
    FcArchiveGameStart();  // models convert on the game thread, here this one
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        u32 dict = 0, held = 0;
        ASSERT_EQ(FcArchiveQuery(2, c.base, c.file, &dict, &held), 0u);
        u8 id[4];
        LePut32(id, c.base);
        const u32 crc = CrcCompute(CrcCompute(0, c.bytes.data(), c.bytes.size()), id, 4);
        u8* data = new u8[c.bytes.size()];
        std::copy(c.bytes.begin(), c.bytes.end(), data);
        FcArchiveReceive(c.base, 0, crc, u32(c.bytes.size()), u32(c.bytes.size()), data);
    }
    for (int wait = 0; wait < 5000 && FcArchiveJobCount(); ++wait) {
        FcArchiveRunGame();
        ExeIoSleep(1);
    }
    FcArchiveGameQuit();
    FcArchiveStop();
    // The file fetched again is said on stderr too, not only in the in-memory log.
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("korvane: FcArchive: file 0x4103:0x2203"), std::string::npos) << said;
    for (const Case& c : cases) {
        u32 opened = 0, length = 0;
        if (c.stored.empty()) {
            EXPECT_FALSE(Has(c.base)) << std::hex << c.base;
            continue;
        }
        ASSERT_TRUE(ExeFileOpenStream(archive, c.file, 0, kExeFileRead, &opened)) << std::hex << c.file;
        const u8* data = ExeFileReadStream(archive, c.file, 0, &length);
        EXPECT_EQ(std::vector<u8>(data, data + length), c.stored) << std::hex << c.file;
        ExeFileFreeData(data);
        ExeFileCloseStream(archive, c.file, 0, &opened);
    }
}

// The store driven pass by pass (no store timer): each test runs the passes
// itself, on the thread it means.
class FcStoreTest : public FcArchiveTest {
public:
    using FcArchiveTest::archive;
    using FcArchiveTest::Write;

protected:
    void SetUp() override {
        FcArchiveTest::SetUp();
        ExeIoEnsureStarted();
        FcArchiveSetManualForTest(1);
        FcArchiveStart(archive);
    }
    void TearDown() override {
        FcArchiveGameQuit();
        FcArchiveStop();
        FcArchiveSetManualForTest(0);
        FcDepClear();
        FcArchiveTest::TearDown();
    }
    u32 Query(u32 priority, u32 base, u32 file, u32* dict = nullptr, u32* held = nullptr) {
        u32 d = 0, h = 0;
        const u32 stored = FcArchiveQuery(priority, base, file, dict ? dict : &d, held ? held : &h);
        return stored;
    }
    // A file as the server sends it: stored, or coded against a dictionary.
    void Arrive(u32 base, const std::vector<u8>& bytes, const std::vector<u8>* dict = nullptr, u32 dictBase = 0) {
        u8 id[4];
        LePut32(id, base);
        const u32 crc = CrcCompute(CrcCompute(0, bytes.data(), u32(bytes.size())), id, 4);
        u8* data = new u8[bytes.size()];
        u32 transfer = u32(bytes.size());
        if (dict) {
            transfer = CmpCompress(data, u32(bytes.size()), bytes.data(), u32(bytes.size()), dict->data(),
                                   u32(dict->size()), 0);
        } else {
            std::copy(bytes.begin(), bytes.end(), data);
        }
        FcArchiveReceive(base, dictBase, crc, u32(bytes.size()), transfer, data);
    }
    // Passes until one reports no more work; stream reads finish meanwhile.
    u32 Run(u32 list = kFcListBackground) {
        u32 all = 0;
        for (int i = 0; i < 2000; ++i) {
            const u32 r = FcArchiveRunList(list, 0);
            all |= r;
            if (!(r & kFcPassMore)) break;
            ExeIoSleep(1);
        }
        return all;
    }
    std::vector<u8> Read(u32 id, u32 stream = 0) {
        u32 opened = 0, size = 0;
        if (!ExeFileOpenStream(archive, id, stream, kExeFileRead, &opened)) return {};
        const u8* data = ExeFileReadStream(archive, id, stream, &size);
        std::vector<u8> out(data, data + size);
        ExeFileFreeData(data);
        ExeFileCloseStream(archive, id, stream, &opened);
        return out;
    }
    std::pair<u32, u32> Names(u32 id) {
        u32 low = 0, high = 0;
        ExeFileGetIdRange(archive, id, &low, &high);
        return {low, high};
    }
public:
    // Version base of file stored and linked as a commit leaves it.
    void Store(u32 base, u32 file, const std::vector<u8>& bytes) {
        Write(base, 0, bytes);
        if (file != base) ExeFileLinkId(archive, file, base);
    }
    static std::vector<u8> Pattern(u32 size, u32 seed) {
        std::vector<u8> out(size);
        for (u32 i = 0; i < size; ++i) out[i] = u8((i * (seed + 3)) ^ (i >> 5) ^ seed);
        return out;
    }
};

constexpr u32 P = kFcPreviousBit;

// The search for the previous version removes what contradicts the request
// for version B of F, keeps the older version under the high-bit ids and
// names it as the dictionary.
TEST_F(FcStoreTest, ThePreviousVersionSearchRemovesContradictionsAndNamesTheOlderVersion) {
    constexpr u32 F = 0x2001, A = 0x3001, B = 0x3005, C = 0x3009, Z = 0x3000;
    struct Case {
        const char* name;
        void (*build)(FcStoreTest*);
        u32 dict;
        std::vector<u32> present, absent;
    } cases[] = {
        {"current older version moves aside",
         [](FcStoreTest* t) { t->Store(A, F, {1}); }, A, {F | P, A | P}, {F, A}},
        {"a newer version than asked is dropped",
         [](FcStoreTest* t) { t->Store(C, F, {1}); }, 0, {C}, {F, F | P}},
        {"the slot of an earlier run",
         [](FcStoreTest* t) {
             t->Write(A | P, 0, {1});
             ExeFileLinkId(t->archive, F | P, A | P);
         },
         A, {F | P, A | P}, {F}},
        {"a slot without content is emptied",
         [](FcStoreTest* t) {
             t->Write(A | P, 1, {1});
             ExeFileLinkId(t->archive, F | P, A | P);
         },
         0, {}, {F | P, A | P}},
        {"an older slot is replaced, not kept",
         [](FcStoreTest* t) {
             t->Write(Z | P, 0, {1});
             ExeFileLinkId(t->archive, F | P, Z | P);
             t->Store(A, F, {2});
         },
         A, {F | P, A | P}, {Z | P, F, A}},
        {"a slot naming a lower file id is dropped",
         [](FcStoreTest* t) {
             t->Write(A | P, 0, {1});
             ExeFileLinkId(t->archive, 0x2000 | P, A | P);
             ExeFileLinkId(t->archive, F | P, A | P);
         },
         0, {}, {F | P}},
        {"nothing stored", [](FcStoreTest*) {}, 0, {}, {F, F | P}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FcArchiveStop();
        Close();
        path = folder.Path("Case" + std::to_string(n++) + ".dat");
        Open();
        FcArchiveStart(archive);
        c.build(this);
        u32 dict = 99, held = 99;
        EXPECT_EQ(FcArchiveQuery(1, B, F, &dict, &held), 0u);
        EXPECT_EQ(dict, c.dict);
        EXPECT_EQ(held, 0u);
        for (u32 id : c.present) EXPECT_TRUE(Has(id)) << std::hex << id;
        for (u32 id : c.absent) EXPECT_FALSE(Has(id)) << std::hex << id;
    }
}

// Versions committed in turn: each links its file id, the one before serves
// as the dictionary of the next (the server codes against it), and a file
// whose file id is its base id is written without a link.
TEST_F(FcStoreTest, VersionsLandUnderTheirBaseIdsWithThePreviousOneAsDictionary) {
    constexpr u32 F = 0x2001;
    const std::vector<u8> v1 = Pattern(20000, 1);
    std::vector<u8> v2 = v1;
    for (u32 i = 0; i < v2.size(); i += 97) v2[i] ^= 0x5A;
    EXPECT_EQ(Query(1, 0x3001, F), 0u);
    Arrive(0x3001, v1);
    EXPECT_EQ(Run() & kFcPassWritten, kFcPassWritten);
    EXPECT_EQ(Names(F), std::make_pair(F, 0x3001u));
    EXPECT_EQ(Query(1, 0x3001, F), 1u);

    u32 dict = 0, held = 0;
    EXPECT_EQ(FcArchiveQuery(1, 0x3002, F, &dict, &held), 0u);
    EXPECT_EQ(dict, 0x3001u);
    Arrive(0x3002, v2, &v1, dict);
    Run();
    EXPECT_EQ(Read(F), v2);
    EXPECT_EQ(Read(F | P), v1);
    EXPECT_EQ(Query(1, 0x3002, F), 1u);

    EXPECT_EQ(Query(2, 0x4444, 0x4444), 0u);
    Arrive(0x4444, {7, 7, 7});
    Run();
    EXPECT_EQ(Names(0x4444), std::make_pair(0x4444u, 0x4444u));
    EXPECT_EQ(Read(0x4444), (std::vector<u8>{7, 7, 7}));
    EXPECT_EQ(Query(0, 0x4444, 0x4444), 1u);
}

// A file sent coded without a dictionary is checked and then stored as sent,
// not coded a second time, also after waiting in its staging stream; one coded
// against a dictionary is coded afresh; sent bytes that fail the check are not
// stored. The sender here codes in its own way (the delta mode against
// unrelated bytes, which leaves no copies from them), so that the archive's own
// coding would differ from what was sent.
TEST_F(FcStoreTest, AFileSentCodedWithoutADictionaryIsStoredAsSent) {
    std::vector<std::vector<u8>> sent;
    auto send = [&](u32 base, const std::vector<u8>& bytes, bool damage) {
        u8 id[4];
        LePut32(id, base);
        const u32 crc = CrcCompute(CrcCompute(0, bytes.data(), u32(bytes.size())), id, 4);
        std::vector<u8> unrelated(bytes.size());
        for (size_t i = 0; i < unrelated.size(); ++i) unrelated[i] = u8((i * 2654435761u) >> 13);
        std::vector<u8> own(bytes.size()), plain(bytes.size());
        own.resize(CmpCompress(own.data(), u32(own.size()), bytes.data(), u32(bytes.size()), unrelated.data(),
                               u32(unrelated.size()), 0));
        plain.resize(CmpCompress(plain.data(), u32(plain.size()), bytes.data(), u32(bytes.size()), nullptr, 0, 0));
        EXPECT_NE(own, plain);
        if (damage) own[own.size() / 2] ^= 0x10;
        u8* data = new u8[own.size()];
        std::copy(own.begin(), own.end(), data);
        FcArchiveReceive(base, 0, crc, u32(bytes.size()), u32(own.size()), data);
        sent.push_back(own);
    };
    const std::vector<u8> v1 = Pattern(30000, 2), v2 = Pattern(40000, 5);
    Query(1, 0x3001, 0x2001);
    send(0x3001, v1, false);
    Run();
    EXPECT_EQ(Read(0x2001), v1);

    FcArchiveSetPolicy(2, 0);
    Query(1, 0x3002, 0x2002);
    send(0x3002, v2, false);
    EXPECT_TRUE(ExeFileStreamExists(archive, 0x3002, kFcStagingStreamId));
    FcArchiveSetPolicy(1, 0);
    Run();
    EXPECT_EQ(Read(0x2002), v2);

    std::vector<u8> v3 = v1;
    for (u32 i = 0; i < v3.size(); i += 61) v3[i] ^= 0x33;
    u32 dict = 0, held = 0;
    FcArchiveQuery(1, 0x3003, 0x2001, &dict, &held);
    ASSERT_EQ(dict, 0x3001u);
    Arrive(0x3003, v3, &v1, dict);
    Run();
    EXPECT_EQ(Read(0x2001), v3);
    EXPECT_EQ(Read(0x2001 | P), v1);

    Query(1, 0x3004, 0x2004);
    send(0x3004, v2, true);
    Run();
    EXPECT_FALSE(Has(0x3004));
    EXPECT_FALSE(Has(0x2004));

    // The streams as they lie in the file: the sent bytes, each followed by
    // the size trailer.
    FcArchiveStop();
    Close();
    const std::string file = folder.Read("Korvane.dat");
    for (u32 k = 0; k < 2; ++k) {
        std::vector<u8> expect = sent[k];
        const u32 size = k ? u32(v2.size()) : u32(v1.size());
        expect.insert(expect.end(), {8, 0, 1, 0x80, u8(size), u8(size >> 8), u8(size >> 16), u8(size >> 24)});
        EXPECT_NE(file.find(std::string(expect.begin(), expect.end())), std::string::npos) << k;
    }
    Open();
    FcArchiveStart(archive);
}

// A pass walks the highest priority first, then in order of arrival, and
// ends at the first job whose data has not come; below the minimum priority
// it stops, and a demoted job waits there.
TEST_F(FcStoreTest, APassTakesPriorityThenArrivalAndStopsAtTheFirstJobNotReady) {
    Query(1, 0x3001, 0x2001);
    Query(1, 0x3002, 0x2002);
    Query(2, 0x3003, 0x2003);
    Query(1, 0x3004, 0x2004);
    Arrive(0x3002, {2});
    Arrive(0x3003, {3});
    Arrive(0x3004, {4});
    Run();
    EXPECT_TRUE(Has(0x2003));
    EXPECT_FALSE(Has(0x2002));  // behind 0x3001, whose data has not come
    FcArchiveDemoteAll();
    Arrive(0x3001, {1});  // below the minimum now: staged at once
    EXPECT_TRUE(ExeFileStreamExists(archive, 0x3001, kFcStagingStreamId));
    EXPECT_EQ(Run(), 0u);
    EXPECT_FALSE(Has(0x2001));
    FcArchiveSetPolicy(0, 0);
    Run();
    for (u32 f : {0x2001u, 0x2002u, 0x2004u}) EXPECT_TRUE(Has(f)) << std::hex << f;
    EXPECT_EQ(Read(0x2001), (std::vector<u8>{1}));
    EXPECT_FALSE(ExeFileStreamExists(archive, 0x3001, kFcStagingStreamId));
    EXPECT_EQ(FcArchiveJobCount(), 0u);
}

// A file that arrives while a pass is at work must find its job waiting. The
// pass used to hold the job of a file not yet come while it looked at it, and
// an arrival in that moment was turned away as a second copy: the file was
// never stored, and its download waited for the server to go silent.
TEST_F(FcStoreTest, AFileArrivingWhileAPassLooksAtItsJobIsKept) {
    using Self = std::remove_pointer_t<decltype(this)>;
    static Self* self;
    static bool arrived;
    self = this;
    arrived = false;
    Query(2, 0x3001, 0x2001);
    // The file arrives as soon as a pass takes its job.
    FcArchiveSetPassHooksForTest([](u32 base) {
        if (base != 0x3001 || arrived) return;
        arrived = true;
        self->Arrive(0x3001, {1, 2, 3});
    });
    Run();
    FcArchiveSetPassHooksForTest(nullptr);
    if (!arrived) Arrive(0x3001, {1, 2, 3});  // no pass took the job: it comes now
    Run();
    EXPECT_EQ(Read(0x2001), (std::vector<u8>{1, 2, 3}));
    EXPECT_EQ(FcArchiveJobCount(), 0u);
}

// A file of priority 1 arriving while the minimum is 2 goes to its staging
// stream at once (on the thread that hands it over), and is finished from
// there once the minimum drops; a staging stream of 12 bytes is deleted and
// the file fetched again.
TEST_F(FcStoreTest, BelowTheMinimumAFileIsStagedAtOnceAndFinishedLater) {
    FcArchiveSetPolicy(2, 0);
    const std::vector<u8> bytes = Pattern(5000, 4);
    u32 dict = 0, held = 0;
    Query(1, 0x3001, 0x2001);
    Arrive(0x3001, bytes);
    EXPECT_EQ(Read(0x3001, kFcStagingStreamId).size(), 5000u + kFcStagingTrailerBytes);
    FcArchiveQuery(1, 0x3001, 0x2001, &dict, &held);
    EXPECT_EQ(held, 1u);
    EXPECT_EQ(Run(), 0u);
    FcArchiveSetPolicy(1, 0);
    Run();
    EXPECT_EQ(Read(0x2001), bytes);
    EXPECT_FALSE(ExeFileStreamExists(archive, 0x3001, kFcStagingStreamId));

    Write(0x3002, kFcStagingStreamId, std::vector<u8>(12, 0), kExeFileStoreRaw);
    FcArchiveQuery(1, 0x3002, 0x2002, &dict, &held);
    EXPECT_EQ(held, 1u);
    Run();
    EXPECT_FALSE(Has(0x3002));
    FcArchiveQuery(1, 0x3002, 0x2002, &dict, &held);
    EXPECT_EQ(held, 0u);  // waits for a new transfer
    EXPECT_EQ(FcArchiveJobCount(), 1u);
}

// A file whose checked bytes fail the same way twice is damaged at the
// source: it is given up with one log line, the pass counts as written so the
// requests waiting for it end, and it is never asked for again (the reader
// finds it missing). A failed check is the transfer's fault and does not count.
TEST_F(FcStoreTest, AFileFailingTheSameWayTwiceIsGivenUp) {
    kvtest::LogCapture log;
    const std::vector<u8> bad = {'A', 'T', 'E', 'X', 1, 2, 3};  // a texture that cannot be expanded
    ASSERT_EQ(Query(2, 0x3101, 0x2101), 0u);
    // A damaged transfer first (its check fails), then the conversion fails.
    u8* data = new u8[bad.size()];
    std::copy(bad.begin(), bad.end(), data);
    FcArchiveReceive(0x3101, 0, 0x12345678, u32(bad.size()), u32(bad.size()), data);
    Run();
    EXPECT_EQ(Query(2, 0x3101, 0x2101), 0u) << "fetched again";
    Arrive(0x3101, bad);
    EXPECT_EQ(Run() & kFcPassWritten, 0u);
    EXPECT_EQ(Query(2, 0x3101, 0x2101), 0u) << "failed once: fetched again";
    EXPECT_EQ(log.Count("damaged at its source"), 0u);
    Arrive(0x3101, bad);
    EXPECT_NE(Run() & kFcPassWritten, 0u) << "the waiting requests end";
    EXPECT_EQ(log.Count("file 0x3101:0x2101 failed its conversion again; it is damaged at its source"), 1u);
    EXPECT_EQ(Query(2, 0x3101, 0x2101), 1u) << "nothing more to fetch";
    EXPECT_EQ(FcArchiveJobCount(), 0u);
    EXPECT_FALSE(Has(0x3101));
}

// Raising a file raises what it depends on: staged at priority 0, both are
// finished once the file is asked for at priority 2.
TEST_F(FcStoreTest, RaisingAFileRaisesItsDependencies) {
    const std::vector<u8> table = Words({0, 0x3001, 0x2001, 0x2002, 0, 0x3002, 0x2002, 0, 0x3003, 0x2003, 0});
    ASSERT_EQ(FcDepParse(u32(table.size()), table.data()), 0u);
    for (u32 i : {1u, 2u, 3u}) {
        Query(0, 0x3000 + i, 0x2000 + i);
        Arrive(0x3000 + i, {u8(i)});
    }
    EXPECT_EQ(Run(), 0u);
    Query(2, 0x3001, 0x2001);
    Run();
    EXPECT_TRUE(Has(0x2001));
    EXPECT_TRUE(Has(0x2002));
    EXPECT_FALSE(Has(0x2003));
    EXPECT_EQ(FcArchiveJobCount(), 1u);
}

// Maps are converted on the game thread: the background pass hands them to
// the game-thread list, which waits while the policy says busy; the quit of
// the game context stages what is still waiting there.
TEST_F(FcStoreTest, MapsWaitForTheGameThread) {
    FcArchiveGameStart();
    const std::vector<u8> map = {'f', 'f', 'n', 'q', 3, 0, 0, 0, 1, 2, 3, 4};
    Query(1, 0x3001, 0x2001);
    Query(1, 0x3002, 0x2002);
    Arrive(0x3001, map);
    Arrive(0x3002, {5, 6});
    u32 background = 0;
    std::thread timer([&] { background = Run(); });
    timer.join();
    EXPECT_FALSE(Has(0x2001));
    EXPECT_TRUE(Has(0x2002));  // the list goes on past a map
    FcArchiveSetPolicy(1, 1);
    EXPECT_EQ(FcArchiveRunGame() & kFcPassWritten, 0u);
    FcArchiveSetPolicy(1, 0);
    EXPECT_EQ(FcArchiveRunGame() & kFcPassWritten, kFcPassWritten);
    EXPECT_EQ(Read(0x2001), map);

    Query(1, 0x3003, 0x2003);
    Arrive(0x3003, map);
    timer = std::thread([&] { Run(); });
    timer.join();
    EXPECT_EQ(FcArchiveJobCount(), 1u);
    FcArchiveGameQuit();
    EXPECT_EQ(FcArchiveJobCount(), 0u);
    EXPECT_TRUE(ExeFileStreamExists(archive, 0x3003, kFcStagingStreamId));
    EXPECT_FALSE(Has(0x2003));

    // With no game thread left a map is staged at once, and that wrote no file.
    Query(1, 0x3004, 0x2004);
    Arrive(0x3004, map);
    EXPECT_EQ(FcArchiveRunList(kFcListBackground, 0), kFcPassMore);
    EXPECT_TRUE(ExeFileStreamExists(archive, 0x3004, kFcStagingStreamId));
    EXPECT_EQ(FcArchiveJobCount(), 0u);
}

// While busy a texture is expanded a step per pass; stopping the store
// finishes the expansion before the job goes, and stores the result.
TEST_F(FcStoreTest, StoppingDuringAConversionCompletesIt) {
    const ImgSize size = {64, 64};
    u8** im = GrImageAlloc(DXT1, size, 1, nullptr);
    for (u32 i = 0; i < 256; ++i) ImgDxtSolidBlock(im[0] + 8 * i, 0xFF000000u | (i * 0x010305u), false);
    TArray<u8> texture;
    ASSERT_TRUE(GrImageSaveMemory(texture, u"t.atex", im, nullptr, DXT1, size, 1));
    GrImageFree(im);
    TArray<u8> expanded;
    ASSERT_EQ(GrImageBloatAtex(texture.Count(), texture.Ptr(), expanded, nullptr), 1);
    FcArchiveSetPolicy(1, 1);
    Query(1, 0x3001, 0x2001);
    Arrive(0x3001, std::vector<u8>(texture.begin(), texture.end()));
    EXPECT_EQ(FcArchiveRunList(kFcListBackground, 0), kFcPassMore);  // unfinished
    EXPECT_FALSE(Has(0x2001));
    FcArchiveStop();
    EXPECT_EQ(Read(0x2001), std::vector<u8>(expanded.begin(), expanded.end()));
    FcArchiveStart(archive);
}

// A new dependency table coded against the old one: every file the new table
// no longer lists loses its four ids when the table lands.
TEST_F(FcStoreTest, ANewTableThatNoLongerListsAFileDeletesItsFourIds) {
    // Long enough that coding against the old table pays.
    std::vector<u32> oldWords = {0, 0x3001, 0x2001, 0}, newWords = {0};
    for (u32 i = 2; i < 200; ++i) {
        for (auto* w : {&oldWords, &newWords}) w->insert(w->end(), {0x3000 + i, 0x2000 + i, 0});
    }
    newWords.insert(newWords.end(), {0x3300, 0x2300, 0});
    auto bytes = [](const std::vector<u32>& words) {
        std::vector<u8> out(words.size() * 4);
        for (size_t i = 0; i < words.size(); ++i) LePut32(out.data() + 4 * i, words[i]);
        return out;
    };
    const std::vector<u8> oldTable = bytes(oldWords), newTable = bytes(newWords);
    Store(0x9001, kFcDepTableFileId, oldTable);
    Store(0x3001, 0x2001, {1});
    Write(0x3000 | P, 0, {0});
    ExeFileLinkId(archive, 0x2001 | P, 0x3000 | P);
    Store(0x3002, 0x2002, {2});
    u32 dict = 0, held = 0;
    FcArchiveQuery(2, 0x9002, kFcDepTableFileId, &dict, &held);
    ASSERT_EQ(dict, 0x9001u);
    Arrive(0x9002, newTable, &oldTable, dict);
    Run();
    EXPECT_EQ(Read(kFcDepTableFileId), newTable);
    for (u32 id : {0x3001u, 0x2001u, 0x2001u | P}) EXPECT_FALSE(Has(id)) << std::hex << id;
    EXPECT_TRUE(Has(0x2002));
    u32 base = 0;
    EXPECT_EQ(FcDepFind(0x2300, &base), 1u);
}

// After the table loads, a file whose stored version is not the one the
// table names becomes a previous version; files below 8192, current files
// and ids with the high bit stay.
TEST_F(FcStoreTest, TheCleanUpMovesStaleFilesToTheirPreviousVersionSlots) {
    const std::vector<u8> table = Words({0, 0x3002, 0x2001, 0, 0x3005, 0x2005, 0, 0x3009, 0x100, 0});
    ASSERT_EQ(FcDepParse(u32(table.size()), table.data()), 0u);
    Store(0x3001, 0x2001, {1});  // stale
    Store(0x3005, 0x2005, {5});  // current
    Store(0x3008, 0x100, {8});   // below 8192
    FcArchiveCleanup();
    EXPECT_FALSE(Has(0x2001));
    EXPECT_FALSE(Has(0x3001));
    EXPECT_EQ(Names(0x2001 | P), std::make_pair(0x2001u | P, 0x3001u | P));
    EXPECT_EQ(Read(0x2001 | P), (std::vector<u8>{1}));
    EXPECT_EQ(Names(0x2005), std::make_pair(0x2005u, 0x3005u));
    EXPECT_TRUE(Has(0x100));
    u32 dict = 0, held = 0;
    EXPECT_EQ(FcArchiveQuery(1, 0x3002, 0x2001, &dict, &held), 0u);
    EXPECT_EQ(dict, 0x3001u);
}

}  // namespace

namespace {
// The store commits a staged file by writing one id twice in a session
// (stream 255, then the id anew): the archive must still close.
TEST(FcArchiveStorage, AnIdWrittenTwiceStillLetsTheArchiveClose) {
    for (int variant = 0; variant < 2; ++variant) {
        filetest::TempFolder folder;
        const std::u16string path = folder.Path("Korvane.dat");
        u32 error = 0;
        ExeArchiveFile* a = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
        ASSERT_NE(a, nullptr);
        std::vector<u8> bytes(3000, 7);
        u32 opened = 0;
        ExeFileWriteStream(a, 0x3001, 255, bytes.data(), 3000, kExeFileStoreRaw, &opened);
        ExeFileCloseStream(a, 0x3001, 255, &opened);
        if (variant == 0) ExeFileDeleteId(a, 0x3001);
        ExeFileWriteStream(a, 0x3001, 0, bytes.data(), 3000, 0, &opened);
        ExeFileCloseStream(a, 0x3001, 0, &opened);
        ExeFileReleaseArchive(a);
        EXPECT_TRUE(filetest::WaitClosed(path)) << "variant " << variant;
    }
}
}  // namespace
