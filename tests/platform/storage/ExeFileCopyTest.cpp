/*
 * Builds small source and destination archives on disk, copies one into the other with
 * ExeFileCopyArchive, and checks what the destination holds once it has been closed and reopened.
 * Make writes an archive from a list of FileSpec, the fixture's Copy runs the copy, and Dump turns
 * the result into nested maps that a test can compare as a whole. The archives must be closed
 * between these steps, because each step opens them again by path. Progress records the copy's
 * callbacks and can cancel it at a chosen call.
 */
#include "platform/storage/ExeFile.h"

#include "FileTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

using filetest::TempFolder;

namespace {

// id -> stream -> content.
using Content = std::map<u32, std::map<u32, std::string>>;

struct FileSpec {
    std::vector<u32> ids;  // the first is written, the others linked to it
    std::map<u32, std::string> streams;
    bool raw = false;
};

// Repeats a 14-character phrase and cuts it to exactly n bytes. The repetition matters to the test
// that expects the stored form to be smaller than the text.
std::string Text(char c, size_t n) {
    std::string s;
    while (s.size() < n) s += std::string("stream text ") + c + ' ';
    return s.substr(0, n);
}

ExeArchiveFile* Open(const std::u16string& path, u32 flags = kExeFileWrite) {
    u32 error = 0;
    return ExeFileOpenArchive(path.c_str(), flags, &error, nullptr);
}

// Release alone is not enough: the file may still be in use by the storage layer for a while, so
// this waits until the path is closed before the caller reopens it or edits its bytes.
void Close(ExeArchiveFile* a, const std::u16string& path) {
    ExeFileReleaseArchive(a);
    ASSERT_TRUE(filetest::WaitClosed(path));
}

// Streams are written under ids[0] and the remaining ids are linked afterwards, so the ids share
// one file. The raw flag applies to the whole FileSpec. An empty list still creates an archive,
// one without files.
void Make(const std::u16string& path, const std::vector<FileSpec>& files) {
    ExeArchiveFile* a = Open(path);
    ASSERT_NE(a, nullptr);
    for (const FileSpec& f : files) {
        for (const auto& [stream, bytes] : f.streams) {
            u32 opened = 0;
            ExeFileWriteStream(a, f.ids[0], stream, bytes.data(), u32(bytes.size()), f.raw ? kExeFileStoreRaw : 0,
                               &opened);
            ExeFileCloseStream(a, f.ids[0], stream, &opened);
        }
        for (size_t i = 1; i < f.ids.size(); ++i) ExeFileLinkId(a, f.ids[i], f.ids[0]);
    }
    Close(a, path);
}

// Returns the marker "<absent>" when the open fails, which keeps a missing stream distinct from an
// empty one. The bytes are copied into the string before the data is freed.
std::string Read(ExeArchiveFile* a, u32 id, u32 stream) {
    u32 opened = 0;
    if (!ExeFileOpenStream(a, id, stream, kExeFileRead, &opened)) return "<absent>";
    u32 size;
    const u8* data = ExeFileReadStream(a, id, stream, &size);
    std::string s(reinterpret_cast<const char*>(data), size);
    ExeFileFreeData(data);
    ExeFileCloseStream(a, id, stream, &opened);
    return s;
}

// Every id of the archive with its streams' decoded content.
Content Dump(ExeArchiveFile* a) {
    TArray<ArchiveListRecord> list;
    ExeFileListArchive(a, list);
    Content out;
    for (const ArchiveListRecord& r : list)
        for (u32 id = r.lowId;; id = r.highId) {
            out[id][r.stream] = Read(a, id, r.stream);
            if (id == r.highId) break;
        }
    return out;
}

struct Progress {
    std::vector<std::pair<u64, u64>> calls;
    u32 stopAt = 0;  // 1-based call that cancels; 0 never
    static u32 Proc(void* user, u64 copied, u64 total) {
        auto* p = static_cast<Progress*>(user);
        p->calls.push_back({copied, total});
        // The call is recorded before the comparison, so stopAt = 1 returns 0 on the first call.
        // The size is at least 1 here, so a stopAt of 0 never matches.
        return p->calls.size() != p->stopAt;
    }
};

class ExeFileCopy : public ::testing::Test {
protected:
    void SetUp() override {
        src = dir.Path("disc.dat");
        dst = dir.Path("game.dat");
    }
    // The limit outlives a single test, and one test sets it to 0, so it is put back here even
    // when an assertion ended the test early.
    void TearDown() override { ExeFileSetInFlightLimit(kExeFileDefaultInFlightLimit); }

    // Copies src into dst; -> dst's content afterwards (reopened from disk).
    Content Copy(Progress& progress, u32* cancelled, const std::function<void(ExeArchiveFile*)>& after = {}) {
        ExeArchiveFile* s = Open(src, 0);
        ExeArchiveFile* d = Open(dst);
        EXPECT_TRUE(s && d);
        TArray<ArchiveListRecord> list;
        ExeFileListArchive(s, list);
        ExeFileCopyArchive(s, d, list, Progress::Proc, &progress, cancelled);
        // Runs while both archives are still open, letting a test inspect or write to the
        // destination before it is closed.
        if (after) after(d);
        Close(s, src);
        Close(d, dst);
        // Only what was committed survives the close.
        d = Open(dst, 0);
        Content out = Dump(d);
        Close(d, dst);
        return out;
    }

    TempFolder dir;
    std::u16string src, dst;
};

}  // namespace

TEST_F(ExeFileCopy, SameStreamsCopyNothing) {
    std::vector<FileSpec> files{{{5, 9}, {{0, Text('a', 3000)}, {1, "x"}}}, {{7}, {{0, ""}}, true}};
    Make(src, files);
    Make(dst, files);
    Progress progress;
    // Starts at a value other than 0 or 1, so the check for 0 proves that the copy wrote the
    // result.
    u32 cancelled = 7;
    Content after = Copy(progress, &cancelled);
    EXPECT_EQ(cancelled, 0u);
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_EQ(after[9][0], Text('a', 3000));
    EXPECT_EQ(after.size(), 3u);
}

TEST_F(ExeFileCopy, AMissingFileArrivesUnderBothIdsAsStored) {
    const std::string zero = Text('z', 5000), one(700, 'r');
    Make(src, {{{5, 9}, {{0, zero}}}, {{7}, {{0, "other"}}}});
    {
        // Stream 1 raw, beside a compressed stream 0.
        ExeArchiveFile* a = Open(src);
        u32 opened = 0;
        ExeFileWriteStream(a, 5, 1, one.data(), u32(one.size()), kExeFileStoreRaw, &opened);
        ExeFileCloseStream(a, 5, 1, &opened);
        Close(a, src);
    }
    Make(dst, {{{7}, {{0, "other"}}}});
    Progress progress;
    u32 cancelled = 0;
    TArray<ArchiveListRecord> stored;
    Content after = Copy(progress, &cancelled, [&](ExeArchiveFile* d) { ExeFileListArchive(d, stored); });
    EXPECT_EQ(cancelled, 0u);
    Content want{{5, {{0, zero}, {1, one}}}, {9, {{0, zero}, {1, one}}}, {7, {{0, "other"}}}};
    EXPECT_EQ(after, want);
    // Two progress calls, the last at the total; the compressed stream kept its form.
    ASSERT_EQ(progress.calls.size(), 2u);
    EXPECT_EQ(progress.calls[1].first, progress.calls[1].second);
    u64 storedBytes = 0;
    for (const ArchiveListRecord& r : stored)
        if (r.lowId == 5) storedBytes += r.size;
    // Progress counts stored bytes, not decoded ones: the text decodes to 5000 bytes and the raw
    // stream to 700, yet the total stays below 5700.
    EXPECT_EQ(storedBytes, progress.calls[1].second);
    EXPECT_LT(storedBytes, zero.size() + one.size());
}

TEST_F(ExeFileCopy, ACancelCommitsWhatWasStagedAndRestoresTheSettings) {
    Make(src, {{{5, 9}, {{0, "first"}, {1, "second"}}, true}});
    Make(dst, {});
    // Sets a limit of the caller's own, which the callback below expects to find again after the
    // cancelled copy.
    ExeFileSetInFlightLimit(0);
    Progress progress;
    progress.stopAt = 1;
    u32 cancelled = 0;
    Content after = Copy(progress, &cancelled, [](ExeArchiveFile* d) {
        EXPECT_EQ(ExeFileGetInFlightLimit(), 0u);
        // Auto-flush is on again: this write is committed without a flush call.
        u32 opened = 0;
        ExeFileWriteStream(d, 3, 0, "late", 4, kExeFileStoreRaw, &opened);
        ExeFileCloseStream(d, 3, 0, &opened);
    });
    EXPECT_EQ(cancelled, 1u);
    EXPECT_EQ(progress.calls.size(), 1u);
    // These counts come before the subscripts below, since operator[] would insert a missing id.
    // One of the two streams was staged before the cancel, so neither real id exists and the
    // staging id holds a single stream.
    EXPECT_EQ(after.count(5), 0u);
    EXPECT_EQ(after.count(9), 0u);
    EXPECT_EQ(after[9 | kExeFileStagingBit].size(), 1u);
    EXPECT_EQ(after[3][0], "late");
}

// The destination's previous version of a file and what becomes of it.
TEST_F(ExeFileCopy, ThePreviousVersionIsReplacedWholeOrKept) {
    struct Case {
        const char* name;
        std::vector<FileSpec> dest;
        bool damageSource;
        std::map<u32, std::string> want;  // streams of ids 5 and high afterwards
        u32 high = 9;
    };
    const std::vector<Case> cases{
        // One stream of the file is missing: the whole file is copied.
        {"part missing", {{{5, 9}, {{0, "old zero"}}, true}}, false, {{0, "new zero"}, {1, "new one"}}},
        // Every source stream fails its check: nothing staged, the old file stays.
        {"all damaged", {{{5, 9}, {{2, "old two"}}, true}}, true, {{2, "old two"}}},
        // The destination holds a newer version (a higher highest id).
        {"dest newer", {{{5, 9, 12}, {{0, "newer"}}, true}}, false, {{0, "newer"}}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(src, {{{5, 9}, {{0, "new zero"}, {1, "new one"}}, true}});
        if (c.damageSource) {
            ExeArchiveFile* s = Open(src, 0);
            TArray<ArchiveListRecord> list;
            ExeFileListArchive(s, list);
            // The offsets are taken first and the archive closed before its bytes are changed on
            // disk. XOR with a nonzero value is certain to alter the byte at each stream's start.
            Close(s, src);
            std::string bytes = dir.Read("disc.dat");
            for (const ArchiveListRecord& r : list) bytes[r.offset] ^= 0x55;
            dir.Write("disc.dat", bytes);
        }
        Make(dst, c.dest);
        Progress progress;
        u32 cancelled = 0;
        Content after = Copy(progress, &cancelled);
        // Compares the whole stream map, so a leftover from the old version fails as well as a
        // missing stream. A missing id yields an empty map, which matches none of the cases.
        EXPECT_EQ(after[c.high], c.want);
        EXPECT_EQ(after[5], c.want);
        for (const auto& [id, streams] : after) EXPECT_FALSE(id & kExeFileStagingBit) << std::hex << id;
        // The cases share one folder, and opening an existing archive for writing keeps its
        // content, so both files must go before the next case.
        std::filesystem::remove(dir.Native("disc.dat"));
        std::filesystem::remove(dir.Native("game.dat"));
    }
}

// Leftovers under a staging id (a cancelled copy, a kept previous version)
// never mix into the file staged there.
TEST_F(ExeFileCopy, AStagedFileStartsEmpty) {
    Make(src, {{{9}, {{0, "new"}}, true}});
    // Stream 4 has no counterpart in the source, so copying over stream 0 would not remove it; the
    // staging id has to be emptied first.
    Make(dst, {{{9 | kExeFileStagingBit}, {{0, "stale"}, {4, "stale four"}}, true}});
    Progress progress;
    u32 cancelled = 0;
    Content after = Copy(progress, &cancelled);
    EXPECT_EQ(after, (Content{{9, {{0, "new"}}}}));
}
