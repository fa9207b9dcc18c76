/*
 * Writes Direct3D 8 shader tokens: vertex shaders generated from a configuration key, and stored
 * vertex or pixel programs whose constants are renumbered. One Asm object holds the state of a
 * build, and its emitters for fog, texture coordinates, world position and normal serve both
 * Generate and the macros that Relocate expands. Bind assigns constant registers with the help of
 * gBinding and records {constant id, register} pairs in the caller's map, which is sorted by
 * register at the end. gBinding is shared by all builds, so a build clears it first and two builds
 * must not be interleaved.
 */
#include "graphics/d3d8/DxShadAsm.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "graphics/d3d8/DxDev.h"
#include "graphics/material/GrMatProgram.h"
#include "host/gpu/GpuTypes.h"
#include "host/gpu/ShaderProgram.h"
#include "host/gpu/ShaderTokens.h"

namespace IDxShadAsm {

using namespace host;

constexpr u32 kVertexRegisters = 75;
constexpr u32 kPixelRegisters = 8;
constexpr u32 kFree = 0xFFFFFFFFu;
constexpr u32 kNone = 0xFFFFFFFFu;

// Register types shifted into place.
constexpr u32 kTemp = ShaderRegType::Temp << 28;
constexpr u32 kInput = ShaderRegType::Input << 28;
constexpr u32 kConst = ShaderRegType::Const << 28;
constexpr u32 kAddr = ShaderRegType::Addr << 28;
constexpr u32 kRast = ShaderRegType::RastOut << 28;
constexpr u32 kAttr = ShaderRegType::AttrOut << 28;
constexpr u32 kTexOut = ShaderRegType::TexCrdOut << 28;
constexpr u32 kOPos = kRast | ShaderRastOut::Position;
constexpr u32 kOFog = kRast | ShaderRastOut::Fog;

// Write masks and replicating swizzles.
constexpr u32 X = 1, Y = 2, Z = 4, W = 8, XY = 3, XYZ = 7, ZW = 12, ALL = 15;
// A swizzle holds two bits per component, so a replicating one repeats one selector four times: y
// is 01, which gives 01010101 = 0x55.
constexpr u32 SX = 0x00, SY = 0x55, SZ = 0xAA, SW = 0xFF, SALL = ShaderToken::SwizzleIdentity;

// Register number -> constant id bound to it, shared by all entries.
u32 gBinding[DXC_BUILTIN];

struct Src {
    u32 reg;
    u32 swizzle = SALL;
    bool negate = false;
    bool relative = false;
};

Src S(u32 reg, u32 swizzle = SALL) {
    return {reg, swizzle};
}
Src Neg(u32 reg, u32 swizzle = SALL) {
    return {reg, swizzle, true};
}
// The index is used as a register number as it stands. It does not go through Bind, so nothing is
// entered in the constant map for it.
Src Rel(u32 index) {
    return {kConst | index, SALL, false, true};
}

// State of one build. The vector emitters keep their result register in pos, normal, eye and so
// on, and return at once when it is already made, so they can call each other freely. Code that
// reads slots directly must have called C for that id before, because the entry is kNone until
// then.
struct Asm {
    u32 caps = 0;
    const u32* key = nullptr;
    bool texCoords = false;
    bool linking = false;  // constants bound while linking are entered in the binding table
    std::vector<u32>& out;
    // May be null; registers are then assigned but not reported.
    std::vector<u32>* map = nullptr;
    u32 usage = 0;
    // Bit r set means temporary r is taken. A macro replaces the whole mask.
    u32 temps = 0;
    // By built-in constant id: the register with kConst already or-ed in, or kNone.
    u32 slots[DXC_BUILTIN];
    bool skinned = false;
    bool refused = false;  // a stored program asked for what cannot be given
    u32 dirSum = kNone, pointSum = kNone, camNormal = kNone, camPos = kNone, eye = kNone, normal = kNone,
        pos = kNone;

    Asm(u32 c, const u32* k, bool t, std::vector<u32>& o, std::vector<u32>* m) : caps(c), key(k), texCoords(t), out(o), map(m) {
        std::fill(std::begin(slots), std::end(slots), kNone);
        // 0xE selects the position type of a Direct3D vertex format, and 6 is a position with one
        // blend weight. For example 0x116 & 0xE = 6.
        skinned = (k[VSKEY_FVF] & 0xE) == 6;
        out.reserve(out.size() + 512);
    }

    // Drops the cached results but leaves temps alone. Relocate calls it on both sides of a macro,
    // because the program's own instructions may overwrite the registers that held them.
    void Forget() { dirSum = pointSum = camNormal = camPos = eye = normal = pos = kNone; }

    u32 Take() {
        // Lowest free register first: with r0, r1 and r3 taken the result is r2.
        for (u32 r = 0; r < 32; ++r)
            if (!(temps >> r & 1)) {
                temps |= 1u << r;
                return kTemp | r;
            }
        // Only a stored program's own mask can fill every register.
        KV_ASSERTM(linking, "no free temporary register");
        // r0 is returned without being marked as taken, so the emitters can run on without checks.
        // The flag makes the link fail and its tokens are dropped.
        refused = true;
        return kTemp;
    }
    void Release(u32 reg) {
        // After a refusal Take may have handed out a register it never marked, so the check below
        // would no longer hold.
        if (reg == kNone || refused) return;
        const u32 bit = 1u << (reg & 31);
        KV_ASSERTM(temps & bit, "temporary register freed twice");
        temps &= ~bit;
    }

    // Register for a constant id: id mod the register count, or the lowest free one.
    u32 Bind(u32 id, u32 count) {
        // While generating, the table stays free and id 71 gets c71. While linking a pixel
        // program, id 70 prefers c6 (70 % 8) and takes the lowest free register when c6 is bound.
        u32 reg = id % count;
        if (gBinding[reg] != kFree) {
            reg = kNone;
            for (u32 r = 0; r < count && reg == kNone; ++r)
                if (gBinding[r] == kFree) reg = r;
            if (reg == kNone) {
                KV_ASSERTM(linking, "no free constant register");
                refused = true;
                return 0;
            }
        }
        if (map) {
            map->push_back(id);
            map->push_back(reg);
        }
        if (linking) gBinding[reg] = id;
        return reg;
    }

    u32 C(u32 id) {
        // Binds on the first request only, so several emitters can ask for the same id and share
        // one register and one map entry.
        if (slots[id] == kNone) slots[id] = kConst | Bind(id, kVertexRegisters);
        return slots[id];
    }
    void Use(u32 flags) { usage |= flags; }

    // The mask is given in its low four-bit form (X to ALL) and shifted here. Negation and
    // relative addressing belong to the single operand, so one register can appear both plain and
    // negated in an instruction.
    void Op(u32 opcode, u32 dst, u32 mask, std::initializer_list<Src> srcs) {
        out.push_back(opcode);
        out.push_back(ShaderToken::Param | dst | mask << ShaderToken::WriteMaskShift);
        for (const Src& s : srcs)
            out.push_back(ShaderToken::Param | s.reg | s.swizzle << ShaderToken::SwizzleShift |
                          (s.negate ? ShaderSrcMod::Negate << ShaderToken::SrcModShift : 0) |
                          (s.relative ? ShaderToken::Relative : 0));
    }
    // Destination given as a whole token (mask bits of its own kept).
    void OpRaw(u32 opcode, u32 dstToken, std::initializer_list<Src> srcs) {
        out.push_back(opcode);
        out.push_back(dstToken);
        for (const Src& s : srcs)
            out.push_back(ShaderToken::Param | s.reg | s.swizzle << ShaderToken::SwizzleShift |
                          (s.negate ? ShaderSrcMod::Negate << ShaderToken::SrcModShift : 0) |
                          (s.relative ? ShaderToken::Relative : 0));
    }

    // Loads a0.x with the vertex's palette offset, the index in v2 times the bone scale, and must
    // come before any Rel operand is read. One index serves the whole vertex: the position and
    // normal emitters read no blend weight. The index is taken from x with DX8CAPS_UBYTE4 and from
    // z without it.
    void BoneIndex() {
        const u32 scale = C(DXC_BONE_SCALE);
        const u32 t = Take();
        const u32 sw = (caps & IDx8::DX8CAPS_UBYTE4) ? SX : SZ;
        Op(ShaderOp::Mul, t, X, {S(kInput | 2, sw), S(scale, SX)});
        Op(ShaderOp::Mov, kAddr, X, {S(t, SX)});
        Release(t);
    }

    // World position into reg (kNone: a register of its own, remembered).
    void WorldPosition(u32 into) {
        // Only the remembered result can be reused. A caller that names a register gets the
        // instructions each time, since the value has to end up there.
        if (into == kNone && pos != kNone) return;
        const u32 p = into == kNone ? Take() : into;
        if (skinned) {
            C(DXC_ZHOT);  // read below: the palette path needs it uploaded too
            for (u32 i = 0; i < 3; ++i) Op(ShaderOp::Dp4, p, X << i, {S(kInput), Rel(DXC_BONES + i)});
        } else {
            C(DXC_ZHOT);
            for (u32 i = 0; i < 3; ++i) C(DXC_WORLD + i);
            Use(DXSHAD_USES_WORLD);
            for (u32 i = 0; i < 3; ++i) Op(ShaderOp::Dp4, p, X << i, {S(kInput), S(slots[DXC_WORLD + i])});
        }
        // w takes zhot.z, which multiplies the translation term of the view rows in later Dp4
        // instructions.
        Op(ShaderOp::Mov, p, W, {S(slots[DXC_ZHOT], SZ)});
        if (into == kNone) pos = p;
    }

    // Dp3 leaves the fourth entry of a row out, so translation does not reach the normal.
    // Afterwards w holds the reciprocal length from Normalise.
    void WorldNormal(u32 into) {
        if (into == kNone && normal != kNone) return;
        const u32 n = into == kNone ? Take() : into;
        if (skinned) {
            for (u32 i = 0; i < 3; ++i) Op(ShaderOp::Dp3, n, X << i, {S(kInput | 3), Rel(DXC_BONES + i)});
        } else {
            for (u32 i = 0; i < 3; ++i) C(DXC_WORLD + i);
            Use(DXSHAD_USES_WORLD);
            for (u32 i = 0; i < 3; ++i) Op(ShaderOp::Dp3, n, X << i, {S(kInput | 3), S(slots[DXC_WORLD + i])});
        }
        Normalise(n);
        if (into == kNone) normal = n;
    }

    // Uses w as scratch, so a value kept there is lost. For (0, 3, 4) w becomes 25, then 0.2, and
    // xyz becomes (0, 0.6, 0.8).
    void Normalise(u32 r) {
        Op(ShaderOp::Dp3, r, W, {S(r), S(r)});
        Op(ShaderOp::Rsq, r, W, {S(r, SW)});
        Op(ShaderOp::Mul, r, XYZ, {S(r), S(r, SW)});
    }

    // The path depends on what was emitted before: a world position already in a register goes
    // through the view rows, otherwise v0 goes through the world-view rows. Generate makes pos
    // first for a skinned vertex, so the bone transform is included there.
    void CameraPosition() {
        if (camPos != kNone) return;
        const u32 c = Take();
        if (pos == kNone) {
            for (u32 i = 0; i < 3; ++i) C(DXC_WORLD_VIEW + i);
            Use(DXSHAD_USES_WORLD_VIEW);
            // The third row writes z and w together, so no component of the register stays
            // undefined.
            for (u32 i = 0; i < 3; ++i)
                Op(ShaderOp::Dp4, c, i == 2 ? ZW : X << i, {S(kInput), S(slots[DXC_WORLD_VIEW + i])});
        } else {
            for (u32 i = 0; i < 3; ++i) C(DXC_VIEW + i);
            Use(DXSHAD_USES_VIEW);
            for (u32 i = 0; i < 3; ++i) Op(ShaderOp::Dp4, c, i == 2 ? ZW : X << i, {S(pos), S(slots[DXC_VIEW + i])});
        }
        camPos = c;
    }

    void CameraNormal() {
        if (camNormal != kNone) return;
        const u32 nc = Take();
        camNormal = nc;
        // The bone matrix is applied per vertex, so a skinned normal goes to world space through
        // the palette first and then through the view rows. The combined world-view rows serve the
        // unskinned case.
        if (skinned) {
            WorldNormal(kNone);
            for (u32 i = 0; i < 3; ++i) C(DXC_VIEW + i);
            Use(DXSHAD_USES_VIEW);
            for (u32 i = 0; i < 3; ++i)
                Op(ShaderOp::Dp3, nc, i == 2 ? ZW : X << i, {S(normal), S(slots[DXC_VIEW + i])});
        } else {
            for (u32 i = 0; i < 3; ++i) C(DXC_WORLD_VIEW + i);
            Use(DXSHAD_USES_WORLD_VIEW);
            for (u32 i = 0; i < 3; ++i)
                Op(ShaderOp::Dp3, nc, i == 2 ? ZW : X << i, {S(kInput | 3), S(slots[DXC_WORLD_VIEW + i])});
        }
        Normalise(nc);
    }

    // Unit vector from the vertex to the camera. The camera is the origin of camera space, so this
    // is the negated position divided by its length.
    void Eye() {
        if (eye != kNone) return;
        CameraPosition();
        const u32 v = Take();
        Op(ShaderOp::Dp3, v, W, {S(camPos), S(camPos)});
        Op(ShaderOp::Rsq, v, W, {S(v, SW)});
        Op(ShaderOp::Mul, v, XYZ, {Neg(camPos), S(v, SW)});
        eye = v;
    }

    // Computes r = 2(E.N)N - E, with E from Eye and N the camera normal. t holds -2(E.N), and its
    // negation in the Mad restores the sign. Where E equals N, t is -2 and r = 2N - N = N.
    void Reflection(u32 r) {
        Eye();
        CameraNormal();
        const u32 t = Take();
        Op(ShaderOp::Dp3, t, ALL, {Neg(eye), S(camNormal)});
        Op(ShaderOp::Add, t, ALL, {S(t), S(t)});
        Op(ShaderOp::Mad, r, ALL, {S(camNormal), Neg(t), Neg(eye)});
        Release(t);
    }

    // Only z of the returned register is written, and the caller has to release it. The choice of
    // matrix follows the rule of CameraPosition.
    u32 ViewDepth() {
        const u32 z = Take();
        if (pos != kNone) {
            C(DXC_VIEW + 2);
            Use(DXSHAD_USES_VIEW);
            Op(ShaderOp::Dp4, z, Z, {S(pos), S(slots[DXC_VIEW + 2])});
        } else {
            C(DXC_WORLD_VIEW + 2);
            Use(DXSHAD_USES_WORLD_VIEW);
            Op(ShaderOp::Dp4, z, Z, {S(kInput), S(slots[DXC_WORLD_VIEW + 2])});
        }
        return z;
    }

    // dst: a destination token; the x component and the parameter bit are added.
    void Fog(u32 dst) {
        const u32 d = dst | ShaderToken::Param | X << ShaderToken::WriteMaskShift;
        switch (key[VSKEY_HAZE]) {
        case 0: {
            const u32 params = C(DXC_FOG_PARAMS);
            const u32 z = ViewDepth();
            // Linear fog, params.w - depth * params.z. With params.z 0.01 and params.w 1, a depth
            // of 50 gives 0.5.
            OpRaw(ShaderOp::Mad, d, {Neg(z, SZ), S(params, SZ), S(params, SW)});
            Release(z);
            break;
        }
        case 1: {
            // Must precede ViewDepth, which then starts from pos as well. The second term below
            // also reads pos.z.
            WorldPosition(kNone);
            const u32 params = C(DXC_FOG_PARAMS), haze = C(DXC_HAZE_PARAMS), zhot = C(DXC_ZHOT);
            const u32 b = Take();
            const u32 z = ViewDepth();
            Op(ShaderOp::Mad, b, X, {Neg(z, SZ), S(params, SZ), S(params, SW)});
            Op(ShaderOp::Mad, b, Y, {Neg(pos, SZ), S(haze, SZ), S(haze, SW)});
            Op(ShaderOp::Mov, b, W, {S(zhot, SZ)});
            Op(ShaderOp::Mad, b, Z, {Neg(z, SZ), S(haze, SY), S(b, SW)});
            Op(ShaderOp::Min, b, X, {S(b, SX), S(b, SY)});
            // The result is max(min(x, y), z): x comes from view depth, y from world z, and z is a
            // lower bound of zhot.z - depth * haze.y. With x 0.7, y 0.4 and z 0.5 the result is
            // 0.5.
            OpRaw(ShaderOp::Max, d, {S(b, SX), S(b, SZ)});
            Release(b);
            Release(z);
            break;
        }
        default:
            // Generate passes the bare kOFog and gets no instruction. A macro's destination token
            // with its parameter or mask bits differs from it, so that register is written and the
            // program can go on to read it.
            if (dst != kOFog) OpRaw(ShaderOp::Mov, d, {S(C(DXC_ZHOT), SZ)});
            break;
        }
    }

    void TexCoords() {
        const u32 fvf = key[VSKEY_FVF];
        KV_ASSERTM(!(fvf & 0x800), "vertex format with more than 7 coordinate sets");
        const u32 count = (fvf >> 8) & 0xF;
        s32 last = -1;
        for (u32 k = 0; k < 7; ++k) {
            const u32 s = key[VSKEY_SOURCES + k], g = key[VSKEY_TRANSFORMS + k];
            // A stage is skipped when the format has no set for it and it asks for nothing but its
            // own. With one set, stage 1 with source 1 is skipped, while stage 1 with source 0
            // gets a copy of set 0.
            if (!(k < count || s != k || s >= 0x10000)) continue;
            u32 x = kNone;
            // Marks a temporary made for this stage alone. camNormal and camPos are cached for
            // later stages and must not be released here.
            bool owned = false;
            if (s < 0x10000) {
                // Set 0 is in v7, so source 2 reads v9.
                x = kInput | ((7 + s) & ShaderToken::RegNumMask);
            } else if (s == 0x10000) {
                CameraNormal();
                x = camNormal;
            } else if (s == 0x20000) {
                CameraPosition();
                x = camPos;
            } else {
                x = Take();
                owned = true;
                Reflection(x);
            }
            const bool three = (g & 0xF) == 3 || s >= 0x10000;
            if (g) {
                for (u32 i = 0; i < 3; ++i) C(DXC_TEX_TRANS + 4 * k + i);
                const u32 zhot = C(DXC_ZHOT);
                const u32 gr = Take(), h = Take();
                // Valid only after the C calls above. Stage matrices are four ids apart, so stage
                // 2 starts at DXC_TEX_TRANS + 8; three rows of each are bound.
                const u32* rows = &slots[DXC_TEX_TRANS + 4 * k];
                if (three) {
                    Op(ShaderOp::Mov, gr, XYZ, {S(x)});
                    Op(ShaderOp::Mov, gr, W, {S(zhot, SZ)});
                    Op(ShaderOp::Dp4, h, X, {S(gr), S(rows[0])});
                    Op(ShaderOp::Dp4, h, Y, {S(gr), S(rows[1])});
                    // The third result goes to z and w, so when all four components are output, w
                    // carries the divisor for a projected lookup.
                    Op(ShaderOp::Dp4, h, ZW, {S(gr), S(rows[2])});
                } else {
                    Op(ShaderOp::Mov, gr, XY, {S(x)});
                    // z and w are both zhot.z, so the third and fourth entries of a row both act
                    // as offsets for a two-component coordinate. The third row is not evaluated.
                    Op(ShaderOp::Mov, gr, ZW, {S(zhot, SZ)});
                    Op(ShaderOp::Dp4, h, X, {S(gr), S(rows[0])});
                    Op(ShaderOp::Dp4, h, Y, {S(gr), S(rows[1])});
                }
                if (owned) Release(x);
                Release(gr);
                x = h;
                owned = true;
            }
            // Fills the outputs skipped below k so that there is no gap. If stages 0 and 1 were
            // skipped and stage 2 is written, last goes from -1 to 1 and oT0 and oT1 get zhot.z.
            // Skipped stages after the last written one get nothing.
            while (last < s32(k) - 1) {
                ++last;
                Op(ShaderOp::Mov, kTexOut | u32(last), XY, {S(C(DXC_ZHOT), SZ)});
            }
            Op(ShaderOp::Mov, kTexOut | k, three && (g & 0x100) ? ALL : XY, {S(x)});
            if (owned) Release(x);
            last = s32(k);
        }
    }

    // The order matters: the bone index comes before any palette read, and the position step of a
    // skinned vertex leaves pos cached, which decides the matrices that fog and texture
    // coordinates use later.
    void Generate() {
        out.push_back(ShaderVersion::Vs11);
        if (skinned) BoneIndex();
        // Position.
        if (skinned) {
            for (u32 i = 0; i < 4; ++i) C(DXC_VIEW_PROJ + i);
            Use(DXSHAD_USES_VIEW_PROJ);
            WorldPosition(kNone);
            Position(pos, DXC_VIEW_PROJ);
        } else {
            for (u32 i = 0; i < 4; ++i) C(DXC_WORLD_VIEW_PROJ + i);
            Use(DXSHAD_USES_WORLD_VIEW_PROJ);
            Position(kInput, DXC_WORLD_VIEW_PROJ);
        }
        const u32 dirCount = key[VSKEY_DIR_LIGHTS], pointCount = key[VSKEY_POINT_LIGHTS];
        if (dirCount) {
            const u32 zhot = C(DXC_ZHOT);
            WorldNormal(kNone);
            KV_ASSERTM(dirSum == kNone, "directional light sum made twice");
            dirSum = Take();
            const u32 t = Take();
            for (u32 i = 0; i < dirCount; ++i) {
                const u32 dir = C(DXC_LIGHT_DIR + i), colour = C(DXC_LIGHT_DIR_DIFFUSE + i);
                // The stored direction points away from the light, hence the negation. The next
                // instruction keeps the cosine from falling below zhot.x.
                Op(ShaderOp::Dp3, t, ALL, {S(normal), Neg(dir)});
                Op(ShaderOp::Max, t, ALL, {S(t), S(zhot, SX)});
                // The first light writes the sum and later ones add to it, so the register needs
                // no clearing: three lights make one Mul and two Mad.
                if (i == 0) Op(ShaderOp::Mul, dirSum, ALL, {S(t), S(colour)});
                else Op(ShaderOp::Mad, dirSum, ALL, {S(t), S(colour), S(dirSum)});
            }
            Release(t);
        }
        if (pointCount) {
            const u32 zhot = C(DXC_ZHOT);
            WorldNormal(kNone);
            WorldPosition(kNone);
            KV_ASSERTM(pointSum == kNone, "point light sum made twice");
            pointSum = Take();
            const u32 s = Take(), l = Take(), m = Take();
            for (u32 i = 0; i < pointCount; ++i) {
                const u32 lp = C(DXC_POINT_POS + i), lc = C(DXC_POINT_COLOR + i);
                Op(ShaderOp::Add, l, ALL, {S(lp), Neg(pos)});
                // l.w holds the squared distance, then its reciprocal root, which both normalises
                // l and serves as the falloff below.
                Op(ShaderOp::Dp3, l, W, {S(l), S(l)});
                Op(ShaderOp::Rsq, l, W, {S(l, SW)});
                Op(ShaderOp::Mul, l, XYZ, {S(l), S(l, SW)});
                Op(ShaderOp::Dp3, s, ALL, {S(normal), S(l)});
                Op(ShaderOp::Max, s, ALL, {S(s), S(zhot, SX)});
                Op(ShaderOp::Mul, s, ALL, {S(s), S(l, SW)});
                Op(ShaderOp::Rcp, l, W, {S(l, SW)});
                // Falloff is 1 / distance scaled by lp.w: at distance 2 with a cosine of 1 and
                // lp.w 10, s = 1 * 0.5 * 10 = 5.
                Op(ShaderOp::Mul, s, ALL, {S(s), S(lp, SW)});
                // Rcp has turned l.w back into the distance. Slt gives 1 when it is below lc.w and
                // 0 otherwise, which cuts the light off at that range without a branch.
                Op(ShaderOp::Slt, m, X, {S(l, SW), S(lc, SW)});
                Op(ShaderOp::Mul, s, ALL, {S(s), S(m, SX)});
                if (i == 0) Op(ShaderOp::Mul, pointSum, ALL, {S(s), S(lc)});
                else Op(ShaderOp::Mad, pointSum, ALL, {S(s), S(lc), S(pointSum)});
            }
            Release(s);
            Release(l);
            Release(m);
        }
        if (dirCount || pointCount) {
            const u32 ambient = C(DXC_LIGHT_AMBIENT);
            KV_ASSERTM(dirSum != kNone || pointSum != kNone, "lighting output without a sum");
            // The total goes into dirSum, so pointSum stays intact for the second colour below.
            if (dirSum != kNone && pointSum != kNone) Op(ShaderOp::Add, dirSum, ALL, {S(dirSum), S(pointSum)});
            Op(ShaderOp::Add, kAttr | 0, ALL, {S(dirSum != kNone ? dirSum : pointSum), S(ambient)});
            // The second colour holds the point lights and the ambient term without the
            // directional part.
            if (key[VSKEY_DUAL_LIGHT]) {
                if (pointSum != kNone) Op(ShaderOp::Add, kAttr | 1, ALL, {S(pointSum), S(ambient)});
                else Op(ShaderOp::Mov, kAttr | 1, ALL, {S(ambient)});
            }
        } else if (key[VSKEY_FVF] & 0x40) {
            // 0x40 is the diffuse colour bit of the vertex format. With neither lights nor that
            // bit, no colour output is written.
            Op(ShaderOp::Mov, kAttr | 0, ALL, {S(kInput | 5)});
        }
        Fog(kOFog);
        if (texCoords) TexCoords();
        out.push_back(ShaderVersion::End);
    }

    // The four constants from rows on must already be bound with C, since slots is read directly.
    void Position(u32 from, u32 rows) {
        Op(ShaderOp::Dp4, kOPos, X, {S(from), S(slots[rows])});
        Op(ShaderOp::Dp4, kOPos, Y, {S(from), S(slots[rows + 1])});
        // With z and w from the same row, z / w is 1 after the perspective divide, so the geometry
        // lies at the far end of the depth range.
        if (key[VSKEY_DEPTH_AS_W]) {
            Op(ShaderOp::Dp4, kOPos, ZW, {S(from), S(slots[rows + 2])});
        } else {
            Op(ShaderOp::Dp4, kOPos, Z, {S(from), S(slots[rows + 2])});
            Op(ShaderOp::Dp4, kOPos, W, {S(from), S(slots[rows + 3])});
        }
    }
};

void ClearBinding() {
    std::fill(std::begin(gBinding), std::end(gBinding), kFree);
}

// Sorts only the pairs added from index from on; earlier contents of the map keep their order.
void SortMap(std::vector<u32>* map, size_t from) {
    if (!map || map->size() - from < 4) return;
    struct Pair {
        u32 id, reg;
    };
    std::vector<Pair> pairs((map->size() - from) / 2);
    for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = {(*map)[from + 2 * i], (*map)[from + 2 * i + 1]};
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.reg < b.reg; });
    for (size_t i = 0; i < pairs.size(); ++i) {
        (*map)[from + 2 * i] = pairs[i].id;
        (*map)[from + 2 * i + 1] = pairs[i].reg;
    }
}

// The words of a stored program, or false when its size is not whole words.
bool ReadWords(const DxShadProgram& p, std::vector<u32>& words) {
    // At least one word is required because the callers read words[0] as soon as this succeeds.
    if (p.byteSize < 4 || p.byteSize % 4 || !p.code) return false;
    words.resize(p.byteSize / 4);
    std::memcpy(words.data(), p.code, p.byteSize);
    return true;
}

constexpr bool IsConstParam(u32 t) {
    return (t & ShaderToken::Param) && ((t & ShaderToken::TypeMask) >> ShaderToken::TypeShift) == ShaderRegType::Const;
}
// In a stored program these bits of a constant parameter are an index into the program's name
// table.
constexpr u32 kIndexMask = 0x1FFF;

// Whether a vertex input declaration (usage token, register) names the
// register the vertex format's declaration feeds: position v0, blend weights
// v1, blend indices v2, normal v3, colour v5, texture coordinates k at v7 + k.
bool DeclaresFormatRegister(u32 usageToken, u32 reg) {
    // The register type is split over two bit fields of the token, so both are joined before the
    // comparison.
    if (!(usageToken & ShaderToken::Param) || !(reg & ShaderToken::Param)) return false;
    const u32 type = ((reg & ShaderToken::TypeMask) >> ShaderToken::TypeShift) |
                     ((reg & ShaderToken::TypeMask2) >> ShaderToken::TypeShift2);
    if (type != ShaderRegType::Input) return false;
    const u32 usage = usageToken & ShaderToken::DclUsageMask;
    const u32 index = (usageToken >> ShaderToken::DclIndexShift) & ShaderToken::DclIndexMask;
    const u32 number = reg & ShaderToken::RegNumMask;
    namespace U = host::GpuDeclUsage;
    switch (usage) {
    case U::Position: return index == 0 && number == 0;
    case U::BlendWeight: return index == 0 && number == 1;
    case U::BlendIndices: return index == 0 && number == 2;
    case U::Normal: return index == 0 && number == 3;
    case U::Color: return index == 0 && number == 5;
    // Coordinate set 1, for example, has to be declared at v8.
    case U::TexCoord: return number == 7 + index;
    default: return false;
    }
}

// Walks a stored program instruction by instruction, binding its constant
// parameters; comments and literals are copied as they are. vertex: macros are
// expanded by the assembler. False for a damaged program.
bool Relocate(const std::vector<u32>& w, const DxShadProgram& p, bool pixel, Asm& a) {
    // Register per name index, so repeated uses of a constant resolve to the same register without
    // another lookup.
    std::vector<u32> remap(p.nameCount, kNone);
    const u32 registers = pixel ? kPixelRegisters : kVertexRegisters;
    auto bindParam = [&](u32 t) -> u32 {
        const u32 g = t & kIndexMask;
        if (g >= p.nameCount) {
            a.refused = true;
            return t;
        }
        if (remap[g] == kNone) {
            const u32 id = DxShadAsmConstId(p.names[g] ? p.names[g] : "");
            u32 reg;
            if (pixel) {
                reg = a.Bind(id, registers);
            } else {
                // The ranges are tested in rising order, so id 5 fails the first test and sets
                // DXSHAD_USES_WORLD. The flags reach the caller through usage.
                if (id <= 3) a.Use(DXSHAD_USES_WORLD_VIEW_PROJ);
                else if (id <= 6) a.Use(DXSHAD_USES_WORLD);
                else if (id <= 9) a.Use(DXSHAD_USES_VIEW);
                else if (id <= 12) a.Use(DXSHAD_USES_WORLD_VIEW);
                else if (id <= 16) a.Use(DXSHAD_USES_VIEW_PROJ);
                else if (id == DXC_CAMERA) a.Use(DXSHAD_USES_CAMERA);
                // A macro expanded earlier may have bound this built-in already. Storing the
                // register in slots below does the same in the other direction, for macros that
                // follow.
                if (id < DXC_BUILTIN && a.slots[id] != kNone) {
                    reg = a.slots[id] & ShaderToken::RegNumMask;
                } else {
                    reg = a.Bind(id, registers);
                    if (id < DXC_BUILTIN) a.slots[id] = kConst | reg;
                }
            }
            if (a.refused) return t;
            remap[g] = reg;
            gBinding[reg] = id;
        }
        // Mask or swizzle, modifiers and the relative bit stay as they were; only the number
        // changes.
        return (t & ~kIndexMask) | remap[g];
    };
    // Word 0 is the version, which the callers have checked and emitted themselves.
    size_t i = 1;
    while (i < w.size() && !a.refused) {
        const u32 t = w[i];
        if (t == ShaderVersion::End) {
            a.out.push_back(t);
            return true;
        }
        if (t & ShaderToken::Param) return false;
        const u32 op = t & ShaderToken::OpcodeMask;
        if (op == ShaderOp::Comment) {
            const size_t len = (t & ShaderToken::CommentMask) >> ShaderToken::CommentShift;
            // All len words must lie inside the program: with 12 words and i = 10, a length of 1
            // passes and 2 fails. The subtraction cannot wrap, since i is below the size.
            if (len >= w.size() - i) return false;
            a.out.insert(a.out.end(), w.begin() + i, w.begin() + i + 1 + len);
            i += 1 + len;
            continue;
        }
        if (op >= DXASM_MACRO_FOG && op <= DXASM_MACRO_WORLD_NORMAL) {
            if (pixel) return false;
            // The texture coordinate macro carries only the register mask; the others add a
            // destination token.
            const size_t args = op == DXASM_MACRO_TEXCOORDS ? 1 : 2;
            if (args >= w.size() - i) return false;
            // The program's own mask of temporaries in use at this point; the expansion takes its
            // scratch registers from the rest.
            a.temps = w[i + 1];
            a.Forget();
            const u32 arg = args == 2 ? w[i + 2] : 0;
            const u32 reg = arg & ~(ShaderToken::Param | 0xFu << ShaderToken::WriteMaskShift);
            if (op == DXASM_MACRO_FOG) a.Fog(arg);
            else if (op == DXASM_MACRO_TEXCOORDS && a.texCoords) a.TexCoords();
            else if (op == DXASM_MACRO_WORLD_POS) a.WorldPosition(reg);
            else if (op == DXASM_MACRO_WORLD_NORMAL) a.WorldNormal(reg);
            a.Forget();
            i += 1 + args;
            continue;
        }
        if (op == ShaderOp::Def) {
            if (5 >= w.size() - i || !IsConstParam(w[i + 1])) return false;
            // Passes only if the constant ends up on the number it already has. In a vertex
            // program a still unbound id 78 prefers c3 (78 % 75), so a literal at c3 is accepted
            // if c3 is free.
            const u32 moved = bindParam(w[i + 1]);
            // The literal is the program's own value of that register: binding must not move it.
            if (a.refused || moved != w[i + 1]) return false;
            a.out.insert(a.out.end(), w.begin() + i, w.begin() + i + 6);
            i += 6;
            continue;
        }
        if (op == ShaderOp::Dcl) {
            // Programs written for both faces declare their inputs; this face
            // feeds them from the vertex format, so a declaration stays only
            // when it names the register the format gives that input.
            if (pixel || 2 >= w.size() - i || !DeclaresFormatRegister(w[i + 1], w[i + 2])) return false;
            // The declaration is checked but not copied, because Direct3D 8 takes the vertex
            // declaration separately from the shader code.
            i += 3;
            continue;
        }
        const IGpu::OpInfo* info = IGpu::ShaderOpFind(op, pixel);
        if (!info) return false;
        // Version 1.1 instruction tokens carry no length, so the operand count has to come from
        // the opcode table. An unknown opcode therefore ends the walk.
        const size_t params = size_t(info->dstCount) + info->srcCount;
        if (params >= w.size() - i) return false;
        a.out.push_back(t);
        for (size_t k = 1; k <= params; ++k) {
            const u32 param = w[i + k];
            if (!(param & ShaderToken::Param)) return false;
            a.out.push_back(IsConstParam(param) ? bindParam(param) : param);
        }
        i += 1 + params;
    }
    return false;  // no end token
}

}  // namespace IDxShadAsm

using namespace IDxShadAsm;

// Names in the table give built-in ids. Other names, including unlisted ones that start with gr,
// go to the material lookup, whose result is raised by DXC_BUILTIN to keep it clear of the
// built-in ids.
u32 DxShadAsmConstId(const char* name) {
    struct Row {
        const char* name;
        u32 id;
    };
    // Sorted by byte value.
    static const Row kRows[] = {
        {"grCamera", 69},         {"grConstColor", 70},     {"grFogColor", 66},       {"grFogParams", 67},
        {"grHalf", 72},           {"grLightAmbient", 17},   {"grLightDir0", 18},      {"grLightDirDiffuse0", 26},
        {"grOne", 73},            {"grTexTrans0T0", 50},    {"grTexTrans0T1", 51},    {"grTexTrans0T2", 52},
        {"grTexTrans0T3", 53},    {"grTexTrans1T0", 54},    {"grTexTrans1T1", 55},    {"grTexTrans1T2", 56},
        {"grTexTrans1T3", 57},    {"grTexTrans2T0", 58},    {"grTexTrans2T1", 59},    {"grTexTrans2T2", 60},
        {"grTexTrans2T3", 61},    {"grTexTrans3T0", 62},    {"grTexTrans3T1", 63},    {"grTexTrans3T2", 64},
        {"grTexTrans3T3", 65},    {"grViewProjT0", 13},     {"grViewProjT1", 14},     {"grViewProjT2", 15},
        {"grViewProjT3", 16},     {"grViewT0", 7},          {"grViewT1", 8},          {"grViewT2", 9},
        {"grWorldT0", 4},         {"grWorldT1", 5},         {"grWorldT2", 6},         {"grWorldViewProjT0", 0},
        {"grWorldViewProjT1", 1}, {"grWorldViewProjT2", 2}, {"grWorldViewProjT3", 3}, {"grWorldViewT0", 10},
        {"grWorldViewT1", 11},    {"grWorldViewT2", 12},    {"grZhot", 71},
    };
    if (name[0] == 'g' && name[1] == 'r') {
        const Row* end = std::end(kRows);
        // The binary search relies on the strcmp order of the rows; a new row in the wrong place
        // can make names unfindable.
        const Row* at = std::lower_bound(std::begin(kRows), end, name,
                                         [](const Row& r, const char* n) { return std::strcmp(r.name, n) < 0; });
        if (at != end && std::strcmp(at->name, name) == 0) return at->id;
    }
    const u32 material = IDx8::gCallbacks.GrMatConstLookup ? IDx8::gCallbacks.GrMatConstLookup(name, 1)
                                                           : GrMatConstLookup(name, 1);
    return material + DXC_BUILTIN;
}

// Appends to tokens and constMap and keeps what they already hold. constMap and usage may be null.
void DxShadAsmGenerate(u32 capabilities, const u32* key, bool writeTexCoords, std::vector<u32>& tokens,
                       std::vector<u32>* constMap, u32* usage) {
    ClearBinding();
    const size_t mapFrom = constMap ? constMap->size() : 0;
    Asm a(capabilities, key, writeTexCoords, tokens, constMap);
    a.Generate();
    SortMap(constMap, mapFrom);
    if (usage) *usage = a.usage;
}

// Takes effect as a whole or not at all: on failure tokens and constMap are cut back to their
// former length and usage is not written.
bool DxShadAsmLink(u32 capabilities, const u32* key, bool writeTexCoords, const DxShadProgram& program,
                   std::vector<u32>& tokens, std::vector<u32>* constMap, u32* usage) {
    std::vector<u32> words;
    if (!ReadWords(program, words) || words[0] != host::ShaderVersion::Vs11) return false;
    ClearBinding();
    const size_t tokensFrom = tokens.size(), mapFrom = constMap ? constMap->size() : 0;
    Asm a(capabilities, key, writeTexCoords, tokens, constMap);
    a.linking = true;
    tokens.push_back(words[0]);
    // Emitted ahead of the program so that a0.x is loaded before a macro reads the palette. The
    // bone scale is thus bound first, and a program constant that prefers its register has to
    // move.
    if (a.skinned) a.BoneIndex();
    if (!Relocate(words, program, false, a) || a.refused) {
        tokens.resize(tokensFrom);
        if (constMap) constMap->resize(mapFrom);
        return false;
    }
    tokens.push_back(host::ShaderVersion::End);
    SortMap(constMap, mapFrom);
    if (usage) *usage = a.usage;
    return true;
}

// Replaces the contents of constMap, where the vertex entries append. A program that fails the
// size or version check leaves the map as it was; a later failure leaves it empty.
bool DxShadAsmRelocatePixel(const DxShadProgram& program, std::vector<u32>& tokens, std::vector<u32>* constMap) {
    std::vector<u32> words;
    if (!ReadWords(program, words) || words[0] != host::ShaderVersion::Ps11) return false;
    ClearBinding();
    if (constMap) constMap->clear();
    const size_t tokensFrom = tokens.size();
    static const u32 kNoKey[VSKEY_WORDS] = {};
    // The constructor reads the format word of the key, so it needs an array here too, although
    // pixel programs may contain no macros.
    Asm a(0, kNoKey, false, tokens, constMap);
    a.linking = true;
    tokens.push_back(words[0]);
    if (!Relocate(words, program, true, a) || a.refused) {
        tokens.resize(tokensFrom);
        if (constMap) constMap->clear();
        return false;
    }
    tokens.push_back(host::ShaderVersion::End);
    SortMap(constMap, 0);
    return true;
}

// Picks the source by the key's program word. Generating always returns true, so a false result
// means that a stored program was refused.
bool DxShadAsmBuild(u32 capabilities, const u32* key, bool writeTexCoords, std::vector<u32>& tokens,
                    std::vector<u32>* constMap, u32* usage) {
    if (key[VSKEY_PROGRAM] == VSKEY_GENERATED) {
        DxShadAsmGenerate(capabilities, key, writeTexCoords, tokens, constMap, usage);
        return true;
    }
    DxShadProgram p;
    KV_ASSERT(IDx8::gCallbacks.DdiProgramGetData2);
    const void* code = nullptr;
    IDx8::gCallbacks.DdiProgramGetData2(key[VSKEY_PROGRAM], &p.byteSize, &code, &p.nameCount, &p.names);
    p.code = code;
    return DxShadAsmLink(capabilities, key, writeTexCoords, p, tokens, constMap, usage);
}
