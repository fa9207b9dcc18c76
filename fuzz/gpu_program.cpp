// Vertex and pixel programs of the software device from random token streams:
// either a valid program patched token by token, or tokens straight from the
// input behind a chosen version token. Whatever the decoder accepts is run on a
// tiny target with textures of every kind; nothing may crash, read or write
// outside the device's memory, or hang.
#include "GpuFuzzKit.h"

using namespace host;

namespace {

using R = ShaderReg;

std::vector<u32> BaseVertexProgram() {
    ShaderWriter w;
    w.dcl(GpuDeclUsage::Position, 0, R::v(0))
        .dcl(GpuDeclUsage::Color, 0, R::v(1))
        .dcl(GpuDeclUsage::TexCoord, 0, R::v(2))
        .m4x4(R::oPos(), R::v(0), R::c(0))
        .mov(R::oD(0), R::v(1))
        .mov(R::oD(1), R::v(1).swz("wzyx"))
        .mov(R::oT(0), R::v(2))
        .mad(R::oT(1), R::v(2), R::c(4), R::c(5))
        .mov(R::oT(2), R::v(0))
        .mul(R::oT(3), R::v(2).swz("yxwz"), R::c(6));
    return w.finish();
}

// Tokens from the input behind a version token, or a base program patched.
std::vector<u32> Program(Cursor& in, bool pixel) {
    const u8 mode = in.byte();
    std::vector<u32> tokens;
    if (mode & 1) {
        static const u32 kVersions[] = {ShaderVersion::Vs11, ShaderVersion::Ps11, ShaderVersion::Ps12,
                                        ShaderVersion::Ps13, ShaderVersion::Ps14};
        tokens.push_back(pixel ? kVersions[1 + (mode >> 1) % 4] : kVersions[0]);
        for (u32 n = in.byte() % 48; n > 0; --n) tokens.push_back(in.word());
        if (mode & 2) tokens.push_back(ShaderVersion::End);
    } else {
        tokens = pixel ? GpuFuzzBasePixelProgram(mode >> 1) : BaseVertexProgram();
        for (u32 patches = in.byte() & 7; patches > 0; --patches) tokens[in.byte() % tokens.size()] = in.word();
    }
    return tokens;
}

struct Vertex {
    float x, y, z;
    u32 color;
    float u, v;
};

void Run(GpuDevice9* dev, Cursor& in) {
    std::vector<GpuObject*> owned;
    const std::vector<u32> vsTokens = Program(in, false);
    const std::vector<u32> psTokens = Program(in, true);
    GpuShader* vs = nullptr;
    GpuShader* ps = nullptr;
    if (dev->createVertexShader(vsTokens.data(), vsTokens.size(), &vs) == GpuStatus::Ok) owned.push_back(vs);
    if (dev->createPixelShader(psTokens.data(), psTokens.size(), &ps) == GpuStatus::Ok) owned.push_back(ps);
    if (!vs && !ps) return;

    const GpuVertexElement elements[] = {{0, 0, GpuDeclType::Float3, 0, GpuDeclUsage::Position, 0},
                                         {0, 12, GpuDeclType::Color, 0, GpuDeclUsage::Color, 0},
                                         {0, 16, GpuDeclType::Float2, 0, GpuDeclUsage::TexCoord, 0},
                                         GpuVertexElementEnd};
    GpuVertexLayout* layout = nullptr;
    if (dev->createVertexLayout(elements, &layout) != GpuStatus::Ok) return;
    owned.push_back(layout);
    dev->setVertexLayout(layout);
    dev->setVertexShader(vs);
    dev->setPixelShader(ps);

    // Constants: a matrix from pixels to clip space, then the input's.
    const float s = 2.0f / 8;
    float vc[8][4] = {{s, 0, 0, -1}, {0, -s, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int r = 4; r < 8; ++r)
        for (float& f : vc[r]) f = in.real();
    dev->setVertexShaderConstantF(0, &vc[0][0], 8);
    float pc[8][4];
    for (auto& r : pc)
        for (float& f : r) f = in.real();
    dev->setPixelShaderConstantF(0, &pc[0][0], 8);
    for (u32 n = in.byte() & 7; n > 0; --n) {
        const u8 kind = in.byte();
        const u32 value = in.word();
        if (kind < 0x40) dev->setRenderState(kind, value);
        else if (kind < 0xC0) dev->setTextureStageState((kind >> 5) & 3, kind & 31, value);
        else dev->setSamplerState(kind & 3, (kind >> 2) % 14, value);
    }
    for (u32 n = in.byte() & 3; n > 0; --n) GpuFuzzTexture(dev, in, owned);

    // A strip over the target, its corners moved by the input.
    Vertex quad[4] = {{-0.5f, -0.5f, 0.5f, 0xFFFFFFFF, 0, 0}, {7.5f, -0.5f, 0.5f, 0xFF808080, 1, 0},
                      {-0.5f, 7.5f, 0.5f, 0x80FF0000, 0, 1}, {7.5f, 7.5f, 0.5f, 0x4000FF00, 1, 1}};
    if (in.byte() & 1)
        for (Vertex& v : quad) {
            v.x += float(s8(in.byte())) / 16.0f;
            v.y += float(s8(in.byte())) / 16.0f;
            v.u = in.real();
            v.v = in.real();
        }
    dev->beginScene();
    dev->drawPrimitiveUP(GpuPrimitive::TriangleStrip, 2, quad, sizeof(Vertex));
    dev->drawPrimitiveUP(GpuPrimitive::LineStrip, 3, quad, sizeof(Vertex));
    dev->endScene();

    dev->setVertexShader(nullptr);
    dev->setPixelShader(nullptr);
    dev->setVertexLayout(nullptr);
    for (u32 t = 0; t < 8; ++t) dev->setTexture(t, nullptr);
    for (GpuObject* o : owned) o->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GpuDevice9* dev = GpuFuzzDevice(8);
    if (!dev) return 0;
    Cursor in(data, size);
    Run(dev, in);
    dev->release();
    return 0;
}
