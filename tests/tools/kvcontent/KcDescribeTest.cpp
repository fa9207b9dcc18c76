// Description files of the content set: models and maps the tool refuses,
// each with its message, the one-line block model that the pregame set keeps
// writing byte for byte, and a written map read back by the program.
#include "KcTestKit.h"

#include "base/rtl/Crc.h"
#include "engine/map/EnvApi.h"
#include "engine/map/EnvLayer.h"
#include "engine/map/LocApi.h"
#include "engine/map/ShrLayer.h"
#include "engine/map/SoundApi.h"
#include "engine/map/MapData.h"
#include "engine/map/MapWater.h"
#include "engine/map/PrProp.h"
#include "base/rtl/ByteLe.h"
#include "graphics/d3d9/Dx9Effect.h"
#include "graphics/material/GrMatFile.h"
#include "host/gpu/ShaderWriter.h"
#include "avatars/AvSoundKeys.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Riff.h"
#include "kvcontent/KcMap.h"
#include "kvcontent/KcMaterial.h"
#include "kvcontent/KcModel.h"
#include "models/MdlDecomp.h"
#include "models/MdlLoad.h"
#include "net/LogCapture.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace kvcontent;

namespace {

const char kSkeleton[] =
        "bone root\n"
        "bone body root at 0 0 -90\n"
        "bone head body at 0 0 -165\n"
        "sequence 0x10 1.0\n"
        "bounds 1 40 180 0\n";

const char kWorld[] =
        "[World]\nMapId=0\nInstanceType=0\nDistrict=0\nDistrictRegion=0\nObserver=0\nMap=TestMap\nSpawnX=0\n"
        "SpawnY=0\nPlane=0\nAngle=0\nValue=0\nPlayerId=1\nAgentId=1\nCharacter=Test One\n";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

struct Refused {
    const char* what;
    std::string file;  // written under the content folder
    std::string text;
    std::string message;  // expected in the failure
    std::string row;      // the manifest row it is built from (none for server files)
};

void PrintTo(const Refused& c, std::ostream* os) {
    *os << c.what;
}

// A description is built as a manifest row of its own, and the failure names
// the row and the description's line; a server file names its own line.
class KcDescriptionRefused : public ::testing::TestWithParam<Refused> {};

const std::string kModelRow = "14200\t0\tDescribed\tmodel\t";
const std::string kMapRow = "14700\t0\tTestMap\tmap\tmaps/test.ini\t1";
const std::string kMap = "version 3\nkeys 1 2 3 4\ncamera 0 -1500 -900 0 0 -90\n";
const char kRectRule[] = "the rectangle breaks the rule";
const std::string kMaterialRow = "14200\t0\tDescribedMaterial\tmaterial\tmaterials/m.ini";
const std::string kMaterial = "textures 1\nlayer 6 0x8A\nsampler 0 clamp linear\ntechnique low 1.1 1.1\n";

const Refused kRefused[] = {
        {"a part on a bone the model lacks", "models/part.ini",
         "skeleton skeleton.ini\nbox 20 20 20 bone neck\n", "line 2: the part names a bone the model lacks: 'neck'", ""},
        {"a uv rectangle out of order", "models/part.ini",
         "skeleton skeleton.ini\nbox 20 20 20 bone head uv 0.5 0 0.25 1\n",
         "line 2: expected 'uv U0 V0 U1 V1', fractions with U0 < U1 and V0 < V1", ""},
        {"a uv rectangle past the texture", "models/part.ini",
         "skeleton skeleton.ini\nbox 20 20 20 bone head uv 0 0 1.5 1\n",
         "line 2: expected 'uv U0 V0 U1 V1'", ""},
        {"a rectangle that is not finite", "maps/test.ini", "rect -3072 nan 3072 3072\n" + kMap, kRectRule, kMapRow},
        {"a rectangle out of order", "maps/test.ini", "rect 3072 -3072 -3072 3072\n" + kMap, kRectRule, kMapRow},
        {"a side no multiple of 3072", "maps/test.ini", "rect -3072 -3072 3000 3072\n" + kMap, kRectRule, kMapRow},
        {"a side above 193536", "maps/test.ini", "rect 0 0 196608 3072\n" + kMap, kRectRule, kMapRow},
        {"a mission camera that is not finite", "maps/test.ini",
         "rect -3072 -3072 3072 3072\nversion 3\nkeys 0 0 0 0\ncamera 0 inf 0 0 0 0\n",
         "line 4: the mission camera is not finite", kMapRow},
        {"a prop that is not finite", "maps/test.ini",
         "rect -3072 -3072 3072 3072\n" + kMap + "prop 14720 0 nan 0\n", "line 5: the prop's position is not finite",
         kMapRow},
        {"a world file without a key", "server/world.ini", Replace(kWorld, "AgentId=1\n", ""),
         "server/world.ini: the key AgentId is missing", ""},
        {"a world on map 877", "server/world.ini", Replace(kWorld, "MapId=0", "MapId=877"),
         "server/world.ini:2: bad value for MapId: '877' (a map id below 877)", ""},
        {"a world whose map is no map", "server/world.ini", Replace(kWorld, "Map=TestMap", "Map=FormsFile"),
         "server/world.ini: Map: 'FormsFile' is not a map of the manifest", ""},
        {"a spawn outside the map", "server/world.ini", Replace(kWorld, "SpawnX=0", "SpawnX=3072"),
         "server/world.ini: SpawnX, SpawnY: the spawn lies outside the map's rectangle", kMapRow},
        {"a bone whose parent comes later", "models/skeleton2.ini", "bone root\nbone arm hand\nbone hand root\n",
         "line 2: bone 'arm' names a parent it lacks: 'hand'", ""},
        {"a bone that breaks the depth-first order", "models/skeleton2.ini",
         "bone a\nbone b a\nbone c\nbone d b\nsequence 1 1\n", "bone 'd' does not follow its parent depth-first", ""},
        {"sequences out of key order", "models/skeleton2.ini",
         "bone root\nsequence 0xD2AA1679 1\nsequence 0x80318B6A 1\n", "line 3: sequence keys must be ascending", ""},
        {"a bone's keys out of time order", "models/skeleton2.ini",
         "bone root\nsequence 1 1\nkey root 0.5 0 0 0\nkey root 0.25 0 0 0\n",
         "line 4: a bone's keys must be in time order", ""},
        {"a key past its sequence", "models/skeleton2.ini", "bone root\nsequence 1 1\nkey root 2 0 0 0\n",
         "line 3: the key lies outside its sequence", ""},
        {"bones without a sequence", "models/skeleton2.ini", "bone root\n", "a model with bones needs a sequence", ""},
        {"a pixel program nobody wrote", "materials/m.ini", kMaterial + "pass glow\n",
         "line 5: no pixel program is named 'glow'", kMaterialRow},
        {"a pass before its technique", "materials/m.ini", "textures 1\nlayer 6 0x8A\nsampler 0 clamp linear\npass modulate\n",
         "line 4: a pass before any technique", kMaterialRow},
        {"a layer on a texture the material lacks", "materials/m.ini", "textures 1\nlayer 6 0x8A slot 1\n",
         "line 2: the layer's slot names a texture the material lacks", kMaterialRow},
        {"a sampler on a texture the material lacks", "materials/m.ini", "textures 1\nsampler 2 clamp linear\n",
         "line 2: the sampler names a texture the material lacks", kMaterialRow},
        {"a version that is no version", "materials/m.ini", "textures 1\ntechnique low 1 1.1\n",
         "line 2: expected 'technique NAME VS PS' with versions such as 1.1", kMaterialRow},
        {"a technique without a pass", "materials/m.ini", kMaterial, "the technique 'low' has no pass", kMaterialRow},
        {"no layer for devices without programs", "materials/m.ini",
         "textures 1\nsampler 0 clamp linear\ntechnique low 1.1 1.1\npass modulate\n",
         "a material needs a layer for devices without programs", kMaterialRow},
};

TEST_P(KcDescriptionRefused, TheBuildStopsWithTheReason) {
    const Refused& c = GetParam();
    kctest::ContentFolder folder(true);
    std::filesystem::create_directories(folder.Path("models"));
    std::filesystem::create_directories(folder.Path("maps"));
    folder.Write("models/skeleton.ini", kSkeleton);
    folder.Write("maps/test.ini", "rect -3072 -3072 3072 3072\n" + kMap);
    std::filesystem::create_directories(folder.Path("server"));
    std::filesystem::create_directories(folder.Path("materials"));
    folder.Write(c.file, c.text);
    const std::string row = c.row.empty() && c.file.rfind("models/", 0) == 0 ? kModelRow + c.file : c.row;
    if (!row.empty()) folder.Append("manifest.tsv", row + "\n");
    BuildResult result;
    Failure failure;
    EXPECT_FALSE(folder.Build(&result, &failure)) << c.what;
    const std::string message = failure.Describe();
    if (!row.empty() && row.find(c.file) != std::string::npos) {
        EXPECT_NE(message.find("manifest.tsv:9: " + kvcontent::Split(row, '\t')[2] + ": " + c.file), std::string::npos)
            << c.what << ": " << message;
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    EXPECT_FALSE(std::filesystem::exists(folder.Out() + "/content.dat")) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Descriptions, KcDescriptionRefused, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused>& info) {
                             return kctest::CaseName(info.param.what);
                         });

// A skeleton and a part skinned to it build and pass the tool's own load check.
TEST(KcDescription, ASkeletonAndAPartOnItsBoneBuild) {
    kctest::ContentFolder folder(true);
    std::filesystem::create_directories(folder.Path("models"));
    folder.Write("models/skeleton.ini", kSkeleton);
    folder.Write("models/part.ini", "skeleton skeleton.ini\nbox 20 20 20 bone head uv 0 0 0.5 0.5\nplatform 10 10 bone body\n");
    folder.Append("manifest.tsv", "14200\t0\tSkeleton\tmodel\tmodels/skeleton.ini\n"
                                  "14201\t0\tPart\tmodel\tmodels/part.ini\n");
    BuildResult result;
    Failure failure;
    ASSERT_TRUE(folder.Build(&result, &failure)) << failure.Describe();
}

// The pregame set's one-line sources write the same bytes each time (their
// triangles run clockwise seen from the side that shows, as the device's
// default culling keeps them).
TEST(KcDescription, AOneLineBoxWritesTheSameBytesAsBefore) {
    struct Case {
        const char* source;
        u32 size, crc;
    };
    const Case cases[] = {
            {"box 600 600 4 at 0 0 4 point 36543 0 0 0 texture 14215", 944, 0x18FFE06A},
            {"box 70 70 2 texture 14228", 916, 0xD8C73EF5},
            {"box 40000 40000 40000 at 0 0 20000 inside texture 14215", 916, 0xE2B1FF3E},
    };
    for (const Case& c : cases) {
        std::vector<u8> bytes;
        std::string error;
        ASSERT_TRUE(ModelMake(c.source, &bytes, &error)) << error;
        EXPECT_EQ(bytes.size(), c.size) << c.source;
        EXPECT_EQ(CrcCompute(0, bytes.data(), bytes.size()), c.crc) << c.source;
    }
}

// A box's 'ui' word carries a picture of the set as its interface picture,
// in the chunk the program unpacks for item icons; a picture not yet made is
// refused by name, and a box without the word stays a plain model.
TEST(KcDescription, ABoxCarriesItsInterfacePictureByName) {
    const std::vector<u8> picture = {'D', 'D', 'S', ' ', 1, 2, 3, 4, 5};
    const ModelPictureOf pictures = [&](const std::string& symbol) {
        return symbol == "ShownPicture" ? &picture : nullptr;
    };
    std::vector<u8> bytes;
    std::string error;
    ASSERT_TRUE(ModelMake("box 4 4 4 texture 14215 ui ShownPicture", &bytes, &error, pictures)) << error;
    ASSERT_EQ(RiffGetType(u32(bytes.size()), bytes.data()), 5u);
    HRiff riff = RiffOpen(RIFF_IN_PLACE, u32(bytes.size()), bytes.data());
    u32 size = 0;
    const u8* chunk = static_cast<const u8*>(RiffGetChunk(riff, 4003, &size));
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(std::vector<u8>(chunk, chunk + size), picture);
    RiffReleaseChunk(riff, 4003);
    HandleClose(riff);

    const struct {
        const char* source;
        const char* says;
    } refused[] = {{"box 4 4 4 texture 14215 ui NoSuchPicture", "NoSuchPicture"},
                   {"box 4 4 4 texture 14215 ui", "ui SYMBOL"}};
    for (const auto& c : refused) {
        error.clear();
        EXPECT_FALSE(ModelMake(c.source, &bytes, &error, pictures)) << c.source;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    error.clear();
    EXPECT_FALSE(ModelMake("box 4 4 4 texture 14215 ui ShownPicture", &bytes, &error)) << "no pictures at hand";
    EXPECT_NE(error.find("ShownPicture"), std::string::npos) << error;
    ASSERT_TRUE(ModelMake("box 4 4 4 texture 14215", &bytes, &error, pictures)) << error;
    EXPECT_EQ(RiffGetType(u32(bytes.size()), bytes.data()), 2u);
}

// A box's set-0 bounds: the horizontal radius around the model's origin and
// the heights of its top and base above it, read back by the program's
// skeleton reader. The map's props take their size from the radius.
TEST(KcDescription, ABoxCarriesItsBounds) {
    struct Case {
        const char* source;
        float radius, top, base;
    };
    const Case cases[] = {
            {"box 300 200 120 texture 14215", std::sqrt(150.0f * 150 + 100 * 100), 120, 0},
            {"box 600 600 4 at 10 -20 4 texture 14215", std::sqrt(310.0f * 310 + 320 * 320), 0, -4},
    };
    for (const Case& c : cases) {
        std::vector<u8> bytes;
        std::string error;
        ASSERT_TRUE(ModelMake(c.source, &bytes, &error)) << error;
        MdlBloatOutput bloated;
        ASSERT_TRUE(MdlBloatConvert(u"box", u32(bytes.size()), bytes.data(), &bloated)) << c.source;
        bytes = bloated.model;
        bool found = false;
        for (size_t at = 5; at + 8 <= bytes.size();) {
            u32 id = 0, size = 0;
            std::memcpy(&id, &bytes[at], 4);
            std::memcpy(&size, &bytes[at + 4], 4);
            ASSERT_LE(at + 8 + size, bytes.size());
            if (id == 4001) {
                ModelSkeleton s;
                ASSERT_EQ(MdlLoadParseSkeleton(&s, size, &bytes[at + 8]), 0u) << c.source;
                EXPECT_NEAR(s.bounds[0][0], c.radius, 1e-3f) << c.source;
                EXPECT_EQ(s.bounds[0][1], c.top) << c.source;
                EXPECT_EQ(s.bounds[0][2], c.base) << c.source;
                found = true;
            }
            at += 8 + size;
        }
        EXPECT_TRUE(found) << c.source;
    }
}

// The map of a description as the program reads a fetched one: stored
// Stripped, re-bloated, then loaded (null on any failure, with a test failure).
MapContext* MadeAndLoaded(const MapDescription& d) {
    std::vector<u8> stored;
    std::string error;
    EXPECT_TRUE(MapMake(d, 14700, &stored, &error)) << error;
    char16_t name[8] = {};
    FileIdToName(14700, name);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    TArray<u8> bloated;
    if (!MapBloat(name, u32(stored.size()), stored.data(), 0, MAP_FORM_BLOATED, &progress, &bloated, nullptr, 0))
        return nullptr;
    MsProgressInit(&progress, nullptr, 0);
    return MapLoadImage(0, name, 0, bloated.Count(), bloated.Ptr(), &progress);
}

// The loading screen's material as the tool writes it, read back through the
// program's parsers: the fixed layer draws as the plain material would (stage
// op 7, layer value 274), and the effect is one technique of one pass whose
// pixel program multiplies texture 0 by the vertex colour, over a vertex
// program generated from one coordinate step, sampling clamped and linear.
TEST(KcMaterial, TheLoadingEffectReadsBackAsDescribed) {
    std::vector<u8> bytes;
    std::string error;
    ASSERT_TRUE(MaterialMake(kMaterial + "pass modulate blend alpha\n", &bytes, &error)) << error;
    CIGrMaterialData* data = GrMaterialDataCreate(u32(bytes.size()), bytes.data());
    GrMatParams params;
    ASSERT_TRUE(GrMaterialParseParams(data, &params));
    EXPECT_EQ(params.textureCount, 1u);
    EXPECT_EQ(params.transformCount, 0u);
    GrMatLayers layers;
    ASSERT_TRUE(GrMaterialParseLayers(data, &layers));
    ASSERT_EQ(layers.count, 1u);
    EXPECT_EQ(layers.ops[0], 7u);
    EXPECT_EQ(layers.flags[0], 274u);
    EXPECT_EQ(layers.transforms[0], -1);
    const u8* chunk = GrMaterialDataFindChunk(data, kChunkDx9s);
    ASSERT_NE(chunk, nullptr);
    IDx9::DxEffectBlock block;
    ASSERT_TRUE(Dx9EffectParse(chunk, 8 + u64(chunk[4] | chunk[5] << 8 | chunk[6] << 16 | chunk[7] << 24), &block));
    ASSERT_EQ(block.techniques.size(), 1u);
    const IDx9::DxEffectTechnique& t = block.techniques[0];
    EXPECT_STREQ(t.name, "low");
    EXPECT_EQ(t.minVertex, 0x101u);
    EXPECT_EQ(t.minPixel, 0x101u);
    ASSERT_EQ(t.passes.size(), 1u);
    const IDx9::DxEffectPass& p = t.passes[0];
    EXPECT_EQ(p.vertexProgram, block.programs.size()) << "generated";
    EXPECT_EQ(p.stepCount, 1u);
    ASSERT_EQ(p.samplerCount, 1u);
    ASSERT_EQ(block.samplerSets.size(), 1u);
    // Mask (address u and v, three filters), then clamp, clamp, linear thrice.
    const u32 words[6] = {0xE6, 3, 3, 2, 2, 2};
    ASSERT_EQ(block.samplerSets[0].wordCount, 6u);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(LeGet32(block.samplerSets[0].words + 4 * i), words[i]) << i;
    const IDx9::DxEffectProgram& ps = block.programs[p.pixelProgram];
    EXPECT_EQ(ps.pixel, 1u);
    using R = host::ShaderReg;
    host::ShaderWriter expected(host::ShaderVersion::Ps11);
    expected.tex(R::t(0)).mul(R::r(0), R::t(0), R::v(0));
    std::vector<u8> want;
    for (u32 token : expected.finish())
        for (u32 b = 0; b < 4; ++b) want.push_back(u8(token >> 8 * b));
    EXPECT_NE(std::search(ps.blob, ps.blob + ps.blobBytes, want.begin(), want.end()), ps.blob + ps.blobBytes)
            << "texture 0 times the vertex colour";
    data->Release();
}

}  // namespace

// A map the tool writes goes through the program's readers as a fetched one
// does: stored Stripped, refused as it is, re-bloated and then loaded with
// what was written; its keys are masked for the name it is served under.
TEST(KcMap, TheDefaultEnvironmentGivesTheMapItsFogAndLight) {
    const std::string head = "rect -3072 -3072 3072 3072\nversion 3\nkeys 0 0 0 0\ncamera 0 -1500 -900 0 0 -90\n";
    MapDescription d;
    std::string error;
    EXPECT_FALSE(MapDescribe(head + "environment 608080 5000 5000 C8C8FF\n", &d, &error));
    EXPECT_NE(error.find("environment"), std::string::npos) << error;
    EXPECT_FALSE(MapDescribe(head + "sky 14712\n", &d, &error));  // a sky without an environment
    EXPECT_NE(error.find("sky"), std::string::npos) << error;
    ASSERT_TRUE(MapDescribe(head + "environment 102030 100 900 FF8040\nsky 14712\n", &d, &error)) << error;
    MapContext* map = MadeAndLoaded(d);
    ASSERT_NE(map, nullptr);
    const EnvParams& def = EnvGetDefault(map->environment);
    EXPECT_EQ(def.fog.fogStart, 100.0f);
    EXPECT_EQ(def.fog.fogEnd, 900.0f);
    EXPECT_EQ(def.fog.fogColor[2], 0x10);  // {b, g, r}
    EXPECT_EQ(def.light.lightColor[0], 0x40);
    char16_t sky[8] = {};
    FileIdToName(14712, sky);
    ASSERT_NE(def.sky.sky0, nullptr);
    EXPECT_EQ(std::u16string(def.sky.sky0), std::u16string(sky));
    EXPECT_EQ(def.sky.sky1, nullptr);
    MapDestroy(map);

    // A region with its own fog, blended in by the program.
    for (const char* bad : {"envregion 0 0 200 100 102030 100 900\n", "envregion 0 0 100 200 102030 900 100\n",
                            "envregion 0 0 100 200\n"}) {
        EXPECT_FALSE(MapDescribe(head + "environment 102030 100 900 FF8040\n" + bad, &d, &error)) << bad;
        EXPECT_NE(error.find("envregion"), std::string::npos) << error;
    }
    EXPECT_FALSE(MapDescribe(head + "envregion 0 0 100 200 102030 100 900\n", &d, &error));
    EXPECT_NE(error.find("environment"), std::string::npos) << error;
    ASSERT_TRUE(MapDescribe(head + "environment 102030 100 900 FF8040\nenvregion 500 -500 100 200 AABBCC 50 60\n",
                            &d, &error))
        << error;
    map = MadeAndLoaded(d);
    ASSERT_NE(map, nullptr);
    auto* env = map->environment;
    ASSERT_EQ(env->regions.size(), 1u);
    EnvUpdate(env, 0.1f, {500, -500, 0}, {0, 1, 0});
    EXPECT_EQ(EnvGetFogEnd(env), 60.0f) << "inside the region its fog holds";
    EnvUpdate(env, 0.1f, {-2000, 2000, 0}, {0, 1, 0});
    EXPECT_EQ(EnvGetFogEnd(env), 900.0f);
    MapDestroy(map);
}

// Sound regions reach the map's sound layer with their file-id names, shared
// between regions; bad radii and sounds without an environment are refused.
TEST(KcMap, SoundRegionsReachTheMapsSoundLayer) {
    const std::string head = "rect -3072 -3072 3072 3072\nversion 3\nkeys 0 0 0 0\ncamera 0 -1500 -900 0 0 -90\n";
    MapDescription d;
    std::string error;
    EXPECT_FALSE(MapDescribe(head + "sounds 700 0\n", &d, &error));
    EXPECT_NE(error.find("environment"), std::string::npos) << error;
    for (const char* bad : {"soundregion 0 0 0 10 20 700 0\n", "soundregion 0 0 30 10 20 700 0\n",
                            "soundregion 0 0 10 30 20 700 0\n", "soundregion 0 0 10 20\n"}) {
        EXPECT_FALSE(MapDescribe(head + "environment 608080 5000 15000 C8C8FF\n" + bad, &d, &error)) << bad;
        EXPECT_NE(error.find("soundregion"), std::string::npos) << error;
    }
    ASSERT_TRUE(MapDescribe(head + "environment 608080 5000 15000 C8C8FF\nsounds 700 701\n"
                                   "soundregion -500 200 100 300 600 702 0\nsoundregion 800 -40 50 50 90 702 701\n",
                            &d, &error))
        << error;
    MapContext* map = MadeAndLoaded(d);
    ASSERT_NE(map, nullptr);
    const auto* sounds = map->sounds;
    ASSERT_NE(sounds, nullptr);
    auto named = [](u32 id) {
        char16_t n[8] = {};
        FileIdToName(id, n);
        return std::u16string(n);
    };
    ASSERT_NE(sounds->defaultAmbient, nullptr);
    EXPECT_EQ(std::u16string(sounds->defaultAmbient), named(700));
    EXPECT_EQ(std::u16string(sounds->defaultMusic), named(701));
    ASSERT_EQ(sounds->regions.size(), 2u);
    EXPECT_EQ(sounds->regions[0].x, -500.0f);
    EXPECT_EQ(sounds->regions[0].middle2, 90000.0f);
    EXPECT_EQ(sounds->regions[0].music, nullptr);
    EXPECT_EQ(sounds->regions[0].ambient, sounds->regions[1].ambient) << "one shared name";
    EXPECT_EQ(std::u16string(sounds->regions[1].music), named(701));
    MapDestroy(map);
}

TEST(KcMap, AWrittenMapReadsBackThroughTheProgramsBloatAndLoad) {
    const std::string body = "rect -3072 -3072 3072 6144\nkeys 1 2 3 4294967295\ncamera 0 -1500 -900 0 0 -90\n"
                             "point 0 10 20 3.1415927 7\npoint 1 -30 40 -3.1415927 8\npoint 2 1.5 2.5\n"
                             "prop 14720 -900 600 0\nprop 14721 900 300 -5\nprop 14720 0 1000 0\n";
    char16_t name[8] = {}, other[8] = {};
    FileIdToName(14700, name);
    FileIdToName(14701, other);
    // The props' bloat looks their models up in the default archive: here an
    // empty one, so they stand without outlines.
    filetest::TempFolder folder;
    u32 code = 0;
    HArchive archive = ArchiveOpen(folder.Path("data.dat").c_str(), kFileWrite, &code, nullptr);
    ASSERT_NE(archive, nullptr) << code;
    ArchiveSetDefault(archive);
    auto load = [](const char16_t* as, const TArray<u8>& bytes) {
        MsProgress progress;
        MsProgressInit(&progress, nullptr, 0);
        return MapLoadImage(0, as, 0, bytes.Count(), bytes.Ptr(), &progress);
    };
    for (u32 version : {0u, 3u}) {
        MapDescription d;
        std::string error;
        ASSERT_TRUE(MapDescribe("version " + std::to_string(version) + "\n" + body, &d, &error)) << error;
        std::vector<u8> stored;
        ASSERT_TRUE(MapMake(d, 14700, &stored, &error)) << error;
        TArray<u8> image;
        for (u8 b : stored) image.Add(b);
        {
            kvtest::LogCapture log;
            EXPECT_EQ(load(name, image), nullptr) << "a Stripped image loads only after its bloat";
            EXPECT_EQ(log.Count("missing chunk 'Header Bloated Data'"), 1u);
        }
        MsProgress progress;
        MsProgressInit(&progress, nullptr, 0);
        TArray<u8> bloated;
        ASSERT_TRUE(MapBloat(name, image.Count(), image.Ptr(), 0, MAP_FORM_BLOATED, &progress, &bloated, nullptr, 0));
        MapContext* map = load(name, bloated);
        ASSERT_NE(map, nullptr);
        const float rect[4] = {-3072, -3072, 3072, 6144};
        const u32 keys[4] = {1, 2, 3, 0xFFFFFFFF};
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(map->params.rect[i], rect[i]);
            EXPECT_EQ(map->params.keys[i], keys[i]);
        }
        // A version 0 map reads as version 1; from version 3 on bit 0x20 is set.
        EXPECT_EQ(map->params.word, version ? 3u << 24 | 0x20 : 1u << 24) << version;
        EXPECT_EQ(map->mission.eye.z, -900.0f);
        EXPECT_EQ(map->mission.target.z, -90.0f);
        // Angles are stored as bytes of 2 pi / 254: 0x7F and 0x81.
        const MissionPoint* a = MissionGetPoint(&map->mission, 0, 0);
        const MissionPoint* b = MissionGetPoint(&map->mission, 1, 0);
        ASSERT_TRUE(a && b);
        EXPECT_FLOAT_EQ(a->angle, 3.1415927f);
        EXPECT_FLOAT_EQ(b->angle, -3.1415927f);
        EXPECT_EQ(a->value, 7u);
        EXPECT_EQ(b->x, -30.0f);
        ASSERT_NE(MissionGetPoint(&map->mission, 2, 0), nullptr);
        EXPECT_EQ(MissionGetPoint(&map->mission, 2, 0)->y, 2.5f);
        // The props name their models by file id, each model once in the list.
        const Props* props = map->props;
        ASSERT_NE(props, nullptr);
        ASSERT_EQ(PropsGetCount(props), 3u);
        char16_t pillar[8] = {}, block[8] = {};
        FileIdToName(14720, pillar);
        FileIdToName(14721, block);
        EXPECT_EQ(props->props[0]->model->name, pillar);
        EXPECT_EQ(props->props[1]->model->name, block);
        EXPECT_EQ(props->props[2]->model, props->props[0]->model);
        EXPECT_EQ(props->props[1]->position.x, 900.0f);
        EXPECT_EQ(props->props[1]->position.z, -5.0f);
        MapDestroy(map);
        // Served under another file id the same bytes unmask to other keys.
        map = load(other, bloated);
        ASSERT_NE(map, nullptr);
        for (u32 i = 0; i < 4; ++i) EXPECT_NE(map->params.keys[i], keys[i]) << i;
        MapDestroy(map);
    }
    ArchiveSetDefault(nullptr);
    HandleClose(archive);
    EXPECT_TRUE(filetest::WaitClosed(folder.Path("data.dat")));
}

// Locations and shores reach their layers through the map's bloat: the
// compact points in their lists, the chains with their file-id textures;
// malformed statements are refused.
TEST(KcMap, LocationsAndShoresReachTheirLayers) {
    const std::string head = "rect -3072 -3072 3072 3072\nversion 3\nkeys 0 0 0 0\ncamera 0 -1500 -900 0 0 -90\n";
    MapDescription d;
    std::string error;
    for (const char* bad : {"location 2 0 0 0 0\n", "location 0 0 0 4 0\n", "location 0 0 0 0 65536\n",
                            "shore 700 open 0 1 2\n", "shore 700 open 0 1 2 3\n", "shore 700 round 0 1 2 3 4\n",
                            "shore 0 open 0 1 2 3 4\n", "shore 700 open 0 1 2 x 4\n"}) {
        EXPECT_FALSE(MapDescribe(head + bad, &d, &error)) << bad;
        EXPECT_NE(error.find(std::string(bad).substr(0, 5)), std::string::npos) << error;
    }
    ASSERT_TRUE(MapDescribe(head + "location 0 100 200 1.5707964 7\nlocation 1 -5 6 0 65535\nlocation 0 1 2 0 0\n"
                                   "shore 700 open 5 0 0 100 0 200 50\nshore 700 closed 0 -100 -100 -50 -100 -50 -50\n",
                            &d, &error))
        << error;
    MapContext* map = MadeAndLoaded(d);
    ASSERT_NE(map, nullptr);
    const auto* locations = map->locations;
    ASSERT_NE(locations, nullptr);
    ASSERT_EQ(locations->lists[0].size(), 2u);
    ASSERT_EQ(locations->lists[1].size(), 1u);
    EXPECT_EQ(locations->lists[0][0].x, 100.0f);
    EXPECT_FLOAT_EQ(locations->lists[0][0].angle, 1.5707964f);
    EXPECT_EQ(locations->lists[1][0].value, 65534.0f);
    const auto* shores = map->shores;
    ASSERT_NE(shores, nullptr);
    ASSERT_EQ(shores->chains.size(), 2u);
    char16_t texture[8] = {};
    FileIdToName(700, texture);
    EXPECT_EQ(shores->chains[0]->texture, std::u16string(texture));
    EXPECT_EQ(shores->chains[0]->closed, 0u);
    EXPECT_EQ(shores->chains[1]->closed, 1u);
    EXPECT_EQ(shores->chains[0]->height, 5.0f);
    MapDestroy(map);
}

// Every group of the environment, for the default and for a region, with a
// tag and an outline, and the water layer: what the program's stream readers
// take back is what was written, textures by their file-id names.
TEST(KcMap, EveryEnvironmentGroupTagOutlineAndTheWaterLayerReadBack) {
    const std::string head = "rect -3072 -3072 3072 3072\nversion 3\nkeys 0 0 0 0\ncamera 0 -1500 -900 0 0 -90\n"
                             "environment 608080 5000 15000 C8C8FF\n";
    MapDescription d;
    std::string error;
    for (const char* bad : {"region 0 0 100 200\n", "region 0 0 100 200 fog 102030 9 8\n",
                            "region 0 0 100 200 cloud 1 2 3\n", "region 0 0 100 200 wind 1 2 3 256\n",
                            "region 0 0 100 200 rain 1\n", "region 0 0 100 200 fog 102030 1 2 fog 102030 1 2\n",
                            "tag 1 0\n", "region 0 0 1 2 fog 102030 1 2\ntag 1 1\n",
                            "region 0 0 1 2 fog 102030 1 2\ntag 1 0 on\n", "region 0 0 1 2 fog 102030 1 2\npolygon 0 1 2 3 4\n",
                            "region 0 0 1 2 fog 102030 1 2\npolygon 0 1 2 3 4 5\n", "polygon 0 1 2 3 4 5 6\n",
                            "waterlayer 2 14750\n", "waterlayer 0 0\n", "pond 0 0 100 50\n", "clouds 1 2 3 4 5\n"}) {
        EXPECT_FALSE(MapDescribe(head + bad, &d, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(MapDescribe("rect -3072 -3072 3072 3072\nversion 3\nkeys 0 0 0 0\ncamera 0 0 0 0 0 0\nwater 0 1 2 0 0\n",
                             &d, &error));
    EXPECT_NE(error.find("environment"), std::string::npos) << error;

    ASSERT_TRUE(MapDescribe(head +
                                "clouds 14714 230 32 900 255 40\nwind 16 0 0 24\nwater -40 C0204050 A0306080 14713 0\n"
                                "waterlayer 1 14750\n"
                                "region 100 -200 50 400 cloud 14716 128 0 1200 51 8 post 1 2 3 405060 "
                                "fog AABBCC 50 60 light 102030 128 lighttexture 14717 sky 14718 "
                                "water -10 80112233 40445566 14719 14720 wind 64 65 128 2\n"
                                "envregion -500 500 10 20 010203 5 6\n"
                                "polygon 1 0 0 100 0 100 100 0 100\n"
                                "tag 7 0 off\ntag 9 default\n",
                            &d, &error))
        << error;
    MapContext* map = MadeAndLoaded(d);
    ASSERT_NE(map, nullptr);
    const auto* env = map->environment;
    const auto name = [](u32 id) {
        char16_t n[8] = {};
        FileIdToName(id, n);
        return std::u16string(n);
    };
    const auto same = [](const char16_t* a, const std::u16string& b) { return a && std::u16string(a) == b; };
    const EnvParams& def = EnvGetDefault(env);
    EXPECT_TRUE(same(def.cloud.texture, name(14714)));
    EXPECT_EQ(def.cloud.altitude, 900.0f);
    EXPECT_EQ(def.cloud.alphaFade, 32.0f / 256);
    EXPECT_EQ(def.cloud.opacity, 230.0f / 256);
    EXPECT_EQ(def.wind.strength, 24 * 3.90625f);
    EXPECT_EQ(def.water.waterLevel, -40.0f);
    EXPECT_EQ(def.water.waterColor0, 0xC0204050u);
    EXPECT_EQ(def.water.waterColor1, 0xA0306080u);
    EXPECT_TRUE(same(def.water.waterTexture0, name(14713)));
    EXPECT_EQ(def.water.waterTexture1, nullptr);
    EXPECT_EQ(def.fog.fogEnd, 15000.0f) << "the environment's own fog stays";

    ASSERT_EQ(env->regions.size(), 2u);
    const IEnv::Region& r = *env->regions[0];
    EXPECT_EQ(r.params.overrides, 0x1u | 0x2 | 0x4 | 0x8 | 0x20 | 0x40 | 0x80 | 0x100) << "all eight groups";
    EXPECT_EQ(r.params.x, 100.0f);
    EXPECT_EQ(r.params.outer, 400.0f * 400.0f);
    EXPECT_TRUE(same(r.params.cloud.texture, name(14716)));
    EXPECT_EQ(r.params.cloud.altitude, 1200.0f);
    EXPECT_EQ(r.params.post.postColor[0], 0x60);  // {b, g, r}
    EXPECT_EQ(r.params.fog.fogEnd, 60.0f);
    EXPECT_EQ(r.params.light.lightColor[2], 0x10);
    EXPECT_TRUE(same(r.params.lightTexture, name(14717)));
    EXPECT_TRUE(same(r.params.sky.sky0, name(14718)));
    EXPECT_EQ(r.params.water.waterLevel, -10.0f);
    EXPECT_EQ(r.params.water.waterColor1, 0x40445566u);
    EXPECT_TRUE(same(r.params.water.waterTexture1, name(14720)));
    EXPECT_NEAR(r.params.wind.elevation, 65 * 0.024543693f - 6.2831855f, 1e-5);
    EXPECT_EQ(r.params.wind.strength, 2 * 3.90625f);
    const IEnv::Region& fogOnly = *env->regions[1];
    EXPECT_EQ(fogOnly.params.overrides, 0x4u);
    // The outline replaces the circle by its points' bounding circle.
    ASSERT_EQ(fogOnly.polygon.size(), 4u);
    EXPECT_EQ(fogOnly.params.x, 50.0f);
    EXPECT_EQ(fogOnly.params.y, 50.0f);
    EXPECT_EQ(fogOnly.params.inner, 100.0f) << "the fade width, squared";
    ASSERT_EQ(env->tags.size(), 2u);
    ASSERT_NE(r.tag, nullptr);
    EXPECT_EQ(r.tag->id, 7u);
    EXPECT_EQ(r.tag->flags, 1u) << "off";
    ASSERT_NE(env->defTag, nullptr);
    EXPECT_EQ(env->defTag->id, 9u);

    // The water layer: its quality and the 32 frames by name.
    const auto* water = map->water;
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(WaterGetQuality(water), 1u);
    EXPECT_TRUE(same(WaterFrameName(water, 0), name(14750)));
    EXPECT_TRUE(same(WaterFrameName(water, 31), name(14781)));
    MapDestroy(map);
}

// The run's step events and the footsteps: the program's loader finds the
// events in their sequence and every stepped sound key of the walk naming
// the left foot's sound on even places and the right foot's on odd ones.
TEST(KcDescription, StepEventsAndFootstepsReachTheSkeleton) {
    filetest::TempFolder folder;
    std::vector<u8> stored;
    ModelSummary summary;
    std::string error;
    EXPECT_FALSE(ModelDescribe(folder.Native("s.ini"), "bone root\nevent 2 0.1\nsequence 1 1\n", &stored, &summary, &error));
    EXPECT_NE(error.find("event belongs"), std::string::npos) << error;
    EXPECT_FALSE(ModelDescribe(folder.Native("s.ini"), "bone root\nsequence 1 1\nevent 2 1.5\n", &stored, &summary, &error));
    EXPECT_NE(error.find("outside its sequence"), std::string::npos) << error;
    EXPECT_FALSE(ModelDescribe(folder.Native("s.ini"), "bone root\nsequence 1 1\nevent 6 0.6\nevent 2 0.2\n", &stored,
                               &summary, &error));
    EXPECT_NE(error.find("time order"), std::string::npos) << error;
    ASSERT_TRUE(ModelDescribe(folder.Native("s.ini"),
                              "bone root\nsequence 1 2\nsequence 2 0.8\nevent 2 0.2\nevent 6 0.6\n"
                              "footsteps 14740 14741\n",
                              &stored, &summary, &error))
        << error;
    ASSERT_TRUE(ModelCheck(stored, summary, folder.Native(""), &error)) << error;
    MdlBloatOutput bloated;
    ASSERT_TRUE(MdlBloatConvert(u"check", u32(stored.size()), stored.data(), &bloated));
    folder.Write("s.mdl", std::string(bloated.model.begin(), bloated.model.end()));
    ModelGeometry* g = nullptr;
    ModelSkeleton* s = nullptr;
    std::vector<char16_t> path(folder.Native("s.mdl").size() + 1);
    OsStrFromUtf8(path.data(), folder.Native("s.mdl").c_str(), s32(path.size()));
    ModelFileLoad(path.data(), &g, &s, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->sequences.size(), 2u);
    EXPECT_EQ(s->sequences[0].eventCount, 0u);
    ASSERT_EQ(s->sequences[1].eventCount, 2u);
    EXPECT_EQ(s->sequences[1].events[0].value, 2);
    EXPECT_NEAR(s->sequences[1].events[0].seconds, 0.2f, 1e-5);
    EXPECT_EQ(s->sequences[1].events[1].value, 6);
    EXPECT_NEAR(s->sequences[1].events[1].seconds, 0.6f, 1e-5);
    char16_t left[8] = {}, right[8] = {};
    FileIdToName(14740, left);
    FileIdToName(14741, right);
    ASSERT_EQ(s->soundNames.size(), 2u);
    EXPECT_EQ(s->soundNames[0], left);
    EXPECT_EQ(s->soundNames[1], right);
    // The points {key, name, 0} in key order, one per stepped place.
    const u32 n = s->layout.count[kSkSounds];
    const u32 m = u32((s->layout.size[kSkSounds] - 22 * u64(n)) / 12);
    ASSERT_EQ(m, kAvSoundSteppedKeys);
    const u8* points = s->soundEvents + 22 * u64(n);
    for (u32 k = 1; k < m; ++k) EXPECT_LE(LeGet32(points + 12 * (k - 1)), LeGet32(points + 12 * k));
    for (u32 i : {0u, 1u, 2u, 3u, 239u}) {
        const u32 key = AvSoundSteppedKey(i);
        u32 name = ~0u;
        for (u32 k = 0; k < m; ++k)
            if (LeGet32(points + 12 * k) == key) name = LeGet32(points + 12 * k + 4);
        EXPECT_EQ(name, i & 1) << "place " << i;
    }
    if (g) ModelFileDestroyGeometry(g);
    ModelFileDestroySkeleton(s);
}

// A cutout part gets a material of its own that the program's loader reads
// as alpha-tested (the graphics op 1) and drawn from both sides (0x80),
// beside the plain part's opaque one on the same texture.
TEST(KcDescription, ACutoutPartIsAlphaTestedAndSeenFromBothSides) {
    filetest::TempFolder folder;
    std::vector<u8> stored;
    ModelSummary summary;
    std::string error;
    ASSERT_TRUE(ModelDescribe(folder.Native("p.ini"),
                              "bone root\nsequence 1 1\nbox 60 2 70 texture 14723 cutout\nbox 10 10 10 texture 14723\n",
                              &stored, &summary, &error))
        << error;
    ASSERT_TRUE(ModelCheck(stored, summary, folder.Native(""), &error)) << error;
    MdlBloatOutput bloated;
    ASSERT_TRUE(MdlBloatConvert(u"check", u32(stored.size()), stored.data(), &bloated));
    folder.Write("p.mdl", std::string(bloated.model.begin(), bloated.model.end()));
    ModelGeometry* g = nullptr;
    ModelSkeleton* s = nullptr;
    std::vector<char16_t> path(folder.Native("p.mdl").size() + 1);
    OsStrFromUtf8(path.data(), folder.Native("p.mdl").c_str(), s32(path.size()));
    ModelFileLoad(path.data(), &g, &s, nullptr);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->materials.size(), 2u);
    const ModelMaterial& cut = g->materials[g->parts[0].material];
    const ModelMaterial& plain = g->materials[g->parts[1].material];
    EXPECT_EQ(cut.materialFlags & 0x80, 0x80u);
    EXPECT_EQ(g->stages.op[cut.firstStage], 1u);
    EXPECT_EQ(plain.materialFlags & 0x80, 0u);
    EXPECT_EQ(g->stages.op[plain.firstStage], 0u);
    ModelFileDestroyGeometry(g);
    if (s) ModelFileDestroySkeleton(s);
}
