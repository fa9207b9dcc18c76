#pragma once
// A value that moves at a constant rate between the server's updates, capped
// at a maximum, and is read at any server time without work per frame. Times
// are the server view's clock in milliseconds.

#include "base/rtl/Types.h"

struct CharPool {
    float value = 1.0f;  // at the stamp time
    float maximum = 1.0f;
    float rate = 0.0f;  // per second; negative degenerates
    u32 stamp = 0;
};

float CharPoolValueAt(const CharPool* pool, u32 time);
void CharPoolAdvance(CharPool* pool, u32 time);
// fraction <= 1.
void CharPoolSetFraction(CharPool* pool, u32 time, float fraction);
void CharPoolSetValue(CharPool* pool, u32 time, float value);
// value = base + amount, capped; with floor, a result below min(base, 0)
// becomes 0 for a positive base and the base otherwise. -> the new value.
float CharPoolAddFrom(CharPool* pool, u32 time, float base, float amount, u32 floor);
// maximum != 0. With carry the value moves by the change of the maximum (a
// rise never above it). -> 1 when the maximum changed.
u32 CharPoolSetMaximum(CharPool* pool, u32 time, u32 maximum, u32 carry);
// -> 1 when the rate changed.
u32 CharPoolSetRate(CharPool* pool, u32 time, float rate);
