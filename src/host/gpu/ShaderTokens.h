/*
 * Gives the decoder, the writer and the disassembler one set of numbers, so a change here alters
 * all three together. A stream is a version token, then instruction tokens each followed by their
 * parameters, and an end token.
 */
#pragma once
// Numbers of the program token format: version tokens, opcodes, register types
// and the bit fields of instruction and parameter tokens.

#include "base/rtl/Types.h"

namespace host {

namespace ShaderVersion {
// The upper half is the program kind, the lower half the major and minor number: 0xFFFE0101 is
// vertex 1.1.
inline constexpr u32 Vs10 = 0xFFFE0100, Vs11 = 0xFFFE0101, Ps11 = 0xFFFF0101, Ps12 = 0xFFFF0102,
                     Ps13 = 0xFFFF0103, Ps14 = 0xFFFF0104;
inline constexpr u32 VertexKind = 0xFFFE, PixelKind = 0xFFFF;
// Same value as ShaderOp::End, which is what readers compare the low 16 bits with.
inline constexpr u32 End = 0x0000FFFF;
}  // namespace ShaderVersion

namespace ShaderOp {
inline constexpr u32 Nop = 0, Mov = 1, Add = 2, Sub = 3, Mad = 4, Mul = 5, Rcp = 6, Rsq = 7, Dp3 = 8,
                     Dp4 = 9, Min = 10, Max = 11, Slt = 12, Sge = 13, Exp = 14, Log = 15, Lit = 16,
                     Dst = 17, Lrp = 18, Frc = 19, M4x4 = 20, M4x3 = 21, M3x4 = 22, M3x3 = 23, M3x2 = 24,
                     Dcl = 31, TexCoord = 64, TexKill = 65, Tex = 66, TexBem = 67, TexBemL = 68,
                     TexReg2Ar = 69, TexReg2Gb = 70, TexM3x2Pad = 71, TexM3x2Tex = 72, TexM3x3Pad = 73,
                     TexM3x3Tex = 74, TexM3x3Spec = 76, TexM3x3VSpec = 77, ExpP = 78, LogP = 79, Cnd = 80,
                     Def = 81, TexReg2Rgb = 82, TexDp3Tex = 83, TexM3x2Depth = 84, TexDp3 = 85,
                     TexM3x3 = 86, TexDepth = 87, Cmp = 88, Bem = 89, Phase = 0xFFFD, Comment = 0xFFFE,
                     End = 0xFFFF;
}

namespace ShaderRegType {
// Addr and Texture share 3; the program kind decides which one is meant.
inline constexpr u32 Temp = 0, Input = 1, Const = 2, Addr = 3, Texture = 3, RastOut = 4, AttrOut = 5,
                     TexCrdOut = 6;
}
// Registers of the RastOut type.
namespace ShaderRastOut {
inline constexpr u32 Position = 0, Fog = 1, PointSize = 2;
}

namespace ShaderToken {
inline constexpr u32 OpcodeMask = 0xFFFF;
inline constexpr u32 CoIssue = 1u << 30;
inline constexpr u32 CommentShift = 16;
// Fifteen bits of length, counted in tokens after the comment token itself, so at most 32767.
inline constexpr u32 CommentMask = 0x7FFF0000;
inline constexpr u32 Param = 1u << 31;
inline constexpr u32 RegNumMask = 0x7FF;
inline constexpr u32 TypeShift = 28, TypeMask = 0x70000000;
inline constexpr u32 TypeShift2 = 8, TypeMask2 = 0x1800;  // upper two bits of the type, shifted by 8
inline constexpr u32 Relative = 1u << 13;
inline constexpr u32 WriteMaskShift = 16;
inline constexpr u32 DstModShift = 20, DstSaturate = 1;
inline constexpr u32 DstShiftShift = 24;
// 0xE4 is 3, 2, 1, 0 in two-bit fields from the top, so each component selects itself.
inline constexpr u32 SwizzleShift = 16, SwizzleIdentity = 0xE4;
inline constexpr u32 SrcModShift = 24;
inline constexpr u32 DclUsageMask = 0x1F, DclIndexShift = 16, DclIndexMask = 0xF;
}  // namespace ShaderToken

namespace ShaderSrcMod {
inline constexpr u32 None = 0, Negate = 1, Bias = 2, BiasNegate = 3, Sign = 4, SignNegate = 5,
                     Complement = 6, X2 = 7, X2Negate = 8;
}

}  // namespace host
