// The summary pane, the template list and the code window, on the store of
// a fresh user folder and the world view's requests.

#include "TemplatesFixture.h"

#include <fstream>

#include "base/rtl/Array.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "ui/UiMsg.h"
#include "ui/game/controls/GmCtlItemImage.h"
#include "ui/game/templates/TemplatesCode.h"
#include "ui/game/templates/TemplatesList.h"
#include "ui/game/templates/TemplatesSummary.h"
#include "ui/hud/GmChat.h"
#include "ui/hud/GmChatLog.h"
#include "const/ConstChar.h"
#include "const/ConstMission.h"
#include "ui/game/controls/GmCtlSkImage.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// The vector is a static shared by every test in the process, so what one test collects is still
// there for the next. SetUp empties it, and that is what lets a test assert an exact count.
std::vector<std::u16string>& Inserted() {
    static std::vector<std::u16string> s;
    return s;
}
// Keeps what is offered to the chat input.
u32 ChatProbeProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_CHAT_INSERT_TEXT) {
        // The text is copied at once, so the sender's pointer need only hold for the call. A null
        // pointer adds nothing, yet the message still counts as handled and does not reach
        // FrameDefProc.
        if (w) Inserted().push_back(reinterpret_cast<const char16_t*>(w));
        return 0;
    }
    return FrameDefProc(info, w, l);
}

// The skill each icon was last told to show, by slot.
u32 g_iconSkill[8];
// Pushed onto the icons of a summary body, where the child id 0 to 7 is the skill slot. It only
// listens: the message goes on to FrameDefProc after the note is taken.
u32 IconRecorder(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == GM_SKIMAGE_MSG_SKILL) {
        const u32 slot = FrameGetChildId(info->frameId);
        // A frame with a child id of 8 or more is passed over, which keeps the write inside the
        // array.
        if (slot < 8) g_iconSkill[slot] = u32(w);
    }
    return FrameDefProc(info, w, l);
}

// Calls into the controls and the template store are wrapped in Do, with results brought out
// through captured locals. The helpers below do that themselves, so tests call them directly and
// not from inside a Do.
class TemplatesWindowsTest : public TemplatesFixture {
protected:
    void SetUp() override {
        TemplatesFixture::SetUp();
        Inserted().clear();
    }
    // The base case for the tests: the primary is kPrimary, with one attribute at rank 8 and one
    // skill in slot 0. Everything else is zero from the initialiser. Tests make their misfits by
    // changing one field of a copy, so a change here shifts several expectations.
    static AcctSkillTemplate Fitting() {
        AcctSkillTemplate t{};
        t.primary = kPrimary;
        t.attributeCount = 1;
        t.attributes[0] = kAttrPrimary;
        t.ranks[0] = 8;
        t.skills[0] = kSkillPrimary;
        return t;
    }
    // Returns a string by value. A c_str() taken from it in an argument list lasts until that
    // whole call has ended, which covers the use inside OpenCode.
    std::u16string Code(const AcctSkillTemplate& t) {
        char16_t code[kAcctTemplateCodeUnits];
        AcctTemplateEncodeSkill(&t, code);
        return code;
    }
    // The kind is loaded before the save, within the same Do. The return value is the store's
    // result code, to be compared with kAcctTemplateOk.
    u32 Save(const char16_t* name, const AcctSkillTemplate& t) {
        u32 result = 0;
        Do([&] {
            AcctCliTemplateLoadKind(kTemplateSkills);
            AcctCliTemplateSaveSkill(name, &t, 1, &result);
        });
        return result;
    }
    // The request is a local passed by address, and the code and name are pointers too. All of
    // them stay alive through both Notify and Run, so the window can be looked up as soon as this
    // returns.
    void OpenCode(u32 agent, u32 kind, const char16_t* code, const char16_t* name) {
        const GmChatTemplateOpen open{agent, kind, code, name};
        Notify(UI_MSG_TEMPLATE_OPEN, uintptr_t(&open));
        Run(16);
    }
    u32 Window(const char16_t* name) { return Find(name); }
    // False covers three cases: no window, no such child, or a disabled child. A test that expects
    // false should first assert that the window exists, or the answer says little.
    bool Enabled(u32 window, u32 child) {
        const u32 b = window ? FrameGetChild(window, child) : 0;
        return b && FrameIsEnabled(b);
    }
    // Gives the text with its markup, so a tag such as the warning colour can be searched for. An
    // empty array is answered before its pointer is read as a terminated string.
    std::u16string Source(u32 frame) {
        TArray<char16_t> t(64);
        Do([&] { CtlTextMlGetSourceText(frame, &t); });
        return t.Count() ? std::u16string(t.Ptr()) : std::u16string();
    }
    // Null becomes an empty string, so a text lookup that finds nothing can still be compared.
    static std::u16string Coded(const u16* c) { return c ? std::u16string(TextChars(c)) : std::u16string(); }
    std::u16string EditText(u32 edit) {
        char16_t buffer[300] = {};
        Do([&] { CtlEditGetText(edit, 300, buffer); });
        return buffer;
    }
    // The frame is always child 900 of the view. A test that needs several frames in turn destroys
    // one before making the next, so that the id stays unambiguous.
    u32 Make(FrProc proc, u32 style = 0) {
        u32 f = 0;
        Do([&] { f = FrameCreate(View(), style, 900, proc, 0, nullptr); });
        return f;
    }
};

// Each case sends a request while the window of the case before is still open, so the checks also
// cover refilling an open window. The three buttons have separate conditions: load needs a code
// that fits the character, save needs only a code that decodes, and link needs a decoded code and
// a name.
TEST_F(TemplatesWindowsTest, TheCodeWindowDecodesOnlyItsKind) {
    Enter();
    Flag11(true);
    Chapters(0xFF, 0xFF);
    AcctEquipmentTemplate equip{};
    equip.pieceCount = 1;
    equip.pieces[0] = {2, 5, 0, {}, 0};
    char16_t equipCode[kAcctTemplateCodeUnits];
    AcctTemplateEncodeEquipment(&equip, equipCode);
    AcctSkillTemplate other{};
    other.primary = kOther;
    struct Case {
        const char* what;
        std::u16string code, name;
        bool load, save, link;
    };
    // The second case separates load from save: kOther differs from the character's primary, so
    // the template cannot be loaded but may still be stored or linked. The last two fail to decode
    // as skills, and all three buttons go off.
    const Case cases[] = {
        {"a fitting code", Code(Fitting()), u"Tank", true, true, true},
        {"another primary's: no load", Code(other), u"Tank", false, true, true},
        {"no name: no link", Code(Fitting()), u"", true, true, false},
        {"an equipment code is no skill template", equipCode, u"Tank", false, false, false},
        {"not a code", u"!!notacode", u"Tank", false, false, false},
    };
    for (const Case& c : cases) {
        OpenCode(0, kTemplateSkills, c.code.c_str(), c.name.c_str());
        const u32 w = Window(u"TempltCodeSkill");
        ASSERT_NE(w, 0u) << c.what;
        // Holds for the undecodable cases as well: the field keeps the text as it was given and
        // only the buttons react.
        EXPECT_EQ(EditText(FrameGetChild(w, kTemplatesCodeEdit)), c.code) << c.what;
        EXPECT_EQ(EditText(FrameGetChild(w, kTemplatesCodeName)), c.name) << c.what;
        EXPECT_EQ(Enabled(w, kTemplatesCodeLoad), c.load) << c.what;
        EXPECT_EQ(Enabled(w, kTemplatesCodeSave), c.save) << c.what;
        EXPECT_EQ(Enabled(w, kTemplatesCodeLink), c.link) << c.what;
    }
    // A request without a code or a name opens nothing, and neither does another kind.
    Do([&] { FrameDestroy(Window(u"TempltCodeSkill")); });
    // The window was destroyed just before, so finding none afterwards shows that these requests
    // opened nothing. With the old window still up, the lookup would find that one.
    OpenCode(0, kTemplateSkills, nullptr, u"x");
    OpenCode(0, kTemplateSkills, u"x", nullptr);
    OpenCode(0, 7, u"x", u"x");
    EXPECT_EQ(Window(u"TempltCodeSkill"), 0u);
    EXPECT_EQ(Window(u"TempltCodeEquip"), 0u);
}

// Follows a link the whole way: from the code window's button through the insert notification to
// the probe, then through the chat log's rewriter and back into a template.
TEST_F(TemplatesWindowsTest, TheChatLinkCarriesBaseSkillsAndANameThatCannotBreakIt) {
    Enter();
    Flag11(true);
    Chapters(0xFF, 0xFF);
    Make(ChatProbeProc);
    u32 probe = 0;
    Do([&] {
        probe = FrameGetChild(View(), 900);
        // Registers the probe for the notification, so that the button's text arrives at
        // ChatProbeProc.
        FrameRegisterNotify(probe, UI_MSG_CHAT_INSERT_TEXT);
    });
    AcctSkillTemplate t = Fitting();
    // Slots 1 and 2 hold ids that must not go out as they are. After the round trip below,
    // kSkillVariant has become kSkillBase and kSkillShown has become kSkillStored.
    t.skills[1] = kSkillVariant;
    t.skills[2] = kSkillShown;
    // The name holds the characters that delimit a link. Dropping the three of them from the eight
    // leaves "Evilx", five characters, which is what the parsed link must carry.
    OpenCode(0, kTemplateSkills, Code(t).c_str(), u"Evil];[x");
    const u32 w = Window(u"TempltCodeSkill");
    ASSERT_NE(w, 0u);
    Do([&] { CtlBtnClick(FrameGetChild(w, kTemplatesCodeLink)); });
    ASSERT_EQ(Inserted().size(), 1u);
    const std::u16string labels[2] = {u"S", u"E"};
    std::vector<GmChatLinkRecord> links;
    // Parsing with the chat log's own code shows what a reader would get. A bracket left in the
    // name could end the link early or start a second one, hence the check for exactly one.
    GmChatLogRewrite(0, u"<quote>" + Inserted()[0], labels, 0, &links);
    ASSERT_EQ(links.size(), 1u) << "one link, however the name was";
    EXPECT_EQ(links[0].name, u"Evilx");
    AcctSkillTemplate back{};
    u32 result = 0;
    ASSERT_EQ(AcctTemplateDecodeSkill(links[0].code.c_str(), &back, &result), 1u);
    EXPECT_EQ(back.skills[1], kSkillBase);
    EXPECT_EQ(back.skills[2], kSkillStored);

    // A long name is cut so that the link fits the chat input.
    const std::u16string link = TemplatesChatLink(std::u16string(300, u'a').c_str(), Code(t).c_str());
    EXPECT_LE(link.size(), kGmChatInsertLimit);
    // The closing bracket must survive the cut: it is the name that gets shorter, not the end of
    // the link.
    EXPECT_EQ(link.back(), u']');
    // A name made only of delimiters is empty once they are dropped, and then there is no link at
    // all, not one with a blank name.
    EXPECT_EQ(TemplatesChatLink(u"[];", Code(t).c_str()), u"") << "nothing left of the name";
}

TEST_F(TemplatesWindowsTest, TheOwnCharactersCodeWindowShowsWhatItCaptured) {
    Enter();
    Flag11(true);
    Chapters(0xFF, 0xFF);
    // With an agent given, the empty strings are filled in by a capture from that character. They
    // must be empty and not null, since a null code or name opens no window.
    OpenCode(kAgent, kTemplateSkills, u"", u"");
    const u32 w = Window(u"TempltCodeSkill");
    ASSERT_NE(w, 0u);
    AcctSkillTemplate captured{};
    Do([&] { TemplatesCaptureSkill(kAgent, &captured); });
    // The expected code comes from capturing the same agent directly, so the test does not depend
    // on which skills the character has.
    EXPECT_EQ(EditText(FrameGetChild(w, kTemplatesCodeEdit)), Code(captured));
    EXPECT_TRUE(Enabled(w, kTemplatesCodeLoad));

    // Equipment waits for the character's equipment block: nothing to act on yet.
    OpenCode(kAgent, kTemplateEquipment, u"", u"");
    const u32 e = Window(u"TempltCodeEquip");
    ASSERT_NE(e, 0u);
    EXPECT_EQ(EditText(FrameGetChild(e, kTemplatesCodeEdit)), u"");
    EXPECT_FALSE(Enabled(e, kTemplatesCodeLoad));
    EXPECT_FALSE(Enabled(e, kTemplatesCodeSave));
    EXPECT_FALSE(Enabled(e, kTemplatesCodeLink));
    // A block notification without a block leaves it uncaptured.
    const u32 agentWord[1] = {kAgent};
    // The payload is the address of an array whose first word is the agent id. It names the right
    // character, so it is the absence of equipment data that keeps the save button off.
    Notify(UI_MSG_INVENTORY_BLOCK, uintptr_t(agentWord));
    EXPECT_FALSE(Enabled(e, kTemplatesCodeSave));
}

// One pane is used throughout. Each message replaces what was shown before, so the checks cover
// both the new body and the removal of the old one.
TEST_F(TemplatesWindowsTest, TheSummaryMarksWhatDoesNotFitAndShowsStoredTemplates) {
    Enter();
    Flag11(true);
    Chapters(0xFF, 0xFF);
    const u32 s = Make(TemplatesSummaryProc);
    ASSERT_NE(s, 0u);
    const std::u16string warning = u"<c=@Warning>";
    AcctSkillTemplate other = Fitting();
    other.primary = kOther;
    AcctSkillTemplate unused = Fitting();
    // No attribute or skill of the template belongs to this secondary, so the expected line is the
    // primary's name alone, without a warning.
    unused.secondary = 8;  // nothing of it in the template
    struct Case {
        const char* what;
        u32 agent;
        AcctSkillTemplate t;
        bool warned;
        std::u16string line;  // the professions line's source, when known
    };
    // The same foreign primary appears twice: it is marked when there is an agent to compare with
    // and plain when the agent is 0. An empty line means that only the warning is checked.
    const Case cases[] = {
        {"another primary, with an agent", kAgent, other, true, u""},
        {"another primary, without an agent", 0, other, false, Coded(TextGet(ConstCharGetProfessionName(kOther)))},
        {"an unused secondary: only the primary", kAgent, unused, false,
         Coded(TextGet(ConstCharGetProfessionName(kPrimary)))},
    };
    for (const Case& c : cases) {
        Do([&] {
            // The agent is sent in every round, 0 included, so that the agent of the previous case
            // does not linger in the shared pane.
            FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_AGENT, c.agent, 0);
            FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_SKILL, uintptr_t(&c.t), 0);
        });
        // The body is fetched again in each round and not kept, as a new template may have
        // replaced it.
        const u32 body = FrameGetChild(s, kTemplatesSummarySkills);
        ASSERT_NE(body, 0u) << c.what;
        const std::u16string line = Source(FrameGetChild(body, kTemplatesSkillProfessions));
        EXPECT_EQ(line.find(warning) != std::u16string::npos, c.warned) << c.what;
        if (!c.line.empty()) {
            EXPECT_EQ(line, c.line) << c.what;
        }
    }

    // An equipment entry of upgrades only shows no icons.
    Upgrade(20, kPrimary);
    AcctEquipmentTemplate equip{};
    equip.pieceCount = 2;
    equip.pieces[0] = {2, 0, 1, {20}, 0};
    // Both entries carry upgrade 20, but only this one has a piece, 5, where the first has 0. So
    // children 1 and 11 of the body stay hidden while 2 and 12 show.
    equip.pieces[1] = {3, 5, 1, {20}, 0};
    Do([&] { FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_EQUIP, uintptr_t(&equip), 0); });
    EXPECT_EQ(FrameGetChild(s, kTemplatesSummarySkills), 0u);
    const u32 body = FrameGetChild(s, kTemplatesSummaryEquip);
    ASSERT_NE(body, 0u);
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(body, 1)));
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(body, 11)));
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(body, 2)));
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(body, 12)));
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(body, 22)));

    // A stored template that does not read: its name and the reason, no body.
    {
        std::filesystem::create_directories(folder + "/Templates/Skills");
        // The stream is a temporary, so the file is written and closed at the end of the
        // statement. That has to come before Save below, whose load of the kind picks the file up
        // from disk.
        std::ofstream(folder + "/Templates/Skills/Broken.txt") << "###";
    }
    ASSERT_EQ(Save(u"Good", Fitting()), kAcctTemplateOk);
    u32 broken = 0, good = 0;
    Do([&] {
        u32 cursor = 0;
        // The cursor starts at 0 and holds the id of the current template after each step. The
        // store has just two templates here, so whatever is not named Broken must be Good.
        while (AcctCliTemplateNext(kTemplateSkills, &cursor))
            (std::u16string(AcctCliTemplateGetName(cursor)) == u"Broken" ? broken : good) = cursor;
    });
    ASSERT_NE(broken, 0u);
    Do([&] { FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_STORED, broken, 0); });
    EXPECT_EQ(FrameGetChild(s, kTemplatesSummaryEquip), 0u);
    ASSERT_NE(FrameGetChild(s, kTemplatesSummaryError), 0u);
    EXPECT_EQ(Source(FrameGetChild(s, kTemplatesSummaryError)), Coded(TextGet(47349)));
    ASSERT_NE(FrameGetChild(s, kTemplatesSummaryCaption), 0u);
    // Going from the broken template to a good one must also clear the error, not just add the
    // body.
    Do([&] { FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_STORED, good, 0); });
    EXPECT_EQ(FrameGetChild(s, kTemplatesSummaryError), 0u);
    EXPECT_NE(FrameGetChild(s, kTemplatesSummarySkills), 0u);
}

TEST_F(TemplatesWindowsTest, TheListSortsFoldersFirstAndGreysWhatDoesNotFit) {
    Enter();
    Flag11(true);
    Chapters(0xFF, 0xFF);
    AcctSkillTemplate other = Fitting();
    other.primary = kOther;
    // The backslash in a saved name makes the folder, so these two saves give the root its folders
    // B10 and B9, each with one template.
    ASSERT_EQ(Save(u"B10\\Deep", Fitting()), kAcctTemplateOk);
    ASSERT_EQ(Save(u"B9\\Deep", Fitting()), kAcctTemplateOk);
    ASSERT_EQ(Save(u"A unfit", other), kAcctTemplateOk);
    ASSERT_EQ(Save(u"Z fit", Fitting()), kAcctTemplateOk);
    // Clears what the saves left loaded before the list exists, so the entries seen below are ones
    // the list had loaded itself.
    Do([] { AcctCliTemplateClearAll(); });
    const u32 list = Make(TemplatesListProc);
    ASSERT_NE(list, 0u);
    // Reads the rows back in display order. The low bit of a key tells a template from a folder
    // and the rest is the id: key 7 is template 3, key 6 is folder 3, and key 0 is the ".." row.
    auto keys = [&] {
        std::vector<std::u16string> names;
        Do([&] {
            const u32 entries = TemplatesListEntries(list);
            u32 frame = 0, key = 0;
            CtlFrameListGetNextItem(entries, CTL_FLIST_FIRST, 0, &frame, &key);
            while (frame) {
                std::u16string n = key & 1 ? AcctCliTemplateGetName(key / 2)
                                           : key ? AcctCliTemplateGetFolderName(key / 2) : u"..";
                if ((key & 1) && TemplatesListEntryUnfit(list, key)) n += u" (unfit)";
                names.push_back(n);
                // The key is both the place to continue from and the variable written to, so the
                // old value is copied first. A frame of 0 ends the walk.
                const u32 at = key;
                CtlFrameListGetNextItem(entries, CTL_FLIST_AFTER, at, &frame, &key);
            }
        });
        return names;
    };
    // The path line as set: the harness has no string file to decode it.
    auto pathLine = [&] {
        TArray<char16_t> t(64);
        Do([&] { CtlTextGetSourceText(FrameGetChild(list, kTemplatesListPath), &t); });
        return std::u16string(t.Ptr(), t.Count());
    };
    auto selection = [&] {
        // Starts from 9s, so a message that goes unanswered cannot pass for the 0 and 1 expected
        // below.
        TemplatesListSelection s{9, 9};
        Do([&] { FrameSendMessage(list, TEMPLATES_LIST_MSG_GET_SELECTION, uintptr_t(&s), 0); });
        return s;
    };
    // Kind none lists nothing and waits for nothing.
    Do([&] { FrameSendMessage(list, TEMPLATES_LIST_MSG_KIND, kTemplateNone, 0); });
    EXPECT_TRUE(keys().empty());
    EXPECT_EQ(FrameGetChild(list, kTemplatesListWait), 0u);
    // No selection reads as id 0 with isTemplate 1. Id 0 with isTemplate 0 is something else: the
    // ".." row, used further down to go up.
    EXPECT_EQ(selection().id, 0u);
    EXPECT_EQ(selection().isTemplate, 1u);

    Do([&] {
        FrameSendMessage(list, TEMPLATES_LIST_MSG_AGENT, kAgent, 0);
        FrameSendMessage(list, TEMPLATES_LIST_MSG_KIND, kTemplateSkills, 0);
    });
    // B9 comes before B10 because the digits compare as a number; by plain characters B10 would be
    // first. "A unfit" comes after "Z fit" because fitting comes before the name in the order.
    const std::vector<std::u16string> root = {u"B9", u"B10", u"Z fit", u"A unfit (unfit)"};
    EXPECT_EQ(keys(), root);

    // The selection survives a reload.
    u32 fit = 0;
    Do([&] {
        u32 cursor = 0;
        while (AcctCliTemplateNext(kTemplateSkills, &cursor))
            if (std::u16string(AcctCliTemplateGetName(cursor)) == u"Z fit") fit = cursor;
    });
    const TemplatesListSelection pick{fit, 1};
    Do([&] { FrameSendMessage(list, TEMPLATES_LIST_MSG_SELECT, uintptr_t(&pick), 0); });
    EXPECT_EQ(selection().id, fit);
    Do([&] { FrameSendMessage(list, TEMPLATES_LIST_MSG_RELOAD, 0, 0); });
    // The id is looked up again by name, as a reload may number the templates anew. The selection
    // has to match the id valid now.
    Do([&] {
        u32 cursor = 0;
        while (AcctCliTemplateNext(kTemplateSkills, &cursor))
            if (std::u16string(AcctCliTemplateGetName(cursor)) == u"Z fit") fit = cursor;
    });
    EXPECT_EQ(selection().id, fit);
    EXPECT_EQ(selection().isTemplate, 1u);

    // Into B9: ".." first; a template saved elsewhere shows until the next rebuild.
    u32 b9 = 0;
    Do([&] {
        u32 cursor = 0;
        // The 0 is the parent folder, here the root, so only top-level folders are visited.
        while (AcctCliTemplateNextFolder(kTemplateSkills, 0, &cursor))
            if (std::u16string(AcctCliTemplateGetFolderName(cursor)) == u"B9") b9 = cursor;
    });
    const TemplatesListSelection folderPick{b9, 0};
    Do([&] {
        // Open carries no target of its own and acts on the selection, so the select has to go
        // first.
        FrameSendMessage(list, TEMPLATES_LIST_MSG_SELECT, uintptr_t(&folderPick), 0);
        FrameSendMessage(list, TEMPLATES_LIST_MSG_OPEN, 0, 0);
    });
    EXPECT_EQ(keys(), (std::vector<std::u16string>{u"..", u"Deep"}));
    char16_t path[kTemplatesPathUnits] = {};
    Do([&] { FrameSendMessage(list, TEMPLATES_LIST_MSG_GET_FOLDER, uintptr_t(path), 0); });
    // The folder is given in the store's own form, with backslashes at both ends. The root is a
    // single backslash, as checked at the end.
    EXPECT_EQ(std::u16string(path), u"\\B9\\");
    // The path line spells the folder as this system does, from the root up.
    const std::u16string line = pathLine();
    EXPECT_NE(line.find(std::u16string(folder.begin(), folder.end()) + u"/Templates/Skills"), std::u16string::npos);
    EXPECT_NE(line.find(u"/B9/"), std::u16string::npos);
    EXPECT_EQ(line.find(u'\\'), std::u16string::npos) << "no inner separators";
    u32 result = 0;
    const AcctSkillTemplate t = Fitting();
    // The name has no folder part, so this goes to the root while the list stands in B9. Kind and
    // list are already loaded, so the load in the Save helper is not needed.
    Do([&] { AcctCliTemplateSaveSkill(u"Elsewhere", &t, 1, &result); });
    EXPECT_EQ(keys(), (std::vector<std::u16string>{u"..", u"Deep", u"Elsewhere"}));
    // Back up: ".." selected by id 0.
    const TemplatesListSelection up{0, 0};
    Do([&] {
        FrameSendMessage(list, TEMPLATES_LIST_MSG_SELECT, uintptr_t(&up), 0);
        FrameSendMessage(list, TEMPLATES_LIST_MSG_OPEN, 0, 0);
    });
    // Five rows: the four of the root listing plus Elsewhere. The ".." row is gone, since the root
    // has no parent.
    EXPECT_EQ(keys().size(), 5u);
    Do([&] { FrameSendMessage(list, TEMPLATES_LIST_MSG_GET_FOLDER, uintptr_t(path), 0); });
    EXPECT_EQ(std::u16string(path), u"\\");
}

TEST_F(TemplatesWindowsTest, TheSummarysCodeButtonOpensTheCodeWindowOnItsTemplate) {
    Enter();
    Flag11(true);
    Chapters(0xFF, 0xFF);
    ASSERT_EQ(Save(u"Tank", Fitting()), kAcctTemplateOk);
    u32 id = 0;
    Do([&] {
        // Only one template was saved in this test, so the last id the walk leaves behind is the
        // right one.
        u32 cursor = 0;
        while (AcctCliTemplateNext(kTemplateSkills, &cursor)) id = cursor;
    });
    const u32 s = Make(TemplatesSummaryProc, TEMPLATES_SUMMARY_CODE_BUTTON);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(FrameGetChild(s, kTemplatesSummaryCode), 0u) << "no body, no button";
    Do([&] { FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_STORED, id, 0); });
    const u32 button = FrameGetChild(s, kTemplatesSummaryCode);
    ASSERT_NE(button, 0u);
    Do([&] { CtlBtnClick(button); });
    Run(16);
    const u32 w = Find(u"TempltCodeSkill");
    ASSERT_NE(w, 0u);
    EXPECT_EQ(EditText(FrameGetChild(w, kTemplatesCodeEdit)), Code(Fitting()));
    EXPECT_TRUE(Enabled(w, kTemplatesCodeLoad));
    // Id 0 stands for no template. The body goes, and the button must go with it.
    Do([&] { FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_STORED, 0, 0); });
    EXPECT_EQ(FrameGetChild(s, kTemplatesSummaryCode), 0u);
}

// A versus map shows the paired variants of the skills; what the pane keeps,
// and gives the code window, is the template as it was, with base ids.
TEST_F(TemplatesWindowsTest, AVersusMapShowsVariantsButKeepsTheBaseSkills) {
    constexpr u32 kMap = 12;
    // The destructor puts the map's own data back on every way out, including a failed ASSERT,
    // which returns from the middle of the test. Otherwise later tests would see the changed map.
    struct RestoreMap {
        ~RestoreMap() { ConstMissionSetForTest(kMap, nullptr); }
    } restore;
    Enter();
    Flag11(true);
    Chapters(0xFF, 0xFF);
    AcctSkillTemplate t = Fitting();
    t.skills[1] = kSkillBase;
    t.skills[2] = kSkillVariant;
    t.skills[3] = kSkillStored;
    // Either the flag or the map type alone is enough to switch to variants. Only slot 1 then
    // changes, from kSkillBase to kSkillVariant; slot 2 already holds the variant, and slots 0 and
    // 3 show the same skill on every map.
    struct Case {
        const char* what;
        u32 flags, type;
        u32 shown[4];
    } cases[] = {
        {"an outpost", 0, 1, {kSkillPrimary, kSkillBase, kSkillVariant, kSkillStored}},
        {"a map with the versus flag", 0x40000, 1, {kSkillPrimary, kSkillVariant, kSkillVariant, kSkillStored}},
        {"a versus map type", 0, 4, {kSkillPrimary, kSkillVariant, kSkillVariant, kSkillStored}},
    };
    for (const Case& c : cases) {
        Do([&] {
            // The override of the previous case is dropped before the row is read, so each case
            // starts from the map's real data and differs only in words 3 and 4.
            ConstMissionSetForTest(kMap, nullptr);
            u32 row[kConstMissionWords];
            std::memcpy(row, ConstMissionGet(kMap), sizeof row);
            row[3] = c.type;
            row[4] = c.flags;
            ConstMissionSetForTest(kMap, row);
        });
        const u32 s = Make(TemplatesSummaryProc, TEMPLATES_SUMMARY_CODE_BUTTON);
        ASSERT_NE(s, 0u);
        Do([&] {
            // The empty template is sent first to make the body and its eight icons. The recorders
            // need those frames to exist before the real template arrives.
            const AcctSkillTemplate empty{};
            FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_SKILL, uintptr_t(&empty), 0);
            const u32 body = FrameGetChild(s, kTemplatesSummarySkills);
            for (u32 i = 0; i < 8; ++i) FramePushHandler(FrameGetChild(body, i), IconRecorder, 0);
            // Filled with a value that no case expects, so a slot that is never told its skill
            // fails the comparison.
            std::fill(std::begin(g_iconSkill), std::end(g_iconSkill), ~0u);
            FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_SKILL, uintptr_t(&t), 0);
        });
        EXPECT_EQ(std::vector<u32>(g_iconSkill, g_iconSkill + 4), std::vector<u32>(c.shown, c.shown + 4)) << c.what;
        const u32 button = FrameGetChild(s, kTemplatesSummaryCode);
        ASSERT_NE(button, 0u) << c.what;
        Do([&] { CtlBtnClick(button); });
        Run(16);
        const u32 w = Find(u"TempltCodeSkill");
        ASSERT_NE(w, 0u) << c.what;
        // Compared with the code of the template as sent. On the versus maps slot 1 is displayed
        // as kSkillVariant, but the code must still be that of kSkillBase.
        EXPECT_EQ(EditText(FrameGetChild(w, kTemplatesCodeEdit)), Code(t)) << c.what;
        // Both must go before the next round: the new pane takes the same child id, and a code
        // window left open would be found in place of the new one.
        Do([&] {
            FrameDestroy(w);
            FrameDestroy(s);
        });
    }
}

}  // namespace
}  // namespace kvtest
