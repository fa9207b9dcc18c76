// Draw calls of the software device with everything a model file or a caller
// could get wrong: the vertex program's tokens, the vertex layout or format
// word, render, stage and sampler states, constants, the viewport, a texture,
// vertex and index data and the draw's own numbers. The device may refuse the
// call or draw anything, but it must not crash, read or write outside the
// memory it was given, or allocate without bound.
//
// The input is read front to back by a small cursor; missing bytes read as 0.
// The program starts as a valid one (chosen by a byte) that the input then
// patches token by token, so the interpreter sees programs that parse. Vertex
// memory handed to the draws from user memory always holds as many vertices as
// the call says, as the caller's contract requires; primitive counts are
// capped so each run stays short.
#include "GpuFuzzKit.h"

#include "host/gpu/GpuDeviceState.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace host;

namespace {

std::vector<u32> BaseProgram(u32 which) {
    ShaderWriter w;
    switch (which % 4) {
    case 0:  // the UI's: position through a matrix, colour and coordinates through
        w.dcl(GpuDeclUsage::Position, 0, ShaderReg::v(0))
            .dcl(GpuDeclUsage::Color, 0, ShaderReg::v(1))
            .dcl(GpuDeclUsage::TexCoord, 0, ShaderReg::v(2))
            .m4x4(ShaderReg::oPos(), ShaderReg::v(0), ShaderReg::c(0))
            .mov(ShaderReg::oD(0), ShaderReg::v(1))
            .mov(ShaderReg::oT(0), ShaderReg::v(2))
            .mov(ShaderReg::oFog(), ShaderReg::c(4).swz("x"));
        break;
    case 1:  // relative constants, reciprocals and two colours
        w.dcl(GpuDeclUsage::Position, 0, ShaderReg::v(0))
            .dcl(GpuDeclUsage::BlendIndices, 0, ShaderReg::v(1))
            .dcl(GpuDeclUsage::Color, 1, ShaderReg::v(2))
            .mov(ShaderReg::a0().mask("x"), ShaderReg::v(1).swz("x"))
            .dp4(ShaderReg::r(0).mask("x"), ShaderReg::v(0), ShaderReg::c(0).rel())
            .dp4(ShaderReg::r(0).mask("y"), ShaderReg::v(0), ShaderReg::c(1).rel())
            .rcp(ShaderReg::r(0).mask("w"), ShaderReg::v(0).swz("w"))
            .mov(ShaderReg::r(0).mask("z"), ShaderReg::c(2).swz("z"))
            .mov(ShaderReg::oPos(), ShaderReg::r(0))
            .mov(ShaderReg::oD(1), ShaderReg::v(2))
            .mov(ShaderReg::oD(0), ShaderReg::c(3));
        break;
    case 2:  // a literal constant and a program without inputs from the layout
        w.def(10, 0.5f, -0.5f, 0.25f, 1.0f)
            .dcl(GpuDeclUsage::TexCoord, 7, ShaderReg::v(5))
            .mad(ShaderReg::oPos(), ShaderReg::v(5), ShaderReg::c(10), ShaderReg::c(10).swz("w"))
            .rsq(ShaderReg::oT(1), ShaderReg::v(5).swz("x"));
        break;
    default:  // a normal and the matrix forms
        w.dcl(GpuDeclUsage::Position, 0, ShaderReg::v(0))
            .dcl(GpuDeclUsage::Normal, 0, ShaderReg::v(3))
            .m4x3(ShaderReg::r(1).mask("xyz"), ShaderReg::v(0), ShaderReg::c(0))
            .m3x3(ShaderReg::r(2).mask("xyz"), ShaderReg::v(3), ShaderReg::c(4))
            .max(ShaderReg::r(1).mask("w"), ShaderReg::r(2).swz("x"), ShaderReg::c(8).swz("y"))
            .mov(ShaderReg::oPos(), ShaderReg::r(1))
            .mov(ShaderReg::oD(0), ShaderReg::r(2));
        break;
    }
    return w.finish();
}

constexpr u32 kMaxPrimitives = 512;
constexpr u32 kMaxUserVertices = 4096;

void Run(GpuDevice9* dev, Cursor& in) {
    std::vector<GpuObject*> owned;
    auto keep = [&](GpuObject* o) {
        if (o) owned.push_back(o);
    };

    // The vertex program: a base one patched at chosen tokens, or none.
    const u8 programChoice = in.byte();
    if (programChoice & 0x80) {
        std::vector<u32> tokens = BaseProgram(programChoice);
        for (u32 patches = in.byte() & 7; patches > 0; --patches) {
            const u32 at = in.byte() % tokens.size();
            tokens[at] = in.word();
        }
        const size_t count = (programChoice & 0x40) ? std::max<size_t>(1, tokens.size() - (in.byte() & 7))
                                                    : tokens.size();
        GpuShader* vs = nullptr;
        if (dev->createVertexShader(tokens.data(), count, &vs) == GpuStatus::Ok) {
            keep(vs);
            dev->setVertexShader(vs);
        }
    }

    // The vertex layout, or a format word.
    if (in.byte() & 1) {
        std::vector<GpuVertexElement> elements;
        for (u32 n = in.byte() % 9; n > 0; --n) {
            GpuVertexElement e;
            e.stream = u16(in.byte() & 3);
            e.offset = in.half() & 0x1FF;
            e.type = u8(in.byte() % 18);
            e.method = 0;
            e.usage = u8(in.byte() % 14);
            e.usageIndex = u8(in.byte() & 15);
            elements.push_back(e);
        }
        elements.push_back(GpuVertexElementEnd);
        GpuVertexLayout* layout = nullptr;
        if (dev->createVertexLayout(elements.data(), &layout) == GpuStatus::Ok) {
            keep(layout);
            dev->setVertexLayout(layout);
        }
    } else {
        // A format word the device can describe, changed in chosen bits.
        static const u32 kWords[] = {
            GpuFvf::Xyz | GpuFvf::Diffuse,
            GpuFvf::XyzRhw | GpuFvf::Diffuse | (1u << GpuFvf::TexCountShift),
            GpuFvf::XyzRhw | GpuFvf::Diffuse | GpuFvf::Specular | (2u << GpuFvf::TexCountShift),
            GpuFvf::Xyz | GpuFvf::Normal | (1u << GpuFvf::TexCountShift),
            GpuFvf::XyzB2 | GpuFvf::LastBetaUByte4 | GpuFvf::Normal,
            GpuFvf::XyzW | GpuFvf::PSize | (3u << GpuFvf::TexCountShift) | (3u << (GpuFvf::TexSizeShift + 2)),
        };
        const u8 pick = in.byte();
        dev->setFvf(kWords[pick % std::size(kWords)] ^ ((pick & 0x80) ? in.word() : 0));
    }

    // States, constants and the viewport.
    // The render states the draw path reads, so that most choices change a pixel.
    static const u8 kDrawStates[] = {
        GpuRs::DepthEnable,      GpuRs::FillMode,      GpuRs::ShadeMode,        GpuRs::DepthWrite,
        GpuRs::AlphaTestEnable,  GpuRs::LastPixel,     GpuRs::SrcBlend,         GpuRs::DestBlend,
        GpuRs::CullMode,         GpuRs::DepthFunc,     GpuRs::AlphaRef,         GpuRs::AlphaFunc,
        GpuRs::AlphaBlendEnable, GpuRs::FogEnable,     GpuRs::SpecularEnable,   GpuRs::FogColor,
        GpuRs::FogTableMode,     GpuRs::FogStart,      GpuRs::FogEnd,           GpuRs::FogDensity,
        GpuRs::StencilEnable,    GpuRs::StencilFunc,   GpuRs::StencilPass,      GpuRs::TextureFactor,
        GpuRs::ColorWriteEnable, GpuRs::BlendOp,       GpuRs::SlopeScaleDepthBias, GpuRs::DepthBias,
        193,  // blend factor
    };
    for (u32 n = in.byte() & 31; n > 0; --n) {
        const u8 kind = in.byte();
        const u8 index = in.byte();
        // Small values name the modes most states take; whole words reach the rest.
        const u32 value = (kind & 0x80) ? in.word() : in.byte() & 31;
        // Mostly the first two stages, which a draw uses; sometimes any.
        const u32 stage = (kind & 0x40) ? (kind >> 2) & 7 : (kind >> 2) & 1;
        switch (kind % 3) {
        case 0: dev->setRenderState((kind & 0x40) ? index : kDrawStates[index % std::size(kDrawStates)], value); break;
        case 1: dev->setTextureStageState(stage, index % (GpuTss::Count + 1), value); break;
        default: dev->setSamplerState(stage, index % (GpuSamp::Count + 1), value); break;
        }
    }
    {
        float c[12][4];
        const u32 start = in.byte();
        for (auto& r : c)
            for (float& f : r) f = in.real();
        dev->setVertexShaderConstantF(start, &c[0][0], 12);
    }
    if (in.byte() & 1) {
        GpuViewport vp;
        vp.x = in.byte() & 63;
        vp.y = in.byte() & 63;
        vp.width = in.byte();
        vp.height = in.byte();
        vp.minZ = in.real();
        vp.maxZ = in.real();
        dev->setViewport(vp);
    }

    // A small texture on a chosen stage: 2-D, cube or a render target drawn into.
    if (in.byte() & 1) GpuFuzzTexture(dev, in, owned);
    if (in.byte() & 1) GpuFuzzPixelProgram(dev, in, owned);

    // Vertex and index buffers.
    const u32 vbSize = in.half() & 0x7FF;
    GpuVertexBuffer* vb = nullptr;
    if (vbSize && dev->createVertexBuffer(vbSize, 0, 0, GpuPool::Managed, &vb) == GpuStatus::Ok) {
        keep(vb);
        void* p = nullptr;
        if (vb->lock(0, 0, &p, 0) == GpuStatus::Ok) {
            std::vector<u8> bytes = in.bytes(vbSize);
            std::memcpy(p, bytes.data(), vbSize);
            vb->unlock();
        }
        for (u32 streams = in.byte() & 3; streams < 4; ++streams)
            dev->setStreamSource(streams, vb, in.half() & 0x3FF, in.byte());
    }
    const bool index32 = in.byte() & 1;
    const u32 ibSize = in.half() & 0x3FF;
    std::vector<u8> indexBytes = in.bytes(ibSize);
    GpuIndexBuffer* ib = nullptr;
    if (ibSize && dev->createIndexBuffer(ibSize, 0, index32 ? GpuFormat::Index32 : GpuFormat::Index16,
                                         GpuPool::Managed, &ib) == GpuStatus::Ok) {
        keep(ib);
        void* p = nullptr;
        if (ib->lock(0, 0, &p, 0) == GpuStatus::Ok) {
            std::memcpy(p, indexBytes.data(), ibSize);
            ib->unlock();
        }
        dev->setIndices(ib);
    }

    // The draws.
    dev->beginScene();
    for (u32 draws = 1 + (in.byte() & 3); draws > 0 && !in.empty(); --draws) {
        const u8 call = in.byte();
        const GpuPrimitive type = GpuPrimitive(1 + (call >> 2) % 6);
        const u32 primitives = in.half() % (kMaxPrimitives + 1);
        switch (call & 3) {
        case 0: dev->drawPrimitive(type, in.word(), primitives); break;
        case 1: {
            const s32 base = s32(in.word());
            const u32 minIndex = in.word(), vertexCount = in.word();
            dev->drawIndexedPrimitive(type, base, minIndex, vertexCount, in.half(), primitives);
            break;
        }
        case 2: {
            // As many vertices as the primitives read, in the caller's memory.
            const u32 stride = 1 + in.byte();
            const u32 vertices = type == GpuPrimitive::TriangleList ? 3 * primitives
                                 : type == GpuPrimitive::LineList   ? 2 * primitives
                                 : type == GpuPrimitive::LineStrip  ? primitives + 1
                                 : type == GpuPrimitive::PointList  ? primitives
                                                                    : primitives + 2;
            std::vector<u8> memory = in.bytes(size_t(vertices) * stride);
            dev->drawPrimitiveUP(type, primitives, memory.data(), stride);
            break;
        }
        default: {
            const u32 stride = 1 + in.byte();
            const u32 minIndex = in.half() % kMaxUserVertices, vertexCount = in.half() % kMaxUserVertices;
            std::vector<u8> memory = in.bytes(size_t(minIndex + vertexCount) * stride + 1);
            const u32 indexCount = 3 * primitives + 2;
            std::vector<u8> indices = in.bytes(size_t(indexCount) * (index32 ? 4 : 2));
            dev->drawIndexedPrimitiveUP(type, minIndex, vertexCount, primitives, indices.data(),
                                        index32 ? GpuFormat::Index32 : GpuFormat::Index16, memory.data(),
                                        stride);
            break;
        }
        }
    }
    dev->endScene();

    dev->setVertexShader(nullptr);
    dev->setVertexLayout(nullptr);
    dev->setIndices(nullptr);
    for (u32 s = 0; s < 4; ++s) dev->setStreamSource(s, nullptr, 0, 0);
    dev->setPixelShader(nullptr);
    for (u32 t = 0; t < 8; ++t) dev->setTexture(t, nullptr);
    for (GpuObject* o : owned) o->release();
}

// The Direct3D 8 face with random transform, lighting, blending, coordinate and
// fog states: whatever the written program computes, the draw stays inside its memory.
void Run8(GpuDevice8* dev, Cursor& in) {
    static const u32 kFormats[] = {
        GpuFvf::Xyz | GpuFvf::Diffuse,
        GpuFvf::Xyz | GpuFvf::Normal,
        GpuFvf::Xyz | GpuFvf::Normal | (1u << GpuFvf::TexCountShift),
        GpuFvf::Xyz | GpuFvf::Normal | GpuFvf::Diffuse | GpuFvf::Specular | (2u << GpuFvf::TexCountShift) |
            (1u << (GpuFvf::TexSizeShift + 2)),
        GpuFvf::XyzB1 | GpuFvf::LastBetaUByte4 | GpuFvf::Normal | (1u << GpuFvf::TexCountShift),
        GpuFvf::XyzB2 | GpuFvf::LastBetaUByte4 | GpuFvf::Diffuse,
        GpuFvf::XyzRhw | GpuFvf::Diffuse | (1u << GpuFvf::TexCountShift),
    };
    static const u32 kStates[] = {GpuRs::Lighting,      GpuRs::NormalizeNormals, GpuRs8::VertexBlend,
                                  GpuRs8::IndexedVertexBlendEnable, GpuRs::FogVertexMode, GpuRs::FogStart,
                                  GpuRs::FogEnd,        GpuRs::Ambient,          GpuRs8::ZBias,
                                  GpuRs::FogEnable,     GpuRs::CullMode,         GpuRs::DepthEnable};
    for (u32 n = in.byte() & 15; n > 0; --n) {
        const u8 pick = in.byte();
        u32 value = in.word();
        if (pick & 0x80) value &= 0x1FF;  // small values reach the meaningful ones
        dev->setRenderState(kStates[pick % std::size(kStates)], value);
    }
    for (u32 n = in.byte() & 7; n > 0; --n) {
        const u8 pick = in.byte();
        u32 value = in.word();
        if (pick & 0x80) value &= 0x3010F;  // generated sources and transform counts
        dev->setTextureStageState(pick & 7, (pick & 8) ? GpuTss::TexCoordIndex : GpuTss::TextureTransformFlags,
                                  value);
    }
    for (u32 n = in.byte() & 3; n > 0; --n) {
        const u8 pick = in.byte();
        const u32 which = pick % 3 == 0   ? GpuTransform::View
                          : pick % 3 == 1 ? GpuTransform::Texture0 + (pick >> 5)
                                          : GpuTransform::World0 + in.byte();
        GpuMatrix m;
        for (auto& row : m.m)
            for (float& f : row) f = in.byte() & 1 ? in.real() : float(s8(in.byte())) / 32.0f;
        dev->setTransform(which, m);
    }
    for (u32 n = in.byte() & 3; n > 0; --n) {
        GpuLight light;
        light.type = GpuLightType(in.byte() & 3);
        float* fields[] = {&light.diffuse.r, &light.diffuse.g, &light.ambient.b, &light.position[0],
                           &light.position[2], &light.direction[1], &light.range, &light.attenuation0,
                           &light.attenuation1, &light.attenuation2};
        for (float* f : fields) *f = in.byte() & 1 ? in.real() : float(s8(in.byte())) / 16.0f;
        const u32 index = in.byte() & 15;
        dev->setLight(index, light);
        dev->lightEnable(index, in.byte() & 1);
    }
    GpuMaterial mat;
    mat.diffuse = {in.real(), 1, 1, 1};
    mat.ambient = {1, in.real(), 1, 1};
    dev->setMaterial(mat);

    const u32 fvf = kFormats[in.byte() % std::size(kFormats)];
    std::vector<GpuVertexElement> elements;
    u32 stride = 0;
    if (!IGpu::FvfToElements(fvf, elements, stride)) return;
    dev->setVertexShader(fvf);
    const u32 primitives = 1 + in.byte() % 8;
    std::vector<u8> memory = in.bytes(size_t(primitives + 2) * stride);
    // Positions near the target, so most draws reach the rasteriser.
    for (u32 v = 0; v < primitives + 2; ++v)
        for (u32 k = 0; k < 3; ++k) {
            float f;
            std::memcpy(&f, &memory[v * stride + 4 * k], 4);
            if (!(std::fabs(f) < 64.0f)) f = float(s8(memory[v * stride + 4 * k])) / 64.0f;
            if ((fvf & GpuFvf::PositionMask) == GpuFvf::XyzRhw && k < 2) f = (f + 1.0f) * 16.0f;
            std::memcpy(&memory[v * stride + 4 * k], &f, 4);
        }
    std::vector<u8> indices = in.bytes(size_t(3 * primitives) * 2);
    for (size_t i = 0; i + 1 < indices.size(); i += 2) indices[i + 1] = 0;
    dev->beginScene();
    dev->drawPrimitiveUP(GpuPrimitive::TriangleStrip, primitives, memory.data(), stride);
    dev->drawIndexedPrimitiveUP(GpuPrimitive::TriangleList, 0, primitives + 2, primitives, indices.data(),
                                GpuFormat::Index16, memory.data(), stride);
    dev->endScene();
    dev->setVertexShader(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GpuDevice9* dev = GpuFuzzDevice(32);
    if (!dev) return 0;
    Cursor in(data, size);
    Run(dev, in);
    dev->release();
    GpuDevice8* dev8 = GpuFuzzDevice8(32);
    if (!dev8) return 0;
    Cursor again(data, size);
    Run8(dev8, again);
    dev8->release();
    return 0;
}
