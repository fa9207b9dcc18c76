#pragma once
// Set-up shared by the software device's fuzz harnesses: a cursor over the input,
// a small device, textures of every kind and pixel programs patched from valid ones.

#include "host/gpu/GpuDevice8.h"
#include "host/gpu/GpuDevice9.h"
#include "host/gpu/ShaderWriter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace host {

// Reads the input front to back; missing bytes read as 0.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    u8 byte() { return p_ < end_ ? *p_++ : 0; }
    u16 half() { return u16(byte() | (byte() << 8)); }
    u32 word() { return u32(half()) | (u32(half()) << 16); }
    float real() {
        u32 bits = word();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // n bytes; past the end the rest of the input repeats, or zeros when none is left.
    std::vector<u8> bytes(size_t n) {
        std::vector<u8> out(n);
        const size_t left = size_t(end_ - p_);
        for (size_t i = 0; i < n; ++i) out[i] = left ? p_[i % left] : 0;
        p_ += std::min(n, left);
        return out;
    }
    bool empty() const { return p_ >= end_; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// An edge x edge back buffer with depth and stencil.
inline GpuPresentParams GpuFuzzParams(u32 edge) {
    GpuPresentParams params;
    params.backBufferWidth = edge;
    params.backBufferHeight = edge;
    params.backBufferFormat = GpuFormat::A8R8G8B8;
    params.windowed = true;
    params.autoDepthStencil = true;
    params.autoDepthStencilFormat = GpuFormat::D24S8;
    return params;
}

// A device drawing into such a back buffer.
inline GpuDevice9* GpuFuzzDevice(u32 edge) {
    static GpuSystem9* system = bindGpuSystem9();
    if (!system) return nullptr;
    GpuPresentParams params = GpuFuzzParams(edge);
    GpuDevice9* dev = nullptr;
    if (system->createDevice(0, GpuDeviceType::Hal, 0, GpuCreate::HardwareVertexProcessing, params, &dev) !=
        GpuStatus::Ok)
        return nullptr;
    return dev;
}

// The same through the Direct3D 8 face.
inline GpuDevice8* GpuFuzzDevice8(u32 edge) {
    static GpuSystem8* system = bindGpuSystem8();
    if (!system) return nullptr;
    GpuPresentParams params = GpuFuzzParams(edge);
    GpuDevice8* dev = nullptr;
    if (system->createDevice(0, GpuDeviceType::Hal, 0, GpuCreate::HardwareVertexProcessing, params, &dev) !=
        GpuStatus::Ok)
        return nullptr;
    return dev;
}

inline const GpuFormat kFuzzTextureFormats[] = {
    GpuFormat::A8R8G8B8, GpuFormat::X8R8G8B8, GpuFormat::A4R4G4B4, GpuFormat::A1R5G5B5,
    GpuFormat::R5G6B5,   GpuFormat::A8,       GpuFormat::L8,       GpuFormat::A8L8,
    GpuFormat::Dxt1,     GpuFormat::Dxt3,     GpuFormat::Dxt5,     GpuFormat::V8U8,
    GpuFormat::R32F};

// Fills every level of a lockable surface chain from the input.
inline void GpuFuzzFill(GpuSurface* level, Cursor& in) {
    GpuLockedRect lr;
    if (level->lockRect(lr, nullptr, 0) != GpuStatus::Ok) return;
    const GpuSurfaceDesc& d = level->desc();
    const bool blocks = d.format == GpuFormat::Dxt1 || d.format == GpuFormat::Dxt3 || d.format == GpuFormat::Dxt5;
    const u32 rows = blocks ? (d.height + 3) / 4 : d.height;
    std::vector<u8> texels = in.bytes(size_t(lr.pitch) * rows);
    std::memcpy(lr.bits, texels.data(), texels.size());
    level->unlockRect();
}

// A small texture on a chosen stage: 2-D, cube, or a render-target texture that is
// first cleared and drawn into (then sampled by later draws).
inline void GpuFuzzTexture(GpuDevice9* dev, Cursor& in, std::vector<GpuObject*>& owned) {
    const u8 kind = in.byte();
    const GpuFormat format = kFuzzTextureFormats[in.byte() % std::size(kFuzzTextureFormats)];
    const u32 w = 1u << (in.byte() & 3), h = 1u << (in.byte() & 3);
    GpuTexture* tex = nullptr;
    if (kind % 3 == 0) {
        GpuCubeTexture* cube = nullptr;
        if (dev->createCubeTexture(w, 0, 0, format, GpuPool::Managed, &cube) != GpuStatus::Ok) return;
        tex = cube;
        for (u32 f = 0; f < 6; ++f)
            for (u32 level = 0; level < cube->levelCount(); ++level) {
                GpuSurface* s = nullptr;
                if (cube->getCubeMapSurface(f, level, &s) != GpuStatus::Ok) continue;
                GpuFuzzFill(s, in);
                s->release();
            }
    } else if (kind % 3 == 1) {
        if (dev->createTexture(w, h, 0, 0, format, GpuPool::Managed, &tex) != GpuStatus::Ok) return;
        for (u32 level = 0; level < tex->levelCount(); ++level) GpuFuzzFill(tex->level(level), in);
    } else {
        const GpuFormat target = (kind & 8) ? GpuFormat::R5G6B5 : GpuFormat::A8R8G8B8;
        if (dev->createTexture(w, h, 1, GpuUsage::RenderTarget, target, GpuPool::Default, &tex) != GpuStatus::Ok)
            return;
        GpuSurface* level = nullptr;
        GpuSurface* back = nullptr;
        if (tex->getSurfaceLevel(0, &level) == GpuStatus::Ok && dev->getRenderTarget(0, &back) == GpuStatus::Ok) {
            dev->setRenderTarget(0, level);
            dev->clear(0, nullptr, GpuClear::Target, in.word(), 1.0f, 0);
            dev->setRenderTarget(0, back);
        }
        if (level) level->release();
        if (back) back->release();
    }
    owned.push_back(tex);
    dev->setTexture(in.byte() & 7, tex);
}

// Pixel programs that parse: each uses a different group of instructions.
inline std::vector<u32> GpuFuzzBasePixelProgram(u32 which) {
    using R = ShaderReg;
    ShaderWriter w(which & 4 ? ShaderVersion::Ps13 : ShaderVersion::Ps11);
    switch (which % 4) {
    case 0:
        w.def(0, 0.5f, 0.25f, 1.0f, 0.75f).tex(R::t(0)).tex(R::t(1));
        w.mul(R::r(0).x2(), R::t(0), R::v(0)).mad(R::r(0).mask("rgb"), R::t(1).mod(ShaderSrcMod::Sign), R::c(0), R::r(0));
        w.coIssue().lrp(R::r(0).mask("a"), R::c(1), R::v(1), R::t(0));
        break;
    case 1:
        w.tex(R::t(0)).op(ShaderOp::TexBem, R::t(1), R::t(0)).op(ShaderOp::TexBemL, R::t(2), R::t(0));
        w.op(ShaderOp::TexKill, R::t(3)).add(R::r(0), R::t(1), R::t(2).mod(ShaderSrcMod::Complement));
        w.cnd(R::r(0).mask("a"), R::r(0).swz("a"), R::c(2), R::v(0));
        break;
    case 2:
        w.tex(R::t(0)).op(ShaderOp::TexM3x3Pad, R::t(1), R::t(0)).op(ShaderOp::TexM3x3Pad, R::t(2), R::t(0));
        w.op(ShaderOp::TexM3x3VSpec, R::t(3), R::t(0)).dp3(R::r(0), R::t(3), R::c(3)).sub(R::r(1).sat(), R::r(0), R::v(1));
        break;
    default:
        w.op(ShaderOp::TexCoord, R::t(0)).op(ShaderOp::TexReg2Ar, R::t(1), R::t(0));
        w.op(ShaderOp::TexM3x2Pad, R::t(2), R::t(0)).op(ShaderOp::TexM3x2Tex, R::t(3), R::t(0));
        w.mov(R::r(0), R::t(3).swz("b")).mul(R::r(0).d2(), R::r(0), R::t(1).mod(ShaderSrcMod::Bias));
        break;
    }
    return w.finish();
}

// A pixel program patched at chosen tokens (or cut short), its constants, and the
// stage states its texture instructions read.
inline void GpuFuzzPixelProgram(GpuDevice9* dev, Cursor& in, std::vector<GpuObject*>& owned) {
    const u8 choice = in.byte();
    std::vector<u32> tokens = GpuFuzzBasePixelProgram(choice);
    for (u32 patches = in.byte() & 7; patches > 0; --patches) {
        const u32 at = in.byte() % tokens.size();
        tokens[at] = in.word();
    }
    const size_t count = (choice & 0x40) ? std::max<size_t>(1, tokens.size() - (in.byte() & 7)) : tokens.size();
    GpuShader* ps = nullptr;
    if (dev->createPixelShader(tokens.data(), count, &ps) == GpuStatus::Ok) {
        owned.push_back(ps);
        dev->setPixelShader(ps);
    }
    float c[8][4];
    for (auto& r : c)
        for (float& f : r) f = in.real();
    dev->setPixelShaderConstantF(0, &c[0][0], 8);
    for (u32 stage = 0; stage < 4; ++stage) {
        for (u32 state : {GpuTss::BumpEnvMat00, GpuTss::BumpEnvMat01, GpuTss::BumpEnvMat10, GpuTss::BumpEnvMat11,
                          GpuTss::BumpEnvLScale, GpuTss::BumpEnvLOffset})
            if (in.byte() & 1) dev->setTextureStageState(stage, state, in.word());
        dev->setTextureStageState(stage, GpuTss::TextureTransformFlags, in.byte() & 1 ? GpuTtff::Projected | (in.byte() & 7) : 0);
    }
}

}  // namespace host
