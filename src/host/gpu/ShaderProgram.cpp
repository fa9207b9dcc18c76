/*
 * Turns a vertex program's token stream into a list of checked instructions and interprets that
 * list for one vertex at a time. An opcode table gives the decoder the number of parameter tokens,
 * the slot cost and the program kinds of each instruction. Register types and index ranges are
 * settled once at decoding, so the interpreter uses destination indices unchecked; matrix rows and
 * relative constants are bounded while running. Literals from def are collected but not applied
 * here, so the caller puts them into the constants before a run. Registers live in a local
 * Machine, so no temporary passes from one vertex to the next.
 */
#include "host/gpu/ShaderProgram.h"

#include "host/gpu/ShaderTokens.h"

#include <cmath>
#include <cstring>

namespace host::IGpu {

namespace {

// V and P are both true and act as labels for the vertex and pixel columns below; N marks a kind
// that lacks the opcode.
constexpr bool V = true, P = true, N = false;

// The numbers are destinations, sources and slots. The decoder and ShaderDisassemble step through
// the stream by the first two, so a wrong count would misread the tokens after it: mad has 1 and
// 3, so 4 parameter tokens follow it. The extra tokens of dcl (1) and def (4) are not in the
// table; both callers add them.
const OpInfo kOps[] = {
    {ShaderOp::Nop, "nop", 0, 0, 1, V, P},
    {ShaderOp::Mov, "mov", 1, 1, 1, V, P},
    {ShaderOp::Add, "add", 1, 2, 1, V, P},
    {ShaderOp::Sub, "sub", 1, 2, 1, V, P},
    {ShaderOp::Mad, "mad", 1, 3, 1, V, P},
    {ShaderOp::Mul, "mul", 1, 2, 1, V, P},
    {ShaderOp::Rcp, "rcp", 1, 1, 1, V, N},
    {ShaderOp::Rsq, "rsq", 1, 1, 1, V, N},
    {ShaderOp::Dp3, "dp3", 1, 2, 1, V, P},
    {ShaderOp::Dp4, "dp4", 1, 2, 1, V, P},
    {ShaderOp::Min, "min", 1, 2, 1, V, N},
    {ShaderOp::Max, "max", 1, 2, 1, V, N},
    {ShaderOp::Slt, "slt", 1, 2, 1, V, N},
    {ShaderOp::Sge, "sge", 1, 2, 1, V, N},
    {ShaderOp::Exp, "exp", 1, 1, 10, V, N},
    {ShaderOp::Log, "log", 1, 1, 10, V, N},
    {ShaderOp::Lit, "lit", 1, 1, 3, V, N},
    {ShaderOp::Dst, "dst", 1, 2, 1, V, N},
    {ShaderOp::Lrp, "lrp", 1, 3, 1, N, P},
    {ShaderOp::Frc, "frc", 1, 1, 3, V, N},
    {ShaderOp::M4x4, "m4x4", 1, 2, 4, V, N},
    {ShaderOp::M4x3, "m4x3", 1, 2, 3, V, N},
    {ShaderOp::M3x4, "m3x4", 1, 2, 4, V, N},
    {ShaderOp::M3x3, "m3x3", 1, 2, 3, V, N},
    {ShaderOp::M3x2, "m3x2", 1, 2, 2, V, N},
    {ShaderOp::Dcl, "dcl", 1, 0, 0, V, N},
    {ShaderOp::Def, "def", 1, 0, 0, V, P},
    {ShaderOp::ExpP, "expp", 1, 1, 1, V, N},
    {ShaderOp::LogP, "logp", 1, 1, 1, V, N},
    {ShaderOp::TexCoord, "texcoord", 1, 0, 1, N, P},
    {ShaderOp::TexKill, "texkill", 1, 0, 1, N, P},
    {ShaderOp::Tex, "tex", 1, 0, 1, N, P},
    {ShaderOp::TexBem, "texbem", 1, 1, 1, N, P},
    {ShaderOp::TexBemL, "texbeml", 1, 1, 1, N, P},
    {ShaderOp::TexReg2Ar, "texreg2ar", 1, 1, 1, N, P},
    {ShaderOp::TexReg2Gb, "texreg2gb", 1, 1, 1, N, P},
    {ShaderOp::TexM3x2Pad, "texm3x2pad", 1, 1, 1, N, P},
    {ShaderOp::TexM3x2Tex, "texm3x2tex", 1, 1, 1, N, P},
    {ShaderOp::TexM3x3Pad, "texm3x3pad", 1, 1, 1, N, P},
    {ShaderOp::TexM3x3Tex, "texm3x3tex", 1, 1, 1, N, P},
    {ShaderOp::TexM3x3Spec, "texm3x3spec", 1, 2, 1, N, P},
    {ShaderOp::TexM3x3VSpec, "texm3x3vspec", 1, 1, 1, N, P},
    {ShaderOp::Cnd, "cnd", 1, 3, 1, N, P},
    {ShaderOp::TexReg2Rgb, "texreg2rgb", 1, 1, 1, N, P},
    {ShaderOp::TexDp3Tex, "texdp3tex", 1, 1, 1, N, P},
    {ShaderOp::TexM3x2Depth, "texm3x2depth", 1, 1, 1, N, P},
    {ShaderOp::TexDp3, "texdp3", 1, 1, 1, N, P},
    {ShaderOp::TexM3x3, "texm3x3", 1, 1, 1, N, P},
    {ShaderOp::Cmp, "cmp", 1, 3, 1, N, P},
    {ShaderOp::Phase, "phase", 0, 0, 0, N, P},
};

// The register type is split in two: bits 28-30 give its low three bits, and bits 11-12, moved
// down by 8, give bits 3 and 4. So 0x90000000 gives type 1 (Input).
u32 TokenType(u32 token) {
    return ((token & ShaderToken::TypeMask) >> ShaderToken::TypeShift) |
           ((token & ShaderToken::TypeMask2) >> ShaderToken::TypeShift2);
}

// False rejects the whole program. The index limits matter because VertexProgramRun picks the
// register or output by o.index without a check of its own.
bool DecodeDst(u32 token, Operand& o) {
    if (!(token & ShaderToken::Param)) return false;
    o.type = u8(TokenType(token));
    o.index = u16(token & ShaderToken::RegNumMask);
    o.mask = u8((token >> ShaderToken::WriteMaskShift) & 15);
    // The eight bits from bit 20 hold the 4-bit modifier and, from bit 24, the 4-bit shift, so one
    // test covers both.
    if ((token >> ShaderToken::DstModShift) & 0xFF) return false;  // no modifiers or shifts in vertex programs
    if (token & ShaderToken::Relative) return false;
    switch (o.type) {
    case ShaderRegType::Temp: return o.index < kVsTemps;
    case ShaderRegType::Addr: return o.index == 0;
    case ShaderRegType::RastOut: return o.index <= ShaderRastOut::PointSize;
    // The limit 2 here and 8 below are the array sizes of color and tex in VertexOut.
    case ShaderRegType::AttrOut: return o.index < 2;
    case ShaderRegType::TexCrdOut: return o.index < 8;
    default: return false;
    }
}

// Unlike a destination, a source may carry a swizzle, a negation and, for constants, relative
// addressing. Outputs and the address register are refused as sources.
bool DecodeSrc(u32 token, Operand& o) {
    if (!(token & ShaderToken::Param)) return false;
    o.type = u8(TokenType(token));
    o.index = u16(token & ShaderToken::RegNumMask);
    u32 sw = (token >> ShaderToken::SwizzleShift) & 255;
    // Two bits per component, x lowest: 0xE4 gives 0, 1, 2, 3 (unchanged), and 0x55 gives 1 four
    // times, which spreads y.
    for (int i = 0; i < 4; ++i) o.sel[i] = u8((sw >> (2 * i)) & 3);
    u32 mod = (token >> ShaderToken::SrcModShift) & 15;
    if (mod != ShaderSrcMod::None && mod != ShaderSrcMod::Negate) return false;
    o.negate = mod == ShaderSrcMod::Negate;
    o.relative = (token & ShaderToken::Relative) != 0;
    switch (o.type) {
    case ShaderRegType::Temp: return !o.relative && o.index < kVsTemps;
    case ShaderRegType::Input: return !o.relative && o.index < kVsInputs;
    // This checks the base index; with relative set, the final index depends on a0, so Fetch
    // bounds it at run time.
    case ShaderRegType::Const: return o.index < kVsConstants;
    default: return false;
    }
}

}  // namespace

// Returns a pointer into the static table, so the caller does not own it. The first match ends the
// search, so an opcode needs a single row with both flags right: lrp looked up for a vertex
// program gives null although its row exists.
const OpInfo* ShaderOpFind(u32 opcode, bool pixel) {
    for (const OpInfo& op : kOps)
        if (op.opcode == opcode) return (pixel ? op.pixel : op.vertex) ? &op : nullptr;
    return nullptr;
}

// Walks the stream once and builds into a local program that moves to out after the last check, so
// out is null after any failure. Comments are skipped, dcl and def go to their own lists, and the
// rest becomes code.
GpuStatus VertexProgramDecode(const u32* tokens, size_t count, u32 maxSlots, std::unique_ptr<VertexProgram>& out) {
    out.reset();
    // The shortest program is a version token and an end token.
    if (!tokens || count < 2) return GpuStatus::InvalidCall;
    if (tokens[0] != ShaderVersion::Vs11 && tokens[0] != ShaderVersion::Vs10) return GpuStatus::InvalidCall;
    auto program = std::make_unique<VertexProgram>();
    size_t i = 1;
    for (;;) {
        // Also catches a comment whose length leads past the end of the stream.
        if (i >= count) return GpuStatus::InvalidCall;  // no end token
        u32 token = tokens[i];
        u32 opcode = token & ShaderToken::OpcodeMask;
        if (opcode == ShaderOp::End) break;
        // Has to come before the test of the upper 16 bits, because a comment keeps its length
        // there: 0x0003FFFE skips itself and 3 more tokens.
        if (opcode == ShaderOp::Comment) {
            i += 1 + ((token & ShaderToken::CommentMask) >> ShaderToken::CommentShift);
            continue;
        }
        if (token & 0xFFFF0000u) return GpuStatus::InvalidCall;  // no controls or co-issue in vertex programs
        const OpInfo* info = ShaderOpFind(opcode, false);
        if (!info) return GpuStatus::InvalidCall;
        // dcl takes 2 tokens (usage, register) and def takes 5 (register, four floats); the others
        // follow the table.
        size_t need = info->dstCount + info->srcCount + (opcode == ShaderOp::Dcl ? 1 : 0) +
                      (opcode == ShaderOp::Def ? 4 : 0);
        // i + need is the index of the last parameter, so a value equal to count is already
        // outside: mad at 5 uses 6 to 9 and needs a count of at least 10.
        if (i + need >= count) return GpuStatus::InvalidCall;
        const u32* p = tokens + i + 1;
        // Advanced before the branches below, because dcl and def leave by continue.
        i += 1 + need;
        if (opcode == ShaderOp::Dcl) {
            if (!(p[0] & ShaderToken::Param) || !(p[1] & ShaderToken::Param)) return GpuStatus::InvalidCall;
            if (TokenType(p[1]) != ShaderRegType::Input) return GpuStatus::InvalidCall;
            u32 index = p[1] & ShaderToken::RegNumMask;
            if (index >= kVsInputs) return GpuStatus::InvalidCall;
            program->inputs.push_back({u8(p[0] & ShaderToken::DclUsageMask),
                                       u8((p[0] >> ShaderToken::DclIndexShift) & ShaderToken::DclIndexMask),
                                       u8(index)});
            continue;
        }
        if (opcode == ShaderOp::Def) {
            if (TokenType(p[0]) != ShaderRegType::Const || (p[0] & ShaderToken::RegNumMask) >= kVsConstants)
                return GpuStatus::InvalidCall;
            VertexProgram::Literal lit;
            lit.reg = u16(p[0] & ShaderToken::RegNumMask);
            // The four tokens are the raw bits of the floats, so they are copied rather than
            // converted.
            std::memcpy(lit.v, p + 1, sizeof lit.v);
            program->literals.push_back(lit);
            continue;
        }
        Instr ins;
        ins.op = u16(opcode);
        // The destination token comes first and the sources follow it. nop has neither, so ins
        // keeps its defaults and passes the checks.
        if (info->dstCount && !DecodeDst(p[0], ins.dst)) return GpuStatus::InvalidCall;
        for (u32 k = 0; k < info->srcCount; ++k)
            if (!DecodeSrc(p[info->dstCount + k], ins.src[k])) return GpuStatus::InvalidCall;
        // Only mov loads the address register.
        if (ins.dst.type == ShaderRegType::Addr && opcode != ShaderOp::Mov) return GpuStatus::InvalidCall;
        // dcl and def have already left by continue, so they cost nothing here, while m4x4 adds 4.
        // nop adds its 1 although it is not stored.
        program->slots += info->slots;
        if (opcode != ShaderOp::Nop) program->code.push_back(ins);
    }
    if (maxSlots && program->slots > maxSlots) return GpuStatus::InvalidCall;
    // i stands on the end token: a version, one mov with two parameters and the end give i = 4 and
    // a count of 5.
    program->tokenCount = i + 1;
    out = std::move(program);
    return GpuStatus::Ok;
}

namespace {

// Registers of one run. consts and inputs are borrowed from the caller; r and a0 have no initial
// values here, so VertexProgramRun must clear them.
struct Machine {
    const float (*consts)[4];
    const float (*inputs)[4];
    float r[kVsTemps][4];
    int a0[4];
};

// Takes the place of a register outside the file, so that Fetch applies swizzle and sign the same
// way in every case.
const float kZero[4] = {0, 0, 0, 0};

// Reads a source; rowOffset selects the following registers of a matrix operand.
inline void Fetch(const Machine& m, const Operand& o, u32 rowOffset, float out[4]) {
    const float* reg;
    switch (o.type) {
    // The decoder checked the first row alone: a matrix operand r30 with four rows reads r30 and
    // r31, then two rows of zeros.
    case ShaderRegType::Temp: reg = o.index + rowOffset < kVsTemps ? m.r[o.index + rowOffset] : kZero; break;
    case ShaderRegType::Input: reg = o.index + rowOffset < kVsInputs ? m.inputs[o.index + rowOffset] : kZero; break;
    default: {
        // A relative read outside the register file gives 0.
        s64 at = s64(o.index) + rowOffset + (o.relative ? m.a0[0] : 0);
        // The sum is signed and 64 bits wide, so a negative or huge a0.x cannot wrap into range:
        // c250 with a0.x = 10 gives 260 and reads zeros.
        reg = (at >= 0 && at < s64(kVsConstants)) ? m.consts[at] : kZero;
        break;
    }
    }
    // The swizzle picks the component, then the sign applies.
    for (int i = 0; i < 4; ++i) out[i] = o.negate ? -reg[o.sel[i]] : reg[o.sel[i]];
}

inline float Dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline float Dot4(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

inline void Fill(float out[4], float v) {
    out[0] = out[1] = out[2] = out[3] = v;
}

// Rounds towards minus infinity, so -1.5 gives -2 where a plain cast gives -1. NaN gives 0. The
// limits are tested before the cast because converting a value outside the int range is undefined,
// and double holds both limits exactly.
inline int FloorToInt(float f) {
    if (!(f == f)) return 0;
    double d = std::floor(double(f));
    if (d < -2147483648.0) return INT32_MIN;
    if (d > 2147483647.0) return INT32_MAX;
    return int(d);
}

float Saturate(float f) {
    if (!(f > 0.0f)) return 0.0f;  // NaN too
    return f < 1.0f ? f : 1.0f;
}

}  // namespace

// Each instruction copies its sources into a, b and c, computes four components into res, and a
// shared tail then writes those the mask selects. Because res is apart from the registers, mov r0,
// r0.yxzw swaps x and y correctly.
void VertexProgramRun(const VertexProgram& program, const float (*consts)[4], const float (*inputs)[4],
                      VertexOut& out) {
    Machine m;
    m.consts = consts;
    m.inputs = inputs;
    // A temporary read before it is written gives 0 instead of whatever was on the stack.
    std::memset(m.r, 0, sizeof m.r);
    m.a0[0] = m.a0[1] = m.a0[2] = m.a0[3] = 0;

    // These defaults stay in outputs the program does not write; a masked write keeps them in the
    // components it leaves out.
    Fill(out.pos, 0.0f);
    Fill(out.color[0], 1.0f);
    Fill(out.color[1], 0.0f);
    for (auto& t : out.tex) {
        Fill(t, 0.0f);
        t[3] = 1.0f;
    }
    out.fog = 1.0f;
    out.pointSize = 1.0f;

    float a[4], b[4], c[4], res[4];
    for (const Instr& ins : program.code) {
        switch (ins.op) {
        case ShaderOp::Mov:
            Fetch(m, ins.src[0], 0, res);
            break;
        case ShaderOp::Add:
        case ShaderOp::Sub:
        case ShaderOp::Mul:
        case ShaderOp::Min:
        case ShaderOp::Max:
        case ShaderOp::Slt:
        case ShaderOp::Sge:
            Fetch(m, ins.src[0], 0, a);
            Fetch(m, ins.src[1], 0, b);
            for (int i = 0; i < 4; ++i) {
                switch (ins.op) {
                case ShaderOp::Add: res[i] = a[i] + b[i]; break;
                case ShaderOp::Sub: res[i] = a[i] - b[i]; break;
                case ShaderOp::Mul: res[i] = a[i] * b[i]; break;
                // With a NaN on either side the comparison is false, so both min and max take the
                // second operand.
                case ShaderOp::Min: res[i] = a[i] < b[i] ? a[i] : b[i]; break;
                case ShaderOp::Max: res[i] = a[i] >= b[i] ? a[i] : b[i]; break;
                case ShaderOp::Slt: res[i] = a[i] < b[i] ? 1.0f : 0.0f; break;
                default: res[i] = a[i] >= b[i] ? 1.0f : 0.0f; break;
                }
            }
            break;
        case ShaderOp::Mad:
            Fetch(m, ins.src[0], 0, a);
            Fetch(m, ins.src[1], 0, b);
            Fetch(m, ins.src[2], 0, c);
            for (int i = 0; i < 4; ++i) res[i] = a[i] * b[i] + c[i];
            break;
        case ShaderOp::Dp3:
            Fetch(m, ins.src[0], 0, a);
            Fetch(m, ins.src[1], 0, b);
            // The scalar goes to all four components, so the write mask can put it in whichever it
            // names.
            Fill(res, Dot3(a, b));
            break;
        case ShaderOp::Dp4:
            Fetch(m, ins.src[0], 0, a);
            Fetch(m, ins.src[1], 0, b);
            Fill(res, Dot4(a, b));
            break;
        case ShaderOp::Rcp:
        case ShaderOp::Rsq: {
            Fetch(m, ins.src[0], 0, a);
            // Scalar instructions read the fourth component after the swizzle, so a source r0.xxxx
            // brings x here.
            float x = a[3];
            float v;
            // Zero is tested apart so that -0 also gives plus infinity, where 1 / -0 would give
            // minus infinity. rsq works on the magnitude: -4 gives 0.5.
            if (ins.op == ShaderOp::Rcp)
                v = x == 1.0f ? 1.0f : (x == 0.0f ? INFINITY : 1.0f / x);
            else
                v = x == 1.0f ? 1.0f : (x == 0.0f ? INFINITY : 1.0f / std::sqrt(std::fabs(x)));
            Fill(res, v);
            break;
        }
        case ShaderOp::Exp:
            Fetch(m, ins.src[0], 0, a);
            Fill(res, std::exp2(a[3]));
            break;
        case ShaderOp::Log: {
            Fetch(m, ins.src[0], 0, a);
            // The sign is dropped before the logarithm: -8 gives 3.
            float x = std::fabs(a[3]);
            Fill(res, x == 0.0f ? -INFINITY : std::log2(x));
            break;
        }
        case ShaderOp::ExpP: {
            Fetch(m, ins.src[0], 0, a);
            float x = a[3], fl = std::floor(x);
            // For x = 2.5 the result is (4, 0.5, about 5.657, 1): the power of the whole part, the
            // fraction, the full power and 1.
            res[0] = std::exp2(fl);
            res[1] = x - fl;
            res[2] = std::exp2(x);
            res[3] = 1.0f;
            break;
        }
        case ShaderOp::LogP: {
            Fetch(m, ins.src[0], 0, a);
            float x = std::fabs(a[3]);
            // Zero needs its own branch: log2 would give minus infinity, and the division below
            // would become 0 / 0, a NaN.
            if (x == 0.0f) {
                res[0] = res[2] = -INFINITY;
                res[1] = 1.0f;
            } else {
                // Splits x into exponent and mantissa: 10 gives e = 3 and 10 / 8 = 1.25, with the
                // full logarithm, about 3.32, in the third component.
                float e = std::floor(std::log2(x));
                res[0] = e;
                res[1] = x / std::exp2(e);
                res[2] = std::log2(x);
            }
            res[3] = 1.0f;
            break;
        }
        case ShaderOp::Lit: {
            Fetch(m, ins.src[0], 0, a);
            res[0] = 1.0f;
            res[1] = a[0] > 0.0f ? a[0] : 0.0f;
            res[2] = 0.0f;
            // Both must be positive, which also keeps pow away from a zero or negative base. A
            // source of (0.5, 0.5, 0, 2) gives (1, 0.5, 0.25, 1).
            if (a[0] > 0.0f && a[1] > 0.0f) {
                float power = a[3] < -128.0f ? -128.0f : (a[3] > 128.0f ? 128.0f : a[3]);
                res[2] = std::pow(a[1], power);
            }
            res[3] = 1.0f;
            break;
        }
        case ShaderOp::Dst:
            Fetch(m, ins.src[0], 0, a);
            Fetch(m, ins.src[1], 0, b);
            // With a = (-, d*d, d*d, -) and b = (-, 1/d, -, 1/d) this gives (1, d, d*d, 1/d), the
            // terms of a distance attenuation.
            res[0] = 1.0f;
            res[1] = a[1] * b[1];
            res[2] = a[2];
            res[3] = b[3];
            break;
        case ShaderOp::Frc:
            Fetch(m, ins.src[0], 0, a);
            // Subtracting the floor keeps the result from going negative: -1.25 gives 0.75.
            for (int i = 0; i < 4; ++i) res[i] = a[i] - std::floor(a[i]);
            break;
        case ShaderOp::M4x4:
        case ShaderOp::M4x3:
        case ShaderOp::M3x4:
        case ShaderOp::M3x3:
        case ShaderOp::M3x2: {
            // The first digit of the name is the length of the dot product and the second the
            // number of rows: m4x3 makes three Dot4 results.
            bool four = ins.op == ShaderOp::M4x4 || ins.op == ShaderOp::M4x3;
            u32 rows = (ins.op == ShaderOp::M4x4 || ins.op == ShaderOp::M3x4) ? 4
                       : ins.op == ShaderOp::M3x2                             ? 2
                                                                              : 3;
            Fetch(m, ins.src[0], 0, a);
            // Components past the last row stay 0, and they are still written if the mask includes
            // them.
            res[0] = res[1] = res[2] = res[3] = 0.0f;
            for (u32 row = 0; row < rows; ++row) {
                // Row n comes from the n-th register after the operand's own, with the same
                // swizzle, sign and relative offset for each row.
                Fetch(m, ins.src[1], row, b);
                res[row] = four ? Dot4(a, b) : Dot3(a, b);
            }
            break;
        }
        // Here continue belongs to the loop, so an opcode without a case writes no register.
        default:
            continue;
        }

        const Operand& d = ins.dst;
        float* target;
        float scratch[4];
        switch (d.type) {
        case ShaderRegType::Temp: target = m.r[d.index]; break;
        case ShaderRegType::Addr:
            // The address register takes the value rounded down.
            for (int i = 0; i < 4; ++i)
                if (d.mask & (1 << i)) m.a0[i] = FloorToInt(res[i]);
            // The integers are already stored, so the float write below is skipped.
            continue;
        case ShaderRegType::RastOut:
            if (d.index == ShaderRastOut::Position) {
                target = out.pos;
            } else {
                // Fog and point size are single floats: they take the x result, and a mask without
                // x leaves them unchanged.
                if (d.mask & 1) (d.index == ShaderRastOut::Fog ? out.fog : out.pointSize) = res[0];
                continue;
            }
            break;
        case ShaderRegType::AttrOut: target = out.color[d.index]; break;
        case ShaderRegType::TexCrdOut: target = out.tex[d.index]; break;
        // DecodeDst admits none of these types; the scratch array keeps target valid in any case.
        default: target = scratch; break;
        }
        for (int i = 0; i < 4; ++i)
            if (d.mask & (1 << i)) target[i] = res[i];
    }
    // Clamping once at the end is enough, since DecodeSrc refuses outputs as sources and no
    // instruction can see the unclamped colour.
    for (auto& col : out.color)
        for (float& f : col) f = Saturate(f);
}

}  // namespace host::IGpu
