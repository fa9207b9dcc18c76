// The dye window on the running client: the mix of the dyes in slot order,
// the colour counts and warnings as tables, a dye stack spread over no more
// slots than it holds, the preview's framing and floor, the slots' drop
// rules, the item to dye leaving, and Apply's request.

#include "../../GameUi.h"
#include "../inventory/InvFixture.h"

#include <algorithm>

#include "client/CliUiMsg.h"
#include "const/ConstItem.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "frames/FrMouse.h"
#include "platform/storage/File.h"
#include "sound/SndMain.h"
#include "text/TextApi.h"
#include "ui/game/windows/GmDye.h"
#include "ui/game/controls/GmDoll.h"
#include "ui/world/GmView.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Item ids that SetUp gives to the fixture's Item and the tests then name in drops and
// notifications.
enum : u32 {
    kCoat = 60,      // type 7, worn on the chest
    kRedye = 61,     // type 7 with item flag 0x20000000, dyed 0x21
    kDyeA = 62,      // one colour (3), a stack of 2
    kDyeB = 63,      // one colour (4)
    kDyeAB = 64,     // two colours (0x21)
    kStack = 65,     // not a dye
};
// The two drag kinds a dye slot accepts from a drop; the tests use kind 1 as one it refuses.
constexpr u32 kDragInventory = 5, kDragSlot = 2;

// Names of the sounds played since SetUp. It stands at namespace scope because the trace lambda
// that fills it captures nothing.
std::vector<std::u16string> g_sounds;

// Each value gives its hex digits lowest first, and each digit shifts the mix left by four bits.
// So 0x1, 0x23, 0, 0x4 append 1, then 3 and 2, then 4, which is 0x1324; the empty slot adds no
// digit. 0x12345 would become 0x54321 and loses its top digit to the sixteen-bit limit.
TEST(GmDyeRules, TheMixKeepsSlotOrderAndItsLowSixteenBits) {
    struct Case {
        std::vector<u32> values;
        u32 mix;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 0},
        {{3, 0, 4, 0}, 0x34},
        {{0x1, 0x23, 0, 0x4}, 0x1324},
        {{0x12345}, 0x4321},
        {{5, 6, 7, 8}, 0x5678},
        {{0x21, 0x21, 0x21}, 0x1212},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmDyeMix(c.values.data(), u32(c.values.size())), c.mix) << std::hex << c.mix;
}

// A digit d adds 1 << 2d, and counting stops once the remaining value is zero. 0x21 gives 4 + 16 =
// 0x14, the same as 0x12, so order does not matter. In 0x10 the low zero still counts as colour 0,
// hence 1 + 4 = 5. Four equal digits carry out of their two bits: 0x1111 gives 0x10, which is also
// what a single 2 would give.
TEST(GmDyeRules, TheColourCountCountsEachColourInTwoBits) {
    struct Case {
        u32 value, count;
    };
    const Case cases[] = {
        {0, 0},  {0x1, 0x4}, {0x11, 0x8}, {0x111, 0xC}, {0x1111, 0x10},
        {0x10, 0x5}, {0x22, 0x20}, {0x21, 0x14}, {0x12, 0x14}, {0xF, 1u << 30},
    };
    for (const Case& c : cases) EXPECT_EQ(GmDyeColourCount(c.value), c.count) << std::hex << c.value;
}

// Slots 7 and 8 share the framing of slots 2 and 4, and index 9 has no preset.
TEST(GmDyeRules, TheFramingPresetFollowsTheTargetSlot) {
    constexpr u32 kPresets[10] = {7, 8, 9, 10, 11, 12, 13, 9, 11, kGmDollNoPreset};
    for (u32 slot = 0; slot < 10; ++slot) EXPECT_EQ(GmDyePreset(slot), kPresets[slot]) << slot;
}

TEST(GmDyeRules, ADyeRowTurnsTheNeutralGreyIntoItsColour) {
    u8 rgb[3] = {};
    ConstItemDyeColorToRgb(ConstColorRecord{{128, 64, 0, 64, 128}}, rgb);
    EXPECT_EQ(std::vector<u8>(rgb, rgb + 3), (std::vector<u8>{0x80, 0x80, 0x80})) << "the neutral row";
    // Only the first number of the row differs from the neutral one, so all three channels must
    // rise together.
    ConstItemDyeColorToRgb(ConstColorRecord{{200, 64, 0, 64, 128}}, rgb);
    EXPECT_GT(rgb[0], 0x80);
    EXPECT_EQ(rgb[0], rgb[1]);
    EXPECT_EQ(rgb[1], rgb[2]);
    ConstItemDyeColorToRgb(ConstColorRecord{{128, 64, 0, 0, 128}}, rgb);
    EXPECT_EQ(rgb[0], rgb[2]) << "no saturation keeps grey";
    // Without any dye the floor is the same neutral grey, with the top byte set to 0xFF.
    EXPECT_EQ(GmDyeFloorColour(0), 0xFF808080u);
}

// Stocks the inventory with the items above and drives one dye window through its messages. Open
// stores the frame id in window, and the other helpers work on that id, so a test must call Open
// before them.
class GmDyeTest : public InvFixture {
protected:
    void SetUp() override {
        InvFixture::SetUp();
        g_sounds.clear();
        Item(kCoat, 7);
        Equip(kCoat, 2);
        Item(kRedye, 7, 0x20000000, 1, {DyeValue(0x21)});
        Put(kRedye, 0, 0);
        Item(kDyeA, 10, kUsable, 2, {DyeValue(3)});
        Put(kDyeA, 0, 1);
        Item(kDyeB, 10, kUsable, 1, {DyeValue(4)});
        Put(kDyeB, 0, 2);
        Item(kDyeAB, 10, kUsable, 1, {DyeValue(0x21)});
        Put(kDyeAB, 0, 3);
        Item(kStack, 11, 0, 5);
        Put(kStack, 0, 4);
        // Comes after the stocking so that WasSent and ExpectSent see only what the test itself
        // causes.
        ForgetSent();
        ISndMain::SetPlayTrace([](const char16_t* name, u32) { g_sounds.push_back(name); });
    }
    void TearDown() override {
        // The trace is removed before the base class tears down, so sounds played from then on are
        // no longer recorded.
        ISndMain::SetPlayTrace(nullptr);
        InvFixture::TearDown();
    }
    // Zero for dye or item opens the window without one. The record is a local passed by address
    // and is valid only until Open returns.
    u32 Open(u32 dye, u32 item) {
        const GmDyeCreate record{dye, item};
        Notify(UI_MSG_DYE_OPEN, uintptr_t(&record));
        window = Find(u"Dye");
        return window;
    }
    u32 Slot(u32 i) {
        u32 s = 0;
        Do([&] { s = FrameGetChild(window, kGmDyeSlot1 + i); });
        return s;
    }
    // Plays a drop from the inventory onto slot i, counted from 0. The slot's answer is not
    // checked here, so a refused drop shows only in the state. This two-argument form would hide
    // the fixture's three-argument Put, which is why the class also has a using declaration for
    // it.
    void Put(u32 i, u32 dye) {
        u32 answer = 0;
        const FrDragMsg d{1, 1, kDragInventory, dye, uintptr_t(&answer), 0, 0};
        Send(Slot(i), FrMsgDrop, uintptr_t(&d));
    }
    GmDyeState State() {
        // Zeroed first, so a window that does not answer reads as empty.
        GmDyeState s{};
        Do([&] { FrameSendMessage(window, GM_DYE_MSG_GET_STATE, uintptr_t(&s), 0); });
        return s;
    }
    std::vector<u32> Dyes() {
        const GmDyeState s = State();
        return {s.dyes[0], s.dyes[1], s.dyes[2], s.dyes[3]};
    }
    bool ApplyEnabled() {
        bool e = false;
        Do([&] { e = FrameIsEnabled(FrameGetChild(window, kGmDyeApply)) != 0; });
        return e;
    }
    void Click(u32 child) {
        Do([&] { CtlBtnClick(FrameGetChild(window, child)); });
    }
    // The dye value is the modifier's whole low 20 bits.
    static u32 DyeValue(u32 value) { return (590u << 20) | value; }
    u32 window = 0;
    using InvFixture::Put;
};

TEST_F(GmDyeTest, TheWindowOpensWithTheFirstDyeAndTheItemToDye) {
    ASSERT_NE(Open(kDyeA, kCoat), 0u);
    EXPECT_EQ(Dyes(), (std::vector<u32>{kDyeA, 0, 0, 0}));
    const GmDyeState s = State();
    EXPECT_EQ(s.item, kCoat);
    EXPECT_EQ(s.mix, 3u);
    // Warning 1 is the value that goes with an enabled Apply button.
    EXPECT_EQ(s.warning, 1u);
    EXPECT_TRUE(ApplyEnabled());
}

TEST_F(GmDyeTest, ADyeStackFillsNoMoreSlotsThanItHolds) {
    ASSERT_NE(Open(0, kCoat), 0u);
    // The stack holds two, so the third drop has to free a slot: slot 0 keeps its dye and slot 1
    // is emptied.
    for (u32 i : {0u, 1u, 2u}) Put(i, kDyeA);
    EXPECT_EQ(Dyes(), (std::vector<u32>{kDyeA, 0, kDyeA, 0}));
    Put(1, kDyeB);
    // With a stack of one the dye simply moves, from slot 1 to slot 3.
    Put(3, kDyeB);
    EXPECT_EQ(Dyes(), (std::vector<u32>{kDyeA, 0, kDyeA, kDyeB}));
    EXPECT_EQ(State().mix, 0x334u);
}

TEST_F(GmDyeTest, TheWarningNamesWhyAMixCannotBeApplied) {
    struct Case {
        const char* what;
        u32 item;
        std::vector<u32> dyes;
        u32 warning;
    };
    // The item in kRedye carries 0x21, while kDyeAB mixes to 0x12. As numbers they differ, but
    // both have the colour count 0x14, so the dye counts as the colours already there. The last
    // row puts the same dye on the unflagged coat, where it is allowed.
    const Case cases[] = {
        {"nothing to dye", 0, {kDyeA}, 56451},
        {"no dye", kCoat, {}, 56450},
        {"one colour and two colours", kCoat, {kDyeA, kDyeAB}, 56400},
        {"several dyes of one colour", kCoat, {kDyeA, kDyeA}, 56453},
        {"two colours", kCoat, {kDyeA, kDyeB}, 1},
        {"the colours the item has", kRedye, {kDyeAB}, 56452},
        {"other colours than the item has", kRedye, {kDyeA, kDyeB}, 1},
        {"the same colours on an item that takes any", kCoat, {kDyeAB}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(Open(0, c.item), 0u);
        for (u32 i = 0; i < c.dyes.size(); ++i) Put(i, c.dyes[i]);
        EXPECT_EQ(State().warning, c.warning);
        EXPECT_EQ(ApplyEnabled(), c.warning == 1);
        std::u16string shown, want;
        Do([&] {
            TArray<char16_t> t;
            CtlTextGetSourceText(FrameGetChild(window, kGmDyeWarning), &t);
            // The array's count can include terminating zeros, which would make the comparison
            // with the plain string fail.
            u32 n = t.Count();
            while (n && t[n - 1] == 0) --n;
            shown.assign(t.Ptr(), n);
            want = TextChars(TextGet(c.warning));
        });
        EXPECT_EQ(shown, want);
        // Closing here makes the next case start from a new window with empty slots.
        Click(kGmDyeCancel);
        EXPECT_EQ(Find(u"Dye"), 0u);
    }
    EXPECT_FALSE(WasSent(112));
}

// Four times colour 5 adds 4 << 10, which equals 1 << 12, the count of a single colour 6. The
// warning must still be the one for several dyes of one colour.
TEST_F(GmDyeTest, FourIdenticalOneColourDyesCannotBeApplied) {
    // A stack of four, so that each of the four slots can keep its dye.
    Item(kDyeB + 100, 10, kUsable, 4, {DyeValue(5)});
    Put(kDyeB + 100, 0, 5);
    ASSERT_NE(Open(0, kCoat), 0u);
    for (u32 i = 0; i < 4; ++i) Put(i, kDyeB + 100);
    EXPECT_EQ(State().mix, 0x5555u);
    EXPECT_EQ(State().warning, 56453u);
}

TEST_F(GmDyeTest, ASlotTakesOnlyDyes) {
    ASSERT_NE(Open(0, kCoat), 0u);
    struct Case {
        u32 kind, item, answer;
    };
    // Answer 3 accepts the drop and 0 refuses it. Kind 1 is refused even with a real dye, and 999
    // is an id the fixture never created.
    for (const Case& c : {Case{kDragInventory, kDyeA, 3}, Case{kDragSlot, kDyeAB, 3}, Case{kDragInventory, kStack, 0},
                          Case{kDragInventory, kCoat, 0}, Case{1, kDyeA, 0}, Case{kDragInventory, 999, 0}})
        EXPECT_EQ(Query(Slot(0), c.kind, c.item), c.answer) << c.kind << " " << c.item;
    // A refused drop changes nothing.
    Put(0, kStack);
    EXPECT_EQ(Dyes(), (std::vector<u32>{0, 0, 0, 0}));
}

TEST_F(GmDyeTest, TheItemToDyeLeavingDisablesApply) {
    ASSERT_NE(Open(kDyeA, kCoat), 0u);
    EXPECT_TRUE(ApplyEnabled());
    Destroy(kCoat);
    EXPECT_EQ(State().item, 0u);
    EXPECT_EQ(State().warning, 56451u);
    EXPECT_FALSE(ApplyEnabled());
    // A dye leaving empties its slot.
    Destroy(kDyeA);
    EXPECT_EQ(Dyes(), (std::vector<u32>{0, 0, 0, 0}));
    // Both the item and the dyes are gone now, and the missing item takes precedence over the
    // missing dyes (56450).
    EXPECT_EQ(State().warning, 56451u);
}

TEST_F(GmDyeTest, ApplySendsTheDyesInSlotOrderAndCloses) {
    ASSERT_NE(Open(0, kCoat), 0u);
    Put(1, kDyeB);
    Put(3, kDyeA);
    ASSERT_TRUE(ApplyEnabled());
    Click(kGmDyeApply);
    ExpectSent(112, {kCoat, 2});
    EXPECT_EQ(Find(u"Dye"), 0u);
    char16_t name[8] = {};
    FileIdToName(kGmDyeApplySound, name);
    // The trace reports names, so the sound's id is turned into its name first. The whole list is
    // searched because the click may play other sounds too.
    EXPECT_NE(std::find(g_sounds.begin(), g_sounds.end(), std::u16string(name)), g_sounds.end());
}

}  // namespace
}  // namespace kvtest
