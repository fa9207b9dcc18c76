// Fill rate of the software device: a full-screen textured, alpha-blended quad
// through a vertex program. Reports Mpx/s.
//
// BM_Fill*: 1024 x 768 on one thread, with variants of filtering and shading,
// and through a pixel program.
// BM_Quad/<who>/<size>/t<threads>: the same scene (point sampling, blending,
// vertex colour, timed to completion) at 1024 x 768 and 1920 x 1080 with 1, 2,
// 4 and 8 threads, drawn by our device and by Mesa's llvmpipe through EGL's
// surfaceless platform. llvmpipe reads its thread count once per process, so each
// count runs in a child process of its own, started before our threads exist.
// BM_Ground/<who>/t<threads>: what the world frame's terrain asks of a device, drawn
// by both: a ground of 2048 triangles in perspective over 1024 x 768, two
// mipmapped textures filtered trilinearly and multiplied with the vertex colour,
// depth-tested, one opaque layer and three blended ones over it (about the
// world's overdraw). ms per frame; Mpx/s from our count of drawn pixels.

#include "host/gpu/GpuDevice9.h"
#include "host/gpu/GpuThreads.h"
#include "host/gpu/ShaderProgram.h"
#include "host/gpu/ShaderWriter.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace host;

// These are the size of the fill and ground cases and the default size of a Scene. The quad cases
// take theirs from kSizes instead.
constexpr u32 kWidth = 1024, kHeight = 768;
// Both halves of main walk this list: once to start a child per count for the peer, once to
// register our own cases. The two sets of names therefore pair up count by count.
constexpr u32 kThreadCounts[] = {1, 2, 4, 8};
struct Size {
    u32 width, height;
};
constexpr Size kSizes[] = {{1024, 768}, {1920, 1080}};

// The texture of both peers: 256 x 256 with varying alpha.
u32 TexelAt(u32 x, u32 y) {
    // Alpha is x ^ y, red x, green y and blue their sum modulo 256: x = 3, y = 5 gives 0x06030508.
    // With x of 256 or more, as in the ground's 512-wide texture, bit 8 of x spills from red into
    // the lowest alpha bit. The ground scenes force alpha to 255, which hides that.
    return ((x ^ y) << 24) | (x << 16) | (y << 8) | ((x + y) & 255);
}

// The layout is 24 bytes: position at 0, colour at 12, coordinates at 16. The vertex elements in
// Scene spell out these offsets, so a change here must be made there too. The colour is a 32-bit
// ARGB value.
struct Vertex {
    float x, y, z;
    u32 color;
    float u, v;
};

// Holds the device and the state that our cases share. A case that binds shaders or textures of
// its own must take them off the device and release them before the Scene goes, since the
// destructor releases the device. Sampler filters are left to the case.
struct Scene {
    GpuSystem9* system = nullptr;
    GpuDevice9* dev = nullptr;
    GpuShader* vs = nullptr;
    GpuVertexLayout* layout = nullptr;
    GpuTexture* tex = nullptr;

    // Builds the device, then the vertex program, the texture and the render states. The depth
    // buffer is created although depth testing is switched off below, because OurGround switches
    // it on again.
    explicit Scene(bool perspective, u32 width = kWidth, u32 height = kHeight) {
        system = bindGpuSystem9();
        GpuPresentParams p;
        p.backBufferWidth = width;
        p.backBufferHeight = height;
        p.backBufferFormat = GpuFormat::X8R8G8B8;
        p.autoDepthStencil = true;
        p.autoDepthStencilFormat = GpuFormat::D24S8;
        system->createDevice(0, GpuDeviceType::Hal, 0, GpuCreate::HardwareVertexProcessing, p, &dev);

        // The position is multiplied by the four rows in c0 to c3; colour and coordinates pass
        // through unchanged.
        ShaderWriter w;
        w.dcl(GpuDeclUsage::Position, 0, ShaderReg::v(0))
            .dcl(GpuDeclUsage::Color, 0, ShaderReg::v(1))
            .dcl(GpuDeclUsage::TexCoord, 0, ShaderReg::v(2))
            .m4x4(ShaderReg::oPos(), ShaderReg::v(0), ShaderReg::c(0))
            .mov(ShaderReg::oD(0), ShaderReg::v(1))
            .mov(ShaderReg::oT(0), ShaderReg::v(2));
        std::vector<u32> tokens = w.finish();
        dev->createVertexShader(tokens.data(), tokens.size(), &vs);
        // Offsets 0, 12 and 16 are those of x, color and u in Vertex, all in stream 0. The usages
        // match the dcl lines of the program, which is how v0, v1 and v2 find their data.
        const GpuVertexElement elements[] = {{0, 0, GpuDeclType::Float3, 0, GpuDeclUsage::Position, 0},
                                             {0, 12, GpuDeclType::Color, 0, GpuDeclUsage::Color, 0},
                                             {0, 16, GpuDeclType::Float2, 0, GpuDeclUsage::TexCoord, 0},
                                             GpuVertexElementEnd};
        dev->createVertexLayout(elements, &layout);
        dev->setVertexShader(vs);
        dev->setVertexLayout(layout);
        // Pixels to clip space; the perspective variant tilts the quad away by
        // scaling w with the height, so every pixel needs its own divide.
        const float sx = 2.0f / float(width), sy = 2.0f / float(height);
        // With the tilt, w runs from 1 at the top to about 1.5 at the bottom. The bottom edge then
        // lands at y = -1 / 1.5, or -0.67, and is two thirds as wide as the top, so the quad no
        // longer fills the screen.
        const float tilt = perspective ? 0.5f / float(height) : 0.0f;
        // One row per output component. At width 1024, x = 0 gives -1 and x = 1024 gives 1; y is
        // negated so that it grows downwards. The last column adds the offsets and relies on the
        // three-float position being read with w = 1.
        const float m[4][4] = {{sx, 0, 0, -1}, {0, -sy, 0, 1}, {0, 0, 1, 0}, {0, tilt, 0, 1}};
        dev->setVertexShaderConstantF(0, &m[0][0], 4);

        dev->createTexture(256, 256, 1, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, &tex);
        GpuLockedRect lr;
        tex->lockRect(0, lr, nullptr, 0);
        // The pitch is in bytes and may exceed 256 * 4, so each row is found through a byte
        // pointer before the cast to u32.
        for (u32 y = 0; y < 256; ++y)
            for (u32 x = 0; x < 256; ++x)
                reinterpret_cast<u32*>(static_cast<u8*>(lr.bits) + y * lr.pitch)[x] = TexelAt(x, y);
        tex->unlockRect(0);
        dev->setTexture(0, tex);
        // Without a pixel program these stages give texture times vertex colour, for colour and
        // alpha alike. The program in Fill computes the same product.
        dev->setTextureStageState(0, GpuTss::ColorOp, GpuTop::Modulate);
        dev->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Texture);
        dev->setTextureStageState(0, GpuTss::ColorArg2, GpuTa::Diffuse);
        dev->setTextureStageState(0, GpuTss::AlphaOp, GpuTop::Modulate);
        dev->setTextureStageState(0, GpuTss::AlphaArg1, GpuTa::Texture);
        dev->setTextureStageState(0, GpuTss::AlphaArg2, GpuTa::Diffuse);
        dev->setRenderState(GpuRs::DepthEnable, 0);
        // With culling off, both triangles of a strip are drawn whichever way they wind.
        dev->setRenderState(GpuRs::CullMode, GpuCull::None);
        dev->setRenderState(GpuRs::AlphaBlendEnable, 1);
        dev->setRenderState(GpuRs::SrcBlend, GpuBlend::SrcAlpha);
        dev->setRenderState(GpuRs::DestBlend, GpuBlend::InvSrcAlpha);
    }

    // Unbinds the texture before releasing it, then lets go of what the device made, then of the
    // device, and of the system last.
    ~Scene() {
        dev->setTexture(0, nullptr);
        tex->release();
        layout->release();
        vs->release();
        dev->release();
        system->release();
    }
};

// Draws the quad once per iteration on one thread and derives the rate from the device's own pixel
// count, because the tilted quad covers less than the screen. The thread count is set before the
// Scene creates its device.
void Fill(benchmark::State& state, u32 filter, bool perspective, bool shadedColors, bool program = false) {
    GpuSetThreadCount(1);
    Scene scene(perspective);
    GpuShader* ps = nullptr;
    if (program) {
        // What the interface's effect materials run: the texture times the colour.
        ShaderWriter w(ShaderVersion::Ps11);
        // r0 = t0 * v0, the same result as the stage states, so the program's path can be timed on
        // equal work.
        w.tex(ShaderReg::t(0)).mul(ShaderReg::r(0), ShaderReg::t(0), ShaderReg::v(0));
        const std::vector<u32> tokens = w.finish();
        scene.dev->createPixelShader(tokens.data(), tokens.size(), &ps);
        scene.dev->setPixelShader(ps);
    }
    scene.dev->setSamplerState(0, GpuSamp::MagFilter, filter);
    scene.dev->setSamplerState(0, GpuSamp::MinFilter, filter);
    // The quad is shifted by half a pixel up and left. Under the Direct3D 9 rule that pixel
    // centres lie on whole coordinates, its edges then run between pixels and it covers 0 to 1023
    // across exactly.
    const float l = -0.5f, t = -0.5f, r = kWidth - 0.5f, b = kHeight - 0.5f;
    // With shading, two opposite corners get c1, so colour and alpha change across the quad.
    // Without it the four corners are equal and the colour is constant.
    const u32 c0 = 0xC0FFFFFF, c1 = shadedColors ? 0x80FF8040 : c0;
    // Coordinates reach 4 across and 3 down. On a 256-texel texture at 1024 x 768 this is one
    // texel per pixel: 4 * 256 / 1024 = 1.
    const Vertex quad[4] = {{l, t, 0, c0, 0, 0}, {r, t, 0, c1, 4, 0}, {l, b, 0, c1, 0, 3}, {r, b, 0, c0, 4, 3}};
    const u64 before = scene.dev->pixelsDrawn();
    for (auto _ : state) {
        scene.dev->beginScene();
        scene.dev->drawPrimitiveUP(GpuPrimitive::TriangleStrip, 2, quad, sizeof(Vertex));
        scene.dev->endScene();
    }
    const double pixels = double(scene.dev->pixelsDrawn() - before);
    // The value is the total over all iterations in millions; kIsRate makes the library divide it
    // by the measured time.
    state.counters["Mpx/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
    // The flat quad should give 1024 * 768 = 786432. The tilted one covers about 0.83 of the
    // height at 0.83 of the mean width, or roughly 546000.
    state.counters["px/frame"] = pixels / double(state.iterations());
    // The program must leave the device before it is released; the device itself lives until scene
    // goes out of scope.
    if (ps) {
        scene.dev->setPixelShader(nullptr);
        ps->release();
    }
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
// Differs from BM_FillPointShaded in the tilt alone, but that also lowers the pixels per frame, so
// compare the two by Mpx/s and not by time.
void BM_FillPointPerspective(benchmark::State& state) {
    Fill(state, GpuFilter::Point, true, true);
}
// Differs from BM_FillBilinear in two ways, the pixel program and the varying vertex colours, so
// the gap between them is not the cost of the program alone.
void BM_FillProgramBilinear(benchmark::State& state) {
    Fill(state, GpuFilter::Linear, false, true, true);
}
void BM_FillProgramPerspective(benchmark::State& state) {
    Fill(state, GpuFilter::Linear, true, true, true);
}

// ---- the terrain's pixel program, run by its kernel and by the interpreter ----

// A texture that answers at once, so that the program's own arithmetic is timed.
void FlatSample(void*, u32 stage, const float* const c[3], int n, float* const out[4]) {
    // Each channel is the first coordinate times a factor set by stage and channel: 0.25 for red
    // of stage 0, 0.25 + 0.125 * 6 = 1 for alpha of stage 3. With coordinates in 0..1 the samples
    // stay in 0..1 as well, and the channels differ.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < n; ++i) out[k][i] = c[0][i] * (0.25f + 0.125f * float(stage + u32(k)));
}

// Runs of 64 pixels of the four-layer terrain program; range(0) 1: its kernel,
// 0: the interpreter. Reports Mpx/s.
void BM_TerrainProgram(benchmark::State& state) {
    using R = ShaderReg;
    ShaderWriter w(ShaderVersion::Ps11);
    w.tex(R::t(0)).tex(R::t(1)).tex(R::t(2)).tex(R::t(3));
    // lrp mixes its last two operands by the first: r1 = t1.a * t1 + (1 - t1.a) * t0. The next
    // line lays t2 over that in the same way, by its own alpha.
    w.lrp(R::r(1), R::t(1).swz("a"), R::t(1), R::t(0));
    w.lrp(R::r(1), R::t(2).swz("a"), R::t(2), R::r(1));
    // The blended layers are lit twice, by v0 into r0 and by v1 into r1. This line must come
    // first, since the next one overwrites r1. The last lrp then chooses between the two by the
    // alpha of t3.
    w.mul(R::r(0), R::v(0), R::r(1));
    w.mul(R::r(1), R::v(1), R::r(1));
    w.lrp(R::r(0), R::t(3).swz("a"), R::r(1), R::r(0));
    const std::vector<u32> tokens = w.finish();
    std::unique_ptr<IGpu::PixelProgram> program;
    IGpu::PixelProgramDecode(tokens.data(), tokens.size(), 0, program);
    // A refused program leaves the pointer empty, and the case is reported as an error instead of
    // being run.
    if (!program) {
        state.SkipWithError("the program did not decode");
        return;
    }
    // Clearing the kernel leaves the decoded program otherwise unchanged, so both arguments time
    // the same instructions on the same inputs.
    if (!state.range(0)) program->kernel = 0;
    constexpr int n = IGpu::kPsSpan;
    // Six sets of four channels: sets 0 and 1 are the vertex colours, 2 to 5 the four texture
    // coordinates. The inputs keep pointers into this array, so it has to outlast the loop.
    static float lanes[6][4][n];
    // The values step through 0/16 to 16/16 and so stay in 0..1. For r = 1, k = 2, i = 4 the sum
    // is 15 and the value 0.9375.
    for (int r = 0; r < 6; ++r)
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < n; ++i) lanes[r][k][i] = float((r * 5 + k * 3 + i) % 17) / 16.0f;
    IGpu::PixelInputs in{};
    in.n = n;
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 2; ++c) in.color[c][k] = lanes[c][k];
        for (int t = 0; t < 4; ++t) in.coord[t][k] = lanes[2 + t][k];
    }
    for (s8& p : in.project) p = -1;
    in.sample = &FlatSample;
    // The program reads no c register, so zeros will do.
    const float consts[8][4] = {};
    auto out = std::make_unique<IGpu::PixelResult>();
    for (auto _ : state) {
        IGpu::PixelProgramRun(*program, consts, in, *out);
        // Marks a result as used, so that the compiler cannot drop the work as dead.
        benchmark::DoNotOptimize(out->color[0][0]);
    }
    // One iteration shades n pixels, so the pixel total is the iterations times n.
    state.counters["Mpx/s"] = benchmark::Counter(double(state.iterations()) * n / 1e6, benchmark::Counter::kIsRate);
}

// ---- the scene on our device, with a thread count ----

constexpr u32 kQuadColor = 0xC0FFFFFF;

// The point-sampled quad of Fill without a pixel program, with size and thread count as
// parameters. The count is set by a free function and is not part of the Scene, so it is set
// before the device is created and set back to 0 at the end.
void OurQuad(benchmark::State& state, Size size, u32 threads) {
    GpuSetThreadCount(threads);
    Scene scene(false, size.width, size.height);
    scene.dev->setSamplerState(0, GpuSamp::MagFilter, GpuFilter::Point);
    scene.dev->setSamplerState(0, GpuSamp::MinFilter, GpuFilter::Point);
    const float l = -0.5f, t = -0.5f, r = float(size.width) - 0.5f, b = float(size.height) - 0.5f;
    // The same coordinates serve both sizes. At 1920 across, a pixel steps 4 * 256 / 1920 = 0.53
    // texels, so texels repeat there, while at 1024 each pixel has its own. LlvmpipeQuad must use
    // the same corners and colour.
    const Vertex quad[4] = {{l, t, 0, kQuadColor, 0, 0}, {r, t, 0, kQuadColor, 4, 0},
                            {l, b, 0, kQuadColor, 0, 3}, {r, b, 0, kQuadColor, 4, 3}};
    const u64 before = scene.dev->pixelsDrawn();
    for (auto _ : state) {
        scene.dev->beginScene();
        scene.dev->drawPrimitiveUP(GpuPrimitive::TriangleStrip, 2, quad, sizeof(Vertex));
        scene.dev->endScene();
    }
    const double pixels = double(scene.dev->pixelsDrawn() - before);
    state.counters["Mpx/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
    GpuSetThreadCount(0);
}


// ---- the ground scene, for both ----

constexpr u32 kGroundCells = 32;  // cells a side, two triangles each
// Layer 0 is opaque and writes depth; the others blend over it. Both ground functions test the
// layer number for this.
constexpr u32 kGroundLayers = 4;
// The ground's z runs from 1 to 100, well inside this range, so neither plane cuts it.
constexpr float kNear = 0.5f, kFar = 200.0f;
struct GroundTexture {
    u32 width, height;
};
// The first texture is not square, so its short side reaches 1 while the long side still has a
// level to go: 2 x 1, then 1 x 1.
constexpr GroundTexture kGroundTextures[2] = {{512, 256}, {256, 256}};

// Counts the levels down to 1 x 1, holding a side at 1 once it gets there: 512 x 256 has 10
// levels, 256 x 256 has 9. The upload loops halve the sides by the same rule and must go on doing
// so.
u32 LevelCount(u32 w, u32 h) {
    u32 n = 1;
    while (w > 1 || h > 1) w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1, ++n;
    return n;
}

// The ground's triangles, as a list: y = -2 below the eye, x -50..50, z 1..100,
// coordinates repeating every 4 units.
std::vector<Vertex> GroundTriangles(u32 color) {
    std::vector<Vertex> out;
    auto at = [&](u32 i, u32 j) {
        // Maps grid corner (i, j) to the plane: (16, 0) is x = 0, z = 1, and (32, 32) is x = 50, z
        // = 100. Since i and j run up to kGroundCells inclusive, neighbouring cells compute
        // identical corners and no cracks appear.
        const float x = -50.0f + 100.0f * float(i) / kGroundCells, z = 1.0f + 99.0f * float(j) / kGroundCells;
        return Vertex{x, -2.0f, z, color, x / 4, z / 4};
    };
    for (u32 j = 0; j < kGroundCells; ++j)
        for (u32 i = 0; i < kGroundCells; ++i) {
            // Both triangles share the diagonal b to c and wind the same way. The whole list has
            // 32 * 32 * 6 = 6144 vertices.
            const Vertex a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
            out.insert(out.end(), {a, b, c, b, d, c});
        }
    return out;
}

// The colours differ in alpha, 255 against 128, so a blended layer covers about half of what lies
// beneath it. The positions of both lists are the same, which the depth test relies on.
constexpr u32 kGroundOpaque = 0xFFFFFFFF, kGroundBlended = 0x80FFFFFF;

// Starts from the Scene and replaces its vertex program, constants, texture at stage 0 and depth
// states, then puts the program back before the Scene is destroyed. LlvmpipeGround repeats the
// setup in OpenGL, so a change to the scene belongs in both.
void OurGround(benchmark::State& state, u32 threads) {
    GpuSetThreadCount(threads);
    Scene scene(false);
    GpuDevice9* dev = scene.dev;
    // The quad's program with a second coordinate set: oT1 = v2 * c5.
    ShaderWriter vw;
    vw.dcl(GpuDeclUsage::Position, 0, ShaderReg::v(0))
        .dcl(GpuDeclUsage::Color, 0, ShaderReg::v(1))
        .dcl(GpuDeclUsage::TexCoord, 0, ShaderReg::v(2))
        .m4x4(ShaderReg::oPos(), ShaderReg::v(0), ShaderReg::c(0))
        .mov(ShaderReg::oD(0), ShaderReg::v(1))
        .mov(ShaderReg::oT(0), ShaderReg::v(2))
        .mul(ShaderReg::oT(1), ShaderReg::v(2), ShaderReg::c(5));
    std::vector<u32> tokens = vw.finish();
    GpuShader* vs = nullptr;
    dev->createVertexShader(tokens.data(), tokens.size(), &vs);
    dev->setVertexShader(vs);
    // a is 4/3 and makes up for the screen being wider than high. zs maps kNear to depth 0 and
    // kFar to 1 after the divide by w.
    const float a = float(kWidth) / float(kHeight), zs = kFar / (kFar - kNear);
    // Row 3 copies z into w. At z = 100 the ground's y is -2 * 1.33 / 100 = -0.027, just below the
    // middle of the screen, and at z = 1 it is below the bottom edge, so the ground fills roughly
    // the lower half. The empty row is c4, which the program does not read; c5 scales the second
    // coordinates.
    const float m[6][4] = {{1, 0, 0, 0}, {0, a, 0, 0}, {0, 0, zs, -kNear * zs}, {0, 0, 1, 0}, {}, {0.37f, 0.37f, 0, 0}};
    dev->setVertexShaderConstantF(0, &m[0][0], 6);
    ShaderWriter pw(ShaderVersion::Ps11);
    // r0 = t0 * t1 * v0. The texture alphas are 255, so the alpha that reaches the blend is that
    // of the vertex colour.
    pw.tex(ShaderReg::t(0))
        .tex(ShaderReg::t(1))
        .mul(ShaderReg::r(0), ShaderReg::t(0), ShaderReg::t(1))
        .mul(ShaderReg::r(0), ShaderReg::r(0), ShaderReg::v(0));
    tokens = pw.finish();
    GpuShader* ps = nullptr;
    dev->createPixelShader(tokens.data(), tokens.size(), &ps);
    dev->setPixelShader(ps);
    GpuTexture* tex[2] = {};
    for (u32 k = 0; k < 2; ++k) {
        const GroundTexture g = kGroundTextures[k];
        const u32 levels = LevelCount(g.width, g.height);
        dev->createTexture(g.width, g.height, levels, 0, GpuFormat::A8R8G8B8, GpuPool::Managed, &tex[k]);
        u32 w = g.width, h = g.height;
        // The sides are halved in the loop header together with l, so w and h belong to the level
        // being locked. Each level also reports its own pitch.
        for (u32 l = 0; l < levels; ++l, w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
            GpuLockedRect lr;
            tex[k]->lockRect(l, lr, nullptr, 0);
            for (u32 y = 0; y < h; ++y)
                for (u32 x = 0; x < w; ++x)
                    reinterpret_cast<u32*>(static_cast<u8*>(lr.bits) + y * lr.pitch)[x] = TexelAt(x, y) | 0xFF000000;
            tex[k]->unlockRect(l);
        }
        // At stage 0 this takes the place of the Scene's texture, which the Scene still owns and
        // releases.
        dev->setTexture(k, tex[k]);
        dev->setSamplerState(k, GpuSamp::MagFilter, GpuFilter::Linear);
        dev->setSamplerState(k, GpuSamp::MinFilter, GpuFilter::Linear);
        dev->setSamplerState(k, GpuSamp::MipFilter, GpuFilter::Linear);
    }
    dev->setRenderState(GpuRs::DepthEnable, 1);
    // The four layers share one geometry, so the blended ones meet exactly the depth that layer 0
    // wrote. A strict less-than would reject them all.
    dev->setRenderState(GpuRs::DepthFunc, GpuCmp::LessEqual);
    const std::vector<Vertex> opaque = GroundTriangles(kGroundOpaque), blended = GroundTriangles(kGroundBlended);
    // 6144 vertices make 2048 triangles, the same for both lists.
    const u32 count = u32(opaque.size() / 3);
    const u64 before = dev->pixelsDrawn();
    for (auto _ : state) {
        dev->clear(0, nullptr, GpuClear::Target | GpuClear::Depth, 0xFF000000, 1.0f, 0);
        dev->beginScene();
        for (u32 layer = 0; layer < kGroundLayers; ++layer) {
            // Set anew for each layer, because the last layer of a frame leaves blending on and
            // depth writes off.
            dev->setRenderState(GpuRs::AlphaBlendEnable, layer ? 1 : 0);
            dev->setRenderState(GpuRs::DepthWrite, layer ? 0 : 1);
            dev->drawPrimitiveUP(GpuPrimitive::TriangleList, count, (layer ? blended : opaque).data(), sizeof(Vertex));
        }
        dev->endScene();
        // Kept inside the loop so that the drawing belongs to the iteration that asked for it.
        dev->pixelsDrawn();  // to completion
    }
    const double pixels = double(dev->pixelsDrawn() - before);
    state.counters["Mpx/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
    state.counters["px/frame"] = pixels / double(state.iterations());
    // The device outlives this function's own shaders and textures, so they are unbound first and
    // the Scene's vertex program takes its place again.
    dev->setPixelShader(nullptr);
    dev->setVertexShader(scene.vs);
    for (u32 k = 0; k < 2; ++k) {
        dev->setTexture(k, nullptr);
        tex[k]->release();
    }
    ps->release();
    vs->release();
    GpuSetThreadCount(0);
}

// ---- the same scene on llvmpipe ----

struct GlPeer {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::string renderer;

    // Returns false at the first step that fails and leaves the members as they are; the
    // destructor undoes however much was reached. On success the context is current on the calling
    // thread.
    bool open() {
        auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getDisplay) return false;
        display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return false;
        // EGL starts out with OpenGL ES as its API, so desktop OpenGL has to be chosen before the
        // context is created.
        if (!eglBindAPI(EGL_OPENGL_API)) return false;
        const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        // Surfaceless displays may offer no configurations: a context needs none.
        EGLConfig config = EGL_NO_CONFIG_KHR;
        EGLint count = 0;
        if (!eglChooseConfig(display, attribs, &config, 1, &count) || count == 0) config = EGL_NO_CONFIG_KHR;
        // No attributes means no core profile is requested. The peer scenes need the old matrix
        // stacks, glBegin and client arrays, which a core profile does not have.
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
        // There is no surface to draw to, so each scene has to bind a framebuffer object of its
        // own.
        if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return false;
        const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        renderer = name ? name : "";
        return true;
    }
    // Detaches the context before destroying it. The framebuffers and renderbuffers that the
    // scenes do not delete go with the context.
    ~GlPeer() {
        if (display != EGL_NO_DISPLAY) {
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
            eglTerminate(display);
        }
    }
};

using GenFn = void (*)(GLsizei, GLuint*);
using BindFn = void (*)(GLenum, GLuint);
using StorageFn = void (*)(GLenum, GLenum, GLsizei, GLsizei);
using AttachFn = void (*)(GLenum, GLenum, GLenum, GLuint);
constexpr GLenum kFramebuffer = 0x8D40, kRenderbuffer = 0x8D41, kColorAttachment0 = 0x8CE0;

// The peer's framebuffer entry points, which the GL 1 headers do not declare.
struct GlFboFns {
    // The scenes unpack this struct with structured bindings, by position and not by name. Members
    // of one line share a type, so swapping two of them would still compile and call the wrong
    // function.
    GenFn genFramebuffers, genRenderbuffers;
    BindFn bindFramebuffer, bindRenderbuffer;
    StorageFn storage;
    AttachFn attach;
};

// Opens the peer; false (the case skipped) when it is not llvmpipe.
bool OpenLlvmpipe(benchmark::State& state, GlPeer& gl, GlFboFns& f) {
    // Opening comes first because the renderer's name and the entry points below are fetched with
    // the context current. A failure marks the case as skipped with its reason, and the caller
    // must return at once.
    if (!gl.open()) {
        state.SkipWithError("no EGL surfaceless context");
        return false;
    }
    // Searches for a part of the string because the renderer's name carries further details after
    // the driver's.
    if (gl.renderer.find("llvmpipe") == std::string::npos) {
        state.SkipWithError(("the renderer is not llvmpipe: " + gl.renderer).c_str());
        return false;
    }
    f.genFramebuffers = reinterpret_cast<GenFn>(eglGetProcAddress("glGenFramebuffers"));
    f.bindFramebuffer = reinterpret_cast<BindFn>(eglGetProcAddress("glBindFramebuffer"));
    f.genRenderbuffers = reinterpret_cast<GenFn>(eglGetProcAddress("glGenRenderbuffers"));
    f.bindRenderbuffer = reinterpret_cast<BindFn>(eglGetProcAddress("glBindRenderbuffer"));
    f.storage = reinterpret_cast<StorageFn>(eglGetProcAddress("glRenderbufferStorage"));
    f.attach = reinterpret_cast<AttachFn>(eglGetProcAddress("glFramebufferRenderbuffer"));
    return true;
}

// The counterpart of OurQuad. It takes no thread count, since the process environment fixes that
// before the driver starts.
void LlvmpipeQuad(benchmark::State& state, Size size) {
    GlPeer gl;
    GlFboFns fns;
    if (!OpenLlvmpipe(state, gl, fns)) return;
    const auto [genFramebuffers, genRenderbuffers, bindFramebuffer, bindRenderbuffer, storage, attach] = fns;
    GLuint fbo = 0, rb = 0, tex = 0;
    genRenderbuffers(1, &rb);
    bindRenderbuffer(kRenderbuffer, rb);
    storage(kRenderbuffer, GL_RGBA8, GLsizei(size.width), GLsizei(size.height));
    genFramebuffers(1, &fbo);
    bindFramebuffer(kFramebuffer, fbo);
    attach(kFramebuffer, kColorAttachment0, kRenderbuffer, rb);
    glViewport(0, 0, GLsizei(size.width), GLsizei(size.height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Puts the origin at the top left with y downwards, so the corners are plain pixel positions
    // as in our scene.
    glOrtho(0, size.width, size.height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    std::vector<u8> texels(256 * 256 * 4);
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 256; ++x) {
            const u32 c = TexelAt(x, y);
            u8* p = &texels[(y * 256 + x) * 4];
            // Splits the ARGB value into the R, G, B, A bytes that the upload below names:
            // 0x06030508 becomes 03 05 08 06.
            p[0] = u8(c >> 16), p[1] = u8(c >> 8), p[2] = u8(c), p[3] = u8(c >> 24);
        }
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // Needed for more than the filtering: the default minifying filter expects mipmaps, and with
    // the single level uploaded here the texture would count as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Waits for the setup, so that the first timed frame does not pay for it.
    glFinish();

    const float w = float(size.width), h = float(size.height);
    for (auto _ : state) {
        glBegin(GL_TRIANGLE_STRIP);
        // The same value as kQuadColor, white with alpha 0xC0.
        glColor4ub(255, 255, 255, 0xC0);
        // OpenGL puts pixel centres at half coordinates, so the quad runs from 0 to w here without
        // the half-pixel shift of our version.
        glTexCoord2f(0, 0), glVertex2f(0, 0);
        glTexCoord2f(4, 0), glVertex2f(w, 0);
        glTexCoord2f(0, 3), glVertex2f(0, h);
        glTexCoord2f(4, 3), glVertex2f(w, h);
        glEnd();
        // glFinish returns once the drawing is done, so each iteration includes the work of the
        // driver's threads.
        glFinish();
    }
    // The quad covers the target exactly, so the pixels follow from its size: 786432 per frame at
    // 1024 x 768.
    state.counters["Mpx/s"] =
        benchmark::Counter(double(size.width) * size.height * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.SetLabel(gl.renderer);
    glDeleteTextures(1, &tex);
}


// The counterpart of OurGround, with the fixed-function pipeline in place of the shaders: the
// projection matrix, two texture units and a texture matrix do the work of both programs.
void LlvmpipeGround(benchmark::State& state) {
    GlPeer gl;
    GlFboFns fns;
    if (!OpenLlvmpipe(state, gl, fns)) return;
    const auto [genFramebuffers, genRenderbuffers, bindFramebuffer, bindRenderbuffer, storage, attach] = fns;
    constexpr GLenum kDepthAttachment = 0x8D00, kDepth24 = 0x81A6;
    GLuint fbo = 0, rb[2] = {}, tex[2] = {};
    // One renderbuffer is for colour and one for depth; the quad scene needs only the first.
    genRenderbuffers(2, rb);
    bindRenderbuffer(kRenderbuffer, rb[0]);
    storage(kRenderbuffer, GL_RGBA8, GLsizei(kWidth), GLsizei(kHeight));
    bindRenderbuffer(kRenderbuffer, rb[1]);
    storage(kRenderbuffer, kDepth24, GLsizei(kWidth), GLsizei(kHeight));
    genFramebuffers(1, &fbo);
    bindFramebuffer(kFramebuffer, fbo);
    attach(kFramebuffer, kColorAttachment0, kRenderbuffer, rb[0]);
    attach(kFramebuffer, kDepthAttachment, kRenderbuffer, rb[1]);
    glViewport(0, 0, GLsizei(kWidth), GLsizei(kHeight));
    // The same clip space as ours, with depth -1..1.
    const float a = float(kWidth) / float(kHeight), zs = (kFar + kNear) / (kFar - kNear),
                zt = -2.0f * kFar * kNear / (kFar - kNear);
    // Depth is (zs * z + zt) / z: -1 at z = 0.5 and 1 at z = 200, which OpenGL's default depth
    // range turns into 0..1 like ours. The 1 in the third column copies z into w, so the view
    // looks along positive z.
    const float projection[16] = {1, 0, 0, 0, 0, a, 0, 0, 0, 0, zs, 1, 0, 0, zt, 0};  // by columns
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    glGenTextures(2, tex);
    for (u32 k = 0; k < 2; ++k) {
        // Selects the unit for the calls that follow; the binding, the environment mode and the
        // enable flag are kept per unit.
        glActiveTexture(GL_TEXTURE0 + k);
        glBindTexture(GL_TEXTURE_2D, tex[k]);
        const GroundTexture g = kGroundTextures[k];
        u32 w = g.width, h = g.height;
        std::vector<u8> texels;
        // The whole chain down to 1 x 1 is needed, because a mipmapped filter on a texture with
        // missing levels leaves it incomplete.
        for (u32 l = 0; l < LevelCount(g.width, g.height); ++l, w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
            texels.assign(size_t(w) * h * 4, 0);
            for (u32 y = 0; y < h; ++y)
                for (u32 x = 0; x < w; ++x) {
                    const u32 c = TexelAt(x, y);
                    u8* p = &texels[(size_t(y) * w + x) * 4];
                    p[0] = u8(c >> 16), p[1] = u8(c >> 8), p[2] = u8(c), p[3] = 255;
                }
            glTexImage2D(GL_TEXTURE_2D, GLint(l), GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         texels.data());
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);  // unit 0: by the colour; 1: by unit 0
        glEnable(GL_TEXTURE_2D);
    }
    // The second set is the first scaled, as our vertex program makes it.
    glMatrixMode(GL_TEXTURE);
    // The texture matrix belongs to the active unit, which is unit 1 after the loop above. Code
    // that changes the active unit in between would scale the wrong set.
    glLoadIdentity();
    glScalef(0.37f, 0.37f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    // The default is a strict less-than, which would throw away the blended layers on their equal
    // depth.
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);

    const std::vector<Vertex> opaque = GroundTriangles(kGroundOpaque), blended = GroundTriangles(kGroundBlended);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    for (u32 k = 0; k < 2; ++k) {
        glClientActiveTexture(GL_TEXTURE0 + k);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    auto bind = [&](const std::vector<Vertex>& v) {
        // The pointers lead into the vector's own storage and are read when glDrawArrays runs, so
        // both lists must stay alive and unchanged through the loop.
        glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &v[0].x);
        // In memory a little-endian ARGB value lies as B, G, R, A, which is the order GL_BGRA
        // stands for.
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(Vertex), &v[0].color);
        for (u32 k = 0; k < 2; ++k) {
            glClientActiveTexture(GL_TEXTURE0 + k);
            // Both units read the same u and v; the texture matrix of unit 1 makes the difference.
            glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &v[0].u);
        }
    };
    glFinish();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (u32 layer = 0; layer < kGroundLayers; ++layer) {
            if (layer) glEnable(GL_BLEND); else glDisable(GL_BLEND);
            glDepthMask(layer ? GL_FALSE : GL_TRUE);
            bind(layer ? blended : opaque);
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(opaque.size()));
        }
        glFinish();
    }
    // This case reports time alone. Mpx/s can be worked out from the px/frame counter of our
    // ground case.
    state.SetLabel(gl.renderer);
    glDeleteTextures(2, tex);
}

std::string GroundName(const char* who, u32 threads) {
    return std::string("BM_Ground/") + who + "/t" + std::to_string(threads);
}

// Gives names such as BM_Quad/ours/1920x1080/t4. Both peers are named here, so one filter can pick
// a size or a thread count for both.
std::string QuadName(const char* who, Size size, u32 threads) {
    char name[96];
    std::snprintf(name, sizeof name, "BM_Quad/%s/%ux%u/t%u", who, size.width, size.height, threads);
    return name;
}

BENCHMARK(BM_FillPoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPointShaded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPointPerspective)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillProgramBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillProgramPerspective)->Unit(benchmark::kMillisecond);
// The kernel is run first, then the interpreter, under the names kernel:1 and kernel:0.
BENCHMARK(BM_TerrainProgram)->ArgName("kernel")->Arg(1)->Arg(0);

}  // namespace

// Runs in two roles. Started plainly, it launches one copy of itself per thread count, waits for
// each, and then runs our own cases. A copy finds the variable below in its environment, runs the
// llvmpipe cases and returns without starting children.
int main(int argc, char** argv) {
    if (const char* child = std::getenv("KV_BENCH_LLVMPIPE_THREADS")) {
        // A child: llvmpipe with the thread count its environment gives.
        const u32 threads = u32(std::atoi(child));
        // The BENCHMARK lines above have registered their cases before main starts. Without this
        // call every child would run them again.
        benchmark::ClearRegisteredBenchmarks();
        // The lambda copies size, since the loop variable is gone when the case runs. Real time is
        // used because the drawing happens on other threads, whose work the main thread's CPU time
        // would miss.
        for (Size size : kSizes)
            benchmark::RegisterBenchmark(QuadName("llvmpipe", size, threads).c_str(),
                                         [size](benchmark::State& st) { LlvmpipeQuad(st, size); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        benchmark::RegisterBenchmark(GroundName("llvmpipe", threads).c_str(), LlvmpipeGround)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    // The peer first, one child per thread count, before this process starts threads.
    for (u32 threads : kThreadCounts) {
        // Puts out what the parent has buffered, so that it appears ahead of the child's output.
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string count = std::to_string(threads);
            // These are set after the fork and so change the child alone; the parent's environment
            // stays as it was and it keeps its own role.
            setenv("KV_BENCH_LLVMPIPE_THREADS", count.c_str(), 1);
            setenv("LP_NUM_THREADS", count.c_str(), 1);
            setenv("GALLIUM_DRIVER", "llvmpipe", 1);
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            // /proc/self/exe is the running program itself. The arguments are handed on before
            // Initialize has removed the benchmark options from them, so a filter given to the
            // parent applies in the children too.
            execv("/proc/self/exe", argv);
            // Reached only if execv fails. _exit leaves without running the exit handlers copied
            // from the parent.
            _exit(127);
        }
        int status = 0;
        // Waiting here runs the children one at a time, so they do not compete for the processor.
        // A failed fork gives -1, which waitpid would take as any child, hence the test.
        if (pid > 0) waitpid(pid, &status, 0);
    }
    // Our device can change its thread count within the process, so all counts run here. Size and
    // count are captured by value, as the cases run after these loops have ended.
    for (Size size : kSizes)
        for (u32 threads : kThreadCounts)
            benchmark::RegisterBenchmark(QuadName("ours", size, threads).c_str(),
                                         [size, threads](benchmark::State& st) { OurQuad(st, size, threads); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    for (u32 threads : kThreadCounts)
        benchmark::RegisterBenchmark(GroundName("ours", threads).c_str(),
                                     [threads](benchmark::State& st) { OurGround(st, threads); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
