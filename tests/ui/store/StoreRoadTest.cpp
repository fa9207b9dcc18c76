// The store against the loopback server after a real login: the requests on
// the wire, the catalogue the server lists, closing, and a server that never
// answers; and the game frame's side: the pregame's request opens the store
// as child 4 and the store's end shows the pregame again.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../LoginKit.h"
#include "../UiStartKit.h"
#include "base/rtl/OsStr.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "loopsrv/LsServer.h"
#include "net/GcTestWorld.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcAuthAddress.h"
#include "net/gc/GcAuthCmd.h"
#include "net/gc/GcConn.h"
#include "net/gc/NetSettings.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "ui/DlgNetCancel.h"
#include "ui/UiGame.h"
#include "ui/UiLanguage.h"
#include "ui/UiPregame.h"
#include "ui/UiRoot.h"
#include "ui/store/Store.h"
#include "ui/store/StoreShopCart.h"
#include "ui/store/StoreStates.h"

namespace kvtest {
namespace {

std::vector<u8> Price(float f) {
    std::vector<u8> b(16, 0);
    for (u32 k = 0; k < 4; ++k) std::memcpy(b.data() + 4 * k, &f, 4);
    return b;
}

// The login scene's server, with a login scenario the purchase rules read
// and a store scenario; the test account logs in before each test.
class StoreRoadTest : public ActDlgLoginTest {
protected:
    void SetUp() override {
        ActDlgLoginTest::SetUp();
        if (HasFatalFailure()) return;
        // One campaign owned, two units of item 1, territory 2.
        config.login.access1 = {1, 0, 0, 0, 0, 0, 0, 0};
        config.login.idCounts = {1, 0, 2, 0};
        config.login.territory = 2;
        loopsrv::StoreEntry entry;
        entry.value = 3;  // entry 19's product
        entry.a = Price(4.49f);
        config.store.entries = {entry};
        config.store.end1 = 2;  // currency
        config.store.end2 = 1;  // price mode
        StorePricesResetForTest();
    }
    void TearDown() override {
        ActDlgLoginTest::TearDown();
        StorePricesResetForTest();
    }
    void LogIn() {
        loopsrv::ServerSetLoginScenario(server, config.login);
        loopsrv::ServerSetStoreScenario(server, config.store);
        GcLogin(config.login.account.c_str(), config.login.password.c_str(), nullptr, nullptr, 0);
        ASSERT_TRUE(WaitFor([] { return GcGetAccountIdCount(1) == 2; }));
    }
    bool Received(u32 code) {
        loopsrv::Match m{loopsrv::EventKind::Recv, loopsrv::Role::Auth, int(code)};
        return loopsrv::ServerWait(server, m, 0);
    }
    void Open(u32 argument) {
        const u32 d = Dialog(0, 0, 800, 600);
        const StoreOpenRecord record{argument, 0, 0};
        store = Child(d, StoreFrameProc, 64, 0, 0, 800, 600, uintptr_t(&record), 4);
    }
    bool Closed() {
        const std::vector<u32> codes = Codes(store);
        return std::find(codes.begin(), codes.end(), 6u) != codes.end();
    }
    u32 store = 0;
};

TEST_F(StoreRoadTest, OpensListsTheCatalogueAndEndsOnce) {
    LogIn();
    Open(77);
    ASSERT_TRUE(WaitFor([&] { return FrameIsValid(store) && StoreGetState(store) == STORE_STATE_START; }));
    EXPECT_EQ(loopsrv::ServerStoreOpenValue(server), 77u);
    EXPECT_TRUE(Received(0x27));
    EXPECT_FALSE(Received(0x30));
    EXPECT_EQ(StoreGetLinkState(store), 2u);
    EXPECT_FLOAT_EQ(StorePriceGet(1, 19, 2), 4.49f);
    StoreCart* cart = nullptr;
    FrameBroadcast(STORE_MSG_GET_CART, uintptr_t(&cart), 0);
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(cart->currency, 2u);
    EXPECT_EQ(cart->priceMode, 1u);
    FrameDestroy(store);
    ASSERT_TRUE(WaitFor([&] { return loopsrv::ServerStoreEnds(server) == 1; }));
    Frames(5);
    EXPECT_EQ(loopsrv::ServerStoreEnds(server), 1u);
}

TEST_F(StoreRoadTest, AnUnlinkedAccountGetsTheUnlinkedCatalogue) {
    config.store.openResult = 176;
    LogIn();
    Open(1);
    ASSERT_TRUE(WaitFor([&] { return StoreGetState(store) == STORE_STATE_START; }));
    EXPECT_TRUE(Received(0x30));
    EXPECT_EQ(StoreGetLinkState(store), 0u);
}

class StoreSilentTest : public StoreRoadTest {
protected:
    void SetUp() override {
        authFaults.storeSilent = true;
        StoreRoadTest::SetUp();
    }
};

TEST_F(StoreSilentTest, ASilentServerLeavesOnlyTheWaitDialogWhoseCancelCloses) {
    LogIn();
    Open(1);
    ASSERT_TRUE(WaitFor([&] { return Received(0x1D); }));
    Frames(3);
    const u32 wait = FrameGetChild(store, kStoreNetWait);
    ASSERT_NE(wait, 0u);
    EXPECT_EQ(FrameGetChild(store, kStoreNavBar), 0u);
    FrameNotifyParent(wait, kDlgNetCancelNotify, 0, 0);
    Frame();
    EXPECT_TRUE(Closed());
}

// The game frame's side, with the store's requests held back.
class StoreGameFrameTest : public UiStartTest {
protected:
    void SetUp() override {
        UiStartTest::SetUp();
        StoreSetRequestHookForTest([](u32) {});
    }
    void TearDown() override {
        UiStartTest::TearDown();
        StoreSetRequestHookForTest(nullptr);
    }
};

TEST_F(StoreGameFrameTest, ThePregamesRequestOpensTheStoreAndItsEndShowsThePregame) {
    ASSERT_EQ(Init(), 1u);
    InStep([] { UiCreateRoot(); });
    static u32 s_game;
    s_game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_NE(s_game, 0u);
    InStep([] {
        const u32 request[3] = {0x10, 1, 33};  // offer flags, promotion, store argument
        FrameNotifyParent(FrameGetChild(s_game, kUiGamePregame), kUiPregameNotifyStore, uintptr_t(request), 0);
    });
    const u32 store = FrameGetChild(s_game, kUiGameStore);
    ASSERT_NE(store, 0u);
    EXPECT_TRUE(FrameHasHandler(store, StoreFrameProc));
    EXPECT_FALSE(FrameHasHandler(store, UiGameStandInScreenProc));
    EXPECT_EQ(UiGetScreen(), kUiScreenStore);
    InStep([] { FrameNotifyParent(FrameGetChild(s_game, kUiGameStore), 6, 0, 0); });
    EXPECT_EQ(FrameGetChild(s_game, kUiGameStore), 0u);
    const u32 pregame = FrameGetChild(s_game, kUiGamePregame);
    ASSERT_NE(pregame, 0u);
    EXPECT_TRUE(FrameIsEnabled(pregame));
}

}  // namespace
}  // namespace kvtest
