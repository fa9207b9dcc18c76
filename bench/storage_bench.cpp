// The storage layer beside its peers, in one run.
//
// Small files: 3,000 files (200 B to 8 KiB, median about 2 KiB) read whole,
// through plain open/fstat/read/close of loose files and as raw streams of one
// archive through the storage layer, on one thread and on four.
// Large streams: 16 compressed streams of 2 MiB of text, read and decoded on
// one thread and on four.
// Scale: 10k, 100k and 1M small streams created, then read one at a time and
// in batches of 10,000 open handles, beside SQLite doing the same inserts (one
// transaction) and selects in one table. Each size runs in a child process so
// that its peak memory (VmHWM after the creation) is its own.
//
// The summary at the end gives the ratios and the growth exponents
// (log of the time ratio over log of the size ratio). With threads, the time
// column is per thread's share; the items and bytes per second are totals.
// KV_BENCH_INFLIGHT=<bytes> sets the storage core's in-flight limit for the
// scale runs.
#include "base/rtl/OsStr.h"
#include "platform/storage/ExeFile.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Compares archive streams with loose files and with SQLite, then prints ratios between the runs.
// The small and large sets are built on first use inside a scratch folder and shared by the
// benchmark threads. The scale runs start this same executable again with a special argument list;
// the child measures one size, writes a ScaleResult to an inherited pipe and exits. The reporter
// gathers throughput while the benchmarks run and the scale figures collect in Results, so the
// summary has to come after the run and before the scratch folder's removal.
extern char** environ;

namespace {

constexpr u32 kSmallFiles = 3000;
constexpr u32 kLargeStreams = 16;
constexpr u32 kLargeSize = 2u << 20;

// The folder is made on the first call and is private to the process, so a scale child works in a
// different one from its parent and removes it itself.
std::string& Folder() {
    static std::string folder = [] {
        char pattern[] = "/tmp/kvstorebenchXXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        return std::string(pattern);
    }();
    return folder;
}

std::u16string ProgramPath(const std::string& native) {
    char16_t out[1024];
    OsPathFromNative(out, native.c_str(), 1024);
    return out;
}

// The steady clock has an arbitrary origin, so only differences between two calls mean anything.
double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of every thread of the process: on a loaded machine the wall time
// of work handed between threads says more of the load than of the work.
double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// ---- Small files ----

struct SmallSet {
    std::vector<std::string> files;
    std::vector<std::vector<u8>> content;
    ExeArchiveFile* archive = nullptr;
};

// Builds the loose files and the archive from the same bytes, with file i stored as stream i + 1.
// The static initializer makes the other threads of a four-thread run wait until the first has
// finished the set.
SmallSet& Small() {
    static SmallSet set = [] {
        SmallSet s;
        std::mt19937 gen(7);
        // The logarithm of 2048 as the mean makes 2048 bytes the median. The clamp below mostly
        // cuts the upper tail, about one size in 25.
        std::lognormal_distribution<double> sizes(std::log(2048.0), 0.8);
        std::filesystem::create_directories(Folder() + "/loose");
        std::u16string path = ProgramPath(Folder() + "/small.dat");
        u32 error;
        ExeArchiveFile* a = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
        // Automatic flushing is off for the whole write loop and turned back on before the
        // release.
        ExeFileSetAutoFlush(a, false);
        for (u32 i = 0; i < kSmallFiles; ++i) {
            u32 size = std::clamp(u32(sizes(gen)), 200u, 8192u);
            std::vector<u8> bytes(size);
            for (u8& b : bytes) b = u8(gen());
            std::string name = Folder() + "/loose/f" + std::to_string(i);
            FILE* f = std::fopen(name.c_str(), "wb");
            std::fwrite(bytes.data(), 1, size, f);
            std::fclose(f);
            u32 opened = 0;
            ExeFileWriteStream(a, i + 1, 0, bytes.data(), size, kExeFileStoreRaw, &opened);
            ExeFileCloseStream(a, i + 1, 0, &opened);
            s.files.push_back(name);
            s.content.push_back(std::move(bytes));
        }
        ExeFileSetAutoFlush(a, true);
        ExeFileReleaseArchive(a);
        // The release does not end the archive at once, so this polls the table under the storage
        // lock until the path is gone, and only then opens the file again read-only. The loop
        // gives up after 5000 rounds.
        for (int i = 0; i < 5000; ++i) {  // until its commit is down
            ExeFileLock();
            bool open = ExeFileTableFind(path.c_str()) != nullptr;
            ExeFileUnlock();
            if (!open) break;
            ExeIoSleep(2);
        }
        s.archive = ExeFileOpenArchive(path.c_str(), kExeFileReadOnly, &error, nullptr);
        if (!s.archive) std::abort();
        return s;
    }();
    return set;
}

// Each thread reads its share of the files per iteration.
void BM_SmallPosix(benchmark::State& state) {
    SmallSet& s = Small();
    // Twice the largest file, so one read call has room for any of them.
    std::vector<u8> buffer(16384);
    // With four threads each takes 750 files, and thread 2 starts at file 1500. A thread count
    // that does not divide 3000 would leave the last files unread.
    const u32 share = kSmallFiles / u32(state.threads());
    const u32 first = share * u32(state.thread_index());
    for (auto _ : state) {
        for (u32 i = first; i < first + share; ++i) {
            int fd = open(s.files[i].c_str(), O_RDONLY);
            struct stat st;
            fstat(fd, &st);
            ssize_t n = read(fd, buffer.data(), size_t(st.st_size));
            benchmark::DoNotOptimize(n);
            close(fd);
        }
    }
    // Counts only this thread's share, since the library adds up the threads' items.
    state.SetItemsProcessed(state.iterations() * share);
}

void BM_SmallArchive(benchmark::State& state) {
    SmallSet& s = Small();
    const u32 share = kSmallFiles / u32(state.threads());
    const u32 first = share * u32(state.thread_index());
    for (auto _ : state) {
        for (u32 i = first; i < first + share; ++i) {
            // The open fills this in and the close takes it back, so it stays paired with its own
            // stream. The returned data is freed separately, before the close.
            u32 opened = 0;
            ExeFileOpenStream(s.archive, i + 1, 0, kExeFileRead, &opened);
            u32 size;
            const u8* data = ExeFileReadStream(s.archive, i + 1, 0, &size);
            benchmark::DoNotOptimize(data);
            ExeFileFreeData(data);
            ExeFileCloseStream(s.archive, i + 1, 0, &opened);
        }
    }
    state.SetItemsProcessed(state.iterations() * share);
}

BENCHMARK(BM_SmallPosix)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallArchive)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- Large compressed streams ----

ExeArchiveFile* Large() {
    // The handle that wrote the streams is kept and also serves the reads, unlike the small set,
    // which is reopened.
    static ExeArchiveFile* archive = [] {
        std::u16string path = ProgramPath(Folder() + "/large.dat");
        u32 error;
        ExeArchiveFile* a = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
        std::mt19937 gen(11);
        static const char* words[] = {"archive", "stream", "the", "of", "block", "worker", "commit",
                                      "a", "reads", "writes", "to", "and", "file", "generation"};
        for (u32 i = 0; i < kLargeStreams; ++i) {
            std::string text;
            while (text.size() < kLargeSize) {
                text += words[gen() % 14];
                // A non-zero remainder gives a space, so about one word in nine ends a line.
                text += gen() % 9 ? " " : ".\n";
                if (gen() % 50 == 0) text += std::to_string(gen() % 100000);
            }
            // The last word may run past 2 MiB; trimming it gives the exact size that the read
            // benchmark checks for.
            text.resize(kLargeSize);
            u32 opened = 0;
            // Passes 0 where the small files pass kExeFileStoreRaw, so reading these streams
            // includes decoding them.
            ExeFileWriteStream(a, i + 1, 0, text.data(), u32(text.size()), 0, &opened);
            ExeFileCloseStream(a, i + 1, 0, &opened);
        }
        return a;
    }();
    return archive;
}

void BM_LargeCompressed(benchmark::State& state) {
    ExeArchiveFile* a = Large();
    const u32 share = kLargeStreams / u32(state.threads());
    const u32 first = share * u32(state.thread_index());
    for (auto _ : state) {
        for (u32 i = first; i < first + share; ++i) {
            u32 opened = 0;
            ExeFileOpenStream(a, i + 1, 0, kExeFileRead, &opened);
            u32 size;
            const u8* data = ExeFileReadStream(a, i + 1, 0, &size);
            if (size != kLargeSize) state.SkipWithError("wrong size");
            ExeFileFreeData(data);
            ExeFileCloseStream(a, i + 1, 0, &opened);
        }
    }
    // With four threads a thread reads 4 of the 16 streams, 8 MiB per iteration.
    state.SetBytesProcessed(state.iterations() * share * s64(kLargeSize));
}

BENCHMARK(BM_LargeCompressed)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- Scale, in child processes ----

struct ScaleResult {
    double create = 0, readOne = 0, readBatch = 0, peakMb = 0;
    double createCpu = 0, readBatchCpu = 0;
};

u64 PeakKb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    u64 kb = 0;
    // The kernel gives the peak in kB, so a line with 5120 becomes 5 MB in the callers. Without
    // the file the result is 0.
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtoull(line + 6, nullptr, 10);
    if (f) std::fclose(f);
    return kb;
}

constexpr u32 kStreamBytes = 100;
constexpr u32 kBatch = 10000;

// Creates n streams, then reads them all twice through the same handle, first one by one and then
// in batches. Stream ids run from 1 to n.
ScaleResult ArchiveScale(u32 n) {
    ScaleResult r;
    std::string native = Folder() + "/scale" + std::to_string(n) + ".dat";
    std::u16string path = ProgramPath(native);
    std::vector<u8> bytes(kStreamBytes, 'x');
    u32 error;
    // Set before the archive is opened, so the limit holds for the whole creation.
    if (const char* limit = std::getenv("KV_BENCH_INFLIGHT")) ExeFileSetInFlightLimit(u32(std::atoi(limit)));
    double t0 = Seconds(), c0 = CpuSeconds();
    ExeArchiveFile* a = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
    ExeFileSetAutoFlush(a, false);
    for (u32 id = 1; id <= n; ++id) {
        // Puts the id into the first four bytes, so no two streams have the same content.
        std::memcpy(bytes.data(), &id, 4);
        u32 opened = 0;
        ExeFileWriteStream(a, id, 0, bytes.data(), kStreamBytes, kExeFileStoreRaw, &opened);
        ExeFileCloseStream(a, id, 0, &opened);
    }
    ExeFileSetAutoFlush(a, true);
    while (ExeFileGetInFlight() != 0) ExeIoSleep(1);
    // The clock stops only once nothing is in flight, so the creation time covers the writes
    // handed to other threads and not just the calls that queued them.
    r.create = Seconds() - t0;
    r.createCpu = CpuSeconds() - c0;
    // The kernel's peak never falls, so it is taken before the reads can raise it.
    r.peakMb = double(PeakKb()) / 1024;

    t0 = Seconds();
    u64 sum = 0;
    for (u32 id = 1; id <= n; ++id) {
        u32 opened = 0;
        ExeFileOpenStream(a, id, 0, kExeFileRead, &opened);
        u32 size;
        const u8* data = ExeFileReadStream(a, id, 0, &size);
        // Touching the data and later passing the sum to DoNotOptimize keeps the reads from being
        // dropped as unused.
        sum += data[0];
        ExeFileFreeData(data);
        ExeFileCloseStream(a, id, 0, &opened);
    }
    r.readOne = Seconds() - t0;

    t0 = Seconds();
    c0 = CpuSeconds();
    std::vector<u32> opened(kBatch);
    for (u32 base = 1; base <= n; base += kBatch) {
        // For the sizes used here every batch is full. With n = 25000 the third batch would start
        // at 20001 and hold 5000.
        u32 count = std::min(kBatch, n - base + 1);
        for (u32 k = 0; k < count; ++k) {
            opened[k] = 0;
            ExeFileOpenStream(a, base + k, 0, kExeFileRead, &opened[k]);
            ExeFileIsStreamReady(a, base + k, 0);  // the reader polls: the workers fetch
        }
        // A second pass over the same handles: the whole batch is open before the first stream is
        // read, so fetching can overlap with it.
        for (u32 k = 0; k < count; ++k) {
            u32 size;
            const u8* data = ExeFileReadStream(a, base + k, 0, &size);
            sum += data[0];
            ExeFileFreeData(data);
            ExeFileCloseStream(a, base + k, 0, &opened[k]);
        }
    }
    r.readBatch = Seconds() - t0;
    r.readBatchCpu = CpuSeconds() - c0;
    benchmark::DoNotOptimize(sum);
    ExeFileReleaseArchive(a);
    return r;
}

ScaleResult SqliteScale(u32 n) {
    ScaleResult r;
    std::string native = Folder() + "/scale" + std::to_string(n) + ".db";
    sqlite3* db;
    sqlite3_open(native.c_str(), &db);
    // An INTEGER PRIMARY KEY is the table's own row key, so a select by id needs no separate
    // index. The clock starts after this statement.
    sqlite3_exec(db, "CREATE TABLE s(id INTEGER PRIMARY KEY, data BLOB)", nullptr, nullptr, nullptr);
    std::vector<u8> bytes(kStreamBytes, 'x');
    double t0 = Seconds(), c0 = CpuSeconds();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert;
    sqlite3_prepare_v2(db, "INSERT INTO s VALUES(?, ?)", -1, &insert, nullptr);
    for (u32 id = 1; id <= n; ++id) {
        std::memcpy(bytes.data(), &id, 4);
        sqlite3_bind_int64(insert, 1, id);
        // SQLITE_STATIC means SQLite keeps the pointer and makes no copy. That holds because the
        // buffer is not changed until the step has run and the statement is reset.
        sqlite3_bind_blob(insert, 2, bytes.data(), kStreamBytes, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Taken after the commit, so the cost of the one large transaction is included.
    r.create = Seconds() - t0;
    r.createCpu = CpuSeconds() - c0;
    r.peakMb = double(PeakKb()) / 1024;

    sqlite3_stmt* select;
    sqlite3_prepare_v2(db, "SELECT data FROM s WHERE id = ?", -1, &select, nullptr);
    u64 sum = 0;
    auto one = [&](u32 id) {
        sqlite3_bind_int64(select, 1, id);
        // The blob belongs to the statement and is valid only until the reset, so the byte is read
        // first.
        if (sqlite3_step(select) == SQLITE_ROW) sum += static_cast<const u8*>(sqlite3_column_blob(select, 0))[0];
        sqlite3_reset(select);
    };
    t0 = Seconds();
    for (u32 id = 1; id <= n; ++id) one(id);
    r.readOne = Seconds() - t0;
    // Batched: the same selects inside one read transaction per batch.
    t0 = Seconds();
    c0 = CpuSeconds();
    for (u32 base = 1; base <= n; base += kBatch) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (u32 id = base; id < base + kBatch && id <= n; ++id) one(id);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    r.readBatch = Seconds() - t0;
    r.readBatchCpu = CpuSeconds() - c0;
    benchmark::DoNotOptimize(sum);
    // Statements must be finalized before the close, which otherwise refuses with SQLITE_BUSY.
    sqlite3_finalize(select);
    sqlite3_close(db);
    return r;
}

std::string& Self() {
    static std::string self;
    return self;
}

// Runs one size in a child process; -> its figures.
ScaleResult RunChild(const char* kind, u32 n) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    std::string count = std::to_string(n), out = std::to_string(fds[1]);
    // Five entries before the null, in the order main reads them: program, marker, kind, size and
    // the number of the pipe's write end. The pipe is created without close-on-exec, so that
    // number stays valid in the child.
    char* argv[] = {Self().data(), const_cast<char*>("--scale-child"), const_cast<char*>(kind), count.data(),
                    out.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid;
    if (posix_spawn(&pid, Self().c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before the read. With it open, a child that
    // died without writing would leave the read blocked; now it returns 0 and the figures become
    // zeros.
    close(fds[1]);
    ScaleResult r;
    if (read(fds[0], &r, sizeof r) != ssize_t(sizeof r)) r = ScaleResult{};
    close(fds[0]);
    int status;
    // The child removes its folder after writing its figures, so waiting here also finishes that
    // cleanup before the next size starts.
    waitpid(pid, &status, 0);
    return r;
}

std::map<std::string, ScaleResult>& Results() {
    static std::map<std::string, ScaleResult> results;
    return results;
}

void BM_Scale(benchmark::State& state, const char* kind) {
    const u32 n = u32(state.range(0));
    ScaleResult r;
    // The benchmark's own time includes starting the child and its cleanup; the counters below
    // carry the child's measured phases.
    for (auto _ : state) r = RunChild(kind, n);
    state.counters["create_s"] = r.create;
    state.counters["read_one_s"] = r.readOne;
    state.counters["read_batch_s"] = r.readBatch;
    state.counters["peak_MB"] = r.peakMb;
    state.counters["create_cpu_s"] = r.createCpu;
    state.counters["read_batch_cpu_s"] = r.readBatchCpu;
    Results()[std::string(kind) + "/" + std::to_string(n)] = r;
}

BENCHMARK_CAPTURE(BM_Scale, archive, "archive")->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Scale, sqlite, "sqlite")->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)
    ->Unit(benchmark::kSecond);

// ---- Summary ----

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With threads the library sums the items (bytes) of every thread over
        // the wall time: the rates are whole-run throughputs.
        // With repetitions, the median stands for the benchmark.
        for (const Run& run : runs) {
            // Single runs are recorded too; a median reported later under the same run name
            // replaces them.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            auto it = run.counters.find("items_per_second");
            if (it == run.counters.end()) it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) m_rate[run.run_name.str()] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Summary() {
        // Prints nothing unless both names have a rate, so a filtered run just has fewer lines.
        // The names must match the library's exactly, including the part that UseRealTime adds.
        auto ratio = [&](const char* label, const std::string& a, const std::string& b) {
            if (m_rate.count(a) && m_rate.count(b) && m_rate[b] > 0)
                std::printf("%-58s %.2fx\n", label, m_rate[a] / m_rate[b]);
        };
        std::printf("\n");
        ratio("small files, archive / POSIX, one thread",
              "BM_SmallArchive/real_time/threads:1", "BM_SmallPosix/real_time/threads:1");
        ratio("small files, archive / POSIX, four threads",
              "BM_SmallArchive/real_time/threads:4", "BM_SmallPosix/real_time/threads:4");
        ratio("small files, archive, four threads / one",
              "BM_SmallArchive/real_time/threads:4", "BM_SmallArchive/real_time/threads:1");
        ratio("small files, POSIX, four threads / one",
              "BM_SmallPosix/real_time/threads:4", "BM_SmallPosix/real_time/threads:1");
        ratio("large compressed streams, four threads / one",
              "BM_LargeCompressed/real_time/threads:4", "BM_LargeCompressed/real_time/threads:1");
        auto& r = Results();
        for (const char* kind : {"archive", "sqlite"}) {
            for (auto [lo, hi] : {std::pair<u32, u32>{10000, 100000}, {100000, 1000000}}) {
                std::string a = std::string(kind) + "/" + std::to_string(lo);
                std::string b = std::string(kind) + "/" + std::to_string(hi);
                if (!r.count(a) || !r.count(b)) continue;
                auto exponent = [&](double x, double y) {
                    // The sizes differ tenfold, so this is the base-10 logarithm of the time
                    // ratio: 0.2 s growing to 2 s gives 1.00, linear growth, and growing to 4 s
                    // gives 1.30. A time of zero, as from a failed child, gives 0.
                    return x > 0 && y > 0 ? std::log(y / x) / std::log(double(hi) / lo) : 0.0;
                };
                std::printf("%-7s %7u -> %7u: growth exponent create %.2f, read one %.2f, read batched %.2f\n",
                            kind, lo, hi, exponent(r[a].create, r[b].create),
                            exponent(r[a].readOne, r[b].readOne), exponent(r[a].readBatch, r[b].readBatch));
            }
        }
        // The map sorts by name, and as each size is a prefix of the next, the rows come out in
        // growing size within each kind.
        for (auto& [name, res] : r)
            std::printf("%-16s create %7.3f s (CPU %7.3f)  read one %7.3f s  read batched %7.3f s (CPU %7.3f)  "
                        "peak %6.1f MB\n",
                        name.c_str(), res.create, res.createCpu, res.readOne, res.readBatch, res.readBatchCpu,
                        res.peakMb);
    }

private:
    std::map<std::string, double> m_rate;
};

}  // namespace

int main(int argc, char** argv) {
    Self() = "/proc/self/exe";
    char resolved[4096];
    ssize_t len = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    // The link is read without a terminating null, hence the explicit length. If it cannot be
    // read, the /proc path itself stays in use.
    if (len > 0) Self().assign(resolved, size_t(len));
    // Checked before the library starts: a child that went on to the benchmarks would run the
    // whole set and start children of its own.
    if (argc == 5 && std::strcmp(argv[1], "--scale-child") == 0) {
        u32 n = u32(std::strtoul(argv[3], nullptr, 10));
        int fd = std::atoi(argv[4]);
        ScaleResult r = std::strcmp(argv[2], "sqlite") == 0 ? SqliteScale(n) : ArchiveScale(n);
        if (write(fd, &r, sizeof r) != ssize_t(sizeof r)) return 1;
        std::filesystem::remove_all(Folder());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Summary();
    benchmark::Shutdown();
    std::filesystem::remove_all(Folder());
    return 0;
}
