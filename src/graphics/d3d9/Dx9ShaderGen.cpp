// Generated vertex programs. Every derived vector is computed once, at its
// first request, into a temporary that stays reserved; literals are collected
// as they are used and defined in a few registers at the end.

#include "graphics/d3d9/Dx9ShaderGen.h"

#include <bit>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/d3d9/Dx9Shader.h"
#include "host/gpu/GpuTypes.h"
#include "host/gpu/ShaderTokens.h"

namespace IDx9ShaderGen {

using namespace host;

// Turns a config word, a vertex format and up to 7 step codes into the tokens of a vs_1_1 program
// and the map of the constants it reads. Gen::run fixes the order: inputs, bone address, unpacked
// basis, position, colours, the steps, haze, and finish, which places the literals. The emitters
// ask for derived vectors, named constants and literals as they need them, and the members of Gen
// remember what was already made, so one object builds one program. When the constants do not fit
// the device, run returns false and Dx9ShaderGenerate returns empty outputs.
constexpr u32 kBoneRegister = 53;
// finish returns false for a program that needs constants past this; kMaxRegisters only bounds the
// assertions.
constexpr u32 kDeviceRegisters = 256;
constexpr u32 kMaxRegisters = 512;

// Named constants the generator reads.
enum : u32 {
    C_VIEW = 1,
    C_VIEW_PROJ = 2,
    C_WORLD = 3,
    C_WORLD_VIEW = 4,
    C_WORLD_VIEW_PROJ = 5,
    C_AMBIENT = 6,
    // Lights take 8 slots in a row: C_DIR_DIFFUSE + i covers 7 to 14 and C_DIR_DIR + i covers 15
    // to 22. All ids stay below 53, so they index first_ directly.
    C_DIR_DIFFUSE = 7,
    C_DIR_DIR = 15,
    C_PT_DIFFUSE = 23,
    C_PT_POS = 31,
    C_TEX_TRANS = 39,
    C_CAMERA = 47,
    C_HAZE_HEIGHT = 51,
    C_HAZE_PARAMS = 52,
};

// Three registers serve the m4x3 matrices and the texture transforms, four the matrices that yield
// a clip position. Slot 46, the last texture transform, gives 3 and slot 47 gives 1.
u32 SlotRegisters(u32 slot) {
    if (slot == C_VIEW || slot == C_WORLD || slot == C_WORLD_VIEW || (slot >= C_TEX_TRANS && slot < C_TEX_TRANS + 8))
        return 3;
    if (slot == C_VIEW_PROJ || slot == C_WORLD_VIEW_PROJ) return 4;
    return 1;
}

// Format code bits.
constexpr u32 kFvfNormal = 0x10, kFvfDiffuse = 0x40, kFvfTangent = 0x10000, kFvfBinormal = 0x20000,
              kFvfPacked = 0x40000;

// One source operand, passed by value; making or changing one emits nothing. rel adds a0.x to the
// register number.
struct Src {
    u32 type = ShaderRegType::Temp;
    u32 index = 0;
    u8 swz = ShaderToken::SwizzleIdentity;
    bool neg = false;
    bool rel = false;
    s32 lit = -1;  // index into the literal list; resolved at the end

    Src operator-() const {
        Src s = *this;
        s.neg = !s.neg;
        return s;
    }
    // One component, replicated.
    Src c(u32 comp) const { return sw(u8(comp * 0x55)); }
    Src x() const { return c(0); }
    Src y() const { return c(1); }
    Src z() const { return c(2); }
    Src w() const { return c(3); }
    // Composes a swizzle with the one the operand already has.
    Src sw(u8 sel) const {
        Src s = *this;
        u8 out = 0;
        // Each wanted component is looked up in the swizzle already there: w().x() still reads w,
        // since every entry of the first swizzle is w.
        for (u32 i = 0; i < 4; ++i) out |= u8(((swz >> (2 * ((sel >> (2 * i)) & 3))) & 3) << (2 * i));
        s.swz = out;
        return s;
    }
    Src row(u32 n) const {
        Src s = *this;
        s.index += n;
        return s;
    }
};

struct Dst {
    u32 type = ShaderRegType::Temp;
    u32 index = 0;
    u32 mask = 0xF;
};

constexpr u32 X = 1, Y = 2, Z = 4, W = 8, XY = 3, XYZ = 7, XYZW = 15;

Src T(u32 n) { return {ShaderRegType::Temp, n}; }
Dst D(u32 n, u32 mask = XYZW) { return {ShaderRegType::Temp, n, mask}; }
// Input numbers are fixed by the declarations in run: 0 position, 1 blend indices, 2 normal, 3
// tangent, 4 binormal, 5 colour, 7 and up texture coordinates.
Src V(u32 n) { return {ShaderRegType::Input, n}; }

// Direct3D splits the register type in a token: the low three bits go in one field and the next
// two in another. Type 8 thus sets only the second field.
u32 TypeBits(u32 type) {
    return ((type & 7) << ShaderToken::TypeShift) | ((type & 0x18) << ShaderToken::TypeShift2);
}

class Gen {
public:
    Gen(std::vector<u32>& tokens, std::vector<u32>& map) : out_(tokens), map_(map) {}

    bool run(u32 config, u32 fvf, u32 stepCount, const u32* steps, u32 palette);

private:
    // ---- emission ----
    void dst(const Dst& d) {
        out_.push_back(ShaderToken::Param | TypeBits(d.type) | (d.index & ShaderToken::RegNumMask) |
                       (d.mask << ShaderToken::WriteMaskShift));
    }
    void src(const Src& s) {
        // Notes where the token will stand, so it must run before the push. The register and
        // swizzle of a literal are known only in finish.
        if (s.lit >= 0) fixups_.push_back({u32(out_.size()), u32(s.lit)});
        out_.push_back(ShaderToken::Param | TypeBits(s.type) | (s.index & ShaderToken::RegNumMask) |
                       (s.rel ? ShaderToken::Relative : 0) | (u32(s.swz) << ShaderToken::SwizzleShift) |
                       ((s.neg ? ShaderSrcMod::Negate : ShaderSrcMod::None) << ShaderToken::SrcModShift));
    }
    // Arguments are evaluated before the opcode is pushed, so an operand such as worldPos() that
    // emits instructions of its own puts them ahead of this one, not inside it.
    void op(u32 code, const Dst& d, const Src& a) {
        out_.push_back(code);
        dst(d);
        src(a);
    }
    void op(u32 code, const Dst& d, const Src& a, const Src& b) {
        out_.push_back(code);
        dst(d);
        src(a);
        src(b);
    }
    void op(u32 code, const Dst& d, const Src& a, const Src& b, const Src& c) {
        out_.push_back(code);
        dst(d);
        src(a);
        src(b);
        src(c);
    }
    void dcl(u32 usage, u32 usageIndex, u32 reg) {
        out_.push_back(ShaderOp::Dcl);
        out_.push_back(ShaderToken::Param | usage | (usageIndex << ShaderToken::DclIndexShift));
        dst({ShaderRegType::Input, reg, XYZW});
    }

    // ---- registers ----
    Src lit(float value) {
        for (size_t i = 0; i < lits_.size(); ++i)
            if (lits_[i] == value) return literalSrc(u32(i));
        lits_.push_back(value);
        return literalSrc(u32(lits_.size() - 1));
    }
    static Src literalSrc(u32 i) {
        Src s{ShaderRegType::Const, 0};
        s.lit = s32(i);
        return s;
    }
    // The first request gives the slot the next free registers and a pair in the map. If C_WORLD
    // comes after four registers already given out, it gets c4 to c6 and the word 0x00030004.
    Src named(u32 slot) {
        if (first_[slot] < 0) {
            u32 count = SlotRegisters(slot);
            first_[slot] = s32(regCount_);
            regCount_ += count;
            KV_ASSERTM(regCount_ <= kMaxRegisters, "generated program: constant registers");
            // Past c52 no device holds the constant beside the palette: refused.
            if (regCount_ > kBoneRegister) refused_ = true;
            map_.push_back(slot);
            map_.push_back(count << 16 | u32(first_[slot]));
        }
        return {ShaderRegType::Const, u32(first_[slot])};
    }
    u32 temp() {
        KV_ASSERTM(temps_ != 0xFFFFFFFFu, "generated program: no free temporary");
        // The lowest clear bit: with 0 and 1 reserved, temps_ is 3 and the result is 2. The
        // assertion also keeps the shift below 32.
        u32 n = u32(std::countr_one(temps_));
        temps_ |= 1u << n;
        stepTemps_ |= 1u << n;
        return n;
    }
    void release(u32 n) {
        KV_ASSERTM(temps_ & (1u << n), "generated program: freeing a free temporary");
        temps_ &= ~(1u << n);
        stepTemps_ &= ~(1u << n);
    }
    // A temporary that stays reserved for the rest of the program.
    u32 keep() {
        // Taken off the step list, so the clean-up at the end of step() leaves cached vectors
        // alone.
        u32 n = temp();
        stepTemps_ &= ~(1u << n);
        return n;
    }

    // Uses w as scratch and leaves 1 / length there, so a normalised temporary must not be read as
    // a point with w = 1.
    void normalise(u32 t) {
        op(ShaderOp::Dp3, D(t, W), T(t), T(t));
        op(ShaderOp::Rsq, D(t, W), T(t).w());
        op(ShaderOp::Mul, D(t, XYZ), T(t), T(t).w());
    }

    // ---- derived vectors ----
    // Rows of the object transform: the bone a0.x names, or grWorld.
    Src objectRows() {
        if (bones_) {
            // Reads c[a0.x + 53]; run loads a0 with 3 * bone index before anything asks for these
            // rows.
            Src s{ShaderRegType::Const, kBoneRegister};
            s.rel = true;
            return s;
        }
        return named(C_WORLD);
    }
    Src worldPos() {
        if (worldPos_ < 0) {
            worldPos_ = s32(keep());
            op(ShaderOp::M4x3, D(u32(worldPos_), XYZ), V(0), objectRows());
            // m4x3 writes only xyz, and the four-component products that take this position need w
            // = 1 for the translation.
            op(ShaderOp::Mov, D(u32(worldPos_), W), lit(1.0f));
        }
        return T(u32(worldPos_));
    }
    Src viewPos() {
        if (viewPos_ < 0) {
            u32 t = keep();
            if (bones_) op(ShaderOp::M4x3, D(t, XYZ), worldPos(), named(C_VIEW));
            else op(ShaderOp::M4x3, D(t, XYZ), V(0), named(C_WORLD_VIEW));
            op(ShaderOp::Mov, D(t, W), lit(1.0f));
            viewPos_ = s32(t);
        }
        return T(u32(viewPos_));
    }
    Src objectNormal() { return packed_ ? T(basis_[2]) : V(2); }
    Src tangent() { return packed_ ? T(basis_[0]) : V(3); }
    Src binormal() { return packed_ ? T(basis_[1]) : V(4); }

    // A world direction brought to object space by the transpose of the object transform.
    u32 toObject(const Src& v) {
        u32 t = keep();
        Src m = objectRows();
        // Weights the matrix registers by x, y and z and adds them, which applies the transpose of
        // what m3x3 does. For a pure rotation that is the inverse; scale in the matrix would
        // remain.
        op(ShaderOp::Mul, D(t, XYZ), v.x(), m);
        op(ShaderOp::Mad, D(t, XYZ), v.y(), m.row(1), T(t));
        op(ShaderOp::Mad, D(t, XYZ), v.z(), m.row(2), T(t));
        return t;
    }
    // An object direction on the tangent frame, normalised.
    u32 toTangent(const Src& v) {
        u32 t = keep();
        op(ShaderOp::Dp3, D(t, X), v, tangent());
        op(ShaderOp::Dp3, D(t, Y), v, binormal());
        op(ShaderOp::Dp3, D(t, Z), v, objectNormal());
        normalise(t);
        return t;
    }

    bool vector(u32 kind, u32 space, Src& out);
    Src normal(u32 space);
    Src facing() {
        if (facing_ < 0) {
            Src n = normal(DX9_VS_SPACE_WORLD), v;
            vector(DX9_VS_STEP_KIND_VIEW, DX9_VS_SPACE_WORLD, v);
            facing_ = s32(keep());
            op(ShaderOp::Dp3, D(u32(facing_), X), n, v);
        }
        return T(u32(facing_)).x();
    }
    Src depth() {
        if (depth_ < 0) {
            u32 t = keep();
            // clip_ must hold a kept temporary by now; run sees to that when a step has the depth
            // kind. x becomes z / w and y stays 1 / w, so a two-component step writes both.
            op(ShaderOp::Rcp, D(t, Y), T(u32(clip_)).w());
            op(ShaderOp::Mul, D(t, X), T(u32(clip_)).z(), T(t).y());
            depth_ = s32(t);
        }
        return T(u32(depth_));
    }

    void colours(u32 config);
    void intensity(u32 config, u32 b);
    void step(u32 position, u32 code);
    void haze(u32 mode);
    bool finish(u32 palette);

    std::vector<u32>& out_;
    std::vector<u32>& map_;
    std::vector<std::pair<u32, u32>> fixups_;
    std::vector<float> lits_;
    s32 first_[DX9_CONST_BONES] = {};
    u32 regCount_ = 0;
    bool refused_ = false;
    u32 temps_ = 0, stepTemps_ = 0;
    bool bones_ = false, packed_ = false;
    u32 fvf_ = 0, texSets_ = 0;
    u32 basis_[3] = {};
    s32 vec_[6][4];  // kinds 8-13 by space
    // -1 means not made yet. clip_ is 0 for a moment in run, as a mark that it is wanted, before
    // it names a temporary.
    s32 worldPos_ = -1, viewPos_ = -1, clip_ = -1, facing_ = -1, depth_ = -1;
    u32 nextTex_ = 0, nextColor_ = 0;
};

Src Gen::normal(u32 space) {
    Src out;
    // A step code can carry a space up to 15; above 3 the object normal is used, so out is set in
    // all cases.
    vector(DX9_VS_STEP_KIND_NORMAL, space > 3 ? DX9_VS_SPACE_OBJECT : space, out);
    return out;
}

// The (kind, space) vector; false for a combination that has none.
bool Gen::vector(u32 kind, u32 space, Src& out) {
    const u32 k = kind - DX9_VS_STEP_KIND_VIEW;
    if (space > 3) return false;
    s32& slot = vec_[k][space];
    if (kind == DX9_VS_STEP_KIND_POSITION && (space == DX9_VS_SPACE_OBJECT || space == DX9_VS_SPACE_TANGENT)) {
        out = V(0);
        return true;
    }
    if (kind == DX9_VS_STEP_KIND_NORMAL && space == DX9_VS_SPACE_OBJECT) {
        out = objectNormal();
        return true;
    }
    if (slot >= 0) {
        out = T(u32(slot));
        return true;
    }
    u32 t = 0;
    switch (kind) {
    case DX9_VS_STEP_KIND_VIEW:
        if (space == DX9_VS_SPACE_OBJECT) return false;
        if (space == DX9_VS_SPACE_WORLD) {
            Src p = worldPos();
            t = keep();
            op(ShaderOp::Add, D(t, XYZ), named(C_CAMERA), -p);
            normalise(t);
        } else if (space == DX9_VS_SPACE_VIEW) {
            Src p = viewPos();
            t = keep();
            // In view space the eye is the origin, so the way to it is -p. The length goes through
            // t.w, because p.w must stay 1 for later readers.
            op(ShaderOp::Dp3, D(t, W), p, p);
            op(ShaderOp::Rsq, D(t, W), T(t).w());
            op(ShaderOp::Mul, D(t, XYZ), -p, T(t).w());
        } else {
            Src v;
            vector(kind, DX9_VS_SPACE_WORLD, v);
            // The object-space vector is only a stage on the way and is not cached, hence the
            // release.
            u32 o = toObject(v);
            t = toTangent(T(o));
            release(o);
        }
        break;
    case DX9_VS_STEP_KIND_HALF:
        if (space == DX9_VS_SPACE_OBJECT) return false;
        if (space == DX9_VS_SPACE_WORLD) {
            Src v;
            vector(DX9_VS_STEP_KIND_VIEW, DX9_VS_SPACE_WORLD, v);
            Src dir = named(C_DIR_DIR);
            t = keep();
            // The constant is used as the direction the light travels, so its negative points to
            // the light.
            op(ShaderOp::Add, D(t, XYZ), v, -dir);
            normalise(t);
        } else if (space == DX9_VS_SPACE_VIEW) {
            Src h;
            vector(kind, DX9_VS_SPACE_WORLD, h);
            Src view = named(C_VIEW);
            t = keep();
            op(ShaderOp::Dp3, D(t, X), h, view);
            op(ShaderOp::Dp3, D(t, Y), h, view.row(1));
            op(ShaderOp::Dp3, D(t, Z), h, view.row(2));
        } else {
            Src h;
            vector(kind, DX9_VS_SPACE_WORLD, h);
            u32 o = toObject(h);
            t = toTangent(T(o));
            release(o);
        }
        break;
    case DX9_VS_STEP_KIND_LIGHT:
        if (space == DX9_VS_SPACE_VIEW) return false;
        if (space == DX9_VS_SPACE_WORLD) {
            out = -named(C_DIR_DIR);
            return true;
        }
        if (space == DX9_VS_SPACE_OBJECT) {
            t = toObject(-named(C_DIR_DIR));
        } else {
            Src o;
            vector(kind, DX9_VS_SPACE_OBJECT, o);
            t = toTangent(o);
        }
        break;
    case DX9_VS_STEP_KIND_NORMAL:
        if (space == DX9_VS_SPACE_TANGENT) {
            t = keep();
            op(ShaderOp::Mov, D(t, XY), lit(0.0f));
            op(ShaderOp::Mov, D(t, Z | W), lit(1.0f));
        } else if (space == DX9_VS_SPACE_WORLD) {
            Src m = objectRows();
            t = keep();
            op(ShaderOp::M3x3, D(t, XYZ), objectNormal(), m);
            normalise(t);
        } else {
            Src n = bones_ ? normal(DX9_VS_SPACE_WORLD) : objectNormal();
            Src m = bones_ ? named(C_VIEW) : named(C_WORLD_VIEW);
            t = keep();
            op(ShaderOp::M3x3, D(t, XYZ), n, m);
            normalise(t);
        }
        break;
    default:  // position
        out = space == DX9_VS_SPACE_VIEW ? viewPos() : worldPos();
        return true;
    }
    slot = s32(t);
    out = T(t);
    return true;
}

// b.x holds N.L: clamped at 0, or times the facing factor.
void Gen::intensity(u32 config, u32 b) {
    // With facing, N.L is not clamped: a surface lit from the viewer's side counts as lit
    // whichever way the normal points, as -0.5 * -0.8 = 0.4. Light from the other side gives a
    // negative value.
    if (config & DX9_VS_FACING) op(ShaderOp::Mul, D(b, X), T(b).x(), facing());
    else op(ShaderOp::Max, D(b, X), T(b).x(), lit(0.0f));
}

// Colours come from the vertex if it has one, are white without a normal, and otherwise sum the
// lights. With both outputs the primary takes the first directional light and the secondary the
// ambient and the rest; a primary alone takes all of it.
void Gen::colours(u32 config) {
    const bool c0 = config & DX9_VS_COLOR0, c1 = config & DX9_VS_COLOR1;
    if (!c0 && !c1) return;
    if (fvf_ & kFvfDiffuse) {
        if (c0) op(ShaderOp::Mov, {ShaderRegType::AttrOut, 0, XYZW}, V(5));
        if (c1) op(ShaderOp::Mov, {ShaderRegType::AttrOut, 1, XYZW}, V(5));
        return;
    }
    if (!(fvf_ & (kFvfNormal | kFvfPacked))) {
        if (c0) op(ShaderOp::Mov, {ShaderRegType::AttrOut, 0, XYZW}, lit(1.0f));
        if (c1) op(ShaderOp::Mov, {ShaderRegType::AttrOut, 1, XYZW}, lit(1.0f));
        return;
    }
    const u32 dirs = config & DX9_VS_DIR_MASK, points = (config >> DX9_VS_POINT_SHIFT) & 7;
    Src n = normal(DX9_VS_SPACE_WORLD);
    if (config & DX9_VS_FACING) facing();
    u32 d = 0, s = 0;
    if (c0) {
        d = temp();
        op(ShaderOp::Mov, D(d), c1 ? lit(0.0f) : named(C_AMBIENT));
    }
    if (c1) {
        s = temp();
        op(ShaderOp::Mov, D(s), named(C_AMBIENT));
    }
    const u32 rest = c1 ? s : d;
    for (u32 i = 0; i < dirs; ++i) {
        if (i == 0 && !c0) continue;
        Src colour = named(C_DIR_DIFFUSE + i), dir = named(C_DIR_DIR + i);
        u32 b = temp();
        op(ShaderOp::Dp3, D(b, X), n, -dir);
        if (config & DX9_VS_WRAP) {
            // Wraps light around the edge: N.L of 1, 0 and -1 becomes 1, 0.25 and 0.
            op(ShaderOp::Mad, D(b, X), T(b).x(), lit(0.5f), lit(0.5f));
            op(ShaderOp::Mul, D(b, X), T(b).x(), T(b).x());
        }
        intensity(config, b);
        const u32 acc = i == 0 ? d : rest;
        op(ShaderOp::Mad, D(acc), T(b).x(), colour, T(acc));
        release(b);
    }
    if (points) {
        Src p = worldPos();
        for (u32 i = 0; i < points; ++i) {
            Src colour = named(C_PT_DIFFUSE + i), pos = named(C_PT_POS + i);
            u32 l = temp(), b = temp();
            op(ShaderOp::Add, D(l, XYZ), pos, -p);
            op(ShaderOp::Dp3, D(l, W), T(l), T(l));
            op(ShaderOp::Rsq, D(b, Y), T(l).w());                       // 1 / d
            op(ShaderOp::Mul, D(l, XYZ), T(l), T(b).y());              // L
            op(ShaderOp::Rcp, D(b, Z), T(b).y());                       // d
            // 1 inside the range held in colour.w, else 0; multiplied in below, as vs_1_1 has no
            // branches.
            op(ShaderOp::Slt, D(b, Z), T(b).z(), colour.w());          // within range
            op(ShaderOp::Dp3, D(b, X), n, T(l));
            intensity(config, b);
            op(ShaderOp::Mul, D(b, X), T(b).x(), T(b).y());
            // pos.w scales the 1 / d falloff: N.L = 1 at distance 4 with pos.w = 2 gives 0.5.
            op(ShaderOp::Mul, D(b, X), T(b).x(), pos.w());
            op(ShaderOp::Mul, D(b, X), T(b).x(), T(b).z());
            op(ShaderOp::Mad, D(rest), T(b).x(), colour, T(rest));
            release(b);
            release(l);
        }
    }
    const bool halve = config & DX9_VS_HALVE;
    auto write = [&](u32 out, u32 mask, const Src& v) {
        if (halve) op(ShaderOp::Mul, {ShaderRegType::AttrOut, out, mask}, v, lit(0.5f));
        else op(ShaderOp::Mov, {ShaderRegType::AttrOut, out, mask}, v);
    };
    if (!c1) {
        write(0, XYZ, T(d));
        op(ShaderOp::Mov, {ShaderRegType::AttrOut, 0, W}, lit(1.0f));
        release(d);
        return;
    }
    if (c0) {
        if (dirs + points == 1) {
            write(0, XYZW, T(d));
        } else {
            // Negative light in the secondary colour darkens the primary too.
            u32 t = temp();
            // With 0.8 in d and -0.3 in s the primary becomes 0.5; a positive s adds nothing.
            op(ShaderOp::Min, D(t), T(s), lit(0.0f));
            op(ShaderOp::Add, D(t), T(d), T(t));
            write(0, XYZW, T(t));
            release(t);
        }
        release(d);
    }
    write(1, XYZ, T(s));
    op(ShaderOp::Mov, {ShaderRegType::AttrOut, 1, W}, lit(1.0f));
    release(s);
}

// position is the index in the step list and picks the texture transform. The outputs are numbered
// by nextTex_ and nextColor_ instead, so a colour step takes no texture coordinate.
void Gen::step(u32 position, u32 code) {
    stepTemps_ = 0;
    const Dst texOut{ShaderRegType::TexCrdOut, nextTex_, XY};
    if (code == DX9_VS_STEP_ZERO) {
        op(ShaderOp::Mov, texOut, lit(0.0f));
        ++nextTex_;
        return;
    }
    const u32 kind = code & 15, space = (code >> 4) & 15;
    KV_ASSERTM(kind <= DX9_VS_STEP_KIND_DEPTH, "generated program: step kind");
    const bool toColour = code & DX9_VS_STEP_TO_COLOR;
    Src source;
    if (kind < 8) {
        // The format has no such coordinate set, so no input was declared to read; the output is
        // still written, which keeps the numbering of later ones.
        if (kind >= texSets_) {
            if (toColour) op(ShaderOp::Mov, {ShaderRegType::AttrOut, nextColor_++, XYZW}, lit(0.0f));
            else op(ShaderOp::Mov, {ShaderRegType::TexCrdOut, nextTex_++, XY}, lit(0.0f));
            return;
        }
        source = V(7 + kind);
    } else if (kind == DX9_VS_STEP_KIND_DEPTH) {
        source = depth();
    } else if (!vector(kind, space, source)) {
        LogPrintA(2, "Unhandled vector / space combination %u, %u.", kind, space);
        source = lit(0.0f);
    }
    if (code & DX9_VS_STEP_REFLECT) {
        Src n = normal(space);
        u32 r = temp();
        op(ShaderOp::Dp3, D(r, W), n, source);
        op(ShaderOp::Mul, D(r, W), T(r).w(), lit(2.0f));
        op(ShaderOp::Mad, D(r, XYZ), n, T(r).w(), -source);
        source = T(r);
    }
    u32 mask = (code & DX9_VS_STEP_FOUR) ? XYZW : (code & DX9_VS_STEP_THREE) ? XYZ : XY;
    if (code & DX9_VS_STEP_SPHERE) {
        u32 t = temp();
        // Maps -1..1 to 0..1 with y flipped, so (0, 1) becomes (0.5, 0).
        op(ShaderOp::Mad, D(t, X), source.x(), lit(0.5f), lit(0.5f));
        op(ShaderOp::Mad, D(t, Y), -source.y(), lit(0.5f), lit(0.5f));
        source = T(t);
        mask = XY;
    }
    if (code & (DX9_VS_STEP_TRANSFORM2 | DX9_VS_STEP_TRANSFORM3)) {
        const bool three = code & DX9_VS_STEP_TRANSFORM3;
        Src rows = named(C_TEX_TRANS + position);
        u32 e = temp();
        // Pads the source to (x, y, 1, 1) or (x, y, z, 1), so that the products below pick up the
        // translation.
        op(ShaderOp::Mov, D(e, three ? XYZ : XY), source);
        op(ShaderOp::Mov, D(e, three ? W : Z | W), lit(1.0f));
        u32 t = temp();
        op(ShaderOp::Dp4, D(t, X), T(e), rows);
        op(ShaderOp::Dp4, D(t, Y), T(e), rows.row(1));
        // The third product goes to z and w alike, so a projected lookup, which divides by the
        // last component, finds it with three or four outputs.
        if ((code & DX9_VS_STEP_FOUR) || (three && (code & DX9_VS_STEP_THREE)))
            op(ShaderOp::Dp4, D(t, Z | W), T(e), rows.row(2));
        source = T(t);
    }
    if (toColour) {
        if (code & DX9_VS_STEP_SWIZZLE_WYZX) source = source.sw(3 | 1 << 2 | 2 << 4 | 0 << 6);
        // Colour outputs hold 0..1, so a vector is packed: -1 becomes 0 and 0 becomes 0.5.
        op(ShaderOp::Mad, {ShaderRegType::AttrOut, nextColor_++, XYZW}, source, lit(0.5f), lit(0.5f));
    } else {
        op(ShaderOp::Mov, {ShaderRegType::TexCrdOut, nextTex_++, mask}, source);
    }
    // Works on a copy of the mask, because release() clears bits in stepTemps_.
    for (u32 m = stepTemps_; m; m &= m - 1) release(u32(std::countr_zero(m)));
}

void Gen::haze(u32 mode) {
    if (mode == 2) return;
    Src z;
    // Reuses the view position if a step made one, which needs haze to run after the steps;
    // otherwise a single dot product gives z.
    if (viewPos_ >= 0) {
        z = T(u32(viewPos_)).z();
    } else {
        u32 t = keep();
        if (bones_) op(ShaderOp::Dp4, D(t, Z), worldPos(), named(C_VIEW).row(2));
        else op(ShaderOp::Dp4, D(t, Z), V(0), named(C_WORLD_VIEW).row(2));
        z = T(t).z();
    }
    Src params = named(C_HAZE_PARAMS);
    const Dst fog{ShaderRegType::RastOut, ShaderRastOut::Fog, X};
    if (mode == 0) {
        op(ShaderOp::Mad, fog, -z, params.z(), params.w());
        return;
    }
    Src height = named(C_HAZE_HEIGHT);
    Src p = worldPos();
    u32 f = temp();
    op(ShaderOp::Mad, D(f, X), -z, params.z(), params.w());
    op(ShaderOp::Mad, D(f, Y), -p.z(), height.z(), height.w());
    // A fog factor of 1 means no haze, so the smaller of the distance and height factors is the
    // denser haze.
    op(ShaderOp::Min, D(f, X), T(f).x(), T(f).y());
    // A lower bound that is 1 at view depth 0, so height cannot bring haze right up to the eye.
    // With factors 0.9 and 0.3 and a bound of 0.5, the fog is 0.5.
    op(ShaderOp::Mad, D(f, Y), -z, height.y(), lit(1.0f));
    op(ShaderOp::Max, fog, T(f).x(), T(f).y());
    release(f);
}

bool Gen::finish(u32 palette) {
    out_.push_back(ShaderVersion::End);
    // Literals go after the named constants, and after the palette when there is one.
    u32 base = regCount_;
    if (bones_) {
        // Three registers a bone from c53: 60 bones end at 233 and leave 23 for literals; 67 end
        // at 254, and 68 are refused.
        const u32 paletteEnd = kBoneRegister + 3 * palette;
        if (paletteEnd > kDeviceRegisters) return false;
        if (base < paletteEnd) base = paletteEnd;
    }
    while (lits_.size() % 4) lits_.push_back(0.0f);
    const u32 litRegs = u32(lits_.size() / 4);
    KV_ASSERTM(base + litRegs <= kMaxRegisters, "generated program: constant registers");
    if (base + litRegs > kDeviceRegisters) return false;
    // Literal 5 becomes register base + 1 with swizzle 0x55, its y. The token is rebuilt apart
    // from the negation, and before the insertion below moves the positions.
    for (auto [at, i] : fixups_) {
        u32& token = out_[at];
        const u32 negate = token & (15u << ShaderToken::SrcModShift);
        token = ShaderToken::Param | TypeBits(ShaderRegType::Const) | (base + i / 4) |
                (((i % 4) * 0x55u) << ShaderToken::SwizzleShift) | negate;
    }
    std::vector<u32> defs;
    for (u32 r = 0; r < litRegs; ++r) {
        defs.push_back(ShaderOp::Def);
        defs.push_back(ShaderToken::Param | TypeBits(ShaderRegType::Const) | (base + r) |
                       (XYZW << ShaderToken::WriteMaskShift));
        for (u32 k = 0; k < 4; ++k) {
            u32 bits;
            std::memcpy(&bits, &lits_[4 * r + k], 4);
            defs.push_back(bits);
        }
    }
    // Definitions go right after the version token, since they must come before the first
    // arithmetic instruction.
    out_.insert(out_.begin() + 1, defs.begin(), defs.end());
    return true;
}

bool Gen::run(u32 config, u32 fvf, u32 stepCount, const u32* steps, u32 palette) {
    KV_ASSERTM(stepCount <= DX9_VS_MAX_STEPS, "generated program: more than 7 steps");
    const u32 hazeMode = (config >> DX9_VS_HAZE_SHIFT) & 3;
    KV_ASSERTM(hazeMode != 3, "generated program: haze mode 3");
    for (s32& f : first_) f = -1;
    for (auto& k : vec_)
        for (s32& s : k) s = -1;
    fvf_ = fvf;
    // Position with one blend weight in Direct3D's format code; here that weight's place carries
    // the bone indices, declared as input 1.
    bones_ = (fvf & 0x400E) == 6;
    packed_ = fvf & kFvfPacked;
    texSets_ = (fvf >> 8) & 15;
    // The clip position is kept for the projected depth of any step of that kind,
    // whatever its other bits.
    for (u32 i = 0; i < stepCount; ++i)
        if (steps[i] != DX9_VS_STEP_ZERO && (steps[i] & 15) == DX9_VS_STEP_KIND_DEPTH) clip_ = 0;

    out_.push_back(ShaderVersion::Vs11);
    dcl(GpuDeclUsage::Position, 0, 0);
    if (bones_) dcl(GpuDeclUsage::BlendIndices, 0, 1);
    if (fvf & (kFvfNormal | kFvfPacked)) dcl(GpuDeclUsage::Normal, 0, 2);
    if (fvf & (kFvfTangent | kFvfPacked)) dcl(GpuDeclUsage::Tangent, 0, 3);
    if (fvf & (kFvfBinormal | kFvfPacked)) dcl(GpuDeclUsage::Binormal, 0, 4);
    if (fvf & kFvfDiffuse) dcl(GpuDeclUsage::Color, 0, 5);
    for (u32 k = 0; k < texSets_; ++k) dcl(GpuDeclUsage::TexCoord, k, 7 + k);

    if (bones_) {
        // The bone index byte arrives as z = index / 255; a0 rounds down, so 768 (not 765) lands on 3 * index.
        u32 t = temp();
        // Index 10 gives 30.1 and so 30. The excess is 3 * n / 255, below 1 up to index 84, and
        // finish refuses palettes above 67 bones.
        op(ShaderOp::Mul, D(t, X), V(1).z(), lit(768.0f));
        op(ShaderOp::Mov, {ShaderRegType::Addr, 0, X}, T(t).x());
        release(t);
        const u32 first = kBoneRegister;
        map_.push_back(DX9_CONST_BONES);
        map_.push_back(3 * palette << 16 | first);
    }
    if (packed_) {
        for (u32 i = 0; i < 3; ++i) basis_[i] = keep();
        // Input registers of tangent, binormal and normal, the order in which basis_ is read. The
        // unpacking takes 0..1 to -1..1.
        const u32 from[3] = {3, 4, 2};
        for (u32 i = 0; i < 3; ++i)
            op(ShaderOp::Mad, D(basis_[i], XYZ), V(from[i]), lit(2.0f), lit(-1.0f));
    }

    const Dst oPos{ShaderRegType::RastOut, ShaderRastOut::Position, XYZW};
    Dst clipDst = oPos;
    if (clip_ == 0) {
        // Output registers cannot be read back in vs_1_1, so the position for depth() goes to a
        // temporary first and is copied to oPos.
        clip_ = s32(keep());
        clipDst = D(u32(clip_));
    }
    if (bones_) op(ShaderOp::M4x4, clipDst, worldPos(), named(C_VIEW_PROJ));
    else op(ShaderOp::M4x4, clipDst, V(0), named(C_WORLD_VIEW_PROJ));
    if (clip_ >= 0) op(ShaderOp::Mov, oPos, T(u32(clip_)));

    colours(config);
    for (u32 i = 0; i < stepCount; ++i) step(i, steps[i]);
    haze(hazeMode);
    return !refused_ && finish(palette);
}

}  // namespace IDx9ShaderGen

// Leaves both outputs empty on failure, whatever was emitted, and drops what they held before. The
// cache then lowers config and tries again.
bool Dx9ShaderGenerate(std::vector<u32>& tokens, std::vector<u32>& constantMap, u32 config, u32 fvfCode,
                       u32 stepCount, const u32* steps, u32 paletteSize) {
    tokens.clear();
    tokens.reserve(512);
    constantMap.clear();
    IDx9ShaderGen::Gen gen(tokens, constantMap);
    if (gen.run(config, fvfCode, stepCount, steps, paletteSize)) return true;
    tokens.clear();
    constantMap.clear();
    return false;
}
