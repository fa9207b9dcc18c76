/*
 * Checks the assembler that makes Direct3D 8 shader programs, in three ways: generating a vertex
 * program from a key, linking a stored vertex program and relocating the constants of a stored
 * pixel program. Results are compared as disassembled text, as a list of constant id and register
 * pairs, and finally by running generated programs on the device's interpreter. Stored programs
 * number their constants by position in a name list, and linking turns names into ids and ids into
 * registers. The name lookup goes through the global callbacks, which the fixture replaces and
 * puts back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/d3d8/DxDev.h"
#include "graphics/d3d8/DxShadAsm.h"
#include "host/gpu/GpuTypes.h"
#include "host/gpu/ShaderProgram.h"
#include "host/gpu/ShaderWriter.h"

using namespace host;
using R = ShaderReg;

namespace {

// A vertex shader key whose defaults mean a generated program for position, normal and one
// coordinate set, with no lights and haze value 2, which is no fog. Each test changes only the
// words it is about. The texture stages start out reading their own coordinate sets.
struct Key {
    u32 w[VSKEY_WORDS] = {0, 0x112, 2, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, VSKEY_GENERATED};
    // Returns the key itself so calls can be chained on a temporary. The temporary lives until the
    // end of the full expression, which keeps a `.w` pointer passed to a call valid for that call
    // but no longer.
    Key& Set(u32 word, u32 value) {
        w[word] = value;
        return *this;
    }
};

std::string Text(const std::vector<u32>& t) {
    return ShaderDisassemble(t.data(), t.size());
}

// Splits the flat constant map into pairs of constant id and register. A leftover odd word at the
// end would be dropped, and an empty map gives an empty list.
std::vector<std::pair<u32, u32>> Pairs(const std::vector<u32>& m) {
    std::vector<std::pair<u32, u32>> out;
    for (size_t i = 0; i + 1 < m.size(); i += 2) out.push_back({m[i], m[i + 1]});
    return out;
}

// Material constants by name for the linker; the rest of the callbacks stay empty.
class AsmTest : public ::testing::Test {
protected:
    // Only the name lookup is filled in. A material constant's id is 96 plus the value returned
    // here, so "tint" becomes 106 and a name missing from the table becomes 156.
    void SetUp() override {
        saved_ = IDx8::gCallbacks;
        IDx8::gCallbacks = {};
        IDx8::gCallbacks.GrMatConstLookup = [](const char* name, u32) -> u32 {
            static const std::map<std::string, u32> kIds = {{"tint", 10}, {"wave", 40}, {"gloss", 2}};
            auto it = kIds.find(name);
            return it == kIds.end() ? 60 : it->second;
        };
    }
    // The callbacks are global, so later tests in the same process need the saved ones back.
    void TearDown() override { IDx8::gCallbacks = saved_; }
    GrDdiCallbacks saved_{};
};

TEST_F(AsmTest, TheLitTexturedKeyGivesItsProgramMapAndUsage) {
    std::vector<u32> t, m;
    u32 usage = 0;
    // One directional light brings in the whole lighting part: the normal goes through the world
    // rows c4 to c6 and is normalized, its product with the negated light direction is clamped at
    // 0 by c71.x, then scaled by c26 and added to the ambient c17.
    DxShadAsmGenerate(0, Key().Set(VSKEY_DIR_LIGHTS, 1).w, true, t, &m, &usage);
    EXPECT_EQ(Text(t),
              "vs_1_1\n"
              "dp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\ndp4 oPos.z, v0, c2\ndp4 oPos.w, v0, c3\n"
              "dp3 r0.x, v3, c4\ndp3 r0.y, v3, c5\ndp3 r0.z, v3, c6\n"
              "dp3 r0.w, r0, r0\nrsq r0.w, r0.wwww\nmul r0.xyz, r0, r0.wwww\n"
              "dp3 r2, r0, -c18\nmax r2, r2, c71.xxxx\nmul r1, r2, c26\nadd oD0, r1, c17\n"
              "mov oT0.xy, v7\n");
    EXPECT_EQ(t.back(), ShaderVersion::End);
    // In a generated program a constant's id is also its register. The map holds just the
    // constants the program reads, so c71 is listed only because the clamp uses it.
    const std::vector<std::pair<u32, u32>> want = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5},
                                                   {6, 6}, {17, 17}, {18, 18}, {26, 26}, {71, 71}};
    EXPECT_EQ(Pairs(m), want);
    EXPECT_EQ(usage, 0x28u);
}

TEST_F(AsmTest, TheSkinnedFoggedKeyGivesItsProgramAndUsage) {
    std::vector<u32> t, m;
    u32 usage = 0;
    // Format 0x106 has one blend weight slot and no normal. The program scales the index in v2 by
    // c74.x into a0.x, reads three bone rows from c75 on, and sets w to 1 from c71.z before the
    // view-projection rows.
    DxShadAsmGenerate(0, Key().Set(VSKEY_FVF, 0x106).Set(VSKEY_HAZE, 0).w, true, t, &m, &usage);
    EXPECT_EQ(Text(t),
              "vs_1_1\n"
              "mul r0.x, v2.zzzz, c74.xxxx\nmov a0.x, r0.xxxx\n"
              "dp4 r0.x, v0, c[a0.x+75]\ndp4 r0.y, v0, c[a0.x+76]\ndp4 r0.z, v0, c[a0.x+77]\n"
              "mov r0.w, c71.zzzz\n"
              "dp4 oPos.x, r0, c13\ndp4 oPos.y, r0, c14\ndp4 oPos.z, r0, c15\ndp4 oPos.w, r0, c16\n"
              "dp4 r1.z, r0, c9\nmad oFog.x, -r1.zzzz, c67.zzzz, c67.wwww\n"
              "mov oT0.xy, v7\n");
    EXPECT_EQ(usage, 0x6u);
    // The program reads grZhot, so it is uploaded with the rest.
    bool zhot = false;
    // Searches the whole map, since only the presence of this pair matters here and not its place.
    for (auto [id, reg] : Pairs(m)) zhot |= id == 71 && reg == 71;
    EXPECT_TRUE(zhot);
}

// Lines a key's program must hold (+) or lack (-).
TEST_F(AsmTest, KeyRulesShapeTheProgram) {
    struct Row {
        const char* what;
        Key key;
        u32 caps;
        std::vector<std::string> lines;
    };
    // Texture sources 0x10000, 0x20000 and 0x30000 are Direct3D's camera-space normal, position
    // and reflection vector. In a transform, the low part is the component count and 0x100 asks
    // for projection, so 0x103 is three components plus projection.
    const Row rows[] = {
        {"no lights and no vertex colour: no colour output", Key(), 0, {"-oD0", "-oD1"}},
        {"vertex colour without lights is passed on", Key().Set(VSKEY_FVF, 0x152), 0, {"+mov oD0, v5"}},
        {"lights ignore the vertex colour", Key().Set(VSKEY_FVF, 0x152).Set(VSKEY_DIR_LIGHTS, 1), 0,
         {"-v5", "+add oD0, r1, c17"}},
        {"dual light with directional lights only gets the ambient colour",
         Key().Set(VSKEY_DUAL_LIGHT, 1).Set(VSKEY_DIR_LIGHTS, 2), 0, {"+mov oD1, c17"}},
        {"dual light with point lights", Key().Set(VSKEY_DUAL_LIGHT, 1).Set(VSKEY_POINT_LIGHTS, 1), 0,
         {"+add oD1, r2, c17", "+slt r5.x, r4.wwww, c42.wwww"}},
        {"depth as w: three position instructions", Key().Set(VSKEY_DEPTH_AS_W, 1), 0,
         {"+dp4 oPos.zw, v0, c2", "-oPos.w,", "-oPos.z,"}},
        {"stage 2 from the camera position fills stages 0 and 1",
         Key().Set(VSKEY_FVF, 0x012).Set(VSKEY_SOURCES + 2, 0x20000), 0,
         {"+mov oT0.xy, c71.zzzz", "+mov oT1.xy, c71.zzzz", "+mov oT2.xy, r0", "+dp4 r0.zw, v0, c12"}},
        {"a stage beyond the coordinate count reading its own set is not written", Key(), 0, {"-oT1"}},
        {"a camera normal without transform writes two components", Key().Set(VSKEY_SOURCES, 0x10000), 0,
         {"+mov oT0.xy, r0", "+dp3 r0.zw, v3, c12"}},
        {"a projected three-component transform writes four components",
         Key().Set(VSKEY_SOURCES, 0x30000).Set(VSKEY_TRANSFORMS, 0x103), 0,
         {"+dp4 r5.zw, r4, c52", "+mov oT0, r5", "+mad r0, r3, -r4, -r2"}},
        {"a two-component transform", Key().Set(VSKEY_TRANSFORMS, 2), 0,
         {"+mov r0.xy, v7", "+mov r0.zw, c71.zzzz", "+dp4 r1.y, r0, c51", "+mov oT0.xy, r1"}},
        {"byte indices read x", Key().Set(VSKEY_FVF, 0x106), IDx8::DX8CAPS_UBYTE4, {"+mul r0.x, v2.xxxx, c74.xxxx"}},
        {"colour indices read z", Key().Set(VSKEY_FVF, 0x116), 0, {"+mul r0.x, v2.zzzz, c74.xxxx"}},
        {"haze mode 1", Key().Set(VSKEY_HAZE, 1), 0,
         {"+mad r1.y, -r0.zzzz, c68.zzzz, c68.wwww", "+min r1.x, r1.xxxx, r1.yyyy",
          "+max oFog.x, r1.xxxx, r1.zzzz", "+dp4 r2.z, r0, c9"}},
        {"no fog writes nothing to the fog output", Key(), 0, {"-oFog"}},
    };
    for (const Row& row : rows) {
        std::vector<u32> t;
        DxShadAsmGenerate(row.caps, row.key.w, true, t, nullptr, nullptr);
        const std::string text = Text(t);
        for (const std::string& line : row.lines) {
            // Plain substring search, so a row may give only the start of an instruction. The
            // comma in "-oPos.z," matters: without it the pattern would match the wanted
            // "oPos.zw,".
            const bool found = text.find(line.substr(1)) != std::string::npos;
            EXPECT_EQ(found, line[0] == '+') << row.what << ": " << line << "\n" << text;
        }
    }
}

// The number after T is a row added to the matrix's base. Texture transforms take four rows per
// stage, so grTexTrans3T3 is 50 + 3 * 4 + 3 = 65. Matching is case-sensitive, and an unknown name
// falls through to the material lookup.
TEST_F(AsmTest, ConstantNamesFindTheirIds) {
    const std::pair<const char*, u32> rows[] = {
        {"grWorldViewProjT0", 0}, {"grWorldViewProjT3", 3}, {"grWorldT2", 6},  {"grViewT0", 7},
        {"grWorldViewT1", 11},    {"grViewProjT3", 16},     {"grLightAmbient", 17}, {"grLightDir0", 18},
        {"grLightDirDiffuse0", 26}, {"grTexTrans0T0", 50},  {"grTexTrans3T3", 65}, {"grFogColor", 66},
        {"grFogParams", 67},      {"grCamera", 69},         {"grConstColor", 70}, {"grZhot", 71},
        {"grHalf", 72},           {"grOne", 73},
        // Unknown names, with or without the prefix, are material constants.
        {"grLightDir1", 96 + 60}, {"tint", 106},            {"", 96 + 60},        {"GRZHOT", 96 + 60},
    };
    for (auto [name, id] : rows) EXPECT_EQ(DxShadAsmConstId(name), id) << name;
}

// A stored program as the material system keeps it: bytes and names.
struct Stored {
    std::vector<u32> words;
    std::vector<const char*> names;
    // 0 means the size follows from the words; another value overrides it, which lets a test give
    // a size that isn't a multiple of 4.
    u32 byteSize = 0;
    // The returned view points into this object, so the Stored must outlive the call that reads it
    // and must not be changed meanwhile.
    DxShadProgram Get() const {
        DxShadProgram p;
        p.byteSize = byteSize ? byteSize : u32(words.size() * 4);
        p.code = words.data();
        p.nameCount = u32(names.size());
        p.names = names.data();
        return p;
    }
};

// Destination token for oFog without write mask bits; the fog macro supplies the .x mask itself.
constexpr u32 kOFogToken = 0x40000001;

// Builds a valid program whose constant numbers are positions in `names`: c4 is "tint" and c5 is
// "grOne". After the fog macro come a mask of the temporaries in use and the destination. With
// mask 0x3, r0 and r1 are taken, so the expansion works in r2.
Stored LinkedProgram() {
    ShaderWriter w;
    for (u32 i = 0; i < 4; ++i) w.dp4(R::oPos().mask(i == 0 ? "x" : i == 1 ? "y" : i == 2 ? "z" : "w"), R::v(0), R::c(i));
    w.mul(R::oD(0), R::c(4), R::c(5));
    Stored s;
    s.words = w.finish();
    s.words.pop_back();  // macros go before the end
    s.words.insert(s.words.end(), {DXASM_MACRO_FOG, 0x3, kOFogToken, ShaderVersion::End});
    s.names = {"grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "tint", "grOne"};
    return s;
}

TEST_F(AsmTest, LinkingBindsNamedConstantsAndExpandsMacros) {
    const Stored s = LinkedProgram();
    std::vector<u32> t, m;
    u32 usage = 0;
    // Haze 0 makes the fog macro expand to a view depth in r2.z followed by the linear fog term,
    // -z * c67.z + c67.w.
    ASSERT_TRUE(DxShadAsmLink(0, Key().Set(VSKEY_HAZE, 0).Set(VSKEY_PROGRAM, 5).w, true, s.Get(), t, &m, &usage));
    EXPECT_EQ(Text(t),
              "vs_1_1\n"
              "dp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\ndp4 oPos.z, v0, c2\ndp4 oPos.w, v0, c3\n"
              "mul oD0, c31, c73\n"
              "dp4 r2.z, v0, c12\nmad oFog.x, -r2.zzzz, c67.zzzz, c67.wwww\n");
    // Its own end and one more.
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[t.size() - 1], ShaderVersion::End);
    EXPECT_EQ(t[t.size() - 2], ShaderVersion::End);
    // The map is ordered by register, not by id. "tint" has id 106, beyond the 96 constant
    // registers of vs_1_1, so it gets a register of its own, c31. Ids 12 and 67 have no entry in
    // the name list: the fog macro brought them in, and they must be uploaded too.
    const std::vector<std::pair<u32, u32>> want = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {12, 12}, {106, 31}, {67, 67}, {73, 73}};
    EXPECT_EQ(Pairs(m), want);
    EXPECT_EQ(usage, u32(DXSHAD_USES_WORLD_VIEW_PROJ | DXSHAD_USES_WORLD_VIEW));
}

TEST_F(AsmTest, LinkingMacrosWriteIntoTheirRegisters) {
    Stored s;
    // Each of the first three macros has a mask of used temporaries and a destination. The key
    // keeps haze value 2, so the fog macro has nothing to compute and writes the constant 1 from
    // c71.z. The coordinate macro takes only the mask and adds no instruction in this setup.
    s.words = {ShaderVersion::Vs11,
               DXASM_MACRO_WORLD_POS, 0x1, 0x80000001,   // into r1, r0 in use
               DXASM_MACRO_WORLD_NORMAL, 0x3, 0x800F0002, // into r2, mask bits dropped
               DXASM_MACRO_FOG, 0x7, 0x80000003,          // fog into r3.x
               DXASM_MACRO_TEXCOORDS, 0x0,
               ShaderVersion::End};
    std::vector<u32> t;
    ASSERT_TRUE(DxShadAsmLink(0, Key().Set(VSKEY_FVF, 0x102).Set(VSKEY_PROGRAM, 1).w, false, s.Get(), t, nullptr, nullptr));
    EXPECT_EQ(Text(t),
              "vs_1_1\n"
              "dp4 r1.x, v0, c4\ndp4 r1.y, v0, c5\ndp4 r1.z, v0, c6\nmov r1.w, c71.zzzz\n"
              "dp3 r2.x, v3, c4\ndp3 r2.y, v3, c5\ndp3 r2.z, v3, c6\n"
              "dp3 r2.w, r2, r2\nrsq r2.w, r2.wwww\nmul r2.xyz, r2, r2.wwww\n"
              "mov r3.x, c71.zzzz\n");
}

// Comments and literals are the program's own words, even where they look like
// constant parameters.
TEST_F(AsmTest, LinkingCopiesCommentsAndLiteralsAsTheyAre) {
    const u32 lookalike = 0xA0E40001;  // c1 with the identity swizzle
    Stored s;
    // The comment token carries its length, 2 words, in the high half, and the literal definition
    // is followed by its register and four values. The linker must step over these by length, or
    // it would rewrite the lookalike words as constant parameters.
    s.words = {ShaderVersion::Vs11, 0x0002FFFE, lookalike, lookalike,
               ShaderOp::Def, 0xA00F0007, lookalike, lookalike, 0, 0,
               ShaderOp::Mov, 0xC00F0000, 0xA0E40007,
               ShaderVersion::End};
    // Seven names come first so that c7 means grViewT0, whose id is also 7. The literal's register
    // therefore stays where it is; a binding that moved it would refuse the program.
    s.names = {"tint", "wave", "", "", "", "", "", "grViewT0"};
    std::vector<u32> t;
    ASSERT_TRUE(DxShadAsmLink(0, Key().Set(VSKEY_PROGRAM, 1).w, false, s.Get(), t, nullptr, nullptr));
    std::vector<u32> want = s.words;
    want.push_back(ShaderVersion::End);
    EXPECT_EQ(t, want);
}

// Programs written for both faces declare their inputs: a declaration of the
// register the vertex format feeds is dropped, any other refuses the program.
TEST_F(AsmTest, InputDeclarationsOfTheFormatsRegistersAreDropped) {
    namespace U = host::GpuDeclUsage;
    // Accepted rows follow the fixed input layout: position v0, normal v3, colour v5 and
    // coordinate set n in v7 + n, so set 2 is v9. A right usage in the wrong register, such as set
    // 0 in v8, is refused.
    struct Row {
        u32 usage, index, reg;
        bool linked;
    } rows[] = {
        {U::Position, 0, 0, true}, {U::Normal, 0, 3, true},   {U::TexCoord, 0, 7, true},  {U::TexCoord, 2, 9, true},
        {U::Color, 0, 5, true},    {U::TexCoord, 0, 8, false}, {U::Position, 1, 0, false}, {U::Tangent, 0, 4, false},
    };
    for (const Row& row : rows) {
        ShaderWriter w;
        w.dcl(row.usage, row.index, R::v(row.reg));
        w.mov(R::oPos(), R::v(row.reg));
        Stored s;
        s.words = w.finish();
        std::vector<u32> t;
        EXPECT_EQ(DxShadAsmLink(0, Key().Set(VSKEY_PROGRAM, 1).w, false, s.Get(), t, nullptr, nullptr), row.linked)
            << row.usage << " " << row.index << " v" << row.reg;
        // With the declaration gone only the move is left, still reading the same register.
        if (row.linked) EXPECT_EQ(Text(t), "vs_1_1\nmov oPos, v" + std::to_string(row.reg) + "\n");
    }
    // A declaration in a pixel program stays refused.
    Stored pixel{{ShaderVersion::Ps11, ShaderOp::Dcl, 0x80000005, 0x90070000, ShaderVersion::End}, {}, 0};
    std::vector<u32> t, m;
    // Input declarations are dropped only on the vertex path.
    EXPECT_FALSE(DxShadAsmRelocatePixel(pixel.Get(), t, &m));
}

TEST_F(AsmTest, DamagedStoredProgramsAreRefused) {
    const Stored good = LinkedProgram();
    struct Row {
        const char* what;
        Stored s;
        bool pixel;
    };
    // Copies the good program and applies one change, so a refusal can be put down to that change
    // alone.
    auto edit = [&](auto f) {
        Stored s = good;
        f(s);
        return s;
    };
    const Row rows[] = {
        {"pixel version on the vertex path", edit([](Stored& s) { s.words[0] = ShaderVersion::Ps11; }), false},
        {"vertex version on the pixel path", good, true},
        {"constant index past the names", edit([](Stored& s) { s.names.pop_back(); }), false},
        {"size not in whole tokens", edit([](Stored& s) { s.byteSize = u32(s.words.size() * 4 - 2); }), false},
        {"no end token", edit([](Stored& s) { s.words.pop_back(); }), false},
        {"macro argument past the end", edit([](Stored& s) { s.words.resize(s.words.size() - 2); }), false},
        {"empty", edit([](Stored& s) { s.words.clear(); }), false},
        {"every temporary taken by the program", edit([](Stored& s) { s.words[s.words.size() - 3] = 0xFFFFFFFF; }),
         false},
        {"comment running past the end",
         Stored{{ShaderVersion::Vs11, 0x0009FFFE, 0, ShaderVersion::End}, {}, 0}, false},
        {"literal register moved by the binding",
         Stored{{ShaderVersion::Vs11, ShaderOp::Def, 0xA00F0000, 0, 0, 0, 0, ShaderVersion::End}, {"grFogColor"}, 0},
         false},
        {"macro in a pixel program",
         Stored{{ShaderVersion::Ps11, DXASM_MACRO_TEXCOORDS, 0, ShaderVersion::End}, {}, 0}, true},
        {"parameter where an instruction belongs", Stored{{ShaderVersion::Vs11, 0x800F0000, ShaderVersion::End}, {}, 0},
         false},
        {"more pixel constants than registers",
         Stored{[] {
                    ShaderWriter w(ShaderVersion::Ps11);
                    // Nine different constants, c0 to c8, each with a name, against the eight
                    // constant registers of ps_1_1.
                    for (u32 i = 0; i < 9; ++i) w.mov(R::r(0), R::c(i));
                    return w.finish();
                }(),
                {"a", "b", "c", "d", "e", "f", "g", "h", "i"}, 0},
         true},
    };
    for (const Row& row : rows) {
        // The output starts with a marker word so the checks can tell "left alone" from "cleared":
        // a refused program must leave the token list as it was and add nothing to the map.
        std::vector<u32> t = {7}, m;
        const bool ok = row.pixel ? DxShadAsmRelocatePixel(row.s.Get(), t, &m)
                                  : DxShadAsmLink(0, Key().Set(VSKEY_HAZE, 0).Set(VSKEY_PROGRAM, 1).w, true, row.s.Get(), t, &m,
                                                  nullptr);
        EXPECT_FALSE(ok) << row.what;
        EXPECT_EQ(t, std::vector<u32>{7}) << row.what;
        EXPECT_TRUE(m.empty()) << row.what;
    }
}

TEST_F(AsmTest, PixelConstantsTakeTheirRegisterModuloEight) {
    ShaderWriter w(ShaderVersion::Ps11);
    // c0 is read by both the first and the last arithmetic instruction, so both places must end up
    // with the same new register.
    w.tex(R::t(0)).mul(R::r(0), R::t(0), R::c(0)).add(R::r(0), R::r(0), R::c(1)).mad(R::r(0), R::r(0), R::c(2), R::c(0));
    Stored s;
    s.words = w.finish();
    // grFogColor 66 -> 2; gloss 98 -> 2 taken -> 0; tint 106 -> 2 taken -> 1.
    s.names = {"grFogColor", "gloss", "tint"};
    std::vector<u32> t, m;
    ASSERT_TRUE(DxShadAsmRelocatePixel(s.Get(), t, &m));
    EXPECT_EQ(Text(t), "ps_1_1\ntex t0\nmul r0, t0, c2\nadd r0, r0, c0\nmad r0, r0, c1, c2\n");
    // Listed by register, so the fog colour comes last although it is the first name.
    const std::vector<std::pair<u32, u32>> want = {{98, 0}, {106, 1}, {66, 2}};
    EXPECT_EQ(Pairs(m), want);
}

// Generated programs run on the device's interpreter with simple constants:
// every matrix the identity, lights chosen so the outputs are easy to reckon.
TEST_F(AsmTest, GeneratedProgramsComputeWhatTheKeyAsks) {
    // Inputs of one run and the outputs expected from it. The point light sits 2 units in front of
    // the vertex and gives half its green, 0.25, on top of the ambient 0.1. Fog is 1 - 3 * 0.1 =
    // 0.7 at depth 3.
    struct Row {
        const char* what;
        Key key;
        u32 caps;
        float boneIndex;  // as the vertex holds it
        float pos[4], color0[3], color1[3], fog, tex0[2];
    };
    // Vertex (1, 2, 3), normal (0, 0, 1), diffuse (0.25, 0.5, 0.75), coordinates (0.5, 0.25).
    // A colour nobody writes reads white.
    const Row rows[] = {
        {"unlit, coloured", Key().Set(VSKEY_FVF, 0x152), 0, 0, {1, 2, 3, 1}, {0.25f, 0.5f, 0.75f}, {0, 0, 0}, 0, {0.5f, 0.25f}},
        {"one directional light plus ambient", Key().Set(VSKEY_DIR_LIGHTS, 1), 0, 0, {1, 2, 3, 1},
         {0.6f, 0.1f, 0.1f}, {0, 0, 0}, 0, {0.5f, 0.25f}},
        {"a point light at distance 2, dual", Key().Set(VSKEY_POINT_LIGHTS, 1).Set(VSKEY_DUAL_LIGHT, 1), 0, 0,
         {1, 2, 3, 1}, {0.1f, 0.35f, 0.1f}, {0.1f, 0.35f, 0.1f}, 0, {0.5f, 0.25f}},
        {"linear fog by view depth", Key().Set(VSKEY_HAZE, 0), 0, 0, {1, 2, 3, 1}, {1, 1, 1}, {0, 0, 0}, 0.7f,
         {0.5f, 0.25f}},
        {"bone 1 by byte index", Key().Set(VSKEY_FVF, 0x106), IDx8::DX8CAPS_UBYTE4, 1, {2, 4, 6, 1}, {1, 1, 1},
         {0, 0, 0}, 0, {0.5f, 0.25f}},
        {"bone 1 by colour index", Key().Set(VSKEY_FVF, 0x106), 0, 1.0f / 255, {2, 4, 6, 1}, {1, 1, 1}, {0, 0, 0}, 0,
         {0.5f, 0.25f}},
        {"camera position as coordinates", Key().Set(VSKEY_SOURCES, 0x20000), 0, 0, {1, 2, 3, 1}, {1, 1, 1},
         {0, 0, 0}, 0, {1, 2}},
        {"coordinates through a two-component transform", Key().Set(VSKEY_TRANSFORMS, 2), 0, 0, {1, 2, 3, 1},
         {1, 1, 1}, {0, 0, 0}, 0, {1.5f, 0.25f}},
    };
    for (const Row& row : rows) {
        std::vector<u32> t;
        DxShadAsmGenerate(row.caps, row.key.w, true, t, nullptr, nullptr);
        std::unique_ptr<IGpu::VertexProgram> program;
        // The generated tokens must also be accepted by the device's decoder; without a decoded
        // program the run below would have nothing to execute.
        ASSERT_EQ(IGpu::VertexProgramDecode(t.data(), t.size(), 0, program), GpuStatus::Ok) << row.what;
        // Static so that the lambda below can write to it without a capture. It keeps its contents
        // between rows, hence the clearing on the next line.
        static float c[IGpu::kVsConstants][4];
        std::memset(c, 0, sizeof c);
        auto set = [](u32 r, float x, float y, float z, float w) {
            c[r][0] = x, c[r][1] = y, c[r][2] = z, c[r][3] = w;
        };
        // The bases must stay in ascending order. Four rows are written for each matrix, but those
        // at 4, 7 and 10 have only three, so the fourth lands on the next matrix's first row: base
        // 4 puts (0, 0, 0, 1) into c7, and base 7 then overwrites it with (1, 0, 0, 0).
        for (u32 base : {0u, 4u, 7u, 10u, 13u, 50u})
            for (u32 i = 0; i < 4; ++i) set(base + i, i == 0, i == 1, i == 2, i == 3);
        set(DXC_TEX_TRANS, 1, 0, 0, 1);  // u + 1
        set(DXC_LIGHT_AMBIENT, 0.1f, 0.1f, 0.1f, 0);
        set(DXC_LIGHT_DIR, 0, 0, -1, 0);
        set(DXC_LIGHT_DIR_DIFFUSE, 0.5f, 0, 0, 1);
        set(DXC_POINT_POS, 1, 2, 5, 1);
        set(DXC_POINT_COLOR, 0, 0.5f, 0, 10);
        set(DXC_FOG_PARAMS, 0, 0, 0.1f, 1);
        set(DXC_ZHOT, 0, 0.5f, 1, 2);
        // Turns the bone index held in the vertex into a register offset of three rows per bone. A
        // byte index 1 gives 1 * 3 = 3, so c78. A colour index arrives as 1/255 and gives 768 /
        // 255 = 3.01, which loading the address register rounds down to 3.
        const float scale = (row.caps & IDx8::DX8CAPS_UBYTE4) ? 3.0f : 768.0f;
        set(DXC_BONE_SCALE, scale, scale, scale, scale);
        // Bone 0 moves by (9, 9, 9); bone 1 doubles.
        set(75, 1, 0, 0, 9), set(76, 0, 1, 0, 9), set(77, 0, 0, 1, 9);
        set(78, 2, 0, 0, 0), set(79, 0, 2, 0, 0), set(80, 0, 0, 2, 0);
        float in[IGpu::kVsInputs][4] = {};
        auto input = [&in](u32 r, float x, float y, float z, float w) {
            in[r][0] = x, in[r][1] = y, in[r][2] = z, in[r][3] = w;
        };
        input(0, 1, 2, 3, 1);
        // The index is put in both x and z because the byte path reads x and the colour path reads
        // z.
        input(2, row.boneIndex, 0, row.boneIndex, 0);
        input(3, 0, 0, 1, 0);
        input(5, 0.25f, 0.5f, 0.75f, 1);
        input(7, 0.5f, 0.25f, 0, 1);
        IGpu::VertexOut out{};
        IGpu::VertexProgramRun(*program, c, in, out);
        for (u32 i = 0; i < 4; ++i) EXPECT_NEAR(out.pos[i], row.pos[i], 1e-4) << row.what << " pos " << i;
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_NEAR(out.color[0][i], row.color0[i], 1e-4) << row.what << " colour " << i;
            EXPECT_NEAR(out.color[1][i], row.color1[i], 1e-4) << row.what << " second colour " << i;
        }
        // With haze value 2 the program never writes the fog output, so there is no value to hold
        // it to.
        if (row.key.w[VSKEY_HAZE] != 2) {
            EXPECT_NEAR(out.fog, row.fog, 1e-4) << row.what;
        }
        for (u32 i = 0; i < 2; ++i) EXPECT_NEAR(out.tex[0][i], row.tex0[i], 1e-4) << row.what << " tex " << i;
    }
}

}  // namespace
