#include "models/MdlLoad.h"

#include "models/MdlDecomp.h"

#include "MdlTestKit.h"
#include "net/LogCapture.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/FileTestUtil.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mdltest;

namespace {

// The runtime chunks of a writer model.
std::map<u32, Bytes> Runtime(const MwModel& m) {
    Bytes stored = MwWriteModel(m);
    MdlBloatOutput out;
    MdlBloatConvert(u"m", u32(stored.size()), stored.data(), &out);
    return Chunks(out.model);
}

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
        for (ModelGeometry* g : m_geometry) ModelFileDestroyGeometry(g);
        for (ModelSkeleton* s : m_skeletons) ModelFileDestroySkeleton(s);
        ArchiveSetDefault(nullptr);
        HandleClose(m_archive);
        filetest::WaitClosed(m_path);
    }
    static void Put(u32 id, u32 stream, const Bytes& bytes) {
        HFile f = ArchiveFileOpen(nullptr, id, stream, kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
    }
    static std::u16string Name(u32 id) {
        char16_t n[4];
        FileIdToName(id, n);
        return n;
    }
    void Load(const std::u16string& name, ModelGeometry** g, ModelSkeleton** s) {
        ModelFileLoad(name.c_str(), g, s, nullptr);
        if (g && *g && std::find(m_geometry.begin(), m_geometry.end(), *g) == m_geometry.end()) m_geometry.push_back(*g);
        if (s && *s && std::find(m_skeletons.begin(), m_skeletons.end(), *s) == m_skeletons.end())
            m_skeletons.push_back(*s);
    }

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
    EXPECT_TRUE(ArchiveStreamExists(nullptr, 0x500, 2));
    EXPECT_EQ(ModelFileIsCached(kMdlKindGeometry, Name(0x500).c_str()), 0u);
    // Stream 0 gone: the geometry comes from stream 2 alone, never bloated again.
    ArchiveFileDelete(nullptr, 0x500);
    Put(0x500, 2, [] {
        Bytes b = MwWriteContainer(2, Runtime(SmallModel()));
        return b;
    }());
    ModelGeometry* g = nullptr;
    ModelSkeleton* again = nullptr;
    Load(Name(0x500), &g, &again);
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
    bad.tracks.clear();
    Put(0x600, 0, MwWriteModel(bad));
    kvtest::LogCapture log;
    ModelSkeleton* s = nullptr;
    Load(Name(0x600), nullptr, &s);
    EXPECT_EQ(log.Count("Model: rebloating"), 1u);
    EXPECT_EQ(log.Count("(12)"), 2u);
    EXPECT_EQ(s->sequenceCount, 0u);
    EXPECT_FLOAT_EQ(s->bounds[2][1], 72.0f);

    // An animation file without sequences fails the model's skeleton with 4.
    MwModel anim = SmallModel();
    anim.sequences.clear();
    anim.sounds.clear();
    Put(0x601, 2, MwWriteContainer(2, Runtime(anim)));
    MwModel model = SmallModel();
    std::map<u32, Bytes> chunks = Runtime(model);
    Bytes list = {1, 0, 0, 0};
    for (char16_t c : Name(0x601)) list.push_back(u8(c)), list.push_back(u8(c >> 8));
    list.push_back(0), list.push_back(0);
    chunks[4008] = list;
    Put(0x602, 2, MwWriteContainer(2, chunks));
    log.Clear();
    ModelSkeleton* m = nullptr;
    Load(Name(0x602), nullptr, &m);
    EXPECT_EQ(m->sequenceCount, 0u);
    EXPECT_EQ(log.Count("(2)"), 2u);  // once per parse: a failed skeleton is parsed again
    EXPECT_EQ(ModelFileIsCached(kMdlKindSkeleton, Name(0x601).c_str()), 0u);
}

TEST(MdlLoad, ParseCodes) {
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
             size_t bones = 84 + 36 + 12 + 4 * 32 + 4;
             b[bones + 1] = 1;
         },
         14},
        {"flag-0x400 meshes are skipped", 4000,
         [](MwModel& m) {
             Bytes mesh = {9, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
             mesh.resize(mesh.size() + 12, 0);
             m.geometryRaw[0x400] = mesh;
             m.geometryRawCount = 1;
         },
         nullptr, 0},
        {"33 visibility groups", 4000,
         [](MwModel& m) {
             m.geometryRaw[0x100] = Bytes(33 * 4, 0);
             m.geometryRawCount = 33;
         },
         nullptr, 28},
        {"item type 6", 4000,
         [](MwModel& m) {
             m.geometryRaw[0x100] = {1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
             m.geometryRawCount = 1;
         },
         nullptr, 28},
        {"light animation of light 0", 4000,
         [](MwModel& m) {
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
        MwModel m = SmallModel();
        if (c.model) c.model(m);
        std::map<u32, Bytes> chunks = Runtime(m);
        Bytes& b = chunks[c.chunk];
        ASSERT_FALSE(b.empty()) << c.what;
        if (c.runtime) c.runtime(b);
        u32 code;
        if (c.chunk == 4000) {
            ModelGeometry g;
            code = MdlLoadParseGeometry(&g, u32(b.size()), b.data());
        } else {
            ModelSkeleton s;
            for (const std::u16string& n : m.soundNames) s.soundNames.push_back(n);
            code = MdlLoadParseSkeleton(&s, u32(b.size()), b.data());
        }
        EXPECT_EQ(code, c.code) << c.what;
    }
}

TEST(MdlLoad, BoundsTriples) {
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
            Bytes r(16, 0);
            LePut32(&r[0], c.kinds[k]);
            float v = 10.0f + 2 * k;
            std::memcpy(&r[4], &v, 4);
            m.bounds.insert(m.bounds.end(), r.begin(), r.end());
        }
        Bytes b = Runtime(m)[4001];
        ModelSkeleton s;
        s.soundNames = {u"step"};
        ASSERT_EQ(MdlLoadParseSkeleton(&s, u32(b.size()), b.data()), 0u);
        for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(s.bounds[j][0], c.want[j]);
        EXPECT_GE(s.impostorDistance, 3000.0f);
    }
}
