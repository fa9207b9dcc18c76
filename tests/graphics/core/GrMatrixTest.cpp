/*
 * Checks the 3x4 matrix functions: building, classifying, multiplying, inverting, stripping and
 * look-at. Matrices are stored row by row, with the translation in elements 3, 7 and 11, and carry
 * a flags word that says what kind of transform they hold. The expected values are small enough to
 * work out by hand, and flags are checked beside the numbers because the functions also have to
 * keep them right.
 */
#include "graphics/core/GrMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace {

// The list must hold twelve values, four for each row with the translation last.
GrMatrix FromRows(std::initializer_list<float> values) {
    const float* v = values.begin();
    GrMatrix m;
    GrMatrixFromRows(&m, v, v + 4, v + 8);
    return m;
}

}  // namespace

TEST(GrMatrix, RowsAreClassifiedByRotationScaleAndNonUniformScale) {
    // A length of 1.004 squares to about 1.008, close enough to 1 that no scale flag is expected.
    const float s = std::sqrt(1.004f * 1.004f);
    const struct {
        GrMatrix m;
        u32 flags;
    } cases[] = {
        {FromRows({1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7}), 0},      // translation
        {FromRows({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}), 0x1},   // 90 degrees about z
        {FromRows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0}), 0x2},
        {FromRows({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0}), 0x6},
        {FromRows({s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0}), 0},      // squared length 1.008
    };
    for (const auto& c : cases) EXPECT_EQ(c.m.flags, c.flags);
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    EXPECT_EQ(identity.flags, 0u);

    GrMatrix m2d;
    // The third value of each row is the translation, so x moves by 1. Scaling x by 2 and y by 1
    // is non-uniform, hence 0x6, and z keeps its unit scale.
    const float ab[3] = {2, 0, 1}, cd[3] = {0, 1, 2};
    GrMatrixFrom2d(&m2d, ab, cd);
    EXPECT_EQ(m2d.flags, 0x6u);
    EXPECT_EQ(m2d.m[3], 1);
    EXPECT_EQ(m2d.m[10], 1);
}

TEST(GrMatrix, ProductsApplyTheRightOperandFirstAndOrTheFlags) {
    GrMatrix rotate = FromRows({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0});
    GrMatrix scale = FromRows({2, 0, 0, 1, 0, 2, 0, 0, 0, 0, 2, 0});
    GrMatrix out;
    GrMatrixMultiply(&out, &rotate, &scale);  // scale and move, then rotate
    // The point (1, 0, 0) scales and moves to (3, 0, 0), then turns to (0, 3, 0).
    const Vec3 p = GrMatrixTransformPoint(&out, {1, 0, 0});
    EXPECT_FLOAT_EQ(p.x, 0);
    EXPECT_FLOAT_EQ(p.y, 3);
    EXPECT_EQ(out.flags, 0x3u);
    GrMatrixTranslate(&out, &rotate, {1, 0, 0});
    EXPECT_FLOAT_EQ(out.m[7], 1);  // rotate applied to v
    GrMatrixPreTranslate(&out, &rotate, {1, 0, 0});
    EXPECT_FLOAT_EQ(out.m[3], 1);
    // The flags of the loose rows come from the caller: 0x8 joined with the 0x1 of rotate gives
    // 0x9.
    GrMatrixMultiplyRows(&out, &rotate, scale.m, scale.m + 4, scale.m + 8, 0x8);
    EXPECT_EQ(out.flags, 0x9u);
    // Here rotate acts first: (1, 0, 0) becomes (0, 1, 0), then (1, 2, 0). The opposite order
    // would give y = 3.
    GrMatrixPreMultiplyRows(&out, scale.m, scale.m + 4, scale.m + 8, 0x2, &rotate);
    EXPECT_FLOAT_EQ(GrMatrixTransformPoint(&out, {1, 0, 0}).y, 2);
}

TEST(GrMatrix, InversesUndoTheirMatrix) {
    GrMatrix m = FromRows({0, -2, 0, 3, 2, 0, 0, -1, 0, 0, 2, 4});  // rotation, uniform scale 2
    GrMatrix inverse = m;
    GrMatrixInvertOrthogonal(&inverse);
    GrMatrix general = m;
    GrMatrixInvert(&general);
    for (u32 i = 0; i < 12; ++i) EXPECT_NEAR(inverse.m[i], general.m[i], 1e-6f) << i;
    GrMatrix product;
    GrMatrixMultiply(&product, &inverse, &m);
    // The inverse holds only multiples of one half, such as the translation (0.5, 1.5, -2), so the
    // product has no rounding and can be compared exactly.
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(product.m[i], identity[i]) << i;  // exact

    // The determinant is -1, and the expected result is a matrix of zeros, not a mirrored inverse.
    GrMatrix mirror = FromRows({-1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3});
    GrMatrixInvert(&mirror);
    for (float x : mirror.m) EXPECT_EQ(x, 0);
    // The comma expression sets the flag and then yields m itself. It runs in the child process,
    // so m stays unchanged here.
    EXPECT_EXIT(GrMatrixInvertOrthogonal(&(m.flags = 0x4, m)), testing::ExitedWithCode(1),
                "GrMatrix.cpp");
}

TEST(GrMatrix, MaxScaleStripAndLookAt) {
    GrMatrix m = FromRows({0, 3, 0, 5, 1, 0, 0, 6, 0, 0, 2, 7});
    EXPECT_NEAR(GrMatrixMaxScale(&m), 3, 0.02f);
    GrMatrix uniform = FromRows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0});
    EXPECT_NEAR(GrMatrixMaxScale(&uniform), 2, 0.01f);
    GrMatrix rigid = FromRows({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0});
    EXPECT_EQ(GrMatrixMaxScale(&rigid), 1);

    GrMatrix s = m;
    // The rows have lengths 3, 1 and 2; they end up on the diagonal, with rotation and translation
    // gone.
    GrMatrixStrip(&s, 0x2 | 0x1);
    EXPECT_NEAR(s.m[0], 3, 0.02f);
    EXPECT_NEAR(s.m[5], 1, 0.01f);
    EXPECT_EQ(s.m[1], 0);
    EXPECT_EQ(s.m[3], 0);
    EXPECT_EQ(s.flags, m.flags & ~1u);
    s = m;
    // Mask bits differ from flag bits: 0x4 removes the scale, so the 3 in the first row becomes 1,
    // while rotation and translation stay.
    GrMatrixStrip(&s, 0x4);
    EXPECT_NEAR(s.m[1], 1, 0.01f);
    EXPECT_EQ(s.m[3], 5);
    EXPECT_EQ(s.flags, 0x1u);

    GrMatrix look;
    GrMatrixLookAt(&look, {1, 2, 3}, {0, 0, 1}, {0, 1, 0});
    const Vec3 eye = GrMatrixTransformPoint(&look, {1, 2, 3});
    EXPECT_FLOAT_EQ(eye.x, 0);
    EXPECT_FLOAT_EQ(eye.y, 0);
    EXPECT_FLOAT_EQ(eye.z, 0);
    // Two units further along the direction gives z = 2, so the view looks towards +z.
    EXPECT_FLOAT_EQ(GrMatrixTransformPoint(&look, {1, 2, 5}).z, 2);
    EXPECT_EQ(look.flags, 0x1u);
}
