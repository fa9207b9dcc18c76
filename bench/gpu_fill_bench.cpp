// Fill rate of the software device: a full-screen textured, alpha-blended quad
// at 1024 x 768 through a vertex program, on one thread. Reports Mpx/s.

#include "host/gpu/GpuDevice9.h"
#include "host/gpu/ShaderWriter.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace host;

constexpr u32 kWidth = 1024, kHeight = 768;

struct Vertex {
    float x, y, z;
    u32 color;
    float u, v;
};

struct Scene {
    GpuSystem9* system = nullptr;
    GpuDevice9* dev = nullptr;
    GpuShader* vs = nullptr;
    GpuVertexLayout* layout = nullptr;
    GpuTexture* tex = nullptr;

    explicit Scene(bool perspective) {
        system = bindGpuSystem9();
        GpuPresentParams p;
        p.backBufferWidth = kWidth;
        p.backBufferHeight = kHeight;
        p.backBufferFormat = GpuFormat::X8R8G8B8;
        p.autoDepthStencil = true;
        p.autoDepthStencilFormat = GpuFormat::D24S8;
        system->createDevice(0, GpuDeviceType::Hal, 0, GpuCreate::HardwareVertexProcessing, p, &dev);

        ShaderWriter w;
        w.dcl(GpuDeclUsage::Position, 0, ShaderReg::v(0))
            .dcl(GpuDeclUsage::Color, 0, ShaderReg::v(1))
            .dcl(GpuDeclUsage::TexCoord, 0, ShaderReg::v(2))
            .m4x4(ShaderReg::oPos(), ShaderReg::v(0), ShaderReg::c(0))
            .mov(ShaderReg::oD(0), ShaderReg::v(1))
            .mov(ShaderReg::oT(0), ShaderReg::v(2));
        std::vector<u32> tokens = w.finish();
        dev->createVertexShader(tokens.data(), tokens.size(), &vs);
        const GpuVertexElement elements[] = {{0, 0, GpuDeclType::Float3, 0, GpuDeclUsage::Position, 0},
                                             {0, 12, GpuDeclType::Color, 0, GpuDeclUsage::Color, 0},
                                             {0, 16, GpuDeclType::Float2, 0, GpuDeclUsage::TexCoord, 0},
                                             GpuVertexElementEnd};
        dev->createVertexLayout(elements, &layout);
        dev->setVertexShader(vs);
        dev->setVertexLayout(layout);
        // Pixels to clip space; the perspective variant tilts the quad away by
        // scaling w with the height, so every pixel needs its own divide.
        const float sx = 2.0f / kWidth, sy = 2.0f / kHeight;
        const float tilt = perspective ? 0.5f / kHeight : 0.0f;
        const float m[4][4] = {{sx, 0, 0, -1}, {0, -sy, 0, 1}, {0, 0, 1, 0}, {0, tilt, 0, 1}};
        dev->setVertexShaderConstantF(0, &m[0][0], 4);

        dev->createTexture(256, 256, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, &tex);
        GpuLockedRect lr;
        tex->lockRect(0, lr, nullptr, 0);
        for (u32 y = 0; y < 256; ++y)
            for (u32 x = 0; x < 256; ++x)
                reinterpret_cast<u32*>(static_cast<u8*>(lr.bits) + y * lr.pitch)[x] =
                    ((x ^ y) << 24) | (x << 16) | (y << 8) | ((x + y) & 255);
        tex->unlockRect(0);
        dev->setTexture(0, tex);
        dev->setTextureStageState(0, GpuTss::ColorOp, GpuTop::Modulate);
        dev->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Texture);
        dev->setTextureStageState(0, GpuTss::ColorArg2, GpuTa::Diffuse);
        dev->setTextureStageState(0, GpuTss::AlphaOp, GpuTop::Modulate);
        dev->setTextureStageState(0, GpuTss::AlphaArg1, GpuTa::Texture);
        dev->setTextureStageState(0, GpuTss::AlphaArg2, GpuTa::Diffuse);
        dev->setRenderState(GpuRs::DepthEnable, 0);
        dev->setRenderState(GpuRs::CullMode, GpuCull::None);
        dev->setRenderState(GpuRs::AlphaBlendEnable, 1);
        dev->setRenderState(GpuRs::SrcBlend, GpuBlend::SrcAlpha);
        dev->setRenderState(GpuRs::DestBlend, GpuBlend::InvSrcAlpha);
    }

    ~Scene() {
        dev->setTexture(0, nullptr);
        tex->release();
        layout->release();
        vs->release();
        dev->release();
        system->release();
    }
};

void Fill(benchmark::State& state, u32 filter, bool perspective, bool shadedColors) {
    Scene scene(perspective);
    scene.dev->setSamplerState(0, GpuSamp::MagFilter, filter);
    scene.dev->setSamplerState(0, GpuSamp::MinFilter, filter);
    const float l = -0.5f, t = -0.5f, r = kWidth - 0.5f, b = kHeight - 0.5f;
    const u32 c0 = 0xC0FFFFFF, c1 = shadedColors ? 0x80FF8040 : c0;
    const Vertex quad[4] = {{l, t, 0, c0, 0, 0}, {r, t, 0, c1, 4, 0}, {l, b, 0, c1, 0, 3}, {r, b, 0, c0, 4, 3}};
    const u64 before = scene.dev->pixelsDrawn();
    for (auto _ : state) {
        scene.dev->beginScene();
        scene.dev->drawPrimitiveUP(GpuPrimitive::TriangleStrip, 2, quad, sizeof(Vertex));
        scene.dev->endScene();
    }
    const double pixels = double(scene.dev->pixelsDrawn() - before);
    state.counters["Mpx/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
    state.counters["px/frame"] = pixels / double(state.iterations());
}

void BM_FillPoint(benchmark::State& state) {
    Fill(state, GpuFilter::Point, false, false);
}
void BM_FillPointShaded(benchmark::State& state) {
    Fill(state, GpuFilter::Point, false, true);
}
void BM_FillBilinear(benchmark::State& state) {
    Fill(state, GpuFilter::Linear, false, false);
}
void BM_FillPointPerspective(benchmark::State& state) {
    Fill(state, GpuFilter::Point, true, true);
}

BENCHMARK(BM_FillPoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPointShaded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPointPerspective)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
