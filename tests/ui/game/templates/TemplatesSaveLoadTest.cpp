// The save and load windows and the storage menu, opened as the world view
// opens them, on the store of a fresh user folder.

#include "TemplatesFixture.h"

#include <fstream>

#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "frames/FrRelation.h"
#include "frames/FrTooltip.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlMenu.h"
#include "client/AcctTemplate.h"
#include "ui/game/templates/TemplatesCode.h"
#include "ui/game/templates/TemplatesList.h"
#include "engine/controls/CtlPage.h"
#include "ui/game/templates/TemplatesLoad.h"
#include "ui/game/templates/TemplatesManage.h"
#include "ui/game/templates/TemplatesSave.h"
#include "ui/game/templates/TemplatesStorageMenu.h"
#include "ui/hud/GmChatLog.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Drives the windows the way a player would, over a store in a fresh folder. A test calls
// EnterReady, stores templates, opens a window by notification and finds its frame by name. It
// then types, selects and clicks through the helpers here, and reads the outcome from the list's
// answers, the child frames' state, the messages sent and the log of heard notifications. Template
// ids may change when a window reads the store again, so they are looked up after opening.
class TemplatesSaveLoadTest : public TemplatesFixture {
protected:
    // Has the agent's primary and no secondary, so neither the chapters nor the available
    // secondaries can make it unfit.
    static AcctSkillTemplate Fitting() {
        AcctSkillTemplate t{};
        t.primary = kPrimary;
        t.attributeCount = 1;
        t.attributes[0] = kAttrPrimary;
        t.ranks[0] = 8;
        t.skills[0] = kSkillPrimary;
        return t;
    }
    // Flag 11 is set because the equipment windows do not open for the own character without it.
    // Listening starts here, before anything is stored, so tests clear the log just before the
    // step they want to count.
    void EnterReady() {
        Enter();
        Flag11(true);
        Chapters(0xFF, 0xFF);
        Listen({UI_MSG_TEMPLATE_ADDED, UI_MSG_TEMPLATE_REPLACED, UI_MSG_TEMPLATE_REMOVED, UI_MSG_CHAT_LINE});
    }
    u32 Store(const char16_t* name, const AcctSkillTemplate& t) {
        u32 result = 0;
        Do([&] {
            // The kind is loaded before the save, so that the new template joins what is already
            // in the folder.
            AcctCliTemplateLoadKind(kTemplateSkills);
            AcctCliTemplateSaveSkill(name, &t, 1, &result);
        });
        EXPECT_EQ(result, kAcctTemplateOk) << "storing";
        return IdOf(name);
    }
    // Compares the last part of the path alone, so Sub\A is looked up as A. If two folders hold
    // the same name the last one walked wins; a missing name gives 0. It looks through skill
    // templates and no others.
    u32 IdOf(const std::u16string& path) {
        const size_t slash = path.rfind(u'\\');
        const std::u16string leaf = slash == std::u16string::npos ? path : path.substr(slash + 1);
        u32 id = 0;
        Do([&] {
            u32 cursor = 0;
            while (AcctCliTemplateNext(kTemplateSkills, &cursor))
                if (leaf == AcctCliTemplateGetName(cursor)) id = cursor;
        });
        return id;
    }
    // Any code other than the load request is taken as the save request, and a nonzero kind as
    // equipment. The result is 0 when no such window is open, which the tests check before they
    // use it.
    u32 Open(u32 code, u32 kind, u32 agent) {
        const u32 r[2] = {kind, agent};
        Notify(code, uintptr_t(r));
        Run(16);
        return Find(code == UI_MSG_TEMPLATE_LOAD_OPEN ? (kind ? u"TempltLoadEquip" : u"TempltLoadSkill")
                                                      : (kind ? u"TempltSaveEquip" : u"TempltSaveSkill"));
    }
    // The box's text, and the change it tells its window when the player types.
    void Type(u32 window, u32 child, const char16_t* text) {
        Do([&] {
            const u32 edit = FrameGetChild(window, child);
            CtlEditSetText(edit, text);
            FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    }
    // The loop runs once after the click so that what follows from it, such as the window closing,
    // has happened before the test looks.
    void Click(u32 window, u32 child) {
        Do([&] { CtlBtnClick(FrameGetChild(window, child)); });
        Run(16);
    }
    TemplatesListSelection Selection(u32 list) {
        // Starts from 9, 9 because 0, 0 is a real answer: it means the \"..\" entry. A message
        // left unanswered is thus not mistaken for it.
        TemplatesListSelection s{9, 9};
        Do([&] { FrameSendMessage(list, TEMPLATES_LIST_MSG_GET_SELECTION, uintptr_t(&s), 0); });
        return s;
    }
    void Select(u32 list, u32 id, u32 isTemplate) {
        const TemplatesListSelection s{id, isTemplate};
        Do([&] { FrameSendMessage(list, TEMPLATES_LIST_MSG_SELECT, uintptr_t(&s), 0); });
    }
    std::u16string Folder(u32 list) {
        char16_t path[kTemplatesPathUnits] = {};
        Do([&] { FrameSendMessage(list, TEMPLATES_LIST_MSG_GET_FOLDER, uintptr_t(path), 0); });
        return path;
    }
    // A child that does not exist counts as not shown, and Enabled below treats it the same way,
    // so callers need no separate check for it.
    static bool Shown(u32 window, u32 child) {
        const u32 c = FrameGetChild(window, child);
        return c && FrameIsVisible(c);
    }
    static bool Enabled(u32 window, u32 child) {
        const u32 c = FrameGetChild(window, child);
        return c && FrameIsEnabled(c);
    }
};

// Keys reach the world view once it has its area.
class TemplatesKeysTest : public TemplatesSaveLoadTest {
protected:
    // Set in the constructor because SetUp runs after it, and the fixture needs the value by then.
    TemplatesKeysTest() { layOut = true; }
};

// The first press of J opens the skill load window and the second closes it, so the same key acts
// as a switch. K and M belong to equipment and follow flag 11.
TEST_F(TemplatesKeysTest, KeyActionsOpenAndCloseTheWindowsOfTheirKind) {
    EnterReady();
    Bind(210, 'J');
    Bind(209, 'K');
    Bind(212, 'M');
    auto press = [&](u32 key) {
        KeyDown(key);
        KeyUp(key);
        Run(32);
    };
    press('J');
    EXPECT_NE(Find(u"TempltLoadSkill"), 0u) << "opened through the load request";
    press('J');
    EXPECT_EQ(Find(u"TempltLoadSkill"), 0u) << "closed through the close request";
    // With the flag clear neither equipment key opens a window. K is pressed again once the flag
    // is back, which shows that the flag held it off and not the key binding.
    Flag11(false);
    press('K');
    press('M');
    EXPECT_EQ(Find(u"TempltLoadEquip"), 0u);
    EXPECT_EQ(Find(u"TempltSaveEquip"), 0u);
    Flag11(true);
    press('K');
    EXPECT_NE(Find(u"TempltLoadEquip"), 0u);
}

// The name box steers the list: a full name selects a template, a name ending in a backslash
// selects a folder and swaps the save button for the open button. Saving under a stored name
// replaces that template.
TEST_F(TemplatesSaveLoadTest, TheSaveWindowPicksWhatIsTypedAndOverwritesByName) {
    EnterReady();
    Store(u"Tank", Fitting());
    Store(u"Sub\\A", Fitting());
    const u32 w = Open(UI_MSG_TEMPLATE_SAVE_OPEN, kTemplateSkills, kAgent);
    ASSERT_NE(w, 0u);
    const u32 tank = IdOf(u"Tank");  // the list read the store again
    const u32 list = FrameGetChild(w, kTemplatesSaveList);
    EXPECT_TRUE(Shown(w, kTemplatesSaveSave));
    EXPECT_FALSE(Enabled(w, kTemplatesSaveSave)) << "no name yet";

    // A stored name, whatever its case, selects its template.
    Type(w, kTemplatesSaveName, u"tank");
    EXPECT_EQ(Selection(list).id, tank);
    EXPECT_EQ(Selection(list).isTemplate, 1u);
    EXPECT_TRUE(Enabled(w, kTemplatesSaveSave));

    // "sub\" selects the folder and empties the name; Enter opens it.
    Type(w, kTemplatesSaveName, u"sub\\");
    EXPECT_EQ(Selection(list).isTemplate, 0u);
    EXPECT_NE(Selection(list).id, 0u);
    EXPECT_FALSE(Shown(w, kTemplatesSaveSave));
    EXPECT_TRUE(Shown(w, kTemplatesSaveOpen));
    // The first unit starts nonzero, so reading 0 afterwards means that the box's empty text was
    // really copied.
    char16_t typed[8] = {1};
    Do([&] { CtlEditGetText(FrameGetChild(w, kTemplatesSaveName), 8, typed); });
    EXPECT_EQ(typed[0], 0);
    Click(w, kTemplatesSaveOpen);
    EXPECT_EQ(Folder(list), u"\\Sub\\");
    // "..\" selects "..".
    Type(w, kTemplatesSaveName, u"..\\");
    // The parent entry has id 0, while a real folder has a nonzero id, as the check on Sub above
    // shows. Both have isTemplate 0, so the id is what tells them apart.
    EXPECT_EQ(Selection(list).id, 0u);
    EXPECT_EQ(Selection(list).isTemplate, 0u);
    Click(w, kTemplatesSaveOpen);
    EXPECT_EQ(Folder(list), u"\\");

    // Saving over Tank changes it; nothing is added; the window closes.
    Type(w, kTemplatesSaveName, u"Tank");
    Log().clear();
    Click(w, kTemplatesSaveSave);
    EXPECT_EQ(HeardCount(UI_MSG_TEMPLATE_REPLACED), 1u);
    EXPECT_EQ(HeardCount(UI_MSG_TEMPLATE_ADDED), 0u);
    EXPECT_TRUE(Reported(50529));
    EXPECT_EQ(Find(u"TempltSaveSkill"), 0u);
}

TEST_F(TemplatesSaveLoadTest, SavesTheStoreRefusesAreReported) {
    EnterReady();
    // This save comes first for a reason: an output stream creates no folders, so the skills
    // folder must exist before the file Locked is put into it.
    Store(u"Keep", Fitting());
    // A file where the folder should be: the template cannot be written.
    std::ofstream(folder + "/Templates/Skills/Locked") << "x";
    struct Case {
        const char16_t* name;
        u32 text;
    };
    // The first two names fail in different ways and have their own texts. The last one succeeds,
    // with the same report 50529 that an overwriting save gives, and shows that the earlier
    // refusals do not block later saves.
    const Case cases[] = {{u"Locked\\X", 54103}, {u"...", 54104}, {u"New one", 50529}};
    for (const Case& c : cases) {
        const u32 w = Open(UI_MSG_TEMPLATE_SAVE_OPEN, kTemplateSkills, kAgent);
        ASSERT_NE(w, 0u);
        Type(w, kTemplatesSaveName, c.name);
        // Cleared for each name, so that a report left from the previous round cannot satisfy this
        // one.
        Log().clear();
        Click(w, kTemplatesSaveSave);
        EXPECT_TRUE(Reported(c.text)) << c.text;
        EXPECT_EQ(Find(u"TempltSaveSkill"), 0u) << "closed after any attempt";
    }
}

// A typed name is not enough for equipment: the button is shown but stays disabled until the
// character's equipment is known. A notification that names the agent but brings no equipment does
// not change that.
TEST_F(TemplatesSaveLoadTest, AnEquipmentSaveWaitsForTheCharactersEquipment) {
    EnterReady();
    const u32 w = Open(UI_MSG_TEMPLATE_SAVE_OPEN, kTemplateEquipment, kAgent);
    ASSERT_NE(w, 0u);
    Type(w, kTemplatesSaveName, u"Gear");
    EXPECT_TRUE(Shown(w, kTemplatesSaveSave));
    EXPECT_FALSE(Enabled(w, kTemplatesSaveSave));
    const u32 agentWord[1] = {kAgent};
    Notify(UI_MSG_INVENTORY_BLOCK, uintptr_t(agentWord));
    EXPECT_FALSE(Enabled(w, kTemplatesSaveSave)) << "no block came with it";
}

TEST_F(TemplatesSaveLoadTest, TheLoadWindowLoadsOnlyWhatFits) {
    EnterReady();
    AcctSkillTemplate other{};
    other.primary = kOther;
    Store(u"Fit", Fitting());
    Store(u"Unfit", other);
    const u32 w = Open(UI_MSG_TEMPLATE_LOAD_OPEN, kTemplateSkills, kAgent);
    ASSERT_NE(w, 0u);
    // Taken after the window has opened, because opening it reads the store again and the ids
    // returned by Store may no longer hold.
    const u32 fit = IdOf(u"Fit"), unfit = IdOf(u"Unfit");
    const u32 list = FrameGetChild(w, kTemplatesLoadList);
    EXPECT_FALSE(Enabled(w, kTemplatesLoadLoad)) << "nothing selected";
    // The list keys a template by 2 * id + 1, so a template with id 5 is entry 11.
    EXPECT_EQ(TemplatesListEntryUnfit(list, 2 * unfit + 1), 1u);
    Select(list, unfit, 1);
    EXPECT_FALSE(Enabled(w, kTemplatesLoadLoad));
    Select(list, fit, 1);
    EXPECT_TRUE(Enabled(w, kTemplatesLoadLoad));
    ForgetSent();
    Click(w, kTemplatesLoadLoad);
    EXPECT_EQ(AllSent(17).size(), 1u);
    EXPECT_EQ(AllSent(99).size(), 1u);
    EXPECT_TRUE(Reported(50524));
    EXPECT_EQ(Find(u"TempltLoadSkill"), 0u);

    // The hero goes: the overlay says so and nothing loads any more.
    Character(kHero, kPrimary, 0);
    const u32 h = Open(UI_MSG_TEMPLATE_LOAD_OPEN, kTemplateSkills, kHero);
    ASSERT_NE(h, 0u);
    // The fitting template is selected and the button enabled before the hero leaves, so the
    // disabled button afterwards is due to the removal and not to a missing selection.
    Select(FrameGetChild(h, kTemplatesLoadList), IdOf(u"Fit"), 1);
    EXPECT_TRUE(Enabled(h, kTemplatesLoadLoad));
    const u32 removed[4] = {1, kHero, kAgent, 3};
    Notify(UI_MSG_PARTY_HERO_REMOVED, uintptr_t(removed));
    EXPECT_NE(FrameGetChild(h, kTemplatesLoadGone), 0u);
    EXPECT_FALSE(Enabled(h, kTemplatesLoadLoad));
}

// While the party is busy (battle selection, a party state) no skill
// template loads, in the load window or from a code; equipment still does.
TEST_F(TemplatesSaveLoadTest, ABusyPartyLoadsNoSkillTemplate) {
    EnterReady();
    Store(u"Fit", Fitting());
    const u32 w = Open(UI_MSG_TEMPLATE_LOAD_OPEN, kTemplateSkills, kAgent);
    ASSERT_NE(w, 0u);
    Select(FrameGetChild(w, kTemplatesLoadList), IdOf(u"Fit"), 1);
    char16_t code[kAcctTemplateCodeUnits] = {};
    const AcctSkillTemplate fit = Fitting();
    Do([&] { AcctTemplateEncodeSkill(&fit, code); });
    // The code window gets the same template as an encoded text, so both windows hold something
    // that fits and differ only in where it came from.
    const GmChatTemplateOpen link{0, kTemplateSkills, code, u"Fit"};
    Notify(UI_MSG_TEMPLATE_OPEN, uintptr_t(&link));
    Run(16);
    const u32 c = Find(u"TempltCodeSkill");
    ASSERT_NE(c, 0u);
    struct Step {
        u32 message;  // party message: 443 selection on, 444 off
        bool loads;
    };
    // The first step sends no message and gives the starting state. Then 443 must disable both
    // buttons and 444 enable them again, with the windows left open and the selection untouched.
    for (const Step& step : {Step{0, true}, Step{443, false}, Step{444, true}}) {
        if (step.message) ASSERT_TRUE(Recv(step.message, {}));
        Run(16);
        EXPECT_EQ(Enabled(w, kTemplatesLoadLoad), step.loads) << step.message;
        EXPECT_EQ(Enabled(c, kTemplatesCodeLoad), step.loads) << step.message;
    }
}

TEST_F(TemplatesSaveLoadTest, TheStorageMenuOffersAndGreysByOpenWindows) {
    EnterReady();
    u32 menu = 0;
    Do([&] { menu = FrameCreate(View(), 0, 902, TemplatesStorageMenuProc, 0, nullptr); });
    ASSERT_NE(menu, 0u);
    // Reads the entries from the drop-down's child 1 and returns an empty list if that child is
    // not there. The order is part of the result: load, save, manage, code, which is why the
    // checks below can index 1 for save and 3 for code.
    auto entries = [&] {
        std::vector<std::pair<u32, bool>> out;  // {command, enabled}
        Do([&] {
            const u32 drop = FrameGetChild(menu, 0);
            const u32 list = FrameGetChild(drop, 1);
            if (!list) return;
            // Every entry has key 0: walked as children, in the order they were added.
            for (u32 c = FrameGetRelative(list, FR_REL_FIRST_SIBLING, 0); c;
                 c = FrameGetRelative(list, FR_REL_NEXT_SIBLING, c))
                out.push_back({FrameGetUserValue(c), FrameIsEnabled(c) != 0});
        });
        return out;
    };
    // Stands in for a click: the menu hands out its button, and the button's opened notification
    // is sent to its parent.
    auto open = [&] {
        Do([&] {
            u32 button = 0;
            FrameSendMessage(FrameGetChild(menu, 0), UI_DROP_MENU_MSG_GET_BUTTON, 0, uintptr_t(&button));
            FrameNotifyParent(button, UI_DROP_BTN_NOTIFY_OPENED, 0, 0);
        });
    };
    using E = std::vector<std::pair<u32, bool>>;
    Do([&] { FrameSendMessage(menu, TEMPLATES_MENU_MSG_KIND, kTemplateSkills, 0); });
    open();
    EXPECT_EQ(entries(), (E{{kTemplatesMenuManage, true}, {kTemplatesMenuCode, true}})) << "no agent";
    // The drop-down is already open and is not opened again, so the load and save entries must
    // appear in it as soon as the agent is set.
    Do([&] { FrameSendMessage(menu, TEMPLATES_MENU_MSG_AGENT, kAgent, 0); });
    EXPECT_EQ(entries(), (E{{kTemplatesMenuLoad, true}, {kTemplatesMenuSave, true}, {kTemplatesMenuManage, true},
                            {kTemplatesMenuCode, true}}));
    // The save window opens: its entry greys; it closes: available again, the drop-down still open.
    Open(UI_MSG_TEMPLATE_SAVE_OPEN, kTemplateSkills, kAgent);
    EXPECT_EQ(entries()[1], (std::pair<u32, bool>{kTemplatesMenuSave, false}));
    const u32 close[1] = {6};
    Notify(UI_MSG_TEMPLATE_CLOSE, uintptr_t(close));
    EXPECT_EQ(entries()[1], (std::pair<u32, bool>{kTemplatesMenuSave, true}));
    // The code entry is asked as the equipment code window for both kinds.
    const GmChatTemplateOpen code{0, kTemplateEquipment, u"", u"x"};
    Notify(UI_MSG_TEMPLATE_OPEN, uintptr_t(&code));
    // The entries are rebuilt on request here, before the code entry is read. The save entry above
    // changed without this message.
    Do([&] { FrameSendMessage(FrameGetChild(menu, 0), UI_DROP_MENU_MSG_REFILL, 0, 0); });
    EXPECT_EQ(entries()[3], (std::pair<u32, bool>{kTemplatesMenuCode, false}));
    // Picking save asks the world view for the window.
    const u32 drop = FrameGetChild(menu, 0);
    Do([&] { FrameNotifyParent(drop, UI_DROP_MENU_NOTIFY_PICKED, kTemplatesMenuSave, 0); });
    Run(16);
    EXPECT_NE(Find(u"TempltSaveSkill"), 0u);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// Adds access to the manage window's pages. There is one per kind, with its own list, buttons and
// rename dialog, so the tests address the page and not the window.
class TemplatesManageTest : public TemplatesSaveLoadTest {
protected:
    u32 Page(u32 w, u32 kind) {
        u32 page = 0;
        // The kind itself serves as the page's index.
        Do([&] { page = CtlPageGetPage(FrameGetChild(w, kTemplatesManagePages), s32(kind)); });
        return page;
    }
};

TEST_F(TemplatesManageTest, DeletesAndRenamesWithTheirReports) {
    EnterReady();
    Store(u"A", Fitting());
    Store(u"B", Fitting());
    const u32 kinds[1] = {kTemplateNone};
    Notify(UI_MSG_TEMPLATE_MANAGE_OPEN, uintptr_t(kinds));
    Run(16);
    const u32 w = Find(u"TempltManage");
    ASSERT_NE(w, 0u);
    const u32 page = Page(w, kTemplateSkills);
    ASSERT_NE(page, 0u);
    EXPECT_TRUE(FrameIsVisible(page)) << "kind none opens on the skills page";
    const u32 list = FrameGetChild(page, kTemplatesManageList);
    // Rename is offered with nothing selected, and does nothing then.
    EXPECT_TRUE(Enabled(page, kTemplatesManageRename));
    Click(page, kTemplatesManageRename);
    EXPECT_EQ(FrameGetChild(page, kTemplatesManageDialog), 0u);

    // Delete B: the entry goes through the store's notification, no reload.
    Select(list, IdOf(u"B"), 1);
    ASSERT_TRUE(Enabled(page, kTemplatesManageDelete));
    Log().clear();
    Click(page, kTemplatesManageDelete);
    EXPECT_EQ(HeardCount(UI_MSG_TEMPLATE_REMOVED), 1u);
    EXPECT_TRUE(Reported(54102));
    EXPECT_EQ(IdOf(u"B"), 0u);

    // Rename A to Sub\A: moved into a new folder Sub.
    Select(list, IdOf(u"A"), 1);
    Click(page, kTemplatesManageRename);
    // The dialog is a child of the page and exists only while a rename is going on. That is why
    // its absence is checked after the click without a selection and again after a successful
    // rename.
    const u32 dialog = FrameGetChild(page, kTemplatesManageDialog);
    ASSERT_NE(dialog, 0u);
    EXPECT_FALSE(Enabled(dialog, kTemplatesRenameOk));
    Type(dialog, kTemplatesRenameName, u"Sub\\A");
    EXPECT_TRUE(Enabled(dialog, kTemplatesRenameOk));
    Log().clear();
    Click(dialog, kTemplatesRenameOk);
    EXPECT_TRUE(Reported(63269));
    EXPECT_EQ(FrameGetChild(page, kTemplatesManageDialog), 0u);
    // Checks the disk and not only the store: the path typed as a new name becomes a folder and a
    // file with the ending .txt.
    EXPECT_TRUE(std::filesystem::exists(folder + "/Templates/Skills/Sub/A.txt"));

    // A name that exists: refused, the old one kept.
    Store(u"C", Fitting());
    Store(u"D", Fitting());
    Select(list, IdOf(u"C"), 1);
    Click(page, kTemplatesManageRename);
    const u32 again = FrameGetChild(page, kTemplatesManageDialog);
    ASSERT_NE(again, 0u);
    Type(again, kTemplatesRenameName, u"D");
    Log().clear();
    Click(again, kTemplatesRenameOk);
    EXPECT_TRUE(Reported(63270));
    // C must still be found after the refusal, so the check for an existing target has to come
    // before the old template is touched.
    EXPECT_NE(IdOf(u"C"), 0u);

    // The close button closes the window.
    Click(page, kTemplatesManageClose);
    EXPECT_EQ(Find(u"TempltManage"), 0u);
}

}  // namespace
}  // namespace kvtest

// What the player sees of the load window and of the storage menu, laid out
// by the content's placement: a fit template and a greyed one, the summary
// of the selected template with its skill icons, and the menu's open
// drop-down with its entry icons. The art is flat-coloured sheets and the
// harness has no string file, so the pictures hold icons and layout. To
// make the goldens again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='TemplatesGolden.*'
#include "../DialogArt.h"

namespace kvtest {
namespace {

class TemplatesGolden : public TemplatesSaveLoadTest {
protected:
    TemplatesGolden() { layOut = true; }
    void SetUp() override {
        TemplatesSaveLoadTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this one has to
        // stop by itself instead of working on a half-built fixture.
        if (HasFatalFailure()) return;
        const std::u16string forms = ContentForms("GmView-Dialog");
        ASSERT_NE(forms.find(u"TempltLoadSkill="), std::u16string::npos) << "the content's forms";
        // The forms file has to be written before DialogFormsLoad reads it, and both before a
        // window opens, or the window would not get the content's placement.
        WriteText(kDialogFormsFile, forms);
        Do([] { DialogFormsLoad(); });
        WriteDialogArt();
        // Flat sheets stand for the list's, the skills' and the menu's art. Their file ids are
        // also what the tests look for in the draw list.
        InvWriteSheet(kTemplatesListIcons, 64, 16, 16, 16);
        InvWriteSheet(265577, 64, 32, 24, 24);
        InvWriteSheet(265579, 128, 64, 24, 24);
        InvWriteSheet(152636, 32, 32, 32, 32);
    }
};

TEST_F(TemplatesGolden, TheLoadWindowShowsAFitAndAGreyedTemplateAndTheSummary) {
    EnterReady();
    ShowWindow();
    AcctSkillTemplate other{};
    other.primary = kOther;
    Store(u"Fit", Fitting());
    Store(u"Unfit", other);
    const u32 w = Open(UI_MSG_TEMPLATE_LOAD_OPEN, kTemplateSkills, kAgent);
    ASSERT_NE(w, 0u);
    Select(FrameGetChild(w, kTemplatesLoadList), IdOf(u"Fit"), 1);
    Run(400);
    ASSERT_TRUE(Enabled(w, kTemplatesLoadLoad));
    u32 icons = 0;
    // Each comparison adds 0 or 1, so this counts the draw items that use the list's icon sheet.
    // Two stored templates give 2, whether greyed or not.
    for (const GameUiDrawItem& d : DrawList(w)) icons += d.file == kTemplatesListIcons;
    EXPECT_EQ(icons, 2u) << "one icon per template";
    Golden("templates-load", 8, 400);
}

TEST_F(TemplatesGolden, TheStorageMenusDropDownShowsItsEntries) {
    EnterReady();
    ShowWindow();
    u32 menu = 0;
    Do([&] {
        menu = FrameCreate(View(), 0, 902, TemplatesStorageMenuProc, 0, nullptr);
        // The menu is created directly in the view, so the test gives it its place and size
        // itself.
        FrameSetRect(menu, {400, 500}, {32, 32});
        FrameSendMessage(menu, TEMPLATES_MENU_MSG_KIND, kTemplateSkills, 0);
        FrameSendMessage(menu, TEMPLATES_MENU_MSG_AGENT, kAgent, 0);
    });
    ASSERT_NE(menu, 0u);
    Run(32);
    Do([&] {
        u32 button = 0;
        FrameSendMessage(FrameGetChild(menu, 0), UI_DROP_MENU_MSG_GET_BUTTON, 0, uintptr_t(&button));
        FrameNotifyParent(button, UI_DROP_BTN_NOTIFY_OPENED, 0, 0);
    });
    Run(400);
    u32 entries = 0;
    bool icons = false;
    Do([&] {
        const u32 list = FrameGetChild(FrameGetChild(menu, 0), 1);
        // Starting from 0 when there is no list ends the loop at once, and the count of 0 then
        // fails the check below. Only displayed entries are counted, as hidden ones would not be
        // in the picture.
        for (u32 c = list ? FrameGetRelative(list, FR_REL_FIRST_SIBLING, 0) : 0; c;
             c = FrameGetRelative(list, FR_REL_NEXT_SIBLING, c))
            entries += FrameIsDisplayed(c) != 0;
    });
    for (const GameUiDrawItem& d : DrawList(menu)) icons |= d.file == 265579;
    EXPECT_EQ(entries, 4u) << "load, save, manage and code";
    EXPECT_TRUE(icons) << "the entries' icons";
    Golden("templates-storage-menu", 8, 400);
}

}  // namespace
}  // namespace kvtest
