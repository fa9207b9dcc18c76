/*
 * Builds, multiplies, inverts and applies 3x4 affine matrices and lays them out as 4x4 arrays for
 * the back end. Matrices built from rows get their flags by measuring, while products only OR the
 * operands' flags, so a flag can outlive its cause: scaling by 2 and then by 0.5 still reads as
 * scaled. Functions that take shortcuts, such as GrMatrixMaxScale and
 * GrMatrixInverseTransformPoint, trust those flags and do not measure again. Products and inverses
 * are finished in a local array before they are stored, so they can work in place.
 */
#include "graphics/core/GrMatrix.h"

#include <cmath>
#include <cstring>

#include "base/rtl/EdAssert.h"

namespace IGrMatrix {

float RowLengthSq(const float* m, u32 row) {
    const float* r = m + 4 * row;
    return r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
}

// The tolerance applies to squared lengths: a row of length 1.004 gives 1.008 and counts as
// unscaled, one of length 1.01 gives 1.0201 and sets the scale flag. The off-diagonal test is
// exact. The projective and orthographic flags are never set here.
u32 Classify(const float* m) {
    u32 flags = 0;
    if (m[1] != 0 || m[2] != 0 || m[4] != 0 || m[6] != 0 || m[8] != 0 || m[9] != 0)
        flags |= GR_MATRIX_ROTATION;
    const float l0 = RowLengthSq(m, 0), l1 = RowLengthSq(m, 1), l2 = RowLengthSq(m, 2);
    if (std::fabs(l0 - 1) > 0.01f || std::fabs(l1 - 1) > 0.01f || std::fabs(l2 - 1) > 0.01f)
        flags |= GR_MATRIX_SCALE;
    if (std::fabs(l0 - l1) > 0.01f || std::fabs(l0 - l2) > 0.01f) flags |= GR_MATRIX_NONUNIFORM;
    return flags;
}

// out = a x b over 12-float affine arrays; out may alias either.
void Product(float* out, const float* a, const float* b) {
    float r[12];
    for (u32 i = 0; i < 3; ++i) {
        const float* ai = a + 4 * i;
        for (u32 j = 0; j < 4; ++j)
            r[4 * i + j] = ai[0] * b[j] + ai[1] * b[4 + j] + ai[2] * b[8 + j];
        // b's implied fourth row is 0 0 0 1, so a's translation enters the last column only. With
        // a = 2x + 1 and b = x + 3, the result is 2 * 3 + 1 = 7.
        r[4 * i + 3] += ai[3];
    }
    std::memcpy(out, r, sizeof r);
}

void Rows(float* out, const float* row0, const float* row1, const float* row2) {
    std::memcpy(out, row0, 16);
    std::memcpy(out + 4, row1, 16);
    std::memcpy(out + 8, row2, 16);
}

// The vector must not be zero, as its length is divided by without a test.
Vec3 Normalised(const Vec3& v) {
    const float length = std::sqrt(Vec3LengthSq(v));
    return {v.x / length, v.y / length, v.z / length};
}

}  // namespace IGrMatrix

using namespace IGrMatrix;

void GrMatrixIdentity(GrMatrix* out) {
    std::memset(out, 0, sizeof *out);
    out->m[0] = out->m[5] = out->m[10] = 1;
}

void GrMatrixFromRows(GrMatrix* out, const float* row0, const float* row1, const float* row2) {
    Rows(out->m, row0, row1, row2);
    out->flags = Classify(out->m);
}

// The third element of each input goes to the translation column, and z passes through unchanged.
// The flags look at the x and y rows only, so {2, 0, 0} and {0, 2, 0} count as uniform scale.
void GrMatrixFrom2d(GrMatrix* out, const float* abx, const float* cdy) {
    const float rows[12] = {abx[0], abx[1], 0, abx[2], cdy[0], cdy[1], 0, cdy[2], 0, 0, 1, 0};
    std::memcpy(out->m, rows, sizeof rows);
    u32 flags = 0;
    if (abx[1] != 0 || cdy[0] != 0) flags |= GR_MATRIX_ROTATION;
    const float l0 = abx[0] * abx[0] + abx[1] * abx[1];
    const float l1 = cdy[0] * cdy[0] + cdy[1] * cdy[1];
    if (std::fabs(l0 - 1) > 0.01f || std::fabs(l1 - 1) > 0.01f) {
        flags |= GR_MATRIX_SCALE;
        if (std::fabs(l0 - l1) > 0.01f) flags |= GR_MATRIX_NONUNIFORM;
    }
    out->flags = flags;
}

void GrMatrixMultiply(GrMatrix* out, const GrMatrix* a, const GrMatrix* b) {
    const u32 flags = a->flags | b->flags;
    Product(out->m, a->m, b->m);
    out->flags = flags;
}

// The rows are not classified; the caller vouches for them through flags.
void GrMatrixMultiplyRows(GrMatrix* out, const GrMatrix* a, const float* row0, const float* row1,
                          const float* row2, u32 flags) {
    float rows[12];
    Rows(rows, row0, row1, row2);
    const u32 f = a->flags | flags;
    Product(out->m, a->m, rows);
    out->flags = f;
}

void GrMatrixPreMultiplyRows(GrMatrix* out, const float* row0, const float* row1,
                             const float* row2, u32 flags, const GrMatrix* a) {
    float rows[12];
    Rows(rows, row0, row1, row2);
    const u32 f = a->flags | flags;
    Product(out->m, rows, a->m);
    out->flags = f;
}

void GrMatrixTranslate(GrMatrix* out, const GrMatrix* a, const Vec3& v) {
    if (out != a) *out = *a;
    // Works in place: a row's new translation is computed from that row alone, before its old one
    // is overwritten, and the 3x3 part and flags do not change.
    for (u32 i = 0; i < 3; ++i) {
        const float* r = a->m + 4 * i;
        out->m[4 * i + 3] = r[0] * v.x + r[1] * v.y + r[2] * v.z + r[3];
    }
}

void GrMatrixPreTranslate(GrMatrix* out, const GrMatrix* a, const Vec3& v) {
    if (out != a) *out = *a;
    out->m[3] += v.x;
    out->m[7] += v.y;
    out->m[11] += v.z;
}

void GrMatrixInvert(GrMatrix* matrix) {
    float* m = matrix->m;
    const float c00 = m[5] * m[10] - m[6] * m[9];
    const float c01 = m[6] * m[8] - m[4] * m[10];
    const float c02 = m[4] * m[9] - m[5] * m[8];
    const float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    // Written as a negated comparison so that NaN lands here too, as do mirrored matrices, whose
    // determinant is negative. A uniform scale of 0.002 has determinant 8e-9 and also gives zeros.
    if (!(det > 1e-8f)) {
        std::memset(m, 0, 12 * sizeof(float));
        return;
    }
    const float k = 1 / det;
    float r[12];
    r[0] = c00 * k;
    r[1] = (m[2] * m[9] - m[1] * m[10]) * k;
    r[2] = (m[1] * m[6] - m[2] * m[5]) * k;
    r[4] = c01 * k;
    r[5] = (m[0] * m[10] - m[2] * m[8]) * k;
    r[6] = (m[2] * m[4] - m[0] * m[6]) * k;
    r[8] = c02 * k;
    r[9] = (m[1] * m[8] - m[0] * m[9]) * k;
    r[10] = (m[0] * m[5] - m[1] * m[4]) * k;
    // The inverse translation is -(inverse 3x3) * t, so it needs the new 3x3 part together with
    // the old translation, which m still holds.
    for (u32 i = 0; i < 3; ++i)
        r[4 * i + 3] = -(r[4 * i] * m[3] + r[4 * i + 1] * m[7] + r[4 * i + 2] * m[11]);
    std::memcpy(m, r, sizeof r);
}

void GrMatrixInvertOrthogonal(GrMatrix* matrix) {
    KV_ASSERT(!(matrix->flags & (GR_MATRIX_NONUNIFORM | GR_MATRIX_PROJECTIVE)));
    const float* m = matrix->m;
    // For a rotation scaled by s, the inverse is the transpose divided by s squared. Scale 2 with
    // x translation 6 first gives 2 and -12, and the factor 1/4 turns them into 0.5 and -3.
    const float k = 1 / RowLengthSq(m, 0);
    float r[12] = {m[0], m[4], m[8], 0, m[1], m[5], m[9], 0, m[2], m[6], m[10], 0};
    for (u32 i = 0; i < 3; ++i)
        r[4 * i + 3] = -(r[4 * i] * m[3] + r[4 * i + 1] * m[7] + r[4 * i + 2] * m[11]);
    for (float& x : r) x *= k;
    std::memcpy(matrix->m, r, sizeof r);
}

// Compares squared lengths and takes a single root: 4, 9 and 1 give about 3. Without the scale
// flag nothing is measured, and without the non-uniform flag the first row stands for all three.
float GrMatrixMaxScale(const GrMatrix* matrix) {
    if (!(matrix->flags & GR_MATRIX_SCALE)) return 1;
    float s = RowLengthSq(matrix->m, 0);
    if (matrix->flags & GR_MATRIX_NONUNIFORM) {
        const float l1 = RowLengthSq(matrix->m, 1), l2 = RowLengthSq(matrix->m, 2);
        if (l1 > s) s = l1;
        if (l2 > s) s = l2;
    }
    MathSqrtFast(s);
    return s;
}

void GrMatrixStrip(GrMatrix* matrix, u32 parts) {
    float* m = matrix->m;
    if (parts & 0x2) {
        // Row lengths are measured before the rows are overwritten. With 0x4 also set, the ones
        // stay and the 3x3 part becomes the identity.
        float d[3] = {1, 1, 1};
        if (!(parts & 0x4))
            for (u32 i = 0; i < 3; ++i) {
                d[i] = RowLengthSq(m, i);
                MathSqrtFast(d[i]);
            }
        for (u32 i = 0; i < 3; ++i)
            for (u32 j = 0; j < 3; ++j) m[4 * i + j] = i == j ? d[i] : 0;
    } else if (parts & 0x4) {
        for (u32 i = 0; i < 3; ++i) {
            float k = RowLengthSq(m, i);
            MathRsqrtFast(k);
            for (u32 j = 0; j < 3; ++j) m[4 * i + j] *= k;
        }
    }
    if (parts & 0x1) m[3] = m[7] = m[11] = 0;
    if (parts & 0x4) matrix->flags &= ~u32(GR_MATRIX_SCALE | GR_MATRIX_NONUNIFORM);
    if (parts & 0x2) matrix->flags &= ~u32(GR_MATRIX_ROTATION);
}

// forward becomes the z row as it is, so it must have unit length, and up must not be parallel to
// it or the cross product has no length to divide by. The rotation flag is set even when the axes
// match the identity.
void GrMatrixLookAt(GrMatrix* out, const Vec3& eye, const Vec3& forward, const Vec3& up) {
    Vec3 x, y;
    Vec3Cross(x, up, forward);
    x = Normalised(x);
    Vec3Cross(y, forward, x);
    y = Normalised(y);
    const Vec3 axes[3] = {x, y, forward};
    for (u32 i = 0; i < 3; ++i) {
        out->m[4 * i] = axes[i].x;
        out->m[4 * i + 1] = axes[i].y;
        out->m[4 * i + 2] = axes[i].z;
        out->m[4 * i + 3] = -Vec3Dot(axes[i], eye);
    }
    out->flags = GR_MATRIX_ROTATION;
}

Vec3 GrMatrixTransformPoint(const GrMatrix* matrix, const Vec3& p) {
    const float* m = matrix->m;
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

Vec3 GrMatrixTransformVector(const GrMatrix* matrix, const Vec3& v) {
    const float* m = matrix->m;
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
            m[8] * v.x + m[9] * v.y + m[10] * v.z};
}

Vec3 GrMatrixInverseTransformPoint(const GrMatrix* matrix, const Vec3& p) {
    KV_ASSERT(!(matrix->flags & GR_MATRIX_NONUNIFORM));
    const float* m = matrix->m;
    // Undoes the translation first, then applies the transpose. Scale 2 with x translation 6 takes
    // x = 10 to 4, then 8, then 8 / 4 = 2.
    const Vec3 d = {p.x - m[3], p.y - m[7], p.z - m[11]};
    Vec3 r = {m[0] * d.x + m[4] * d.y + m[8] * d.z, m[1] * d.x + m[5] * d.y + m[9] * d.z,
              m[2] * d.x + m[6] * d.y + m[10] * d.z};
    if (matrix->flags & GR_MATRIX_SCALE) {
        const float k = 1 / (m[0] * m[0] + m[4] * m[4] + m[8] * m[8]);
        r = {r.x * k, r.y * k, r.z * k};
    }
    return r;
}

void GrMatrixTo4x4(float* out, const GrMatrix* matrix) {
    const float* m = matrix->m;
    for (u32 c = 0; c < 4; ++c) {
        out[4 * c] = m[c];
        out[4 * c + 1] = m[4 + c];
        out[4 * c + 2] = m[8 + c];
        out[4 * c + 3] = 0;
    }
    // The loop has just written 0 here, so the 1 must come after it; the translation sits in
    // out[12] to out[14].
    out[15] = 1;
}

// The z row fills the w column, so dividing by w divides by depth. For a z row of 0 0 1 0, the
// resulting depth is 0 at z = 1/1024 and about 1 at z = 1.
void GrMatrixToProjection4x4(float* out, const GrMatrix* matrix) {
    const float* m = matrix->m;
    const float k = 1.0009775f;
    for (u32 c = 0; c < 4; ++c) {
        out[4 * c] = m[c];
        out[4 * c + 1] = m[4 + c];
        out[4 * c + 3] = m[8 + c];
    }
    out[2] = k * m[8];
    out[6] = k * m[9];
    out[10] = k * m[10];
    out[14] = k * (m[11] - 1.0f / 1024);
    if (m[10] != 1) {
        KV_ASSERT(m[10] != 0);
        // Taken out before the loop, which also rewrites out[11]. Dividing by it makes w equal to
        // z; the final assertion accepts only a z row whose other terms are 0.
        const float w = out[11];
        for (u32 i = 0; i < 16; ++i) out[i] /= w;
    }
    KV_ASSERT(out[3] == 0 && out[7] == 0 && out[11] == 1 && out[15] == 0);
}

void GrMatrixToTexture4x4(float* out, const GrMatrix* matrix) {
    const float* m = matrix->m;
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = m[0];
    out[1] = m[4];
    out[4] = m[1];
    out[5] = m[5];
    // The translation goes to the third row, not the fourth, so a coordinate (u, v, 1) picks it
    // up.
    out[8] = m[3];
    out[9] = m[7];
    out[10] = 1;
    out[15] = 1;
}
