/*
 * Yields bits 16 to 30 of the advanced state; a thread's first result is 41.
 */
#include "graphics/GrEffect.h"

namespace {
thread_local u32 t_effectRandState = 1;
}

u32 EffectRand() {
    t_effectRandState = t_effectRandState * 214013u + 2531011u;
    return (t_effectRandState >> 16) & 0x7FFF;
}
