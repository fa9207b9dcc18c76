// The skill list over a running game: its entries in their three looks, the
// description card, the program-wide memory of open groups, and the list
// with its groupings, copies, shared preferences and option menus.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../GameUi.h"
#include "base/rtl/Array.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliHero.h"
#include "client/PyCliParty.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrFrame.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "prefs/PrApi.h"
#include "prefs/UiPrefMap.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/controls/GmCtlSelection.h"
#include "ui/game/controls/GmCtlSkCard.h"
#include "ui/game/controls/GmCtlSkList.h"
#include "ui/game/controls/GmCtlSkListContext.h"
#include "ui/game/controls/GmCtlSkListEntry.h"
#include "ui/game/controls/GmSkHelpers.h"

namespace kvtest {
namespace {

using loopsrv::Num;

constexpr u32 kAgent = 40, kPlayer = 3, kHeroAgent = 60, kHero = 4;
// Test skills.
constexpr u32 kFire = 1500, kWater = 1501, kTitled = 1502, kPlain = 1503, kCostly = 1504, kCharged = 1505,
              kLone = 1506, kNever = 1507, kWeapon = 1508, kProf = 1509;
// In attribute grouping the attribute number is itself the group key, so the tests find the fire
// group under 10 and the water group under 11.
constexpr u32 kFireAttribute = 10, kWaterAttribute = 11;

// What a parent heard from its child: the code, and for the frame lists'
// item notifications the inner code.
struct Heard {
    u32 code, inner;
    SkListItem item;
};
// ParentProc is a plain function with no access to the fixture, so what it hears is kept in these
// file-level variables. SetUp empties them; otherwise one test's notifications would be counted in
// the next.
std::vector<Heard> s_heard;
// The answer ParentProc gives when a child asks whether a drag may start: 0 refuses, 1 grants. It
// must be set before the mouse press is sent, because the question comes during it.
u32 s_allow = 0;
std::vector<SkListGroupStateNote> s_states;
std::vector<std::vector<u32>> s_deck;

// The procedure of the frame that holds the entries, lists and cards under test. A child's
// notification arrives wrapped in a FrNotifyInfo; it is logged in arrival order and goes no
// further. The two broadcasts reach it because Enter registers the parent for them, and their
// payloads are copied out. Whatever else comes in gets the default handling.
u32 ParentProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        Heard h{n->code, 0, {}};
        // The selected item is copied by value, so a test can still read it after the sender's
        // payload is gone. A selection notification without a payload leaves the item zeroed.
        if (n->code == GM_SKLIST_NOTIFY_SELECTED && n->wparam) h.item = *reinterpret_cast<const SkListItem*>(n->wparam);
        // Here lparam is the address of the child's answer word, so the reply is written through
        // it. The return value stays 0 either way.
        if (n->code == GM_SKENTRY_NOTIFY_DRAG_ALLOWED && n->lparam) *reinterpret_cast<u32*>(n->lparam) = s_allow;
        if (n->code == GM_SKLIST_NOTIFY_DRAG_ALLOWED && n->lparam) *reinterpret_cast<u32*>(n->lparam) = s_allow;
        s_heard.push_back(h);
        return 0;
    }
    if (info->code == UI_MSG_SKLIST_GROUP_STATE_CHANGED) {
        s_states.push_back(*reinterpret_cast<const SkListGroupStateNote*>(w));
        return 0;
    }
    if (info->code == UI_MSG_SKLIST_DECK_OPTION_CHANGED) {
        const auto* words = reinterpret_cast<const u32*>(w);
        // The message carries no length, so exactly eight words are copied. A sender of this
        // broadcast must supply at least that many.
        s_deck.emplace_back(words, words + 8);
        return 0;
    }
    return FrameDefProc(info, w, l);
}

std::vector<u32> HeardCodes() {
    std::vector<u32> out;
    for (const Heard& h : s_heard) out.push_back(h.code);
    return out;
}

// Fixture for the skill list tests. SetUp builds a small table of skills that differ from a
// neutral row in one or a few fields, and hooks them into the constant skill table. A test then
// calls Enter for a running game and a parent frame, and uses the helpers to create children and
// question them. Frame work is wrapped in Do, and rows changed later need Apply to take effect.
class SkListTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        s_heard.clear();
        s_states.clear();
        s_deck.clear();
        s_allow = 0;
        // Skill returns a reference into a vector that grows with each call, so every reference
        // taken here is used up before the next Skill call. Using it later could touch memory the
        // vector has already left.
        ConstSkillRow& fire = Skill(kFire);
        fire.attribute = kFireAttribute;
        fire.number1[0] = 1;
        fire.number1[1] = 16;
        Skill(kWater).attribute = kWaterAttribute;
        Skill(kTitled).title = 5;
        Skill(kPlain);
        Skill(kCostly).costIndex = 3;
        // A charge cap without a cost index still fills the cost column. In cost grouping it lands
        // under 0x10000 + 6, well above the key 0 of a skill without a cost.
        Skill(kCharged).chargeCap = 130;
        ConstSkillRow& lone = Skill(kLone);
        lone.flags = kSkillFlagOnePerBar;
        // 0x7FFFFFFF is a recharge that shows no figure on the row or the card, yet gets a group
        // of its own that sorts last when grouping by recharge.
        lone.recharge = 0x7FFFFFFF;
        // Activation grouping uses thousandths of a second as its key, so 0.75 becomes 750.
        lone.useTime = 0.75f;
        ConstSkillRow& never = Skill(kNever);
        never.recharge = 20;
        never.chapter = 2;
        never.type = 6;
        never.flags = 0x800000;
        ConstSkillRow& weapon = Skill(kWeapon);
        weapon.type = 14;
        weapon.frameKind = 2;
        weapon.itemBits = 5;
        ConstSkillRow& prof = Skill(kProf);
        prof.type = 22;
        prof.profession = 3;
        // The rows are handed over by address, so this waits until all ten have been added and the
        // vector no longer moves them. Adding another row after this point could leave a
        // registered address dangling.
        for (const ConstSkillRow& row : rows) ConstSkillSetForTest(row.id, &row);
    }
    void TearDown() override {
        // A null row takes the test skill out again. This has to happen before the fixture and its
        // rows are destroyed.
        for (const ConstSkillRow& row : rows) ConstSkillSetForTest(row.id, nullptr);
        // The memory of open groups is program-wide and outlives a list. Without this, a group
        // toggled in one test would change the defaults that the next test expects.
        Do([] { SkListContextClear(); });
        GameUi::TearDown();
    }
    // Appends a row with neutral values, so that a test skill shows just what SetUp sets on it.
    // Attribute 51 and title 48 mean that the skill has neither: such a row is grouped under key
    // 51, while title 5 gives key 52 + 5. The counterpart is one past the last valid skill id, so
    // it names no skill.
    ConstSkillRow& Skill(u32 id) {
        ConstSkillRow row{};
        row.id = id;
        row.type = 4;
        row.attribute = 51;
        row.title = 48;
        row.counterpart = kConstSkillCount;
        row.name = 1;
        row.description = 2;
        row.concise = 5;
        rows.push_back(row);
        return rows.back();
    }
    // Hooks the row in again after a test has edited it through RowOf. An id without a row is
    // passed over silently, whereas RowOf throws for it.
    void Apply(u32 id) {
        for (const ConstSkillRow& row : rows)
            if (row.id == id) ConstSkillSetForTest(id, &row);
    }
    ConstSkillRow& RowOf(u32 id) {
        for (ConstSkillRow& row : rows)
            if (row.id == id) return row;
        throw std::runtime_error("no such test skill");
    }
    // Brings up the world, then the parent frame. The parent is created and registered after the
    // world is entered, so group state broadcasts sent while entering do not land in s_states.
    // Tests that count the states from zero rely on this.
    void Enter() {
        EnterWorld(12, 0, kAgent);
        ASSERT_NE(View(), 0u);
        Recv(57, {Num(kAgent), Num(0), Num(0)});
        Do([&] { parent = FrameCreate(View(), 0, 7300, ParentProc, 0, nullptr); });
        Do([&] {
            FrameRegisterNotify(parent, UI_MSG_SKLIST_GROUP_STATE_CHANGED);
            FrameRegisterNotify(parent, UI_MSG_SKLIST_DECK_OPTION_CHANGED);
        });
    }
    // Creates an entry and then gives it its look, which is what builds the children the tests
    // inspect. The item is passed by address as the creation parameter and lives only until this
    // helper returns. The running id keeps siblings under the one parent distinct.
    u32 Entry(u32 skill, u32 flags, u32 display, u32 style = 0) {
        u32 f = 0;
        const SkListItem item{skill, flags};
        Do([&] {
            f = FrameCreate(parent, style, next++, GmCtlSkListEntryProc, uintptr_t(&item), nullptr);
            FrameSendMessage(f, GM_SKENTRY_MSG_DISPLAY, display, 0);
        });
        return f;
    }
    // Creates an empty list and tells it its view kind and agent, which together select the group
    // memory it follows. The height of 500 leaves room for the card; at 200 the card gives way to
    // the groups. Preferences a test depends on are set before this call.
    u32 List(u32 view, u32 agent, u32 style = 0) {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(parent, style, next++, GmCtlSkListProc, 0, nullptr);
            FrameSetRect(f, {0, 0}, {400, 500});
            FrameSendMessage(f, GM_SKLIST_MSG_VIEW, view, 0);
            FrameSendMessage(f, GM_SKLIST_MSG_AGENT, agent, 0);
        });
        return f;
    }
    void Add(u32 list, u32 skill, u32 flags = 0) {
        const SkListItem item{skill, flags};
        Do([&] { FrameSendMessage(list, GM_SKLIST_MSG_ADD, uintptr_t(&item), 0); });
    }
    void Remove(u32 list, u32 skill) {
        const SkListItem item{skill, 0};
        Do([&] { FrameSendMessage(list, GM_SKLIST_MSG_REMOVE, uintptr_t(&item), 0); });
    }
    // Sends a question whose answer comes back through lparam. The result starts at 0, so a
    // message that writes nothing reads as 0.
    u32 Ask(u32 frame, u32 code, uintptr_t w = 0) {
        u32 out = 0;
        Do([&] { FrameSendMessage(frame, code, w, uintptr_t(&out)); });
        return out;
    }
    // Looks a group up by its key, not by its position. The result is 0 when the list has no such
    // group, which tests use to prove that an emptied group has gone.
    u32 Group(u32 list, u32 key) {
        u32 g = 0;
        Do([&] { g = CtlFrameListGetItem(FrameGetChild(list, kSkListGroups), key); });
        return g;
    }
    // Walks the groups in the order the list shows them, so the result also tests sorting. Each
    // step asks for the item after the last key and the walk ends at item 0; an empty list gives
    // an empty vector.
    std::vector<u32> GroupKeys(u32 list) {
        std::vector<u32> keys;
        Do([&] {
            const u32 groups = FrameGetChild(list, kSkListGroups);
            u32 item = 0, key = 0;
            CtlFrameListGetNextItem(groups, CTL_FLIST_FIRST, 0, &item, &key);
            while (item) {
                keys.push_back(key);
                CtlFrameListGetNextItem(groups, CTL_FLIST_AFTER, key, &item, &key);
            }
        });
        return keys;
    }
    // A closed group keeps its frame and header and hides its entries child, so openness is read
    // from the visibility of that child.
    bool Open(u32 group) {
        bool open = false;
        Do([&] { open = FrameIsVisible(FrameGetChild(group, kSkGroupEntries)) != 0; });
        return open;
    }
    // Copies a zero-terminated coded string into one that can be compared. A null pointer gives an
    // empty string.
    std::u16string Coded(const u16* coded) {
        std::u16string out;
        for (const u16* p = coded; p && *p; ++p) out.push_back(char16_t(*p));
        return out;
    }
    // Reads a text control's source text. The array's count can include terminating zeros, which
    // are cut off here, because they would make two equal texts compare as different.
    std::u16string TextOf(u32 frame) {
        std::u16string out;
        Do([&] {
            TArray<char16_t> text;
            CtlTextGetSourceText(frame, &text);
            out.assign(text.Ptr(), text.Count());
            while (!out.empty() && out.back() == 0) out.pop_back();
        });
        return out;
    }
    void Rank(u32 agent, u32 attribute, u32 rank) { Recv(61, {Num(agent), Num(attribute), Num(rank), Num(rank)}); }
    // Owns the rows hooked into the skill table. It must not grow after SetUp, and it is emptied
    // from the table in TearDown.
    std::vector<ConstSkillRow> rows;
    u32 parent = 0, next = 100;
};

// ---- Entries ----

TEST_F(SkListTest, EntriesMeasureByTheirLook) {
    Enter();
    struct Case {
        u32 display;
        FrSizeF size;
    } cases[] = {{SKLIST_DISPLAY_LARGE, {84, 84}}, {SKLIST_DISPLAY_SMALL, {44, 44}}, {SKLIST_DISPLAY_DETAIL, {300, 26}}};
    for (const Case& c : cases) {
        const u32 e = Entry(kFire, 0, c.display);
        FrSizeF got{};
        // The same 300 by 100 is offered each time. The icons keep their fixed squares of 84 and
        // 44, while the detail row comes out as wide as the offer and 26 high.
        Do([&] { got = FrameMeasure(e, {300, 100}); });
        EXPECT_EQ(got.w, c.size.w) << c.display;
        EXPECT_EQ(got.h, c.size.h) << c.display;
    }
}

TEST_F(SkListTest, DetailRowsShowTheirFiguresOrTheTag) {
    Enter();
    // Each skill has at most one figure, so a wrong column shows up at once. The kNever rows
    // separate the flags: Alternate together with TagA replaces the recharge figure by a tag, TagB
    // keeps the figure and puts the tag into the name, and Alternate alone changes neither.
    struct Case {
        u32 skill, flags;
        std::vector<u32> children;  // beside image, highlight and name
        bool tagged;                // the name reads 31485 with the tag
    } cases[] = {
        {kPlain, 0, {}, false},
        {kCostly, 0, {kSkEntryStatCost}, false},
        {kCharged, 0, {kSkEntryStatCost}, false},
        {kLone, 0, {kSkEntryStatTime}, false},
        {kNever, 0, {kSkEntryStatRecharge}, false},
        {kNever, kSkListItemAlternate | kSkListItemTagA, {kSkEntryTag}, false},
        {kNever, kSkListItemTagB, {kSkEntryStatRecharge}, true},
        {kNever, kSkListItemAlternate, {kSkEntryStatRecharge}, false},
    };
    for (const Case& c : cases) {
        const u32 e = Entry(c.skill, c.flags, SKLIST_DISPLAY_DETAIL);
        std::vector<u32> children;
        Do([&] {
            for (u32 id : {kSkEntryStatCost, kSkEntryStatTime, kSkEntryStatRecharge, kSkEntryStatExtra, kSkEntryTag})
                if (FrameGetChild(e, id)) children.push_back(id);
        });
        EXPECT_EQ(children, c.children) << c.skill << " " << c.flags;
        std::u16string name;
        // A formatted text begins with the code of its format, so comparing only the first part
        // recognises 31485 whatever name and tag follow. Should this text come back empty, it
        // would match every row and the untagged cases would fail.
        Do([&] { name = Coded(TextGet(31485)); });
        EXPECT_EQ(TextOf(FrameGetChild(e, kSkEntryName)).compare(0, name.size(), name) == 0, c.tagged)
            << c.skill << " " << c.flags;
    }
}

TEST_F(SkListTest, ADetailRowWithoutFiguresKeepsThreeEmptyColumns) {
    Enter();
    const u32 e = Entry(kPlain, 0, SKLIST_DISPLAY_DETAIL);
    FrPointF at{};
    FrSizeF size{};
    // The size message is sent by hand after the rectangle is set, so that the children are placed
    // before their geometry is read in the same call. The name may reach at most 300 - 2 - 105 - 5
    // = 188, even though this skill has no figure to put in the columns.
    Do([&] {
        FrameSetRect(e, {0, 0}, {300, 26});
        FrMsgSend(FrFrameFromId(e), FrMsgSize, 0, 0);
        FrameGetGeometry(FrameGetChild(e, kSkEntryName), &at, &size, nullptr, nullptr);
    });
    // 300 less 2 at the right, three 35-wide columns and 5 before the name.
    EXPECT_LE(at.x + size.w, 300.0f - 2 - 3 * 35 - 5 + 0.01f);
}

TEST_F(SkListTest, ANameThatArrivesAsksToBePlacedAgain) {
    Enter();
    const u32 e = Entry(kFire, 0, SKLIST_DISPLAY_DETAIL);
    // Creating the entry may already have notified the parent, so the log is emptied to leave only
    // what the two text messages cause.
    s_heard.clear();
    // The first field is the index of the string that has arrived. Only index 0 makes the entry
    // notify its parent; index 1 has to stay silent, and is sent first so that the log is still
    // empty when it is checked.
    const FrTextReadyMsg late{1, u"Ember"}, first{0, u"Ember"};
    Do([&] { FrMsgSend(FrFrameFromId(e), FrMsgTextReady, uintptr_t(&late), 0); });
    EXPECT_TRUE(s_heard.empty()) << "a later string index renames without re-placing";
    Do([&] { FrMsgSend(FrFrameFromId(e), FrMsgTextReady, uintptr_t(&first), 0); });
    EXPECT_EQ(HeardCodes(), std::vector<u32>{GM_SKENTRY_NOTIFY_RENAMED});
    std::u16string name;
    Do([&] {
        TArray<char16_t> out;
        FrameSendMessage(e, GM_SKENTRY_MSG_GET_NAME, uintptr_t(&out), 0);
        name = out.Ptr();
    });
    EXPECT_EQ(name, u"Ember");
}

TEST_F(SkListTest, TheSameLookKeepsItsChildrenAndStyle1024IgnoresTheSelection) {
    Enter();
    const u32 e = Entry(kFire, 0, SKLIST_DISPLAY_DETAIL);
    u32 image = 0, again = 0;
    Do([&] {
        // The child's frame id is compared before and after. A rebuild would destroy the image and
        // create another, so an equal id shows that asking for the current look again is a no-op.
        image = FrameGetChild(e, kSkEntryImage);
        FrameSendMessage(e, GM_SKENTRY_MSG_DISPLAY, SKLIST_DISPLAY_DETAIL, 0);
        again = FrameGetChild(e, kSkEntryImage);
    });
    EXPECT_EQ(image, again);
    Do([&] { FrameSendMessage(e, GM_SKENTRY_MSG_DISPLAY, SKLIST_DISPLAY_SMALL, 0); });
    Do([&] { EXPECT_EQ(FrameGetChild(e, kSkEntryHighlight), 0u) << "icons have no highlight"; });
    for (u32 style : {0u, kSkListStyleNoCard}) {
        const u32 row = Entry(kFire, 0, SKLIST_DISPLAY_DETAIL, style);
        u32 bits = 0;
        Do([&] {
            // Both rows get the same selection message. The row with the no-card style must leave
            // its highlight's bits at 0, the other must set some.
            FrameSendMessage(row, CTL_FLIST_ITEM_SELECT, 0, 0);
            bits = GmCtlSelectionGetBits(FrameGetChild(row, kSkEntryHighlight));
        });
        EXPECT_EQ(bits != 0, style == 0) << style;
    }
}

TEST_F(SkListTest, ADragStartsOnlyWhenTheParentGrantsIt) {
    Enter();
    for (u32 allow : {0u, 1u}) {
        const u32 e = Entry(kFire, 0, SKLIST_DISPLAY_LARGE);
        s_heard.clear();
        s_allow = allow;
        const FrMouseMsg press{0, 0, 10, 10, 1, 1, 0};
        Do([&] { FrMsgSend(FrFrameFromId(e), FrMsgMouseDown, uintptr_t(&press), 0); });
        // The order is part of the contract: the entry announces the drag, asks for leave, and
        // asks for the drag size only once leave is given. A refusal ends the exchange after two
        // notifications.
        const std::vector<u32> want = allow ? std::vector<u32>{GM_SKENTRY_NOTIFY_DRAG, GM_SKENTRY_NOTIFY_DRAG_ALLOWED,
                                                               GM_SKENTRY_NOTIFY_DRAG_SIZE}
                                            : std::vector<u32>{GM_SKENTRY_NOTIFY_DRAG, GM_SKENTRY_NOTIFY_DRAG_ALLOWED};
        EXPECT_EQ(HeardCodes(), want) << allow;
        // The granted pass leaves a drag running, which has to end before anything else uses the
        // mouse.
        Do([] { FrameEndDrag(); });
    }
}

// ---- The card ----

TEST_F(SkListTest, TheCardChoosesTheFiguresOfTheRow) {
    // Each case rewrites all of these fields on kPlain, so nothing carries over from the case
    // before. The kinds are listed as cost, time, recharge and extra, with 0 for an empty place. A
    // figure of 3 shows as kind 9 only with kSkillFlagShowFigure set. Where two sources compete,
    // cost index 3 beats charge cap 100, and the selector 0x20000 beats figure2, giving kind 7
    // instead of 4.
    struct Case {
        u32 cost, chargeCap, figure, figure2, flags, recharge;
        float useTime;
        s32 selector;
        GmSkStatKinds kinds;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}},
        {0, 100, 0, 0, 0, 0, 0, 0, {1, 0, 0, 0}},
        {3, 0, 0, 0, 0, 0, 0, 0, {3, 0, 0, 0}},
        {0, 0, 0, 10, 0, 0, 0, 0, {0, 0, 0, 4}},
        {0, 0, 0, 0, 0, 0, 1.5f, 0, {0, 5, 0, 0}},
        {0, 0, 0, 0, 0, 12, 0, 0, {0, 0, 6, 0}},
        {0, 0, 0, 0, 0, 0x7FFFFFFF, 0, 0, {0, 0, 0, 0}},
        {0, 0, 0, 0, 0, 0, 0, 0x20000, {0, 0, 0, 7}},
        {0, 0, 3, 0, kSkillFlagShowFigure, 0, 0, 0, {0, 0, 0, 9}},
        {0, 0, 3, 0, 0, 0, 0, 0, {0, 0, 0, 0}},
        // Two kinds for one place: the first listed shows.
        {3, 100, 0, 0, 0, 0, 0, 0, {3, 0, 0, 0}},
        {0, 0, 0, 10, 0, 0, 0, 0x20000, {0, 0, 0, 7}},
    };
    Enter();
    for (const Case& c : cases) {
        ConstSkillRow& row = RowOf(kPlain);
        row.costIndex = u8(c.cost);
        row.chargeCap = u16(c.chargeCap);
        row.figure = u8(c.figure);
        row.figure2 = u8(c.figure2);
        row.flags = c.flags;
        row.recharge = c.recharge;
        row.useTime = c.useTime;
        row.number3[0] = c.selector;
        Apply(kPlain);
        GmSkStatKinds k{};
        u32 card = 0;
        std::vector<u32> stats;
        Do([&] {
            k = GmCtlSkStatKindsOf(kPlain);
            card = FrameCreate(parent, 0, next++, GmCtlSkCardProc, 0, nullptr);
            // The card is given two skills in turn, so kPlain's figures are worked out on a card
            // that has already shown another skill and not on a fresh one.
            FrameSendMessage(card, GM_SKCARD_MSG_SKILL, kFire, 0);
            FrameSendMessage(card, GM_SKCARD_MSG_SKILL, kPlain, 0);
            // The child ids do not follow the order of the kinds: cost is Stat2, time Stat3,
            // recharge Stat4 and extra Stat1. The expected vector below depends on this order.
            for (u32 id : {kSkCardStat2, kSkCardStat3, kSkCardStat4, kSkCardStat1}) stats.push_back(FrameGetChild(card, id) != 0);
        });
        EXPECT_EQ(k.cost, c.kinds.cost);
        EXPECT_EQ(k.time, c.kinds.time);
        EXPECT_EQ(k.recharge, c.kinds.recharge);
        EXPECT_EQ(k.extra, c.kinds.extra);
        EXPECT_EQ(stats, (std::vector<u32>{c.kinds.cost != 0, c.kinds.time != 0, c.kinds.recharge != 0, c.kinds.extra != 0}))
            << "the previous skill's figures go";
    }
}

TEST_F(SkListTest, TheCardsTagAndDescriptionFollowTheirSources) {
    Enter();
    u32 card = 0;
    Do([&] {
        card = FrameCreate(parent, 0, next++, GmCtlSkCardProc, 0, nullptr);
        FrameSendMessage(card, GM_SKCARD_MSG_SKILL, kFire, 0);
    });
    // The tag frame is looked up once, since the flags only change its text and visibility. Text
    // 903 wins when both tag flags are set, 904 needs TagB alone, and no flag hides the frame.
    const u32 tag = FrameGetChild(card, kSkCardTag);
    struct Case {
        u32 flags, text;
    } cases[] = {{kSkListItemTagA | kSkListItemTagB, 903}, {kSkListItemTagB, 904}, {kSkListItemTagA, 903}, {0, 0}};
    for (const Case& c : cases) {
        Do([&] { FrameSendMessage(card, GM_SKCARD_MSG_FLAGS, c.flags, 0); });
        bool shown = false;
        Do([&] { shown = FrameIsVisible(tag) != 0; });
        EXPECT_EQ(shown, c.text != 0) << c.flags;
        if (c.text) {
            std::u16string want;
            Do([&] { want = Coded(TextGet(c.text)); });
            EXPECT_EQ(TextOf(tag), want) << c.flags;
        }
    }
    auto description = [&] {
        std::u16string out;
        Do([&] {
            TArray<char16_t> text;
            CtlTextMlGetSourceText(FrameGetChild(card, kSkCardDescription), &text);
            out.assign(text.Ptr(), text.Count());
            while (!out.empty() && out.back() == 0) out.pop_back();
        });
        return out;
    };
    std::u16string general, atRank3;
    // Both expected texts are taken from the same helpers that make descriptions: the general one
    // for a card without an agent, and the one for rank 3.
    Do([&] {
        general = Coded(GmSkDescriptionText(kFire));
        atRank3 = Coded(GmSkDescriptionTextAt(kFire, 3));
    });
    EXPECT_EQ(description(), general);
    Do([&] { FrameSendMessage(card, GM_SKCARD_MSG_AGENT, kAgent, 0); });
    // The rank of water rises first. Fire's description must not react, because the card follows
    // just the attribute of the skill it shows; the same rank in the fire attribute then changes
    // it.
    Rank(kAgent, kWaterAttribute, 3);
    EXPECT_NE(description(), atRank3) << "another attribute changes nothing";
    Rank(kAgent, kFireAttribute, 3);
    EXPECT_EQ(description(), atRank3);
}

// ---- The group memory ----

TEST_F(SkListTest, TheMemoryAnswersDefaultsAndStoresToggles) {
    Enter();
    // The default is closed in one situation only: a deck view grouped by attribute (mode 0), for
    // a real attribute in which the agent has no rank. Key 51 for no attribute, title keys from 52
    // up, other modes, other views, a zero agent and a list without a view kind all start open.
    // Agent 77 is unknown, yet still gets the default answer.
    struct Case {
        u32 agent, view, mode, key, open;
    } defaults[] = {
        {0, SKLIST_VIEW_DECK, 0, kFireAttribute, 1},     {kAgent, SKLIST_VIEW_NONE, 0, kFireAttribute, 1},
        {kAgent, SKLIST_VIEW_DECK, 0, kFireAttribute, 0}, {kAgent, SKLIST_VIEW_DECK, 0, 51, 1},
        {kAgent, SKLIST_VIEW_DECK, 0, 52 + 5, 1},         {kAgent, SKLIST_VIEW_DECK, 1, 3, 1},
        {kAgent, SKLIST_VIEW_TOME, 0, kFireAttribute, 1}, {77, SKLIST_VIEW_DECK, 0, kFireAttribute, 0},
    };
    for (const Case& c : defaults) {
        u32 open = 2;
        Do([&] { open = SkListContextIsGroupOpen(c.agent, c.view, c.mode, c.key); });
        EXPECT_EQ(open, c.open) << c.agent << " " << c.view << " " << c.mode << " " << c.key;
    }
    // The default here is open, so the first toggle stores and broadcasts 0. A toggle for an agent
    // that is not an own character stores nothing and broadcasts nothing, although asking about it
    // works.
    Do([&] { SkListContextToggleGroup(kAgent, SKLIST_VIEW_TOME, 2, 7); });
    ASSERT_EQ(s_states.size(), 1u);
    EXPECT_EQ(s_states[0].open, 0u) << "the opposite of the default";
    Do([&] { EXPECT_EQ(SkListContextIsGroupOpen(kAgent, SKLIST_VIEW_TOME, 2, 7), 0u); });
    Do([&] { SkListContextToggleGroup(77, SKLIST_VIEW_TOME, 2, 7); });
    EXPECT_EQ(s_states.size(), 1u) << "an agent that is no own character is ignored";
}

TEST_F(SkListTest, DeckAttributeGroupsFollowTheRank) {
    Enter();
    // An attribute's deck group is open exactly while its rank is above 0. Going from 0 to 1 opens
    // it and broadcasts, 1 to 2 leaves it open and stays silent, and 0 closes it again.
    Rank(kAgent, kFireAttribute, 1);
    ASSERT_EQ(s_states.size(), 1u);
    EXPECT_EQ(s_states[0].agent, kAgent);
    EXPECT_EQ(s_states[0].view, SKLIST_VIEW_DECK);
    EXPECT_EQ(s_states[0].mode, 0u);
    EXPECT_EQ(s_states[0].key, kFireAttribute);
    EXPECT_EQ(s_states[0].open, 1u);
    Rank(kAgent, kFireAttribute, 2);
    EXPECT_EQ(s_states.size(), 1u) << "an equal state broadcasts nothing";
    Rank(kAgent, kFireAttribute, 0);
    ASSERT_EQ(s_states.size(), 2u);
    EXPECT_EQ(s_states[1].open, 0u);
    // Leaving the game empties the memory; entering again syncs the ranks.
    Rank(kAgent, kFireAttribute, 1);
    Do([&] { EXPECT_EQ(SkListContextIsGroupOpen(kAgent, SKLIST_VIEW_DECK, 0, kFireAttribute), 1u); });
    // Clearing forgets the stored state but not the agent's rank of 1. The question therefore
    // falls back to the closed default until SkListContextSyncAll reads the ranks again, which
    // counts as a change and is broadcast.
    Do([&] { SkListContextClear(); });
    Do([&] { EXPECT_EQ(SkListContextIsGroupOpen(kAgent, SKLIST_VIEW_DECK, 0, kFireAttribute), 0u); });
    s_states.clear();
    Do([&] { SkListContextSyncAll(); });
    ASSERT_EQ(s_states.size(), 1u);
    EXPECT_EQ(s_states[0].open, 1u);
}

TEST_F(SkListTest, OnlyTheOwnHeroesAreSynced) {
    Enter();
    Do([&] {
        // The hero has to be known and active under its agent before the rank arrives; that is
        // what makes agent 60 count as one of the player's own.
        ChCliHeroData data{};
        data.hero = kHero;
        HeroDataAdd(&data);
        HeroActivate(kHero, kHeroAgent, kHeroAgent, 0);
    });
    Recv(57, {Num(kHeroAgent), Num(0), Num(0)});
    Rank(kHeroAgent, kFireAttribute, 2);
    const u32 own = s_states.size();
    EXPECT_EQ(own, 1u) << "the rank of an own hero's attribute";
    // The memory already holds the open state from the rank above. It is emptied so that a sync
    // has something to change, since an equal state is not broadcast.
    Do([&] { SkListContextClear(); });
    s_states.clear();
    // The two entries differ only in the owning player. The foreign one is tried first: after the
    // own hero's sync the state would already be equal, and silence would prove nothing.
    const PartyHeroEntry mine{kHeroAgent, MsCliGetPlayerId(), kHero, {}, 0}, theirs{kHeroAgent, MsCliGetPlayerId() + 1, kHero, {}, 0};
    Do([&] { SkListContextOnHeroAdded(&theirs); });
    EXPECT_TRUE(s_states.empty());
    Do([&] { SkListContextOnHeroAdded(&mine); });
    EXPECT_EQ(s_states.size(), 1u);
}

// ---- The list ----

TEST_F(SkListTest, GroupingsPlaceEverySkill) {
    Enter();
    struct Case {
        // The key identifies a group and the sort key places it; they often differ. Titles give
        // key 57 with sort 1 and no attribute gives key 51 with sort 2, so 57 comes before 51. A
        // kind key is packed: kWeapon has frame kind 2, item bits 5, type 14 and no profession,
        // giving (2 << 28) + (5 << 16) + (14 << 8) + 11 = 0x20050E0B. A frame kind of 0 counts as
        // 4, and a profession of 0 as 11.
        u32 mode, skill, key, sort, title;  // title 0: formatted, checked by its id below
        u32 formatted;
    } cases[] = {
        {SKLIST_GROUP_ATTRIBUTE, kTitled, 52 + 5, 1, 0, 0},
        {SKLIST_GROUP_ATTRIBUTE, kPlain, 51, 2, 886, 0},
        {SKLIST_GROUP_CHAPTER, kPlain, 0, 0, 888, 0},
        {SKLIST_GROUP_COST, kCharged, 0x10000 + 6, 0x10000 + 6, 0, 58915},
        {SKLIST_GROUP_COST, kPlain, 0, 0, 892, 0},
        {SKLIST_GROUP_FLAG, kLone, 0, 0, 59869, 0},
        {SKLIST_GROUP_FLAG, kPlain, 1, 1, 59870, 0},
        {SKLIST_GROUP_PROFESSION, kPlain, 0, 0, 57818, 0},
        {SKLIST_GROUP_RECHARGE, kPlain, 0, 0, 0, 58917},
        {SKLIST_GROUP_RECHARGE, kLone, 0x7FFFFFFF, 0x7FFFFFFF, 0, 58918},
        {SKLIST_GROUP_RECHARGE, kNever, 20, 20, 0, 58919},
        {SKLIST_GROUP_KIND, kPlain, (4u << 28) + (4 << 8) + 11, 0, 0, 0},
        {SKLIST_GROUP_KIND, kNever, (4u << 28) + (1 << 16) + (6 << 8) + 11, 0, 0, 0},
        {SKLIST_GROUP_KIND, kWeapon, (2u << 28) + (5 << 16) + (14 << 8) + 11, 0, 0, 0},
        {SKLIST_GROUP_KIND, kProf, (4u << 28) + (22 << 8) + 3, 0, 0, 0},
        {SKLIST_GROUP_ACTIVATION, kLone, 750, 750, 0, 58921},
        {SKLIST_GROUP_ACTIVATION, kPlain, 0, 0, 58920, 0},
    };
    for (const Case& c : cases) {
        SkListGroupPlace p{};
        std::u16string title, want;
        Do([&] {
            p = GmCtlSkListPlaceOf(c.mode, c.skill, kAgent);
            title = Coded(p.title);
            if (c.title) want = Coded(TextGet(c.title));
            else if (c.formatted) want = Coded(TextGet(c.formatted));
        });
        EXPECT_EQ(p.key, c.key) << c.mode << " " << c.skill;
        EXPECT_EQ(p.sortKey, c.sort) << c.mode << " " << c.skill;
        if (!want.empty()) {
            // Just the beginning is compared, because a formatted title continues with its
            // arguments after the format's code. Rows with neither a title nor a format skip the
            // check.
            EXPECT_EQ(title.compare(0, want.size(), want), 0) << c.mode << " " << c.skill;
        }
    }
    Do([&] {
        // Kind 16 counts as kind 10.
        RowOf(kPlain).type = 16;
        Apply(kPlain);
        EXPECT_EQ(GmCtlSkListPlaceOf(SKLIST_GROUP_KIND, kPlain, kAgent).key, (4u << 28) + (10 << 8) + 11);
        // Without an agent every profession group sorts last.
        RowOf(kPlain).profession = 2;
        Apply(kPlain);
        EXPECT_EQ(GmCtlSkListPlaceOf(SKLIST_GROUP_PROFESSION, kPlain, 0).sortKey, 4u);
        // With an agent that does not hold the profession the group sorts at 3, before the 4 it
        // gets without an agent. Once it is the agent's primary profession it moves up to 1.
        EXPECT_EQ(GmCtlSkListPlaceOf(SKLIST_GROUP_PROFESSION, kPlain, kAgent).sortKey, 3u);
    });
}

TEST_F(SkListTest, TheListsPreferencesHaveAStoredFormOfTheirOwn) {
    struct Case {
        u32 index, value, stored;
    } cases[] = {{17, 3, 7}, {17, 4, 3}, {17, 7, 6}, {17, 0, 0}, {16, 2, 2}, {18, 1, 1}};
    for (const Case& c : cases) {
        const UiPrefPair* pairs = nullptr;
        u32 count = 0;
        GmCtlSkListPrefValueMap(c.index, &pairs, &count);
        ASSERT_GT(count, 0u);
        // 99 is no stored code in these cases, so a value the map does not name shows up as a
        // mismatch. The loop reads the map backwards, from value to code: for preference 17, value
        // 3 is stored as 7 and value 4 as 3.
        u32 stored = 99;
        for (u32 i = 0; i < count; ++i)
            if (pairs[i].value == c.value) stored = pairs[i].code;
        EXPECT_EQ(stored, c.stored) << c.index << " " << c.value;
    }
    // A stored value no pair names loads as the first pair's value.
    for (u32 index : {16u, 17u, 18u}) {
        const UiPrefPair* pairs = nullptr;
        u32 count = 0;
        GmCtlSkListPrefValueMap(index, &pairs, &count);
        // Confirms that 9 is a code none of the three maps uses, then pins the value of the first
        // pair: 0 for preference 17, 2 for 16 and 18. Reordering a map would therefore change what
        // an unknown code loads as.
        bool named = false;
        for (u32 i = 0; i < count; ++i) named = named || pairs[i].code == 9;
        EXPECT_FALSE(named);
        EXPECT_EQ(pairs[0].value, index == 17 ? 0u : 2u);
    }
}

TEST_F(SkListTest, CopiesGroupsAndTheEmptyList) {
    Enter();
    // The group mode is a preference shared by all lists and may hold whatever was set before, so
    // it is fixed before the list is made.
    Do([] { PrSetNumber(kSkListPrefGroupMode, SKLIST_GROUP_ATTRIBUTE); });
    const u32 list = List(SKLIST_VIEW_TOME, kAgent);
    EXPECT_EQ(Ask(list, GM_SKLIST_MSG_IS_EMPTY), 1u);
    s_heard.clear();
    Add(list, kFire);
    u32 current = 0, key = 0;
    Do([&] { current = CtlFrameListGroupGet(FrameGetChild(list, kSkListGroups), &key); });
    EXPECT_TRUE(current && key == kFireAttribute) << "the first group becomes the current one";
    SkListItem selected{};
    // Nothing was selected explicitly; the first skill added to an empty list becomes the
    // selection by itself.
    Do([&] { FrameSendMessage(list, GM_SKLIST_MSG_SELECTION, 0, uintptr_t(&selected)); });
    EXPECT_EQ(selected.skill, kFire);
    Add(list, kFire);
    Add(list, kWater);
    const u32 fire = Group(list, kFireAttribute);
    ASSERT_NE(fire, 0u);
    Do([&] {
        EXPECT_NE(CtlFrameListGetItem(FrameGetChild(fire, kSkGroupEntries), kFire), 0u);
        // A second copy of a skill is an entry of its own, keyed by the skill plus 8192. For kFire
        // that is 1500 + 8192 = 9692, beside the first copy at 1500.
        EXPECT_NE(CtlFrameListGetItem(FrameGetChild(fire, kSkGroupEntries), kFire + 8192), 0u);
    });
    EXPECT_EQ(Ask(list, GM_SKLIST_MSG_COUNT, kFire), 2u);
    // A removal takes out one copy at a time. The group stays while a copy is left and goes with
    // the last one, and the list counts as empty only after its last group has gone.
    Remove(list, kFire);
    EXPECT_EQ(Ask(list, GM_SKLIST_MSG_COUNT, kFire), 1u);
    Remove(list, kFire);
    EXPECT_EQ(Group(list, kFireAttribute), 0u) << "the emptied group goes";
    EXPECT_EQ(Ask(list, GM_SKLIST_MSG_IS_EMPTY), 0u);
    Remove(list, kWater);
    EXPECT_EQ(Ask(list, GM_SKLIST_MSG_IS_EMPTY), 1u);
}

TEST_F(SkListTest, GroupsSortByKeyAndSkillsNobodyCanHoldAreRefused) {
    Enter();
    Do([] { PrSetNumber(kSkListPrefGroupMode, SKLIST_GROUP_ATTRIBUTE); });
    const u32 list = List(SKLIST_VIEW_TOME, kAgent);
    // The skills are added in the reverse of the expected order, so the order of arrival cannot
    // pass for sorting.
    for (u32 skill : {kPlain, kTitled, kFire}) Add(list, skill);
    EXPECT_EQ(GroupKeys(list), (std::vector<u32>{kFireAttribute, 52 + 5, 51}));
    // Faults: no skill, past the table, removing what the list lacks.
    for (u32 skill : {0u, kConstSkillCount, 5000u}) Add(list, skill);
    Remove(list, kWater);
    Remove(list, 0);
    EXPECT_EQ(GroupKeys(list), (std::vector<u32>{kFireAttribute, 52 + 5, 51}));
    EXPECT_EQ(Ask(list, GM_SKLIST_MSG_COUNT, kFire), 1u);
}

TEST_F(SkListTest, TheGroupModeFollowsThePreferenceInEveryList) {
    Enter();
    Do([] { PrSetNumber(kSkListPrefGroupMode, SKLIST_GROUP_ATTRIBUTE); });
    const u32 a = List(SKLIST_VIEW_TOME, kAgent), b = List(SKLIST_VIEW_LEARN, kAgent);
    for (u32 list : {a, b})
        for (u32 skill : {kFire, kNever, kLone}) Add(list, skill);
    // The selection is made in list b while the menu choice comes from list a. This shows that b
    // regroups through the shared preference and restores its own selection afterwards.
    const SkListItem pick{kNever, 0};
    Do([&] { FrameSendMessage(b, GM_SKLIST_MSG_SELECT, uintptr_t(&pick), 0); });
    // The group menu of one list reports a choice.
    Do([&] {
        // Passes on the notification the menu would send, with the chosen mode as its word. List a
        // writes it to the preference, and both lists regroup from there. The recharges 0, 20 and
        // 0x7FFFFFFF give three groups in that order.
        const FrNotifyInfo n{FrameGetChild(a, kSkListGroupMenu), kSkListGroupMenu, 8, SKLIST_GROUP_RECHARGE, 0};
        FrMsgSend(FrFrameFromId(a), FrMsgChildNotify, uintptr_t(&n), 0);
    });
    EXPECT_EQ(PrGetNumber(kSkListPrefGroupMode), u32(SKLIST_GROUP_RECHARGE));
    for (u32 list : {a, b}) EXPECT_EQ(GroupKeys(list), (std::vector<u32>{0, 20, 0x7FFFFFFF})) << list;
    SkListItem selected{};
    Do([&] { FrameSendMessage(b, GM_SKLIST_MSG_SELECTION, 0, uintptr_t(&selected)); });
    EXPECT_EQ(selected.skill, kNever) << "the selection survives the regrouping";
}

TEST_F(SkListTest, AProfessionChangeRegroupsOnlyByProfession) {
    Enter();
    RowOf(kFire).profession = 2;
    Apply(kFire);
    for (u32 mode : {u32(SKLIST_GROUP_PROFESSION), u32(SKLIST_GROUP_ATTRIBUTE)}) {
        Do([&] { PrSetNumber(kSkListPrefGroupMode, mode); });
        const u32 list = List(SKLIST_VIEW_TOME, kAgent);
        Add(list, kFire);
        const u32 before = Group(list, mode == SKLIST_GROUP_PROFESSION ? 2 : kFireAttribute);
        ASSERT_NE(before, 0u);
        Recv(185, {Num(kAgent), Num(2), Num(0), Num(0)});
        // The group is looked up again because regrouping may have replaced its frame, even though
        // the key is still 2. In attribute mode the id has to be the same as before, which shows
        // that no regrouping took place.
        const u32 after = Group(list, mode == SKLIST_GROUP_PROFESSION ? 2 : kFireAttribute);
        u32 sort = 0;
        Do([&] { FrameSendMessage(after, GM_SKGROUP_MSG_SORT_KEY, 0, uintptr_t(&sort)); });
        if (mode == SKLIST_GROUP_PROFESSION) {
            EXPECT_EQ(sort, 1u) << "now the primary profession";
        } else {
            EXPECT_EQ(before, after) << "other modes keep their groups";
        }
    }
}

TEST_F(SkListTest, ToggledGroupsFollowInEveryMatchingList) {
    Enter();
    Do([] { PrSetNumber(kSkListPrefGroupMode, SKLIST_GROUP_ATTRIBUTE); });
    const u32 a = List(SKLIST_VIEW_TOME, kAgent), b = List(SKLIST_VIEW_TOME, kAgent), c = List(SKLIST_VIEW_LEARN, kAgent);
    for (u32 list : {a, b, c}) Add(list, kFire);
    for (u32 list : {a, b, c}) EXPECT_TRUE(Open(Group(list, kFireAttribute)));
    // The header of list a is clicked.
    Do([&] {
        // The click is nested: the group's header notification travels inside the frame list's
        // item notification, and the list has to unwrap both to learn which group was meant. The
        // toggle goes to the memory, whose broadcast closes the group in a and also in b, which
        // shares view and agent.
        const FrNotifyInfo inner{Group(a, kFireAttribute), kFireAttribute, GM_SKGROUP_NOTIFY_HEADER, 0, 0};
        const FrNotifyInfo n{FrameGetChild(a, kSkListGroups), kSkListGroups, CTL_FLIST_NOTIFY_ITEM, uintptr_t(&inner), 0};
        FrMsgSend(FrFrameFromId(a), FrMsgChildNotify, uintptr_t(&n), 0);
    });
    EXPECT_FALSE(Open(Group(a, kFireAttribute)));
    EXPECT_FALSE(Open(Group(b, kFireAttribute)));
    EXPECT_TRUE(Open(Group(c, kFireAttribute))) << "another view kind keeps its own";
    const u32 d = List(SKLIST_VIEW_TOME, kAgent);
    Add(d, kFire);
    EXPECT_FALSE(Open(Group(d, kFireAttribute))) << "a new list reads the memory";
    // A list that no memory keeps (no view kind, no agent) follows its header.
    for (u32 agent : {kAgent, 0u}) {
        // Each pass leaves out one half of what the memory needs: first the view kind, then the
        // agent. With either one gone there is nothing to store, so the group takes its state
        // straight from the header's word. The run 0, 1, 0 closes, reopens and closes it.
        const u32 e = List(agent ? SKLIST_VIEW_NONE : SKLIST_VIEW_TOME, agent);
        Add(e, kFire);
        for (u32 open : {0u, 1u, 0u}) {
            Do([&] {
                const FrNotifyInfo inner{Group(e, kFireAttribute), kFireAttribute, GM_SKGROUP_NOTIFY_HEADER, open, 0};
                const FrNotifyInfo n{FrameGetChild(e, kSkListGroups), kSkListGroups, CTL_FLIST_NOTIFY_ITEM,
                                     uintptr_t(&inner), 0};
                FrMsgSend(FrFrameFromId(e), FrMsgChildNotify, uintptr_t(&n), 0);
            });
            EXPECT_EQ(Open(Group(e, kFireAttribute)), open != 0) << agent << " " << open;
        }
    }
}

TEST_F(SkListTest, TheCardExistsWithoutStyle1024AndYieldsToTheGroups) {
    Enter();
    const u32 plain = List(SKLIST_VIEW_TOME, kAgent), bare = List(SKLIST_VIEW_TOME, kAgent, kSkListStyleNoCard);
    Do([&] {
        EXPECT_NE(FrameGetChild(plain, kSkListCard), 0u);
        EXPECT_EQ(FrameGetChild(bare, kSkListCard), 0u);
    });
    Add(plain, kFire);
    // Adding the first skill also selects it, and the card follows the selection, so its icon
    // exists without any further message.
    Do([&] { EXPECT_EQ(FrameGetChild(FrameGetChild(plain, kSkListCard), kSkCardIcon) != 0, true); });
    struct Case {
        float height;
        bool card;
    } cases[] = {{500, true}, {200, false}};
    for (const Case& c : cases) {
        bool shown = false;
        Do([&] { FrameSetRect(plain, {0, 0}, {400, c.height}); });
        // The card is shown or hidden during layout, so frames have to run between the new height
        // and the check. At 500 there is room for both parts; at 200 the groups keep the space.
        Run(32);
        Do([&] { shown = FrameIsVisible(FrameGetChild(plain, kSkListCard)) != 0; });
        EXPECT_EQ(shown, c.card) << c.height;
    }
}

TEST_F(SkListTest, OptionMenusListTheirChoicesInOrder) {
    struct Case {
        // Both the order and the pairing are checked, as neither follows from the other. In menu
        // 3, for example, the second line carries value 4 under code 8.
        u32 mode;
        std::vector<u32> values, codes;
    } cases[] = {
        {1, {2, 1, 0}, {2, 1, 0}},
        {2, {0, 1}, {4, 3}},
        {3, {0, 4, 6, 2, 7, 5, 3, 1}, {5, 8, 10, 7, 11, 9, 2, 6}},
        {4, {2, 1, 0}, {14, 13, 12}},
        {5, {1, 0}, {15, 16}},
    };
    for (const Case& c : cases) {
        const SkListMenuChoice* choices = nullptr;
        const u32 n = GmCtlSkListMenuChoices(c.mode, &choices);
        std::vector<u32> values, codes;
        for (u32 i = 0; i < n; ++i) {
            values.push_back(choices[i].value);
            codes.push_back(choices[i].code);
        }
        EXPECT_EQ(values, c.values) << c.mode;
        EXPECT_EQ(codes, c.codes) << c.mode;
    }
}

TEST_F(SkListTest, MenuIconsChooseTheirCells) {
    struct Case {
        u32 code, value, enabled;
        s32 image;
        u32 cell;
    } cases[] = {
        {1, 0, 1, 0, 2}, {2, 0, 1, 0, 1}, {1, 0, 0, 0, 0}, {3, 0, 1, 2, 0},  {5, 0, 1, 1, 16},
        {4, 0, 1, 1, 17}, {5, 14, 1, 1, 0}, {5, 16, 1, 1, 32}, {5, 3, 0, 1, 6}, {5, 4, 0, 1, 6},
        {5, 2, 0, 1, 11}, {5, 5, 0, 1, 18}, {6, 0, 1, -1, 0}, {5, 17, 1, -1, 0},
    };
    for (const Case& c : cases) {
        const SkListMenuIcon icon = GmCtlSkListMenuIconOf(c.code, c.value, c.enabled);
        EXPECT_EQ(icon.image, c.image) << c.code << " " << c.value << " " << c.enabled;
        // An image of -1 means that the choice has no icon, as for code 6 or for code 5 with value
        // 17. The cell has no meaning then and is not compared.
        if (c.image >= 0) {
            EXPECT_EQ(icon.cell, c.cell) << c.code << " " << c.value << " " << c.enabled;
        }
    }
}

TEST_F(SkListTest, TheDeckMenuExistsOnlyOnSealedDeckMapsAndBroadcastsEightWords) {
    Enter();
    const u32 list = List(SKLIST_VIEW_DECK, kAgent);
    Do([&] { EXPECT_EQ(FrameGetChild(list, kSkListDeckMenu), 0u); });
    EnterWorld(796, 1, kAgent);
    // Entering the second map brings a new view, so a parent has to be made under it with an id of
    // its own and registered again. Only the deck broadcast matters from here on.
    Do([&] { parent = FrameCreate(View(), 0, 7301, ParentProc, 0, nullptr); });
    Do([&] { FrameRegisterNotify(parent, UI_MSG_SKLIST_DECK_OPTION_CHANGED); });
    const u32 deck = List(SKLIST_VIEW_DECK, kAgent);
    Do([&] { EXPECT_NE(FrameGetChild(deck, kSkListDeckMenu), 0u); });
    Do([&] {
        // The broadcast gathers its words from several places. Preference 34 is set to 77 and
        // comes back as word 0, while the menu's choice of 1 comes back as word 7. The last
        // broadcast is the one checked, so earlier ones do no harm.
        PrSetNumber(34, 77);
        const FrNotifyInfo n{FrameGetChild(deck, kSkListDeckMenu), kSkListDeckMenu, 9, 1, 0};
        FrMsgSend(FrFrameFromId(deck), FrMsgChildNotify, uintptr_t(&n), 0);
    });
    ASSERT_FALSE(s_deck.empty());
    EXPECT_EQ(s_deck.back()[0], 77u);
    EXPECT_EQ(s_deck.back()[7], 1u);
}

}  // namespace
}  // namespace kvtest

// What the player sees of the skill list: the test skills grouped by
// attribute in large icons with one group open and one closed, and the same
// list as detail rows with the card of the selected skill beside them. The
// art is flat-coloured sheets and the harness has no string file, so the
// pictures hold icons, headers and layout. To make the goldens again after a
// deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='SkListGolden.*'
#include "../DialogArt.h"

namespace kvtest {
namespace {

// Each skill's icon: files no other test writes, as a texture stays known by
// its name for the rest of the process.
constexpr u32 kSkListIconFirst = 621000;

// Fixture for the pictures: the same skills and helpers, plus real layout, the content's forms,
// flat-coloured art and one icon per skill. The display and group mode preferences are saved on
// the way in and put back on the way out, as they outlast a test.
class SkListGolden : public SkListTest {
protected:
    // Set in the constructor because the base SetUp runs before this class's own code there and
    // would otherwise start without it.
    SkListGolden() { layOut = true; }
    void SetUp() override {
        SkListTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so it is checked
        // here before anything is built on top of it.
        if (HasFatalFailure()) return;
        // The group header's and the card's layouts as the content gives them.
        const std::u16string forms = ContentForms("UiCtlGroupHeader") + ContentForms("GmCtlSkList");
        ASSERT_NE(forms.find(u"CheckOpen="), std::u16string::npos) << "the content's forms";
        // The forms must be in the file before DialogFormsLoad reads it, and loaded before a test
        // creates its list.
        WriteText(kDialogFormsFile, forms);
        Do([] {
            DialogFormsLoad();
            keptDisplay = PrGetNumber(kSkListPrefDisplay);
            keptMode = PrGetNumber(kSkListPrefGroupMode);
            PrSetNumber(kSkListPrefGroupMode, SKLIST_GROUP_ATTRIBUTE);
        });
        WriteDialogArt();
        // The skill images' shapes and default icon, the option menus' icons,
        // and one icon per skill.
        InvWriteSheet(265556, 256, 256, 56, 56);
        InvWriteSheet(265559, 64, 64, 64, 64);
        InvWriteSheet(293022, 64, 64, 24, 24);
        InvWriteSheet(277156, 256, 128, 24, 24);
        InvWriteSheet(152636, 32, 32, 32, 32);
        // The group headers' open mark.
        InvWriteSheet(14282, 64, 64, 32, 32);
        for (ConstSkillRow& row : rows) {
            // The icon number is the base plus the skill id, 621000 + 1500 = 622500 for kFire. The
            // row needs Apply again before the icon counts.
            row.icon = kSkListIconFirst + row.id;
            Apply(row.id);
            InvWriteSheet(row.icon, 64, 64, 64, 64);
        }
    }
    void TearDown() override {
        Do([] {
            PrSetNumber(kSkListPrefDisplay, keptDisplay);
            PrSetNumber(kSkListPrefGroupMode, keptMode);
        });
        SkListTest::TearDown();
    }
    // The fire group (three skills, one of them twice) open and the water
    // group closed, in a list filling a panel of 620 x 560.
    u32 Fill(u32 display) {
        Do([&] { PrSetNumber(kSkListPrefDisplay, display); });
        for (u32 id : {kCostly, kCharged}) {
            RowOf(id).attribute = kFireAttribute;
            Apply(id);
        }
        RowOf(kLone).attribute = kWaterAttribute;
        Apply(kLone);
        Do([&] { FrameSetRect(parent, {200, 100}, {620, 560}); });
        const u32 list = List(SKLIST_VIEW_TOME, kAgent);
        Do([&] { FrameSetRect(list, {0, 0}, {620, 560}); });
        for (u32 skill : {kFire, kCostly, kCharged, kCharged, kWater, kLone}) Add(list, skill);
        Do([] { SkListContextToggleGroup(kAgent, SKLIST_VIEW_TOME, SKLIST_GROUP_ATTRIBUTE, kWaterAttribute); });
        return list;
    }
    // Static, so that the lambdas that save and restore them need no capture.
    static inline u32 keptDisplay = 0, keptMode = 0;
};

TEST_F(SkListGolden, LargeIconsUnderAnOpenAndAClosedGroup) {
    Enter();
    ShowWindow();
    const u32 list = Fill(SKLIST_DISPLAY_LARGE);
    Run(400);
    // The keys are sorted because this test cares which groups exist; their order on screen is
    // left to the picture.
    std::vector<u32> keys = GroupKeys(list);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<u32>{kFireAttribute, kWaterAttribute}));
    EXPECT_TRUE(Open(Group(list, kFireAttribute)));
    EXPECT_FALSE(Open(Group(list, kWaterAttribute)));
    Golden("skill-list-icons", 8, 400);
}

// The open mark is clipped to the expand box's inside (its box less the
// button's margins): the content's header must leave room for it there.
TEST_F(SkListGolden, TheOpenMarkHasRoomInsideTheHeadersBox) {
    Enter();
    ShowWindow();
    const u32 list = Fill(SKLIST_DISPLAY_LARGE);
    Run(400);
    const u32 fire = Group(list, kFireAttribute);
    ASSERT_NE(fire, 0u);
    Do([&] {
        const u32 header = FrameGetChild(fire, kSkGroupHeader);
        // Child 0 of the header is the expand box, whose checked state mirrors the open group. The
        // mark is drawn only when it is checked, so that is asserted before the space for it is
        // measured.
        const u32 box = FrameGetChild(header, 0);
        ASSERT_TRUE(CtlBtnIsChecked(box)) << "the fire group is open";
        const FrRectF inside = FrRectDrawArea(FrFrameFromId(box), true);
        EXPECT_GE(inside.x1 - inside.x0, 8.0f) << "the mark's drawing area is too narrow";
        EXPECT_GE(inside.y1 - inside.y0, 8.0f) << "the mark's drawing area is too low";
        const FrRectF outer = FrFrameFromId(header)->rect.outer;
        EXPECT_GE(inside.y0, outer.y0);
        EXPECT_LE(inside.y1, outer.y1) << "the mark spills out of its header";
    });
}

TEST_F(SkListGolden, DetailRowsWithTheCardOfTheSelection) {
    Enter();
    ShowWindow();
    const u32 list = Fill(SKLIST_DISPLAY_DETAIL);
    const SkListItem pick{kCostly, 0};
    // Without this the first skill would stay selected and the card would show kFire, which has no
    // figures. kCostly puts a cost on the card.
    Do([&] { FrameSendMessage(list, GM_SKLIST_MSG_SELECT, uintptr_t(&pick), 0); });
    Run(400);
    Do([&] { EXPECT_TRUE(FrameIsVisible(FrameGetChild(list, kSkListCard))); });
    Golden("skill-list-detail", 8, 400);
}

}  // namespace
}  // namespace kvtest
