// The pose of 200 instances of a 60-bone writer-made model, each in a
// cross-fade between two sequences, beside the same evaluation written with
// glm (key sampling, quaternion blend, matrix from quaternion and
// translation, parent products) over the same key data.
#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "base/rtl/OsStr.h"
#include "graphics/core/GrTrans.h"
#include "mdlwrite/MwModel.h"
#include "models/MdlAnim.h"
#include "models/MdlBuild.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/File.h"

namespace {

constexpr u32 kBones = 60;
constexpr u32 kInstances = 200;
// Bones 1 to 59 hang from the root in chains of six: 1 to 6, 7 to 12 and so on, with five in the
// last, 55 to 59.
constexpr u32 kChain = 6;
constexpr float kWeight = 0.4f;

// Bone 7 starts a chain, as (7 - 1) % 6 is 0, and hangs from bone 0; bone 8 hangs from 7. A
// parent's index is always below its child's, which the single pass in BM_PoseGlm needs. The root
// returns ~0u.
u32 Parent(u32 j) {
    if (j == 0) return ~0u;
    return (j - 1) % kChain == 0 ? 0 : j - 1;
}

u32 Depth(u32 j) {
    return j == 0 ? 0 : (j - 1) % kChain + 1;
}

MwModel PoseModel() {
    MwModel m;
    MwPart p;
    p.indices = {0, 1, 2};
    p.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    p.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1};
    m.parts = {p};
    MwMaterial material;
    material.stages = {MwStage{}};
    m.materials = {material};
    m.textures = {u"a.dds"};
    for (u32 j = 0; j < kBones; ++j) {
        MwBoneTrack t;
        // The number of levels to climb from the previous bone to this one's parent. For bone 7 it
        // is 6 - 0 = 6, from the end of the first chain to the root; inside a chain the previous
        // bone is the parent and it is 0.
        const u32 back = j == 0 ? 0 : Depth(j - 1) - Depth(Parent(j));
        t.values = {std::bit_cast<u32>(0.1f * float(j)), std::bit_cast<u32>(0.5f), 0, back};
        // One key track covers both sequences, which meet at 100000, between two keys, so sampling
        // near the border blends keys from either side.
        t.positionTimes = {0, 70000, 130000, 200000};
        t.positions = {0, 0, 0, 1, float(j % 3), 0, 0, 2, 1, 3, 0, 0};
        t.rotationTimes = {0, 60000, 140000, 200000};
        // The largest value, for bone 59, is 20000 + 41300 = 61300, which still fits in a u16.
        const u16 a = u16(20000 + 700 * j);
        t.rotations = {{32767, 32767, 32767}, {a, 32767, 40000}, {32767, a, 30000}, {50000, 32767, a}};
        m.tracks.push_back(t);
    }
    m.trackWord = 1;
    m.sequences = {{1, 0, 100000, 0, 0, 0, 0}, {2, 100000, 200000, 0, 0, 0, 0}};
    m.bounds = std::vector<u8>(16, 0);
    return m;
}

// The archive has to be the default before the model is stored, as the file is opened with a null
// archive. Teardown runs backwards: instances, caches, the default setting, the archive handle and
// last the file on disk.
struct Scene {
    HArchive archive = nullptr;
    std::vector<HModel> models;
    // The process id keeps two runs at the same time from sharing a file.
    std::string path = "/tmp/kv_bench_model_pose_" + std::to_string(getpid()) + ".dat";

    Scene() {
        ExeIoEnsureStarted();
        char16_t program[1024];
        OsPathFromNative(program, path.c_str(), 1024);
        archive = ArchiveOpen(program, kFileWrite, nullptr, nullptr);
        ArchiveSetDefault(archive);
        const std::vector<u8> bytes = MwWriteModel(PoseModel());
        HFile f = ArchiveFileOpen(nullptr, 0x500, 0, kFileWrite, nullptr);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
        char16_t name[8] = {};
        FileIdToName(0x500, name);
        for (u32 k = 0; k < kInstances; ++k) {
            HModel h = ModelCreateSimple(name, nullptr);
            ModelInstance* inst = ModelFromHandle(h);
            const ModelSkeleton* s = inst->skeleton;
            // The times differ between instances and stay in their sequences: the last primary is
            // at 110000 + 400 * 199 = 189600, below 200000, and the last secondary at 79700, below
            // 100000.
            inst->primary = {0, s32(110000 + 400 * k), &s->sequences[1]};
            inst->secondary = {0, s32(20000 + 300 * k), &s->sequences[0]};
            models.push_back(h);
        }
    }
    ~Scene() {
        for (HModel h : models) HandleClose(h);
        ModelFlushCaches();
        ArchiveSetDefault(nullptr);
        HandleClose(archive);
        std::remove(path.c_str());
    }
};

// Built on first use and shared by both benchmarks, so they evaluate the same instances at the
// same times.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_PoseOurs(benchmark::State& state) {
    Scene& scene = TheScene();
    // The identity on a pushed level gives the pose no outer transform, which matches the glm
    // version, and the pop after the loop restores the stack.
    GrTransPush(GR_TRANS_MODEL);
    GrTransIdentity(GR_TRANS_MODEL);
    for (auto _ : state) {
        for (HModel h : scene.models) ModelComputePose(ModelFromHandle(h), kWeight);
        benchmark::ClobberMemory();
    }
    GrTransPop(GR_TRANS_MODEL, 1);
    state.SetItemsProcessed(state.iterations() * kInstances * kBones);
}
BENCHMARK(BM_PoseOurs)->Unit(benchmark::kMicrosecond);

// The glm peer reads the same runtime key arrays.
float F(const u8* p) {
    float f;
    // Copied byte by byte because the keys start 6 bytes into their block and need not be aligned
    // for a float.
    std::memcpy(&f, p, 4);
    return f;
}

// Finds the key at or before t and sets f to the fraction of the way to the next one. Times
// outside the track clamp to the first or last key with f = 0. For times 0, 70000, 130000, 200000
// and t = 110000 it returns 1 with f = 40000 / 60000, about 0.67. n must be at least 1.
u32 Key(const u8* times, u32 n, s64 t, float* f) {
    *f = 0;
    if (t <= s32(LeGet32(times))) return 0;
    if (t >= s32(LeGet32(times + 4 * (n - 1)))) return n - 1;
    u32 lo = 0, hi = n - 1;
    // Throughout the search the time at lo is <= t and the time at hi is > t, so the division
    // below never has a zero divisor.
    while (hi - lo > 1) {
        const u32 mid = (lo + hi) / 2;
        if (s32(LeGet32(times + 4 * mid)) <= t)
            lo = mid;
        else
            hi = mid;
    }
    const float a = float(s32(LeGet32(times + 4 * lo))), b = float(s32(LeGet32(times + 4 * hi)));
    *f = (float(t) - a) / (b - a);
    return lo;
}

glm::vec3 Vec(const u8* keys, u32 n, s64 t) {
    float f;
    const u32 k = Key(keys, n, t, &f);
    // All n times come first, then the values at 12 bytes each: with 4 keys, key 1 starts at 16 +
    // 12 = 28.
    const u8* v = keys + 4 * n + 12 * k;
    const glm::vec3 a(F(v), F(v + 4), F(v + 8));
    // The test for 0 also keeps the last key from reading a following one that does not exist.
    return f == 0 ? a : glm::mix(a, glm::vec3(F(v + 12), F(v + 16), F(v + 20)), f);
}

glm::quat Blend(const glm::quat& a, const glm::quat& b, float w) {
    // A quaternion and its negative are the same rotation, so b is negated when the dot product is
    // below 0 and the blend takes the shorter way. The weighted sum is not of unit length, hence
    // the normalize.
    return glm::normalize(a * (1 - w) + b * (glm::dot(a, b) >= 0 ? w : -w));
}

glm::quat Quat(const u8* keys, u32 n, s64 t) {
    float f;
    const u32 k = Key(keys, n, t, &f);
    const u8* v = keys + 4 * n + 16 * k;
    // The keys store x, y, z, w, while glm's constructor takes w first.
    const glm::quat a(F(v + 12), F(v), F(v + 4), F(v + 8));
    return f == 0 ? a : Blend(a, glm::quat(F(v + 28), F(v + 16), F(v + 20), F(v + 24)), f);
}

void BM_PoseGlm(benchmark::State& state) {
    Scene& scene = TheScene();
    std::vector<glm::mat4> world(kBones);
    for (auto _ : state) {
        for (HModel h : scene.models) {
            const ModelInstance* inst = ModelFromHandle(h);
            const s64 ta = inst->primary.time, tb = inst->secondary.time;
            for (u32 j = 0; j < kBones; ++j) {
                const ModelBoneTrack& bone = inst->skeleton->boneTracks[j];
                // The block opens with the 16-bit position and rotation key counts, and the keys
                // start at byte 6. A position key takes 4 bytes of time and 12 of value, so with 4
                // of them the rotations begin at 6 + 64 = 70.
                const u32 p = LeGet16(bone.keys), r = LeGet16(bone.keys + 2);
                const u8* pos = bone.keys + 6;
                const u8* rot = pos + 16 * p;
                const glm::vec3 pivot(bone.pivot[0], bone.pivot[1], bone.pivot[2]);
                const glm::vec3 t = pivot + (1 - kWeight) * Vec(pos, p, ta) + kWeight * Vec(pos, p, tb);
                const glm::quat q = Blend(Quat(rot, r, ta), Quat(rot, r, tb), kWeight);
                glm::mat4 local = glm::mat4_cast(glm::conjugate(q));
                local[3] = glm::vec4(t, 1);
                // Moves the pivot to the origin before the rotation, so the bone turns about its
                // pivot and the pivot itself lands on t.
                local = local * glm::translate(glm::mat4(1), -pivot);
                const u32 parent = Parent(j);
                // The parent's matrix was already computed in this pass, since parents come first;
                // world can therefore be reused for each instance without clearing.
                world[j] = parent == ~0u ? local : world[parent] * local;
            }
            benchmark::DoNotOptimize(world.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances * kBones);
}
BENCHMARK(BM_PoseGlm)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
