// Transform and lighting without a program: the vertex program written from the
// state that shapes it. Everything works in camera space. Constants live above
// the caller's 96 registers (see the register map below); GpuDevice8 fills them
// before each draw.

#include "host/gpu/GpuDevice8.h"
#include "host/gpu/ShaderWriter.h"

namespace host::IGpu {

namespace {

using R = ShaderReg;

// Register map of the fixed path.
constexpr u32 kProj = kFixedConstBase;          // 96-99: projection, by columns
constexpr u32 kWorldView = kFixedConstBase + 4; // 100-102: world 0 x view, by columns
constexpr u32 kNumbers = 103;                   // (0, 1, 0.5, 3)
constexpr u32 kLimits = 104;                    // (tiny, huge, last palette slot, 0)
constexpr u32 kAmbient = 105;                   // emissive + ambient x (ambient state + lights' ambient)
constexpr u32 kDiffuse = 106;                   // the material's diffuse colour
constexpr u32 kFog = 107;                       // linear fog: (scale, offset) of camera depth
constexpr u32 kLights = 108;                    // 3 per light: place, colour, (a0, a1, a2, range)
constexpr u32 kTexture = 132;                   // 3 per stage: texture matrix, by columns
constexpr u32 kPalette = 156;                   // 3 per blend matrix: world n x view, by columns

u32 SetComponents(u32 fvf, u32 set) {
    static const u32 kCount[4] = {2, 3, 4, 1};
    return kCount[(fvf >> (GpuFvf::TexSizeShift + 2 * set)) & 3];
}

}  // namespace

std::vector<u32> FixedKey(const FixedState& s) {
    std::vector<u32> key{s.fvf, u32(s.lighting), u32(s.normalize), u32(s.blend), u32(s.fogLinear), s.lightCount};
    for (u32 i = 0; i < s.lightCount; ++i) key.push_back(s.lightTypes[i]);
    for (u32 k = 0; k < 8; ++k) {
        key.push_back(s.tci[k]);
        key.push_back(s.ttff[k]);
    }
    return key;
}

std::vector<u32> FixedProgram(const FixedState& s) {
    const u32 fvf = s.fvf;
    const bool hasNormal = fvf & GpuFvf::Normal;
    const u32 sets = (fvf & GpuFvf::TexCountMask) >> GpuFvf::TexCountShift;
    bool needNormal = s.lighting;
    for (u32 k = 0; k < 8; ++k) {
        const u32 gen = s.tci[k] & ~GpuTci::SetMask;
        if (gen == GpuTci::CameraSpaceNormal || gen == GpuTci::CameraSpaceReflection) needNormal = true;
    }

    ShaderWriter w;
    w.dcl(GpuDeclUsage::Position, 0, R::v(0));
    if (s.blend) w.dcl(GpuDeclUsage::BlendIndices, 0, R::v(2));
    if (hasNormal) w.dcl(GpuDeclUsage::Normal, 0, R::v(3));
    if (fvf & GpuFvf::Diffuse) w.dcl(GpuDeclUsage::Color, 0, R::v(5));
    if (fvf & GpuFvf::Specular) w.dcl(GpuDeclUsage::Color, 1, R::v(6));
    for (u32 i = 0; i < sets && i < 8; ++i) w.dcl(GpuDeclUsage::TexCoord, i, R::v(7 + i));

    // r0: camera-space position. With indexed blending each vertex picks its own
    // world matrix (through the palette) by its first index byte.
    auto rows = [&](R dst, R src, bool four) {
        const char* comps[3] = {"x", "y", "z"};
        for (u32 j = 0; j < 3; ++j) {
            R c = s.blend ? R::c(kPalette + j).rel() : R::c(kWorldView + j);
            if (four) w.dp4(dst.mask(comps[j]), src, c);
            else w.dp3(dst.mask(comps[j]), src, c);
        }
    };
    if (s.blend) {
        w.min(R::r(3).mask("x"), R::v(2).swz("x"), R::c(kLimits).swz("z"));
        w.mul(R::r(3).mask("x"), R::r(3).swz("x"), R::c(kNumbers).swz("w"));
        w.mov(R::a0().mask("x"), R::r(3).swz("x"));
    }
    rows(R::r(0), R::v(0), true);
    w.mov(R::r(0).mask("w"), R::c(kNumbers).swz("y"));
    w.m4x4(R::oPos(), R::r(0), R::c(kProj));

    // r1: camera-space normal; a zero normal stays zero.
    if (needNormal) {
        if (hasNormal) {
            rows(R::r(1), R::v(3), false);
            if (s.normalize) {
                w.dp3(R::r(1).mask("w"), R::r(1), R::r(1));
                w.max(R::r(1).mask("w"), R::r(1).swz("w"), R::c(kLimits).swz("x"));
                w.rsq(R::r(1).mask("w"), R::r(1).swz("w"));
                w.mul(R::r(1).mask("xyz"), R::r(1), R::r(1).swz("w"));
            }
        } else {
            w.mov(R::r(1), R::c(kNumbers).swz("x"));
        }
    }

    if (s.lighting) {
        w.mov(R::r(2), R::c(kAmbient));
        for (u32 i = 0; i < s.lightCount; ++i) {
            const u32 L = kLights + 3 * i;
            if (s.lightTypes[i] == u32(GpuLightType::Directional)) {
                w.dp3(R::r(3).mask("x"), R::r(1), R::c(L));
            } else {
                // Point light: towards the light, its distance d, 1 / (a0 + a1 d + a2 d^2),
                // nothing at or past the range.
                w.add(R::r(4), R::c(L), R::r(0).neg());
                w.dp3(R::r(4).mask("w"), R::r(4), R::r(4));
                w.max(R::r(4).mask("w"), R::r(4).swz("w"), R::c(kLimits).swz("x"));
                w.rsq(R::r(5).mask("x"), R::r(4).swz("w"));
                w.mul(R::r(4).mask("xyz"), R::r(4), R::r(5).swz("x"));
                w.dp3(R::r(3).mask("x"), R::r(1), R::r(4));
                w.mul(R::r(5).mask("y"), R::r(4).swz("w"), R::r(5).swz("x"));
                w.mov(R::r(6).mask("x"), R::c(kNumbers).swz("y"));
                w.mov(R::r(6).mask("y"), R::r(5).swz("y"));
                w.mov(R::r(6).mask("z"), R::r(4).swz("w"));
                w.dp3(R::r(6).mask("w"), R::r(6), R::c(L + 2));
                // Undefined or negative attenuation lights nothing; a zero denominator
                // is as bright as the clamp allows.
                w.rcp(R::r(6).mask("w"), R::r(6).swz("w"));
                w.max(R::r(6).mask("w"), R::r(6).swz("w"), R::c(kNumbers).swz("x"));
                w.min(R::r(6).mask("w"), R::r(6).swz("w"), R::c(kLimits).swz("y"));
                w.op(ShaderOp::Slt, R::r(6).mask("x"), R::r(5).swz("y"), R::c(L + 2).swz("w"));
            }
            w.max(R::r(3).mask("x"), R::r(3).swz("x"), R::c(kNumbers).swz("x"));
            if (s.lightTypes[i] != u32(GpuLightType::Directional)) {
                w.mul(R::r(3).mask("x"), R::r(3).swz("x"), R::r(6).swz("w"));
                w.mul(R::r(3).mask("x"), R::r(3).swz("x"), R::r(6).swz("x"));
            }
            w.mad(R::r(2).mask("xyz"), R::r(3).swz("x"), R::c(L + 1), R::r(2));
        }
        w.mov(R::oD(0).mask("xyz"), R::r(2));
        w.mov(R::oD(0).mask("w"), R::c(kDiffuse).swz("w"));
    } else if (fvf & GpuFvf::Diffuse) {
        w.mov(R::oD(0), R::v(5));
    } else {
        w.mov(R::oD(0), R::c(kNumbers).swz("y"));
    }
    if (fvf & GpuFvf::Specular) w.mov(R::oD(1), R::v(6));

    if (s.fogLinear) {
        w.mad(R::r(7).mask("x"), R::r(0).swz("z"), R::c(kFog).swz("x"), R::c(kFog).swz("y"));
        w.max(R::r(7).mask("x"), R::r(7).swz("x"), R::c(kNumbers).swz("x"));
        w.min(R::oFog(), R::r(7).swz("x"), R::c(kNumbers).swz("y"));
    }

    bool reflected = false;
    for (u32 k = 0; k < 8; ++k) {
        const u32 gen = s.tci[k] & ~GpuTci::SetMask;
        const u32 set = s.tci[k] & GpuTci::SetMask;
        R x;
        u32 comps = 3;
        if (gen == GpuTci::PassThru) {
            if (set >= sets || set >= 8) continue;
            x = R::v(7 + set);
            comps = SetComponents(fvf, set);
        } else if (gen == GpuTci::CameraSpaceNormal) {
            x = R::r(1);
        } else if (gen == GpuTci::CameraSpacePosition) {
            x = R::r(0);
        } else if (gen == GpuTci::CameraSpaceReflection) {
            // The eye's ray to the vertex, mirrored on the normal.
            if (!reflected) {
                w.dp3(R::r(9).mask("w"), R::r(0), R::r(0));
                w.max(R::r(9).mask("w"), R::r(9).swz("w"), R::c(kLimits).swz("x"));
                w.rsq(R::r(9).mask("w"), R::r(9).swz("w"));
                w.mul(R::r(9).mask("xyz"), R::r(0), R::r(9).swz("w"));
                w.dp3(R::r(9).mask("w"), R::r(9), R::r(1));
                w.add(R::r(9).mask("w"), R::r(9).swz("w"), R::r(9).swz("w"));
                w.mad(R::r(8).mask("xyz"), R::r(1), R::r(9).swz("w").neg(), R::r(9));
                w.mov(R::r(8).mask("w"), R::c(kNumbers).swz("y"));
                reflected = true;
            }
            x = R::r(8);
        } else {
            continue;
        }
        const u32 count = s.ttff[k] & 0xFF;
        const bool projected = s.ttff[k] & GpuTtff::Projected;
        if (count >= 1 && count <= 4) {
            // Two components go in as (u, v, 1, 1), three as (x, y, z, 1).
            if (comps >= 3) {
                w.mov(R::r(10).mask("xyz"), x);
                w.mov(R::r(10).mask("w"), R::c(kNumbers).swz("y"));
            } else if (comps == 2) {
                w.mov(R::r(10).mask("xy"), x);
                w.mov(R::r(10).mask("zw"), R::c(kNumbers).swz("y"));
            } else {
                w.mov(R::r(10).mask("x"), x);
                w.mov(R::r(10).mask("yzw"), R::c(kNumbers).swz("y"));
            }
            const u32 T = kTexture + 3 * k;
            w.dp4(R::r(11).mask("x"), R::r(10), R::c(T));
            w.dp4(R::r(11).mask("y"), R::r(10), R::c(T + 1));
            w.dp4(R::r(11).mask("z"), R::r(10), R::c(T + 2));
            const u32 n = count > 3 ? 3 : count;
            static const char* kMask[4] = {"", "x", "xy", "xyz"};
            static const char* kLast[4] = {"", "x", "y", "z"};
            w.mov(R::oT(k).mask(kMask[n]), R::r(11));
            // The rasteriser divides by the fourth component.
            if (projected) w.mov(R::oT(k).mask("w"), R::r(11).swz(kLast[n]));
        } else if (gen == GpuTci::PassThru) {
            w.mov(R::oT(k), x);
        } else {
            w.mov(R::oT(k).mask("xyz"), x);
        }
    }
    return w.finish();
}

}  // namespace host::IGpu
