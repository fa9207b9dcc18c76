// One simulation step of a 32 x 32 cloth, its top row pinned, structural
// constraints, 4 iterations, draped over two spheres, stepped by 1/30 s on
// one thread: our cloth beside Bullet's soft body (a patch from
// btSoftBodyHelpers::CreatePatch with the same links, pins, spheres and
// position iterations in a soft-rigid world). Each side first falls for two
// seconds, so both are measured draped over the spheres. Output of the
// vertices is measured on its own.
#include <benchmark/benchmark.h>

#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "../tests/graphics/FakeServices.h"
#include "graphics/effects/GrCloth.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"

namespace {

constexpr u32 kSide = 32;
constexpr u32 kIterations = 4;
constexpr u32 kWarmUpSteps = 60;
constexpr float kGravity = -9.8f;
// The sheet lies at z = 0 over [0, 31]^2 and swings down from its row y = 0
// onto two spheres that stand 1 unit into the plane it ends up hanging in.
const float kSpheres[2][4] = {{10, 3, -12, 4}, {22, 3, -12, 4}};

class OurCloth {
public:
    OurCloth() {
        std::vector<float> records;
        std::vector<u16> indices, pairs;
        std::vector<float> rests;
        for (u32 y = 0; y < kSide; ++y)
            for (u32 x = 0; x < kSide; ++x) {
                records.insert(records.end(), {float(x), float(y), 0, x / 31.0f, y / 31.0f});
                const u16 a = u16(y * kSide + x);
                if (x + 1 < kSide) pairs.insert(pairs.end(), {a, u16(a + 1)}), rests.push_back(1);
                if (y + 1 < kSide) pairs.insert(pairs.end(), {a, u16(a + kSide)}), rests.push_back(1);
                if (x + 1 < kSide && y + 1 < kSide) {
                    const u16 b = u16(a + 1), c = u16(a + kSide), d = u16(c + 1);
                    indices.insert(indices.end(), {a, b, c, c, b, d});
                }
            }
        // Row 0 comes first: its 32 particles are the pinned ones.
        m_cloth = GrClothCreate(1, kSide * kSide, records.data(), u32(indices.size()),
                                indices.data(), kSide, nullptr, 1, nullptr, 0, nullptr,
                                GR_CLOTH_NORMALIZE);
        GrClothSetConstraints(m_cloth, 0, u32(rests.size()), pairs.data(), rests.data());
        const float up[3] = {0, 0, 1};
        for (const float* s : kSpheres) GrClothAddCollider(m_cloth, GR_CLOTH_SPHERE, 0, s, up, s[3]);
        m_material = m_fakes.Material(1, 0, 1, 4);
        m_model = GrModelCreate(1, &m_cloth, &m_material, nullptr, nullptr);
        GrTransIdentity(GR_TRANS_MODEL);
        GrModelSetTransform(m_model, 0);
        for (u32 i = 0; i < kWarmUpSteps; ++i) Step();
    }
    ~OurCloth() {
        HandleFree(m_model);
        HandleFree(m_cloth);
    }
    void Step() {
        const float gravity[3] = {0, 0, kGravity};
        GrClothUpdate(m_cloth, kIterations, kGrClothStep, m_model, 0, gravity, 1);
    }
    CIGrCloth* Object() { return GrClothFromHandle(m_cloth); }
    float LowestZ() {
        float z = 1e30f;
        for (const Vec3& p : Object()->m_levels[0].positions) z = std::min(z, p.z);
        return z;
    }

private:
    FakeServices m_fakes;
    HGrCloth m_cloth;
    HGrMaterial m_material;
    HGrModel m_model;
};

class BulletCloth {
public:
    BulletCloth()
        : m_dispatcher(&m_config),
          m_world(&m_dispatcher, &m_broadphase, &m_solver, &m_config, nullptr) {
        m_world.setGravity(btVector3(0, 0, kGravity));
        btSoftBodyWorldInfo& info = m_world.getWorldInfo();
        info.m_broadphase = &m_broadphase;
        info.m_dispatcher = &m_dispatcher;
        info.m_gravity = btVector3(0, 0, kGravity);
        info.m_sparsesdf.Initialize();
        const btScalar e = kSide - 1;
        m_body = btSoftBodyHelpers::CreatePatch(info, btVector3(0, 0, 0), btVector3(e, 0, 0),
                                                btVector3(0, e, 0), btVector3(e, e, 0), kSide,
                                                kSide, 0, false);
        m_body->m_cfg.piterations = kIterations;
        m_body->setTotalMass(1);
        for (u32 x = 0; x < kSide; ++x) m_body->setMass(int(x), 0);  // row 0 pinned
        m_world.addSoftBody(m_body);
        for (const float* s : kSpheres) {
            auto shape = std::make_unique<btSphereShape>(s[3]);
            btRigidBody::btRigidBodyConstructionInfo ci(
                0, nullptr, shape.get(), btVector3(0, 0, 0));
            ci.m_startWorldTransform.setIdentity();
            ci.m_startWorldTransform.setOrigin(btVector3(s[0], s[1], s[2]));
            auto body = std::make_unique<btRigidBody>(ci);
            m_world.addRigidBody(body.get());
            m_shapes.push_back(std::move(shape));
            m_bodies.push_back(std::move(body));
        }
        for (u32 i = 0; i < kWarmUpSteps; ++i) Step();
    }
    ~BulletCloth() {
        for (auto& body : m_bodies) m_world.removeRigidBody(body.get());
        m_world.removeSoftBody(m_body);
        delete m_body;
    }
    void Step() { m_world.stepSimulation(btScalar(1) / 30, 0); }
    float LowestZ() const {
        float z = 1e30f;
        for (int i = 0; i < m_body->m_nodes.size(); ++i) z = std::min(z, float(m_body->m_nodes[i].m_x.z()));
        return z;
    }

private:
    btSoftBodyRigidBodyCollisionConfiguration m_config;
    btCollisionDispatcher m_dispatcher;
    btDbvtBroadphase m_broadphase;
    btSequentialImpulseConstraintSolver m_solver;
    btSoftRigidDynamicsWorld m_world;
    btSoftBody* m_body = nullptr;
    std::vector<std::unique_ptr<btSphereShape>> m_shapes;
    std::vector<std::unique_ptr<btRigidBody>> m_bodies;
};

void BM_ClothStep(benchmark::State& state) {
    OurCloth cloth;
    for (auto _ : state) cloth.Step();
    state.counters["lowest_z"] = cloth.LowestZ();
}
BENCHMARK(BM_ClothStep);

void BM_BulletSoftBodyStep(benchmark::State& state) {
    BulletCloth cloth;
    for (auto _ : state) cloth.Step();
    state.counters["lowest_z"] = cloth.LowestZ();
}
BENCHMARK(BM_BulletSoftBodyStep);

// What a back end pays per frame to draw the cloth: 1024 vertices of 32 bytes.
void BM_ClothOutput(benchmark::State& state) {
    OurCloth cloth;
    CIGrCloth* c = cloth.Object();
    std::vector<u8> vertices(size_t(c->GetVertexCount()) * 32);
    std::vector<u16> indices(c->GetIndexCount());
    GrMatrix palette;
    GrMatrixIdentity(&palette);
    u32 transformed;
    for (auto _ : state) {
        c->OutputVertices(c->GetVertexCount(), vertices.data(), c->GetFormat(), c->GetIndexCount(),
                          indices.data(), &palette, nullptr, &transformed, 0);
        benchmark::DoNotOptimize(vertices.data());
    }
}
BENCHMARK(BM_ClothOutput);

}  // namespace

BENCHMARK_MAIN();
