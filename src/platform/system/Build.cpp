/*
 * Returns the compile-time build number to callers through a function.
 */
#include "platform/system/Build.h"

u32 BuildGetNumber() {
    return kBuildNumber;
}
