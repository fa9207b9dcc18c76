/*
 * Drives the allocator, the block pools and the exit reports. Plain tests check contents, usable
 * sizes and pool chunk layout in this process. The report tests run in a child that changes to a
 * temporary folder, since the logs are written to the current folder; the parent then reads the
 * files. Ending the child with std::exit does not destroy local variables, so its copy of TempDir
 * leaves the folder for the parent to read and remove.
 */
#include "base/rtl/Heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool AllZero(const void* p, size_t n) {
    const u8* b = static_cast<const u8*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh folder under the system's temporary folder.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string.
        std::string pattern = (fs::temp_directory_path() / "kvheapXXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

}  // namespace

// Blocks left allocated on purpose stay reachable from here, so the leak
// checker of sanitizer builds does not report them as well.
void* g_kept[4];

TEST(Heap, AllocReallocAndSizes) {
    u8* z = static_cast<u8*>(MemAlloc(100, MEM_ZERO, __FILE_NAME__, __LINE__));
    EXPECT_TRUE(AllZero(z, 100));
    // The usable size may be larger than what was asked for, so the in-place steps below work from
    // MemSize instead of 64.
    EXPECT_GE(MemSize(z), 100u);
    MemFree(z);

    // A null block makes MemRealloc allocate, and MEM_ZERO applies to it as in MemAlloc.
    u8* r = static_cast<u8*>(MemRealloc(nullptr, 64, MEM_ZERO, __FILE_NAME__, __LINE__));
    EXPECT_TRUE(AllZero(r, 64));
    r[0] = 7;
    // In place within the usable size: the same block.
    EXPECT_EQ(MemRealloc(r, MemSize(r), MEM_INPLACE, __FILE_NAME__, __LINE__), r);
    // Beyond it: null, and the block is untouched.
    EXPECT_EQ(MemRealloc(r, MemSize(r) + 1, MEM_INPLACE, __FILE_NAME__, __LINE__), nullptr);
    EXPECT_EQ(r[0], 7);
    // Without MEM_INPLACE the block may move, so r is replaced; the contents come along.
    r = static_cast<u8*>(MemRealloc(r, 100000, 0, __FILE_NAME__, __LINE__));
    EXPECT_EQ(r[0], 7);
    EXPECT_GE(MemSize(r), 100000u);
    MemFree(r);

    const char text[] = "copy me";
    char* c = static_cast<char*>(MemAllocCopy(text, sizeof(text), 0, __FILE_NAME__, __LINE__));
    EXPECT_STREQ(c, text);
    MemDelete(c);
    MemFree(nullptr);
}

TEST(HeapDeathTest, SizeLimitIsFatal) {
    EXPECT_DEATH(MemAlloc(MEM_MAX_SIZE + 1, 0, __FILE_NAME__, __LINE__), "Heap.cpp");
    void* block = MemAlloc(8, 0, __FILE_NAME__, __LINE__);
    EXPECT_DEATH(MemRealloc(block, 0, 0, __FILE_NAME__, __LINE__), "Heap.cpp");
    MemFree(block);
}

TEST(Heap, MemoryStatusIsPlausible) {
    MemStatus s{};
    MemGetStatus(&s);
    EXPECT_GT(s.totalPhys, 0u);
    EXPECT_LE(s.availPhys, s.totalPhys);
    EXPECT_GE(s.totalPageFile, s.totalPhys);
    EXPECT_GT(s.totalVirtual, 0u);
    EXPECT_LE(s.availVirtual, s.totalVirtual);
    EXPECT_LE(s.memoryLoad, 100u);
}

TEST(Pool, ChunksGrowGeometricallyAndHandOutFromTheEnd) {
    TPool pool;
    u8* first = static_cast<u8*>(PoolAlloc(&pool, 20, "Node20"));
    u8* chunk = static_cast<u8*>(pool.chunkHead);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(pool.blocksPerChunk, 12u);  // 256 / 20
    EXPECT_GE(MemSize(chunk), POOL_CHUNK_HEADER + 12 * 20);
    // Blocks are handed out from the chunk's last one, index 11 of 12, and then downwards by 20
    // bytes.
    EXPECT_EQ(first, chunk + POOL_CHUNK_HEADER + 11 * 20);
    u8* second = static_cast<u8*>(PoolAlloc(&pool, 20, "Node20"));
    EXPECT_EQ(second, first - 20);
    // A freed block is handed out next.
    PoolFree(&pool, first);
    EXPECT_EQ(PoolAlloc(&pool, 20, "Node20"), first);
    // Two blocks are out, so ten more empty the chunk of 12; the next allocation opens one of 24.
    for (int i = 0; i < 10; ++i) PoolAlloc(&pool, 20, "Node20");
    EXPECT_EQ(pool.freeHead, nullptr);
    PoolAlloc(&pool, 20, "Node20");
    EXPECT_EQ(pool.blocksPerChunk, 24u);
    PoolFreeAll(&pool);
    EXPECT_EQ(pool.freeHead, nullptr);
    EXPECT_EQ(pool.chunkHead, nullptr);
    EXPECT_EQ(pool.blocksPerChunk, 0u);
}

TEST(Pool, LargeBlocksGrowUpTo512PerChunk) {
    TPool pool;
    u32 expected = 1;
    for (int i = 0; i < 12; ++i) {
        // 256 / 4096 is 0, so the first chunk holds one block; ten grows reach 512 and the last
        // two stay there.
        PoolGrow(&pool, 4096, "Page");
        EXPECT_EQ(pool.blocksPerChunk, expected);
        if (expected < 512) expected *= 2;
    }
    PoolFreeAll(&pool);

    TPool small;
    for (int i = 0; i < 12; ++i) PoolGrow(&small, 20, "Node20");
    // Counts run 12, 24 and on to 1536 after eight grows; the ninth would be 3072 and is cut to
    // 1638.
    EXPECT_EQ(small.blocksPerChunk, 1638u);  // 32768 / 20
    PoolFreeAll(&small);

    TPool empty;
    PoolFreeAll(&empty);
    EXPECT_EQ(empty.freeHead, nullptr);
    EXPECT_EQ(empty.chunkHead, nullptr);
    EXPECT_EQ(empty.blocksPerChunk, 0u);
}

TEST(PoolDeathTest, BlocksArePointerSized) {
    TPool pool;
    EXPECT_DEATH(PoolAlloc(&pool, 4, "Tiny"), "Heap.cpp");
}

// The reports run in a child process, since the leak report runs at exit.
TEST(HeapDeathTest, LeakReportListsTrackedBlocksAtExit) {
    TempDir dir;
    // The child covers three blocks: one freed, which must not appear; one reallocated, listed
    // with the size and place of the realloc; and one simply left, whose line also goes to stderr.
    EXPECT_EXIT(
        {
            if (chdir(dir.path.c_str()) != 0) _exit(3);
            MemTrackBlocks();
            void* freed = MemAlloc(16, 0, "Freed.cpp", 1);
            MemFree(freed);
            void* moved = MemAlloc(8, 0, "Moved.cpp", 2);
            g_kept[0] = MemRealloc(moved, 5000, 0, "Grown.cpp", 3);
            g_kept[1] = MemAlloc(40, 0, "LeakSource.cpp", 77);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "Memory error: offset [0-9A-F]{16} size 40 LeakSource.cpp:77");
    std::string log = ReadFile(dir.path / "MemLeak.log");
    std::string lines[2];
    std::istringstream in(log);
    // getline strips the line feed and leaves the carriage return, which the checks below look
    // for.
    std::getline(in, lines[0]);
    std::getline(in, lines[1]);
    // The two lines are joined so that the checks do not depend on their order.
    std::string both = lines[0] + "\n" + lines[1];
    EXPECT_NE(both.find("size 5000 Grown.cpp:3\r"), std::string::npos) << log;
    EXPECT_NE(both.find("size 40 LeakSource.cpp:77\r"), std::string::npos) << log;
    EXPECT_EQ(log.find("Freed.cpp"), std::string::npos);
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        lines[0], "offset [0-9A-F]{16} size [0-9]+ [A-Za-z]+\\.cpp:[0-9]+\r"))
        << lines[0];
}

TEST(HeapDeathTest, NoLeakReportWithoutTrackingOrAfterAFatalExit) {
    TempDir dir;
    // A failed chdir leaves through _exit(3), which skips the exit handlers and does not match the
    // expected code.
    EXPECT_EXIT(
        {
            if (chdir(dir.path.c_str()) != 0) _exit(3);
            g_kept[0] = MemAlloc(40, 0, "Untracked.cpp", 1);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fs::exists(dir.path / "MemLeak.log"));
    // Tracking is on here, but MemSetFatalExit holds the report back even though the exit is an
    // ordinary one.
    EXPECT_EXIT(
        {
            if (chdir(dir.path.c_str()) != 0) _exit(3);
            MemTrackBlocks();
            g_kept[0] = MemAlloc(40, 0, "Tracked.cpp", 1);
            MemSetFatalExit();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fs::exists(dir.path / "MemLeak.log"));
}

TEST(HeapDeathTest, OutOfMemoryWritesTheErrorLogThenAsserts) {
    TempDir dir;
    EXPECT_EXIT(
        {
            if (chdir(dir.path.c_str()) != 0) _exit(3);
            MemTrackBlocks();
            g_kept[0] = MemAlloc(24, 0, "Live.cpp", 9);
            MemOutOfMemory("Caller.cpp", 42);
        },
        testing::ExitedWithCode(1), "Out of memory\nCaller.cpp\\(42\\)");
    // Running out of memory lists the live blocks in MemErr.log; the fatal exit that follows
    // leaves no MemLeak.log.
    std::string log = ReadFile(dir.path / "MemErr.log");
    EXPECT_TRUE(testing::internal::RE::FullMatch(log, "offset [0-9A-F]{16} size 24 Live.cpp:9\r\n"))
        << log;
    EXPECT_FALSE(fs::exists(dir.path / "MemLeak.log"));
}
