/*
 * Runs the decoders for packed model data on hand-picked bytes and on what the writer's encoders
 * produce. Time and Angle each run one decoder under a log capture and return its result, the
 * bytes consumed and the level in its parse error line, so a table row can tell one failure from
 * another. The remaining tests check angles, unit vectors, rotations and the checksum against
 * values worked out by hand.
 */
#include "models/MdlDecomp.h"

#include "mdlwrite/MwCode.h"
#include "net/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The decoded value, or the level in the parse error line (-1 when none).
struct Decoded {
    bool ok;
    u32 value;
    int level;
    size_t used;
};

// The search text is 16 characters long, so the number starts at at + 16, and stoi stops at the
// first character that is no digit.
int LoggedLevel(const kvtest::LogCapture& log) {
    for (const std::string& line : log.Lines()) {
        size_t at = line.find("parse error lvl(");
        if (at != std::string::npos) return std::stoi(line.substr(at + 16));
    }
    return -1;
}

// The capture has to exist before the decoder runs, or the error line is missed. The decoder moves
// cur, which gives the bytes used.
Decoded Time(const std::vector<u8>& bytes, u32 p1, u32 p0) {
    kvtest::LogCapture log;
    const u8* cur = bytes.data();
    u32 v = 0;
    bool ok = ExpandUnsignedDeltaDeltaVLEToDword(&cur, bytes.data() + bytes.size(), &v, p1, p0);
    return {ok, v, LoggedLevel(log), size_t(cur - bytes.data())};
}

Decoded Angle(const std::vector<u8>& bytes, u16 prev) {
    kvtest::LogCapture log;
    const u8* cur = bytes.data();
    u16 v = 0;
    bool ok = ExpandSignedDeltaVLEToWord(&cur, bytes.data() + bytes.size(), &v, prev);
    return {ok, v, LoggedLevel(log), size_t(cur - bytes.data())};
}

}  // namespace

// The first byte holds six magnitude bits, 0x40 for plus and 0x80 for more to come; the prediction
// is p1 + (p1 - p0). From 5 and 3 that is 7, so 0x41 gives 8 and 0x01 gives 6, while 0x03 gives 4,
// refused at level 5 because it is below p1. When input runs out, the level is the number of bytes
// read. A fifth byte has room for five bits (6 + 7 + 7 + 7 + 5 = 32), so 0x20 fails too.
TEST(MdlDecompCode, TimeCodes) {
    struct Case {
        std::vector<u8> bytes;
        u32 p1, p0;
        bool ok;
        u32 value;
        int level;
    } cases[] = {
        {{0x40}, 5, 3, true, 7, -1},
        {{0x41}, 5, 3, true, 8, -1},
        {{0x01}, 5, 3, true, 6, -1},
        {{0x02}, 5, 3, true, 5, -1},
        {{0x03}, 5, 3, false, 0, 5},
        {{}, 0, 0, false, 0, 0},
        {{0xC0}, 0, 0, false, 0, 1},
        {{0xC0, 0x80}, 0, 0, false, 0, 2},
        {{0xC0, 0x80, 0x80}, 0, 0, false, 0, 3},
        {{0xC0, 0x80, 0x80, 0x80}, 0, 0, false, 0, 4},
        {{0xC0, 0x80, 0x80, 0x80, 0x20}, 0, 0, false, 0, 4},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, 0, 0, true, 0xFFFFFFFFu, -1},
    };
    for (const Case& c : cases) {
        Decoded d = Time(c.bytes, c.p1, c.p0);
        EXPECT_EQ(d.ok, c.ok) << c.bytes.size();
        EXPECT_EQ(d.level, c.level) << c.bytes.size();
        if (c.ok) {
            EXPECT_EQ(d.value, c.value);
            EXPECT_EQ(d.used, c.bytes.size());
        }
    }
}

// Here 0x40 means minus, the reverse of the time code. 0x81, 0x01 is 1 + (1 << 6) = 65. A third
// byte lands at bit 13, so 7 is its limit: 7 << 13 is 0xE000, and 8 would need a 17th bit.
TEST(MdlDecompCode, AngleCodes) {
    struct Case {
        std::vector<u8> bytes;
        u16 prev;
        bool ok;
        u16 value;
        int level;
    } cases[] = {
        {{0x41}, 100, true, 99, -1},
        {{0x81, 0x01}, 0, true, 65, -1},
        {{0x80, 0x80, 0x08}, 0, false, 0, 3},
        {{0x80, 0x80, 0x07}, 0, true, 0xE000, -1},
        {{}, 0, false, 0, 0},
        {{0x80}, 0, false, 0, 1},
        {{0x80, 0x80}, 0, false, 0, 2},
    };
    for (const Case& c : cases) {
        Decoded d = Angle(c.bytes, c.prev);
        EXPECT_EQ(d.ok, c.ok) << c.bytes.size();
        EXPECT_EQ(d.level, c.level);
        if (c.ok) {
            EXPECT_EQ(d.value, c.value);
        }
    }
}

TEST(MdlDecompCode, AnglesUnitVectorsAndRotations) {
    const float pi = 3.14159265358979f;
    EXPECT_FLOAT_EQ(MdlDecompAngle(0), -pi);
    EXPECT_FLOAT_EQ(MdlDecompAngle(65535), pi);
    float v[3];
    // x = y = 1 leaves 1 - 1 - 1 = -1 for the square of z; the result has to be 0, not NaN.
    MdlDecompUnitVector(0xFFFF, 0x7FFF, v);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 1.0f);
    EXPECT_EQ(v[2], 0.0f);
    // The second word's top bit makes z negative; its other 15 bits, 0x4000 of 0x7FFF, put y near
    // 0.
    MdlDecompUnitVector(0x8000, 0xC000, v);
    EXPECT_NEAR(v[0], 0, 1e-4);
    EXPECT_NEAR(v[1], 0, 1e-4);
    EXPECT_NEAR(v[2], -1, 1e-4);
    // All three angles at 0 (word 32767.5 rounds to either side): about the identity;
    // a half turn about x through the x-largest branch.
    float q[4];
    // q and -q are the same rotation, hence the fabs.
    MdlDecompRotation(MwAngleWord(0), MwAngleWord(0), MwAngleWord(0), q);
    EXPECT_NEAR(std::fabs(q[3]), 1, 1e-3);
    MdlDecompRotation(65535, MwAngleWord(0), MwAngleWord(0), q);
    EXPECT_NEAR(std::fabs(q[0]), 1, 1e-3);
    MdlDecompRotation(MwAngleWord(0.5f), MwAngleWord(-1.0f), MwAngleWord(2.0f), q);
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1, 1e-3);
}

TEST(MdlDecompCode, WriterEncodersRoundTrip) {
    for (u16 prev : {u16(0), u16(12345), u16(65535)}) {
        for (u32 value = 0; value < 65536; ++value) {
            std::vector<u8> bytes;
            MwEncodeAngle(&bytes, u16(value), prev);
            Decoded d = Angle(bytes, prev);
            ASSERT_TRUE(d.ok && d.value == value && d.used == bytes.size()) << value << " from " << prev;
        }
    }
    std::mt19937 rng(55);
    for (int run = 0; run < 200; ++run) {
        std::vector<u32> times;
        u32 t = rng() % 1000;
        for (int i = 0; i < 20; ++i) {
            u32 step = rng() % 4 == 0 ? rng() : rng() % (1u << (rng() % 28));
            // Times must not go down, since the decoder refuses a value below p1, so a sum that
            // would wrap is pinned to the maximum.
            t = step > 0xFFFFFFFFu - t ? 0xFFFFFFFFu : t + step;
            times.push_back(t);
        }
        std::vector<u8> bytes;
        ASSERT_TRUE(MwEncodeTimes(&bytes, times));
        const u8* cur = bytes.data();
        const u8* end = cur + bytes.size();
        u32 p1 = 0, p0 = 0;
        for (u32 want : times) {
            u32 got = 0;
            ASSERT_TRUE(ExpandUnsignedDeltaDeltaVLEToDword(&cur, end, &got, p1, p0));
            ASSERT_EQ(got, want);
            // The decoder keeps no history: the caller passes the last two times, newest first,
            // starting from zeros.
            p0 = p1;
            p1 = got;
        }
        EXPECT_EQ(cur, end);
    }
    float n[3] = {0.6f, -0.0f, -0.8f}, back[3];
    u16 a, b;
    MwEncodeUnitVector(n, &a, &b);
    MdlDecompUnitVector(a, b, back);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], n[i], 1e-3);
}

TEST(MdlDecompCode, ChecksumOfThreeBytes) {
    // By hand: h0 = 0xA20B56F5; ^1^4 -> 0xA20B56F0, <<1 -> 0x4416ADE0;
    // ^2^8 -> 0x4416ADEA, <<1 -> 0x882D5BD4; ^0xFF^0x3FC -> 0x882D58D7, <<1 -> 0x105AB1AE.
    const u8 bytes[] = {1, 2, 0xFF};
    // The shift drops the top bit of 0x882D58D7; a rotate would end in 0xAF.
    EXPECT_EQ(MdlDecompChecksum(3, bytes), 0x105AB1AEu);
}
