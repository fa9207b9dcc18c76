// The archive over the real storage core and disk back end: a small archive
// file object in the test supplies the archive's callbacks the way the
// archive-file layer does.

#include "platform/storage/ExeArchive.h"
#include "platform/storage/ExeFile.h"
#include "platform/io/W9xFile.h"

#include "ArchiveTestUtil.h"
#include "FileTestUtil.h"

#include <gtest/gtest.h>

using namespace archive_test;
using filetest::TempFolder;
using filetest::WaitClosed;

namespace {

// Owns the open file and the archive record over it. Its own address is the user value that the
// callbacks receive and turn back with Of().
struct TestArchiveFile final : ExeFileObject {
    ExeArchiveRec* rec = nullptr;
    // Tells the destructor whether to cut the file; the free function Write() sets it.
    bool written = false;

    TestArchiveFile(const char16_t* path, const ExeFileOpenInfo& info)
        : ExeFileObject(path, kExeFileKindArchive, info) {}
    // The archive closes before the file, because its callbacks use the file and its result is the
    // end to cut at. Without a write, or when the open failed and rec is still null, the file
    // keeps its size.
    ~TestArchiveFile() override {
        u64 end = rec ? ExeArchiveClose(rec) : 0;
        ExeIoFileClose(file, written ? end : kExeIoKeepSize);
    }
    // Flush and barrier are the two operations that the callbacks here count as pending, so just
    // these are passed on and balanced. The count drops after the archive has handled the
    // completion.
    void OnComplete(u32 kind) override {
        if (kind != kExeIoOpFlush && kind != kExeIoOpBarrier) return;
        ExeArchiveOnComplete(rec, kind);
        ExeFileEndPending(this);
    }

    static TestArchiveFile* Of(void* user) { return static_cast<TestArchiveFile*>(user); }
    // The pending count goes up before the request starts, so the completion cannot come before
    // the count it takes back.
    static void CommitFlush(void* user) {
        ExeFileAddPending(Of(user));
        ExeIoFileFlush(Of(user)->file, kExeIoNotify, kExeIoKeepSize, reinterpret_cast<uintptr_t>(Of(user)));
    }
    static void Barrier(void* user) {
        ExeFileAddPending(Of(user));
        ExeIoFileBarrier(Of(user)->file, kExeIoNotify, reinterpret_cast<uintptr_t>(Of(user)));
    }
    // The buffer must be the data of an ExeFileBlock, as Read() passes, since the block is found
    // from that pointer.
    static void StreamRead(void* user, void* buffer, u64 offset, u32 size) {
        ExeFileBlockStartRead(ExeFileBlockFromData(buffer), Of(user), Of(user)->file, offset, size);
    }
    static void SyncRead(void* user, void* buffer, u64 offset, u32 size) {
        if (size) ExeIoFileRead(Of(user)->file, buffer, offset, size, kExeIoSync, 0);
    }
    // The write may go on after this returns, so it works from a copy and does not depend on the
    // caller's buffer. SyncWrite passes the caller's data directly.
    static void Write(void* user, const void* data, u64 offset, u32 size) {
        ExeFileBlock* b = ExeFileBlockCreateCopy(data, size, 0);
        ExeFileBlockStartWrite(b, Of(user), Of(user)->file, offset, size, nullptr);
        b->Release();
    }
    static void SyncWrite(void* user, const void* data, u64 offset, u32 size) {
        ExeIoFileWrite(Of(user)->file, data, offset, size, kExeIoSync, 0);
    }
};

// Returns null on failure. An object already in the table is returned as it is; a new one is built
// only when none was found and the file did open, and its reference is given back through
// Release().
TestArchiveFile* OpenArchive(const std::u16string& path, bool writable, u32* error) {
    ExeFileLock();
    bool found;
    ExeFileOpenInfo info;
    u32 flags = kExeFileRead | (writable ? kExeFileWrite : 0);
    ExeFileObject* o = ExeFileTableOpen(path.c_str(), flags, kExeFileKindArchive, &found, error, &info);
    TestArchiveFile* a = static_cast<TestArchiveFile*>(o);
    if (!o && !found && info.file) {
        a = new TestArchiveFile(path.c_str(), info);
        a->AddRef();
        // A read-only archive gets just the two read callbacks and no way to write.
        ArchiveIoCallbacks io{nullptr, TestArchiveFile::StreamRead, TestArchiveFile::SyncRead, nullptr, nullptr,
                              nullptr};
        if (writable)
            io = {TestArchiveFile::CommitFlush, TestArchiveFile::StreamRead, TestArchiveFile::SyncRead,
                  TestArchiveFile::Barrier, TestArchiveFile::Write, TestArchiveFile::SyncWrite};
        a->rec = ExeArchiveOpen(writable, &io, a, info.size, nullptr);
        if (!a->rec) {
            a->Release();
            a = nullptr;
            *error = 6;
        }
    }
    ExeFileUnlock();
    return a;
}

// Dropping the last reference runs the destructor, which uses the archive, so the lock is held.
// The file may still be closing on return, hence WaitClosed() in the tests before they look at it.
void Release(TestArchiveFile* a) {
    ExeFileLock();
    a->Release();
    ExeFileUnlock();
}

void Write(TestArchiveFile* a, u32 id, u32 stream, const Bytes& data) {
    ExeFileLock();
    a->written = true;
    u32 entry;
    ExeArchiveWriteStream(a->rec, id, stream, data.data(), u32(data.size()), 0, &entry);
    ExeFileUnlock();
}

// The stream through an asynchronous read checked against its CRC.
std::optional<Bytes> Read(TestArchiveFile* a, u32 id, u32 stream) {
    ExeFileLock();
    u32 entry, size, trailer;
    std::optional<Bytes> out;
    // A missing stream and a failed CRC both end as nullopt, while an empty stream skips the read
    // and gives empty Bytes.
    if (ExeArchiveGetStream(a->rec, id, stream, &entry, &size, &trailer)) {
        ExeFileBlock* block = ExeFileBlockCreate(size, trailer);
        if (size) {
            u32 crc;
            ExeArchiveReadStream(a->rec, entry, block->Data(), &crc);
            // The CRC comes out of the read call, and must be set before the block is locked,
            // where corrupt is reported.
            block->expectedCrc = crc;
        }
        u32 length, corrupt;
        u8* data = ExeFileBlockLock(block, &length, nullptr, &corrupt);
        if (!corrupt) out = Bytes(data, data + length);
        ExeFileBlockUnlock(block);
        block->Release();
    }
    ExeFileUnlock();
    return out;
}

TEST(ExeArchiveDisk, RoundTripThroughTheDisk) {
    TempFolder dir;
    std::u16string path = dir.Path("data.dat");
    u32 error;
    TestArchiveFile* a = OpenArchive(path, true, &error);
    ASSERT_NE(a, nullptr);
    Bytes big = Pattern(300000, 1), small = Pattern(77, 2);
    Write(a, 100, 0, big);
    Write(a, 100, 1, small);
    Write(a, 200, 0, {});
    Write(a, 300, 0, Pattern(5000, 3));
    ExeFileLock();
    EXPECT_EQ(ExeArchiveDeleteFile(a->rec, 300), 1u);
    // 101 becomes a second id of the same file, so reading stream 0 through it gives the data
    // written to 100.
    EXPECT_EQ(ExeArchiveLinkFile(a->rec, 101, 100), 1u);
    ExeFileUnlock();
    EXPECT_EQ(*Read(a, 101, 0), big);

    // Another client (its own open of the file) can neither write nor read it meanwhile.
    for (u32 flags : {kExeIoOpenWrite, 0u}) {
        ExeIoFileOpenArgs args{&error, flags, 0, nullptr, nullptr};
        EXPECT_EQ(ExeIoFileOpen(path.c_str(), ExeFileOnIoComplete, &args), nullptr);
        EXPECT_EQ(error, 5u);
    }
    Release(a);
    ASSERT_TRUE(WaitClosed(path));
    const std::string onDisk = dir.Read("data.dat");
    EXPECT_EQ(Get32(Bytes(onDisk.begin(), onDisk.begin() + 32), 28), 0u);  // no update in progress

    LogCapture log;
    a = OpenArchive(path, false, &error);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(*Read(a, 100, 0), big);
    EXPECT_EQ(*Read(a, 101, 1), small);
    EXPECT_EQ(*Read(a, 200, 0), Bytes{});
    EXPECT_FALSE(Read(a, 300, 0).has_value());
    EXPECT_TRUE(log.Lines().empty());
    Release(a);
    ASSERT_TRUE(WaitClosed(path));
    EXPECT_EQ(dir.Read("data.dat"), onDisk);  // a reader writes nothing
    EXPECT_EQ(onDisk.size() % 512, 0u);  // cut at the end of used space
}

TEST(ExeArchiveDisk, ADamagedStreamIsCaughtByTheReadAndDroppedAtTheNextOpen) {
    TempFolder dir;
    std::u16string path = dir.Path("data.dat");
    u32 error;
    TestArchiveFile* a = OpenArchive(path, true, &error);
    ASSERT_NE(a, nullptr);
    Write(a, 1, 0, Pattern(4000, 1));
    Write(a, 2, 0, Pattern(4000, 2));
    Release(a);
    ASSERT_TRUE(WaitClosed(path));

    std::string bytes = dir.Read("data.dat");
    // The first 64 bytes of the pattern find the stream wherever the archive placed it. The byte
    // changed at 100 lies inside its 4000 bytes, so the archive's own tables stay intact and the
    // next open succeeds.
    size_t at = bytes.find(std::string(reinterpret_cast<const char*>(Pattern(4000, 1).data()), 64));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 100] ^= 0x55;
    dir.Write("data.dat", bytes);

    a = OpenArchive(path, true, &error);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(Read(a, 1, 0).has_value());  // the CRC check of the read
    ExeFileLock();
    // The open above did not check stream data. The mark makes the next one verify it, log the
    // repair and drop file 1, while file 2 stays readable.
    ExeArchiveMarkVerify(a->rec);
    ExeFileUnlock();
    Release(a);
    ASSERT_TRUE(WaitClosed(path));

    LogCapture log;
    a = OpenArchive(path, true, &error);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(log.Has("Repairing corrupt archive"));
    ExeFileLock();
    u32 entry, size, trailer;
    EXPECT_EQ(ExeArchiveGetStream(a->rec, 1, 0, &entry, &size, &trailer), 0u);
    ExeFileUnlock();
    EXPECT_EQ(*Read(a, 2, 0), Pattern(4000, 2));
    Release(a);
    ASSERT_TRUE(WaitClosed(path));
}

}  // namespace
