/*
 * Hands out the constant kBuildNumber through a function that keeps no state.
 */
#include "platform/Build.h"

u32 BuildGetNumber() {
    return kBuildNumber;
}
