#include "platform/io/W9xFile.h"

#include "platform/storage/ArchiveTestUtil.h"
#include "platform/storage/FileTestUtil.h"
#include "platform/io/ExeSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using filetest::TempFolder;

namespace {

// Notifications as they arrive on the workers.
struct Notes {
    struct Note {
        u32 op;
        uintptr_t target;
        u32 key;
        u32 result;
    };
    std::mutex mutex;
    std::vector<Note> seen;
    ExeEvent arrived{false};

    static void Proc(ExeIoFile*, u32 op, ExeIoFileNote* note, uintptr_t* user) {
        Notes* n = reinterpret_cast<Notes*>(*user);
        // Set under the lock: a waiter that saw its last note may end the
        // record as soon as it has the lock.
        std::lock_guard<std::mutex> lock(n->mutex);
        n->seen.push_back({op, note->target, note->key, note->result});
        n->arrived.Set();
    }
    // Waits until count notifications arrived.
    std::vector<Note> WaitFor(size_t count) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (seen.size() >= count) return seen;
            }
            arrived.Wait(10);
        }
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
};

ExeIoFile* Open(const TempFolder& dir, const std::string& name, u32 flags, u32* error, Notes* notes = nullptr,
                u64* size = nullptr) {
    std::u16string path = dir.Path(name);
    ExeIoFileOpenArgs args{error, flags, reinterpret_cast<uintptr_t>(notes), size, nullptr};
    return ExeIoFileOpen(path.c_str(), Notes::Proc, &args);
}

TEST(W9xFile, OpenModesAndSharing) {
    TempFolder dir;
    dir.Write("a", "hello");
    u32 error = 99;
    u64 size = 0;

    // Missing files: created only for writing without "existing only".
    EXPECT_EQ(Open(dir, "none", 0, &error), nullptr);
    EXPECT_EQ(error, 2u);
    EXPECT_EQ(Open(dir, "none", kExeIoOpenWrite | kExeIoOpenExisting, &error), nullptr);
    EXPECT_EQ(error, 2u);
    ExeIoFile* created = Open(dir, "new", kExeIoOpenWrite, &error, nullptr, &size);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(size, 0u);
    ExeIoFileClose(created, kExeIoKeepSize);
    EXPECT_TRUE(dir.Exists("new"));

    // A reader holds the file: a writer is refused, another reader gets it read-only.
    ExeIoFile* reader = Open(dir, "a", kExeIoOpenReadOnly, &error, nullptr, &size);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(error, 5u);  // why it is read-only
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(Open(dir, "a", kExeIoOpenWrite, &error), nullptr);
    EXPECT_EQ(error, 5u);
    ExeIoFile* second = Open(dir, "a", 0, &error);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(error, 5u);
    ExeIoFileClose(second, kExeIoKeepSize);
    ExeIoFileClose(reader, kExeIoKeepSize);

    // A writer holds it: nobody else opens it, so two clients never write one file.
    ExeIoFile* writer = Open(dir, "a", kExeIoOpenWrite, &error);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(Open(dir, "a", 0, &error), nullptr);
    EXPECT_EQ(error, 5u);
    ExeIoFileClose(writer, kExeIoKeepSize);

    // Not a disk file.
    ExeIoFileOpenArgs args{&error, 0, 0, nullptr, nullptr};
    EXPECT_EQ(ExeIoFileOpen(u"\\dev\\null", Notes::Proc, &args), nullptr);
    EXPECT_EQ(error, 2u);
}

TEST(W9xFile, ReadsPastTheEndAreZeroFilled) {
    TempFolder dir;
    dir.Write("a", "abcdef");
    u32 error;
    Notes notes;
    ExeIoFile* f = Open(dir, "a", 0, &error, &notes);
    ASSERT_NE(f, nullptr);
    char buf[10];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(ExeIoFileRead(f, buf, 2, 8, kExeIoSync, 0), 0u);
    EXPECT_EQ(std::string(buf, 8), std::string("cdef\0\0\0\0", 8));
    std::memset(buf, 'x', sizeof buf);
    u32 key = ExeIoFileRead(f, buf, 4, 6, kExeIoNotify, 77);
    EXPECT_NE(key, 0u);
    EXPECT_EQ(ExeIoFileWait(f, key, 2000), 1u);
    EXPECT_EQ(std::string(buf, 6), std::string("ef\0\0\0\0", 6));
    auto seen = notes.WaitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].op, kExeIoOpRead);
    EXPECT_EQ(seen[0].target, 77u);
    EXPECT_EQ(seen[0].key, key);
    ExeIoFileClose(f, kExeIoKeepSize);
}

TEST(W9xFile, RequestsRunInOrderAndOutliveTheClose) {
    TempFolder dir;
    u32 error;
    Notes notes;
    ExeIoFile* f = Open(dir, "a", kExeIoOpenWrite, &error, &notes);
    ASSERT_NE(f, nullptr);
    std::string one(100000, '1'), two(50, '2');
    ExeIoFileWrite(f, one.data(), 0, u32(one.size()), kExeIoNotify, 1);
    ExeIoFileWrite(f, two.data(), 10, u32(two.size()), kExeIoNotify, 2);
    ExeIoFileBarrier(f, kExeIoNotify, 3);
    ExeIoFileFlush(f, kExeIoNotify, 30, 4);  // cut to 30 bytes
    ExeIoFileClose(f, kExeIoKeepSize);       // the requests still run
    auto seen = notes.WaitFor(4);
    ASSERT_EQ(seen.size(), 4u);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(seen[i].target, i + 1);
    EXPECT_EQ(seen[2].op, kExeIoOpBarrier);
    EXPECT_EQ(seen[3].op, kExeIoOpFlush);
    EXPECT_EQ(seen[3].result, 0u);
    for (int i = 0; i < 200 && dir.Read("a").size() != 30; ++i) ExeIoSleep(5);
    EXPECT_EQ(dir.Read("a"), std::string(10, '1') + std::string(20, '2'));

    // Notifications keep the queue order while both workers take requests.
    Notes many;
    f = Open(dir, "b", kExeIoOpenWrite, &error, &many);
    ASSERT_NE(f, nullptr);
    std::string block(30000, 'b');
    for (u32 i = 0; i < 60; ++i) {
        if (i % 3 == 2)
            ExeIoFileBarrier(f, kExeIoNotify, 100 + i);
        else
            ExeIoFileWrite(f, block.data(), i * 100, 100 + (i % 5) * 6000, kExeIoNotify, 100 + i);
    }
    seen = many.WaitFor(60);
    ASSERT_EQ(seen.size(), 60u);
    for (u32 i = 0; i < 60; ++i) EXPECT_EQ(seen[i].target, 100 + i);
    ExeIoFileClose(f, kExeIoKeepSize);
}

// The first read holds the workers in its system call until the reads queued
// behind it are in.
struct JoinProbe {
    static std::atomic<u32> calls;
    static ExeEvent* entered;
    static ExeEvent* gate;
    static void Hook(ExeIoFile*, u32) {
        if (calls.fetch_add(1) != 0) return;
        entered->Set();
        gate->Wait(5000);  // a bound keeps a fault from hanging the test
    }
};
std::atomic<u32> JoinProbe::calls{0};
ExeEvent* JoinProbe::entered = nullptr;
ExeEvent* JoinProbe::gate = nullptr;

// Small reads queued behind one another at rising offsets share a system
// call; each still gets exactly its own bytes (the one past the end its
// zeros, the gaps between them untouched) and its own notification, in queue
// order, between the brackets of its batch.
TEST(W9xFile, NeighbouringReadsQueuedTogetherShareOneSystemCall) {
    TempFolder dir;
    std::string content(64 * 512, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = char('a' + (i * 7 + i / 512) % 26);
    dir.Write("a", content);
    u32 error;
    Notes notes;
    ExeIoFile* f = Open(dir, "a", 0, &error, &notes);
    ASSERT_NE(f, nullptr);
    ExeEvent entered{true}, gate{true};
    JoinProbe::calls = 0;
    JoinProbe::entered = &entered;
    JoinProbe::gate = &gate;
    W9xFileSetIoHooksForTest(JoinProbe::Hook);
    std::vector<char> first(16, 'x');
    ExeIoFileRead(f, first.data(), 4096, 16, kExeIoNotify, 999);
    ASSERT_TRUE(entered.Wait(5000));
    constexpr u32 kReads = 64;
    std::vector<std::vector<char>> buffers(kReads, std::vector<char>(100, 'x'));
    for (u32 i = 0; i < kReads; ++i) {
        // Three bytes into each 512-byte block; the last runs 50 bytes past the end.
        const u64 at = i + 1 < kReads ? u64(i) * 512 + 3 : content.size() - 50;
        ExeIoFileRead(f, buffers[i].data(), at, 100, kExeIoNotify, i);
    }
    gate.Set();
    // The reads' notifications, and the brackets around those of joined reads.
    std::vector<Notes::Note> seen;
    u32 begins = 0, ends = 0;
    for (size_t want = kReads + 1;;) {
        const auto all = notes.WaitFor(want);
        seen.clear();
        begins = ends = 0;
        for (const Notes::Note& n : all) {
            if (n.op == kExeIoOpRead) seen.push_back(n);
            begins += n.op == kExeIoOpJoinedBegin;
            ends += n.op == kExeIoOpJoinedEnd;
        }
        // A batch's end bracket follows its last read's note.
        if ((seen.size() >= kReads + 1 && begins == ends) || all.size() < want) break;
        want = all.size() + 1;
    }
    W9xFileSetIoHooksForTest(nullptr);
    ExeIoFileClose(f, kExeIoKeepSize);
    // The held read, at most one the other worker took before the rest were in, and the rest.
    EXPECT_LE(JoinProbe::calls.load(), 4u);
    EXPECT_GE(begins, 1u);
    EXPECT_EQ(begins, ends);
    EXPECT_EQ(std::string(first.begin(), first.end()), content.substr(4096, 16));
    for (u32 i = 0; i + 1 < kReads; ++i)
        ASSERT_EQ(std::string(buffers[i].begin(), buffers[i].end()), content.substr(i * 512 + 3, 100)) << i;
    EXPECT_EQ(std::string(buffers.back().begin(), buffers.back().end()),
              content.substr(content.size() - 50) + std::string(50, '\0'));
    ASSERT_EQ(seen.size(), size_t(kReads + 1));
    EXPECT_EQ(seen[0].target, 999u);
    for (u32 i = 0; i < kReads; ++i) {
        EXPECT_EQ(seen[i + 1].target, i);
        EXPECT_EQ(seen[i + 1].op, kExeIoOpRead);
    }
}

// A flush under way: what the disk held when it started, and a write another
// thread queued meanwhile.
struct FlushProbe {
    TempFolder* dir = nullptr;
    std::vector<u32> ops;  // as each request starts its system call
    std::string atFlush;
    bool queuedDuring = false;
    ExeEvent queued{true};
    std::thread queuer;
    static FlushProbe* current;
    static void Hook(ExeIoFile* file, u32 op) {
        FlushProbe& p = *current;
        p.ops.push_back(op);
        if (op != kExeIoOpFlush) return;
        p.atFlush = p.dir->Read("a");
        p.queuer = std::thread([&p, file] {
            ExeIoFileWrite(file, "CC", 6, 2, kExeIoNotify, 4);
            p.queued.Set();
        });
        // Queueing must not wait for the flush; a bound keeps a fault from hanging the test.
        p.queuedDuring = p.queued.Wait(5000);
    }
};
FlushProbe* FlushProbe::current = nullptr;

TEST(W9xFile, AFlushFollowsTheWritesBeforeItAndAWriteQueuedDuringItFollowsIt) {
    TempFolder dir;
    u32 error;
    Notes notes;
    FlushProbe probe;
    probe.dir = &dir;
    FlushProbe::current = &probe;
    W9xFileSetIoHooksForTest(FlushProbe::Hook);
    ExeIoFile* f = Open(dir, "a", kExeIoOpenWrite, &error, &notes);
    ASSERT_NE(f, nullptr);
    ExeIoFileWrite(f, "AAAA", 0, 4, kExeIoNotify, 1);
    ExeIoFileWrite(f, "BBBB", 4, 4, kExeIoNotify, 2);
    ExeIoFileFlush(f, kExeIoNotify, 6, 3);  // cut to 6 bytes
    auto seen = notes.WaitFor(4);
    W9xFileSetIoHooksForTest(nullptr);
    if (probe.queuer.joinable()) probe.queuer.join();
    ExeIoFileClose(f, kExeIoKeepSize);
    EXPECT_TRUE(probe.queuedDuring);
    EXPECT_EQ(probe.atFlush, "AAAABBBB");
    EXPECT_EQ(probe.ops, (std::vector<u32>{kExeIoOpWrite, kExeIoOpWrite, kExeIoOpFlush, kExeIoOpWrite}));
    ASSERT_EQ(seen.size(), 4u);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(seen[i].target, i + 1);
    EXPECT_EQ(seen[2].result, 0u);
    // The write came after the cut, not before it.
    EXPECT_EQ(dir.Read("a"), "AAAABBCC");
}

// The owner may close its file from inside the last notification, while the
// worker still holds the request's reference: the descriptor and its lock must
// go with the close, so the file opens again for writing at once.
TEST(W9xFile, AFileClosedDuringItsLastNotificationOpensAgainAtOnce) {
    struct Gate {
        ExeEvent entered{true};
        ExeEvent leave{true};
        static void Proc(ExeIoFile*, u32, ExeIoFileNote*, uintptr_t* user) {
            Gate* g = reinterpret_cast<Gate*>(*user);
            g->entered.Set();
            g->leave.Wait(kExeInfinite);
        }
    };
    static Gate gate;  // the worker may still be inside its wait when the test ends
    gate.entered.Reset();
    gate.leave.Reset();
    TempFolder dir;
    std::u16string path = dir.Path("a");
    u32 error = 9;
    ExeIoFileOpenArgs args{&error, kExeIoOpenWrite, reinterpret_cast<uintptr_t>(&gate), nullptr, nullptr};
    ExeIoFile* f = ExeIoFileOpen(path.c_str(), Gate::Proc, &args);
    ASSERT_NE(f, nullptr);
    ExeIoFileWrite(f, "xyz", 0, 3, kExeIoNotify, 0);
    ASSERT_TRUE(gate.entered.Wait(kExeInfinite));
    ExeIoFileClose(f, 2);  // the worker still holds the file
    EXPECT_EQ(dir.Read("a"), "xy");
    ExeIoFile* again = Open(dir, "a", kExeIoOpenWrite, &error);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(error, 0u);
    gate.leave.Set();
    if (again) ExeIoFileClose(again, kExeIoKeepSize);
}

TEST(W9xFile, CloseCutsTheFileAndTimesCanBeSet) {
    TempFolder dir;
    dir.Write("a", "0123456789");
    u32 error;
    ExeIoFile* f = Open(dir, "a", kExeIoOpenWrite, &error);
    ASSERT_NE(f, nullptr);
    ExeIoFileWrite(f, "AB", 0, 2, kExeIoSync, 0);
    ExeIoFileClose(f, 4);
    EXPECT_EQ(dir.Read("a"), "AB23");
    // 2001-01-01 00:00:00 UTC as FILETIME.
    const u64 when = 126227808000000000ull;
    f = Open(dir, "a", kExeIoOpenWrite, &error);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(W9xFileSetLastWriteTime(f, when));
    ExeIoFileClose(f, kExeIoKeepSize);
    struct stat st;
    ASSERT_EQ(stat(dir.Native("a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 978307200);
    u64 time = 0;
    ExeIoFileOpenArgs args{&error, 0, 0, nullptr, &time};
    std::u16string path = dir.Path("a");
    f = ExeIoFileOpen(path.c_str(), Notes::Proc, &args);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(time, when);
    ExeIoFileClose(f, kExeIoKeepSize);
}

TEST(W9xFile, ReadAndWriteErrorsAreLoggedAndAbsorbed) {
    TempFolder dir;
    dir.Write("a", "abcdef");
    u32 error;
    Notes notes;
    ExeIoFile* f = Open(dir, "a", kExeIoOpenWrite, &error, &notes);
    ASSERT_NE(f, nullptr);
    archive_test::LogCapture log;
    W9xFileSetFault(kExeIoOpRead, EIO);
    char buf[4] = {'x', 'x', 'x', 'x'};
    ExeIoFileRead(f, buf, 0, 4, kExeIoSync, 0);
    EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));
    W9xFileSetFault(kExeIoOpWrite, EIO);
    u32 key = ExeIoFileWrite(f, "ZZ", 0, 2, kExeIoNotify, 5);
    ExeIoFileWait(f, key, 2000);
    W9xFileSetFault(kExeIoOpFlush, EIO);
    ExeIoFileFlush(f, kExeIoNotify, 2, 6);
    auto seen = notes.WaitFor(2);
    W9xFileSetFault(0, 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].result, 3u);  // flush errors come back in the request
    EXPECT_EQ(dir.Read("a"), "abcdef");
    EXPECT_TRUE(log.Has("File read of 4 bytes at 0 failed: error 5"));
    EXPECT_TRUE(log.Has("File write of 2 bytes at 0 failed: error 5"));
    ExeIoFileClose(f, kExeIoKeepSize);
}

TEST(W9xFileDeathTest, AFullDiskEndsTheProgram) {
    // The child runs the test again from the start, so it has its own workers.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder dir;
    u32 error;
    ExeIoFile* f = Open(dir, "a", kExeIoOpenWrite, &error);
    ASSERT_NE(f, nullptr);
    EXPECT_EXIT(
        {
            W9xFileSetFault(kExeIoOpWrite, ENOSPC);
            ExeIoFileWrite(f, "x", 0, 1, kExeIoSync, 0);
        },
        // The error box, shown on standard error without a display.
        testing::ExitedWithCode(1), "korvane: Error: Disk full!");
    EXPECT_EXIT(
        {
            W9xFileSetFault(kExeIoOpWrite, EDQUOT, 1);
            ExeIoFileWrite(f, "x", 0, 1, kExeIoSync, 0);
            u32 key = ExeIoFileWrite(f, "y", 0, 1, 0, 0);
            ExeIoFileWait(f, key, 5000);
        },
        testing::ExitedWithCode(1), "Disk full!");
    // A file-size limit reads as a full disk: its signal does not end the program first.
    EXPECT_EXIT(
        {
            // Room for the death test's own capture of the error output.
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = 4096;
            setrlimit(RLIMIT_FSIZE, &limit);
            static const std::vector<u8> block(8192, 'x');
            ExeIoFileWrite(f, block.data(), 0, u32(block.size()), kExeIoSync, 0);
        },
        testing::ExitedWithCode(1), "Disk full!");
    // While the start-up runs it stops with its own status and line.
    EXPECT_EXIT(
        {
            W9xFileSetDiskFullExit(3, "korvane: start-up stopped: the disk holding /opt/kv is full");
            W9xFileSetFault(kExeIoOpWrite, ENOSPC);
            ExeIoFileWrite(f, "x", 0, 1, kExeIoSync, 0);
        },
        testing::ExitedWithCode(3), "start-up stopped: the disk holding /opt/kv is full");
    ExeIoFileClose(f, kExeIoKeepSize);
}

}  // namespace
