#include "platform/storage/ExeFile.h"

#include "ArchiveTestUtil.h"
#include "FileTestUtil.h"
#include "base/rtl/Crc.h"
#include "platform/io/W9xFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using filetest::TempFolder;

namespace {

bool WaitUntil(const std::function<bool()>& done, u32 ms = 2000) {
    for (u32 i = 0; i < ms / 2; ++i) {
        if (done()) return true;
        ExeIoSleep(2);
    }
    return done();
}

// Records the writes and flushes the storage layer hands the disk back end.
// The table is put back only once the file has left the storage layer: until
// then a worker may still flush or close it through the table.
class Recorder {
public:
    explicit Recorder(std::u16string path) : m_path(std::move(path)) {
        s_saved = ExeIoGetBackend();
        ExeIoGetBackend().fileWrite = Write;
        ExeIoGetBackend().fileFlush = Flush;
        Ops().clear();
    }
    ~Recorder() {
        EXPECT_TRUE(filetest::WaitClosed(m_path));
        ExeIoGetBackend().fileWrite = s_saved.fileWrite;
        ExeIoGetBackend().fileFlush = s_saved.fileFlush;
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(Mutex());
        return Ops();
    }

private:
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& Ops() {
        static std::vector<std::string> ops;
        return ops;
    }
    static void Add(std::string op) {
        std::lock_guard<std::mutex> lock(Mutex());
        Ops().push_back(std::move(op));
    }
    static u32 Write(ExeIoFile* f, const void* b, u64 offset, u32 length, u32 flags, uintptr_t target) {
        Add("write " + std::to_string(offset) + "+" + std::to_string(length));
        return s_saved.fileWrite(f, b, offset, length, flags, target);
    }
    static u32 Flush(ExeIoFile* f, u32 notify, u64 size, uintptr_t target) {
        Add(size == kExeIoKeepSize ? "flush" : "cut " + std::to_string(size));
        return s_saved.fileFlush(f, notify, size, target);
    }
    static inline ExeIoBackend s_saved{};
    std::u16string m_path;
};

std::string Content(const u8* data, u32 size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

std::string ReadAll(ExeDiskFile* f) {
    u32 size;
    const u8* data = ExeFileReadDisk(f, &size);
    std::string s = Content(data, size);
    ExeFileFreeData(data);
    return s;
}

// ---- Blocks ----

TEST(ExeFileBlock, EmptyBlocksAndTerminators) {
    ExeFileLock();
    ExeFileBlock* b = ExeFileBlockCreate(0, 0);
    u32 length = 9, trailer = 9, corrupt = 9;
    u8* data = ExeFileBlockLock(b, &length, &trailer, &corrupt);
    EXPECT_EQ(length + trailer + corrupt, 0u);
    EXPECT_EQ(data[0] | data[1], 0);
    EXPECT_EQ(ExeFileBlockFromData(data), b);
    ExeFileBlockUnlock(b);

    // An odd byte count still ends in a whole zero unit.
    ExeFileBlock* odd = ExeFileBlockCreateCopy("\xFF\xFE" "a\0b", 5, 0);
    const u8* o = odd->Data();
    EXPECT_EQ(o[5] | o[6], 0);
    EXPECT_EQ(o[6] | o[7], 0);
    ExeFileBlock* tail = ExeFileBlockCreateTail(odd, 2);
    EXPECT_EQ(tail->length, 3u);
    EXPECT_EQ(tail->Data()[0], 'a');
    ExeFileBlockSetLength(odd, 3, 1);
    EXPECT_EQ(odd->Data()[3], 0);
    b->Release();
    odd->Release();
    tail->Release();
    ExeFileUnlock();
}

TEST(ExeFileBlock, ReadsWaitOutsideTheLockAndCheckTheirCrc) {
    TempFolder dir;
    std::string text(200000, 'q');
    text[12345] = 'Z';
    dir.Write("a", text);
    u32 error;
    ExeFileLock();
    bool found;
    ExeFileOpenInfo info;
    std::u16string path = dir.Path("a");
    EXPECT_EQ(ExeFileTableOpen(path.c_str(), kExeFileRead, kExeFileKindDisk, &found, &error, &info), nullptr);
    ASSERT_NE(info.file, nullptr);
    EXPECT_EQ(info.size, text.size());

    // Two lockers of a block whose read runs both wait for it.
    ExeFileBlock* good = ExeFileBlockCreate(u32(text.size()), 0);
    good->expectedCrc = CrcCompute(0, text.data(), text.size());
    ExeFileBlockStartRead(good, nullptr, info.file, 0, u32(text.size()));
    EXPECT_EQ(ExeFileGetInFlight(), text.size());
    u32 length, corrupt;
    u8* data = ExeFileBlockLock(good, &length, nullptr, &corrupt);
    u8* again = ExeFileBlockLock(good, nullptr, nullptr, nullptr);
    EXPECT_EQ(data, again);
    EXPECT_EQ(corrupt, 0u);
    EXPECT_EQ(Content(data, length), text);
    EXPECT_EQ(good->expectedCrc, 0u);
    EXPECT_EQ(ExeFileGetInFlight(), 0u);

    // A wrong CRC leaves the block corrupt and empty; an expected CRC of 0 is never checked.
    ExeFileBlock* bad = ExeFileBlockCreate(100, 0);
    bad->expectedCrc = 1;
    ExeFileBlockStartRead(bad, nullptr, info.file, 0, 100);
    ExeFileBlock* unchecked = ExeFileBlockCreate(100, 0);
    ExeFileBlockStartRead(unchecked, nullptr, info.file, 0, 100);
    ExeFileBlockLock(bad, &length, nullptr, &corrupt);
    EXPECT_EQ(corrupt, 1u);
    EXPECT_EQ(length, 0u);
    ExeFileBlockLock(unchecked, &length, nullptr, &corrupt);
    EXPECT_EQ(corrupt, 0u);
    EXPECT_EQ(length, 100u);

    for (ExeFileBlock* b : {good, good, bad, unchecked}) ExeFileBlockUnlock(b);
    for (ExeFileBlock* b : {good, bad, unchecked}) b->Release();
    ExeIoFileClose(info.file, kExeIoKeepSize);
    ExeFileUnlock();
}

TEST(ExeFileBlock, InFlightLimitHoldsNewWorkBack) {
    TempFolder dir;
    dir.Write("a", std::string(150, 'x'));
    u32 error;
    ExeFileLock();
    bool found;
    ExeFileOpenInfo info;
    std::u16string path = dir.Path("a");
    ExeFileTableOpen(path.c_str(), kExeFileRead, kExeFileKindDisk, &found, &error, &info);
    ASSERT_NE(info.file, nullptr);
    const u32 standing = ExeFileGetInFlightLimit();
    EXPECT_EQ(standing, kExeFileDefaultInFlightLimit);
    ExeFileSetInFlightLimit(100);
    ExeFileBlock* b = ExeFileBlockCreate(150, 0);
    ExeFileBlockStartRead(b, nullptr, info.file, 0, 150);
    EXPECT_EQ(ExeFileGetInFlight(), 150u);
    ExeFileWaitInFlight();  // returns once the completion brought it below the limit
    EXPECT_EQ(ExeFileGetInFlight(), 0u);
    EXPECT_EQ(b->state, kExeFileBlockIdle);

    // A writer on another thread that meets the limit resumes once the workers drain.
    ExeFileBlock* again = ExeFileBlockCreate(150, 0);
    ExeFileBlockStartRead(again, nullptr, info.file, 0, 150);
    u32 seenByWriter = 1;
    std::u16string other = dir.Path("b");
    std::thread writer([&] {
        u32 e;
        ExeDiskFile* f = ExeFileOpenDisk(other.c_str(), kExeFileWrite, &e);
        ExeFileLock();
        seenByWriter = again->state;  // the open waited for the read to finish
        ExeFileUnlock();
        ExeFileWriteDisk(f, "new", 3, false);
        ExeFileReleaseDisk(f);
    });
    ExeFileUnlock();  // the read's completion and the writer may run now
    writer.join();
    EXPECT_EQ(seenByWriter, kExeFileBlockIdle);
    EXPECT_TRUE(filetest::WaitClosed(other));
    EXPECT_EQ(dir.Read("b"), "new");
    ExeFileLock();
    ExeFileSetInFlightLimit(standing);
    b->Release();
    again->Release();
    ExeIoFileClose(info.file, kExeIoKeepSize);
    ExeFileUnlock();
}

// ---- Disk files ----

TEST(ExeFileDisk, SharedObjectsAndOpenErrors) {
    TempFolder dir;
    dir.Write("a", "content");
    u32 error;
    std::u16string a = dir.Path("a");
    ExeDiskFile* f = ExeFileOpenDisk(a.c_str(), kExeFileRead | kExeFileReadOnly, &error);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(error, 0u);
    ExeDiskFile* g = ExeFileOpenDisk(a.c_str(), kExeFileRead, &error);
    EXPECT_EQ(g, f);
    // Read-only once: writing is refused with the reason of the first open.
    EXPECT_EQ(ExeFileOpenDisk(a.c_str(), kExeFileWrite, &error), nullptr);
    EXPECT_EQ(error, 5u);
    // The same path as the other kind of file.
    ExeFileLock();
    bool found;
    ExeFileOpenInfo info;
    EXPECT_EQ(ExeFileTableOpen(a.c_str(), kExeFileRead, kExeFileKindArchive, &found, &error, &info), nullptr);
    EXPECT_TRUE(found);
    EXPECT_EQ(error, 5u);
    ExeFileUnlock();
    EXPECT_EQ(ReadAll(g), "content");
    // Paths name files exactly: another spelling is another file here.
    std::u16string upper = dir.Path("A");
    EXPECT_EQ(ExeFileOpenDisk(upper.c_str(), kExeFileRead, &error), nullptr);
    EXPECT_EQ(error, 2u);
    ExeFileReleaseDisk(g);
    ExeFileReleaseDisk(f);

    std::u16string none = dir.Path("missing");
    EXPECT_EQ(ExeFileOpenDisk(none.c_str(), kExeFileRead, &error), nullptr);
    EXPECT_EQ(error, 2u);
}

TEST(ExeFileDisk, EmptyFilesAreReadyAtOnce) {
    TempFolder dir;
    dir.Write("e", "");
    u32 error;
    std::u16string e = dir.Path("e");
    ExeDiskFile* f = ExeFileOpenDisk(e.c_str(), kExeFileRead, &error);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ExeFileIsDiskReady(f), 1u);
    EXPECT_EQ(ReadAll(f), "");
    ExeFileReleaseDisk(f);
}

TEST(ExeFileDisk, UnorderedShorterWriteCutsTheFileWhenTheLastUserGoes) {
    TempFolder dir;
    dir.Write("a", std::string(300, 'o'));
    u32 error;
    std::u16string a = dir.Path("a");
    ExeDiskFile* f = ExeFileOpenDisk(a.c_str(), kExeFileRead | kExeFileWrite, &error);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(f), std::string(300, 'o'));
    std::string n(100, 'n');
    ExeFileWriteDisk(f, n.data(), 100, false);
    EXPECT_EQ(ReadAll(f), n);
    EXPECT_TRUE(WaitUntil([&] { return dir.Read("a").substr(0, 100) == n; }));
    EXPECT_EQ(dir.Read("a").size(), 300u);
    ExeFileReleaseDisk(f);
    EXPECT_TRUE(WaitUntil([&] { return dir.Read("a") == n; }));
}

TEST(ExeFileDisk, OrderedWritesKeepTheOldContentUntilTheNewTailIsDown) {
    TempFolder dir;
    dir.Write("a", std::string(100, 'o'));
    u32 error;
    std::u16string a = dir.Path("a");
    Recorder rec(a);
    ExeDiskFile* f = ExeFileOpenDisk(a.c_str(), kExeFileWrite, &error);
    ASSERT_NE(f, nullptr);
    std::string grown(300, 'g');
    ExeFileLock();  // no completion can run meanwhile
    ExeFileWriteDisk(f, grown.data(), 300, true);
    EXPECT_EQ(rec.Take(), (std::vector<std::string>{"write 100+200"}));
    ExeFileUnlock();
    EXPECT_TRUE(WaitUntil([&] { return rec.Take().size() == 3; }));
    EXPECT_EQ(rec.Take(), (std::vector<std::string>{"write 100+200", "flush", "write 0+100"}));
    EXPECT_TRUE(WaitUntil([&] { return dir.Read("a") == grown; }));

    // Shrinking: the whole content, then the cut.
    std::string small(100, 's');
    ExeFileWriteDisk(f, small.data(), 100, true);
    EXPECT_TRUE(WaitUntil([&] { return rec.Take().size() == 5; }));
    EXPECT_EQ(rec.Take()[3], "write 0+100");
    EXPECT_EQ(rec.Take()[4], "cut 100");
    EXPECT_TRUE(WaitUntil([&] { return dir.Read("a") == small; }));
    ExeFileReleaseDisk(f);
}

TEST(ExeFileDisk, WritesRunOneAfterAnotherAndOutliveTheLastRelease) {
    TempFolder dir;
    u32 error;
    std::u16string a = dir.Path("a");
    Recorder rec(a);
    ExeDiskFile* f = ExeFileOpenDisk(a.c_str(), kExeFileWrite, &error);
    ASSERT_NE(f, nullptr);
    std::string one(400000, '1'), two(10, '2'), three(20, '3');
    ExeFileLock();
    ExeFileWriteDisk(f, one.data(), u32(one.size()), false);
    ExeFileWriteDisk(f, two.data(), u32(two.size()), false);
    ExeFileWriteDisk(f, three.data(), u32(three.size()), false);
    EXPECT_EQ(rec.Take().size(), 1u);  // the others wait in the queue
    ExeFileUnlock();
    ExeFileReleaseDisk(f);  // the queue keeps the file until it is done
    EXPECT_TRUE(WaitUntil([&] { return dir.Read("a") == three; }));
    EXPECT_EQ(rec.Take(), (std::vector<std::string>{"write 0+400000", "write 0+10", "write 0+20"}));
}

TEST(ExeFileDisk, DeletingAnOpenFileFails) {
    TempFolder dir;
    dir.Write("a", "x");
    u32 error;
    std::u16string a = dir.Path("a");
    ExeDiskFile* f = ExeFileOpenDisk(a.c_str(), kExeFileRead, &error);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ExeFileDeleteDisk(a.c_str(), &error), 0u);
    EXPECT_EQ(error, 5u);
    EXPECT_TRUE(dir.Exists("a"));
    EXPECT_EQ(ReadAll(f), "x");  // its read no longer holds it
    ExeFileReleaseDisk(f);
    EXPECT_EQ(ExeFileDeleteDisk(a.c_str(), &error), 1u);
    EXPECT_FALSE(dir.Exists("a"));
    EXPECT_EQ(ExeFileDeleteDisk(a.c_str(), &error), 0u);
    EXPECT_EQ(error, 4u);
}

TEST(ExeFileDisk, TextBecomesUtf16WithAMark) {
    struct Case {
        std::string bytes;
        std::u16string text;
        bool same;
    } cases[] = {
        {"abc", u"\xFEFF" u"abc", false},
        {std::string("\xFF\xFE", 2), u"\xFEFF", true},
        {std::string("\xFF\xFE" "h\0i\0", 6), u"\xFEFF" u"hi", true},
        {std::string("\xFE\xFF\0h\0i", 6), u"\xFEFF" u"hi", false},
        {"", u"\xFEFF", false},
        {"x", u"\xFEFF" u"x", false},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        dir.Write("t", c.bytes);
        u32 error;
        std::u16string t = dir.Path("t");
        ExeDiskFile* f = ExeFileOpenDisk(t.c_str(), kExeFileRead, &error);
        ASSERT_NE(f, nullptr);
        u32 size, bytes;
        const u8* data = ExeFileReadDisk(f, &size);
        const char16_t* text = ExeFileToUtf16(data, size, &bytes);
        EXPECT_EQ(reinterpret_cast<const u8*>(text) == data, c.same) << c.bytes;
        EXPECT_EQ(bytes, c.text.size() * 2) << c.bytes;
        EXPECT_EQ(std::u16string(text), c.text) << c.bytes;
        ExeFileFreeData(text);
        ExeFileReleaseDisk(f);
    }
}

// ---- Archives ----

// The last completion of an archive may close it on a worker that still holds
// the request: once the path has left the table, a new open must not find the
// old descriptor's lock. Two threads keep the workers busy meanwhile. In
// memory where there is such a folder: every round syncs the archive to disk,
// which a loaded machine makes take seconds and which this race owes nothing.
TEST(ExeFileArchive, AnArchiveClosedAndReopenedAtOnceIsNeverBusy) {
    TempFolder dir(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
    std::u16string path = dir.Path("data.dat");
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int t = 0; t < 2; ++t) {
        busy.emplace_back([&, t] {
            std::u16string mine = dir.Path("busy" + std::to_string(t));
            std::string text(3000, char('a' + t));
            while (!stop.load()) {
                u32 e;
                ExeDiskFile* f = ExeFileOpenDisk(mine.c_str(), kExeFileWrite | kExeFileRead, &e);
                if (!f) continue;
                ExeFileWriteDisk(f, text.data(), u32(text.size()), false);
                ExeFileReleaseDisk(f);
            }
        });
    }
    const std::string data(600, 'd');
    for (u32 round = 0; round < 40; ++round) {
        u32 error = 0;
        ExeArchiveFile* a = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
        ASSERT_NE(a, nullptr) << "round " << round << ": error " << error;
        EXPECT_EQ(error, 0u);
        u32 opened = 0;
        ExeFileWriteStream(a, 1 + round % 7, 0, data.data(), u32(data.size()), kExeFileStoreRaw, &opened);
        ExeFileCloseStream(a, 1 + round % 7, 0, &opened);
        ExeFileReleaseArchive(a);
        ASSERT_TRUE(filetest::WaitClosed(path));
    }
    stop.store(true);
    for (std::thread& t : busy) t.join();
    // Their last writes must not reach the tests that follow.
    for (int t = 0; t < 2; ++t) EXPECT_TRUE(filetest::WaitClosed(dir.Path("busy" + std::to_string(t))));
}

// Readers on several threads share streams: small ones are read by whichever
// thread waits first (or by a worker once someone polls), compressed ones are
// decoded outside the lock; every reader gets the stream's bytes.
TEST(ExeFileArchive, ReadersOnSeveralThreadsShareSmallAndCompressedStreams) {
    TempFolder dir;
    std::u16string path = dir.Path("data.dat");
    u32 error;
    ExeArchiveFile* a = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
    ASSERT_NE(a, nullptr);
    std::vector<std::string> content;
    for (u32 id = 1; id <= 8; ++id) {
        std::string text;
        while (text.size() < (id % 2 ? 900u : 300000u)) text += "stream " + std::to_string(id) + " of the archive; ";
        content.push_back(text);
        u32 opened = 0;
        ExeFileWriteStream(a, id, 0, text.data(), u32(text.size()), id % 4 == 1 ? kExeFileStoreRaw : 0, &opened);
        ExeFileCloseStream(a, id, 0, &opened);
    }
    ExeFileReleaseArchive(a);
    ASSERT_TRUE(filetest::WaitClosed(path));

    a = ExeFileOpenArchive(path.c_str(), kExeFileReadOnly, &error, nullptr);
    ASSERT_NE(a, nullptr);
    // Polling hands a small read to the workers.
    u32 polled = 0;
    ASSERT_EQ(ExeFileOpenStream(a, 1, 0, kExeFileRead, &polled), 1u);
    EXPECT_TRUE(WaitUntil([&] { return ExeFileIsStreamReady(a, 1, 0) == 1; }));
    std::atomic<u32> wrong{0};
    std::vector<std::thread> readers;
    for (u32 t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            for (u32 round = 0; round < 10; ++round) {
                u32 id = 1 + (t + round) % 8;
                u32 opened = 0;
                if (!ExeFileOpenStream(a, id, 0, kExeFileRead, &opened)) {
                    ++wrong;
                    continue;
                }
                u32 size;
                const u8* data = ExeFileReadStream(a, id, 0, &size);
                if (std::string(reinterpret_cast<const char*>(data), size) != content[id - 1]) ++wrong;
                ExeFileFreeData(data);
                ExeFileCloseStream(a, id, 0, &opened);
            }
        });
    }
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0u);
    u32 size;
    const u8* data = ExeFileReadStream(a, 1, 0, &size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), content[0]);
    ExeFileFreeData(data);
    ExeFileCloseStream(a, 1, 0, &polled);
    ExeFileReleaseArchive(a);
    ASSERT_TRUE(filetest::WaitClosed(path));
}

// Stream bytes that name their own id and version, so that a reader who cannot
// know which version it will meet can still check every byte. Every third id is
// stored raw, and id 1, large enough for the I/O workers to read it.
bool StoredRaw(u32 id) {
    return id % 3 == 0 || id == 1;
}

std::string VersionedContent(u32 id, u32 version) {
    u32 size = id == 1 ? 300000 : 200 + (id * 131 + version * 17) % 3000;
    if (!StoredRaw(id)) size *= 4;  // text that compresses
    std::string bytes(size, '\0');
    std::memcpy(bytes.data(), &id, 4);
    std::memcpy(bytes.data() + 4, &version, 4);
    for (u32 i = 8; i < size; ++i)
        bytes[i] = StoredRaw(id) ? char((id * 7 + version * 13 + i * 31) >> 3) : "stream text "[(i + id + version) % 12];
    return bytes;
}

u32 VersionedFlags(u32 id) {
    return StoredRaw(id) ? kExeFileStoreRaw : 0;
}

// The (id, version) whose bytes these are, or (0, 0) when they are none.
std::pair<u32, u32> VersionOf(const u8* data, u32 size) {
    if (size < 8) return {0, 0};
    u32 id, version;
    std::memcpy(&id, data, 4);
    std::memcpy(&version, data + 4, 4);
    if (id == 0 || id > 1000) return {0, 0};
    const std::string expected = VersionedContent(id, version);
    if (expected.size() != size || std::memcmp(expected.data(), data, size) != 0) return {0, 0};
    return {id, version};
}

// Readers, writers, deletes, relinks, streams held open across them and new
// opens of the archive itself, on four threads at once over one archive. Every
// thread owns some ids: it alone writes, deletes and relinks them, so it knows
// exactly what they hold; the shared ids (never deleted) are read by all, and a
// reader checks that it got one whole version of the right stream. At the end
// the archive, reopened from the disk, holds exactly what the owners expect.
TEST(ExeFileArchive, ThreadsReadWriteDeleteAndReopenOneArchiveAtOnce) {
    TempFolder dir;
    std::u16string path = dir.Path("data.dat");
    constexpr u32 kThreads = 4, kShared = 24, kOwnFirst = 100, kOwnPerThread = 4, kRounds = 100;
    u32 error;
    ExeArchiveFile* a = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
    ASSERT_NE(a, nullptr);
    // expected[id]: the (id, version) whose bytes the id holds; (0, 0) none.
    std::vector<std::pair<u32, u32>> expected(kOwnFirst + kThreads * (kOwnPerThread + 2), {0, 0});
    std::vector<u32> initial;
    for (u32 id = 1; id <= kShared; ++id) initial.push_back(id);
    for (u32 t = 0; t < kThreads; ++t)
        for (u32 k = 0; k < 2; ++k) initial.push_back(kOwnFirst + t * (kOwnPerThread + 2) + kOwnPerThread + k);
    for (u32 id : initial) {
        std::string bytes = VersionedContent(id, 1);
        u32 opened = 0;
        ExeFileWriteStream(a, id, 0, bytes.data(), u32(bytes.size()), VersionedFlags(id), &opened);
        ExeFileCloseStream(a, id, 0, &opened);
        expected[id] = {id, 1};
    }
    std::mutex failMutex;
    std::vector<std::string> failures;
    auto fail = [&](const std::string& what) {
        std::lock_guard<std::mutex> hold(failMutex);
        if (failures.size() < 20) failures.push_back(what);
    };
    // Reads an open stream and checks it: exactly `want`, or any whole version
    // of `id` when want is (0, 0).
    auto check = [&](u32 id, std::pair<u32, u32> want, const char* what) {
        u32 size = 0;
        const u8* data = ExeFileReadStream(a, id, 0, &size);
        std::pair<u32, u32> got = VersionOf(data, size);
        ExeFileFreeData(data);
        bool ok = want.first ? got == want : got.first == id;
        if (!ok)
            fail(std::string(what) + ": id " + std::to_string(id) + " gave " + std::to_string(got.first) + "/" +
                 std::to_string(got.second) + ", expected " + std::to_string(want.first) + "/" +
                 std::to_string(want.second));
    };
    std::vector<std::thread> threads;
    for (u32 t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 gen(t + 1);
            // Own ids: kOwnPerThread that are written, deleted and moved among
            // themselves, then two written before the threads start.
            const u32 ownFirst = kOwnFirst + t * (kOwnPerThread + 2);
            const u32 held1 = ownFirst + kOwnPerThread;
            u32 version = 1;
            struct Held {
                u32 id;
                u32 opened;
            };
            std::vector<Held> held;
            for (u32 round = 0; round < kRounds; ++round) {
                const u32 shared = 1 + gen() % kShared;
                const u32 own = ownFirst + gen() % kOwnPerThread;
                switch (gen() % 8) {
                case 0:
                case 1: {  // read any shared stream
                    u32 opened = 0;
                    if (!ExeFileOpenStream(a, shared, 0, kExeFileRead, &opened)) fail("shared id missing");
                    check(shared, {0, 0}, "shared read");
                    ExeFileCloseStream(a, shared, 0, &opened);
                    break;
                }
                case 2: {  // rewrite a shared stream this thread owns, while others read it
                    const u32 id = 1 + (shared - 1) / kThreads * kThreads + t;
                    if (id > kShared || id == 1) break;
                    std::string bytes = VersionedContent(id, ++version);
                    u32 opened = 0;
                    ExeFileWriteStream(a, id, 0, bytes.data(), u32(bytes.size()), VersionedFlags(id), &opened);
                    check(id, {id, version}, "own shared write");
                    ExeFileCloseStream(a, id, 0, &opened);
                    std::lock_guard<std::mutex> hold(failMutex);
                    expected[id] = {id, version};
                    break;
                }
                case 3: {  // write an own stream and read it back through a fresh open
                    std::string bytes = VersionedContent(own, ++version);
                    u32 written = 0;
                    ExeFileWriteStream(a, own, 0, bytes.data(), u32(bytes.size()), VersionedFlags(own), &written);
                    ExeFileCloseStream(a, own, 0, &written);
                    u32 opened = 0;
                    if (ExeFileOpenStream(a, own, 0, kExeFileRead, &opened) != 1) fail("own write lost");
                    else check(own, {own, version}, "own write");
                    ExeFileCloseStream(a, own, 0, &opened);
                    expected[own] = {own, version};
                    break;
                }
                case 4: {  // delete an own id, while holding it open
                    const u32 id = gen() % 2 ? own : held1 + gen() % 2;
                    u32 opened = 0;
                    if (expected[id].first && ExeFileOpenStream(a, id, 0, kExeFileRead, &opened) != 1)
                        fail("own id missing");
                    if (ExeFileDeleteId(a, id) != (expected[id].first ? 1u : 0u)) fail("delete");
                    ExeFileCloseStream(a, id, 0, &opened);
                    if (opened) fail("close after delete");
                    expected[id] = {0, 0};
                    break;
                }
                case 5: {  // move an own file to another own id (link, then delete the old id), holding it
                    const u32 to = ownFirst + (own - ownFirst + 1) % kOwnPerThread;
                    if (!expected[own].first) break;
                    u32 holding = 0;
                    if (ExeFileOpenStream(a, own, 0, kExeFileRead, &holding) != 1) fail("own id missing");
                    if (ExeFileLinkId(a, to, own) != 1 || ExeFileDeleteId(a, own) != 1) fail("relink");
                    expected[to] = expected[own];
                    expected[own] = {0, 0};
                    u32 reading = 0;
                    if (ExeFileOpenStream(a, to, 0, kExeFileRead, &reading) != 1) fail("relinked id missing");
                    else check(to, expected[to], "relinked read");
                    ExeFileCloseStream(a, own, 0, &holding);
                    ExeFileCloseStream(a, to, 0, &reading);
                    break;
                }
                case 6: {  // hold a shared stream open across later rounds
                    Held h{shared, 0};
                    if (ExeFileOpenStream(a, shared, 0, kExeFileRead, &h.opened)) held.push_back(h);
                    if (held.size() > 3) {
                        check(held.front().id, {0, 0}, "held read");
                        ExeFileCloseStream(a, held.front().id, 0, &held.front().opened);
                        held.erase(held.begin());
                    }
                    break;
                }
                default: {  // open the archive again, open a stream through it, let the archive go first
                    u32 e = 0;
                    ExeArchiveFile* again = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &e, nullptr);
                    if (again != a) {
                        fail("a second open of the archive is another object");
                        if (again) ExeFileReleaseArchive(again);
                        break;
                    }
                    u32 opened = 0;
                    ExeFileOpenStream(again, shared, 0, kExeFileRead, &opened);
                    ExeFileReleaseArchive(again);
                    check(shared, {0, 0}, "read after the archive's release");
                    ExeFileCloseStream(a, shared, 0, &opened);
                    break;
                }
                }
            }
            for (Held& h : held) {
                check(h.id, {0, 0}, "held read");
                ExeFileCloseStream(a, h.id, 0, &h.opened);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (const std::string& f : failures) ADD_FAILURE() << f;

    // The last reference to the archive goes with a stream close: the close
    // destroys it under the exclusive lock.
    u32 last = 0;
    ASSERT_EQ(ExeFileOpenStream(a, 2, 0, kExeFileRead, &last), 1u);
    ExeFileReleaseArchive(a);
    check(2, expected[2], "read after the last release");
    ExeFileCloseStream(a, 2, 0, &last);
    ASSERT_TRUE(filetest::WaitClosed(path));

    a = ExeFileOpenArchive(path.c_str(), kExeFileReadOnly, &error, nullptr);
    ASSERT_NE(a, nullptr);
    for (u32 id = 1; id < expected.size(); ++id) {
        u32 opened = 0;
        const u32 found = ExeFileOpenStream(a, id, 0, kExeFileRead, &opened);
        EXPECT_EQ(found, expected[id].first ? 1u : 0u) << "id " << id;
        if (found) check(id, expected[id], "after reopening");
        ExeFileCloseStream(a, id, 0, &opened);
    }
    for (const std::string& f : failures) ADD_FAILURE() << f;
    ExeFileReleaseArchive(a);
    ASSERT_TRUE(filetest::WaitClosed(path));
}

// The open-stream table holds one entry per open stream: unlike a default
// table it keeps doubling past 1024 buckets.
TEST(ExeFileArchive, TheOpenStreamTableKeepsGrowing) {
    TempFolder dir;
    std::u16string path = dir.Path("data.dat");
    u32 error;
    ExeArchiveFile* a = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
    ASSERT_NE(a, nullptr);
    ExeFileSetAutoFlush(a, false);
    std::vector<u32> opened(9000, 0);
    for (u32 id = 1; id <= opened.size(); ++id)
        ExeFileWriteStream(a, id, 0, &id, 4, kExeFileStoreRaw, &opened[id - 1]);
    EXPECT_GT(ExeFileGetStreamBuckets(a), 1024u);
    for (u32 id = 1; id <= opened.size(); ++id) ExeFileCloseStream(a, id, 0, &opened[id - 1]);
    ExeFileReleaseArchive(a);
    ASSERT_TRUE(filetest::WaitClosed(path));
}

// A closed stream lives on until its write completes. When its file is deleted
// or relinked away meanwhile, a new stream may take its MFT entry: that stream,
// not the old one, must be the one found, written, read back and closed, and the
// archive must then close. Holding the storage lock keeps the first write's
// completion back, so the old stream is always still there.
TEST(ExeFileArchive, AStreamOnAFreedEntryIsNotTheOneBefore) {
    struct Case {
        const char* name;
        bool relink;    // free the chain by linking id 1 onto id 2, else by deleting id 1
        u32 nextId;     // the id written after the chain is freed
        u32 nextStream;
    };
    const Case cases[] = {
        {"same stream after a delete", false, 1, 255},
        {"another stream after a delete", false, 1, 0},
        {"another id after a relink", true, 3, 0},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        std::u16string path = dir.Path("data.dat");
        u32 error;
        ExeArchiveFile* a = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
        ASSERT_NE(a, nullptr) << c.name;
        const std::string first(3000, 'a'), second(2000, 'b'), other(10, 'o');
        ExeFileLock();
        u32 opened = 0;
        ExeFileWriteStream(a, 1, 255, first.data(), u32(first.size()), kExeFileStoreRaw, &opened);
        ExeFileCloseStream(a, 1, 255, &opened);
        if (c.relink) {
            ExeFileWriteStream(a, 2, 0, other.data(), u32(other.size()), kExeFileStoreRaw, &opened);
            ExeFileCloseStream(a, 2, 0, &opened);
            EXPECT_EQ(ExeFileLinkId(a, 1, 2), 1u) << c.name;
        } else {
            EXPECT_EQ(ExeFileDeleteId(a, 1), 1u) << c.name;
        }
        ExeFileWriteStream(a, c.nextId, c.nextStream, second.data(), u32(second.size()), kExeFileStoreRaw,
                           &opened);
        ExeFileCloseStream(a, c.nextId, c.nextStream, &opened);
        u32 reading = 0;
        ASSERT_EQ(ExeFileOpenStream(a, c.nextId, c.nextStream, kExeFileRead, &reading), 1u) << c.name;
        u32 size = 0;
        const u8* data = ExeFileReadStream(a, c.nextId, c.nextStream, &size);
        EXPECT_EQ(Content(data, size), second) << c.name;
        ExeFileFreeData(data);
        ExeFileCloseStream(a, c.nextId, c.nextStream, &reading);
        ExeFileReleaseArchive(a);
        ExeFileUnlock();
        EXPECT_TRUE(filetest::WaitClosed(path)) << c.name;
    }
}

// A close names only (id, stream). When that name was deleted or relinked
// while open, the close must still drop the caller's reference on the stream
// it holds: not a stream the name leads to now, nor an older stream of the same
// name that lives on only for its running write. Each case ends with the
// archive closing, which it cannot while a reference is left over.
TEST(ExeFileArchive, AStreamClosesUnderItsNameAfterADeleteOrRelink) {
    const std::string first(700, 'f'), second(900, 's');
    auto write = [](ExeArchiveFile* a, u32 id, const std::string& text) {
        u32 opened = 0;
        ExeFileWriteStream(a, id, 0, text.data(), u32(text.size()), kExeFileStoreRaw, &opened);
        ExeFileCloseStream(a, id, 0, &opened);
    };
    auto read = [](ExeArchiveFile* a, u32 id) {
        u32 size = 0;
        const u8* data = ExeFileReadStream(a, id, 0, &size);
        std::string text = Content(data, size);
        ExeFileFreeData(data);
        return text;
    };
    struct Case {
        const char* name;
        std::function<void(ExeArchiveFile*)> run;
    };
    const Case cases[] = {
        {"its own name deleted",
         [&](ExeArchiveFile* a) {
             write(a, 1, first);
             u32 opened = 0;
             ASSERT_EQ(ExeFileOpenStream(a, 1, 0, kExeFileRead, &opened), 1u);
             EXPECT_EQ(ExeFileDeleteId(a, 1), 1u);
             ExeFileCloseStream(a, 1, 0, &opened);
             EXPECT_EQ(opened, 0u);
         }},
        {"a linked name deleted",
         [&](ExeArchiveFile* a) {
             write(a, 1, first);
             u32 one = 0, two = 0;
             ASSERT_EQ(ExeFileOpenStream(a, 1, 0, kExeFileRead, &one), 1u);
             ASSERT_EQ(ExeFileLinkId(a, 2, 1), 1u);
             ASSERT_EQ(ExeFileOpenStream(a, 2, 0, kExeFileRead, &two), 1u);  // the same stream
             EXPECT_EQ(ExeFileDeleteId(a, 2), 1u);
             ExeFileCloseStream(a, 2, 0, &two);
             EXPECT_EQ(read(a, 1), first);
             ExeFileCloseStream(a, 1, 0, &one);
         }},
        {"its name relinked to another file",
         [&](ExeArchiveFile* a) {
             write(a, 1, first);
             write(a, 3, second);
             u32 one = 0, three = 0;
             ASSERT_EQ(ExeFileOpenStream(a, 1, 0, kExeFileRead, &one), 1u);
             ASSERT_EQ(ExeFileOpenStream(a, 3, 0, kExeFileRead, &three), 1u);
             ASSERT_EQ(ExeFileLinkId(a, 1, 3), 1u);
             ExeFileCloseStream(a, 1, 0, &one);
             EXPECT_EQ(read(a, 3), second);
             ExeFileCloseStream(a, 3, 0, &three);
         }},
        {"an older stream of the name still writing",
         [&](ExeArchiveFile* a) {
             // The lock keeps the first write's completion back: that stream
             // lives on without an entry while the name gets a new one.
             ExeFileLock();
             write(a, 1, first);
             EXPECT_EQ(ExeFileDeleteId(a, 1), 1u);
             write(a, 1, second);
             u32 opened = 0;
             ASSERT_EQ(ExeFileOpenStream(a, 1, 0, kExeFileRead, &opened), 1u);
             EXPECT_EQ(ExeFileDeleteId(a, 1), 1u);
             ExeFileCloseStream(a, 1, 0, &opened);
             ExeFileUnlock();
         }},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        std::u16string path = dir.Path("data.dat");
        u32 error;
        ExeArchiveFile* a = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
        ASSERT_NE(a, nullptr) << c.name;
        c.run(a);
        ExeFileReleaseArchive(a);
        EXPECT_TRUE(filetest::WaitClosed(path)) << c.name;
    }
}

// A reader whose stream another thread deleted between its check and its
// read finds it not ready and reads nothing, with a log line each, where it
// used to reach an assertion.
TEST(ExeFileArchive, AStreamDeletedUnderItsReaderIsNeverReadyAndReadsNothing) {
    using namespace archive_test;
    TempFolder dir;
    std::u16string path = dir.Path("data.dat");
    u32 error;
    ExeArchiveFile* a = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
    ASSERT_NE(a, nullptr);
    const std::string text(300, 't');
    u32 written = 0;
    ExeFileWriteStream(a, 5, 0, text.data(), u32(text.size()), kExeFileStoreRaw, &written);
    ExeFileCloseStream(a, 5, 0, &written);
    u32 opened = 0;
    ASSERT_EQ(ExeFileOpenStream(a, 5, 0, kExeFileRead, &opened), 1u);
    EXPECT_FALSE(ExeFileIsStreamGone(a, 5, 0));
    LogCapture log;
    EXPECT_EQ(ExeFileDeleteId(a, 5), 1u);
    EXPECT_TRUE(ExeFileIsStreamGone(a, 5, 0));
    EXPECT_EQ(ExeFileIsStreamReady(a, 5, 0), 0u);
    u32 size = 7;
    EXPECT_EQ(ExeFileReadStream(a, 5, 0, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(log.Has("File 0x5 stream 0x0 deleted while open for reading"));
    EXPECT_TRUE(log.Has("File 0x5 stream 0x0 deleted while open for reading; nothing read"));
    ExeFileCloseStream(a, 5, 0, &opened);
    ExeFileReleaseArchive(a);
    EXPECT_TRUE(filetest::WaitClosed(path));
}

// The bytes a short session leaves in a new archive are pinned: the layout of
// streams, directory, MFT and header does not drift with changes to the
// allocator or the write path.
TEST(ExeFileArchive, ASessionWritesTheSameBytesAsBefore) {
    TempFolder dir;
    std::u16string path = dir.Path("data.dat");
    u32 error;
    ExeArchiveFile* a = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
    ASSERT_NE(a, nullptr);
    ExeFileSetAutoFlush(a, false);
    std::string text;
    while (text.size() < 5000) text += "a session that commits once; ";
    const std::string raw(700, 'r');
    // Raw streams only: the bytes must not depend on the codec.
    for (u32 id = 1; id <= 3; ++id) {
        u32 opened = 0;
        const std::string& data = id == 2 ? raw : text;
        ExeFileWriteStream(a, id, id, data.data(), u32(data.size()) / id, kExeFileStoreRaw, &opened);
        ExeFileCloseStream(a, id, id, &opened);
    }
    u32 opened = 0;
    ExeFileWriteStream(a, 1, 0, raw.data(), 1, kExeFileStoreRaw, &opened);
    ExeFileCloseStream(a, 1, 0, &opened);
    EXPECT_EQ(ExeFileLinkId(a, 9, 3), 1u);
    ExeFileSetAutoFlush(a, true);
    ExeFileReleaseArchive(a);
    ASSERT_TRUE(filetest::WaitClosed(path));
    const std::string bytes = dir.Read("data.dat");
    EXPECT_EQ(bytes.size(), 10240u);
    EXPECT_EQ(CrcCompute(0, bytes.data(), u32(bytes.size())), 3653853135u);
}

// A directory and MFT of many pieces (12,000 files) go down between the
// workers' stream writes: the same bytes as always, and every stream reads back.
TEST(ExeFileArchive, ALargeCommitWritesTheSameBytesAsBefore) {
    TempFolder dir;
    std::u16string path = dir.Path("data.dat");
    u32 error;
    ExeArchiveFile* a = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
    ASSERT_NE(a, nullptr);
    ExeFileSetAutoFlush(a, false);
    constexpr u32 kFiles = 12000;
    for (u32 id = 1; id <= kFiles; ++id) {
        u32 opened = 0;
        const std::string data = "file " + std::to_string(id * 7919u);
        ExeFileWriteStream(a, id, id % 4, data.data(), u32(data.size()), kExeFileStoreRaw, &opened);
        ExeFileCloseStream(a, id, id % 4, &opened);
    }
    ExeFileSetAutoFlush(a, true);
    ExeFileReleaseArchive(a);
    ASSERT_TRUE(filetest::WaitClosed(path));
    const std::string bytes = dir.Read("data.dat");
    EXPECT_EQ(bytes.size(), 6530048u);
    EXPECT_EQ(CrcCompute(0, bytes.data(), u32(bytes.size())), 2140802660u);

    a = ExeFileOpenArchive(path.c_str(), kExeFileReadOnly, &error, nullptr);
    ASSERT_NE(a, nullptr);
    u32 wrong = 0;
    for (u32 id = 1; id <= kFiles; ++id) {
        u32 opened = 0, size = 0;
        ExeFileOpenStream(a, id, id % 4, kExeFileRead, &opened);
        const u8* data = ExeFileReadStream(a, id, id % 4, &size);
        const std::string want = "file " + std::to_string(id * 7919u);
        wrong += !data || std::string(reinterpret_cast<const char*>(data), size) != want;
        ExeFileFreeData(data);
        ExeFileCloseStream(a, id, id % 4, &opened);
    }
    EXPECT_EQ(wrong, 0u);
    ExeFileReleaseArchive(a);
}

// Small streams written one after another go to the disk in a few large
// writes instead of one each (the gaps are the unused ends of their blocks),
// all before the commit's first flush; each reads back, before and after the
// archive is opened again.
TEST(ExeFileArchive, SmallStreamsWrittenInARowGoOutInFewWritesBeforeTheCommit) {
    TempFolder dir;
    std::u16string path = dir.Path("data.dat");
    constexpr u32 kStreams = 3000;
    auto bytes = [](u32 id) { return std::string(50 + id % 200, char('a' + id % 26)); };
    auto readBack = [&](ExeArchiveFile* a) {
        for (u32 id = 1; id <= kStreams; ++id) {
            u32 opened = 0, size = 0;
            ASSERT_EQ(ExeFileOpenStream(a, id, 0, kExeFileRead, &opened), 1u) << id;
            const u8* data = ExeFileReadStream(a, id, 0, &size);
            ASSERT_EQ(Content(data, size), bytes(id)) << id;
            ExeFileFreeData(data);
            ExeFileCloseStream(a, id, 0, &opened);
        }
    };
    std::vector<std::string> ops;
    {
        Recorder recorder(path);
        u32 error;
        ExeArchiveFile* a = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
        ASSERT_NE(a, nullptr);
        ExeFileSetAutoFlush(a, false);
        for (u32 id = 1; id <= kStreams; ++id) {
            u32 opened = 0;
            const std::string b = bytes(id);
            ExeFileWriteStream(a, id, 0, b.data(), u32(b.size()), kExeFileStoreRaw, &opened);
            ExeFileCloseStream(a, id, 0, &opened);
        }
        readBack(a);
        ExeFileSetAutoFlush(a, true);
        ExeFileReleaseArchive(a);
        ASSERT_TRUE(filetest::WaitClosed(path));
        ops = recorder.Take();
    }
    u32 writesBeforeFlush = 0;
    for (const std::string& op : ops) {
        if (op == "flush") break;
        ++writesBeforeFlush;
    }
    EXPECT_LT(writesBeforeFlush, 20u);  // 3,000 streams; the directory and the MFT
    EXPECT_NE(std::find(ops.begin(), ops.end(), "flush"), ops.end());
    u32 error;
    ExeArchiveFile* a = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
    ASSERT_NE(a, nullptr);
    readBack(a);
    ExeFileReleaseArchive(a);
    ASSERT_TRUE(filetest::WaitClosed(path));
}

// One entry whose trailer length exceeds its size damages that stream alone:
// the MFT still loads, the stream reads as corrupt, and the next open drops
// its file and keeps the others.
TEST(ExeFileArchive, ATrailerLongerThanItsStreamLosesOnlyThatFile) {
    using namespace archive_test;
    FixtureArchive fx;
    u32 bad = fx.AddStream(0, 0, Pattern(100, 1));
    u32 good = fx.AddStream(0, 0, Pattern(200, 2));
    u32 empty = fx.AddStream(0, 0, {});
    fx.entries()[bad].trailer = 101;
    fx.entries()[empty].trailer = 4;
    fx.AddId(1, bad);
    fx.AddId(2, good);
    fx.AddId(3, empty);
    fx.Commit(3);
    TempFolder dir;
    dir.Write("data.dat", std::string(fx.bytes().begin(), fx.bytes().end()));
    std::u16string path = dir.Path("data.dat");

    auto read = [&](ExeArchiveFile* a, u32 id) -> std::optional<Bytes> {
        u32 opened = 0;
        if (!ExeFileOpenStream(a, id, 0, kExeFileRead, &opened)) return std::nullopt;
        u32 size;
        const u8* data = ExeFileReadStream(a, id, 0, &size);
        Bytes out(data, data + size);
        ExeFileFreeData(data);
        ExeFileCloseStream(a, id, 0, &opened);
        return out;
    };
    LogCapture log;
    u32 error;
    ExeArchiveFile* a = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(log.Has("Repairing corrupt archive"));
    EXPECT_EQ(read(a, 2), Pattern(200, 2));
    EXPECT_EQ(read(a, 1), Bytes{});
    EXPECT_TRUE(log.Has("File 0x1 stream 0x0 is corrupt"));
    EXPECT_EQ(read(a, 3), Bytes{});
    EXPECT_TRUE(log.Has("File 0x3 stream 0x0 is corrupt"));
    ExeFileReleaseArchive(a);
    ASSERT_TRUE(filetest::WaitClosed(path));

    a = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(log.Has("Repairing corrupt archive"));
    EXPECT_FALSE(ExeFileStreamExists(a, 1, 0));
    EXPECT_FALSE(ExeFileStreamExists(a, 3, 0));
    EXPECT_EQ(read(a, 2), Pattern(200, 2));
    ExeFileReleaseArchive(a);
    ASSERT_TRUE(filetest::WaitClosed(path));
}

TEST(ExeFileDeathTest, FreeingForeignDataIsFatal) {
    static u8 plain[512] = {};
    EXPECT_DEATH(ExeFileFreeData(plain + 256), "not the data of a block");
    EXPECT_DEATH(ExeFileFreeData(nullptr), "null data");
}

}  // namespace

