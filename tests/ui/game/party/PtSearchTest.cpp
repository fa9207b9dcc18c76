// The party search: its parties page (which parties a district shows, the
// categories' counts and titles, the order of the parties, the row texts and
// colours, the collapsed state a category keeps) and the window (pages that
// cannot be chosen, the buttons and what they send, listing the own party,
// the status line, its own open and close codes, hostile payloads).

#include "PtFixture.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/rtl/Array.h"
#include "client/MsCliApi.h"
#include "client/PyCliSearch.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrMsg.h"
#include "frames/FrNonclient.h"
#include "frames/FrTooltip.h"
#include "net/gc/GcApi.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "text/LangApi.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/UiMsg.h"
#include "ui/game/party/PtSearch.h"
#include "ui/game/party/PtSearchHeroList.h"
#include "ui/game/party/PtSearchPartyList.h"
#include "ui/world/GmContext.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewWindows.h"

namespace kvtest {
namespace {

using loopsrv::Num;
using loopsrv::Text;

// The entry's district and region as the world scenario enters.
constexpr u32 kDistrict = 3, kRegion = 2, kOtherRegion = 5;

struct Listing {
    u32 id, type;
    u32 region = kRegion, district = kDistrict, size = 2, extra = 0, flags = 0;
    const char16_t* text = u"";
    const char16_t* leader = u"Lead";
    u32 sort = 0;
};

class PtSearchFixture : public PtFixture {
protected:
    void SetUp() override {
        language = GcGetDistrictLanguage();
        PtFixture::SetUp();
    }
    void TearDown() override {
        GcSetDistrictLanguage(s32(language));
        PtFixture::TearDown();
    }
    void List(const Listing& l) {
        ASSERT_TRUE(Recv(479, {Num(l.id), Num(l.district), Num(l.region), Num(l.size), Num(l.extra), Num(l.type),
                               Num(l.flags), Text(l.text), Text(l.leader), Num(1), Num(2), Num(20),
                               Num(l.sort ? l.sort : l.id)}));
    }
    void OwnEntry(u32 id) { ASSERT_TRUE(Recv(480, {Num(id)})); }
    // 477: a request from one entry to another.
    void Request(u32 from, u32 to) { ASSERT_TRUE(Recv(477, {Num(from), Num(to)})); }
    void Unrequest(u32 from, u32 to) { ASSERT_TRUE(Recv(478, {Num(from), Num(to)})); }
    void Unlist(u32 id) { ASSERT_TRUE(Recv(481, {Num(id)})); }
    void SetType(u32 id, u32 type, u32 flags = 0) { ASSERT_TRUE(Recv(484, {Num(id), Num(type), Num(flags)})); }
    void Language(u32 kind) {
        Do([&] { GcSetDistrictLanguage(s32(kind)); });
    }

    static u32 Content(u32 view) {
        u32 content = 0;
        FrameSendMessage(view, CTL_VIEW_MSG_GET_CONTENT, 0, uintptr_t(&content));
        return content;
    }
    u32 Category(u32 page, u32 type) {
        u32 c = 0;
        Do([&] { c = CtlFrameListGetItem(Content(FrameGetChild(page, kPtSearchPartyView)), type); });
        return c;
    }
    bool CategoryShown(u32 page, u32 type) {
        bool v = false;
        Do([&] { v = CtlFrameListIsItemVisible(Content(FrameGetChild(page, kPtSearchPartyView)), type) != 0; });
        return v;
    }
    u32 CatWord(u32 page, u32 type, u32 msg) {
        u32 v = 0;
        Do([&] { FrameSendMessage(Category(page, type), msg, 0, uintptr_t(&v)); });
        return v;
    }
    // The parties of a category in order, the hidden ones left out.
    std::vector<u32> Shown(u32 page, u32 type) {
        std::vector<u32> out;
        const u32 cat = Category(page, type);
        Do([&] {
            const u32 l = FrameGetChild(cat, kPtSearchCategoryList);
            u32 frame = 0, key = 0;
            for (CtlFrameListGetNextItem(l, CTL_FLIST_FIRST, 0, &frame, &key); frame;
                 CtlFrameListGetNextItem(l, CTL_FLIST_AFTER, key, &frame, &key))
                if (FrameIsVisible(frame)) out.push_back(key);
        });
        return out;
    }
    u32 Row(u32 page, u32 type, u32 id) {
        u32 f = 0;
        const u32 cat = Category(page, type);
        Do([&] { f = CtlFrameListGetItem(FrameGetChild(cat, kPtSearchCategoryList), id); });
        return f;
    }
    // Whether the toolkit was asked to decode exactly this text since the
    // last call.
    bool DecodedExactly(const u16* coded) {
        Run(16);
        const std::u16string want(reinterpret_cast<const char16_t*>(coded));
        const bool found = std::find(graphics.decodes.begin(), graphics.decodes.end(), want) != graphics.decodes.end();
        graphics.decodes.clear();
        return found;
    }
    static std::u16string Coded(const u16* t) { return reinterpret_cast<const char16_t*>(t); }
    // The source text of a row's markup child.
    std::u16string Ml(u32 row, u32 child) {
        std::u16string s;
        Do([&] {
            TArray<char16_t> t;
            CtlTextMlGetSourceText(FrameGetChild(row, child), &t);
            s.assign(t.Ptr(), t.Count());
            while (!s.empty() && s.back() == 0) s.pop_back();
        });
        return s;
    }
    u32 Page() {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(root, 0, 700 + pages++, PtSearchPartyListProc, 0, nullptr);
            FrameSetRect(f, {0, 0}, {600, 300});
        });
        Run(32);
        return f;
    }
    u32 language = 0;
    u32 pages = 0;
};

class PtSearchPartyListTest : public PtSearchFixture {};

// Whether a party is left out: in a district of language kind 2, of another
// region, with no request either way, and the all-regions flag clear.
TEST_F(PtSearchPartyListTest, TheFilterHidesOtherRegionsOnlyWhereAndWhenItShould) {
    Enter();
    OwnParty({kPlayer});
    List({.id = 1, .type = 0});
    List({.id = 2, .type = 0, .region = kOtherRegion});
    List({.id = 3, .type = 0, .region = kOtherRegion});
    List({.id = 4, .type = 0, .region = kOtherRegion});
    OwnEntry(1);
    Request(1, 3);  // outgoing
    Request(4, 1);  // incoming
    struct Case {
        u32 kind, pref, id;
        bool filtered;
    };
    const Case cases[] = {
        {2, 0, 1, false}, {2, 0, 2, true},  {2, 1, 2, false}, {2, 0, 3, false},
        {2, 0, 4, false}, {0, 0, 2, false}, {1, 0, 2, false}, {3, 0, 2, false},
    };
    for (const Case& c : cases) {
        Language(c.kind);
        Do([&] {
            PrSetFlag(43, c.pref);
            EXPECT_EQ(PtSearchPartyFiltered(c.id), c.filtered) << "kind " << c.kind << " pref " << c.pref << " id " << c.id;
        });
    }
    Do([] { PrSetFlag(43, 0); });
}

TEST_F(PtSearchPartyListTest, AFilteredPartyCountsInTheTitleAndAnEmptyCategoryHides) {
    Language(2);
    Enter();
    OwnParty({kPlayer});
    List({.id = 1, .type = 0});
    List({.id = 2, .type = 0, .region = kOtherRegion});
    List({.id = 3, .type = 2, .region = kOtherRegion});
    graphics.decodes.clear();
    const u32 page = Page();
    EXPECT_EQ(Shown(page, 0), std::vector<u32>{1});
    EXPECT_EQ(CatWord(page, 0, PT_SEARCH_CAT_MSG_VISIBLE), 1u);
    EXPECT_EQ(CatWord(page, 0, PT_SEARCH_CAT_MSG_COUNT), 2u);
    const u16* kind0 = TextGet(PtSearchTypeText(0));
    EXPECT_TRUE(DecodedExactly(TextFormat(57885, {TextCoded(10, kind0), TextNum(1, 1), TextNum(2, 2)})));
    EXPECT_FALSE(CategoryShown(page, 2)) << "its only party is filtered";
    EXPECT_FALSE(CategoryShown(page, 1)) << "no parties";

    // All regions: everything shows, and the title drops the visible count.
    Do([] { PrSetFlag(43, 1); });
    Do([&] { FrameSendMessage(page, PT_SEARCH_PLIST_MSG_REFILTER, 0, 0); });
    EXPECT_TRUE(DecodedExactly(TextFormat(57884, {TextCoded(10, kind0), TextNum(1, 2)})));
    EXPECT_TRUE(CategoryShown(page, 2));
    Do([] { PrSetFlag(43, 0); });
    Do([&] { FrameSendMessage(page, PT_SEARCH_PLIST_MSG_REFILTER, 0, 0); });
    EXPECT_FALSE(CategoryShown(page, 2));

    // Removing the last visible party hides the category; a new one shows it.
    Unlist(1);
    EXPECT_FALSE(CategoryShown(page, 0));
    List({.id = 5, .type = 0});
    EXPECT_TRUE(CategoryShown(page, 0));
    EXPECT_EQ(Shown(page, 0), std::vector<u32>{5});
}

TEST_F(PtSearchPartyListTest, EntriesOfUnknownTypesAreLeftOutAndTypeChangesMoveTheOwnEntry) {
    Enter();
    OwnParty({kPlayer});
    List({.id = 1, .type = 1});
    List({.id = 9, .type = 7});  // no category
    const u32 page = Page();
    for (u32 t = 0; t < 5; ++t)
        for (u32 id : Shown(page, t)) EXPECT_NE(id, 9u) << "type " << t;
    OwnEntry(1);
    SetType(1, 4);
    EXPECT_EQ(Shown(page, 1), std::vector<u32>{});
    EXPECT_EQ(Shown(page, 4), std::vector<u32>{1});
    SetType(1, 6);  // out of range: gone from every category
    for (u32 t = 0; t < 5; ++t) EXPECT_TRUE(Shown(page, t).empty()) << t;
    u32 selected = 1;
    Do([&] { FrameSendMessage(page, PT_SEARCH_PLIST_MSG_SELECTED, 0, uintptr_t(&selected)); });
    EXPECT_EQ(selected, 0u);
}

// Requests both ways first, then outgoing, incoming, none; by sort value
// within each; a new request re-sorts at once.
TEST_F(PtSearchPartyListTest, PartiesWithRequestsComeFirst) {
    Enter();
    OwnParty({kPlayer});
    List({.id = 1, .type = 3, .sort = 1});  // own
    List({.id = 2, .type = 0, .sort = 10});
    List({.id = 3, .type = 0, .sort = 20});
    List({.id = 4, .type = 0, .sort = 30});
    List({.id = 5, .type = 0, .sort = 40});
    List({.id = 6, .type = 0, .sort = 50});
    OwnEntry(1);
    const u32 page = Page();
    EXPECT_EQ(Shown(page, 0), (std::vector<u32>{2, 3, 4, 5, 6}));
    Request(6, 1);
    Request(1, 6);
    Request(1, 5);
    Request(4, 1);
    EXPECT_EQ(Shown(page, 0), (std::vector<u32>{6, 5, 4, 2, 3}));
    Request(3, 1);
    EXPECT_EQ(Shown(page, 0), (std::vector<u32>{6, 5, 3, 4, 2})) << "the incoming request re-sorts";
    Unrequest(1, 5);
    EXPECT_EQ(Shown(page, 0), (std::vector<u32>{6, 3, 4, 2, 5}));
    // The icon cell follows the request state.
    Do([&] {
        EXPECT_TRUE(FrameIsVisible(FrameGetChild(Row(page, 0, 6), kPtSearchPartyIcon)));
        EXPECT_FALSE(FrameIsVisible(FrameGetChild(Row(page, 0, 2), kPtSearchPartyIcon)));
        EXPECT_EQ(FrameSendMessage(Row(page, 0, 6), PT_SEARCH_PARTY_MSG_STATE, 0, 0) & 3, 3u);
        EXPECT_EQ(FrameSendMessage(Row(page, 0, 3), PT_SEARCH_PARTY_MSG_STATE, 0, 0) & 3, u32(kPtSearchIncoming));
    });
}

// The size text: f by the own party's size plus the entry's against the
// map's maximum (the own entry always 0), c by the extra count and the form.
TEST_F(PtSearchPartyListTest, TheSizeTextPicksItsCell) {
    Enter();
    OwnParty({kPlayer, 31, 32});  // three players: s = 3; the map's maximum is 8
    struct Case {
        u32 id, size, extra;
        bool own;
        u32 row, tip;
    };
    const Case cases[] = {
        {1, 4, 0, false, 52271, 52271}, {2, 5, 0, false, 52272, 52272}, {3, 6, 0, false, 52273, 52273},
        {4, 4, 1, false, 57788, 57787}, {5, 5, 2, false, 57790, 57789}, {6, 7, 3, false, 57792, 57791},
        {7, 9, 0, true, 52271, 52271},
    };
    for (const Case& c : cases) List({.id = c.id, .type = 0, .size = c.size, .extra = c.extra});
    OwnEntry(7);
    const u32 page = Page();
    for (const Case& c : cases) {
        const u16* want = TextFormat(c.row, {TextNum(1, c.size), TextNum(2, 8), TextNum(3, c.extra)});
        EXPECT_EQ(Ml(Row(page, 0, c.id), kPtSearchPartySize), Coded(want)) << c.id;
    }
    // The tooltip form wraps its cell in 57778.
    u32 tip = 0;
    Do([&] {
        const u32 id = 6;
        tip = FrameCreate(root, kPtSearchPartyTipStyle, 801, PtSearchPartyTipProc, uintptr_t(&id), nullptr);
    });
    ASSERT_NE(tip, 0u);
    const u16* cell = TextFormat(57791, {TextNum(1, 7), TextNum(2, 8), TextNum(3, 3)});
    EXPECT_EQ(Ml(tip, kPtSearchPartySize), Coded(TextFormat(57778, {TextCoded(10, cell)})));
    Do([&] { EXPECT_TRUE(FrameIsVisible(FrameGetChild(tip, kPtSearchPartyRequest)) == 0); });
}

TEST_F(PtSearchPartyListTest, TheDistrictTextHasFourForms) {
    struct Case {
        u32 kind, id, district, region;
        bool own;
        u32 text;
    };
    const Case cases[] = {
        {0, 1, kDistrict, kRegion, false, 52270},     {0, 2, 4, kRegion, false, 52269},
        {2, 3, kDistrict, kRegion, false, 57762},     {2, 4, kDistrict, kOtherRegion, false, 57761},
        {0, 5, kDistrict, kRegion, true, 52269},
    };
    Enter();
    OwnParty({kPlayer});
    for (const Case& c : cases) List({.id = c.id, .type = 0, .region = c.region, .district = c.district});
    OwnEntry(5);
    Do([] { PrSetFlag(43, 1); });
    for (const Case& c : cases) {
        Language(c.kind);
        const u32 page = Page();
        const u16* want = TextFormat(c.text, {TextCoded(10, TextGet(LangGetNameText2(c.region))), TextNum(1, c.district)});
        EXPECT_EQ(Ml(Row(page, 0, c.id), kPtSearchPartyDistrict), Coded(want)) << c.id;
        Do([&] { FrameDestroy(page); });
    }
    Do([] { PrSetFlag(43, 0); });
}

// Other players' descriptions: the form by the mode flag, quoted so that
// no markup in them takes effect.
TEST_F(PtSearchPartyListTest, TheDescriptionTakesItsFormAndStaysPlainText) {
    Enter();
    OwnParty({kPlayer});
    List({.id = 1, .type = 0, .flags = 0, .text = u"<a=1>hi"});
    List({.id = 2, .type = 0, .flags = 1, .text = u"x"});
    List({.id = 3, .type = 0, .flags = 1});
    List({.id = 4, .type = 0, .flags = 0});
    List({.id = 5, .type = 0, .flags = 1, .text = u"mine"});
    OwnEntry(5);
    const u32 page = Page();
    auto with = [](u32 d, const char16_t* quoted) {
        return Coded(TextFormat(d, {TextCoded(10, TextFormat(57736, {TextStr(7, quoted)}))}));
    };
    EXPECT_EQ(Ml(Row(page, 0, 1), kPtSearchPartyDescription), with(8, u"<quote=7><a=1>hi"));
    EXPECT_EQ(Ml(Row(page, 0, 2), kPtSearchPartyDescription), with(64056, u"<quote=1>x"));
    EXPECT_EQ(Ml(Row(page, 0, 3), kPtSearchPartyDescription), Coded(TextGet(64056)));
    EXPECT_EQ(Ml(Row(page, 0, 5), kPtSearchPartyDescription), with(64898, u"<quote=4>mine"));
    Do([&] { EXPECT_FALSE(FrameIsVisible(FrameGetChild(Row(page, 0, 4), kPtSearchPartyDescription))); });
}

TEST_F(PtSearchPartyListTest, RowColoursFollowOwnAndSelected) {
    Enter();
    OwnParty({kPlayer});
    List({.id = 1, .type = 0});
    List({.id = 2, .type = 0});
    OwnEntry(2);
    const u32 page = Page();
    struct Case {
        u32 id;
        bool select;
        u32 colour;
    };
    const Case cases[] = {{1, false, 0xFFF0F0F0}, {1, true, 0xFFFFEAB8}, {2, false, 0xFFA0A0A0}, {2, true, 0xFFB4B4B4}};
    for (const Case& c : cases)
        Do([&] {
            const u32 row = Row(page, 0, c.id);
            FrameSendMessage(row, c.select ? PT_SEARCH_PARTY_MSG_SELECT : PT_SEARCH_PARTY_MSG_DESELECT, 0, 0);
            EXPECT_EQ(CtlTextGetColor(FrameGetChild(row, kPtSearchPartyLeader)), c.colour) << c.id << c.select;
            EXPECT_TRUE(FrameHasTooltip(row));
        });
}

TEST_F(PtSearchPartyListTest, CollapsingACategoryKeepsItsFlag) {
    Enter();
    OwnParty({kPlayer});
    const u32 prefs[5] = {39, 40, 41, 42, 38};
    for (u32 t = 0; t < 5; ++t) List({.id = t + 1, .type = t});
    u32 page = Page();
    for (u32 t = 0; t < 5; ++t) {
        Do([&] {
            const u32 header = FrameGetChild(Category(page, t), kPtSearchCategoryHeader);
            FrameSendMessage(header, UI_GROUP_MSG_SET_OPEN, 0, 0);
            FrameNotifyParent(header, UI_GROUP_NOTIFY_OPEN, 0, 0);
            EXPECT_EQ(PrGetFlag(prefs[t]), 1u) << t;
            EXPECT_FALSE(FrameIsVisible(FrameGetChild(Category(page, t), kPtSearchCategoryList)));
        });
    }
    Do([&] { FrameDestroy(page); });
    page = Page();
    for (u32 t = 0; t < 5; ++t)
        Do([&] {
            u32 open = 1;
            FrameSendMessage(FrameGetChild(Category(page, t), kPtSearchCategoryHeader), UI_GROUP_MSG_IS_OPEN, 0,
                             uintptr_t(&open));
            EXPECT_EQ(open, 0u) << t;
            PrSetFlag(prefs[t], 0);
        });
}

// ---- The window ----

class PtSearchTest : public PtSearchFixture {
protected:
    static constexpr u32 kRow = 29;
    u32 Open() {
        Do([&] { GmViewWindowShow(View(), kRow, 1, 0); });
        Run(32);
        return Window();
    }
    void Close() {
        Do([&] { GmViewWindowShow(View(), kRow, 0, 0); });
        Run(16);
    }
    u32 Window() {
        u32 f = 0;
        Do([&] { f = FrameGetChild(View(), kGmChildWindowFirst + kRow); });
        return f;
    }
    u32 Child(u32 id) {
        u32 f = 0;
        Do([&] { f = FrameGetChild(Window(), id); });
        return f;
    }
    u32 Current() {
        s32 p = -1;
        Do([&] { FrameSendMessage(Child(kPtSearchPages), CTL_PAGE_MSG_GET_CURRENT, 0, uintptr_t(&p)); });
        return u32(p);
    }
    bool Usable(u32 page) {
        u32 on = 0;
        Do([&] { FrameSendMessage(Child(kPtSearchPages), CTL_PAGE_MSG_IS_TAB_ENABLED, page, uintptr_t(&on)); });
        return on != 0;
    }
    u32 PageFrame(u32 page) {
        u32 f = 0;
        Do([&] { f = CtlPageGetPage(Child(kPtSearchPages), s32(page)); });
        return f;
    }
    void ShowPage(u32 page) {
        // As a tab press: the page control reports the page shown.
        Do([&] { FrameNotifyParent(FrameGetChild(Child(kPtSearchPages), ~page), CTL_BTN_NOTIFY_ACTIVATED, 0, 0); });
        Run(16);
    }
    // Selects a party the way a press on its row does.
    void SelectParty(u32 type, u32 id) {
        const u32 page = PageFrame(kPtSearchPageParties);
        const u32 cat = Category(page, type);
        Do([&] { CtlFrameListGroupSet(FrameGetChild(cat, kPtSearchCategoryList), id); });
        Run(16);
    }
    // Selects a row of the hero or henchman page.
    void SelectRow(u32 page, u32 key) {
        const u32 p = PageFrame(page);
        Do([&] {
            u32 list = 0;
            FrameSendMessage(FrameGetChild(p, kPtSearchListView), CTL_VIEW_MSG_GET_CONTENT, 0, uintptr_t(&list));
            CtlFrameListGroupSet(list, key);
        });
        Run(16);
    }
    // Shown and enabled action buttons as bits over their child ids.
    std::pair<u32, u32> Buttons() {
        u32 shown = 0, enabled = 0;
        Do([&] {
            for (u32 id = 0; id <= kPtSearchWhisper; ++id) {
                if (id == kPtSearchClose) continue;
                const u32 b = FrameGetChild(Window(), id);
                if (FrameIsVisible(b)) shown |= 1u << id;
                if (FrameIsVisible(b) && FrameIsEnabled(b)) enabled |= 1u << id;
            }
        });
        return {shown, enabled};
    }
    void Click(u32 id) {
        Do([&] { FrameNotifyParent(FrameGetChild(Window(), id), CTL_BTN_NOTIFY_ACTIVATED, 0, 0); });
        Run(16);
    }
    // Whether the toolkit was asked to decode a text holding id since the
    // last call.
    bool Decoded(u32 id) {
        Run(16);
        bool found = false;
        for (const std::u16string& d : graphics.decodes)
            if (CodedHoldsText(reinterpret_cast<const u16*>(d.c_str()), id)) found = true;
        graphics.decodes.clear();
        return found;
    }
    void Describe(const char16_t* text, u32 type) {
        Do([&] {
            const u32 d = Child(kPtSearchDescription);
            CtlEditSetText(FrameGetChild(d, kPtSearchDescEdit), text);
            const u32 drop = FrameGetChild(d, kPtSearchDescType);
            for (u32 i = 0; i < CtlDropListGetCount(drop); ++i)
                if (CtlDropListGetItemData(drop, s32(i)) == type) FrameSendMessage(drop, CTL_DROP_MSG_SET_SELECTION, i, 0);
        });
    }
    static constexpr u32 B(u32 id) { return 1u << id; }
};

// A page that cannot be chosen is skipped on opening, and one that goes away
// while shown hands over to the next.
TEST_F(PtSearchTest, PagesThatCannotBeChosenAreSkipped) {
    struct Case {
        u32 word, value;
        bool parties;
    };
    const Case cases[] = {{kWordType, 4, false}, {kWordMaxParty, 1, false}, {kWordMaxPlayers, 1, false}, {kWordType, 0, true}};
    Enter();
    OwnParty({kPlayer});
    HeroRecord(1, 0, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "word " << c.word << " = " << c.value);
        MapWord(kWordType, 0);
        MapWord(kWordMaxParty, 8);
        MapWord(kWordMaxPlayers, 8);
        MapWord(c.word, c.value);
        Do([] { GmContextGet()->partySearchTab = 0; });
        Open();
        EXPECT_EQ(Usable(kPtSearchPageParties), c.parties);
        EXPECT_EQ(Current(), c.parties ? 0u : 1u);
        Do([&] { EXPECT_EQ(GmContextGet()->partySearchTab, c.parties ? 0u : 1u) << "the page remembered"; });
        Close();
    }
    // The henchman page: shown, then its last henchman leaves the place.
    ASSERT_TRUE(Recv(114, {Num(70)}));
    Open();
    EXPECT_TRUE(Usable(kPtSearchPageHenchmen));
    ShowPage(kPtSearchPageHenchmen);
    EXPECT_EQ(Current(), 2u);
    ASSERT_TRUE(Recv(63, {Num(70)}));
    EXPECT_FALSE(Usable(kPtSearchPageHenchmen));
    EXPECT_EQ(Current(), 0u) << "round to the first page";
    Do([] { EXPECT_EQ(GmContextGet()->partySearchTab, 0u); });
}

// The buttons of the parties page, row by row of their table, with "fits"
// on both sides of the map's maximum (8; the own party has 3).
TEST_F(PtSearchTest, ThePartiesPageButtonsFollowRequestsAndRoom) {
    Enter();
    OwnParty({kPlayer, 31, 32});
    List({.id = 1, .type = 0});
    List({.id = 2, .type = 0, .size = 5});  // neither, fits exactly
    List({.id = 3, .type = 0, .size = 6});  // neither, too big
    List({.id = 4, .type = 0, .size = 2});  // in only
    List({.id = 5, .type = 0, .size = 6});  // in only, too big
    List({.id = 6, .type = 0});             // out only
    List({.id = 7, .type = 0});             // both
    OwnEntry(1);
    Request(4, 1);
    Request(5, 1);
    Request(1, 6);
    Request(1, 7);
    Request(7, 1);
    Open();
    struct Case {
        u32 id;
        u32 shown, enabled;
    };
    const u32 W = B(kPtSearchWhisper);
    const Case cases[] = {
        {1, W, 0},
        {2, B(kPtSearchJoin) | W, B(kPtSearchJoin) | W},
        {3, B(kPtSearchJoin) | W, W},
        {4, B(kPtSearchAccept) | B(kPtSearchDecline) | W, B(kPtSearchAccept) | B(kPtSearchDecline) | W},
        {5, B(kPtSearchAccept) | B(kPtSearchDecline) | W, B(kPtSearchDecline) | W},
        {6, B(kPtSearchWithdraw) | W, B(kPtSearchWithdraw) | W},
        {7, W, W},
    };
    for (const Case& c : cases) {
        SelectParty(0, c.id);
        EXPECT_EQ(Buttons(), std::make_pair(c.shown, c.enabled)) << "party " << c.id;
    }
    // A member who does not lead: only the whisper, the own entry's enabled too.
    ASSERT_TRUE(Recv(436, {Num(kParty), Num(0)}));
    for (u32 id : {1u, 2u, 4u, 6u}) {
        SelectParty(0, id);
        EXPECT_EQ(Buttons(), std::make_pair(W, W)) << "party " << id;
    }
    // No selection: nothing.
    Do([&] {
        FrameSendMessage(Category(PageFrame(0), 0), PT_SEARCH_CAT_MSG_SELECT, 0, 0);
        FrameNotifyParent(PageFrame(0), kPtNotifySelection, 0, 0);
    });
    EXPECT_EQ(Buttons(), std::make_pair(0u, 0u));
}

TEST_F(PtSearchTest, TheButtonsSendTheirRequests) {
    Enter();
    OwnParty({kPlayer});
    List({.id = 1, .type = 0});
    List({.id = 2, .type = 0});
    List({.id = 3, .type = 0});
    Open();
    // Not listed: joining lists the own party with the party as target.
    SelectParty(0, 2);
    Describe(u"go", 4);
    ForgetSent();
    Click(kPtSearchJoin);
    auto sent = AllSent(177);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields[0].num, 4u);
    EXPECT_EQ(sent[0].fields[1].text, u"go");
    EXPECT_EQ(sent[0].fields[2].num, 2u);
    OwnEntry(1);
    ForgetSent();
    // Listed: joining asks (179), withdrawing and declining send 180.
    Click(kPtSearchJoin);
    ExpectSent(179, {2});
    Request(1, 2);
    Click(kPtSearchWithdraw);
    ExpectSent(180, {2});
    Request(3, 1);
    SelectParty(0, 3);
    Click(kPtSearchAccept);
    ExpectSent(179, {3});
    Click(kPtSearchDecline);
    ExpectSent(180, {3});
    // The whisper names the leader.
    Host({UI_MSG_WHISPER_TO});
    Click(kPtSearchWhisper);
    EXPECT_EQ(Heard(UI_MSG_WHISPER_TO).size(), 1u);
    // A party that went away: the press sends nothing.
    SelectParty(0, 3);
    Unlist(3);
    ForgetSent();
    Click(kPtSearchAccept);
    Click(kPtSearchDecline);
    EXPECT_FALSE(WasSent(179));
    EXPECT_FALSE(WasSent(180));
}

// Listing: the toggle lists, a changed type alone sends 181, nothing
// changed sends nothing, unchecking unlists.
TEST_F(PtSearchTest, ListingSendsOnlyWhatChanged) {
    Enter();
    OwnParty({kPlayer});
    Open();
    Do([&] {
        EXPECT_TRUE(FrameIsVisible(Child(kPtSearchListed)));
        EXPECT_TRUE(FrameIsVisible(Child(kPtSearchDescription)));
    });
    Describe(u"farm", 2);
    ForgetSent();
    Do([&] { CtlBtnSetChecked(Child(kPtSearchListed), 1); FrameNotifyParent(Child(kPtSearchListed), CTL_BTN_NOTIFY_CHECKED, 0, 0); });
    ASSERT_EQ(AllSent(177).size(), 1u);
    EXPECT_EQ(AllSent(177)[0].fields[1].text, u"farm");
    List({.id = 8, .type = 2, .text = u"farm"});
    OwnEntry(8);
    struct Case {
        const char16_t* text;
        u32 type;
        u32 code;  // 0: nothing
    };
    const Case cases[] = {{u"farm", 2, 0}, {u"farm", 4, 181}, {u"farm!", 2, 177}};
    for (const Case& c : cases) {
        Describe(c.text, c.type);
        ForgetSent();
        Do([&] { FrameNotifyParent(Child(kPtSearchDescription), kPtSearchDescConfirmed, 0, 0); });
        EXPECT_EQ(WasSent(177), c.code == 177) << c.type;
        EXPECT_EQ(WasSent(181), c.code == 181) << c.type;
    }
    ForgetSent();
    Do([&] { FrameNotifyParent(Child(kPtSearchListed), CTL_BTN_NOTIFY_UNCHECKED, 0, 0); });
    EXPECT_TRUE(WasSent(178));
    // Not the leader: no listing controls.
    ASSERT_TRUE(Recv(436, {Num(kParty), Num(0)}));
    Do([&] {
        EXPECT_FALSE(FrameIsVisible(Child(kPtSearchListed)));
        EXPECT_FALSE(FrameIsVisible(Child(kPtSearchDescription)));
    });
}

TEST_F(PtSearchTest, TheStatusLineSaysWhoLeadsAndWhatIsListed) {
    Enter();
    OwnParty({kPlayer});
    HeroRecord(1, 0, 2);
    ASSERT_TRUE(Recv(114, {Num(70)}));
    graphics.decodes.clear();
    Open();
    EXPECT_TRUE(Decoded(52135));
    ShowPage(kPtSearchPageHeroes);
    EXPECT_TRUE(Decoded(57769));
    ShowPage(kPtSearchPageHenchmen);
    EXPECT_TRUE(Decoded(57766));
    ASSERT_TRUE(Recv(436, {Num(kParty), Num(0)}));
    EXPECT_TRUE(Decoded(57767));
    ShowPage(kPtSearchPageParties);
    EXPECT_TRUE(Decoded(57318)) << "not listed";
    List({.id = 5, .type = 0, .text = u"hi"});
    OwnEntry(5);
    EXPECT_TRUE(Decoded(57317));
    ASSERT_TRUE(Recv(479, {Num(5), Num(kDistrict), Num(kRegion), Num(2), Num(0), Num(0), Num(0), Text(u""),
                           Text(u"Lead"), Num(1), Num(2), Num(20), Num(5)}));
    EXPECT_TRUE(Decoded(57764)) << "no text";
}

// Before the party channel named any player there is no leader to name:
// the status line still forms (an empty coded name reached the text
// parser's assertion).
TEST_F(PtSearchTest, TheStatusLineFormsWithoutAPartyLeader) {
    Enter();
    graphics.decodes.clear();
    ASSERT_NE(Open(), 0u);
    EXPECT_TRUE(Decoded(57318));
    ASSERT_TRUE(Recv(114, {Num(70)}));
    ShowPage(kPtSearchPageHenchmen);
    EXPECT_TRUE(Decoded(57767));
}

TEST_F(PtSearchTest, DoubleClicksPressTheDefaultButton) {
    Enter();
    OwnParty({kPlayer});
    List({.id = 1, .type = 0});
    List({.id = 2, .type = 0});
    List({.id = 3, .type = 0});
    OwnEntry(1);
    Request(3, 1);
    ASSERT_TRUE(Recv(114, {Num(70)}));
    Open();
    struct Case {
        u32 page, key, code;
    };
    const Case cases[] = {{0, 2, 179}, {0, 3, 179}, {2, 70, 166}};
    for (const Case& c : cases) {
        if (c.page == 0)
            SelectParty(0, c.key);
        else {
            ShowPage(c.page);
            SelectRow(c.page, c.key);
        }
        ForgetSent();
        Do([&] { FrameNotifyParent(PageFrame(c.page), kPtNotifyActivated, 0, 0); });
        Run(16);
        EXPECT_TRUE(WasSent(c.code)) << c.page << " " << c.key;
    }
}

// The window's own open, close and query codes; the NPC dialog's and the
// account client's codes stay untouched.
TEST_F(PtSearchTest, OpeningAndClosingAreAnnouncedOnTheWindowsOwnCodes) {
    Language(2);
    Enter();
    OwnParty({kPlayer});
    Host({UI_MSG_PARTY_SEARCH_OPENED, UI_MSG_PARTY_SEARCH_CLOSED, UI_MSG_DIALOG_OPEN, UI_MSG_ACCT_PVP_REMOVED});
    Do([] { PrSetFlag(43, 1); });
    Open();
    EXPECT_EQ(Heard(UI_MSG_PARTY_SEARCH_OPENED).size(), 1u);
    u32 open = 0;
    Notify(UI_MSG_PARTY_SEARCH_OPEN_QUERY, 0, uintptr_t(&open));
    EXPECT_EQ(open, 1u);
    u32 account[4] = {7, 7, 7, 7};
    Notify(UI_MSG_ACCT_HERO_CLEARED, uintptr_t(account), uintptr_t(account));
    EXPECT_EQ(account[0], 7u) << "the account client's record is not written";
    // Toggle 9: in a language-kind-2 district, checked from preference 43.
    Do([&] {
        EXPECT_TRUE(FrameIsVisible(Child(kPtSearchAllRegions)));
        EXPECT_EQ(CtlBtnIsChecked(Child(kPtSearchAllRegions)), 1u);
        FrameNotifyParent(Child(kPtSearchAllRegions), CTL_BTN_NOTIFY_UNCHECKED, 0, 0);
        EXPECT_EQ(PrGetFlag(43), 0u);
    });
    Click(kPtSearchClose);
    EXPECT_EQ(Window(), 0u);
    EXPECT_EQ(Heard(UI_MSG_PARTY_SEARCH_CLOSED).size(), 1u);
    EXPECT_TRUE(Heard(UI_MSG_DIALOG_OPEN).empty());
    EXPECT_TRUE(Heard(UI_MSG_ACCT_PVP_REMOVED).empty());
    open = 0;
    Notify(UI_MSG_PARTY_SEARCH_OPEN_QUERY, 0, uintptr_t(&open));
    EXPECT_EQ(open, 0u);
    // Elsewhere the toggle is hidden.
    Language(0);
    Open();
    Do([&] { EXPECT_FALSE(FrameIsVisible(Child(kPtSearchAllRegions))); });
}

// Every code the window and its parties page register, with null, zeroed,
// 0xFF-filled and unknown-id payloads: nothing ends and the window stands.
TEST_F(PtSearchTest, HostilePayloadsEndNothing) {
    const std::vector<PtHostileCode> codes = {
        {UI_MSG_AGENT_SET_ADDED, kPtPayloadRecord},         {UI_MSG_AGENT_LEFT_SET, kPtPayloadRecord},
        {UI_MSG_HERO_ADDED, kPtPayloadPointers},            {UI_MSG_PARTY_OWN_SET, kPtPayloadRecord},
        {UI_MSG_PARTY_ERROR, kPtPayloadPointers},           {UI_MSG_PARTY_LEADER_CHANGED, kPtPayloadWord},
        {UI_MSG_PARTY_SEARCH_ADDED, kPtPayloadRecord},      {UI_MSG_PARTY_SEARCH_OWN_ENTRY, kPtPayloadRecord},
        {UI_MSG_PARTY_SEARCH_REMOVED, kPtPayloadRecord},    {UI_MSG_PARTY_SEARCH_CHANGED, kPtPayloadPointers},
        {UI_MSG_PARTY_SEARCH_REQUEST_IN, kPtPayloadRecord}, {UI_MSG_PARTY_SEARCH_REQUEST_GONE, kPtPayloadRecord},
        {UI_MSG_PARTY_SEARCH_REQUEST_OUT, kPtPayloadRecord}, {UI_MSG_PREF_CHANGED, kPtPayloadWord},
        {UI_MSG_PARTY_SEARCH_OPEN_QUERY, kPtPayloadWord},   {UI_MSG_CHAT_FILTER_CHANGED, kPtPayloadRecord},
        {UI_MSG_PARTY_PLAYER_JOINED, kPtPayloadPointers},   {UI_MSG_PARTY_PLAYER_LEFT, kPtPayloadRecord},
        {UI_MSG_PARTY_HENCHMAN_ADDED, kPtPayloadPointers},  {UI_MSG_PARTY_HENCHMAN_REMOVED, kPtPayloadRecord},
        {UI_MSG_PARTY_HENCHMEN_CLEARED, kPtPayloadRecord},  {UI_MSG_HERO_ACTIVATED, kPtPayloadPointers},
        {UI_MSG_HERO_DEACTIVATED, kPtPayloadPointers},
    };
    Enter();
    OwnParty({kPlayer});
    List({.id = 1, .type = 0});
    List({.id = 2, .type = 1});
    OwnEntry(1);
    Request(2, 1);
    const u32 w = Open();
    ASSERT_NE(w, 0u);
    FeedHostile(codes, {0u, 1u, 2u, 5u, 0xFFFFu, 0x1000000u, 0xFFFFFFFFu});
    EXPECT_EQ(Window(), w);
    Do([&] { EXPECT_TRUE(FrameIsValid(PageFrame(0))); });
}

// What the player sees of the parties page, drawn with the test content
// set: three categories with their names, the party the player asked to join
// on top of its category with its icon, the own entry selected, every label
// in its text. Planted faults (the title with another text, a party listed
// with another leader) must change the picture. To make the golden again
// after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='PtSearchGolden.*'
struct SearchFault {
    const char* what;
    u32 title = 0;
    const char16_t* leader = u"Lead";
};

class PtSearchGolden : public PtSearchTest {
protected:
    PtSearchGolden() { UseContentSet(); }
    u32 Pictured(const SearchFault& fault) {
        Enter();
        OwnParty({kPlayer});
        List({.id = 1, .type = 1, .text = u"own"});
        List({.id = 2, .type = 0, .leader = fault.leader, .sort = 1});
        List({.id = 3, .type = 0, .sort = 2});
        List({.id = 4, .type = 2});
        OwnEntry(1);
        Request(1, 3);
        Request(4, 1);
        ShowWindow();
        const u32 w = Open();
        if (!w) return 0;
        Do([&] { FrameSetRect(w, {162, 100}, {700, 500}); });
        Run(32);
        SelectParty(1, 1);
        EXPECT_EQ(Shown(PageFrame(0), 0), (std::vector<u32>{3, 2}));
        Run(64);
        if (fault.title) Do([&] { FrameSetTitle(w, TextGet(fault.title)); });
        EXPECT_TRUE(RunUntil([&] { return DrawnTexts(w).size() >= 6; })) << "the window's texts";
        Settle();
        return w;
    }
};

TEST_F(PtSearchGolden, ThePartiesPageShowsCategoriesRequestsAndTheOwnEntry) {
    ASSERT_NE(Pictured({"none"}), 0u);
    // Every file is read before the picture is taken: a few strays where
    // the world behind moves along the horizon.
    Golden("party-search", 8, 40);
}

// The golden sees what it is for: another title, another leader's name,
// each changes the picture beyond the strays allowed.
const SearchFault kSearchFaults[] = {
    {"the window titled \"Log In\"", 173},
    {"a party led by someone else", 0, u"Quill"},
};

class PtSearchGoldenFault : public PtSearchGolden, public ::testing::WithParamInterface<u32> {};

TEST_P(PtSearchGoldenFault, DiffersFromTheGolden) {
    const SearchFault& f = kSearchFaults[GetParam()];
    SCOPED_TRACE(f.what);
    ASSERT_NE(Pictured(f), 0u);
    ExpectDiffersFromGolden("party-search", 8, 40);
}

INSTANTIATE_TEST_SUITE_P(Planted, PtSearchGoldenFault, ::testing::Range(0u, u32(std::size(kSearchFaults))));

// The rows' columns stand under the heading's, whether a row shows its
// request icon or not, and the size and the district fit their narrow
// columns in the content's words (full, too many, a second count, another
// district, the own entry).
class PtSearchLayout : public PtSearchFixture {
protected:
    PtSearchLayout() { UseContentSet(); }
};

TEST_F(PtSearchLayout, TheRowsColumnsStandUnderTheHeadingsAndTheirTextsFit) {
    Enter();
    OwnParty({kPlayer, 31});  // two players; the map's maximum is 8
    List({.id = 1, .type = 0, .size = 3, .text = u"Lanterns at dusk"});
    List({.id = 2, .type = 0, .size = 6});
    List({.id = 3, .type = 0, .size = 7, .extra = 2});
    List({.id = 4, .type = 0, .district = 12});
    List({.id = 5, .type = 0, .text = u"mine"});
    OwnEntry(5);
    Request(5, 2);
    const u32 page = Page();
    const u32 ids[] = {1, 2, 3, 4, 5};
    const u32 columns[] = {kPtSearchPartyLeader, kPtSearchPartySize, kPtSearchPartyDistrict, kPtSearchPartyDescription};
    const auto width = [&](u32 row, u32 child) {
        float w = 0;
        Do([&] { w = FrameMeasure(FrameGetChild(row, child), {1000, 0}).w; });
        return w;
    };
    ASSERT_TRUE(RunUntil([&] {
        for (u32 id : ids)
            if (width(Row(page, 0, id), kPtSearchPartySize) <= 0 || width(Row(page, 0, id), kPtSearchPartyDistrict) <= 0)
                return false;
        return true;
    })) << "the rows' texts";
    Run(32);
    Do([&] {
        EXPECT_TRUE(FrameIsVisible(FrameGetChild(Row(page, 0, 2), kPtSearchPartyIcon)));
        EXPECT_FALSE(FrameIsVisible(FrameGetChild(Row(page, 0, 1), kPtSearchPartyIcon)));
        const u32 heading = FrameGetChild(page, kPtSearchPartyHeading);
        const auto outer = [](u32 f) { return FrFrameFromId(f)->rect.outer; };
        for (u32 id : ids) {
            const u32 row = Row(page, 0, id);
            for (u32 i = 0; i < 4; ++i) {
                const FrRectF head = outer(FrameGetChild(heading, i + 1)), cell = outer(FrameGetChild(row, columns[i]));
                EXPECT_GE(cell.x0, head.x0 - 0.5f) << "row " << id << " column " << i;
                if (i < 3) {
                    EXPECT_LE(cell.x1, head.x1 + 0.5f) << "row " << id << " column " << i;
                }
            }
            EXPECT_NEAR(outer(FrameGetChild(row, kPtSearchPartyLeader)).x0, outer(FrameGetChild(heading, 1)).x0, 0.5f)
                << "row " << id << ": the leader stands under its heading";
            EXPECT_LE(FrameMeasure(FrameGetChild(row, kPtSearchPartySize), {1000, 0}).w, 50.0f) << "row " << id;
            EXPECT_LE(FrameMeasure(FrameGetChild(row, kPtSearchPartyDistrict), {1000, 0}).w, 60.0f) << "row " << id;
        }
    });
}

}  // namespace
}  // namespace kvtest
