#pragma once
// A small device for pixel tests: a 16 x 16 back buffer with depth, a vertex
// program that maps pixel coordinates to clip space, and read-back of the result.

#include "host/gpu/GpuDevice9.h"
#include "host/gpu/ShaderWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace host::test {

// Position in pixels, depth, colour, one coordinate pair.
struct QuadVertex {
    float x, y, z;
    u32 color;
    float u, v;
};

inline u32 Mul8(u32 a, u32 b) {
    return u32(std::lround(a * b / 255.0));
}
inline u32 Ch(u32 c, int shift) {
    return (c >> shift) & 255;
}
inline u32 Argb(u32 a, u32 r, u32 g, u32 b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

class GpuFixture : public ::testing::Test {
protected:
    static constexpr u32 kSize = 16;

    void SetUp() override {
        GpuFaults::reset();
        system_ = bindGpuSystem9();
        ASSERT_NE(system_, nullptr);
        params_.backBufferWidth = kSize;
        params_.backBufferHeight = kSize;
        params_.backBufferFormat = format_;
        params_.windowed = true;
        params_.autoDepthStencil = true;
        params_.autoDepthStencilFormat = GpuFormat::D24S8;
        params_.frameSink = &sink_;
        ASSERT_EQ(system_->createDevice(0, GpuDeviceType::Hal, 0, GpuCreate::HardwareVertexProcessing, params_, &dev_),
                  GpuStatus::Ok);
    }

    void TearDown() override {
        if (vs_) vs_->release();
        if (layout_) layout_->release();
        if (dev_) dev_->release();
        if (system_) system_->release();
        GpuFaults::reset();
    }

    // Binds a program: oPos from the pixel position through c0-c3, oD0 from the
    // colour, oT0 from the coordinates, oFog from c4.x.
    void useQuadProgram() {
        ShaderWriter w;
        w.dcl(GpuDeclUsage::Position, 0, ShaderReg::v(0))
            .dcl(GpuDeclUsage::Color, 0, ShaderReg::v(1))
            .dcl(GpuDeclUsage::TexCoord, 0, ShaderReg::v(2))
            .m4x4(ShaderReg::oPos(), ShaderReg::v(0), ShaderReg::c(0))
            .mov(ShaderReg::oD(0), ShaderReg::v(1))
            .mov(ShaderReg::oT(0), ShaderReg::v(2))
            .mov(ShaderReg::oFog(), ShaderReg::c(4).swz("x"));
        std::vector<u32> tokens = w.finish();
        ASSERT_EQ(dev_->createVertexShader(tokens.data(), tokens.size(), &vs_), GpuStatus::Ok);
        const GpuVertexElement elements[] = {{0, 0, GpuDeclType::Float3, 0, GpuDeclUsage::Position, 0},
                                             {0, 12, GpuDeclType::Color, 0, GpuDeclUsage::Color, 0},
                                             {0, 16, GpuDeclType::Float2, 0, GpuDeclUsage::TexCoord, 0},
                                             GpuVertexElementEnd};
        ASSERT_EQ(dev_->createVertexLayout(elements, &layout_), GpuStatus::Ok);
        dev_->setVertexShader(vs_);
        dev_->setVertexLayout(layout_);
        const float s = 2.0f / kSize;
        const float m[5][4] = {{s, 0, 0, -1}, {0, -s, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}};
        dev_->setVertexShaderConstantF(0, &m[0][0], 5);
        dev_->setRenderState(GpuRs::CullMode, GpuCull::None);
    }

    void setFog(float f) {
        const float c[4] = {f, 0, 0, 0};
        dev_->setVertexShaderConstantF(4, c, 1);
    }

    // A quad over pixel centres x0..x1-1, y0..y1-1 with coordinates 0..1.
    void drawQuad(float x0, float y0, float x1, float y1, float z, u32 color) {
        QuadVertex q[4] = {{x0 - 0.5f, y0 - 0.5f, z, color, 0, 0},
                           {x1 - 0.5f, y0 - 0.5f, z, color, 1, 0},
                           {x0 - 0.5f, y1 - 0.5f, z, color, 0, 1},
                           {x1 - 0.5f, y1 - 0.5f, z, color, 1, 1}};
        drawStrip(q, 4);
    }

    void drawStrip(const QuadVertex* v, u32 count) {
        ASSERT_EQ(dev_->beginScene(), GpuStatus::Ok);
        EXPECT_EQ(dev_->drawPrimitiveUP(GpuPrimitive::TriangleStrip, count - 2, v, sizeof(QuadVertex)), GpuStatus::Ok);
        ASSERT_EQ(dev_->endScene(), GpuStatus::Ok);
    }

    // The back buffer through a system-memory copy (opaque unless it keeps alpha).
    std::vector<u32> readBack() {
        GpuSurface* back = nullptr;
        GpuSurface* copy = nullptr;
        std::vector<u32> out;
        EXPECT_EQ(dev_->getBackBuffer(0, 0, &back), GpuStatus::Ok);
        EXPECT_EQ(dev_->createOffscreenPlainSurface(kSize, kSize, format_, GpuPool::SystemMem, &copy), GpuStatus::Ok);
        if (back && copy && dev_->getRenderTargetData(back, copy) == GpuStatus::Ok) {
            GpuLockedRect lr;
            EXPECT_EQ(copy->lockRect(lr, nullptr, GpuLock::ReadOnly), GpuStatus::Ok);
            for (u32 y = 0; y < kSize; ++y)
                for (u32 x = 0; x < kSize; ++x)
                    out.push_back(reinterpret_cast<const u32*>(static_cast<u8*>(lr.bits) + y * lr.pitch)[x] |
                                  (format_ == GpuFormat::X8R8G8B8 ? 0xFF000000u : 0));
            copy->unlockRect();
        }
        if (copy) copy->release();
        if (back) back->release();
        return out;
    }

    u32 pixel(u32 x, u32 y) { return readBack().at(y * kSize + x); }

    // Draws into an edge x edge target of `format` with a D24S8 depth surface,
    // the quad program's pixel matrix in c0-c3 and the target cleared with
    // clearFlags and clearColour; draw sets its states and draws inside the
    // scene. The target's pixels row by row, empty when a surface is missing.
    std::vector<u32> drawIntoTarget(u32 edge, GpuFormat format, u32 clearFlags, u32 clearColour,
                                    const std::function<void()>& draw) {
        GpuSurface* target = nullptr;
        GpuSurface* depth = nullptr;
        GpuSurface* copy = nullptr;
        GpuSurface* back = nullptr;
        GpuSurface* backDepth = nullptr;
        std::vector<u32> out;
        EXPECT_EQ(dev_->createRenderTarget(edge, edge, format, 0, 0, false, &target), GpuStatus::Ok);
        EXPECT_EQ(dev_->createDepthStencilSurface(edge, edge, GpuFormat::D24S8, 0, 0, false, &depth), GpuStatus::Ok);
        EXPECT_EQ(dev_->createOffscreenPlainSurface(edge, edge, format, GpuPool::SystemMem, &copy), GpuStatus::Ok);
        if (!target || !depth || !copy) return out;
        dev_->getRenderTarget(0, &back);
        dev_->getDepthStencilSurface(&backDepth);
        dev_->setRenderTarget(0, target);
        dev_->setDepthStencilSurface(depth);
        const float s = 2.0f / float(edge);
        const float m[4][4] = {{s, 0, 0, -1}, {0, -s, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        dev_->setVertexShaderConstantF(0, &m[0][0], 4);
        dev_->clear(0, nullptr, clearFlags, clearColour, 1.0f, 0);
        EXPECT_EQ(dev_->beginScene(), GpuStatus::Ok);
        draw();
        dev_->endScene();
        if (dev_->getRenderTargetData(target, copy) == GpuStatus::Ok) {
            GpuLockedRect lr;
            EXPECT_EQ(copy->lockRect(lr, nullptr, GpuLock::ReadOnly), GpuStatus::Ok);
            for (u32 y = 0; y < edge; ++y) {
                const u32* row = reinterpret_cast<const u32*>(static_cast<u8*>(lr.bits) + y * lr.pitch);
                out.insert(out.end(), row, row + edge);
            }
            copy->unlockRect();
        }
        dev_->setRenderTarget(0, back);
        dev_->setDepthStencilSurface(backDepth);
        back->release();
        backDepth->release();
        copy->release();
        depth->release();
        target->release();
        return out;
    }

    GpuTexture* makeTexture(u32 w, u32 h, GpuFormat format, const void* data, u32 rowBytes, u32 rows) {
        GpuTexture* t = nullptr;
        EXPECT_EQ(dev_->createTexture(w, h, 1, 0, format, GpuPool::Managed, &t), GpuStatus::Ok);
        if (!t) return nullptr;
        GpuLockedRect lr;
        EXPECT_EQ(t->lockRect(0, lr, nullptr, 0), GpuStatus::Ok);
        for (u32 r = 0; r < rows; ++r)
            std::memcpy(static_cast<u8*>(lr.bits) + r * lr.pitch, static_cast<const u8*>(data) + r * rowBytes,
                        rowBytes);
        t->unlockRect(0);
        return t;
    }

    GpuFormat format_ = GpuFormat::X8R8G8B8;  // a 32-bit back buffer format
    GpuSystem9* system_ = nullptr;
    GpuDevice9* dev_ = nullptr;
    GpuPresentParams params_;
    GpuFrameBuffer sink_;
    GpuShader* vs_ = nullptr;
    GpuVertexLayout* layout_ = nullptr;
};

}  // namespace host::test
