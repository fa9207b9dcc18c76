// Pixel programs 1.1 to 1.3: decoding (once, at creation, with every register,
// pairing and sequence rule of those versions checked) and the per-pixel interpreter.

#include "host/gpu/GpuRaster.h"
#include "host/gpu/ShaderProgram.h"
#include "host/gpu/ShaderTokens.h"
#include "host/gpu/ShaderWriter.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstring>

namespace host::IGpu {

namespace {

// Decodes token streams into checked PixelPrograms and runs them over spans of up to kPsSpan
// pixels. DecodeSteps walks the tokens once and enforces the register and sequence rules that the
// run code relies on when it indexes its arrays. PixelProgramDecode then compares the decoded
// steps with a few known programs and tags a match with a kernel. PixelProgramRun sets up a
// per-thread PixelMachine, clears the registers named by readRegs, and runs either the kernel or
// the steps in order. Texture steps write t registers directly, arithmetic results go through
// Write, and r0 ends as the colour.
u32 TokenType(u32 token) {
    return ((token & ShaderToken::TypeMask) >> ShaderToken::TypeShift) |
           ((token & ShaderToken::TypeMask2) >> ShaderToken::TypeShift2);
}

// Depends on the numeric order of the ShaderOp values: inside the run from TexCoord to
// TexM3x3VSpec all but 75 count, and the ops numbered outside that run are named one by one. Both
// the decoder and the run loop branch on this answer, so a new texture op must be added here
// first.
bool IsTextureOp(u32 op) {
    return op >= ShaderOp::TexCoord && op <= ShaderOp::TexM3x3VSpec ? op != 75
           : op == ShaderOp::TexReg2Rgb || op == ShaderOp::TexDp3Tex || op == ShaderOp::TexM3x2Depth ||
                 op == ShaderOp::TexDp3 || op == ShaderOp::TexM3x3;
}

// The lowest minor version (1.x) that has the instruction.
u32 MinorVersionOf(u32 op) {
    // The default is no proof that an op exists, since DecodeSteps looks it up with ShaderOpFind
    // first. Phase yields 4, above the highest accepted minor version of 3, so it is refused by
    // the same comparison as the others.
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

// The bounds check behind each register access of the interpreter, which indexes without testing
// again. Inputs and constants are read-only, so they fail as destinations, and a register type not
// listed fails either way.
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
    // The shift is a signed four-bit power of two: 0, 1 and 2 scale the result by 1, 2 and 4, and
    // 15 stands for -1, which halves it. Write turns the stored value into the factor.
    u32 shift = (token >> ShaderToken::DstShiftShift) & 15;
    if (shift == 0 || shift == 1 || shift == 2) o.shift = s8(shift);
    else if (shift == 15) o.shift = -1;
    else return false;
    if (token & 0x0000E000u & ~ShaderToken::Relative) return false;  // reserved bits
    // An empty write mask is refused too, so each decoded destination changes at least one
    // component.
    return o.mask != 0 && RegisterInRange(o.type, o.index, true);
}

bool DecodeSrc(u32 token, Operand& o) {
    if (!(token & ShaderToken::Param) || (token & ShaderToken::Relative)) return false;
    o.type = u8(TokenType(token));
    o.index = u16(token & ShaderToken::RegNumMask);
    u32 sw = (token >> ShaderToken::SwizzleShift) & 255;
    // Versions 1.1 to 1.3 select all four components or replicate one.
    if (sw != ShaderToken::SwizzleIdentity && sw != 0x00 && sw != 0x55 && sw != 0xAA && sw != 0xFF) return false;
    // Two bits for each component, lowest first: 0x55 gives 1,1,1,1 (green everywhere) and 0xFF
    // gives 3,3,3,3 (alpha everywhere).
    for (int i = 0; i < 4; ++i) o.sel[i] = u8((sw >> (2 * i)) & 3);
    u32 mod = (token >> ShaderToken::SrcModShift) & 15;
    // Relies on Complement being the highest modifier these versions accept; larger values are
    // refused, so Read has a case for what is left.
    if (mod > ShaderSrcMod::Complement) return false;
    o.srcMod = u8(mod);
    return RegisterInRange(o.type, o.index, false);
}

}  // namespace

namespace {

// The bit of a temporary or texture register in PixelProgram::readRegs, or 0.
u8 RegBit(const Operand& o) {
    // Temporaries take bits 0 and 1 and textures start at bit 2, so t1 is 4 << 1 = 8.
    // PixelProgramRun walks the bits in the same layout when it clears registers, and the two must
    // agree.
    if (o.type == ShaderRegType::Temp) return u8(1u << o.index);
    if (o.type == ShaderRegType::Texture) return u8(4u << o.index);
    return 0;
}

// The registers some instruction reads before all their components were
// written, r0 with them when the program leaves part of it unwritten: these
// start each run as 0.
u8 ReadBeforeWritten(const std::vector<PixelProgram::Step>& code) {
    // A register enters whole once all four of its components have been written, perhaps by
    // several instructions. Until then any read of it is recorded in read.
    u8 read = 0, whole = 0;
    u8 written[8] = {};  // components written, by bit number
    for (size_t k = 0; k < code.size(); ++k) {
        // Both halves of a co-issued pair read the registers as they were before it.
        const size_t last = k + 1 < code.size() && code[k + 1].coIssue ? k + 1 : k;
        // Reads of the whole pair are gathered before its writes are counted. Otherwise a second
        // half that reads what the first half writes would look satisfied, though it really sees
        // the older value.
        for (size_t j = k; j <= last; ++j) {
            const Instr& ins = code[j].ins;
            const OpInfo* info = ShaderOpFind(ins.op, true);
            // The test goes by register, not by component: after a write to r1.rgb alone, a later
            // read of r1 still marks it, even if that read uses no alpha. This errs towards
            // clearing, which costs time but can't change a result.
            for (u32 q = 0; info && q < info->srcCount; ++q) read |= u8(RegBit(ins.src[q]) & ~whole);
        }
        for (size_t j = k; j <= last; ++j) {
            const Instr& ins = code[j].ins;
            // The pads and texkill leave their register as it was.
            if (ins.op == ShaderOp::TexM3x2Pad || ins.op == ShaderOp::TexM3x3Pad || ins.op == ShaderOp::TexKill)
                continue;
            const u8 bit = RegBit(ins.dst);
            if (!bit) continue;
            const int b = __builtin_ctz(bit);
            // A texture instruction fills all four components of its register, whereas arithmetic
            // adds just its mask, so a colour write (7) followed by an alpha write (8) makes 15.
            written[b] |= u8(IsTextureOp(ins.op) ? 15 : ins.dst.mask & 15);
            if (written[b] == 15) whole |= bit;
        }
        k = last;
    }
    // r0 is the output, so the end of the program counts as a read of it. Without this, an alpha
    // that is never written would show a leftover of an earlier run on the same thread.
    if (!(whole & 1)) read |= 1;
    return read;
}

}  // namespace

namespace {

// Returns the program in out, or leaves out null on failure. A maxSlots of 0 means no limit on
// instruction slots. The kernel field is not set here, because KernelFor calls this function as
// well.
GpuStatus DecodeSteps(const u32* tokens, size_t count, u32 maxSlots, std::unique_ptr<PixelProgram>& out) {
    out.reset();
    // The shortest stream is a version token and an end token.
    if (!tokens || count < 2) return GpuStatus::InvalidCall;
    const u32 version = tokens[0];
    if (version != ShaderVersion::Ps11 && version != ShaderVersion::Ps12 && version != ShaderVersion::Ps13)
        return GpuStatus::InvalidCall;
    const u32 minor = version & 255;
    auto program = std::make_unique<PixelProgram>();
    program->version = version;
    // Texture instructions must all precede the arithmetic ones; once this is set, a further
    // texture instruction is refused.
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
            // The length comes from the token itself and may lead past the end of the stream; the
            // bounds test at the top of the loop catches that before the next read.
            i += 1 + ((token & ShaderToken::CommentMask) >> ShaderToken::CommentShift);
            continue;
        }
        // Bits other than the opcode and the co-issue flag are refused, not ignored.
        if (token & ~(ShaderToken::OpcodeMask | ShaderToken::CoIssue)) return GpuStatus::InvalidCall;
        const OpInfo* info = ShaderOpFind(opcode, true);
        if (!info || MinorVersionOf(opcode) > minor) return GpuStatus::InvalidCall;
        const size_t need = info->dstCount + info->srcCount + (opcode == ShaderOp::Def ? 4 : 0);
        // count - i includes the instruction token itself, so equality already means one operand
        // too few. With i = 5 and count = 8, two operands fit at 6 and 7 but three do not. The
        // subtraction can't wrap, since i < count was tested above.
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
            // The four tokens are the bit patterns of floats and are copied unconverted. Literals
            // are only recorded here and produce no step; the run reads constants from the array
            // passed to it.
            std::memcpy(lit.v, p + 1, sizeof lit.v);
            program->literals.push_back(lit);
            continue;
        }
        PixelProgram::Step step;
        step.coIssue = coIssue;
        Instr& ins = step.ins;
        ins.op = u16(opcode);
        if (info->dstCount && !DecodeDst(p[0], ins.dst)) return GpuStatus::InvalidCall;
        for (u32 k = 0; k < info->srcCount; ++k) {
            // Source tokens follow the destination token, if the op has one, so the first source
            // is at p[0] or p[1] depending on dstCount.
            if (!DecodeSrc(p[info->dstCount + k], ins.src[k])) return GpuStatus::InvalidCall;
            if (ins.src[k].type == ShaderRegType::Input) program->colorsRead |= u8(1u << (ins.src[k].index & 1));
        }

        const bool texture = IsTextureOp(opcode);
        // Applies while rows are still owed. Once the last pad is in, padsSeen equals padsNeeded
        // and the checks for the closing instruction below take over.
        if (padsNeeded && padsSeen < padsNeeded) {
            // Inside a matrix sequence only its next row may follow.
            bool pad = opcode == ShaderOp::TexM3x2Pad || opcode == ShaderOp::TexM3x3Pad;
            if (!pad || ins.dst.index != nextIndex) return GpuStatus::InvalidCall;
        }
        if (texture) {
            // TextureStep writes registers directly, bypassing Write, so a partial mask, a shift
            // or saturation would have no effect there; they are refused here.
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
                // The number of pads due before the closing row: one for a two-row matrix, two for
                // a three-row one. For example, pads on t1 and t2 leave padsSeen = 2 and nextIndex
                // = 3, so only a three-row closing instruction on t3 completes the sequence.
                const u32 rows = opcode == ShaderOp::TexM3x2Pad ? 1 : 2;
                if (padsNeeded == 0) {
                    padsNeeded = rows;
                    padsSeen = 0;
                } else if (padsNeeded != rows) {
                    return GpuStatus::InvalidCall;
                }
                ++padsSeen;
                nextIndex = t + 1;
                // The closing row needs a register of its own, so a pad on the last texture
                // register can't lead to a valid program.
                if (nextIndex >= kPsTextures) return GpuStatus::InvalidCall;
                break;
            }
            case ShaderOp::TexM3x2Tex:
            case ShaderOp::TexM3x2Depth:
                // Asks for the exact count of pads, which also refuses a sequence with one pad too
                // many.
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
                // Catches an ordinary texture instruction placed after the last pad, where the
                // closing row was due.
                if (padsNeeded) return GpuStatus::InvalidCall;
                break;
            }
            u8 sets = 0;
            // These three take their coordinates from an earlier register's colour, so they use no
            // coordinate set.
            if (opcode != ShaderOp::TexReg2Ar && opcode != ShaderOp::TexReg2Gb && opcode != ShaderOp::TexReg2Rgb)
                sets |= u8(1u << t);
            // The eye vector comes from the fourth components of all three rows' sets. Here t is
            // 3, as two pads precede it and the first can't be on t0, so 7 << 1 = 14 marks sets 1,
            // 2 and 3 and the shift count is never negative.
            if (opcode == ShaderOp::TexM3x3VSpec) sets |= u8(7u << (t - 2));
            program->coordSets |= sets;
            if (opcode != ShaderOp::Tex) program->coordSetsWhole |= sets;
            // Names the ops for which TextureStep makes no call to Sample. Keep the two in step:
            // an op that samples but is listed here would leave its stage out of samplers.
            if (opcode != ShaderOp::TexCoord && opcode != ShaderOp::TexKill && opcode != ShaderOp::TexM3x2Pad &&
                opcode != ShaderOp::TexM3x3Pad && opcode != ShaderOp::TexDp3 && opcode != ShaderOp::TexM3x3 &&
                opcode != ShaderOp::TexM3x2Depth)
                program->samplers |= u8(1u << t);
            if (opcode == ShaderOp::TexM3x2Depth) program->writesDepth = true;
            if (opcode == ShaderOp::TexKill) program->kills = true;
        } else {
            if (padsNeeded) return GpuStatus::InvalidCall;
            if (opcode == ShaderOp::Phase) return GpuStatus::InvalidCall;
            // A nop does not close the texture part, so texture instructions may still follow it.
            if (opcode != ShaderOp::Nop) arithmeticSeen = true;
            // cnd of these versions decides on r0.a.
            if (opcode == ShaderOp::Cnd &&
                (ins.src[0].type != ShaderRegType::Temp || ins.src[0].index != 0 || ins.src[0].sel[0] != 3))
                return GpuStatus::InvalidCall;
            // A co-issued step is the second half of a pair, and the step stored before it is the
            // first. That one may not be a second half itself, so pairs can't chain into threes.
            if (coIssue) {
                // A pair writes colour in one half and alpha in the other.
                if (program->code.empty() || program->code.back().coIssue || opcode == ShaderOp::Nop)
                    return GpuStatus::InvalidCall;
                const Instr& first = program->code.back().ins;
                if (IsTextureOp(first.op) || first.op == ShaderOp::Nop) return GpuStatus::InvalidCall;
                // Mask 7 is the three colour components and 8 is alpha. Either half may come
                // first, but together they must cover all four without overlap, so the order of
                // the two writes can't matter.
                const u32 a = first.dst.mask, b = ins.dst.mask;
                if (!((a == 7 && b == 8) || (a == 8 && b == 7))) return GpuStatus::InvalidCall;
            }
        }
        // The second half of a pair shares the slot of the first and adds nothing to the total.
        if (!coIssue) program->slots += info->slots;
        if (opcode != ShaderOp::Nop) program->code.push_back(step);
        else if (coIssue) return GpuStatus::InvalidCall;
    }
    if (padsNeeded) return GpuStatus::InvalidCall;
    if (maxSlots && program->slots > maxSlots) return GpuStatus::InvalidCall;
    // Needs the finished step list, since the look-ahead for pairs and the final test of r0 depend
    // on the whole program.
    program->readRegs = ReadBeforeWritten(program->code);
    // i stands on the end token here, so the count includes it. Tokens after it are not looked at.
    program->tokenCount = i + 1;
    out = std::move(program);
    return GpuStatus::Ok;
}

// ---- Kernels ----
// The programs that draw most of a world frame's pixels (the terrain's layers and
// the sky's clouds) run as fixed code: the interpreter's operations in its order,
// four pixels to a vector, without its passes over whole arrays for each operand.

enum Kernel : u8 { kNoKernel, kTerrainHigh, kTerrainLow, kSkyLayer };

using R = ShaderReg;

// The programs as their authors write them, each with its kernel.
std::vector<std::pair<Kernel, std::vector<u32>>> KernelPrograms() {
    // These pass through the same decoder as any other program, so matching compares decoded steps
    // with decoded steps. RunKernel repeats each one by hand; changing a program here means
    // changing its case there.
    std::vector<std::pair<Kernel, std::vector<u32>>> out;
    {
        ShaderWriter w(ShaderVersion::Ps11);
        w.tex(R::t(0)).tex(R::t(1)).tex(R::t(2)).tex(R::t(3));
        // lrp is x * y + (1 - x) * z, so the second layer covers the first by its own alpha, and
        // the next line lays the third over that result.
        w.lrp(R::r(1), R::t(1).swz("a"), R::t(1), R::t(0));
        w.lrp(R::r(1), R::t(2).swz("a"), R::t(2), R::r(1));
        // The blended layers are multiplied by each of the two input colours, and the last lrp
        // picks between the products by the alpha of t3: 1 gives the v1 product, 0 the v0 product.
        w.mul(R::r(0), R::v(0), R::r(1));
        w.mul(R::r(1), R::v(1), R::r(1));
        w.lrp(R::r(0), R::t(3).swz("a"), R::r(1), R::r(0));
        out.push_back({kTerrainHigh, w.finish()});
    }
    {
        ShaderWriter w(ShaderVersion::Ps11);
        w.tex(R::t(0)).tex(R::t(1));
        w.mul(R::r(0), R::v(0), R::t(0));
        w.mul(R::t(0), R::v(1), R::t(0));
        w.lrp(R::r(0), R::t(1).swz("a"), R::t(0), R::r(0));
        out.push_back({kTerrainLow, w.finish()});
    }
    {
        ShaderWriter w(ShaderVersion::Ps11);
        w.tex(R::t(0)).tex(R::t(1));
        // Scales the first layer by its own alpha, including the alpha component, which is
        // therefore squared: 0.5 becomes 0.25.
        w.mul(R::t(0), R::t(0), R::t(0).swz("a"));
        w.lrp(R::r(0), R::t(1).swz("a"), R::t(1), R::t(0));
        out.push_back({kSkyLayer, w.finish()});
    }
    return out;
}

// A field missing from this comparison would let a program that computes something else be run by
// a kernel.
bool SameOperand(const Operand& a, const Operand& b) {
    return a.type == b.type && a.index == b.index && a.mask == b.mask && std::memcmp(a.sel, b.sel, 4) == 0 &&
           a.negate == b.negate && a.relative == b.relative && a.srcMod == b.srcMod && a.shift == b.shift &&
           a.saturate == b.saturate;
}

// The match is exact in order and registers: a program with the same result but other temporaries
// stays with the interpreter. Version and literals are not compared, and the known programs read
// no constants. All three source slots are compared, including those an op doesn't use.
bool SameSteps(const std::vector<PixelProgram::Step>& a, const std::vector<PixelProgram::Step>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        const Instr &x = a[k].ins, &y = b[k].ins;
        if (a[k].coIssue != b[k].coIssue || x.op != y.op || !SameOperand(x.dst, y.dst)) return false;
        for (int q = 0; q < 3; ++q)
            if (!SameOperand(x.src[q], y.src[q])) return false;
    }
    return true;
}

u8 KernelFor(const PixelProgram& program) {
    struct Known {
        Kernel kernel;
        std::unique_ptr<PixelProgram> program;
    };
    // Built on the first call and kept for later ones; the language makes this initialisation
    // happen once even when several threads arrive together.
    static const std::vector<Known> known = [] {
        std::vector<Known> list;
        for (auto& [kernel, tokens] : KernelPrograms()) {
            Known k{kernel, nullptr};
            // Must be DecodeSteps and not PixelProgramDecode, which would call KernelFor again
            // while this static list is still being initialised. A program that fails to decode is
            // left out and simply never matches.
            if (DecodeSteps(tokens.data(), tokens.size(), 0, k.program) == GpuStatus::Ok) list.push_back(std::move(k));
        }
        return list;
    }();
    for (const Known& k : known)
        if (SameSteps(program.code, k.program->code)) return k.kernel;
    return kNoKernel;
}

}  // namespace

GpuStatus PixelProgramDecode(const u32* tokens, size_t count, u32 maxSlots, std::unique_ptr<PixelProgram>& out) {
    const GpuStatus status = DecodeSteps(tokens, count, maxSlots, out);
    // out is null after a failed decode, so the kernel is chosen only for a valid program.
    if (out) out->kernel = KernelFor(*out);
    return status;
}

namespace {

constexpr int N = kPsSpan;
using Lanes = float[N];

// Registers are stored by component and then by pixel, so each operation is a loop over
// neighbouring floats. consts and in are borrowed from the caller and are set anew for each run.
struct PixelMachine {
    const float (*consts)[4];
    const PixelInputs* in;
    int n;
    // Input lanes are read up to this count in several loops: with n = 5 the colours and
    // coordinates of 8 lanes are touched, so those arrays must extend that far.
    int len;  // lanes computed: n rounded up to whole vectors
    float r[kPsTemps][4][N];
    float t[kPsTextures][4][N];
    float pad[2][N];  // dot products of the matrix rows before the last
    // The coordinate set each pad used, kept because TexM3x3VSpec needs the fourth components of
    // those sets later.
    u32 padRegs[2];
    u32 pads = 0;
};

// A value as stored: NaN and infinities count as 0 and the ends of the range.
inline float Keep(float f, bool saturate) {
    // Has to come first: comparisons with NaN are false, so the clamp below would return it
    // unchanged.
    if (!(f == f)) return 0.0f;
    const float lo = saturate ? 0.0f : -kPsMaxValue, hi = saturate ? 1.0f : kPsMaxValue;
    return f < lo ? lo : (f > hi ? hi : f);
}

// Keep over whole lanes, of the values times scale.
void KeepLanes(const float* in, float scale, bool saturate, float* out, int len) {
    const float lo = saturate ? 0.0f : -kPsMaxValue, hi = saturate ? 1.0f : kPsMaxValue;
#if defined(__SSE2__)
    static_assert(N % 4 == 0);
    const __m128 vs = _mm_set1_ps(scale), vlo = _mm_set1_ps(lo), vhi = _mm_set1_ps(hi);
    for (int p = 0; p < len; p += 4) {
        __m128 x = _mm_mul_ps(_mm_loadu_ps(in + p), vs);
        // Must precede the clamp: _mm_max_ps returns its second operand when the first is NaN, so
        // a NaN would turn into the lower limit, -kPsMaxValue when not saturating, instead of 0.
        x = _mm_and_ps(x, _mm_cmpord_ps(x, x));  // NaN to 0
        _mm_storeu_ps(out + p, _mm_min_ps(_mm_max_ps(x, vlo), vhi));
    }
#else
    for (int p = 0; p < len; ++p) out[p] = Keep(in[p] * scale, saturate);
#endif
}

// A source operand's four components, swizzled, with its modifier applied.
// Without a modifier the components point at the registers themselves.
struct Source {
    // These point either into the machine's registers or into scratch below. They follow later
    // writes to the register, and a copied Source would still point at the scratch of the old one.
    const float* c[4];
    float scratch[4][N];
};

// Only the components in mask are read; the others are left unset.
void Read(const PixelMachine& m, const Operand& o, Source& out, u32 mask = 15) {
    const float* reg[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (!(mask & (1u << i))) continue;
        // The mask goes by result component and the selector then names the register component, so
        // writing only alpha from a blue-replicated source reads component 2 and nothing else.
        const u32 k = o.sel[i];
        switch (o.type) {
        case ShaderRegType::Temp: reg[i] = m.r[o.index][k]; break;
        case ShaderRegType::Texture: reg[i] = m.t[o.index][k]; break;
        case ShaderRegType::Input: reg[i] = m.in->color[o.index][k]; break;
        default: {
            // A constant is the same in every pixel: spread it.
            const float x = o.type == ShaderRegType::Const ? m.consts[o.index][k] : 0.0f;
            std::fill(out.scratch[i], out.scratch[i] + m.len, x);
            reg[i] = out.scratch[i];
            break;
        }
        }
    }
    if (o.srcMod == ShaderSrcMod::None) {
        for (int i = 0; i < 4; ++i) out.c[i] = reg[i];
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (!(mask & (1u << i))) continue;
        const float* x = reg[i];
        // For a constant, x is already this same scratch row. The loops work element by element,
        // so modifying it in place is fine.
        float* y = out.scratch[i];
        // With x = 0.75, Bias gives 0.25, Sign gives 0.5 and Complement gives 0.25; BiasNegate and
        // SignNegate give -0.25 and -0.5. Nothing is clamped here; that happens when the result is
        // stored.
        switch (o.srcMod) {
        case ShaderSrcMod::Negate: for (int p = 0; p < m.len; ++p) y[p] = -x[p]; break;
        case ShaderSrcMod::Bias: for (int p = 0; p < m.len; ++p) y[p] = x[p] - 0.5f; break;
        case ShaderSrcMod::BiasNegate: for (int p = 0; p < m.len; ++p) y[p] = 0.5f - x[p]; break;
        case ShaderSrcMod::Sign: for (int p = 0; p < m.len; ++p) y[p] = 2.0f * x[p] - 1.0f; break;
        case ShaderSrcMod::SignNegate: for (int p = 0; p < m.len; ++p) y[p] = 1.0f - 2.0f * x[p]; break;
        case ShaderSrcMod::Complement: for (int p = 0; p < m.len; ++p) y[p] = 1.0f - x[p]; break;
        default: std::copy(x, x + N, y); break;
        }
        out.c[i] = y;
    }
}

// Whatever is not a temporary is taken as a texture register, which holds because decoding admits
// no other destination.
float (*Target(PixelMachine& m, const Operand& o))[N] {
    return o.type == ShaderRegType::Temp ? m.r[o.index] : m.t[o.index];
}

// Stores results that were fully computed beforehand, so an instruction may name the same register
// as source and destination.
KV_GPU_CLONES
void Write(PixelMachine& m, const Operand& d, const float (*res)[N]) {
    float (*to)[N] = Target(m, d);
    // The scale is applied before the clamp: 0.7 with shift 1 and saturation becomes 1.4 and is
    // stored as 1.
    const float scale = d.shift == 1 ? 2.0f : d.shift == 2 ? 4.0f : d.shift == -1 ? 0.5f : 1.0f;
    for (int i = 0; i < 4; ++i) {
        if (!(d.mask & (1 << i))) continue;
        KeepLanes(res[i], scale, d.saturate, to[i], m.len);
    }
}

inline float Dot3(float a0, float a1, float a2, float b0, float b1, float b2) {
    return a0 * b0 + a1 * b1 + a2 * b2;
}

// Dot products of a coordinate set with the first three components of s.
void Dot3Run(const PixelMachine& m, u32 set, const float (*s)[N], float* out) {
    // Takes the set as it stands, without the projection that Coords applies.
    const float* const* c = m.in->coord[set];
    for (int p = 0; p < m.len; ++p) out[p] = Dot3(c[0][p], c[1][p], c[2][p], s[0][p], s[1][p], s[2][p]);
}

// The coordinates of a set, divided for projection when the stage asks.
void Coords(const PixelMachine& m, u32 set, float (*out)[N]) {
    const PixelInputs& in = *m.in;
    // Names the component to divide by, with a negative value for none. With 3, the set (2, 4, 1,
    // 2) gives (1, 2, 0.5).
    const s8 by = in.project[set];
    for (int i = 0; i < 3; ++i) {
        const float* c = in.coord[set][i];
        if (by >= 0) {
            const float* q = in.coord[set][by];
            for (int p = 0; p < m.len; ++p) out[i][p] = c[p] / q[p];
        } else {
            std::copy(c, c + m.n, out[i]);
        }
    }
}

void Sample(const PixelMachine& m, u32 stage, const float* u, const float* v, const float* w, float (*out)[N]) {
    const float* const c[3] = {u, v, w};
    float* const o[4] = {out[0], out[1], out[2], out[3]};
    // The sampler is told n, not len, so it is asked only for the real pixels, and it receives
    // pointers to the rows of the destination.
    m.in->sample(m.in->context, stage, c, m.n, o);
}

// Computes the components the destination keeps (all four for the dot products,
// which write one value everywhere).
KV_GPU_CLONES
void Arithmetic(const PixelMachine& m, const Instr& ins, float (*res)[N]) {
    Source a, b, c;
    // Components outside the mask are not computed and stay unset in res; Write skips the same
    // ones.
    const u32 mask = ins.dst.mask & 15;
    switch (ins.op) {
    case ShaderOp::Mov:
        Read(m, ins.src[0], a, mask);
        for (int i = 0; i < 4; ++i)
            if (mask & (1u << i)) std::copy(a.c[i], a.c[i] + m.len, res[i]);
        break;
    case ShaderOp::Add:
    case ShaderOp::Sub:
    case ShaderOp::Mul:
        Read(m, ins.src[0], a, mask);
        Read(m, ins.src[1], b, mask);
        for (int i = 0; i < 4; ++i) {
            if (!(mask & (1u << i))) continue;
            const float *x = a.c[i], *y = b.c[i];
            float* r = res[i];
            if (ins.op == ShaderOp::Add)
                for (int p = 0; p < m.len; ++p) r[p] = x[p] + y[p];
            else if (ins.op == ShaderOp::Sub)
                for (int p = 0; p < m.len; ++p) r[p] = x[p] - y[p];
            else
                for (int p = 0; p < m.len; ++p) r[p] = x[p] * y[p];
        }
        break;
    case ShaderOp::Mad:
    case ShaderOp::Lrp:
        Read(m, ins.src[0], a, mask);
        Read(m, ins.src[1], b, mask);
        Read(m, ins.src[2], c, mask);
        for (int i = 0; i < 4; ++i) {
            if (!(mask & (1u << i))) continue;
            const float *x = a.c[i], *y = b.c[i], *z = c.c[i];
            float* r = res[i];
            // With x = 0.25, y = 0.8 and z = 0.4, Lrp gives 0.2 + 0.3 = 0.5.
            if (ins.op == ShaderOp::Mad)
                for (int p = 0; p < m.len; ++p) r[p] = x[p] * y[p] + z[p];
            else
                for (int p = 0; p < m.len; ++p) r[p] = x[p] * y[p] + (1.0f - x[p]) * z[p];
        }
        break;
    case ShaderOp::Dp3:
    case ShaderOp::Dp4: {
        // Reads all components regardless of the mask: a dot product stored only to alpha still
        // needs the first three of each source.
        Read(m, ins.src[0], a);
        Read(m, ins.src[1], b);
        const bool four = ins.op == ShaderOp::Dp4;
        for (int p = 0; p < m.len; ++p) {
            const float d = Dot3(a.c[0][p], a.c[1][p], a.c[2][p], b.c[0][p], b.c[1][p], b.c[2][p]) +
                            (four ? a.c[3][p] * b.c[3][p] : 0.0f);
            res[0][p] = res[1][p] = res[2][p] = res[3][p] = d;
        }
        break;
    }
    case ShaderOp::Cnd:
    case ShaderOp::Cmp:
        Read(m, ins.src[0], a, mask);
        Read(m, ins.src[1], b, mask);
        Read(m, ins.src[2], c, mask);
        for (int i = 0; i < 4; ++i) {
            if (!(mask & (1u << i))) continue;
            const float *x = a.c[i], *y = b.c[i], *z = c.c[i];
            float* r = res[i];
            // The limits differ: Cnd needs more than 0.5, so exactly 0.5 picks the third source,
            // while Cmp accepts 0 itself and picks the second.
            if (ins.op == ShaderOp::Cnd)
                for (int p = 0; p < m.len; ++p) r[p] = x[p] > 0.5f ? y[p] : z[p];
            else
                for (int p = 0; p < m.len; ++p) r[p] = x[p] >= 0.0f ? y[p] : z[p];
        }
        break;
    // An op without a case yields 0, so Write never stores leftovers from the stack.
    default:
        for (int i = 0; i < 4; ++i) std::fill(res[i], res[i] + N, 0.0f);
        break;
    }
}

// Runs a texture instruction; pixels it kills are marked in out.killed.
void TextureStep(PixelMachine& m, const Instr& ins, PixelResult& out) {
    const PixelInputs& in = *m.in;
    // One number serves as destination register, texture stage and coordinate set.
    const u32 t = ins.dst.index;
    float (*dst)[N] = m.t[t];
    float s[4][N], c[3][N];
    const bool readsSource = ins.op != ShaderOp::Tex && ins.op != ShaderOp::TexCoord && ins.op != ShaderOp::TexKill;
    if (readsSource) {
        Source src;
        Read(m, ins.src[0], src);
        for (int i = 0; i < 4; ++i) std::copy(src.c[i], src.c[i] + N, s[i]);
    }
    switch (ins.op) {
    case ShaderOp::Tex:
        Coords(m, t, c);
        Sample(m, t, c[0], c[1], c[2], dst);
        break;
    case ShaderOp::TexCoord:
        // The coordinates are clamped to 0..1 as they enter the register, and alpha is set to 1.
        for (int i = 0; i < 3; ++i)
            for (int p = 0; p < m.len; ++p) dst[i][p] = Keep(in.coord[t][i][p], true);
        std::fill(dst[3], dst[3] + N, 1.0f);
        break;
    case ShaderOp::TexKill:
        // One negative value among the first three components is enough. The flag is only ever set
        // here, so several kills add up, and a killed pixel still goes through the remaining
        // steps.
        for (int i = 0; i < 3; ++i)
            for (int p = 0; p < m.len; ++p)
                if (in.coord[t][i][p] < 0.0f) out.killed[p] = true;
        break;
    case ShaderOp::TexBem:
    case ShaderOp::TexBemL: {
        Coords(m, t, c);
        // The matrix is used by columns: with coordinates (0.5, 0.5), source (0.1, 0.2) and mat
        // {1, 2, 3, 4}, u is 0.5 + 0.1 + 0.6 = 1.2 and v is 0.5 + 0.2 + 0.8 = 1.5.
        const float* mat = in.bumpMat[t];
        for (int p = 0; p < m.len; ++p) {
            const float u = c[0][p] + mat[0] * s[0][p] + mat[2] * s[1][p];
            const float v = c[1][p] + mat[1] * s[0][p] + mat[3] * s[1][p];
            c[0][p] = u;
            c[1][p] = v;
            c[2][p] = 0.0f;
        }
        Sample(m, t, c[0], c[1], c[2], dst);
        if (ins.op == ShaderOp::TexBemL) {
            for (int p = 0; p < m.len; ++p) {
                // The source's third component becomes a brightness in 0..1 that scales the
                // sampled colour; alpha keeps its sampled value.
                const float l = Keep(s[2][p] * in.lumScale[t] + in.lumOffset[t], true);
                for (int i = 0; i < 3; ++i) dst[i][p] *= l;
            }
        }
        break;
    }
    case ShaderOp::TexReg2Ar:
    case ShaderOp::TexReg2Gb:
    case ShaderOp::TexReg2Rgb: {
        // TexReg2Ar looks up with alpha as u and red as v, TexReg2Gb with green and blue.
        // TexReg2Rgb passes all three colour components and does not use these indices.
        const int u = ins.op == ShaderOp::TexReg2Ar ? 3 : ins.op == ShaderOp::TexReg2Gb ? 1 : 0;
        const int v = ins.op == ShaderOp::TexReg2Ar ? 0 : u + 1;
        if (ins.op == ShaderOp::TexReg2Rgb) {
            Sample(m, t, s[0], s[1], s[2], dst);
        } else {
            std::fill(c[2], c[2] + N, 0.0f);
            Sample(m, t, s[u], s[v], c[2], dst);
        }
        break;
    }
    case ShaderOp::TexM3x2Pad:
    case ShaderOp::TexM3x3Pad:
        // Rows are kept in order of arrival, so pad[0] is the first row. The limit is the size of
        // the pad array.
        if (m.pads < 2) {
            Dot3Run(m, t, s, m.pad[m.pads]);
            m.padRegs[m.pads] = t;
            ++m.pads;
        }
        break;
    case ShaderOp::TexM3x2Tex:
        Dot3Run(m, t, s, c[1]);
        std::fill(c[2], c[2] + N, 0.0f);
        Sample(m, t, m.pad[0], c[1], c[2], dst);
        m.pads = 0;
        break;
    case ShaderOp::TexM3x2Depth: {
        Dot3Run(m, t, s, c[1]);
        for (int p = 0; p < m.len; ++p) {
            // The first row is the numerator and this row the divisor: 0.5 over 2 gives a depth of
            // 0.25. A divisor of 0 gives 1 instead of an infinity or NaN.
            const float z = m.pad[0][p], w = c[1][p];
            out.depth[p] = Keep(w == 0.0f ? 1.0f : z / w, true);
        }
        out.hasDepth = true;
        for (int i = 0; i < 4; ++i) std::fill(dst[i], dst[i] + N, 0.0f);
        m.pads = 0;
        break;
    }
    case ShaderOp::TexM3x3Tex:
    case ShaderOp::TexM3x3Spec:
    case ShaderOp::TexM3x3VSpec:
    case ShaderOp::TexM3x3: {
        float nz[N];
        Dot3Run(m, t, s, nz);
        // The three rows in order form x, y and z of the transformed vector. Resetting the pad
        // count afterwards leaves the values in place, so they can still be read below.
        const float* nv[3] = {m.pad[0], m.pad[1], nz};
        m.pads = 0;
        if (ins.op == ShaderOp::TexM3x3) {
            for (int i = 0; i < 3; ++i) std::copy(nv[i], nv[i] + N, dst[i]);
            std::fill(dst[3], dst[3] + N, 1.0f);
            break;
        }
        if (ins.op == ShaderOp::TexM3x3Tex) {
            for (int i = 0; i < 3; ++i) std::copy(nv[i], nv[i] + N, c[i]);
            Sample(m, t, c[0], c[1], c[2], dst);
            break;
        }
        // Reflection of the eye vector about the normal.
        const float* e[3];
        Source eye;
        // The eye vector is a constant for TexM3x3Spec; otherwise it is put together from the
        // fourth component of each row's coordinate set, pixel by pixel.
        if (ins.op == ShaderOp::TexM3x3Spec) {
            Read(m, ins.src[1], eye);
            for (int i = 0; i < 3; ++i) e[i] = eye.c[i];
        } else {
            e[0] = in.coord[m.padRegs[0]][3];
            e[1] = in.coord[m.padRegs[1]][3];
            e[2] = in.coord[t][3];
        }
        for (int p = 0; p < m.len; ++p) {
            const float n0 = nv[0][p], n1 = nv[1][p], n2 = nv[2][p];
            const float nn = Dot3(n0, n1, n2, n0, n1, n2), ne = Dot3(n0, n1, n2, e[0][p], e[1][p], e[2][p]);
            // Dividing by the squared length means the normal needn't be of unit length: N = (0,
            // 0, 2) and E = (1, 0, 1) give k = 2 * 2 / 4 = 1 and the reflection (-1, 0, 1). A zero
            // normal gives k = 0 and so -E.
            const float k = nn == 0.0f ? 0.0f : 2.0f * ne / nn;
            c[0][p] = k * n0 - e[0][p];
            c[1][p] = k * n1 - e[1][p];
            c[2][p] = k * n2 - e[2][p];
        }
        Sample(m, t, c[0], c[1], c[2], dst);
        break;
    }
    case ShaderOp::TexDp3Tex:
        Dot3Run(m, t, s, c[0]);
        std::fill(c[1], c[1] + N, 0.0f);
        std::fill(c[2], c[2] + N, 0.0f);
        Sample(m, t, c[0], c[1], c[2], dst);
        break;
    case ShaderOp::TexDp3:
        Dot3Run(m, t, s, dst[0]);
        for (int i = 1; i < 4; ++i) std::copy(dst[0], dst[0] + N, dst[i]);
        break;
    default: break;
    }
}

#if defined(__SSE2__)
// Keep of four values (times 1, as KeepLanes takes them).
inline __m128 Keep4(__m128 x, __m128 lo, __m128 hi) {
    x = _mm_mul_ps(x, _mm_set1_ps(1.0f));
    x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
    return _mm_min_ps(_mm_max_ps(x, lo), hi);
}

// lrp as the interpreter computes it: x * y + (1 - x) * z.
inline __m128 Lrp4(__m128 x, __m128 y, __m128 z) {
    return _mm_add_ps(_mm_mul_ps(x, y), _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), x), z));
}

// Loads without requiring alignment, so the caller's colour arrays may start anywhere.
inline __m128 At(const float* lane, int p) {
    return _mm_loadu_ps(lane + p);
}
#endif

// Runs a program that has a kernel; false when this build has none for it.
bool RunKernel(PixelMachine& m, u8 kernel, PixelResult& out) {
#if defined(__SSE2__)
    // All sampling is done before the blending, as in the programs themselves, where the tex
    // instructions come first.
    const u32 stages = kernel == kTerrainHigh ? 4 : 2;
    for (u32 t = 0; t < stages; ++t) {
        float c[3][N];
        Coords(m, t, c);
        Sample(m, t, c[0], c[1], c[2], m.t[t]);
    }
    const __m128 lo = _mm_set1_ps(-kPsMaxValue), hi = _mm_set1_ps(kPsMaxValue);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const auto& t = m.t;
    const float* const* v = m.in->color[0];
    const float* const* w = m.in->color[1];
    for (int p = 0; p < m.len; p += 4) {
        for (int i = 0; i < 4; ++i) {
            __m128 r0;
            switch (kernel) {
            case kTerrainHigh: {
                // Each operation is clamped just as Write would clamp it. Leaving a Keep4 out
                // would let the kernel's result differ from the interpreter's for NaN or
                // out-of-range values.
                __m128 r1 = Keep4(Lrp4(At(t[1][3], p), At(t[1][i], p), At(t[0][i], p)), lo, hi);
                r1 = Keep4(Lrp4(At(t[2][3], p), At(t[2][i], p), r1), lo, hi);
                r0 = Keep4(_mm_mul_ps(At(v[i], p), r1), lo, hi);
                r1 = Keep4(_mm_mul_ps(At(w[i], p), r1), lo, hi);
                r0 = Keep4(Lrp4(At(t[3][3], p), r1, r0), lo, hi);
                break;
            }
            case kTerrainLow: {
                const __m128 t0 = At(t[0][i], p);
                r0 = Keep4(_mm_mul_ps(At(v[i], p), t0), lo, hi);
                const __m128 shadowed = Keep4(_mm_mul_ps(At(w[i], p), t0), lo, hi);
                r0 = Keep4(Lrp4(At(t[1][3], p), shadowed, r0), lo, hi);
                break;
            }
            default: {  // kSkyLayer
                // The product stays in a local, so t[0][3] still holds the sampled alpha when the
                // later components need it. Storing it back to the register would be harmless only
                // after the last component.
                const __m128 t0 = Keep4(_mm_mul_ps(At(t[0][i], p), At(t[0][3], p)), lo, hi);
                r0 = Keep4(Lrp4(At(t[1][3], p), At(t[1][i], p), t0), lo, hi);
                break;
            }
            }
            // Saturates r0 as the end of PixelProgramRun does, because the caller returns straight
            // after a kernel.
            _mm_storeu_ps(out.color[i] + p, Keep4(r0, zero, one));
        }
    }
    return true;
#else
    (void)m, (void)kernel, (void)out;
    // The caller then goes on to interpret the same program, so a tagged kernel needs no vector
    // support to give a picture.
    return false;
#endif
}

}  // namespace

// Expects a program that decoded successfully. Killed flags, depth and colour are filled in out;
// depth has meaning only when hasDepth is set.
KV_GPU_CLONES
void PixelProgramRun(const PixelProgram& program, const float (*consts)[4], const PixelInputs& in, PixelResult& out) {
    // Large: one machine a thread, reused from run to run.
    static thread_local PixelMachine m;
    const int n = std::clamp(in.n, 0, kPsSpan);
    m.consts = consts;
    m.in = &in;
    m.n = n;
    // Lanes are independent: those past n are computed only to keep loops whole.
    m.len = (n + 3) & ~3;
    // A register read before anything wrote it reads 0; the others need no clearing.
    for (u32 k = 0; k < kPsTemps + kPsTextures; ++k) {
        // Needed because the machine is reused: without it a program could see values left by the
        // one before it on this thread.
        if (!((program.readRegs >> k) & 1)) continue;
        float (*reg)[N] = k < kPsTemps ? m.r[k] : m.t[k - kPsTemps];
        for (int c = 0; c < 4; ++c) std::fill(reg[c], reg[c] + N, 0.0f);
    }
    std::fill(m.pad[0], m.pad[0] + N, 0.0f);
    std::fill(m.pad[1], m.pad[1] + N, 0.0f);
    m.padRegs[0] = m.padRegs[1] = 0;
    m.pads = 0;
    // The results are reset ahead of the kernel branch, since RunKernel writes only the colour.
    std::fill(out.killed, out.killed + N, false);
    std::fill(out.depth, out.depth + N, 0.0f);
    out.hasDepth = false;
    if (program.kernel && RunKernel(m, program.kernel, out)) return;
    const size_t count = program.code.size();
    float res[4][N];
    for (size_t i = 0; i < count; ++i) {
        const Instr& ins = program.code[i].ins;
        if (IsTextureOp(ins.op)) {
            TextureStep(m, ins, out);
            continue;
        }
        Arithmetic(m, ins, res);
        // Both results are computed before either is stored. If the first half wrote r0.rgb at
        // once, a second half taking its alpha from r0's blue would see the new value.
        if (i + 1 < count && program.code[i + 1].coIssue) {
            // Both halves of a pair read the registers as they were before it.
            float second[4][N];
            Arithmetic(m, program.code[i + 1].ins, second);
            Write(m, ins.dst, res);
            Write(m, program.code[i + 1].ins.dst, second);
            ++i;
            continue;
        }
        Write(m, ins.dst, res);
    }
    // During the program r0 may lie outside 0..1; it is saturated only now, on its way to the
    // output.
    for (int i = 0; i < 4; ++i)
        KeepLanes(m.r[0][i], 1.0f, true, out.color[i], m.len);
}

}  // namespace host::IGpu
