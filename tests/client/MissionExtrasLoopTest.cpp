// Teams, score boxes, the clock and bars, gadgets, the map manifest and a
// cinematic against the loopback server, after the login and the entry into
// an instance with teams: the game role sends real bytes and the client's
// state and answers follow them; the file role serves the manifest's files
// to the downloader.

#include "client/MapEntryKit.h"

#include "client/CiCliApi.h"
#include "client/GdCliApi.h"
#include "client/MsCliClock.h"
#include "client/MsCliMan.h"
#include "client/MsCliProgress.h"
#include "client/MsnScore.h"
#include "client/MsnTeam.h"
#include "net/DnStartKit.h"

namespace {

using namespace kvtest;
using namespace mapentry;

std::vector<std::string>& GadgetCalls() {
    static std::vector<std::string> calls;
    return calls;
}

const GdCliViews kViews = {
    [](u32 a, u32 t) { GadgetCalls().push_back("create " + std::to_string(a) + " " + std::to_string(t)); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](u32 a, u32 f) { GadgetCalls().push_back("on " + std::to_string(a) + " " + std::to_string(f)); },
    nullptr,
    nullptr,
    nullptr,
};

u32 s_effects = 0;
const CiCliServices kCinematics = [] {
    CiCliServices s{};
    s.EffectStart = [](float) { ++s_effects; };
    return s;
}();

void Listen(u32 code, uintptr_t first, uintptr_t) {
    Note(code, first);
    if (code == UI_MSG_CINEMATIC_CAMERA) {  // the game view's camera
        const auto* ask = reinterpret_cast<const CiCliCameraAsk*>(first);
        for (int i = 0; i < 3; ++i) {
            ask->lookAt[i] = 0;
            ask->eye[i] = i == 0 ? 100.0f : 0.0f;
        }
    }
}

std::vector<u8> WordBytes(std::initializer_list<u32> words) {
    std::vector<u8> out;
    for (u32 w : words)
        for (int i = 0; i < 4; ++i) out.push_back(u8(w >> 8 * i));
    return out;
}

const std::vector<u8> kContent = {'m', 'a', 'p', ' ', 'f', 'i', 'l', 'e'};

class MissionExtrasLoopTest : public MapEntryFixture {
protected:
    static constexpr u32 kTable = 0x9000;
    static constexpr u32 kFiles[2] = {1000, 1001}, kBases[2] = {0x3001, 0x3002};
    MissionExtrasLoopTest() : MapEntryFixture(Listen) {
        world.instance = kMsCliInstanceTeams;
        world.mapFile = 0;  // the manifest's files are the only ones on disk
    }
    void SetUp() override {
        GadgetCalls().clear();
        s_effects = 0;
        GdCliSetViews(&kViews);
        CiCliSetServices(&kCinematics);
        MapEntryFixture::SetUp();
    }
    // The downloader's archive is the game's archive; the loopback server's
    // file role serves the manifest's files.
    void StartLink() override {
        ExeIoEnsureStarted();
        setenv("XDG_RUNTIME_DIR", dir.Native("").c_str(), 1);
        DnArchiveSetPathForTest(dir.Path("Kv.dat").c_str());
        DnSetEnabled(1);
        ASSERT_EQ(DnStartup(), 1u);
        Prepare();
        if (HasFatalFailure()) return;
        loopsrv::FileScenario files;
        files.depTableId = kTable;
        files.files[kTable] = {WordBytes({0, kBases[0], kFiles[0], 0, kBases[1], kFiles[1], 0}),
                               loopsrv::FileMode::Compressed};
        files.files[kBases[0]] = {kContent, loopsrv::FileMode::Compressed};
        files.files[kBases[1]] = {kContent, loopsrv::FileMode::Stored};
        loopsrv::ServerSetFileScenario(server, files);
        const std::string text = "127.0.0.1:" + std::to_string(port);
        NetSettingsSetFileServer(1, std::u16string(text.begin(), text.end()).c_str());
        ConstManifestSetForTest(0, nullptr, 0);
        PropSetContextTable(nullptr);
        ArchiveSetDefault(DnArchiveGetHandle());
        Enter();
        ASSERT_EQ(DnInitData(0, 0, 0, 0, 0), 1u);
        GcApiStart(port);
        ASSERT_TRUE(WaitFor([] {
            u32 key;
            return GcAuthGetConnection(&key) == 0;
        }));
    }
    void StopLink() override {
        CiCliSetServices(nullptr);
        GdCliSetViews(nullptr);
        PropSetContextTable(nullptr);
        ArchiveSetDefault(archive);
        DnShutdown();
        DnSetEnabled(0);
        ConstManifestSetForTest(0, nullptr, 0);
        NetSettingsSetFileServer(1, nullptr);
        NetSettingsReload();
        OsSingleInstanceRelease();
        DnArchiveSetPathForTest(nullptr);
        unsetenv("XDG_RUNTIME_DIR");
        GcApiTest::TearDown();
    }
    // Steps as frames do: the downloader's flush and its progress read, which
    // runs the completion callbacks.
    bool WaitFrames(const std::function<bool()>& done) {
        return WaitFor([&] {
            DnFlush();
            DnPoll();
            return done();
        });
    }
    u32 FileRequests(u32 baseId) {
        u32 n = 0;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server)) {
            if (e.kind != EventKind::Recv || e.role != Role::File || e.msg.code != 3) continue;
            for (size_t i = 0; i + 1 < e.msg.fields.size(); i += 2) n += e.msg.fields[i].num == baseId;
        }
        return n;
    }
    std::vector<u8> ReadFile(u32 id) {
        std::vector<u8> out;
        if (HFile f = FileOpenId(id, kFileRead, nullptr)) {
            u32 size = 0;
            if (const u8* data = static_cast<const u8*>(FileRead(f, &size))) {
                out.assign(data, data + size);
                FileFreeData(f, data);
            }
            HandleClose(f);
        }
        return out;
    }
};

TEST_F(MissionExtrasLoopTest, TeamsGadgetsManifestAndACinematicFollowTheServer) {
    EnterGame();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Count(152), 1u);
    SetMapRect();  // the world view's part on a map load

    // Teams, a score box, the clock and a bar.
    Send({431, {Num(0), Num(0xAA), Num(kMsnTeamMemberDetail), Num(2), Num(1), Text(u"Blue")}});
    Send({431, {Num(1), Num(0xBB), Num(kMsnTeamGuildDetail), Num(3), Num(1), Text(u"Red")}});
    Send({430, {Num(0), Num(4), Num(5), Text(u"Party")}});
    Send({432, {Num(1), Num(1), Num(2), Num(3), Num(4), Num(5), Num(6), Num(7), Num(8), Num(9), Text(u"Guild"),
                Text(u"GLD")}});
    Send({424, {Num(2), Num(2), Num(0), Text(u""), Num(5), Text(u""), Num(1), Num(2), Num(3)}});
    Send({391, {Text(u""), Num(0), Num(0), Num(60000)}});
    Send({418, {Num(1), Text(u""), Text(u""), Num(0), Float(0), Float(0.5f), Num(0), Num(0)}});
    ASSERT_TRUE(WaitFor([] {
        MsCliProgressRecord r{};
        return MsCliGetProgress(1, &r) == 1;
    }));
    EXPECT_EQ(MsCliGetTeamCount(), 2u);
    EXPECT_EQ(MsCliGetTeamFlags(0), 4u);
    EXPECT_EQ(MsCliGetTeamValueB(1), 9u);
    u32 remaining = 0;
    EXPECT_EQ(MsCliGetClockRemaining(&remaining), 1u);

    // A gadget type, a gadget agent and its state.
    const float inf = __builtin_inff();
    Send({267, {Num(6), Num(0), Num(0), Num(0), Text(u"Flag")}});
    Send({34, {Num(34), Num(6), Num(2), Num(0), Point(0, 0), Num(0), Point(1, 0), Num(0), Float(100), Float(1), Float(10),
               Num(0), Float(0), Num(0), Num(0), Num(0), Num(0), Point(0, 0), Point(inf, inf), Num(0), Num(0),
               Point(inf, inf), Num(0)}});
    Send({281, {Num(34), Num(0x21)}});
    ASSERT_TRUE(WaitFor([] {
        AgApiAdvanceClientTime(0);
        return GadgetCalls().size() == 2;
    }));
    EXPECT_EQ(GadgetCalls(), (std::vector<std::string>{"create 34 6", "on 34 33"}));
    EXPECT_EQ(std::u16string(GdCliGetGadgetName(34)), u"Flag");

    // The manifest: one map to fetch, its files in phase 1, fetched in the
    // background (phase 3): they wait on disk, and the map's version is saved.
    const u32 before153 = Count(153);
    Send({417, {Num(1), Num(40), Num(7)}});
    ASSERT_TRUE(WaitFor([&] { return Count(154) == 1; }));
    Send({411, {Num(1)}});
    Send({409, {Num(6), Bytes({1, 0, 0xE8, 0x03, 0, 0})}});
    Send({410, {Num(3), Num(40), Num(7)}});
    ASSERT_TRUE(WaitFrames([&] { return Count(153) == before153 + 1; })) << "the map bits once the map is fetched";
    EXPECT_EQ(MsCliManGetVersion(40), 7u);
    // The files for entering a map after it: their end is not held back by
    // the background files, and the server hears 142.
    Send({411, {Num(1)}});
    Send({409, {Num(6), Bytes({1, 0, 0xE9, 0x03, 0, 0})}});
    Send({410, {Num(0), Num(41), Num(3)}});
    ASSERT_TRUE(WaitFrames([&] { return Count(142) == 1; }));
    EXPECT_EQ(MsCliManGetVersion(41), 3u);
    // The game reads them as it reads any file: asked for, they come from
    // the disk; each was sent once.
    static bool ready;
    ready = false;
    DnRequestFiles(2, kFiles, 0);
    DnOnComplete([] { ready = true; }, 1);
    ASSERT_TRUE(WaitFrames([] { return ready; }));
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(ReadFile(kFiles[i]), kContent) << kFiles[i];
        EXPECT_EQ(FileRequests(kBases[i]), 1u) << kBases[i];
    }

    // A script in chunks, begun, one scene played, then ended.
    const std::vector<u8> script = {0, 82, 0, 0, 0, 0, 0, 0xE8, 0x03};
    Send({261, {Num(1)}});
    Send({264, {Num(3), Bytes({script.begin(), script.begin() + 3})}});
    Send({264, {Num(3), Bytes({script.begin() + 3, script.begin() + 6})}});
    Send({264, {Num(3), Bytes({script.begin() + 6, script.end()})}});
    Send({264, {Num(0), Bytes({})}});
    Send({263, {}});
    Send({260, {Num(0)}});
    Send({265, {}});
    ASSERT_TRUE(WaitFor([] { return CiCliIsPlaying() == 1; }));
    CiCliRequestSkip();
    ASSERT_TRUE(WaitFor([&] { return Count(105) == 1; }));
    float eye[3], lookAt[3], fov = 0;
    u32 flags = 0;
    ASSERT_TRUE(WaitFor([&] {
        CiCliStep(eye, lookAt, 0.1f, &fov, &flags);
        return !CiCliIsPlaying();
    }));
    EXPECT_EQ(s_effects, 1u);
}

}  // namespace
