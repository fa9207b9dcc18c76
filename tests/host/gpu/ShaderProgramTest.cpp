/*
 * Checks vertex shader token streams from three sides: the writer that builds them, the decoder
 * that accepts or refuses them, and the interpreter that runs the result. One test compares
 * written tokens with hand-made words. The arithmetic test takes a table of small programs through
 * writer, decoder and interpreter, then compares texture coordinate 0 with the same sum done in
 * plain C++. Constants set by def reach the interpreter only because the test copies the decoded
 * literals over its constant array before the run. The remaining tests cover output clamping and
 * refused streams.
 */
#include "host/gpu/ShaderProgram.h"
#include "host/gpu/ShaderWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace host {
namespace {

using IGpu::VertexOut;
using R = ShaderReg;

// Gives the IEEE bit pattern of a float, which is how def stores its four values in the stream;
// memcpy avoids the undefined behaviour of a pointer cast.
u32 Bits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST(ShaderWriter, WritesThePublishedTokenLayout) {
    ShaderWriter w;
    w.dcl(GpuDeclUsage::TexCoord, 2, R::v(7))
        .def(10, 1.0f, -2.0f, 0.5f, 768.0f)
        .mov(R::oT(0).mask("xy"), R::c(53).rel().swz("wzyx"))
        .add(R::r(1), R::v(0).neg(), R::c(3).swz("x"));
    // Hand-assembled words, so the check does not lean on the writer. In 0xA01B2035 the low bits
    // 0x35 are register 53, 0x2000 marks relative addressing, and 0x1B is the swizzle: two bits
    // per component from the lowest, 3, 2, 1, 0, hence wzyx.
    const std::vector<u32> expected = {
        0xFFFE0101,
        0x0000001F, 0x80020005, 0x900F0007,                                            // dcl_texcoord2 v7
        0x00000051, 0xA00F000A, Bits(1.0f), Bits(-2.0f), Bits(0.5f), Bits(768.0f),  // def c10
        0x00000001, 0xE0030000, 0xA01B2035,                                            // mov oT0.xy, c[a0.x+53].wzyx
        0x00000002, 0x800F0001, 0x91E40000, 0xA0000003,                                // add r1, -v0, c3.x
        0x0000FFFF};
    EXPECT_EQ(w.finish(), expected);
    // The disassembler is fed the hand-made words, so a writer failure above cannot spill into
    // this check. It prints the dcl usage and index as numbers and spells a one-letter swizzle out
    // as four.
    EXPECT_EQ(ShaderDisassemble(expected.data(), expected.size()),
              "vs_1_1\n"
              "dcl_5_2 v7\n"
              "def c10, 1, -2, 0.5, 768\n"
              "mov oT0.xy, c[a0.x+53].wzyx\n"
              "add r1, -v0, c3.xxxx\n");
}

struct ProgramCase {
    const char* name;
    std::function<void(ShaderWriter&)> body;  // after the declarations of v0 and v1
    // Receives the constants as they were before any def is applied, so a case that uses def must
    // carry its literal values itself.
    std::function<void(const float (*v)[4], const float (*c)[4], float out[4])> expected;
};

// Each program writes oT0; the test computes the same value from v0, v1 and c0-c7.
const ProgramCase kCases[] = {
    {"mov with swizzle", [](ShaderWriter& w) { w.mov(R::oT(0), R::v(0).swz("wzyx")); },
     [](auto v, auto, float o[4]) {
         for (int i = 0; i < 4; ++i) o[i] = v[0][3 - i];
     }},
    {"add", [](ShaderWriter& w) { w.add(R::oT(0), R::v(0), R::c(1)); },
     [](auto v, auto c, float o[4]) {
         for (int i = 0; i < 4; ++i) o[i] = v[0][i] + c[1][i];
     }},
    {"mul with negation", [](ShaderWriter& w) { w.mul(R::oT(0), R::v(0), R::c(1).neg()); },
     [](auto v, auto c, float o[4]) {
         for (int i = 0; i < 4; ++i) o[i] = v[0][i] * -c[1][i];
     }},
    {"mad", [](ShaderWriter& w) { w.mad(R::oT(0), R::v(0), R::c(1), R::c(2)); },
     [](auto v, auto c, float o[4]) {
         for (int i = 0; i < 4; ++i) o[i] = v[0][i] * c[1][i] + c[2][i];
     }},
    {"dp3", [](ShaderWriter& w) { w.dp3(R::oT(0), R::v(0), R::c(1)); },
     [](auto v, auto c, float o[4]) {
         float d = v[0][0] * c[1][0] + v[0][1] * c[1][1] + v[0][2] * c[1][2];
         for (int i = 0; i < 4; ++i) o[i] = d;
     }},
    {"dp4", [](ShaderWriter& w) { w.dp4(R::oT(0), R::v(0), R::c(1)); },
     [](auto v, auto c, float o[4]) {
         float d = v[0][0] * c[1][0] + v[0][1] * c[1][1] + v[0][2] * c[1][2] + v[0][3] * c[1][3];
         for (int i = 0; i < 4; ++i) o[i] = d;
     }},
    {"m4x4", [](ShaderWriter& w) { w.m4x4(R::oT(0), R::v(0), R::c(4)); },
     [](auto v, auto c, float o[4]) {
         // Each result component is a dp4 with the next constant row, so the one operand c4 stands
         // for c4 to c7.
         for (int r = 0; r < 4; ++r)
             o[r] = v[0][0] * c[4 + r][0] + v[0][1] * c[4 + r][1] + v[0][2] * c[4 + r][2] + v[0][3] * c[4 + r][3];
     }},
    {"m4x3 leaves w", [](ShaderWriter& w) { w.m4x3(R::oT(0).mask("xyz"), R::v(0), R::c(4)); },
     [](auto v, auto c, float o[4]) {
         for (int r = 0; r < 3; ++r)
             o[r] = v[0][0] * c[4 + r][0] + v[0][1] * c[4 + r][1] + v[0][2] * c[4 + r][2] + v[0][3] * c[4 + r][3];
         o[3] = 1.0f;  // an unwritten coordinate component
     }},
    {"m3x3 through a temporary", [](ShaderWriter& w) {
         w.m3x3(R::r(3).mask("xyz"), R::v(0), R::c(5)).mov(R::oT(0), R::r(3));
     },
     [](auto v, auto c, float o[4]) {
         for (int r = 0; r < 3; ++r) o[r] = v[0][0] * c[5 + r][0] + v[0][1] * c[5 + r][1] + v[0][2] * c[5 + r][2];
         // The matrix instruction writes r3.xyz only, yet the mov copies four components, so w
         // shows that a temporary starts at 0. An unwritten coordinate component gives 1 instead.
         o[3] = 0.0f;
     }},
    {"rsq of x, of 1 and of 0", [](ShaderWriter& w) {
         // Four masked writes fill oT0 one component at a time. c0.w and c0.x are pinned to 1 and
         // 0 by the test for this case.
         w.rsq(R::oT(0).mask("x"), R::v(1).swz("x"))
             .rsq(R::oT(0).mask("y"), R::c(0).swz("w"))
             .rsq(R::oT(0).mask("z"), R::c(0).swz("x"))
             .rsq(R::oT(0).mask("w"), R::v(1).swz("y"));
     },
     [](auto v, auto, float o[4]) {
         o[0] = 1.0f / std::sqrt(std::fabs(v[1][0]));
         o[1] = 1.0f;
         // EXPECT_FLOAT_EQ treats equal infinities as equal, so the result for 0 can be checked
         // like the others.
         o[2] = INFINITY;
         o[3] = 1.0f / std::sqrt(std::fabs(v[1][1]));
     }},
    {"min and max", [](ShaderWriter& w) {
         w.min(R::oT(0).mask("xy"), R::v(0), R::c(1)).max(R::oT(0).mask("zw"), R::v(0), R::c(1));
     },
     [](auto v, auto c, float o[4]) {
         for (int i = 0; i < 2; ++i) o[i] = std::min(v[0][i], c[1][i]);
         for (int i = 2; i < 4; ++i) o[i] = std::max(v[0][i], c[1][i]);
     }},
    {"a0 rounds down and addresses relative to c3", [](ShaderWriter& w) {
         w.mov(R::a0().mask("x"), R::v(1).swz("z")).mov(R::oT(0), R::c(3).rel());
     },
     [](auto v, auto c, float o[4]) {
         // v1.z is 1.9, so a0 becomes 1 and c4 is read; rounding to nearest would give 2 and read
         // c5, whose values differ.
         int a0 = int(std::floor(v[1][2]));
         for (int i = 0; i < 4; ++i) o[i] = c[3 + a0][i];
     }},
    {"relative reads outside the register file give 0", [](ShaderWriter& w) {
         w.mov(R::a0().mask("x"), R::v(1).swz("w")).mov(R::oT(0), R::c(250).rel());
     },
     [](auto, auto, float o[4]) {
         for (int i = 0; i < 4; ++i) o[i] = 0.0f;
     }},
    {"literals override the constant registers", [](ShaderWriter& w) {
         w.def(1, 0.25f, 0.5f, 2.0f, -4.0f).mul(R::oT(0), R::v(0), R::c(1));
     },
     [](auto v, auto, float o[4]) {
         // Without the override c1 would hold 0.5, -0.65, -1.8, -2.95 from the test's own fill.
         const float lit[4] = {0.25f, 0.5f, 2.0f, -4.0f};
         for (int i = 0; i < 4; ++i) o[i] = v[0][i] * lit[i];
     }},
};

TEST(VertexProgram, InterpreterMatchesTheArithmeticOfEachInstruction) {
    float v[IGpu::kVsInputs][4] = {};
    const float v0[4] = {1.5f, -2.25f, 3.0f, 0.75f};
    const float v1[4] = {0.3f, 7.0f, 1.9f, 9.0f};  // z: a0 := 1; w: a0 := 9 -> c[259]
    std::memcpy(v[0], v0, 16);
    std::memcpy(v[1], v1, 16);
    float c[IGpu::kVsConstants][4] = {};
    // Gives the rows differing values so that a wrong register or component shows up, for example
    // c[2][3] = 1 - 3.75 + 0.6 = -2.15.
    for (int r = 0; r < 8; ++r)
        for (int i = 0; i < 4; ++i) c[r][i] = 0.5f * float(r) - 1.25f * float(i) + 0.1f * float(r * i);
    c[0][0] = 0.0f;
    // The fill would leave -3.75 here; the rsq case needs exactly 1.
    c[0][3] = 1.0f;
    c[4][0] = 1.0f;

    for (const ProgramCase& pc : kCases) {
        ShaderWriter w;
        w.dcl(GpuDeclUsage::Position, 0, R::v(0)).dcl(GpuDeclUsage::TexCoord, 0, R::v(1));
        pc.body(w);
        std::vector<u32> tokens = w.finish();
        std::unique_ptr<IGpu::VertexProgram> program;
        // Asserts rather than expects, because the program is dereferenced below.
        ASSERT_EQ(IGpu::VertexProgramDecode(tokens.data(), tokens.size(), 0, program), GpuStatus::Ok) << pc.name;
        // A fresh copy for each case keeps one program's def values from reaching the next.
        float consts[IGpu::kVsConstants][4];
        std::memcpy(consts, c, sizeof consts);
        for (const auto& lit : program->literals) std::memcpy(consts[lit.reg], lit.v, 16);
        VertexOut out;
        IGpu::VertexProgramRun(*program, consts, v, out);
        float expected[4];
        pc.expected(v, c, expected);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out.tex[0][i], expected[i]) << pc.name << " component " << i;
    }
}

TEST(VertexProgram, OutputsArePositionFogAndSaturatedColours) {
    ShaderWriter w;
    w.dcl(GpuDeclUsage::Position, 0, R::v(0))
        .mov(R::oPos(), R::v(0))
        .mov(R::oD(0), R::v(0))
        .mov(R::oFog(), R::v(0).swz("y"));
    std::vector<u32> tokens = w.finish();
    std::unique_ptr<IGpu::VertexProgram> program;
    ASSERT_EQ(IGpu::VertexProgramDecode(tokens.data(), tokens.size(), 0, program), GpuStatus::Ok);
    // One value below the 0 to 1 range, one inside it, one above it, and a NaN.
    float v[IGpu::kVsInputs][4] = {{-0.5f, 0.25f, 1.5f, NAN}};
    float c[IGpu::kVsConstants][4] = {};
    VertexOut out;
    IGpu::VertexProgramRun(*program, c, v, out);
    // The same 1.5 stays as it is in the position but becomes 1 in the colour below.
    EXPECT_FLOAT_EQ(out.pos[2], 1.5f);
    EXPECT_FLOAT_EQ(out.fog, 0.25f);
    EXPECT_FLOAT_EQ(out.color[0][0], 0.0f);
    EXPECT_FLOAT_EQ(out.color[0][1], 0.25f);
    EXPECT_FLOAT_EQ(out.color[0][2], 1.0f);
    EXPECT_FLOAT_EQ(out.color[0][3], 0.0f);  // NaN saturates to 0
    EXPECT_FLOAT_EQ(out.color[1][0], 0.0f);  // unwritten secondary colour
}

TEST(VertexProgram, MalformedStreamsAreRefused) {
    auto base = [] {
        ShaderWriter w;
        w.dcl(GpuDeclUsage::Position, 0, R::v(0));
        return w;
    };
    struct Row {
        const char* what;
        std::vector<u32> tokens;
    };
    // Eight tokens: version at 0, dcl at 1 to 3, mov at 4 to 6, end at 7. The damaged copies rely
    // on these positions: dropping two tokens removes the end and the mov's source, and index 4 is
    // the mov opcode.
    std::vector<u32> good = base().mov(R::oPos(), R::v(0)).finish();
    std::vector<u32> noEnd(good.begin(), good.end() - 1);
    std::vector<u32> cut(good.begin(), good.end() - 2);
    std::vector<u32> pixel = good;
    pixel[0] = ShaderVersion::Ps11;
    std::vector<u32> unknown = good;
    unknown[4] = 0x50;  // an opcode vertex programs do not have
    const Row rows[] = {
        {"no end token", noEnd},
        {"cut inside an instruction", cut},
        {"pixel program", pixel},
        {"unknown opcode", unknown},
        {"write to an input", base().mov(R::v(1), R::v(0)).finish()},
        {"relative temporary", base().mov(R::oPos(), R::r(0).rel()).finish()},
        {"saturate", base().mov(R::oPos().sat(), R::v(0)).finish()},
        {"address register from add", base().add(R::a0().mask("x"), R::v(0), R::v(0)).finish()},
        {"source modifier", base().mov(R::oPos(), R::v(0).mod(ShaderSrcMod::Bias)).finish()},
        {"constant beyond 255", base().mov(R::oPos(), R::c(256)).finish()},
    };
    std::unique_ptr<IGpu::VertexProgram> program;
    // The undamaged stream must decode, otherwise the refusals below would prove nothing about the
    // individual edits.
    EXPECT_EQ(IGpu::VertexProgramDecode(good.data(), good.size(), 0, program), GpuStatus::Ok);
    for (const Row& r : rows)
        EXPECT_EQ(IGpu::VertexProgramDecode(r.tokens.data(), r.tokens.size(), 0, program), GpuStatus::InvalidCall)
            << r.what;
}

}  // namespace
}  // namespace host
