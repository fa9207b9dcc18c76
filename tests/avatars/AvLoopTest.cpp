// The map entry against the loopback server with the real agent views behind
// the character client: the views start when the map loads (on the flat-map
// double), the own agent's creation makes its character view, and when the
// server closes the connection the views stop and the agent store empties.

#include "AvKit.h"

#include "client/MapEntryKit.h"

#include "avatars/AvChar.h"
#include "avatars/AvProj.h"
#include "avatars/AvReact.h"
#include "client/ItCliApi.h"
#include "const/ConstEffect.h"
#include "models/MdlPreload.h"
#include "platform/storage/File.h"

namespace {

using namespace mapentry;

void Listen(u32 code, uintptr_t first, uintptr_t) {
    Note(code, first);
    if (code == UI_MSG_MAP_LOAD) {
        // The game frame's map-load row on the flat-map double: the map's
        // rectangle to the agent store, then the views start.
        SetMapRect();
        avtest::Map() = avtest::FlatMap{};
        for (int k = 0; k < 4; ++k) avtest::Map().rect[k] = kMapRect[k];
        AvStartup();
    }
    // The game frame's leave-game clean-up runs inside this broadcast.
    if (code == UI_MSG_GAME_CONNECTION_CLOSED) AvShutdown();
}

std::vector<u32>& Added() {
    static std::vector<u32> added;
    return added;
}

class AvMapEntryLoopTest : public MapEntryFixture {
protected:
    AvMapEntryLoopTest() : MapEntryFixture(Listen) {}
    void SetUp() override {
        MapEntryFixture::SetUp();
        AvJoinClient();  // every client table, as the start-up joins them
        static const AvMapCalls calls = {avtest::Altitude, avtest::TerrainHit, avtest::Rect, avtest::Mask,
                                         avtest::Unproject, avtest::Profile, avtest::SurfaceKind, avtest::Water};
        AvSetMapHooksForTest(&calls);
        Added().clear();
        AvSetNotifyHooksForTest([](u32 code, uintptr_t w) {
            if (code == UI_MSG_AGENT_VIEW_ADDED) Added().push_back(u32(w));
        });
    }
    // Logged in, in the game and on the map.
    void EnterGame() {
        Play();
        if (HasFatalFailure()) return;
        EnterMap();
        ASSERT_TRUE(Got(151));
    }
    void TearDown() override {
        Enter();
        AvShutdown();
        AvSetNotifyHooksForTest(nullptr);
        AvSetMapHooksForTest(nullptr);
        AvLeaveClient();
        MapEntryFixture::TearDown();
    }
};

TEST_F(AvMapEntryLoopTest, TheOwnAgentGetsAViewUntilTheServerCloses) {
    EnterGame();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(AvIsRunning());
    MeetOwnCharacter([this] { return AvGetFocusAgent() == world.agent; });
    EXPECT_EQ(AvGetType(world.agent), kAvKindChar);
    EXPECT_EQ(Added(), (std::vector<u32>{world.agent}));
    Vec3 p;
    ASSERT_TRUE(AvGetPosition(&p, world.agent));
    EXPECT_EQ(p.x, world.spawn[0]);
    EXPECT_EQ(p.y, world.spawn[1]);
    AvSetCamera({p.x, p.y, -800}, {p.x + 10, p.y, 0});
    AvFrameUpdate(0.05f);
    TArray<HModel> list;
    u32 first, count;
    AvRender(&list, &first, 0.05f, &count);

    Send({0x0C, {Num(7)}});
    ASSERT_TRUE(Heard(UI_MSG_GAME_CONNECTION_CLOSED));
    EXPECT_EQ(S().closedReason, 7u);
    EXPECT_FALSE(AvIsRunning());
    EXPECT_FALSE(AgIsAgentKnown(world.agent));
    EXPECT_EQ(AvGetType(world.agent), 0u);
}

// The own agent's view is a character view marked as the own; another
// player's agent that the server sends running plays the run, and the idle
// once it has arrived.
TEST_F(AvMapEntryLoopTest, PlayersRunAndStandInTheirCharacterViews) {
    EnterGame();
    ASSERT_FALSE(HasFatalFailure());
    MeetOwnCharacter([this] { return AvGetFocusAgent() == world.agent; });
    CCharView* own = AvCharView(world.agent);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->kind, kAvKindChar);
    EXPECT_TRUE(own->charFlags & kCharOwn);
    EXPECT_EQ(own->animKind, 2u);

    const u32 other = world.agent + 1, player = world.player + 1;
    const float x = world.spawn[0], y = world.spawn[1];
    Send({89, {Num(player), Text(u"Bryn")}});
    Send({90, {Num(player), Num(other), Num(world.appearance), Num(0), Num(0), Num(0), Text(u"Bryn")}});
    Send({34, {Num(other), Num(kChCliPlayerBase + player), Num(1), Num(0), Point(x, y + 50), Num(0), Point(1, 0),
               Num(0), Float(200), Float(1), Float(10), Num(0), Float(0), Num(1000 + 400), Num(0), Num(1000),
               Num(0), Point(200, 0), Point(x + 80, y + 50), Num(0), Num(0), Point(x + 80, y + 50), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return AvCharView(other) != nullptr; }));
    CCharView* v = AvCharView(other);
    EXPECT_FALSE(v->charFlags & kCharOwn);
    EXPECT_EQ(v->playerId, player);
    AvFrameUpdate(0.05f);
    EXPECT_EQ(v->animKind, 24u) << "running forward at speed 200";
    for (u32 k = 0; k < 40 && (v->animFlags & kAnimMoving); ++k) AvFrameUpdate(0.1f);
    EXPECT_EQ(v->animKind, 2u) << "standing again once arrived";
}

// A fight seen from the own character: the server lowers a second
// character's health, puts a bow into its main hand and has it shoot at the
// own character; the arrow flies for its flight time and lands.
TEST_F(AvMapEntryLoopTest, ASecondCharacterIsHurtTakesUpABowAndShoots) {
    constexpr u32 kBow = 600, kBowModel = 14990, kArrowEffect = 40, kArrowModel = 14991, kShot = 9;
    if (HFile f = ArchiveFileOpen(nullptr, kArrowModel, 0, kFileWrite, nullptr)) {
        const std::vector<u8> bytes = MwWriteModel(mdltest::InstModel());
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
    }
    ConstEffectSet(kArrowEffect, {kArrowEffect, kArrowModel, 0, 0});
    struct Restore {
        ~Restore() { ConstEffectSet(kArrowEffect, {}); }
    } restore;
    EnterGame();
    ASSERT_FALSE(HasFatalFailure());
    MeetOwnCharacter([this] { return AvGetFocusAgent() == world.agent; });
    const u32 other = world.agent + 1, player = world.player + 1;
    const float x = world.spawn[0] + 400, y = world.spawn[1];
    const float inf = __builtin_inff();
    Send({89, {Num(player), Text(u"Bryn")}});
    Send({90, {Num(player), Num(other), Num(world.appearance), Num(0), Num(0), Num(0), Text(u"Bryn")}});
    Send({34, {Num(other), Num(kChCliPlayerBase + player), Num(1), Num(0), Point(x, y), Num(0), Point(-1, 0), Num(0),
               Float(100), Float(1), Float(10), Num(0), Float(0), Num(0), Num(0), Num(1000), Num(0), Point(0, 0),
               Point(inf, inf), Num(0), Num(0), Point(inf, inf), Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return AvCharView(other) != nullptr; }));
    CCharView* v = AvCharView(other);
    const auto frame = [] {
        AvFrameUpdate(0.05f);
        TArray<HModel> list;
        u32 first, count;
        AvRender(&list, &first, 0.05f, &count);
        for (u32 k = first; k < first + count; ++k) HandleClose(list[k]);  // the views' own references
    };

    // An agent value event of kind 16 (damage) from the own character.
    EXPECT_FLOAT_EQ(AvGetCharHealth(other).fraction, 1.0f);
    Send({165, {Num(16), Num(other), Num(world.agent), Float(-0.25f)}});
    ASSERT_TRUE(WaitFor([&] {
        frame();
        return AvGetCharHealth(other).fraction < 1.0f;
    }));
    EXPECT_FLOAT_EQ(AvGetCharHealth(other).fraction, 0.75f);
    EXPECT_FLOAT_EQ(AvGetCharHealth(world.agent).fraction, 1.0f);

    // The bow: the item's records, then the visible equipment of its slots 0 and 1.
    Send({355, {Num(kBow), Num(kBowModel), Num(5), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)}});
    Send({357, {Num(kBow), Num(0), Num(1), Text(u""), Num(0)}});
    ASSERT_TRUE(WaitFor([] { return ItCliItemExists(kBow) && ItCliItemIsComplete(kBow); }));
    EXPECT_EQ(v->weaponClass, 0u);
    Send({110, {Num(other), Num(kBow), Num(0)}});
    ASSERT_TRUE(WaitFor([&] {
        frame();
        return v->weaponClass == 4;
    }));
    EXPECT_EQ(v->mainItem, kBow);

    // The arrow's model is at hand, as a skill's effects are preloaded.
    char16_t arrow[8];
    FileIdToName(kArrowModel, arrow);
    ASSERT_TRUE(WaitFor([&] { return ModelPreload(arrow) == 1; }));
    // Message 166 launches the arrow at the own character with a flight of
    // 0.5 s, message 169 is its hit and the damage that follows belongs to
    // the hit. The data take the damage when it arrives (so all three have).
    const u32 flying = AvProjActiveCount();
    Send({166, {Num(other), Point(world.spawn[0], world.spawn[1]), Num(0), Num(kShot), Float(0.5f), Num(kArrowEffect),
                Num(0)}});
    Send({169, {Num(other), Num(kShot), Num(0)}});
    Send({165, {Num(16), Num(world.agent), Num(other), Float(-0.1f)}});
    ASSERT_TRUE(WaitFor([&] { return AvCharDataGetMeter(world.agent, 1).fraction < 1.0f; }));
    ASSERT_TRUE(WaitFor([&] {
        frame();
        return AvProjActiveCount() > flying;
    })) << "the arrow flies";
    bool hitWaits = false;
    for (auto* a = ListFirst(v->running); a; a = ListNext(v->running, a)) hitWaits |= a->type == 12 && a->args[0] == kShot;
    EXPECT_TRUE(hitWaits) << "the hit waits for the arrow";
    EXPECT_FLOAT_EQ(AvGetCharHealth(world.agent).fraction, 1.0f) << "the damage shows when the arrow lands";
    ASSERT_TRUE(WaitFor([&] {
        frame();
        return AvProjActiveCount() == flying && ListIsEmpty(v->running);
    })) << "the arrow lands and its hit ends";
    EXPECT_FLOAT_EQ(AvGetCharHealth(world.agent).fraction, 0.9f);
    EXPECT_EQ(AvCharActionCount(), 0u);
}

}  // namespace
