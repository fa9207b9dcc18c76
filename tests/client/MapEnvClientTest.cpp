// The mission channel's environment fade (402) and fireworks (428), and the
// cinematics' fade command (20), on a writer-made map with two tagged
// environments.

#include "client/CiCliApi.h"
#include "engine/map/EnvApi.h"
#include "engine/map/Map.h"
#include "engine/map/MapEnv.h"
#include "mapwrite/EnvWrite.h"

#include "CliKit.h"

namespace {

using namespace kvtest;
using loopsrv::Num;

// Each test starts with the map already loaded and current, because the fade and fireworks calls
// act on the current map and not on one passed to them.
class MapEnvClientTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        mapw::Environment e;
        mapw::EnvFog near, far;
        near.start = 111;
        far.start = 222;
        // Fog 0 stays at its defaults. The third index of each region picks its fog, so region 0
        // starts at 111 and region 1 at 222, and tags 1 and 2 name those regions in that order.
        e.fogs = {mapw::EnvFog{}, near, far};
        e.regions = {{{0, 0, 1, 0, 0, 0, 0, 0}, 0, 0, 100, 200}, {{0, 0, 2, 0, 0, 0, 0, 0}, 1000, 1000, 100, 200}};
        e.tags = {{1, 0, 0}, {2, 1, 0}};
        mapw::Map m;
        m.chunks.push_back({mapw::DataId(mapw::kLayerEnvironment, mapw::kFormBloated), mapw::EnvironmentStream(e)});
        const mapw::Bytes image = mapw::Write(m);
        MsProgress p;
        MsProgressInit(&p, nullptr, 0);
        MapContext* map = MapLoadImage(0, u"env.map", 0, u32(image.size()), image.data(), &p);
        ASSERT_NE(map, nullptr);
        ASSERT_NE(map->environment, nullptr);
        MapSetCurrent(map);
    }
    void TearDown() override {
        MapSetCurrent(nullptr);
        CiCliSetServices(nullptr);
        CliTest::TearDown();
    }
    // This needs a current map: it reads through the pointer without a check, so don't call it
    // after MapSetCurrent(nullptr).
    static EnvLayer* Env() { return MapGetCurrent()->environment; }
};

TEST_F(MapEnvClientTest, FadeMessageCopiesFromTheFirstSettingToTheSecond) {
    // From setting 2 to setting 1: the environment tagged 1 takes tag 2's values.
    ASSERT_TRUE(Send({402, {Num(2), Num(1), Num(1500)}}));
    // The values are read without stepping any time, so the settings take the target at once
    // although the message gives 1500 ms.
    EXPECT_EQ(EnvGetRegion(Env(), 0).fog.fogStart, 222.0f);
    EXPECT_EQ(EnvGetRegion(Env(), 1).fog.fogStart, 222.0f);
    // Region 1 lies at x 1000, so 0 here shows that the fade copies the look of the environment
    // and not its place.
    EXPECT_EQ(EnvGetRegion(Env(), 0).x, 0.0f);
}

TEST_F(MapEnvClientTest, FireworksMessageStartsAndEndsTheShow) {
    ASSERT_TRUE(Send({428, {Num(1)}}));
    EXPECT_EQ(EnvFireworksRunning(Env()), 1u);
    EXPECT_EQ(EnvGetDefault(Env()).light.lightIntensity, 0.2f);
    EnvLightParams light;
    // The light is read through the map as well, to show that the override reaches callers that
    // don't hold the environment layer.
    MapGetEnvLight(1, &light);
    EXPECT_EQ(light.lightIntensity, 0.2f);
    ASSERT_TRUE(Send({428, {Num(2)}}));
    EXPECT_EQ(EnvFireworksRunning(Env()), 0u);
    EXPECT_NE(EnvGetDefault(Env()).light.lightIntensity, 0.2f);
    // Between maps the calls do nothing.
    MapSetCurrent(nullptr);
    ASSERT_TRUE(Send({428, {Num(0)}}));
    ASSERT_TRUE(Send({402, {Num(2), Num(1), Num(0)}}));
}

TEST_F(MapEnvClientTest, CinematicCommandFadesFromWordFourToWordFive) {
    static const CiCliServices services = [] {
        CiCliServices s{};
        // The cinematic code reaches the map only through this table, so the real MapEnvFade goes
        // in and the other entries stay null.
        s.MapEnvFade = MapEnvFade;
        return s;
    }();
    CiCliSetServices(&services);
    // No extra bytes; command 20 in scene 1 at 0 ms: from 1, to 2, over 0.5 s.
    std::vector<u8> script = {0, 20, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0xF4, 0x01};
    const u32 n = u32(script.size());
    ASSERT_TRUE(Send({264, {Num(n), loopsrv::Bytes(script)}}));
    // A chunk of no bytes closes the script; only then do 263 and 260 begin it and choose scene 1,
    // the scene the command belongs to.
    ASSERT_TRUE(Send({264, {Num(0), loopsrv::Bytes({})}}));
    ASSERT_TRUE(Send({263, {}}));
    ASSERT_TRUE(Send({260, {Num(1)}}));
    float eye[3] = {}, at[3] = {}, fov = 0;
    u32 flags = 0;
    // The command runs in this step. 0.1 s is less than the fade's 0x01F4 = 500 ms, yet both
    // regions already read 111, tag 1's value.
    CiCliStep(eye, at, 0.1f, &fov, &flags);
    EXPECT_EQ(EnvGetRegion(Env(), 1).fog.fogStart, 111.0f);
    EXPECT_EQ(EnvGetRegion(Env(), 0).fog.fogStart, 111.0f);
}

}  // namespace
