// The store's product files: registered and queued once, ready when the
// archive holds a non-empty file, announced once.

#include <gtest/gtest.h>

#include <vector>

#include "engine/controls/UiScene.h"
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
        StoreFileSetDownloadHookForTest([](u32 id) { s_queued.push_back(id); });
        const u32 d = Dialog(0, 0, 10, 10);
        FrameRegisterNotify(Child(d, ReadyListener, 0, 0, 0, 1, 1), STORE_MSG_FILE_READY);
    }
    void TearDown() override {
        StoreFileReleaseAll();
        StoreFileSetDownloadHookForTest(nullptr);
        UiTextScene::TearDown();
    }
    static void Write(u32 id, u32 bytes) {
        HFile f = FileOpenId(id, kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        const std::vector<u8> data(bytes, 7);
        if (bytes) FileWrite(f, data.data(), bytes);
        HandleClose(f);
    }
    // Asks until the answer is 1 (an archive read may finish on the next step).
    u32 RequestSettled(u32 id, u32 closeAfter) {
        for (u32 i = 0; i < 50; ++i) {
            if (StoreFileRequest(id, closeAfter)) return 1;
            Frame();
        }
        return 0;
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

}  // namespace
}  // namespace kvtest
