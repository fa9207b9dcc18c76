// The map's sound regions: the stream, the ambient mix with its default, the
// music region that wins and the default music towards its edge, the four
// voices a channel plays, switching channels off, and the map's frame calls.

#include "MapKit.h"
#include "engine/map/SoundApi.h"
#include "mapwrite/SoundWrite.h"

#include <cmath>
#include <map>

using namespace maptest;

namespace {

struct FakeSound : CRefObject {
    u32 id = 0;
};

struct SoundEvent {
    std::string what;  // "play", "stop", "volume"
    std::u16string name;
    u32 id = 0;
    u32 value = 0;  // play flags or stop fade
    float volume = 0.0f;
};

struct Engine {
    std::vector<SoundEvent> events;
    std::vector<std::u16string> failing;  // names whose play gives no sound
    std::map<u32, std::u16string> names;  // by sound id
    u32 next = 1;

    // The last volume set on each sound still playing, by name.
    std::map<std::u16string, float> Playing() const {
        std::map<u32, float> volume;
        for (const SoundEvent& e : events) {
            if (e.what == "volume") volume[e.id] = e.volume;
            if (e.what == "stop") volume.erase(e.id);
        }
        std::map<std::u16string, float> out;
        for (auto [id, v] : volume) out[names.at(id)] += v;
        return out;
    }
    std::vector<SoundEvent> Of(const std::string& what) const {
        std::vector<SoundEvent> out;
        for (const SoundEvent& e : events)
            if (e.what == what) out.push_back(e);
        return out;
    }
};

Engine& Fake() {
    static Engine engine;
    return engine;
}

constexpr u32 kSndKey = 0x61736E64;

const SoundRegionCalls kFakeCalls = {
    [](const char16_t* name, u32 flags) -> HSound {
        Engine& e = Fake();
        for (const auto& f : e.failing)
            if (f == name) {
                e.events.push_back({"play", name, 0, flags, 0.0f});
                return nullptr;
            }
        auto* s = new FakeSound;
        s->id = e.next++;
        e.names[s->id] = name;
        e.events.push_back({"play", name, s->id, flags, 0.0f});
        return HandleCreate(s, "HSound", kSndKey);
    },
    [](HSound sound, u32 fade) {
        const u32 id = static_cast<FakeSound*>(HandleGetObject(sound, kSndKey))->id;
        Fake().events.push_back({"stop", Fake().names.at(id), id, fade, 0.0f});
    },
    [](HSound sound, float volume) {
        const u32 id = static_cast<FakeSound*>(HandleGetObject(sound, kSndKey))->id;
        Fake().events.push_back({"volume", Fake().names.at(id), id, 0, volume});
    },
};

// Names by index: "a0".."a4" ambient, "m0".."m2" music, "wind", "theme".
std::u16string NameList(std::initializer_list<const char16_t*> names) {
    std::u16string list;
    for (const char16_t* n : names) list += std::u16string(n) + u'\0';
    return list + u'\0';
}
const std::u16string kNames = NameList({u"a0", u"a1", u"a2", u"a3", u"a4", u"m0", u"m1", u"m2", u"wind", u"theme", u"A0"});
constexpr u16 A0 = 0, M0 = 5, M1 = 6, Wind = 8, Theme = 9, A0Upper = 10;

mapw::SoundRegionRecord Region(s32 x, s32 y, u32 inner, u32 middle, u32 outer, u16 ambient = 0xFFFF,
                               u16 music = 0xFFFF) {
    mapw::SoundRegionRecord r;
    r.ambient = ambient;
    r.music = music;
    r.x = x;
    r.y = y;
    r.inner = inner;
    r.middle = middle;
    r.outer = outer;
    return r;
}

const float kRect[4] = {-3072, -3072, 3072, 3072};

SoundRegions* LoadSet(const mapw::SoundRegionSet& s) {
    const Bytes b = mapw::SoundRegionStream(s);
    return SoundRegionsLoad(kRect, u32(b.size()), b.data(), kNames.c_str());
}

u32 NameRefs() {
    u32 n = 0;
    for (const char16_t* at = kNames.c_str(); *at; at += std::char_traits<char16_t>::length(at) + 1)
        n += SoundNameRefCount(at);
    return n;
}

class SoundRegionsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Fake() = {};
        SoundRegionsSetHooksForTest(&kFakeCalls);
    }
    void TearDown() override {
        SoundRegionsDestroy(m_layer);
        SoundRegionsSetHooksForTest(nullptr);
        EXPECT_EQ(NameRefs(), 0u) << "every shared name released";
    }
    void Use(const mapw::SoundRegionSet& s) {
        m_layer = LoadSet(s);
        ASSERT_NE(m_layer, nullptr);
    }
    void At(float x, float y) { SoundRegionsUpdate(m_layer, {x, y, 0.0f}); }

    SoundRegions* m_layer = nullptr;
};

}  // namespace

TEST(SoundRegionsStream, DecodesRegionsAndLeavesOutRadiiOutOfOrder) {
    mapw::SoundRegionSet s;
    s.defaultAmbient = Wind;
    s.defaultMusic = Theme;
    s.regions = {Region(-300, 40, 100, 150, 200, A0, M0),  // kept
                 Region(0, 0, 0, 10, 20, A0),              // inner 0
                 Region(0, 0, 10, 30, 20, A0),             // middle past outer
                 Region(0, 0, 10, 5, 20, A0),              // middle inside inner
                 Region(7, -9, 100, 100, 100, A0Upper),    // kept: equal radii
                 Region(0, 0, 10, 40, 30, 0xFFFF, 99)};    // skipped before its bad index is looked at
    SoundRegions* layer = LoadSet(s);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(std::u16string(layer->defaultAmbient), u"wind");
    EXPECT_EQ(std::u16string(layer->defaultMusic), u"theme");
    ASSERT_EQ(layer->regions.size(), 2u);
    const SoundRegion& r = layer->regions[0];
    EXPECT_EQ(r.x, -300.0f);
    EXPECT_EQ(r.y, 40.0f);
    EXPECT_EQ(r.inner2, 10000.0f);
    EXPECT_EQ(r.middle2, 22500.0f);
    EXPECT_EQ(r.outer2, 40000.0f);
    EXPECT_EQ(std::u16string(r.music), u"m0");
    // "a0" and "A0" are one shared string.
    EXPECT_EQ(layer->regions[1].ambient, r.ambient);
    EXPECT_EQ(SoundNameRefCount(u"A0"), 2u);
    EXPECT_EQ(layer->regions[1].music, nullptr);
    SoundRegionsDestroy(layer);
    EXPECT_EQ(NameRefs(), 0u);

    // The largest radius the stream holds squares without overflow.
    s.regions = {Region(0, 0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, A0)};
    layer = LoadSet(s);
    ASSERT_NE(layer, nullptr);
    EXPECT_FLOAT_EQ(layer->regions[0].outer2, 1.8446744e19f);
    SoundRegionsDestroy(layer);
}

TEST(SoundRegionsStream, MalformedStreamsFailAndReleaseTheirNames) {
    auto base = [] {
        mapw::SoundRegionSet s;
        s.defaultAmbient = Wind;
        s.defaultMusic = Theme;
        s.regions = {Region(0, 0, 10, 20, 30, A0, M0)};
        return s;
    };
    struct Case {
        const char* what;
        void (*change)(mapw::SoundRegionSet&);
    } cases[] = {
        {"magic", [](mapw::SoundRegionSet& s) { s.magic = 0x6D736E65; }},
        {"version", [](mapw::SoundRegionSet& s) { s.version = 1; }},
        {"no defaults", [](mapw::SoundRegionSet& s) { s.skipChunk = 0; }},
        {"no regions", [](mapw::SoundRegionSet& s) { s.skipChunk = 1; }},
        {"no end", [](mapw::SoundRegionSet& s) { s.skipChunk = 255; }},
        {"default index", [](mapw::SoundRegionSet& s) { s.defaultMusic = 11; }},
        {"region index", [](mapw::SoundRegionSet& s) { s.regions.push_back(Region(0, 0, 10, 20, 30, A0, 11)); }},
        {"count past the records", [](mapw::SoundRegionSet& s) { s.regionCount = 2; }},
    };
    for (const Case& c : cases) {
        mapw::SoundRegionSet s = base();
        c.change(s);
        EXPECT_EQ(LoadSet(s), nullptr) << c.what;
        EXPECT_EQ(NameRefs(), 0u) << c.what;
    }
    // Every truncation of a good stream fails; the whole stream loads.
    const Bytes good = mapw::SoundRegionStream(base());
    for (u32 n = 0; n < good.size(); ++n)
        EXPECT_EQ(SoundRegionsLoad(kRect, n, good.data(), kNames.c_str()), nullptr) << n;
    SoundRegions* layer = SoundRegionsLoad(kRect, u32(good.size()), good.data(), kNames.c_str());
    EXPECT_NE(layer, nullptr);
    SoundRegionsDestroy(layer);
    EXPECT_EQ(SoundRegionsLoad(kRect, u32(good.size()), good.data(), nullptr), nullptr) << "no names";
    EXPECT_EQ(NameRefs(), 0u);
}

TEST_F(SoundRegionsFixture, TheDefaultAmbientSoundFillsWhatTheRegionsLeave) {
    mapw::SoundRegionSet s;
    s.defaultAmbient = Wind;
    // inner 100, outer 700 around (0, -500): 0.5 at the origin; inner 60,
    // outer 260 around (140, 0): 0.75 at the origin.
    s.regions = {Region(0, -500, 100, 100, 700, A0), Region(140, 0, 60, 60, 260, A0),
                 Region(1000, 0, 100, 100, 200, 1)};
    Use(s);
    At(1000, 200);  // exactly on the third region's outer radius
    EXPECT_EQ(Fake().Playing(), (std::map<std::u16string, float>{{u"a1", 0.0f}, {u"wind", 1.0f}}));
    ASSERT_EQ(Fake().Of("play").size(), 2u);
    EXPECT_EQ(Fake().Of("play")[0].value, 0u) << "ambient play flags";

    // Two regions of one sound: two voices scaled from 1.25 to 0.4 and 0.6;
    // the default is not added and the others stop.
    Fake().events.clear();
    At(0, 0);
    const auto plays = Fake().Of("play");
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].name, u"a0");
    EXPECT_EQ(plays[1].name, u"a0");
    std::vector<float> volumes;
    for (const SoundEvent& e : Fake().Of("volume")) volumes.push_back(e.volume);
    std::sort(volumes.begin(), volumes.end());
    EXPECT_EQ(volumes, (std::vector<float>{0.4f, 0.6f}));
    const auto stops = Fake().Of("stop");
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].value, 1000u);
    EXPECT_EQ(stops[1].value, 1000u);
    EXPECT_EQ(m_layer->ambient.voices.size(), 2u);

    // Far from every region the default alone plays, started afresh.
    At(-3000, -3000);
    EXPECT_EQ(Fake().Playing(), (std::map<std::u16string, float>{{u"wind", 1.0f}}));
}

TEST_F(SoundRegionsFixture, WithoutRegionsTheDefaultsPlayOrNothingDoes) {
    Use({});
    At(0, 0);
    At(5, 5);
    EXPECT_TRUE(Fake().events.empty());
    SoundRegionsDestroy(m_layer);
    mapw::SoundRegionSet s;
    s.defaultAmbient = Wind;
    s.defaultMusic = Theme;
    Use(s);
    At(0, 0);
    At(9, 9);
    const auto plays = Fake().Of("play");
    ASSERT_EQ(plays.size(), 2u) << "each started once";
    EXPECT_EQ(plays[0].name, u"wind");
    EXPECT_EQ(plays[1].name, u"theme");
    EXPECT_EQ(plays[1].value, 3u) << "music play flags";
    EXPECT_EQ(Fake().Playing(), (std::map<std::u16string, float>{{u"theme", 1.0f}, {u"wind", 1.0f}}));
}

TEST_F(SoundRegionsFixture, AChannelPlaysItsFourLoudestVoices) {
    mapw::SoundRegionSet s;
    // Five regions about the origin, louder the nearer: a0 loudest.
    for (u16 k = 0; k < 5; ++k) s.regions.push_back(Region(0, 100 * (k + 1), 10, 10, 1000, k));
    Use(s);
    At(0, 0);
    std::map<std::u16string, float> want;
    float total = 0.0f;
    for (u32 k = 0; k < 4; ++k) total += (1e6f - 1e4f * float((k + 1) * (k + 1))) / (1e6f - 100.0f);
    for (u32 k = 0; k < 4; ++k) {
        const std::u16string name = u"a" + std::u16string(1, char16_t(u'0' + k));
        want[name] = (1e6f - 1e4f * float((k + 1) * (k + 1))) / (1e6f - 100.0f) / total;
    }
    const auto playing = Fake().Playing();
    ASSERT_EQ(playing.size(), 4u);
    for (auto [name, v] : want) EXPECT_NEAR(playing.at(name), v, 1e-6f);
    EXPECT_EQ(Fake().Of("play").size(), 4u) << "the quietest never started";

    // Out of every region: the four stop with 1000.
    Fake().events.clear();
    At(3000, 3000);
    const auto stops = Fake().Of("stop");
    ASSERT_EQ(stops.size(), 4u);
    for (const SoundEvent& e : stops) EXPECT_EQ(e.value, 1000u);
    EXPECT_TRUE(Fake().Playing().empty());
    EXPECT_TRUE(m_layer->ambient.voices.empty());
}

// A voice this update did not set stops before the four loudest current ones
// are chosen, so it never costs a current voice its place.
TEST_F(SoundRegionsFixture, AVoiceNotSetStopsAndTheFourLoudestCurrentOnesPlay) {
    // Six regions: the wind region alone at (-2300, 0), and a0..a4 about the
    // origin, louder the nearer.
    mapw::SoundRegionSet s;
    for (u16 k = 0; k < 5; ++k) s.regions.push_back(Region(0, 50 * (k + 1), 10, 10, 2000, k));
    s.regions.push_back(Region(-2300, 0, 10, 10, 2000, Wind));
    Use(s);
    At(-2300, 0);  // the wind region alone
    ASSERT_EQ(Fake().Playing().size(), 1u);
    Fake().events.clear();
    At(0, 0);
    std::vector<std::u16string> started;
    for (const SoundEvent& e : Fake().Of("play")) started.push_back(e.name);
    EXPECT_EQ(started, (std::vector<std::u16string>{u"a0", u"a1", u"a2", u"a3"}));
    const auto stops = Fake().Of("stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].name, u"wind");
    EXPECT_EQ(stops[0].value, 1000u);
    EXPECT_EQ(Fake().Playing().count(u"a4"), 0u) << "the quietest is left out";
    EXPECT_EQ(m_layer->ambient.voices.size(), 4u);
}

// A region whose inner radius is its outer one plays fully inside and is
// silent on its circle, as every region is there.
TEST_F(SoundRegionsFixture, ARegionWithoutARampIsFullInsideAndSilentOnItsCircle) {
    mapw::SoundRegionSet s;
    s.regions = {Region(0, 0, 100, 100, 100, A0)};
    Use(s);
    const struct {
        float x, volume;
    } cases[] = {{50, 1.0f}, {100, 0.0f}, {0, 1.0f}};
    for (const auto& c : cases) {
        At(c.x, 0);
        EXPECT_EQ(Fake().Playing(), (std::map<std::u16string, float>{{u"a0", c.volume}})) << c.x;
    }
}

TEST_F(SoundRegionsFixture, MusicFollowsTheRegionAndTheDefaultTakesOverAtItsEdge) {
    mapw::SoundRegionSet s;
    s.defaultMusic = Theme;
    s.regions = {Region(0, 0, 100, 200, 300, 0xFFFF, M0)};
    Use(s);
    struct Step {
        float x;
        std::map<std::u16string, float> playing;
    } steps[] = {
        {50, {{u"m0", 1.0f}}},
        {150, {{u"m0", (40000.0f - 22500.0f) / 30000.0f}}},
        {250, {{u"theme", (62500.0f - 40000.0f) / 50000.0f}}},
        {300, {{u"theme", 1.0f}}},
        {400, {{u"theme", 1.0f}}},
        {0, {{u"m0", 1.0f}}},
    };
    for (const Step& step : steps) {
        At(step.x, 0);
        const auto playing = Fake().Playing();
        ASSERT_EQ(playing.size(), step.playing.size()) << step.x;
        for (auto [name, v] : step.playing) EXPECT_NEAR(playing.at(name), v, 1e-6f) << step.x;
    }
    // The region's music stopped with 1000 at 250; theme at 0.
    const auto stops = Fake().Of("stop");
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].name, u"m0");
    EXPECT_EQ(stops[0].value, 1000u);
    EXPECT_EQ(stops[1].name, u"theme");
    for (const SoundEvent& e : Fake().Of("play")) EXPECT_EQ(e.value, 3u);
}

TEST_F(SoundRegionsFixture, OneMusicRegionWins) {
    // The first music region B at the origin (inner 100, middle 200, outer
    // 300); a second region R at (r, 0) with the same radii. The listener
    // stands at (l, 0).
    struct Case {
        float r, l;
        const char16_t* wins;
    } cases[] = {
        {60, 25, u"m0"},    // inside both inner radii, nearer B
        {60, 30, u"m1"},    // inside both at equal distances
        {60, 40, u"m1"},    // inside both, nearer R
        {170, 50, u"m0"},   // inside B's inner, in R's middle band and nearer R
        {250, 150, u"m1"},  // B's middle band, inside R's inner
        {330, 150, u"m0"},  // B's middle band, R's middle band and farther
        {270, 150, u"m1"},  // B's middle band, R's middle band and nearer
        {400, 250, u"m1"},  // B's outer band, R's middle band
        {500, 260, u"m1"},  // both outer bands, nearer R
        {560, 260, u"m0"},  // both outer bands, nearer B
    };
    for (const Case& c : cases) {
        SoundRegionsDestroy(m_layer);
        m_layer = nullptr;
        Fake() = {};
        mapw::SoundRegionSet s;
        s.defaultMusic = Theme;
        s.regions = {Region(0, 0, 100, 200, 300, 0xFFFF, M0), Region(s32(c.r), 0, 100, 200, 300, 0xFFFF, M1)};
        Use(s);
        At(c.l, 0);
        // In the winner's outer band the default plays at a volume set by the
        // winner's distance.
        const float dB = c.l * c.l, dR = (c.l - c.r) * (c.l - c.r);
        const float d = std::u16string(c.wins) == u"m0" ? dB : dR;
        const auto playing = Fake().Playing();
        if (d > 40000.0f) {
            ASSERT_EQ(playing.size(), 1u) << c.r << " " << c.l;
            EXPECT_NEAR(playing.at(u"theme"), (d - 40000.0f) / 50000.0f, 1e-6f) << c.r << " " << c.l;
        } else {
            ASSERT_EQ(playing.size(), 1u) << c.r << " " << c.l;
            EXPECT_EQ(playing.begin()->first, c.wins) << c.r << " " << c.l;
        }
    }
}

TEST_F(SoundRegionsFixture, AFailedSoundIsNotRetriedAndStillCounts) {
    mapw::SoundRegionSet s;
    s.defaultAmbient = Wind;
    s.regions = {Region(0, -500, 100, 100, 700, A0), Region(140, 0, 60, 60, 260, 1)};
    Use(s);
    Fake().failing = {u"a0"};
    At(0, 0);
    At(0, 0);
    u32 tries = 0;
    for (const SoundEvent& e : Fake().Of("play")) tries += e.name == u"a0";
    EXPECT_EQ(tries, 1u);
    EXPECT_NEAR(Fake().Playing().at(u"a1"), 0.6f, 1e-6f) << "0.75 of a total of 1.25";
    EXPECT_EQ(Fake().Playing().count(u"wind"), 0u);
}

TEST_F(SoundRegionsFixture, ASwitchedOffChannelStopsAtOnceAndStartsAfresh) {
    mapw::SoundRegionSet s;
    s.defaultAmbient = Wind;
    s.defaultMusic = Theme;
    Use(s);
    At(0, 0);
    Fake().events.clear();
    SoundRegionsEnable(m_layer, 0, 1);
    const auto stops = Fake().Of("stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].name, u"theme");
    EXPECT_EQ(stops[0].value, 500u);
    EXPECT_TRUE(m_layer->music.voices.empty());
    At(0, 0);
    EXPECT_TRUE(Fake().Of("play").empty()) << "music off, the ambient sound plays on";
    EXPECT_EQ(Fake().Playing(), (std::map<std::u16string, float>{{u"wind", 1.0f}}));
    SoundRegionsEnable(m_layer, 1, 1);
    At(0, 0);
    ASSERT_EQ(Fake().Of("play").size(), 1u);
    EXPECT_EQ(Fake().Of("play")[0].name, u"theme");
}

// ---------------------------------------------------------------------------
// The map's frame calls

namespace {

class MapSoundFixture : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        Fake() = {};
        SoundRegionsSetHooksForTest(&kFakeCalls);
    }
    void TearDown() override {
        MapClose();
        SoundRegionsSetHooksForTest(nullptr);
        MapFixture::TearDown();
    }
    mapw::Map WithSounds(const mapw::SoundRegionSet& s) {
        mapw::Map m = ClientMap();
        m.chunks.push_back({mapw::DataId(mapw::kLayerSound, mapw::kFormBloated), mapw::SoundRegionStream(s)});
        m.deps.push_back(mapw::Deps(mapw::kLayerSound, {u"forest", u"tavern song", u"theme"}));
        return m;
    }
};

}  // namespace

TEST_F(MapSoundFixture, TheMapPlaysItsRegionsAtTheTargetAndQuietsMusicInCinematics) {
    mapw::SoundRegionSet s;
    s.defaultMusic = 2;
    s.regions = {Region(0, 0, 500, 600, 800, 0, 1)};
    MapContext* map = Load(mapw::Write(WithSounds(s)));
    ASSERT_NE(map, nullptr);
    MapSetCurrent(map);
    MapUpdateView({5000, 0, -300}, {0, 0, 0}, 5, {0, 0, -1}, nullptr);  // the target counts, not the eye
    EXPECT_EQ(Fake().Playing(), (std::map<std::u16string, float>{{u"forest", 1.0f}, {u"tavern song", 1.0f}}));

    Fake().events.clear();
    MapBeginCinematic();
    const auto stops = Fake().Of("stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].name, u"tavern song");
    EXPECT_EQ(stops[0].value, 500u);
    MapUpdateView({0, -1000, -300}, {0, 0, 0}, 6, {0, 0, -1}, nullptr);
    EXPECT_TRUE(Fake().Of("play").empty());
    MapEndCinematic();
    MapUpdateView({0, -1000, -300}, {3000, 0, 0}, 7, {0, 0, -1}, nullptr);
    EXPECT_EQ(Fake().Playing(), (std::map<std::u16string, float>{{u"theme", 1.0f}}));
}

TEST_F(MapSoundFixture, AMapWithoutSoundsIsSilentAndABrokenStreamIsACorruptChunk) {
    MapContext* map = Load(mapw::Write(ClientMap()));
    ASSERT_NE(map, nullptr);
    EXPECT_NE(map->sounds, nullptr) << "created empty";
    MapSetCurrent(map);
    MapUpdateView({0, -1000, -300}, {0, 0, 0}, 5, {0, 0, -1}, nullptr);
    EXPECT_TRUE(Fake().events.empty());
    MapSetCurrent(nullptr);

    mapw::SoundRegionSet s;
    s.defaultAmbient = 7;  // past the three names
    m_log.Clear();
    EXPECT_EQ(Load(mapw::Write(WithSounds(s)), u"bad"), nullptr);
    EXPECT_EQ(m_log.Count("Map 'bad' corrupt chunk 'Sound Bloated Data'"), 1u);
    EXPECT_EQ(SoundNameRefCount(u"forest"), 0u);
}
