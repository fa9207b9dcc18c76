// The draw path: geoset ray queries beside Embree 3 and a brute-force
// Moller-Trumbore loop; GrDeviceRender of 2000 three-part models (fake
// materials, recording back end) beside std::sort of the same 6000 keys;
// ConvertFvf's fast paths beside the element-by-element path and memcpy.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <unordered_map>
#include <vector>

#include "../tests/graphics/FakeServices.h"
#include "../tests/graphics/RecordingBackEnd.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrFvf.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"

namespace {

// Times three separate parts of the graphics code, each next to a reference. The three ray
// benchmarks take the same mesh and rays from TheMesh and TheRays, which build them on first use,
// and each reports a hits counter, so that their results can be compared as well as their times.
// DeviceRender builds a scene, hashes one untimed render of it for the label and then times
// further renders; SortKeys gives a sorting time for as many keys as that scene has parts. Convert
// picks a format pair and a copying method from its two arguments.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr u32 kRays = 1000;

// A height field of 50 x 100 quads: 10,000 triangles facing +z.
struct Mesh {
    std::vector<float> vertices;  // x, y, z
    std::vector<u16> indices;
    // The same indices widened for Embree, whose index buffer is set up as 32-bit triples; the
    // other two ray loops read the u16 list.
    std::vector<u32> indices32;

    // 51 x 101 vertices make 5151, so the highest index, 5150, fits a u16. At a spacing of 0.2 the
    // field spans -5 to 5 in x and -10 to 10 in y, with heights within 0.3 of zero.
    Mesh() {
        const u32 nx = 51, ny = 101;
        for (u32 y = 0; y < ny; ++y)
            for (u32 x = 0; x < nx; ++x) {
                const float fx = float(x) * 0.2f - 5, fy = float(y) * 0.2f - 10;
                vertices.insert(vertices.end(), {fx, fy, 0.3f * std::sin(fx) * std::cos(fy)});
            }
        for (u32 y = 0; y + 1 < ny; ++y)
            for (u32 x = 0; x + 1 < nx; ++x) {
                // For the first quad a, b, c, d are 0, 1, 51, 52, which gives the triangles (0, 1,
                // 51) and (51, 1, 52).
                const u16 a = u16(y * nx + x), b = u16(a + 1), c = u16(a + nx), d = u16(c + 1);
                // (v2 - v1) x (v0 - v1) points up for (a, b, c) and (c, b, d).
                indices.insert(indices.end(), {a, b, c, c, b, d});
            }
        indices32.assign(indices.begin(), indices.end());
    }
};

struct Rays {
    std::vector<GrMatrix> matrices;  // one per ray, placing the mesh
    std::vector<float> origins, directions;

    // All values come from one generator with a fixed seed, so adding, removing or moving a draw
    // changes all rays after it. Some rays are meant for places the mesh may not cover: turned by
    // about 90 degrees it reaches only some 5 units in y, while targets go out to 8.
    Rays() {
        std::mt19937 rng(15);
        std::uniform_real_distribution<float> u(-1, 1);
        for (u32 i = 0; i < kRays; ++i) {
            const float angle = u(rng) * 3, c = std::cos(angle), s = std::sin(angle);
            // A turn about z in the first three columns and a shift of at most 1 in the fourth.
            // The matrix is rigid, so a distance along a ray is the same in the mesh's space as in
            // the world's.
            const float r0[4] = {c, -s, 0, u(rng)}, r1[4] = {s, c, 0, u(rng)},
                        r2[4] = {0, 0, 1, u(rng)};
            GrMatrix m;
            GrMatrixFromRows(&m, r0, r1, r2);
            matrices.push_back(m);
            const float target[3] = {u(rng) * 4, u(rng) * 8, 0};
            float d[3] = {u(rng) * 0.3f, u(rng) * 0.3f, -1};
            const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (float& x : d) x /= len;
            for (u32 k = 0; k < 3; ++k) {
                // With d of unit length the ray starts exactly 20 units before its target on the
                // plane z = 0; for d = (0, 0, -1) that is 20 straight above it.
                origins.push_back(target[k] - 20 * d[k]);
                directions.push_back(d[k]);
            }
        }
    }
};

// Built by the first caller and shared from then on. The benchmarks call this ahead of their timed
// loops, so the construction is not measured.
const Mesh& TheMesh() {
    static Mesh mesh;
    return mesh;
}

const Rays& TheRays() {
    static Rays rays;
    return rays;
}

void GeosetRays(benchmark::State& state) {
    const Mesh& mesh = TheMesh();
    const Rays& rays = TheRays();
    HGrGeoset geoset = GrGeosetCreate(u32(mesh.vertices.size() / 3), GR_FVF_POSITION,
                                      mesh.vertices.data(), u32(mesh.indices.size()),
                                      mesh.indices.data(), 0);
    u32 hits = 0;
    for (auto _ : state) {
        // Reset in each pass, so that the counter shows the hits of one pass and does not grow
        // with the number of iterations.
        hits = 0;
        for (u32 i = 0; i < kRays; ++i) {
            // The query is given no matrix, so the ray's placement has to be loaded first. This is
            // timed on purpose, as the inversion and the instance commit are in the other two
            // loops.
            GrTransLoad(GR_TRANS_MODEL, &rays.matrices[i]);
            // Set anew for each ray because the query gets its address. The same 1000 is Embree's
            // tfar and the cut-off in the brute-force count.
            float distance = 1000;
            hits += GrGeosetIntersect(geoset, &rays.origins[3 * i], &rays.directions[3 * i], 0,
                                      &distance);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    HandleFree(geoset);
}

// One-sided Moller-Trumbore over every triangle, the ray taken into the mesh's
// space by the inverse of its matrix.
void BruteForceRays(benchmark::State& state) {
    const Mesh& mesh = TheMesh();
    const Rays& rays = TheRays();
    const float* v = mesh.vertices.data();
    u32 hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (u32 i = 0; i < kRays; ++i) {
            // Inverted in place, hence the copy: the shared rays must stay as they are for the
            // next pass.
            GrMatrix inverse = rays.matrices[i];
            GrMatrixInvert(&inverse);
            const Vec3 o = GrMatrixTransformPoint(
                &inverse, {rays.origins[3 * i], rays.origins[3 * i + 1], rays.origins[3 * i + 2]});
            const Vec3 d = GrMatrixTransformVector(
                &inverse, {rays.directions[3 * i], rays.directions[3 * i + 1],
                           rays.directions[3 * i + 2]});
            // Stays infinite when nothing is hit, which then fails the test against 1000 below.
            float best = kInf;
            for (size_t t = 0; t < mesh.indices.size(); t += 3) {
                const float* a = v + 3 * mesh.indices[t];
                const float* b = v + 3 * mesh.indices[t + 1];
                const float* c = v + 3 * mesh.indices[t + 2];
                const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
                // p is d x e2, and its product with e1 is the determinant that scales both
                // barycentric coordinates and the distance.
                const float p[3] = {d.y * e2[2] - d.z * e2[1], d.z * e2[0] - d.x * e2[2],
                                    d.x * e2[1] - d.y * e2[0]};
                // The queries' facing rule: (v2 - v1) x (v0 - v1) against the ray.
                const float f1[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
                const float f2[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
                const float n[3] = {f1[1] * f2[2] - f1[2] * f2[1], f1[2] * f2[0] - f1[0] * f2[2],
                                    f1[0] * f2[1] - f1[1] * f2[0]};
                // A ray along the normal meets the back and is dropped. Here slopes and ray tilts
                // are both small, so the rays meet the front of the field and this test adds work
                // without removing triangles.
                if (n[0] * d.x + n[1] * d.y + n[2] * d.z > 0) continue;
                const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
                // A determinant near zero means that the ray runs parallel to the triangle's
                // plane, and the division below would blow up.
                if (std::fabs(det) < 1e-12f) continue;
                const float inv = 1 / det;
                const float s[3] = {o.x - a[0], o.y - a[1], o.z - a[2]};
                const float uu = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
                if (uu < 0 || uu > 1) continue;
                const float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                                    s[0] * e1[1] - s[1] * e1[0]};
                const float vv = (d.x * q[0] + d.y * q[1] + d.z * q[2]) * inv;
                // uu and vv weigh v1 and v2, and v0 gets the rest, so a sum above 1 lies beyond
                // the edge from v1 to v2.
                if (vv < 0 || uu + vv > 1) continue;
                const float t0 = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
                // Triangles come in no order of depth, so the nearest hit needs the whole loop; a
                // negative t0 lies behind the origin.
                if (t0 >= 0 && t0 < best) best = t0;
            }
            hits += best < 1000;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}

// Embree: the mesh's hierarchy built once, placed as an instance whose
// transform is set and committed for each ray.
void EmbreeRays(benchmark::State& state) {
    const Mesh& mesh = TheMesh();
    const Rays& rays = TheRays();
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene meshScene = rtcNewScene(device);
    RTCGeometry triangles = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const size_t vertexCount = mesh.vertices.size() / 3;
    float* vb = static_cast<float*>(rtcSetNewGeometryBuffer(
        triangles, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertexCount));
    std::memcpy(vb, mesh.vertices.data(), mesh.vertices.size() * sizeof(float));
    u32* ib = static_cast<u32*>(rtcSetNewGeometryBuffer(triangles, RTC_BUFFER_TYPE_INDEX, 0,
                                                        RTC_FORMAT_UINT3, 3 * sizeof(u32),
                                                        mesh.indices32.size() / 3));
    std::memcpy(ib, mesh.indices32.data(), mesh.indices32.size() * sizeof(u32));
    rtcCommitGeometry(triangles);
    rtcAttachGeometry(meshScene, triangles);
    // The scene holds its own reference after the attach, so ours can go. The instance's reference
    // is kept until after the loop, which still changes it.
    rtcReleaseGeometry(triangles);
    rtcCommitScene(meshScene);
    RTCScene top = rtcNewScene(device);
    RTCGeometry instance = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
    rtcSetGeometryInstancedScene(instance, meshScene);
    rtcAttachGeometry(top, instance);
    u32 hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (u32 i = 0; i < kRays; ++i) {
            // Read as three rows of four floats with the shift in the fourth column, the layout
            // Rays fills through GrMatrixFromRows.
            rtcSetGeometryTransform(instance, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR,
                                    rays.matrices[i].m);
            // The order matters: the instance's commit takes up the new transform, and the commit
            // of the top scene makes it visible to the query. The mesh's own scene is not touched
            // again.
            rtcCommitGeometry(instance);
            rtcCommitScene(top);
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            RTCRayHit hit = {};
            hit.ray.org_x = rays.origins[3 * i];
            hit.ray.org_y = rays.origins[3 * i + 1];
            hit.ray.org_z = rays.origins[3 * i + 2];
            hit.ray.dir_x = rays.directions[3 * i];
            hit.ray.dir_y = rays.directions[3 * i + 1];
            hit.ray.dir_z = rays.directions[3 * i + 2];
            hit.ray.tnear = 0;
            hit.ray.tfar = 1000;
            hit.ray.mask = 0xFFFFFFFF;
            // Embree writes this field only on a hit. The zero from the initialiser would read as
            // a hit on geometry 0, and every ray would count.
            hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(top, &context, &hit);
            hits += hit.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    rtcReleaseGeometry(instance);
    rtcReleaseScene(top);
    rtcReleaseScene(meshScene);
    rtcReleaseDevice(device);
}

BENCHMARK(GeosetRays)->Unit(benchmark::kMillisecond);
BENCHMARK(BruteForceRays)->Unit(benchmark::kMillisecond);
BENCHMARK(EmbreeRays)->Unit(benchmark::kMillisecond);

constexpr u32 kModels = 2000;

void DeviceRender(benchmark::State& state) {
    RecordingBackEnd back;
    FakeServices fakes;
    fakes.keepRequests = false;  // counted, not kept: the fixture stays out of the figure
    HGrDevice device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
    for (u32 k = 0; k < 2; ++k) GrTransIdentity(k);
    GrTransMultPerspective(GR_TRANS_PROJECTION, 1.2f, 1000);
    const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const u16 idx[3] = {0, 1, 2};
    HGrGeoset geoset = GrGeosetCreate(3, GR_FVF_POSITION, tri, 3, idx, 0);
    std::mt19937 rng(4);
    std::vector<HHandle> materials;
    // The three cycles of 6, 8 and 16 meet again only after 48 steps, so all 48 argument sets
    // differ: i = 0 gives 1, 1, 1 and i = 24 gives 1, 1, 9.
    for (u32 i = 0; i < 48; ++i)
        materials.push_back(fakes.Material(1 + i % 6, 0, 1 + i % 8, 1 + i % 16));
    std::vector<HGrModel> models;
    for (u32 i = 0; i < kModels; ++i) {
        HGrGeoset g[3] = {geoset, geoset, geoset};
        HHandle m[3] = {materials[rng() % 48], materials[rng() % 48], materials[rng() % 48]};
        HGrModel model = GrModelCreate(3, g, m, nullptr, nullptr);
        // Start from identity for each model, so that its place does not build on the one before.
        // The two model calls below are handed no matrix, so they have to follow the translation.
        GrTransIdentity(GR_TRANS_MODEL);
        // The generator's values are unsigned; converting to float before the subtraction turns 3
        // into -47 instead of wrapping round.
        const float at[3] = {float(rng() % 100) - 50, float(rng() % 100) - 50,
                             float(10 + rng() % 500)};
        GrTransTranslate(GR_TRANS_MODEL, at);
        GrModelSetTransform(model, 0);
        GrModelSetView(model);
        models.push_back(model);
    }
    // The label shows a hash of the batches the scene gives: a change of the
    // render path that claims to keep the draw order should keep it too. Ids
    // are reused in another order by the next run of this function, so each
    // model stands as its place in the list.
    std::unordered_map<u32, u32> place;
    for (u32 i = 0; i < kModels; ++i) place[GrModelFromHandle(models[i])->Id()] = i;
    GrDeviceRender(device, kModels, models.data(), 0);
    GrDeviceFlush(device);
    // Start value and multiplier of the 64-bit FNV-1a hash.
    u64 hash = 14695981039346656037ull;
    for (const RecordedCommand& c : back.Find(DDI_DRAW_BATCH)) {
        std::vector<u8> bytes = c.bytes;
        // Behind the batch header come commands of varying length, each giving its own size, which
        // must not be zero or the walk would stand still. They are copied out and back, so the
        // byte offset needs no alignment.
        for (size_t at = sizeof(GrDdiDrawBatch); at < bytes.size();) {
            GrDdiCommand cmd;
            std::memcpy(&cmd, &bytes[at], sizeof cmd);
            if (cmd.opcode == DDI_BATCH_DRAW_GEOSET) {
                GrDdiBatchDraw draw = GrDdiRead<GrDdiBatchDraw>(&bytes[at]);
                // at() throws if a batch names a model that is not in the list, rather than adding
                // an entry that would quietly alter the hash.
                draw.modelId = place.at(draw.modelId);
                GrDdiWrite(&bytes[at], draw);
            }
            at += cmd.size;
        }
        for (u8 b : bytes) hash = (hash ^ b) * 1099511628211ull;
    }
    char label[32];
    std::snprintf(label, sizeof label, "batches %016llx", static_cast<unsigned long long>(hash));
    state.SetLabel(label);
    // Drops the record of the hashing render, so that timing starts with an empty one.
    back.Clear();
    // GrDeviceRender only writes the batches; the flush that hands them to the
    // recording back end (and clears the queue rows) is not timed.
    for (auto _ : state) {
        GrDeviceRender(device, kModels, models.data(), 0);
        state.PauseTiming();
        GrDeviceFlush(device);
        back.Clear();
        state.ResumeTiming();
    }
    for (HGrModel m : models) HandleFree(m);
    HandleFree(geoset);
    HandleFree(device);
}

// The keys are random 64-bit values, one for each of the 6000 model parts, not keys taken from the
// renderer. Each pass copies them afresh, since sorting the previous result would measure sorted
// input; the copy is part of the time.
void SortKeys(benchmark::State& state) {
    std::mt19937_64 rng(4);
    std::vector<u64> keys(3 * kModels);
    for (u64& k : keys) k = rng();
    std::vector<u64> work(keys.size());
    for (auto _ : state) {
        work = keys;
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
}

BENCHMARK(DeviceRender)->Unit(benchmark::kMicrosecond);
BENCHMARK(SortKeys)->Unit(benchmark::kMicrosecond);

constexpr u32 kVertices = 100000;

struct Conversion {
    GrFvf destination, source;
};
// Indexed by Convert's first argument. The label there spells out both pairs by hand, so a change
// here needs one there.
constexpr Conversion kConversions[] = {{0x0305, 0x0307}, {0x0341, 0x0335}};

// Fills the vertices with floats four bytes at a time, which needs a vertex size that is a
// multiple of 4; otherwise the last write could pass the end.
std::vector<u8> Source(GrFvf format) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1, 1);
    const u32 size = GrFvfGetSize(format);
    std::vector<u8> bytes(size_t(size) * kVertices);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const float x = u(rng);
        std::memcpy(&bytes[i], &x, 4);
    }
    // Random float bits would make wild palette indices, so they are overwritten with 0 to 15, the
    // range Palette covers; vertex 17 gets 1.
    if (format & GR_FVF_MATRIX_INDEX)
        for (u32 v = 0; v < kVertices; ++v) {
            const u32 index = v % 16;
            std::memcpy(&bytes[size_t(v) * size + 12], &index, 4);
        }
    return bytes;
}

// Entry i maps x to x + 0.1y + i, so that each index gives a different result: the point (1, 1, 0)
// under entry 3 gets x = 4.1.
std::vector<GrMatrix> Palette() {
    std::vector<GrMatrix> palette(16);
    for (u32 i = 0; i < 16; ++i) {
        GrMatrixIdentity(&palette[i]);
        palette[i].m[3] = float(i);
        palette[i].m[1] = 0.1f;
        palette[i].flags = 1;
    }
    return palette;
}

void Convert(benchmark::State& state) {
    const Conversion c = kConversions[state.range(0)];
    const u32 mode = u32(state.range(1));  // 0 fast path, 1 element path, 2 memcpy
    const std::vector<u8> source = Source(c.source);
    const std::vector<GrMatrix> palette = Palette();
    const size_t outBytes = size_t(GrFvfGetSize(c.destination)) * kVertices;
    // The memcpy source has the size of the output, not of the input format, so that all three
    // modes write the same number of bytes.
    std::vector<u8> out(outBytes), copyFrom(outBytes, 1);
    // Only the general call takes this flag; it asks for the palette when the source carries an
    // index.
    const u32 transform = (c.source & GR_FVF_MATRIX_INDEX) ? 1 : 0;
    for (auto _ : state) {
        if (mode == 0)
            ConvertFvf(out.data(), 0, c.destination, source.data(), c.source, kVertices,
                       palette.data(), 0);
        else if (mode == 1)
            ConvertFvfGeneral(out.data(), c.destination, source.data(), c.source, kVertices,
                              palette.data(), transform);
        else
            std::memcpy(out.data(), copyFrom.data(), outBytes);
        benchmark::DoNotOptimize(out.data());
    }
    static const char* const kModes[] = {"fast path", "element path", "memcpy"};
    state.SetLabel(std::string(kModes[mode]) + (state.range(0) ? " 0x0335->0x0341" :
                                                                 " 0x0307->0x0305"));
    state.SetBytesProcessed(s64(state.iterations()) * s64(outBytes));
}

// Two format pairs by three modes make six runs, the pair being range(0) and the mode range(1).
BENCHMARK(Convert)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
