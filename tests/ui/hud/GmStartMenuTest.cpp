// The start menu: which entries are shown and usable where, the hotkeys they
// share, the free icons and their stored places, the icon's drag threshold,
// the popup's rows, measures and placement, and choosing a row.

#include "../GameUi.h"

#include <algorithm>
#include <cstring>

#include "client/CliUiMsg.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlText.h"
#include "frames/FrKey.h"
#include "frames/FrMouse.h"
#include "frames/FrRelation.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "net/LogCapture.h"
#include "prefs/PrApi.h"
#include "ui/hud/GmStartMenu.h"
#include "ui/hud/GmStartMenuBase.h"
#include "ui/hud/GmStartMenuIcon.h"
#include "ui/UiMsg.h"
#include "ui/options/UiScreen.h"
#include "ui/world/GmView.h"

namespace kvtest {
namespace {

// Drives the start menu inside a running client, partly by calling its functions directly and
// partly by sending mouse and key input to its frames. A test may first rewrite the mission row of
// map 12 with Row, then enters that map with Enter. The direct calls run inside Do, whose lambdas
// write their results to locals that the test checks afterwards. Icons and the popup are created
// and destroyed as a test goes on, so they are looked up again by child id after a change. Mission
// rows and stored window places outlive a world, which is why the fixture puts both back at the
// end.
constexpr u32 kMap = 12, kOwn = 40;

class GmStartMenuTest : public GameUi {
protected:
    // Set in the constructor so that it holds before GameUi::SetUp runs. The tests below measure
    // frames and press at points within them.
    GmStartMenuTest() { layOut = true; }
    void SetUp() override {
        GameUi::SetUp();
        Do([&] {
            // Saves the places in slots 34 to 49 before a test writes to any of them by dropping
            // or removing icons. Slot 34 goes to kept[0] and slot 49 to kept[15], which fills the
            // array exactly.
            for (u32 slot = 34; slot <= 49; ++slot) PrGetWindowPos(slot, &kept[slot - 34]);
        });
    }
    void TearDown() override {
        Do([&] {
            // A null row takes the override away. It is done even for tests that did not call Row,
            // so a test needs no cleanup of its own, also when an ASSERT ends it early.
            ConstMissionSetForTest(kMap, nullptr);
            for (u32 slot = 34; slot <= 49; ++slot) PrSetWindowPos(slot, &kept[slot - 34]);
        });
        GameUi::TearDown();
    }
    // The map's row with its kind (word 0), map type (word 3) and flags (word 4).
    void Row(u32 kind, u32 type, u32 flags) {
        Do([&] {
            // The override is dropped first so that ConstMissionGet gives the table's own row and
            // not one left by an earlier call. The whole row is then copied and three words
            // replaced, so the other words keep their real values and calls do not add up: Row(0,
            // 0, 0) after Row(5, 0, 0) leaves no trace of kind 5.
            ConstMissionSetForTest(kMap, nullptr);
            u32 row[kConstMissionWords];
            std::memcpy(row, ConstMissionGet(kMap), sizeof row);
            row[0] = kind, row[3] = type, row[4] = flags;
            ConstMissionSetForTest(kMap, row);
        });
    }
    // Instance 0 is an outpost and 1 an explorable one. It can be called again within a test to
    // move on to another world. A failed ASSERT in here ends only this helper, and the test that
    // called it carries on.
    void Enter(u32 instance, u32 observer = 0) {
        EnterWorld(kMap, instance, kOwn, observer);
        ASSERT_NE(View(), 0u);
        Run(32);
    }
    u32 Button() { return Find(u"StartMenuBar"); }
    // The popup is a child of the button and exists only while the menu is open, so 0 means
    // closed. Do has run the lambda by the time it returns, which is what lets f be read right
    // after it.
    u32 Popup() {
        u32 f = 0;
        Do([&] { f = FrameGetChild(Button(), kGmStartMenuPopup); });
        return f;
    }
    // A free icon is a child of the world view, not of the menu, under an id made from its entry
    // number. The result is 0 when the entry has no icon.
    u32 Icon(u32 entry) {
        u32 f = 0;
        Do([&] { f = FrameGetChild(View(), kGmStartMenuIconFirst + entry); });
        return f;
    }
    // A mouse message straight to a frame, at a point in it, the left button
    // held as given.
    void Mouse(u32 f, u32 code, FrPointF at, u32 held) {
        // The point is given in the coordinates of f and mapped to those of frame 0, which Move,
        // Press and Release take. It may lie outside f, which is how a drag from the button onto a
        // popup row is made.
        FrPointF p{};
        Do([&] { FrameMapPoint(&p, f, at, 0); });
        if (code == FrMsgMouseDown) {
            // The mouse is moved there and a frame is run before the press, so that the frame
            // under the mouse is up to date when the button goes down. Only the move branch below
            // uses held.
            Move(p.x, p.y);
            Run(16);
            Press(0, p.x, p.y, 1);
        } else if (code == FrMsgMouseMove) {
            Move(p.x, p.y, held);
        } else {
            // Reached for every code other than down and move. The release carries its own point,
            // so no move has to come first.
            Release(0, p.x, p.y);
        }
        Run(16);
    }
    // The button where the heads-up layout would put it, pressed.
    void OpenMenu(FrPointF at = {20, 20}) {
        const u32 b = Button();
        // The button is given a fixed size of 84 by 21, so the point {10, 10} used for the click
        // lies inside it. The run lets the new rectangle take effect before the press.
        Do([&] { FrameSetRect(b, at, {84, 21}); });
        Run(32);
        Mouse(b, FrMsgMouseDown, {10, 10}, 1);
        // The press already opens the popup. The release stays on the button because a release
        // over a row would choose that row.
        Mouse(b, FrMsgMouseUp, {10, 10}, 0);
    }
    void ClickRow(u32 row) {
        Mouse(row, FrMsgMouseDown, {5, 5}, 1);
        Mouse(row, FrMsgMouseUp, {5, 5}, 0);
    }
    // The stored places as they were before the test, indexed by slot - 34.
    PrWindowPos kept[16] = {};
};

TEST_F(GmStartMenuTest, EntriesAreShownAndEnabledByInstanceObserverAndMap) {
    // The values from instance to flags set up the world through Enter and Row; shown and enabled
    // are the results expected for the entry.
    struct Case {
        const char* where;
        u32 instance, observer, kind, type, flags;
        u32 entry, shown, enabled;
    };
    // Shown and enabled are separate answers and each can be 1 without the other: entry 13 in an
    // outpost is hidden but enabled, while entry 10 in an explorable instance is shown but
    // disabled. Entries 13 and 14 take turns between explorable and outpost, and entry 11 appears
    // for an observer where 10 goes away. Kind 5 disables entry 7 in an explorable instance but
    // not in an outpost.
    const Case cases[] = {
        {"outpost", 0, 0, 0, 0, 0, 13, 0, 1},
        {"outpost", 0, 0, 0, 0, 0, 14, 1, 1},
        {"outpost", 0, 0, 0, 0, 0, 10, 1, 1},
        {"outpost", 0, 0, 0, 0, 0, 11, 0, 1},
        {"outpost", 0, 0, 0, 0, 0, 16, 1, 0},
        {"explorable", 1, 0, 0, 0, 0, 13, 1, 1},
        {"explorable", 1, 0, 0, 0, 0, 14, 0, 1},
        {"explorable", 1, 0, 0, 0, 0, 10, 1, 0},
        {"explorable", 1, 0, 0, 0, 0, 7, 1, 1},
        {"flagged explorable", 1, 0, 0, 0, 0x40000, 16, 1, 1},
        {"explorable of kind 5", 1, 0, 5, 0, 0, 7, 1, 0},
        {"explorable of kind 5", 1, 0, 5, 0, 0, 0, 1, 0},
        {"explorable of kind 5", 1, 0, 5, 0, 0, 4, 1, 1},
        {"outpost of kind 5", 0, 0, 5, 0, 0, 7, 1, 1},
        {"observer", 1, 1, 0, 0, 0, 11, 1, 1},
        {"observer", 1, 1, 0, 0, 0, 10, 0, 0},
        {"observer", 1, 1, 0, 0, 0, 7, 1, 0},
        {"observer", 1, 1, 0, 0, 0, 15, 1, 0},
        {"map type 4", 0, 0, 0, 4, 0, 9, 1, 0},
        {"map type 4", 0, 0, 0, 4, 0, 8, 1, 1},
        {"map flag 0x80000", 0, 0, 0, 0, 0x80000, 14, 1, 0},
    };
    for (const Case& c : cases) {
        // The row is changed before the map is entered, so the world starts with the case's kind,
        // type and flags.
        Row(c.kind, c.type, c.flags);
        Enter(c.instance, c.observer);
        // 9 is no valid answer, so a value that was not filled in fails both checks.
        u32 shown = 9, enabled = 9;
        Do([&] {
            shown = GmStartMenuEntryShown(c.entry);
            enabled = GmStartMenuEntryEnabled(c.entry);
        });
        EXPECT_EQ(shown, c.shown) << c.where << ", entry " << c.entry;
        EXPECT_EQ(enabled, c.enabled) << c.where << ", entry " << c.entry;
    }
}

TEST_F(GmStartMenuTest, TheDeckBuilderIsNamedByTheMapKindAndTheSearchNeedsAParty) {
    Row(5, 0, 0);
    Enter(0);
    Do([] {
        EXPECT_EQ(GmStartMenuEntryTextId(2), 78943u);
        EXPECT_EQ(GmStartMenuEntryTextId(1), 844u);
        // Shown and enabled in an outpost, but there is no party.
        EXPECT_EQ(GmStartMenuEntryShown(14) & GmStartMenuEntryEnabled(14), 1u);
        // Available asks for more than shown and enabled together: the search also needs a party.
        // Entry 4, which needs none, is the counterexample on the next line.
        EXPECT_EQ(GmStartMenuEntryAvailable(14), 0u);
        EXPECT_EQ(GmStartMenuEntryAvailable(4), 1u);
    });
    // The row changes without entering the map again, so the name must be worked out from the
    // current row at each call and not kept from when the world was entered.
    Row(0, 0, 0);
    Do([] { EXPECT_EQ(GmStartMenuEntryTextId(2), 35893u); });
}

TEST_F(GmStartMenuTest, AnActionLeadsToEachEntryWithItsHotkeyInTurn) {
    Do([] {
        // count carries the search from one call to the next and has to start at 0 for each new
        // action. For action 191 the calls give 13, then 14, then kGmStartMenuNone, and count ends
        // at 2, the number of entries found.
        u32 count = 0;
        EXPECT_EQ(GmStartMenuEntryForAction(191, &count), 13u);
        EXPECT_EQ(GmStartMenuEntryForAction(191, &count), 14u);
        EXPECT_EQ(GmStartMenuEntryForAction(191, &count), kGmStartMenuNone);
        EXPECT_EQ(count, 2u);
        count = 0;
        EXPECT_EQ(GmStartMenuEntryForAction(139, &count), 7u);
        count = 0;
        EXPECT_EQ(GmStartMenuEntryForAction(137, &count), kGmStartMenuNone) << "no entry's hotkey";
    });
}

TEST_F(GmStartMenuTest, ThePartyKeyWorksWhileEitherOfItsEntriesIsAvailable) {
    constexpr u32 kKey = 80;  // P
    // In an outpost without a party, neither the party window (explorable
    // only) nor the party search (a party needed) is available.
    Enter(0);
    Bind(191, kKey);
    KeyDown(kKey);
    KeyUp(kKey);
    Run(32);
    EXPECT_EQ(Find({kUiGameWorld, kGmChildWindowFirst + 29}), 0u) << "the search stays closed";
    EXPECT_EQ(Find({kUiGameWorld, kGmChildWindowFirst + 30}), 0u);
    // In an explorable instance entry 13 is available: the key toggles the
    // party window, and no other window.
    Enter(1);
    Bind(191, kKey);
    // These four messages, in this order, give the player a party. The test of disabled entries
    // sends the same four before it expects the party search to be enabled.
    ASSERT_TRUE(Recv(468, {loopsrv::Num(3)}));
    ASSERT_TRUE(Recv(461, {loopsrv::Num(3), loopsrv::Num(kPlayer), loopsrv::Num(1)}));
    ASSERT_TRUE(Recv(469, {loopsrv::Num(3)}));
    ASSERT_TRUE(Recv(436, {loopsrv::Num(3), loopsrv::Num(0)}));
    Run(32);
    LogCapture log;
    // Whether the party window is open at first is read and not assumed. If it is open, the loop
    // expects closed and then open; if not, the reverse. A key press that toggled the window twice
    // would leave it unchanged and fail the first round.
    const bool shown = Find({kUiGameWorld, kGmChildParty}) != 0;
    for (const bool open : {!shown, shown}) {
        KeyDown(kKey);
        KeyUp(kKey);
        Run(32);
        EXPECT_EQ(Find({kUiGameWorld, kGmChildParty}) != 0, open);
    }
    EXPECT_EQ(Find({kUiGameWorld, kGmChildWindowFirst + 30}), 0u);
    EXPECT_EQ(log.Count("GmPetCommander"), 0u);
}

TEST_F(GmStartMenuTest, ADroppedIconIsStoredWithItsAnchorsAndRemovedWithFlagsThree) {
    Enter(0);
    FrSizeF view{};
    // The size is needed because the cases are measured from the view's far edges and middle.
    // Coordinates start at the lower left and y grows upward.
    Do([&] { FrameGetGeometry(View(), nullptr, &view, nullptr, nullptr); });
    struct Case {
        const char* where;
        FrPointF at;
        u32 flags;  // the stored record's flags
    };
    // Each axis is anchored on its own, and a point near the middle of an axis gets no anchor for
    // it. With x at 10 and y at h / 2 - 12 the record has the left anchor but neither top nor
    // bottom; at the exact middle only kPrWindowSet is left.
    const Case cases[] = {
        {"lower left", {10, 10}, kPrWindowSet | kPrWindowLeft | kPrWindowBottom},
        {"upper right", {view.w - 40, view.h - 40}, kPrWindowSet | kPrWindowRight | kPrWindowTop},
        {"exact middle", {view.w / 2, view.h / 2}, kPrWindowSet},
        {"middle of the left edge", {10, view.h / 2 - 12}, kPrWindowSet | kPrWindowLeft},
    };
    for (const Case& c : cases) {
        PrWindowPos r{};
        Do([&] {
            // The same entry is dropped again in each case without being removed in between, so a
            // drop must replace the earlier record, flags included.
            GmStartMenuIconDrop(4, View(), kGmStartMenuIconFirst + 4, c.at);
            PrGetWindowPos(GmStartMenuIconSlot(4), &r);
        });
        EXPECT_EQ(r.flags, c.flags) << c.where;
        u32 placed = 0;
        Do([&] { placed = GmStartMenuIconPlaced(4); });
        EXPECT_EQ(placed, 1u) << c.where;
    }
    ASSERT_NE(Icon(4), 0u);
    PrWindowPos r{};
    u32 placed = 9;
    Do([&] {
        GmStartMenuIconRemove(4, View(), kGmStartMenuIconFirst + 4);
        PrGetWindowPos(GmStartMenuIconSlot(4), &r);
        placed = GmStartMenuIconPlaced(4);
    });
    // A removed icon keeps a record of its own, with flags 3, and GmStartMenuIconPlaced must not
    // count that record as a place.
    EXPECT_EQ(r.flags, 3u);
    EXPECT_EQ(placed, 0u);
    EXPECT_EQ(Icon(4), 0u);
}

TEST_F(GmStartMenuTest, PairedEntriesShareTheirPlaceAndTheShownOneComesBack) {
    Enter(0);
    Do([&] {
        // Both pairs start without a place: 13 with 14, and 10 with 11. Dropping 13 afterwards can
        // then be seen to place 14 and to leave the other pair alone.
        GmStartMenuIconRemove(13, View(), kGmStartMenuIconFirst + 13);
        GmStartMenuIconRemove(10, View(), kGmStartMenuIconFirst + 10);
        // Placing the party window's icon places the party search's too.
        GmStartMenuIconDrop(13, View(), kGmStartMenuIconFirst + 13, {50, 50});
        EXPECT_EQ(GmStartMenuIconPlaced(14), 1u);
        EXPECT_EQ(GmStartMenuIconPlaced(11), 0u);
    });
    // When the entries change, the search's icon stands where the party
    // window's was.
    const u32 party = Icon(13);
    // The drop made an icon for entry 13 although an outpost does not show that entry. It is
    // destroyed by hand so that an icon found after the notification must have been made in answer
    // to it.
    Do([&] { FrameDestroy(party); });
    Notify(UI_MSG_ENTRY_FLAGS_CHANGED);
    Run(16);
    EXPECT_NE(Icon(14), 0u);
    EXPECT_EQ(Icon(13), 0u) << "the party window's entry is not shown in an outpost";
    EXPECT_EQ(Icon(10), 0u) << "removed";
}

TEST_F(GmStartMenuTest, FreeIconsOpenTheirEntryMoveAndGoAway) {
    Enter(0);
    Do([&] { GmStartMenuIconDrop(4, View(), kGmStartMenuIconFirst + 4, {100, 100}); });
    const u32 icon = Icon(4);
    ASSERT_NE(icon, 0u);
    // Sends the world view what an icon reports to its parent, so the view's handling is tested
    // without mouse input.
    Do([&] { FrameNotifyParent(icon, GM_STARTMENU_NOTIFY_ACTIVATE, 0, 0); });
    Run(16);
    EXPECT_NE(Find(u"Friends"), 0u) << "a click opens the entry's window";
    // Moved: the world view places it again at the point.
    const FrPointF to{300, 200};
    Do([&] { FrameNotifyParent(icon, GM_STARTMENU_NOTIFY_MOVE, uintptr_t(&to), 0); });
    Run(16);
    // The icon is looked up again because the view may have made a new frame for it; the old
    // handle is not used after the move.
    const u32 moved = Icon(4);
    ASSERT_NE(moved, 0u);
    FrPointF at{};
    Do([&] { FrameGetGeometry(moved, &at, nullptr, nullptr, nullptr); });
    EXPECT_FLOAT_EQ(at.x, 300);
    EXPECT_FLOAT_EQ(at.y, 200);
    // Dropped on the menu button: removed for good.
    Do([&] { FrameNotifyParent(moved, GM_STARTMENU_NOTIFY_REMOVE, 0, 0); });
    Run(16);
    EXPECT_EQ(Icon(4), 0u);
    u32 placed = 9;
    Do([&] { placed = GmStartMenuIconPlaced(4); });
    EXPECT_EQ(placed, 0u);
}

TEST_F(GmStartMenuTest, AnIconDragStartsEightUnitsFromThePress) {
    Enter(0);
    Do([&] { GmStartMenuIconDrop(5, View(), kGmStartMenuIconFirst + 5, {200, 200}); });
    const u32 icon = Icon(5);
    ASSERT_NE(icon, 0u);
    // Raises the icon above its neighbours so that the press reaches it. The check of the frame
    // under the mouse below confirms this, as without it a missing drag would prove nothing.
    Do([&] { FrameSetLayer(icon, 20); });
    Run(16);
    auto dragging = [&] {
        GmStartMenuIconView v{};
        Do([&] { EXPECT_TRUE(GmStartMenuIconGetView(icon, &v)); });
        return v.dragging;
    };
    // The small window's pixels are about a unit each: a unit either side of
    // the threshold.
    Mouse(icon, FrMsgMouseDown, {2, 2}, 1);
    u32 over = 0;
    Do([&] { over = FrameGetMouseOver(); });
    ASSERT_EQ(over, icon) << "the press is on the icon";
    // The press was at {2, 2}, so this is 5 units sideways and the next move 6 units upward. Both
    // stay under the threshold.
    Mouse(icon, FrMsgMouseMove, {7, 2}, 1);
    Mouse(icon, FrMsgMouseMove, {2, 8}, 1);
    EXPECT_EQ(dragging(), 0u) << "6 units, in any direction";
    // This lies 9 units from the press but only 3 from the previous point, so the drag starts only
    // if the distance is taken from the press and not added up move by move.
    Mouse(icon, FrMsgMouseMove, {2, 11}, 1);
    EXPECT_EQ(dragging(), 1u) << "9 units";
    Mouse(icon, FrMsgMouseUp, {2, 11}, 0);
    Run(16);
    EXPECT_NE(Icon(5), 0u) << "dropped on itself, the icon is placed again";
}

TEST_F(GmStartMenuTest, IconsShareOneImageList) {
    Enter(0);
    u32 before = 0;
    // Entering the world may already have placed icons that use the list, so the counts are
    // compared with this value and not with 0.
    Do([&] { before = GmStartMenuIconListUses(); });
    Do([&] {
        for (u32 e : {0u, 1u, 2u}) GmStartMenuIconDrop(e, View(), kGmStartMenuIconFirst + e, {float(40 * e), 300});
        // Read in the same Do as the drops and removals, with no frame run in between, so an icon
        // must take its use when it is made and give it back as soon as it is removed.
        EXPECT_EQ(GmStartMenuIconListUses(), before + 3);
        for (u32 e : {0u, 1u, 2u}) GmStartMenuIconRemove(e, View(), kGmStartMenuIconFirst + e);
        EXPECT_EQ(GmStartMenuIconListUses(), before);
    });
}

TEST_F(GmStartMenuTest, ThePopupListsTheShownEntriesWithTheSeparatorsAlways) {
    struct Case {
        u32 instance, observer;
        std::vector<u32> shown, hidden;
    };
    const Case cases[] = {
        {0, 0, {14, 10, 0, 7}, {13, 11}},
        {1, 0, {13, 10}, {14, 11}},
        // An observer sees none of 13, 14 and 10 between the first and second separator but 16, 5, 4.
        {1, 1, {11}, {10}},
    };
    for (const Case& c : cases) {
        Enter(c.instance, c.observer);
        ASSERT_NE(Button(), 0u);
        OpenMenu();
        const u32 popup = Popup();
        ASSERT_NE(popup, 0u) << c.instance;
        Do([&] {
            // A row's child id in the popup is its entry number, and the separators have an id
            // range of their own. A hidden entry has no row at all, whereas a disabled one does.
            for (u32 e : c.shown) EXPECT_NE(FrameGetChild(popup, e), 0u) << "entry " << e;
            for (u32 e : c.hidden) EXPECT_EQ(FrameGetChild(popup, e), 0u) << "entry " << e;
            for (u32 s = 0; s < 3; ++s) EXPECT_NE(FrameGetChild(popup, kGmStartMenuSeparatorFirst + s), 0u);
        });
        // Closing the menu also prepares the next case, since OpenMenu presses the same button and
        // would close a popup that was still open. The release must not open it again.
        Mouse(Button(), FrMsgMouseDown, {10, 10}, 1);
        Mouse(Button(), FrMsgMouseUp, {10, 10}, 0);
        EXPECT_EQ(Popup(), 0u) << "a second press closes it";
    }
}

TEST_F(GmStartMenuTest, ARowMeasuresItsNameAndKeyColumn) {
    constexpr u32 kKey = 70;  // F
    Enter(0);
    Bind(185, kKey);  // the friends' entry 4
    // The help guide's action (entry 6) without a key.
    Do([] {
        // The map holds an action for each key, and a key that leads nowhere holds its own number.
        // Each key bound to 228 is set back to that. The map is read after the Bind above, so
        // writing it back whole keeps the friends' key.
        u32 map[kFrKeyCount];
        FrameGetKeyMap(kFrKeyCount, map);
        for (u32 k = 0; k < kFrKeyCount; ++k)
            if (map[k] == 228) map[k] = k;
        FrameSetKeyMap(kFrKeyCount, map);
    });
    // The menu is opened only after both bindings are settled, because a row gets its key child
    // only if its entry has a key.
    OpenMenu();
    const u32 popup = Popup();
    ASSERT_NE(popup, 0u);
    Do([&] {
        const u32 keyed = FrameGetChild(popup, 4);
        const u32 plain = FrameGetChild(popup, 6);  // the help guide: no key bound
        ASSERT_NE(keyed, 0u);
        ASSERT_NE(plain, 0u);
        ASSERT_EQ(FrameGetChild(plain, kGmStartMenuRowKey), 0u);
        const u32 key = FrameGetChild(keyed, kGmStartMenuRowKey);
        ASSERT_NE(key, 0u);
        // The 30 units expected for the key column below hold for a short key, so the key's own
        // width is checked first.
        ASSERT_LE(FrameMeasure(key, {0, 0}).w, 26.0f) << "a one-letter key";
        const float plainName = FrameMeasure(FrameGetChild(plain, kGmStartMenuRowName), {0, 0}).w;
        const float keyedName = FrameMeasure(FrameGetChild(keyed, kGmStartMenuRowName), {0, 0}).w;
        // 24 units stand before the name and 4 after it. A name 60 wide gives a row of 88, and one
        // of 118 with the key column.
        EXPECT_FLOAT_EQ(FrameMeasure(plain, {0, 0}).w, 24 + plainName + 4);
        EXPECT_FLOAT_EQ(FrameMeasure(keyed, {0, 0}).w, 24 + keyedName + 4 + 30);
        EXPECT_FLOAT_EQ(FrameMeasure(keyed, {0, 0}).h, 24);
        EXPECT_GE(FrameMeasure(popup, {0, 0}).w, 180.0f);
    });
}

TEST_F(GmStartMenuTest, ThePopupOpensTowardTheScreensMiddle) {
    struct Case {
        u32 left, lower;
        FrPointF at;
    };
    const FrSizeF button{84, 21}, popup{200, 300};
    // The popup's lower left corner is given relative to the button's. On the left the left edges
    // meet at 0; on the right the right edges do, at 84 - 200 = -116. In the lower half the popup
    // grows upward from 21 - 15 = 6. In the upper half it hangs down from 15, so it starts at 15 -
    // 300 = -285. Either way it overlaps the button by 15.
    const Case cases[] = {
        {1, 1, {0, 6}},
        {0, 1, {-116, 6}},
        {1, 0, {0, -285}},
        {0, 0, {-116, -285}},
    };
    for (const Case& c : cases) {
        const FrPointF at = GmStartMenuPopupAt(button, popup, c.left, c.lower);
        EXPECT_FLOAT_EQ(at.x, c.at.x) << c.left << c.lower;
        EXPECT_FLOAT_EQ(at.y, c.at.y) << c.left << c.lower;
    }
    // The picture keeps a cell's 128 : 27 and is mirrored on the right.
    const GmStartMenuPicture l = GmStartMenuPictureRect({0, 0, 84, 21}, 1), r = GmStartMenuPictureRect({0, 0, 84, 21}, 0);
    EXPECT_EQ(l.mirrored, 0u);
    EXPECT_EQ(r.mirrored, 1u);
    // The picture keeps its full 128 by 27 on a button of 84 by 21, so it reaches past the button.
    // The mirrored one is aligned to the button's right edge at 84.
    EXPECT_FLOAT_EQ(l.rect.x1 - l.rect.x0, 128);
    EXPECT_FLOAT_EQ(l.rect.y1 - l.rect.y0, 27);
    EXPECT_FLOAT_EQ(r.rect.x1, 84);

    Enter(0);
    FrSizeF root{};
    Do([&] { FrameGetGeometry(View(), nullptr, &root, nullptr, nullptr); });
    // The same placement with real frames: the button spans from 100 to 16 units short of the
    // right edge and sits 10 above the bottom, so it is on the right and in the lower half. The
    // popup's own size is not known here, so the check adds the measured width to its x.
    OpenMenu({root.w - 100, 10});
    const u32 p = Popup();
    ASSERT_NE(p, 0u);
    FrPointF at{};
    FrSizeF size{};
    Do([&] { FrameGetGeometry(p, &at, &size, nullptr, nullptr); });
    EXPECT_FLOAT_EQ(at.x + size.w, 84) << "right-aligned with the button";
    EXPECT_FLOAT_EQ(at.y, 21 - 15) << "grows upward from the lower half";
}

TEST_F(GmStartMenuTest, PressDragAndReleaseChoosesTheRowUnderTheRelease) {
    Enter(0);
    const u32 b = Button();
    Do([&] { FrameSetRect(b, {20, 20}, {84, 21}); });
    Run(32);
    // Only the press is sent, and the popup must already be there while the button is still held.
    Mouse(b, FrMsgMouseDown, {10, 10}, 1);
    const u32 popup = Popup();
    ASSERT_NE(popup, 0u);
    u32 row = 0;
    Do([&] { row = FrameGetChild(popup, 4); });
    ASSERT_NE(row, 0u);
    // The row's middle in the button's coordinates.
    FrPointF at{};
    Do([&] {
        FrPointF p{};
        FrSizeF s{};
        FrameGetGeometry(row, &p, &s, nullptr, nullptr);
        // The row's geometry is relative to the popup, while Mouse takes a point relative to the
        // button it sends to, so the row's middle is mapped from one to the other.
        FrameMapPoint(&at, popup, {p.x + s.w / 2, p.y + s.h / 2}, b);
    });
    Mouse(b, FrMsgMouseMove, at, 1);
    u32 lit = 0;
    Do([&] { lit = GmStartMenuPopupHighlighted(popup); });
    EXPECT_EQ(lit, 4u) << "the row under the dragged mouse is highlighted";
    // The release is still sent by way of the button, but its point is over the row. That alone
    // must choose the entry, with no second press.
    Mouse(b, FrMsgMouseUp, at, 0);
    Run(32);
    EXPECT_NE(Find(u"Friends"), 0u);
    EXPECT_EQ(Popup(), 0u) << "the choice closes the popup";
}

// A row is drawn enabled exactly when choosing it opens its window: a
// greyed row's click leaves the popup open and opens nothing, an enabled
// one's performs it.
TEST_F(GmStartMenuTest, ADisabledEntryIsGreyAndChoosingItDoesNothing) {
    struct Case {
        const char* what;
        u32 instance, entry, window;  // the window's child id in the world view
        bool party, enabled;
    } const cases[] = {
        {"the observe selection is for outposts", 1, 10, kGmChildWindowFirst + 26, false, false},
        {"the guild", 1, 5, kGmChildWindowFirst + 14, false, true},
        {"the party search without a party", 0, 14, kGmChildWindowFirst + 29, false, false},
        {"the party search with a party", 0, 14, kGmChildWindowFirst + 29, true, true},
    };
    // In this order: the party stays with the character from map to map.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Enter(c.instance);
        if (c.party) {
            ASSERT_TRUE(Recv(468, {loopsrv::Num(3)}));
            ASSERT_TRUE(Recv(461, {loopsrv::Num(3), loopsrv::Num(kPlayer), loopsrv::Num(1)}));
            ASSERT_TRUE(Recv(469, {loopsrv::Num(3)}));
            ASSERT_TRUE(Recv(436, {loopsrv::Num(3), loopsrv::Num(0)}));
            Run(32);
        }
        // Clear of the party window, which a party brings in the top left.
        OpenMenu({400, 300});
        const u32 popup = Popup();
        ASSERT_NE(popup, 0u);
        u32 row = 0, colour = 0;
        Do([&] {
            row = FrameGetChild(popup, c.entry);
            colour = CtlTextGetColor(FrameGetChild(row, kGmStartMenuRowName));
        });
        ASSERT_NE(row, 0u) << "listed";
        // Checks both directions: a disabled name must have exactly this grey and an enabled one
        // must not.
        EXPECT_EQ(colour == 0xFFA0A0A0u, !c.enabled) << "grey when disabled";
        ClickRow(row);
        EXPECT_EQ(Popup() == 0, c.enabled) << "the popup closes on a performed entry";
        EXPECT_EQ(Find({kUiGameWorld, c.window}) != 0, c.enabled) << "the window opens";
        // A disabled row leaves the popup open. It is destroyed here because the next case's press
        // on the button would otherwise close it instead of opening it.
        if (const u32 still = Popup()) Do([&] { FrameDestroy(still); });
    }
}

// The open menu is drawn in front of the heads-up windows, the compass and
// the chat among them, whether or not the options were opened before it
// (it stood behind one or the other); its backdrop comes first. Escape
// closes the menu alone: the game menu does not open behind it.
TEST_F(GmStartMenuTest, TheOpenMenuStandsInFrontOfTheHeadsUpAndEscapeClosesItAlone) {
    Enter(0);
    const u32 compass = Find(u"Compass"), chat = Find(u"Chat");
    ASSERT_NE(compass, 0u);
    ASSERT_NE(chat, 0u);
    Bind(kUiKeyExitMenu, 9);
    for (const bool options : {false, true}) {
        SCOPED_TRACE(options ? "after the options were opened and closed" : "first thing in the world");
        if (options) {
            // The same message opens the options and closes them again. The check in between makes
            // sure that they really were open.
            Notify(UI_MSG_OPTIONS);
            Run(32);
            ASSERT_NE(FrameGetChild(root, kUiRootOptions), 0u);
            Notify(UI_MSG_OPTIONS);
            Run(32);
        }
        OpenMenu({400, 300});
        const u32 popup = Popup();
        ASSERT_NE(popup, 0u);
        Run(32);
        const std::vector<GameUiDrawItem> list = DrawList();
        // The list is in drawing order, so a later item lies in front. first starts past the end
        // to mean that the menu drew nothing, and lastHud ends as the last item of the compass or
        // the chat. With those at 3 and 9 and the menu from 12 on, 12 > 9 passes.
        size_t first = list.size(), lastHud = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            if (Within(list[i].frame, popup)) first = std::min(first, i);
            else if (Within(list[i].frame, compass) || Within(list[i].frame, chat)) lastHud = i;
        }
        ASSERT_LT(first, list.size()) << "the menu draws";
        EXPECT_GT(first, lastHud) << "the menu is drawn after the compass and the chat";
        // The first item must belong to the popup frame itself and not to one of its rows, which
        // Within would also accept.
        EXPECT_EQ(list[first].frame, popup) << "the backdrop is drawn before the rows";
        EXPECT_FALSE(list[first].IsText());
        KeyDown(9);
        KeyUp(9);
        Run(32);
        EXPECT_EQ(Popup(), 0u) << "Escape closes the menu";
        const u32 box = FrameGetChild(root, kUiRootExitMenu);
        EXPECT_EQ(box, 0u) << "and only the menu";
        // If the game menu did open, it is removed so that the second round is not disturbed by
        // the first one's failure.
        if (box) Do([&] { FrameDestroy(box); });
    }
}

}  // namespace
}  // namespace kvtest
