// The character action button: the menu opens below it with an entry per
// offered action and closes on the next press; a press dragged at least 4
// units onto an entry highlights it and reports it on release; a release
// outside every entry reports nothing; the name is cut to 19 units at a
// character boundary.

#include "../GameUi.h"

#include "engine/controls/CtlFrameList.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "ui/hud/GmCharAction.h"

namespace kvtest {
namespace {

std::vector<u32> s_chosen;

u32 ParentProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgChildNotify)
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w); n && n->code == GM_CHAR_ACTION_NOTIFY_CHOSEN)
            s_chosen.push_back(u32(n->wparam));
    return FrameDefProc(info, w, l);
}

TEST(GmCharActionName, IsCutAtACharacterBoundary) {
    const std::u16string nineteen(19, u'a');
    struct Case {
        std::u16string name, kept;
    } cases[] = {
        {u"Aria", u"Aria"},
        {nineteen, nineteen},
        {nineteen + u"bc", nineteen},
        // A pair across the cut goes whole.
        {std::u16string(18, u'a') + u"\xD83D\xDE00", std::u16string(18, u'a')},
        {std::u16string(17, u'a') + u"\xD83D\xDE00" + u"b", std::u16string(17, u'a') + u"\xD83D\xDE00"},
    };
    for (const Case& c : cases) EXPECT_EQ(GmCharActionName(c.name.c_str()), c.kept) << c.name.size();
    EXPECT_EQ(GmCharActionName(nullptr), u"");
}

class GmCharActionTest : public GameUi {
protected:
    GmCharActionTest() { layOut = true; }
    void SetUp() override {
        GameUi::SetUp();
        s_chosen.clear();
        EnterWorld(12, 0, 40);
        ASSERT_NE(View(), 0u);
    }
    // record false: the button gets no creation record.
    u32 Make(u32 mask, const char16_t* name = u"Mirela", bool record = true) {
        u32 button = 0;
        Do([&] {
            parent = FrameCreate(View(), 0, 299, ParentProc, 0, nullptr);
            FrameSetRect(parent, {10, 10}, {200, 150});
            const GmCharActionCreate create{mask, name};
            button = FrameCreate(parent, 0, 0, GmCharActionProc, record ? uintptr_t(&create) : 0, nullptr);
            FrameSetRect(button, {50, 100}, {40, 20});
        });
        Run(16);
        return button;
    }
    // Input through the window at a point of the button (its local units).
    void Mouse(u32 button, u32 code, u32 which, FrPointF at, u32 pressed) {
        FrPointF p{};
        Do([&] { FrameMapPoint(&p, button, at, 0); });
        if (code == FrMsgMouseDown) {
            Move(p.x, p.y);
            Run(16);
            Press(which, p.x, p.y, pressed);
        } else if (code == FrMsgMouseMove) {
            Move(p.x, p.y, pressed);
        } else {
            Release(which, p.x, p.y, pressed);
        }
        Run(16);
    }
    u32 Menu(u32 button) { return FrameGetChild(button, kGmCharActionMenu); }
    std::vector<u32> Keys(u32 menu) {
        std::vector<u32> keys;
        Do([&] {
            u32 item = 0, key = 0;
            CtlFrameListGetNextItem(menu, CTL_FLIST_FIRST, 0, &item, &key);
            while (item) {
                keys.push_back(key);
                CtlFrameListGetNextItem(menu, CTL_FLIST_AFTER, key, &item, &key);
            }
        });
        return keys;
    }
    // The middle of an entry, in the button's coordinates.
    FrPointF Middle(u32 button, u32 key) {
        FrPointF out{};
        Do([&] {
            const u32 menu = Menu(button);
            const u32 item = CtlFrameListGetItem(menu, key);
            FrPointF at{};
            FrSizeF size{};
            FrameGetGeometry(item, &at, &size, nullptr, nullptr);
            FrameMapPoint(&out, menu, {at.x + size.w / 2, at.y + size.h / 2}, button);
        });
        return out;
    }
    u32 parent = 0;
};

TEST_F(GmCharActionTest, APressOpensTheOfferedEntriesAndTheNextClosesThem) {
    const u32 b = Make(0b10110);
    Mouse(b, FrMsgMouseDown, 1, {5, 5}, 2);
    EXPECT_EQ(Menu(b), 0u) << "the left button only";
    Mouse(b, FrMsgMouseUp, 1, {5, 5}, 0);
    Mouse(b, FrMsgMouseDown, 0, {5, 5}, 1);
    ASSERT_NE(Menu(b), 0u);
    EXPECT_EQ(Keys(Menu(b)), (std::vector<u32>{1, 2, 4}));
    Run(16);
    FrPointF at{};
    FrSizeF size{};
    Do([&] { FrameGetGeometry(Menu(b), &at, &size, nullptr, nullptr); });
    EXPECT_FLOAT_EQ(at.y, -size.h) << "below the button";
    Mouse(b, FrMsgMouseUp, 0, {5, 5}, 0);
    Mouse(b, FrMsgMouseDown, 0, {5, 5}, 1);
    EXPECT_EQ(Menu(b), 0u);
    EXPECT_TRUE(s_chosen.empty());
}

TEST_F(GmCharActionTest, AMaskWithoutActionsOpensNothing) {
    const u32 b = Make(0x20);
    Mouse(b, FrMsgMouseDown, 0, {5, 5}, 1);
    EXPECT_EQ(Menu(b), 0u);
    Mouse(b, FrMsgMouseUp, 0, {5, 5}, 0);
}

TEST_F(GmCharActionTest, ADragOntoAnEntryChoosesItOnRelease) {
    const u32 b = Make(0b11111);
    Mouse(b, FrMsgMouseDown, 0, {5, 5}, 1);
    Run(16);
    const FrPointF two = Middle(b, 2);
    Mouse(b, FrMsgMouseMove, 0, {6, 7}, 1);
    EXPECT_EQ(GmCharActionHighlighted(b), kGmCharActionCount) << "less than 4 units";
    Mouse(b, FrMsgMouseMove, 0, two, 1);
    EXPECT_EQ(GmCharActionHighlighted(b), 2u);
    // Released beside the menu: nothing.
    Mouse(b, FrMsgMouseMove, 0, {120, 10}, 1);
    EXPECT_EQ(GmCharActionHighlighted(b), kGmCharActionCount);
    Mouse(b, FrMsgMouseUp, 0, {120, 10}, 0);
    EXPECT_TRUE(s_chosen.empty());
    EXPECT_NE(Menu(b), 0u);
    // Pressed again: closed; once more, dragged onto entry 3 and released.
    Mouse(b, FrMsgMouseDown, 0, {5, 5}, 1);
    EXPECT_EQ(Menu(b), 0u);
    Mouse(b, FrMsgMouseUp, 0, {5, 5}, 0);
    Mouse(b, FrMsgMouseDown, 0, {5, 5}, 1);
    Run(16);
    const FrPointF three = Middle(b, 3);
    Mouse(b, FrMsgMouseMove, 0, three, 1);
    Mouse(b, FrMsgMouseUp, 0, three, 0);
    EXPECT_EQ(s_chosen, std::vector<u32>{3});
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// A click on an entry reports it and closes the menu.
TEST_F(GmCharActionTest, AClickedEntryIsReported) {
    const u32 b = Make(0b00101);
    Mouse(b, FrMsgMouseDown, 0, {5, 5}, 1);
    Mouse(b, FrMsgMouseUp, 0, {5, 5}, 0);
    ASSERT_NE(Menu(b), 0u);
    Do([&] { FrameNotifyParent(CtlFrameListGetItem(Menu(b), 2), 6, 0, 0); });
    EXPECT_EQ(s_chosen, std::vector<u32>{2});
    EXPECT_EQ(Menu(b), 0u);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// Records no caller should make: the menu offers only the five actions, and
// a long name is kept cut.
TEST_F(GmCharActionTest, StrangeRecordsOfferOnlyTheFiveActions) {
    const std::u16string longName(400, u'n');
    struct Case {
        const char* what;
        bool record;
        u32 mask;
        const char16_t* name;
        std::vector<u32> keys;  // empty: no menu
    } cases[] = {
        {"no record", false, 0, nullptr, {}},
        {"every bit, no name", true, 0xFFFFFFFF, nullptr, {0, 1, 2, 3, 4}},
        {"only bits above the actions", true, 0xFFFFFFE0, u"Mirela", {}},
        {"a 400-unit name", true, 0b10001, longName.c_str(), {0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 b = Make(c.mask, c.name, c.record);
        Mouse(b, FrMsgMouseDown, 0, {5, 5}, 1);
        Mouse(b, FrMsgMouseUp, 0, {5, 5}, 0);
        const u32 menu = Menu(b);
        EXPECT_EQ(menu != 0, !c.keys.empty());
        if (menu) EXPECT_EQ(Keys(menu), c.keys);
        Do([&] { FrameDestroy(parent); });
    }
    EXPECT_TRUE(s_chosen.empty());
}

// Notices the menu's place could carry that are no entry's click: none is
// reported and the menu stays; an entry's own click still is.
TEST_F(GmCharActionTest, StrayNoticesChooseNothing) {
    const u32 b = Make(0b11111);
    Mouse(b, FrMsgMouseDown, 0, {5, 5}, 1);
    Mouse(b, FrMsgMouseUp, 0, {5, 5}, 0);
    ASSERT_NE(Menu(b), 0u);
    const FrNotifyInfo seven{0, 7, 6, 0, 0}, two{0, 2, 6, 0, 0}, otherCode{0, 2, 5, 0, 0};
    const FrNotifyInfo cases[] = {
        {b, kGmCharActionMenu, CTL_FLIST_NOTIFY_ITEM, 0, 0},                      // no entry's notice
        {b, kGmCharActionMenu, CTL_FLIST_NOTIFY_ITEM, uintptr_t(&seven), 0},      // an entry 7
        {b, kGmCharActionMenu, CTL_FLIST_NOTIFY_ITEM, uintptr_t(&otherCode), 0},  // not a click
        {b, 3, CTL_FLIST_NOTIFY_ITEM, uintptr_t(&two), 0},                        // not from the menu
    };
    auto send = [&](const FrNotifyInfo* n) {
        Do([&] { FrMsgSend(FrFrameFromId(b), FrMsgChildNotify, uintptr_t(n), 0); });
    };
    send(nullptr);
    for (const FrNotifyInfo& n : cases) send(&n);
    EXPECT_TRUE(s_chosen.empty());
    EXPECT_NE(Menu(b), 0u);
    const FrNotifyInfo real{b, kGmCharActionMenu, CTL_FLIST_NOTIFY_ITEM, uintptr_t(&two), 0};
    send(&real);
    EXPECT_EQ(s_chosen, std::vector<u32>{2});
    EXPECT_EQ(Menu(b), 0u);
}

// Only the left button chooses. A right press on an entry closes the menu
// (it takes no right button) and reports nothing, and a right-button release
// that reaches an entry reports nothing either; a left click reports it.
TEST_F(GmCharActionTest, OnlyTheLeftButtonChoosesAnEntry) {
    const u32 b = Make(0b00110);
    auto open = [&] {
        Mouse(b, FrMsgMouseDown, 0, {5, 5}, 1);
        Mouse(b, FrMsgMouseUp, 0, {5, 5}, 0);
        ASSERT_NE(Menu(b), 0u);
    };
    open();
    const FrPointF two = Middle(b, 2);
    Mouse(b, FrMsgMouseDown, 1, two, 2);
    Mouse(b, FrMsgMouseUp, 1, two, 0);
    EXPECT_EQ(Menu(b), 0u);
    open();
    Do([&] {
        const FrMouseMsg up{1, 0, 2, 2, 1, 0, 0};
        FrMsgSend(FrFrameFromId(CtlFrameListGetItem(Menu(b), 2)), FrMsgMouseUp, uintptr_t(&up), 0);
    });
    EXPECT_TRUE(s_chosen.empty());
    ASSERT_NE(Menu(b), 0u);
    Mouse(b, FrMsgMouseDown, 0, two, 1);
    Mouse(b, FrMsgMouseUp, 0, two, 0);
    EXPECT_EQ(s_chosen, std::vector<u32>{2});
    EXPECT_EQ(Menu(b), 0u);
}

}  // namespace
}  // namespace kvtest
