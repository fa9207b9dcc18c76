// Reduction of a mesh with texture seams to half its triangles, at 12,800,
// 51,200 and 115,200 triangles: ours (welding included) beside
// meshopt_simplify on the same positions and target. Counters report the
// triangles each one keeps, and a hash of our output.
#include "graphics/mesh/MeshReduce.h"
#include "graphics/mesh/MeshReduceAdj.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

struct Vertex {
    float x, y, z, u, v;
};

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<u16> indices;
};

// A rolling n x n grid whose columns 40, 80, 120 ... are seams: their
// vertices are doubled, the copies on the right with texture coordinates of
// their own. n is the benchmark's argument.
const Mesh& TestMesh(int n) {
    static std::map<int, Mesh> meshes;
    auto found = meshes.find(n);
    if (found != meshes.end()) return found->second;
    return meshes[n] = [n] {
        Mesh m;
        std::vector<u16> left((n + 1) * (n + 1)), right(left.size());
        for (int y = 0; y <= n; ++y) {
            for (int x = 0; x <= n; ++x) {
                const float z = 2 * std::sin(x * 0.13f) * std::cos(y * 0.07f);
                const int at = y * (n + 1) + x;
                left[at] = right[at] = u16(m.vertices.size());
                m.vertices.push_back({float(x), float(y), z, x / 40.0f, y / 40.0f});
                if (x % 40 == 0 && x > 0 && x < n) {
                    right[at] = u16(m.vertices.size());
                    m.vertices.push_back({float(x), float(y), z, 7 + x / 40.0f, y / 40.0f});
                }
            }
        }
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const int at = y * (n + 1) + x;
                const u16 a = right[at], b = left[at + 1], c = left[at + n + 2], d = right[at + n + 1];
                for (u16 i : {a, b, c, a, c, d}) m.indices.push_back(i);
            }
        }
        return m;
    }();
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgName("grid")->Arg(80)->Arg(160)->Arg(240)->Unit(benchmark::kMillisecond);
}

void BM_MeshReduceByCount(benchmark::State& state) {
    const Mesh& m = TestMesh(int(state.range(0)));
    const u32 triangles = u32(m.indices.size() / 3);
    TArray<u16> out;
    for (auto _ : state) {
        MeshAdjacency adj;
        MeshReduceAdjBuild(sizeof(Vertex), u32(m.vertices.size()), m.vertices.data(),
                           u32(m.indices.size()), m.indices.data(), 0.1f, &adj);
        MeshReduceByCount(GR_FVF_POSITION | GR_FVF_TEXCOORD0, u32(m.vertices.size()), m.vertices.data(),
                          u32(m.indices.size()), m.indices.data(), 0, nullptr, adj, triangles / 2, 100,
                          100, &out);
        benchmark::DoNotOptimize(out.Ptr());
    }
    state.counters["triangles_in"] = triangles;
    state.counters["triangles_out"] = out.Count() / 3;
    // Speed work must not change the output: compare this across builds
    // (exact with --benchmark_format=json).
    u32 hash = 2166136261u;
    for (u16 i : out) hash = (hash ^ i) * 16777619u;
    state.counters["output_hash"] = hash;
}

// The welding and adjacency step alone (included in the figure above).
void BM_MeshReduceAdjBuild(benchmark::State& state) {
    const Mesh& m = TestMesh(int(state.range(0)));
    for (auto _ : state) {
        MeshAdjacency adj;
        MeshReduceAdjBuild(sizeof(Vertex), u32(m.vertices.size()), m.vertices.data(),
                           u32(m.indices.size()), m.indices.data(), 0.1f, &adj);
        benchmark::DoNotOptimize(adj.welded.Ptr());
    }
}

void BM_MeshoptSimplify(benchmark::State& state) {
    const Mesh& m = TestMesh(int(state.range(0)));
    const std::vector<unsigned> indices(m.indices.begin(), m.indices.end());
    std::vector<unsigned> out(indices.size());
    size_t count = 0;
    for (auto _ : state) {
        float error = 0;
        count = meshopt_simplify(out.data(), indices.data(), indices.size(), &m.vertices[0].x,
                                 m.vertices.size(), sizeof(Vertex), indices.size() / 2, 1e30f, 0, &error);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["triangles_in"] = double(indices.size() / 3);
    state.counters["triangles_out"] = double(count / 3);
}

}  // namespace

BENCHMARK(BM_MeshReduceByCount)->Apply(Sizes);
BENCHMARK(BM_MeshReduceAdjBuild)->Apply(Sizes);
BENCHMARK(BM_MeshoptSimplify)->Apply(Sizes);
BENCHMARK_MAIN();
