#pragma once
// Instances of writer-made models in a temporary archive, with a virtual clock
// and a recording sound fake.

#include "models/MdlBuild.h"
#include "models/MdlDecomp.h"
#include "models/MdlTex.h"

#include "MdlTestKit.h"
#include "base/rtl/TimeTestClock.h"
#include "graphics/material/GrMaterial.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/FileTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace mdltest {

struct SoundCall {
    std::u16string name;
    u32 flags;
    float position[3];
    u32 value;
};

inline std::vector<SoundCall>& SoundCalls() {
    static std::vector<SoundCall> calls;
    return calls;
}

// A light record: kind, colour, intensity, inner and outer radius.
inline Bytes Light(u8 kind, float inner, float outer) {
    Bytes b(28, 0);
    b[0] = kind, b[1] = 10, b[2] = 20, b[3] = 30;
    const float values[3] = {1.5f, inner, outer};
    std::memcpy(&b[4], values, 12);
    return b;
}

inline MwMaterial Plain(u8 texture, u8 op = 0) {
    MwMaterial m;
    MwStage s;
    s.texture = texture;
    s.op = op;
    m.stages = {s};
    return m;
}

// A cloth strip of six vertices, two pinned, drawn with material 0.
inline MwClothPiece Cloth(u8 setCount = 1) {
    MwClothPiece c;
    c.setCount = setCount;
    const float xyz[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0}};
    for (const auto& p : xyz) {
        c.vertices.insert(c.vertices.end(), p, p + 3);
        for (u32 k = 0; k < setCount; ++k) c.vertices.insert(c.vertices.end(), {p[0], p[1] / 2});
    }
    c.indices = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5};
    c.lockedCount = 2;
    c.table3 = {0, 0};
    return c;
}

inline u32 Word(float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Attach points {key, position, bone, group}, keys 100, 101, ...
inline Bytes AttachPoints(u32 count) {
    Bytes b(24 * count, 0);
    for (u32 k = 0; k < count; ++k) {
        const u32 key = 100 + k;
        std::memcpy(&b[24 * k], &key, 4);
    }
    return b;
}

// An emitter of one point on attach point 0: a particle every 0.1 s living
// 1 to 2 s.
inline MwEmitter Emitter(u32 material, u32 kind = 0) {
    MwEmitter e;
    e.material = material;
    e.pointKeys = {1};
    // kind, emission value, force, size, acceleration, drag, life, flags
    e.fields = {kind, Word(0.1f), 0, 0, Word(10), Word(4), 0, 0, 0, 0, Word(1), Word(2), 0};
    // shape range, velocity, inherit, radial, random, mass, attach point
    e.pointFields = {{0, Word(1), 0, 0, Word(5), 0, 0, 0, 0, 0, 0, Word(1), Word(1), 0}};
    return e;
}

// A bolt with one end on attach point 0 and one target on attach point 1.
inline MwLightning Bolt(u32 material) {
    MwLightning l;
    l.words = {material, 0, Word(0.2f), Word(0.4f), Word(20), 8, 0, Word(10), Word(2), Word(1)};
    l.ends = {{0, 0, Word(0.5f), 0, Word(1), 1}};
    l.targets = {{1, 2, 0, Word(1)}};
    return l;
}

// One streak definition with one source between attach points 0 and 1.
inline MwStreaks Streak(u32 material) {
    MwStreaks s;
    s.definitions = {{material, 0, 0xFFFFFFFF, 0}};
    std::array<u32, 21> src{};
    src[2] = Word(50), src[3] = Word(5), src[4] = Word(1), src[7] = 1;
    for (u32 k = 0; k < 6; ++k) src[8 + k] = Word(float(k + 1));
    s.sources = {src};
    return s;
}

// Two textured quads with their own materials, one sequence and a light.
inline MwModel InstModel() {
    MwModel m;
    m.parts = {Quad(0), Quad(5)};
    m.parts[1].material = 1;
    m.materials = {Plain(0), Plain(1)};
    m.textures = {u"a.dds", u"b.dds"};
    m.sequences = {{3, 0, 100000, 0, 0, 0, 0}};
    m.bounds = Bytes(16, 0);
    m.lights = Light(0, 2, 8);
    MwBoneTrack t;
    t.values = {1, 2, 3, 4};
    m.tracks = {t};
    m.trackWord = 2;
    return m;
}

class ModelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoEnsureStarted();
        u32 error = 0;
        m_archive = ArchiveOpen(m_path.c_str(), kFileWrite, &error, nullptr);
        ASSERT_NE(m_archive, nullptr) << error;
        ArchiveSetDefault(m_archive);
        m_clock.emplace(5000);
        SoundCalls().clear();
        static const MdlSoundCalls calls{
            [](const char16_t* name, u32 flags, const float* p, u32 value) -> HSound {
                SoundCalls().push_back({name, flags, {p[0], p[1], p[2]}, value});
                return nullptr;
            },
            [](HSound, u32, u32) {}, [](HSound, u32) {}};
        MdlBuildSetSoundHooksForTest(&calls);
        ModelKeepCache(1);
    }
    void TearDown() override {
        EXPECT_EQ(ModelGetInstanceCount(), 0u) << "an instance outlived its test";
        ModelKeepCache(0);
        ModelFlushCaches();
        MdlBuildSetSoundHooksForTest(nullptr);
        m_clock.reset();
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
        char16_t n[8] = {};
        FileIdToName(id, n);
        return n;
    }
    // The model stored under the id; its name.
    std::u16string Store(u32 id, const MwModel& m) {
        Put(id, 0, MwWriteModel(m));
        return Name(id);
    }
    // A loose runtime file of the model at the path.
    static std::u16string Loose(const std::u16string& path, const MwModel& m) {
        const Bytes stored = MwWriteModel(m);
        MdlBloatOutput out;
        EXPECT_TRUE(MdlBloatConvert(u"m", u32(stored.size()), stored.data(), &out));
        const Bytes runtime = MwWriteContainer(2, Chunks(out.model));
        HFile f = FileOpen(path.c_str(), kFileWrite, nullptr);
        EXPECT_NE(f, nullptr);
        FileWrite(f, runtime.data(), u32(runtime.size()));
        HandleClose(f);
        return path;
    }
    static GrModel* Graphics(HModel h) { return GrModelFromHandle(ModelFromHandle(h)->model); }
    // A line logged again from one place within ten seconds is dropped by
    // design; a test that expects such a line moves the clock far past every
    // earlier run of it in this process.
    void LogOnAClockOfItsOwn() {
        static u32 run = 0;
        m_clock->Advance(0x40000000u + run++ * 0x100000u);
    }

    std::optional<ScopedVirtualClock> m_clock;
    filetest::TempFolder m_dir;
    std::u16string m_path = m_dir.Path("data.dat");
    HArchive m_archive = nullptr;
};

}  // namespace mdltest
