#pragma once
// Writes program token streams (vertex programs 1.1, pixel programs 1.x) for tests
// and for the programs the client authors itself, and turns streams back into text.

#include "host/gpu/ShaderTokens.h"

#include <string>
#include <vector>

namespace host {

// One register operand. Destinations use the write mask and modifier; sources the
// swizzle, the source modifier and relative addressing through a0.x.
struct ShaderReg {
    u32 type = ShaderRegType::Temp;
    u32 index = 0;
    u8 writeMask = 0xF;
    u8 swizzle = ShaderToken::SwizzleIdentity;
    u8 srcMod = ShaderSrcMod::None;
    u8 dstMod = 0;
    s8 dstShift = 0;  // pixel programs: 1 doubles, 2 quadruples, -1 halves the result
    bool relative = false;

    // "xz": write mask; components may also be named rgba.
    ShaderReg mask(const char* comps) const;
    // "wzyx", or one to four components; the last one repeats.
    ShaderReg swz(const char* comps) const;
    ShaderReg neg() const;
    ShaderReg mod(u32 srcModifier) const;
    ShaderReg sat() const;
    ShaderReg x2() const { return shifted(1); }
    ShaderReg x4() const { return shifted(2); }
    ShaderReg d2() const { return shifted(-1); }
    ShaderReg shifted(s8 shift) const {
        ShaderReg out = *this;
        out.dstShift = shift;
        return out;
    }
    ShaderReg rel() const;  // c[a0.x + index]

    static ShaderReg r(u32 n) { return {ShaderRegType::Temp, n}; }
    static ShaderReg v(u32 n) { return {ShaderRegType::Input, n}; }
    static ShaderReg c(u32 n) { return {ShaderRegType::Const, n}; }
    static ShaderReg t(u32 n) { return {ShaderRegType::Texture, n}; }
    static ShaderReg a0() { return {ShaderRegType::Addr, 0}; }
    static ShaderReg oPos() { return {ShaderRegType::RastOut, ShaderRastOut::Position}; }
    static ShaderReg oFog() { return ShaderReg{ShaderRegType::RastOut, ShaderRastOut::Fog}.mask("x"); }
    static ShaderReg oPts() { return ShaderReg{ShaderRegType::RastOut, ShaderRastOut::PointSize}.mask("x"); }
    static ShaderReg oD(u32 n) { return {ShaderRegType::AttrOut, n}; }
    static ShaderReg oT(u32 n) { return {ShaderRegType::TexCrdOut, n}; }
};

class ShaderWriter {
public:
    explicit ShaderWriter(u32 version = ShaderVersion::Vs11);

    ShaderWriter& dcl(u32 usage, u32 usageIndex, ShaderReg input);
    ShaderWriter& def(u32 constReg, float x, float y, float z, float w);
    ShaderWriter& op(u32 opcode, ShaderReg dst);
    ShaderWriter& op(u32 opcode, ShaderReg dst, ShaderReg a);
    ShaderWriter& op(u32 opcode, ShaderReg dst, ShaderReg a, ShaderReg b);
    ShaderWriter& op(u32 opcode, ShaderReg dst, ShaderReg a, ShaderReg b, ShaderReg c);
    // The next instruction pairs with the previous one (pixel programs).
    ShaderWriter& coIssue();
    ShaderWriter& comment(const std::string& text);

    ShaderWriter& mov(ShaderReg d, ShaderReg a) { return op(ShaderOp::Mov, d, a); }
    ShaderWriter& add(ShaderReg d, ShaderReg a, ShaderReg b) { return op(ShaderOp::Add, d, a, b); }
    ShaderWriter& sub(ShaderReg d, ShaderReg a, ShaderReg b) { return op(ShaderOp::Sub, d, a, b); }
    ShaderWriter& mul(ShaderReg d, ShaderReg a, ShaderReg b) { return op(ShaderOp::Mul, d, a, b); }
    ShaderWriter& mad(ShaderReg d, ShaderReg a, ShaderReg b, ShaderReg c) { return op(ShaderOp::Mad, d, a, b, c); }
    ShaderWriter& dp3(ShaderReg d, ShaderReg a, ShaderReg b) { return op(ShaderOp::Dp3, d, a, b); }
    ShaderWriter& dp4(ShaderReg d, ShaderReg a, ShaderReg b) { return op(ShaderOp::Dp4, d, a, b); }
    ShaderWriter& m4x4(ShaderReg d, ShaderReg a, ShaderReg b) { return op(ShaderOp::M4x4, d, a, b); }
    ShaderWriter& m4x3(ShaderReg d, ShaderReg a, ShaderReg b) { return op(ShaderOp::M4x3, d, a, b); }
    ShaderWriter& m3x3(ShaderReg d, ShaderReg a, ShaderReg b) { return op(ShaderOp::M3x3, d, a, b); }
    ShaderWriter& rsq(ShaderReg d, ShaderReg a) { return op(ShaderOp::Rsq, d, a); }
    ShaderWriter& rcp(ShaderReg d, ShaderReg a) { return op(ShaderOp::Rcp, d, a); }
    ShaderWriter& min(ShaderReg d, ShaderReg a, ShaderReg b) { return op(ShaderOp::Min, d, a, b); }
    ShaderWriter& max(ShaderReg d, ShaderReg a, ShaderReg b) { return op(ShaderOp::Max, d, a, b); }
    // Pixel program instructions.
    ShaderWriter& tex(ShaderReg t) { return op(ShaderOp::Tex, t); }
    ShaderWriter& lrp(ShaderReg d, ShaderReg a, ShaderReg b, ShaderReg c) { return op(ShaderOp::Lrp, d, a, b, c); }
    ShaderWriter& cnd(ShaderReg d, ShaderReg a, ShaderReg b, ShaderReg c) { return op(ShaderOp::Cnd, d, a, b, c); }
    ShaderWriter& cmp(ShaderReg d, ShaderReg a, ShaderReg b, ShaderReg c) { return op(ShaderOp::Cmp, d, a, b, c); }

    // The stream with its end token.
    std::vector<u32> finish() const;

private:
    void instruction(u32 opcode);
    void dst(const ShaderReg& r);
    void src(const ShaderReg& r);

    std::vector<u32> tokens_;
    bool coIssueNext_ = false;
};

// Text form of a token stream, one instruction per line; malformed streams end
// with a line naming the problem.
std::string ShaderDisassemble(const u32* tokens, size_t count);

}  // namespace host
