// Vertex and pixel programs of the software device from random token streams:
// either a valid program patched token by token, or tokens straight from the
// input behind a chosen version token. Whatever the decoder accepts is run on a
// tiny target with textures of every kind; nothing may crash, read or write
// outside the device's memory, or hang.
#include "GpuFuzzKit.h"

using namespace host;

namespace {

using R = ShaderReg;

// The valid starting point for patched vertex programs. Its inputs v0 to v2 match the three
// elements Run declares. m4x4 reads c0 to c3, the matrix Run uploads, and the texture coordinate
// lines read c4 to c6, which Run fills from the input.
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
    // Bit 0 picks raw tokens or a patched base. In the raw case the bits above it choose the pixel
    // version, and bit 1 also decides whether an End token is appended: mode 3 gives Ps12 with
    // End, mode 5 gives Ps13 without.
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
        // Up to seven tokens are replaced at any position, so a patch can also hit the version
        // token or the final one.
        for (u32 patches = in.byte() & 7; patches > 0; --patches) tokens[in.byte() % tokens.size()] = in.word();
    }
    return tokens;
}

// The layout must agree with the element offsets in Run: position at 0, colour at 12, texture
// coordinates at 16, with 24 bytes as the stride.
struct Vertex {
    float x, y, z;
    u32 color;
    float u, v;
};

// One draw with Direct3D 9 style objects. Whatever is created goes into owned, and the end of the
// function unbinds it all before releasing it.
void Run(GpuDevice9* dev, Cursor& in) {
    std::vector<GpuObject*> owned;
    const std::vector<u32> vsTokens = Program(in, false);
    const std::vector<u32> psTokens = Program(in, true);
    GpuShader* vs = nullptr;
    GpuShader* ps = nullptr;
    if (dev->createVertexShader(vsTokens.data(), vsTokens.size(), &vs) == GpuStatus::Ok) owned.push_back(vs);
    if (dev->createPixelShader(psTokens.data(), psTokens.size(), &ps) == GpuStatus::Ok) owned.push_back(ps);
    // One accepted program is enough to go on, and the other is then bound as null. With neither,
    // owned is still empty and there is nothing to release.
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
    // The rows serve m4x4 as c0 to c3. With s = 0.25, x maps to 0.25x - 1 and y to 1 - 0.25y, so
    // pixel 0 lands on -1 and 1, and pixel 8 on 1 and -1.
    float vc[8][4] = {{s, 0, 0, -1}, {0, -s, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int r = 4; r < 8; ++r)
        for (float& f : vc[r]) f = in.real();
    dev->setVertexShaderConstantF(0, &vc[0][0], 8);
    float pc[8][4];
    for (auto& r : pc)
        for (float& f : r) f = in.real();
    dev->setPixelShaderConstantF(0, &pc[0][0], 8);
    for (u32 n = in.byte() & 7; n > 0; --n) {
        // The byte's range selects the call. Below 0x40 it is the render state number itself. From
        // 0x40 to 0xBF, bits 5 and 6 give the stage and the low five bits the state. From 0xC0 the
        // low two bits give the sampler: 0xC5 sets state 49 % 14 = 7 on sampler 1.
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
            // A signed byte over 16 moves a corner by -8 to 7.9375 pixels, enough to push it well
            // off the 8 pixel target and exercise clipping.
            v.x += float(s8(in.byte())) / 16.0f;
            v.y += float(s8(in.byte())) / 16.0f;
            v.u = in.real();
            v.v = in.real();
        }
    dev->beginScene();
    // Two strip triangles and three connected lines both consume exactly the four vertices of
    // quad.
    dev->drawPrimitiveUP(GpuPrimitive::TriangleStrip, 2, quad, sizeof(Vertex));
    dev->drawPrimitiveUP(GpuPrimitive::LineStrip, 3, quad, sizeof(Vertex));
    dev->endScene();

    dev->setVertexShader(nullptr);
    dev->setPixelShader(nullptr);
    dev->setVertexLayout(nullptr);
    for (u32 t = 0; t < 8; ++t) dev->setTexture(t, nullptr);
    for (GpuObject* o : owned) o->release();
}

// The Direct3D 8 face: a declaration and a program, each valid and patched or
// straight from the input, created, bound, drawn with and deleted in any order.
std::vector<u32> Declaration8(Cursor& in) {
    // The raw branch may return an empty list or one without an End token; the other branch
    // patches up to three tokens of a fixed declaration.
    std::vector<u32> decl;
    if (in.byte() & 1) {
        for (u32 n = in.byte() % 12; n > 0; --n) decl.push_back(in.word());
    } else {
        decl = {GpuVsd::Stream0, 0x40020000, 0x40040005, 0x40010007, 0x40050002, 0x40020003, GpuVsd::End};
        for (u32 patches = in.byte() & 3; patches > 0; --patches) decl[in.byte() % decl.size()] = in.word();
    }
    return decl;
}

std::vector<u32> VertexProgram8(Cursor& in) {
    std::vector<u32> tokens;
    // Unlike in Program, version and End token have separate bits here, so each version occurs
    // with and without an End.
    const u8 mode = in.byte();
    if (mode & 1) {
        tokens.push_back(mode & 2 ? ShaderVersion::Vs10 : ShaderVersion::Vs11);
        for (u32 n = in.byte() % 48; n > 0; --n) tokens.push_back(in.word());
        if (mode & 4) tokens.push_back(ShaderVersion::End);
    } else {
        ShaderWriter w;
        // The address register comes from vertex input v2 times c90, both filled from the input,
        // so the relative reads of c10 and c85 can leave the constant range. An address of 11
        // makes c85 reach index 96, one past the 96 that Run8 loads.
        w.mul(R::r(0).mask("x"), R::v(2).swz("x"), R::c(90).swz("x"))
            .mov(R::a0().mask("x"), R::r(0).swz("x"))
            .m4x4(R::oPos(), R::v(0), R::c(0))
            .mov(R::oD(0), R::c(10).rel())
            .mad(R::oD(1), R::v(5), R::c(4), R::v(3).swz("x"))
            .mov(R::oT(0), R::v(7))
            .mov(R::oFog(), R::c(85).rel().swz("w"));
        tokens = w.finish();
        for (u32 patches = in.byte() & 7; patches > 0; --patches) tokens[in.byte() % tokens.size()] = in.word();
    }
    return tokens;
}

void Run8(GpuDevice8* dev, Cursor& in) {
    struct Vertex {
        float x, y, z;
        u32 color;
        float u, v;
        u8 idx[4];
        float nx, ny, nz;
    };
    u32 handles[3] = {};
    for (u32& h : handles) {
        const std::vector<u32> decl = Declaration8(in);
        const std::vector<u32> tokens = VertexProgram8(in);
        dev->createVertexShader(decl.data(), decl.size(), tokens.data(), tokens.size(), h, in.byte() & 0x10);
    }
    u32 pixel = 0;
    const std::vector<u32> ps = Program(in, true);
    dev->createPixelShader(ps.data(), ps.size(), pixel);
    float vc[96][4];
    // An odd byte takes a real from the input, an even one a small value from -16 to 15.875.
    for (auto& r : vc)
        for (float& f : r) f = in.byte() & 1 ? in.real() : float(s8(in.byte())) / 8.0f;
    dev->setVertexShaderConstant(0, &vc[0][0], 96);
    Vertex quad[4] = {};
    for (Vertex& v : quad) {
        v.x = float(s8(in.byte())) / 64.0f;
        v.y = float(s8(in.byte())) / 64.0f;
        v.z = in.real();
        v.color = in.word();
        v.u = in.real();
        v.idx[0] = in.byte();
        v.nx = in.real();
    }
    for (u32 steps = in.byte() & 15; steps > 0; --steps) {
        const u8 op = in.byte();
        // Bit 7 shifts the handle by 0, 2, 4 or 6, so numbers that were not handed out are tried
        // too. For op 0x96, 150 % 3 picks handles[0], the shift is 2, and bits 2 and 3 choose the
        // delete.
        const u32 pick = handles[op % 3] + ((op & 0x80) ? 2u * (op >> 4 & 3) : 0u);
        switch ((op >> 2) & 3) {
        case 0: dev->setVertexShader(pick); break;
        case 1: dev->deleteVertexShader(pick); break;
        // With bit 6 clear the neighbouring number is bound instead of the created one.
        case 2: dev->setPixelShader(op & 0x40 ? pixel : pixel + 1); break;
        default:
            dev->beginScene();
            dev->drawPrimitiveUP(GpuPrimitive::TriangleStrip, 2, quad, sizeof(Vertex));
            dev->endScene();
            break;
        }
    }
    dev->setVertexShader(0);
    dev->setPixelShader(0);
    dev->deletePixelShader(pixel);
    // The steps above may already have deleted some of these handles, so a repeated delete is part
    // of the test.
    for (u32 h : handles) dev->deleteVertexShader(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GpuDevice9* dev = GpuFuzzDevice(8);
    if (!dev) return 0;
    Cursor in(data, size);
    Run(dev, in);
    dev->release();
    GpuDevice8* dev8 = GpuFuzzDevice8(8);
    if (!dev8) return 0;
    // A second cursor starts again at the first byte, so both faces read the same input
    // independently.
    Cursor again(data, size);
    Run8(dev8, again);
    dev8->release();
    return 0;
}
