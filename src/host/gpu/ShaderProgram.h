#pragma once
// Programs of the software device: decoding of token streams (once, at creation)
// and the vertex program interpreter.

#include "host/gpu/GpuTypes.h"

#include <memory>
#include <vector>

namespace host::IGpu {

struct OpInfo {
    u32 opcode;
    const char* name;
    u8 dstCount;
    u8 srcCount;
    u8 slots;  // instruction slots counted against a program's limit
    bool vertex;
    bool pixel;
};

// Null for an opcode the program kind does not have.
const OpInfo* ShaderOpFind(u32 opcode, bool pixel);

struct Operand {
    u8 type = 0;
    u16 index = 0;
    u8 mask = 15;          // destination write mask
    u8 sel[4] = {0, 1, 2, 3};  // source swizzle
    bool negate = false;
    bool relative = false;
    // Pixel programs: source modifier, result shift (-1 halves) and saturation.
    u8 srcMod = 0;
    s8 shift = 0;
    bool saturate = false;
};

struct Instr {
    u16 op = 0;
    Operand dst;
    Operand src[3];
};

inline constexpr u32 kVsConstants = 256;
inline constexpr u32 kVsInputs = 16;
inline constexpr u32 kVsTemps = 32;  // more than the 12 of the hardware: larger programs still run

struct VertexProgram {
    struct Input {
        u8 usage, usageIndex, reg;
    };
    struct Literal {
        u16 reg;
        float v[4];
    };
    std::vector<Instr> code;
    std::vector<Input> inputs;
    std::vector<Literal> literals;
    u32 slots = 0;
    size_t tokenCount = 0;  // up to and with the end token
};

// Decodes and checks a vertex program of at most count tokens. maxSlots 0: no limit.
GpuStatus VertexProgramDecode(const u32* tokens, size_t count, u32 maxSlots, std::unique_ptr<VertexProgram>& out);

// Outputs of one vertex; colours are saturated.
struct VertexOut {
    float pos[4];
    float color[2][4];
    float tex[8][4];
    float fog;
    float pointSize;
};

// Runs the program for one vertex. consts holds kVsConstants registers with the
// program's literals already in place; inputs kVsInputs registers.
void VertexProgramRun(const VertexProgram& program, const float (*consts)[4], const float (*inputs)[4],
                      VertexOut& out);

// ---- pixel programs 1.1 to 1.3 ----

inline constexpr u32 kPsTemps = 2, kPsTextures = 4, kPsColors = 2, kPsConsts = 8;
// The largest magnitude an intermediate value keeps, as the capabilities report.
inline constexpr float kPsMaxValue = 8.0f;

struct PixelProgram {
    struct Step {
        Instr ins;
        bool coIssue = false;  // runs together with the step before it
    };
    struct Literal {
        u16 reg;
        float v[4];
    };
    u32 version = 0;
    std::vector<Step> code;
    std::vector<Literal> literals;
    u32 slots = 0;
    u8 coordSets = 0;  // texture coordinate sets the program reads (bits)
    u8 samplers = 0;   // stages it samples (bits)
    bool writesDepth = false;
    bool kills = false;  // has texkill
    // Registers read before being wholly written (they start each run as 0):
    // bits 0-1 r0-r1, bits 2-5 t0-t3.
    u8 readRegs = 1;
    // Colours some instruction reads (bits v0, v1), and the coordinate sets read
    // by other instructions than tex, which may read all four components.
    u8 colorsRead = 0;
    u8 coordSetsWhole = 0;
    size_t tokenCount = 0;
    // The fixed kernel that runs the program in place of the interpreter, with the
    // same picture to the bit; 0: none (the interpreter runs it).
    u8 kernel = 0;
};

// Decodes and checks a pixel program of at most count tokens. maxSlots 0: no limit.
GpuStatus PixelProgramDecode(const u32* tokens, size_t count, u32 maxSlots, std::unique_ptr<PixelProgram>& out);

// The program runs over a run of up to kPsSpan pixels at once, one array per
// register component, so that each instruction is a plain loop.
inline constexpr int kPsSpan = 64;

// What a run's program reads besides its constants: per component, the run's n values.
struct PixelInputs {
    int n = 0;
    const float* color[kPsColors][4];
    const float* coord[kPsTextures][4];
    // Per stage: the coordinate component the coordinates are divided by, or -1.
    s8 project[kPsTextures];
    float bumpMat[kPsTextures][4];  // 00, 01, 10, 11
    float lumScale[kPsTextures], lumOffset[kPsTextures];
    // Samples stage `stage` at the n coordinates (c[0][i], c[1][i], c[2][i]) into out[0..3][i].
    void (*sample)(void* context, u32 stage, const float* const c[3], int n, float* const out[4]);
    void* context;
};

struct PixelResult {
    float color[4][kPsSpan];  // 0 to 1
    bool killed[kPsSpan];
    bool hasDepth;
    float depth[kPsSpan];
};

// Runs the program for the run's pixels. consts: kPsConsts registers with the literals in place.
void PixelProgramRun(const PixelProgram& program, const float (*consts)[4], const PixelInputs& in, PixelResult& out);

}  // namespace host::IGpu
