// Generated vertex programs run on the software device's interpreter and are
// compared with the lighting, texturing and haze formulas computed here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "base/rtl/Log.h"
#include "graphics/d3d9/Dx9ShaderGen.h"
#include "host/gpu/ShaderProgram.h"
#include "host/gpu/ShaderWriter.h"

using namespace host;

namespace {

// Checks the vertex program generator by computing the same results a second way. Scene holds the
// values of the named constants, MakeVertex builds an input vertex, and Expect works out position,
// colours, fog and step vectors from them in plain C++. Check generates a program, decodes it,
// loads the registers through the returned constant map, runs it on the interpreter and compares
// the outputs within a tolerance. A NaN in an expected vector marks a component that is left
// unchecked. The later tests look at the token stream and the map directly: literals, register
// ranges, logging and refusals.
struct V4 {
    float v[4] = {0, 0, 0, 0};
    float& operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
};
V4 Make(float x, float y, float z, float w) { return V4{{x, y, z, w}}; }
V4 operator+(V4 a, V4 b) { return Make(a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]); }
V4 operator-(V4 a, V4 b) { return Make(a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]); }
V4 operator*(V4 a, float s) { return Make(a[0] * s, a[1] * s, a[2] * s, a[3] * s); }
float Dot3(V4 a, V4 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Dot4(V4 a, V4 b) { return Dot3(a, b) + a[3] * b[3]; }
// Normalises xyz and leaves w as NaN, so a caller that needs w must set it afterwards. The length
// must not be zero.
V4 Norm3(V4 a) {
    float l = std::sqrt(Dot3(a, a));
    return Make(a[0] / l, a[1] / l, a[2] / l, NAN);
}
const float U = NAN;  // a component the program leaves undefined

// Rows of a transform; 3 for affine, 4 with a projection.
struct Rows {
    V4 r[4];
    V4 apply3(V4 p) const { return Make(Dot4(r[0], p), Dot4(r[1], p), Dot4(r[2], p), 1); }
    V4 apply4(V4 p) const { return Make(Dot4(r[0], p), Dot4(r[1], p), Dot4(r[2], p), Dot4(r[3], p)); }
    // Directions ignore the fourth column, so the translation does not reach them.
    V4 rot(V4 v) const { return Make(Dot3(r[0], v), Dot3(r[1], v), Dot3(r[2], v), 0); }
    // For a rotation without scale the transpose is the inverse, which takes a world direction
    // back to object space. The w of the result mixes in translations and is not read by the
    // callers.
    V4 rotT(V4 v) const {  // transpose: x.row0 + y.row1 + z.row2
        return r[0] * v[0] + r[1] * v[1] + r[2] * v[2];
    }
};

// a then b: rows of b * a.
Rows Compose(const Rows& b, const Rows& a, int outRows) {
    Rows out{};
    for (int i = 0; i < outRows; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = b.r[i][3] * (j == 3 ? 1.0f : 0.0f);
            for (int k = 0; k < 3; ++k) s += b.r[i][k] * a.r[k][j];
            out.r[i][j] = s;
        }
    return out;
}

// Rotation about an axis by the usual axis-angle formula, with the translation in the fourth
// column. The fourth row stays zero, since affine constants are uploaded as three registers.
Rows Rigid(float angle, V4 axis, V4 move) {
    axis = Norm3(axis);
    float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    float x = axis[0], y = axis[1], z = axis[2];
    Rows m{};
    m.r[0] = Make(t * x * x + c, t * x * y - s * z, t * x * z + s * y, move[0]);
    m.r[1] = Make(t * x * y + s * z, t * y * y + c, t * y * z - s * x, move[1]);
    m.r[2] = Make(t * x * z - s * y, t * y * z + s * x, t * z * z + c, move[2]);
    return m;
}

// Everything a program reads: the named constants and one vertex.
struct Scene {
    Rows world, view, proj, worldView, viewProj, worldViewProj;
    // 67 is the largest palette the generator accepts.
    Rows bones[67];
    V4 ambient = Make(0.1f, 0.15f, 0.2f, 0.25f);
    // The w of a point light's colour is its range, and the w of its position scales the light's
    // falloff.
    V4 dirColour[8], dirDir[8], ptColour[8], ptPos[8];
    Rows texTrans[8];
    V4 camera = Make(3, 4, 15, 1);
    V4 hazeHeight = Make(0, 0.02f, 0.05f, 0.9f);
    V4 hazeParams = Make(0, 0, 0.03f, 1.2f);

    Scene() {
        world = Rigid(0.4f, Make(1, 2, 3, 0), Make(1, -2, 0.5f, 0));
        view = Rigid(-0.7f, Make(0.3f, 1, 0.2f, 0), Make(-1, 0.5f, 12, 0));
        proj.r[0] = Make(1.2f, 0, 0, 0);
        proj.r[1] = Make(0, 1.6f, 0, 0);
        proj.r[2] = Make(0, 0, 1.01f, -0.1f);
        // Clip w becomes the view-space z, so the perspective divide is by depth.
        proj.r[3] = Make(0, 0, 1, 0);
        // The order matters: worldViewProj is composed from worldView. All combined matrices come
        // from the same three, so skinned and unskinned paths agree.
        worldView = Compose(view, world, 3);
        viewProj = Compose(proj, view, 4);
        worldViewProj = Compose(proj, worldView, 4);
        for (int i = 0; i < 67; ++i)
            bones[i] = Rigid(0.1f * float(i), Make(float(i % 3), 1, 0.5f, 0), Make(0.1f * float(i), 1, -0.2f, 0));
        for (int i = 0; i < 8; ++i) {
            float f = float(i);
            dirColour[i] = Make(0.05f + 0.02f * f, 0.08f, 0.1f - 0.01f * f, 0.1f);
            dirDir[i] = Norm3(Make(std::sin(f + 1), -1, std::cos(2 * f), 0));
            // Norm3 left NaN in w. This value is uploaded as a register and a world-space light
            // step outputs its negated w, so it needs a real number.
            dirDir[i][3] = 0;
            // Every other light reaches the vertices; the others are out of range.
            ptColour[i] = Make(0.1f, 0.05f + 0.01f * f, 0.07f, i % 2 ? 2.0f : 40.0f);
            ptPos[i] = Make(2 + f, 3 - f, 1 + 0.5f * f, 0.3f + 0.1f * f);
            texTrans[i].r[0] = Make(1 + 0.1f * f, 0.2f, 0.3f, 0.05f);
            texTrans[i].r[1] = Make(-0.1f, 0.9f, 0.4f, 0.5f * f);
            texTrans[i].r[2] = Make(0.3f, -0.2f, 1.1f, 0.25f);
        }
    }

    // The registers of one named constant.
    std::vector<V4> Registers(u32 slot, u32 count) const {
        std::vector<V4> out;
        auto rows = [&](const Rows& m, u32 n) {
            for (u32 i = 0; i < n; ++i) out.push_back(m.r[i]);
        };
        if (slot == 1) rows(view, 3);
        else if (slot == 2) rows(viewProj, 4);
        else if (slot == 3) rows(world, 3);
        else if (slot == 4) rows(worldView, 3);
        else if (slot == 5) rows(worldViewProj, 4);
        else if (slot == 6) out.push_back(ambient);
        else if (slot >= 7 && slot < 15) out.push_back(dirColour[slot - 7]);
        else if (slot >= 15 && slot < 23) out.push_back(dirDir[slot - 15]);
        else if (slot >= 23 && slot < 31) out.push_back(ptColour[slot - 23]);
        else if (slot >= 31 && slot < 39) out.push_back(ptPos[slot - 31]);
        else if (slot >= 39 && slot < 47) rows(texTrans[slot - 39], 3);
        else if (slot == 47) out.push_back(camera);
        else if (slot == 51) out.push_back(hazeHeight);
        else if (slot == 52) out.push_back(hazeParams);
        else if (slot == 53)
            for (u32 b = 0; b < count / 3; ++b) rows(bones[b], 3);
        return out;
    }
};

struct Vertex {
    V4 pos, normal, tangent, binormal, colour, tex[4];
    u32 bone = 0;
    // Packed basis: colours (r, g, b, a) in 0-1.
    V4 packedNormal, packedTangent, packedBinormal;
};

// The number n moves the position and tilts the normal, so that lights and haze give other results
// for each vertex.
Vertex MakeVertex(int n, u32 bone) {
    float f = float(n);
    Vertex v;
    v.pos = Make(0.5f + f, -1 + 0.3f * f, 2 - f, 1);
    v.normal = Norm3(Make(0.2f + f, 1, -0.3f, 0));
    // A normal step can output all four components, so w is set to 1 instead of the NaN from
    // Norm3.
    v.normal[3] = 1;
    v.tangent = Make(1, 0.1f * f, -0.2f, 1);
    v.binormal = Make(-0.1f, 0.2f, 1, 1);
    v.colour = Make(0.2f, 0.4f + 0.1f * f, 0.6f, 0.8f);
    for (int k = 0; k < 4; ++k) v.tex[k] = Make(0.1f * float(k + 1) + f, 0.7f - 0.2f * float(k), 0, 1);
    v.bone = bone;
    // Packed vectors are stored as colours and expanded by c * 2 - 1, so 0.6 stands for 0.2. They
    // are not unit length, which shows whether the program normalises where it should.
    v.packedNormal = Make(0.6f, 0.9f, 0.4f + 0.1f * f, 1);
    v.packedTangent = Make(0.95f, 0.5f, 0.45f, 1);
    v.packedBinormal = Make(0.5f, 0.55f, 0.95f, 1);
    return v;
}

// The formulas, for one vertex.
struct Expect {
    const Scene& s;
    const Vertex& vx;
    u32 config, fvf;
    bool bones, packed;
    Rows m;
    V4 w, vp, clip, nObj, t, b;

    Expect(const Scene& scene, const Vertex& vert, u32 cfg, u32 code) : s(scene), vx(vert), config(cfg), fvf(code) {
        // The masked bits must equal 6 for a skinned position. 0x8006 qualifies, while 0x12 leaves
        // 2.
        bones = (fvf & 0x400E) == 6;
        packed = fvf & 0x40000;
        m = bones ? s.bones[vx.bone] : s.world;
        w = m.apply3(vx.pos);
        // A skinned vertex goes through its bone to world space and then through the view, because
        // no combined matrix exists for a single bone. Other vertices use the combined matrix
        // directly.
        vp = bones ? s.view.apply3(w) : s.worldView.apply3(vx.pos);
        clip = bones ? s.viewProj.apply4(w) : s.worldViewProj.apply4(vx.pos);
        auto unpack = [](V4 c) { return Make(c[0] * 2 - 1, c[1] * 2 - 1, c[2] * 2 - 1, U); };
        nObj = packed ? unpack(vx.packedNormal) : vx.normal;
        t = packed ? unpack(vx.packedTangent) : vx.tangent;
        b = packed ? unpack(vx.packedBinormal) : vx.binormal;
    }
    V4 nWorld() const { return Norm3(m.rot(nObj)); }
    V4 vWorld() const { return Norm3(s.camera - w); }
    // The light direction points away from the light, so subtracting it adds the vector towards
    // the light.
    V4 hWorld() const { return Norm3(vWorld() - s.dirDir[0]); }
    // Takes an object-space vector, since tangent, binormal and normal are in object space. World
    // vectors go through rotT first.
    V4 tangentFrame(V4 o) const { return Norm3(Make(Dot3(o, t), Dot3(o, b), Dot3(o, nObj), 0)); }
    V4 fixW(V4 a, float wv) const { return Make(a[0], a[1], a[2], wv); }

    // The vector of a step's kind and space; false when the combination has none.
    bool Vector(u32 kind, u32 space, V4& out) const {
        const V4 lWorld = s.dirDir[0] * -1.0f;
        // Kind 13, the projected depth, does not look at the space, so it is let through with any
        // value.
        if (space > 3 && kind != 13) return false;
        switch (kind) {
        case 8:
            if (space == 3) return out = vWorld(), true;
            if (space == 2) return out = Norm3(vp * -1.0f), true;
            if (space == 1) return out = tangentFrame(m.rotT(vWorld())), true;
            return false;
        case 9:
            if (space == 3) return out = hWorld(), true;
            if (space == 2) return out = fixW(s.view.rot(hWorld()), U), true;
            if (space == 1) return out = tangentFrame(m.rotT(hWorld())), true;
            return false;
        case 10:
            if (space == 3) return out = fixW(lWorld, -s.dirDir[0][3]), true;
            if (space == 0) return out = fixW(m.rotT(lWorld), U), true;
            if (space == 1) return out = tangentFrame(m.rotT(lWorld)), true;
            return false;
        case 11:
            if (space == 0) return out = fixW(nObj, packed ? U : nObj[3]), true;
            // The normal is the third axis of its own tangent frame, so it is constant there.
            if (space == 1) return out = Make(0, 0, 1, 1), true;
            if (space == 3) return out = nWorld(), true;
            return out = Norm3(s.view.rot(nWorld())), true;
        case 12:
            if (space <= 1) return out = vx.pos, true;
            return out = space == 2 ? vp : w, true;
        default:
            // Depth after the divide, and the reciprocal of clip w; the other two components are
            // not checked.
            return out = Make(clip[2] / clip[3], 1 / clip[3], U, U), true;
        }
    }

    V4 Normal(u32 space) const {
        V4 n;
        // The return value can be ignored, because kind 11 has a vector in each of the four spaces
        // that can arrive here.
        Vector(11, space > 3 ? 0 : space, n);
        return n;
    }

    // With the facing flag the light is multiplied by the sine-free cosine to the viewer and not
    // clamped. A surface seen from behind has both factors negative: -0.5 * -0.8 = 0.4 lights it.
    // Without the flag, negative light becomes zero.
    float Intensity(float nl, float facing) const {
        return (config & DX9_VS_FACING) ? nl * facing : std::max(nl, 0.0f);
    }

    void Colours(V4& d0, V4& d1) const {
        const bool c0 = config & 0x100, c1 = config & 0x200;
        // A vertex colour takes precedence over lighting, and a format with neither colour nor
        // normal gives white. Light counts do not matter in these two cases.
        if (fvf & 0x40) {
            d0 = d1 = vx.colour;
            return;
        }
        if (!(fvf & 0x40010)) {
            d0 = d1 = Make(1, 1, 1, 1);
            return;
        }
        const u32 dirs = config & 7, points = (config >> 3) & 7;
        const V4 n = nWorld();
        const float facing = Dot3(n, vWorld());
        // When oD1 is written the ambient goes there, and oD0 starts from black. Otherwise oD0
        // starts with the ambient.
        V4 dacc = c1 ? V4{} : s.ambient, sacc = s.ambient;
        for (u32 i = 0; i < dirs; ++i) {
            // Light 0 feeds the primary colour alone, so it is left out when oD0 is not written.
            if (i == 0 && !c0) continue;
            float bl = Dot3(n, s.dirDir[i] * -1.0f);
            // Wrapped light maps the cosine range before any clamping: -1 gives 0, 0 gives 0.25
            // and 1 gives 1.
            if (config & DX9_VS_WRAP) bl = (bl * 0.5f + 0.5f) * (bl * 0.5f + 0.5f);
            bl = Intensity(bl, facing);
            V4& acc = (i == 0 || !c1) ? dacc : sacc;
            acc = acc + s.dirColour[i] * bl;
        }
        for (u32 i = 0; i < points; ++i) {
            V4 tl = s.ptPos[i] - w;
            float dist = std::sqrt(Dot3(tl, tl));
            float bl = Intensity(Dot3(n, tl * (1 / dist)), facing);
            // Falls off with the reciprocal of the distance, scaled by the position's w. At or
            // beyond the range in the colour's w the light is cut to zero.
            bl = bl / dist * s.ptPos[i][3] * (dist < s.ptColour[i][3] ? 1.0f : 0.0f);
            V4& acc = c1 ? sacc : dacc;
            acc = acc + s.ptColour[i] * bl;
        }
        const float h = (config & DX9_VS_HALVE) ? 0.5f : 1.0f;
        if (!c1) {
            d0 = fixW(dacc * h, 1);
            // With oD0 alone, alpha is forced to 1 and d1 is left as the caller passed it.
            return;
        }
        if (c0) {
            V4 o = dacc;
            // Where the secondary colour is negative it is taken off the primary: -0.3 in oD1
            // lowers oD0 by 0.3, while a positive value changes nothing. With exactly one light
            // configured this step is absent.
            if (dirs + points != 1)
                for (int k = 0; k < 4; ++k) o[k] += std::min(sacc[k], 0.0f);
            // Alpha is not replaced here, unlike in the other branches: it is the sum gathered
            // from the lights.
            d0 = o * h;
        }
        d1 = fixW(sacc * h, 1);
    }

    float Fog(u32 mode) const {
        const float z = vp[2];
        const float linear = s.hazeParams[3] - z * s.hazeParams[2];
        if (mode == 0) return linear;
        // Takes the lower of distance and height haze, but not below a floor that falls with
        // distance. At view depth 10 and world z 4 that is min(0.9, 0.7) against 0.8, so the fog
        // value is 0.8.
        return std::max(std::min(linear, s.hazeHeight[3] - w[2] * s.hazeHeight[2]), 1 - z * s.hazeHeight[1]);
    }
};

// NaN must survive the clamp, because Near uses it to skip a component.
float Sat(float f) { return std::isnan(f) ? f : std::clamp(f, 0.0f, 1.0f); }

// One program to check: the generator's arguments, plus a name for the failure trace.
struct Case {
    const char* name;
    u32 config, fvf;
    std::vector<u32> steps;
    u32 palette = 0;
};

// Bits 8-11 of a format count its texture sets, so 0x212 has two and 0x12 none.
constexpr u32 kPosNormal = 0x12, kPosNormalTex2 = 0x212, kBones = 0x8006;

std::vector<u32> gLogged;
std::string gLastLog;
// Levels are kept for every message so a test can count them, but the text is that of the last
// message alone.
void CaptureLog(u32 level, const char16_t* text) {
    gLogged.push_back(level);
    gLastLog.clear();
    for (const char16_t* p = text; *p; ++p) gLastLog += char(*p);
}

class Dx9ShaderGenTest : public ::testing::Test {
protected:
    void SetUp() override { LogAddSink(CaptureLog), gLogged.clear(); }
    void TearDown() override { LogRemoveSink(CaptureLog); }

    // Generates, decodes and runs the program for a few vertices and checks
    // every output the configuration and steps define.
    void Check(const Case& c) {
        SCOPED_TRACE(c.name);
        std::vector<u32> tokens, map;
        // A failed assertion leaves Check alone, so the remaining cases of the calling test still
        // run.
        ASSERT_TRUE(Dx9ShaderGenerate(tokens, map, c.config, c.fvf, u32(c.steps.size()), c.steps.data(), c.palette));
        std::unique_ptr<IGpu::VertexProgram> program;
        ASSERT_EQ(IGpu::VertexProgramDecode(tokens.data(), tokens.size(), 0, program), GpuStatus::Ok)
            << ShaderDisassemble(tokens.data(), tokens.size());
        ASSERT_EQ(program->tokenCount, tokens.size());

        static float consts[IGpu::kVsConstants][4];
        // The array is static and keeps the last case's registers. Clearing it stops a missing
        // constant from being hidden by an old value.
        std::memset(consts, 0, sizeof consts);
        ASSERT_EQ(map.size() % 2, 0u);
        for (size_t i = 0; i < map.size(); i += 2) {
            // The map is a list of pairs: the constant's slot, then its register count in the high
            // half and first register in the low half.
            const u32 first = map[i + 1] & 0xFFFF, count = map[i + 1] >> 16;
            std::vector<V4> regs = scene.Registers(map[i], count);
            ASSERT_EQ(regs.size(), count) << "constant " << map[i];
            for (u32 r = 0; r < count; ++r) std::memcpy(consts[first + r], regs[r].v, 16);
        }
        // Literals belong to the program's own def instructions and are not in the map, so they
        // are loaded separately.
        for (const auto& lit : program->literals) std::memcpy(consts[lit.reg], lit.v, 16);

        const bool bones = (c.fvf & 0x400E) == 6;
        // First, last and middle bone of the palette. A palette of 14 gives 0, 13 and 7, so an
        // index error at either end is noticed.
        const u32 boneChoice[3] = {0, c.palette ? c.palette - 1 : 0, c.palette / 2};
        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE(n);
            Vertex vx = MakeVertex(n, bones ? boneChoice[n] : 0);
            float in[IGpu::kVsInputs][4] = {};
            std::memcpy(in[0], vx.pos.v, 16);
            // The bone index enters as a byte scaled to 0-1, so bone 13 arrives as 13 / 255. The
            // program has to scale it back before addressing three registers per bone.
            in[1][2] = float(vx.bone) / 255.0f;
            const bool packed = c.fvf & 0x40000;
            std::memcpy(in[2], (packed ? vx.packedNormal : vx.normal).v, 16);
            std::memcpy(in[3], (packed ? vx.packedTangent : vx.tangent).v, 16);
            std::memcpy(in[4], (packed ? vx.packedBinormal : vx.binormal).v, 16);
            std::memcpy(in[5], vx.colour.v, 16);
            for (int k = 0; k < 4; ++k) std::memcpy(in[7 + k], vx.tex[k].v, 16);
            IGpu::VertexOut out;
            IGpu::VertexProgramRun(*program, consts, in, out);

            Expect e(scene, vx, c.config, c.fvf);
            Near("position", out.pos, e.clip);
            if (c.config & 0x300) {
                V4 d0 = Make(1, 1, 1, 1), d1{};
                e.Colours(d0, d1);
                if (c.config & 0x100) Near("oD0", out.color[0], d0, true);
                if (c.config & 0x200) Near("oD1", out.color[1], d1, true);
            }
            const u32 haze = (c.config >> 6) & 3;
            // Mode 2 writes no fog, so there is no value to compare.
            if (haze != 2) {
                EXPECT_NEAR(out.fog, e.Fog(haze), Tolerance(e.Fog(haze))) << "fog";
            }
            Steps(c, e, vx, out);
        }
    }

    void Steps(const Case& c, const Expect& e, const Vertex& vx, const IGpu::VertexOut& out) {
        // Steps fill two independent rows of outputs. A colour step takes the next colour register
        // and leaves the texture numbering as it was.
        u32 tex = 0, colour = 0;
        const u32 sets = (c.fvf >> 8) & 15;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "step " << i << " 0x" << std::hex << c.steps[i]);
            const u32 code = c.steps[i], kind = code & 15, space = (code >> 4) & 15;
            // The zero code is compared as a whole before its bits are read, so it counts as a
            // texture output whatever flags it contains.
            const bool toColour = code != DX9_VS_STEP_ZERO && (code & DX9_VS_STEP_TO_COLOR);
            V4 a;
            // The flag for four components wins over the one for three; with neither, two are
            // written.
            u32 mask = (code & 0x100) ? 15 : (code & 0x200) ? 7 : 3;
            // A texture set the vertex format lacks behaves like a zero step, except that it can
            // also go to a colour output.
            if (code == DX9_VS_STEP_ZERO || (kind < 8 && kind >= sets)) {
                if (toColour) Near("colour", out.color[colour++], V4{}, true);
                else Near("texture", out.tex[tex++], Make(0, 0, 0, 1));
                continue;
            }
            if (kind < 8) a = vx.tex[kind];
            else if (!e.Vector(kind, space, a)) a = V4{};
            if (code & DX9_VS_STEP_REFLECT) {
                // The reflection uses the normal of the same space as the vector, 2 * (n.a) * n -
                // a.
                V4 n = e.Normal(space);
                a = e.fixW(n * (2 * Dot3(n, a)) - a, U);
            }
            // Maps -1..1 to 0..1 with y flipped: (1, 1) becomes (1, 0). Just two components are
            // written, whatever the size flags ask for.
            if (code & DX9_VS_STEP_SPHERE) a = Make(a[0] * 0.5f + 0.5f, -a[1] * 0.5f + 0.5f, U, U), mask = 3;
            if (code & 0x18000) {
                const bool three = code & 0x10000;
                V4 x = three ? Make(a[0], a[1], a[2], 1) : Make(a[0], a[1], 1, 1);
                // The matrix is chosen by the step's position in the list, not by the texture
                // output it ends up in. Steps without a transform still count.
                const Rows& t = scene.texTrans[i];
                V4 r = Make(Dot4(x, t.r[0]), Dot4(x, t.r[1]), U, U);
                // The third row is needed for four outputs, or for three when the input has three
                // components. The result is repeated in w. In other cases z stays NaN and
                // unchecked.
                if ((code & 0x100) || (three && (code & 0x200))) r[2] = r[3] = Dot4(x, t.r[2]);
                a = r;
            }
            if (toColour) {
                // Exchanges x and w, before the scaling to 0..1.
                if (code & DX9_VS_STEP_SWIZZLE_WYZX) a = Make(a[3], a[1], a[2], a[0]);
                Near("colour", out.color[colour++], a * 0.5f + Make(0.5f, 0.5f, 0.5f, 0.5f), true);
            } else {
                V4 want = Make(0, 0, 0, 1);
                for (int k = 0; k < 4; ++k)
                    if (mask & (1 << k)) want[k] = a[k];
                Near("texture", out.tex[tex++], want);
            }
        }
    }

    // 0.002 absolute up to a magnitude of 1 and relative beyond it, so a value of 12 may be off by
    // 0.024. The interpreter and this code round differently.
    static float Tolerance(float want) { return 2e-3f * std::max(1.0f, std::fabs(want)); }
    static void Near(const char* what, const float* got, V4 want, bool saturate = false) {
        for (int k = 0; k < 4; ++k) {
            float w = saturate ? Sat(want[k]) : want[k];
            if (std::isnan(w)) continue;
            EXPECT_NEAR(got[k], w, Tolerance(w)) << what << " component " << k;
        }
    }

    // Tests may change it between calls; Check reads the values each time it loads the registers.
    Scene scene;
};

TEST_F(Dx9ShaderGenTest, LightCountsHazeModesAndColourBits) {
    std::vector<Case> cases;
    for (u32 n = 0; n <= 7; ++n) {
        cases.push_back({"directional, oD0", 0x100 | n, kPosNormal, {}});
        cases.push_back({"directional, both outputs", 0x300 | n, kPosNormal, {}});
        cases.push_back({"point, oD0", 0x100 | n << 3, kPosNormal, {}});
        cases.push_back({"point, both outputs, halved", 0x1300 | n << 3, kPosNormal, {}});
        // Seven lights in each case, with point lights replacing directional ones as n grows. With
        // oD0 off, directional light 0 contributes nothing.
        cases.push_back({"both kinds, oD1 only", 0x200 | n << 3 | (7 - n), kPosNormal, {}});
    }
    for (u32 haze = 0; haze <= 2; ++haze)
        for (u32 bits : {0x100u, 0x300u, 0x500u, 0x900u, 0x1100u, 0x1F00u, 0x700u, 0xB00u})
            cases.push_back({"haze and colour bits", haze << 6 | bits | 3 << 3 | 2, kPosNormal, {}});
    // One point light and no directional one, the count for which negative secondary light is not
    // added to oD0.
    cases.push_back({"one light, both outputs", 0x308, kPosNormal, {}});
    cases.push_back({"vertex colour", 0x303, 0x52, {}});
    cases.push_back({"no normal", 0x303, 0x02, {}});
    cases.push_back({"packed basis", 0x31A, 0x40002, {}});
    for (const Case& c : cases) Check(c);
}

TEST_F(Dx9ShaderGenTest, EveryStepKindAndSpace) {
    std::vector<Case> cases;
    for (u32 kind = 8; kind <= 13; ++kind)
        for (u32 space = 0; space <= 3; ++space) {
            const u32 s = kind | space << 4;
            // The same vector with two, four and three components. Combinations that have no
            // vector are included on purpose and must come out as zero.
            cases.push_back({"vector", 0x80, 0x30212, {s, s | 0x100, s | 0x200}});
            cases.push_back({"vector, packed basis", 0x42, 0x40202, {s | 0x200, 0}});
            cases.push_back({"vector, reflected", 0x80, 0x30012, {s | 0x2000 | 0x200}});
            // The largest index in a palette of 14 is 13; the second step, also written 13, is the
            // projected depth.
            cases.push_back({"vector, skinned", 0x00, kBones | 0x30010, {s | 0x100, 13}, 14});
        }
    // The format has sets 0 and 1, so both uses of set 2 must give zero, one in a texture output
    // and one in a colour.
    cases.push_back({"texture sets, one missing", 0x80, 0x212, {0, 1, 2, 0x20002, 1}});
    cases.push_back({"sphere mapping", 0x80, 0x212, {0x400 | 0x2000 | 0x2B, 0x400 | 0x18}});
    cases.push_back({"transforms", 0x80, 0x212,
                     {0x8000, 0x8100, 0x8200, 0x10000 | 0x3B, 0x10200 | 0x3B, 0x10100 | 0x2C, 0x8400 | 0x38}});
    cases.push_back({"colour outputs", 0x80, 0x212, {0x20038, 0x60001 | 0x100}});
    // Zero steps still take a texture output, so set 1 has to appear in the second one.
    cases.push_back({"zero steps", 0x02, 0x212, {DX9_VS_STEP_ZERO, 1, DX9_VS_STEP_ZERO}});
    cases.push_back({"projected depth with lights", 0x19, 0x212, {13, 0x3B, 13 | 0x100}});
    for (const Case& c : cases) Check(c);
}

TEST_F(Dx9ShaderGenTest, BonePalettes) {
    for (u32 palette : {1u, 2u, 14u, 40u, 67u}) {
        Check({"skinned, lit, height haze", 0x340 | 2 << 3 | 3, kBones | 0x210, {0x3B, 0x2C, 0}, palette});
        Check({"skinned, packed basis, haze", 0x100 | 1, kBones | 0x40000, {0x18, 0x2B}, palette});
    }
}

// The edge cases the generator's callers rely on.
TEST_F(Dx9ShaderGenTest, AmbientOnlyGivesTheAmbientColour) {
    Check({"0x100", 0x100, kPosNormal, {}});
    // oD0.xyz is the ambient colour whatever the normal.
    scene.ambient = Make(0.3f, 0.5f, 0.7f, 0.2f);
    Check({"0x100, other ambient", 0x100, kPosNormal, {}});
}

TEST_F(Dx9ShaderGenTest, DualLightSplitsLightZeroAndOne) {
    // 0x302: D = light 0 (no ambient) and S = ambient + light 1.
    Case c{"0x302", 0x302, kPosNormal, {}};
    Check(c);
    Vertex vx = MakeVertex(0, 0);
    Expect e(scene, vx, c.config, c.fvf);
    V4 d0, d1;
    e.Colours(d0, d1);
    V4 n = e.nWorld();
    // Worked out here without the loop in Colours, so a mistake in the expected formula itself
    // would be noticed too.
    float b0 = std::max(Dot3(n, scene.dirDir[0] * -1.0f), 0.0f), b1 = std::max(Dot3(n, scene.dirDir[1] * -1.0f), 0.0f);
    EXPECT_NEAR(d1[0], scene.ambient[0] + b1 * scene.dirColour[1][0], 1e-5);
    EXPECT_NEAR(d0[0], b0 * scene.dirColour[0][0], 1e-5);
    // Negative light in the secondary colour darkens the primary, unless one light alone is configured.
    scene.ambient = Make(-0.3f, 0.2f, -0.05f, 0.0f);
    // 0x301 and 0x308 have one light and keep the primary as it is. 0x302 and 0x30A have two and
    // three, and are darkened.
    for (u32 config : {0x302u, 0x301u, 0x308u, 0x30Au})
        Check({"negative ambient", config, kPosNormal, {}});
}

TEST_F(Dx9ShaderGenTest, EachLiteralTakesOneLaneOfOneDef) {
    // 0.5 is used by many instructions (wrap, sphere, colour step); 1.0 and 0.0 too.
    std::vector<u32> tokens, map;
    const u32 steps[] = {0x400 | 0x3B, 0x20038, 0x3B};
    ASSERT_TRUE(Dx9ShaderGenerate(tokens, map, 0x902, kPosNormal, 3, steps, 0));
    std::unique_ptr<IGpu::VertexProgram> program;
    ASSERT_EQ(IGpu::VertexProgramDecode(tokens.data(), tokens.size(), 0, program), GpuStatus::Ok);
    std::vector<float> lanes;
    for (const auto& lit : program->literals)
        for (float f : lit.v) lanes.push_back(f);
    // Counting across all lanes finds a value stored twice, whether in one def or in two.
    for (float value : {0.5f, 1.0f})
        EXPECT_EQ(std::count(lanes.begin(), lanes.end(), value), 1) << value;
    EXPECT_EQ(lanes.size() % 4, 0u);
    EXPECT_LE(program->literals.size(), 2u);
    // Every def follows the version token, before any other instruction.
    EXPECT_EQ(tokens[1], ShaderOp::Def);
}

TEST_F(Dx9ShaderGenTest, FourteenBonesMapToC53ToC94AndLiteralsFollowThePalette) {
    std::vector<u32> tokens, map;
    const u32 steps[] = {0x3B};
    ASSERT_TRUE(Dx9ShaderGenerate(tokens, map, 0x107, kBones | 0x10, 1, steps, 14));
    bool found = false;
    for (size_t i = 0; i < map.size(); i += 2)
        if (map[i] == 53) {
            found = true;
            // 14 bones of three registers are 42, and 53 + 42 - 1 = 94. The first free register
            // for a literal is therefore c95.
            EXPECT_EQ(map[i + 1], (42u << 16) | 53u);  // c53 to c94
        } else {
            // The other named constants must end before the palette: first register plus count may
            // reach 53 but not pass it.
            EXPECT_LE((map[i + 1] & 0xFFFF) + (map[i + 1] >> 16), 53u) << "constant " << map[i];
        }
    EXPECT_TRUE(found);
    std::unique_ptr<IGpu::VertexProgram> program;
    ASSERT_EQ(IGpu::VertexProgramDecode(tokens.data(), tokens.size(), 0, program), GpuStatus::Ok);
    ASSERT_FALSE(program->literals.empty());
    for (const auto& lit : program->literals) EXPECT_GE(lit.reg, 95u);
    Check({"14 bones", 0x107, kBones | 0x10, {0x3B}, 14});
}

TEST_F(Dx9ShaderGenTest, TangentNormalStepWritesZeroZeroOneOne) {
    std::vector<u32> tokens, map;
    // Kind 11 in space 1 with both size flags set, so four components are written.
    const u32 steps[] = {0x31B};
    ASSERT_TRUE(Dx9ShaderGenerate(tokens, map, 0x80, kPosNormal, 1, steps, 0));
    std::unique_ptr<IGpu::VertexProgram> program;
    ASSERT_EQ(IGpu::VertexProgramDecode(tokens.data(), tokens.size(), 0, program), GpuStatus::Ok);
    static float consts[IGpu::kVsConstants][4];
    // The matrices stay zero, since the tangent-space normal comes from literals alone and does
    // not depend on them.
    for (const auto& lit : program->literals) std::memcpy(consts[lit.reg], lit.v, 16);
    float in[IGpu::kVsInputs][4] = {{1, 2, 3, 1}, {}, {0, 1, 0, 1}};
    IGpu::VertexOut out;
    // A value other than the expected 0, so the check fails if the output is left untouched.
    out.tex[0][0] = 7;
    IGpu::VertexProgramRun(*program, consts, in, out);
    EXPECT_EQ(out.tex[0][0], 0.0f);
    EXPECT_EQ(out.tex[0][1], 0.0f);
    EXPECT_EQ(out.tex[0][2], 1.0f);
    EXPECT_EQ(out.tex[0][3], 1.0f);
}

TEST_F(Dx9ShaderGenTest, HazeModeTwoLeavesFogUnwritten) {
    for (u32 haze : {0u, 1u, 2u}) {
        std::vector<u32> tokens, map;
        ASSERT_TRUE(Dx9ShaderGenerate(tokens, map, haze << 6 | 0x101, kPosNormal, 0, nullptr, 0));
        const std::string text = ShaderDisassemble(tokens.data(), tokens.size());
        EXPECT_EQ(text.find("oFog") != std::string::npos, haze != 2) << text;
        bool params = false;
        // Slot 52 holds the haze parameters. It must be absent from the map when no fog is
        // computed, or a caller would upload a constant nobody reads.
        for (size_t i = 0; i < map.size(); i += 2) params |= map[i] == 52;
        EXPECT_EQ(params, haze != 2);
    }
}

TEST_F(Dx9ShaderGenTest, MapListsConstantsInFirstUseOrderAndStartsAtC0) {
    std::vector<u32> tokens, map;
    ASSERT_TRUE(Dx9ShaderGenerate(tokens, map, 0x101, kPosNormal, 0, nullptr, 0));
    // Position first (grWorldViewProj), then the world normal (grWorld), ambient,
    // light 0's colour and direction, and the haze.
    const std::vector<u32> want = {5, 4u << 16 | 0, 3, 3u << 16 | 4, 6, 1u << 16 | 7, 7, 1u << 16 | 8,
                                   15, 1u << 16 | 9, 4, 3u << 16 | 10, 52, 1u << 16 | 13};
    EXPECT_EQ(map, want);
}

TEST_F(Dx9ShaderGenTest, UnhandledVectorSpaceIsLoggedAndWritesZero) {
    // View and half vectors have no object space, the light vector no view space, and space 4 does
    // not exist for a position.
    for (u32 code : {0x08u, 0x09u, 0x2Au, 0x4Cu}) {
        gLogged.clear();
        Check({"unhandled", 0x80, kPosNormal, {code}});
        // Check generates the program once, so one bad step means exactly one message.
        ASSERT_EQ(gLogged.size(), 1u) << code;
        EXPECT_EQ(gLogged[0], 2u);
        EXPECT_NE(gLastLog.find("Unhandled vector / space combination"), std::string::npos) << gLastLog;
    }
}

TEST_F(Dx9ShaderGenTest, ProgramsNoDeviceHoldsAreRefused) {
    // Filled beforehand, to show that a refusal empties both instead of leaving old content for
    // the caller.
    std::vector<u32> tokens = {1, 2}, map = {3};
    // 7 + 7 lights and 7 texture transforms: the named constants pass c52.
    const u32 steps[] = {0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000};
    EXPECT_FALSE(Dx9ShaderGenerate(tokens, map, 0x13F, 0x212, 7, steps, 0));
    EXPECT_TRUE(tokens.empty());
    EXPECT_TRUE(map.empty());
    // Fewer transforms fit.
    EXPECT_TRUE(Dx9ShaderGenerate(tokens, map, 0x13F, 0x212, 2, steps, 0));
    // A palette whose registers, with the literals after it, pass c255.
    EXPECT_TRUE(Dx9ShaderGenerate(tokens, map, 0x101, kBones | 0x10, 0, nullptr, 67));
    // 68 bones need 204 registers from c53 and would end at c256. 67 end at c253, which leaves
    // c254 and c255 for the literals.
    EXPECT_FALSE(Dx9ShaderGenerate(tokens, map, 0x101, kBones | 0x10, 0, nullptr, 68));
    EXPECT_FALSE(Dx9ShaderGenerate(tokens, map, 0x101, kBones | 0x10, 0, nullptr, 1000));
}

}  // namespace
