// The archive store's staging streams and the clean-up after a new dependency
// table, over temporary archives.
#include "net/FcArchive.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Crc.h"
#include "graphics/GrImage.h"
#include "image/ImgAtex.h"
#include "image/ImgDxt.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/FileTestUtil.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Packs the words as little-endian bytes, the form in which FcArchiveDropVanished takes its
// dependency tables; their sizes are passed in bytes, four per word.
std::vector<u8> Words(std::initializer_list<u32> words) {
    std::vector<u8> out(words.size() * 4);
    u32 i = 0;
    for (u32 w : words) LePut32(out.data() + 4 * i++, w);
    return out;
}

// Gives each test a fresh archive in its own temporary folder. Close followed by Open stands for a
// restart of the program on the same file, and TearDown may run after a test has closed the
// archive itself.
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
        // Cleared before the wait, so that a failed assertion below cannot lead TearDown to
        // release the archive a second time.
        archive = nullptr;
        // The file can stay open for a while after the release, so a reopening or the folder's
        // removal has to wait for it.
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
    // Initialised from folder, so it must stay declared after it.
    std::u16string path = folder.Path("Korvane.dat");
    ExeArchiveFile* archive = nullptr;
};

TEST_F(FcArchiveTest, AStagedDownloadComesBackInTheNextRun) {
    const std::vector<u8> bytes = {1, 2, 3, 4, 5, 6, 7};
    // The full size of 40 and the 7 bytes transferred differ on purpose: both numbers must come
    // back, each in its own field.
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
    // Twelve zero bytes do not make a valid staging record. The ordinary stream 0 written above
    // must vanish too, since the whole id is deleted.
    Write(0x3001, kFcStagingStreamId, std::vector<u8>(12, 0), kExeFileStoreRaw);
    FcStaged staged{};
    TArray<u8> restored;
    EXPECT_EQ(FcArchiveRestore(archive, 0x3001, &staged, restored), kFcRestoreMalformed);
    EXPECT_FALSE(Has(0x3001));
}

// The four ids are the file, its version and both of these with kFcPreviousBit. Only files missing
// from the new table lose them: 0x2002 merely moves on to version 0x3003, so its old version
// 0x3002 stays.
TEST_F(FcArchiveTest, ANewTableThatDropsAFileDeletesItsFourIds) {
    // File 0x2001 at version 0x3001 (and an older one), file 0x2002 at 0x3002.
    Write(0x3001, 0, {1});
    ExeFileLinkId(archive, 0x2001, 0x3001);
    Write(0x3000 | kFcPreviousBit, 0, {0});
    ExeFileLinkId(archive, 0x2001 | kFcPreviousBit, 0x3000 | kFcPreviousBit);
    Write(0x3001 | kFcPreviousBit, 0, {2});
    Write(0x3002, 0, {3});
    ExeFileLinkId(archive, 0x2002, 0x3002);
    // After a leading 0, each record is the version, the file, its dependencies and a closing 0.
    // Here 0x2001 and 0x2002 have no dependencies.
    const std::vector<u8> oldTable = Words({0, 0x3001, 0x2001, 0, 0x3002, 0x2002, 0});
    const std::vector<u8> newTable = Words({0, 0x3003, 0x2002, 0});
    const std::vector<u8> corrupt = Words({0, 0x3003, 0x2002, 0x2009, 0});  // a dependency without record
    // The corrupt table also lacks 0x2001, yet nothing may be deleted on its account: the table is
    // checked before the first deletion.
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
        // The shifted term changes every 128 bytes, so the contents do not just repeat with the
        // low byte of b, and a misplaced block would show up in the comparison.
        for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = u8((b * (i + 3)) ^ (b >> 7));
        contents.push_back(bytes);
    }
    // Versions and files take separate id ranges, 0x4000 to 0x4017 and 0x2100 to 0x2117, so no
    // link can hit another file's version.
    auto base = [](u32 i) { return 0x4000 + i; };
    auto file = [](u32 i) { return 0x2100 + i; };
    for (u32 i = 0; i < kFiles; ++i) {
        u32 dict = 0, held = 0;
        // The query comes before the arrival, as in a real download; 0 is the answer for a file
        // the archive does not have yet.
        ASSERT_EQ(FcArchiveQuery(1, base(i), file(i), &dict, &held), 0u);
        u8 id[4];
        LePut32(id, base(i));
        const std::vector<u8>& c = contents[i];
        // The checksum runs over the contents and then over the four little-endian bytes of the
        // version id, so the same bytes under another id would not match.
        const u32 crc = CrcCompute(CrcCompute(0, c.data(), u32(c.size())), id, 4);
        // Handed over to FcArchiveReceive as a new[] array; the test does not touch or delete it
        // afterwards.
        u8* data = new u8[c.size()];
        std::copy(c.begin(), c.end(), data);
        FcArchiveReceive(base(i), 0, crc, u32(c.size()), u32(c.size()), data);
        // Meanwhile ask again about every file so far, raising some.
        for (u32 j = 0; j <= i; ++j) FcArchiveQuery(j % 2 ? 2 : 1, base(j), file(j), &dict, &held);
    }
    // Keeps asking until the last job is done. The limit of 5000 turns lets a stuck store fail the
    // check below instead of hanging.
    for (int wait = 0; wait < 5000 && FcArchiveJobCount(); ++wait) {
        u32 dict = 0, held = 0;
        for (u32 j = 0; j < kFiles; ++j) FcArchiveQuery(1, base(j), file(j), &dict, &held);
        ExeIoSleep(1);
    }
    EXPECT_EQ(FcArchiveJobCount(), 0u);
    // The store is stopped before the archive is read directly, so its timer no longer works on
    // it.
    FcArchiveStop();
    for (u32 i = 0; i < kFiles; ++i) {
        u32 opened = 0, size = 0;
        // Opened by the file id, not the version, which also proves that the commit linked the
        // two.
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
    // 16 by 8 pixels are 4 by 2 blocks of 16 bytes; in each, the first 8 bytes hold the alpha and
    // the last 8 the colour.
    for (u32 i = 0; i < 8; ++i) {
        ImgDxtSolidAlphaBlock(im[0] + 16 * i, 200);
        ImgDxtSolidBlock(im[0] + 16 * i + 8, 0xFF204080u, false);
    }
    TArray<u8> texture;
    ASSERT_TRUE(GrImageSaveMemory(texture, u"t.atex", im, nullptr, DXT5, size, 1));
    GrImageFree(im);
    TArray<u8> expanded;
    // The expected bytes come from the same converter, so the test shows that the store applies
    // it, not that its pixels are right.
    ASSERT_EQ(GrImageBloatAtex(texture.Count(), texture.Ptr(), expanded, nullptr), 1);
    std::vector<u8> model = {'f', 'f', 'n', 'q', 2, 0, 0, 0, 9, 9, 9, 9};
    std::vector<u8> badTexture = {'A', 'T', 'E', 'X', 1, 2, 3};
    struct Case {
        u32 base, file;
        // An empty stored list marks an arrival that must be refused.
        std::vector<u8> bytes, stored;
    } cases[] = {
        {0x4101, 0x2201, std::vector<u8>(texture.begin(), texture.end()),
         std::vector<u8>(expanded.begin(), expanded.end())},
        {0x4102, 0x2202, model, model},
        {0x4103, 0x2203, badTexture, {}},
    };
    FcArchiveStart(archive);
    for (const Case& c : cases) {
        u32 dict = 0, held = 0;
        ASSERT_EQ(FcArchiveQuery(2, c.base, c.file, &dict, &held), 0u);
        u8 id[4];
        LePut32(id, c.base);
        // Even the bad texture gets a matching checksum, so it is turned down by the conversion
        // and not by the transfer check.
        const u32 crc = CrcCompute(CrcCompute(0, c.bytes.data(), c.bytes.size()), id, 4);
        u8* data = new u8[c.bytes.size()];
        std::copy(c.bytes.begin(), c.bytes.end(), data);
        FcArchiveReceive(c.base, 0, crc, u32(c.bytes.size()), u32(c.bytes.size()), data);
    }
    for (int wait = 0; wait < 5000 && FcArchiveJobCount(); ++wait) ExeIoSleep(1);
    FcArchiveStop();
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
