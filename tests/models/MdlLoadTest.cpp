/*
 * Feeds small models built by a test writer to the model loader and checks what comes out:
 * records, flag words, tables and error codes. The path starts with a writer model, which is
 * converted to the runtime layout and split into chunks; these go either straight into the
 * geometry or skeleton parser, or into an archive for a load by name. Tests of the second kind use
 * a fixture that makes its archive the default one and must release loaded records before that
 * archive closes. The table-driven tests edit either the model before conversion or the bytes
 * after it, one change per case.
 */
#include "models/MdlLoad.h"

#include "models/MdlBuild.h"
#include "models/MdlDecomp.h"
#include "models/MdlMaterial.h"

#include "graphics/material/GrMatProgram.h"

#include "MdlTestKit.h"
#include "net/LogCapture.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/FileTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace mdltest;

namespace {

// The runtime chunks of a writer model.
std::map<u32, Bytes> Runtime(const MwModel& m) {
    // Writes the model in its stored form, converts it in memory and splits the result by chunk
    // id. The tests use 4000 for geometry, 4001 for the skeleton and 4008 for the list of
    // animation files.
    Bytes stored = MwWriteModel(m);
    MdlBloatOutput out;
    MdlBloatConvert(u"m", u32(stored.size()), stored.data(), &out);
    return Chunks(out.model);
}

// Gives each test an archive of its own, installed as the default, so the helpers and the loader
// can reach it with a null archive handle. Records taken through Load belong to the fixture; a
// test that calls ModelFileLoad directly has to deal with the record itself.
class MdlLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoEnsureStarted();
        u32 error = 0;
        m_archive = ArchiveOpen(m_path.c_str(), kFileWrite, &error, nullptr);
        ASSERT_NE(m_archive, nullptr) << error;
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        // The order matters: records are released first, which may only park them, then the flush
        // frees the parked ones. After that the default archive is unset before its handle closes,
        // and the wait ends with the file closed before the folder member is destroyed.
        for (ModelGeometry* g : m_geometry) ModelFileDestroyGeometry(g);
        for (ModelSkeleton* s : m_skeletons) ModelFileDestroySkeleton(s);
        ModelCacheFlush();
        ArchiveSetDefault(nullptr);
        HandleClose(m_archive);
        filetest::WaitClosed(m_path);
    }
    // Writes one whole stream of a file id. A failed ASSERT leaves only this helper, not the
    // calling test, so the test then goes on without the stream.
    static void Put(u32 id, u32 stream, const Bytes& bytes) {
        HFile f = ArchiveFileOpen(nullptr, id, stream, kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
    }
    static std::u16string Name(u32 id) {
        // The returned string is read up to its terminator, so a name has at most three units plus
        // the zero in this buffer.
        char16_t n[4];
        FileIdToName(id, n);
        return n;
    }
    // Either output may be null when a test wants just one kind. Each distinct pointer is
    // remembered once, because a second load of the same name can hand out the same record and
    // TearDown must not destroy it twice.
    void Load(const std::u16string& name, ModelGeometry** g, ModelSkeleton** s) {
        ModelFileLoad(name.c_str(), g, s, nullptr);
        if (g && *g && std::find(m_geometry.begin(), m_geometry.end(), *g) == m_geometry.end()) m_geometry.push_back(*g);
        if (s && *s && std::find(m_skeletons.begin(), m_skeletons.end(), *s) == m_skeletons.end())
            m_skeletons.push_back(*s);
    }

    // Members are initialised in declaration order, so the folder has to stand before the path
    // that is built from it.
    filetest::TempFolder m_dir;
    std::u16string m_path = m_dir.Path("data.dat");
    HArchive m_archive = nullptr;
    std::vector<ModelGeometry*> m_geometry;
    std::vector<ModelSkeleton*> m_skeletons;
};

}  // namespace

TEST_F(MdlLoadTest, CacheAndFirstBloat) {
    Put(0x500, 0, MwWriteModel(SmallModel()));
    ModelSkeleton* s = nullptr;
    Load(Name(0x500), nullptr, &s);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sequenceCount, 2u);
    // Loading from stream 0 leaves the converted model in stream 2, so later loads can start
    // there. Only the skeleton was asked for, which is why the geometry is still not cached.
    EXPECT_TRUE(ArchiveStreamExists(nullptr, 0x500, 2));
    EXPECT_EQ(ModelFileIsCached(kMdlKindGeometry, Name(0x500).c_str()), 0u);
    // Stream 0 gone: the geometry comes from stream 2 alone, never bloated again.
    ArchiveFileDelete(nullptr, 0x500);
    // Puts back just the converted stream, wrapped as a container. With stream 0 deleted, a
    // geometry that still loads can't have come from a new conversion.
    Put(0x500, 2, [] {
        Bytes b = MwWriteContainer(2, Runtime(SmallModel()));
        return b;
    }());
    ModelGeometry* g = nullptr;
    ModelSkeleton* again = nullptr;
    Load(Name(0x500), &g, &again);
    // The skeleton comes from the cache as the same pointer, while the geometry in the same call
    // has to be parsed.
    EXPECT_EQ(again, s);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->parts.size(), 2u);
    EXPECT_EQ(g->parts[1].material, 1u);
    EXPECT_EQ(g->parts[0].format, 0x105u);
    EXPECT_EQ(g->flags & 0x40, 0u);
    EXPECT_EQ(g->flags & 0x20, 0x20u);  // model flags bit 0x1000
    EXPECT_EQ(ModelFileIsCached(kMdlKindGeometry, Name(0x500).c_str()), 1u);
}

TEST_F(MdlLoadTest, BrokenSkeletonsAndAnimationFiles) {
    // No bone track: parsed, re-bloated, parsed again, left with defaults.
    MwModel bad = SmallModel();
    // A skeleton without bone tracks is refused with 12. The code is logged twice, once for the
    // first parse and once after the rebloat, while the rebloat itself happens only once.
    bad.tracks.clear();
    Put(0x600, 0, MwWriteModel(bad));
    kvtest::LogCapture log;
    ModelSkeleton* s = nullptr;
    Load(Name(0x600), nullptr, &s);
    EXPECT_EQ(log.Count("Model: rebloating"), 1u);
    EXPECT_EQ(log.Count("(12)"), 2u);
    // The failed load still hands out a record, so the pointer can be read: no sequences, and
    // default bounds.
    EXPECT_EQ(s->sequenceCount, 0u);
    EXPECT_FLOAT_EQ(s->bounds[2][1], 72.0f);

    // An animation file without sequences fails the model's skeleton with 4.
    MwModel anim = SmallModel();
    anim.sequences.clear();
    anim.sounds.clear();
    // Written straight to stream 2, so the loader reads these runtime chunks as they are.
    Put(0x601, 2, MwWriteContainer(2, Runtime(anim)));
    MwModel model = SmallModel();
    std::map<u32, Bytes> chunks = Runtime(model);
    // The list chunk is a little-endian count, here 1, followed by each name as two-byte units
    // with a two-byte zero at the end. A name of n units therefore takes 4 + 2n + 2 bytes.
    Bytes list = {1, 0, 0, 0};
    for (char16_t c : Name(0x601)) list.push_back(u8(c)), list.push_back(u8(c >> 8));
    list.push_back(0), list.push_back(0);
    chunks[4008] = list;
    Put(0x602, 2, MwWriteContainer(2, chunks));
    // Drops the lines of the first half, so the count below covers this model alone.
    log.Clear();
    ModelSkeleton* m = nullptr;
    Load(Name(0x602), nullptr, &m);
    EXPECT_EQ(m->sequenceCount, 0u);
    EXPECT_EQ(log.Count("(2)"), 2u);  // once per parse: a failed skeleton is parsed again
    // The useless animation file is parked like any released record, then freed.
    ModelSkeleton* useless = nullptr;
    // Loaded without the fixture's helper on purpose: the flush below frees this record, and a
    // pointer kept for TearDown would then be dangling.
    ModelFileLoad(Name(0x601).c_str(), nullptr, &useless, nullptr);
    EXPECT_EQ(ModelRecordIsParked(useless), 1u);
    ModelCacheFlush();
    EXPECT_EQ(ModelFileIsCached(kMdlKindSkeleton, Name(0x601).c_str()), 0u);
}

TEST_F(MdlLoadTest, AnAnimationFileLivesAsLongAsItsLastSkeleton) {
    // An ordinary model serves as the animation file here; 0x612 and 0x613 both name it in their
    // lists.
    Put(0x611, 2, MwWriteContainer(2, Runtime(SmallModel())));
    std::map<u32, Bytes> chunks = Runtime(SmallModel());
    Bytes list = {1, 0, 0, 0};
    for (char16_t c : Name(0x611)) list.push_back(u8(c)), list.push_back(u8(c >> 8));
    list.push_back(0), list.push_back(0);
    chunks[4008] = list;
    Put(0x612, 2, MwWriteContainer(2, chunks));
    Put(0x613, 2, MwWriteContainer(2, chunks));

    ModelSkeleton *a = nullptr, *b = nullptr;
    // Both skeletons are destroyed by hand further down, so they must not be entered in the
    // fixture's list as well.
    ModelFileLoad(Name(0x612).c_str(), nullptr, &a, nullptr);
    ModelFileLoad(Name(0x613).c_str(), nullptr, &b, nullptr);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->anims.size(), 1u);
    ModelSkeleton* anim = a->anims[0];
    EXPECT_EQ(b->anims[0], anim);
    // One reference per skeleton that names the file, held on one shared record.
    EXPECT_EQ(anim->refs, 2u);

    ModelFileDestroySkeleton(a);
    EXPECT_EQ(anim->refs, 1u);
    EXPECT_EQ(ModelRecordIsParked(anim), 0u);
    // The last release parks the animation record instead of freeing it, so it can still be read
    // here. After the flush it can't, and the final check therefore asks by name.
    ModelFileDestroySkeleton(b);
    EXPECT_EQ(ModelRecordIsParked(anim), 1u);
    ModelCacheFlush();
    EXPECT_EQ(ModelFileIsCached(kMdlKindSkeleton, Name(0x611).c_str()), 0u);
}

namespace {

// A runtime chunk parsed with the lists the writer model carries.
u32 Parse(u32 chunk, const MwModel& m, const Bytes& b) {
    // The name lists are filled in before the call because the parser checks indices against them;
    // the cases that shorten a list depend on this. A chunk id other than 4000 is parsed as a
    // skeleton.
    if (chunk == 4000) {
        ModelGeometry g;
        g.textures = m.textures;
        g.shaders = m.shaders;
        return MdlLoadParseGeometry(&g, u32(b.size()), b.data());
    }
    ModelSkeleton s;
    s.soundNames = m.soundNames;
    return MdlLoadParseSkeleton(&s, u32(b.size()), b.data());
}

}  // namespace

TEST(MdlLoad, ParseCodes) {
    // A case can act at two points: model edits the writer model before conversion, runtime
    // patches the finished chunk for faults the writer would not produce. A null function leaves
    // that step out, and code 0 means the chunk was accepted.
    struct Case {
        const char* what;
        u32 chunk;
        std::function<void(MwModel&)> model;
        std::function<void(Bytes&)> runtime;
        u32 code;
    } cases[] = {
        {"geometry as written", 4000, nullptr, nullptr, 0},
        {"version", 4000, nullptr, [](Bytes& b) { b[0] = 37; }, 6},
        {"trailing bytes", 4000, nullptr, [](Bytes& b) { b.push_back(0); }, 4},
        {"index at V", 4000, nullptr, [](Bytes& b) { b[84 + 36] = 4; }, 14},
        {"bone index 256", 4000, nullptr,
         [](Bytes& b) {
             // The sum is 264. Setting the byte after it, the high byte of a little-endian value,
             // adds 256 to the bone index there.
             size_t bones = 84 + 36 + 12 + 4 * 32 + 4;
             b[bones + 1] = 1;
         },
         14},
        {"flag-0x400 meshes are skipped", 4000,
         [](MwModel& m) {
             // Thirty bytes: the little-endian words 9, 3 and 1, then zeros. Code 0 also shows
             // that the right length was stepped over, since leftover bytes would give 4.
             Bytes mesh = {9, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
             mesh.resize(mesh.size() + 12, 0);
             m.geometryRaw[0x400] = mesh;
             m.geometryRawCount = 1;
         },
         nullptr, 0},
        {"33 visibility groups", 4000,
         [](MwModel& m) {
             // Each group is a single zero word, so nothing inside a group can be at fault and the
             // number of groups alone is refused.
             m.geometryRaw[0x100] = Bytes(33 * 4, 0);
             m.geometryRawCount = 33;
         },
         nullptr, 28},
        {"item type 6", 4000,
         [](MwModel& m) {
             // One group holding one item: the count 1, then type 6 and a zero word.
             m.geometryRaw[0x100] = {1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
             m.geometryRawCount = 1;
         },
         nullptr, 28},
        {"light animation of light 0", 4000,
         [](MwModel& m) {
             // The all-zero animation names light 0 and is refused although a light exists, so
             // light numbers are not zero-based.
             m.lights = Bytes(28, 0);
             m.geometryRaw[0x40] = Bytes(24, 0);
             m.geometryRawCount = 1;
         },
         nullptr, 20},
        {"skeleton as written", 4001, nullptr, nullptr, 0},
        {"sound name past the list", 4001, [](MwModel& m) { m.soundNames.clear(); }, nullptr, 25},
        {"spawn name past the list", 4001, [](MwModel& m) { m.spawns = {{0, 1, 0}}; }, nullptr, 34},
        {"event range past the events", 4001, [](MwModel& m) { m.sequences[1].endEvent = 3; }, nullptr, 8},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so one edit can't leak into the next.
        MwModel m = SmallModel();
        if (c.model) c.model(m);
        std::map<u32, Bytes> chunks = Runtime(m);
        // Indexing the map creates an empty entry for an absent chunk; the assertion keeps such an
        // entry from being patched or parsed.
        Bytes& b = chunks[c.chunk];
        ASSERT_FALSE(b.empty()) << c.what;
        if (c.runtime) c.runtime(b);
        EXPECT_EQ(Parse(c.chunk, m, b), c.code) << c.what;
    }
}

TEST(MdlLoad, BoundsTriples) {
    // A triple without a record takes its values from one that has them. Kinds 0 and 2 get 10 and
    // 12, and triple 1 then repeats triple 0, giving 10, 10, 12. A lone kind 1 fills all three
    // with 10, and with no records at all the default 36 stays.
    struct Case {
        std::vector<u32> kinds;
        float want[3];  // first value of each triple
    } cases[] = {
        {{}, {36, 36, 36}},
        {{0, 2}, {10, 10, 12}},
        {{1}, {10, 10, 10}},
    };
    for (const Case& c : cases) {
        MwModel m = SmallModel();
        m.bounds.clear();
        for (size_t k = 0; k < c.kinds.size(); ++k) {
            // A record is 16 bytes: the kind, then three floats, of which only the first is set.
            // The value follows the position in the list, not the kind.
            Bytes r(16, 0);
            LePut32(&r[0], c.kinds[k]);
            float v = 10.0f + 2 * k;
            std::memcpy(&r[4], &v, 4);
            m.bounds.insert(m.bounds.end(), r.begin(), r.end());
        }
        Bytes b = Runtime(m)[4001];
        ModelSkeleton s;
        // The model's events refer to this name, and without it the parse would stop with 25
        // before the bounds could be compared.
        s.soundNames = {u"step"};
        ASSERT_EQ(MdlLoadParseSkeleton(&s, u32(b.size()), b.data()), 0u);
        for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(s.bounds[j][0], c.want[j]);
        EXPECT_GE(s.impostorDistance, 3000.0f);
    }
}

TEST(MdlLoad, MaterialConversions) {
    // The clearing rules act on converted bits. Stored 0x000D becomes 0x29, in which 0x8 and 0x20
    // cancel each other; the 0x1 left over is then alone and is cleared too, so the result is 0.
    struct Flags {
        u32 stored, want;
    } flags[] = {
        {0x0001, 0},                   // an address bit alone is cleared
        {0x0005, 0x0009},              // bits 0 and 2
        {0x0007, 0},                   // 0x1 with 0x2 clears both, then 0x8
        {0x000D, 0},                   // 0x8 with 0x20 clears both, then 0x1
        {0x0842, 0x0812},              // bits 1, 6 and 11
        {0x10010, 0x280000},           // bit 16 of a 32-bit source, bit 4
        {0xF780, 0x2C780},             // bits 7..10 and 12..15 pass unchanged, 0x40 alone cleared
    };
    for (const Flags& f : flags) EXPECT_EQ(MdlMatConvertStageFlags(f.stored), f.want) << std::hex << f.stored;
    // Code 12 still converts, to 6, while 13 gives 0.
    const u32 ops[][2] = {{0, 0}, {1, 3}, {6, 13}, {8, 1}, {12, 6}, {13, 0}};
    for (const auto& o : ops) EXPECT_EQ(MdlMatConvertStageOp(o[0]), o[1]) << o[0];
    // Codes 1 to 6 in the low bits come out one lower, and 0 and 7 give 6. Bit 0x20 is carried
    // over and 0xC0 is dropped, so 0xC2 becomes 1. The texture byte takes part as well: with code
    // 5, texture 3 gives 6 but 0x83 gives 4.
    struct Slot {
        u8 code, texture;
        u32 want;
    } slots[] = {{0, 0, 6}, {1, 0, 0}, {6, 0, 5}, {7, 0, 6}, {0x21, 0, 0x20}, {5, 3, 6}, {5, 0x83, 4}, {0xC2, 0, 1}};
    for (const Slot& s : slots) EXPECT_EQ(MdlMatConvertSlot(s.code, s.texture), s.want) << int(s.code);
    // Blend bits 2 and 4 together have a value of their own: 0x06 gives 0x40000, not 0x20000
    // combined with 0x80000.
    struct Blend {
        u8 blend;
        u32 material, texture;
    } blends[] = {{0x01, 0x80, 0}, {0x08, 0x40, 0}, {0x02, 0x20000, 2}, {0x04, 0x80000, 0}, {0x06, 0x40000, 2}, {0x30, 0, 0xC}};
    for (const Blend& b : blends) {
        // Preset to a value no row expects, so a texture result of 0 has to be written by the
        // call.
        u32 texture = 99;
        EXPECT_EQ(MdlMatConvertBlend(b.blend, &texture), b.material) << int(b.blend);
        EXPECT_EQ(texture, b.texture) << int(b.blend);
    }
    // The mapping is not a plain offset: 7 shares the result of 5, 10 gives 15, and 11 drops back
    // to 0.
    const u32 sorts[][2] = {{0, 0}, {5, 5}, {7, 5}, {9, 11}, {10, 15}, {11, 0}, {0x88, 11}};
    for (const auto& s : sorts) EXPECT_EQ(MdlMatConvertSortOrder(u8(s[0])), s[1]) << s[0];
    EXPECT_EQ(MdlMatConvertObstacle(3), 3u);
    EXPECT_EQ(MdlMatConvertObstacle(4), 0u);
    EXPECT_TRUE(MdlMatCheckValueA(-3));
    EXPECT_FALSE(MdlMatCheckValueA(-4));
    // A second is 100000 ticks. Negative times and NaN give 0 and a huge time saturates; this has
    // to be settled before the cast, because converting an out-of-range float to an unsigned
    // integer is undefined in C++.
    const std::pair<float, u32> ticks[] = {{0.5f, 50000}, {1.25f, 125000}, {-1.0f, 0}, {NAN, 0}, {1e30f, 0xFFFFFFFFu}};
    for (const auto& t : ticks) EXPECT_EQ(MdlSecondsToTicks(t.first), t.second) << t.first;
}

namespace {

// Materials of both kinds, a light animation, emitters, obstacles and a
// collision triangle, without mesh parts.
MwModel TableModel() {
    MwModel m;
    m.textures = {u"a.tga", u"b.tga"};
    m.shaders = {u"glow.fx"};
    m.stageFormat = 1;
    MwMaterial a;
    a.blend = 0x03;
    a.sort = 9;
    a.track = 77;
    a.kind = 1;
    // Fields in order: flags, value A, animation key, operation, texture, slot. The values are
    // chosen so that conversion changes them; the second stage's 0x5, 12 and 5 come out as 0x9, 6
    // and 4.
    a.stages = {{0x0009, -1, 0, 1, 0, 1}, {0x0005, 2, 0x55, 12, 0x81, 5}};
    MwMaterial b;
    b.stages = {{0x0040, -2, 0, 13, 1, 0x21}};
    m.materials = {a, b};
    MwShaderMaterial s;
    s.blend = 0x04;
    s.track = 5;
    s.refs = {{0x0105, 0, 0, 0, 1, 2}};
    s.args = {{2, 6, "modelTint"}};
    // The second slot has no animation key, which is one of the two things the flag check on 0x0C
    // looks for.
    s.slots = {{1, 42}, {0, 0}};
    m.shaderMaterials = {s};
    m.lights = Bytes(28, 0);
    MwLightAnim anim;
    // Two colour times go with six colour bytes, three per time, and one intensity time with one
    // intensity.
    anim.colorTimes = {0.5f, 1.25f};
    anim.colors = {1, 2, 3, 4, 5, 6};
    anim.intensityTimes = {2.0f};
    anim.intensities = {3.5f};
    m.lightAnims = {anim};
    // The second field is the material, counted through the plain materials and on into the shader
    // ones: 1 is the second plain material, 2 the shader material, and 3 would name nothing. The
    // first field, 3, makes the referenced bone count 4, to which 0xFFFFFFFF adds nothing.
    m.emitters = {{0xFFFFFFFF, 1, {5, 1, 5}, {}, {}}, {3, 2, {3}, {}, {}}};
    m.obstacleTypes = {2, 7};
    Bytes mesh = {3, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0, 2, 0};
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) {
        u8 w[4];
        std::memcpy(w, &f, 4);
        mesh.insert(mesh.end(), w, w + 4);
    }
    m.collisionMeshes = {mesh};
    return m;
}

}  // namespace

TEST(MdlLoad, GeometryTables) {
    MwModel m = TableModel();
    Bytes b = Runtime(m)[4000];
    ModelGeometry g;
    g.textures = m.textures;
    g.shaders = m.shaders;
    ASSERT_EQ(MdlLoadParseGeometry(&g, u32(b.size()), b.data()), 0u);

    ASSERT_EQ(g.materials.size(), 2u);
    const ModelMaterial& a = g.materials[0];
    // Blend 0x03 combines 0x80 from bit 1 with 0x20000 from bit 2.
    EXPECT_EQ(a.materialFlags, 0x20080u);
    EXPECT_EQ(a.textureFlags, 0x3u);  // blend bit 1, and a stage with 0x20
    EXPECT_EQ(a.sortOrder, 11u);
    EXPECT_EQ(a.colorTrack, 77u);
    EXPECT_EQ(a.blendKind, 1u);
    EXPECT_EQ(a.stageCount, 2u);
    // Material 1 is named by an emitter: sort order 0 becomes 15, flag 8.
    EXPECT_EQ(g.materials[1].firstStage, 2u);
    EXPECT_EQ(g.materials[1].sortOrder, 15u);
    EXPECT_EQ(g.materials[1].textureFlags, 0x8u);
    const ModelStages& st = g.stages;
    // Stages of all plain materials lie in parallel arrays, one after another: entries 0 and 1
    // belong to the first material and entry 2 to the second, whose firstStage is therefore 2.
    EXPECT_EQ(st.flags, (std::vector<u32>{0x21, 0x9, 0x800}));
    EXPECT_EQ(st.valueA, (std::vector<u32>{u32(-1), 2, u32(-2)}));
    EXPECT_EQ(st.animKey, (std::vector<u32>{0, 0x55, 0}));
    EXPECT_EQ(st.op, (std::vector<u32>{3, 6, 0}));
    EXPECT_EQ(st.texture, (std::vector<u32>{0, 0x81, 1}));
    EXPECT_EQ(st.slot, (std::vector<u32>{0, 4, 0x20}));
    EXPECT_EQ(st.valueB, (std::vector<u32>(3, 0)));

    ASSERT_EQ(g.shaderTable.size(), 1u);
    const ModelShaderMaterial& s = g.shaderTable[0];
    EXPECT_EQ(s.materialFlags, 0x80000u);
    EXPECT_EQ(s.textureFlags, 0x9u);  // every shader material, and named by an emitter
    EXPECT_EQ(s.colorTrack, 5u);
    EXPECT_EQ(s.stageCount, 1u);
    EXPECT_EQ(s.endArg, 1u);
    EXPECT_EQ(s.slotCount, 2u);
    ASSERT_EQ(g.stageRefs.size(), 1u);
    EXPECT_EQ(g.stageRefs[0].flags, 0x9u);  // the high byte of the stored flags is dropped
    EXPECT_EQ(g.stageRefs[0].slot, 1u);
    ASSERT_EQ(g.args.size(), 1u);
    EXPECT_STREQ(g.args[0].name, "modelTint");
    EXPECT_EQ(g.args[0].constant, GrMatConstLookupVector("modelTint"));
    EXPECT_EQ(g.args[0].track, 6u);
    ASSERT_EQ(g.constSlots.size(), 2u);
    EXPECT_EQ(g.constSlots[0].animKey, 42u);
    // A slot without a key and a negative value A without 0x800 (stage 0);
    // with every slot keyed and only the 0x800 stage negative, neither flag.
    EXPECT_EQ(g.flags & 0x0C, 0x0Cu);
    MwModel keyed = TableModel();
    keyed.materials[0].stages[0].valueA = 0;
    keyed.shaderMaterials[0].slots[1].second = 7;
    Bytes kb = Runtime(keyed)[4000];
    ModelGeometry kg;
    kg.textures = keyed.textures;
    kg.shaders = keyed.shaders;
    ASSERT_EQ(MdlLoadParseGeometry(&kg, u32(kb.size()), kb.data()), 0u);
    EXPECT_EQ(kg.flags & 0x0C, 0u);

    ASSERT_EQ(g.lightAnims.size(), 1u);
    const u8* la = g.lightAnims[0];
    // A 24-byte head comes first, then the two colour times at 24 and 28, six colour bytes from
    // 32, the intensity time at 38 and its value at 42. The last two are not aligned, so they are
    // read bytewise.
    EXPECT_EQ(LeGet32(la + 24), 50000u);
    EXPECT_EQ(LeGet32(la + 28), 125000u);
    EXPECT_EQ(LeGet32(la + 38), 200000u);
    EXPECT_FLOAT_EQ(F32(la + 42), 3.5f);

    // Points in key order, equal keys in stored order; ranks per emitter.
    const u32 want[][3] = {{1, 0, 0}, {3, 1, 0}, {0, 0, 1}, {2, 0, 2}};
    ASSERT_EQ(g.points.size(), 4u);
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(LeGet32(g.points[k].record), want[k][0]) << k;
        EXPECT_EQ(g.points[k].emitter, want[k][1]) << k;
        EXPECT_EQ(g.points[k].rank, want[k][2]) << k;
    }
    EXPECT_EQ(LeGet32(g.obstacleTypes), 2u);
    // The stored type was 7; types above 3 become 0.
    EXPECT_EQ(LeGet32(g.obstacleTypes + 4), 0u);
    EXPECT_EQ(g.bonesReferenced, 4u);
    EXPECT_EQ(g.flags & 0x03, 0x03u);

    ASSERT_EQ(g.collisionGeosets.handles.size(), 1u);
    CIGrGeoset* geoset = GrGeosetFromHandle(g.collisionGeosets.handles[0]);
    EXPECT_EQ(GrGeosetGetVertexCount(geoset), 3u);
    EXPECT_EQ(GrGeosetGetIndexCount(geoset), 3u);
    EXPECT_EQ(geoset->GetFormat(), GrFvf(GR_FVF_POSITION));
}

TEST(MdlLoad, MaterialAndEmitterCodes) {
    // Runtime offsets in the table model: lights at 84 (28 bytes), the light
    // animation (46), plain materials at 158 (46), shader materials at 204.
    struct Case {
        // The same two edit points as in the parse code table, applied to the table model. The
        // byte offsets hold only while that model keeps its sizes.
        const char* what;
        std::function<void(MwModel&)> model;
        std::function<void(Bytes&)> runtime;
        u32 code;
    } cases[] = {
        {"as written", nullptr, nullptr, 0},
        {"texture past the list", [](MwModel& m) { m.textures.resize(1); }, nullptr, 11},
        {"no texture list, stage flag bit 4",
         [](MwModel& m) {
             // With bit 4 set on every stage, the shader reference included, texture indices are
             // not held against the empty list.
             m.textures.clear();
             for (MwMaterial& mat : m.materials)
                 for (MwStage& st : mat.stages) st.flags |= 0x10;
             m.shaderMaterials[0].refs[0].flags |= 0x10;
         },
         nullptr, 0},
        {"value A -4", [](MwModel& m) { m.materials[0].stages[1].valueA = -4; }, nullptr, 11},
        {"blend kind 8", [](MwModel& m) { m.materials[1].kind = 8; }, nullptr, 11},
        {"shader file past the list", [](MwModel& m) { m.shaders.clear(); }, nullptr, 11},
        {"stage counts past the stages", nullptr,
         [](Bytes& b) {
             // Checks that the offset still hits the stage count before patching it. Raising 2 to
             // 3 makes the materials claim four stages where three are stored.
             EXPECT_EQ(b[158 + 7], 2u);
             b[158 + 7] = 3;
         }, 11},
        {"argument counts short of the header's", nullptr,
         [](Bytes& b) {
             EXPECT_EQ(b[204 + 7], 1u);
             b[204 + 7] = 0;
         }, 11},
        {"stage references past the header's", nullptr,
         [](Bytes& b) {
             EXPECT_EQ(b[204 + 6], 1u);
             b[204 + 6] = 2;
         }, 11},
        {"emitter naming no material", [](MwModel& m) { m.emitters[1].material = 3; }, nullptr, 15},
        {"light animation of light 2", [](MwModel& m) { m.lightAnims[0].light = 2; }, nullptr, 20},
    };
    for (const Case& c : cases) {
        MwModel m = TableModel();
        if (c.model) c.model(m);
        Bytes b = Runtime(m)[4000];
        ASSERT_FALSE(b.empty()) << c.what;
        if (c.runtime) c.runtime(b);
        EXPECT_EQ(Parse(4000, m, b), c.code) << c.what;
    }
}

TEST(MdlLoad, SkeletonRecords) {
    MwModel m = SmallModel();
    MwTexAnim t;
    // The last two values come back as the flags, 3, and the key, 0x77.
    t.values = {0, 0, 0, 3, 0x77};
    t.aTimes = {0, 1000};
    t.aValues = {1, 2, 3, 4, 5, 6};
    m.texAnims = {t};
    // Each begins with its own number, then the sequence id and the variant. The pairs (9,1),
    // (3,0), (9,0), (9,1) sort to records 1, 2, 0, 3; records 0 and 3 tie and must keep their
    // stored order.
    m.deformers = {{0, 9, 1, {4}}, {1, 3, 0, {2, 3}}, {2, 9, 0, {}}, {3, 9, 1, {5}}};
    // Writes words as little-endian bytes and appends loose bytes, for tracks whose values are not
    // whole words.
    auto words = [](std::vector<u32> w, Bytes tail) {
        Bytes b;
        for (u32 x : w) b.insert(b.end(), {u8(x), u8(x >> 8), u8(x >> 16), u8(x >> 24)});
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // Two part-colour tracks, a visibility channel and a one-byte track.
    m.skeletonRaw[0x40] = {2, words({5, 2, 0, 100, 0xFF0000FF, 0xFF00FF00, 6, 0}, {})};
    m.skeletonRaw[0x80] = {1, words({1, 1, 1, 500}, {})};
    m.skeletonRaw[0x2000] = {1, words({9, 1, 0}, {7})};
    Bytes b = Runtime(m)[4001];
    ModelSkeleton s;
    s.soundNames = m.soundNames;
    ASSERT_EQ(MdlLoadParseSkeleton(&s, u32(b.size()), b.data()), 0u);
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_EQ(s.events[1].value, 8u);
    EXPECT_FLOAT_EQ(s.events[1].seconds, 0.02f);
    ASSERT_EQ(s.sequences.size(), 2u);
    const ModelSequence& q = s.sequences[0];
    EXPECT_EQ(q.id, 3u);
    EXPECT_EQ(q.source, 0u);
    EXPECT_EQ(q.end, 100000u);
    EXPECT_EQ(q.value2, 20u);
    EXPECT_EQ(q.loopStart, 10u);
    EXPECT_EQ(q.eventCount, 1u);
    // A sequence points into the skeleton's own event array, so anything that makes this array
    // reallocate would leave the pointer dangling.
    EXPECT_EQ(q.events, &s.events[0]);
    EXPECT_EQ(s.sequences[1].start, 100000u);
    EXPECT_EQ(s.sequences[1].events, &s.events[1]);
    ASSERT_EQ(s.boneTracks.size(), 1u);
    EXPECT_EQ(s.boneTracks[0].flags, 4u);
    const u8* keys = s.boneTracks[0].keys;
    EXPECT_EQ(LeGet16(keys), 2u);
    EXPECT_EQ(LeGet16(keys + 2), 3u);
    // Times begin at byte 6, so the second one is at 10; 50000 ticks are half a second.
    EXPECT_EQ(LeGet32(keys + 6 + 4), 50000u);
    ASSERT_EQ(s.texAnims.size(), 1u);
    EXPECT_EQ(s.texAnims[0].flags, 3u);
    EXPECT_EQ(s.texAnims[0].key, 0x77u);
    EXPECT_EQ(LeGet16(s.texAnims[0].keys), 2u);
    // Here times begin at byte 4, and the stored 1000 arrives unscaled.
    EXPECT_EQ(LeGet32(s.texAnims[0].keys + 8), 1000u);
    // Deformer lists by sequence id, then variant; equal pairs in stored order.
    std::vector<u32> order;
    for (const u8* d : s.deformers) order.push_back(LeGet32(d));
    EXPECT_EQ(order, (std::vector<u32>{1, 2, 0, 3}));
    ASSERT_EQ(s.trackTables[0].size(), 2u);
    EXPECT_EQ(LeGet32(s.trackTables[0][0] + 16), 0xFF0000FFu);
    EXPECT_EQ(LeGet32(s.trackTables[0][1]), 6u);
    ASSERT_EQ(s.trackTables[3].size(), 1u);
    // Id, key count and one time take 12 bytes, and the single value byte follows.
    EXPECT_EQ(s.trackTables[3][0][12], 7u);
    ASSERT_EQ(s.channels.size(), 1u);
    EXPECT_EQ(LeGet32(s.channels[0] + 12), 500u);
    EXPECT_EQ(s.flags & 0x02, 0x02u);
}
