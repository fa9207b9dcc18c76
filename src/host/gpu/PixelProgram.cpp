// Pixel programs 1.1 to 1.3: decoding (once, at creation, with every register,
// pairing and sequence rule of those versions checked) and the per-pixel interpreter.

#include "host/gpu/ShaderProgram.h"
#include "host/gpu/ShaderTokens.h"

#include <cmath>
#include <cstring>

namespace host::IGpu {

namespace {

u32 TokenType(u32 token) {
    return ((token & ShaderToken::TypeMask) >> ShaderToken::TypeShift) |
           ((token & ShaderToken::TypeMask2) >> ShaderToken::TypeShift2);
}

bool IsTextureOp(u32 op) {
    return op >= ShaderOp::TexCoord && op <= ShaderOp::TexM3x3VSpec ? op != 75
           : op == ShaderOp::TexReg2Rgb || op == ShaderOp::TexDp3Tex || op == ShaderOp::TexM3x2Depth ||
                 op == ShaderOp::TexDp3 || op == ShaderOp::TexM3x3;
}

// The lowest minor version (1.x) that has the instruction.
u32 MinorVersionOf(u32 op) {
    switch (op) {
    case ShaderOp::Cmp:
    case ShaderOp::Dp4:
    case ShaderOp::TexReg2Rgb:
    case ShaderOp::TexDp3Tex:
    case ShaderOp::TexDp3:
    case ShaderOp::TexM3x3: return 2;
    case ShaderOp::TexM3x2Depth: return 3;
    case ShaderOp::Phase: return 4;
    default: return 1;
    }
}

bool RegisterInRange(u32 type, u32 index, bool destination) {
    switch (type) {
    case ShaderRegType::Temp: return index < kPsTemps;
    case ShaderRegType::Texture: return index < kPsTextures;
    case ShaderRegType::Input: return !destination && index < kPsColors;
    case ShaderRegType::Const: return !destination && index < kPsConsts;
    default: return false;
    }
}

bool DecodeDst(u32 token, Operand& o) {
    if (!(token & ShaderToken::Param) || (token & ShaderToken::Relative)) return false;
    o.type = u8(TokenType(token));
    o.index = u16(token & ShaderToken::RegNumMask);
    o.mask = u8((token >> ShaderToken::WriteMaskShift) & 15);
    u32 mods = (token >> ShaderToken::DstModShift) & 15;
    if (mods & ~ShaderToken::DstSaturate) return false;
    o.saturate = mods != 0;
    u32 shift = (token >> ShaderToken::DstShiftShift) & 15;
    if (shift == 0 || shift == 1 || shift == 2) o.shift = s8(shift);
    else if (shift == 15) o.shift = -1;
    else return false;
    if (token & 0x0000E000u & ~ShaderToken::Relative) return false;  // reserved bits
    return o.mask != 0 && RegisterInRange(o.type, o.index, true);
}

bool DecodeSrc(u32 token, Operand& o) {
    if (!(token & ShaderToken::Param) || (token & ShaderToken::Relative)) return false;
    o.type = u8(TokenType(token));
    o.index = u16(token & ShaderToken::RegNumMask);
    u32 sw = (token >> ShaderToken::SwizzleShift) & 255;
    // Versions 1.1 to 1.3 select all four components or replicate one.
    if (sw != ShaderToken::SwizzleIdentity && sw != 0x00 && sw != 0x55 && sw != 0xAA && sw != 0xFF) return false;
    for (int i = 0; i < 4; ++i) o.sel[i] = u8((sw >> (2 * i)) & 3);
    u32 mod = (token >> ShaderToken::SrcModShift) & 15;
    if (mod > ShaderSrcMod::Complement) return false;
    o.srcMod = u8(mod);
    return RegisterInRange(o.type, o.index, false);
}

}  // namespace

GpuStatus PixelProgramDecode(const u32* tokens, size_t count, u32 maxSlots, std::unique_ptr<PixelProgram>& out) {
    out.reset();
    if (!tokens || count < 2) return GpuStatus::InvalidCall;
    const u32 version = tokens[0];
    if (version != ShaderVersion::Ps11 && version != ShaderVersion::Ps12 && version != ShaderVersion::Ps13)
        return GpuStatus::InvalidCall;
    const u32 minor = version & 255;
    auto program = std::make_unique<PixelProgram>();
    program->version = version;
    bool arithmeticSeen = false;
    // A texm3x2 or texm3x3 sequence in progress: pads seen, register expected next.
    u32 padsSeen = 0, padsNeeded = 0, nextIndex = 0;
    size_t i = 1;
    for (;;) {
        if (i >= count) return GpuStatus::InvalidCall;  // no end token
        const u32 token = tokens[i];
        const u32 opcode = token & ShaderToken::OpcodeMask;
        if (opcode == ShaderOp::End) break;
        if (opcode == ShaderOp::Comment) {
            if (token & ShaderToken::Param) return GpuStatus::InvalidCall;
            i += 1 + ((token & ShaderToken::CommentMask) >> ShaderToken::CommentShift);
            continue;
        }
        if (token & ~(ShaderToken::OpcodeMask | ShaderToken::CoIssue)) return GpuStatus::InvalidCall;
        const OpInfo* info = ShaderOpFind(opcode, true);
        if (!info || MinorVersionOf(opcode) > minor) return GpuStatus::InvalidCall;
        const size_t need = info->dstCount + info->srcCount + (opcode == ShaderOp::Def ? 4 : 0);
        if (need >= count - i) return GpuStatus::InvalidCall;
        const u32* p = tokens + i + 1;
        i += 1 + need;
        const bool coIssue = (token & ShaderToken::CoIssue) != 0;
        if (opcode == ShaderOp::Def) {
            if (coIssue || !(p[0] & ShaderToken::Param) || TokenType(p[0]) != ShaderRegType::Const ||
                (p[0] & ShaderToken::RegNumMask) >= kPsConsts)
                return GpuStatus::InvalidCall;
            PixelProgram::Literal lit;
            lit.reg = u16(p[0] & ShaderToken::RegNumMask);
            std::memcpy(lit.v, p + 1, sizeof lit.v);
            program->literals.push_back(lit);
            continue;
        }
        PixelProgram::Step step;
        step.coIssue = coIssue;
        Instr& ins = step.ins;
        ins.op = u16(opcode);
        if (info->dstCount && !DecodeDst(p[0], ins.dst)) return GpuStatus::InvalidCall;
        for (u32 k = 0; k < info->srcCount; ++k)
            if (!DecodeSrc(p[info->dstCount + k], ins.src[k])) return GpuStatus::InvalidCall;

        const bool texture = IsTextureOp(opcode);
        if (padsNeeded && padsSeen < padsNeeded) {
            // Inside a matrix sequence only its next row may follow.
            bool pad = opcode == ShaderOp::TexM3x2Pad || opcode == ShaderOp::TexM3x3Pad;
            if (!pad || ins.dst.index != nextIndex) return GpuStatus::InvalidCall;
        }
        if (texture) {
            if (arithmeticSeen || coIssue || ins.dst.type != ShaderRegType::Texture || ins.dst.mask != 15 ||
                ins.dst.shift || ins.dst.saturate)
                return GpuStatus::InvalidCall;
            // A texture instruction reads registers of earlier stages only.
            if (info->srcCount && (ins.src[0].type != ShaderRegType::Texture || ins.src[0].index >= ins.dst.index))
                return GpuStatus::InvalidCall;
            if (opcode == ShaderOp::TexM3x3Spec && ins.src[1].type != ShaderRegType::Const)
                return GpuStatus::InvalidCall;
            const u32 t = ins.dst.index;
            switch (opcode) {
            case ShaderOp::TexM3x2Pad:
            case ShaderOp::TexM3x3Pad: {
                const u32 rows = opcode == ShaderOp::TexM3x2Pad ? 1 : 2;
                if (padsNeeded == 0) {
                    padsNeeded = rows;
                    padsSeen = 0;
                } else if (padsNeeded != rows) {
                    return GpuStatus::InvalidCall;
                }
                ++padsSeen;
                nextIndex = t + 1;
                if (nextIndex >= kPsTextures) return GpuStatus::InvalidCall;
                break;
            }
            case ShaderOp::TexM3x2Tex:
            case ShaderOp::TexM3x2Depth:
                if (padsNeeded != 1 || padsSeen != 1 || t != nextIndex) return GpuStatus::InvalidCall;
                padsNeeded = padsSeen = 0;
                break;
            case ShaderOp::TexM3x3Tex:
            case ShaderOp::TexM3x3Spec:
            case ShaderOp::TexM3x3VSpec:
            case ShaderOp::TexM3x3:
                if (padsNeeded != 2 || padsSeen != 2 || t != nextIndex) return GpuStatus::InvalidCall;
                padsNeeded = padsSeen = 0;
                break;
            default:
                if (padsNeeded) return GpuStatus::InvalidCall;
                break;
            }
            if (opcode != ShaderOp::TexReg2Ar && opcode != ShaderOp::TexReg2Gb && opcode != ShaderOp::TexReg2Rgb)
                program->coordSets |= u8(1u << t);
            if (opcode != ShaderOp::TexCoord && opcode != ShaderOp::TexKill && opcode != ShaderOp::TexM3x2Pad &&
                opcode != ShaderOp::TexM3x3Pad && opcode != ShaderOp::TexDp3 && opcode != ShaderOp::TexM3x3 &&
                opcode != ShaderOp::TexM3x2Depth)
                program->samplers |= u8(1u << t);
            if (opcode == ShaderOp::TexM3x3VSpec) program->coordSets |= u8(7u << (t - 2));
            if (opcode == ShaderOp::TexM3x2Depth) program->writesDepth = true;
            if (opcode == ShaderOp::TexKill) program->kills = true;
        } else {
            if (padsNeeded) return GpuStatus::InvalidCall;
            if (opcode == ShaderOp::Phase) return GpuStatus::InvalidCall;
            if (opcode != ShaderOp::Nop) arithmeticSeen = true;
            // cnd of these versions decides on r0.a.
            if (opcode == ShaderOp::Cnd &&
                (ins.src[0].type != ShaderRegType::Temp || ins.src[0].index != 0 || ins.src[0].sel[0] != 3))
                return GpuStatus::InvalidCall;
            if (coIssue) {
                // A pair writes colour in one half and alpha in the other.
                if (program->code.empty() || program->code.back().coIssue || opcode == ShaderOp::Nop)
                    return GpuStatus::InvalidCall;
                const Instr& first = program->code.back().ins;
                if (IsTextureOp(first.op) || first.op == ShaderOp::Nop) return GpuStatus::InvalidCall;
                const u32 a = first.dst.mask, b = ins.dst.mask;
                if (!((a == 7 && b == 8) || (a == 8 && b == 7))) return GpuStatus::InvalidCall;
            }
        }
        if (!coIssue) program->slots += info->slots;
        if (opcode != ShaderOp::Nop) program->code.push_back(step);
        else if (coIssue) return GpuStatus::InvalidCall;
    }
    if (padsNeeded) return GpuStatus::InvalidCall;
    if (maxSlots && program->slots > maxSlots) return GpuStatus::InvalidCall;
    program->tokenCount = i + 1;
    out = std::move(program);
    return GpuStatus::Ok;
}

namespace {

struct PixelMachine {
    const float (*consts)[4];
    const PixelInputs* in;
    float r[kPsTemps][4];
    float t[kPsTextures][4];
    float pad[2];  // dot products of the matrix rows before the last
    u32 padRegs[2];
    u32 pads = 0;
};

const float kZero4[4] = {0, 0, 0, 0};

// A value as stored: NaN and infinities count as 0 and the ends of the range.
inline float Keep(float f, bool saturate) {
    if (!(f == f)) return 0.0f;
    const float lo = saturate ? 0.0f : -kPsMaxValue, hi = saturate ? 1.0f : kPsMaxValue;
    return f < lo ? lo : (f > hi ? hi : f);
}

void Read(const PixelMachine& m, const Operand& o, float out[4]) {
    const float* reg;
    switch (o.type) {
    case ShaderRegType::Temp: reg = m.r[o.index]; break;
    case ShaderRegType::Texture: reg = m.t[o.index]; break;
    case ShaderRegType::Input: reg = m.in->color[o.index]; break;
    case ShaderRegType::Const: reg = m.consts[o.index]; break;
    default: reg = kZero4; break;
    }
    for (int i = 0; i < 4; ++i) {
        float x = reg[o.sel[i]];
        switch (o.srcMod) {
        case ShaderSrcMod::Negate: x = -x; break;
        case ShaderSrcMod::Bias: x = x - 0.5f; break;
        case ShaderSrcMod::BiasNegate: x = 0.5f - x; break;
        case ShaderSrcMod::Sign: x = 2.0f * x - 1.0f; break;
        case ShaderSrcMod::SignNegate: x = 1.0f - 2.0f * x; break;
        case ShaderSrcMod::Complement: x = 1.0f - x; break;
        default: break;
        }
        out[i] = x;
    }
}

float* Target(PixelMachine& m, const Operand& o) {
    return o.type == ShaderRegType::Temp ? m.r[o.index] : m.t[o.index];
}

void Write(PixelMachine& m, const Operand& d, const float res[4]) {
    float* to = Target(m, d);
    const float scale = d.shift == 1 ? 2.0f : d.shift == 2 ? 4.0f : d.shift == -1 ? 0.5f : 1.0f;
    for (int i = 0; i < 4; ++i)
        if (d.mask & (1 << i)) to[i] = Keep(res[i] * scale, d.saturate);
}

inline float Dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The coordinates of a set, divided for projection when the stage asks.
void Coords(const PixelInputs& in, u32 set, float out[4]) {
    std::memcpy(out, in.coord[set], 16);
    const s8 by = in.project[set];
    if (by >= 0) {
        const float q = in.coord[set][by];
        for (int i = 0; i < 3; ++i) out[i] = out[i] / q;
    }
}

void Sample(const PixelMachine& m, u32 stage, float u, float v, float w, float out[4]) {
    const float c[3] = {u, v, w};
    m.in->sample(m.in->context, stage, c, out);
}

void Arithmetic(const PixelMachine& m, const Instr& ins, float res[4]) {
    float a[4], b[4], c[4];
    switch (ins.op) {
    case ShaderOp::Mov: Read(m, ins.src[0], res); break;
    case ShaderOp::Add:
    case ShaderOp::Sub:
    case ShaderOp::Mul:
        Read(m, ins.src[0], a);
        Read(m, ins.src[1], b);
        for (int i = 0; i < 4; ++i)
            res[i] = ins.op == ShaderOp::Add ? a[i] + b[i] : ins.op == ShaderOp::Sub ? a[i] - b[i] : a[i] * b[i];
        break;
    case ShaderOp::Mad:
        Read(m, ins.src[0], a);
        Read(m, ins.src[1], b);
        Read(m, ins.src[2], c);
        for (int i = 0; i < 4; ++i) res[i] = a[i] * b[i] + c[i];
        break;
    case ShaderOp::Lrp:
        Read(m, ins.src[0], a);
        Read(m, ins.src[1], b);
        Read(m, ins.src[2], c);
        for (int i = 0; i < 4; ++i) res[i] = a[i] * b[i] + (1.0f - a[i]) * c[i];
        break;
    case ShaderOp::Dp3:
    case ShaderOp::Dp4: {
        Read(m, ins.src[0], a);
        Read(m, ins.src[1], b);
        float d = Dot3(a, b) + (ins.op == ShaderOp::Dp4 ? a[3] * b[3] : 0.0f);
        res[0] = res[1] = res[2] = res[3] = d;
        break;
    }
    case ShaderOp::Cnd:
    case ShaderOp::Cmp:
        Read(m, ins.src[0], a);
        Read(m, ins.src[1], b);
        Read(m, ins.src[2], c);
        for (int i = 0; i < 4; ++i) {
            bool first = ins.op == ShaderOp::Cnd ? a[i] > 0.5f : a[i] >= 0.0f;
            res[i] = first ? b[i] : c[i];
        }
        break;
    default: res[0] = res[1] = res[2] = res[3] = 0.0f; break;
    }
}

// Runs a texture instruction; false when it kills the pixel.
bool TextureStep(PixelMachine& m, const Instr& ins, PixelResult& out) {
    const PixelInputs& in = *m.in;
    const u32 t = ins.dst.index;
    float* dst = m.t[t];
    float s[4] = {0, 0, 0, 0}, c[4];
    if (ins.op != ShaderOp::Tex && ins.op != ShaderOp::TexCoord && ins.op != ShaderOp::TexKill) Read(m, ins.src[0], s);
    switch (ins.op) {
    case ShaderOp::Tex:
        Coords(in, t, c);
        Sample(m, t, c[0], c[1], c[2], dst);
        break;
    case ShaderOp::TexCoord:
        for (int i = 0; i < 3; ++i) dst[i] = Keep(in.coord[t][i], true);
        dst[3] = 1.0f;
        break;
    case ShaderOp::TexKill:
        for (int i = 0; i < 3; ++i)
            if (in.coord[t][i] < 0.0f) return false;
        break;
    case ShaderOp::TexBem:
    case ShaderOp::TexBemL: {
        Coords(in, t, c);
        const float* mat = in.bumpMat[t];
        const float u = c[0] + mat[0] * s[0] + mat[2] * s[1];
        const float v = c[1] + mat[1] * s[0] + mat[3] * s[1];
        Sample(m, t, u, v, 0.0f, dst);
        if (ins.op == ShaderOp::TexBemL) {
            const float l = Keep(s[2] * in.lumScale[t] + in.lumOffset[t], true);
            for (int i = 0; i < 3; ++i) dst[i] *= l;
        }
        break;
    }
    case ShaderOp::TexReg2Ar: Sample(m, t, s[3], s[0], 0.0f, dst); break;
    case ShaderOp::TexReg2Gb: Sample(m, t, s[1], s[2], 0.0f, dst); break;
    case ShaderOp::TexReg2Rgb: Sample(m, t, s[0], s[1], s[2], dst); break;
    case ShaderOp::TexM3x2Pad:
    case ShaderOp::TexM3x3Pad:
        if (m.pads < 2) {
            m.pad[m.pads] = Dot3(in.coord[t], s);
            m.padRegs[m.pads] = t;
            ++m.pads;
        }
        break;
    case ShaderOp::TexM3x2Tex:
        Sample(m, t, m.pad[0], Dot3(in.coord[t], s), 0.0f, dst);
        m.pads = 0;
        break;
    case ShaderOp::TexM3x2Depth: {
        const float z = m.pad[0], w = Dot3(in.coord[t], s);
        float d = w == 0.0f ? 1.0f : z / w;
        out.hasDepth = true;
        out.depth = Keep(d, true);
        dst[0] = dst[1] = dst[2] = dst[3] = 0.0f;
        m.pads = 0;
        break;
    }
    case ShaderOp::TexM3x3Tex:
    case ShaderOp::TexM3x3Spec:
    case ShaderOp::TexM3x3VSpec:
    case ShaderOp::TexM3x3: {
        const float n[3] = {m.pad[0], m.pad[1], Dot3(in.coord[t], s)};
        m.pads = 0;
        if (ins.op == ShaderOp::TexM3x3) {
            dst[0] = n[0], dst[1] = n[1], dst[2] = n[2], dst[3] = 1.0f;
            break;
        }
        if (ins.op == ShaderOp::TexM3x3Tex) {
            Sample(m, t, n[0], n[1], n[2], dst);
            break;
        }
        // Reflection of the eye vector about the normal.
        float e[4];
        if (ins.op == ShaderOp::TexM3x3Spec) {
            Read(m, ins.src[1], e);
        } else {
            e[0] = in.coord[m.padRegs[0]][3];
            e[1] = in.coord[m.padRegs[1]][3];
            e[2] = in.coord[t][3];
        }
        const float nn = Dot3(n, n), ne = Dot3(n, e);
        const float k = nn == 0.0f ? 0.0f : 2.0f * ne / nn;
        Sample(m, t, k * n[0] - e[0], k * n[1] - e[1], k * n[2] - e[2], dst);
        break;
    }
    case ShaderOp::TexDp3Tex: Sample(m, t, Dot3(in.coord[t], s), 0.0f, 0.0f, dst); break;
    case ShaderOp::TexDp3: dst[0] = dst[1] = dst[2] = dst[3] = Dot3(in.coord[t], s); break;
    default: break;
    }
    return true;
}

}  // namespace

void PixelProgramRun(const PixelProgram& program, const float (*consts)[4], const PixelInputs& in, PixelResult& out) {
    PixelMachine m;
    m.consts = consts;
    m.in = &in;
    std::memset(m.r, 0, sizeof m.r);
    std::memset(m.t, 0, sizeof m.t);
    m.pad[0] = m.pad[1] = 0.0f;
    m.padRegs[0] = m.padRegs[1] = 0;
    out.killed = false;
    out.hasDepth = false;
    out.depth = 0.0f;
    const size_t n = program.code.size();
    for (size_t i = 0; i < n; ++i) {
        const Instr& ins = program.code[i].ins;
        if (IsTextureOp(ins.op)) {
            if (!TextureStep(m, ins, out)) out.killed = true;
            continue;
        }
        float res[4];
        Arithmetic(m, ins, res);
        if (i + 1 < n && program.code[i + 1].coIssue) {
            // Both halves of a pair read the registers as they were before it.
            float second[4];
            Arithmetic(m, program.code[i + 1].ins, second);
            Write(m, ins.dst, res);
            Write(m, program.code[i + 1].ins.dst, second);
            ++i;
            continue;
        }
        Write(m, ins.dst, res);
    }
    for (int i = 0; i < 4; ++i) out.color[i] = Keep(m.r[0][i], true);
}

}  // namespace host::IGpu
