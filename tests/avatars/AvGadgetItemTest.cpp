// Gadget and item views as the gadget, item and character clients drive them
// from server messages: models, open, default and launch animations, locks,
// drops, landings, owners and pickups.

#include "AvClientKit.h"

#include "avatars/AvGadget.h"
#include "avatars/AvItem.h"
#include "avatars/AvSound.h"
#include "client/ChCliApi.h"
#include "platform/storage/File.h"

namespace {

using namespace avtest;
using loopsrv::Num;

// These are file ids. MakeModel stores a model under the gadget id in the tests that need its
// animations, while no test here makes one for the item id.
constexpr u32 kGadgetModel = 254800;
constexpr u32 kItemModel = 254801;

// A function-local static, because the sound hook is a lambda without captures and can't reach the
// fixture. It outlives each test, so SetUp empties it.
std::vector<std::u16string>& Played() {
    static std::vector<std::u16string> played;
    return played;
}

// The hook records sounds by name, so ids go through the same conversion before they are compared.
// The zeroed buffer ends the string.
std::u16string NameOf(u32 id) {
    char16_t n[16] = {};
    FileIdToName(id, n);
    return n;
}

class AvGadgetItemTest : public AvClientTest {
protected:
    void SetUp() override {
        AvClientTest::SetUp();
        Played().clear();
        // Static, so the table whose address goes to the hook setter outlives SetUp. It is a copy
        // of the real calls with playAt alone replaced.
        static const AvSoundCalls calls = [] {
            AvSoundCalls c = AvSound();
            c.playAt = [](const char16_t* name, u32, const SndVector&, float) -> HSound {
                Played().push_back(name);
                return nullptr;
            };
            return c;
        }();
        AvSetSoundHooksForTest(&calls);
    }
    // The hooks go last, so a sound asked for while the base tears down still reaches the
    // recorder.
    void TearDown() override {
        AvClientTest::TearDown();
        AvSetSoundHooksForTest(nullptr);
    }
    // Searches everything since the last clear, regardless of order or count. To prove that a
    // later step made a sound, clear Played() first.
    bool Heard(u32 sound) {
        for (const auto& n : Played())
            if (n == NameOf(sound)) return true;
        return false;
    }
};

TEST_F(AvGadgetItemTest, AGadgetShowsItsModelOpensLocksAndLaunches) {
    // The model has default and open sequences but none for launching, which is what the two log
    // lines at the end of the test rely on.
    MakeModel(kGadgetModel, 20, 100, 0, {kGadgetSeqDefault, kGadgetSeqOpen});
    ASSERT_TRUE(GadgetType(3, kGadgetModel, 6, 50, u"Chest"));
    ASSERT_TRUE(Spawn(30, 3, 2, 100, 0));
    CGadgetView* v = AvGadgetView(30);
    ASSERT_NE(v, nullptr);
    EXPECT_NE(v->model, nullptr);
    // The size is a percentage: 50 / 100 gives 0.5.
    EXPECT_FLOAT_EQ(v->scale, 0.5f) << "size byte 50";
    EXPECT_EQ(AvGetGadgetClientWord(30), 6u);

    TArray<u32> pickable;
    AvCollectViews(kAvKindGadget, &pickable);
    EXPECT_EQ(pickable.Count(), 1u);

    // Open with the lock bit: the open trigger waits, the gadget drops out of picking.
    ASSERT_TRUE(Send({281, {Num(30), Num(0x21)}}));
    // 0x21 is 0x20 + 1. Bit 1 alone opens the gadget in the drop test below, so 0x20 is the lock.
    EXPECT_TRUE(v->flags & 0x8000);
    EXPECT_TRUE(v->flags & kGadgetNotPickable);
    EXPECT_FALSE(v->flags & (ViewRinged | ViewLabelled));
    // Emptied so that the entry from the first collection can't be counted again.
    pickable.SetCount(0);
    AvCollectViews(kAvKindGadget, &pickable);
    EXPECT_EQ(pickable.Count(), 0u);

    ASSERT_TRUE(Send({281, {Num(30), Num(0)}}));
    EXPECT_FALSE(v->flags & 0x8000) << "the default animation";
    EXPECT_FALSE(v->flags & kGadgetNotPickable);

    // Capture starts here so that only lines logged by the launch message, 273, are counted.
    kvtest::LogCapture log;
    ASSERT_TRUE(Send({273, {Num(30)}}));
    EXPECT_EQ(log.Count("Gadget lacks launch animation"), 1u);
    EXPECT_EQ(log.Count("Gadget launch animation lacks execute trigger"), 1u);
}

TEST_F(AvGadgetItemTest, AGadgetOfSizeZeroKeepsItsNaturalSize) {
    ASSERT_TRUE(GadgetType(4, kGadgetModel, 6, 0));
    ASSERT_TRUE(Spawn(31, 4, 2));
    ASSERT_NE(AvGadgetView(31), nullptr);
    // Zero is not read as 0 / 100, which would shrink the model to nothing; it selects scale 1.
    EXPECT_FLOAT_EQ(AvGadgetView(31)->scale, 1.0f);
}

TEST_F(AvGadgetItemTest, AnItemTheGadgetHoldsDropsWhenItOpensOthersLandAtOnce) {
    MakeModel(kGadgetModel, 20, 100, 0, {kGadgetSeqDefault, kGadgetSeqOpen});
    MakeModel(kItemDropModel, 5, 5, 0, {0x1234});
    ASSERT_TRUE(GadgetType(3, kGadgetModel, 6, 100));
    ASSERT_TRUE(Spawn(30, 3, 2));
    ASSERT_TRUE(Item(700, kItemModel, 0));
    ASSERT_TRUE(Item(701, kItemModel, 0));

    // Given before agent 41 spawns, so the holder is already known when the view is created.
    // Without a holder the item would land at once, as 42 does.
    AvGiveItem(41, 30);  // the chest holds item agent 41
    ASSERT_TRUE(Spawn(41, 700, 4));
    ASSERT_TRUE(Spawn(42, 701, 4));
    CItemView* held = AvItemView(41);
    CItemView* loose = AvItemView(42);
    ASSERT_TRUE(held && loose);

    EXPECT_FALSE(held->flags & kItemLanded) << "not drawn until the gadget releases it";
    EXPECT_EQ(held->glowModel, nullptr);
    EXPECT_TRUE(loose->flags & kItemLanded);
    EXPECT_NE(loose->glowModel, nullptr);
    // Only item 42 has landed so far, so the sound is its own.
    EXPECT_TRUE(Heard(91602)) << "type 0's landing sound";

    // Forgets 42's landing; the same sound id at the end must then come from 41.
    Played().clear();
    ASSERT_TRUE(Send({281, {Num(30), Num(1)}}));  // opens
    Frame();
    EXPECT_TRUE(held->flags & kItemLanded);
    EXPECT_NE(held->dropModel, nullptr) << "dropping";
    EXPECT_EQ(held->glowModel, nullptr);
    // At most 100 frames, so a drop that never finishes fails the next expectation instead of
    // hanging the test.
    for (int k = 0; k < 100 && held->dropModel; ++k) Frame(10.0f);
    EXPECT_EQ(held->dropModel, nullptr);
    EXPECT_NE(held->glowModel, nullptr) << "landed when trigger 20 fired";
    EXPECT_TRUE(Heard(91602));
}

TEST_F(AvGadgetItemTest, ItemTypeSoundsWithDefaultsForTypesWithoutARow) {
    struct Case {
        u32 type, landing, pickup;
    };
    // Types 0, 20 and 32 have sounds of their own. The others share the defaults 91607 and 91614:
    // 3 is a gap between types with rows, 45, 46 and 255 lie above them.
    const Case cases[] = {{0, 91602, 91603}, {3, 91607, 91614}, {20, 91606, 91611}, {32, 91617, 91618},
                          {45, 91607, 91614}, {46, 91607, 91614}, {255, 91607, 91614}};
    for (const Case& c : cases) {
        // Left unset on purpose of the check: the call must write both results, for types without
        // a row too.
        u32 landing, pickup;
        AvItemTypeSounds(c.type, &landing, &pickup);
        EXPECT_EQ(landing, c.landing) << c.type;
        EXPECT_EQ(pickup, c.pickup) << c.type;
    }
}

TEST_F(AvGadgetItemTest, AnItemReservedForAnotherPlayerIsGreyAndNotPickable) {
    ASSERT_TRUE(Spawn(9, kChCliNpcBase + 1, 1, 500, 0));  // the owner
    ASSERT_TRUE(Item(700, kItemModel, 3));
    // The reservation names the item, 700, not its agent, and arrives before agent 41 spawns. The
    // new view must pick up owner 9 from it.
    ASSERT_TRUE(Send({313, {Num(700), Num(9), Float(60)}}));
    ASSERT_TRUE(Spawn(41, 700, 4));
    CItemView* v = AvItemView(41);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->owner, 9u);
    EXPECT_TRUE(Heard(91607)) << "type 3 lands with the default sound";

    AgentLabel name, title;
    v->GetLabels(&name, &title);
    EXPECT_EQ(name.colour, 0xFF808080u);
    EXPECT_TRUE(v->flags & ViewNoNearLabel);
    float w;
    // With the extra filter bit, an item reserved for someone other than the focus agent doesn't
    // match. The plain kind filter still finds it.
    EXPECT_EQ(v->Match(kAvKindItem | 0x1000000, &w), 0u);
    EXPECT_EQ(v->Match(kAvKindItem, &w), 1u);

    // Ownership is compared with the focus agent on each call, so changing the focus is enough; no
    // new message is needed.
    AvSetFocusAgent(9);  // the owner's own client
    v->GetLabels(&name, &title);
    EXPECT_EQ(name.colour, 0u);
    EXPECT_EQ(v->Match(kAvKindItem | 0x1000000, &w), 1u);
}

TEST_F(AvGadgetItemTest, APickupByTheFocusAgentEndsWithItsSoundAndNotice) {
    ASSERT_TRUE(Spawn(5, kChCliNpcBase + 1, 1));
    AvSetFocusAgent(5);
    // Type 20 lands with 91606 and is picked up with 91611, so the landing can't satisfy the sound
    // check below.
    ASSERT_TRUE(Item(700, kItemModel, 20));
    ASSERT_TRUE(Spawn(41, 700, 4));
    ASSERT_TRUE(cli.Event(11, 5, 0, 41));  // agent 5 picks up item agent 41
    CItemView* v = AvItemView(41);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->flags & kItemPickedUp);
    float w;
    // Even the plain kind filter rejects an item being picked up, unlike a reserved one. The view
    // itself lives on until the pickup ends.
    EXPECT_EQ(v->Match(kAvKindItem, &w), 0u);
    // Takes the agent that picks up, not the item. It destroys the view, so v must not be used
    // afterwards.
    ItemEndPickup(5);
    EXPECT_EQ(AvItemView(41), nullptr);
    EXPECT_TRUE(Heard(91611));
    EXPECT_EQ(Count(UI_MSG_ITEM_PICKED_UP), 1u);
}

TEST_F(AvGadgetItemTest, AHolderThatGoesTakesItsHeldItemViewsWithIt) {
    ASSERT_TRUE(Spawn(5, kChCliNpcBase + 1, 1));
    ASSERT_TRUE(Item(700, kItemModel, 0));
    ASSERT_TRUE(Spawn(41, 700, 4));
    // Here the item is given after its view exists, and it still counts as held. The view later
    // goes although the test never removes agent 41.
    AvGiveItem(41, 5);
    EXPECT_EQ(AvItemHeldCount(), 1u);
    AvItemHolderGone(5);
    EXPECT_EQ(AvItemHeldCount(), 0u);
    EXPECT_EQ(AvItemView(41), nullptr);
}

}  // namespace

namespace {

using namespace avtest;

TEST_F(AvGadgetItemTest, EntriesForAgentsWithoutTheirViewOrWithUnknownTeamsAreLogged) {
    ASSERT_TRUE(GadgetType(3, 0, 6, 100));
    ASSERT_TRUE(Spawn(30, 3, 2));
    const u32 flags = AvGadgetView(30)->flags;
    struct Case {
        std::function<void()> call;
        const char* line;
    };
    // Each call fails in its own way: 30 has a view but gets an unknown team, 99 and 31 were never
    // spawned, and the item calls on 30 meet a gadget, which must not be taken for an item.
    const Case cases[] = {
        {[] { AvGadgetSetTeam(30, 999); }, "names unknown team key 999"},
        {[] { AvGadgetLaunch(99); }, "AvGadgetLaunch: agent 99 has no gadget view"},
        {[] { AvGadgetSetLocked(99, 1); }, "AvGadgetSetLocked: agent 99 has no gadget view"},
        {[] { AvGadgetActivate(31, 1); }, "AvGadgetActivate: agent 31 has no gadget view"},
        {[] { AvItemSetOwner(30, 5); }, "AvItemSetOwner: agent 30 has no item view"},
        {[] { AvItemReleaseModel(99); }, "AvItemReleaseModel: agent 99 has no item view"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh capture for each case, so a line logged by an earlier call can't be counted.
        kvtest::LogCapture log;
        c.call();
        EXPECT_EQ(log.Count(c.line), 1u);
    }
    EXPECT_EQ(AvGadgetView(30)->flags, flags) << "the gadget is as it was";
    // Without a view the client word reads as 0.
    EXPECT_EQ(AvGetGadgetClientWord(99), 0u);
}

}  // namespace
