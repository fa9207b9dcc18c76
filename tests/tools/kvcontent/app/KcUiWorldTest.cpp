// The world view through the whole program: its entry, the loading screen,
// the player's input, the way back to character select, its sounds, and
// what a broken connection or a damaged map leads to.
#include "KcUiKit.h"
#include "ui/game/windows/GmNpc.h"
#include "ui/store/DnStat.h"

#include <map>

namespace kcui {
namespace {

// After Play the game frame's child 0 is the loading screen of the test map:
// its name over its picture, with the download status under the bar. When
// the world view comes it fades out over 3 seconds and ends itself.
TEST_F(KcUiWorldTest, TheLoadingScreenComesBeforeTheWorldViewAndFadesOut) {
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    LaidOut().clear();
    FrTextSetWatchForTest(NoteLaidOut);
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    FrameSendMessage(FrameGetChild(pregame, kUiPregameCharSelect), kUiChSelectPlayName, uintptr_t(u"Test One"), 0);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) != 0; }));
    const u32 screen = FrameGetChild(game, kUiGameLoad);
    EXPECT_TRUE(FrameHasHandler(screen, LdFrameProc));
    EXPECT_EQ(LdFrameLastBackgroundForTest().file, 134761u) << "the picture of map 0";
    EXPECT_EQ(LdFrameLastBackgroundForTest().preview, 0u);
    EXPECT_EQ(LdFrameLastBackgroundForTest().shaderMaterial, 1u) << "the set's loading effect prepares on the device";
    EXPECT_TRUE(WaitFor([] { return WasLaidOut(u"Test Map"); })) << "the map's name (text 100100)";
    EXPECT_NE(FrameGetChild(screen, kLdChildStatus), 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameWorld) != 0; })) << Transcript();
    FrTextSetWatchForTest(nullptr);
    // The world view came: the screen stays until the world is whole, then
    // fades, and no world frame shows without the own character and its
    // heads-up set.
    EXPECT_EQ(FrameGetChild(game, kUiGameLoad), screen);
    const u32 view = FrameGetChild(game, kUiGameWorld);
    // The start menu's bar is a top-level frame, drawn in front of every
    // other: it waits hidden while the screen stands (its label showed over
    // the screen's progress).
    const u32 bar = FrameFindChildByNameHash(view, StrHashIW(u"StartMenuBar"));
    ASSERT_NE(bar, 0u);
    EXPECT_EQ(FrameIsVisible(bar), 0u) << "the bar under the loading screen";
    // The fade is on the game's clock, not its pace: tenth-second frames.
    ASSERT_TRUE(WaitFor([&] {
        return FrameGetChild(game, kUiGameLoad) != screen || FrFrameFromId(screen)->content.alpha < 1.0f;
    }, 100));
    EXPECT_EQ(AvIsBodyWhole(world.agent), 1u) << "the own character's body, animations and textures";
    EXPECT_NE(FrameFindChildByNameHash(view, StrHashIW(u"SkillBar")), 0u);
    EXPECT_NE(FrameFindChildByNameHash(view, StrHashIW(u"StatHealth")), 0u);
    EXPECT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) == 0; }, 100)) << "ended after its fade";
    EXPECT_EQ(FrameIsVisible(bar), 1u) << "the bar once the screen is gone";
}

std::vector<std::string> s_worldDraws;

// After the entry the world view renders what the map collected, every frame:
// the render cache hands the view (a scene frame) its draw slot. The props in
// the camera's sight are in the props' visible list, which needs the size
// their models' bounds give them.
TEST_F(KcUiWorldTest, TheWorldViewRendersTheMapAndThePropsInSight) {
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    ASSERT_NE(PlayIntoTheMap(), 0u);
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameWorld) != 0; })) << Transcript();
    ASSERT_TRUE(WaitFor([&] { return AvIsAgentValid(world.agent) != 0; }));
    s_worldDraws.clear();
    GmViewSetDrawHooksForTest([](const char* call) { s_worldDraws.push_back(call); });
    const bool rendered = WaitFor([] {
        return std::count(s_worldDraws.begin(), s_worldDraws.end(), std::string("PostProcRender")) >= 3;
    });
    GmViewSetDrawHooksForTest(nullptr);
    ASSERT_TRUE(rendered) << "the collected world is never rendered";
    // Each render follows a collection of the same frame.
    u32 collected = 0, renders = 0;
    for (const std::string& call : s_worldDraws) {
        if (call == "MapDraw") ++collected;
        if (call == "PostProcRender") {
            EXPECT_EQ(++renders, collected);
        }
    }
    // From the spawn the camera looks east, across the ridge: the block east
    // of it is in sight.
    const MapContext* map = MapGetCurrent();
    ASSERT_TRUE(map && map->props);
    const Props* props = map->props;
    Vec3 eye{}, target{};
    float fov = 0;
    GmCamComputeView(&eye, &target, &fov);
    ASSERT_GT(target.x, eye.x) << "the spawn faces east";
    const std::vector<u32> seen = PropsVisibleList(props, 0);
    EXPECT_NE(std::find(seen.begin(), seen.end(), 1u), seen.end()) << "the block east of the ridge";
    // The terrain is lit by the environment's light group: its shadow colour
    // is the second colour (pale yellow 0xFFFF80) at its intensity (byte 205,
    // read as 205/256).
    u32 words[4];
    GrDeviceGetConstant(nullptr, GrMatConstLookupVector("lightAmbient"), words);
    float ambient[4];
    std::memcpy(ambient, words, sizeof ambient);
    EXPECT_NEAR(ambient[0], 205 / 256.0f, 1e-4f);
    EXPECT_NEAR(ambient[1], 205 / 256.0f, 1e-4f);
    EXPECT_NEAR(ambient[2], 128 / 255.0f * 205 / 256.0f, 1e-4f);
}

TEST_F(KcUiWorldTest, TheProgramEntersTheTestMapAndLoadsIt) {
    kvtest::LogCapture log;
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    const u32 conn = PlayIntoTheMap();
    ASSERT_NE(conn, 0u);
    // The hello carried the token and map the authentication role named.
    loopsrv::Event hello;
    ASSERT_TRUE(loopsrv::ServerWait(server, {loopsrv::EventKind::Hello, loopsrv::Role::Game, -1, conn}, 0, &hello));
    ASSERT_EQ(hello.bytes.size(), 64u);
    u32 token = 0, map = 0;
    std::memcpy(&token, hello.bytes.data() + 12, 4);
    std::memcpy(&map, hello.bytes.data() + 16, 4);
    EXPECT_EQ(token, world.token);
    EXPECT_EQ(map, world.mapId);
    const std::vector<u32> codes = GameCodes(conn);
    // The map's files arrive with the manifest (142) before the map loads.
    const auto confirm = std::find(codes.begin(), codes.end(), 152u);
    ASSERT_NE(confirm, codes.end());
    const auto fetched = std::find(confirm, codes.end(), 142u);
    ASSERT_NE(fetched, codes.end()) << Transcript();
    EXPECT_NE(std::find(fetched, codes.end(), 151u), codes.end()) << "loaded after the files arrived";
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 146u), 0) << "no failed load";
    EXPECT_EQ(ConstMissionGet(world.mapId)[5], world.mapFile) << "the map row names the served map";
    // The loaded map is the one the content tool wrote (maps/test.ini).
    const MapContext* current = MapGetCurrent();
    ASSERT_NE(current, nullptr);
    const float rect[4] = {-3072, -3072, 3072, 3072};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(current->params.rect[i], rect[i]) << i;
        EXPECT_EQ(current->params.keys[i], 0u) << i;
    }
    EXPECT_EQ(current->params.word >> 24, 3u);
    EXPECT_EQ(current->mission.eye.y, -1500.0f);
    EXPECT_EQ(current->mission.eye.z, -900.0f);
    EXPECT_EQ(current->mission.target.z, -90.0f);
    // Its two props, whose models arrived with it.
    ASSERT_NE(current->props, nullptr);
    EXPECT_EQ(PropsGetCount(current->props), 2u);
    EXPECT_EQ(log.Count("Prop FileExists"), 0u);
    // Its path maps were rebuilt from the spawn's seed, match their stored
    // checksum, and carry a route across the map.
    EXPECT_EQ(MapPathDataValid(), 1u);
    PathContext* path = current->path;
    ASSERT_NE(path, nullptr);
    PathPoint from, to, route[64];
    ASSERT_NE(PathLocate(path, -2500, -2500, 0, &from), nullptr);
    ASSERT_NE(PathLocate(path, 2500, 2500, 0, &to), nullptr);
    u32 count = 0;
    PathFindRoute(path, from, to, 1e6f, 64, &count, route);
    ASSERT_GT(count, 0u);
    EXPECT_EQ(route[count - 1].x, 2500.0f);
    EXPECT_EQ(route[count - 1].y, 2500.0f);
    ASSERT_NE(current->environment, nullptr) << "the test map's default environment";
    EXPECT_EQ(EnvGetFogEnd(current->environment), 15000.0f);
    // Its ground-cover zone around the spawn, whose model arrived with it.
    ASSERT_NE(current->zones, nullptr);
    ASSERT_EQ(current->zones->zones.zones.size(), 1u);
    // The own character arrives and the world view stands.
    ASSERT_TRUE(WaitFor([&] { return AgIsAgentKnown(world.agent) == 1; })) << Transcript();
    const u32 view = FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGameWorld);
    ASSERT_NE(view, 0u);
    EXPECT_TRUE(FrameHasHandler(view, GmViewProc));
    for (const char16_t* name : {u"Chat", u"SkillBar", u"StatHealth", u"Compass", u"WeaponBar"})
        EXPECT_NE(FrameFindChildByNameHash(view, StrHashIW(name)), 0u) << "the player set";
    // The own character's view: a character view marked as the own one,
    // with the composite body of its appearance (nothing substituted), the
    // body's idle and run, and the idle playing. Its body is the composites'
    // default player.
    ASSERT_TRUE(WaitFor([&] { return TheOwnCharacterViewIdles(world.agent); })) << Transcript();
    ExpectTheOwnCharacterView(world.agent);
    // The player camera looks at the own agent's eye height from behind
    // its facing, aiming for 400 away at pitch 0.224.
    ASSERT_TRUE(WaitFor([&] { return AvIsAgentValid(world.agent) != 0; }));
    Vec3 eye{}, target{}, at{};
    float fov = 0, facing[2] = {}, height = 0;
    GmCamComputeView(&eye, &target, &fov);
    ASSERT_TRUE(AvGetPosition(&at, world.agent));
    AvGetFacing(facing, world.agent);
    AvGetHeight(world.agent, &height);
    EXPECT_GT(height, 50.0f) << "the body's height";
    EXPECT_EQ(GmCamGetMode(), 0u);
    EXPECT_NE(GmCamGetController(), nullptr);
    // The view eases toward its goals; the target's goal is the eye height.
    const GmCamState* cam = GmCamGetState();
    EXPECT_NEAR(cam->target.goal.x, at.x, 0.01f);
    EXPECT_NEAR(cam->target.goal.y, at.y, 0.01f);
    EXPECT_NEAR(cam->target.goal.z, at.z - 0.92f * height, 0.01f);
    EXPECT_FLOAT_EQ(cam->goalDistance, 400);
    EXPECT_FLOAT_EQ(cam->goalPitch, 0.224f);
    const float yaw = std::atan2(facing[1], facing[0]);
    EXPECT_GT((target.x - eye.x) * std::cos(yaw) + (target.y - eye.y) * std::sin(yaw), 0) << "the eye is behind";
    // The frames placed the cover: plants (level 1) with their models, inside the zone.
    ASSERT_TRUE(WaitFor([&] { return !MapGetCurrent()->zones->place.visible[0].empty(); }));
    for (const ZnInstance* in : MapGetCurrent()->zones->place.visible[0]) {
        EXPECT_EQ(in->level, 1u);
        EXPECT_NE(in->model, nullptr);
        EXPECT_LE(std::fabs(in->position.x), 1400 - 12 + 0.2f * 192) << in->position.x;
        EXPECT_LE(std::fabs(in->position.y), 1400 - 12 + 0.2f * 192) << in->position.y;
    }
    EXPECT_EQ(log.Count("Creating default map"), 0u);
    EXPECT_EQ(log.Count("failed to load"), 0u);
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
    // The server closes the connection: the map's agents go with it.
    loopsrv::ServerSend(server, conn, loopsrv::Msg{0x0C, {loopsrv::Num(7)}});
    ASSERT_TRUE(WaitFor([&] { return AgIsAgentKnown(world.agent) == 0; }));
}

// Leaving the world and entering again: each test enters on its own.
class KcUiWorldLeaveTest : public KcUiWorldActTest {};

// W of the content's default key map walks forward.
TEST_F(KcUiWorldInputTest, TheForwardKeyWalksAlongTheCameraAndItsReleaseStops) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const Vec3 d = GmCamGetViewDirection();
    const float n = std::sqrt(d.x * d.x + d.y * d.y);
    ASSERT_GT(n, 0);
    const size_t at = Mark();
    host::InjectVk(host::WinId(window), 'W', true);
    // The walk reaches the server through the socket and the server's own
    // thread, however many frames that takes on a busy machine.
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 68, at).empty(); })) << Transcript();
    const auto walks = Got(conn, 68, at);
    const std::vector<float> v = Floats(walks.front().fields[2]);
    ASSERT_EQ(v.size(), 2u);
    const float m = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    EXPECT_NEAR(v[0] / m, d.x / n, 1e-3) << "along the camera's ground direction";
    EXPECT_NEAR(v[1] / m, d.y / n, 1e-3);
    // The stop goes out for a character that has left the last position sent:
    // let it take its first step, however slowly the frames come.
    const u32 own = ChCliGetOwnAgentId();
    float start[2] = {};
    AgGetAgentPosition2D(start, own);
    ASSERT_TRUE(WaitFor([&] {
        float at[2] = {};
        AgGetAgentPosition2D(at, own);
        return std::fabs(at[0] - start[0]) >= 2.0f || std::fabs(at[1] - start[1]) >= 2.0f;
    })) << "the character walks";
    const size_t released = Mark();
    host::InjectVk(host::WinId(window), 'W', false);
    EXPECT_TRUE(WaitFor([&] { return !Got(conn, 78, released).empty(); })) << "the release stops" << Transcript();
}

TEST_F(KcUiWorldInputTest, AClickOnTheGroundWalksThereAndHoldingFollowsTheMouse) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    s32 x = 0, y = 0;
    ViewCentre(&x, &y);
    const host::WinId w = host::WinId(window);
    host::InjectMouseMove(w, x, y + 40);
    Steps(2);
    // The camera eases in after the entry, on the game's clock: let it
    // arrive, so that the point under the mouse holds still. Its frames here
    // are a quarter second each: at 16 ms it took two hundred of them, and a
    // world frame takes seconds under the thread sanitizer.
    for (u32 i = 0; i < 200 && !CameraSettled(); ++i) Steps(1, 250);
    // The ground point under the mouse, as the camera stands at the click.
    float mx = 0, my = 0;
    GmViewGetMouse(&mx, &my);
    // The picture's centre is the view's; 40 pixels down is below it.
    const IDx9::DxDevice* dx = IDx9::DeviceRecord(GrDeviceDefaultId());
    ASSERT_NE(dx, nullptr);
    EXPECT_NEAR(mx, 0.0f, 0.01f);
    EXPECT_NEAR(my, -80.0f / float(dx->clientRect.height()), 0.01f);
    Vec3 under{};
    ASSERT_TRUE(GmGroundUnder(mx, my, &under));
    size_t at = Mark();
    host::InjectMouseButton(w, 0, true, x, y + 40);
    Steps(1);
    host::InjectMouseButton(w, 0, false, x, y + 40);
    EXPECT_TRUE(WaitFor([&] { return !Got(conn, 69, at).empty(); }));
    const auto clicks = Got(conn, 69, at);
    ASSERT_EQ(clicks.size(), 1u) << Transcript();
    const std::vector<float> point = Floats(clicks[0].fields[0]);
    ASSERT_EQ(point.size(), 2u);
    // The camera may move a little in the step that takes the click.
    EXPECT_NEAR(point[0], under.x, 40.0f);
    EXPECT_NEAR(point[1], under.y, 40.0f);
    // Held: from 0.75 s the character follows the mouse every 250 ms; the
    // frames here are a quarter second each (the hold is on the game's clock).
    at = Mark();
    host::InjectMouseButton(w, 0, true, x + 30, y + 40);
    Steps(5, 250);
    EXPECT_EQ(GmCamGetMode(), 5u);
    EXPECT_TRUE(WaitFor([&] { return Got(conn, 68, at).size() >= 2; })) << Transcript();
    const size_t released = Mark();
    host::InjectMouseButton(w, 0, false, x + 30, y + 40);
    EXPECT_TRUE(WaitFor([&] { return !Got(conn, 78, released).empty(); }));
}

// The own character can be picked where it stands on the screen, but it is
// the focus, which the click's and the hover's filters pass by: a click on
// it neither hovers nor watches it, and walks to the ground behind it.
TEST_F(KcUiWorldInputTest, AClickOnTheOwnCharacterPassesTheFocusByAndWalks) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    s32 cx = 0, cy = 0;
    ViewCentre(&cx, &cy);
    const IDx9::DxDevice* dx = IDx9::DeviceRecord(GrDeviceDefaultId());
    ASSERT_NE(dx, nullptr);
    const host::WinId w = host::WinId(window);
    // The camera may still ease in: find the own character on the view's
    // centre line (a pick of any character) at its highest point where the
    // ground lies behind it (at its feet the ground is the one it stands on;
    // the spawn is on a crest: above the middle of the body the ray passes
    // the map's end), put the mouse there, and look again until both hold
    // under the mouse. The window layer hands over picture pixels, 2 / height
    // of the view's units each, y up.
    float mx = 9, my = 9;
    s32 py = cy;
    Vec3 under{};
    bool onIt = false;
    for (u32 attempt = 0; attempt < 20 && !onIt; ++attempt) {
        float highest = kGmCamUnset;
        for (float y = -0.99f; y < 1.0f; y += 0.01f)
            if (AvPickAgent(219, 0, y) == world.agent && GmGroundUnder(0, y, &under)) highest = y;
        if (highest != kGmCamUnset) {
            py = cy - s32(std::lround((highest - 0.01f) * float(dx->clientRect.height()) / 2));
            host::InjectMouseMove(w, cx, py);
        }
        Steps(2);
        GmViewGetMouse(&mx, &my);
        onIt = AvPickAgent(219, mx, my) == world.agent && GmGroundUnder(mx, my, &under);
    }
    ASSERT_TRUE(onIt) << "the own character is under the mouse on the centre line, with ground behind";
    EXPECT_NEAR(mx, 0.0f, 0.01f);
    EXPECT_EQ(AvPickAgent(0x40026DB, mx, my), world.agent) << "the observer's click filter";
    EXPECT_EQ(AvPickAgent(0x60026DB, mx, my), 0u) << "the player's click filter passes the focus by";
    EXPECT_EQ(AvGetHover(), 0u) << "no hover on the focus";
    Vec3 at{};
    ASSERT_TRUE(AvGetPosition(&at, world.agent));
    const Vec3 d = GmCamGetViewDirection();
    const size_t mark = Mark();
    host::InjectMouseButton(w, 0, true, cx, py);
    Steps(1);
    host::InjectMouseButton(w, 0, false, cx, py);
    EXPECT_TRUE(WaitFor([&] { return !Got(conn, 69, mark).empty(); })) << "it walks" << Transcript();
    EXPECT_TRUE(Got(conn, 73, mark).empty()) << "no watched agent";
    EXPECT_TRUE(Got(conn, 75, mark).empty()) << "no watched player";
    EXPECT_EQ(AvGetHover(), 0u);
    const auto walks = Got(conn, 69, mark);
    ASSERT_FALSE(walks.empty());
    const std::vector<float> point = Floats(walks[0].fields[0]);
    ASSERT_EQ(point.size(), 2u);
    EXPECT_GT((point[0] - at.x) * d.x + (point[1] - at.y) * d.y, 100.0f)
        << "beyond the character: walks to " << point[0] << "," << point[1] << " from " << at.x << "," << at.y
        << " looking " << d.x << "," << d.y << "\n"
        << Transcript();
}

TEST_F(KcUiWorldInputTest, TheWheelAndTheAttributesKey) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    s32 x = 0, y = 0;
    ViewCentre(&x, &y);
    const float before = GmCamGetState()->goalDistance;
    host::InjectWheel(host::WinId(window), 120, x, y);
    Steps(2);
    EXPECT_FLOAT_EQ(GmCamGetState()->goalDistance, before - 93.75f);
    // K of the default key map.
    Press('K');
    const u32 attributes = FrameGetChild(view, 25);
    ASSERT_NE(attributes, 0u) << "\"Attributes\" opens";
    EXPECT_TRUE(FrameIsVisible(attributes));
    Press('K');
    Steps(2);
    const u32 after = FrameGetChild(view, 25);
    EXPECT_TRUE(after == 0 || !FrameIsVisible(after)) << "and closes";
}

// The town as serve plays it (the world's script): an announcement at
// entry; V of the default key map targets one of the town's people (agents 201 to 207) and Space
// talks to the one targeted, whose dialog the server answers; the first
// quest is active at entry with its marker west of the spawn; the guide
// gives a third; a walk to the marker completes the first and pays.
class KcUiTownLoopTest : public KcUiWorldInputTest {
protected:
    KcUiTownLoopTest() { scripted = true; }
    // The script's quests and gold stay with the server: the world is not handed on.
    void TearDown() override { TearDownWorld(); }
};

TEST_F(KcUiTownLoopTest, ThePeopleAreTargetedAndTalkedToAndTheQuestsGivenAndCompleted) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    constexpr u32 kFirst = 201, kLast = 207, kGuide = 207, kLantern = 1, kFerry = 3;
    ASSERT_TRUE(WaitFor([&] { return AvIsAgentValid(kFirst) && AvIsAgentValid(kLast); })) << Transcript();
    // The announcement at entry opens its window (registry row 7); the
    // player reads it and closes it.
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(view, u32(kGmChildWindowFirst) + 7) != 0; })) << Transcript();
    GmViewWindowShow(view, 7, 0, 0);
    Steps(2);
    EXPECT_EQ(FrameGetChild(view, u32(kGmChildWindowFirst) + 7), 0u);
    // The pointer rests in the sky, over nobody: a person under it would be
    // the one hovered.
    host::InjectMouseMove(host::WinId(window), 4, 4);
    Steps(2);
    Press('V');
    const u32 target = AvGetHoverOrSelected();
    ASSERT_GE(target, kFirst) << "V targets one of the town's people";
    ASSERT_LE(target, kLast);
    size_t at = Mark();
    Press(' ');
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 64, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 64, at)[0].fields[0].num, target);
    EXPECT_TRUE(WaitFor([&] { return !NpcButtons().empty(); })) << "the dialog opens" << Transcript();
    GmViewNpcWindowsClose(view);

    // The quest active at entry, with its marker.
    ASSERT_TRUE(WaitFor([] { return ChCliQuestExists(kLantern) != 0; })) << Transcript();
    u32 active = 0, map = 0;
    MapPos marker{};
    ChCliGetActiveQuest(&active, &marker, &map);
    EXPECT_EQ(active, kLantern);
    EXPECT_NEAR(marker.x, world.spawn[0] - 400, 0.5f);
    EXPECT_NEAR(marker.y, world.spawn[1] + 150, 0.5f);
    EXPECT_EQ(map, world.mapId);

    // The guide, clicked on and talked to: her second answer gives the third.
    AvSetSelected(kGuide);
    AvSetHover(kGuide);
    at = Mark();
    Press(' ');
    ASSERT_TRUE(WaitFor([&] { return NpcButtons().size() == 3; })) << Transcript();
    // Newest first: "Farewell", "Any work for me?", "Who are they?".
    CtlBtnClick(NpcButtons()[1]);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 66, at).empty(); })) << Transcript();
    EXPECT_EQ(Got(conn, 66, at)[0].fields.at(0).num, 73u);
    EXPECT_TRUE(WaitFor([] { return ChCliQuestExists(kFerry) != 0; })) << Transcript();
    GmViewNpcWindowsClose(view);

    // A walk to the marker completes the first quest and pays 100 gold.
    const u32 gold = ItCliGetGoldCharacter();
    ChCliWalkToPoint(&marker);
    EXPECT_TRUE(WaitFor([] { return ChCliQuestExists(kLantern) == 0; })) << Transcript();
    EXPECT_TRUE(WaitFor([&] { return ItCliGetGoldCharacter() == gold + 100; }));
    for (const loopsrv::Event& e : Events())
        EXPECT_NE(e.kind, loopsrv::EventKind::Bad) << loopsrv::EventText(e);
}

// A right-button drag of 300 pixels each way turns the camera round the
// character, which stays in view at the camera's distance; the wheel still
// zooms afterwards.
TEST_F(KcUiWorldInputTest, ARightDragEachWayKeepsTheCharacterInViewAndTheWheelZooms) {
    ASSERT_NE(IntoTheWorld(), 0u);
    s32 x = 0, y = 0;
    ViewCentre(&x, &y);
    const host::WinId w = host::WinId(window);
    const s32 drags[4][2] = {{300, 0}, {-300, 0}, {0, 300}, {0, -300}};
    for (const auto& d : drags) {
        const float yaw = GmCamGetState()->goalYaw, pitch = GmCamGetState()->goalPitch;
        RightDrag(d[0], d[1]);
        if (HasFatalFailure()) return;
        const float turned = std::fabs(GmCamGetState()->goalYaw - yaw) + std::fabs(GmCamGetState()->goalPitch - pitch);
        EXPECT_GT(turned, 0.3f) << "the drag " << d[0] << "," << d[1] << " turns the camera";
    }
    // The camera eases to its goals over a second and a half of the game's
    // clock, in quarter-second frames (a world frame takes seconds under the
    // thread sanitizer).
    Steps(6, 250);
    const auto inView = [&](float* distance) {
        Vec3 eye{}, target{}, at{};
        float fov = 0, height = 0;
        GmCamComputeView(&eye, &target, &fov);
        if (!AvGetPosition(&at, world.agent)) return false;
        AvGetHeight(world.agent, &height);
        const Vec3 chest{at.x, at.y, at.z - 0.5f * height};
        const Vec3 look{target.x - eye.x, target.y - eye.y, target.z - eye.z};
        const Vec3 to{chest.x - eye.x, chest.y - eye.y, chest.z - eye.z};
        const float nl = std::sqrt(look.x * look.x + look.y * look.y + look.z * look.z);
        const float nt = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
        *distance = nt;
        return nl > 0 && nt > 0 && (look.x * to.x + look.y * to.y + look.z * to.z) / (nl * nt) > std::cos(fov / 2);
    };
    float distance = 0;
    EXPECT_TRUE(inView(&distance)) << "the character is in view";
    EXPECT_GT(distance, 150.0f) << "the camera stays away from the character";
    EXPECT_FLOAT_EQ(GmCamGetState()->goalDistance, 400.0f);
    const float before = GmCamGetState()->goalDistance;
    host::InjectWheel(w, 120, x, y);
    Steps(2);
    EXPECT_FLOAT_EQ(GmCamGetState()->goalDistance, before - 93.75f) << "the wheel zooms";
    Steps(6, 250);
    float nearer = 0;
    EXPECT_TRUE(inView(&nearer));
    EXPECT_LT(nearer, distance - 40.0f) << "the camera came nearer";
}

// The heads-up set at 1024 x 768: the chat box overlaps none of the bars
// at the bottom centre.
TEST_F(KcUiWorldInputTest, TheChatBoxOverlapsNoBar) {
    ASSERT_NE(IntoTheWorld(), 0u);
    const auto rect = [&](const char16_t* name) {
        const u32 f = FrameFindChildByNameHash(view, StrHashIW(name));
        EXPECT_NE(f, 0u) << std::string(name, name + std::char_traits<char16_t>::length(name));
        return f ? FrFrameFromId(f)->rect.outer : FrRectF{};
    };
    const FrRectF chat = rect(u"Chat");
    EXPECT_GT(chat.x1 - chat.x0, 100.0f);
    for (const char16_t* bar : {u"SkillBar", u"WeaponBar", u"Effects", u"StatHealth", u"StatEnergy"}) {
        const FrRectF r = rect(bar);
        const bool apart = r.x0 >= chat.x1 || r.x1 <= chat.x0 || r.y0 >= chat.y1 || r.y1 <= chat.y0;
        EXPECT_TRUE(apart) << std::string(bar, bar + std::char_traits<char16_t>::length(bar)) << " " << r.x0 << ","
                           << r.y0 << " " << r.x1 << "," << r.y1 << " and the chat " << chat.x0 << "," << chat.y0
                           << " " << chat.x1 << "," << chat.y1;
    }
}

// Enter of the default key map opens the chat line; the typed line and
// Enter send it.
TEST_F(KcUiWorldInputTest, EnterOpensTheChatLineAndSendsTheTypedLine) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    const u32 chat = FrameFindChildByNameHash(view, StrHashIW(u"Chat"));
    ASSERT_NE(chat, 0u);
    const u32 edit = FrameGetChild(chat, kGmChatChildMessage);
    ASSERT_NE(edit, 0u);
    ASSERT_NE(FrameGetFocus(), edit);
    Press(0x0D);
    ASSERT_TRUE(WaitFor([&] { return FrameGetFocus() == edit; })) << "Enter focuses the chat line";
    const size_t at = Mark();
    Type(edit, u"hello");
    Press(0x0D);
    ASSERT_TRUE(WaitFor([&] { return !Got(conn, 106, at).empty(); })) << Transcript();
    const std::u16string line = Got(conn, 106, at)[0].fields[0].text;
    EXPECT_EQ(line.substr(line.size() - 5), u"hello");
    EXPECT_TRUE(Got(conn, 68, at).empty()) << "the typed letters do not walk";
}

// The README's automatic login: with the account, the password and the
// character given at start, the login runs by itself into character select,
// where the test account's character is neither restricted nor offered the
// chapter it would lack, and Play enters the world.
TEST_F(KcUiWorldTest, TheAutomaticLoginReachesCharacterSelectFromWhichPlayEntersTheWorld) {
    // As the program's start-up makes them from its command line.
    ParamParseText(u"-email tester@example.invalid -password test-only -character \"Test One\"");
    commandLine = true;
    startAccount = u"tester@example.invalid";
    startPassword = u"test-only";
    startCharacter = u"Test One";
    LaidOut().clear();
    FrTextSetWatchForTest(NoteLaidOut);
    StartToTheLoginScreen();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([] { return UiGetScreen() == kUiScreenCharSelect && UiPregameGetSlotCount() >= 2; }))
        << "screen " << UiGetScreen() << "\n"
        << Transcript();
    const u32 select = FrameGetChild(pregame, kUiPregameCharSelect);
    ASSERT_NE(select, 0u);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(select, kUiChSelectPurchase) != 0; })) << "the store's offer";
    Steps(20);
    FrTextSetWatchForTest(nullptr);
    EXPECT_FALSE(WasLaidOut(u"Playing this character needs")) << "the account owns its characters' chapters";
    const u32 restrict = FrameGetChild(select, kUiChSelectTxtCharRestrict);
    EXPECT_TRUE(restrict == 0 || FrFrameFromId(restrict)->content.alpha == 0.0f) << "no restriction shows";
    const u32 play = FrameGetChild(select, kUiChSelectPlay);
    ASSERT_NE(play, 0u);
    ASSERT_TRUE(FrameIsEnabled(play));
    CtlBtnClick(play);
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameWorld) != 0; }))
        << "screen " << UiGetScreen() << "\n"
        << Transcript();
    // The loading screen's three-second fade, in tenth-second frames.
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) == 0; }, 100));
    EXPECT_EQ(AgIsAgentKnown(world.agent), 1u);
}

// Escape of the default key map opens the game menu; its "Character Select"
// goes back to character select with the characters listed.
TEST_F(KcUiWorldLeaveTest, EscapeOpensTheMenuWhoseCharacterSelectLeadsBack) {
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    // The camera the map's entry gives, then a drag of 300 pixels up: the
    // next entry starts from the entry's camera again, not from this one.
    const float entryPitch = GmCamGetState()->goalPitch, entryDistance = GmCamGetState()->goalDistance;
    RightDrag(0, -300);
    if (HasFatalFailure()) return;
    ASSERT_GT(std::fabs(GmCamGetState()->goalPitch - entryPitch), 0.1f) << "the drag pitches the camera";
    Press(0x1B);
    const auto menu = [] { return FrameGetChild(UiRootGet(), kUiRootExitMenu); };
    ASSERT_TRUE(WaitFor([&] { return menu() != 0; })) << "Escape opens the menu";
    const u32 back = FrameGetChild(menu(), DLG_MSG_CHILD_BUTTON4);
    ASSERT_NE(back, 0u) << "the menu offers character select";
    CtlBtnClick(back);
    ASSERT_TRUE(WaitFor([] { return UiGetScreen() == 2 && UiPregameGetSlotCount() >= 2; }))
        << "screen " << UiGetScreen() << Transcript();
    EXPECT_EQ(std::u16string(UiPregameGetSlotName(0)), u"Test One");
    EXPECT_EQ(FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGameWorld), 0u) << "the world view is gone";
    // Character select's download indicator draws no connection quality:
    // the game connection whose latency the world showed is closed.
    const u32 status = FrameGetChild(FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGamePregame), kUiPregameStatus);
    ASSERT_NE(status, 0u);
    EXPECT_TRUE(WaitFor([&] { return DnStatQuality(status) == 3; })) << "quality " << DnStatQuality(status);
    // A second Play in the same process enters the map again, on a new game
    // connection, and the world view stands with the own character.
    const size_t at = Mark();
    pregame = FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGamePregame);
    ASSERT_NE(FrameGetChild(pregame, kUiPregameCharSelect), 0u);
    FrameSendMessage(FrameGetChild(pregame, kUiPregameCharSelect), kUiChSelectPlayName, uintptr_t(u"Test One"), 0);
    u32 again = 0;
    ASSERT_TRUE(WaitFor([&] {
        const auto& events = Events();
        for (size_t i = at; i < events.size(); ++i)
            if (events[i].kind == loopsrv::EventKind::Recv && events[i].role == loopsrv::Role::Game &&
                events[i].msg.code == 151)
                return again = events[i].conn, true;
        return false;
    })) << "the map is entered again\n"
        << Transcript();
    EXPECT_NE(again, conn);
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameWorld) != 0; })) << "screen " << UiGetScreen();
    // The loading screen's three-second fade, in tenth-second frames.
    ASSERT_TRUE(WaitFor([&] { return FrameGetChild(game, kUiGameLoad) == 0; }, 100));
    EXPECT_EQ(AgIsAgentKnown(world.agent), 1u);
    EXPECT_EQ(AvIsBodyWhole(world.agent), 1u);
    EXPECT_FLOAT_EQ(GmCamGetState()->goalPitch, entryPitch) << "the map's own camera again";
    EXPECT_FLOAT_EQ(GmCamGetState()->goalDistance, entryDistance);
}

// The menu's "Log out" reaches the login screen as soon as the server has
// closed the game connection on the client's goodbye. The program's clock
// stands still meanwhile: the client's own close delay, four seconds of a
// world that no longer moves, plays no part.
TEST_F(KcUiWorldLeaveTest, LogOutFromTheMenuReachesTheLoginScreenWithoutWaitingOutTheCloseDelay) {
    ASSERT_NE(IntoTheWorld(), 0u);
    Press(0x1B);
    const auto menu = [] { return FrameGetChild(UiRootGet(), kUiRootExitMenu); };
    ASSERT_TRUE(WaitFor([&] { return menu() != 0; })) << "Escape opens the menu";
    const u32 out = FrameGetChild(menu(), DLG_MSG_CHILD_BUTTON6);
    ASSERT_NE(out, 0u) << "the menu offers to log out";
    CtlBtnClick(out);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (UiGetScreen() != kUiScreenLogin && std::chrono::steady_clock::now() < until) {
        StepAfter(0);
        Enter();
        GcFlushSends();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(UiGetScreen(), kUiScreenLogin) << Transcript();
    EXPECT_EQ(FrameGetChild(FrameGetChild(UiRootGet(), kUiRootGame), kUiGameWorld), 0u) << "the world view is gone";
}

// The world is heard: the sound engine plays into a WAV file as the program
// does with KORVANE_AUDIO=wav:<file>, while the character walks by key and by
// click and goes back to character select through the menu.
class KcUiWorldSoundTest : public KcUiWorldActTest {
protected:
    KcUiWorldSoundTest() { serverOnTheProgramsClock = true; }
    struct Play {
        std::u16string name;
        Vec3 at;
        double clock;
        float own[2];  // where the own character stood
    };
    static std::vector<Play>& Plays() {
        static std::vector<Play> plays;
        return plays;
    }
    static HSound Recording(const char16_t* name, u32 flags, const SndVector& p, float value) {
        Play play{name, {p.x, p.y, p.z}, AvTriggerGetClock(), {}};
        AgGetAgentPosition2D(play.own, ChCliGetOwnAgentId());
        Plays().push_back(play);
        HSound h = SndPlayAt(name, flags, p, value);
        return h;
    }
    void SetUp() override {
        KcUiWorldActTest::SetUp();
        if (HasFatalFailure()) return;
        wav = folder.Native("world.wav");
        setenv("KORVANE_AUDIO", ("wav:" + wav).c_str(), 1);
        Plays().clear();
        static AvSoundCalls calls;
        calls = AvSound();
        calls.playAt = Recording;
        AvSetSoundHooksForTest(&calls);
    }
    void OnUiStarted() override {
        SndSetMapServices(MapExists, static_cast<u32 (*)(const float*, const float*, u32, float*)>(
                                                    MapQueryLineOfSight));
        InStep([] {
            SndInitialize(1);
            // The preferences' default volumes (the harness starts the
            // interface on a zeroed login record, which mutes them).
            for (u32 category = 0; category < 5; ++category) SndSetCategoryVolume(category, 0.75f);
        });
        sounding = SndIsOff() == 0;
    }
    void TearDown() override {
        // On the game thread, as the program's quit does.
        if (live && sounding) InStep([] { SndShutdown(); });
        ISndMain::ResetState();
        SndSetMapServices(nullptr, nullptr);
        AvSetSoundHooksForTest(nullptr);
        unsetenv("KORVANE_AUDIO");
        KcUiWorldActTest::TearDown();
    }
    // sox's statistics line of the recording, e.g. "RMS lev dB".
    double SoxStat(const std::string& what) {
        const std::string command = "sox '" + wav + "' -n stats 2>&1";
        FILE* p = popen(command.c_str(), "r");
        if (!p) return NAN;
        char line[256];
        double value = NAN;
        while (std::fgets(line, sizeof line, p)) {
            const std::string l = line;
            if (l.rfind(what, 0) == 0) value = std::strtod(l.c_str() + what.size(), nullptr);
        }
        pclose(p);
        return value;
    }
    std::string wav;
    bool sounding = false;
};

TEST_F(KcUiWorldSoundTest, WalkingAndClickingInTheWorldIsHeardWithAStepForEachFoot) {
    const u32 conn = IntoTheWorld();
    ASSERT_TRUE(sounding) << "the sound engine did not start on the WAV sink";
    ASSERT_NE(conn, 0u);
    const host::WinId w = host::WinId(window);
    // Forward on W, back on S, each for a second and a half of the world's
    // clock, then two clicks on the ground ahead.
    const size_t before = Plays().size();
    std::vector<std::pair<double, double>> held;  // the keys' times on the world's clock
    for (u32 key : {u32('W'), u32('S')}) {
        host::InjectVk(w, key, true);
        const double down = AvTriggerGetClock();
        Steps(95);
        held.push_back({down, AvTriggerGetClock()});
        host::InjectVk(w, key, false);
        Steps(40);
    }
    s32 x = 0, y = 0;
    ViewCentre(&x, &y);
    for (s32 k = 0; k < 2; ++k) {
        host::InjectMouseButton(w, 0, true, x - 80 + 160 * k, y);
        Steps(1);
        host::InjectMouseButton(w, 0, false, x - 80 + 160 * k, y);
        Steps(60);
    }
    // Back to character select through the menu: the world view's leaving
    // sound closes the run.
    Press(0x1B);
    const auto menu = [] { return FrameGetChild(UiRootGet(), kUiRootExitMenu); };
    ASSERT_TRUE(WaitFor([&] { return menu() != 0; }));
    CtlBtnClick(FrameGetChild(menu(), DLG_MSG_CHILD_BUTTON4));
    ASSERT_TRUE(WaitFor([] { return UiGetScreen() == 2; }));
    Steps(30);

    // The steps: the feet's sounds in turn, one at each of the run's two
    // step events, so evenly spaced on the world's clock, each where the
    // character stands.
    char16_t left[8] = {}, right[8] = {};
    FileIdToName(14740, left);
    FileIdToName(14741, right);
    std::vector<Play> steps;
    for (size_t i = before; i < Plays().size(); ++i)
        if (Plays()[i].name == left || Plays()[i].name == right) steps.push_back(Plays()[i]);
    ASSERT_GE(steps.size(), 6u) << "three seconds of walking take steps";
    // The view follows its agent a few frames behind.
    for (const Play& p : steps)
        EXPECT_LT(std::hypot(p.at.x - p.own[0], p.at.y - p.own[1]), 200.0f) << "the step sounds at the character";
    // Within one held key's walk: a walk that stops and starts again may
    // begin with either foot.
    std::vector<double> gaps;
    for (size_t i = 1; i < steps.size(); ++i) {
        const bool oneWalk = std::any_of(held.begin(), held.end(), [&](const auto& h) {
            return steps[i - 1].clock >= h.first && steps[i].clock <= h.second;
        });
        if (!oneWalk) continue;
        EXPECT_NE(steps[i].name, steps[i - 1].name) << "step " << i << ": the feet take turns";
        gaps.push_back(steps[i].clock - steps[i - 1].clock);
    }
    ASSERT_FALSE(gaps.empty());
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    EXPECT_GT(median, 0.1);
    for (double gap : gaps) EXPECT_NEAR(gap, median, 0.05) << "the steps keep the run's beat";

    // Recorded: the wind, the music, the steps and the clicks' sounds.
    InStep([] { SndShutdown(); });
    sounding = false;
    ASSERT_TRUE(std::filesystem::exists(wav));
    const double rms = SoxStat("RMS lev dB");
    RecordProperty("rms_db", std::to_string(rms));
    EXPECT_GT(rms, -40.0) << "sox hears the recording " << wav;
    EXPECT_GT(SoxStat("Length s"), 1.0);
}

// A held key walks on at the run's pace whatever the length of the frames,
// with the server's time passing as the program's does: a slow machine
// draws few long frames.
class KcUiWorldWalkTest : public KcUiWorldActTest {
protected:
    KcUiWorldWalkTest() { serverOnTheProgramsClock = true; }
};

TEST_F(KcUiWorldWalkTest, AHeldKeyWalksAtOnePaceInFramesOfAnyLength) {
    ASSERT_NE(IntoTheWorld(), 0u);
    const host::WinId w = host::WinId(window);
    const u32 agent = ChCliGetOwnAgentId();
    const auto still = [agent] {
        float v[2];
        AgGetAgentVelocity(v, agent);
        return v[0] == 0 && v[1] == 0 && !ChCliGetOwnMoveFlag();
    };
    struct Case {
        u32 frameMs;
        u32 key;
    };
    // Forward and back in turn, so that the character stays near its spawn;
    // each key's pace in 16 ms frames is the measure for its longer frames.
    const Case cases[] = {{16, 'W'}, {16, 'S'}, {250, 'W'}, {250, 'S'}, {500, 'W'}, {500, 'S'}};
    std::map<u32, float> pace;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frames of " << c.frameMs << " ms, key " << char(c.key));
        ASSERT_TRUE(WaitFor(still)) << "the character stands before the key";
        float start[2];
        AgGetAgentPosition2D(start, agent);
        host::InjectVk(w, c.key, true);
        // Three seconds of the program's clock; the distance walked after each frame.
        std::vector<float> walked;
        for (u32 t = 0; t < 3000; t += c.frameMs) {
            Steps(1, c.frameMs);
            float p[2];
            AgGetAgentPosition2D(p, agent);
            walked.push_back(std::hypot(p[0] - start[0], p[1] - start[1]));
        }
        host::InjectVk(w, c.key, false);
        Steps(1);
        // Over the last two seconds, once the walk is under way.
        const size_t from = walked.size() / 3;
        for (size_t i = from + 1; i < walked.size(); ++i)
            EXPECT_GT(walked[i], walked[i - 1]) << "frame " << i << ": the walk goes on while the key is held";
        const float seconds = float(walked.size() - 1 - from) * float(c.frameMs) / 1000.0f;
        const float p = (walked.back() - walked[from]) / seconds;
        if (c.frameMs == 16) {
            EXPECT_GT(p, 10.0f) << "the character walks";
            pace[c.key] = p;
        } else {
            EXPECT_NEAR(p, pace[c.key], 0.15f * pace[c.key]) << "units a second";
        }
    }
}

// World faults from the server, end to end. The game frame's box for a lost
// connection (16 or 17), or 0.
u32 LostConnectionBox() {
    const u32 game = FrameGetChild(UiRootGet(), kUiRootGame);
    if (!game) return 0;
    return FrameGetChild(game, kUiGameError17) ? FrameGetChild(game, kUiGameError17)
                                               : FrameGetChild(game, kUiGameError16);
}

class KcUiWorldFaultTest : public KcUiWorldTest {
protected:
    void SetFaults(const std::string& spec) {
        loopsrv::Role role;
        u32 ordinal = 0;
        loopsrv::Faults faults;
        std::string why;
        ASSERT_TRUE(loopsrv::FaultParse(spec, &role, &ordinal, &faults, &why)) << why;
        loopsrv::ServerSetFaults(server, role, ordinal, faults);
    }
    // The lost-connection box stands; Return on it leads back to character
    // select, which lists the account's characters again.
    void ExpectTheWayBackToCharacterSelect() {
        ASSERT_TRUE(WaitFor([] { return LostConnectionBox() != 0; })) << "screen " << UiGetScreen() << "\n"
                                                                       << Transcript();
        ExpectOnTheScreen(LostConnectionBox());
        Press(0x0D);
        ASSERT_TRUE(WaitFor([] { return LostConnectionBox() == 0 && UiGetScreen() == kUiScreenCharSelect; }))
            << "screen " << UiGetScreen();
        EXPECT_GE(UiPregameGetSlotCount(), 2);
    }
};

// Hostile agent messages right after the map entry: each is dropped with
// one log line while the program stays in the world; the last two pass the
// tables' lengths, which breaks the framing, and the program leaves the world
// with its error box. No assertion is reached on the way (it would end the
// test program).
TEST_F(KcUiWorldFaultTest, HostileWorldMessagesAreDroppedOneLineEachUntilTheFramingBreaks) {
    kvtest::LogCapture log;
    SetFaults("world:hostile");
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    ASSERT_NE(PlayIntoTheMap(), 0u);
    ASSERT_TRUE(WaitFor([&] { return log.Count("Agent message 42 dropped") > 0; })) << Transcript();
    const struct {
        const char* line;
        u32 count;
    } dropped[] = {
        {"Agent message 46 dropped", 6}, {"Agent message 43 dropped", 1}, {"Agent message 39 dropped", 1},
        {"Agent message 41 dropped", 1}, {"Agent message 35 dropped", 1}, {"Agent message 42 dropped", 1},
        {"Agent message 34 dropped", 2},
    };
    for (const auto& d : dropped) EXPECT_EQ(log.Count(d.line), d.count) << d.line;
    // The own agent stands where it was, and the half message was whole.
    EXPECT_EQ(AgIsAgentKnown(world.agent), 1u);
    Vec3 at{};
    if (AvIsAgentValid(world.agent)) {
        ASSERT_TRUE(AvGetPosition(&at, world.agent));
        EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
    }
    for (const loopsrv::Event& e : Events())
        EXPECT_EQ(loopsrv::EventText(e).find("cannot encode"), std::string::npos) << loopsrv::EventText(e);
    ExpectTheWayBackToCharacterSelect();
}

// The game connection dropped at once, while the map loads: the lost
// connection box stands, and behind it the way back to character select
// rather than the loading screen.
TEST_F(KcUiWorldFaultTest, AConnectionDroppedWhileTheMapLoadsShowsTheLostConnectionBox) {
    SetFaults("world:drop-at-once");
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    FrameSendMessage(FrameGetChild(pregame, kUiPregameCharSelect), kUiChSelectPlayName, uintptr_t(u"Test One"), 0);
    ExpectTheWayBackToCharacterSelect();
}

// The maps cut short in the content archive, as the server serves them: a
// conversion fails on arrival and again after one more fetch; each file is
// given up with one log line naming it, the load fails (146), and the player
// gets the error box and the way back to character select.
TEST_F(KcUiWorldFaultTest, ADamagedMapIsFetchedTwiceThenItsLoadFailsAndLeadsBackToCharacterSelect) {
    kvtest::LogCapture log;
    loopsrv::FileScenario files;
    std::string why;
    ASSERT_TRUE(loopsrv::ContentLoad(contentDat, &files, &why)) << why;
    std::vector<u32> maps;
    for (auto& [base, file] : files.files) {
        if (DnBloatClassify(u32(file.data.size()), file.data.data()) != kDnBloatMap) continue;
        maps.push_back(base);
        file.data.resize(file.data.size() * 2 / 3);
    }
    ASSERT_FALSE(maps.empty());
    loopsrv::ServerSetFileScenario(server, files);
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    const u32 conn = PlayIntoTheMap();
    ASSERT_NE(conn, 0u);
    const std::vector<u32> codes = GameCodes(conn);
    EXPECT_NE(std::find(codes.begin(), codes.end(), 146u), codes.end()) << Transcript();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 151u), 0) << "never loaded";
    const std::vector<std::string> lines = log.Lines();
    u32 givenUp = 0;
    for (const std::string& line : lines) {
        if (line.find("damaged at its source") == std::string::npos) continue;
        ++givenUp;
        bool named = false;
        for (u32 base : maps) {
            char text[16];
            std::snprintf(text, sizeof text, "%#x:", base);
            named = named || line.find(text) != std::string::npos;
        }
        EXPECT_TRUE(named) << line;
    }
    // Every map of the entry's list arrives with the test map, so each is given up once.
    EXPECT_EQ(givenUp, maps.size());
    ExpectTheWayBackToCharacterSelect();
}

// The game connection dropped right after the map entry, in the world.
TEST_F(KcUiWorldFaultTest, AConnectionDroppedInTheWorldLeadsBackToCharacterSelect) {
    SetFaults("world:drop-in-world");
    LogInToCharacterSelect();
    if (HasFatalFailure()) return;
    ASSERT_NE(PlayIntoTheMap(), 0u);
    ExpectTheWayBackToCharacterSelect();
}

// The performance line in the running program: started with the perf switch,
// the world view shows "Perf" with the figures of its line.

class KcUiPerfLoopTest : public KcUiWorldActTest {};

TEST_F(KcUiPerfLoopTest, StartedWithThePerfSwitchTheWorldViewShowsItsLine) {
    // As the program's start-up makes it from its command line.
    ParamParseText(u"-perf");
    commandLine = true;
    LaidOut().clear();
    FrTextSetWatchForTest(NoteLaidOut);
    const u32 conn = IntoTheWorld();
    ASSERT_NE(conn, 0u);
    EXPECT_NE(FrameFindChildByNameHash(view, StrHashIW(u"Perf")), 0u);
    // Text 1115 of the content's strings, its figures filled in.
    const bool shown = WaitFor([&] {
        for (const std::u16string& t : LaidOut())
            if (t.compare(0, 6, u"Parts ") == 0 && t.find(u"Frames ") != std::u16string::npos &&
                t.find(u" B/s") != std::u16string::npos && t.find(u'%') == std::u16string::npos)
                return true;
        return false;
    });
    FrTextSetWatchForTest(nullptr);
    EXPECT_TRUE(shown) << "a line of text 1115 with its figures";
}

}  // namespace
}  // namespace kcui
