// The item client through the item channel: records, files, inventories and
// bags, weapon sets, gold, assignment timers, market lists and the requests it
// sends, with the server's messages as bytes.

#include "client/ItCli.h"
#include "client/ItCliAssign.h"
#include "client/ItemName.h"
#include "const/ConstItem.h"
#include "engine/agent/AgTimer.h"
#include "text/TextApi.h"

#include "CliKit.h"

#include <cmath>
#include <functional>

namespace {

using namespace kvtest;
using loopsrv::Num;
using loopsrv::Text;

// One captured broadcast. The words stay zero unless Listen finds a payload it may read, so a zero
// in w can mean either a zero in the message or a code outside the copied range.
struct Note {
    u32 code;
    u32 w[4];
};

// A function-local static, because the hook is a plain function and cannot reach the fixture. It
// outlives a single test, so SetUp empties it, and tests empty it again just before the step whose
// notices they count.
std::vector<Note>& Notes() {
    static std::vector<Note> n;
    return n;
}

// The first argument is read as a pointer only for codes from 0x100000E0 to 0x1000010A. Other
// broadcasts are recorded by code alone, since their argument need not be an address. Sixteen
// bytes are copied, so widening the range requires payloads of at least four words.
void Listen(u32 code, uintptr_t first, uintptr_t) {
    Note n{code, {}};
    if (code >= 0x100000E0 && code <= 0x1000010A && first) std::memcpy(n.w, reinterpret_cast<const void*>(first), 16);
    Notes().push_back(n);
}

// One inner vector per call of the request hook, so its outer size counts requests and not files.
std::vector<std::vector<u32>>& FileRequests() {
    static std::vector<std::vector<u32>> r;
    return r;
}

// Copies up to the terminator so that comparisons look at the characters. EXPECT_EQ on two u16
// pointers would compare addresses. A null pointer gives the empty string.
std::u16string Coded(const u16* c) {
    std::u16string s;
    for (; c && *c; ++c) s += char16_t(*c);
    return s;
}

std::u16string Name(u32 id) {
    return Coded(TextGet(id));
}

// A coded name whose text has a coded parameter of its own.
std::u16string NestedName() {
    return Coded(TextFormat(2357, {TextNum(1, 2), TextCoded(10, TextGet(3000))}));
}

// Drives the client by feeding it server messages and reading the model back through the ItCli
// getters. The helpers build on one another: an inventory must exist before its bags, and a bag
// and an item before a placement, otherwise the client logs and drops the message.
class ItCliTest : public CliTest {
public:
    static constexpr u32 kAgent = 5;
    // The base sets up first, then the static lists are emptied, since they still hold what the
    // previous test recorded. The file request hook has no captures and therefore writes to the
    // static list.
    void SetUp() override {
        CliTest::SetUp();
        Notes().clear();
        FileRequests().clear();
        CliSetBroadcastHooksForTest(Listen);
        ItCliHasOwnInventory();  // the item context, which registers the items on the ground
        ItCliSetFileRequestForTest([](u32 n, const u32* ids, u32) { FileRequests().push_back({ids, ids + n}); });
    }
    // Takes out the file request hook before the base tears down. The violation test calls this
    // and SetUp by hand between its cases, so the pair has to stay repeatable within one test.
    void TearDown() override {
        ItCliSetFileRequestForTest(nullptr);
        CliTest::TearDown();
    }
    // General record 355 (or 356) of an item.
    bool General(u32 item, u32 fileId = 77, u32 type = 2, u32 flags = 0, u32 unit = 0, u32 constIndex = 0,
                 u32 id = 355) {
        // The wire order differs from the parameter order: constIndex is the sixth field, ahead of
        // flags and unit, while id is the message number and not a field.
        return Send({id, {Num(item), Num(fileId), Num(type), Num(0), Num(0), Num(constIndex), Num(0), Num(flags),
                          Num(unit)}});
    }
    // Message 357 completes an item that a general record has created. The modifier count goes
    // before the words, and no kItCliModifierEnd is sent, unlike the arrays the tests hand to
    // ItemNameCompose directly.
    bool Info(u32 item, u32 quantity = 1, std::vector<u32> mods = {}, u32 value = 0) {
        loopsrv::Msg m{357, {Num(item), Num(value), Num(quantity), Text(Name(3000)), Num(u32(mods.size()))}};
        for (u32 w : mods) m.fields.push_back(Num(w));
        return Send(m);
    }
    // The general record has to go first, because 357 for an unknown item is dropped. ASSERT_TRUE
    // leaves only this helper on failure, so the calling test carries on.
    void Item(u32 item, u32 type = 2, u32 flags = 0, std::vector<u32> mods = {}) {
        ASSERT_TRUE(General(item, 77, type, flags));
        ASSERT_TRUE(Info(item, 1, mods));
    }
    bool Inventory(u32 agent = kAgent, u32 flag = 0) { return Send({328, {Num(agent), Num(flag)}}); }
    // Messages name a bag by bagId, whereas the getters and move requests take its index. In these
    // tests kind 1 is a carried bag, kind 2 holds worn items with the main hand in slot 0 and the
    // off hand in slot 1, and kind 4 is storage.
    bool Bag(u32 kind, u32 index, u32 bagId, u32 slots, u32 item = 0, u32 agent = kAgent) {
        return Send({323, {Num(agent), Num(kind), Num(index), Num(bagId), Num(slots), Num(item)}});
    }
    bool Place(u32 item, u32 bagId, u32 slot, u32 agent = kAgent) {
        return Send({322, {Num(agent), Num(item), Num(bagId), Num(slot)}});
    }
    // An agent of kind 4 for an item on the ground.
    bool Drop(u32 agent, u32 item) {
        const float inf = __builtin_inff();
        return Send({34, {Num(agent), Num(item), Num(4), Num(0), Point(10, 10), Num(0), Point(1, 0), Num(0), Float(100),
                          Float(1), Float(10), Num(0), Float(0), Num(0), Num(0), Num(0), Num(0), Point(0, 0),
                          Point(inf, inf), Num(0), Num(0), Point(inf, inf), Num(0)}});
    }
    // The time travels as a float in seconds. The view number is what the value callback later
    // receives for an item on the ground.
    bool Assign(u32 item, float seconds, u32 view = 9) { return Send({313, {Num(item), Num(view), Float(seconds)}}); }
    // Filters without emptying the list, so the result covers everything since the last
    // Notes().clear(), in order of arrival.
    std::vector<Note> Heard(u32 code) {
        std::vector<Note> out;
        for (const Note& n : Notes())
            if (n.code == code) out.push_back(n);
        return out;
    }
};

TEST_F(ItCliTest, GeneralRecordForAKnownItemKeepsPlacementAndExtraAndStartsOver) {
    ASSERT_TRUE(Inventory());
    ASSERT_TRUE(Bag(1, 0, 40, 4));
    Item(9, 2, 0, {(603u << 20) | (3u << 8)});
    ASSERT_TRUE(Place(9, 40, 2));
    ASSERT_TRUE(Send({346, {Num(9), Num(1234)}}));
    ASSERT_TRUE(Send({317, {Num(9), Num(7)}}));
    ASSERT_TRUE(Send({351, {Num(9), Num(4)}}));
    Notes().clear();
    // Message 317 had set the quantity to 7. The second 355 puts it back to 1 and leaves the item
    // incomplete until the next 357, yet the item stays in slot 2 of bag 0.
    ASSERT_TRUE(General(9, 78, 4));
    EXPECT_EQ(ItCliItemIsPlaced(9), 1u);
    EXPECT_EQ(ItCliGetItemSlot(9), 2u);
    EXPECT_EQ(ItCliGetItemBagIndex(9), 0u);
    EXPECT_EQ(ItCliGetItemQuantity(9), 1u);
    EXPECT_EQ(ItCliItemIsComplete(9), 0u);
    EXPECT_EQ(ItCliGetItemInfo(9)->type, 4u);
    EXPECT_EQ(Heard(UI_MSG_ITEM_UPDATED).size(), 1u);
    ASSERT_TRUE(Info(9));
    EXPECT_EQ(ItCliGetItemClassByte(9), 11u);
    // extra is kept: the composed name with display flag 0x8 ends with text 71729.
    const u16* name = ItCliGetItemName(9, 0x8, 0);
    const std::u16string tail = Name(71729);
    EXPECT_EQ(Coded(name).substr(Coded(name).size() - tail.size()), tail);
}

TEST_F(ItCliTest, AFileIdWithBit31IsRequestedOnceAndOnlyTheFirstItemWaits) {
    ItCliEnableFileNotify();
    ASSERT_TRUE(General(3, 0x80000123));
    ASSERT_TRUE(General(4, 0x80000123));
    // Bit 31 is stripped before the id is stored, so 0x80000123 becomes 0x123, and the request
    // carries the stripped id too. The test's hook merely records ids, and the ready notice still
    // arrives.
    EXPECT_EQ(ItCliGetItemInfo(3)->fileId, 0x123u);
    ASSERT_EQ(FileRequests().size(), 1u);
    EXPECT_EQ(FileRequests()[0], std::vector<u32>{0x123});
    const auto ready = Heard(UI_MSG_ITEM_FILES_READY);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].w[0], 3u);
}

TEST_F(ItCliTest, ItemValuesFollowTheirMessages) {
    Item(6);
    ASSERT_TRUE(Send({317, {Num(6), Num(300)}}));
    // The quantity keeps eight bits: 300 - 256 = 44.
    EXPECT_EQ(ItCliGetItemQuantity(6), 44u);
    // The literal is split after \x1f because a hex escape takes as many hex digits as follow.
    // Written in one piece, the c would become part of the escape.
    ASSERT_TRUE(Send({318, {Num(6), Text(u"ab\x01\x1f" u"c")}}));
    EXPECT_EQ(ItCliHasCustomText(6), 1u);
    ASSERT_TRUE(Send({318, {Num(6), Text(u"")}}));
    EXPECT_EQ(ItCliHasCustomText(6), 0u);
    ASSERT_TRUE(Send({350, {Num(6), Num(1)}}));
    ASSERT_TRUE(Send({321, {Num(6), Num(1), Num(1)}}));  // no effect at all
    EXPECT_EQ(ItCliGetItemQuantity(6), 44u);
}

TEST_F(ItCliTest, MoneyTexts) {
    // One higher unit is worth 1000, so 1500 reads as 1 and 500. Zero has a text of its own, a
    // round thousand leaves out the remainder, and the long form picks text 2500 instead of 2501
    // for the mixed amount.
    const struct {
        u32 amount, longForm;
        const u16* want;
    } cases[] = {
        {0, 0, TextFormat(2498, {TextNum(1, 0)})},
        {1000, 0, TextFormat(2499, {TextNum(1, 1)})},
        {1500, 0, TextFormat(2501, {TextNum(1, 1), TextNum(1, 500)})},
        {1500, 1, TextFormat(2500, {TextNum(1, 1), TextNum(1, 500)})},
    };
    for (const auto& c : cases) EXPECT_EQ(Coded(ItCliFormatMoney(c.amount, c.longForm)), Coded(c.want)) << c.amount;
}

TEST_F(ItCliTest, DestroyAndItsNotices) {
    ASSERT_TRUE(Inventory());
    ASSERT_TRUE(Bag(1, 0, 40, 4));
    Item(8);
    ASSERT_TRUE(Place(8, 40, 0));
    // With 8 in its first field, 354 leaves the item alone; with 0 there, it destroys it. The
    // notes are not cleared in between, so one removed and one destroyed notice is the total for
    // both messages.
    ASSERT_TRUE(Send({354, {Num(8), Num(8)}}));
    EXPECT_EQ(ItCliItemExists(8), 1u);
    ASSERT_TRUE(Send({354, {Num(0), Num(8)}}));
    EXPECT_EQ(ItCliItemExists(8), 0u);
    EXPECT_EQ(ItCliGetBagUsedCount(0), 0u);
    EXPECT_EQ(Heard(UI_MSG_ITEM_REMOVED).size(), 1u);
    EXPECT_EQ(Heard(UI_MSG_ITEM_DESTROYED).size(), 1u);
}

TEST_F(ItCliTest, MoveRequestsAndWhatTheySend) {
    ASSERT_TRUE(Inventory());
    ASSERT_TRUE(Bag(1, 0, 40, 1));
    ASSERT_TRUE(Bag(1, 1, 41, 2));
    Item(8);
    ASSERT_TRUE(Place(8, 40, 0));
    // Sent() hands over what has been sent so far and starts afresh. This call discards the
    // setup's traffic, so that the checks below see just the requests.
    Sent();
    EXPECT_EQ(ItCliRequestMove(8, 0, 0), 0u);  // its own slot
    EXPECT_TRUE(Sent().empty());
    // A bag index of -1 lets the client choose. Bag 0 has a single slot, taken by item 8 itself,
    // so the move goes to slot 1 of bag 1.
    EXPECT_EQ(ItCliRequestMove(8, -1, 1), 1u);  // bag 0 is full: bag 1
    EXPECT_EQ(ItCliRequestMove(8, 3, 0), 0u);   // no bag there
    EXPECT_EQ(ItCliRequestSplit(8, 2, 1, 0), 0u);  // more than it holds
    // Three requests were made since the last Sent(), and the two refused ones returned 0 without
    // sending. Message 120 names the target by bag id, so bag index 1 appears as 41.
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 120u);
    EXPECT_EQ(sent[0].fields[1].num, 41u);
    EXPECT_EQ(sent[0].fields[2].num, 1u);
    // Messages 113 and 131 carry their index and value plus one.
    Item(20, 3);
    ItCliSendMsg113(20, 0);
    const auto m = Sent();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].fields[1].num, 1u);
}

TEST_F(ItCliTest, AMainHandWeaponMovedIntoStorageLeavesEveryWeaponSet) {
    ASSERT_TRUE(Inventory());
    ASSERT_TRUE(Bag(2, 0, 50, 9));
    ASSERT_TRUE(Bag(4, 8, 51, 4));
    Item(30, 2);  // type 2: main hand
    ASSERT_TRUE(Place(30, 50, 0));
    // Assigns item 30 as the main hand of set 2 with no off hand. Set 0 already holds it, because
    // placing it in slot 0 of the worn bag was enough.
    ASSERT_TRUE(Send({331, {Num(kAgent), Num(2), Num(30), Num(0)}}));
    u32 set[2];
    ItCliGetWeaponSet(0, set);
    EXPECT_EQ(set[0], 30u);
    // A bit mask with one bit per set: set 0 gives 1 and set 2 gives 4, together 5.
    EXPECT_EQ(ItCliGetItemWeaponSets(30), 5u);
    Notes().clear();
    ASSERT_TRUE(Send({335, {Num(kAgent), Num(30), Num(51), Num(1)}}));
    EXPECT_EQ(ItCliGetItemWeaponSets(30), 0u);
    for (u32 s = 0; s < 4; ++s) {
        ItCliGetWeaponSet(s, set);
        EXPECT_EQ(set[0], 0u) << s;
    }
    // More than one mask notice is allowed while the sets are being cleared, so just the last one
    // is checked: item 30 in w[1] and an empty mask in w[2].
    const auto masks = Heard(UI_MSG_ITEM_WEAPON_SETS);
    ASSERT_FALSE(masks.empty());
    EXPECT_EQ(masks.back().w[1], 30u);
    EXPECT_EQ(masks.back().w[2], 0u);
}

// An agent without an inventory wears nothing: the question is refused with
// a log line, not an assertion.
TEST_F(ItCliTest, AnAgentWithoutAnInventoryWearsNothing) {
    LogCapture log;
    // Starts at a value the call would not give, so the 0 read afterwards proves that the output
    // is written even when the question is refused.
    u32 shown = 9;
    EXPECT_EQ(ItCliGetEquippedItem(kAgent + 40, 0, &shown), 0u);
    EXPECT_EQ(shown, 0u);
    EXPECT_EQ(log.Count("has no inventory"), 1u);
}

TEST_F(ItCliTest, ATwoHandedMainHandHidesTheOffHand) {
    ASSERT_TRUE(Inventory());
    ASSERT_TRUE(Bag(2, 0, 50, 9));
    // Item flag 0x200000 marks the main-hand weapon as two-handed.
    Item(31, 2, 0x200000);
    Item(32, 12);
    // The off hand goes in first. Placing the two-handed weapon then has to hide an item that is
    // already worn, which is what the notices are searched for.
    ASSERT_TRUE(Place(32, 50, 1));
    Notes().clear();
    ASSERT_TRUE(Place(31, 50, 0));
    u32 shown = 9;
    // Hidden does not mean taken off: item 32 is still returned as the equipped off hand, but
    // shown is 0. Weapon set 0, in contrast, loses its off-hand entry.
    EXPECT_EQ(ItCliGetEquippedItem(kAgent, 1, &shown), 32u);
    EXPECT_EQ(shown, 0u);
    bool offHidden = false;
    for (const Note& n : Heard(UI_MSG_ITEM_EQUIPPED)) offHidden |= n.w[1] == 32 && n.w[3] == 0;
    EXPECT_TRUE(offHidden);
    u32 set[2];
    ItCliGetWeaponSet(0, set);
    EXPECT_EQ(set[0], 31u);
    EXPECT_EQ(set[1], 0u);
}

TEST_F(ItCliTest, GoldAndBagChoices) {
    ASSERT_TRUE(Inventory());
    ASSERT_TRUE(Send({339, {Num(kAgent), Num(1)}}));
    // The subtraction has no floor: taking 1 from 0 wraps the unsigned value to 0xFFFFFFFF.
    EXPECT_EQ(ItCliGetGoldCharacter(), 0xFFFFFFFFu);
    ASSERT_TRUE(Send({325, {Num(kAgent), Num(10)}}));
    ASSERT_TRUE(Send({340, {Num(kAgent), Num(3)}}));
    // Storage is counted apart from the character's gold: 10 added by 325 less 3 taken by 340
    // leaves 7, untouched by the wrap above.
    EXPECT_EQ(ItCliGetGoldStorage(), 7u);
    // 16 is the answer for no bag with room. Otherwise the result is a bag index and not an id, so
    // the bag with id 41 is later reported as 3.
    EXPECT_EQ(ItCliFindBagWithRoom(), 16u);  // no bag
    ASSERT_TRUE(Bag(1, 1, 40, 1));
    Item(8);
    ASSERT_TRUE(Place(8, 40, 0));
    EXPECT_EQ(ItCliFindBagWithRoom(), 16u);  // the only bag is full
    ASSERT_TRUE(Bag(1, 3, 41, 2));
    EXPECT_EQ(ItCliFindBagWithRoom(), 3u);
    Notes().clear();
    ASSERT_TRUE(Send({336, {Num(kAgent), Num(3), Num(3)}}));  // equal: nothing
    EXPECT_TRUE(Notes().empty());
}

TEST_F(ItCliTest, BagsSwapResizeCompactAndRemove) {
    ASSERT_TRUE(Inventory());
    ASSERT_TRUE(Bag(1, 0, 40, 4));
    Item(8);
    Item(9);
    ASSERT_TRUE(Place(8, 40, 1));
    ASSERT_TRUE(Place(9, 40, 3));
    // Message 327 closes the gaps and keeps the order: the items in slots 1 and 3 end up in slots
    // 0 and 1.
    ASSERT_TRUE(Send({327, {Num(kAgent), Num(40)}}));
    EXPECT_EQ(ItCliGetItemSlot(8), 0u);
    EXPECT_EQ(ItCliGetItemSlot(9), 1u);
    // Swapping with an empty position moves the bag: id 40 goes to index 2, and index 0 reads 0.
    // The messages that follow still address the bag by id 40.
    ASSERT_TRUE(Send({336, {Num(kAgent), Num(0), Num(2)}}));
    EXPECT_EQ(ItCliGetBagId(2), 40u);
    EXPECT_EQ(ItCliGetBagId(0), 0u);
    // Shrinking past an item takes it out of the bag.
    ASSERT_TRUE(Send({333, {Num(kAgent), Num(40), Num(1)}}));
    // With one slot left, slot 1 no longer exists, so item 9 is unplaced, while item 8 in slot 0
    // stays.
    EXPECT_EQ(ItCliItemIsPlaced(9), 0u);
    EXPECT_EQ(ItCliGetBagUsedCount(2), 1u);
    ASSERT_TRUE(Send({338, {Num(kAgent), Num(40)}}));
    EXPECT_EQ(ItCliGetBagId(2), 0u);
    EXPECT_EQ(ItCliItemIsPlaced(8), 0u);
    EXPECT_EQ(Heard(UI_MSG_BAG_REMOVED).size(), 1u);
}

TEST_F(ItCliTest, InventoryBlockOnlyAfterItsRequest) {
    ASSERT_TRUE(Inventory());
    const auto block = [&] {
        return Send({353, {Num(kAgent), Num(1), Num(7), Num(12), Num(9), Num(1), Num(2), Num(3), Num(4)}});
    };
    // The send succeeds although the block is ignored, because nothing has asked for it yet. The
    // same bytes are accepted once request 139 has gone out.
    ASSERT_TRUE(block());
    EXPECT_EQ(ItCliIsInventoryBlockReady(kAgent), 0u);
    ItCliRequestInventoryBlock(kAgent);
    EXPECT_EQ(SentCodes(), std::vector<u32>{139});
    ASSERT_TRUE(block());
    u8 out[200];
    ASSERT_EQ(ItCliGetInventoryBlock(kAgent, out), 1u);
    u32 words[8];
    std::memcpy(words, out, 32);
    // The count, then {slot, row, count 9 honoured up to 4: three modifiers and the dye}.
    EXPECT_EQ(std::vector<u32>(words, words + 8), (std::vector<u32>{1, 7, 12, 9, 1, 2, 3, 4}));
}

TEST_F(ItCliTest, AssignmentTimers) {
    Item(6);
    struct Case {
        float seconds;
        bool runningAfter0, runningAfter1;
    };
    // Seconds are rounded to whole milliseconds: 0.0004 becomes 0 and never runs, while 0.0006
    // becomes 1, runs, and ends when the timer advances by 1.
    const Case cases[] = {{0.0f, false, false}, {0.0004f, false, false}, {0.0006f, true, false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Assign(6, c.seconds));
        EXPECT_EQ(ItCliAssignIsRunning(6), u32(c.runningAfter0)) << c.seconds;
        AgTimerAdvance(AgApiGetTimer(0), 1);
        EXPECT_EQ(ItCliAssignIsRunning(6), u32(c.runningAfter1)) << c.seconds;
    }
    // A second assignment replaces the first, whose end never comes.
    ASSERT_TRUE(Assign(6, 0.005f));
    ASSERT_TRUE(Assign(6, 0.010f));
    // Six milliseconds pass the first assignment's end at 5 but not the second's at 10. Five more
    // make 11, and the second is over.
    AgTimerAdvance(AgApiGetTimer(0), 6);
    EXPECT_EQ(ItCliAssignIsRunning(6), 1u);
    AgTimerAdvance(AgApiGetTimer(0), 5);
    EXPECT_EQ(ItCliAssignIsRunning(6), 0u);
}

TEST_F(ItCliTest, MarketLists) {
    Item(4);
    ASSERT_TRUE(Send({348, {Num(4), Num(1), Num(2), Num(0)}}));
    // Item 5 was never created, yet its entry is staged and counted: the list of 3 holds item 4
    // twice and item 5 once.
    ASSERT_TRUE(Send({348, {Num(5), Num(1), Num(2), Num(0)}}));
    ASSERT_TRUE(Send({348, {Num(4), Num(1), Num(2), Num(0)}}));
    ASSERT_TRUE(Send({349, {Num(2), Num(0)}}));
    EXPECT_EQ(ItCliMarketGetCount(2), 3u);
    // Replacing item 4 drops one entry of it per list.
    ASSERT_TRUE(General(4, 77, 2, 0, 0, 0, 356));
    EXPECT_EQ(ItCliMarketGetCount(2), 2u);
    Notes().clear();
    // A commit replaces the list with whatever is staged. The earlier 349 used up the stage, so
    // this one leaves list 2 empty and reports the list in w[0] and its count in w[1].
    ASSERT_TRUE(Send({349, {Num(2), Num(0)}}));
    EXPECT_EQ(ItCliMarketGetCount(2), 0u);
    const auto changed = Heard(UI_MSG_MARKET_LIST_CHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].w[0], 2u);
    EXPECT_EQ(changed[0].w[1], 0u);
}

std::vector<std::string>& ViewCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// Writes a callback as one string, so that the order and the arguments can be compared together.
// Callbacks with a single argument pass 0 as the second.
void View(const char* name, u32 a, u32 b) {
    ViewCalls().push_back(std::string(name) + " " + std::to_string(a) + " " + std::to_string(b));
}

TEST_F(ItCliTest, AnItemOnTheGroundShowsItsAssignmentUntilTheTimerEnds) {
    // Static, so the table outlives the calls made through its address. The lambdas capture
    // nothing and convert to plain function pointers; the four null entries are callbacks this
    // test does not supply.
    static const ItCliViews views = {
        [](u32 a, u32 i) { View("create", a, i); },
        [](u32 a) { View("destroy", a, 0); },
        [](u32 a, u32 v) { View("value", a, v); },
        [](u32 a, u32 w) { View("word", a, w); },
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    ItCliSetViews(&views);
    ViewCalls().clear();
    Item(6);
    ASSERT_TRUE(Assign(6, 0.002f, 9));
    ASSERT_TRUE(Drop(60, 6));
    // Advancing by 0 uses up none of the 2 ms, so the assignment made before the drop is still
    // running and its value 9 follows the create call. The later advance by 2 ends it and sends
    // value 0.
    AgTimerAdvance(AgApiGetTimer(0), 0);
    EXPECT_EQ(ItCliGetItemAgent(6), 60u);
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"create 60 6", "value 60 9"}));
    AgTimerAdvance(AgApiGetTimer(0), 2);
    EXPECT_EQ(ViewCalls().back(), "value 60 0");
    ASSERT_TRUE(Send({35, {Num(60)}}));
    AgTimerAdvance(AgApiGetTimer(0), 0);
    EXPECT_EQ(ItCliGetItemAgent(6), 0u);
    EXPECT_EQ(ViewCalls().back(), "destroy 60 0");
    ItCliSetViews(nullptr);
}

// Names as coded strings.
TEST_F(ItCliTest, NameComposition) {
    const u16* base = TextGet(3000);
    // The row number sits from bit 20 up, the name part from bit 1, and bit 0 selects suffix over
    // prefix. The low bits are 10 + 1 = 11 here, and clearing bit 0 in the prefix case leaves 10,
    // still part 5.
    const u32 suffixPart = (595u << 20) | (5u << 1) | 1;  // name part 5 as suffix
    // Gives name part 5 a known text, 4000. The table is shared beyond this test, so the entry is
    // set back to kTextNone at the end.
    ConstItemSetTableAForTest(5, 4000);
    struct Case {
        const char* name;
        u32 type, displayFlags, itemFlags, unit, quantity;
        std::vector<u32> mods;
        std::u16string want;
    };
    const Case cases[] = {
        {"plain", 2, 0, 0, 0, 1, {}, Coded(base)},
        {"always the count", 2, 0x400, 0, 0, 1, {}, Coded(TextFormat(2357, {TextNum(1, 1), TextCoded(10, base)}))},
        {"type 20 counts its unit value", 20, 0, 0, 250, 3, {},
         Coded(TextFormat(2357, {TextNum(1, 250), TextCoded(10, base)}))},
        {"a suffix", 2, 0, 0, 0, 1, {suffixPart},
         Coded(TextFormat(2355, {TextCoded(10, base), TextCoded(11, TextGet(4000))}))},
        {"no suffix under flag 0x10", 2, 0, 0x10, 0, 1, {suffixPart}, Coded(base)},
        {"a suffix under 0x10 with 0x10000000", 2, 0, 0x10000010, 0, 1, {suffixPart},
         Coded(TextFormat(2355, {TextCoded(10, base), TextCoded(11, TextGet(4000))}))},
        {"a prefix", 2, 0, 0, 0, 1, {suffixPart & ~1u},
         Coded(TextFormat(2352, {TextCoded(10, base), TextCoded(11, TextGet(4000))}))},
        {"a special name of an upgrade", 8, 0, 0, 0, 1, {suffixPart | 0x20000},
         Coded(TextFormat(56261, {TextCoded(10, TextGet(4000))}))},
        {"name parts ignored", 2, 0x100, 0, 0, 1, {suffixPart}, Coded(base)},
    };
    for (const Case& c : cases) {
        std::vector<u32> mods = c.mods;
        // ItemNameCompose is given a terminated list, and the size passed to it counts the
        // terminator.
        mods.push_back(kItCliModifierEnd);
        const u16* name = nullptr;
        ItemNameCompose(base, c.quantity, c.type, 0, c.displayFlags, c.itemFlags, c.unit, 0, u32(mods.size()),
                        mods.data(), &name, nullptr, nullptr);
        EXPECT_EQ(Coded(name), c.want) << c.name;
    }
    ConstItemSetTableAForTest(5, kTextNone);
}

// Windows nest an item's name in their own texts. Whatever name the server
// sent, a composed name is a coded string that nests: a name the client kept
// empty (not a coded string) stands as the text that reads as nothing.
TEST_F(ItCliTest, AServerNamedItemsNameNestsInAnotherText) {
    struct Case {
        const char* name;
        std::u16string sent;
        u32 quantity;
        std::u16string want;  // the name for display flags 0
    };
    // What a name that is empty or not a coded string is expected to read as: the coded form of
    // kTextNone, which can still be nested where an empty string could not.
    const std::u16string none = Coded(TextGet(kTextNone));
    const Case cases[] = {
        {"a coded name", Name(3000), 1, Name(3000)},
        {"a coded name in a stack", Name(3000), 4, Name(3000)},
        {"a name that nests another", NestedName(), 1, NestedName()},
        {"a name that nests another, in a stack", NestedName(), 4, NestedName()},
        {"a plain name", u"plain", 1, none},
        {"a plain name in a stack", u"plain", 4, none},
        {"no name", u"", 1, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(General(3));
        ASSERT_TRUE(Send({357, {Num(3), Num(0), Num(c.quantity), Text(c.sent), Num(0)}}));
        EXPECT_EQ(Coded(ItCliGetItemName(3, 0, 0)), c.want);
        // Covers several display flags, including 0x400, which forces the count. Whatever the
        // flags add, the result must be non-empty and remain a coded string once placed inside
        // text 2357.
        for (u32 flags : {0u, 1u, 2u, 3u, 0x400u}) {
            const u16* name = ItCliGetItemName(3, flags, 0);
            ASSERT_TRUE(name && *name) << flags;
            const u16* nested = TextFormat(2357, {TextNum(1, c.quantity), TextCoded(10, name)});
            EXPECT_TRUE(TextIsCodedString(reinterpret_cast<const char16_t*>(nested))) << flags;
        }
        const u16 *name = nullptr, *text = nullptr;
        ItCliDescribeItem(3, 0xFF, 0, 0, &name, &text);
        ASSERT_TRUE(name && *name);
        TextFormat(2503, {TextCoded(10, name)});
        // Releases the text buffers between cases. The expected strings are u16string copies, so
        // they survive this, but a name pointer from this round must not be used afterwards.
        TextResetBuffers();
    }
}

TEST_F(ItCliTest, AKindTwoLineUnderFlags0x10And0x10000000IsWrappedBy65820) {
    const u16* base = TextGet(3000);
    const u32 mods[] = {(523u << 20) | (4u << 8), kItCliModifierEnd};
    const u16* text = nullptr;
    ItemNameCompose(base, 1, 2, 0, 0x1, 0x10000010, 0, 0, 2, mods, nullptr, nullptr, &text);
    const u16* line = TextFormat(2436, {TextCoded(10, TextGet(2383)), TextNum(1, 4)});
    EXPECT_EQ(Coded(text), Coded(TextFormat(65820, {TextCoded(10, line)})));
}

// Row 584 leaves its class line open for the rest of its group, where row 634
// finishes its own; row 606 reads the grade table three entries on, and only
// when the type's closing line is asked for.
TEST_F(ItCliTest, ClassLinesAndGradeLines) {
    const u16* base = TextGet(3000);
    const u32 end = 0x80000;  // the word ends its group
    // The expected line for a word ending in (5u << 8) | 3: the low byte 3 is the first number and
    // the 5 above it the second.
    const u16* classLine = TextFormat(2440, {TextCoded(10, TextGet(2382)), TextNum(1, 3), TextNum(2, 5)});
    const u16* valueLine = TextFormat(2436, {TextCoded(10, TextGet(2383)), TextNum(1, 4)});
    struct Case {
        const char* name;
        u32 displayFlags;
        std::vector<u32> mods;
        std::u16string want;
    };
    // TextAppendFormat continues the open class line, and TextConcat joins two finished ones,
    // which is the difference between 584 and 634. For 606, entry 1 + 3 = 4 gives text 2448, while
    // 8 + 3 = 11 lies past the table and gives nothing. Display flag 0x20 asks for the closing
    // line.
    const Case cases[] = {
        {"584 shares its group's line", 0, {(584u << 20) | (5u << 8) | 3, (523u << 20) | (4u << 8) | end},
         Coded(TextAppendFormat(classLine, 2436, {TextCoded(10, TextGet(2383)), TextNum(1, 4)}))},
        {"only the last 584 counts", 0,
         {(584u << 20) | (9u << 8) | 9, (584u << 20) | (5u << 8) | 3, (523u << 20) | (4u << 8) | end},
         Coded(TextAppendFormat(classLine, 2436, {TextCoded(10, TextGet(2383)), TextNum(1, 4)}))},
        {"634 finishes its own line", 0, {(634u << 20) | (5u << 8) | 3, (523u << 20) | (4u << 8) | end},
         Coded(TextConcat(classLine, valueLine))},
        {"606 reads three grades on", 0x20, {(606u << 20) | (1u << 8)}, Coded(TextFormat(2448, {}))},
        {"606 past the grades", 0x20, {(606u << 20) | (8u << 8)}, u""},
        {"606 without the closing line", 0, {(606u << 20) | (1u << 8)}, u""},
    };
    for (const Case& c : cases) {
        std::vector<u32> mods = c.mods;
        mods.push_back(kItCliModifierEnd);
        const u16* text = nullptr;
        ItemNameCompose(base, 1, 2, 0, c.displayFlags, 0, 0, 0, u32(mods.size()), mods.data(), nullptr, nullptr, &text);
        EXPECT_EQ(Coded(text), c.want) << c.name;
    }
}

// Each fault is dropped (or mended) with one line and leaves the model as it was.
TEST_F(ItCliTest, EachViolationIsLoggedAndLeavesTheModelAsItWas) {
    // One fault: act provokes it, line is the log text expected exactly once, and unchanged checks
    // the model afterwards. A null line skips the log check, for cases that are handled without a
    // fault.
    struct Case {
        const char* name;
        std::function<void(ItCliTest*)> act;
        const char* line;
        std::function<bool()> unchanged;
    };
    // The common starting point: bag 40 with two slots at index 0 and item 8 in its slot 0. Slot 1
    // is free, slot 2 is the first one out of range.
    auto base = [](ItCliTest* t) {
        ASSERT_TRUE(t->Inventory());
        ASSERT_TRUE(t->Bag(1, 0, 40, 2));
        t->Item(8);
        ASSERT_TRUE(t->Place(8, 40, 0));
    };
    // The acts expect the send itself to succeed even where the message is refused, so a refusal
    // shows up in the log and the model and not in the return value.
    const Case cases[] = {
        {"item id past the limit", [](auto* t) { EXPECT_TRUE(t->General(kItCliMaxItemId + 1)); }, "item id past the limit",
         [] { return ItCliItemExists(kItCliMaxItemId + 1) == 0; }},
        {"book row past the limit",
         [](auto* t) { EXPECT_TRUE(t->Send({316, {Num(0x10000), Num(0), Text(u"a"), Text(u""), Text(u""), Text(u"")}})); },
         "book row past the limit", [] { return true; }},
        {"item type above 45", [](auto* t) { EXPECT_TRUE(t->General(3, 77, 46)); }, "item type above 45",
         [] { return ItCliItemExists(3) == 0; }},
        {"table index past the item rows", [](auto* t) { EXPECT_TRUE(t->General(3, 77, 2, 0, 0, 1513)); },
         "past the item rows", [] { return ItCliGetItemConstIndex(3) == 1513 && ItCliGetItemConstByte(3) == 0; }},
        {"file id 0", [](auto* t) { EXPECT_TRUE(t->General(3, 0x80000000)); }, "FileId=0, type=2",
         [] { return ItCliItemExists(3) == 0; }},
        {"carried bag index outside its range", [&](auto* t) { base(t); EXPECT_TRUE(t->Bag(1, 5, 41, 2)); },
         "outside carried bags", [] { return ItCliGetBagId(5) == 0; }},
        {"slot past the bag", [&](auto* t) { base(t); t->Item(9); EXPECT_TRUE(t->Place(9, 40, 2)); },
         "past the bag's 2 slots", [] { return ItCliItemIsPlaced(9) == 0; }},
        {"occupied target slot", [&](auto* t) { base(t); t->Item(9); EXPECT_TRUE(t->Place(9, 40, 0)); },
         "slot 0 of bag 40 is taken", [] { return ItCliItemIsPlaced(9) == 0 && ItCliGetBagUsedCount(0) == 1; }},
        {"weapon set above 3",
         [&](auto* t) { base(t); EXPECT_TRUE(t->Send({331, {Num(kAgent), Num(4), Num(8), Num(0)}})); },
         "weapon set 4 is above 3", [] { return ItCliGetItemWeaponSets(8) == 0; }},
        {"unknown item placed", [&](auto* t) { base(t); EXPECT_TRUE(t->Place(99, 40, 1)); }, "item 99 is unknown",
         [] { return ItCliGetBagUsedCount(0) == 1; }},
        {"unknown agent", [&](auto* t) { base(t); EXPECT_TRUE(t->Send({324, {Num(77), Num(5)}})); },
         "agent 77 has no inventory", [] { return ItCliGetGoldCharacter() == 0; }},
        {"unknown bag", [&](auto* t) { base(t); EXPECT_TRUE(t->Send({338, {Num(kAgent), Num(99)}})); },
         "bag 99 is unknown", [] { return ItCliGetBagId(0) == 40; }},
        {"an item missing from its slot",
         [&](auto* t) { base(t); t->Item(9); EXPECT_TRUE(t->Send({342, {Num(kAgent), Num(8), Num(9)}})); },
         "item 9 is unknown or in no bag", [] { return ItCliGetItemSlot(8) == 0 && ItCliItemIsPlaced(9) == 0; }},
        {"313 for an incomplete item", [](auto* t) { EXPECT_TRUE(t->General(3)); EXPECT_TRUE(t->Assign(3, 1)); },
         "incomplete item", [] { return ItCliAssignIsRunning(3) == 0; }},
        {"a second inventory", [&](auto* t) { base(t); EXPECT_TRUE(t->Inventory()); }, "has an inventory already",
         [] { return ItCliGetBagId(0) == 40; }},
        {"an unknown item's information", [](auto* t) { EXPECT_TRUE(t->Info(44)); }, "357 dropped: unknown item",
         [] { return ItCliItemExists(44) == 0; }},
        {"a name that is not a coded string",
         [](auto* t) {
             EXPECT_TRUE(t->General(3));
             EXPECT_TRUE(t->Send({357, {Num(3), Num(0), Num(1), Text(u"plain"), Num(0)}}));
         },
         "not a coded string", [] { return Coded(ItCliGetItemName(3, 0, 0)) == Coded(TextGet(kTextNone)); }},
        {"assignment time that is not a number",
         [](auto* t) { t->Item(3); EXPECT_TRUE(t->Assign(3, std::nanf(""))); }, "it ends at once",
         [] { return ItCliAssignIsRunning(3) == 0; }},
        {"assignment time below 0", [](auto* t) { t->Item(3); EXPECT_TRUE(t->Assign(3, -2)); }, "it ends at once",
         [] { return ItCliAssignIsRunning(3) == 0; }},
        {"a very long assignment", [](auto* t) { t->Item(3); EXPECT_TRUE(t->Assign(3, 1e12f)); }, "is cut to",
         [] { return ItCliAssignIsRunning(3) == 1; }},
        {"market staging past its cap",
         [](auto* t) {
             // The loop includes the limit, so 1025 entries are sent for 1024 places. The last is
             // refused with the one log line, and the commit takes over the other 1024.
             for (u32 i = 0; i <= kItCliMarketStageLimit; ++i) EXPECT_TRUE(t->Send({348, {Num(i), Num(0), Num(0), Num(0)}}));
             EXPECT_TRUE(t->Send({349, {Num(0), Num(0)}}));
         },
         "1024 entries are staged already", [] { return ItCliMarketGetCount(0) == kItCliMarketStageLimit; }},
        {"a replacing record of a placed item",
         [&](auto* t) { base(t); EXPECT_TRUE(t->General(8, 77, 2, 0, 0, 0, 356)); }, nullptr,
         [] {
             // ItCliGetBagItems reports the bag's two slots, not its one item, so the array needs
             // room for every slot. Item 8 keeps its place but is incomplete until another 357.
             u32 ids[2];
             return ItCliGetBagItems(0, ids, 2) == 2 && ids[0] == 8 && ItCliItemIsPlaced(8) == 1 &&
                    ItCliGetBagUsedCount(0) == 1 && ItCliItemIsComplete(8) == 0;
         }},
        {"a bag replaced under its items", [&](auto* t) { base(t); EXPECT_TRUE(t->Bag(1, 0, 40, 3)); }, nullptr,
         [] { return ItCliItemIsPlaced(8) == 0 && ItCliGetBagUsedCount(0) == 0 && ItCliGetBagSlotCount(0) == 3; }},
        {"an item agent for an unknown item", [](auto* t) { EXPECT_TRUE(t->Drop(60, 4444)); },
         "item 4444 is unknown", [] { return !AgIsAgentKnown(60); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh model, because base would otherwise meet the inventory of the
        // case before. Tearing down first balances the framework's own SetUp, and the last SetUp
        // is left for its TearDown.
        TearDown();
        SetUp();
        // Created after SetUp and destroyed at the end of the round, so the count covers this
        // case's act alone.
        LogCapture log;
        c.act(this);
        if (c.line) {
            EXPECT_EQ(log.Count(c.line), 1u);
        }
        EXPECT_TRUE(c.unchanged());
    }
}

}  // namespace
