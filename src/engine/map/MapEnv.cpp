#include "engine/map/MapEnv.h"

namespace {

float s_rect[4];
bool s_hasRect = false;

}  // namespace

u32 MapGetRect(float out[4]) {
    if (!s_hasRect) return 0;
    for (u32 i = 0; i < 4; ++i) out[i] = s_rect[i];
    return 1;
}

void MapSetRect(const float rect[4]) {
    s_hasRect = rect != nullptr;
    if (rect)
        for (u32 i = 0; i < 4; ++i) s_rect[i] = rect[i];
}

void EnvFade(u32, u32, float) {}

void MapSetEnvironmentOverride(const char16_t* const[6], u32) {}

void MapClearEnvironmentOverride() {}

HHandle MapGetEnvironmentCube(u32) {
    return nullptr;
}
