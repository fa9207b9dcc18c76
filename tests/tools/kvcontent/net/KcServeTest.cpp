// The content archive served by the loopback server's file role and fetched
// by the program's file cache into an empty archive: files land under their
// base ids with their file ids linked, a second run or a seeded archive
// transfers nothing, a changed file comes as a delta, and a base id the
// server lacks is logged there and dropped by the client's silence rule.
#include "../KcTestKit.h"

#include "events/EvtTestUtil.h"
#include "loopsrv/LsContent.h"
#include "loopsrv/LsServer.h"
#include "net/fc/FcApi.h"
#include "net/fc/FcArchive.h"
#include "net/fc/FcSrv.h"
#include "net/gc/NetSettings.h"
#include "platform/storage/FileTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

// Time for the file client stands still unless a test moves it, so a slow run cannot reach the
// silence limit by accident. The value is not set back between tests, so tests should add to it
// and not rely on its start.
std::atomic<u32> g_clock{900000};
u32 Clock() {
    return g_clock.load();
}

// The composite file needs the skeleton, and the skeleton its texture, so a request for the first
// alone brings all three.
constexpr u32 kComposite = 13290, kSkeleton = 14120, kSkeletonTexture = 14121;

// A test calls Start, then Fetch or FcRequest, and inspects the result while the server still
// runs. It may call Stop and Start again for another round on the same folder; TearDown ends the
// last round.
class KcServeTest : public kvtest::GameContextTest {
protected:
    void SetUp() override {
        GameContextTest::SetUp();
        ExeIoEnsureStarted();
        NetSettingsSetDomain("");
        FcSrvSetClock(Clock);
    }
    // Stop runs first, so the file client shuts down while the test clock and the game context are
    // still in place. Only then are the clock and the network settings put back for other tests.
    void TearDown() override {
        Stop();
        FcSrvSetClock(nullptr);
        NetSettingsSetFileServer(1, nullptr);
        NetSettingsReload();
        GameContextTest::TearDown();
    }
    // Serves the archives (older first) and opens the client's archive.
    void Start(const std::vector<std::string>& contents, const std::string& clientArchive,
               const std::function<void(loopsrv::FileScenario&)>& change = {}) {
        loopsrv::Config config;
        std::string why;
        // All archives load into the same scenario, one after the other, so their order matters:
        // the delta test relies on the newer one coming last.
        for (const std::string& c : contents) ASSERT_TRUE(loopsrv::ContentLoad(c, &config.file, &why)) << why;
        // The last chance to alter what is served, since the server is started from this
        // configuration next.
        if (change) change(config.file);
        server = loopsrv::ServerStart(config, &why);
        ASSERT_NE(server, nullptr) << why;
        // The port is asked of the running server, so the address can be set only now, and it must
        // be set before FcInit. The text is plain ASCII, so widening it character by character
        // gives valid UTF-16.
        const std::string text = "127.0.0.1:" + std::to_string(loopsrv::ServerPort(server));
        NetSettingsSetFileServer(1, std::u16string(text.begin(), text.end()).c_str());
        u32 error = 0;
        path = folder.Path(clientArchive);
        // Opened for writing because fetched files are stored in it. A name used earlier in the
        // same test opens the archive with what it already holds.
        archive = ExeFileOpenArchive(path.c_str(), kExeFileWrite, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        // The base class's Start must be named in full, as the Start of this class hides it.
        GameContextTest::Start();
        Enter();
        FcInit(archive, 0);
        // Set once everything is up. Stop clears it, so the Stop in TearDown does nothing after a
        // test that has already stopped.
        live = true;
    }
    void Stop() {
        if (!live) return;
        Enter();
        // The file client goes first, since it works on the archive and talks to the server that
        // are released next. Waiting for the file to close lets a second Start open the same path.
        FcShutdown();
        live = false;
        loopsrv::ServerStop(server);
        ExeFileReleaseArchive(archive);
        filetest::WaitClosed(path);
    }
    // Each round advances the game context and converts files before it asks again, because a
    // transfer does not finish without that work on this thread. The limit of 5000 rounds turns a
    // transfer that hangs into a failure.
    bool WaitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 5000; ++i) {
            StepAfter(1);
            Enter();
            // The game's per-frame service: models and maps convert on this thread.
            FcProcessGameThread();
            if (done()) return true;
            ExeIoSleep(2);
        }
        return false;
    }
    // A key of 0 counts as failure at once, without waiting.
    bool Fetch(std::initializer_list<u32> ids) {
        const std::vector<u32> list(ids);
        const u32 key = FcRequest(list.data(), u32(list.size()), 2);
        return key && WaitFor([&] { return FcGetStatus(key) == kFcComplete; });
    }
    // Files the server sent, and the dictionary a request named for a base id.
    u32 Sent() {
        // Each event adds 1 if it is a message of code 5 sent in the file role, else 0. Every
        // Start makes a new server, so the count covers the current round only and has to be read
        // before Stop.
        u32 n = 0;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            n += e.kind == loopsrv::EventKind::Sent && e.role == loopsrv::Role::File && e.msg.code == 5;
        return n;
    }
    // The fields of a code 3 request come in pairs, a base id and then its dictionary, so the loop
    // steps by two. The first match wins, and 0 also means that the base id was never requested.
    u32 Dictionary(u32 baseId) {
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
            if (e.kind == loopsrv::EventKind::Recv && e.role == loopsrv::Role::File && e.msg.code == 3)
                for (size_t i = 0; i + 1 < e.msg.fields.size(); i += 2)
                    if (e.msg.fields[i].num == baseId) return e.msg.fields[i + 1].num;
        return 0;
    }
    // The bytes are copied out before the stream's data is freed. A file that cannot be opened
    // gives an empty vector.
    std::vector<u8> Read(u32 id) {
        u32 opened = 0, size = 0;
        if (!ExeFileOpenStream(archive, id, 0, kExeFileRead, &opened)) return {};
        const u8* data = ExeFileReadStream(archive, id, 0, &size);
        std::vector<u8> out(data, data + size);
        ExeFileFreeData(data);
        ExeFileCloseStream(archive, id, 0, &opened);
        return out;
    }
    // A linked file id is the low end of its range and the base id the high end. Requiring low to
    // equal the given id turns away any other id within a range; the result is then 0.
    u32 BaseOf(u32 fileId) {
        u32 low = 0, high = 0;
        return ExeFileGetIdRange(archive, fileId, &low, &high) && low == fileId ? high : 0;
    }
    // The base id a content index names for a file id.
    static u32 IndexBase(const std::string& index, u32 fileId) {
        // A row counts only if it has six columns and its first two are numbers, which passes over
        // the header line. An id that is not listed gives 0.
        std::string text;
        kvcontent::ReadText(index, &text);
        for (const std::string& line : kvcontent::Split(text, '\n')) {
            const auto cols = kvcontent::Split(line, '\t');
            u32 id = 0, base = 0;
            if (cols.size() == 6 && kvcontent::ParseU32(cols[0], &id) && id == fileId &&
                kvcontent::ParseU32(cols[1], &base))
                return base;
        }
        return 0;
    }
    filetest::TempFolder folder;
    std::u16string path;
    ExeArchiveFile* archive = nullptr;
    loopsrv::Server* server = nullptr;
    bool live = false;
    const std::string fixture = std::string(KV_CONTENT_FIXTURE) + "/content.dat";
    const std::string index = std::string(KV_CONTENT_FIXTURE) + "/content-index.tsv";
};

TEST_F(KcServeTest, AFileAndWhatItNeedsLandUnderTheirBaseIdsAndASecondRunTransfersNothing) {
    Start({fixture}, "Kv.dat");
    ASSERT_TRUE(Fetch({kComposite}));
    for (u32 id : {kComposite, kSkeleton, kSkeletonTexture}) {
        EXPECT_EQ(BaseOf(id), IndexBase(index, id)) << id;
        EXPECT_FALSE(Read(id).empty()) << id;
    }
    const u32 first = Sent();
    EXPECT_EQ(first, 4u) << "the table and three files";
    Stop();
    // Kv.dat now holds what the first round stored, so a count of 0 means that even the table was
    // not sent again.
    Start({fixture}, "Kv.dat");
    ASSERT_TRUE(Fetch({kComposite}));
    EXPECT_EQ(Sent(), 0u);
}

TEST_F(KcServeTest, AClientSeededWithTheArchiveTransfersNothing) {
    // Copied before Start, so that the client opens a full archive instead of a new one.
    std::filesystem::copy_file(fixture, folder.Native("Seed.dat"));
    Start({fixture}, "Seed.dat");
    ASSERT_TRUE(Fetch({kComposite, 14100, 14000}));
    EXPECT_EQ(Sent(), 0u);
    EXPECT_EQ(BaseOf(14100), IndexBase(index, 14100));
}

TEST_F(KcServeTest, AChangedFileComesAsADeltaAgainstThePreviousVersion) {
    kctest::ContentFolder older(true), newer(true);
    std::string texture(6000, 0);
    // The 29 characters repeat over 6000 bytes. Position 3000 falls on index 13, a 't', so writing
    // '!' there makes the two versions differ in exactly one byte.
    for (size_t i = 0; i < texture.size(); ++i) texture[i] = char("a changed texture of our own "[i % 29]);
    older.Write("models/skeleton-texture.bin", texture);
    texture[3000] = '!';
    newer.Write("models/skeleton-texture.bin", texture);
    kvcontent::BuildResult r;
    kvcontent::Failure failure;
    ASSERT_TRUE(older.Build(&r, &failure)) << failure.Describe();
    ASSERT_TRUE(newer.Build(&r, &failure)) << failure.Describe();
    const u32 oldBase = IndexBase(older.Out() + "/content-index.tsv", kSkeletonTexture);
    const u32 newBase = IndexBase(newer.Out() + "/content-index.tsv", kSkeletonTexture);
    // The file id stays the same while the base id changes with the content; without two base ids
    // there would be no older version to name.
    ASSERT_NE(oldBase, newBase);
    std::filesystem::copy_file(older.Out() + "/content.dat", folder.Native("Old.dat"));
    Start({older.Out() + "/content.dat", newer.Out() + "/content.dat"}, "Old.dat");
    // Only the skeleton is asked for; its changed texture has to come along as something it needs.
    ASSERT_TRUE(Fetch({kSkeleton}));
    EXPECT_EQ(Dictionary(newBase), oldBase);
    EXPECT_EQ(BaseOf(kSkeletonTexture), newBase);
    const std::vector<u8> got = Read(kSkeletonTexture);
    // The variable holds the newer text by now, so this shows that the delta was applied to the
    // old bytes correctly.
    EXPECT_EQ(std::string(got.begin(), got.end()), texture);
    // Sent as a delta: far fewer bytes than the file.
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        if (e.kind == loopsrv::EventKind::Sent && e.msg.code == 5 && e.msg.fields.size() >= 3 &&
            e.msg.fields[0].num == newBase) {
            // The limit of 200 is far below the 6000 bytes of the whole texture, yet leaves room
            // for more than the one changed byte.
            EXPECT_LT(e.msg.fields[2].num, 200u);
        }
}

TEST_F(KcServeTest, ABaseIdTheServerLacksIsLoggedThereAndDroppedByTheClientsSilence) {
    const u32 missing = IndexBase(index, kSkeletonTexture);
    // The served files are keyed by base id, hence the lookup in the index. Only this entry is
    // removed, after loading and before the server starts.
    Start({fixture}, "Kv.dat", [&](loopsrv::FileScenario& s) { s.files.erase(missing); });
    const u32 ids[] = {kSkeletonTexture};
    // Not through Fetch, which would wait for a completion that cannot come.
    const u32 key = FcRequest(ids, 1, 2);
    loopsrv::Event bad;
    ASSERT_TRUE(loopsrv::ServerWait(server, {loopsrv::EventKind::Bad, loopsrv::Role::File}, 10000, &bad));
    EXPECT_NE(bad.text.find(std::to_string(missing)), std::string::npos) << bad.text;
    EXPECT_NE(FcGetStatus(key), kFcComplete);
    // In test time: past the silence limit of an active transfer the client drops the server.
    g_clock += 30001;
    // Called by hand after the clock has moved, so the limit is checked at once and no real time
    // has to pass.
    FcSrvMaintain();
    ASSERT_TRUE(loopsrv::ServerWait(server, {loopsrv::EventKind::Close, loopsrv::Role::File}, 10000));
    // Dropping the server must not make the request look complete.
    EXPECT_NE(FcGetStatus(key), kFcComplete);
}

}  // namespace
