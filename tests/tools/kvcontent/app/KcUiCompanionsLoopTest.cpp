// Skill templates, companions and friends against the loopback server.
#include "KcUiKit.h"

#include "client/AcctCliTemplate.h"
#include "client/ChCliProfession.h"
#include "const/ConstAttrib.h"
#include "engine/controls/CtlDropList.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/templates/TemplatesCode.h"
#include "ui/game/templates/TemplatesList.h"
#include "ui/game/templates/TemplatesLoad.h"
#include "ui/game/templates/TemplatesSave.h"
#include "ui/game/templates/TemplatesStorageMenu.h"
#include "ui/game/windows/GmDeckBuilder.h"
#include "client/AcctCliApi.h"
#include "ui/game/controls/GmCtlSkList.h"
#include "ui/game/windows/GmAgentCommander.h"
#include "ui/game/windows/GmHeroCommander.h"
#include "ui/game/windows/GmSkDialogs.h"
#include "frames/FrNonclient.h"
#include "prefs/PrApi.h"
#include "client/ChCliPet.h"
#include "ui/game/windows/GmPetCommander.h"
#include "client/FriendApi.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/windows/GmFriendsList.h"

namespace kcui {
namespace {

// Skill templates through the whole program (TemplatesScenario): the deck
// builder's template menu saves the bar into the test's user folder, the
// load window puts it back after the server changed the bar, and the deck
// builder's profession list asks for a secondary profession. The test plays
// the game role's answers.

class KcUiTemplatesLoopTest : public KcUiWorldInputTest {
protected:
    static constexpr u32 kMine = 1310, kOther = 1311, kSpare = 1312;
    static constexpr u32 kPrimary = 1, kSecondary = 2, kAttrPrimary = 20, kAttrSecondary = 30;

    void SetUp() override {
        KcUiWorldInputTest::SetUp();
        userDir = std::filesystem::temp_directory_path() / ("kvtplloop" + std::to_string(::getpid()));
        std::filesystem::create_directories(userDir);
        const std::string s = userDir.string();
        AcctCliTemplateSetUserDirForTest(std::u16string(s.begin(), s.end()).c_str());
    }
    void TearDown() override {
        AcctCliTemplateClearAll();
        AcctCliTemplateSetUserDirForTest(nullptr);
        for (u32 id : {kMine, kOther, kSpare}) ConstSkillSetForTest(id, nullptr);
        ConstAttribRestoreForTest();
        std::error_code ec;
        std::filesystem::remove_all(userDir, ec);
        KcUiWorldInputTest::TearDown();
    }
    static loopsrv::Field Words(const std::vector<u32>& w) {
        std::vector<u8> b(w.size() * 4);
        for (size_t i = 0; i < w.size(); ++i)
            for (u32 k = 0; k < 4; ++k) b[4 * i + k] = u8(w[i] >> (8 * k));
        return loopsrv::Bytes(b);
    }
    void SendBar(u32 conn, const std::vector<u32>& bar) {
        loopsrv::ServerSend(server, conn,
                            loopsrv::Msg{220, {loopsrv::Num(world.agent), loopsrv::Num(8), Words(bar), loopsrv::Num(8),
                                               Words(std::vector<u32>(8, 0)), loopsrv::Num(1)}});
    }
    u32 Slot(u32 slot) {
        u32 skill = 0, copy = 0;
        if (SkillbarHas(world.agent)) ChCliGetSkillbarSlot(world.agent, slot, &skill, &copy);
        return skill;
    }
    // The character as the server reports it: professions, attributes of
    // both, known skills of both and a bar that uses the secondary.
    u32 Enter() {
        using loopsrv::Num;
        const u32 conn = IntoTheWorld();
        if (!conn) return 0;
        const u32 access = MsCliGetChapterAccess();
        for (u32 id : {kMine, kOther, kSpare}) {
            ConstSkillRow row{};
            row.id = id;
            row.type = 4;
            row.profession = u8(id == kOther ? kSecondary : kPrimary);
            row.chapter = u8(access ? __builtin_ctz(access) : 0);
            row.attribute = kSkillNoAttribute;
            row.title = kSkillNoTitle;
            row.counterpart = kConstSkillCount;
            row.availability = kSkillAvailablePlayer;
            row.name = 1;
            ConstSkillSetForTest(id, &row);
        }
        ConstAttribSetProfessionForTest(kAttrPrimary, kPrimary);
        ConstAttribSetProfessionForTest(kAttrSecondary, kSecondary);
        const u32 a = world.agent;
        for (const loopsrv::Msg& m :
             {loopsrv::Msg{57, {Num(a), Num(10), Num(0)}}, loopsrv::Msg{185, {Num(a), Num(kPrimary), Num(kSecondary), Num(1)}},
              loopsrv::Msg{184, {Num(a), Num((1u << kSecondary) | (1u << 3))}},
              loopsrv::Msg{60, {Num(a), Num(6), Words({kAttrPrimary, kAttrSecondary, 8, 4, 8, 4})}},
              loopsrv::Msg{223, {Num(kMine), Num(1)}}, loopsrv::Msg{223, {Num(kOther), Num(1)}},
              loopsrv::Msg{223, {Num(kSpare), Num(1)}}})
            loopsrv::ServerSend(server, conn, m);
        SendBar(conn, {kMine, kOther, 0, 0, 0, 0, 0, 0});
        EXPECT_TRUE(WaitFor([&] { return Slot(1) == kOther && ProfessionGetSecondary(a) == kSecondary; })) << Transcript();
        return conn;
    }
    u32 DeckBuilder() { return FrameGetChild(view, kGmChildWindowFirst + kGmRowDeckBuilder); }
    u32 Named(const char16_t* name) { return FrameFindChildByNameHash(view, StrHashIW(name)); }
    // The deck builder's template menu picks one of its entries.
    void Pick(u32 command) {
        const u32 menu = FrameGetChild(DeckBuilder(), kGmDeckBuilderTemplates);
        FrameNotifyParent(FrameGetChild(menu, 0), UI_DROP_MENU_NOTIFY_PICKED, command, 0);
        Steps(2);
    }
    u32 TemplateId(const char16_t* name) {
        u32 cursor = 0;
        while (AcctCliTemplateNext(kAcctTemplateSkill, &cursor))
            if (std::u16string(name) == AcctCliTemplateGetName(cursor)) return cursor;
        return 0;
    }

    std::filesystem::path userDir;
};

TEST_F(KcUiTemplatesLoopTest, TheDeckBuilderSavesTheBarAndLoadsItBackOnTheServer) {
    const u32 conn = Enter();
    ASSERT_NE(conn, 0u);
    FrameBroadcast(UI_MSG_SKILLBAR_EDIT, world.agent, 0);
    ASSERT_TRUE(WaitFor([&] { return DeckBuilder() != 0; }));

    // Save: the file appears under the kind's folder.
    Pick(kTemplatesMenuSave);
    ASSERT_TRUE(WaitFor([&] { return Named(u"TempltSaveSkill") != 0; }));
    const u32 save = Named(u"TempltSaveSkill");
    const u32 name = FrameGetChild(save, kTemplatesSaveName);
    CtlEditSetText(name, u"Loop");
    FrameNotifyParent(name, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    CtlBtnClick(FrameGetChild(save, kTemplatesSaveSave));
    const std::filesystem::path skills = userDir / "Templates" / "Skills";
    auto saved = [&] {
        std::error_code ec;
        if (!std::filesystem::is_directory(skills, ec)) return false;
        for (const auto& e : std::filesystem::directory_iterator(skills, ec))
            if (e.path().filename().string().rfind("Loop", 0) == 0) return true;
        return false;
    };
    ASSERT_TRUE(WaitFor(saved)) << "a file under " << skills;

    // The server changes the bar; the load window puts the saved one back.
    SendBar(conn, {kSpare, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(WaitFor([&] { return Slot(0) == kSpare; })) << Transcript();
    Pick(kTemplatesMenuLoad);
    ASSERT_TRUE(WaitFor([&] { return Named(u"TempltLoadSkill") != 0 && TemplateId(u"Loop") != 0; }));
    const u32 load = Named(u"TempltLoadSkill");
    const TemplatesListSelection pick{TemplateId(u"Loop"), 1};
    FrameSendMessage(FrameGetChild(load, kTemplatesLoadList), TEMPLATES_LIST_MSG_SELECT, uintptr_t(&pick), 0);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(FrameGetChild(load, kTemplatesLoadLoad)) != 0; }));
    size_t at = Mark();
    CtlBtnClick(FrameGetChild(load, kTemplatesLoadLoad));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 99, at).empty(); })) << Transcript();
    // Professions, then attributes, then the bar, in that order.
    std::vector<u32> order;
    const auto& events = Events();
    for (size_t i = at; i < events.size(); ++i)
        if (events[i].kind == loopsrv::EventKind::Recv && events[i].conn == conn &&
            (events[i].msg.code == 72 || events[i].msg.code == 17 || events[i].msg.code == 99))
            order.push_back(events[i].msg.code);
    EXPECT_EQ(order, (std::vector<u32>{72, 17, 99})) << Transcript();
    const loopsrv::Msg bar = Got(conn, 99, at)[0];
    ASSERT_GE(bar.fields.size(), 2u) << loopsrv::MsgText(bar);

    // The profession list asks the server for another secondary profession.
    ASSERT_NE(DeckBuilder(), 0u);
    const u32 drop = FrameGetChild(DeckBuilder(), kGmDeckBuilderProfessions);
    ASSERT_GE(CtlDropListGetCount(drop), 2u);
    at = Mark();
    FrameNotifyParent(drop, CTL_DROP_NOTIFY_SELECTED, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 72, at).empty(); })) << Transcript();
    const loopsrv::Msg asked = Got(conn, 72, at)[0];
    ASSERT_GE(asked.fields.size(), 2u);
    EXPECT_EQ(asked.fields[0].num, world.agent);
    EXPECT_EQ(asked.fields[1].num, CtlDropListGetItemData(drop, 0));
    FrameBroadcast(UI_MSG_SKILLBAR_EDIT, world.agent, 0);
    Steps(2);
    EXPECT_EQ(DeckBuilder(), 0u);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The code window's chat link goes out as a chat line that the log reads
// back as one link, its name cleaned of what would break it.
TEST_F(KcUiTemplatesLoopTest, TheCodeWindowsChatLinkGoesOutAsOneLine) {
    const u32 conn = Enter();
    ASSERT_NE(conn, 0u);
    FrameBroadcast(UI_MSG_SKILLBAR_EDIT, world.agent, 0);
    ASSERT_TRUE(WaitFor([&] { return DeckBuilder() != 0; }));
    Pick(kTemplatesMenuCode);
    ASSERT_TRUE(WaitFor([&] { return Named(u"TempltCodeSkill") != 0; }));
    const u32 code = Named(u"TempltCodeSkill");
    const u32 name = FrameGetChild(code, kTemplatesCodeName);
    CtlEditSetText(name, u"Fire;[build]");
    FrameNotifyParent(name, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(FrameGetChild(code, kTemplatesCodeLink)) != 0; }));
    CtlBtnClick(FrameGetChild(code, kTemplatesCodeLink));
    Steps(2);
    const u32 chat = FrameFindChildByNameHash(view, StrHashIW(u"Chat"));
    ASSERT_NE(chat, 0u);
    const size_t at = Mark();
    const FrKeyMsg enter{20, 0, 0};
    FrameNotifyParent(FrameGetChild(chat, kGmChatChildMessage), 13, reinterpret_cast<uintptr_t>(&enter), 0);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 106, at).empty(); })) << Transcript();
    const std::u16string line = Got(conn, 106, at)[0].fields[0].text;
    // One link: one opening and one closing bracket, the cleaned name first.
    EXPECT_EQ(std::count(line.begin(), line.end(), u'['), 1) << std::string(line.begin(), line.end());
    EXPECT_EQ(std::count(line.begin(), line.end(), u']'), 1);
    EXPECT_NE(line.find(u"[Firebuild;"), std::u16string::npos) << std::string(line.begin(), line.end());
    for (u32 row = kGmRowTemplateFirst; row < kGmRowTemplateFirst + 7; ++row) GmViewWindowShow(view, row, 0, 0);
    FrameBroadcast(UI_MSG_SKILLBAR_EDIT, world.agent, 0);
    Steps(2);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The companions against the loopback server (CompanionsScenario): the test
// plays the game role, offering a skill to place (131), skills to capture
// (218, 133, 214) and a tome in the inventory, and expects the client's
// answers 67, 96, 97 and 115 from the skill dialogs.

class KcUiCompanionsLoopTest : public KcUiWorldActTest {
protected:
    static constexpr u32 kEquipBag = 50, kBagId = 41, kBagItem = 100, kTome = 64, kFoe = 90;
    // Skills of profession 1 that the test content lists.
    static constexpr u32 kOffered = 1, kCaptured = 10, kLearned = 11;
    void TearDown() override {
        for (u32 id : {kOffered, kCaptured, kLearned}) ConstSkillSetForTest(id, nullptr);
        AcctCliUnlockClearSkill(kLearned);
        KcUiWorldActTest::TearDown();
    }
    void Send(u32 conn, const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    u32 Enter() {
        world.instance = 1;
        loopsrv::ServerSetWorldScenario(server, world);
        const u32 conn = IntoTheWorld();
        if (!conn) return 0;
        // The skills belong to the account's first open campaign.
        const u32 access = MsCliGetChapterAccess();
        for (u32 id : {kOffered, kCaptured, kLearned}) {
            ConstSkillRow row = *ConstSkillGet(id);
            row.chapter = u8(access ? __builtin_ctz(access) : 0);
            row.flags &= ~0x4u;
            ConstSkillSetForTest(id, &row);
        }
        return conn;
    }
    u32 Row(u32 row) { return FrameGetChild(view, kGmChildWindowFirst + row); }
    static loopsrv::Field Words(std::vector<u32> words) {
        std::vector<u8> bytes(words.size() * 4);
        if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
        return loopsrv::Bytes(bytes);
    }
    // The server's capture offer: the defeated agents, then the skills.
    void OfferCapture(u32 conn) {
        using loopsrv::Num;
        Send(conn, {218, {Num(1), Words({kFoe})}});
        Send(conn, {133, {Num(1), Words({kCaptured})}});
        Send(conn, {214, {}});
    }
    void SelectSkill(u32 list, u32 skill) {
        const SkListItem item{skill, 0};
        FrameSendMessage(list, GM_SKLIST_MSG_SELECT, uintptr_t(&item), 0);
        FrameNotifyParent(list, GM_SKLIST_NOTIFY_SELECTED, uintptr_t(&item), 0);
        Steps(2);
    }
};

TEST_F(KcUiCompanionsLoopTest, TheSkillDialogsAnswerTheServersOffersOnce) {
    using loopsrv::Num;
    constexpr u32 kRowCapture = 43, kRowPlace = 44, kRowTome = 45;
    const u32 conn = Enter();
    ASSERT_NE(conn, 0u);

    // An offered skill: slot 3 picked and equipped.
    Send(conn, {131, {Num(world.agent), Num(kOffered)}});
    ASSERT_TRUE(WaitFor([&] { return Row(kRowPlace) != 0; })) << Transcript();
    const u32 place = Row(kRowPlace);
    const u32 icon = FrameGetChild(place, kGmSkPlaceIcon0 + 3);
    ASSERT_TRUE(WaitFor([&] { return FrameIsDisplayed(icon) != 0; }));
    Click(icon);
    const u32 equip = FrameGetChild(place, kGmSkPlaceEquip);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(equip) != 0; })) << "the slot is chosen";
    size_t at = Mark();
    CtlBtnClick(equip);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 67, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 67, at)[0].fields.at(0).num, 3u);
    Steps(8);
    EXPECT_EQ(Got(conn, 67, at).size(), 1u) << "one answer";
    EXPECT_EQ(Row(kRowPlace), 0u);

    // A capture offer closed without a choice, then one captured.
    OfferCapture(conn);
    ASSERT_TRUE(WaitFor([&] { return Row(kRowCapture) != 0; })) << Transcript();
    at = Mark();
    FrameClose(Row(kRowCapture));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 96, at).empty(); })) << Transcript();
    OfferCapture(conn);
    ASSERT_TRUE(WaitFor([&] { return Row(kRowCapture) != 0; })) << Transcript();
    const u32 capture = Row(kRowCapture);
    SelectSkill(FrameGetChild(capture, kGmSkCaptureList), kCaptured);
    const u32 take = FrameGetChild(capture, kGmSkCaptureTake);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(take) != 0; }));
    at = Mark();
    CtlBtnClick(take);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 97, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 97, at)[0].fields.at(0).num, kCaptured);

    // A tome in the inventory: the item client has no sender for its window,
    // so the test raises it; learning uses the tome.
    Send(conn, {328, {Num(world.agent), Num(0)}});
    Send(conn, {323, {Num(world.agent), Num(2), Num(0), Num(kEquipBag), Num(9), Num(0)}});
    Send(conn, {355, {Num(kBagItem), Num(77), Num(0), Num(0), Num(0), Num(1), Num(0), Num(0), Num(0)}});
    Send(conn, {357, {Num(kBagItem), Num(0), Num(1), loopsrv::Text(u"Bag"), Num(0)}});
    Send(conn, {323, {Num(world.agent), Num(1), Num(0), Num(kBagId), Num(10), Num(kBagItem)}});
    Send(conn, {355, {Num(kTome), Num(77), Num(11), Num(0), Num(0), Num(1), Num(0), Num(0x1000000), Num(0)}});
    Send(conn, {357, {Num(kTome), Num(0), Num(1), loopsrv::Text(u"Tome"), Num(0)}});
    Send(conn, {322, {Num(world.agent), Num(kTome), Num(kBagId), Num(0)}});
    // Complete (named), not only known: the window reads the whole item.
    ASSERT_TRUE(WaitFor([&] { return ItCliItemExists(kTome) && ItCliItemIsComplete(kTome); })) << Transcript();
    AcctCliUnlockSetSkill(kLearned, 1);
    const u32 record[3] = {kTome, 1, 0};
    FrameBroadcast(UI_MSG_SKILL_TOME_OPEN, uintptr_t(record), 0);
    ASSERT_TRUE(WaitFor([&] { return Row(kRowTome) != 0; }));
    const u32 tome = Row(kRowTome);
    SelectSkill(FrameGetChild(tome, kGmSkTomeList), kLearned);
    const u32 learn = FrameGetChild(tome, kGmSkTomeLearn);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(learn) != 0; }));
    at = Mark();
    CtlBtnClick(learn);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 115, at).empty(); })) << Transcript();
    const loopsrv::Msg use = Got(conn, 115, at)[0];
    ASSERT_GE(use.fields.size(), 2u) << loopsrv::MsgText(use);
    EXPECT_EQ(use.fields[0].num, kTome);
    EXPECT_EQ(use.fields[1].num, kLearned);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

TEST_F(KcUiCompanionsLoopTest, TheHeroCommandersOrderTheServersHeroesAndFollowTheirNumbers) {
    using loopsrv::Num;
    constexpr u32 kParty = 3, kHeroA = 1, kHeroB = 2, kAgentA = 101, kAgentB = 102, kTarget = 77;
    const u32 conn = Enter();
    ASSERT_NE(conn, 0u);
    // Hero windows 0 and 1 were open when the character last played.
    PrSetWindowPosFlags(50, 1);
    PrSetWindowPosFlags(51, 1);
    Send(conn, {468, {Num(kParty)}});
    Send(conn, {461, {Num(kParty), Num(world.player), Num(1)}});
    Send(conn, {469, {Num(kParty)}});
    Send(conn, {436, {Num(kParty), Num(1)}});
    const u32 heroes[2][2] = {{kHeroA, kAgentA}, {kHeroB, kAgentB}};
    for (const auto& h : heroes) {
        Send(conn, {116, {Num(h[0]), Num(5), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}});
        Send(conn, {115, {Num(h[0]), Num(h[1]), Num(h[1]), Num(0)}});
        Send(conn, {452, {Num(kParty), Num(world.player), Num(h[1]), Num(h[0]), Num(0)}});
    }
    // The party is told again: the commanders sync with it.
    Send(conn, {436, {Num(kParty), Num(1)}});
    ASSERT_TRUE(WaitFor([&] { return Row(0) != 0 && Row(1) != 0; })) << Transcript();
    const GmHeroRecord* b = GmHeroRecordFind(kHeroB);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->slot, 1u);
    EXPECT_EQ(b->partyNumber, 1);

    // A stance button of the first hero's window, then its target button
    // once the server says the hero attacks.
    size_t at = Mark();
    CtlBtnClick(FrameGetChild(Row(0), kGmAgentCommanderMode0 + 2));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 24, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 24, at)[0].fields.at(0).num, kAgentA);
    EXPECT_EQ(Got(conn, 24, at)[0].fields.at(1).num, 2u);
    Send(conn, {100, {Num(kAgentA), Num(kTarget)}});
    const u32 target = FrameGetChild(Row(0), kGmAgentCommanderTarget);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(target) != 0; })) << Transcript();
    at = Mark();
    CtlBtnClick(target);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 25, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 25, at)[0].fields.at(0).num, kAgentA);
    EXPECT_EQ(Got(conn, 25, at)[0].fields.at(1).num, 0u);

    // The first hero leaves: the second keeps its window and becomes hero 1.
    Send(conn, {453, {Num(kParty), Num(world.player), Num(kAgentA)}});
    ASSERT_TRUE(WaitFor([&] {
        const GmHeroRecord* r = GmHeroRecordFind(kHeroB);
        return r && r->partyNumber == 0;
    })) << Transcript();
    Steps(4);
    EXPECT_NE(Row(1), 0u);
    const std::u16string title = FrameGetTitle(Row(1)) ? FrameGetTitle(Row(1)) : u"";
    EXPECT_NE(title.find(u"Hero 1"), std::u16string::npos);
    PrSetWindowPosFlags(50, 0);
    PrSetWindowPosFlags(51, 0);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The own pet against the loopback server: the role adds it (180) and gives
// it a target (100); its commander's second stance button drops the target
// and sets the stance (25, 24); the role removes it (181) and the window goes.
TEST_F(KcUiCompanionsLoopTest, ThePetCommanderOrdersTheServersPet) {
    using loopsrv::Num;
    constexpr u32 kPet = 120, kRowPet = 30;
    const u32 conn = Enter();
    ASSERT_NE(conn, 0u);
    Send(conn, {180, {Num(kPet), Num(world.agent), loopsrv::Text(u"Rex"), Num(0), Num(0), Num(0)}});
    Send(conn, {100, {Num(kPet), Num(kFoe)}});
    ChCliPetRecord pet{};
    ASSERT_TRUE(WaitFor([&] { return ChCliGetPet(kPet, &pet) && pet.target == kFoe; })) << Transcript();
    // The party window's pet entry asks for the commander so.
    const u32 ask[1] = {kPet};
    FrameBroadcast(UI_MSG_PET_COMMANDER_OPEN, uintptr_t(ask), 0);
    ASSERT_TRUE(WaitFor([&] { return Row(kRowPet) != 0; })) << Transcript();
    const size_t at = Mark();
    CtlBtnClick(FrameGetChild(Row(kRowPet), kGmPetCommanderMode0 + 1));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 24, at).empty(); })) << Transcript();
    const auto target = Got(conn, 25, at), mode = Got(conn, 24, at);
    ASSERT_EQ(target.size(), 1u) << Transcript();
    EXPECT_EQ(target[0].fields.at(0).num, kPet);
    EXPECT_EQ(target[0].fields.at(1).num, 0u);
    EXPECT_EQ(mode[0].fields.at(0).num, kPet);
    EXPECT_EQ(mode[0].fields.at(1).num, 1u);
    Send(conn, {181, {Num(kPet)}});
    ASSERT_TRUE(WaitFor([&] { return Row(kRowPet) == 0; })) << Transcript();
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The friends window against the account server: a name typed with mixed
// case and double spaces is asked for normalised (0x1A), the server's answer
// (0x0A) adds the member, and ignoring it asks for type 2 (0x0C) and moves it
// to the ignored group once the server says so.
TEST_F(KcUiCompanionsLoopTest, TheFriendsWindowAddsAndIgnoresThroughTheAccountServer) {
    using loopsrv::Num;
    using loopsrv::Text;
    constexpr u32 kRowFriends = 13;
    const u32 conn = Enter();
    ASSERT_NE(conn, 0u);
    u32 auth = 0;
    for (const loopsrv::Event& e : Events())
        if (e.role == loopsrv::Role::Auth && e.conn) auth = e.conn;
    ASSERT_NE(auth, 0u);
    const auto authGot = [&](u32 code, size_t from) {
        std::vector<loopsrv::Msg> out;
        const auto& events = Events();
        for (size_t i = from; i < events.size(); ++i)
            if (events[i].kind == loopsrv::EventKind::Recv && events[i].role == loopsrv::Role::Auth &&
                events[i].msg.code == code)
                out.push_back(events[i].msg);
        return out;
    };
    GmViewWindowShow(view, kRowFriends, 1, 0);
    const auto group = [&](u32 g) {
        const u32 body = FrameGetChild(Row(kRowFriends), kGmFriendsBody);
        const u32 list = body ? CtlViewGetContent(FrameGetChild(body, kGmFriendsView)) : 0;
        const u32 item = list ? CtlFrameListGetItem(list, kGmFriendsGroupKey + g) : 0;
        return item ? FrameGetChild(item, kGmFriendsGroupList) : 0;
    };
    const auto item = [&](u32 g, u32 key) {
        const u32 list = group(g);
        return list ? CtlFrameListGetItem(list, key) : 0;
    };
    // The member's entry in a group's list, keyed by its record's slot.
    const auto member = [&](u32 g) {
        const u32 members = item(g, kGmFriendsItemMembers);
        const FriendEntry* e = FriendFindByName(u"John Smith");
        return members && e ? CtlFrameListGetItem(members, e->slot) : 0;
    };
    ASSERT_TRUE(WaitFor([&] { return item(0, kGmFriendsItemHeader) != 0; })) << "the body, signed in";
    // Every group starts closed: its header opens it (as a click on it
    // tells), and the name goes in as the edit reports typed text.
    FrameNotifyParent(item(0, kGmFriendsItemHeader), UI_GROUP_NOTIFY_OPEN, 1, 0);
    const u32 edit = item(0, kGmFriendsItemFriendEdit);
    ASSERT_NE(edit, 0u);
    size_t at = Events().size();
    CtlEditSetText(edit, u"jOHN   smith");
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_ENTER, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !authGot(0x1A, at).empty(); })) << Transcript();
    const loopsrv::Msg add = authGot(0x1A, at)[0];
    ASSERT_GE(add.fields.size(), 4u) << loopsrv::MsgText(add);
    EXPECT_EQ(add.fields[1].num, 1u);
    EXPECT_EQ(add.fields[2].text, u"John Smith");
    EXPECT_EQ(add.fields[3].text, u"John Smith");
    // The world answers, then ends the request, which lets the next one go.
    ASSERT_TRUE(WaitFor([&] { return member(1) != 0; })) << "an offline friend: " << Transcript();

    // Ignoring: the entry's action 3, as its menu gives it.
    at = Events().size();
    FrameNotifyParent(member(1), GM_FRIENDS_NOTIFY_ACTION, 3, 0);
    ASSERT_TRUE(WaitFor([&] { return !authGot(0x0C, at).empty(); })) << Transcript();
    const loopsrv::Msg change = authGot(0x0C, at)[0];
    ASSERT_GE(change.fields.size(), 3u) << loopsrv::MsgText(change);
    EXPECT_EQ(change.fields[1].num, 2u);
    EXPECT_EQ(change.fields[2].text, u"John Smith");
    // The entry moves only once the world's answer was sent.
    const auto answered = [&] {
        const auto& events = Events();
        for (size_t i = at; i < events.size(); ++i)
            if (events[i].kind == loopsrv::EventKind::Sent && events[i].role == loopsrv::Role::Auth &&
                events[i].msg.code == 0x0A && events[i].msg.fields.size() >= 2 && events[i].msg.fields[1].num == 2)
                return true;
        return false;
    };
    bool early = false;
    ASSERT_TRUE(WaitFor([&] {
        if (member(1) == 0 && !answered()) early = true;
        return member(2) != 0 && member(1) == 0;
    })) << Transcript();
    EXPECT_FALSE(early) << "only once the server says so";
    GmViewWindowShow(view, kRowFriends, 0, 0);
    Steps(4);
}

// Templates from the chat and of the equipment through the whole program
// (TemplatesScenario): a template link in a server's chat line, clicked in
// the log, opens the code window on that template; the own equipment is
// captured once the server's saved block arrives and applied with 140.

class KcUiTemplatesLinkLoopTest : public KcUiTemplatesLoopTest {
protected:
    u32 Chat() { return FrameFindChildByNameHash(view, StrHashIW(u"Chat")); }
    // The first piece of a link in the markup of the log's newest line.
    u32 LinkPiece(u32 value) {
        const u32 list = GmChatLogGetList(FrameGetChild(Chat(), kGmChatChildLog));
        u32 item = 0, key = 0;
        CtlFrameListGetNextItem(list, CTL_FLIST_LAST, 0, &item, &key);
        const u32 markup = item ? FrameGetChild(item, 0) : 0;
        for (u32 c = markup ? FrameGetRelative(markup, FR_REL_FIRST_SIBLING, 0) : 0; c;
             c = FrameGetRelative(markup, FR_REL_NEXT_SIBLING, c))
            if (FrameGetChildId(c) == CTL_TEXT_ML_CHILD_LINK_PIECE && FrameGetUserValue(c) == value) return c;
        return 0;
    }
    std::u16string EditText(u32 edit) {
        char16_t b[128] = {};
        if (edit) CtlEditGetText(edit, 128, b);
        return b;
    }
    void Key(u32 action, u32 vk) {
        Bind(action, vk);
        host::InjectVk(host::WinId(window), vk, true);
        Steps(2);
        host::InjectVk(host::WinId(window), vk, false);
        Steps(2);
    }
    void CloseTemplateWindows() {
        for (u32 row = kGmRowTemplateFirst; row < kGmRowTemplateFirst + 7; ++row) GmViewWindowShow(view, row, 0, 0);
        Steps(2);
    }
};

TEST_F(KcUiTemplatesLinkLoopTest, AServersTemplateLinkClickedInTheLogOpensTheCodeWindow) {
    const u32 conn = Enter();
    ASSERT_NE(conn, 0u);
    ASSERT_NE(Chat(), 0u);
    // The own character's bar as a code, in a line of the server's.
    AcctSkillTemplate t{};
    t.primary = kPrimary;
    t.secondary = kSecondary;
    t.skills[0] = kMine;
    char16_t code[kAcctTemplateCodeUnits] = {};
    AcctTemplateEncodeSkill(&t, code);
    std::u16string body = u"see [Loop build;" + std::u16string(code) + u"]", coded;
    for (const u16* p = TextFormat(8, {TextStr(7, body.c_str())}); p && *p; ++p) coded += char16_t(*p);
    loopsrv::ServerSend(server, conn, loopsrv::Msg{94, {loopsrv::Text(coded)}});
    loopsrv::ServerSend(server, conn, loopsrv::Msg{97, {loopsrv::Num(0), loopsrv::Text(u"Dee"), loopsrv::Text(u"")}});
    FrameSendMessage(Chat(), GM_CHAT_MSG_OPEN_FILTERS, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return LinkPiece(2) && FrameIsDisplayed(LinkPiece(2)); })) << Transcript();
    Click(LinkPiece(2));
    ASSERT_TRUE(WaitFor([&] { return Named(u"TempltCodeSkill") != 0; })) << "the link opens the code window";
    const u32 window = Named(u"TempltCodeSkill");
    EXPECT_EQ(EditText(FrameGetChild(window, kTemplatesCodeEdit)), code);
    EXPECT_EQ(EditText(FrameGetChild(window, kTemplatesCodeName)), u"Loop build");
    // The decoded template fits the own character: it can be applied.
    EXPECT_TRUE(WaitFor([&] { return FrameIsEnabled(FrameGetChild(window, kTemplatesCodeLoad)) != 0; }));
    CloseTemplateWindows();
    FrameSendMessage(Chat(), GM_CHAT_MSG_CLOSE, 0, 0);
    Steps(2);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

class KcUiTemplatesEquipLoopTest : public KcUiTemplatesLinkLoopTest {
protected:
    static constexpr u32 kEquipBag = 50;
    // The inventory, the player flag and the unlocks change the server's
    // world: it is not handed on.
    void TearDown() override {
        AcctCliTemplateClearAll();
        AcctCliTemplateSetUserDirForTest(nullptr);
        for (u32 id : {kMine, kOther, kSpare}) ConstSkillSetForTest(id, nullptr);
        ConstAttribRestoreForTest();
        std::error_code ec;
        std::filesystem::remove_all(userDir, ec);
        TearDownWorld();
    }
};

TEST_F(KcUiTemplatesEquipLoopTest, TheOwnEquipmentIsCapturedFromItsBlockAndAppliedWithTheItemRequest) {
    using loopsrv::Num;
    const u32 conn = Enter();
    ASSERT_NE(conn, 0u);
    // A character made for PvP play, with its inventory, the campaigns and
    // the account's unlocks 1 and 2.
    for (const loopsrv::Msg& m :
         {loopsrv::Msg{328, {Num(world.agent), Num(0)}},
          loopsrv::Msg{323, {Num(world.agent), Num(2), Num(0), Num(kEquipBag), Num(9), Num(0)}},
          loopsrv::Msg{387, {Num(3), Num(3), Num(3), Num(3)}},
          loopsrv::Msg{90, {Num(world.player), Num(world.agent), Num(world.appearance), Num(0), Num(0x800), Num(0),
                            loopsrv::Text(world.name)}},
          loopsrv::Msg{28, {Num(1), Num(0)}}, loopsrv::Msg{28, {Num(2), Num(0)}}, loopsrv::Msg{29, {}}})
        loopsrv::ServerSend(server, conn, m);
    ASSERT_TRUE(WaitFor([&] { return ChCliIsOwnPlayerFlag11() != 0; })) << Transcript();

    // Key action 212: the save window waits for the equipment block.
    size_t at = Mark();
    Key(212, 'K');
    ASSERT_TRUE(WaitFor([&] { return Named(u"TempltSaveEquip") != 0; })) << Transcript();
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 139, at).empty(); })) << Transcript();
    const u32 save = Named(u"TempltSaveEquip");
    const u32 button = FrameGetChild(save, kTemplatesSaveSave);
    const u32 name = FrameGetChild(save, kTemplatesSaveName);
    CtlEditSetText(name, u"Gear");
    FrameNotifyParent(name, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    Steps(4);
    EXPECT_FALSE(FrameIsEnabled(button)) << "nothing captured before the block";
    // Slot 0 holds PvP item row 1 with upgrade 1 and dye 3.
    loopsrv::ServerSend(server, conn, loopsrv::Msg{353, {Num(world.agent), Num(1), Num(0), Num(1), Num(1), Num(1), Num(0),
                                                         Num(0), Num(3)}});
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(button) != 0; })) << Transcript();
    CtlBtnClick(button);
    const std::filesystem::path folder = userDir / "Templates" / "Equipment";
    ASSERT_TRUE(WaitFor([&] {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) return false;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            if (e.path().filename().string().rfind("Gear", 0) == 0) return true;
        return false;
    })) << "a file under " << folder;
    CloseTemplateWindows();

    // Key action 209: the load window applies it; the empty slot is made.
    Key(209, 'L');
    auto gear = [&] {
        u32 cursor = 0;
        while (AcctCliTemplateNext(kAcctTemplateEquipment, &cursor))
            if (std::u16string(u"Gear") == AcctCliTemplateGetName(cursor)) return cursor;
        return 0u;
    };
    ASSERT_TRUE(WaitFor([&] { return Named(u"TempltLoadEquip") != 0 && gear() != 0; })) << Transcript();
    const u32 load = Named(u"TempltLoadEquip");
    const TemplatesListSelection pick{gear(), 1};
    FrameSendMessage(FrameGetChild(load, kTemplatesLoadList), TEMPLATES_LIST_MSG_SELECT, uintptr_t(&pick), 0);
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(FrameGetChild(load, kTemplatesLoadLoad)) != 0; }));
    at = Mark();
    CtlBtnClick(FrameGetChild(load, kTemplatesLoadLoad));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 140, at).empty(); })) << Transcript();
    const std::vector<loopsrv::Msg> made = Got(conn, 140, at);
    ASSERT_EQ(made.size(), 1u) << Transcript();
    // Agent, row, count, the upgrade rows (16-bit words), dye, slot, code.
    std::vector<u32> words;
    for (const loopsrv::Field& f : made[0].fields) {
        if (f.bytes.empty()) {
            words.push_back(f.num);
            continue;
        }
        for (size_t i = 0; i + 1 < f.bytes.size(); i += 2) words.push_back(u32(f.bytes[i]) | u32(f.bytes[i + 1]) << 8);
    }
    EXPECT_EQ(words, (std::vector<u32>{world.agent, 1, 1, 1, 3, 0, 255})) << Transcript();
    CloseTemplateWindows();
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

}  // namespace
}  // namespace kcui
