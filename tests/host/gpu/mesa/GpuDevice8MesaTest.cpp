// The Direct3D 8 face's transform, lighting and vertex fog beside Mesa's
// fixed-function GL (llvmpipe through a surfaceless EGL context): the same lit,
// fogged mesh, compared at pixels well inside its triangles. Skipped when no
// such context can be made.

#include "host/gpu/GpuDevice8.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace host::test {
namespace {

// Side in pixels of the square target. Both renderers, the half-pixel shift and interior() must
// use the same value, since pixels are compared by index.
constexpr u32 kEdge = 32;

// Owns the context but not the life of the display. It must stay in scope while GL calls are made,
// because its destructor takes the context away.
struct GlContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;

    // Returns false at the first step that fails, which the test turns into a skip. Members set
    // before the failure stay set, and the destructor tests them separately.
    bool open() {
        auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getDisplay) return false;
        display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return false;
        // Must come before eglCreateContext, which creates a context for the currently bound API;
        // EGL starts out bound to OpenGL ES.
        if (!eglBindAPI(EGL_OPENGL_API)) return false;
        const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = EGL_NO_CONFIG_KHR;
        EGLint count = 0;
        // Falls back to a context without a config. No EGL surface is ever created here, so there
        // is no surface format for a config to match.
        if (!eglChooseConfig(display, attribs, &config, 1, &count) || count == 0) config = EGL_NO_CONFIG_KHR;
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
        // With no surface there is no default framebuffer to draw into, so DrawMesa has to supply
        // its own.
        return context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
    }
    // The display stays initialised for the process: terminating it unloads the
    // driver, and the leak checker then reports the blocks it keeps.
    ~GlContext() {
        // Unbinds first: EGL puts off destroying a context for as long as it is current.
        if (display != EGL_NO_DISPLAY) {
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        }
    }
};

// Six packed floats, position then normal. The order must match the Xyz and Normal vertex format
// given to the device, and the struct size is the stride of its draw call.
struct Vertex {
    float x, y, z, nx, ny, nz;
};

// The scene, in the device's terms: camera space looks down +z.
struct Scene {
    std::vector<Vertex> mesh;  // triangle list, camera space
    GpuMatrix projection;
    float ambient[3] = {0.125f, 0.125f, 0.125f};
    // Of unit length: the device takes a direction as given, GL normalises it.
    float sunDir[3] = {0.48f, -0.64f, 0.6f};
    float sunColour[3] = {0.7f, 0.6f, 0.4f};
    float lampPos[3] = {-1.0f, 0.5f, 2.5f};
    float lampColour[3] = {0.3f, 0.5f, 0.9f};
    // Constant, linear and quadratic terms of 1 / (a0 + a1 d + a2 d²). At distance 2 that is 1 /
    // (0.5 + 0.5 + 0.25) = 0.8.
    float lampAtt[3] = {0.5f, 0.25f, 0.0625f};
    // Linear fog keeps (end - z) / (end - start) of the lit colour, 0.75 at z = 3 and 0.55 at z =
    // 3.8. The mesh depths lie between those two, so the factor is never clamped and stays linear
    // in depth across a triangle.
    float fogStart = 2.0f, fogEnd = 6.0f;
    float fogColour[3] = {0.25f, 0.375f, 0.5f};

    Scene() {
        // Matrices act on row vectors. m[2][3] = 1 with m[3][3] = 0 makes clip w equal to camera
        // z, so x lands at 2.5 x / z. The grid's rim at x or y = ±2 projects to at least 5 / 3.8,
        // about 1.3, which is outside the target on each side.
        projection.m[0][0] = projection.m[1][1] = 2.5f;
        projection.m[2][3] = 1.0f;
        projection.m[3][2] = -0.5f;
        projection.m[3][3] = 0.0f;
        // A bumpy 5 x 5 grid three units ahead, two triangles per cell.
        Vertex grid[5][5];
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i) {
                // Depth depends on the row alone: 3.0, 3.4, 3.8, 3.0, 3.4 for j = 0 to 4. The
                // normals fan out from the centre and lean towards the camera; apart from the
                // middle one they are longer than 1, so both renderers must normalise them.
                const float x = -2.0f + i, y = 2.0f - j;
                grid[j][i] = {x, y, 3.0f + 0.4f * float((i * 3 + j) % 3), 0.35f * float(i - 2), 0.3f * float(2 - j),
                              -1.0f};
            }
        // Each cell is split along the diagonal from top right to bottom left. Colours are
        // interpolated per triangle, so both renderers have to be given this same split.
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                for (const Vertex& v : {grid[j][i], grid[j][i + 1], grid[j + 1][i], grid[j][i + 1], grid[j + 1][i + 1],
                                        grid[j + 1][i]})
                    mesh.push_back(v);
    }

    // Pixels whose centre lies at least a pixel inside one triangle.
    std::vector<bool> interior() const {
        std::vector<bool> out(kEdge * kEdge, false);
        for (size_t t = 0; t + 2 < mesh.size(); t += 3) {
            float sx[3], sy[3];
            for (int k = 0; k < 3; ++k) {
                const Vertex& v = mesh[t + k];
                const float* p = &projection.m[0][0];
                // Row vector times matrix, so x uses elements 0, 4, 8 and 12. Clip z is left out
                // because only the screen position matters here.
                const float cx = v.x * p[0] + v.y * p[4] + v.z * p[8] + p[12];
                const float cy = v.x * p[1] + v.y * p[5] + v.z * p[9] + p[13];
                const float cw = v.x * p[3] + v.y * p[7] + v.z * p[11] + p[15];
                // Maps -1..1 to 0..32 and turns y downwards. For example x = 1 at z = 3.4 gives
                // (0.735 + 1) * 16 = 27.8.
                sx[k] = (cx / cw + 1.0f) * kEdge / 2;
                sy[k] = (1.0f - cy / cw) * kEdge / 2;
            }
            for (u32 y = 0; y < kEdge; ++y)
                for (u32 x = 0; x < kEdge; ++x) {
                    float least = 1e9f, sign = 0;
                    for (int k = 0; k < 3; ++k) {
                        const int n = (k + 1) % 3;
                        const float ex = sx[n] - sx[k], ey = sy[n] - sy[k];
                        // Signed distance in pixels from the edge's line: cross product over edge
                        // length. The pixel centre is taken at whole coordinates, as Direct3D 8
                        // does, without adding a half.
                        const float d = (ex * (float(y) - sy[k]) - ey * (float(x) - sx[k])) / std::hypot(ex, ey);
                        // The first edge fixes which sign counts as inside, so either winding
                        // works. A point outside the triangle cannot be on the outer side of all
                        // three edges, so at least one product turns negative and the pixel is
                        // rejected.
                        if (k == 0) sign = d < 0 ? -1.0f : 1.0f;
                        least = std::min(least, d * sign);
                    }
                    if (least >= 1.0f) out[y * kEdge + x] = true;
                }
        }
        return out;
    }
};

// Render states are 32-bit integers, so fog distances travel as float bit patterns: 2.0f becomes
// 0x40000000.
u32 FloatBits(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

u32 Rgb(const float c[3]) {
    auto b = [](float f) { return u32(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
    return (b(c[0]) << 16) | (b(c[1]) << 8) | b(c[2]);
}

// Returns kEdge * kEdge pixels as 0xRRGGBB, top row first, or an empty vector if the system, the
// device or the lock fails; the caller checks the size.
std::vector<u32> DrawOurs(const Scene& s) {
    std::vector<u32> out;
    GpuSystem8* system = bindGpuSystem8();
    if (!system) return out;
    GpuPresentParams params;
    params.backBufferWidth = params.backBufferHeight = kEdge;
    params.backBufferFormat = GpuFormat::X8R8G8B8;
    params.windowed = true;
    // Direct3D 8 allows a back buffer to be locked only if it was created with this flag, and the
    // pixels are read through lockRect below.
    params.flags = GpuPresentFlag::LockableBackBuffer;
    GpuDevice8* dev = nullptr;
    if (system->createDevice(0, GpuDeviceType::Hal, 0, GpuCreate::HardwareVertexProcessing, params, &dev) ==
        GpuStatus::Ok) {
        // Stage 0 passes the interpolated lighting colour straight through, so no texture takes
        // part in the result.
        dev->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
        dev->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Diffuse);
        dev->setRenderState(GpuRs::CullMode, GpuCull::None);
        dev->setRenderState(GpuRs::Lighting, 1);
        dev->setRenderState(GpuRs::NormalizeNormals, 1);
        const float ambientColour[3] = {s.ambient[0], s.ambient[1], s.ambient[2]};
        // The device gets ambient in 8 bits, 0.125 becoming 32/255, while GL is given the float;
        // small differences like this are why the comparison has a tolerance.
        dev->setRenderState(GpuRs::Ambient, Rgb(ambientColour));
        dev->setRenderState(GpuRs::FogEnable, 1);
        dev->setRenderState(GpuRs::FogVertexMode, GpuFogMode::Linear);
        dev->setRenderState(GpuRs::FogStart, FloatBits(s.fogStart));
        dev->setRenderState(GpuRs::FogEnd, FloatBits(s.fogEnd));
        dev->setRenderState(GpuRs::FogColor, Rgb(s.fogColour));
        // World and view are not set, because the mesh and the lights are already in camera space.
        dev->setTransform(GpuTransform::Projection, s.projection);
        GpuMaterial mat;
        // A white material leaves the light colours unscaled, matching the GL material in
        // DrawMesa.
        mat.diffuse = mat.ambient = {1, 1, 1, 1};
        dev->setMaterial(mat);
        GpuLight sun;
        sun.type = GpuLightType::Directional;
        sun.diffuse = {s.sunColour[0], s.sunColour[1], s.sunColour[2], 0};
        std::memcpy(sun.direction, s.sunDir, sizeof sun.direction);
        dev->setLight(0, sun);
        dev->lightEnable(0, true);
        GpuLight lamp;
        lamp.type = GpuLightType::Point;
        lamp.diffuse = {s.lampColour[0], s.lampColour[1], s.lampColour[2], 0};
        std::memcpy(lamp.position, s.lampPos, sizeof lamp.position);
        lamp.attenuation0 = s.lampAtt[0];
        lamp.attenuation1 = s.lampAtt[1];
        lamp.attenuation2 = s.lampAtt[2];
        // Far beyond the mesh, so the range never cuts the lamp off; GL lights have no such limit.
        lamp.range = 100;
        dev->setLight(1, lamp);
        dev->lightEnable(1, true);
        dev->setVertexShader(GpuFvf::Xyz | GpuFvf::Normal);
        dev->clear(0, nullptr, GpuClear::Target, 0, 1, 0);
        dev->beginScene();
        // 4 x 4 cells with two triangles each make 32 triangles from 96 vertices.
        dev->drawPrimitiveUP(GpuPrimitive::TriangleList, u32(s.mesh.size() / 3), s.mesh.data(), sizeof(Vertex));
        dev->endScene();
        GpuSurface* back = nullptr;
        dev->getBackBuffer(0, &back);
        GpuLockedRect lr;
        if (back && back->lockRect(lr, nullptr, GpuLock::ReadOnly) == GpuStatus::Ok) {
            // Rows are stepped by the pitch, which may exceed the width in bytes. The mask drops
            // the unused X byte so that pixels compare as plain RGB.
            for (u32 y = 0; y < kEdge; ++y)
                for (u32 x = 0; x < kEdge; ++x)
                    out.push_back(reinterpret_cast<const u32*>(static_cast<u8*>(lr.bits) + y * lr.pitch)[x] & 0xFFFFFF);
            back->unlockRect();
        }
        if (back) back->release();
        dev->release();
    }
    system->release();
    return out;
}

using GenFn = void (*)(GLsizei, GLuint*);
using BindFn = void (*)(GLenum, GLuint);
using StorageFn = void (*)(GLenum, GLenum, GLsizei, GLsizei);
using AttachFn = void (*)(GLenum, GLenum, GLenum, GLuint);
constexpr GLenum kFramebuffer = 0x8D40, kRenderbuffer = 0x8D41, kColorAttachment0 = 0x8CE0;

// Needs a current context. Returns pixels in the same layout and order as DrawOurs, or an empty
// vector if a framebuffer entry point cannot be found.
std::vector<u32> DrawMesa(const Scene& s) {
    std::vector<u32> out;
    auto genFramebuffers = reinterpret_cast<GenFn>(eglGetProcAddress("glGenFramebuffers"));
    auto bindFramebuffer = reinterpret_cast<BindFn>(eglGetProcAddress("glBindFramebuffer"));
    auto genRenderbuffers = reinterpret_cast<GenFn>(eglGetProcAddress("glGenRenderbuffers"));
    auto bindRenderbuffer = reinterpret_cast<BindFn>(eglGetProcAddress("glBindRenderbuffer"));
    auto storage = reinterpret_cast<StorageFn>(eglGetProcAddress("glRenderbufferStorage"));
    auto attach = reinterpret_cast<AttachFn>(eglGetProcAddress("glFramebufferRenderbuffer"));
    if (!genFramebuffers || !bindFramebuffer || !genRenderbuffers || !bindRenderbuffer || !storage || !attach)
        return out;
    GLuint fbo = 0, rb = 0;
    genRenderbuffers(1, &rb);
    bindRenderbuffer(kRenderbuffer, rb);
    storage(kRenderbuffer, GL_RGBA8, kEdge, kEdge);
    genFramebuffers(1, &fbo);
    bindFramebuffer(kFramebuffer, fbo);
    attach(kFramebuffer, kColorAttachment0, kRenderbuffer, rb);
    // GL takes its initial viewport from the first surface bound to the context; there is none
    // here, so it has to be set.
    glViewport(0, 0, kEdge, kEdge);

    // GL's eye space looks down -z: vertices, normals and lights have z negated and
    // the projection negates it back. Its pixel centres sit half a pixel off ours.
    GpuMatrix flip, shift;
    // Changing single elements makes a z mirror and a translation only if a default GpuMatrix is
    // the identity.
    flip.m[2][2] = -1.0f;
    // Half a pixel in clip units is 0.5 * 2 / 32 = 1 / 32. The translation is multiplied by w and
    // then divided by it, so it is the same at each depth. Moving right and down makes GL's centre
    // at x + 0.5 sample what the device samples at x.
    shift.m[3][0] = 1.0f / kEdge;
    shift.m[3][1] = -1.0f / kEdge;
    float proj[16];
    {
        GpuMatrix a, b;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                float sum = 0;
                // With row vectors the leftmost matrix acts first, so the order is flip,
                // projection, shift.
                for (int k = 0; k < 4; ++k) sum += flip.m[r][k] * s.projection.m[k][c];
                a.m[r][c] = sum;
            }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                float sum = 0;
                for (int k = 0; k < 4; ++k) sum += a.m[r][k] * shift.m[k][c];
                b.m[r][c] = sum;
            }
        std::memcpy(proj, &b.m[0][0], sizeof proj);
    }
    glMatrixMode(GL_PROJECTION);
    // No transpose is needed: row-major storage for row vectors has the same memory layout as GL's
    // column-major storage for column vectors.
    glLoadMatrixf(proj);
    glMatrixMode(GL_MODELVIEW);
    // Must precede the light positions below, since GL transforms them by the modelview matrix
    // current at the glLightfv call.
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glEnable(GL_NORMALIZE);
    const GLfloat ambient[4] = {s.ambient[0], s.ambient[1], s.ambient[2], 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    const GLfloat one[4] = {1, 1, 1, 1}, zero[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, one);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, one);
    // Specular is switched off in the material and in both lights, as GL's light 0 starts with a
    // white specular colour.
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, zero);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, zero);
    // GL wants the vector towards the light, with w = 0 for a directional one. Reversing the
    // direction negates x, y and z, and the z mirror negates z again, so z keeps its sign: (0.48,
    // -0.64, 0.6) becomes (-0.48, 0.64, 0.6).
    const GLfloat sunPos[4] = {-s.sunDir[0], -s.sunDir[1], s.sunDir[2], 0};
    const GLfloat sunColour[4] = {s.sunColour[0], s.sunColour[1], s.sunColour[2], 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sunPos);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sunColour);
    glLightfv(GL_LIGHT0, GL_AMBIENT, zero);
    glLightfv(GL_LIGHT0, GL_SPECULAR, zero);
    glEnable(GL_LIGHT0);
    // w = 1 makes this a point light; only the mirror applies, so z alone changes sign.
    const GLfloat lampPos[4] = {s.lampPos[0], s.lampPos[1], -s.lampPos[2], 1};
    const GLfloat lampColour[4] = {s.lampColour[0], s.lampColour[1], s.lampColour[2], 1};
    glLightfv(GL_LIGHT1, GL_POSITION, lampPos);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, lampColour);
    glLightfv(GL_LIGHT1, GL_AMBIENT, zero);
    glLightfv(GL_LIGHT1, GL_SPECULAR, zero);
    glLightf(GL_LIGHT1, GL_CONSTANT_ATTENUATION, s.lampAtt[0]);
    glLightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, s.lampAtt[1]);
    glLightf(GL_LIGHT1, GL_QUADRATIC_ATTENUATION, s.lampAtt[2]);
    glEnable(GL_LIGHT1);
    glEnable(GL_FOG);
    // GL starts with exponential fog. The start and end are distances from the eye, so the z
    // mirror does not touch them.
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, s.fogStart);
    glFogf(GL_FOG_END, s.fogEnd);
    const GLfloat fogColour[4] = {s.fogColour[0], s.fogColour[1], s.fogColour[2], 1};
    glFogfv(GL_FOG_COLOR, fogColour);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_TRIANGLES);
    for (const Vertex& v : s.mesh) {
        // The normal is mirrored along with the position and the lights, which leaves the angles
        // between them, and so the lighting, unchanged.
        glNormal3f(v.nx, v.ny, -v.nz);
        glVertex3f(v.x, v.y, -v.z);
    }
    glEnd();
    glFinish();
    std::vector<u8> rgba(kEdge * kEdge * 4);
    // A row is 32 * 4 = 128 bytes, a multiple of GL's default pack alignment of 4, so the buffer
    // needs no row padding.
    glReadPixels(0, 0, kEdge, kEdge, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (u32 y = 0; y < kEdge; ++y)
        for (u32 x = 0; x < kEdge; ++x) {
            // GL returns the bottom row first, so output row 0 is read from row 31.
            const u8* p = &rgba[((kEdge - 1 - y) * kEdge + x) * 4];
            out.push_back((u32(p[0]) << 16) | (u32(p[1]) << 8) | p[2]);
        }
    return out;
}

TEST(Gpu8MesaTest, LitFoggedMeshMatchesMesasFixedFunctionInsideTriangles) {
    GlContext gl;
    if (!gl.open()) GTEST_SKIP() << "no surfaceless EGL context";
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // The context may belong to another driver, whose rounding could differ; the comparison is
    // made only against the software rasteriser.
    if (!renderer || std::string(renderer).find("llvmpipe") == std::string::npos)
        GTEST_SKIP() << "the renderer is not llvmpipe";
    const Scene scene;
    const std::vector<u32> ours = DrawOurs(scene);
    const std::vector<u32> mesa = DrawMesa(scene);
    // Both sizes are asserted because a failed renderer returns an empty vector, which the loop
    // below would index out of bounds.
    ASSERT_EQ(ours.size(), size_t(kEdge * kEdge));
    ASSERT_EQ(mesa.size(), size_t(kEdge * kEdge));
    const std::vector<bool> inside = scene.interior();
    u32 compared = 0;
    for (u32 i = 0; i < kEdge * kEdge; ++i) {
        if (!inside[i]) continue;
        ++compared;
        // Compares blue, green and red in turn. The channels become int before the subtraction so
        // that a negative difference does not wrap; up to 2 steps of 255 are accepted.
        for (int s = 0; s < 24; s += 8)
            EXPECT_LE(std::abs(int((ours[i] >> s) & 255) - int((mesa[i] >> s) & 255)), 2)
                << "pixel " << i % kEdge << "," << i / kEdge << std::hex << " ours 0x" << ours[i] << " mesa 0x"
                << mesa[i];
    }
    // The mesh covers most of the target: the comparison is not empty.
    EXPECT_GT(compared, kEdge * kEdge / 4);
}

}  // namespace
}  // namespace host::test
