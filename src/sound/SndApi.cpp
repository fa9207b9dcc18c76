#include "sound/SndApi.h"

// Positioned model sounds are not served by the engine yet: silent, no handle.

HSound SndPlayAt(const char16_t* name, u32 flags, const float* position, u32 value) {
    (void)name, (void)flags, (void)position, (void)value;
    return nullptr;
}

u32 SndSetPosition(HSound sound, const float* position) {
    (void)sound, (void)position;
    return 0;
}

void SndSetMapping(HSound sound, u32 a, u32 b) {
    (void)sound, (void)a, (void)b;
}

void SndStop(HSound sound, u32 value) {
    (void)sound, (void)value;
}
