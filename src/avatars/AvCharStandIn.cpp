/*
 * Answers zero for both values and skips a null output pointer.
 */
#include "avatars/AvCharStandIn.h"

__attribute__((weak)) void AvGetCharPair(u32, u32* first, u32* second) {
    if (first) *first = 0;
    if (second) *second = 0;
}
