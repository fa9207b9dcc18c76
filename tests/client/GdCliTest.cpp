// The gadget channel fed as bytes: gadget types and agents, their views, the
// texts gadgets say and the map props.

#include "client/GdCliApi.h"
#include "client/MsnTeam.h"
#include "engine/map/Map.h"
#include "engine/map/MapProp.h"
#include "engine/map/PathApi.h"
#include "engine/map/StApi.h"
#include "mapwrite/LayerWrite.h"
#include "mapwrite/PathWrite.h"

#include "CliKit.h"

namespace {

using namespace kvtest;
using loopsrv::Num;
using loopsrv::Text;

// The list is a function-local static so that the captureless view callbacks can reach it. It
// outlives each test, which is why SetUp clears it.
std::vector<std::string>& GdCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// A view with one argument records 0 as its second number, so a launch of agent 30 reads "Launch
// 30 0".
void Rec(const char* name, u32 a, u32 b = 0) {
    GdCalls().push_back(std::string(name) + " " + std::to_string(a) + " " + std::to_string(b));
}

// The entries fill the struct by position, so their order must follow the members of GdCliViews.
// Value, Team, On, Off and Bit5 differ only in the text they record, and a swap among them would
// compile and show up only in the expected lists.
const GdCliViews kViews = {
    [](u32 a, u32 t) { Rec("Create", a, t); },
    [](u32 a) { Rec("Destroy", a); },
    [](u32 a) { Rec("Launch", a); },
    [](u32 a, u32 v) { Rec("Value", a, v); },
    [](u32 a, u32 k) { Rec("Team", a, k); },
    [](u32 a, u32 f) { Rec("On", a, f); },
    [](u32 a, u32 f) { Rec("Off", a, f); },
    [](u32 a, u32 b) { Rec("Bit5", a, b); },
    [](void*, const u32* e, u32 c) { Rec("Emblem", e[0], c); },
};

class GdCliTest : public CliTest {
protected:
    // The views go in before the first Type call, and the call list is cleared last so that a test
    // starts with none of the setup's own calls.
    void SetUp() override {
        CliTest::SetUp();
        GdCliSetViews(&kViews);
        Type(0, 0, u"");  // the context registers its agent kinds when made
        GdCalls().clear();
    }
    // The current map and the views are taken away before the base class tears down the client, so
    // neither is left set for the next test.
    void TearDown() override {
        MapSetCurrent(nullptr);
        GdCliSetViews(nullptr);
        CliTest::TearDown();
    }
    // Sends a type definition. The words 1 and 2 are fixed here, so tests vary just the type
    // number, word1 and the name.
    bool Type(u32 type, u32 word1, const std::u16string& name) {
        return Send({267, {Num(type), Num(1), Num(word1), Num(2), Text(name)}});
    }
    // An agent of the kind with the kind data.
    bool Spawn(u32 agent, u32 kindData, u32 kind) {
        // Agent, kind data and kind are the fields a test chooses. For a gadget (kind 2) the kind
        // data is its type number, so Spawn(30, 3, 2) makes agent 30 a "Chest".
        const float inf = __builtin_inff();
        return Send({34,
                     {Num(agent), Num(kindData), Num(kind), Num(0), Point(0, 0), Num(0), Point(1, 0), Num(0),
                      Float(100), Float(1), Float(10), Num(0), Float(0), Num(0), Num(0), Num(0), Num(0), Point(0, 0),
                      Point(inf, inf), Num(0), Num(0), Point(inf, inf), Num(0)}});
    }
};

TEST_F(GdCliTest, GadgetsFollowTheirTypesAndOrders) {
    ASSERT_TRUE(Type(3, 0, u"Chest"));
    ASSERT_TRUE(Type(4, 0, u"Lever"));
    // Sent before agent 31 is spawned: from here on type 4 is defined but has no view, so its
    // agents must not reach the callbacks.
    ASSERT_TRUE(Send({268, {Num(4)}}));
    ASSERT_TRUE(Spawn(30, 3, 2));
    ASSERT_TRUE(Spawn(31, 4, 2));
    ASSERT_TRUE(Spawn(32, 0, 3));
    // The client time is advanced before the calls are read, so the Create of agent 30 is already
    // in the list.
    AgApiAdvanceClientTime(0);
    EXPECT_EQ(GdCalls(), std::vector<std::string>{"Create 30 3"}) << "type 4 has no view";
    EXPECT_EQ(std::u16string(GdCliGetGadgetName(30)), u"Chest");
    // Agent 30 first shows its type's name. This gives it a name of its own, and the empty one
    // after it must not bring "Chest" back.
    ASSERT_TRUE(Send({279, {Num(30), Text(u"Old chest")}}));
    ASSERT_TRUE(Send({279, {Num(30), Text(u"")}}));
    EXPECT_EQ(std::u16string(GdCliGetGadgetName(30)), u"Old chest") << "an empty name keeps the old one";

    GdCalls().clear();
    // The instance with teams and the 431 for team 0xAA come first because a 280 naming an unknown
    // team is dropped.
    ASSERT_TRUE(Enter(5, kMapPlain, kMsCliInstanceTeams));
    ASSERT_TRUE(Send({431, {Num(0), Num(0xAA), Num(0), Num(2), Num(0), Text(u"T")}}));
    // The three 281 orders walk the flag word through 0x21, 0x20 and 0. Bit 0 picks On or Off, and
    // Bit5 is called only when bit 5 changes: 0x21 gives On 33 and Bit5 1, 0x20 gives Off 32
    // alone, and 0 gives Off 0 and Bit5 0.
    const std::vector<loopsrv::Msg> orders = {
        {273, {Num(30)}},          {278, {Num(30), Num(9)}},      {280, {Num(30), Num(0xAA)}},
        {281, {Num(30), Num(0x21)}}, {281, {Num(30), Num(0x20)}}, {281, {Num(30), Num(0)}},
        {273, {Num(31)}},          {278, {Num(32), Num(1)}},      {273, {Num(99)}},
    };
    for (const loopsrv::Msg& m : orders) ASSERT_TRUE(Send(m)) << m.code;
    EXPECT_EQ(GdCalls(), (std::vector<std::string>{"Launch 30 0", "Value 30 9", "Team 30 170", "On 30 33",
                                                    "Bit5 30 1", "Off 30 32", "Off 30 0", "Bit5 30 0"}))
        << "a gadget without a view, an agent of kind 3 and an unknown agent get nothing";

    GdCalls().clear();
    // Three agents go, but only agent 30 had a view, so there is a single Destroy.
    AgApiRemoveAll(1);
    EXPECT_EQ(GdCalls(), std::vector<std::string>{"Destroy 30 0"});
}

TEST_F(GdCliTest, SaidTextsJoinUntilTheEnd) {
    HeardList().clear();
    std::u16string said;
    // The hook has no captures and reports through HeardList. It copies the text while the
    // broadcast runs, and turns a null pointer into "(null)" because a string can't be built from
    // null and an empty text must stay distinguishable.
    CliSetBroadcastHooksForTest([](u32 code, uintptr_t first, uintptr_t) {
        if (code != UI_MSG_DIALOG_OPEN) return;
        const auto* s = reinterpret_cast<const GdCliSaid*>(first);
        HeardList().push_back({code, s->value, {}, s->text ? s->text : u"(null)", {}});
    });
    ASSERT_TRUE(Send({271, {Text(u"ab")}}));
    ASSERT_TRUE(Send({271, {Text(u"cd")}}));
    ASSERT_TRUE(Send({272, {Num(7)}}));
    // No 271 came since the last 272, so this one must carry a null text and not repeat "abcd".
    ASSERT_TRUE(Send({272, {Num(8)}}));
    ASSERT_EQ(HeardList().size(), 2u);
    EXPECT_EQ(HeardList()[0].text, u"abcd");
    EXPECT_EQ(HeardList()[0].first, 7u);
    EXPECT_EQ(HeardList()[1].text, u"(null)") << "the text went with the first";
}

// Coded texts keep their structure words (string 8 with a text parameter,
// ended by 1); one that breaks the grammar arrives as nothing.
TEST_F(GdCliTest, SaidTextsKeepTheirCodedStructure) {
    const std::u16string coded = u"\x0108\x0107" u"Open\x0001";
    // The messages of a case are sent in order and must together give one broadcast with this code
    // and text.
    struct Case {
        const char* name;
        std::vector<loopsrv::Msg> msgs;
        u32 code;
        std::u16string text;
    };
    const Case cases[] = {
        {"269 a gadget's line", {{269, {Num(1), Text(coded)}}}, UI_MSG_GADGET_MESSAGE, coded},
        {"270 a dialog answer", {{270, {Num(2), Text(coded), Num(3), Num(4)}}}, UI_MSG_DIALOG_TEXT, coded},
        {"270 an answer that breaks the grammar", {{270, {Num(2), Text(u"\x0108\x0107" u"Open"), Num(3), Num(4)}}},
         UI_MSG_DIALOG_TEXT, u""},
        {"271 pieces of one coded text",
         {{271, {Text(u"\x0108\x0107" u"Op")}}, {271, {Text(u"en\x0001")}}, {272, {Num(7)}}}, UI_MSG_DIALOG_OPEN,
         coded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeardList().clear();
        // The payload type depends on the code: a dialog answer is a GdCliDialogText, the other
        // two are GdCliSaid. Other codes are skipped so that they don't disturb the count of one.
        // The broken answer is expected as an empty text, not as "(null)".
        CliSetBroadcastHooksForTest([](u32 code, uintptr_t first, uintptr_t) {
            const char16_t* t = nullptr;
            if (code == UI_MSG_DIALOG_TEXT) t = reinterpret_cast<const GdCliDialogText*>(first)->text;
            else if (code == UI_MSG_GADGET_MESSAGE || code == UI_MSG_DIALOG_OPEN)
                t = reinterpret_cast<const GdCliSaid*>(first)->text;
            else return;
            HeardList().push_back({code, 0, {}, t ? t : u"(null)", {}});
        });
        for (const loopsrv::Msg& m : c.msgs) ASSERT_TRUE(Send(m));
        ASSERT_EQ(HeardList().size(), 1u);
        EXPECT_EQ(HeardList()[0].code, c.code);
        EXPECT_EQ(HeardList()[0].text, c.text);
    }
}

// A map whose prop 1 carries id 5, with a path map of that prop for part 1
// and a sight object of it.
void EnterPropMap() {
    mapw::Map m;
    mapw::PropsBloated props;
    // Two props, and id 5 names index 1. Prop 0 has no id and serves as the control that orders
    // for id 5 must leave alone.
    props.props.resize(2);
    props.ids = {{5, 1}};
    m.chunks.push_back({mapw::DataId(mapw::kLayerProps, mapw::kFormBloated), mapw::PropsBloatedStream(props)});
    m.deps.push_back(mapw::Deps(mapw::kLayerProps, {u"prop.mdl"}));
    // One rectangle for each path map: a large ground and two small ones. The propIds below run
    // parallel to them, with 0 for the ground and 1 for the two that belong to the prop.
    auto path = mapw::PathFromRects({{{-3000, -3000, 3000, 3000}}, {{0, 0, 10, 10}}, {{20, 0, 30, 10}}});
    ASSERT_TRUE(path.has_value());
    path->propIds = {0, 1, 1};
    m.chunks.push_back({mapw::DataId(mapw::kLayerPath, mapw::kFormBloated), mapw::PathBloated(*path)});
    mapw::Sight sight;
    mapw::SightObject o;
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    o.hulls = {mapw::BoxHull(lo, hi)};
    // The sight object names the prop by its id 5, while the path maps above use 1.
    o.propId = 5;
    sight.objects = {o};
    m.chunks.push_back({mapw::DataId(mapw::kLayerSight, mapw::kFormBloated), mapw::SightBloatedStream(sight)});
    const mapw::Bytes image = mapw::Write(m);
    MsProgress p;
    MsProgressInit(&p, nullptr, 0);
    MapContext* map = MapLoadImage(0, u"props.map", 0, u32(image.size()), image.data(), &p);
    // A fatal assertion needs a function returning void, so the map is handed on as the current
    // map and not as a return value.
    ASSERT_NE(map, nullptr);
    MapSetCurrent(map);
}

TEST_F(GdCliTest, PropsPlayTintAndShowParts) {
    EnterPropMap();
    MapContext* map = MapGetCurrent();
    const Props* props = map->props;
    auto* path = map->path;
    ASSERT_TRUE(Send({274, {Num(5), Num(13), Num(3)}}));
    // The sequence is read after both orders, so what animation 13 set must survive this refused
    // one.
    ASSERT_TRUE(Send({274, {Num(5), Num(27), Num(0)}}));  // past the table
    u32 sequence = 0, flags = 0;
    PropsGetSequence(props, 1, &sequence, &flags);
    EXPECT_EQ(sequence, 0x6EBF21C4u);
    EXPECT_EQ(flags, 7u);
    // Prop 0 still has sequence 0, which shows that id 5 was resolved to index 1 alone.
    PropsGetSequence(props, 0, &sequence, &flags);
    EXPECT_EQ(sequence, 0u);
    ASSERT_TRUE(Send({275, {Num(5), Num(0)}}));
    ASSERT_TRUE(Send({276, {Num(5), Num(0xAA)}}));
    EXPECT_EQ(PropsGetTextureCallbackIndex(props, 1), 1u);
    ASSERT_TRUE(Send({276, {Num(5), Num(0)}}));
    EXPECT_EQ(PropsGetTextureCallbackIndex(props, 1), 0u);
    // Part 1 hidden (its path map closes, state 1), part 2 shown (state 2).
    ASSERT_TRUE(Send({277, {Num(5), Num(0x4), Num(0x2)}}));
    // The lookup takes prop index 1 and part 1, not the id 5 the message carries, and gives the
    // index into mapFlags.
    EXPECT_NE(path->mapFlags[PathFindMapOfProp(path, 1, 1)] & kPathMapDisabled, 0u);
    EXPECT_EQ(map->sight->states[0], 1u);
    // With both masks at 0x6 part 1 is shown again: the disabled flag must go and the sight state
    // moves from 1 to 2.
    ASSERT_TRUE(Send({277, {Num(5), Num(0x6), Num(0x6)}}));
    EXPECT_EQ(path->mapFlags[PathFindMapOfProp(path, 1, 1)] & kPathMapDisabled, 0u);
    EXPECT_EQ(map->sight->states[0], 2u);
    // An unknown prop id changes nothing.
    ASSERT_TRUE(Send({276, {Num(6), Num(0xAA)}}));
    EXPECT_EQ(PropsGetTextureCallbackIndex(props, 0), 0u);
}

TEST_F(GdCliTest, ATeamTextureDrawsTheEmblemOnlyForAKnownTeam) {
    ASSERT_TRUE(Enter(5, kMapPlain, kMsCliInstanceTeams));
    ASSERT_TRUE(Send({431, {Num(0), Num(0xAA), Num(kMsnTeamGuildDetail | kMsnTeamEmblem), Num(2), Num(0), Text(u"T")}}));
    ASSERT_TRUE(Send({432, {Num(0), Num(61), Num(2), Num(3), Num(4), Num(5), Num(6), Num(7), Num(0), Num(0),
                            Text(u"G"), Text(u"T")}}));
    // Capture starts after the setup messages, so the count covers the two draws alone.
    LogCapture log;
    GdCliDrawTeamTexture(nullptr, 0xAA, 1);
    // Team 0xBB was never announced, so it gives the log line for 187 and no Emblem. The 61
    // recorded for team 0xAA is the word sent in the 432.
    GdCliDrawTeamTexture(nullptr, 0xBB, 1);
    EXPECT_EQ(GdCalls(), std::vector<std::string>{"Emblem 61 2"});
    EXPECT_EQ(log.Count("team 187 is unknown"), 1u);
}

TEST_F(GdCliTest, BrokenGadgetOrdersAreDroppedWithOneLine) {
    ASSERT_TRUE(Type(3, 0, u"Chest"));
    ASSERT_TRUE(Spawn(30, 3, 2));
    AgApiAdvanceClientTime(0);
    // Drops the Create of agent 30, so the empty list asked for at the end speaks of the broken
    // orders only.
    GdCalls().clear();
    // A null line marks the refused spawn: its msg is a placeholder that is never sent, and the
    // loop calls Spawn instead. The limit itself is already refused as a type, so the highest type
    // allowed is one below it.
    struct Case {
        loopsrv::Msg msg;
        const char* line;
    } cases[] = {
        {{267, {Num(kGdCliTypeLimit), Num(0), Num(0), Num(0), Text(u"X")}}, "type past the limit"},
        {{34, {}}, nullptr},
        {{280, {Num(30), Num(0xCC)}}, "unknown team 204"},
        {{274, {Num(1), Num(40), Num(0)}}, "animation 40"},
    };
    for (const Case& c : cases) {
        if (!c.line) {
            LogCapture log;
            ASSERT_TRUE(Spawn(40, 77, 2)) << "a gadget of a type never defined is refused";
            EXPECT_EQ(log.Count("Gadget agent 40 refused"), 1u);
            // A refused gadget must leave no agent behind, not merely lack a view.
            EXPECT_EQ(AgIsAgentKnown(40), 0u);
            continue;
        }
        LogCapture log;
        ASSERT_TRUE(Send(c.msg));
        EXPECT_EQ(log.Count(c.line), 1u) << c.line;
    }
    EXPECT_TRUE(GdCalls().empty());
}

}  // namespace
