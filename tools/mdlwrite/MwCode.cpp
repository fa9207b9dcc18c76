#include "mdlwrite/MwCode.h"

#include <cmath>

namespace {

// The magnitude's low 6 bits share the first byte with the sign and go first.
void PutMagnitude(std::vector<u8>* out, u32 magnitude, u8 sign, u32 maxBytes) {
    u8 first = u8((magnitude & 0x3F) | sign);
    magnitude >>= 6;
    if (!magnitude) {
        out->push_back(first);
        return;
    }
    out->push_back(first | 0x80);
    for (u32 n = 1; n < maxBytes; ++n) {
        bool last = n == maxBytes - 1;
        u8 byte = u8(last ? magnitude : (magnitude & 0x7F));
        magnitude = last ? 0 : magnitude >> 7;
        if (magnitude) byte |= 0x80;
        out->push_back(byte);
        if (!magnitude) return;
    }
}

}  // namespace

bool MwEncodeTime(std::vector<u8>* out, u32 value, u32 previous, u32 beforePrevious) {
    if (value < previous) return false;
    u32 predicted = previous + (previous - beforePrevious);
    u32 up = value - predicted;  // wraps
    if (up < 0x80000000u)
        PutMagnitude(out, up, 0x40, 5);
    else
        PutMagnitude(out, predicted - value, 0, 5);
    return true;
}

bool MwEncodeTimes(std::vector<u8>* out, const std::vector<u32>& times) {
    u32 p1 = 0, p0 = 0;
    for (u32 t : times) {
        if (!MwEncodeTime(out, t, p1, p0)) return false;
        p0 = p1;
        p1 = t;
    }
    return true;
}

void MwEncodeAngle(std::vector<u8>* out, u16 value, u16 previous) {
    u16 up = u16(value - previous);
    if (up <= 0x7FFF)
        PutMagnitude(out, up, 0, 3);
    else
        PutMagnitude(out, u16(previous - value), 0x40, 3);
}

u16 MwAngleWord(float radians) {
    double w = std::round((double(radians) + 3.14159265358979) * 65535.0 / (2 * 3.14159265358979));
    return u16(w < 0 ? 0 : w > 65535 ? 65535 : w);
}

void MwEncodeUnitVector(const float v[3], u16* a, u16* b) {
    auto quant = [](float x, double scale, double top) {
        double q = std::round((double(x) + 1.0) * scale);
        return u16(q < 0 ? 0 : q > top ? top : q);
    };
    *a = quant(v[0], 65535.0 / 2, 65535);
    *b = u16(quant(v[1], 32767.0 / 2, 32767) | (v[2] < 0 ? 0x8000 : 0));
}

MwCoordRuns MwEncodeCoords(const std::vector<float>& uv) {
    MwCoordRuns r;
    size_t count = uv.size() / 2;
    for (int axis = 0; axis < 2; ++axis) {
        std::vector<u16>& runs = axis ? r.vRuns : r.uRuns;
        std::vector<s16>& bases = axis ? r.vBases : r.uBases;
        for (size_t i = 0; i < count; ++i) {
            s16 base = s16(std::floor(uv[i * 2 + axis]));
            if (runs.empty() || bases.back() != base || runs.back() == 0xFFFF) {
                runs.push_back(0);
                bases.push_back(base);
            }
            ++runs.back();
        }
    }
    for (size_t i = 0; i < count; ++i) {
        for (int axis = 0; axis < 2; ++axis) {
            double x = uv[i * 2 + axis];
            double f = std::round((x - std::floor(x)) * 65535.0);
            r.fractions.push_back(u16(f > 65535 ? 65535 : f));
        }
    }
    return r;
}
