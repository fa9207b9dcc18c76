#include "models/MdlDecomp.h"

#include "base/rtl/Log.h"

#include <cmath>

u32 ExpandUnsignedDeltaDeltaVLEToDword(const u8** cursor, const u8* end, u32* out, u32 previous,
                                       u32 beforePrevious) {
    const u8* p = *cursor;
    u32 magnitude = 0;
    u32 sign = 0;
    u32 level = 0;
    u32 done = 0;
    while (!done) {
        if (p >= end) break;
        u32 b = *p++;
        if (level == 0) {
            sign = b & 0x40;
            magnitude = b & 0x3F;
            done = !(b & 0x80);
        } else if (level < 4) {
            magnitude |= (b & 0x7F) << (6 + 7 * (level - 1));
            done = !(b & 0x80);
        } else {
            if (b >= 32) break;
            magnitude |= b << 27;
            done = 1;
        }
        if (!done) ++level;
    }
    if (!done) {
        LogPrintA(2, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", int(level));
        return 0;
    }
    u32 predicted = previous + (previous - beforePrevious);
    u32 value = sign ? predicted + magnitude : predicted - magnitude;
    if (value < previous) {
        LogPrintA(2, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u", value, previous,
                  beforePrevious, magnitude);
        LogPrintA(2, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", 5);
        return 0;
    }
    *cursor = p;
    *out = value;
    return 1;
}

u32 ExpandSignedDeltaVLEToWord(const u8** cursor, const u8* end, u16* out, u16 previous) {
    const u8* p = *cursor;
    u32 magnitude = 0;
    u32 sign = 0;
    u32 level = 0;
    u32 done = 0;
    while (!done) {
        if (p >= end) break;
        u32 b = *p++;
        if (level == 0) {
            sign = b & 0x40;
            magnitude = b & 0x3F;
            done = !(b & 0x80);
        } else if (level == 1) {
            magnitude |= (b & 0x7F) << 6;
            done = !(b & 0x80);
        } else {
            if (b > 7) {
                level = 3;
                break;
            }
            magnitude |= b << 13;
            done = 1;
        }
        if (!done) ++level;
    }
    if (!done) {
        LogPrintA(2, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", int(level));
        return 0;
    }
    *cursor = p;
    *out = u16(sign ? previous - magnitude : previous + magnitude);
    return 1;
}

void MdlDecompUnitVector(u16 a, u16 b, float out[3]) {
    float x = float(a) * (2.0f / 65535.0f) - 1.0f;
    float y = float(b & 0x7FFF) * (2.0f / 32767.0f) - 1.0f;
    float squared = x * x + y * y;
    float z = std::sqrt(1.0f - (squared < 1.0f ? squared : 1.0f));
    out[0] = x;
    out[1] = y;
    out[2] = (b & 0x8000) ? -z : z;
}

float MdlDecompAngle(u16 word) {
    const float pi = 3.14159265358979f;
    return float(word) * (2.0f * pi / 65535.0f) - pi;
}

void MdlDecompRotation(u16 ax, u16 ay, u16 az, float out[4]) {
    float x = MdlDecompAngle(ax), y = MdlDecompAngle(ay), z = MdlDecompAngle(az);
    float cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y);
    float cz = std::cos(z), sz = std::sin(z);
    // M = X Y Z, row-major.
    float xy[3][3] = {{cy, 0, -sy}, {sx * sy, cx, sx * cy}, {cx * sy, -sx, cx * cy}};
    float zm[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    float m[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = xy[r][0] * zm[0][c] + xy[r][1] * zm[1][c] + xy[r][2] * zm[2][c];
    float qx, qy, qz, qw;
    float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0) {
        float t = std::sqrt(trace + 1.0f);
        qw = t / 2;
        qx = (m[1][2] - m[2][1]) / (2 * t);
        qy = (m[2][0] - m[0][2]) / (2 * t);
        qz = (m[0][1] - m[1][0]) / (2 * t);
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        float t = std::sqrt(m[0][0] - m[1][1] - m[2][2] + 1.0f);
        float f = t == 0 ? t : 0.5f / t;
        qx = t / 2;
        qw = f * (m[1][2] - m[2][1]);
        qy = f * (m[1][0] + m[0][1]);
        qz = f * (m[2][0] + m[0][2]);
    } else if (m[1][1] > m[2][2]) {
        float t = std::sqrt(m[1][1] - m[2][2] - m[0][0] + 1.0f);
        float f = t == 0 ? t : 0.5f / t;
        qy = t / 2;
        qw = f * (m[2][0] - m[0][2]);
        qz = f * (m[2][1] + m[1][2]);
        qx = f * (m[1][0] + m[0][1]);
    } else {
        float t = std::sqrt(m[2][2] - m[0][0] - m[1][1] + 1.0f);
        float f = t == 0 ? t : 0.5f / t;
        qz = t / 2;
        qw = f * (m[0][1] - m[1][0]);
        qx = f * (m[2][0] + m[0][2]);
        qy = f * (m[2][1] + m[1][2]);
    }
    out[0] = qx;
    out[1] = qy;
    out[2] = qz;
    out[3] = qw;
}

u32 MdlDecompChecksum(u32 size, const u8* data) {
    u32 h = 0xA20B56F5u;
    for (u32 i = 0; i < size; ++i) h = (h ^ data[i] ^ (u32(data[i]) << 2)) << 1;
    return h;
}
