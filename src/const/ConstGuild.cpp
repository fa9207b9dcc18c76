/*
 * Answers lookups in small constant tables and keeps no state. An index too large for the pair and
 * value lookups falls back to 0, while the service cost lookup asserts its arguments.
 */
#include "const/ConstGuild.h"

#include "base/rtl/EdAssert.h"

namespace {

constexpr u32 kCosts[kConstGuildServiceCount] = {1000,   10000, 100000, 50000, 100000, 100000, 25000, 50000,
                                                 100000, 10000, 25000,  10000, 10000,  10000,  10000};
// The second number is half the first, rounded up: 7 gives 4.
constexpr u32 kPairs[9][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}, {8, 4}};

}  // namespace

void ConstGuildGetServiceCost(u32 service, u32* outCost, u32* outSecond) {
    KV_ASSERTM(service < kConstGuildServiceCount && outCost && outSecond, "ConstGuild");
    *outCost = kCosts[service];
    *outSecond = 0;
}

void ConstGuildGetPair(u32 index, u32 out[2]) {
    if (index >= 9) index = 0;
    out[0] = kPairs[index][0];
    out[1] = kPairs[index][1];
}

u32 ConstGuildGetValue(u32 index) {
    return index < 32 ? index : 0;
}

u32 ConstGuildGetCount9() {
    return 9;
}

u32 ConstGuildGetCount32() {
    return 32;
}
