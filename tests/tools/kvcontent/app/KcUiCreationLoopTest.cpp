// Character creation against the loopback server, from the wizard into the world.
#include "KcUiKit.h"

namespace kcui {
namespace {

// Character creation against the loopback server: character select's Create,
// the play-style page and the wizard's six states, with the test answering
// the creation connection's profession (102) and colour (138) requests as the
// server would, up to a created character that enters the world.
class KcUiCreationLoopTest : public KcUiWorldActTest {
protected:
    static constexpr u32 kAgent = 7, kBag = 50, kHeldPosition = 2;
    void SetUp() override {
        KcUiWorldActTest::SetUp();
        if (HasFatalFailure()) return;
        creation.enabled = true;
        creation.player = 3;
        creation.agent = kAgent;
        creation.equipBag = kBag;
        for (u32 p = 0; p < 7; ++p) {
            ASSERT_TRUE(manifest.ResolveDep("CrPreviewItem" + std::to_string(p) + "Model", &files[p]));
            worn[p] = 1001 + p;
            creation.items.push_back({worn[p], files[p], ItemType(p)});
        }
        creation.heldFile = BaseIdOf("CrPreviewItem" + std::to_string(kHeldPosition) + "Model");
        ASSERT_NE(creation.heldFile, 0u);
        creation.taken = {u"Rowan Vale"};
        loopsrv::ServerSetCreationScenario(server, creation);
    }
    // A sword in the main hand, a shield in the other, the rest as the server's default.
    static u32 ItemType(u32 position) { return position == 1 ? 24 : 2; }
    // The item the creation character's composite wears at a position.
    u32 Wearing(u32 position) {
        s32 slot = -1;
        FrameSendMessage(pregame, kUiPregameGetNewCharSlot, 0, uintptr_t(&slot));
        const UiChModel* model = slot >= 0 ? UiPregameGetSlotModel(u32(slot)) : nullptr;
        return model && model->GetComposite() ? CpsGetSlotItem(model->GetComposite(), position) : 0;
    }
    // A file's base id, as the file role serves it, from the content index.
    u32 BaseIdOf(const std::string& symbol) {
        std::ifstream index(contentDat.substr(0, contentDat.rfind('/')) + "/content-index.tsv");
        for (std::string line; std::getline(index, line);) {
            std::istringstream row(line);
            std::string id, base, name;
            if (row >> id >> base >> name && name == symbol) return u32(std::stoul(base, nullptr, 16));
        }
        return 0;
    }
    // Whether the server answered every request of the creation connection:
    // each profession (102) with 185, each colour (138) with the new item's
    // last record (354 {item, 0}).
    bool Answered() {
        size_t professions = 0, colours = 0;
        for (const loopsrv::Event& e : Events()) {
            if (e.kind != loopsrv::EventKind::Sent || e.conn != conn) continue;
            if (e.msg.code == 185) ++professions;
            if (e.msg.code == 354 && e.msg.fields.size() == 2 && e.msg.fields[1].num == 0) ++colours;
        }
        // The greeting's own 185 is none of the answers.
        return professions == Got(conn, 102).size() + 1 && colours == Got(conn, 138).size();
    }
    // The item worn at a position as the server last placed it.
    u32 Placed(u32 position) {
        u32 item = 0;
        for (const loopsrv::Event& e : Events())
            if (e.kind == loopsrv::EventKind::Sent && e.conn == conn && e.msg.code == 322 && e.msg.fields.size() == 4 &&
                e.msg.fields[3].num == position)
                item = e.msg.fields[1].num;
        return item;
    }
    static std::string Utf8(const std::u16string& t) { return std::string(t.begin(), t.end()); }
    bool Until(const std::function<bool()>& done) { return WaitFor(done); }
    u32 Game() { return FrameGetChild(UiRootGet(), kUiRootGame); }
    u32 Wizard() { return FrameGetChild(Game(), kUiGameCreation); }
    u32 Child(u32 id) { return FrameGetChild(Wizard(), id); }
    bool Shown(u32 id) { return Child(id) && FrameIsVisible(Child(id)); }
    // The latest game connection whose hello named the creation token.
    u32 CreationConn() {
        u32 latest = 0;
        for (const loopsrv::Event& e : Events())
            if (e.kind == loopsrv::EventKind::Hello && e.role == loopsrv::Role::Game && e.bytes.size() >= 16 &&
                LeGet32(e.bytes.data() + 12) == creation.token)
                latest = e.conn;
        return latest;
    }
    // Character select's Create, then the play-style page's Next on its first
    // card (PvE): the wizard opens over the scene.
    void OpenTheWizard() {
        LogInToCharacterSelect();
        if (HasFatalFailure()) return;
        CreateFromCharacterSelect();
    }
    void CreateFromCharacterSelect() {
        conn = 0;
        // Clicked where the player sees it: a start after one on another set
        // (the tests share the process) lays character select out on its own forms.
        // With no character selected (as after a creation) Create stands in
        // the middle of the screen.
        const u32 select = FrameGetChild(pregame, kUiPregameCharSelect);
        const u32 create = FrameGetChild(select, kUiChSelectCharCreate);
        Click(create && FrameIsVisible(create) ? create : FrameGetChild(select, kUiChSelectCharCreateNoChar));
        u32 page = 0;
        ASSERT_TRUE(Until([&] {
            page = FrameGetChild(pregame, kUiPregameCreationPage);
            return page && UiGetScreen() == kUiScreenCreationPage;
        })) << "the play-style page";
        Steps(4);
        CtlBtnClick(FrameGetChild(page, kUiPvpPvmNext));
        const u32 before = CreationConn();
        ASSERT_TRUE(Until([&] {
            return (conn = CreationConn()) != before && Wizard() && ChCliGetOwnAgentId() == creation.agent;
        }))
            << Transcript();
        EXPECT_TRUE(FrameHasHandler(Wizard(), CharCreateProc));
        EXPECT_EQ(UiGetScreen(), kUiScreenCreation);
        EXPECT_EQ(Got(conn, 144).size(), 1u) << "the client acknowledged 397";
        Steps(4);
    }
    void Next(u32 shows) {
        Click(Child(kCharCreateStateNext));
        ASSERT_TRUE(Until([&] { return Shown(shows); })) << "state with child " << shows;
    }
    // From the name state: the name typed, then Create.
    void CreateAs(const std::u16string& name) {
        const u32 edit = FrameGetChild(FrameGetChild(Child(kCharCreateName), kCrNameEntry), kUiNameCreatorEdit);
        ASSERT_NE(edit, 0u);
        CtlEditSetText(edit, u"");
        Type(edit, name);
        ASSERT_TRUE(Until([&] { return FrameIsEnabled(Child(kCharCreateStateCreate)) != 0; })) << "a valid name";
        Click(Child(kCharCreateStateCreate));
    }
    std::vector<loopsrv::Msg> AuthGot(u32 code, size_t from) {
        std::vector<loopsrv::Msg> out;
        const auto& events = Events();
        for (size_t i = from; i < events.size(); ++i)
            if (events[i].kind == loopsrv::EventKind::Recv && events[i].role == loopsrv::Role::Auth &&
                events[i].msg.code == code)
                out.push_back(events[i].msg);
        return out;
    }
    u32 Download(u32 position) {
        const u32 download = FrameGetChild(Child(kCharCreateDoll), kCrDollDownload);
        return download ? FrameGetChild(download, position + 1) : 0;
    }
    loopsrv::CreationScenario creation;
    u32 conn = 0;
    u32 files[7] = {}, worn[7] = {};
};

TEST_F(KcUiCreationLoopTest, ACharacterIsCreatedEndToEndAndEntersTheWorld) {
    OpenTheWizard();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Shown(kCharCreateChapter));
    // The profession: the carousel's key to the next card (as the toolkit
    // delivers its registered key) asks the server, whose answer the wizard
    // shows.
    Next(kCharCreateProfession);
    size_t at = Mark();
    const FrKeyMsg forward{31, 0, 0};
    FrMsgSend(FrApiFrame(FrameGetChild(Child(kCharCreateProfession), kCrProfessionCards)), FrMsgKeyDown,
              uintptr_t(&forward), 0);
    ASSERT_TRUE(Until([&] { return !Got(conn, 102, at).empty(); })) << Transcript();
    const u32 profession = Got(conn, 102, at)[0].fields[1].num;
    EXPECT_NE(profession, 1u);
    std::u16string shown, wanted;
    ASSERT_TRUE(Until([&] {
        TArray<char16_t> text(64);
        CtlTextGetText(FrameGetChild(Child(kCharCreateProfession), kCrProfessionName), &text);
        shown.assign(text.Ptr(), text.Count());
        shown.resize(std::u16string(shown.c_str()).size());
        // The content's names of the professions, by number.
        static const char* const kNames[] = {"No Profession", "Guardian", "Tracker", "Mender", "Gravecaller",
                                             "Mindbender", "Stormcaller", "Spiritbinder", "Shade"};
        const std::string name = profession < std::size(kNames) ? kNames[profession] : "?";
        wanted.assign(name.begin(), name.end());
        return !shown.empty() && shown == wanted;
    })) << "the server's profession " << profession << ": " << Utf8(shown) << " for " << Utf8(wanted);
    Next(kCharCreateSex);
    Next(kCharCreateAppearance);
    Next(kCharCreateItemColor);
    // Two colours, the second while the first is on its way: the client
    // sends it no sooner than 500 ms (its clock) after the first change.
    ASSERT_TRUE(Until([&] { return Answered(); })) << Transcript();
    Steps(40);
    at = Mark();
    const auto colours = [&](u32 picker) {
        return FrameGetChild(FrameGetChild(Child(kCharCreateItemColor), picker), kCrPickColors);
    };
    FrameSendMessage(colours(1), GM_COLORPICK_MSG_CLICK, 3, 0);
    FrameSendMessage(colours(2), GM_COLORPICK_MSG_CLICK, 5, 0);
    ASSERT_TRUE(Until([&] { return !Got(conn, 138, at).empty(); })) << Transcript();
    Steps(400 / 16);
    EXPECT_EQ(Got(conn, 138, at).size(), 1u) << "the second colour waits";
    ASSERT_TRUE(Until([&] { return Got(conn, 138, at).size() == 2; })) << Transcript();
    EXPECT_EQ(Got(conn, 138, at)[0].fields[0].num, kHeldPosition) << "the torso";
    EXPECT_EQ(Got(conn, 138, at)[1].fields[0].num, 3u) << "the legs";
    // The torso's file is held back: its icon shows until the file comes.
    ASSERT_TRUE(Until([&] { return Download(kHeldPosition) != 0; })) << "the download icon\n" << Transcript();
    loopsrv::ServerReleaseHeldFile(server);
    ASSERT_TRUE(Until([&] { return Download(kHeldPosition) == 0; })) << "the icon goes with the file";
    // With every file there, the character wears the new items and the rest
    // (the helm only with the show-head option).
    EXPECT_TRUE(Until([&] {
        for (u32 p : {0u, 1u, 2u, 3u, 5u, 6u})
            if (Wearing(p) != Placed(p)) return false;
        return Wearing(4) == 0;
    })) << "worn: " << Wearing(0) << " " << Wearing(1) << " " << Wearing(2) << " " << Wearing(3) << " " << Wearing(4)
        << " " << Wearing(5) << " " << Wearing(6);
    Next(kCharCreateName);

    // A taken name: the error box, whose retry asks again.
    at = Mark();
    CreateAs(u"Rowan Vale");
    ASSERT_TRUE(Until([&] { return Child(kCharCreateError) != 0; })) << Transcript();
    ASSERT_EQ(Got(conn, 145, at).size(), 1u);
    EXPECT_EQ(Got(conn, 145, at)[0].fields[0].text, u"Rowan Vale");
    Steps(4);
    Click(FrameGetChild(FrameGetChild(Child(kCharCreateError), 0), DLG_MSG_CHILD_BUTTON5));
    ASSERT_TRUE(Until([&] { return Got(conn, 145, at).size() == 2; })) << "the retry sends again";
    ASSERT_TRUE(Until([&] { return Child(kCharCreateError) != 0; }));
    Steps(4);
    Click(FrameGetChild(FrameGetChild(Child(kCharCreateError), 0), DLG_MSG_CHILD_BUTTON2));
    ASSERT_TRUE(Until([&] { return Wizard() && !Child(kCharCreateError) && FrameIsEnabled(Child(kCharCreateName)); }));

    // A free name: created, used, and into the world.
    s32 slot = -1;
    FrameSendMessage(pregame, kUiPregameGetNewCharSlot, 0, uintptr_t(&slot));
    const std::u16string before = PrGetString(kPrStringSlotOrder);
    at = Mark();
    CreateAs(u"Test Three");
    ASSERT_TRUE(Until([&] { return !Got(conn, 145, at).empty(); })) << [&] {
        char16_t typed[32] = {};
        CtlEditGetText(FrameGetChild(FrameGetChild(Child(kCharCreateName), kCrNameEntry), kUiNameCreatorEdit), 32, typed);
        return "typed " + Utf8(typed) + ", create enabled " +
               std::to_string(FrameIsEnabled(Child(kCharCreateStateCreate))) + ", wizard enabled " +
               std::to_string(FrameIsEnabled(Wizard())) + ", screen " + std::to_string(UiGetScreen());
    }();
    ASSERT_TRUE(Until([&] { return !AuthGot(0x0A, at).empty(); })) << Transcript();
    EXPECT_EQ(AuthGot(0x0A, at)[0].fields[1].text, u"Test Three") << "the use-character request";
    ASSERT_TRUE(Until([&] { return FrameGetChild(Game(), kUiGameWorld) != 0; })) << Transcript();
    EXPECT_EQ(std::u16string(MsCliGetCharacterName()), u"Test Three");
    const std::vector<loopsrv::LoginCharacter> characters = loopsrv::ServerCharacters(server);
    ASSERT_EQ(characters.size(), 3u);
    EXPECT_EQ(characters[2].name, u"Test Three");
    // "Test Three" sorts between the account's two characters.
    ASSERT_GE(slot, 0);
    std::u16string expected = before;
    expected.insert(std::min<size_t>(1, expected.size()), 1, char16_t(slot + 1));
    EXPECT_EQ(std::u16string(PrGetString(kPrStringSlotOrder)), expected);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The use-character request refused: result 1 leaves creation and logs out,
// another result shows its error box (wizard child 18).
class KcUiCreationUseTest : public KcUiCreationLoopTest, public ::testing::WithParamInterface<u32> {};

TEST_P(KcUiCreationUseTest, ARefusedUseLogsOutOrShowsItsError) {
    creation.useResult = GetParam();
    loopsrv::ServerSetCreationScenario(server, creation);
    OpenTheWizard();
    if (HasFatalFailure()) return;
    for (const u32 shows : {kCharCreateProfession, kCharCreateSex, kCharCreateAppearance, kCharCreateItemColor,
                            kCharCreateName}) {
        Next(shows);
        if (HasFatalFailure()) return;
    }
    const size_t at = Mark();
    CreateAs(u"Test Three");
    ASSERT_TRUE(Until([&] { return !AuthGot(0x0A, at).empty(); })) << Transcript();
    if (GetParam() == 1) {
        // The wizard's notification 6, on which the game frame logs out.
        EXPECT_TRUE(Until([&] { return Wizard() == 0 && UiGetScreen() == kUiScreenLogin; })) << UiGetScreen();
    } else {
        EXPECT_TRUE(Until([&] { return Child(kCharCreateUseError) != 0; }));
        EXPECT_EQ(FrameGetChild(Game(), kUiGameWorld), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Results, KcUiCreationUseTest, ::testing::Values(1u, 7u));

// Creation as the local world plays it (its world file's own scenario), the
// way a player meets it: Cancel in the wizard goes back to the play-style
// page with the account still signed in, and a character made on the next
// try enters the world and, back on character select, stands there beside
// the account's others, drawn from the summary the program sent as it left.
class KcUiCreationWorldTest : public KcUiCreationLoopTest {
protected:
    void SetUp() override {
        KcUiCreationLoopTest::SetUp();
        if (HasFatalFailure()) return;
        loopsrv::WorldSetting setting;
        std::string why;
        const std::string index = contentDat.substr(0, contentDat.rfind('/')) + "/content-index.tsv";
        ASSERT_TRUE(loopsrv::WorldLoad(std::string(KV_CONTENT_SOURCE) + "/server/world.ini", config.login, index,
                                       &setting, &why))
            << why;
        ASSERT_TRUE(setting.creation.enabled) << "the world file plays creation";
        creation = setting.creation;
        loopsrv::ServerSetCreationScenario(server, creation);
    }
    bool Closed(u32 c) {
        for (const loopsrv::Event& e : Events())
            if (e.kind == loopsrv::EventKind::Close && e.conn == c) return true;
        return false;
    }
    u32 Page() { return FrameGetChild(pregame, kUiPregameCreationPage); }
};

TEST_F(KcUiCreationWorldTest, CancelStaysSignedInAndAMadeCharacterStandsOnCharacterSelect) {
    OpenTheWizard();
    if (HasFatalFailure()) return;
    const u32 cancelled = conn;
    ASSERT_TRUE(Shown(kCharCreateStateCancel));
    Click(Child(kCharCreateStateCancel));
    ASSERT_TRUE(Until([&] { return Wizard() == 0 && UiGetScreen() == kUiScreenCreationPage; }))
        << "screen " << UiGetScreen() << "\n"
        << Transcript();
    EXPECT_TRUE(Until([&] { return Closed(cancelled); })) << "the creation connection ends";
    Steps(4);
    EXPECT_EQ(UiGetScreen(), kUiScreenCreationPage) << "still signed in";
    ASSERT_NE(Page(), 0u);
    Click(FrameGetChild(Page(), kUiPvpPvmBack));
    ASSERT_TRUE(Until([] { return UiGetScreen() == kUiScreenCharSelect; })) << "screen " << UiGetScreen();

    CreateFromCharacterSelect();
    if (HasFatalFailure()) return;
    ASSERT_NE(conn, cancelled) << "a new creation connection";
    for (const u32 shows : {kCharCreateProfession, kCharCreateSex, kCharCreateAppearance, kCharCreateItemColor,
                            kCharCreateName}) {
        Next(shows);
        if (HasFatalFailure()) return;
    }
    CreateAs(u"Kestrel Moor");
    const u32 game = Game();
    ASSERT_TRUE(Until([&] { return FrameGetChild(game, kUiGameWorld) != 0; })) << Transcript();
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) == 0; }, 100)) << "the world shows";
    EXPECT_EQ(std::u16string(MsCliGetCharacterName()), u"Kestrel Moor");

    // Back to character select through the game menu.
    const size_t at = Mark();
    Press(0x1B);
    const auto menu = [] { return FrameGetChild(UiRootGet(), kUiRootExitMenu); };
    ASSERT_TRUE(Until([&] { return menu() != 0; })) << "Escape opens the menu";
    CtlBtnClick(FrameGetChild(menu(), DLG_MSG_CHILD_BUTTON4));
    const auto listed = [] {
        for (s32 i = 0; i < UiPregameGetSlotCount(); ++i)
            if (UiPregameGetSlotName(u32(i)) && std::u16string(UiPregameGetSlotName(u32(i))) == u"Kestrel Moor")
                return true;
        return false;
    };
    ASSERT_TRUE(Until([&] { return UiGetScreen() == kUiScreenCharSelect && listed(); }))
        << "screen " << UiGetScreen() << ", " << UiPregameGetSlotCount() << " slots\n"
        << Transcript();
    s32 named = 0;
    for (s32 i = 0; i < UiPregameGetSlotCount(); ++i)
        named += UiPregameGetSlotName(u32(i)) && UiPregameGetSlotName(u32(i))[0];
    EXPECT_EQ(named, 3) << "the account's two and the new one";
    // The summary the program sent is what the account now keeps.
    const std::vector<loopsrv::Msg> sent = AuthGot(0x09, at);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields[1].text, u"Kestrel Moor");
    const std::vector<loopsrv::LoginCharacter> characters = loopsrv::ServerCharacters(server);
    const auto made = std::find_if(characters.begin(), characters.end(),
                                   [](const loopsrv::LoginCharacter& c) { return c.name == u"Kestrel Moor"; });
    ASSERT_NE(made, characters.end());
    ASSERT_EQ(sent[0].fields.size(), 4u);
    EXPECT_FALSE(sent[0].fields[3].bytes.empty());
    EXPECT_EQ(made->appearance, sent[0].fields[3].bytes);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

}  // namespace
}  // namespace kcui
