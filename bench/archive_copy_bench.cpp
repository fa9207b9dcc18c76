// The archive copy (disc installation) beside a plain copy of the same file
// with read and write in 1 MiB buffers, in the same run. The source archive
// holds 256 MiB of raw and compressed streams in files of 1 to 4 streams.
#include "base/rtl/OsStr.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/ExeFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Builds one source archive in a temporary directory, then times copying it two ways: through
// ExeFileCopyArchive, and as plain bytes with read and write. main sets g_dir first, since the
// paths are built from it, and creates the source before the benchmarks run. Both benchmarks
// report the source's size on disk as their bytes, so the two rates compare directly.
constexpr u64 kBytes = 256ull << 20;
std::string g_dir;

std::u16string Path(const std::string& name) {
    char16_t out[1024];
    OsPathFromNative(out, (g_dir + "/" + name).c_str(), 1024);
    return out;
}

// Polls the file table until the path has no entry. The lock is dropped before the sleep so that
// other threads can take it meanwhile.
void WaitClosed(const std::u16string& path) {
    for (;;) {
        ExeFileLock();
        bool open = ExeFileTableFind(path.c_str()) != nullptr;
        ExeFileUnlock();
        if (!open) return;
        ExeIoSleep(2);
    }
}

void MakeSource() {
    const std::u16string path = Path("source.dat");
    u32 error;
    ExeArchiveFile* a = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
    ExeFileSetAutoFlush(a, false);
    std::vector<u8> data(1 << 20);
    u32 seed = 1;
    u64 written = 0;
    for (u32 id = 1; written < kBytes; ++id) {
        const u32 streams = 1 + id % 4;
        for (u32 s = 0; s < streams && written < kBytes; ++s) {
            // Sizes run from 64 KiB to one byte short of 1 MiB, so a stream fits in data. File 1
            // has 2 streams: stream 0 takes 65536 + 7919 = 73455 bytes, stream 1 takes 178184.
            const u32 size = 64 * 1024 + (id * 7919 + s * 104729) % (960 * 1024);
            // Half the files compress (repeated text), half do not (noise).
            for (u32 i = 0; i < size; ++i) {
                seed = seed * 1103515245u + 12345u;
                // The top byte is used because the low bits of such a generator repeat with short
                // periods. The text has 12 characters, so the index stays clear of the terminator.
                data[i] = id % 2 ? u8(seed >> 24) : u8("stream text "[i % 12]);
            }
            u32 opened = 0;
            ExeFileWriteStream(a, id, s, data.data(), size, id % 2 ? kExeFileStoreRaw : 0, &opened);
            ExeFileCloseStream(a, id, s, &opened);
            written += size;
        }
    }
    ExeFileSetAutoFlush(a, true);
    ExeFileReleaseArchive(a);
    WaitClosed(path);
}

u64 FileSize(const std::string& name) {
    return std::filesystem::file_size(g_dir + "/" + name);
}

void BM_ArchiveCopy(benchmark::State& state) {
    const std::u16string src = Path("source.dat"), dst = Path("dest.dat");
    for (auto _ : state) {
        // Each copy starts without a destination file, and removing the old one is not measured.
        state.PauseTiming();
        std::filesystem::remove(g_dir + "/dest.dat");
        state.ResumeTiming();
        u32 error;
        ExeArchiveFile* s = ExeFileOpenArchive(src.c_str(), 0, &error, nullptr);
        ExeArchiveFile* d = ExeFileOpenArchive(dst.c_str(), kExeFileWrite, &error, nullptr);
        TArray<ArchiveListRecord> list;
        ExeFileListArchive(s, list);
        u32 cancelled = 0;
        ExeFileCopyArchive(s, d, list, nullptr, nullptr, &cancelled);
        ExeFileReleaseArchive(s);
        ExeFileReleaseArchive(d);
        // The waits are timed: a copy counts as done once both files have left the table.
        WaitClosed(dst);
        WaitClosed(src);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FileSize("source.dat")));
}

void BM_PlainCopy(benchmark::State& state) {
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        int in = open((g_dir + "/source.dat").c_str(), O_RDONLY);
        int out = open((g_dir + "/plain.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (ssize_t n; (n = read(in, buffer.data(), buffer.size())) > 0;)
            if (write(out, buffer.data(), size_t(n)) != n) std::abort();
        // Keeps the cost of getting the data to disk in the measurement instead of leaving it in
        // the page cache.
        fsync(out);
        close(in);
        close(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FileSize("source.dat")));
}

// Real time includes waits and work on other threads, which the calling thread's CPU time would
// miss.
BENCHMARK(BM_ArchiveCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/kvcopybenchXXXXXX";
    if (!mkdtemp(pattern)) return 1;
    g_dir = pattern;
    ExeIoEnsureStarted();
    MakeSource();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(g_dir);
    return 0;
}
