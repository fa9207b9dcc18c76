/*
 * Builds a model format word from counts of fields, converts it to graphics format bits,
 * interleaves separate arrays into vertices of that format and compares two vertices by their
 * texture coordinates. The expected words, sizes and values are worked out by hand. The fill test
 * finds each field through MdlFvfFieldOffset, while the compare test writes its coordinates at a
 * fixed byte.
 */
#include "models/MdlFvf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(MdlFvf, BuildGivesModelAndGraphicsWords) {
    struct Case {
        u32 second, bones, sets, runs;
        u32 word;
        GrFvf graphics;
        // Bytes per vertex: 12 each for position, normal and second vector, 4 for the bone and 8
        // per coordinate set, so the second row is 12 + 4 + 12 + 12 + 2 x 8 = 56.
        u32 size;
    } cases[] = {
        {0, 0, 0, 1, 0x5, 0x5, 24},
        {1, 1, 2, 1, 0x1037, 0x0317, 56},
        {0, 0, 1, 2, 0x17, 0x107, 36},  // more than one run asks for the bone field
    };
    for (const Case& c : cases) {
        u32 word = 0, size = 0;
        MdlFvfBuild(1, c.second, 0, c.bones, c.sets, c.runs, &word, &size);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(MdlFvfConvert(word), c.graphics);
        EXPECT_EQ(size, c.size);
    }
    // Fourteen bits go in and fourteen come out; 0x40 and 0x80 stay clear in the graphics word.
    EXPECT_EQ(MdlFvfConvert(0x3FFF), 0xFF3Fu);
}

TEST(MdlFvf, FillInterleavesFieldsAndNumbersRuns) {
    const u32 count = 5;
    GrFvf format = MdlFvfConvert(0x1017);  // position, bone, normal, one set, second vector
    u32 size = GrFvfGetSize(format);
    std::vector<float> pos(count * 3), nrm(count * 3), sec(count * 3), uv(count * 2);
    for (u32 i = 0; i < count * 3; ++i) {
        // Each array starts at its own hundred, so a value read back tells its source and element:
        // 207 can only be the y of vertex 2's second vector.
        pos[i] = float(i);
        nrm[i] = float(100 + i);
        sec[i] = float(200 + i);
    }
    for (u32 i = 0; i < count * 2; ++i) uv[i] = float(300 + i);
    const float* sets[] = {uv.data()};
    struct Runs {
        std::vector<u32> lengths;
        std::vector<u32> bones;
    } runCases[] = {{{3, 2}, {0, 0, 0, 1, 1}}, {{4, 4}, {0, 0, 0, 0, 1}}};
    // Runs {4, 4} claim eight vertices where five exist: four get bone 0, the last gets bone 1,
    // and the fill must stop at count because the buffer holds exactly 5 x 48 bytes.
    for (const Runs& rc : runCases) {
        std::vector<u8> out(size * count, 0xEE);
        MdlFvfSources src;
        src.positions = pos.data();
        src.normals = nrm.data();
        src.second = sec.data();
        src.sets = sets;
        src.runCount = u32(rc.lengths.size());
        src.runs = rc.lengths.data();
        MdlFvfFill(out.data(), format, size, count, src);
        for (u32 v = 0; v < count; ++v) {
            const u8* p = out.data() + v * size;
            float f[3];
            u32 bone;
            std::memcpy(f, p + MdlFvfFieldOffset(format, GR_FVF_POSITION), 12);
            EXPECT_EQ(f[2], float(v * 3 + 2));
            std::memcpy(&bone, p + MdlFvfFieldOffset(format, GR_FVF_MATRIX_INDEX), 4);
            EXPECT_EQ(bone, rc.bones[v]);
            std::memcpy(f, p + MdlFvfFieldOffset(format, GR_FVF_NORMAL), 12);
            EXPECT_EQ(f[0], float(100 + v * 3));
            std::memcpy(f, p + MdlFvfFieldOffset(format, GR_FVF_TANGENT), 12);
            EXPECT_EQ(f[1], float(200 + v * 3 + 1));
            std::memcpy(f, p + MdlFvfFieldOffset(format, GR_FVF_TEXCOORD0), 8);
            EXPECT_EQ(f[1], float(300 + v * 2 + 1));
        }
    }
}

TEST(MdlFvf, CompareCoordsAllowsOne256th) {
    GrFvf format = MdlFvfConvert(0x35);  // position, normal, two sets
    u32 size = GrFvfGetSize(format);
    struct Case {
        u32 value;  // which coordinate differs: 0..3
        float delta;
        u32 equal;
    } cases[] = {{0, 0.004f, 0}, {0, 0.0039f, 1}, {3, 0.004f, 0}, {3, -0.0039f, 1}, {1, 0.0f, 1}};
    // The limit is 1/256 = 0.00390625, so 0.0039 still counts as equal and 0.004 does not; values
    // 0 and 3 test the first and last coordinate of the two sets.
    for (const Case& c : cases) {
        std::vector<u8> a(size, 0), b(size, 0);
        float uv[4] = {0.25f, 0.5f, 0.75f, 0.125f};
        // Position and normal fill the first 24 bytes and stay zero in both vertices, so only the
        // coordinates can differ.
        std::memcpy(a.data() + 24, uv, 16);
        uv[c.value] += c.delta;
        std::memcpy(b.data() + 24, uv, 16);
        EXPECT_EQ(MdlFvfCompareCoords(format, size, a.data(), b.data()), c.equal) << c.value << " " << c.delta;
    }
}
