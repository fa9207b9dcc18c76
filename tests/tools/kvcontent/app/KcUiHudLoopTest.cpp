// The world view's own layer against the loopback server: the skill bar,
// the compass, the heads-up windows, the world map and the screen overlay.
#include "KcUiKit.h"

#include "client/CiCliApi.h"
#include "client/CommCli.h"
#include "client/MsCliApi.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/map/MapSight.h"
#include "text/TextEncode.h"
#include "ui/UiFrameQueue.h"
#include "ui/game/score/ScoreBox.h"
#include "ui/game/score/ScoreChart.h"
#include "ui/hud/GmCinematicEffects.h"
#include "ui/hud/GmMissionStatus.h"
#include "ui/hud/GmLabel.h"
#include "ui/hud/GmQuestComplete.h"
#include "ui/world/GmViewNotify.h"
#include "ui/game/worldmap/GmMapHelpers.h"
#include "ui/game/worldmap/GmMapInfo.h"
#include "ui/game/worldmap/GmMapWindow.h"
#include "ui/game/worldmap/GmMapWindowLayers.h"
#include "ui/game/worldmap/GmMapWorld.h"
#include "avatars/AvAgent.h"
#include "avatars/AvManager.h"
#include "ui/world/GmCamCtl.h"

namespace kcui {
namespace {

// Scenario (m), skills: after the map entry the game role sends the known
// skills and the own bar; in an outpost the bar is edited (101, 100, 98), in
// an explorable instance a key of action 167 uses slot 3 (77) and the role's
// answers clear the pending marker and start the recharge clock and the
// adrenaline fill.
class KcUiSkillLoopTest : public KcUiWorldActTest {
protected:
    static constexpr u32 kSpell = 1300, kAttack = 1301, kThird = 1302;
    void TearDown() override {
        for (u32 id : {kSpell, kAttack, kThird}) ConstSkillSetForTest(id, nullptr);
        KcUiWorldActTest::TearDown();
    }
    u32 Enter(u32 instance) {
        // Skills of the account's first open chapter, so that the client lets them go.
        for (u32 id : {kSpell, kAttack, kThird}) {
            ConstSkillRow row{};
            row.id = id;
            row.type = id == kAttack ? 14 : 4;
            row.attribute = 51;
            row.title = 48;
            row.counterpart = kConstSkillCount;
            row.recharge = 8;
            row.chargeCap = id == kSpell ? 0 : 100;
            row.name = 1;
            ConstSkillSetForTest(id, &row);
        }
        world.instance = instance;
        loopsrv::ServerSetWorldScenario(server, world);
        const u32 conn = IntoTheWorld();
        if (!conn) return 0;
        const u32 access = MsCliGetChapterAccess();
        for (u32 id : {kSpell, kAttack, kThird}) {
            ConstSkillRow row = *ConstSkillGet(id);
            row.chapter = u8(access ? __builtin_ctz(access) : 0);
            ConstSkillSetForTest(id, &row);
            loopsrv::ServerSend(server, conn, loopsrv::Msg{223, {loopsrv::Num(id), loopsrv::Num(1)}});
        }
        const std::vector<u32> bar = {kSpell, kAttack, 0, kThird, 0, 0, 0, 0};
        std::vector<u8> skills(32), copies(32, 0);
        std::memcpy(skills.data(), bar.data(), 32);
        loopsrv::ServerSend(server, conn,
                            loopsrv::Msg{220, {loopsrv::Num(world.agent), loopsrv::Num(8), loopsrv::Bytes(skills),
                                               loopsrv::Num(8), loopsrv::Bytes(copies), loopsrv::Num(1)}});
        EXPECT_TRUE(WaitFor([&] { return Store(3) == kThird; })) << Transcript();
        return conn;
    }
    u32 Store(u32 slot) {
        u32 skill = 0, copy = 0;
        if (SkillbarHas(world.agent)) ChCliGetSkillbarSlot(world.agent, slot, &skill, &copy);
        return skill;
    }
    u32 Bar() { return FrameFindChildByNameHash(view, StrHashIW(u"SkillBar")); }
    // A skill dropped on a slot as the toolkit delivers it.
    void Drop(u32 bar, u32 slot, GmSkDragData data) {
        u32 accepted = 0;
        FrDragMsg m{0, 0, kGmSkDragKind, uintptr_t(&data), uintptr_t(&accepted), 0, 0};
        FrMsgSend(FrApiFrame(FrameGetChild(bar, slot)), FrMsgDragOver, uintptr_t(&m), 0);
        EXPECT_EQ(accepted, 3u) << data.skill << " onto " << slot;
        if (accepted) FrMsgSend(FrApiFrame(FrameGetChild(bar, slot)), FrMsgDrop, uintptr_t(&m), 0);
        Steps(4);
    }
    u32 ImageChild(u32 slot, u32 child) {
        const u32 s = FrameGetChild(Bar(), slot);
        const u32 image = s ? FrameGetChild(s, kGmSkBarSlotImage) : 0;
        return image ? FrameGetChild(image, child) : 0;
    }
};

TEST_F(KcUiSkillLoopTest, InAnOutpostTheBarIsEditedOnTheServer) {
    const u32 conn = Enter(0);
    ASSERT_NE(conn, 0u);
    // A bar of the deck builder's style.
    const u32 deck = FrameCreate(view, 0x4500, 9100, GmSkBarProc, 0, nullptr);
    FrameSendMessage(deck, GM_SKBAR_MSG_AGENT, world.agent, 0);
    size_t at = Mark();
    Drop(deck, 2, {kSpell, world.agent, 0});
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 101, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 101, at)[0].fields[1].num, kSpell);
    at = Mark();
    Drop(deck, 1, {kSpell, world.agent, 2});
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 100, at).empty(); })) << Transcript();
    // A skill from outside the bar onto the world view's bar.
    at = Mark();
    Drop(Bar(), 4, {kThird, world.agent, kGmSkDragOutside});
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 98, at).empty(); })) << Transcript();
    const loopsrv::Msg put = Got(conn, 98, at).back();
    EXPECT_EQ(put.fields[1].num, 4u);
    EXPECT_EQ(put.fields[2].num, kThird);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

TEST_F(KcUiSkillLoopTest, InAnInstanceTheKeyUsesASlotAndTheAnswersReachIt) {
    const u32 conn = Enter(1);
    ASSERT_NE(conn, 0u);
    // 1 to 8 of the default key map are the slots: 4 is the fourth.
    size_t at = Mark();
    host::InjectVk(host::WinId(window), '4', true);
    Steps(2);
    host::InjectVk(host::WinId(window), '4', false);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 77, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 77, at)[0].fields[0].num, kThird);
    ASSERT_TRUE(WaitFor([&] { return ImageChild(3, GM_SKIMAGE_CHILD_ANIM_MARKER) != 0; })) << "pending";
    // The role answers: the marker clears, the recharge clock runs.
    loopsrv::ServerSend(server, conn,
                        loopsrv::Msg{228, {loopsrv::Num(world.agent), loopsrv::Num(kThird), loopsrv::Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return ImageChild(3, GM_SKIMAGE_CHILD_ANIM_MARKER) == 0; }));
    loopsrv::ServerSend(server, conn,
                        loopsrv::Msg{231, {loopsrv::Num(world.agent), loopsrv::Num(kThird), loopsrv::Num(0),
                                           loopsrv::Num(5)}});
    ASSERT_TRUE(WaitFor([&] { return ImageChild(3, GM_SKIMAGE_CHILD_CLOCK) != 0; }));
    // A charge gain fills the adrenaline of the slots that are not recharging.
    loopsrv::ServerSend(server, conn, loopsrv::Msg{209, {loopsrv::Num(world.agent), loopsrv::Num(25)}});
    ASSERT_TRUE(WaitFor([&] { return ChCliGetSkillbarCharge(world.agent, 1) > 0; })) << Transcript();
    EXPECT_NE(ImageChild(1, GM_SKIMAGE_CHILD_ADRENALINE), 0u);
    EXPECT_EQ(ChCliGetSkillbarCharge(world.agent, 3), 0u);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The compass against the loopback server (CompassScenario): the test plays
// the game role, sending the server's one-off records and answering the
// client's flag commands (31, 32) and lines (50) as the server would. The
// test map (row 0, an outpost) lies on region 2's tiles at (992, 992); the
// instance (row 1) shows its own picture.
class KcUiCompassLoopTest : public KcUiWorldActTest {
protected:
    static loopsrv::Field Point(float x, float y) { return kvtest::Pt(x, y); }
    static loopsrv::Field Float(float f) { return kvtest::F32(f); }
    u32 Enter(u32 map, u32 mapFile, u32 instance) {
        world.mapId = map;
        world.mapFile = mapFile;
        world.instance = instance;
        loopsrv::ServerSetWorldScenario(server, world);
        const u32 conn = IntoTheWorld();
        compass = view ? FrameFindChildByNameHash(view, StrHashIW(u"Compass")) : 0;
        EXPECT_NE(compass, 0u);
        EXPECT_TRUE(WaitFor([&] { return Parts().target != nullptr; })) << "painted";
        return conn;
    }
    CompassParts Parts() {
        CompassParts p{};
        if (compass) CompassGetParts(compass, &p);
        return p;
    }
    u32 MarkerShown(u32 key) {
        const CCompassMarker* m = Parts().markers;
        return m && m->Entries().size() > key ? m->Entries()[key].visible : 0;
    }
    void Send(u32 conn, u32 code, std::vector<loopsrv::Field> fields) {
        loopsrv::ServerSend(server, conn, loopsrv::Msg{code, std::move(fields)});
    }
    // A marker record of the server (142): on the map (flag bit 1).
    void Marker(u32 conn, u32 key, float x, float y) {
        Send(conn, 142, {loopsrv::Num(key), Point(x, y), loopsrv::Num(world.plane), loopsrv::Num(0),
                         loopsrv::Num(kCompassMarkerOnMap), loopsrv::Num(0), loopsrv::Text(u"Mark")});
    }
    // The flag mode's drag ends on the disc at the drawn place of a marker:
    // the drop as the toolkit delivers it, then the drag's end.
    void DropOnMarker(u32 key) {
        const CCompassMarker::Entry e = Parts().markers->Entries()[key];
        FrDragMsg m{e.drawn[0], e.drawn[1], 0, 0, 0, 0, 0};
        FrMsgSend(FrApiFrame(compass), FrMsgDrop, uintptr_t(&m), 0);
        FrameEndDrag();
    }
    void NoBadRecords() {
        for (const loopsrv::Event& e : Events())
            EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
    }
    u32 compass = 0;
};

TEST_F(KcUiCompassLoopTest, InTheOutpostMarkersFollowTheExploredGridAndTheArrowPointsAtTheQuest) {
    const u32 conn = Enter(0, world.mapFile, 0);
    ASSERT_NE(conn, 0u);
    // The explored grid: 64 x 64 cells of 32 region texels, sent run-length
    // coded in bands of 16 rows: rows 16 to 31 explored. The map's texels
    // (992 to 1056) span cells 31 and 32 each way: its northern half (world
    // y > 0, cell row 31) is explored, its southern half (row 32) is not.
    const std::vector<u8> grid = {5, 0, 255, 255, 255, 255, 4,     6, 0, 0, 255, 255, 255, 255, 3,
                                  5, 0, 255, 255, 255, 255, 4,     5, 0, 255, 255, 255, 255, 4};
    std::vector<u8> words((grid.size() + 3) / 4 * 4, 0);
    std::copy(grid.begin(), grid.end(), words.begin());
    Send(conn, 140, {loopsrv::Num(64), loopsrv::Num(64), loopsrv::Num(u32(grid.size()))});
    Send(conn, 139, {loopsrv::Num(u32(words.size() / 4)), loopsrv::Bytes(words)});
    Marker(conn, 1, -1500, 1500);  // explored
    Marker(conn, 2, 1500, -1500);  // not explored
    ASSERT_TRUE(WaitFor([&] { return MarkerShown(1) == 1; })) << Transcript();
    EXPECT_EQ(MarkerShown(2), 0u);
    // The server marks the southern cell (and its neighbours).
    Send(conn, 141, {loopsrv::Num(32), loopsrv::Num(32)});
    ASSERT_TRUE(WaitFor([&] { return MarkerShown(2) == 1; })) << Transcript();
    // A quest far north-east, made active: the arrow on the rim points at it.
    const float quest[2] = {7000, 6000};
    Send(conn, 74, {loopsrv::Num(5), Point(quest[0], quest[1]), loopsrv::Num(world.plane), loopsrv::Num(0),
                    loopsrv::Num(0), loopsrv::Text(u"Quest"), loopsrv::Text(u""), loopsrv::Text(u""),
                    loopsrv::Num(0)});
    u32 active = 0;
    ASSERT_TRUE(WaitFor([&] {
        ChCliGetActiveQuest(&active, nullptr, nullptr);
        return active == 5 && Parts().target->QuestShown();
    })) << "active " << active << "\n" << Transcript();
    ASSERT_TRUE(WaitFor([&] { return Parts().target->QuestIsArrow(); }));
    const CompassParts p = Parts();
    const CompassView v{{p.centre[0], p.centre[1]}, {p.direction[0], p.direction[1]}};
    float o[2], rim[2];
    CompassOffset(v, quest, o);
    CompassClamp(o, kCompassDiscRadius);
    const float side = std::min(p.disc[2] - p.disc[0], p.disc[3] - p.disc[1]);
    CompassToCanvas(v, o, side, side, p.disc[1], rim);
    EXPECT_NEAR(p.target->QuestAt()[0], rim[0], 0.5f);
    EXPECT_NEAR(p.target->QuestAt()[1], rim[1], 0.5f);
    NoBadRecords();
}

TEST_F(KcUiCompassLoopTest, InTheInstanceTheFlagsGoToTheServerAndLinesComeBack) {
    const u32 conn = Enter(1, ContentIds::TestMapInstance, 1);
    ASSERT_NE(conn, 0u);
    EXPECT_EQ(Parts().buttons, nullptr) << "no hero yet";
    // One hero of the party, standing beside the own character; the own
    // party led by the player.
    const u32 hero = 2, heroAgent = 77;
    const float inf = __builtin_inff();
    Send(conn, 116, {loopsrv::Num(hero), loopsrv::Num(3), loopsrv::Num(0), loopsrv::Num(0), loopsrv::Num(0),
                     loopsrv::Num(0), loopsrv::Num(0), loopsrv::Num(0)});
    Send(conn, 34, {loopsrv::Num(heroAgent), loopsrv::Num(kChCliPlayerBase + 9), loopsrv::Num(1), loopsrv::Num(0),
                    Point(world.spawn[0] + 200, world.spawn[1]), loopsrv::Num(0), Point(1, 0), loopsrv::Num(0),
                    Float(100), Float(1), Float(10), loopsrv::Num(0), Float(0), loopsrv::Num(0), loopsrv::Num(0),
                    loopsrv::Num(1000), loopsrv::Num(0), Point(0, 0), Point(inf, inf), loopsrv::Num(0),
                    loopsrv::Num(0), Point(inf, inf), loopsrv::Num(0)});
    Send(conn, 115, {loopsrv::Num(hero), loopsrv::Num(heroAgent), loopsrv::Num(0), loopsrv::Num(0)});
    Send(conn, 436, {loopsrv::Num(0), loopsrv::Num(1)});
    ASSERT_TRUE(WaitFor([&] { return Parts().buttons != nullptr; })) << Transcript();
    // A marker to drop the flags on.
    const float mark[2] = {world.spawn[0] + 900, world.spawn[1] + 400};
    Send(conn, 142, {loopsrv::Num(3), Point(mark[0], mark[1]), loopsrv::Num(world.plane), loopsrv::Num(0),
                     loopsrv::Num(kCompassMarkerOnMap | kCompassMarkerShown), loopsrv::Num(0),
                     loopsrv::Text(u"Mark")});
    ASSERT_TRUE(WaitFor([&] { return MarkerShown(3) == 1; })) << Transcript();
    // The party flag's hotkey, then a drop on the marker: 32 at the marker.
    Bind(214, 'Z');
    Bind(215, 'X');
    const struct {
        u32 key, mode, code;
    } flags[] = {{'Z', 0, 32}, {'X', 1, 31}};
    for (const auto& f : flags) {
        size_t at = Mark();
        host::InjectVk(host::WinId(window), f.key, true);
        Steps(2);
        host::InjectVk(host::WinId(window), f.key, false);
        ASSERT_TRUE(WaitFor([&] { return Parts().mode == f.mode; })) << "the hotkey's mode";
        DropOnMarker(3);
        ASSERT_TRUE(WaitFor([&] { return !Got(conn, f.code, at).empty(); })) << Transcript();
        const loopsrv::Msg sent = Got(conn, f.code, at)[0];
        const std::vector<float> p = Floats(sent.fields[f.code == 31 ? 1 : 0]);
        ASSERT_GE(p.size(), 2u);
        EXPECT_EQ(p[0], mark[0]);
        EXPECT_EQ(p[1], mark[1]);
        if (f.code == 31) EXPECT_EQ(sent.fields[0].num, heroAgent);
        // The server's answer: the flag stands (104 for the party, 103 for the hero).
        if (f.code == 32)
            Send(conn, 104, {Point(p[0], p[1]), loopsrv::Num(world.plane)});
        else
            Send(conn, 103, {loopsrv::Num(heroAgent), Point(p[0], p[1]), loopsrv::Num(world.plane)});
        ASSERT_TRUE(WaitFor([&] { return Parts().canvas->FlagShown(f.mode); })) << Transcript();
    }
    // A line drawn on the disc reaches the server as 50.
    CCompassCanvas* canvas = Parts().canvas;
    const CompassParts p = Parts();
    const float side = p.disc[3] - p.disc[1];
    const float from[2] = {side * 0.45f, p.disc[1] + side * 0.5f};
    size_t at = Mark();
    canvas->StrokeBegin(from, 0);
    for (u32 i = 1; i <= 6; ++i) {
        const float q[2] = {from[0] + i * side * 0.02f, from[1] + i * side * 0.01f};
        canvas->StrokeMove(q);
        Steps(2);
    }
    canvas->StrokeEnd(from);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 50, at).empty(); })) << Transcript();
    EXPECT_GE(Got(conn, 50, at)[0].fields.size(), 2u);
    // Another member's line (147) and ping (148) replay on the disc.
    const s32 base[2] = {s32(world.spawn[0] / 96), s32(world.spawn[1] / 96)};
    std::vector<u8> cells;
    for (const auto& c : {std::array<s32, 2>{base[0], base[1]}, std::array<s32, 2>{base[0] + 5, base[1]},
                          std::array<s32, 2>{base[0] + 10, base[1] + 2}}) {
        const u32 e = (u32(c[0]) & 0xFFFF) | (u32(c[1]) << 16);
        for (u32 k = 0; k < 4; ++k) cells.push_back(u8(e >> (8 * k)));
    }
    const size_t before = canvas->Strokes().size();
    Send(conn, 147, {loopsrv::Num(6), loopsrv::Num(21), loopsrv::Num(3), loopsrv::Bytes(cells)});
    ASSERT_TRUE(WaitFor([&] { return canvas->Strokes().size() > before; })) << Transcript();
    Send(conn, 148, {loopsrv::Num((u32(base[0]) & 0xFFFF) | (u32(base[1]) << 16)), loopsrv::Num(0xFF00FF00u)});
    ASSERT_TRUE(WaitFor([&] { return !canvas->Pings().empty(); })) << Transcript();
    NoBadRecords();
}

// The heads-up scenario against the loopback server, in an explorable
// instance: a cinematic's bars and skip button and the skip request, and a
// mission completion's banner, rewards and chat line, with the content set's
// banner model and texts.
std::vector<std::u16string>& HudChat() {
    static std::vector<std::u16string> lines;
    return lines;
}

u32 HudChatRecorderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_CHAT_LINE) {
        if (const auto* line = reinterpret_cast<const CommCliChatLine*>(w); line && line->kind == 10)
            HudChat().push_back(TextChars(line->text));
        return 0;
    }
    return FrameDefProc(info, w, l);
}

class KcUiHudLoopTest : public KcUiWorldActTest {
protected:
    u32 Cine(u32 id) { return FrameGetChild(FrameGetChild(view, kGmChildCinematic), id); }
    u32 Banner() { return FrameGetChild(view, kGmChildComplete); }
    std::u16string Shown(u32 frame) {
        if (!frame) return {};
        TArray<char16_t> t(128);
        CtlTextMlGetText(frame, &t);
        return t.Count() ? std::u16string(t.Ptr()) : std::u16string();
    }
    // The caption's first line (a one-line text control).
    std::u16string CaptionTitle() {
        const u32 line = FrameGetChild(Cine(kGmCineCaption), kGmLabelTitle);
        if (!line) return {};
        TArray<char16_t> t(128);
        CtlTextGetText(line, &t);
        return t.Count() ? std::u16string(t.Ptr()) : std::u16string();
    }
    float Alpha(u32 frame) { return frame ? FrFrameFromId(frame)->content.alpha : 0.0f; }
    // A server's own words, as a text the text controls decode.
    static std::u16string Coded(const char16_t* literal) {
        return TextChars(TextFormat(8, {TextStr(7, literal)}));
    }
};

// A cinematic script as the server sends it: a first byte 0 (no command
// carries the extra byte), then per command its opcode, scene 0, its time in
// milliseconds and its values.
struct CineScript {
    std::vector<u8> bytes{0};
    CineScript& U8(u32 v) {
        bytes.push_back(u8(v));
        return *this;
    }
    CineScript& U16(u32 v) { return U8(v).U8(v >> 8); }
    CineScript& At(u32 op, u32 ms) { return U8(op).U8(0).U16(ms).U16(ms >> 16); }
    CineScript& Str(const std::u16string& t) {
        for (char16_t u : t) U16(u);
        return U16(0);
    }
};

TEST_F(KcUiHudLoopTest, ACinematicIsSkippedAndACompletionIsCelebrated) {
    world.instance = 1;
    loopsrv::ServerSetWorldScenario(server, world);
    HudChat().clear();
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const u32 recorder = FrameCreate(0, 0, 0x7778, HudChatRecorderProc, 0, nullptr);
    FrameRegisterNotify(recorder, UI_MSG_CHAT_LINE);

    // The server starts a cinematic: bars, the skip button, the black screen
    // with its caption; the skip reaches the server once.
    loopsrv::ServerSend(server, conn, loopsrv::Msg{261, {loopsrv::Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return Cine(kGmCineSkip) && Cine(kGmCineBarBottom) && Cine(kGmCineBarTop); }))
        << Transcript();
    EXPECT_NE(Cine(kGmCineCaption), 0u) << "a cinematic entered black is captioned";
    EXPECT_NE(Cine(kGmCineOverlay), 0u);
    size_t at = Mark();
    ASSERT_TRUE(WaitFor([&] { return FrameIsDisplayed(Cine(kGmCineSkip)) != 0; }));
    Click(Cine(kGmCineSkip));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 105, at).empty(); })) << Transcript();
    EXPECT_FALSE(FrameIsEnabled(Cine(kGmCineSkip)));
    Click(Cine(kGmCineSkip));
    Steps(8);
    EXPECT_EQ(Got(conn, 105, at).size(), 1u) << "one skip request";
    loopsrv::ServerSend(server, conn, loopsrv::Msg{258, {}});
    ASSERT_TRUE(WaitFor([&] { return !Cine(kGmCineSkip) && !Cine(kGmCineBarBottom); })) << "the cinematic ended";

    // Until the loading screen has gone, a frame dump would show it instead of the banner.
    ASSERT_TRUE(UntilTheLoadingScreenIsGone());

    // The mission is complete: the banner model plays, the rewards show and
    // go to the chat.
    loopsrv::ServerSend(server, conn, loopsrv::Msg{109, {loopsrv::Num(5), loopsrv::Num(0), loopsrv::Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return Banner() && FrameGetChild(Banner(), kGmCompleteRewards); })) << Transcript();
    ASSERT_TRUE(WaitFor([&] { return !Shown(FrameGetChild(Banner(), kGmCompleteRewards)).empty(); }));
    EXPECT_EQ(Shown(FrameGetChild(Banner(), kGmCompleteRewards)), u"Reward: 5 experience");
    ASSERT_EQ(HudChat().size(), 1u);
    const std::u16string summary = TextChars(TextGet(1237));
    EXPECT_EQ(HudChat()[0].compare(0, summary.size(), summary), 0) << "the summary's text";

    // A mission's completion carries no title; a match result does. Its title
    // panel shows near the top, whole once it has faded in, and goes to the
    // chat; without rewards the mission's panel goes.
    loopsrv::ServerSend(server, conn, loopsrv::Msg{153, {loopsrv::Num(1), loopsrv::Text(Coded(u"The gate holds"))}});
    const auto title = [&] { return Banner() ? FrameGetChild(Banner(), kGmCompleteTitle) : 0u; };
    ASSERT_TRUE(WaitFor([&] { return Shown(title()) == u"The gate holds"; })) << Transcript();
    EXPECT_EQ(FrameGetChild(Banner(), kGmCompleteRewards), 0u);
    ASSERT_TRUE(WaitFor([&] { return Alpha(title()) >= 1.0f; })) << "the title fades in";
    EXPECT_TRUE(FrameIsDisplayed(title()));
    const FrRectF r = FrFrameFromId(title())->rect.outer, root = FrRectRoot();
    EXPECT_GT(r.x1 - r.x0, 0.0f);
    EXPECT_GT(r.y1 - r.y0, 0.0f);
    EXPECT_GT(r.y0, (root.y0 + root.y1) / 2) << "in the upper half";
    EXPECT_LE(r.y1, root.y1);
    ASSERT_EQ(HudChat().size(), 2u);
    EXPECT_EQ(HudChat()[1], Coded(u"The gate holds")) << "the title as it came";
    Steps(30);  // a few frames of the banner for the frame dump
    FrameDestroy(recorder);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// A script the server sends plays its screen treatments: the subtitle, the
// caption and the colour fade each show and go on the script's timeline, the
// bars stay until the server ends the script.
TEST_F(KcUiHudLoopTest, AServersScriptShowsItsSubtitleCaptionAndFade) {
    using loopsrv::Num;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    ASSERT_TRUE(UntilTheLoadingScreenIsGone()) << "a frame dump shows the treatments";
    const std::vector<u8> script = CineScript()
                                       .At(34, 0).Str(Coded(u"The gate opens")).U8(2)
                                       .At(76, 0).Str(Coded(u"Korvane Keep")).Str(Coded(u"The first morning")).U16(1000)
                                       .At(12, 0).U16(500).U8(0)
                                       .At(10, 3000).U16(500)
                                       .bytes;
    loopsrv::ServerSend(server, conn, {264, {Num(u32(script.size())), loopsrv::Bytes(script)}});
    loopsrv::ServerSend(server, conn, {264, {Num(0), loopsrv::Bytes({})}});
    loopsrv::ServerSend(server, conn, {263, {}});
    ASSERT_TRUE(WaitFor([&] { return Cine(kGmCineSkip) && Cine(kGmCineBarBottom) && Cine(kGmCineBarTop); }))
        << Transcript();
    EXPECT_EQ(Cine(kGmCineCaption), 0u) << "a cinematic begun by its script starts uncovered";
    EXPECT_EQ(Cine(kGmCineOverlay), 0u);

    loopsrv::ServerSend(server, conn, {260, {Num(0)}});
    ASSERT_TRUE(WaitFor([&] { return Shown(Cine(kGmCineSubtitle)) == u"The gate opens"; })) << Transcript();
    ASSERT_TRUE(WaitFor([&] { return CaptionTitle() == u"Korvane Keep"; }));
    ASSERT_TRUE(WaitFor([&] { return Alpha(Cine(kGmCineOverlay)) >= 1.0f; })) << "the fade covers the screen";
    EXPECT_NE(Cine(kGmCineSubtitle), 0u) << "the subtitle holds its two seconds";

    // Each goes by its own time: the caption after its second and a fade,
    // the subtitle after two seconds, the cover when the script fades in.
    ASSERT_TRUE(WaitFor([&] { return Cine(kGmCineSubtitle) == 0; }));
    ASSERT_TRUE(WaitFor([&] { return Cine(kGmCineCaption) == 0; }));
    ASSERT_TRUE(WaitFor([&] { return Cine(kGmCineOverlay) == 0; }));
    EXPECT_NE(Cine(kGmCineBarBottom), 0u) << "the script has not ended";
    EXPECT_EQ(CiCliIsPlaying(), 1u);

    // The server ends the script; it was not skipped.
    loopsrv::ServerSend(server, conn, {265, {}});
    ASSERT_TRUE(WaitFor([&] { return !Cine(kGmCineSkip) && !Cine(kGmCineBarBottom) && !Cine(kGmCineBarTop); }))
        << Transcript();
    EXPECT_EQ(CiCliIsPlaying(), 0u);
    EXPECT_TRUE(Got(conn, 105).empty());
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The weapon bar against the server: a key and a click each ask for a set
// with 57, and the highlight follows the server's answers.
TEST_F(KcUiHudLoopTest, WeaponSetsSwitchByKeyAndClickAsTheServerAnswers) {
    using loopsrv::Num;
    constexpr u32 kSword = 900, kAxe = 901;
    world.instance = 1;
    loopsrv::ServerSetWorldScenario(server, world);
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    u32 kept[4] = {};
    for (u32 i = 0; i < 4; ++i) {
        kept[i] = PrGetFlag(kGmWeaponBarPrefFirst + i);
        PrSetFlag(kGmWeaponBarPrefFirst + i, i < 2);
    }
    const u32 bar = FrameFindChildByNameHash(view, StrHashIW(u"WeaponBar"));
    ASSERT_NE(bar, 0u);
    // The own inventory (a second one is refused, so this is safe either way),
    // two weapons and the sets that hold them.
    loopsrv::ServerSend(server, conn, {328, {Num(world.agent), Num(0)}});
    for (const u32 item : {kSword, kAxe}) {
        loopsrv::ServerSend(server, conn, {355, {Num(item), Num(77), Num(2), Num(0), Num(0), Num(1), Num(0), Num(0), Num(0)}});
        loopsrv::ServerSend(server, conn, {357, {Num(item), Num(0), Num(1), loopsrv::Text(u"\x0108\x0101"), Num(0)}});
    }
    loopsrv::ServerSend(server, conn, {331, {Num(world.agent), Num(0), Num(kSword), Num(0)}});
    loopsrv::ServerSend(server, conn, {331, {Num(world.agent), Num(1), Num(kAxe), Num(0)}});
    auto slot = [&](u32 set) { return FrameGetChild(bar, kGmWeaponBarSlotFirst + set); };
    auto holds = [&](u32 set, u32 item) {
        GmWeaponSlotView v{};
        return slot(set) && GmWeaponSlotGetView(slot(set), &v) && v.main == item;
    };
    ASSERT_TRUE(WaitFor([&] { return holds(0, kSword) && holds(1, kAxe); })) << Transcript();
    auto current = [&] {
        GmWeaponBarView v{};
        return GmWeaponBarGetView(bar, &v) ? v.current : ~0u;
    };
    auto asked = [&](size_t from) {
        const std::vector<loopsrv::Msg> got = Got(conn, 57, from);
        return got.empty() || got[0].fields.empty() ? ~0u : got[0].fields[0].num;
    };

    // The second set's key.
    u32 keys[kFrKeyCount];
    FrameGetKeyMap(kFrKeyCount, keys);
    const u32 keptKey = keys[u32('X')];
    Bind(130, 'X');
    size_t at = Mark();
    FrKeyOnKeyDown(EvtKeyPayload{'X', 0, 0});
    Steps(2);
    FrKeyOnKeyUp(EvtKeyPayload{'X', 0, 0});
    ASSERT_TRUE(WaitFor([&] { return asked(at) != ~0u; })) << Transcript();
    EXPECT_EQ(asked(at), 1u);
    loopsrv::ServerSend(server, conn, {332, {Num(world.agent), Num(1)}});
    EXPECT_TRUE(WaitFor([&] { return current() == 1; })) << "the server's answer moves the highlight";

    // A click on the first set's button.
    at = Mark();
    ASSERT_TRUE(WaitFor([&] { return FrameIsDisplayed(slot(0)) != 0; }));
    Click(slot(0));
    ASSERT_TRUE(WaitFor([&] { return asked(at) != ~0u; })) << Transcript();
    EXPECT_EQ(asked(at), 0u);
    loopsrv::ServerSend(server, conn, {332, {Num(world.agent), Num(0)}});
    EXPECT_TRUE(WaitFor([&] { return current() == 0; }));
    Bind(keptKey, 'X');
    for (u32 i = 0; i < 4; ++i) PrSetFlag(kGmWeaponBarPrefFirst + i, kept[i]);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The start menu and the progress bars in the running program: the menu
// opens the entries' windows, a free icon opens its entry, and the server's
// mission progress entries come and go as bars.
class KcUiHudMenuLoopTest : public KcUiWorldInputTest {
protected:
    u32 Hud(const char16_t* name) { return FrameFindChildByNameHash(view, StrHashIW(name)); }
    u32 Popup() { return FrameGetChild(Hud(u"StartMenuBar"), kGmStartMenuPopup); }
    void Send(u32 conn, const loopsrv::Msg& m) { loopsrv::ServerSend(server, conn, m); }
};

TEST_F(KcUiHudMenuLoopTest, TheMenuOpensAnEntrysWindowAndItsFreeIconClosesIt) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const u32 button = Hud(u"StartMenuBar");
    ASSERT_NE(button, 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameIsDisplayed(button) != 0; }));
    Click(button);
    ASSERT_TRUE(WaitFor([&] { return Popup() != 0 && FrameIsDisplayed(Popup()); })) << "the popup opens";
    const u32 row = FrameGetChild(Popup(), 4);  // "Friends"
    ASSERT_NE(row, 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameIsDisplayed(row) != 0; }));
    Click(row);
    EXPECT_TRUE(WaitFor([&] { return Popup() == 0 && Hud(u"Friends") != 0; })) << "the row opens its window";
    GmStartMenuIconDrop(4, view, kGmStartMenuIconFirst + 4, {200, 200});
    const u32 icon = FrameGetChild(view, kGmStartMenuIconFirst + 4);
    ASSERT_NE(icon, 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameIsDisplayed(icon) != 0; }));
    Click(icon);
    EXPECT_TRUE(WaitFor([&] { return Hud(u"Friends") == 0; })) << "the icon toggles the window";
    GmStartMenuIconRemove(4, view, kGmStartMenuIconFirst + 4);
}

TEST_F(KcUiHudMenuLoopTest, TheServersProgressEntriesShowAsBars) {
    using loopsrv::Num;
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const u32 bars = Hud(u"MissionProgress");
    ASSERT_NE(bars, 0u);
    const float half = 0.5f, none = 0;
    u32 halfBits = 0, noneBits = 0;
    std::memcpy(&halfBits, &half, 4);
    std::memcpy(&noneBits, &none, 4);
    Send(conn, {418, {Num(3), loopsrv::Text(u""), loopsrv::Text(u""), Num(1), Num(noneBits), Num(halfBits),
                      Num(0xFF40C040), Num(0xFFFFFFFF)}});
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(bars, 3) != 0; })) << Transcript();
    const u32 control = FrameGetChild(FrameGetChild(FrameGetChild(bars, 3), kGmProgressItemBar), kGmProgressBarControl);
    ASSERT_NE(control, 0u);
    EXPECT_TRUE(WaitFor([&] { return CtlProgressGetValue(control) == 1024; }));
    Send(conn, {419, {Num(3)}});
    EXPECT_TRUE(WaitFor([&] { return FrameGetChild(bars, 3) == 0; })) << "the item fades and goes";
}

// The world map and the map window against the loopback server. The world
// unlocks the content's three maps of region 2 at entry: the instance (map 1)
// is a place to travel to, the landmark (map 2) only a known place.
class KcUiWorldMapLoopTest : public KcUiWorldInputTest {
protected:
    KcUiWorldMapLoopTest() { scripted = true; }
    void TearDown() override { TearDownWorld(); }
    void Send(u32 conn, u32 code, std::vector<loopsrv::Field> fields) {
        loopsrv::ServerSend(server, conn, loopsrv::Msg{code, std::move(fields)});
    }
    void Press(u32 key) {
        host::InjectVk(host::WinId(window), key, true);
        Steps(2);
        host::InjectVk(host::WinId(window), key, false);
        Steps(2);
    }
    // The world view goes with its map (a travel leaves it).
    u32 WorldMap() { return view && FrameIsValid(view) ? FrameGetChild(view, kGmChildWorldMap) : 0; }
    u32 MapWindow() {
        return view && FrameIsValid(view) ? FrameGetChild(view, kGmChildWindowFirst + kGmRowMapWindow) : 0;
    }
    u32 Tag(u32 map) { return WorldMap() ? FrameGetChild(WorldMap(), kGmMapWorldTagFirst + map) : 0; }
};

TEST_F(KcUiWorldMapLoopTest, TheMapWindowShowsTheMarkerAndCtrlShiftSendsThePoint) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    // The entry allows map points (bit 2 of 373); the explored grid (64 x 64
    // cells, rows 16 to 31 explored) and a marker in the explored part.
    Send(conn, 373, {loopsrv::Num(2)});
    const std::vector<u8> grid = {5, 0, 255, 255, 255, 255, 4, 6, 0, 0, 255, 255, 255, 255, 3,
                                  5, 0, 255, 255, 255, 255, 4, 5, 0, 255, 255, 255, 255, 4};
    std::vector<u8> words((grid.size() + 3) / 4 * 4, 0);
    std::copy(grid.begin(), grid.end(), words.begin());
    Send(conn, 140, {loopsrv::Num(64), loopsrv::Num(64), loopsrv::Num(u32(grid.size()))});
    Send(conn, 139, {loopsrv::Num(u32(words.size() / 4)), loopsrv::Bytes(words)});
    Send(conn, 142, {loopsrv::Num(1), kvtest::Pt(-1500, 1500), loopsrv::Num(world.plane), loopsrv::Num(0),
                     loopsrv::Num(kCompassMarkerOnMap), loopsrv::Num(0), loopsrv::Text(u"Mark")});
    ASSERT_TRUE(WaitFor([&] { return MsCliHasEntryFlag4() == 1; })) << Transcript();
    Bind(182, 'N');
    Press('N');
    ASSERT_TRUE(WaitFor([&] {
        const CMapLayerMarkers* m = MapWindow() ? GmMapWindowGetMarkers(MapWindow()) : nullptr;
        return m && m->Entries().count(1) && m->Entries().at(1).lit;
    })) << "the marker shows, lit\n" << Transcript();
    // A plain click sends nothing; with Ctrl and Shift held it sends the point.
    size_t at = Mark();
    Click(MapWindow());
    Steps(8);
    EXPECT_TRUE(Got(conn, 79, at).empty());
    host::InjectVk(host::WinId(window), host::KeyControl, true);
    host::InjectVk(host::WinId(window), host::KeyShift, true);
    Steps(2);
    Click(MapWindow());
    host::InjectVk(host::WinId(window), host::KeyShift, false);
    host::InjectVk(host::WinId(window), host::KeyControl, false);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 79, at).empty(); })) << Transcript();
    const std::vector<float> p = Floats(Got(conn, 79, at)[0].fields[0]);
    ASSERT_GE(p.size(), 2u);
    EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]));
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

TEST_F(KcUiWorldMapLoopTest, ATagOpensItsPlaceAndTravelReachesTheServer) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    ASSERT_TRUE(WaitFor([] { return ChCliGetUnlockedMaps() == std::vector<u32>{0x7}; })) << Transcript();
    Bind(140, 'M');
    Press('M');
    ASSERT_TRUE(WaitFor([&] { return Tag(1) != 0 && Tag(2) != 0; })) << "the region's tags\n" << Transcript();
    EXPECT_EQ(GmMapGetTagState(2) & kGmMapTagTravel, 0u) << "the landmark is only known";
    ASSERT_TRUE(WaitFor([&] { return FrFrameFromId(WorldMap())->content.alpha >= 1.0f; })) << "faded in";
    // The landmark offers no place to travel to; the instance does.
    Click(FrameGetChild(Tag(2), 0));
    Steps(4);
    EXPECT_EQ(FrameGetChild(WorldMap(), kGmMapWorldInfo), 0u);
    Click(FrameGetChild(Tag(1), 0));
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(WorldMap(), kGmMapWorldInfo) != 0; })) << Transcript();
    const u32 panel = FrameGetChild(WorldMap(), kGmMapWorldInfo);
    const size_t at = Mark();
    Click(FrameGetChild(panel, kGmMapInfoTravel));
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 184, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 184, at)[0].fields[0].num, 1u) << "the instance";
    // The world map closes half a second after the request.
    EXPECT_TRUE(WaitFor([&] { return WorldMap() == 0 || GmViewWorldMapBlocksInput() == 0; }));
    // The server sends the client to itself again, and the instance is
    // entered on the new connection.
    ASSERT_TRUE(WaitFor([&] {
        const auto& events = Events();
        for (size_t i = at; i < events.size(); ++i)
            if (events[i].kind == loopsrv::EventKind::Sent && events[i].conn == conn && events[i].msg.code == 423) return true;
        return false;
    })) << Transcript();
    ASSERT_TRUE(WaitFor([&] { return MsCliGetMapId() == 1 && MapExists(); })) << Transcript();
    // The instance is explorable: the own party's window stands there, and P
    // hides and shows it (in the town P opens the party search).
    EXPECT_EQ(MsCliGetInstanceType(), kMsCliInstanceTeams);
    const auto party = [] {
        const u32 v = FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGameWorld);
        return v ? FrameGetChild(v, kGmChildParty) : 0u;
    };
    Bind(191, 'P');
    ASSERT_TRUE(WaitFor([&] { return party() != 0; })) << "the party's window" << Transcript();
    Press('P');
    EXPECT_TRUE(WaitFor([&] { return party() == 0; })) << "P hides it";
    Press('P');
    EXPECT_TRUE(WaitFor([&] { return party() != 0; })) << "P shows it";
    // The instance is a contest of two sides: its score boxes show, and J
    // draws the sides' score history.
    constexpr u32 kRowScoreChart = 41;
    const auto instance = [] { return FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGameWorld); };
    const auto box = [&](u32 index, u32 id) {
        const u32 place = FrameGetChild(instance(), kGmChildMissionStatus);
        const u32 status = place ? UiPlacementContainerGetChild(place, 0) : 0;
        const u32 boxes = status ? FrameGetChild(status, kGmMsnScoreBox) : 0;
        const u32 b = boxes ? FrameGetChild(boxes, index) : 0;
        return b ? FrameGetChild(b, id) : 0u;
    };
    EXPECT_TRUE(WaitFor([&] { return box(0, kScoreBoxTimer) && box(1, kScoreBoxValue) && box(2, kScoreBoxValue); }))
        << "the score boxes" << Transcript();
    Bind(189, 'J');
    Press('J');
    EXPECT_TRUE(WaitFor([&] {
        const u32 w = FrameGetChild(instance(), u32(kGmChildWindowFirst) + kRowScoreChart);
        const u32 chart = w ? FrameGetChild(w, kScoreChartHistory) : 0;
        ScoreHistoryState s{};
        if (chart) FrameSendMessage(chart, SCORE_HISTORY_MSG_STATE, 0, uintptr_t(&s));
        return s.teams == 2 && s.vertices[0] > 0;
    })) << "J draws the two sides' history" << Transcript();
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// The screen overlay raised by the server's damage to the own character: a
// blow the player can see floats its number over the character; the same
// blow while the camera is in first person (the character faded out, so no
// number can float) flashes the screen light red instead.

struct OverlayHeard {
    u32 code, agent, colour;
};
std::vector<OverlayHeard> s_overlayHeard;
u32 OverlayRecorderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == UI_MSG_SCREEN_OVERLAY && w) {
        s_overlayHeard.push_back({info->code, 0, reinterpret_cast<const u32*>(w)[0]});
        return 0;
    }
    if (info->code == UI_MSG_AGENT_FLOAT_NUMBER && w) {
        const auto* r = reinterpret_cast<const AvFloatNumber*>(w);
        s_overlayHeard.push_back({info->code, r->agentId, r->c});
        return 0;
    }
    return FrameDefProc(info, w, l);
}

class KcUiOverlayLoopTest : public KcUiWorldActTest {
protected:
    void SetUp() override {
        KcUiWorldActTest::SetUp();
        s_overlayHeard.clear();
    }
    // First person outlives the world (the camera's shared state): three
    // notches out leave it for the next test.
    void TearDown() override {
        if (view && GmCamFirstPerson()) {
            s32 x = 0, y = 0;
            ViewCentre(&x, &y);
            for (u32 i = 0; i < 3; ++i) host::InjectWheel(host::WinId(window), -120, x, y);
            EXPECT_TRUE(WaitFor([] { return GmCamFirstPerson() == 0; })) << "first person left";
        }
        KcUiWorldActTest::TearDown();
    }
    // Kind 16 of message 165: a blow on the agent by another, a fraction of
    // its health.
    void Blow(u32 conn, u32 agent, u32 source, float delta) {
        using loopsrv::Num;
        loopsrv::ServerSend(server, conn, {165, {Num(16), Num(agent), Num(source), Num(std::bit_cast<u32>(delta))}});
    }
    static u32 HeardCount(u32 code) {
        u32 n = 0;
        for (const OverlayHeard& h : s_overlayHeard) n += h.code == code;
        return n;
    }
    u32 Overlay() { return FrameGetChild(view, kGmChildOverlay); }
};

TEST_F(KcUiOverlayLoopTest, ABlowOnTheUnseenOwnCharacterFlashesTheScreen) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const u32 own = world.agent;
    const u32 recorder = FrameCreate(0, 0, 0x7778, OverlayRecorderProc, 0, nullptr);
    FrameRegisterNotify(recorder, UI_MSG_SCREEN_OVERLAY);
    FrameRegisterNotify(recorder, UI_MSG_AGENT_FLOAT_NUMBER);

    // 1. In view: the number floats, the screen stays as it is.
    ASSERT_NE(AvGetView(own), nullptr);
    ASSERT_GE(AvGetView(own)->maxOpacity, 2) << "the character is shown";
    Blow(conn, own, 0, -0.1f);
    ASSERT_TRUE(WaitFor([] { return HeardCount(UI_MSG_AGENT_FLOAT_NUMBER) == 1; })) << Transcript();
    EXPECT_EQ(s_overlayHeard.back().agent, own);
    EXPECT_EQ(HeardCount(UI_MSG_SCREEN_OVERLAY), 0u);
    EXPECT_EQ(Overlay(), 0u);

    // 2. The wheel zooms in to first person: the camera fades the character out.
    s32 x = 0, y = 0;
    ViewCentre(&x, &y);
    for (u32 i = 0; i < 8 && !GmCamFirstPerson(); ++i) {
        host::InjectWheel(host::WinId(window), 120, x, y);
        Steps(2);
    }
    ASSERT_TRUE(GmCamFirstPerson()) << "first person at the nearest zoom";
    ASSERT_TRUE(WaitFor([&] { return AvGetView(own) && AvGetView(own)->maxOpacity == 0; })) << "the character fades";

    // 3. The same blow: no number, the overlay flashes light red and goes.
    Blow(conn, own, 0, -0.1f);
    ASSERT_TRUE(WaitFor([&] { return Overlay() != 0; })) << Transcript();
    ASSERT_EQ(HeardCount(UI_MSG_SCREEN_OVERLAY), 1u);
    const u32 lightRed = 0xFF8080FFu;  // red 255, green and blue 128, opaque: bytes in memory order
    EXPECT_EQ(s_overlayHeard.back().colour, lightRed);
    EXPECT_EQ(HeardCount(UI_MSG_AGENT_FLOAT_NUMBER), 1u) << "no second number";
    EXPECT_LT(FrameGetAlpha(Overlay()), 1.0f) << "it fades from the start";
    EXPECT_TRUE(WaitFor([&] { return Overlay() == 0; })) << "the flash ends";
    FrameDestroy(recorder);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

}  // namespace
}  // namespace kcui
