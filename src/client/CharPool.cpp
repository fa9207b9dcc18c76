/*
 * Works out a value that drifts linearly since its last stamp, so a read computes and writes
 * nothing. Changes of maximum or rate first fold the elapsed time into the stored value, since the
 * old terms hold up to that moment. The other setters overwrite value and stamp together.
 */
#include "client/CharPool.h"

#include "base/rtl/EdAssert.h"

#include <algorithm>

float CharPoolValueAt(const CharPool* p, u32 time) {
    // The unsigned difference survives a clock wrap: stamp 0xFFFFFFFF and time 1 give 2 ms.
    const float v = p->value + float(u32(time - p->stamp)) * 0.001f * p->rate;
    if (v > p->maximum) return p->maximum;
    if (v >= std::min(p->value, 0.0f)) return v;
    // A degenerating pool stops at 0, or where it started when below.
    return p->value <= 0 ? p->value : 0.0f;
}

void CharPoolAdvance(CharPool* p, u32 time) {
    p->value = CharPoolValueAt(p, time);
    p->stamp = time;
}

void CharPoolSetFraction(CharPool* p, u32 time, float fraction) {
    KV_ASSERTM(fraction <= 1.0f, "CharPool: fraction above 1");
    p->value = fraction * p->maximum;
    p->stamp = time;
}

void CharPoolSetValue(CharPool* p, u32 time, float value) {
    p->value = std::min(value, p->maximum);
    p->stamp = time;
}

float CharPoolAddFrom(CharPool* p, u32 time, float base, float amount, u32 floor) {
    p->stamp = time;
    float v = std::min(base + amount, p->maximum);
    if (floor && v < std::min(base, 0.0f)) v = base > 0 ? 0.0f : base;
    p->value = v;
    return v;
}

u32 CharPoolSetMaximum(CharPool* p, u32 time, u32 maximum, u32 carry) {
    KV_ASSERTM(maximum != 0, "CharPool: maximum 0");
    CharPoolAdvance(p, time);
    const float m = float(maximum);
    if (m == p->maximum) return 0;
    if (carry) {
        const float d = m - p->maximum;
        // A full pool stays exactly full. From maximum 100 to 120, value 80 becomes 100.
        if (d > 0 && d >= m - p->value) p->value = m;
        else p->value += d;
    }
    p->maximum = m;
    return 1;
}

u32 CharPoolSetRate(CharPool* p, u32 time, float rate) {
    if (rate == p->rate) return 0;
    CharPoolAdvance(p, time);
    p->rate = rate;
    return 1;
}
