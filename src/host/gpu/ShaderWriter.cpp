/*
 * Builds program token streams from chained calls and turns streams back into readable text.
 * Register descriptions are values: the modifiers return changed copies, and the writer packs them
 * into parameter tokens when an instruction is added. Tokens gather in one vector that starts with
 * the version, and finish returns a copy closed by the end token. The text side walks a stream
 * with the operand counts of ShaderOpFind, the same table the decoder uses, so both agree on where
 * each instruction ends.
 */
#include "host/gpu/ShaderWriter.h"

#include "host/gpu/ShaderProgram.h"

#include <cstdio>
#include <cstring>

namespace host {

namespace {

int ComponentIndex(char c) {
    switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

// Packs what destinations and sources share. The low three bits of the type go to bits 28-30 and
// the next two to bits 11-12, the reverse of TokenType in the decoder.
u32 RegisterBits(const ShaderReg& r) {
    return ShaderToken::Param | (r.index & ShaderToken::RegNumMask) | ((r.type & 7) << ShaderToken::TypeShift) |
           ((r.type & 0x18) << ShaderToken::TypeShift2);
}

}  // namespace

// Replaces the mask instead of narrowing it. "xz" gives 1 | 4 = 5, letter order and repeats do not
// matter, and other characters are ignored.
ShaderReg ShaderReg::mask(const char* comps) const {
    ShaderReg out = *this;
    out.writeMask = 0;
    for (const char* p = comps; *p; ++p) {
        int i = ComponentIndex(*p);
        if (i >= 0) out.writeMask |= u8(1 << i);
    }
    return out;
}

// A short string repeats its last letter: "x" gives x four times, and "xy" gives x, y, y, y, which
// packs to 0x54. An empty string gives the identity, and the former swizzle is replaced, not
// combined.
ShaderReg ShaderReg::swz(const char* comps) const {
    ShaderReg out = *this;
    int sel[4] = {0, 1, 2, 3};
    size_t n = std::strlen(comps);
    for (size_t i = 0; i < 4; ++i) {
        if (n == 0) break;
        int c = ComponentIndex(comps[i < n ? i : n - 1]);
        if (c >= 0) sel[i] = c;
    }
    out.swizzle = u8(sel[0] | (sel[1] << 2) | (sel[2] << 4) | (sel[3] << 6));
    return out;
}

// Toggles, so negating a negated register gives the plain one again.
ShaderReg ShaderReg::neg() const {
    ShaderReg out = *this;
    out.srcMod = out.srcMod == ShaderSrcMod::Negate ? ShaderSrcMod::None : ShaderSrcMod::Negate;
    return out;
}

ShaderReg ShaderReg::mod(u32 srcModifier) const {
    ShaderReg out = *this;
    out.srcMod = u8(srcModifier);
    return out;
}

ShaderReg ShaderReg::sat() const {
    ShaderReg out = *this;
    out.dstMod |= ShaderToken::DstSaturate;
    return out;
}

ShaderReg ShaderReg::rel() const {
    ShaderReg out = *this;
    out.relative = true;
    return out;
}

ShaderWriter::ShaderWriter(u32 version) {
    tokens_.push_back(version);
}

// The co-issue flag applies to one instruction and is cleared here, so it does not leak into the
// next.
void ShaderWriter::instruction(u32 opcode) {
    u32 token = opcode;
    if (coIssueNext_) token |= ShaderToken::CoIssue;
    coIssueNext_ = false;
    tokens_.push_back(token);
}

// The relative flag is not encoded for a destination; DecodeDst refuses it there.
void ShaderWriter::dst(const ShaderReg& r) {
    tokens_.push_back(RegisterBits(r) | (u32(r.writeMask & 15) << ShaderToken::WriteMaskShift) |
                      (u32(r.dstMod & 15) << ShaderToken::DstModShift) |
                      (u32(r.dstShift & 15) << ShaderToken::DstShiftShift));
}

void ShaderWriter::src(const ShaderReg& r) {
    tokens_.push_back(RegisterBits(r) | (r.relative ? ShaderToken::Relative : 0) |
                      (u32(r.swizzle) << ShaderToken::SwizzleShift) |
                      (u32(r.srcMod & 15) << ShaderToken::SrcModShift));
}

// The usage token goes between the instruction and the register token, the order in which
// VertexProgramDecode reads p[0] and p[1].
ShaderWriter& ShaderWriter::dcl(u32 usage, u32 usageIndex, ShaderReg input) {
    instruction(ShaderOp::Dcl);
    tokens_.push_back(ShaderToken::Param | (usage & ShaderToken::DclUsageMask) |
                      ((usageIndex & ShaderToken::DclIndexMask) << ShaderToken::DclIndexShift));
    dst(input);
    return *this;
}

ShaderWriter& ShaderWriter::def(u32 constReg, float x, float y, float z, float w) {
    instruction(ShaderOp::Def);
    dst(ShaderReg::c(constReg));
    for (float f : {x, y, z, w}) {
        u32 bits;
        // Stores the bit pattern of the float, so 1.0 becomes 0x3F800000 and the decoder's memcpy
        // restores it exactly.
        std::memcpy(&bits, &f, 4);
        tokens_.push_back(bits);
    }
    return *this;
}

// The overloads do not check the operand count against the opcode. The caller has to choose the
// one that matches the table, or readers take the following tokens for the wrong thing.
ShaderWriter& ShaderWriter::op(u32 opcode, ShaderReg d) {
    instruction(opcode);
    dst(d);
    return *this;
}

ShaderWriter& ShaderWriter::op(u32 opcode, ShaderReg d, ShaderReg a) {
    instruction(opcode);
    dst(d);
    src(a);
    return *this;
}

ShaderWriter& ShaderWriter::op(u32 opcode, ShaderReg d, ShaderReg a, ShaderReg b) {
    instruction(opcode);
    dst(d);
    src(a);
    src(b);
    return *this;
}

ShaderWriter& ShaderWriter::op(u32 opcode, ShaderReg d, ShaderReg a, ShaderReg b, ShaderReg c) {
    instruction(opcode);
    dst(d);
    src(a);
    src(b);
    src(c);
    return *this;
}

// Marks the next instruction, so it has to be called before op. A comment in between does not use
// up the mark.
ShaderWriter& ShaderWriter::coIssue() {
    coIssueNext_ = true;
    return *this;
}

ShaderWriter& ShaderWriter::comment(const std::string& text) {
    // Adding 4 before dividing leaves room for at least one zero byte after the text: 3 characters
    // take 1 word, and 4 take 2.
    u32 words = u32((text.size() + 4) / 4);
    tokens_.push_back(ShaderOp::Comment | (words << ShaderToken::CommentShift));
    std::vector<u32> body(words, 0);
    std::memcpy(body.data(), text.data(), text.size());
    tokens_.insert(tokens_.end(), body.begin(), body.end());
    return *this;
}

// Works on a copy, so the writer can take more instructions and be finished again.
std::vector<u32> ShaderWriter::finish() const {
    std::vector<u32> out = tokens_;
    out.push_back(ShaderVersion::End);
    return out;
}

// ---- text form ----

namespace {

const char* RegisterPrefix(u32 type, bool pixel) {
    switch (type) {
    case ShaderRegType::Temp: return "r";
    case ShaderRegType::Input: return "v";
    case ShaderRegType::Const: return "c";
    // Type 3 is the address register in vertex programs and a texture register in pixel programs.
    case ShaderRegType::Addr: return pixel ? "t" : "a";
    case ShaderRegType::AttrOut: return "oD";
    case ShaderRegType::TexCrdOut: return "oT";
    default: return "?";
    }
}

std::string RegisterText(u32 token, bool pixel) {
    u32 type = ((token & ShaderToken::TypeMask) >> ShaderToken::TypeShift) |
               ((token & ShaderToken::TypeMask2) >> ShaderToken::TypeShift2);
    u32 n = token & ShaderToken::RegNumMask;
    char buf[32];
    // For this type the index picks one of three named outputs instead of numbering a register.
    if (type == ShaderRegType::RastOut) {
        static const char* names[] = {"oPos", "oFog", "oPts"};
        return n < 3 ? names[n] : "o?";
    }
    if (type == ShaderRegType::Const && (token & ShaderToken::Relative)) {
        std::snprintf(buf, sizeof buf, "c[a0.x+%u]", n);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%s%u", RegisterPrefix(type, pixel), n);
    return buf;
}

std::string DstText(u32 token, bool pixel) {
    std::string s = RegisterText(token, pixel);
    u32 mask = (token >> ShaderToken::WriteMaskShift) & 15;
    // A full mask is left out of the text; a mask of 5 gives ".xz".
    if (mask != 15) {
        s += '.';
        for (int i = 0; i < 4; ++i)
            if (mask & (1 << i)) s += "xyzw"[i];
    }
    return s;
}

// Sign and complement go before the register and scaling after it, so X2Negate on r0 reads
// "-r0_x2" and Complement reads "1-r0".
std::string SrcText(u32 token, bool pixel) {
    u32 mod = (token >> ShaderToken::SrcModShift) & 15;
    std::string s = (mod == ShaderSrcMod::Negate || mod == ShaderSrcMod::BiasNegate ||
                     mod == ShaderSrcMod::SignNegate || mod == ShaderSrcMod::X2Negate)
                        ? "-"
                        : "";
    if (mod == ShaderSrcMod::Complement) s = "1-";
    s += RegisterText(token, pixel);
    if (mod == ShaderSrcMod::Bias || mod == ShaderSrcMod::BiasNegate) s += "_bias";
    if (mod == ShaderSrcMod::Sign || mod == ShaderSrcMod::SignNegate) s += "_bx2";
    if (mod == ShaderSrcMod::X2 || mod == ShaderSrcMod::X2Negate) s += "_x2";
    u32 sw = (token >> ShaderToken::SwizzleShift) & 255;
    // The identity is left out; any other swizzle is written with four letters, so 0 gives
    // ".xxxx".
    if (sw != ShaderToken::SwizzleIdentity) {
        s += '.';
        for (int i = 0; i < 4; ++i) s += "xyzw"[(sw >> (2 * i)) & 3];
    }
    return s;
}

}  // namespace

// Does not report failure separately: on an unknown opcode, a cut-off instruction or a lacking end
// token it returns the text so far with a line starting with ";".
std::string ShaderDisassemble(const u32* tokens, size_t count) {
    std::string out;
    if (count == 0) return "; empty\n";
    u32 version = tokens[0];
    bool pixel = (version >> 16) == ShaderVersion::PixelKind;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s_%u_%u\n", pixel ? "ps" : "vs", (version >> 8) & 255, version & 255);
    out += buf;
    size_t i = 1;
    while (i < count) {
        u32 token = tokens[i];
        u32 opcode = token & ShaderToken::OpcodeMask;
        if (opcode == ShaderOp::End) return out;
        if (opcode == ShaderOp::Comment) {
            i += 1 + ((token & ShaderToken::CommentMask) >> ShaderToken::CommentShift);
            continue;
        }
        // An opcode without an entry ends the listing, because its parameter count is unknown and
        // the next instruction cannot be found.
        const IGpu::OpInfo* info = IGpu::ShaderOpFind(opcode, pixel);
        if (!info) {
            std::snprintf(buf, sizeof buf, "; unknown opcode %u\n", opcode);
            return out + buf;
        }
        size_t operands = info->dstCount + info->srcCount + (opcode == ShaderOp::Dcl ? 1 : 0) +
                          (opcode == ShaderOp::Def ? 4 : 0);
        // i + operands is the index of the last parameter, so passing this test lets the reads
        // through p below stay within count.
        if (i + operands >= count) return out + "; truncated\n";
        std::string line = (token & ShaderToken::CoIssue) ? "+" : "";
        line += info->name;
        size_t p = i + 1;
        if (info->dstCount && opcode != ShaderOp::Dcl && opcode != ShaderOp::Def) {
            // Result modifiers are written on the instruction.
            static const char* const kShift[16] = {"", "_x2", "_x4", "_x8", "", "", "", "", "",
                                                   "", "", "", "_d8", "_d4", "_d2", ""};
            line += kShift[(tokens[p] >> ShaderToken::DstShiftShift) & 15];
            if ((tokens[p] >> ShaderToken::DstModShift) & ShaderToken::DstSaturate) line += "_sat";
        }
        if (opcode == ShaderOp::Dcl) {
            std::snprintf(buf, sizeof buf, "_%u_%u", tokens[p] & ShaderToken::DclUsageMask,
                          (tokens[p] >> ShaderToken::DclIndexShift) & ShaderToken::DclIndexMask);
            line += buf;
            // Steps over the usage token, so that the loop below finds the register token.
            ++p;
        }
        for (u32 k = 0; k < info->dstCount; ++k) line += " " + DstText(tokens[p++], pixel);
        if (opcode == ShaderOp::Def) {
            for (int k = 0; k < 4; ++k) {
                float f;
                std::memcpy(&f, &tokens[p++], 4);
                std::snprintf(buf, sizeof buf, ", %g", double(f));
                line += buf;
            }
        }
        for (u32 k = 0; k < info->srcCount; ++k) line += ", " + SrcText(tokens[p++], pixel);
        out += line + "\n";
        // p has moved past each parameter printed, so it stands on the next instruction token.
        i = p;
    }
    // Reached when the tokens run out, or when a comment's length leads past them.
    return out + "; no end token\n";
}

}  // namespace host
