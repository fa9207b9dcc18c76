// The store's product files: registered and queued once, ready when the
// archive holds a non-empty file, announced once; and a file the downloader
// fetches from the loopback server's file role while the store shows its
// start page.

#include <gtest/gtest.h>

#include <vector>

#include "StoreScene.h"
#include "base/rtl/Prop.h"
#include "const/ConstManifest.h"
#include "const/ConstStore.h"
#include "engine/controls/UiScene.h"
#include "net/DnStartKit.h"
#include "net/dn/DnApi.h"
#include "net/dn/DnArchive.h"
#include "platform/io/ExeIo.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "platform/storage/File.h"
#include "ui/store/StoreFile.h"
#include "ui/store/StoreStates.h"

namespace kvtest {
namespace {

std::vector<u32> s_queued, s_ready;

u32 ReadyListener(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == STORE_MSG_FILE_READY) {
        s_ready.push_back(u32(w));
        return 0;
    }
    return FrameDefProc(info, w, l);
}

class StoreFileTest : public UiTextScene {
protected:
    void SetUp() override {
        UiTextScene::SetUp();
        s_queued.clear();
        s_ready.clear();
        StoreFileSetDownloadHooksForTest([](u32 id) { s_queued.push_back(id); });
        const u32 d = Dialog(0, 0, 10, 10);
        FrameRegisterNotify(Child(d, ReadyListener, 0, 0, 0, 1, 1), STORE_MSG_FILE_READY);
    }
    void TearDown() override {
        StoreFileReleaseAll();
        StoreFileSetDownloadHooksForTest(nullptr);
        UiTextScene::TearDown();
    }
    static void Write(u32 id, u32 bytes) {
        HFile f = FileOpenId(id, kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        const std::vector<u8> data(bytes, 7);
        if (bytes) FileWrite(f, data.data(), bytes);
        HandleClose(f);
    }
    // Asks once the archive's read has finished: a reader of our own waits
    // for it, and the store's handle shares the stream. Counting frames
    // instead lost the race on a busy machine.
    static u32 RequestSettled(u32 id, u32 closeAfter) {
        HFile mine = FileOpenId(id, kFileRead, nullptr);
        for (int i = 0; mine && i < 30000 && !FileIsReady(mine); ++i) ExeIoSleep(1);
        const u32 answer = StoreFileRequest(id, closeAfter);
        if (mine) HandleClose(mine);
        return answer;
    }
};

TEST_F(StoreFileTest, TheSameIdIsQueuedOnce) {
    EXPECT_EQ(StoreFileRequest(0x4101, 1), 0u);
    EXPECT_EQ(StoreFileRequest(0x4101, 1), 0u);
    EXPECT_EQ(StoreFileRequest(0, 1), 0u) << "id 0 is no file";
    EXPECT_EQ(s_queued, (std::vector<u32>{0x4101}));
    EXPECT_EQ(StoreFileCount(), 1u);
    EXPECT_TRUE(s_ready.empty());
}

TEST_F(StoreFileTest, AFileTheArchiveHoldsIsReadyAndStillQueuedOnce) {
    Write(0x4102, 64);
    EXPECT_EQ(RequestSettled(0x4102, 0), 1u);
    EXPECT_EQ(s_queued, (std::vector<u32>{0x4102}));
    EXPECT_TRUE(StoreFileIsOpen(0x4102)) << "a preload keeps it open";
    EXPECT_EQ(s_ready, (std::vector<u32>{0x4102}));
    // Ready records answer at once, without touching the file.
    EXPECT_EQ(StoreFileIsReady(0x4102), 1u);
    EXPECT_TRUE(StoreFileIsOpen(0x4102));
    EXPECT_EQ(s_ready.size(), 1u) << "announced once";
}

TEST_F(StoreFileTest, ClosingAfterAndTheEmptyFile) {
    Write(0x4103, 16);
    Write(0x4104, 0);
    EXPECT_EQ(RequestSettled(0x4103, 1), 1u);
    EXPECT_FALSE(StoreFileIsOpen(0x4103));
    EXPECT_EQ(RequestSettled(0x4104, 1), 0u) << "a zero-length file is not ready";
    EXPECT_FALSE(StoreFileIsOpen(0x4104));
    // It becomes ready once the download writes its data.
    Write(0x4104, 8);
    EXPECT_EQ(RequestSettled(0x4104, 1), 1u);
    EXPECT_EQ(s_queued.size(), 2u);
    StoreFileReleaseAll();
    EXPECT_EQ(StoreFileCount(), 0u);
}


// The store in its start page preloads the pictures of both kinds; the
// downloader fetches a missing one from the file role into the game's
// archive, and the next draw finds it.
class StorePreloadTest : public StoreScene {
protected:
    static constexpr u32 kPicture = 0x4201, kBase = 0x7201, kTable = 0x9000, kEntry = 7;

    void SetUp() override {
        StoreScene::SetUp();
        s_queued.clear();
        s_ready.clear();
        std::string why;
        loopsrv::Config config;
        server = dnkit::Begin(folder, dnPath(), &why, config);
        ASSERT_NE(server, nullptr) << why;
        loopsrv::FileScenario files;
        files.depTableId = kTable;
        files.files[kTable] = {Words({0, kBase, kPicture, 0}), loopsrv::FileMode::Compressed};
        files.files[kBase] = {std::vector<u8>(4000, 0x5A), loopsrv::FileMode::Compressed};
        loopsrv::ServerSetFileScenario(server, files);
        ConstManifestSetForTest(0, nullptr, 0);
        // The downloader starts on the main thread; the game's archive is
        // then the downloader's, as in the program.
        PropSetContextTable(nullptr);
        DnSetEnabled(1);
        ASSERT_EQ(DnStartup(), 1u);
        ArchiveSetDefault(DnArchiveGetHandle());
        GameContextTest::Enter();
        ASSERT_EQ(DnInitData(0, 0, 0, 0, 0), 1u);
        started = true;
        ConstStoreSetPictureForTest(kEntry, kPicture);
        StoreFileSetDownloadHooksForTest([](u32 id) { s_queued.push_back(id); });
    }
    void TearDown() override {
        if (dialog) FrameDestroy(dialog);
        StoreFileReleaseAll();
        StoreFileSetDownloadHooksForTest(nullptr);
        ConstStoreRestoreForTest();
        PropSetContextTable(nullptr);
        ArchiveSetDefault(archive);
        if (started || server) dnkit::End(server);
        GameContextTest::Enter();
        StoreScene::TearDown();
    }
    std::u16string dnPath() const {
        const std::string p = folder + "/Kv.dat";
        return std::u16string(p.begin(), p.end());
    }
    static std::vector<u8> Words(std::initializer_list<u32> words) {
        std::vector<u8> out;
        for (u32 w : words)
            for (int i = 0; i < 4; ++i) out.push_back(u8(w >> 8 * i));
        return out;
    }
    u32 Fetched() {
        u32 n = 0;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server)) {
            if (e.kind != loopsrv::EventKind::Recv || e.role != loopsrv::Role::File || e.msg.code != 3) continue;
            for (size_t i = 0; i + 1 < e.msg.fields.size(); i += 2) n += e.msg.fields[i].num == kBase;
        }
        return n;
    }

    loopsrv::Server* server = nullptr;
    bool started = false;
};

TEST_F(StorePreloadTest, AProductFileThatArrivesByDownloadIsReadyOnTheNextDraw) {
    const u32 d = Dialog(0, 0, 10, 10);
    FrameRegisterNotify(Child(d, ReadyListener, 0, 0, 0, 1, 1), STORE_MSG_FILE_READY);
    static bool complete;
    complete = false;
    Open();
    ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_START));
    EXPECT_EQ(s_queued, (std::vector<u32>{kPicture})) << "the start page preloads its kinds' pictures";
    // The download writes the file on its own thread: the store may find it
    // whole on a draw before the game thread hears that the download ended.
    DnOnComplete([] { complete = true; }, 1);
    // The game's frame: the downloader's step, then the draw, where the
    // store looks again.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!complete && std::chrono::steady_clock::now() < end) {
        DnFlush();
        DnPoll();
        Frame();
        ExeIoSleep(2);
    }
    ASSERT_TRUE(complete) << "the download did not finish";
    Frame();
    EXPECT_EQ(s_ready, (std::vector<u32>{kPicture})) << "ready on the next draw";
    Frames(5);
    EXPECT_EQ(s_ready.size(), 1u) << "announced once";
    EXPECT_EQ(s_queued.size(), 1u) << "asked for once";
    EXPECT_EQ(Fetched(), 1u) << "fetched once";
}

}  // namespace
}  // namespace kvtest
