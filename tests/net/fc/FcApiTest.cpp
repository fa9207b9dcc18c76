// The file cache with its store, over a temporary archive and the loopback
// server's file role: requests expanded with their dependencies, stored,
// compressed and delta downloads, bad files fetched again, lost servers.
#include "net/fc/FcApi.h"

#include "base/rtl/ByteLe.h"
#include "events/EvtTestUtil.h"
#include "loopsrv/LsServer.h"
#include "net/fc/FcArchive.h"
#include "net/fc/FcSrv.h"
#include "net/gc/NetSettings.h"
#include "platform/storage/FileTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

std::atomic<u32> g_clock{500000};
u32 Clock() {
    return g_clock.load();
}

std::vector<u8> Words(std::initializer_list<u32> words) {
    std::vector<u8> out(words.size() * 4);
    u32 i = 0;
    for (u32 w : words) LePut32(out.data() + 4 * i++, w);
    return out;
}

std::vector<u8> Pattern(u32 size, u32 seed) {
    std::vector<u8> v(size);
    u32 x = seed;
    for (u32 i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = u8("the content of a file "[i % 22] + ((x >> 29) == 0 ? 1 : 0));
    }
    return v;
}

constexpr u32 kTable = 0x9000;
// F 0x2001 needs G 0x2002 and H 0x2003; G needs H. H has an older version 0x3000 in the archive.
constexpr u32 kF = 0x2001, kG = 0x2002, kH = 0x2003;
constexpr u32 kBF = 0x3001, kBG = 0x3002, kBH = 0x3003, kBH0 = 0x3000;

class FcApiTest : public kvtest::GameContextTest {
protected:
    void SetUp() override {
        GameContextTest::SetUp();
        ExeIoEnsureStarted();
        NetSettingsSetDomain("");
        FcSrvSetClock(Clock);
        u32 error = 0;
        archive = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
        ASSERT_NE(archive, nullptr);
        hOld = Pattern(20000, 7);
        Write(kBH0, hOld);
        ExeFileLinkId(archive, kH, kBH0);
        loopsrv::Config config;
        std::string why;
        server = loopsrv::ServerStart(config, &why);
        ASSERT_NE(server, nullptr) << why;
        scenario.depTableId = kTable;
        scenario.files[kTable] = {Words({0, kBF, kF, kG, kH, 0, kBG, kG, kH, 0, kBH, kH, 0}),
                                  loopsrv::FileMode::Compressed};
        scenario.files[kBF] = {Pattern(3000, 1), loopsrv::FileMode::Stored};
        scenario.files[kBG] = {Pattern(50000, 2), loopsrv::FileMode::Compressed};
        std::vector<u8> h = hOld;
        for (u32 i = 0; i < h.size(); i += 501) h[i] ^= 0x21;
        scenario.files[kBH] = {h, loopsrv::FileMode::Delta};
        scenario.files[kBH0] = {hOld, loopsrv::FileMode::Stored};
        loopsrv::ServerSetFileScenario(server, scenario);
        const std::string text = "127.0.0.1:" + std::to_string(loopsrv::ServerPort(server));
        NetSettingsSetFileServer(1, std::u16string(text.begin(), text.end()).c_str());
        Start();
        Enter();
    }
    void TearDown() override {
        if (live) Enter();
        if (!shutDown) FcShutdown();
        FcSrvSetClock(nullptr);
        NetSettingsSetFileServer(1, nullptr);
        NetSettingsReload();
        loopsrv::ServerStop(server);
        // Not checked that the archive closes: the storage layer keeps it open
        // after an id was written twice (see FcArchiveStorage's disabled test).
        ExeFileReleaseArchive(archive);
        GameContextTest::TearDown();
    }
    void Write(u32 id, const std::vector<u8>& bytes) {
        u32 opened = 0;
        ExeFileWriteStream(archive, id, 0, bytes.data(), u32(bytes.size()), 0, &opened);
        ExeFileCloseStream(archive, id, 0, &opened);
    }
    std::vector<u8> Read(u32 id) {
        u32 opened = 0;
        if (!ExeFileOpenStream(archive, id, 0, kExeFileRead, &opened)) return {};
        u32 size = 0;
        const u8* data = ExeFileReadStream(archive, id, 0, &size);
        std::vector<u8> out(data, data + size);
        ExeFileFreeData(data);
        ExeFileCloseStream(archive, id, 0, &opened);
        return out;
    }
    bool SameContent(u32 a, u32 b) {
        u32 al = 0, ah = 0, bl = 0, bh = 0;
        return ExeFileGetIdRange(archive, a, &al, &ah) && ExeFileGetIdRange(archive, b, &bl, &bh) && al == bl &&
               ah == bh;
    }
    // Steps the game context until done() holds, bounded in time; the clock
    // moves so that a dropped server is tried again.
    bool WaitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 5000; ++i) {
            for (const auto& e : StepAfter(1)) delivered.push_back(e.code);
            Enter();
            if (done()) return true;
            // Only while no server is connected: a live connection that is
            // merely slow (a loaded machine) must not see a silence.
            if (i % 50 == 49 && FcSrvGetStatus() != 2) {
                g_clock += 10001;
                FcSrvMaintain();
            }
            ExeIoSleep(2);
        }
        return false;
    }
    u32 Requests(u32 baseId, u32* withDictionary = nullptr) {
        u32 n = 0;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server)) {
            if (e.kind != loopsrv::EventKind::Recv || e.role != loopsrv::Role::File || e.msg.code != 3) continue;
            for (size_t i = 0; i + 1 < e.msg.fields.size(); i += 2) {
                if (e.msg.fields[i].num != baseId) continue;
                ++n;
                if (withDictionary) *withDictionary = e.msg.fields[i + 1].num;
            }
        }
        return n;
    }
    u32 Connections() {
        u32 n = 0;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            n += e.kind == loopsrv::EventKind::Hello && e.role == loopsrv::Role::File;
        return n;
    }
    filetest::TempFolder folder;
    std::u16string path = folder.Path("Korvane.dat");
    ExeArchiveFile* archive = nullptr;
    loopsrv::Server* server = nullptr;
    loopsrv::FileScenario scenario;
    std::vector<u8> hOld;
    std::vector<u32> delivered;  // event codes the context received
    bool shutDown = false;
};

TEST_F(FcApiTest, ARequestBringsWhatItNeedsStoredCompressedAndAgainstTheOlderVersion) {
    FcInit(archive, 0);
    const u32 ids[] = {kF};
    const u32 key = FcRequest(ids, 1, 2 | kFcPostCompletion);
    ASSERT_NE(key, 0u);
    ASSERT_TRUE(WaitFor([&] { return FcGetStatus(key) == kFcComplete; }));
    for (auto [file, base] : {std::pair{kF, kBF}, {kG, kBG}, {kH, kBH}}) {
        EXPECT_EQ(Read(base), scenario.files[base].data) << std::hex << base;
        EXPECT_TRUE(SameContent(file, base)) << std::hex << file;
    }
    // The older version of H is kept under H with bit 31 set, and served as the dictionary.
    EXPECT_EQ(Read(kH | kFcPreviousBit), hOld);
    u32 dictionary = 0;
    EXPECT_EQ(Requests(kBH, &dictionary), 1u);
    EXPECT_EQ(dictionary, kBH0);
    EXPECT_EQ(Requests(kTable), 1u);
    // The completion event was posted to the requester.
    ASSERT_TRUE(WaitFor([&] { return std::count(delivered.begin(), delivered.end(), 30u) == 1; }));
    FcStats stats{};
    EXPECT_EQ(FcGetStats(&stats), kFcComplete);
    EXPECT_EQ(stats.created, stats.done);
    EXPECT_EQ(stats.created, stats.destroyed);
    // Asked again, it is complete within the call; its event comes on the next step.
    const u32 again = FcRequest(ids, 1, 2 | kFcPostCompletion);
    EXPECT_EQ(FcGetStatus(again), kFcComplete);
    ASSERT_TRUE(WaitFor([&] { return std::count(delivered.begin(), delivered.end(), 30u) == 2; }));
    EXPECT_EQ(Requests(kBF), 1u);
}

TEST_F(FcApiTest, TwoGroupsNeedingOneFileGetItOnce) {
    FcInit(archive, 0);
    const u32 a[] = {kG}, b[] = {kH};
    const u32 ka = FcRequest(a, 1, 2), kb = FcRequest(b, 1, 1);
    ASSERT_TRUE(WaitFor([&] { return FcGetStatus(ka) == kFcComplete && FcGetStatus(kb) == kFcComplete; }));
    EXPECT_EQ(Requests(kBH), 1u);
    EXPECT_EQ(Requests(kBG), 1u);
    EXPECT_EQ(Requests(kBF), 0u);
}

TEST_F(FcApiTest, ABadFileIsFetchedAgainWithoutDictionary) {
    // The table is already stored, so H (against its older version) is the first file served.
    Write(kTable, scenario.files[kTable].data);
    ExeFileLinkId(archive, kFcDepTableFileId, kTable);
    loopsrv::Faults f;
    f.fileBadCrc = 1;
    loopsrv::ServerSetFaults(server, loopsrv::Role::File, 0, f);
    FcInit(archive, 0);
    const u32 ids[] = {kH};
    const u32 key = FcRequest(ids, 1, 2);
    ASSERT_TRUE(WaitFor([&] { return FcGetStatus(key) == kFcComplete; }));
    EXPECT_EQ(Read(kBH), scenario.files[kBH].data);
    u32 dictionary = 1;
    EXPECT_EQ(Requests(kBH, &dictionary), 2u);
    EXPECT_EQ(dictionary, 0u);  // the second time without
    EXPECT_EQ(Requests(kTable), 0u);
    EXPECT_EQ(Connections(), 1u);
}

TEST_F(FcApiTest, ASecondBadCopyDropsTheServerAndTheNextOneServes) {
    loopsrv::Faults f;
    f.fileBadCrc = 2;  // the table, twice
    loopsrv::ServerSetFaults(server, loopsrv::Role::File, 1, f);
    FcInit(archive, 0);
    const u32 ids[] = {kH};
    const u32 key = FcRequest(ids, 1, 2 | kFcWithoutDependencies);
    ASSERT_TRUE(WaitFor([&] { return FcGetStatus(key) == kFcComplete; }));
    EXPECT_EQ(Read(kBH), scenario.files[kBH].data);
    EXPECT_EQ(Requests(kTable), 3u);  // twice from the first server, once from the second
    EXPECT_EQ(Connections(), 2u);
}

TEST_F(FcApiTest, AFileBelowTheMinimumPriorityWaitsStagedUntilTheMinimumDrops) {
    FcInit(archive, 0);
    FcSetPolicy(2);
    const u32 ids[] = {kF};
    const u32 key = FcRequest(ids, 1, 1 | kFcWithoutDependencies);
    // The table is priority 2 and stored; F arrives and waits in its staging stream.
    ASSERT_TRUE(WaitFor([&] { return ExeFileStreamExists(archive, kBF, kFcStagingStreamId); }));
    EXPECT_NE(FcGetStatus(key), kFcComplete);
    EXPECT_FALSE(ExeFileStreamExists(archive, kBF, 0));
    FcSetPolicy(1);
    ASSERT_TRUE(WaitFor([&] { return FcGetStatus(key) == kFcComplete; }));
    EXPECT_EQ(Read(kBF), scenario.files[kBF].data);
    EXPECT_FALSE(ExeFileStreamExists(archive, kBF, kFcStagingStreamId));
    EXPECT_EQ(Requests(kBF), 1u);
}

// A background request (priority 0) is done once its file waits on disk: the
// cache reports complete, so waiters for "all complete" go on; asked for in
// earnest later, the file is stored from its staging stream, not fetched again.
TEST_F(FcApiTest, ABackgroundRequestEndsWithItsFileStagedAndALaterOneStoresItWithoutATransfer) {
    FcInit(archive, 0);
    const u32 ids[] = {kF};
    const u32 background = FcRequest(ids, 1, kFcWithoutDependencies);  // priority 0
    ASSERT_TRUE(WaitFor([&] { return FcGetStatus(background) == kFcComplete; }));
    EXPECT_TRUE(ExeFileStreamExists(archive, kBF, kFcStagingStreamId));
    EXPECT_FALSE(ExeFileStreamExists(archive, kBF, 0));
    FcStats stats{};
    EXPECT_EQ(FcGetStats(&stats), kFcComplete);
    EXPECT_EQ(stats.created, stats.destroyed);
    const u32 key = FcRequest(ids, 1, 1 | kFcWithoutDependencies);
    ASSERT_TRUE(WaitFor([&] { return FcGetStatus(key) == kFcComplete; }));
    EXPECT_EQ(Read(kBF), scenario.files[kBF].data);
    EXPECT_TRUE(SameContent(kF, kBF));
    EXPECT_FALSE(ExeFileStreamExists(archive, kBF, kFcStagingStreamId));
    EXPECT_EQ(Requests(kBF), 1u);
}

// Seen by the store's hand-over, with the store lock held.
std::atomic<u32> g_handOvers{0}, g_handOversUnderCacheLock{0};
void OnHandOver(u32) {
    ++g_handOvers;
    if (!FcCacheLockIsFreeForTest()) ++g_handOversUnderCacheLock;
}

TEST_F(FcApiTest, TheCacheLockIsFreeWhileTheStoreTakesAFile) {
    g_handOvers = g_handOversUnderCacheLock = 0;
    FcArchiveSetReceiveHooksForTest(OnHandOver);
    FcInit(archive, 0);
    // The table (priority 2) is processed as usual; the three files below the
    // minimum go to disk within the hand-over.
    FcSetPolicy(2);
    const u32 ids[] = {kF};
    const u32 key = FcRequest(ids, 1, 1);
    const bool staged = WaitFor([&] { return ExeFileStreamExists(archive, kBF, kFcStagingStreamId); });
    FcSetPolicy(1);
    const bool complete = WaitFor([&] { return FcGetStatus(key) == kFcComplete; });
    FcArchiveSetReceiveHooksForTest(nullptr);
    ASSERT_TRUE(staged);
    ASSERT_TRUE(complete);
    for (u32 base : {kBF, kBG, kBH}) EXPECT_EQ(Read(base), scenario.files[base].data) << std::hex << base;
    EXPECT_GE(g_handOvers, 4u);  // the table and three files
    EXPECT_EQ(g_handOversUnderCacheLock, 0u);
    FcStats stats{};
    EXPECT_EQ(FcGetStats(&stats), kFcComplete);
    EXPECT_EQ(stats.created, stats.done);
    EXPECT_EQ(stats.created, stats.destroyed);
}

TEST_F(FcApiTest, AConnectionDroppedMidFileResumesAndEveryFileLands) {
    loopsrv::Faults f;
    f.fileDropMidFile = true;
    loopsrv::ServerSetFaults(server, loopsrv::Role::File, 1, f);
    FcInit(archive, 0);
    const u32 ids[] = {kF};
    const u32 key = FcRequest(ids, 1, 2);
    ASSERT_TRUE(WaitFor([&] { return FcGetStatus(key) == kFcComplete; }));
    for (u32 base : {kBF, kBG, kBH}) EXPECT_EQ(Read(base), scenario.files[base].data) << std::hex << base;
    EXPECT_EQ(Connections(), 2u);
    EXPECT_EQ(Requests(kTable), 2u);  // cut off on the first connection, asked again
}

TEST_F(FcApiTest, AStoreStoppedHalfwayFinishesFromItsStagingStreamInANewRun) {
    FcInit(archive, 0);
    FcSetPolicy(2);
    const u32 ids[] = {kF};
    FcRequest(ids, 1, 1 | kFcWithoutDependencies);
    ASSERT_TRUE(WaitFor([&] { return ExeFileStreamExists(archive, kBF, kFcStagingStreamId); }));
    FcShutdown();
    FcInit(archive, 0);  // the next run
    const u32 key = FcRequest(ids, 1, 2 | kFcWithoutDependencies);
    ASSERT_TRUE(WaitFor([&] { return FcGetStatus(key) == kFcComplete; }));
    EXPECT_EQ(Read(kBF), scenario.files[kBF].data);
    EXPECT_EQ(Requests(kBF), 1u);  // no second transfer
}

// A map is converted and stored on the game thread (FcProcessGameThread),
// never by the store timer; at the game context's quit a map still waiting
// goes to its staging stream.
TEST_F(FcApiTest, MapsAreStoredByTheGameThreadAndStagedAtItsQuit) {
    constexpr u32 kM = 0x2005, kBM = 0x3005, kN = 0x2006, kBN = 0x3006;
    const std::vector<u8> map = {'f', 'f', 'n', 'q', 3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<u8> other = map;
    other[8] = 9;
    scenario.files[kTable] = {Words({0, kBM, kM, 0, kBN, kN, 0}), loopsrv::FileMode::Compressed};
    scenario.files[kBM] = {map, loopsrv::FileMode::Stored};
    scenario.files[kBN] = {other, loopsrv::FileMode::Stored};
    loopsrv::ServerSetFileScenario(server, scenario);
    FcInit(archive, 0);
    const u32 m[] = {kM};
    const u32 key = FcRequest(m, 1, 2);
    // Arrived, but without the game thread's step it does not land.
    FcStats stats{};
    ASSERT_TRUE(WaitFor([&] {
        return Requests(kBM) == 1 && FcGetStats(&stats) != kFcComplete && stats.done == stats.created;
    }));
    EXPECT_NE(FcGetStatus(key), kFcComplete);
    u32 written = 0;
    ASSERT_TRUE(WaitFor([&] {
        written += FcProcessGameThread();
        return FcGetStatus(key) == kFcComplete;
    }));
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(Read(kM), map);

    const u32 n[] = {kN};
    FcRequest(n, 1, 2);
    ASSERT_TRUE(WaitFor([&] {
        return Requests(kBN) == 1 && FcGetStats(&stats) != kFcComplete && stats.done == stats.created;
    }));
    EvtStop();
    for (int i = 0; i < 4 && live; ++i) Pass();
    ASSERT_FALSE(live);
    PropSetContextTable(nullptr);
    FcShutdown();
    shutDown = true;
    EXPECT_TRUE(ExeFileStreamExists(archive, kBN, kFcStagingStreamId));
    EXPECT_FALSE(ExeFileStreamExists(archive, kBN, 0));
}

TEST_F(FcApiTest, TheRootFileComesFirstUnderItsFileId) {
    const u32 root = scenario.root;
    scenario.files[root] = {Pattern(5000, 9), loopsrv::FileMode::Compressed};
    loopsrv::ServerSetFileScenario(server, scenario);
    u32 known = 1;
    EXPECT_EQ(FcGetRootId(&known), kFcNotFound);  // not started: no server known
    EXPECT_EQ(known, 0u);
    FcInit(archive, 0);
    ASSERT_TRUE(WaitFor([&] { return FcGetRootId(&known) == kFcComplete; }));
    EXPECT_EQ(known, root);
    const u32 key = FcRequestRoot();
    ASSERT_TRUE(WaitFor([&] { return FcGetStatus(key) == kFcComplete; }));
    EXPECT_EQ(Read(root), scenario.files[root].data);
    EXPECT_TRUE(SameContent(kFcRootFileId, root));
    EXPECT_EQ(Requests(kTable), 0u);  // the root needs no table
}

TEST_F(FcApiTest, TwentyPendingHoldBackANewBatchAndTheCancelReplyReleasesThem) {
    // A table of 30 independent files is stored; the server answers no request.
    std::vector<u32> words = {0};
    std::vector<u32> ids;
    for (u32 i = 0; i < 30; ++i) {
        ids.push_back(0x4000 + i);
        for (u32 w : {0x5000 + i, 0x4000 + i, 0u}) words.push_back(w);
    }
    std::vector<u8> table(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) LePut32(table.data() + 4 * i, words[i]);
    Write(kTable, table);
    ExeFileLinkId(archive, kFcDepTableFileId, kTable);
    loopsrv::Faults f;
    f.fileSilent = true;
    loopsrv::ServerSetFaults(server, loopsrv::Role::File, 0, f);
    FcStats before{};
    FcGetStats(&before);  // the counters run for the whole process
    FcInit(archive, 0);
    auto pairsRequested = [&] {
        std::vector<size_t> batches;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            if (e.kind == loopsrv::EventKind::Recv && e.role == loopsrv::Role::File && e.msg.code == 3)
                batches.push_back(e.msg.fields.size() / 2);
        return batches;
    };
    const u32 first = FcRequest(ids.data(), 20, 2);
    ASSERT_TRUE(WaitFor([&] { return pairsRequested().size() == 2; }));
    EXPECT_EQ(pairsRequested(), (std::vector<size_t>{16, 4}));
    // 20 pending leave 12 free slots: no new batch starts.
    const u32 second = FcRequest(ids.data() + 20, 10, 2);
    FcCancel(second);
    FcCancel(first);  // the last group: one cancel message, after everything sent before it
    ASSERT_TRUE(loopsrv::ServerWait(server, {loopsrv::EventKind::Recv, loopsrv::Role::File, 15}, 5000));
    EXPECT_EQ(pairsRequested(), (std::vector<size_t>{16, 4}));
    // The reply releases every pending entry up to the marker.
    FcStats stats{};
    ASSERT_TRUE(WaitFor([&] { return FcGetStats(&stats) == kFcComplete; }));
    EXPECT_EQ(stats.created - before.created, 30u);
    EXPECT_EQ(stats.destroyed - before.destroyed, 30u);
    EXPECT_EQ(stats.doneLocal - before.doneLocal, 30u);  // none arrived
    u32 cancels = 0;
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        cancels += e.kind == loopsrv::EventKind::Recv && e.role == loopsrv::Role::File && e.msg.code == 15;
    EXPECT_EQ(cancels, 1u);
}

TEST_F(FcApiTest, KeysCountPerContextTableAndItsGroupsGoWithIt) {
    // No server: the requests wait for the dependency table.
    const u32 ids[] = {kF};
    EXPECT_EQ(FcRequest(ids, 1, 2), 1u);
    PropContextTable* other = PropCreateContextTable(kPropNoConstructors);
    PropSetContextTable(other);
    EXPECT_EQ(FcRequest(ids, 1, 2), 1u);
    EXPECT_EQ(FcRequest(ids, 1, 1), 2u);
    EXPECT_NE(FcGetStatus(2), kFcComplete);
    PropDestroyContextTable(other);
    Enter();
    EXPECT_EQ(FcGetStatus(2), kFcComplete);     // no group of this context has key 2
    EXPECT_NE(FcGetStatus(1), kFcComplete);     // the game context's group stays
    FcCancel(1);
    EXPECT_EQ(FcGetStatus(0), kFcComplete);     // none left at all
}

}  // namespace
