#pragma once
// Critically damped smoothing: a value glides towards its target without
// overshooting a fixed target, so camera and card moves ease in and out.

#include "base/rtl/Types.h"

struct SmoothedFloat {
    float time = 1.0f;  // smoothing time, seconds
    float value = 0;
    float target = 0;
    float velocity = 0;
};

struct SmoothedVec2 {
    float time = 1.0f;
    float value[2] = {};
    float target[2] = {};
    float velocity[2] = {};
};

namespace IUiSmooth {
inline float Factor(float time, float dt, float* omega) {
    *omega = 2.0f / time;
    const float x = *omega * dt;
    return 1.0f / (1.0f + x + x * x * 0.5f + x * x * x * (1.0f / 6.0f));
}
inline void Step(float& value, float& velocity, float target, float omega, float k, float dt) {
    const float d = value - target;
    const float t = (omega * d + velocity) * dt;
    value = target + k * (d + t);
    velocity = k * (velocity - omega * t);
}
}  // namespace IUiSmooth

inline void SmoothedFloatStep(SmoothedFloat& s, float dt) {
    float omega;
    const float k = IUiSmooth::Factor(s.time, dt, &omega);
    IUiSmooth::Step(s.value, s.velocity, s.target, omega, k, dt);
}

inline void SmoothedVec2Step(SmoothedVec2& s, float dt) {
    float omega;
    const float k = IUiSmooth::Factor(s.time, dt, &omega);
    for (u32 i = 0; i < 2; ++i) IUiSmooth::Step(s.value[i], s.velocity[i], s.target[i], omega, k, dt);
}
