// Profiled passes of two model services without a peer library: combining a
// four-part character of about 20000 vertices (welded seams between the
// parts), and the impostor tick with full sheets and 2000 instances whose
// views are ranked and swapped (pictures drawn by a stand-in that draws
// nothing, so the figure is the manager's own work).
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/rtl/OsStr.h"
#include "mdlwrite/MwModel.h"
#include "models/MdlBuild.h"
#include "models/MdlImpostor.h"
#include "models/ModelApi.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/File.h"

namespace {

constexpr u32 kBones = 24;
constexpr u32 kSide = 71;  // 71 x 71 = 5041 vertices a part

MwModel Skeleton(u32 flags) {
    MwModel m;
    for (u32 j = 0; j < kBones; ++j) {
        MwBoneTrack t;
        t.values = {0, 0, std::bit_cast<u32>(-5.0f * float(j)), j % 4 == 0 && j ? 1u : 0u};
        t.positionTimes = {0, 100000};
        t.positions = {0, 0, 0, 0, 1, 0};
        m.tracks.push_back(t);
    }
    m.trackWord = 4;
    m.skeletonFlags = flags;
    m.sequences = {{1, 0, 100000, 0, 0, 0, 0}};
    m.bounds = std::vector<u8>(16, 0);
    const float b[3] = {100, 200, 0};
    std::memcpy(&m.bounds[4], b, 12);
    return m;
}

// A grid skinned in bands of two bones; its first row is a seam shared with
// the previous part's last row.
MwModel Part(u32 index) {
    MwModel m;
    MwPart p;
    p.setCount = 1;
    for (u32 y = 0; y < kSide; ++y)
        for (u32 x = 0; x < kSide; ++x) {
            const float z = -float(index * (kSide - 1) + y);
            p.positions.insert(p.positions.end(), {float(x), 0, z});
            p.normals.insert(p.normals.end(), {0, -1, 0});
            p.coords.insert(p.coords.end(), {float(x) / kSide, float(y) / kSide});
            if (y + 1 < kSide && x + 1 < kSide) {
                const u16 a = u16(y * kSide + x), b = u16(a + 1), c = u16(a + kSide), d = u16(c + 1);
                p.indices.insert(p.indices.end(), {a, c, b, b, c, d});
            }
        }
    p.runs.clear();
    p.runValues.clear();
    p.bones.clear();
    for (u32 y = 0; y < kSide; ++y) {
        p.runs.push_back(u16(kSide));
        p.runValues.push_back(2);
        const u8 bone = u8((index * 6 + y / 12) % (kBones - 1));
        p.bones.insert(p.bones.end(), {bone, u8(bone + 1)});
    }
    for (u32 x = 0; x < kSide; ++x) {
        if (index > 0) p.locked.insert(p.locked.end(), {x, index, x});
    }
    if (index < 3)
        for (u32 x = 0; x < kSide; ++x) p.locked.insert(p.locked.end(), {(kSide - 1) * kSide + x, index + 1, x});
    m.parts = {p};
    MwMaterial material;
    material.stages = {MwStage{}};
    m.materials = {material};
    m.textures = {u"skin.dds"};
    m.geometryFlags = 0x01;
    return m;
}

struct Archive {
    HArchive archive = nullptr;
    std::string path = "/tmp/kv_bench_model_combine_" + std::to_string(getpid()) + ".dat";
    Archive() {
        ExeIoEnsureStarted();
        char16_t program[1024];
        OsPathFromNative(program, path.c_str(), 1024);
        archive = ArchiveOpen(program, kFileWrite, nullptr, nullptr);
        ArchiveSetDefault(archive);
        ModelKeepCache(1);
    }
    ~Archive() {
        ModelKeepCache(0);
        ModelFlushCaches();
        ArchiveSetDefault(nullptr);
        HandleClose(archive);
        std::remove(path.c_str());
    }
    std::u16string Store(u32 id, const MwModel& m) {
        const std::vector<u8> bytes = MwWriteModel(m);
        HFile f = ArchiveFileOpen(nullptr, id, 0, kFileWrite, nullptr);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
        char16_t n[8] = {};
        FileIdToName(id, n);
        return n;
    }
};

void BM_CombineFourParts(benchmark::State& state) {
    Archive a;
    const std::u16string base = a.Store(0x900, Skeleton(0x01));
    std::vector<std::u16string> names;
    for (u32 k = 0; k < 4; ++k) names.push_back(a.Store(0x901 + k, Part(k)));
    std::vector<const char16_t*> list;
    for (const std::u16string& n : names) list.push_back(n.c_str());
    HModel h = ModelCreateComposite(base.c_str(), nullptr, 0, nullptr);
    ModelCombineFiles(h, 4, list.data(), nullptr);  // parts loaded and cached
    u32 vertices = 0;
    for (const ModelPart& p : ModelFromHandle(h)->geometry->parts) vertices += p.vertexCount;
    for (auto _ : state) benchmark::DoNotOptimize(ModelCombineFiles(h, 4, list.data(), nullptr));
    state.counters["vertices"] = vertices;
    HandleClose(h);
}
BENCHMARK(BM_CombineFourParts)->Unit(benchmark::kMillisecond);

const MdlImpostorDevice kStandIn{
    [] { return 0x20000u; }, [] { return 0u; },
    [](ModelGeometry*, ModelSkeleton*, const float*, const float*, u32, const float*, const float*, float, HHandle,
       const float*, u32) -> u32 { return 1; }};

void BM_ImpostorTickFullSheets(benchmark::State& state) {
    Archive a;
    MdlImpostorSetDevice(&kStandIn);
    ModelImpostorsCreate();
    // Eight model files facing eight sectors, with and without flag 0x40:
    // 128 images of 64 x 64 pictures, more views than the sheets hold.
    std::vector<std::u16string> files;
    for (u32 k = 0; k < 8; ++k) {
        MwModel m = Skeleton(0x02);  // allows impostors
        MwPart p;
        p.indices = {0, 1, 2};
        p.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        p.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1};
        // Two parts: a model of fewer pieces and indices is never an impostor.
        m.parts = {p, p};
        m.materials = {MwMaterial{}};
        files.push_back(a.Store(0x920 + k, m));
    }
    std::vector<HModel> models;
    const float origin[3] = {0, 0, 0};
    for (u32 i = 0; i < 2000; ++i) {
        const float t = 0.785398f * float(i % 8) + 0.3f;
        const float forward[3] = {std::cos(t), std::sin(t), 0};
        HModel h = ModelCreate(files[(i / 8) % 8].c_str(), origin, (i / 64) % 2 ? 0x40 : 0, nullptr);
        ModelSetPosition(h, origin, forward);
        models.push_back(h);
    }
    u32 slots = 0;
    for (HModel h : models) slots += ModelFromHandle(h)->impostorSlot ? 1 : 0;
    // The camera and the clock go on from one repetition to the next: each
    // repetition meets views it has not drawn yet, as the first does.
    static s32 clock = 1000;
    static u32 frame = 0;
    for (auto _ : state) {
        // Each frame the 2000 instances ask for pictures from a turning camera.
        state.PauseTiming();
        clock += 60000;
        const float t = 0.37f * float(++frame);
        ModelViewRecord view{};
        view.eye[0] = 5000 * std::cos(t), view.eye[1] = 5000 * std::sin(t);
        view.full[0] = view.full[5] = view.full[10] = 1;
        for (HModel h : models) {
            ModelInstance* inst = ModelFromHandle(h);
            u32 updated;
            if (inst->impostorSlot)
                ModelImpostorUpdate(inst->impostorSlot, &view, inst->impostorDistance, clock, 0, &updated);
        }
        state.ResumeTiming();
        ModelImpostorTick(clock);
    }
    state.counters["resident"] = ModelImpostorResidentCount();
    state.counters["slots"] = slots;

    for (HModel h : models) HandleClose(h);
    ModelImpostorsRelease();
    MdlImpostorSetDevice(nullptr);
}
BENCHMARK(BM_ImpostorTickFullSheets)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
