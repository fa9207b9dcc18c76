// The district selector: its entries with and without the server's counts,
// picks reported to the owner or turned into a confirmed travel request, the
// account's regions, the chooser, and values from the server it cannot use.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/DlgMsg.h"
#include "events/EvtApi.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "ui/UiDistrictCountsContext.h"
#include "ui/UiGame.h"
#include "ui/controls/UiCtlDistrict.h"
#include "ui/options/OptTestKit.h"

// Comparable and printable for the expectations below.
static bool operator==(const UiDistrictRecord& a, const UiDistrictRecord& b) {
    return a.map == b.map && a.region == b.region && a.language == b.language && a.district == b.district;
}
static std::ostream& operator<<(std::ostream& o, const UiDistrictRecord& r) {
    return o << "{" << r.map << ", " << r.region << ", " << r.language << ", " << r.district << "}";
}

namespace kvtest {
namespace {

u32 s_account = 0;
UiDistrictRecord s_player{877, 7, 18, -1};
std::vector<std::array<u32, 3>> s_queries;
std::vector<UiDistrictRecord> s_picked, s_travels;

u32 OwnerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_TRAVEL_DISTRICT);
    if (info->code == UI_MSG_TRAVEL_DISTRICT && w) s_travels.push_back(*reinterpret_cast<const UiDistrictRecord*>(w));
    if (info->code == FrMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n->code == UI_DISTRICT_NOTIFY_PICKED && n->wparam)
            s_picked.push_back(*reinterpret_cast<const UiDistrictRecord*>(n->wparam));
    }
    return FrameDefProc(info, w, l);
}

// An entry as the tests write it: kind 0 "any" of a region and language,
// 2 the chooser, 3 a numbered district.
struct E {
    s32 region, language;
    u32 kind;
    s32 number;
    bool operator==(const E& o) const {
        return region == o.region && language == o.language && kind == o.kind && number == o.number;
    }
};
std::ostream& operator<<(std::ostream& o, const E& e) {
    return o << "(" << e.region << "," << e.language << ",k" << e.kind << ",#" << e.number << ")";
}
E Any(s32 region, s32 language) {
    return {region, language, 0, 0};
}
E Num(s32 region, s32 language, s32 number) {
    return {region, language, 3, number};
}
const E kOther{7, 18, 2, 0};

class DistrictTest : public OptScene {
protected:
    void SetUp() override {
        OptScene::SetUp();
        if (HasFatalFailure()) return;
        s_account = 0;
        s_player = {877, 7, 18, -1};
        s_queries.clear();
        s_picked.clear();
        s_travels.clear();
        const UiCtlDistrictServices services{[] { return s_account; }, [] { return 0u; },
                                             [](UiDistrictRecord* out) { *out = s_player; }, nullptr, nullptr, nullptr};
        UiCtlDistrictSetHooksForTest(&services);
        const UiDistrictCountsServices counts{[] { return 1u; }, [] {}, [](u32 kind, u32 map, u32 region) {
                                                  s_queries.push_back({kind, map, region});
                                              }};
        UiDistrictCountsSetHooksForTest(&counts);
        UiDistrictCountsCreate();
        owner = Child(dialog, OwnerProc, 0, 10, 10, 700, 500);
    }
    void TearDown() override {
        UiDistrictCountsDestroy();
        UiDistrictCountsSetHooksForTest(nullptr);
        UiCtlDistrictSetHooksForTest(nullptr);
        OptScene::TearDown();
    }
    u32 Make(const UiDistrictRecord& current, u32 style = 0) {
        selector = Child(owner, UiCtlDistrictProc, style, 20, 20, 300, 30);
        list = FrameGetChild(selector, kUiDistrictList);
        FrameSendMessage(selector, UI_DISTRICT_MSG_SET, uintptr_t(&current), 0);
        Frame();
        return selector;
    }
    static std::vector<E> Entries(u32 dropList) {
        std::vector<E> out;
        for (u32 i = 0; i < CtlDropListGetCount(dropList); ++i) {
            const UiDistrictKey k = UiCtlDistrictDecodeKey(CtlDropListGetItemData(dropList, s32(i)));
            out.push_back({k.region, k.language, k.kind, k.number});
        }
        return out;
    }
    E Selected() const {
        const s32 i = CtlDropListGetSelection(list);
        if (i < 0) return {0, 0, 9, 0};
        const UiDistrictKey k = UiCtlDistrictDecodeKey(CtlDropListGetItemData(list, i));
        return {k.region, k.language, k.kind, k.number};
    }
    // The player's choice of an entry, as the list reports it.
    static void Choose(u32 from, u32 parent, u32 childId, const E& e) {
        const std::vector<E> entries = Entries(from);
        s32 index = -1;
        for (u32 i = 0; i < entries.size(); ++i)
            if (entries[i] == e) index = s32(i);
        ASSERT_GE(index, 0) << e;
        FrameSendMessage(from, CTL_DROP_MSG_SET_SELECTION, uintptr_t(index), 0);
        FrNotifyInfo n{from, childId, CTL_DROP_NOTIFY_SELECTED, uintptr_t(index), 0};
        OptSend(parent, FrMsgChildNotify, &n);
    }
    void Choose(const E& e) { Choose(list, selector, kUiDistrictList, e); }
    // The player's choice in one of the chooser's lists, by its data.
    static void ChooseData(u32 dropList, u32 parent, u32 childId, u32 value) {
        s32 index = -1;
        for (u32 i = 0; i < CtlDropListGetCount(dropList); ++i)
            if (CtlDropListGetItemData(dropList, s32(i)) == value) index = s32(i);
        ASSERT_GE(index, 0) << value;
        FrameSendMessage(dropList, CTL_DROP_MSG_SET_SELECTION, uintptr_t(index), 0);
        FrNotifyInfo n{dropList, childId, CTL_DROP_NOTIFY_SELECTED, uintptr_t(index), 0};
        OptSend(parent, FrMsgChildNotify, &n);
    }
    // The server's counts for (map, region), one per language, as the
    // authentication module posts them.
    void Counts(s32 map, s32 region, std::vector<u32> perLanguage) {
        u8 data[64] = {};
        LePut32(data + 4, 1);
        LePut32(data + 8, u32(map));
        LePut32(data + 12, u32(region));
        for (u32 i = 0; i < perLanguage.size() && i < 11; ++i) LePut32(data + 20 + 4 * i, perLanguage[i]);
        EvtPost(created, kUiDistrictCountsEvent, 0, sizeof data, data);
        Frame();
    }

    u32 owner = 0, selector = 0, list = 0;
};

TEST_F(DistrictTest, WithoutCountsOnlyDistrictOneAndTheCurrentThenCountsRefillAndReopen) {
    Make({100, 0, 0, 5});
    EXPECT_EQ(Entries(list), (std::vector<E>{Any(0, 0), Num(0, 0, 1), Num(0, 0, 5), Any(-2, 0), kOther}));
    EXPECT_EQ(Selected(), Num(0, 0, 5));
    // Opening asks the server and waits with the list closed and disabled.
    Click(list);
    EXPECT_FALSE(CtlDropListIsOpen(list));
    ASSERT_EQ(s_queries.size(), 1u);
    EXPECT_EQ(s_queries[0][1], 100u);
    EXPECT_EQ(s_queries[0][2], 0u);
    EXPECT_EQ(UiCtlDistrictGetBusy(selector), u32(UI_DISTRICT_BUSY_COUNTS));
    EXPECT_FALSE(FrameIsEnabled(list));
    // Counts of another map change nothing; then three districts arrive: the
    // list offers 1 to 3, still the current 5, and opens.
    Counts(101, 0, {9});
    EXPECT_EQ(CtlDropListGetCount(list), 5u);
    Counts(100, 0, {3});
    EXPECT_EQ(Entries(list), (std::vector<E>{Any(0, 0), Num(0, 0, 1), Num(0, 0, 2), Num(0, 0, 3), Num(0, 0, 5),
                                             Any(-2, 0), kOther}));
    EXPECT_TRUE(CtlDropListIsOpen(list));
    EXPECT_TRUE(FrameIsEnabled(list));
    EXPECT_EQ(Selected(), Num(0, 0, 5));
    // A pick goes to the owner.
    Choose(Num(0, 0, 2));
    ASSERT_EQ(s_picked.size(), 1u);
    EXPECT_EQ(s_picked[0], (UiDistrictRecord{100, 0, 0, 2}));
    EXPECT_EQ(UiCtlDistrictGetShown(selector), (UiDistrictRecord{100, 0, 0, 2}));
    EXPECT_TRUE(s_travels.empty());
}

TEST_F(DistrictTest, ALanguageTheCountsGiveNoDistrictIsPickedAsAnyDistrict) {
    Make({100, 2, 2, 3});
    Click(list);
    Counts(100, 2, {2, 0, 0});
    // Region 2 lists language 0 beside the current one (the text language is 0).
    EXPECT_EQ(Entries(list),
              (std::vector<E>{Any(2, 2), Num(2, 2, 1), Num(2, 2, 3), Any(2, 0), Any(-2, 0), kOther}));
    Choose(Num(2, 2, 3));
    ASSERT_EQ(s_picked.size(), 1u);
    EXPECT_EQ(s_picked[0], (UiDistrictRecord{100, 2, 2, 0})) << "language 2 has no district";
}

TEST_F(DistrictTest, ATravelIsConfirmedAndThePlayersOwnDistrictIsNoTravel) {
    s_player = {100, 0, 0, 1};
    Make({100, 0, 0, 1}, UI_DISTRICT_STYLE_TRAVEL);
    Choose(Num(0, 0, 1));
    EXPECT_EQ(FrameGetChild(selector, kUiDistrictConfirm), 0u) << "the player's own district";
    EXPECT_EQ(UiCtlDistrictGetBusy(selector), 0u);
    EXPECT_TRUE(s_picked.empty());
    // Another district asks first; No puts the list back.
    Choose(Any(-2, 0));
    u32 box = FrameGetChild(selector, kUiDistrictConfirm);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(UiCtlDistrictGetBusy(selector), u32(UI_DISTRICT_BUSY_CONFIRM));
    EXPECT_FALSE(FrameIsEnabled(list));
    CtlBtnClick(FrameGetChild(box, DLG_MSG_CHILD_BUTTON4));
    Frame();
    EXPECT_EQ(UiCtlDistrictGetBusy(selector), 0u);
    EXPECT_EQ(UiCtlDistrictGetShown(selector), (UiDistrictRecord{100, 0, 0, 1}));
    EXPECT_TRUE(s_travels.empty());
    // Yes travels, and the list waits until the travel is over.
    Choose(Any(-2, 0));
    box = FrameGetChild(selector, kUiDistrictConfirm);
    ASSERT_NE(box, 0u);
    CtlBtnClick(FrameGetChild(box, DLG_MSG_CHILD_BUTTON6));
    Frame();
    ASSERT_EQ(s_travels.size(), 1u);
    EXPECT_EQ(s_travels[0], (UiDistrictRecord{100, -2, 0, 0}));
    EXPECT_EQ(UiCtlDistrictGetBusy(selector), u32(UI_DISTRICT_BUSY_TRAVEL));
    EXPECT_FALSE(FrameIsEnabled(list));
    EXPECT_EQ(Selected(), Any(-2, 0));
    FrameBroadcast(UI_MSG_TRAVEL_CANCELLED, 0, 0);
    EXPECT_EQ(UiCtlDistrictGetBusy(selector), 0u);
    EXPECT_TRUE(FrameIsEnabled(list));
    EXPECT_EQ(Selected(), Num(0, 0, 1));
    EXPECT_TRUE(s_picked.empty());
}

TEST_F(DistrictTest, TheAccountsRegionsDecideTheInternationalAndOtherEntries) {
    struct Case {
        u32 account;
        UiDistrictRecord current;
        std::vector<E> entries;
    };
    const Case cases[] = {
        // Regions of one language each, none international: one choice.
        {5, {100, 5, 0, 1}, {Any(5, 0), Num(5, 0, 1)}},
        {6, {100, 6, 0, 1}, {Any(6, 0), Num(6, 0, 1)}},
        // A region of group 0 offers the international district and the chooser.
        {3, {100, 3, 0, 1}, {Any(3, 0), Num(3, 0, 1), Any(-2, 0), kOther}},
        // In the international district: the account's own region instead.
        {1, {100, -2, 0, 2}, {Any(-2, 0), Num(-2, 0, 1), Num(-2, 0, 2), Any(1, 0), kOther}},
        // An account code the login named none of may go nowhere else.
        {0xFFFFFFFFu, {100, 0, 0, 1}, {Any(0, 0), Num(0, 0, 1)}},
    };
    for (const Case& c : cases) {
        s_account = c.account;
        Make(c.current);
        EXPECT_EQ(Entries(list), c.entries) << "account " << c.account;
        FrameDestroy(selector);
    }
}

TEST_F(DistrictTest, TheChooserOffersTheAccountsRegionsAndHidesLanguagesForTheInternationalOne) {
    Make({100, -2, 0, 0});
    Choose(kOther);
    const u32 chooser = FrameGetChild(selector, kUiDistrictChooser);
    ASSERT_NE(chooser, 0u);
    EXPECT_EQ(UiCtlDistrictGetBusy(selector), u32(UI_DISTRICT_BUSY_CHOOSER));
    Frame();
    const u32 regions = FrameGetChild(chooser, kUiChooserRegions), languages = FrameGetChild(chooser, kUiChooserLanguages),
              numbers = FrameGetChild(chooser, kUiChooserNumbers);
    auto data = [](u32 dropList) {
        std::vector<u32> out;
        for (u32 i = 0; i < CtlDropListGetCount(dropList); ++i) out.push_back(CtlDropListGetItemData(dropList, s32(i)));
        return out;
    };
    auto selected = [](u32 dropList) { return CtlDropListGetItemData(dropList, CtlDropListGetSelection(dropList)); };
    // Account 0 reaches regions 0 to 4 and the international one: items 0, 4, 3, 5.
    EXPECT_EQ(data(regions), (std::vector<u32>{0, 4, 3, 5}));
    EXPECT_EQ(selected(regions), 5u);
    EXPECT_FALSE(FrameIsVisible(languages)) << "the international region has one language";
    EXPECT_EQ(data(languages), (std::vector<u32>{0}));
    EXPECT_EQ(data(numbers), (std::vector<u32>{0, 1}));
    // Region item 4 (code 2) shows its seven languages; item 3 the language
    // items of codes 1, 3 and 4. Each change previews the selection.
    ChooseData(regions, chooser, kUiChooserRegions, 4);
    EXPECT_TRUE(FrameIsVisible(languages));
    EXPECT_EQ(data(languages), (std::vector<u32>{0, 2, 3, 4, 5, 9, 10}));
    EXPECT_EQ(UiCtlDistrictGetShown(selector), (UiDistrictRecord{100, 2, 0, 0}));
    ChooseData(regions, chooser, kUiChooserRegions, 3);
    EXPECT_EQ(data(languages), (std::vector<u32>{1, 6, 8}));
    ChooseData(languages, chooser, kUiChooserLanguages, 6);
    EXPECT_EQ(UiCtlDistrictGetShown(selector), (UiDistrictRecord{100, 3, 0, 0}));
    // OK reports the choice to the owner and closes the chooser.
    ChooseData(numbers, chooser, kUiChooserNumbers, 1);
    CtlBtnClick(FrameGetChild(chooser, kUiChooserOk));
    Frame();
    ASSERT_EQ(s_picked.size(), 1u);
    EXPECT_EQ(s_picked[0], (UiDistrictRecord{100, 3, 0, 1}));
    EXPECT_EQ(FrameGetChild(selector, kUiDistrictChooser), 0u);
    EXPECT_EQ(UiCtlDistrictGetBusy(selector), 0u);
}

TEST_F(DistrictTest, TheChooserLoadsARecordAndCancelPutsTheListBack) {
    Make({100, 4, 0, 7});
    Choose(kOther);
    const u32 chooser = FrameGetChild(selector, kUiDistrictChooser);
    ASSERT_NE(chooser, 0u);
    const u32 regions = FrameGetChild(chooser, kUiChooserRegions), languages = FrameGetChild(chooser, kUiChooserLanguages),
              numbers = FrameGetChild(chooser, kUiChooserNumbers);
    auto selected = [](u32 dropList) { return CtlDropListGetItemData(dropList, CtlDropListGetSelection(dropList)); };
    EXPECT_EQ(selected(regions), 3u);
    EXPECT_EQ(selected(languages), 8u) << "code 4 is language item 8";
    EXPECT_EQ(selected(numbers), 0u) << "the chooser starts at any district";
    const UiDistrictRecord request{100, 4, 0, 7};
    FrameSendMessage(chooser, UI_DISTRICT_MSG_SET, uintptr_t(&request), 0);
    EXPECT_EQ(selected(numbers), 7u) << "a number above the count is offered";
    EXPECT_EQ(CtlDropListGetCount(numbers), 3u);
    // Opening the number list without counts asks for them and locks the
    // chooser until they arrive; then the list is refilled and opens.
    FrNotifyInfo opened{numbers, kUiChooserNumbers, CTL_DROP_NOTIFY_OPENED, 0, 0};
    OptSend(chooser, FrMsgChildNotify, &opened);
    ASSERT_EQ(s_queries.size(), 1u);
    EXPECT_EQ(s_queries[0][2], 4u);
    for (u32 id : {kUiChooserNumbers, kUiChooserLanguages, kUiChooserRegions})
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(chooser, id))) << id;
    Counts(100, 4, {9});
    EXPECT_TRUE(FrameIsEnabled(numbers));
    EXPECT_TRUE(FrameIsEnabled(regions));
    EXPECT_TRUE(CtlDropListIsOpen(numbers));
    EXPECT_EQ(CtlDropListGetCount(numbers), 10u) << "any, then 1 to 9 with the requested 7 among them";
    EXPECT_EQ(selected(numbers), 7u);
    CtlBtnClick(FrameGetChild(chooser, kUiChooserCancel));
    Frame();
    EXPECT_EQ(FrameGetChild(selector, kUiDistrictChooser), 0u);
    EXPECT_EQ(UiCtlDistrictGetShown(selector), (UiDistrictRecord{100, 4, 0, 7}));
    EXPECT_EQ(Selected(), Num(4, 0, 7));
    EXPECT_TRUE(s_picked.empty());
}

TEST_F(DistrictTest, ValuesItCannotUseAreTakenAsNoneAndCountsAreCapped) {
    // An unknown region code or language lists nothing; a district past what
    // an entry holds is capped.
    Make({100, 9, 0, 1});
    EXPECT_EQ(UiCtlDistrictGetCurrent(selector).region, 7);
    EXPECT_EQ(CtlDropListGetCount(list), 0u);
    const UiDistrictRecord badLanguage{100, 0, 40, 1}, far{100, 0, 0, 70000};
    FrameSendMessage(selector, UI_DISTRICT_MSG_SET, uintptr_t(&badLanguage), 0);
    EXPECT_EQ(UiCtlDistrictGetCurrent(selector).language, 18);
    EXPECT_EQ(CtlDropListGetCount(list), 0u);
    FrameSendMessage(selector, UI_DISTRICT_MSG_SET, uintptr_t(&far), 0);
    EXPECT_EQ(Selected(), Num(0, 0, 4095));
    // A count above 4095 lists 4095 districts.
    Click(list);
    Counts(100, 0, {5000});
    const std::vector<E> entries = Entries(list);
    ASSERT_GE(entries.size(), 4096u);
    EXPECT_EQ(entries[4095], Num(0, 0, 4095));
    EXPECT_EQ(entries[4096], Any(-2, 0)) << "no second entry for the capped current district";
}

}  // namespace
}  // namespace kvtest
