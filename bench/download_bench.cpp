// Downloads through the file cache beside a plain socket: 64 MiB in files of
// 1 MiB from the loopback server's file role, through the file-server client,
// the cache and the store into a temporary archive (stored, and compressed
// with the compressed form made once beforehand); beside it the same bytes
// over a plain blocking TCP connection on 127.0.0.1 into a plain file.
#include "base/compress/CmpApi.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/OsStr.h"
#include "loopsrv/LsServer.h"
#include "net/fc/FcApi.h"
#include "net/fc/FcSrv.h"
#include "net/gc/NetSettings.h"
#include "platform/io/ExeIo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr u32 kFiles = 64;
constexpr u32 kFileBytes = 1u << 20;
constexpr u64 kTotal = u64(kFiles) * kFileBytes;
constexpr u32 kTable = 0x9000;
constexpr u32 kFirstFile = 0x2FFF, kFirstBase = 0x3FFF;

std::vector<u8> Content(u32 seed, bool compressible) {
    std::vector<u8> v(kFileBytes);
    u32 x = seed * 2654435761u + 1;
    for (u32 i = 0; i < kFileBytes; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = compressible ? u8("a file of the game's content "[i % 29] + ((x >> 29) == 0)) : u8(x >> 24);
    }
    return v;
}

std::string TempDir() {
    char pattern[] = "/tmp/kvdlbenchXXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    return pattern;
}

void Download(benchmark::State& state, bool compressed, bool autoFlush = false) {
    ExeIoEnsureStarted();
    loopsrv::Config config;
    config.recordWrites = false;  // the peer's sender keeps no record either
    std::string why;
    loopsrv::Server* server = loopsrv::ServerStart(config, &why);
    if (!server) {
        state.SkipWithError(why.c_str());
        return;
    }
    loopsrv::FileScenario scenario;
    scenario.depTableId = kTable;
    std::vector<u8> table(4, 0);
    std::vector<u32> ids;
    for (u32 i = 0; i < kFiles; ++i) {
        const u32 file = 0x2000 + i, base = 0x3000 + i;
        ids.push_back(file);
        for (u32 w : {base, file, 0u}) {
            table.resize(table.size() + 4);
            LePut32(table.data() + table.size() - 4, w);
        }
        loopsrv::ServedFile f;
        f.data = Content(i, compressed);
        f.mode = compressed ? loopsrv::FileMode::Compressed : loopsrv::FileMode::Stored;
        if (compressed) {
            f.packed.resize(kFileBytes);
            f.packed.resize(CmpCompress(f.packed.data(), kFileBytes, f.data.data(), kFileBytes, nullptr, 0, 0));
        }
        scenario.files[base] = std::move(f);
    }
    // A small file fetched before the timing starts, so that the table's
    // fetch and the archive's clean-up after it (once per run) stay outside.
    for (u32 w : {kFirstBase, kFirstFile, 0u}) {
        table.resize(table.size() + 4);
        LePut32(table.data() + table.size() - 4, w);
    }
    scenario.files[kFirstBase] = {std::vector<u8>(64, 7), loopsrv::FileMode::Stored};
    scenario.files[kTable] = {table, loopsrv::FileMode::Stored};
    loopsrv::ServerSetFileScenario(server, scenario);
    NetSettingsSetDomain("");
    const std::string text = "127.0.0.1:" + std::to_string(loopsrv::ServerPort(server));
    NetSettingsSetFileServer(1, std::u16string(text.begin(), text.end()).c_str());
    for (auto _ : state) {
        const std::string dir = TempDir();
        char16_t path[1024];
        OsPathFromNative(path, (dir + "/Korvane.dat").c_str(), 1024);
        u32 error = 0;
        ExeArchiveFile* archive = ExeFileOpenArchive(path, kExeFileWrite, &error, nullptr);
        FcInit(archive, 0);
        const u32 first = FcRequest(&kFirstFile, 1, 2);
        while (FcGetStatus(first) != kFcComplete) ExeIoSleep(1);
        // As the downloader's progress tracking keeps it during its bulk
        // fetch: the archive's metadata collects instead of being committed
        // after every change.
        if (!autoFlush) ExeFileSetAutoFlush(archive, false);
        const auto start = std::chrono::steady_clock::now();
        const u32 key = FcRequest(ids.data(), kFiles, 2);
        while (FcGetStatus(key) != kFcComplete) ExeIoSleep(1);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        FcShutdown();
        ExeFileSetAutoFlush(archive, true);  // commits what collected
        ExeFileReleaseArchive(archive);
        std::filesystem::remove_all(dir);
    }
    state.SetBytesProcessed(s64(state.iterations()) * s64(kTotal));
    NetSettingsSetFileServer(1, nullptr);
    loopsrv::ServerStop(server);
}

void BM_FileCacheStored(benchmark::State& state) {
    Download(state, false);
}
void BM_FileCacheCompressed(benchmark::State& state) {
    Download(state, true);
}
// Stored, with the archive committing after every change (as outside the
// downloader's bulk start-up).
void BM_FileCacheStoredCommitEach(benchmark::State& state) {
    Download(state, false, true);
}

// The peer: a blocking sender thread and a receiver writing into a file.
void BM_PlainSocketToFile(benchmark::State& state) {
    // The same 64 files the server sends, so that both senders read their
    // bytes from the same amount of memory.
    std::vector<std::vector<u8>> files;
    for (u32 i = 0; i < kFiles; ++i) files.push_back(Content(i, false));
    for (auto _ : state) {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listener, 1) != 0) std::abort();
        socklen_t len = sizeof sa;
        getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
        std::thread sender([&] {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            for (u32 f = 0; f < kFiles; ++f)
                for (u32 at = 0; at < kFileBytes;) {
                    const ssize_t n = send(fd, files[f].data() + at, std::min<u32>(32768, kFileBytes - at), 0);
                    if (n <= 0) std::abort();
                    at += u32(n);
                }
            close(fd);
        });
        const std::string dir = TempDir();
        const auto start = std::chrono::steady_clock::now();
        const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) std::abort();
        const int out = open((dir + "/plain.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<u8> buffer(65536);
        u64 got = 0;
        for (ssize_t n; (n = recv(sock, buffer.data(), buffer.size(), 0)) > 0;) {
            if (write(out, buffer.data(), size_t(n)) != n) std::abort();
            got += u64(n);
        }
        close(out);
        close(sock);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        sender.join();
        close(listener);
        std::filesystem::remove_all(dir);
        if (got != kTotal) state.SkipWithError("short transfer");
    }
    state.SetBytesProcessed(s64(state.iterations()) * s64(kTotal));
}

}  // namespace

// The two runs compared are run one after the other, with iterations enough
// to smooth a busy machine.
BENCHMARK(BM_FileCacheStored)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_PlainSocketToFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_FileCacheStoredCommitEach)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileCacheCompressed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
