// Windows the server opens, against the loopback server: books, votes, dyes,
// tournaments with the character window, and dialogs with characters and gadgets.
#include "KcUiKit.h"

#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlTextBtn.h"
#include "engine/controls/CtlView.h"
#include "ui/game/book/BkBook.h"
#include "ui/game/book/BkButton.h"
#include "ui/game/book/BkContext.h"
#include "ui/game/book/BkToc.h"
#include "engine/controls/CtlTextMl.h"
#include "ui/UiMsg.h"
#include "ui/game/inventory/InvSlot.h"
#include "ui/game/windows/GmAnnouncement.h"
#include "ui/game/windows/GmDye.h"
#include "ui/game/windows/GmVote.h"
#include "ui/hud/GmBundle.h"
#include "ui/world/GmView.h"
#include "ui/world/GmViewNotify.h"
#include "base/rtl/Time.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliProfession.h"
#include "client/ChCliTitle.h"
#include "client/MsCliTourn.h"
#include "const/ConstAttrib.h"
#include "const/ConstTime.h"
#include "engine/controls/CtlPage.h"
#include "ui/game/tournament/AtnMain.h"
#include "ui/game/tournament/AtnPartyCategory.h"
#include "ui/game/tournament/AtnPartyList.h"
#include "ui/game/tournament/AtnRecord.h"
#include "ui/game/tournament/AtnTournamentList.h"
#include "ui/game/tournament/AtnViewParties.h"
#include "ui/game/attributes/AttribFrame.h"
#include "ui/game/attributes/AttribList.h"
#include "ui/game/attributes/AttribPages.h"
#include "ui/hud/GmMissionStatus.h"
#include "ui/UiFrameQueue.h"
#include "ui/world/GmViewWindows.h"
#include "ui/game/windows/GmNpc.h"
#include "ui/world/GmViewWindows.h"

namespace kcui {
namespace {

// The book viewer against the loopback server (BooksScenario): the test plays
// the game role, sending the own inventory with book 0 of the book table
// (pages 1 and 3 in it, the item of page 2 in a bag) and the page texts,
// opening and closing the book, and answering the insert (108) and take-out
// (109) requests as the server would.

class KcUiBooksLoopTest : public KcUiWorldInputTest {
protected:
    // kEquipBag and kBagId name bags, while kBagItem is the item that stands for the second bag.
    // Stage passes 0 in that place for the equipment bag, which has no item behind it.
    static constexpr u32 kEquipBag = 50, kBagId = 41, kBagItem = 100;
    // kPage3 is not part of Stage, because page 3 starts inside the book. Its item comes into
    // being only when the test answers the take-out request.
    static constexpr u32 kBook = 60, kPage2 = 61, kPage3 = 62;
    // Book 0 of the table: four pages of keys 26 to 29.
    static constexpr u32 kKey2 = 27, kKey3 = 28;
    // The inventory changes on the server: the world is not handed on.
    void TearDown() override { TearDownWorld(); }
    void Send(u32 conn, const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    // A new item takes two messages: 355 declares it with type and flags, then 357 gives its
    // value, quantity, name and modifiers. For a page item the value is the page's key, such as
    // kKey2 for page 2.
    void Item(u32 conn, u32 item, u32 value, std::vector<u32> modifiers = {}, u32 type = 0, u32 flags = 0,
              u32 quantity = 1) {
        using loopsrv::Num;
        Send(conn, {355, {Num(item), Num(77), Num(type), Num(0), Num(0), Num(1), Num(0), Num(flags), Num(0)}});
        // The modifier count goes in front of the modifiers, so it has to come from the same
        // vector the loop below appends. An item without modifiers ends with a count of 0.
        std::vector<loopsrv::Field> info = {Num(item), Num(value), Num(quantity), loopsrv::Text(u"Thing"),
                                            Num(u32(modifiers.size()))};
        for (u32 m : modifiers) info.push_back(Num(m));
        Send(conn, {357, info});
    }
    // A modifier packs its id above bit 20 and its value in the low 20 bits. Wide(648, 0b101)
    // gives 0x28800005, as 648 is 0x288. A value of 0x100000 or more would run into the id.
    static u32 Wide(u32 id, u32 value) { return (id << 20) | value; }
    // The book as the server sends a known item anew, with its page mask.
    void Renew(u32 conn, u32 item, u32 mask) {
        using loopsrv::Num;
        // One 358 holds what Item spreads over 355 and 357. It carries the complete page mask and
        // not a change to it, so callers pass every page that is in the book afterwards: bit 0 is
        // page 1, bit 1 is page 2 and so on.
        Send(conn, {358, {Num(item), Num(77), Num(0), Num(0), Num(0), Num(1), Num(0), Num(0), Num(0), Num(0), Num(1),
                          loopsrv::Text(u"Thing"), Num(2), Num(Wide(647, 0)), Num(Wide(648, mask))}});
    }
    // Works only for slots of the bag kBagId. An item for the equipment bag needs its own 322 with
    // the other bag id.
    void Place(u32 conn, u32 item, u32 slot) {
        Send(conn, {322, {loopsrv::Num(world.agent), loopsrv::Num(item), loopsrv::Num(kBagId), loopsrv::Num(slot)}});
    }
    // The server's one-off lines: the inventory with the book and the item of
    // page 2, and the texts of pages 1 to 3.
    void Stage(u32 conn) {
        using loopsrv::Num;
        using loopsrv::Text;
        // The order matters for references: the inventory comes before its bags, the bag's item
        // before the bag that names it, and the book and page before the 322 messages that place
        // them in slots 0 and 1.
        Send(conn, {328, {Num(world.agent), Num(0)}});
        Send(conn, {323, {Num(world.agent), Num(2), Num(0), Num(kEquipBag), Num(9), Num(0)}});
        Item(conn, kBagItem, 0);
        Send(conn, {323, {Num(world.agent), Num(1), Num(0), Num(kBagId), Num(10), Num(kBagItem)}});
        // The mask 0b101 has bits 0 and 2 set, which puts pages 1 and 3 in the book and leaves
        // page 2 out.
        Item(conn, kBook, 0, {Wide(647, 0), Wide(648, 0b101)});
        Item(conn, kPage2, kKey2);
        Place(conn, kBook, 0);
        Place(conn, kPage2, 1);
        // The item channel carries at most eight units of each page text.
        const char16_t* titles[3] = {u"Gate", u"Bridge", u"Tower"};
        // The page number in 316 counts from 0, so i = 1 carries the text of page 2, whereas Line
        // and Current count pages from 1.
        for (u32 i = 0; i < 3; ++i)
            Send(conn, {316, {Num(0), Num(i), Text(titles[i]), Text(u"Missing"), Text(u"Once"), Text(u"")}});
    }
    // Looked up afresh on each call and 0 while no book is open, so the tests can poll it both for
    // opening and for closing.
    u32 Book() { return FrameGetChild(view, kGmChildBook); }
    u32 Content() { return Book() ? FrameGetChild(Book(), 0) : 0; }
    // The face in a holder of the leaf that holds one.
    u32 Face(u32 holderId) {
        // Tries both leaves, since the caller knows the holder's id but not which leaf has it at
        // the moment. The search ends at the first leaf that has the holder, so a holder without a
        // face gives 0.
        for (u32 i = 0; i < 2; ++i)
            if (const u32 holder = FrameGetChild(FrameGetChild(Content(), i), holderId)) return FrameGetChild(holder, 0);
        return 0;
    }
    // Walks from the contents face on the left leaf to its list and takes the entry keyed by the
    // page number. Gives 0 while the contents are not showing, which lets WaitFor poll it.
    u32 Line(u32 page) {
        const u32 toc = Face(BK_LEAF_TOC_LEFT);
        const u32 list = toc ? CtlViewGetContent(FrameGetChild(toc, BK_TOC_LIST)) : 0;
        return list ? CtlFrameListGetItem(list, page) : 0;
    }
    // Without book state the result is -1, which can be mistaken neither for the contents, 0, nor
    // for a page number.
    s32 Current() {
        const BkBook* b = BkBookGetState();
        return b ? b->current : -1;
    }
};

// The page mask carries the test: 0b101 at the start, 0b111 once page 2 is inserted, 0b011 once
// page 3 is taken out. Each change is made by the test in answer to a request, and the buttons are
// then checked against the new mask.
TEST_F(KcUiBooksLoopTest, TheServersBookOpensOnItsContentsAndItsPagesGoInAndOut) {
    using loopsrv::Num;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    Stage(conn);
    // Waits until the client holds both the page item and the book's modifier. Opening the book
    // sooner could draw the contents from an inventory that is still incomplete.
    ASSERT_TRUE(WaitFor([&] { return ItCliItemExists(kPage2) && ItCliGetModifier648(kBook) == 0b101; })) << Transcript();

    Send(conn, {315, {Num(kBook), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return Line(4) != 0; })) << Transcript();
    EXPECT_EQ(Current(), 0) << "the contents spread";
    EXPECT_EQ(BkButtonGetCell(FrameGetChild(Line(1), BK_ENTRY_INSERT)), BkButtonCell(BK_INSERT_PRESENT, 0));
    EXPECT_EQ(BkButtonGetCell(FrameGetChild(Line(3), BK_ENTRY_INSERT)), BkButtonCell(BK_INSERT_PRESENT, 0));
    // For the missing page the test only rules out the cell of a present page. It does not fix
    // which of the other cells the button shows.
    EXPECT_NE(BkButtonGetCell(FrameGetChild(Line(2), BK_ENTRY_INSERT)), BkButtonCell(BK_INSERT_PRESENT, 0));

    // Page 2's insert button: the server puts the page into the book.
    size_t at = Mark();
    // The mark is taken before the click, so Got leaves out earlier traffic and cannot miss a
    // request that arrives at once. The other tests keep the same order.
    CtlBtnClick(FrameGetChild(Line(2), BK_ENTRY_INSERT));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 108, at).empty(); })) << Transcript();
    const loopsrv::Msg insert = Got(conn, 108, at)[0];
    EXPECT_EQ(insert.fields[0].num, kBook);
    EXPECT_EQ(insert.fields[1].num, kPage2);
    // The request counts pages from 0, so page 2 goes out as 1. The take-out of page 3 further
    // down is sent as 2 for the same reason.
    EXPECT_EQ(insert.fields[2].num, 1u);
    // The answer has two halves: the book comes back with bit 1 added to its mask, and 354 removes
    // the page's item, which now lives only as that bit.
    Renew(conn, kBook, 0b111);
    Send(conn, {354, {Num(0), Num(kPage2)}});
    // The line and its button are looked up again in each poll instead of being kept, so the check
    // still holds if the renewed book makes the list build new lines.
    ASSERT_TRUE(WaitFor([&] {
        return Line(2) && BkButtonGetCell(FrameGetChild(Line(2), BK_ENTRY_INSERT)) == BkButtonCell(BK_INSERT_PRESENT, 0);
    })) << Transcript();
    EXPECT_EQ(Current(), 0) << "the contents stay";

    // To page 3 by its line's title, then its take-out button.
    FrameNotifyParent(FrameGetChild(Line(3), BK_ENTRY_TITLE), CTL_TEXT_BTN_NOTIFY_CLICK, 0, 0);
    // Waits for the left face as well as the page number, because the take-out button is a child
    // of that face and is fetched right after.
    ASSERT_TRUE(WaitFor([&] { return Current() == 3 && Face(BK_LEAF_FACE_LEFT) != 0; })) << Transcript();
    at = Mark();
    const u32 takeOut = FrameGetChild(Face(BK_LEAF_FACE_LEFT), BK_LEFT_TAKE_OUT);
    ASSERT_TRUE(takeOut && FrameIsVisible(takeOut)) << "page 3 can be taken out";
    CtlBtnClick(takeOut);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 109, at).empty(); })) << Transcript();
    const loopsrv::Msg out = Got(conn, 109, at)[0];
    EXPECT_EQ(out.fields[0].num, kBook);
    EXPECT_EQ(out.fields[1].num, 2u);
    EXPECT_EQ(out.fields[3].num, 0xFFu) << "no bag slot named";
    // The reverse of the insert: the page becomes an item again, with its own key, and the mask
    // loses bit 2. It goes to slot 2 because the book and page 2 were placed in slots 0 and 1.
    Item(conn, kPage3, kKey3);
    Place(conn, kPage3, 2);
    Renew(conn, kBook, 0b011);
    ASSERT_TRUE(WaitFor([&] {
        const u32 right = Face(BK_LEAF_FACE_RIGHT);
        return right && FrameIsVisible(FrameGetChild(right, BK_RIGHT_INSERT));
    })) << "page 3 is missing and its item is held";
    EXPECT_EQ(Current(), 3);

    // The close button; the server's close of a closed book changes nothing.
    CtlBtnClick(FrameGetChild(Content(), BK_BOOK_CLOSE));
    ASSERT_TRUE(WaitFor([&] { return Book() == 0; }));
    Send(conn, {314, {Num(0)}});
    // A message that should change nothing leaves no condition to wait for, so a few steps give it
    // time to arrive before the book is checked again.
    Steps(8);
    EXPECT_EQ(Book(), 0u);
    // Read at the very end so that it covers the whole exchange. A Bad event fails the test even
    // when every frame and field above was as expected.
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

TEST_F(KcUiBooksLoopTest, TheServersVoteIsAnsweredAndItsAnnouncementShows) {
    using loopsrv::Num;
    using loopsrv::Text;
    constexpr u32 kRowAnnouncement = 7, kRowVote = 56;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    // Looks the window up by its row on every call, and gives 0 once the window is gone. The test
    // relies on this to see the vote close.
    auto window = [&](u32 row) { return FrameGetChild(view, kGmChildWindowFirst + row); };

    // A vote about a name, every option open (flag 1): the player picks
    // "acceptable" (option 1, value 1) and confirms.
    Send(conn, {255, {Text(u"Tomas"), Num(1)}});
    ASSERT_TRUE(WaitFor([&] { return window(kRowVote) != 0; })) << Transcript();
    const size_t at = Mark();
    CtlBtnClick(FrameGetChild(window(kRowVote), kGmVoteOption0 + 1));
    // Lets the choice of the option be handled before the confirm button is pressed, since the
    // confirmed value comes from that choice.
    Steps(2);
    CtlBtnClick(FrameGetChild(window(kRowVote), kGmVoteConfirm));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 104, at).empty(); })) << Transcript();
    const loopsrv::Msg vote = Got(conn, 104, at)[0];
    // The answer names the subject of the vote by the same text the server sent, followed by the
    // value of the chosen option.
    EXPECT_EQ(vote.fields[0].text, u"Tomas");
    EXPECT_EQ(vote.fields[1].num, 1u);
    EXPECT_TRUE(WaitFor([&] { return window(kRowVote) == 0; })) << "confirming closes the vote";

    Send(conn, {53, {Text(u"Hear ye")}});
    ASSERT_TRUE(WaitFor([&] { return window(kRowAnnouncement) != 0; })) << Transcript();
    const u32 text = CtlViewGetContent(FrameGetChild(window(kRowAnnouncement), kGmAnnouncementView));
    ASSERT_NE(text, 0u);
    TArray<char16_t> shown;
    CtlTextMlGetText(text, &shown);
    // Built from the whole array and then searched, not compared, so other characters around the
    // announcement do not matter.
    const std::u16string all(shown.begin(), shown.end());
    EXPECT_NE(all.find(u"Hear ye"), std::u16string::npos);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

TEST_F(KcUiBooksLoopTest, TheBundleLinkComesWithTheServersBundleAndItsClickDropsIt) {
    using loopsrv::Num;
    constexpr u32 kBundle = 70, kBundleType = 6;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const u32 hud = FrameFindChildByNameHash(view, StrHashIW(u"Bundle"));
    ASSERT_NE(hud, 0u);
    // The link exists before there is any bundle and is only switched on and off, so one frame id
    // serves for the whole test.
    const u32 link = FrameGetChild(hud, kGmBundleLink);
    ASSERT_NE(link, 0u);
    EXPECT_FALSE(FrameIsEnabled(link));

    Send(conn, {355, {Num(kBundle), Num(77), Num(kBundleType), Num(0), Num(0), Num(1), Num(0), Num(0), Num(0)}});
    Send(conn, {357, {Num(kBundle), Num(0), Num(1), loopsrv::Text(u"Crate"), Num(0)}});
    // Tells the client which item the agent carries. The same message with item 0, sent further
    // down, means that nothing is carried any more.
    Send(conn, {112, {Num(world.agent), Num(0), Num(kBundle)}});
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(link) && FrameGetAlpha(link) == 1.0f; })) << Transcript();

    const size_t at = Mark();
    FrameNotifyParent(link, CTL_TEXT_BTN_NOTIFY_CLICK, 0, 0);
    // Message numbers count separately for each direction. This 53 is the client's request to drop
    // the bundle, while the 53 in the vote test is an announcement from the server.
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 53, at).empty(); })) << Transcript();
    Send(conn, {112, {Num(world.agent), Num(0), Num(0)}});
    EXPECT_TRUE(WaitFor([&] { return !FrameIsEnabled(link) && FrameGetAlpha(link) == 0.0f; })) << Transcript();
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

TEST_F(KcUiBooksLoopTest, TwoDyesMixedInTheDyeWindowAreSentAndTheServerRedyesTheItem) {
    using loopsrv::Num;
    constexpr u32 kRowDye = 11, kCoat = 80, kDyeA = 81, kDyeB = 82, kCoatType = 7, kDyeType = 10;
    constexpr u32 kUsable = 0x1000000, kChest = 2;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    Stage(conn);
    // Packs the value as Wide does, under modifier id 590.
    auto dye = [](u32 value) { return (590u << 20) | value; };
    Item(conn, kCoat, 0, {}, kCoatType);
    // This dye is a stack of two, while kDyeB is a single item. Both need the kUsable flag and the
    // dye type, which Item would otherwise leave at 0.
    Item(conn, kDyeA, 0, {dye(3)}, kDyeType, kUsable, 2);
    Item(conn, kDyeB, 0, {dye(4)}, kDyeType, kUsable);
    // The coat is worn, so it goes to the chest slot of the equipment bag. Place cannot be used,
    // as it names the other bag.
    Send(conn, {322, {Num(world.agent), Num(kCoat), Num(kEquipBag), Num(kChest)}});
    // Slots 2 and 3, because Stage has already filled 0 and 1 with the book and the page.
    Place(conn, kDyeA, 2);
    Place(conn, kDyeB, 3);
    ASSERT_TRUE(WaitFor([&] { return ItCliItemExists(kDyeB) && ItCliItemExists(kCoat); })) << Transcript();

    // The dye used in the inventory window (a double press starts its
    // targeted drag) and dropped on the equipped coat: the coat's slot asks
    // for the dye window.
    Bind(139, 'I');
    Press('I');
    const auto inventory = [&] { return FrameGetChild(view, kGmChildInventory); };
    ASSERT_TRUE(WaitFor([&] { return inventory() != 0; })) << Transcript();
    // The slots are read from pane 0 below, so the window is switched to bag 0 if it came up with
    // another one.
    if (InvWindowOpenBag(inventory()) != 0) FrameSendMessage(inventory(), INV_MSG_OPEN_BAG, 0, 0);
    // False for a missing slot and for one whose view cannot be read, so it can be polled while
    // the window is still being filled.
    const auto holds = [](u32 slot, u32 item) {
        InvSlotView v{};
        return slot && InvSlotGetView(slot, &v) && v.item == item;
    };
    const auto bagSlot = [&](u32 slot) {
        const u32 pane = FrameGetChild(inventory(), 0);
        return pane ? FrameGetChild(pane, kInvBagSlotFirst + slot) : 0u;
    };
    const u32 chest =
        FrameGetChild(FrameGetChild(inventory(), kInvChildEquipment), kInvEquipSlotFirst + kChest);
    ASSERT_TRUE(WaitFor([&] { return holds(chest, kCoat) && holds(bagSlot(2), kDyeA); })) << "the coat and the dye";
    const FrMouseMsg twice{0, 1, 10, 10, 1, 1, 0};
    FrMsgSend(FrApiFrame(bagSlot(2)), FrMsgMouseDown, uintptr_t(&twice), 0);
    Steps(2);
    u32 taken = 0;
    // The message carries the address of taken, and the slot reports through it what it would do
    // with the dye. The variable therefore has to live until the drop has been sent.
    FrDragMsg onCoat{0, 0, kInvDragDye, kDyeA, uintptr_t(&taken), 0, 0};
    FrMsgSend(FrApiFrame(chest), FrMsgDragOver, uintptr_t(&onCoat), 0);
    // The hover is checked before the drop: the slot must report the dye action in particular,
    // where the dye window's slot below need only report something other than 0.
    ASSERT_EQ(taken, u32(kInvDropDye)) << "the coat's slot takes the dye";
    FrMsgSend(FrApiFrame(chest), FrMsgDrop, uintptr_t(&onCoat), 0);
    FrameEndDrag();
    // The lambda keeps the frame found by the last poll and returns 0 if the wait runs out, so the
    // assertion after it covers both cases.
    const u32 window = [&] {
        u32 w = 0;
        WaitFor([&] { return (w = FrameGetChild(view, kGmChildWindowFirst + kRowDye)) != 0; });
        return w;
    }();
    ASSERT_NE(window, 0u) << Transcript();
    u32 accepted = 0;
    // The second dye is dragged as an ordinary item, not as a dye in use. It goes to the slot
    // after kGmDyeSlot1, as the first dye came in with the drop on the coat.
    FrDragMsg m{0, 0, kInvDragItem, kDyeB, uintptr_t(&accepted), 0, 0};
    const u32 second = FrameGetChild(window, kGmDyeSlot1 + 1);
    FrMsgSend(FrApiFrame(second), FrMsgDragOver, uintptr_t(&m), 0);
    ASSERT_NE(accepted, 0u) << "the second slot takes a dye";
    FrMsgSend(FrApiFrame(second), FrMsgDrop, uintptr_t(&m), 0);
    Steps(4);

    const size_t at = Mark();
    // The apply button is waited for until it is enabled, since a click on a disabled button would
    // send no request and the next wait would run out.
    ASSERT_TRUE(WaitFor([&] { return FrameIsEnabled(FrameGetChild(window, kGmDyeApply)) != 0; }));
    CtlBtnClick(FrameGetChild(window, kGmDyeApply));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 112, at).empty(); })) << Transcript();
    const loopsrv::Msg request = Got(conn, 112, at)[0];
    ASSERT_EQ(request.fields.size(), 3u) << loopsrv::MsgText(request);
    EXPECT_EQ(request.fields[0].num, kCoat);
    EXPECT_EQ(request.fields[1].num, 2u);
    // The dyes in slot order, in the message's array.
    std::vector<u32> dyes(request.fields[2].bytes.size() / 4);
    // The dye ids arrive as raw bytes, four to an id, so 8 bytes make two ids. Copying avoids
    // reading u32 values from memory that may not be aligned for them, and the test for empty
    // keeps memcpy from being given null pointers.
    if (!dyes.empty()) std::memcpy(dyes.data(), request.fields[2].bytes.data(), dyes.size() * 4);
    // At least two, not exactly two, because only the first two entries are compared and the array
    // may be longer.
    ASSERT_GE(dyes.size(), 2u) << loopsrv::MsgText(request);
    EXPECT_EQ(dyes[0], kDyeA);
    EXPECT_EQ(dyes[1], kDyeB);

    // The server's answer: the coat carries the mix.
    Send(conn, {358, {Num(kCoat), Num(77), Num(kCoatType), Num(0), Num(0), Num(1), Num(0), Num(0), Num(0), Num(0), Num(1),
                      loopsrv::Text(u"Thing"), Num(1), Num(dye(0x43))}});
    u32 raw = 0;
    EXPECT_TRUE(WaitFor([&] { return ItCliGetDyeModifier(kCoat, &raw) == 0x43; })) << Transcript();
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// ---- Tournaments, the mission status and the character window against the server (TournamentCharacterScenario) ----

// The test plays the mission, party and game roles on the world's game
// connection: the schedule and the rounds of the tournaments, the party's
// notice and the mission clock, and the character's attributes and titles,
// each answered as the server would once Got shows the client's request.
class KcUiTournamentLoopTest : public KcUiWorldInputTest {
protected:
    void Send(u32 conn, const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    // Message 376 for a tournament, its words filled from the named fields.
    static loopsrv::Msg Tournament(const AtnTournamentFields& t, u32 now) {
        // Indexed by the kAtnWord constants. Words that no field fills stay 0 and are still sent,
        // because the message has a fixed length.
        u32 w[22] = {};
        w[kAtnWordName] = t.nameText;
        w[kAtnWordSchedule] = t.scheduleText;
        w[3] = now;
        w[kAtnWordTimeA] = t.timeA;
        w[kAtnWordTimeB] = t.timeB;
        w[kAtnWordStart] = t.startTime;
        w[kAtnWordKind] = t.kind;
        w[kAtnWordLastRound] = t.lastRoundWord;
        w[kAtnWordCurrentRound] = t.currentRound;
        w[kAtnWordRoundCount] = t.roundCount;
        w[kAtnWordTypeIndex] = t.typeIndex;
        loopsrv::Msg m{376, {loopsrv::Num(t.id), loopsrv::Num(t.state)}};
        // Word 0 is skipped, so the message has id, state and then words 1 to 21, 23 fields in
        // all. Word i therefore ends up as field i + 1.
        for (u32 i = 1; i <= 21; ++i) m.fields.push_back(loopsrv::Num(w[i]));
        return m;
    }
    // The start is an offset in seconds from now, which has to be set before this is called. A
    // negative offset works too, since the unsigned sum wraps to an earlier time.
    AtnTournamentFields Running(u32 id, s32 start) {
        AtnTournamentFields t{};
        t.id = id;
        t.state = 2;
        t.nameText = 2000 + id;
        t.scheduleText = 100267;
        t.startTime = t.timeA = t.timeB = now + u32(start);
        t.roundCount = 3;
        t.lastRoundWord = 3;
        t.currentRound = 2;
        t.typeIndex = 1;
        return t;
    }
    // 374 opens the table and 375 closes it, with one 376 per tournament between them. Each call
    // sends the full table, so a tournament is withdrawn by leaving it out.
    void Schedule(u32 conn, const std::vector<AtnTournamentFields>& list) {
        Send(conn, {374, {}});
        for (const AtnTournamentFields& t : list) Send(conn, Tournament(t, now));
        Send(conn, {375, {}});
    }
    // A round's result rows: name and opponent index (-1 none) per party.
    void Round(u32 conn, u32 id, u32 round, const std::vector<std::pair<std::u16string, s32>>& parties) {
        using loopsrv::Num;
        // The rows go first and do not say where they belong. Only the closing 384 names the
        // tournament and the round, so it must come last.
        for (const auto& [name, opponent] : parties) {
            // The opponent is an index into the rows of the same round, counted from 0, and 0xFFFF
            // stands for none. With Ann, Bob and Cat, Ann has 1 for Bob and Bob has 0 for Ann.
            loopsrv::Msg m{383, {Num(0), loopsrv::Text(name), loopsrv::Text(u""), Num(opponent < 0 ? 0xFFFF : u32(opponent))}};
            for (u32 n = 2; n <= 17; ++n) m.fields.push_back(Num(n == 15 ? 1 : n == 17 ? 1 : 0));
            Send(conn, m);
        }
        Send(conn, {384, {Num(id), Num(round), Num(0)}});
    }
    u32 Window() { return FrameGetChild(view, u32(kGmChildWindowFirst) + kGmRowAutoTourn); }
    // Follows the child ids down from the tournament window and stays at 0 from the first step
    // that finds nothing, so a path can be polled before its frames exist.
    u32 Child(std::initializer_list<u32> path) {
        u32 f = Window();
        for (u32 id : path) f = f ? FrameGetChild(f, id) : 0;
        return f;
    }
    u32 Rows() {
        const u32 list = Child({kAtnMainList, kAtnListList});
        return list ? AtnTournListRows(list) : 0;
    }
    // The styles of the first category's rows.
    std::vector<u32> Styles() {
        // Collects the user value of each row in list order. The result is empty until the first
        // category has arrived, so the test can wait for the number of rows.
        std::vector<u32> out;
        const u32 v = Child({kAtnMainPage, kAtnPageParties, kAtnPartiesView});
        const u32 list = v ? CtlViewGetContent(v) : 0;
        u32 item = 0, key = 0;
        CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &item, &key);
        const u32 rows = item ? FrameGetChild(item, kAtnCategoryRows) : 0;
        for (u32 row : rows ? kvtest::FrameListKeys(rows) : std::vector<u32>{})
            out.push_back(FrameGetUserValue(CtlFrameListGetItem(rows, row)));
        return out;
    }
    // The pairs are tournament and round, from the 157 requests since the mark, in the order they
    // were sent.
    std::vector<std::pair<u32, u32>> Asked(u32 conn, size_t at) {
        std::vector<std::pair<u32, u32>> out;
        for (const loopsrv::Msg& m : Got(conn, 157, at)) out.push_back({m.fields[0].num, m.fields[1].num});
        return out;
    }
    // The status frame is not a direct child of the view: it is the first child of a placement
    // container that is found by the hash of its name.
    u32 StatusFrame() {
        const u32 c = FrameFindChildByNameHash(view, StrHashIW(u"MissionStatus"));
        return c ? UiPlacementContainerGetChild(c, 0) : 0;
    }
    u32 Piece(u32 line, u32 child) {
        const u32 l = StatusFrame() ? FrameGetChild(StatusFrame(), line) : 0;
        return l ? FrameGetChild(l, child) : 0;
    }
    // Building the string from the pointer stops at the terminator, so the result compares equal
    // to the plain text that was sent. A missing frame gives an empty string.
    static std::u16string Source(u32 f) {
        TArray<char16_t> t{32};
        if (f) CtlTextGetSourceText(f, &t);
        return t.Count() ? std::u16string(t.Ptr()) : std::u16string();
    }
    u32 now = 0;
};

TEST_F(KcUiTournamentLoopTest, TheScheduleRoundsAndPagesFollowTheServer) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    // Set before the first Schedule, because the start times and word 3 of each tournament are
    // counted from it.
    now = TimeGetSeconds2001();
    // The parties in pairs.
    PrSetNumber(0, 0);
    // 1. Three tournaments, the newest start first; the player is registered for 6.
    Schedule(conn, {Running(5, 3600), Running(6, 7200), Running(7, 1800)});
    Send(conn, {380, {loopsrv::Num(6), loopsrv::Num(2), loopsrv::Num(1), loopsrv::Text(u"Team")}});
    ASSERT_TRUE(WaitFor([] { return MsCliGetTournamentRegistration(6) != 0; })) << Transcript();
    FrameBroadcast(UI_MSG_AUTO_TOURN_TOGGLE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return Rows() != 0; })) << Transcript();
    // The starts lie 7200, 3600 and 1800 seconds ahead for 6, 5 and 7, so the latest start is on
    // top whatever order the server used.
    EXPECT_EQ(kvtest::FrameListKeys(Rows()), (std::vector<u32>{6, 5, 7}));
    EXPECT_NE(FrameGetChild(CtlFrameListGetItem(Rows(), 6), kAtnRowMark), 0u);
    EXPECT_EQ(FrameGetChild(CtlFrameListGetItem(Rows(), 5), kAtnRowMark), 0u);
    // 2. The registered tournament opens on its registration round: 157 at
    // once and again after 5 s.
    size_t at = Mark();
    FrameNotifyParent(Child({kAtnMainList}), ATN_LIST_NOTIFY_OPEN, 6, 0);
    ASSERT_TRUE(WaitFor([&] { return !Asked(conn, at).empty(); })) << Transcript();
    EXPECT_EQ(Asked(conn, at)[0], (std::pair<u32, u32>{6, 2}));
    ASSERT_TRUE(WaitFor([&] { return Asked(conn, at).size() >= 2; })) << Transcript();
    // The second request is the same as the first. It comes from the page itself, as the test has
    // neither answered nor touched anything in between.
    EXPECT_EQ(Asked(conn, at)[1], (std::pair<u32, u32>{6, 2}));
    // 3. The rows arrive paired: Ann and Bob meet, Cat is left over.
    Round(conn, 6, 2, {{u"Ann", 1}, {u"Bob", 0}, {u"Cat", -1}});
    ASSERT_TRUE(WaitFor([&] { return Styles().size() == 3; })) << Transcript();
    // Ann and Bob get the two different styles of a pair, 0 and 1, and Cat, who has no opponent,
    // gets 4.
    EXPECT_EQ(Styles(), (std::vector<u32>{0, 1, 4}));
    // 4. The list view, and another round: 157 for it.
    FrameNotifyParent(Child({kAtnMainPage}), ATN_PAGE_NOTIFY_VIEW_MODE, 1, 0);
    Steps(2);
    // A new mark, so that the earlier requests for round 2 do not count as the answer to the
    // change of round.
    at = Mark();
    FrameNotifyParent(Child({kAtnMainPage}), ATN_PAGE_NOTIFY_ROUND, 1, 0);
    ASSERT_TRUE(WaitFor([&] { return !Asked(conn, at).empty(); })) << Transcript();
    EXPECT_EQ(Asked(conn, at)[0], (std::pair<u32, u32>{6, 1}));
    // 5. A table without tournament 6 takes the page back to the list.
    Schedule(conn, {Running(5, 3600), Running(7, 1800)});
    ASSERT_TRUE(WaitFor([&] { return FrameIsVisible(Child({kAtnMainList})) && !FrameIsVisible(Child({kAtnMainPage})); }))
        << Transcript();
    // This fixture keeps the base class's TearDown, so the test itself puts the view mode back to
    // 0 and closes the window with a second toggle.
    FrameNotifyParent(Child({kAtnMainPage}), ATN_PAGE_NOTIFY_VIEW_MODE, 0, 0);
    FrameBroadcast(UI_MSG_AUTO_TOURN_TOGGLE, 0, 0);
    Steps(30);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

TEST_F(KcUiTournamentLoopTest, TheStatusLinesCountDownAndTheReadyRequestReachesTheRole) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    using loopsrv::Num;
    // The own party, led by another; its notice with 45 seconds and the
    // ready flag, and the mission's clock.
    Send(conn, {468, {Num(3)}});
    Send(conn, {461, {Num(3), Num(world.player + 1), Num(1)}});
    Send(conn, {461, {Num(3), Num(world.player), Num(1)}});
    Send(conn, {469, {Num(3)}});
    Send(conn, {436, {Num(3), Num(0)}});
    // Taken from the client's own text table, so the same strings can be sent as the notice and
    // the caption and then compared with what the lines show.
    const std::u16string notice = TextChars(TextGet(1210)), caption = TextChars(TextGet(59866));
    Send(conn, {445, {Num(45), Num(1), loopsrv::Text(notice)}});
    Send(conn, {391, {loopsrv::Text(caption), Num(0), Num(0), Num(600000)}});
    ASSERT_TRUE(WaitFor([&] { return Piece(kGmMsnParty, kGmMsnLineClock) && Piece(kGmMsnClock, kGmMsnLineClock); }))
        << Transcript();
    EXPECT_EQ(Source(Piece(kGmMsnParty, kGmMsnLineText)), notice);
    EXPECT_EQ(Source(Piece(kGmMsnClock, kGmMsnLineText)), caption);
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(StatusFrame(), kGmMsnScoreBox))) << "the party line needs the room";
    // Past 30 s the countdown reads below 30 (in quarter-second frames: at
    // 16 ms the wait took nine hundred of them).
    const std::u16string thirty = TextChars(ConstTimeFormatDuration(30));
    // From 45 down to 30 takes 15 seconds, which is 60 frames of 250 ms. The steps must stay well
    // below a second, because the wait is for the exact text of 30 and a longer step could jump
    // over it.
    ASSERT_TRUE(WaitFor([&] { return Source(Piece(kGmMsnParty, kGmMsnLineClock)) == thirty; }, 250))
        << Transcript();
    const u32 ready = Piece(kGmMsnParty, kGmMsnLineBtnReady);
    ASSERT_NE(ready, 0u);
    const size_t at = Mark();
    CtlBtnClick(ready);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 170, at).empty(); })) << Transcript();
    // The button is disabled by the click itself, as the test has sent no reply to the request.
    EXPECT_FALSE(FrameIsEnabled(ready));
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

TEST_F(KcUiTournamentLoopTest, AttributesAndTitlesReachTheRoleWithTheirWords) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    using loopsrv::Num;
    const u32 agent = world.agent;
    // An attribute of the character's profession (the role makes it 1),
    // raised twice, with points.
    const u32 profession = 1;
    Send(conn, {185, {Num(agent), Num(profession), Num(0), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return ProfessionGetPrimary(agent) == profession; })) << Transcript();
    u32 cursor = 0;
    // With the cursor at 0 this gives the profession's first attribute. The assertion after it
    // catches a profession without one, as the value is used as an index and list key from here
    // on.
    const u32 attribute = ConstAttribNext(profession, &cursor);
    ASSERT_LT(attribute, kAttribCount);
    // Sent only if the agent has no attribute record yet. The 61 and 58 that follow then have a
    // record to fill.
    if (!AttribHas(agent)) Send(conn, {57, {Num(agent), Num(0), Num(0)}});
    Send(conn, {61, {Num(agent), Num(attribute), Num(2), Num(2)}});
    Send(conn, {58, {Num(agent), Num(20)}});
    ASSERT_TRUE(WaitFor([&] { return AttribHas(agent) && ChCliGetAttribPoints(agent) == 20; })) << Transcript();
    // The attribute list is created alone on the view with an id of its own, without the character
    // window around it. The test owns it and has to destroy it before it goes on to the titles.
    const u32 list = FrameCreate(view, 0x100, 9300, AttribListProc, 0, nullptr);
    FrameSetRect(list, {100, 100}, {300, 300});
    FrameSendMessage(list, ATTRIB_LIST_MSG_AGENT, agent, 0);
    Steps(2);
    const u32 item = CtlFrameListGetItem(CtlViewGetContent(FrameGetChild(list, kAttribListView)), attribute);
    ASSERT_NE(item, 0u);
    // The raise and lower entries are holders, and the button to click is child 0 of each.
    const auto button = [&](u32 which) { return FrameGetChild(FrameGetChild(item, which), 0); };
    // 1. The raise: 16 {agent, change, attribute}; the role's answer settles
    // the free points.
    const ChCliAttribute* entry = ChCliGetAttribute(agent, attribute);
    ASSERT_TRUE(FrameIsVisible(button(kAttribItemInc)) && FrameIsEnabled(button(kAttribItemInc)))
        << "cost " << entry->cost << ", points " << ChCliGetAttribPoints(agent) << ", instance "
        << MsCliGetInstanceType() << ", map flags " << MsCliGetMapFlags();
    size_t at = Mark();
    CtlBtnClick(button(kAttribItemInc));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 16, at).empty(); })) << Transcript();
    loopsrv::Msg raise = Got(conn, 16, at)[0];
    EXPECT_EQ(raise.fields[0].num, agent);
    EXPECT_EQ(raise.fields[2].num, attribute);
    // The answer gives the new rank 3, then the points left, 20 - 3 = 17, and last a 56 with the
    // change number from the request, which tells the client which of its changes is settled.
    Send(conn, {61, {Num(agent), Num(attribute), Num(3), Num(3)}});
    Send(conn, {58, {Num(agent), Num(17)}});
    Send(conn, {56, {Num(agent), Num(raise.fields[1].num)}});
    ASSERT_TRUE(WaitFor([&] { return ChCliGetAttribPoints(agent) == 17 && ChCliGetAttribute(agent, attribute)->base == 3; }))
        << Transcript();
    // 2. The lowering: 14.
    at = Mark();
    CtlBtnClick(button(kAttribItemDec));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 14, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 14, at)[0].fields[2].num, attribute);
    // Undoes the raise: back to rank 2, the 3 points returned for 20 again, and the lowering
    // confirmed under its own change number.
    Send(conn, {61, {Num(agent), Num(attribute), Num(2), Num(2)}});
    Send(conn, {58, {Num(agent), Num(20)}});
    Send(conn, {56, {Num(agent), Num(Got(conn, 14, at)[0].fields[1].num)}});
    ASSERT_TRUE(WaitFor([&] { return ChCliGetAttribPoints(agent) == 20; })) << Transcript();
    FrameDestroy(list);
    // 3. A title checked and unchecked in the character window: 94, then 95.
    const std::u16string progress = TextChars(TextGet(32924)), tip = TextChars(TextGet(27531));
    // The two tiers go before the title that refers to them. Title 4 then has 150 points, which
    // lies between the 100 of tier 2 and the 300 of tier 3.
    Send(conn, {245, {Num(2), Num(0), Num(2), loopsrv::Text(u"Two")}});
    Send(conn, {245, {Num(3), Num(0), Num(3), loopsrv::Text(u"Three")}});
    Send(conn, {248, {Num(4), Num(0), Num(150), Num(2), Num(100), Num(3), Num(300), Num(0), Num(1),
                      loopsrv::Text(progress), loopsrv::Text(tip)}});
    ASSERT_TRUE(WaitFor([] { return ChCliGetTitlePoints(4) == 150; })) << Transcript();
    GmViewWindowShow(view, kGmRowAttributes, 1, 0);
    Steps(4);
    const u32 window = FrameGetChild(view, u32(kGmChildWindowFirst) + kGmRowAttributes);
    ASSERT_NE(window, 0u);
    const u32 pages = FrameGetChild(window, kAttribFramePages);
    // The titles page is switched to first, and the steps after it give the page time to be built
    // before its list is fetched.
    FrameSendMessage(pages, CTL_PAGE_MSG_SHOW, kAttribPageTitles, 0);
    Steps(2);
    const u32 page = CtlPageGetPage(pages, kAttribPageTitles);
    const u32 titles = page ? CtlViewGetContent(FrameGetChild(page, kAttribPageView)) : 0;
    const u32 check = FrameGetChild(CtlFrameListGetItem(titles, 4), kAttribTitleCheck);
    ASSERT_NE(check, 0u);
    at = Mark();
    CtlBtnClick(check);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 94, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 94, at)[0].fields[0].num, 4u);
    at = Mark();
    CtlBtnClick(check);
    // The second click sends 95 although the test has not answered the 94, so the check box goes
    // by its own state here and not by a reply.
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 95, at).empty(); })) << Transcript();
    GmViewWindowShow(view, kGmRowAttributes, 0, 0);
    Steps(30);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// A dialog with a non-player character against the loopback server: the
// text in its chunks, the window on 130, the answers the server adds, and
// one answer back however often the player clicks.
class KcUiNpcDialogLoopTest : public KcUiWorldInputTest {
protected:
    void TearDown() override { TearDownWorld(); }
    void Send(u32 conn, const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
    // Tolerates a missing view, and gives 0 as long as no dialog is open.
    u32 Window() { return view ? FrameGetChild(view, kGmChildWindowFirst + kGmRowNpcInteract) : 0; }
};

TEST_F(KcUiNpcDialogLoopTest, TheChosenAnswerGoesToTheServerOnce) {
    using loopsrv::Num;
    using loopsrv::Text;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const std::u16string text = TextChars(TextGet(69096)), yes = TextChars(TextGet(23)), no = TextChars(TextGet(24));
    Send(conn, {129, {Text(text)}});
    Send(conn, {130, {Num(world.agent)}});
    // The answers are sent only once the window is up, so they are added to an open dialog.
    ASSERT_TRUE(WaitFor([&] { return Window() != 0; })) << Transcript();
    Send(conn, {127, {Num(kGmNpcIconButton), Text(yes), Num(7), Num(0)}});
    Send(conn, {127, {Num(kGmNpcIconButton), Text(no), Num(8), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return NpcButtons().size() == 2; })) << Transcript();
    const size_t at = Mark();
    // The buttons are listed with the newest first: after yes with code 7 and no with code 8,
    // index 1 is yes. That is why 7 is expected below.
    const u32 first = NpcButtons()[1];
    // Three clicks in a row with no step between them, on both answers, so a second request would
    // show up whether it came from the same button or the other.
    CtlBtnClick(first);
    CtlBtnClick(NpcButtons()[0]);
    CtlBtnClick(first);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 66, at).empty(); })) << Transcript();
    // The wait ends with the first request. These steps leave time for a further one to arrive
    // before the requests are counted.
    Steps(8);
    const auto sent = Got(conn, 66, at);
    ASSERT_EQ(sent.size(), 1u) << Transcript();
    EXPECT_EQ(sent[0].fields[0].num, 7u);
}

// A gadget's dialog: its text in pieces (271), the window on 272, the
// answers (270), and one 90 back however often the player clicks.
TEST_F(KcUiNpcDialogLoopTest, AGadgetsDialogIsAnsweredOnceWith90) {
    using loopsrv::Num;
    using loopsrv::Text;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const std::u16string text = TextChars(TextGet(69096)), yes = TextChars(TextGet(23)), no = TextChars(TextGet(24));
    Send(conn, {271, {Text(text)}});
    Send(conn, {272, {Num(world.agent)}});
    ASSERT_TRUE(WaitFor([&] { return Window() != 0; })) << Transcript();
    Send(conn, {270, {Num(kGmNpcIconButton), Text(yes), Num(5), Num(0)}});
    Send(conn, {270, {Num(kGmNpcIconButton), Text(no), Num(6), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return NpcButtons().size() == 2; })) << Transcript();
    const size_t at = Mark();
    // Index 0 is the answer added last, which is no with code 6. The character test picks the
    // other one, so between them both positions are covered.
    const u32 second = NpcButtons()[0];
    CtlBtnClick(second);
    CtlBtnClick(NpcButtons()[1]);
    CtlBtnClick(second);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 90, at).empty(); })) << Transcript();
    Steps(8);
    const auto sent = Got(conn, 90, at);
    ASSERT_EQ(sent.size(), 1u) << Transcript();
    EXPECT_EQ(sent[0].fields[0].num, 6u);
    // Both kinds of dialog use the same window and buttons, so the test also makes sure that the
    // click did not go out as 66, the message for characters.
    EXPECT_TRUE(Got(conn, 66, at).empty()) << "a gadget's answer is no character's";
}

}  // namespace
}  // namespace kcui
