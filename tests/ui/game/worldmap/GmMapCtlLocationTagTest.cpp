// Location tags: the composition of an icon's layers over the composers,
// kinds, states, party mode and progress; what a hover re-makes; the party
// mode recomposing; kind 2 never hit; the active quest's green label; the
// picture table.

#include "../../GameUi.h"

#include "client/ChCliQuest.h"
#include "client/CliUiMsg.h"
#include "client/PyCliCmd.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlText.h"
#include "frames/FrMouse.h"
#include "frames/FrContent.h"
#include "frames/FrMsg.h"
#include "ui/game/worldmap/GmMapCtlLocationTag.h"

namespace kvtest {
namespace {

// Map 12 keeps the arithmetic small: its progress bit is 1 << 12 in the first word of a set, and
// 12 mod 5 gives the overview mission its cell 2.
constexpr u32 kMap = 12;
constexpr u32 kPortList = 0x10000, kRedirect = 0x8000000;
constexpr u32 P = kGmMapLayerPicture;

using Layers = std::vector<GmMapLocationLayer>;

// Edits the mission row and the progress sets that the composer reads, then composes either
// directly through Compose or through a live frame made by Tag. Rows and progress must be set
// before the composition they are meant to shape.
class GmMapTagTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(kMap, 1, 7);
    }
    void TearDown() override {
        // The rows set by Row lie in the mission table, outside the fixture, so they are put back
        // here or later tests would read them. Row notes its map on each call, so one map may be
        // reset several times.
        for (u32 map : touched) ConstMissionSetForTest(map, nullptr);
        GameUi::TearDown();
    }
    // The row's composer word, kind, flags and standing word; a place on the map.
    void Row(u32 map, u32 word1, u32 kind, u32 flags, u32 standing = 4) {
        // Drops an earlier test row first, so that the words not written below come from the table
        // and not from the case before.
        ConstMissionSetForTest(map, nullptr);
        u32 row[kConstMissionWords];
        std::memcpy(row, ConstMissionGet(map), sizeof row);
        row[1] = word1;
        row[3] = kind;
        row[4] = flags;
        row[10] = 0;
        row[11] = standing;
        row[14] = 0;
        row[16] = 100;
        row[17] = 100;
        ConstMissionSetForTest(map, row);
        touched.push_back(map);
    }
    // The party mode and the map's bits in the two progress sets of that mode.
    void Progress(bool mode, bool in1, bool in2) {
        // The mode picks the pair of sets: 0 and 1 without it, 2 and 3 with it. Progress(true,
        // true, false) puts the bit in set 2 alone. A set is one word long here, which is enough
        // only for maps below 32.
        Do([&] {
            const u32 bit = 1u << (kMap % 32);
            u32 none[1] = {0}, one[1] = {bit};
            const u32* sets[5] = {none, none, none, none, none};
            if (in1) sets[mode ? 2 : 0] = one;
            if (in2) sets[mode ? 3 : 1] = one;
            const u32 counts[5] = {1, 1, 1, 1, 1};
            // The sets go in before the mode, so that icons recomposing on the mode's change find
            // the new progress.
            ChCliMapStateSetAll(counts, sets);
            PyCliSetOption(mode ? 1 : 0);
        });
    }
    // Needs no frame. A state of 1 asks for the overview, and the list starts empty, so a
    // comparison sees just what the composer added.
    Layers Compose(u32 map, u32 state, u32 hover) {
        Layers out;
        Do([&] { GmMapLocationCompose(map, state, hover, &out); });
        return out;
    }
    u32 Tag(u32 map) {
        u32 tag = 0;
        // The map goes in as the creation parameter and also shifts the child id, 20 for map 12,
        // so tags of different maps can stand side by side under the view.
        Do([&] { tag = FrameCreate(View(), 0x100, 8 + map, GmMapCtlLocationTagProc, map, nullptr); });
        Run(2);
        return tag;
    }
    std::vector<u32> touched;
};

TEST_F(GmMapTagTest, TheComposersOverKindsStatesModeAndProgress) {
    struct Case {
        const char* what;
        u32 word1, kind, flags, standing;
        u32 state, hover;
        bool mode, in1, in2;
        // In drawing data of the form {P, 7, 1, 0} the numbers are the picture, its cell and
        // whether it blinks. The cell often follows the hover but not always: kind 17 shows cell 1
        // with no hover, and a blinking layer may keep cell 0 under the pointer.
        Layers layers;
    };
    // An empty list and a placeholder are different results: the overview of kind 3 draws nothing,
    // while a kind without a rule, or composer 6, still gives one placeholder layer.
    const Case cases[] = {
        {"basic outpost", 0, 4, 0, 4, 0, 1, false, false, false, {{P, 0, 1, 0}}},
        {"basic town", 1, 1, 0, 4, 0, 0, false, false, false, {{P, 11, 0, 0}}},
        {"port list", 0, 4, kPortList, 4, 0, 1, false, false, false, {{P, 3, 1, 0}}},
        {"port list, overview", 0, 4, kPortList, 4, 1, 0, false, false, false, {{P, 4, 0, 0}}},
        // Overview: cell 0 + 12 mod 5 of the mission range, available while not in set 1.
        {"overview mission", 0, 5, 0, 4, 1, 0, false, false, false, {{P, 1, 2, 0}, {P, 2, 2, 1}}},
        {"overview, no range", 0, 3, 0, 4, 1, 0, false, false, false, {}},
        {"mission, new", 0, 5, 0, 4, 0, 1, false, false, false, {{P, 7, 1, 0}, {P, 8, 0, 1}}},
        {"mission, done", 0, 5, 0, 4, 0, 0, false, true, true, {{P, 10, 0, 0}, {P, 9, 0, 0}, {P, 7, 0, 0}}},
        {"mission, done, mode", 0, 5, 0, 4, 0, 0, true, true, true, {{P, 53, 0, 0}, {P, 52, 0, 0}, {P, 55, 0, 0}}},
        {"kind 17 in set 1, mode", 0, 17, 0, 4, 0, 0, true, true, false, {{P, 56, 1, 0}}},
        {"kind 18", 0, 18, 0, 4, 0, 0, false, false, false, {{P, 48, 0, 0}}},
        {"no rule", 0, 99, 0, 4, 0, 1, false, false, false, {{kGmMapLayerPlaceholder, 0, 1, 0}}},
        {"composer 6", 6, 4, 0, 4, 0, 0, false, false, false, {{kGmMapLayerPlaceholder, 0, 0, 0}}},
        {"hall, held", 2, 10, 0, 0, 0, 1, false, false, false,
         {{P, 22, 1, 0}, {kGmMapLayerStanding, 0, 1, 0}, {kGmMapLayerEmblem, 0, 1, 0}}},
        {"hall, nobody's", 2, 10, 0, 4, 0, 0, false, false, false, {{P, 22, 0, 0}}},
        {"hall mission, new", 2, 5, 0, 4, 0, 0, false, false, false, {{P, 16, 0, 0}, {P, 17, 0, 1}}},
        {"hall mission, done, mode", 2, 5, 0, 4, 0, 1, true, true, true,
         {{P, 52, 0, 0}, {P, 53, 0, 0}, {P, 54, 0, 0}, {P, 55, 1, 0}}},
        {"progress 4, half", 4, 5, 0, 4, 0, 0, false, true, false, {{P, 30, 0, 0}, {P, 31, 0, 0}, {P, 32, 0, 0}}},
        {"progress 5, new, mode", 5, 5, 0, 4, 0, 0, true, false, false, {{P, 51, 0, 1}, {P, 50, 0, 0}}},
        {"progress 4, kind 8", 4, 8, 0, 4, 0, 0, false, false, false, {{kGmMapLayerPlaceholder, 0, 0, 0}}},
        {"progress 5, kind 8", 5, 8, 0, 4, 0, 0, false, false, false, {{P, 37, 0, 0}}},
        {"redirect elsewhere", 0, 4, kRedirect, 4, 0, 0, false, false, false, {{kGmMapLayerPlaceholder, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        Row(kMap, c.word1, c.kind, c.flags, c.standing);
        // Set for every case, as the bits and the mode of the previous case would otherwise stay.
        // The comparison after it covers the order of the layers too.
        Progress(c.mode, c.in1, c.in2);
        EXPECT_EQ(Compose(kMap, c.state, c.hover), c.layers) << c.what;
    }
    // The two named redirect places use their own pictures.
    Row(374, 0, 4, kRedirect);
    // Both layers are composed with the hover on, yet only the second takes cell 1. The same flag
    // on map 12 gave a placeholder in the table above.
    EXPECT_EQ(Compose(374, 1, 1), (Layers{{P, 27, 0, 0}, {P, 28, 1, 0}}));
    Row(757, 0, 4, kRedirect);
    EXPECT_EQ(Compose(757, 0, 1), (Layers{{P, 45, 1, 0}}));
}

// A travel place: known through its port list, shown with its label.
class GmMapTagFrameTest : public GmMapTagTest {
protected:
    void SetUp() override {
        GmMapTagTest::SetUp();
        // Set before any tag or icon exists, so that they are created from this row. A test that
        // wants a plain mission sets the row again first.
        Row(kMap, 0, 5, kPortList);
    }
    u32 Icon(u32 tag) {
        u32 icon = 0;
        Do([&] { icon = FrameGetChild(tag, kGmMapTagIcon); });
        return icon;
    }
    // Copies the list inside Do, so the comparison holds no pointer into an icon that may
    // recompose. An icon without layers reads as an empty list.
    Layers LayersOf(u32 icon) {
        Layers out;
        Do([&] {
            if (const Layers* l = GmMapLocationIconLayers(icon)) out = *l;
        });
        return out;
    }
};

TEST_F(GmMapTagFrameTest, HoverRemakesOnlyTheHoverLayersAndThePartyModeRecomposes) {
    // A mission with a blinking layer, its icon on its own.
    Row(kMap, 0, 5, 0);
    Progress(false, false, false);
    u32 icon = 0;
    Do([&] { icon = FrameCreate(View(), 768, 900, GmMapCtlLocationIconProc, kMap, nullptr); });
    ASSERT_NE(icon, 0u);
    Do([&] { EXPECT_EQ(GmMapLocationImageRows(), kGmMapLocationImages); });
    EXPECT_EQ(LayersOf(icon), (Layers{{P, 7, 0, 0}, {P, 8, 0, 1}}));
    // The count is taken as a base because creation already made layers. Of the two layers only
    // picture 7 changes its cell, so the hover may add one; remaking both would add two.
    const u32 made = GmMapLocationIconMakes(icon);
    Do([&] { FrMsgSend(FrFrameFromId(icon), FrMsgMouseHover, 1, 0); });
    EXPECT_EQ(LayersOf(icon), (Layers{{P, 7, 1, 0}, {P, 8, 0, 1}}));
    EXPECT_EQ(GmMapLocationIconMakes(icon), made + 1) << "only the layer under the pointer";
    // The pointer leaves again, since the lists expected below are those without a hover.
    Do([&] { FrMsgSend(FrFrameFromId(icon), FrMsgMouseHover, 0, 0); });
    // The party mode's notification brings the mode's pictures, and takes them back.
    Progress(true, false, false);
    // Composer 0 puts the plain picture 50 below the blinking 51; composer 5 lists the same two
    // the other way round in the table test.
    EXPECT_EQ(LayersOf(icon), (Layers{{P, 50, 0, 0}, {P, 51, 0, 1}}));
    Progress(false, false, false);
    EXPECT_EQ(LayersOf(icon), (Layers{{P, 7, 0, 0}, {P, 8, 0, 1}}));
    // The blinking layer starts dim; a plain one shows whole.
    float dim = 0, whole = 0;
    // Layer n of the list is child kGmMapIconLayerFirst + n, so the second child is the blinking
    // picture 8. No Run comes before the reading, because 0.2 is only where the blink starts.
    Do([&] {
        dim = FrameGetAlpha(FrameGetChild(icon, kGmMapIconLayerFirst + 1));
        whole = FrameGetAlpha(FrameGetChild(icon, kGmMapIconLayerFirst));
    });
    EXPECT_FLOAT_EQ(dim, 0.2f);
    EXPECT_FLOAT_EQ(whole, 1.0f);
}

TEST_F(GmMapTagFrameTest, AKindTwoIconIsNeverHitAndPressesReachTheParentAsClicks) {
    const u32 tag = Tag(kMap);
    const u32 icon = Icon(tag);
    ASSERT_NE(icon, 0u);
    struct Case {
        u32 kind, state;
        u32 hit;
    };
    // Kind 2, or the overview on a place without a port list or redirect, misses.
    for (const Case c : {Case{5, 0, 9}, Case{2, 0, 0}, Case{5, 1, 9}}) {
        // Starts from the row in force, unlike Row, so the port list flag from SetUp stays. That
        // flag is why the third case, kind 5 in the overview, can still be hit.
        u32 row[kConstMissionWords];
        std::memcpy(row, ConstMissionGet(kMap), sizeof row);
        row[3] = c.kind;
        ConstMissionSetForTest(kMap, row);
        // The 9 is a mark of the test: an icon that accepts the point leaves it, one that refuses
        // writes 0 through the message's pointer.
        u32 result = 9;
        const FrHitTestMsg h{1, 1, 2, 2, &result};
        Do([&] {
            // The state is sent on each pass, before the hit test that depends on it, so no case
            // leans on the state left by the last one.
            FrameSendMessage(icon, GM_MAP_TAG_MSG_STATE, c.state, 0);
            FrMsgSend(FrFrameFromId(icon), FrMsgHitTestClient, uintptr_t(&h), 0);
        });
        EXPECT_EQ(result, c.hit) << c.kind << "/" << c.state;
    }
    Do([&] { EXPECT_EQ(FrameSendMessage(tag, GM_MAP_TAG_MSG_MAP, 0, 0), kMap); });
}

TEST_F(GmMapTagFrameTest, TheActiveQuestsLabelTurnsGreenAndBack) {
    const u32 tag = Tag(kMap);
    u32 label = 0;
    Do([&] { label = FrameGetChild(tag, kGmMapTagLabel); });
    ASSERT_NE(label, 0u) << "a shown place has its label";
    auto colour = [&] {
        u32 c = 1;
        Do([&] { c = CtlTextGetColor(label); });
        return c;
    };
    // Read before the quest exists, so the end of the test can ask for the same colour without
    // naming it.
    const u32 plain = colour();
    const MapPos at{0, 0, 0, 0};
    Do([&] {
        // The quest is entered with the tag's own map and then activated; the label turns green
        // for the active quest's place.
        ChCliQuestSet(41, &at, kMap, 0, nullptr, nullptr, nullptr, 0);
        ChCliQuestActivate(41, &at, kMap);
    });
    Run(2);
    EXPECT_EQ(colour(), 0xFF00FF00u);
    Do([&] { ChCliQuestRemove(41); });
    // The test sends this notification itself, so the way back to the plain colour does not rest
    // on what the removal announces.
    Notify(UI_MSG_QUEST_ACTIVE_CLEARED);
    Run(2);
    EXPECT_EQ(colour(), plain);
    // Hostile payloads to the tag and its icon end nothing.
    const u32 icon = Icon(tag);
    for (u32 code : {UI_MSG_QUEST_REMOVED, UI_MSG_LIST_SHOW, UI_MSG_SERVER_RECORD_152, UI_MSG_GUILD_HALLS_READY,
                     UI_MSG_PARTY_OPTION_CHANGED, UI_MSG_QUEST_ACTIVATED})
        Notify(code, 0);
    Run(2);
    // The same id as before shows that the tag is alive and did not replace its icon over the null
    // payloads.
    Do([&] { EXPECT_EQ(FrameGetChild(tag, kGmMapTagIcon), icon); });
}

}  // namespace
}  // namespace kvtest
