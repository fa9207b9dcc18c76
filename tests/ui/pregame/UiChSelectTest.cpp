// Character select against the loopback server with the test account: the
// listed slots, Play with and without a request, delete through its dialog,
// cancelled and refused requests, completions that no longer fit, and the
// rename dialogs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "base/rtl/OsStr.h"
#include "const/ConstChapter.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/DlgMsg.h"
#include "text/TextApi.h"
#include "ui/pregame/UiCharPurchase.h"
#include "gen/content/ContentIds.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "host/win/HostDisplay.h"
#include "host/win/HostTyping.h"
#include "net/gc/GcReq.h"
#include "loopsrv/LsServer.h"
#include "net/GcTestWorld.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcAuthAddress.h"
#include "net/gc/GcAuthCmd.h"
#include "net/gc/GcConn.h"
#include "net/gc/NetSettings.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "prefs/PrConst.h"
#include "ui/DlgNetCancel.h"
#include "ui/pregame/UiChDialogs.h"
#include "ui/pregame/UiChSelect.h"
#include "ui/pregame/UiChSelectList.h"
#include "ui/pregame/UiChSummary.h"
#include "ui/UiLanguage.h"
#include "ui/UiNameCreator.h"
#include "ui/UiPregame.h"
#include "ui/pregame/UiChSelector.h"

namespace kvtest {
namespace {

// What the screen handed its parent.
struct Seen {
    std::vector<std::u16string> slots;  // code 7, in order; "" for an empty slot
    std::vector<UiChPlayRecord> entered;
    std::vector<u32> created;  // code 8 slot indexes
    std::vector<std::u16string> removed;
};
// A global, because the frame procedure is a plain function. SetUp resets it, and some tests clear
// the slots to see a list sent anew.
Seen s_seen;

// Records what the screen tells its parent and passes each message on to the default procedure.
// Names and records are copied, since the tests read them after the notification has returned.
u32 CaptureProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // The screen clears before it sends a list, so slots holds the latest list and not the sum
        // of several.
        if (n->code == kUiChSelectNotifyClearSlots) s_seen.slots.clear();
        if (n->code == kUiChSelectNotifyAddSlot) {
            const auto* slot = reinterpret_cast<const UiPregameAddSlot*>(n->wparam);
            char16_t name[kGcNameUnits + 1] = {};
            // An empty slot comes with a null info, and its name stays the empty string.
            if (slot->info) UiChEntryName(slot->info, name);
            s_seen.slots.emplace_back(name);
        }
        if (n->code == kUiChSelectNotifyEnter)
            s_seen.entered.push_back(*reinterpret_cast<const UiChPlayRecord*>(n->wparam));
        if (n->code == kUiChSelectNotifyCreate) s_seen.created.push_back(u32(n->wparam));
        if (n->code == kUiChSelectNotifyRemoveSlot)
            s_seen.removed.emplace_back(reinterpret_cast<const char16_t*>(n->wparam));
    }
    return FrameDefProc(info, w, l);
}

// Runs the real client against a loopback server within the test. SetUp only prepares the
// scenario; a test may change config until it calls LogIn, which starts the server with it, and
// then Open builds the screen.
class UiChSelectTest : public UiScene {
protected:
    void SetUp() override {
        s_seen = Seen{};
        // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
        char pattern[] = "/tmp/kv-chsel-XXXXXX";
        folder = mkdtemp(pattern);
        // Set before PrInit, so that the preferences live in this test's folder and neither read
        // nor change the user's own.
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        PrSetHooksForTest(nullptr);
        PrInit();
        char16_t path[1024];
        OsPathFromNative(path, (folder + "/data.dat").c_str(), 1024);
        u32 error = 0;
        archive = ArchiveOpen(path, kFileWrite, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        // The archive is made the default before the scene is set up, and TearDown undoes this
        // only after the scene is gone.
        ArchiveSetDefault(archive);
        UiScene::SetUp();
        std::string text;
        ASSERT_TRUE(loopsrv::KeysLoad(std::string(KV_TEST_DATA) + "/loopsrv", &config.keys, &text)) << text;
        // The content set's test account: two characters, four slots.
        config.login.account = u"tester@example.invalid";
        config.login.password = u"test-only";
        loopsrv::LoginCharacter one, two;
        one.name = u"Test One";
        two.name = u"Test Two";
        // Eight zero bytes are the smallest readable summary, the appearance word alone; a test
        // that enters expects this length back.
        one.appearance = two.appearance = std::vector<u8>(8, 0);
        config.login.characters = {one, two};
        // Pairs of an id and a count, each in two little-endian bytes: id 1 with count 2. The two
        // extra slots make up the four in the list.
        config.login.idCounts = {1, 0, 2, 0};
        // Eight little-endian bytes with bit 0 set. Tests that zero them get a restricted account.
        config.login.access1 = {1, 0, 0, 0, 0, 0, 0, 0};
    }
    void TearDown() override {
        // The network layer is shut down only if LogIn got as far as starting it. The server has a
        // check of its own, because it starts earlier.
        if (started) {
            Enter();
            GcApiShutdown();
            GcConnSetLookup(nullptr, nullptr);
            GcConnSetAuthServer(u"");
        }
        UiScene::TearDown();
        if (server) loopsrv::ServerStop(server);
        GcAuthForgetAddress();
        ArchiveSetDefault(nullptr);
        HandleClose(archive);
        UiLanguageReset();
        PrSetHooksForTest(nullptr);
        // Removed last, after the archive in it has been closed.
        std::filesystem::remove_all(folder);
    }

    // Starts the server with the scenario as set and logs in.
    void LogIn() {
        std::string error;
        // Takes the scenario as it is now, so changes to config belong before LogIn.
        server = loopsrv::ServerStart(config, &error);
        ASSERT_NE(server, nullptr) << error;
        NetSettingsSetKeyParams(config.keys.keyBlock.data(), u32(config.keys.keyBlock.size()));
        NetSettingsSetDomain("example");
        GcConnSetLookup(FakeLookup, FakeCancel);
        // The server's port is known only once it runs. The address is plain ASCII, so it can be
        // widened character by character.
        const std::string address = "127.0.0.1:" + std::to_string(loopsrv::ServerPort(server));
        ASSERT_EQ(GcConnSetAuthServer(std::u16string(address.begin(), address.end()).c_str()), 1u);
        GcAuthForgetAddress();
        GcAuthResetForTests();
        Enter();
        GcApiStart(loopsrv::ServerPort(server));
        // From here on TearDown has to shut the network layer down, whether or not the login
        // succeeds.
        started = true;
        GcLogin(config.login.account.c_str(), config.login.password.c_str(), nullptr, nullptr, 0);
        // The account's extra slots arrive with a successful login.
        ASSERT_TRUE(WaitFor([] { return GcGetAccountIdCount(1) == 2; }));
    }
    // Waits up to 20 seconds for the condition. Each turn runs a frame and flushes the sends, so
    // requests and replies can move while the test waits here. The condition is tested after at
    // least one frame, and false means the time ran out.
    bool WaitFor(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            Frame();
            GcFlushSends();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Asks the server's record for a message of this code in its Auth role. The tests look for
    // 0x0A after Play, 0x07 after a delete and 0x37 after a paid rename.
    bool Received(u32 code) {
        loopsrv::Match m{loopsrv::EventKind::Recv, loopsrv::Role::Auth, int(code)};
        return loopsrv::ServerWait(server, m, 0);
    }
    void Open() {
        const u32 d = Dialog(0, 0, 800, 600);
        // Pushed before the screen is created, because the screen can report slots, and even a
        // creation, before Open returns.
        FramePushHandler(d, CaptureProc, 0);
        screen = Child(d, UiChSelectProc, 0, 0, 0, 800, 600, 0, kUiPregameCharSelect);
        Frame();
        selector = FrameGetChild(screen, kUiChSelectSelector);
    }
    // Finds any child of the screen by its id, texts and dialogs included. The result 0 means
    // there is no such child, which the tests use to check that something is closed.
    u32 Button(u32 id) { return FrameGetChild(screen, id); }
    // Sends the notification the selector would send for a card. A null name is an empty card;
    // pick 0 only selects it, while pick 1 on an empty card starts creation.
    void Pick(const char16_t* name, u32 index, u32 pick = 0) {
        UiChSelectorPick p{name, pick, index};
        FrameNotifyParent(selector, kUiChSelectorNotifyPick, uintptr_t(&p), 0);
        Frame();
    }
    // Hands the client an event as if it had come from the network layer and runs a frame for it.
    // An empty payload goes as a null pointer of size 0.
    void Posted(u32 code, const std::vector<u8>& payload) {
        GcPostUi(code, u32(payload.size()), payload.empty() ? nullptr : payload.data());
        Frame();
    }
    // Typing as the window layer delivers it: each character while a key is held.
    void Type(const std::u16string& text) {
        kvtest::TypeText(host::WinId(window), text);
        Frame();
    }
    // Deletes the selected character through its dialog.
    void Delete(const std::u16string& typed) {
        CtlBtnClick(Button(kUiChSelectCharDelete));
        const u32 dialog = Button(kUiChSelectDeleteDlg);
        ASSERT_NE(dialog, 0u);
        // Typed characters go to the window and not to a frame, so the edit box needs the focus
        // first.
        FrameSetFocus(FrameGetChild(dialog, kUiChDeleteEdit));
        Type(typed);
        CtlBtnClick(FrameGetChild(dialog, kUiChDeleteOk));
        Frame();
    }

    std::string folder;
    HHandle archive = nullptr;
    loopsrv::Config config;
    loopsrv::Server* server = nullptr;
    bool started = false;
    u32 screen = 0, selector = 0;
};

// The list for the default scenario: the two characters by name, then the two free slots.
const std::vector<std::u16string> kListed = {u"Test One", u"Test Two", u"", u""};

TEST_F(UiChSelectTest, ListsTheCharactersAndEmptySlotsAndSelectsTheCurrentOne) {
    LogIn();
    Open();
    EXPECT_EQ(s_seen.slots, kListed);
    // Starts at -1 so that an answer of 0 cannot be mistaken for no answer.
    s32 index = -1;
    FrameSendMessage(selector, kUiChSelectorGetSelected, 0, uintptr_t(&index));
    EXPECT_EQ(index, 0) << "the server's current character";
    EXPECT_TRUE(FrameIsVisible(Button(kUiChSelectPlay)));
    EXPECT_TRUE(FrameIsEnabled(Button(kUiChSelectPlay)));
    EXPECT_TRUE(FrameIsEnabled(Button(kUiChSelectCharCreate))) << "two of four slots are free";
    EXPECT_TRUE(s_seen.created.empty());
    // An empty card: the no-character buttons, delete and rename off.
    Pick(nullptr, 2);
    EXPECT_FALSE(FrameIsVisible(Button(kUiChSelectPlay)));
    EXPECT_TRUE(FrameIsVisible(Button(kUiChSelectPlayNoChar)));
    EXPECT_FALSE(FrameIsEnabled(Button(kUiChSelectPlayNoChar)));
    EXPECT_FALSE(FrameIsEnabled(Button(kUiChSelectCharDelete)));
    EXPECT_FALSE(FrameIsEnabled(Button(kUiChSelectCharRename)));
    // A picked empty card starts creation in its slot.
    Pick(nullptr, 3, 1);
    // Just one entry, slot 3: selecting the empty card at 2 before did not start a creation.
    EXPECT_EQ(s_seen.created, std::vector<u32>{3});
    // A sort order chosen in the sort box is kept and the list rebuilt.
    s_seen.slots.clear();
    FrameNotifyParent(FrameGetChild(Button(kUiChSelectSort), 0), 6, kUiChSortGrouped, 0);
    EXPECT_EQ(PrGetChoice(0), s32(kUiChSortGrouped));
    // The record was cleared above, so this list was sent again. The order is the same as before,
    // because both characters have the same kind and group by name.
    EXPECT_EQ(s_seen.slots, kListed);
}

TEST_F(UiChSelectTest, ChapterAccessDecidesTheRestrictionTexts) {
    // The account has chapter 1 (and so chapter 0). "Test Two" stands in
    // chapter 2, another character in a chapter past the named five.
    auto coded = [](const u16* text) { return std::u16string(TextChars(text)); };
    // Packs a summary whose chapter is the given one and whose other values are zero, as the bytes
    // the login reply carries for a character.
    auto inChapter = [](u32 chapter) {
        CharSummary summary;
        const u32 key[4] = {};
        CharSummaryUpdate(&summary, 0, 0, 0, 0, key, 0, chapter, 0, nullptr, nullptr, nullptr, 0, 0, 0);
        TArray<u8> packed;
        CharSummaryPack(&summary, &packed);
        return std::vector<u8>(packed.Ptr(), packed.Ptr() + packed.Count());
    };
    // Both characters get their chapter before LogIn, as the server is started from config.
    config.login.characters[1].appearance = inChapter(2);
    loopsrv::LoginCharacter six;
    six.name = u"Test Six";
    six.appearance = inChapter(6);
    config.login.characters.push_back(six);
    LogIn();
    Open();
    EXPECT_EQ(Button(kUiChSelectTxtCharRestrict), 0u) << "chapter 1 is open";
    struct Case {
        const char16_t* name;
        u32 index;
        std::u16string text;
    };
    // Chapter 2 has a name, which is formatted into text 459. Chapter 6 has none among the five,
    // so the plain text 1260 is expected.
    const Case cases[] = {
        {u"Test Two", 1, coded(TextFormat(459, {TextCoded(10, TextGet(ConstChapterGetName(2)))}))},
        {u"Test Six", 2, coded(TextGet(1260))},
    };
    for (const Case& c : cases) {
        Pick(c.name, c.index);
        const u32 t = Button(kUiChSelectTxtCharRestrict);
        ASSERT_NE(t, 0u) << "chapter of " << c.index;
        TArray<char16_t> shown;
        CtlTextGetSourceText(t, &shown);
        // The control's text may count its terminator; it is cut off here so that the strings
        // compare equal.
        EXPECT_EQ(std::u16string(shown.Ptr(), shown.Count() && !shown[shown.Count() - 1] ? shown.Count() - 1
                                                                                          : shown.Count()),
                  c.text)
            << c.index;
        // The restriction belongs to the character: the account's text is absent and the title
        // stays.
        EXPECT_EQ(Button(kUiChSelectTxtAcctRestrict), 0u);
        EXPECT_NE(Button(kUiChSelectTitle), 0u);
    }
}

// The account server's account update (its access and counts, posted as
// event 26) brings the slots bought meanwhile.
TEST_F(UiChSelectTest, AnAccountUpdateAddsTheNewSlots) {
    LogIn();
    Open();
    ASSERT_EQ(s_seen.slots, kListed);
    // The loop keeps the connection of the last Auth event, which is where the update is sent.
    u32 conn = 0;
    for (const loopsrv::Event& e : loopsrv::ServerEvents(server))
        if (e.role == loopsrv::Role::Auth) conn = e.conn;
    ASSERT_NE(conn, 0u);
    // Slots (id 1) now 4: six places.
    const loopsrv::Msg update{0x18, {loopsrv::Num(0), loopsrv::Bytes(config.login.access1),
                                     loopsrv::Bytes(std::vector<u8>(8, 0)), loopsrv::Num(4),
                                     loopsrv::Bytes({1, 0, 4, 0})}};
    // Sent without a request from the client, so the screen has to react to the update by itself.
    loopsrv::ServerSend(server, conn, update);
    // The function after the << runs only on a failure and lists what the server saw.
    ASSERT_TRUE(WaitFor([] { return s_seen.slots.size() == 6; })) << [&] {
        std::string t;
        for (const loopsrv::Event& e : loopsrv::ServerEvents(server)) t += loopsrv::EventText(e) + "\n";
        return t;
    }();
    EXPECT_EQ(s_seen.slots[4], u"");
    EXPECT_EQ(s_seen.slots[5], u"");
    EXPECT_TRUE(FrameIsEnabled(Button(kUiChSelectPlay)));
}

TEST_F(UiChSelectTest, ARestrictedAccountCannotPlayOrCreate) {
    // No access bit at all, not even the chapter 1 the default account has.
    config.login.access1 = std::vector<u8>(8, 0);
    LogIn();
    Open();
    EXPECT_NE(Button(kUiChSelectTxtAcctRestrict), 0u);
    // The restriction text takes the place of the title. Play and create are off, while delete
    // stays available.
    EXPECT_EQ(Button(kUiChSelectTitle), 0u);
    EXPECT_FALSE(FrameIsEnabled(Button(kUiChSelectPlay)));
    EXPECT_FALSE(FrameIsEnabled(Button(kUiChSelectCharCreate)));
    EXPECT_TRUE(FrameIsEnabled(Button(kUiChSelectCharDelete)));
    Pick(u"Test Two", 1);
    EXPECT_EQ(Button(kUiChSelectTxtCharRestrict), 0u) << "the account's text says it all";
}

// Account types 10 and 12 have a restriction text of their own.
TEST_F(UiChSelectTest, ARestrictedAccountOfTypeTenNamesItsType) {
    config.login.access1 = std::vector<u8>(8, 0);
    // The type is global client state, set before the login and put back to 0 at the end so that
    // later tests start without it.
    GcSetAccountTypeForTest(10);
    LogIn();
    Open();
    const u32 text = Button(kUiChSelectTxtAcctRestrict);
    ASSERT_NE(text, 0u);
    TArray<char16_t> shown;
    CtlTextGetSourceText(text, &shown);
    EXPECT_EQ(std::u16string(shown.Ptr(), shown.Count() && !shown[shown.Count() - 1] ? shown.Count() - 1
                                                                                      : shown.Count()),
              std::u16string(TextChars(TextGet(59770))));
    GcSetAccountTypeForTest(0);
}

TEST_F(UiChSelectTest, AnAccountWithoutCharactersStartsCreationAtOnce) {
    // Without characters the four slots are all empty, and the screen asks for a creation in slot
    // 0 without a card being picked.
    config.login.characters.clear();
    LogIn();
    Open();
    EXPECT_EQ(s_seen.slots, (std::vector<std::u16string>{u"", u"", u"", u""}));
    EXPECT_EQ(s_seen.created, std::vector<u32>{0});
}

TEST_F(UiChSelectTest, PlayOnTheCurrentCharacterEntersWithoutARequest) {
    LogIn();
    Open();
    CtlBtnClick(Button(kUiChSelectPlay));
    ASSERT_EQ(s_seen.entered.size(), 1u);
    EXPECT_EQ(std::u16string(s_seen.entered[0].name), u"Test One");
    EXPECT_EQ(s_seen.entered[0].summaryLength, 8u);
    EXPECT_EQ(s_seen.entered[0].status, 1u) << "the first online status";
    // Gives a request three frames to go out, so that the check below means that none was sent.
    Frames(3);
    EXPECT_FALSE(Received(0x0A));
}

TEST_F(UiChSelectTest, PlayOnAnotherCharacterAsksTheServerFirst) {
    LogIn();
    Open();
    Pick(u"Test Two", 1);
    CtlBtnClick(Button(kUiChSelectPlay));
    // Checked right after the click: the screen is disabled and its wait box open, and nothing
    // enters until the server has answered.
    EXPECT_TRUE(s_seen.entered.empty());
    EXPECT_FALSE(FrameIsEnabled(screen));
    EXPECT_NE(Button(kUiChSelectPlayWait), 0u);
    ASSERT_TRUE(WaitFor([] { return !s_seen.entered.empty(); }));
    EXPECT_TRUE(Received(0x0A));
    EXPECT_EQ(std::u16string(s_seen.entered[0].name), u"Test Two");
    EXPECT_EQ(Button(kUiChSelectPlayWait), 0u);
    EXPECT_TRUE(FrameIsEnabled(screen));
}

TEST_F(UiChSelectTest, CancelledAndRefusedRequestsLeaveAUsableScreen) {
    // Scripts the server's answer to message 0x07, the delete: a reply with the serial of the
    // request and the code 41, which the screen has to treat as a refusal.
    config.auth.replies[0x07] = {loopsrv::Msg{0x03, {loopsrv::Num(loopsrv::kReplySerial), loopsrv::Num(41)}}};
    LogIn();
    Open();
    Pick(u"Test Two", 1);
    CtlBtnClick(Button(kUiChSelectPlay));
    // Sends the cancel notification in the name of the wait box, as its button would.
    FrameNotifyParent(Button(kUiChSelectPlayWait), kDlgNetCancelNotify, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return Button(kUiChSelectPlayWait) == 0; }));
    EXPECT_TRUE(FrameIsEnabled(screen));
    EXPECT_EQ(Button(kUiChSelectError), 0u) << "a cancel shows no error";
    EXPECT_TRUE(s_seen.entered.empty());
    // A cancelled delete dialog, then a refused delete: its error box, and
    // the character stays.
    CtlBtnClick(Button(kUiChSelectCharDelete));
    ASSERT_NE(Button(kUiChSelectDeleteDlg), 0u);
    EXPECT_FALSE(FrameIsEnabled(screen));
    CtlBtnClick(FrameGetChild(Button(kUiChSelectDeleteDlg), kUiChDeleteCancel));
    Frame();
    EXPECT_EQ(Button(kUiChSelectDeleteDlg), 0u);
    EXPECT_TRUE(FrameIsEnabled(screen));
    // Goes through the dialog with the right name, so the refusal comes from the server and not
    // from the name check.
    Delete(u"Test Two");
    ASSERT_TRUE(WaitFor([&] { return Button(kUiChSelectError) != 0; }));
    EXPECT_TRUE(FrameIsEnabled(screen));
    EXPECT_EQ(Button(kUiChSelectDeleteWait), 0u);
    EXPECT_TRUE(s_seen.removed.empty());
    // Neither the cancelled play nor the refused delete changed the list.
    EXPECT_EQ(s_seen.slots, kListed);
}

TEST_F(UiChSelectTest, DeleteNeedsTheRetypedNameAndLeavesItsPlaceEmpty) {
    // The custom order is what keeps places by the order string; under the name order the
    // remaining character would move up.
    PrSetChoice(0, kUiChSortCustom);
    LogIn();
    Open();
    CtlBtnClick(Button(kUiChSelectCharDelete));
    const u32 dialog = Button(kUiChSelectDeleteDlg);
    ASSERT_NE(dialog, 0u);
    EXPECT_FALSE(FrameIsEnabled(screen));
    const u32 ok = FrameGetChild(dialog, kUiChDeleteOk);
    EXPECT_FALSE(FrameIsEnabled(ok));
    FrameSetFocus(FrameGetChild(dialog, kUiChDeleteEdit));
    // Stops one letter short, so the button must stay off. The three characters typed next
    // complete " test  one  ", which matches "Test One" once case and extra spaces are ignored.
    Type(u" test  on");
    EXPECT_FALSE(FrameIsEnabled(ok));
    Type(u"e  ");
    EXPECT_TRUE(FrameIsEnabled(ok)) << "other case and spacing still match";
    CtlBtnClick(ok);
    Frame();
    EXPECT_EQ(Button(kUiChSelectDeleteDlg), 0u);
    // The dialog has closed, but the screen stays disabled until the server's answer has arrived.
    EXPECT_FALSE(FrameIsEnabled(screen)) << "while the delete runs";
    ASSERT_TRUE(WaitFor([] { return !s_seen.removed.empty(); }));
    EXPECT_TRUE(Received(0x07));
    EXPECT_EQ(s_seen.removed, std::vector<std::u16string>{u"Test One"});
    EXPECT_EQ(s_seen.slots, (std::vector<std::u16string>{u"", u"Test Two", u"", u""}));
    // Places count from 1: Test Two stays at place 2, and the unit of the deleted character is
    // gone from the string.
    EXPECT_EQ(std::u16string(PrGetString(kPrStringSlotOrder)), std::u16string(u"\2"));
    EXPECT_TRUE(FrameIsEnabled(screen));
}

TEST_F(UiChSelectTest, CompletionsThatNoLongerFitAreHarmless) {
    LogIn();
    Open();
    // Completions no request of the screen waits for, short or empty.
    Posted(kUiChEventDeleted, {0, 0, 0, 0});
    Posted(kUiChEventPlayReady, {});
    Posted(kUiChEventOffer, {0, 0});
    EXPECT_TRUE(s_seen.removed.empty());
    EXPECT_TRUE(s_seen.entered.empty());
    // Play for a character that is not listed: the server says yes, the
    // look-up after the answer finds nothing, nothing enters.
    FrameSendMessage(screen, kUiChSelectPlayName, uintptr_t(u"Ghost"), 0);
    EXPECT_FALSE(FrameIsEnabled(screen));
    ASSERT_TRUE(WaitFor([&] { return Button(kUiChSelectPlayWait) == 0; }));
    EXPECT_TRUE(s_seen.entered.empty());
    EXPECT_TRUE(FrameIsEnabled(screen));
    // A play completion too short to hold its result: an error box.
    Pick(u"Test Two", 1);
    CtlBtnClick(Button(kUiChSelectPlay));
    // Posted while the request is still waiting, with two bytes where the result needs more. The
    // screen must end the wait and not read past the payload.
    Posted(kUiChEventPlayReady, {0, 0});
    EXPECT_NE(Button(kUiChSelectError), 0u);
    EXPECT_TRUE(FrameIsEnabled(screen));
}

TEST_F(UiChSelectTest, PurchaseOfferReplyCreatesThePanel) {
    // The value has to come through the login to the purchase panel, which the screen creates once
    // the offer reply is in.
    config.login.accountValue = 0x20;
    LogIn();
    Open();
    ASSERT_TRUE(WaitFor([&] { return Button(kUiChSelectPurchase) != 0; }));
    // Filled with 9 so that an answer can be told from an array nobody wrote to.
    u32 out[3] = {9, 9, 9};
    FrameBroadcast(UI_MSG_PURCHASE_OFFER_QUERY, 0, uintptr_t(out));
    EXPECT_EQ(out[1], 0x20u);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

std::vector<u32> s_marks;  // the last marks handed to a name's edit box

// Copies the marks while the message is handled and passes it on, so the edit box still gets them.
u32 MarksProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == CTL_EDIT_MSG_SET_VALUE_LIST) {
        const auto* list = reinterpret_cast<const CtlEditValueList*>(w);
        s_marks.assign(list->values, list->values + list->count);
    }
    return FrameDefProc(info, w, l);
}

std::u16string Source(u32 markup) {
    TArray<char16_t> text;
    CtlTextMlGetSourceText(markup, &text);
    // An empty array is handled apart, as it may have no buffer to build a string from.
    return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
}

std::u16string Coded(const u16* coded) {
    return std::u16string(TextChars(coded));
}

TEST_F(UiChSelectTest, NameEntryChecksWhileThePlayerTypes) {
    // Region 0 offers one script: no choice to show.
    const u32 d = Dialog(100, 100, 400, 400);
    const u32 entry = Child(d, UiNameCreatorProc, 0, 0, 0, 400, 400, kUiNameCharacter);
    const u32 edit = FrameGetChild(entry, kUiNameCreatorEdit);
    ASSERT_NE(edit, 0u);
    FramePushHandler(edit, MarksProc, 0);
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(entry, kUiNameCreatorScripts)));
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(entry, kUiNameCreatorLabel)));
    // Starts at 9, a value that is neither yes nor no, so the check of 0 proves that the entry
    // answered.
    u32 valid = 9;
    FrameSendMessage(entry, UiNameCreatorIsValid, 0, uintptr_t(&valid));
    EXPECT_EQ(valid, 0u) << "an empty name";
    FrameSetFocus(edit);
    // Seven characters with the space, and the digit is the third, so the mark at index 2 is the
    // one that is set.
    Type(u"Ab1d Ef");
    ASSERT_EQ(s_marks.size(), 7u) << "one mark per character";
    EXPECT_EQ(std::vector<u32>(s_marks.begin(), s_marks.begin() + 3), (std::vector<u32>{0, 0, 1}))
        << "the digit is refused";
    FrameSendMessage(entry, UiNameCreatorIsValid, 0, uintptr_t(&valid));
    EXPECT_EQ(valid, 0u);
    // Thirty more letters make 37 characters in all, too long for a name, and the summary line
    // changes to text 1173.
    Type(std::u16string(30, u'x'));
    EXPECT_EQ(Source(FrameGetChild(entry, kUiNameCreatorSummary)), Coded(TextGet(1173)));
    FrameSendMessage(entry, UiNameCreatorIsValid, 0, uintptr_t(&valid));
    EXPECT_EQ(valid, 0u);
}

TEST_F(UiChSelectTest, NameEntryRowTexts) {
    // A row's text depends on the kind of name, the script and whether the rule is met: row 0 of a
    // character name gives 1179 while unmet and 1180 once met. The param is checked too and starts
    // at 9, so a row that leaves it alone is noticed.
    struct Case {
        u32 row, kind, script;
        bool met;
        u32 text, param;
    };
    const Case cases[] = {
        {0, kUiNameCharacter, 2, false, 1179, 1}, {0, kUiNameCharacter, 2, true, 1180, 1},
        {1, kUiNameGuild, 0, false, 1181, 2},     {2, kUiNameGuildTag, 4, false, 1203, 0},
        {2, kUiNameGuild, 4, true, 1202, 0},      {3, kUiNameCharacter, 0, false, 18430, 0},
        {3, kUiNameCharacter, 3, true, 1188, 0},  {5, kUiNameCharacter, 1, false, 1205, 0},
    };
    for (const Case& c : cases) {
        u32 param = 9;
        EXPECT_EQ(UiNameCreatorRowText(c.row, c.kind, c.script, c.met, &param), c.text) << c.row << " " << c.script;
        EXPECT_EQ(param, c.param) << c.row;
    }
    // These turn a single bit into a row number, but not by its position: bit 4 gives row 2, while
    // bits 6 and 7 give 5 and 6.
    EXPECT_EQ(UiNameCreatorRowKind(0x10), 2u);
    EXPECT_EQ(UiNameCreatorRowKind(0x40), 5u);
    EXPECT_EQ(UiNameCreatorRowKind(0x80), 6u);
}

TEST_F(UiChSelectTest, FreeRenameNeedsANewNameAndACancelledRequestKeepsTheDialog) {
    LogIn();
    const u32 d = Dialog(100, 100, 450, 400);
    // The dialog is handed the address of this pointer, not the text itself.
    const char16_t* name = u"Test Two";
    const u32 dialog = Child(d, UiChRenameProc, 48, 0, 0, 450, 400, uintptr_t(&name));
    const u32 ok = FrameGetChild(dialog, kUiChRenameOk);
    FrameSetFocus(FrameGetChild(FrameGetChild(dialog, kUiChRenameFreeEntry), kUiNameCreatorEdit));
    Type(u"Test Two");
    EXPECT_FALSE(FrameIsEnabled(ok)) << "the current name";
    // The x is added to the text already in the box, which makes "Test Twox", a name other than
    // the current one.
    Type(u"x");
    EXPECT_TRUE(FrameIsEnabled(ok));
    CtlBtnClick(ok);
    const u32 wait = FrameGetChild(dialog, kUiChRenameWait);
    ASSERT_NE(wait, 0u);
    EXPECT_FALSE(FrameIsEnabled(dialog));
    // Cancels at once, before a frame has run, and the dialog must come back with its button
    // usable for another try.
    FrameNotifyParent(wait, kDlgNetCancelNotify, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(dialog, kUiChRenameWait) == 0; }));
    EXPECT_TRUE(FrameIsValid(dialog));
    EXPECT_TRUE(FrameIsEnabled(dialog));
    EXPECT_TRUE(FrameIsEnabled(ok));
    u8 entry[kGcCharacterBytes];
    // The character is still found under its old name; 1 means found.
    EXPECT_EQ(GcFindCharacter(u"Test Two", entry), 1u) << "nothing renamed";
}

// The default account has no entry for id 89, which holds the rename credits. Both names are typed
// correctly here, so the missing credit is what keeps the button off.
TEST_F(UiChSelectTest, PaidRenameWithoutCreditsNeverEnables) {
    LogIn();
    const u32 d = Dialog(100, 100, 450, 500);
    const char16_t* name = u"Test One";
    const u32 dialog = Child(d, UiChPaidRenameProc, 48, 0, 0, 450, 500, uintptr_t(&name));
    FrameSetFocus(FrameGetChild(dialog, kUiChRenameRetype));
    Type(u"test one");
    FrameSetFocus(FrameGetChild(FrameGetChild(dialog, kUiChRenameEntry), kUiNameCreatorEdit));
    Type(u"Brand New");
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, kUiChRenameOk)));
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(dialog, kUiChRenameCancel)));
}

TEST_F(UiChSelectTest, PaidRenameSpendsACreditAndRenamesTheCard) {
    // The second pair is id 89 with count 1, one rename credit, next to the two extra slots of id
    // 1.
    config.login.idCounts = {1, 0, 2, 0, 89, 0, 1, 0};
    LogIn();
    Open();
    ASSERT_TRUE(FrameIsEnabled(Button(kUiChSelectCharRename)));
    CtlBtnClick(Button(kUiChSelectCharRename));
    const u32 dialog = Button(kUiChSelectPaidRenameDlg);
    ASSERT_NE(dialog, 0u);
    EXPECT_FALSE(FrameIsEnabled(screen));
    const u32 ok = FrameGetChild(dialog, kUiChRenameOk);
    // The boxes are filled in the opposite order to the test above: the new name first, then the
    // current one. The button must wait for both.
    FrameSetFocus(FrameGetChild(FrameGetChild(dialog, kUiChRenameEntry), kUiNameCreatorEdit));
    Type(u"Brand New");
    EXPECT_FALSE(FrameIsEnabled(ok)) << "the current name is not retyped yet";
    FrameSetFocus(FrameGetChild(dialog, kUiChRenameRetype));
    Type(u" TEST  one");
    EXPECT_TRUE(FrameIsEnabled(ok));
    CtlBtnClick(ok);
    const u32 confirm = FrameGetChild(dialog, kUiChRenameConfirm);
    ASSERT_NE(confirm, 0u);
    // Answers the confirmation with the button that lets the rename go on; the wait box below
    // appears only after it.
    FrameNotifyParent(confirm, DLG_MSG_NOTIFY_BUTTON6, 0, 0);
    Frame();
    ASSERT_NE(FrameGetChild(dialog, kUiChRenameWait), 0u);
    // Another dialog's completion first: this one keeps waiting.
    std::vector<u8> other(4 + 4 * kGcNameUnits, 0);
    // The payload is a result of four zero bytes, which reads as success, and then room for two
    // names. The first is "Other", not the name this dialog waits for.
    for (u32 i = 0; i < 5; ++i) LePut16(other.data() + 4 + 2 * i, u"Other"[i]);
    Posted(kUiChEventPaidRenamed, other);
    EXPECT_NE(FrameGetChild(dialog, kUiChRenameWait), 0u);
    ASSERT_TRUE(WaitFor([&] { return Button(kUiChSelectPaidRenameDlg) == 0; }));
    EXPECT_TRUE(Received(0x37));
    EXPECT_EQ(GcGetUsedCount(), 1u);
    EXPECT_TRUE(FrameIsEnabled(screen));
    // One credit held and one used leaves none, so the rename button goes off although the account
    // still has its count of 1.
    EXPECT_FALSE(FrameIsEnabled(Button(kUiChSelectCharRename))) << "the only credit is spent";
    u8 entry[kGcCharacterBytes];
    EXPECT_EQ(GcFindCharacter(u"Brand New", entry), 1u);
}

// The picture: flag 0x4 first (a region of a 512 x 512 texture), then the
// flags with a picture of their own, where 0x800, 0x1000 and 0x2000 pick a
// kind; otherwise the kind's picture with its side crop. Every picture the
// panel can draw is a picture of the content set of its own.
TEST(UiCharPurchaseTest, ThePictureComesFromTheFlagsOrTheKind) {
    using namespace ContentIds;
    // The kind goes in by pointer and may be changed, so kindAfter is checked beside the picture.
    // Texture is the width of the whole image; x and width are the part taken from it.
    struct Case {
        u32 flags;
        s32 kind, kindAfter;
        u32 file;
        float texture, x, width;
    };
    const Case cases[] = {
        {0x4 | 0x20, 7, 7, UiPurchaseBit2, 512, 249, 263},
        {0x20 | 0x8, 7, 7, UiPurchaseBit5, 256, 6, 244},     // the first flag in the table's order
        {0x100, 7, 7, UiPurchaseBit8, 256, 6, 244},
        {0x800 | 0x8000, 7, 87, UiPurchaseKind87, 256, 6, 244},  // picks a kind before the last four
        {0x1000, 19, 68, UiPurchaseKind68, 256, 6, 244},
        {0x2000, 19, 61, UiPurchaseKind61, 256, 48, 160},
        {0x8000, 19, 19, UiPurchaseBit15, 256, 6, 244},
        {0x20000, 19, 19, UiPurchaseBit17, 256, 6, 244},
        {0, 52, 52, UiPurchaseKind49, 256, 48, 160},          // kinds 49 to 53 share one
        {0x1, 100, 100, UiPurchaseKind100, 256, 20, 216},     // a flag without a picture
    };
    for (const Case& c : cases) {
        // A copy, because the call writes the chosen kind back: with 0x800 a 7 becomes 87.
        s32 kind = c.kind;
        const UiCharPurchasePicture p = UiCharPurchaseChoosePicture(c.flags, &kind);
        EXPECT_EQ(p.file, c.file) << std::hex << c.flags;
        EXPECT_EQ(kind, c.kindAfter) << std::hex << c.flags;
        EXPECT_EQ(p.texture.w, c.texture) << std::hex << c.flags;
        EXPECT_EQ(p.origin.x, c.x) << std::hex << c.flags;
        EXPECT_EQ(p.size.w, c.width) << std::hex << c.flags;
    }
    std::set<u32> files;
    // Tries each single flag from bit 0 to bit 30 with one kind of each group, and bit 31 stands
    // in for no flag at all. The three flags that pick a kind lead to 87, 68 and 61, which are in
    // the list already and add no new file.
    for (u32 bit = 0; bit < 32; ++bit)
        for (s32 k : {7, 14, 17, 19, 31, 49, 56, 61, 62, 68, 87, 100}) {
            s32 kind = k;
            files.insert(UiCharPurchaseChoosePicture(bit == 31 ? 0 : 1u << bit, &kind).file);
        }
    EXPECT_EQ(files.size(), 25u) << "twelve kind groups, thirteen flags";
    for (u32 f : files) EXPECT_TRUE(f >= 14000 && f <= 19999) << f << " is not a file id of our own";
}

TEST(UiCharPurchaseTest, OfferTableAndFlags) {
    // The two access words are tested for bits and the counts for ids, and the first offer not
    // ruled out wins. The rows add what the account owns step by step, so each falls through to a
    // later offer until none is left.
    struct Case {
        u64 access1, access2;
        std::vector<std::pair<u32, u32>> counts;
        u32 kind;
    };
    const Case cases[] = {
        {0, 0, {}, 31},                          // lacks 0x1 and the D bits
        {0x1, 0x3F80, {}, 14},                   // has 0x1 and every D bit, lacks 0x4
        {0x7, 0x3F80 | 0x20000, {}, 87},
        {0x7, 0x3F80 | 0x20000, {{91, 2}}, 61},  // excluded by its count
        {0x7, 0x3F80 | 0x20000, {{91, 2}, {90, 2}, {93, 1}, {1, 5}}, 56},
        {0x7, 0x3F80 | 0x20000 | 0x200000000ull, {{91, 2}, {90, 2}, {93, 1}, {1, 5}, {28, 1}, {29, 1}, {30, 1}, {31, 1}},
         53},
        {0x7, 0x3F80 | 0x20000 | 0x200000000ull,
         {{91, 2}, {90, 2}, {93, 1}, {1, 5}, {28, 1}, {29, 1}, {30, 1}, {31, 1}, {32, 1}}, kUiCharPurchaseNoOffer},
    };
    // Static so that the function below can use it without a capture. The account struct takes a
    // lambda that captures nothing, and the loop refills this list for each row.
    static std::vector<std::pair<u32, u32>> counts;
    for (const Case& c : cases) {
        counts = c.counts;
        const UiCharPurchaseAccount a{c.access1, c.access2, [](u32 id) -> u32 {
                                          for (const auto& p : counts)
                                              if (p.first == id) return p.second;
                                          // An id that is not in the row counts as 0.
                                          return 0;
                                      }};
        EXPECT_EQ(UiCharPurchaseChooseKind(a), c.kind) << std::hex << c.access1 << " " << c.access2;
    }
    // The texts follow from the flags, and in part from the second access word: the expected
    // headline is 92305 for 0x100 and 92301 when 0x80 and the access bit 0x20000 are added.
    struct Flags {
        u32 flags;
        u64 access2;
        u32 headline, second;
    };
    const Flags flags[] = {
        {0x4 | 0x20, 0, 78771, 78769}, {0x100, 0, 92305, 1}, {0x100 | 0x80, 0x20000, 92301, 1},
        {0x1000, 0, 1, 88094},         {0x8000, 0, 94707, 94706}, {0, 0, 0, 0},
    };
    for (const Flags& f : flags) {
        const UiCharPurchaseTexts t = UiCharPurchaseFlagTexts(f.flags, f.access2);
        EXPECT_EQ(t.headline, f.headline) << std::hex << f.flags;
        EXPECT_EQ(t.second, f.second) << std::hex << f.flags;
    }
}

}  // namespace
}  // namespace kvtest
