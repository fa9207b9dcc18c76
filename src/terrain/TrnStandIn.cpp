/*
 * Answers the map query with 0, clearing value when one is given.
 */
#include "terrain/TrnStandIn.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

#include <cmath>

uintptr_t TrnMapQuery3(const TrnTerrain* t, u32* value) {
    KV_ASSERT(t);
    if (value) *value = 0;
    return 0;
}
