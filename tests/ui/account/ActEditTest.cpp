// The account screen: where it starts, the account pages that send the
// player to the web site, the reset notice, and the content page's lists.

#include <gtest/gtest.h>

#include <string>

#include "../options/OptTestKit.h"
#include "frames/FrMsg.h"
#include "ui/UiApi.h"
#include "engine/controls/CtlBtn.h"
#include "net/gc/GcApi.h"
#include "ui/account/ActEdContentTables.h"
#include "ui/account/ActEdit.h"

namespace kvtest {
namespace {

// Web pages the screen asked to open.
u32 s_opened = 0;
// Pushed onto the parent dialog to count page requests; the message is still passed on afterwards.
u32 CountOpened(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_OPEN_URL) ++s_opened;
    return FrameDefProc(info, w, l);
}

// Creates the account screen for a chosen style and account type. The type is set through a global
// test hook, so TearDown puts it back to 0 before the scene goes away; otherwise it would carry
// over into later tests.
class ActEditTest : public OptScene {
protected:
    void TearDown() override {
        GcSetAccountTypeForTest(0);
        OptScene::TearDown();
    }
    // The type has to be set before the child is created, since the screen picks its first page
    // from it.
    void Open(u32 style, u32 type) {
        GcSetAccountTypeForTest(type);
        screen = Child(dialog, ActEditProc, style, 0, 0, 740, 540, 0, 5);
        Frame();
    }
    u32 At(u32 id) { return FrameGetChild(screen, id); }
    // A missing child counts as not shown, so EXPECT_FALSE(Shown(id)) passes both for a hidden
    // control and for one that was never created.
    bool Shown(u32 id) { return At(id) && FrameIsVisible(At(id)); }
    bool Enabled(u32 id) { return At(id) && FrameIsEnabled(At(id)); }
    u32 screen = 0;
};

TEST_F(ActEditTest, TheStyleAndTheAccountTypeChooseTheFirstPage) {
    // Style outranks type: type 10 starts on state 16 with style 0 but on 23 with style 0x1000,
    // and type 4 moves from 19 to 13 under style 0x800.
    struct Case {
        u32 style, type;
        s32 state;
    } cases[] = {{0x1000, 10, 23}, {0x1800, 0, 23}, {0x800, 4, 13}, {0, 4, 19}, {0, 13, 19}, {0, 8, 21},
                 {0, 9, 18},       {0, 10, 16},     {0, 12, 16},   {0, 0, 15}, {0, 7, 15}};
    for (const Case& c : cases) {
        Open(c.style, c.type);
        EXPECT_EQ(ActEditGetState(screen), c.state) << c.style << " " << c.type;
        // Each case creates its screen under the same child id 5, so the old one is destroyed and
        // a frame run before the next is opened.
        FrameDestroy(screen);
        Frame();
    }
}

TEST_F(ActEditTest, AnAccountPageSendsThePlayerToTheWebSiteAndStays) {
    Open(0, 0);
    ASSERT_EQ(ActEditGetState(screen), 15);
    EXPECT_FALSE(Enabled(kActEditBtnNext)) << "until a type button is pressed";
    struct Case {
        u32 button;
        s32 next;
    } cases[] = {{kActEditTypeAccountName, 11}, {kActEditTypePassword, 3}, {kActEditTypeAddress, 2}};
    // The listener needs both steps: the handler does the counting, and the registration asks for
    // UI_MSG_OPEN_URL to be delivered to this dialog.
    FramePushHandler(dialog, CountOpened, 0);
    FrameRegisterNotify(dialog, UI_MSG_OPEN_URL);
    for (const Case& c : cases) {
        CtlBtnClick(At(c.button));
        // Choosing a type only records where Next would lead; the state itself stays at 15 even
        // after Next is pressed.
        EXPECT_EQ(ActEditGetNext(screen), c.next);
        EXPECT_TRUE(Enabled(kActEditBtnNext));
        s_opened = 0;
        CtlBtnClick(At(kActEditBtnNext));
        CtlBtnClick(At(kActEditBtnNext));
        EXPECT_EQ(s_opened, 2u) << "each press opens the page again";
        EXPECT_EQ(ActEditGetState(screen), 15);
        EXPECT_TRUE(Enabled(kActEditBtnNext));
    }
}

TEST_F(ActEditTest, TheCoinAndZanthirPagesLeadToTheirOwnMarkers) {
    // The same button leads elsewhere depending on the account type: the password button gives 7
    // for type 9, 6 for type 4 and 3 for type 8.
    struct Case {
        u32 type, button;
        s32 next;
    } cases[] = {{9, kActEditTypePassword, 7},  {9, kActEditTypeAddress, 7}, {4, kActEditTypePassword, 6},
                 {4, kActEditTypeAddress, 6},   {8, kActEditTypeAddress, 10}, {8, kActEditTypePassword, 3}};
    for (const Case& c : cases) {
        Open(0, c.type);
        EXPECT_FALSE(Shown(kActEditTypeAccountName));
        CtlBtnClick(At(c.button));
        EXPECT_EQ(ActEditGetNext(screen), c.next) << c.type;
        FrameDestroy(screen);
        Frame();
    }
}

TEST_F(ActEditTest, TheResetNoticeShowsADisabledResetAndCancelCloses) {
    Open(kActEditStyleReset, 0);
    EXPECT_TRUE(Shown(kActEditWebNotice));
    EXPECT_TRUE(Shown(kActEditBtnReset));
    EXPECT_FALSE(Enabled(kActEditBtnReset));
    EXPECT_TRUE(Shown(kActEditBtnCancel));
    EXPECT_FALSE(Shown(kActEditBtnNext));
    CtlBtnClick(At(kActEditBtnCancel));
    bool closed = false;
    // Matches both the sender and the code, so a notification from another frame cannot satisfy
    // the check.
    for (const Note& n : notes) closed |= n.frame == screen && n.code == kActEditNotifyClosed;
    EXPECT_TRUE(closed);
}

TEST_F(ActEditTest, ABillingAccountStartsOnTheContentPageWithTheBillingText) {
    Open(0, 10);
    ASSERT_EQ(ActEditGetState(screen), 16);
    const u32 content = At(kActEditContent);
    ASSERT_NE(content, 0u);
    // Type 10 gets the billing text in place of the store one; the two are looked up inside the
    // content child, not on the screen itself.
    EXPECT_NE(FrameGetChild(content, kActEdContentBilling), 0u);
    EXPECT_EQ(FrameGetChild(content, kActEdContentStore), 0u);
    EXPECT_FALSE(Shown(kActEditBtnNext));
}

u32 s_kinds[134];
// Handed to the list builder as its source of counts. Kinds past the array read as 0, so the
// builder may ask about any number.
u32 KindCount(u32 kind) { return kind < 134 ? s_kinds[kind] : 0; }

TEST(ActEdContentLists, WhatTheAccountOwnsAndTheTextsInPlaceOfNothing) {
    // The account's fields are region, account type, campaign bits and a 64-bit set of further
    // bits. Campaign bits 0x5 are bits 0 and 2, hence campaigns 1 and 3. In the last field the low
    // half alone gives the unowned text 110 for 0x8000000; the same bit repeated 32 places higher
    // turns it into the owned text 111. Texts 123 and 124 fill the major and minor lists when
    // nothing else does.
    struct Case {
        const char* what;
        ActAccount account;
        u32 kind, count;  // one account content kind with a count
        std::vector<u32> major, minor;
    } cases[] = {
        {"nothing", {0, 0, 0, 0}, 0, 0, {123}, {124}},
        {"billing type", {0, 10, 0, 0}, 0, 0, {59770}, {124}},
        {"kind 68 (no line of its own)", {0, 0, 0, 0}, 68, 1, {82857}, {124}},
        {"kind 70", {0, 0, 0, 0}, 70, 1, {91381}, {124}},
        {"campaigns 1 and 3", {0, 0, 0x5, 0}, 0, 0, {91, 51763}, {124}},
        {"campaign 4", {0, 0, 0, 0x20000}, 0, 0, {57877}, {124}},
        {"an unowned chapter item", {0, 0, 0, 0x8000000}, 0, 0, {125}, {110}},
        {"an owned chapter item", {0, 0, 0, 0x8000000ull | 0x8000000ull << 32}, 0, 0, {123}, {111}},
        {"chapter item beside a campaign", {0, 0, 1, 0x8000000}, 0, 0, {91}, {110}},
        {"extra content of region 1", {1, 0, 0, 0x80}, 0, 0, {123}, {118}},
        {"extra content of region 3", {3, 0, 0, 0x80}, 0, 0, {123}, {8813}},
        {"extra content of another region", {7, 0, 0, 0x80}, 0, 0, {123}, {124}},
        {"kind counted", {0, 0, 0, 0}, 1, 3, {123}, {121}},
    };
    for (const Case& c : cases) {
        // The counts are file-wide state, so they are wiped before each case; a kind left from the
        // case before would add its line.
        std::fill(std::begin(s_kinds), std::end(s_kinds), 0u);
        // Kind 0 means that the case sets no count.
        if (c.kind) s_kinds[c.kind] = c.count;
        ActContentLists lists;
        ActEdContentBuildLists(c.account, KindCount, &lists);
        std::vector<u32> major, minor;
        for (u32 i = 0; i < lists.majorCount; ++i) major.push_back(lists.major[i].text);
        for (u32 i = 0; i < lists.minorCount; ++i) minor.push_back(lists.minor[i].text);
        EXPECT_EQ(major, c.major) << c.what;
        EXPECT_EQ(minor, c.minor) << c.what;
        // Only kind 1 checks the count: the three set in s_kinds must reach the line along with
        // the flag that shows it.
        if (c.kind == 1) {
            ASSERT_EQ(lists.minorCount, 1u);
            EXPECT_TRUE(lists.minor[0].withCount);
            EXPECT_EQ(lists.minor[0].count, 3u);
        }
    }
}

TEST(ActEdContentTables, KindsOutsideTheTableHaveNoRow) {
    // Valid kinds run from 1 to 133. Having a row does not mean having a text: kind 133 is found
    // but its text is 0, so callers have to check both.
    ActContentKind k;
    EXPECT_FALSE(ActContentKindGet(0, &k));
    EXPECT_FALSE(ActContentKindGet(134, &k));
    ASSERT_TRUE(ActContentKindGet(133, &k));
    EXPECT_EQ(k.text, 0u);
    ASSERT_TRUE(ActContentKindGet(2, &k));
    EXPECT_EQ(k.text, 122u);
    EXPECT_TRUE(k.withCount);
    u32 count = 0;
    ActContentRows(0, &count);
    EXPECT_EQ(count, 45u);
    ActContentRows(3, &count);
    EXPECT_EQ(count, 10u);
}

}  // namespace
}  // namespace kvtest
