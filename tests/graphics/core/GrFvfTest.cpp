/*
 * Checks vertex format sizes, vector packing, conversion between formats, texture coordinate
 * transforms and plane distances. Random vertices and palettes feed the comparison of each listed
 * fast path with the general converter, which serves as the reference. Hand-made vertices cover
 * the special cases: matrix selection, overlapping copies, packed frames and an empty run. The
 * offsets used throughout follow from element order, with the position first and a matrix index,
 * where present, directly behind it at byte 12.
 */
#include "graphics/core/GrFvf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Random vertices of a format: floats in [-1, 1], matrix indices below the
// palette size in the low byte only.
std::vector<u8> RandomVertices(GrFvf format, u32 count, std::mt19937& rng, u32 paletteSize) {
    const u32 size = GrFvfGetSize(format);
    std::vector<u8> bytes(size_t(size) * count);
    std::uniform_real_distribution<float> f(-1, 1);
    // Fills the vertex word by word, so colours and packed frames receive float bit patterns as
    // well; this relies on vertex sizes being multiples of 4.
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const float x = f(rng);
        std::memcpy(&bytes[i], &x, 4);
    }
    // Replaces the random float at byte 12 with a usable index. Left alone, its low byte could
    // select an entry past the end of the palette.
    if (format & GR_FVF_MATRIX_INDEX)
        for (u32 v = 0; v < count; ++v) {
            const u32 word = rng() % paletteSize;
            std::memcpy(&bytes[size_t(v) * size + 12], &word, 4);
        }
    return bytes;
}

std::vector<GrMatrix> RandomPalette(u32 count, std::mt19937& rng) {
    std::uniform_real_distribution<float> f(-2, 2);
    std::vector<GrMatrix> palette(count);
    for (GrMatrix& m : palette) {
        for (float& x : m.m) x = f(rng);
        m.flags = 0x7;
    }
    return palette;
}

GrMatrix Translation(float x, float y, float z) {
    GrMatrix m;
    GrMatrixIdentity(&m);
    // Matrices are stored row by row with the translation as the fourth element of each row.
    m.m[3] = x, m.m[7] = y, m.m[11] = z;
    return m;
}

}  // namespace

TEST(GrFvf, SizesAndBuiltFormats) {
    // Worked example: 0x0107 is position 12, matrix index 4, normal 12 and one texture set 8,
    // which makes 36. Bit 0x80 adds no bytes.
    const struct {
        GrFvf format;
        u32 size;
    } sizes[] = {{0, 0},       {0x0080, 0},  {0xFF7F, 132}, {0x0109, 24}, {0x0107, 36},
                 {0x0F37, 84}, {0x0343, 44}, {0x0F41, 56},  {0x0001, 12}};
    for (const auto& c : sizes) EXPECT_EQ(GrFvfGetSize(c.format), c.size) << std::hex << c.format;

    // A matrix index is added only from two matrices on: one matrix with no normal or sets gives
    // plain 0x0001, while two matrices bring in bit 0x02. Texture sets fill the high byte from its
    // lowest bit, so 2 sets give 0x03 and 8 give 0xFF.
    const struct {
        u32 normals, sets, matrices;
        GrFvf format;
        u32 size;
    } built[] = {{1, 2, 1, 0x0305, 40}, {0, 0, 1, 0x0001, 12}, {1, 1, 2, 0x0107, 36},
                 {0, 8, 0, 0xFF01, 76}};
    for (const auto& c : built) {
        GrFvf format = 0;
        u32 size = 0;
        GrFvfBuild(c.normals, c.sets, c.matrices, &format, &size);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(size, c.size);
    }
    EXPECT_EQ(GrFvfTexCoordSetCount(0x0F05), 4u);
    EXPECT_EQ(GrFvfTexCoordSetCount(0x0005), 0u);
}

// Each component maps from [-1, 1] to 0..255 and is rounded, with x in bits 16 to 23, y in 8 to 15
// and z in 0 to 7. For example -0.5 gives 0.5 * 127.5 = 63.75, stored as 0x40, and 0 gives 127.5,
// stored as 0x80.
TEST(GrFvf, UnitVectorsPackIntoOneWord) {
    EXPECT_EQ(GrFvfPackVector(0, 0, 1), 0x008080FFu);
    EXPECT_EQ(GrFvfPackVector(1, 0, 0), 0x00FF8080u);
    EXPECT_EQ(GrFvfPackVector(-1, -1, -1), 0u);
    EXPECT_EQ(GrFvfPackVector(-0.5f, 0.5f, 0), 0x0040BF80u);
}

TEST(GrFvf, EveryFastPathEqualsTheGeneralPath) {
    std::mt19937 rng(15);
    const std::vector<GrMatrix> palette = RandomPalette(8, rng);
    // Adding or removing a fast path means updating this number; the loop itself picks up new
    // entries through their keys.
    ASSERT_EQ(GrFvfFastPathCount(), 44u);
    for (u32 i = 0; i < GrFvfFastPathCount(); ++i) {
        const GrFvfPathKey key = GrFvfFastPathKey(i);
        SCOPED_TRACE(testing::Message() << std::hex << key.destination << " <- " << key.source
                                        << " transform " << key.transform);
        // Makes sure the key is really dispatched to a fast path; otherwise the comparison below
        // could set the general path against itself.
        EXPECT_EQ(ConvertFvfHasFastPath(key.destination, key.source, key.transform), 1u);
        const u32 count = 37;
        const std::vector<u8> src = RandomVertices(key.source, count, rng, 8);
        const size_t bytes = size_t(GrFvfGetSize(key.destination)) * count;
        // The 8 extra bytes take part in the comparison, so an overrun by only one of the two
        // paths shows up too. Equality is bytewise, which means a fast path must reproduce the
        // general path's float results exactly.
        std::vector<u8> fast(bytes + 8, 0xCD), general(bytes + 8, 0xCD);
        ConvertFvf(fast.data(), 0, key.destination, src.data(), key.source, count, palette.data(),
                   key.transform);
        ConvertFvfGeneral(general.data(), key.destination, src.data(), key.source, count,
                          palette.data(), key.transform);
        EXPECT_EQ(fast, general);
    }
}

TEST(GrFvf, ConversionCases) {
    std::mt19937 rng(5);
    std::vector<GrMatrix> palette(6, Translation(0, 0, 0));
    // Entry 0 moves x by 1, entry 5 moves y by 5 and the others are identity, so the output
    // reveals which matrix was applied.
    palette[0] = Translation(1, 0, 0);
    palette[5] = Translation(0, 5, 0);

    // A matrix index word 0x105 selects entry 5, and converting the index away
    // transforms even with the flag clear.
    u8 skinned[36] = {};
    const float pos[3] = {1, 2, 3};
    const u32 index = 0x105;
    std::memcpy(skinned, pos, 12);
    std::memcpy(skinned + 12, &index, 4);
    float out[8];
    ConvertFvf(out, 0, 0x0105, skinned, 0x0107, 1, palette.data(), 0);
    // Only the low byte of 0x105 counts, so entry 5 is used and y becomes 2 + 5 = 7.
    EXPECT_EQ(out[1], 7);
    // Equal formats with the flag set transform by entry 0.
    float same[8] = {1, 2, 3, 0, 0, 1, 0.5f, 0.5f};
    // Source and destination are the same buffer. The position moves from x = 1 to 2, while the
    // normal keeps its z of 1 because a translation does not affect directions.
    ConvertFvf(same, 0, 0x0105, same, 0x0105, 1, palette.data(), 1);
    EXPECT_EQ(same[0], 2);
    EXPECT_EQ(same[5], 1);
    // Equal formats copy, also when the ranges overlap; start index in vertices.
    std::vector<u8> run = RandomVertices(0x0101, 5, rng, 1);
    std::vector<u8> expect(run.begin(), run.begin() + 80);
    // Moves vertices 0 to 3 onto 1 to 4 in one buffer of 20-byte vertices. A plain forward copy
    // would overwrite vertex 1 before reading it, hence the expected bytes are saved beforehand.
    // The palette may be null since nothing is transformed.
    ConvertFvf(run.data(), 1, 0x0101, run.data(), 0x0101, 4, nullptr, 0);
    EXPECT_EQ(std::vector<u8>(run.begin() + 20, run.end()), expect);
    // No fast path: the colour is dropped, the result equals the element path.
    EXPECT_EQ(ConvertFvfHasFastPath(0x0101, 0x0109, 0), 0u);
    const std::vector<u8> colored = RandomVertices(0x0109, 3, rng, 1);
    float plain[15];
    ConvertFvf(plain, 0, 0x0101, colored.data(), 0x0109, 3, nullptr, 0);
    // In the source the texture set starts at byte 16, behind the colour at byte 12; in the result
    // it follows the position directly, at float 3 of 5.
    for (u32 v = 0; v < 3; ++v) {
        EXPECT_EQ(std::memcmp(plain + 5 * v, &colored[24 * v], 12), 0);
        EXPECT_EQ(std::memcmp(plain + 5 * v + 3, &colored[24 * v + 16], 8), 0);
    }
    // A packed frame is copied unrotated while the position moves.
    u8 frame[32] = {};
    const u32 words[3] = {0x11, 0x22, 0x33};
    std::memcpy(frame + 12, words, 12);
    GrMatrix rotate = Translation(0, 0, 0);
    // A quarter turn about z, where x becomes -y and y becomes x. The comparison covers only the
    // three frame words at bytes 12 to 23.
    rotate.m[0] = 0, rotate.m[1] = -1, rotate.m[4] = 1, rotate.m[5] = 0, rotate.flags = 1;
    u8 moved[32];
    ConvertFvf(moved, 0, 0x0141, frame, 0x0141, 1, &rotate, 1);
    EXPECT_EQ(std::memcmp(moved + 12, words, 12), 0);
    // Frames are packed from the vectors; nothing written for a count of 0.
    const float vectors[14] = {0, 0, 0, 0, 0, 1, 1, 0, 0, -1, -1, -1, 0.25f, 0.75f};
    u32 packed[8] = {};
    ConvertFvf(packed, 0, 0x0141, vectors, 0x0135, 1, nullptr, 0);
    EXPECT_EQ(packed[3], 0x008080FFu);
    EXPECT_EQ(packed[4], 0x00FF8080u);
    EXPECT_EQ(packed[5], 0u);
    u8 untouched[4] = {1, 2, 3, 4};
    ConvertFvf(untouched, 0, 0x0105, vectors, 0x0101, 0, nullptr, 0);
    EXPECT_EQ(untouched[0], 1);

    // The destination wants a matrix index that the source does not have, which is fatal.
    EXPECT_EXIT(ConvertFvf(out, 0, 0x0107, same, 0x0105, 1, palette.data(), 1),
                testing::ExitedWithCode(1), "GrFvf.cpp");
}

TEST(GrFvf, TextureTransformsAndPlaneDistances) {
    // Two vertices of 0x0301; set 1 is transformed.
    float v[10] = {0, 0, 0, 1, 2, 3, 4, 0, 0, 0};
    float w[10] = {0, 0, 0, 1, 2, 3, 4, 0, 0, 0};
    GrMatrix m = Translation(0, 0, 0);
    m.m[0] = 5;  // ignored: flag word 0 with a zero translation changes nothing
    m.flags = 0;
    GrFvfTransformTexCoords(w, 0, 0x0301, 1, 1, &m);
    EXPECT_EQ(std::memcmp(v, w, sizeof v), 0);
    m.m[3] = 10;  // flag word 0: only the translation is added
    // Set 1 occupies floats 5 and 6 of the vertex, so u goes from 3 to 13 while v stays at 4.
    GrFvfTransformTexCoords(w, 0, 0x0301, 1, 1, &m);
    EXPECT_EQ(w[5], 13);
    EXPECT_EQ(w[6], 4);
    m.flags = GR_MATRIX_SCALE;
    m.m[5] = 2;
    // Scale flag: u = 1 * 5 + 10 = 15 and v = 2 * 2 = 4. The off-diagonal elements do not matter
    // yet.
    GrFvfTransformTexCoords(w, 0, 0x0301, 0, 1, &m);
    EXPECT_EQ(w[3], 15);
    EXPECT_EQ(w[4], 4);
    m.flags = GR_MATRIX_ROTATION;
    m.m[1] = 1;
    // The rotation flag brings in m[1], so u = 15 * 5 + 4 * 1 + 10 = 89. The input is the result
    // of the scale step, so these calls depend on their order.
    GrFvfTransformTexCoords(w, 0, 0x0301, 0, 1, &m);
    EXPECT_EQ(w[3], 15 * 5 + 4 + 10);
    // Format 0x0301 has sets 0 and 1 only.
    EXPECT_EXIT(GrFvfTransformTexCoords(w, 0, 0x0301, 2, 1, &m), testing::ExitedWithCode(1),
                "GrFvf.cpp");

    const float plane[4] = {0, 0, 1, -1};
    const float points[6] = {0, 0, 3, 7, 7, -1};
    float distances[2];
    // The distance is the dot product with the plane normal plus the fourth element: 3 - 1 = 2 and
    // -1 - 1 = -2.
    DdiFvfPlaneDistances(distances, points, 0x0001, 2, plane);
    EXPECT_EQ(distances[0], 2);
    EXPECT_EQ(distances[1], -2);
    // With a matrix index the whole word picks the plane.
    u8 indexed[32] = {};
    const float p[3] = {1, 1, 1};
    const u32 index[2] = {0, 1};
    for (u32 i = 0; i < 2; ++i) {
        std::memcpy(indexed + 16 * i, p, 12);
        std::memcpy(indexed + 16 * i + 12, &index[i], 4);
    }
    const float planes[8] = {1, 0, 0, 0, 0, 2, 0, 1};
    // Vertices are 16 bytes apart. The second one selects plane {0, 2, 0, 1}, giving 2 * 1 + 1 =
    // 3. Conversion, by contrast, looks at the low byte of the index only.
    DdiFvfPlaneDistances(distances, indexed, 0x0003, 2, planes);
    EXPECT_EQ(distances[0], 1);
    EXPECT_EQ(distances[1], 3);
}
