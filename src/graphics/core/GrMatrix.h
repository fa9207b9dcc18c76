#pragma once
// The affine matrix of the graphics core: three rows of four floats applied to
// column vectors (p'[i] = m[i][0] x + m[i][1] y + m[i][2] z + m[i][3]), with a
// classification word that lets callers skip work for rigid transforms.
// A x B applies B first. Products OR the flags of their operands.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

enum : u32 {
    GR_MATRIX_ROTATION = 0x1,     // an off-diagonal term of the 3x3 part is non-zero
    GR_MATRIX_SCALE = 0x2,        // a squared row length differs from 1 by more than 0.01
    GR_MATRIX_NONUNIFORM = 0x4,   // squared row lengths differ by more than 0.01
    GR_MATRIX_PROJECTIVE = 0x8,   // x or y take a share of z; set by callers
    GR_MATRIX_ORTHOGRAPHIC = 0x10,
};

struct GrMatrix {
    float m[12];  // row r is m[4r .. 4r + 3]; m[4r + 3] is the translation
    u32 flags;
};
static_assert(sizeof(GrMatrix) == 52);

void GrMatrixIdentity(GrMatrix* out);
void GrMatrixFromRows(GrMatrix* out, const float* row0, const float* row1, const float* row2);
// 2-D transform of the x-y plane from {a, b, tx} and {c, d, ty}.
void GrMatrixFrom2d(GrMatrix* out, const float* abx, const float* cdy);
// out may alias an operand.
void GrMatrixMultiply(GrMatrix* out, const GrMatrix* a, const GrMatrix* b);
// out = a x rows.
void GrMatrixMultiplyRows(GrMatrix* out, const GrMatrix* a, const float* row0, const float* row1,
                          const float* row2, u32 flags);
// out = rows x a.
void GrMatrixPreMultiplyRows(GrMatrix* out, const float* row0, const float* row1,
                             const float* row2, u32 flags, const GrMatrix* a);
// out = a x translate(v).
void GrMatrixTranslate(GrMatrix* out, const GrMatrix* a, const Vec3& v);
// out = translate(v) x a.
void GrMatrixPreTranslate(GrMatrix* out, const GrMatrix* a, const Vec3& v);
// General inverse in place; all twelve elements 0 when the 3x3 determinant is
// not above 1e-8. Flags unchanged.
void GrMatrixInvert(GrMatrix* m);
// Inverse of a rotation with uniform scale, in place; flags 0x4 and 0x8 must be clear.
void GrMatrixInvertOrthogonal(GrMatrix* m);
float GrMatrixMaxScale(const GrMatrix* m);
// parts: 0x1 zero the translation; 0x2 diagonal of the row lengths (identity
// with 0x4); 0x4 alone normalise the rows.
void GrMatrixStrip(GrMatrix* m, u32 parts);
// Rows x = normalise(up x forward), y = normalise(forward x x), z = forward,
// translated so that eye maps to the origin.
void GrMatrixLookAt(GrMatrix* out, const Vec3& eye, const Vec3& forward, const Vec3& up);

// p' = m p, and the direction form without the translation.
Vec3 GrMatrixTransformPoint(const GrMatrix* m, const Vec3& p);
Vec3 GrMatrixTransformVector(const GrMatrix* m, const Vec3& v);
// R^T (p - t), divided by the squared length of the first column when scaled;
// the matrix must be free of non-uniform scale.
Vec3 GrMatrixInverseTransformPoint(const GrMatrix* m, const Vec3& p);

// The back end's 4x4 layouts (16 floats, row vectors, element [row * 4 + column]).
void GrMatrixTo4x4(float* out, const GrMatrix* m);
void GrMatrixToProjection4x4(float* out, const GrMatrix* m);
void GrMatrixToTexture4x4(float* out, const GrMatrix* m);
